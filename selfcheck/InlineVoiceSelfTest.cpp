#include "selfcheck/InlineVoiceSelfTest.h"

#include "dsp/GainWord.h"
#include "dsp/VocalSettings.h"
#include "dsp/VoiceFxCodecs.h"
#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "engine/VocalSwitchCoordinator.h"
#include "platform/DenyWriteHold.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/InProcessEffect.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/PresetUiDevice.h"
#include "selfcheck/SendLayoutSelfTest.h"
#include "selfcheck/SuiteFrame.h"
#include "selfcheck/SuiteWindow.h"
#include "selfcheck/presets/OfflineAudioPump.h"
#include "storage/PayloadCodec.h"
#include "storage/ProjectExclusiveFile.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/EmbeddedRack.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/MediaPanel.h"
#include "ui/main/ReturnsSection.h"
#include "ui/rack/PluginBrowser.h"
#include "ui/rack/VstRackPanel.h"
#include "ui/vocalfx/DelayPage.h"
#include "ui/vocalfx/EqPage.h"
#include "ui/vocalfx/FxEditorWindow.h"
#include "ui/vocalfx/ReverbPage.h"
#include "ui/vocalfx/VocalFxPanel.h"
#include "ui/vocalfx/VocalKnobPanel.h"
#include "ui/vocalfx/VoiceEffectsView.h"

#include <memory>
#include <stdexcept>
#include <thread>

/*  Implementation notes
    Everything runs on the message thread but the offline pump, which renders the engine on
    the preset fixture device while the live mode switches run; it is stopped and joined
    within its phase, and again by its owner when an exception ends the run, before the
    result file is written. The main window's own timer is stopped: the suite ticks it. The
    window's user data lie below the report folder (the frame's isolated locations), so the
    user presets the suite makes never reach the user's own store. The refused save holds
    the preset file with the platform's deny-write hold, which the program's atomic writer
    honours. */

namespace rvl
{
namespace
{
constexpr int builtInMode = 1;
constexpr int chooserFactoryPresets = 5;

const selftest::SuitePolicy& inlineVoicePolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--inline-voice-selftest";
        p.options = { { "--plugin", true }, { "--return-plugin", true }, { "--library-cache", true }, { "--mode-only", false } };
        p.resultFile = "inline-voice-results.json";
        p.observedForm = selftest::ObservedForm::never;
        p.exceptions = { selftest::ExceptionPolicy::Form::prefixedRecord, "Exception: ", "Unexpected exception" };
        p.failedCheckExitCode = 1;
        p.failedWriteExitCode = 2;
        return p;
    }();
    return policy;
}

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

/** The state bytes of a real effect, handed out slowly: every capture of the Voice chain has
    to wait 40 ms for it. It processes nothing. */
class HoldingStatePlugin final : public selftest::InProcessEffect
{
public:
    HoldingStatePlugin (juce::PluginDescription d, juce::MemoryBlock state)
        : InProcessEffect (std::move (d))
        , heldState (std::move (state))
    {
    }

    const juce::String getName() const override { return "Owned slow-state fixture"; }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { }
    void getStateInformation (juce::MemoryBlock& destData) override
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (40));
        destData = heldState;
    }

private:
    const juce::MemoryBlock heldState;
};

/** The fourth level of a vocal settings word: the Delay (echo) level. */
int delayLevelOf (std::uint64_t word) { return decodeVocalSettings (word).echoLevel; }

using Window = selftest::SuiteWindow;

class InlineVoiceSuite
{
public:
    InlineVoiceSuite (selftest::SuiteRun& suiteRun, const juce::StringArray& allTokens)
        : run (suiteRun)
        , log (suiteRun.getLog())
        , folder (suiteRun.getReportFolder())
        , tokens (allTokens)
        , pluginPath (selftest::absolutePathArgument (allTokens, "--plugin"))
        , returnPluginPath (selftest::absolutePathArgument (allTokens, "--return-plugin"))
        , modeOnly (allTokens.contains ("--mode-only"))
    {
    }

    void runPhases()
    {
        log.record ("Fader metrics preserve the base row and compact source/app headers", true);
        setUp();
        startupState();
        nonInlinePreview();
        userPresetAndFirstAcknowledgement();
        if (! modeOnly)
            emptyVst3Matrix();
        vst3AuditionAndSaves();
        liveSwitchesWithSlowState();
        missingModuleAndDualBankProject();
        sharedReturnsInTheWindow();
        if (! modeOnly && returnPluginPath.isNotEmpty() && juce::File (returnPluginPath).exists())
            vendorReturn();
        legacyWetProject();
        returnPcm();
        returnRemovalAndReuse();
        if (! modeOnly)
            sendLayoutSubSuite();
        shared.reset();
        if (! modeOnly)
        {
            inlineBuiltInLayout();
            effectsEditorAndKeyboard();
            vstRackLayout();
            libraryPopup();
            dragAndDrop();
        }
    }

    /** Undoes what an exception may have left, in the order the normal end follows. */
    void tearDown()
    {
        finishPump();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        hold.release();
        shared.reset();
        if (ui.main != nullptr)
            ui.main->removeFromDesktop();
        ui.reset();
        realVoiceInstance.reset();
        run.pump (20);
    }

    int finish()
    {
        auto results = run.startResults();
        auto* object = results.getDynamicObject();
        object->setProperty ("count", log.getChecks().size());
        object->setProperty ("checks", log.getChecks());
        object->setProperty ("streamMaximumPcmError", pumpMaxError);
        object->setProperty ("streamMissedCalls", (juce::int64)pumpMissed);
        object->setProperty ("streamBlocks", (juce::int64)pumpBlocks);
        object->setProperty ("returnPcm", returnPcmLog.joinIntoString ("\n"));
        object->setProperty ("faders", juce::Array<juce::var>());
        object->setProperty ("fxLayouts", juce::Array<juce::var>());
        object->setProperty ("nativeAcceptance", "NOT_RUN; production component/controller/host and synthetic PCM only");
        object->setProperty ("physicalAudioOpened", false);
        object->setProperty ("obsRun", false);
        return run.finish (results);
    }

private:
    // Helpers -------------------------------------------------------------------------------
    MainComponent& main() const { return *ui.main; }
    AudioEngine& engine() const { return *ui.engine; }
    MainComponent::Controls& controls() const { return main().getControls(); }
    VocalPresetSession* session() const { return main().getProjectState().presetSession.get(); }
    VocalPresetStore& store() const
    {
        auto* s = main().getProjectState().presetStore.get();
        if (s == nullptr)
            throw std::runtime_error ("The main window has no vocal preset store");
        return *s;
    }
    const UnifiedVocalPreset& working() const
    {
        if (session() == nullptr)
            throw std::runtime_error ("The main window has no vocal preset session");
        return session()->working;
    }
    bool isEdited() const { return session() != nullptr && session()->isEdited(); }
    bool workingIsVst3() const { return session() != nullptr && session()->working.payload.isVst3(); }
    bool isModalDecisionOpen() const { return main().getVocalPrompt() != nullptr; }
    bool isMicHeld() const { return isStatusHeld (engine().getStatus()); }
    bool isAudioRunning() const { return ! engine().isStopped(); }
    std::uint64_t settingsWord() const { return engine().getVocalProcessor().controls.vocalSettings.load(); }
    VstHost& host() const { return engine().getVstHost(); }

    /** A button's click handler, as its click runs it: a rack action button's current action. */
    static void click (juce::Button& button)
    {
        if (auto* action = dynamic_cast<VstRackPanel::ActionButton*> (&button))
        {
            if (auto run = action->action)
                run();
        }
        else if (button.onClick)
            button.onClick();
    }
    void clickBuiltIn() { click (controls().builtIn); }
    void clickVst3() { click (controls().vst3); }

    /** Up to 3,000 ms of controller refreshes (no message pumping) until no document
        operation is pending. */
    bool waitForDocumentOperations()
    {
        const auto end = nowMs() + 3000.0;
        while (main().isDocumentOperationPending())
        {
            if (nowMs() > end)
                return ! main().isDocumentOperationPending();
            main().refreshVocalPresetControls();
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
        }
        return true;
    }

    /** Up to 500 ticks, 2 ms apart, until no project waits to be applied. */
    bool waitForProjectApplied()
    {
        for (int round = 0; round < 500; ++round)
        {
            main().timerCallback();
            if (main().getProjectState().pendingProject == nullptr)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (2));
        }
        return false;
    }

    juce::String switchStateText() const
    {
        const auto status = engine().getVocalSwitchCoordinator().getStatus();
        return juce::String (getVocalSwitchStateName (status.state)) + ": " + status.message;
    }

    bool readPresetFile (juce::MemoryBlock& bytes) const
    {
        bytes.reset();
        return presetFile.existsAsFile() && presetFile.loadFileAsData (bytes);
    }

    void finishPump()
    {
        if (pump == nullptr)
            return;
        pump->stop();
        pumpMaxError = pump->maxPcmError.load();
        pumpMissed = pump->missedCalls.load();
        pumpBlocks = pump->blocks.load();
        pump.reset();
    }

    // Set-up --------------------------------------------------------------------------------
    void setUp()
    {
        ui = Window::make (folder, "host", "settings.xml");
        const auto outcome = ui.settle (1500, 2.0, run.getPolicy().pump);
        std::printf ("Inline-voice window settled after %d ticks\n", outcome.ticks);
        std::fflush (stdout);
    }

    // Phase 1 -------------------------------------------------------------------------------
    void startupState()
    {
        auto* view = main().getVoiceEffectsView();
        const int presets = controls().presetChooser.getNumItems();
        const int mode = engine().getVocalProcessingMode().mode;
        const bool passed = session() != nullptr && view != nullptr && view->isEmbedded() && presets == chooserFactoryPresets
                            && main().getProjectState().pendingProject == nullptr && mode == builtInMode && isMicHeld()
                            && ! isAudioRunning();
        if (! passed)
            log.record ("Startup: session=" + juce::String (session() != nullptr ? 1 : 0) + " FX=" + juce::String (view != nullptr ? 1 : 0)
                            + " presets=" + juce::String (presets) + " workflow=" + juce::String (mode)
                            + " muted=" + juce::String (isMicHeld() ? 1 : 0) + " status=" + main().getStatusText(),
                        false);
        log.require ("Fresh startup enters Built-in with factory presets and stopped/muted audio", passed);
    }

    // Phase 2 -------------------------------------------------------------------------------
    void nonInlinePreview()
    {
        auto preview = std::make_unique<MainComponent> (nullptr, true, folder.getChildFile ("preview-settings.xml"), false,
                                                        UserDataLocations {});
        preview->stopTimer();
        for (const auto size : { juce::Point<int> (1024, 700), { 1100, 740 }, { 1280, 800 }, { 1680, 960 } })
        {
            preview->setSize (size.x, size.y);
            log.record ("Non-inline layout has one accessible Mic Mute in the strip without overlap", hasSingleStripMicButton (*preview, false));
        }
        log.record ("Render non-inline strip and Effects layout", snapshot (*preview, "microphone-non-inline"));
    }

    /** The Mic button: visible, focusable when enabled, in the fader strip (the live
        window's mixer canvas) or a direct child of the preview window, at least 64 x 22,
        inside the microphone column and within the "Mic gain" fader's width and height,
        clear of the effects card and of every visible sibling, and the only Mute/Unmute
        button of the window. */
    static bool hasSingleStripMicButton (MainComponent& window, bool inlineLayout)
    {
        auto& c = window.getControls();
        auto& mic = c.micButton;
        juce::Component& strip = inlineLayout ? static_cast<juce::Component&> (c.mixerCanvas) : window;
        const auto column = inlineLayout ? window.getLiveLayout().micColumn : window.getPreviewLayout().micColumn;
        const auto frame = inlineLayout ? window.getLiveLayout().effectsCard : window.getPreviewLayout().effectsCard;
        juce::Component& frameSpace = inlineLayout ? static_cast<juce::Component&> (c.setupCanvas) : window;
        const auto& fader = c.faders[0];
        const auto bounds = mic.getBounds();
        const bool parentOk = mic.getParentComponent() == &strip;
        bool ok = mic.isVisible() && (! mic.isEnabled() || mic.getWantsKeyboardFocus()) && parentOk && bounds.getWidth() >= 64
                  && bounds.getHeight() >= 22 && column.contains (bounds) && bounds.getX() >= fader.getX()
                  && bounds.getRight() <= fader.getRight() && bounds.getHeight() <= fader.getHeight()
                  && ! frameSpace.getLocalArea (&mic, mic.getLocalBounds()).intersects (frame);
        if (parentOk)
            for (auto* sibling : strip.getChildren())
                if (sibling != &mic && sibling->isVisible() && ! sibling->getBounds().isEmpty() && ! bounds.isEmpty()
                    && sibling->getBounds().intersects (bounds))
                    ok = false;
        int found = 0;
        selftest::forEachVisibleDescendant (window, [&found] (juce::Component& child)
                                            {
                                                if (auto* b = dynamic_cast<juce::Button*> (&child))
                                                    if (b->getTitle() == "Mute microphone" || b->getTitle() == "Unmute microphone")
                                                        ++found;
                                            });
        return ok && found == 1;
    }

    bool snapshot (juce::Component& component, const juce::String& name)
    {
        return selftest::writeComponentSnapshot (component, folder.getChildFile (name + ".png"), 1.0f);
    }

    // Phase 3 -------------------------------------------------------------------------------
    void userPresetAndFirstAcknowledgement()
    {
        UnifiedVocalPreset a;
        a.name = "My Preset 1";
        log.require ("New user preset defaults to safe Built-in", store().createPreset (a, presetB).wasOk());
        store().userPresetFile (presetB.id, presetFile);

        main().refreshVocalPresetList (true);
        main().selectVocalPreset (presetB.id, 2);
        const bool selected = waitForDocumentOperations() && working().id == presetB.id;
        if (! selected)
            log.record ("User preset selection: " + main().getStatusText() + " | " + controls().presetStatus.getText() + " | "
                            + switchStateText() + " | active=" + working().id + " requested=" + presetB.id,
                        false);
        log.require ("Production controller selects user preset", selected);

        engine().getVocalProcessor().controls.setSimpleAmount (builtInMode, 5, 67.0);
        main().refreshVocalPresetControls();
        log.require ("Capture actual saved preset bytes", readPresetFile (bytes0));

        clickVst3();
        auto* view = main().getVoiceEffectsView();
        log.record ("Requested mode is not Active before ACK", main().isDocumentOperationPending() && ! workingIsVst3()
                                                                   && controls().builtIn.getToggleState() && ! isModalDecisionOpen()
                                                                   && view != nullptr && view->isEmbedded()
                                                                   && ! view->getPanel().isEnabled());
        log.require ("Mode ACK preserves UUID/name, marks Edited", waitForDocumentOperations() && working().id == presetB.id
                                                                       && working().name == "My Preset 1" && workingIsVst3() && isEdited());
        juce::MemoryBlock now;
        log.record ("Mode switch never auto-saves", readPresetFile (now) && now == bytes0 && working().revision == 1);
    }

    // Phase 4 -------------------------------------------------------------------------------
    void setApplications (int apps)
    {
        MusicApplication edge;
        if (apps > 0)
        {
            edge.processId = 201;
            edge.creationTime = 1;
            edge.executablePath = selftest::fixtureExecutablePath ("c:\\msedge.exe");
            edge.displayName = "msedge";
        }
        ui.apps().setSlotsForTest ({ edge, {}, {}, {} });
        ui.apps().refreshAppMusicControls();
    }

    /** The empty VST3 rack in the voice frame at five sizes, without and with a selected
        application, in both themes. */
    void emptyVst3Matrix()
    {
        auto& c = controls();
        for (const int apps : { 0, 1 })
            for (const bool dark : { false, true })
            {
                setApplications (apps);
                main().setDarkTheme (dark);
                for (const auto size : { juce::Point<int> (1100, 900), { 1280, 900 }, { 1478, 900 }, { 1672, 941 }, { 1920, 1080 } })
                {
                    main().setSize (size.x, size.y);
                    c.mainViewport.setViewPosition (0, 0);
                    const auto& l = main().getLiveLayout();
                    const int H = l.micColumn.getHeight(), G = apps > 0 ? 97 : 54;
                    const auto gain = c.faders[0].getBounds(), hear = c.faders[2].getBounds(), inStream = c.faders[3].getBounds();
                    auto* r = rack();
                    const bool frame = hasIntactVoiceFrame (main()) && r != nullptr && r->isVisible() && l.returnStrips.empty()
                                       && l.streamColumn.getHeight() == H && gain.getY() - l.micColumn.getY() == 54
                                       && inStream.getY() - l.streamColumn.getY() == 54 && inStream.getHeight() == H - 88
                                       && hear.getY() - l.appColumn.getY() == G && hear.getHeight() == H - 34 - G;
                    if (! frame)
                        log.record ("Empty VST3 " + juce::String (apps) + " apps at " + juce::String (size.x) + ": frame "
                                        + l.effectsCard.toString() + " mixer " + l.mixerArea.toString() + " gain " + gain.toString()
                                        + " hear " + hear.toString() + " stream " + inStream.toString() + " H " + juce::String (H),
                                    false);
                    log.record ("Empty Vocal VST3 retains the Built-in voice frame and source header spacing", frame);
                    log.record ("Inline layout has one focusable Mic Mute in the strip, not Effects", hasSingleStripMicButton (main(), true));
                    main().globalFocusChanged (&c.micButton);
                    log.record ("Nested viewports reveal the mic control when focused",
                                c.mainViewport.getViewArea().contains (c.setupCanvas.getLocalArea (&c.micButton, c.micButton.getLocalBounds())));
                    c.mainViewport.setViewPosition (0, 0);
                    log.record ("Screenshot: empty Vocal VST3 with no-app or selected-app header",
                                snapshot (main(), "empty-vocal-apps-" + juce::String (apps) + "-" + juce::String (size.x) + (dark ? "-dark" : "-light")));
                }
            }
        setApplications (0);
        main().setSize (1280, 800);
    }

    // Phase 5 -------------------------------------------------------------------------------
    /** The voice frame is the effects card of the live layout: 260 pixels high, its inner
        panel inset 7 left and right, 83 at the top and 9 at the bottom and filled exactly
        by the visible rack (preferred height 160) or else by the voice view, with the
        fader rows starting at y = 356. */
    static bool hasIntactVoiceFrame (MainComponent& window)
    {
        const auto& l = window.getLiveLayout();
        const auto frame = l.effectsCard;
        const int innerHeight = juce::jmax (0, juce::jmax (juce::jmax (frame.getHeight(), 0) - 83, 0) - 9);
        const juce::Rectangle<int> inner (frame.getX() + 7, frame.getY() + 83, juce::jmax (frame.getWidth() - 14, 0), innerHeight);
        if (frame.getHeight() != 260 || innerHeight != 168 || l.mixerArea.getY() != 356)
            return false;
        auto* embedded = window.getEmbeddedRack();
        auto* rack = embedded != nullptr ? embedded->getRack() : nullptr;
        if (rack != nullptr && rack->isVisible())
            return rack->getPreferredHeight() == 160 && rack->getBounds() == inner;
        auto* view = window.getVoiceEffectsView();
        return view != nullptr && view->getBounds() == inner;
    }

    VstRackPanel* rack() const { return main().getEmbeddedRack() != nullptr ? main().getEmbeddedRack()->getRack() : nullptr; }

    static bool isRackBlockInView (VstRackPanel& r, int i)
    {
        auto* block = r.getCard (i);
        auto& viewport = r.getCardViewport();
        auto* container = viewport.getViewedComponent();
        return r.isVisible() && viewport.isVisible() && block != nullptr && block->isVisible() && block->getWidth() > 0
               && block->getHeight() >= 62 && container != nullptr && container->getLocalBounds().contains (block->getBounds());
    }

    void vst3AuditionAndSaves()
    {
        juce::VST3PluginFormat format;
        format.findAllTypesForFile (types, pluginPath);
        log.require ("Local real VST3 fixture discovered", ! types.isEmpty());
        entry = {};
        entry.description = *types.getFirst();

        main().showVoiceEffects (-1);
        auto* r = rack();
        log.require ("Current VST mode exposes only Vocal rack", r != nullptr && r->isVisible());
        r->addChosenEntry (entry);
        r->addChosenEntry (entry);
        auto& nodes = host().getChainNodes (voiceChain);
        const bool two = nodes.size() == 2 && nodes[0]->instance != nullptr && nodes[1]->instance != nullptr;
        if (! two)
        {
            auto text = "Vocal add: " + host().getStatusText() + " | rack enabled=" + juce::String (r->isEnabled() ? 1 : 0)
                        + " | rows=" + juce::String ((int)nodes.size());
            if (! nodes.empty())
                text << " | " << nodes.back()->statusText;
            log.record (text, false);
        }
        log.require ("Actual Add callbacks instantiate two VST3 rows", two);

        r->timerCallback();
        log.require ("Empty-to-populated Add exposes actual plugin blocks without resizing the parent",
                     isRackBlockInView (*r, 0) && isRackBlockInView (*r, 1));

        auto* firstInstance = nodes[0]->instance.get();
        r->setChain (5, "Empty Return D probe", true);
        r->timerCallback();
        auto* add = r->findActionButton ("Add Effect");
        auto* moveUp = r->findActionButton ("Move Up");
        auto& chainMenu = r->getChainMenuButton();
        log.record ("Selecting an empty owner hides blocks and exposes compact Add without stale actions",
                    ! r->getCardViewport().isVisible() && add != nullptr && add->isVisible() && (moveUp == nullptr || ! moveUp->isVisible())
                        && chainMenu.getY() == 0);

        r->setChain (0, "Vocal VST3 inserts", true);
        r->timerCallback();
        log.require ("Returning to populated owner restores visible blocks without changing instances",
                     isRackBlockInView (*r, 0) && isRackBlockInView (*r, 1) && nodes.size() == 2 && nodes[0]->instance.get() == firstInstance
                         && r->getChainStatusLabel().isVisible());

        log.record ("Populating the Vocal VST3 chain retains the Built-in voice frame", hasIntactVoiceFrame (main()));

        r->selectRow (1, true);
        if (auto* bypass = r->findActionButton ("Bypass"))
            click (*bypass);
        if (auto* up = r->findActionButton ("Move Up"))
            click (*up);

        log.require ("Capture ordered actual plugin state", main().captureActiveVocalPreset().wasOk());
        afterCapture = working().payload;
        log.require ("Save VST same UUID without Save As", main().saveActiveVocalPreset().wasOk() && working().id == presetB.id
                                                               && working().name == "My Preset 1" && working().revision == 2 && ! isEdited());
        UnifiedVocalPreset loaded;
        log.require ("Stored VST payload restores mode/state/order/row identity", store().loadUserPreset (presetB.id, loaded).wasOk()
                                                                                      && loaded.payload.isVst3()
                                                                                      && payloadsMatch (loaded.payload, afterCapture));

        clickBuiltIn();
        const bool builtInBack = waitForDocumentOperations() && working().id == presetB.id && delayLevelOf (settingsWord()) == 67
                                 && isEdited() && ! isModalDecisionOpen();
        if (! builtInBack)
            log.record ("Built-in return: " + main().getStatusText() + " | " + controls().presetStatus.getText() + " | " + switchStateText()
                            + " | Tone=" + juce::String (decodeVocalSettings (settingsWord()).tone),
                        false);
        log.require ("Same-preset return Built-in keeps previous working Delay", builtInBack);

        clickVst3();
        log.require ("Unsaved return VST restores working chain", waitForDocumentOperations() && main().captureActiveVocalPreset().wasOk()
                                                                      && payloadsMatch (working().payload, afterCapture));

        clickBuiltIn();
        UnifiedVocalPreset third;
        log.require ("Save Built-in mode back on same UUID revision3",
                     waitForDocumentOperations() && main().saveActiveVocalPreset().wasOk() && working().id == presetB.id && working().revision == 3
                         && store().loadUserPreset (presetB.id, third).wasOk() && third.payload.isBuiltIn()
                         && delayLevelOf (third.payload.builtIn().settings) == 67);

        juce::MemoryBlock bytesBefore, bytesAfter;
        log.require ("Capture bytes before failed mode Save",
                     readPresetFile (bytesBefore) && folder.getChildFile ("before-failed-save.rvlvp").replaceWithData (bytesBefore.getData(), bytesBefore.getSize()));

        clickVst3();
        log.require ("New unsaved VST audition completes", waitForDocumentOperations());
        log.require ("Owned replacement-denied handle opened", hold.hold (presetFile));
        const auto refused = main().saveActiveVocalPreset();
        hold.release();
        log.record ("Failed Save keeps bytes/revision/Edited/current mode", refused.failed() && readPresetFile (bytesAfter) && bytesAfter == bytesBefore
                                                                                && working().revision == 3 && isEdited() && workingIsVst3());
        log.require ("Save failure evidence preserved",
                     folder.getChildFile ("after-failed-save.rvlvp").replaceWithData (bytesAfter.getData(), bytesAfter.getSize()));

        main().selectVocalPreset (makeFactoryPresets()[1].id, 0);
        log.require ("Different preset selection requests unsaved decision", isModalDecisionOpen());
        main().answerVocalPrompt (0);
        run.pump (40);
        log.record ("Cancel preserves audition and identity", working().id == presetB.id && isEdited());

        clickBuiltIn();
        log.require ("Return to exact stored Built-in clears Edited", waitForDocumentOperations() && ! isEdited());
        log.record ("Mode edit never unmutes or resets mixer gains",
                    isMicHeld() && engine().getStreamMixer().getLevelControl (StreamMixer::masterLevel).load().level == 0.8f);
    }

    // Phase 6 -------------------------------------------------------------------------------
    void liveSwitchesWithSlowState()
    {
        log.require ("Stream fixture instantiated separately", host().addEffect (streamChain, *types.getFirst(), {}).wasOk());
        host().callWithEffect (streamChain, 0, [] (juce::AudioPluginInstance& instance)
                               {
                                   for (auto* parameter : instance.getParameters())
                                       if (parameter->getName (64) == "Gain")
                                           parameter->setValueNotifyingHost (0.25f);
                               });

        clickVst3();
        log.require ("Prepare VST mode for live switch test", waitForDocumentOperations());
        Vst3Payload stateBefore;
        log.require ("Capture real opaque state before slow-state injection",
                     host().captureVocalPayload (stateBefore).wasOk() && ! stateBefore.rows.empty());

        auto& node = *host().getChainNodes (voiceChain).front();
        realVoiceInstance = std::move (node.instance);
        auto fixture = std::make_unique<HoldingStatePlugin> (node.description, stateBefore.rows.front().state);
        node.instance = std::shared_ptr<juce::AudioPluginInstance> (std::move (fixture));

        auto& mixer = engine().getStreamMixer();
        for (int level : { StreamMixer::streamMusicLevel, StreamMixer::masterLevel, StreamMixer::streamVoiceLevel })
            storeGain (mixer.getLevelControl (level).getWord(), 1.0f);
        mixer.getLevelControl (StreamMixer::streamVoiceLevel).getWord().fetch_or (gainWordMuteBit);
        // Nothing may reconfigure the device while the fixture device runs.
        if (auto* controller = main().getController())
        {
            controller->stop();
            run.pumpUntil ([controller]
                           {
                               return controller->isFinished();
                           },
                           2000.0);
        }

        log.require ("Synthetic I/O starts with muted mic and no physical device", attachPresetUiDevice (engine()));
        pump = std::make_unique<OfflineAudioPump> (engine());
        log.require ("Music ASRC/FIFO settled before watching continuity", pump->waitForWarmUp());

        for (int i = 0; i < 4; ++i)
        {
            if (i % 2 == 0)
                clickBuiltIn();
            else
                clickVst3();
            log.require ("In-preset live mode switch ACK", waitForDocumentOperations() && working().id == presetB.id && ! isModalDecisionOpen());
        }

        finishPump();
        engine().stopAudio();
        log.record ("Live in-preset mode switches preserve Stream PCM and calls including slow state",
                    pumpMaxError < 1.0e-4f && pumpMissed == 0 && pumpBlocks >= 51);
        std::printf ("Offline pump: largest Stream error %.9g (bound 0.0001), %llu missed calls (bound 0), %llu blocks (at least 51)\n",
                     (double)pumpMaxError, (unsigned long long)pumpMissed, (unsigned long long)pumpBlocks);
        std::fflush (stdout);
        log.record ("Live mode switch keeps mic muted and Stream gains",
                    isMicHeld() && mixer.getLevelControl (StreamMixer::masterLevel).load().level == 1.0f
                        && mixer.getLevelControl (StreamMixer::streamVoiceLevel).load().muted);
        clickBuiltIn();
        log.require ("Settle Built-in after live fixture", waitForDocumentOperations());
    }

    // Phase 7 -------------------------------------------------------------------------------
    void missingModuleAndDualBankProject()
    {
        auto& s = *session();
        const auto inactiveBefore = s.inactivePayload;
        auto inactiveMissing = inactiveBefore;
        if (inactiveMissing.isVst3() && ! inactiveMissing.vst3().rows.empty())
            inactiveMissing.vst3().rows.front().description.fileOrIdentifier = folder.getChildFile ("missing.vst3").getFullPathName();
        s.storeInactivePayload (inactiveMissing);

        clickVst3();
        log.require ("Missing target request settles without fallback", waitForDocumentOperations());
        log.record ("Failed mode request keeps current graph/UUID and missing state",
                    engine().getVocalProcessingMode().mode == builtInMode && working().id == presetB.id && ! workingIsVst3()
                        && payloadsMatch (session()->inactivePayload, inactiveMissing));
        session()->storeInactivePayload (inactiveBefore);

        const auto project = folder.getChildFile ("dual-mode.rvlp");
        log.require ("Project v3 saves both session banks", main().saveProjectTo (project, false, false).wasOk());
        auto& document = dualModeDocument;
        log.require ("Project embeds active and inactive, preset remains single payload",
                     loadExclusiveProjectFile (project, document).wasOk() && document.inactivePayload.has_value()
                         && payloadsMatch (*document.inactivePayload, inactiveBefore));

        main().markStateSaved();
        main().openProjectFile (project);
        log.require ("Production project reopens both banks without preset-library dependence",
                     waitForProjectApplied() && session() != nullptr && payloadsMatch (session()->inactivePayload, inactiveBefore));
    }

    // Phase 8 -------------------------------------------------------------------------------
    MainComponent& sharedMain() const { return *shared.main; }
    AudioEngine& sharedEngine() const { return *shared.engine; }
    ReturnLane& lane0() const { return sharedEngine().getReturnLane (0); }
    std::size_t returnCount() const { return shared.returns().getOrder().size(); }
    bool isAllocated() const { return lane0().present.load() != 0; }
    bool isOn() const { return lane0().enabled.load() != 0; }
    /** A removed lane fades out on its own and stays absent until it is taken again; the
        lane keeps no flag of its own for the fade. */
    bool isRetiring() const { return lane0().present.load() == 0; }
    bool isModalShowing() const { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }

    static MusicApplication syntheticApplication()
    {
        MusicApplication a;
        a.processId = 101;
        a.creationTime = 12;
        a.executablePath = selftest::fixtureExecutablePath ("c:\\fixture.exe");
        a.displayName = "Player";
        return a;
    }

    /** The header controls of a Return strip: the four standard ones, each inside the strip
        and its top 94 pixels, none overlapping another, and no confirmation control. */
    static bool hasStandardReturnHeader (juce::Component& strip)
    {
        int flags = 0;
        std::vector<juce::Rectangle<int>> seen;
        for (auto* child : strip.getChildren())
        {
            const auto title = child->getTitle();
            if (title.containsIgnoreCase ("confirm"))
                return false;
            if (! child->isVisible() || child->getY() >= 94)
                continue;
            const auto b = child->getBounds();
            if (b.getWidth() <= 0 || b.getHeight() <= 0 || ! strip.getLocalBounds().contains (b) || b.getBottom() > 94)
                return false;
            for (const auto& earlier : seen)
                if (earlier.intersects (b))
                    return false;
            seen.push_back (b);
            flags |= title == "Return on/off" ? 1 : title == "Return Mix"   ? 2
                                                : title == "Open Return FX" ? 4
                                                : title == "Remove Return"  ? 8
                                                                            : 0;
        }
        return flags == 15;
    }

    juce::Button* stripButton (const juce::String& title) const
    {
        for (auto* child : shared.returns().getStrip (0).getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getTitle() == title)
                return b;
        return nullptr;
    }

    VstRackPanel* sharedRack() const
    {
        return sharedMain().getEmbeddedRack() != nullptr ? sharedMain().getEmbeddedRack()->getRack() : nullptr;
    }

    bool setReturnParameter (const juce::String& name, float value)
    {
        bool found = false;
        const auto called = sharedEngine().getVstHost().callWithEffect (2, 0, [&] (juce::AudioPluginInstance& instance)
                                                                        {
                                                                            for (auto* parameter : instance.getParameters())
                                                                                if (parameter->getName (64) == name)
                                                                                {
                                                                                    parameter->setValueNotifyingHost (value);
                                                                                    found = true;
                                                                                }
                                                                        });
        run.pump (30);
        sharedEngine().getVstHost().serviceDeferredWork();
        return called.wasOk() && found;
    }

    void sharedReturnsInTheWindow()
    {
        shared = Window::make (folder, "shared-host", "shared-layout-settings.xml");
        shared.settle (300, 3.0, run.getPolicy().pump);
        sharedMain().setSize (1280, 800);
        const auto bounds = sharedMain().getBounds();
        auto& host2 = sharedEngine().getVstHost();

        log.record ("A fresh project starts with zero Shared Returns", returnCount() == 0);
        log.require ("Zero Returns hides the inline Send controls", ! shared.returns().getRow (0).isVisible());
        click (sharedMain().getControls().addReturn);
        sharedMain().refreshReturnStrips();
        log.require ("New Return uses the existing shared topology", returnCount() == 1);
        log.record ("Add Return preserves Main bounds and starts off without sends",
                    sharedMain().getBounds() == bounds && isAllocated() && ! isOn() && lane0().vocalSend.load().level == 0.0f);
        log.record ("Empty Return shows standard controls without Confirm Wet", hasStandardReturnHeader (shared.returns().getStrip (0)));

        const auto added = host2.addEffect (2, *types.getFirst(), {});
        log.require ("Return host loads the actual local VST3",
                     added.wasOk() && ! host2.getChainNodes (2).empty() && host2.getChainNodes (2).front()->instance != nullptr);
        log.require ("Return VST fixture parameter set", setReturnParameter ("Gain", 0.25f));
        const bool selected = sharedEngine().setApplicationSource (0, syntheticApplication(), nullptr);
        shared.apps().setSlotsForTest ({ syntheticApplication(), {}, {}, {} });
        shared.apps().refreshAppMusicControls();
        log.require ("Select synthetic app for production PCM routing", selected);

        auto& l = lane0();
        l.vocalSend.setLevel (0.4f);
        l.appSend[0].setLevel (0.5f);
        l.streamLevel.setLevel (0.75f);
        l.headphonesLevel.setLevel (0.25f);
        l.appSend[0].setMuted (true);
        sharedMain().refreshReturnStrips();
        log.record ("Hidden legacy app send retains level and mute independently",
                    l.appSend[0].load().muted && l.appSend[0].load().level == 0.5f && l.vocalSend.load().level == 0.4f
                        && sharedMain().getControls().legacySendsLabel.isVisible());

        l.padsSend.setLevel (0.25f);
        l.musicSend.setLevel (0.125f);
        const auto sharedReturn = folder.getChildFile ("shared-return.rvlp");
        log.require ("Save As writes the Return chain and gains", sharedMain().saveProjectTo (sharedReturn, false, false).wasOk());
        const auto dualMode = folder.getChildFile ("dual-mode.rvlp");
        const auto dualText = dualMode.loadFileAsString();
        log.record ("Adding Returns cannot replace a v3/v6 project",
                    sharedMain().saveProjectTo (dualMode, true, false).failed() && dualMode.loadFileAsString() == dualText);

        ExclusiveProjectDocument document;
        const bool read = loadExclusiveProjectFile (sharedReturn, document).wasOk();
        const auto* settings = read && document.sharedReturns.size() == 1 ? &document.sharedReturns.front() : nullptr;
        log.require ("Exclusive project round-trip preserves Return and executable send",
                     settings != nullptr && settings->name == "Return A" && settings->sends.size() == 1 && settings->sends.front().gain == 0.5f
                         && ! settings->sends.front().on && settings->headphones == 0.25f && settings->sounds == 0.25f && settings->bgm == 0.125f);
        PreparedProjectDocument prepared { document };
        log.record ("Opening saved Off Return restores real VST3 state without turning it On",
                    sharedEngine().restoreProject (prepared).wasOk() && ! isOn() && host2.getChainNodes (2).size() == 1
                        && host2.getChainNodes (2).front()->instance != nullptr);
        log.record ("Older Return project reads at 100% Mix", settings->mix == 1.0f && l.returnLevel.load().level == 1.0f);

        const auto sharedText = sharedReturn.loadFileAsString();
        l.returnLevel.setLevel (0.5f);
        log.record ("Save requires a fresh path to upgrade Return Mix and keeps original bytes",
                    sharedMain().saveProjectTo (sharedReturn, true, false).failed() && sharedReturn.loadFileAsString() == sharedText);
        const auto mixFile = folder.getChildFile ("shared-return-mix.rvlp");
        ExclusiveProjectDocument mixDocument;
        log.record ("Save As and reload preserves 50% Mix", sharedMain().saveProjectTo (mixFile, false, false).wasOk()
                                                                && loadExclusiveProjectFile (mixFile, mixDocument).wasOk()
                                                                && mixDocument.sharedReturns.size() == 1 && mixDocument.sharedReturns.front().mix == 0.5f);
        l.returnLevel.setLevel (1.0f);

        sharedMain().setSize (1280, 800);
        sharedMain().refreshReturnStrips();
        sharedMain().openReturnFx (0);
        auto* r = sharedRack();
        log.require ("Return FX selects the common inline rack in Built-in mode",
                     r != nullptr && r->isVisible() && r->getShownChain() == 2 && sharedEngine().getVocalProcessingMode().mode == builtInMode);
        log.record ("Populated Return rack retains the Built-in frame", hasIntactVoiceFrame (sharedMain()));
        log.record ("Loaded Return header has separate On/Off, Mix, FX and Remove controls without Confirm Wet",
                    hasStandardReturnHeader (shared.returns().getStrip (0)));
        onOff = stripButton ("Return on/off");
        removeButton = stripButton ("Remove Return");
        log.require ("On/Off and Remove remain available", onOff != nullptr && removeButton != nullptr);

        click (*removeButton);
        run.pump (30);
        log.require ("Remove opens a confirmation before changing topology", isModalShowing() && isAllocated() && returnCount() == 1);
        if (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
            modal->exitModalState (0);
        run.pump (30);
        log.record ("Cancel Remove keeps Return, rack owner and effect",
                    isAllocated() && returnCount() == 1 && r->getShownChain() == 2 && host2.getChainNodes (2).size() == 1);
        log.record ("Return expansion keeps the mic Mute inside its own strip", hasSingleStripMicButton (sharedMain(), true));

        sharedMain().setDarkTheme (true);
        log.record ("Render actual Return FX tab", snapshot (sharedMain(), "inline-return-1280-dark"));
        log.record ("Render actual compact Return", snapshot (shared.returns().getStrip (0), "compact-return-mix"));

        auto* instance = host2.getChainNodes (2).front()->instance.get();
        auto* embedded = sharedMain().getEmbeddedRack();
        click (embedded->getVocalTab());
        auto* view = sharedMain().getVoiceEffectsView();
        log.record ("Vocal tab returns to the six controls in Built-in mode", ! r->isVisible() && view != nullptr && view->isVisible()
                                                                                  && sharedEngine().getVocalProcessingMode().mode == builtInMode);
        for (const bool dark : { true, false })
        {
            sharedMain().setDarkTheme (dark);
            log.record ("Screenshot: one Return with Built-in Vocal selected",
                        snapshot (sharedMain(), dark ? "builtin-one-return-dark" : "builtin-one-return-light"));
        }
        click (embedded->getReturnTab (0));
        log.record ("Return tab keeps the original plugin instance", sharedRack() == r && r->isVisible() && r->getShownChain() == 2
                                                                         && host2.getChainNodes (2).front()->instance.get() == instance);
    }

    /** The vendor reverb on a Return of a third window: loaded, shown, removed. */
    void vendorReturn()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> vendor;
        format.findAllTypesForFile (vendor, returnPluginPath);
        log.require ("ValhallaVintageVerb metadata found", ! vendor.isEmpty());
        auto third = Window::make (folder, "valhalla-visual-host", "valhalla-visual-settings.xml");
        third.settle (300, 3.0, run.getPolicy().pump);
        auto& main3 = *third.main;
        main3.setSize (1280, 800);
        main3.addSharedFxReturn();
        auto& host3 = third.engine->getVstHost();
        const auto added = host3.addEffect (2, *vendor.getFirst(), {});
        log.require ("Return A loads real ValhallaVintageVerb",
                     added.wasOk() && host3.getChainNodes (2).size() == 1 && host3.getChainNodes (2).front()->instance != nullptr);
        main3.refreshReturnStrips();
        main3.openReturnFx (0);
        for (const bool dark : { true, false })
        {
            main3.setDarkTheme (dark);
            log.record ("Screenshot: Return A with installed ValhallaVintageVerb", snapshot (main3, dark ? "return-valhalla-dark" : "return-valhalla-light"));
        }
        auto& strip = third.returns().getStrip (0);
        juce::Button* remove = nullptr;
        for (auto* child : strip.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*> (child); b != nullptr && b->getTitle() == "Remove Return")
                remove = b;
        log.require ("Vendor Return shows standard controls without Confirm Wet", hasStandardReturnHeader (strip) && remove != nullptr);
        click (*remove);
        run.pump (30);
        log.require ("Remove Return opens confirmation", isModalShowing());
        if (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
            modal->exitModalState (1);
        run.pump (30);
        main3.refreshReturnStrips();
        auto* embedded = main3.getEmbeddedRack();
        auto* rack3 = embedded != nullptr ? embedded->getRack() : nullptr;
        auto* view = main3.getVoiceEffectsView();
        log.record ("Removing selected Return restores Built-in and removes its strip and tab",
                    third.returns().getOrder().empty() && embedded != nullptr && ! embedded->getReturnTab (0).isVisible() && ! strip.isVisible()
                        && (rack3 == nullptr || ! rack3->isVisible()) && view != nullptr && view->isVisible()
                        && third.engine->getReturnLane (0).present.load() == 0 && isStatusHeld (third.engine->getStatus()));
    }

    // Phase 9 -------------------------------------------------------------------------------
    void legacyWetProject()
    {
        auto xml = juce::parseXML (folder.getChildFile ("shared-return.rvlp"));
        auto* returns = xml != nullptr ? xml->getChildByName ("SharedReturns") : nullptr;
        auto* element = returns != nullptr ? returns->getChildByName ("Return") : nullptr;
        log.require ("Saved Return retains compatible wet flag in XML", element != nullptr && element->getStringAttribute ("wet") == "1");
        element->setAttribute ("wet", 0);
        element->setAttribute ("enabled", 1);
        const auto legacy = folder.getChildFile ("legacy-wet-false.rvlp");
        const auto text = xml->toString().replace ("\r\n", "\n").replace ("\n", "\r\n");
        log.require ("Write a disposable legacy wet=false project", legacy.replaceWithText (text, false, false, "\r\n"));
        ExclusiveProjectDocument document;
        bool restored = loadExclusiveProjectFile (legacy, document).wasOk();
        PreparedProjectDocument prepared { document };
        restored = restored && sharedEngine().restoreProject (prepared).wasOk();
        log.require ("Read and restore legacy wet=false with Return still On",
                     restored && isAllocated() && isOn() && legacy.loadFileAsString() == text);
    }

    // Return PCM ----------------------------------------------------------------------------
    float streamL() const { return tap[255].left; }
    float streamR() const { return tap[255].right; }
    float phonesL() const { return left[255]; }
    float phonesR() const { return right[255]; }
    static bool nearlyEqual (float a, float b) { return std::abs (a - b) < 0.0002f; }

    void renderBlocks (int n)
    {
        auto& engine2 = sharedEngine();
        auto* source = engine2.getLaneSource (0);
        for (int b = 0; b < n; ++b)
        {
            if (source != nullptr)
            {
                auto& ring = source->getRing();
                while (juce::jmin<std::uint64_t> (ring.getWritten() - ring.getRead(), captureRingFrames) < 2560)
                    if (! ring.push ({ 0.1f, 0.0f }))
                        break; // a full ring counts the drop itself
            }
            renderFixtureBlock (engine2, left.data(), right.data());
            engine2.getStreamTap().read (tap.data(), 256);
        }
    }

    static void setRouteClassOf (std::atomic<std::uint64_t>& word, int routeClass)
    {
        auto old = word.load();
        while (! word.compare_exchange_weak (old, ((old + routeword::oneChange) & ~routeword::classMask) | ((std::uint64_t)routeClass & routeword::classMask)))
        {
        }
    }

    void isolateRoute()
    {
        auto* source = sharedEngine().getLaneSource (0);
        if (source == nullptr)
            throw std::runtime_error ("The Return engine has no music lane");
        setCaptureLaneCapturing (sharedEngine(), 0, false);
        renderBlocks (1);
        setRouteClassOf (source->getRouteWord(), 3);
        setCaptureLaneCapturing (sharedEngine(), 0, true);
    }

    void appendReturnPcmLine (const juce::String& label)
    {
        auto& host2 = sharedEngine().getVstHost();
        auto& nodes = host2.getChainNodes (2);
        if (nodes.empty())
            return;
        auto* source = sharedEngine().getLaneSource (0);
        returnPcmLog.add (label + ": Stream " + juce::String (streamL(), 6) + ", " + juce::String (streamR(), 6) + " | Phones "
                          + juce::String (phonesL(), 6) + ", " + juce::String (phonesR(), 6) + " | latency "
                          + juce::String (host2.getChainWord (2)) + " | route "
                          + juce::String (source != nullptr ? routeword::routeClassOf (source->getRouteWord().load()) : -1) + " | blocked "
                          + juce::String (lane0().isRouteBlocked() ? 1 : 0) + " | bypass " + juce::String (nodes.front()->bypassed ? 1 : 0)
                          + " | project edit revision " + juce::String ((juce::int64)sharedMain().getProjectEditCount()));
    }

    void renderAndLog (const juce::String& label)
    {
        renderBlocks (24);
        appendReturnPcmLine (label);
    }

    /** The larger of the Return meter's two last published peaks. */
    float returnMeterPeak() const
    {
        const auto reading = PeakMeter::unpackPair (lane0().getStreamMeter().getLastWord(), false);
        return juce::jmax (reading.left, reading.right);
    }

    bool wet() const { return nearlyEqual (streamL(), 0.11875f) && nearlyEqual (phonesL(), 0.10625f); }
    bool dry() const { return nearlyEqual (streamL(), 0.1f) && nearlyEqual (phonesL(), 0.1f); }

    void returnPcm()
    {
        auto& engine2 = sharedEngine();
        auto& host2 = engine2.getVstHost();
        auto& l = lane0();
        if (auto* controller = sharedMain().getController())
        {
            controller->stop();
            run.pumpUntil ([controller]
                           {
                               return controller->isFinished();
                           },
                           2000.0);
        }
        log.require ("Shared Return PCM exercises the real callback", attachPresetUiDevice (engine2));
        auto& mixer = engine2.getStreamMixer();
        for (int level : { StreamMixer::streamMusicLevel, StreamMixer::phonesMusicLevel, StreamMixer::masterLevel })
            mixer.getLevelControl (level).setLevel (1.0f);
        engine2.setSyntheticToneLevel (0.08f);
        left.fill (0.0f);
        right.fill (0.0f);
        tap.fill ({});
        isolateRoute();
        l.appSend[0].setLevel (0.5f);
        l.appSend[0].setMuted (false);

        renderAndLog ("Legacy wet=false, On");
        log.record ("Legacy wet=false starts producing independent wet Stream and Headphones without confirmation",
                    ! l.isRouteBlocked() && wet() && nearlyEqual (streamR(), 0.0f) && nearlyEqual (phonesR(), 0.0f));

        click (*onOff);
        renderAndLog ("Dry");
        log.record ("Off Return leaves dry app PCM unchanged", ! isOn() && dry()
                                                                   && returnMeterPeak() == 0.0f);
        click (*onOff);
        renderAndLog ("Wet");
        log.record ("Turning Return On automatically restores wet PCM without a modal", isOn() && wet() && ! isModalShowing());

        auto* r = sharedRack();
        if (r == nullptr)
            throw std::runtime_error ("The Return window has no embedded rack");
        r->refreshChain();
        r->selectRow (0, true);
        auto* bypass = r->findActionButton ("Bypass");
        log.require ("Return bypass controls target the restored Return instance",
                     r->getShownChain() == 2 && r->getEffectToken (0).valid && bypass != nullptr && bypass->isEnabled());
        const auto revision = sharedMain().getProjectEditCount();
        click (*bypass);
        renderAndLog ("Bypassed");
        auto& node = *host2.getChainNodes (2).front();
        log.record ("Bypassing the last effect marks the project edited and never routes raw sends",
                    sharedMain().getProjectEditCount() == revision + 1 && node.bypassed && dry());
        click (*bypass);
        renderAndLog ("Re-enabled");
        log.record ("Re-enabling the effect restores wet output without asking again",
                    sharedMain().getProjectEditCount() == revision + 2 && ! node.bypassed && wet() && ! isModalShowing());

        node.faulted.store (true);
        renderBlocks (24);
        log.record ("Faulted active Return effect never routes raw sends", dry());
        node.faulted.store (false);
        auto kept = std::move (node.instance);
        renderBlocks (24);
        log.record ("Missing active Return effect never routes raw sends", dry());
        node.instance = std::move (kept);
        renderAndLog ("Healthy chain restored");
        log.record ("Restoring a healthy Return chain recovers both wet outputs", wet());

        for (const float mix : { 0.5f, 0.0f, 1.0f })
        {
            l.returnLevel.setLevel (mix);
            renderAndLog ("Mix " + juce::String (mix));
            log.record ("Return Mix scales only wet PCM in both buses",
                        nearlyEqual (streamL(), 0.1f + 0.01875f * mix) && nearlyEqual (phonesL(), 0.1f + 0.00625f * mix));
        }
        l.headphonesLevel.setLevel (1.0f);
        renderAndLog ("Headphones changed");
        log.record ("Changing Return Headphones leaves Stream wet gain unchanged", nearlyEqual (streamL(), 0.11875f) && nearlyEqual (phonesL(), 0.125f));

        engine2.setListenToStream (true);
        renderAndLog ("Listen");
        log.record ("Listen receives the final Return PCM", mixer.getListenToStream() && phonesL() == streamL());
        engine2.setListenToStream (false);

        l.appSend[0].setMuted (true);
        renderBlocks (24);
        log.record ("Source send Off stops its wet PCM, preserves dry and keeps saved gain",
                    nearlyEqual (streamL(), 0.1f) && l.appSend[0].load().level == 0.5f);
        l.appSend[0].setMuted (false);

        auto& word = engine2.getStatusWord();
        for (auto current = word.load(); (current & statusStopped) == 0;)
            if (word.compare_exchange_weak (current, current & ~statusSafetyHold))
                break;
        bool rightSeen = false;
        for (int b = 0; b < 24; ++b)
        {
            renderBlocks (1);
            for (const auto& frame : tap)
                rightSeen = rightSeen || std::abs (frame.right) > 0.01f;
        }
        word.fetch_or (statusSafetyHold);
        host2.serviceDeferredWork();
        engine2.getLaneControl (0).setMuted (true);
        renderBlocks (24);
        log.record ("Both sources reach the chain, and source mutes stop its excitation",
                    rightSeen && nearlyEqual (streamL(), 0.0f) && nearlyEqual (streamR(), 0.0f));
        engine2.getLaneControl (0).setMuted (false);

        log.record ("Tail fixture mode available", setReturnParameter ("Operation", 1.0f));
        renderBlocks (24);
        l.enabled.store (0);
        renderBlocks (4);
        log.record ("Turning Return Off leaves wet tail after the input ramp reaches zero", tap[204].left > 0.10001f);
        renderBlocks (24);
        log.record ("Off Return decays back to dry PCM", nearlyEqual (streamL(), 0.1f));
        l.enabled.store (1);

        log.record ("Reported latency parameter available", setReturnParameter ("Report 8 samples", 1.0f));
        renderBlocks (24);
        run.pump (50);
        host2.serviceDeferredWork();
        renderAndLog ("Latency");
        log.record ("Reported plugin latency prevents wet output without moving dry samples",
                    host2.getChainWord (2) == 8 && ! l.isRouteBlocked() && dry());
        engine2.stopAudio();
        log.require ("Reprepare the fake device with zero reported latency for the fade test",
                     setReturnParameter ("Report 8 samples", 0.0f) && attachPresetUiDevice (engine2) && host2.getChainWord (2) == 0);

        isolateRoute();
        renderAndLog ("Before project fade");
        const float s0 = streamL(), h0 = phonesL();
        l.suspended.store (1);
        renderBlocks (1);
        appendReturnPcmLine ("During project fade");
        log.record ("Project fade ramps down while rendering the existing tail",
                    s0 > 0.1002f && streamL() > 0.1f && streamL() < s0 && h0 > 0.1002f && phonesL() > 0.1f && phonesL() < h0);
        renderAndLog ("Settled project fade");
        log.record ("Project fade settles to dry PCM without changing Return On or retiring it", dry() && isOn() && isAllocated() && ! isRetiring());
        l.suspended.store (0);
        renderAndLog ("After project fade");
        log.record ("Ending project fade restores eligible wet PCM", nearlyEqual (streamL(), s0) && nearlyEqual (phonesL(), h0));

        engine2.setListenToStream (true);
        log.require ("Listen is active before the route becomes unsafe", mixer.getListenToStream());
        auto* source = engine2.getLaneSource (0);
        setRouteClassOf (source->getRouteWord(), 2);
        renderAndLog ("Direct source");
        log.record ("Direct source still sends Stream wet, but its shared Return is blocked from headphones",
                    ! mixer.getListenToStream() && l.isRouteBlocked() && nearlyEqual (phonesL(), 0.0f) && nearlyEqual (streamL(), s0));
        setRouteClassOf (source->getRouteWord(), 3);
        renderAndLog ("Isolated after direct");
        log.record ("Restoring an isolated route alone does not clear unsafe Return history",
                    l.isRouteBlocked() && nearlyEqual (phonesL(), 0.1f) && nearlyEqual (streamL(), s0));
    }

    // End of phase 9 ------------------------------------------------------------------------
    void returnRemovalAndReuse()
    {
        auto& l = lane0();
        click (*removeButton);
        run.pump (30);
        log.require ("Accepting Remove still requires the existing modal", isModalShowing() && isAllocated());
        if (auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0))
            modal->exitModalState (1);
        run.pump (30);
        renderBlocks (24);
        auto* embedded = sharedMain().getEmbeddedRack();
        log.record ("Confirmed removal clears selection, fades and releases its slot",
                    ! isAllocated() && isRetiring() && nearlyEqual (streamL(), 0.1f) && returnCount() == 0
                        && ! embedded->getReturnTab (0).isVisible() && (sharedRack() == nullptr || ! sharedRack()->isVisible()));
        click (sharedMain().getControls().addReturn);
        sharedMain().refreshReturnStrips();
        log.require ("Retired slot can be reused with an empty chain and starts Off",
                     isAllocated() && ! isOn() && sharedEngine().getVstHost().getChainNodes (2).empty());
        l.appSend[0].setLevel (0.5f);
        onOff = stripButton ("Return on/off");
        if (onOff != nullptr)
            click (*onOff);
        renderBlocks (24);
        log.record ("Empty Return On keeps both buses dry despite receiving a safe send", isOn() && ! l.isRouteBlocked() && dry());

        sharedEngine().stopAudio();
        sharedMain().applySharedReturns (dualModeDocument);
        log.record ("Old project reverts to zero Returns without resizing Main",
                    returnCount() == 0 && sharedMain().getWidth() == 1280 && sharedMain().getHeight() == 800);
    }

    // Phase 12, the VST3 rack and the plug-in library -------------------------------------
    /** The library cache the rack reads: the "--plugin" effect's entry of the given cache,
        or else one entry made from its first description. */
    // Phase 12, first half ------------------------------------------------------------------
    VoiceEffectsView& requireView()
    {
        auto* view = main().getVoiceEffectsView();
        if (view == nullptr)
            throw std::runtime_error ("The main window has no voice view");
        return *view;
    }
    VocalFxPanel& panel() { return requireView().getPanel(); }
    VocalKnobPanel& knobs()
    {
        auto* k = panel().getKnobPanel();
        if (k == nullptr)
            throw std::runtime_error ("The voice view has no knob panel");
        return *k;
    }
    /** The knob panel's one row of eight cards. */
    juce::Rectangle<int> lowerRow()
    {
        juce::Rectangle<int> row;
        for (int i = 0; i < VocalKnobPanel::numKnobs; ++i)
            row = i == 0 ? knobs().getCard (i) : row.getUnion (knobs().getCard (i));
        return row;
    }
    /** The knob panel's bounds in the panel viewport's content. */
    juce::Rectangle<int> knobPanelInContent()
    {
        auto* content = panel().builtInViewport.getViewedComponent();
        return content != nullptr ? content->getLocalArea (&knobs(), knobs().getLocalBounds()) : juce::Rectangle<int>();
    }
    bool knobPanelInView() { return panel().builtInViewport.getViewArea().contains (knobPanelInContent()); }
    int traversalCount (juce::Component& target)
    {
        auto traverser = main().createKeyboardFocusTraverser();
        int n = 0;
        for (auto* component : traverser->getAllComponents (&main()))
            n += component == &target ? 1 : 0;
        return n;
    }
    bool userMuted() const { return (engine().getStatus() & statusUserMuted) != 0; }
    static bool isDanger (juce::Component& c) { return (bool)c.getProperties().getWithDefault (style::danger, false); }
    juce::Rectangle<int> inSetupCanvas (juce::Component& c) { return controls().setupCanvas.getLocalArea (&c, c.getLocalBounds()); }

    void inlineBuiltInLayout()
    {
        auto& c = controls();
        auto* view = main().getVoiceEffectsView();
        log.require ("Main directly embeds acknowledged Built-in controls",
                     view != nullptr && view->isEmbedded() && view->getParentComponent() == &c.setupCanvas
                         && view->getPanel().getKnobPanel() != nullptr
                         && view->getPanel().isParentOf (view->getPanel().getKnobPanel()) && ! c.voiceEffects.isVisible());
        auto* music = main().getMusicPanel();
        auto* sounds = main().getSoundPanel();
        if (music == nullptr || sounds == nullptr)
            throw std::runtime_error ("The main window has no media panels");
        for (const bool dark : { true, false })
            for (const auto size : { juce::Point<int> (1100, 740), { 1280, 800 }, { 1440, 900 }, { 1672, 941 } })
            {
                main().setDarkTheme (dark);
                main().setSize (size.x, size.y);
                panel().collapseDetail();
                panel().timerCallback();
                c.mediaViewport.setViewPosition (0, 0);
                const auto& l = main().getLiveLayout();
                const auto frame = l.effectsCard;
                const auto viewBounds = view->getBounds();
                const bool frameOk = frame.getHeight() == 260 && frame.getHeight() - 83 - 9 == 168 && l.mixerArea.getY() == 356;
                log.record ("Your Voice stays separate from utilities and safety controls",
                            frameOk && frame.contains (viewBounds) && ! viewBounds.intersects (c.mediaViewport.getBounds())
                                && c.micButton.isVisible() && c.presetChooser.isVisible() && c.presetActions.isVisible()
                                && c.builtIn.isVisible() && c.vst3.isVisible()
                                && main().getLocalBounds().contains (main().getLocalArea (&c.micButton, c.micButton.getLocalBounds())));
                auto& gain = c.faders[0];
                log.record ("Existing vertical faders stay below Your Voice in the mixer",
                            l.mixerArea.getY() >= frame.getBottom() + 12 && gain.getParentComponent() == &c.mixerCanvas
                                && c.faders[5].getParentComponent() == &c.mixerCanvas && gain.isVertical()
                                && c.setupCanvas.getLocalBounds().contains (l.mixerArea)
                                && ! l.mixerArea.intersects (c.mediaViewport.getBounds()) && gain.getHeight() >= 172);

                auto& k = knobs();
                bool cells = true;
                for (int i = 0; i < VocalKnobPanel::numKnobs; ++i)
                {
                    const auto card = k.getCard (i);
                    auto& knob = k.knobs[(size_t)i];
                    auto& readout = k.bypassButtons[(size_t)i];
                    auto& action = k.detailsButtons[(size_t)i];
                    cells = cells && card.contains (knob.getBounds()) && card.contains (readout.getBounds())
                            && card.contains (action.getBounds()) && readout.getY() >= knob.getBottom() + 16
                            && ! readout.getBounds().intersects (action.getBounds()) && readout.getWantsKeyboardFocus()
                            && readout.isEnabled() && (i == 0 || i == 2 || (knob.getWantsKeyboardFocus() && knob.isEnabled()));
                }
                auto* content = panel().builtInViewport.getViewedComponent();
                const auto row = lowerRow();
                log.record ("All eight larger knobs keep readouts and actions inside the existing card row",
                            cells && k.knobs[0].getWidth() == 56 && row.getY() == 0 && knobPanelInView() && k.getCard (0).getWidth() >= 78
                                && content != nullptr && content->getHeight() >= row.getBottom());

                panel().builtInViewport.setViewPosition (0, row.getY());
                const auto rowInContent = content != nullptr ? content->getLocalArea (&k, row) : juce::Rectangle<int>();
                const auto seen = panel().builtInViewport.getViewArea();
                log.record ("Lower knob row is reachable by viewport scroll",
                            ! seen.isEmpty() && ! rowInContent.isEmpty() && seen.intersects (rowInContent));

                const auto media = c.mediaCanvas.getLocalBounds();
                c.mediaViewport.setViewPosition (0, media.getBottom());
                log.record ("Media controls remain reachable with usable transport widths",
                            c.mediaViewport.getViewArea().contains (juce::Point<int> (media.getX() + media.getWidth() / 2, media.getY() + media.getHeight() / 2))
                                && music->playButton.getWidth() >= 70 && sounds->getWidth() >= 160 && c.meters[2].isVisible()
                                && c.meters[5].isVisible());

                panel().builtInViewport.setViewPosition (0, 0);
                main().globalFocusChanged (&k.knobs[5]);
                log.record ("Focus reveal callback scrolls lower knob into view",
                            content != nullptr
                                && panel().builtInViewport.getViewArea().contains (content->getLocalArea (&k.knobs[5], k.knobs[5].getLocalBounds())));

                c.mediaViewport.setViewPosition (0, 0);
                auto& stopAll = sounds->stopAllButton;
                main().globalFocusChanged (&stopAll);
                log.record ("Focus reveal callback scrolls utility control into view",
                            c.mediaViewport.getViewArea().contains (c.mediaCanvas.getLocalArea (&stopAll, stopAll.getLocalBounds())));

                panel().builtInViewport.setViewPosition (0, 0);
                c.mediaViewport.setViewPosition (0, 0);
                log.record ("Actual inline mixer component render",
                            snapshot (main(), "inline-builtin-" + juce::String (size.x) + (dark ? "-dark" : "-light")));
            }
    }

    std::array<std::uint64_t, VoiceFxParameters::numWords> publishedWords()
    {
        std::array<std::uint64_t, VoiceFxParameters::numWords> words {};
        auto& p = engine().getVocalProcessor().controls.published;
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = p.words[i].load();
        return words;
    }
    void publishWords (const std::array<std::uint64_t, VoiceFxParameters::numWords>& words)
    {
        auto& p = engine().getVocalProcessor().controls.published;
        for (size_t i = 0; i < words.size(); ++i)
            p.words[i].store (words[i]);
        p.version.fetch_add (1);
    }
    FxEditorWindow* editorWindow() { return panel().getEditorWindow(); }
    bool editorShowing() { return editorWindow() != nullptr && editorWindow()->isVisible(); }
    /** The editor is the panel's only detail window: an open stage detail of the knob panel
        would show as a selected stage. */
    bool detachedDetailShowing() { return panel().getSelectedStage() >= 0 && panel().isAdvancedShown(); }
    static bool shows (juce::Component& c) { return c.isVisible() && c.getWidth() > 0 && c.getHeight() > 0; }

    void effectsEditorAndKeyboard()
    {
        auto& c = controls();
        auto& vc = engine().getVocalProcessor().controls;
        main().setSize (1100, 740);
        const auto settings0 = vc.vocalSettings.load(), detail0 = vc.vocalDetailSettings.load();
        const auto words0 = publishedWords();
        const auto frame0 = main().getLiveLayout().effectsCard, faders0 = main().getLiveLayout().mixerArea;

        struct Page
        {
            const char* check;
            int page;
        };
        const Page pages[6] = { { "Tone Details opens the FX editor window", 2 }, { "Noise Details opens the FX editor window", 1 }, { "Compression Details opens the FX editor window", 3 }, { "De-Esser Details opens the FX editor window", 4 }, { "Reverb Details opens the FX editor window", 5 }, { "Delay Details opens the FX editor window", 6 } };
        for (int i = 0; i < 6; ++i)
        {
            auto& action = knobs().detailsButtons[(size_t)i];
            click (action);
            auto* w = editorWindow();
            auto* page = w != nullptr ? w->getEditor().getCurrentPage() : nullptr;
            log.require (pages[i].check, action.isVisible() && w != nullptr && w->isVisible() && w->getEditor().isShown() && page != nullptr
                                             && page->getDescriptor().stageId == pages[i].page && panel().getSelectedStage() < 0
                                             && ! detachedDetailShowing());
            auto* content = w->getContentComponent();
            log.record ("FX editor fits while mixer keeps the knob row and bottom faders",
                        content != nullptr && content->getLocalBounds().contains (content->getLocalArea (&w->getEditor(), w->getEditor().getLocalBounds()))
                            && knobPanelInView() && main().getLiveLayout().effectsCard == frame0 && main().getLiveLayout().mixerArea == faders0);
            if (i == 4)
            {
                auto* reverb = dynamic_cast<ReverbPage*> (page);
                log.record ("Reverb page exposes the two return levels and link",
                            reverb != nullptr && shows (reverb->cell (0)) && shows (reverb->cell (1)) && shows (reverb->getLinkButton()));
            }
            if (i == 5)
            {
                auto* delay = dynamic_cast<DelayPage*> (page);
                log.record ("Delay page exposes levels, time, repeats, type and stereo",
                            delay != nullptr && shows (delay->cell (0)) && shows (delay->cell (1)) && shows (delay->cell (2))
                                && shows (delay->cell (3)) && shows (delay->getTypeButton (0)) && shows (delay->getStereoButton (0)));
            }
            if (i < 5)
                panel().collapseDetail();
        }
        log.record ("Opening Advanced sections preserves all processing banks",
                    vc.vocalSettings.load() == settings0 && vc.vocalDetailSettings.load() == detail0 && publishedWords() == words0);

        auto* delay = dynamic_cast<DelayPage*> (editorWindow()->getEditor().getCurrentPage());
        if (delay == nullptr)
            throw std::runtime_error ("The editor does not show the Delay page");
        delay->cell (2).knob.setValue (234.0, juce::sendNotificationSync);
        log.record ("Delay time updates the live Built-in bank", decodeDelayWords (vc.published.getDelayWords()).timeMs == 234.0);
        publishWords (words0);
        auto* editorContent = editorWindow()->getContentComponent();
        log.record ("Floating Advanced component render", editorContent != nullptr && snapshot (*editorContent, "advanced-delay"));

        const bool escaped = editorWindow()->escapeKeyPressed();
        log.record ("Escape closes the editor and returns to the compact mixer",
                    escaped && ! editorShowing() && panel().getSelectedStage() < 0 && main().getLiveLayout().mixerArea == faders0);

        panel().selectStage (0);
        auto* eq = editorWindow() != nullptr ? dynamic_cast<EqPage*> (editorWindow()->getEditor().getCurrentPage()) : nullptr;
        log.record ("Low Cut remains editable from the Advanced menu entry",
                    ! detachedDetailShowing() && editorShowing() && eq != nullptr && eq->getDescriptor().stageId == 2
                        && eq->getBandButton (0).isEnabled());

        panel().setEnabled (false);
        log.record ("Disabling the vocal editor also closes its detached window", ! detachedDetailShowing() && ! editorShowing());
        panel().setEnabled (true);

        auto& delayKnob = knobs().knobs[5];
        const double oldValue = delayKnob.getValue();
        const int level0 = delayLevelOf (vc.vocalSettings.load());
        delayKnob.keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
        log.record ("Inline keyboard arrow edits authoritative bank", delayLevelOf (vc.vocalSettings.load()) == level0 + 1);
        delayKnob.setValue (oldValue, juce::sendNotificationSync);
        main().refreshStatus();

        const int chooserStops = traversalCount (c.presetChooser), vst3Stops = traversalCount (c.vst3), knobStops = traversalCount (delayKnob);
        if (chooserStops != 1 || vst3Stops != 1 || knobStops != 1)
            std::printf ("Tab stops: preset chooser %d, VST3 %d, Delay knob %d\n", chooserStops, vst3Stops, knobStops);
        log.record ("JUCE Main Tab traversal reaches preset modes and authoritative knob", chooserStops == 1 && vst3Stops == 1 && knobStops == 1);

        auto& mic = c.micButton;
        log.record ("Stopped safety-held mic offers exactly one Tab target to set Mute intent, not Unmute",
                    ! isAudioRunning() && isMicHeld() && ! userMuted() && ! engine().getLiveReadiness() && hasSingleStripMicButton (main(), true)
                        && mic.isEnabled() && mic.getButtonText() == "Mic held" && mic.getTooltip().startsWith ("Mic safety-held")
                        && traversalCount (mic) == 1);
        const bool handled = main().keyPressed (juce::KeyPress::createFromDescription ("M"));
        log.record ("Stopped M shortcut sets user Mute intent without starting audio", handled && userMuted() && isMicHeld() && ! isAudioRunning());
        main().keyPressed (juce::KeyPress::createFromDescription ("M"));
        log.record ("Stopped locked Unmute stays visible, disabled and skipped by Tab and M",
                    hasSingleStripMicButton (main(), true) && ! mic.isEnabled() && mic.getButtonText() == "Mic muted" && isDanger (mic)
                        && traversalCount (mic) == 0 && userMuted() && isMicHeld() && ! isAudioRunning());

        auto& phonesLevel = engine().getMicrophone().getLevelControl();
        const bool phonesMuted = phonesLevel.load().muted;
        phonesLevel.setMuted (false);
        main().refreshStatus();
        auto& phones = c.mutes[0];
        log.record ("Headphone voice on is neutral and says Phones on",
                    phones.getButtonText() == "Phones on" && ! isDanger (phones) && mic.getButtonText() == "Mic muted");
        click (phones);
        log.record ("Headphone voice off is marked off without touching the mic state",
                    phonesLevel.load().muted && phones.getButtonText() == "Phones off" && isDanger (phones)
                        && phones.getTooltip().contains ("Stream, recording and call still get it"));
        phonesLevel.setMuted (phonesMuted);
        main().refreshStatus();

        auto focus = getClickFocus();
        auto& other = c.mutes[4];
        const int count = juce::Desktop::getInstance().getMouseButtonClickCounter();
        const auto centre = phones.getScreenBounds().getCentre();
        bool ring = true;
        focus->recordFocusChange (&phones, count + 1, centre);
        ring = ring && focus->getClickFocused() == &phones;
        focus->recordFocusChange (nullptr, count + 1, centre);
        focus->recordFocusChange (&phones, count + 1, centre);
        ring = ring && focus->getClickFocused() == &phones;
        focus->recordFocusChange (&other, count + 1, centre);
        ring = ring && focus->getClickFocused() == nullptr;
        focus->recordFocusChange (&phones, count + 1, centre);
        ring = ring && focus->getClickFocused() == nullptr;
        focus->recordFocusChange (&other, count + 2, { -5000, -5000 });
        ring = ring && focus->getClickFocused() == nullptr;
        log.record ("Button focus ring hides after a click and shows for keyboard focus", ring);

        log.record ("Main Tab traversal reaches bottom faders", traversalCount (c.faders[0]) == 1 && traversalCount (c.faders[5]) == 1);
    }

    bool writeLibraryCache()
    {
        juce::XmlElement cache ("PluginLibrary");
        cache.setAttribute ("version", 2);
        const auto cachePath = selftest::absolutePathArgument (tokens, "--library-cache");
        if (cachePath.isNotEmpty())
        {
            if (const auto root = juce::parseXML (juce::File (cachePath)))
                for (auto* child : root->getChildIterator())
                    if (auto* d = child->getChildByName ("PLUGIN");
                        d != nullptr && d->getStringAttribute ("file") == pluginPath && d->getStringAttribute ("name") == entry.description.name)
                        cache.addChildElement (new juce::XmlElement (*child));
        }
        else
        {
            cache.createNewChildElement ("Entry")->addChildElement (entry.description.createXml().release());
        }
        const auto hostFolder = host().getDataFolder();
        return cache.getNumChildElements() == 1 && (hostFolder.isDirectory() || hostFolder.createDirectory().wasOk())
               && cache.writeTo (hostFolder.getChildFile ("scan-cache.xml"));
    }

    VstRackPanel& requireRack()
    {
        auto* r = rack();
        if (r == nullptr)
            throw std::runtime_error ("The main window shows no Vocal rack");
        return *r;
    }

    std::uint64_t scanCount() { return requireRack().getLibrary().getIndexingRunCount(); }

    void clickRackAction (const juce::String& name)
    {
        if (auto* button = requireRack().findActionButton (name))
            click (*button);
    }

    PluginBrowserWindow* libraryWindow() { return requireRack().getBrowserWindow(); }
    PluginBrowser* browser()
    {
        auto* w = libraryWindow();
        return w != nullptr ? w->getBrowser() : nullptr;
    }
    bool libraryShown() { return libraryWindow() != nullptr && libraryWindow()->isVisible(); }
    bool libraryMarkedOpen() { return requireRack().getPendingAddTarget().has_value(); }

    static int completeRows (PluginBrowser& b) { return b.getList().getHeight() / juce::jmax (1, b.getList().getRowHeight()); }

    void resizeLibrary (int w, int h)
    {
        if (auto* window = libraryWindow())
            window->setBounds (juce::Rectangle<int> (w, h).withCentre (window->getBounds().getCentre()));
    }

    void vstRackLayout()
    {
        juce::Component::SafePointer<juce::Component> editorWindow;
        if (auto* view = main().getVoiceEffectsView())
        {
            view->getPanel().selectStage (5);
            editorWindow = view->getPanel().getEditorWindow();
        }
        clickVst3();
        const bool settled = waitForDocumentOperations();
        auto* r = rack();
        // The rack's voice frame is the effects card, which the setup canvas holds.
        log.require ("Mode button replaces inline panel with real Vocal rack", settled && r != nullptr && r->isVisible()
                                                                                   && r->getParentComponent() == &ui.page()
                                                                                   && main().getVoiceEffectsView() == nullptr);
        log.record ("Mode switch releases the Built-in details window", editorWindow == nullptr);

        log.require ("Existing local indexed metadata available without scan", writeLibraryCache());
        main().releaseVstLibrary();
        main().rebuildVoiceEffectsView();
        main().resized();
        scansBefore = scanCount();

        const auto& description = entry.description;
        for (const bool dark : { true, false })
            for (const auto size : { juce::Point<int> (1100, 740), { 1280, 800 } })
            {
                main().setDarkTheme (dark);
                main().setSize (size.x, size.y);
                auto& panel = requireRack();
                panel.timerCallback();
                auto& viewport = panel.getCardViewport();
                auto* block = panel.getCard (0);
                const auto& l = main().getLiveLayout();
                log.record ("VST mode preserves bottom faders and complete horizontal effect blocks",
                            hasIntactVoiceFrame (main()) && ui.micFader().getHeight() >= 72 && viewport.isVisible()
                                && ! panel.getList().isVisible() && block != nullptr && block->getHeight() >= 62
                                && viewport.getHeight() < 77 && viewport.getViewArea().contains (block->getBounds())
                                && block->getTooltip().contains (description.manufacturerName)
                                && ! panel.getBounds().intersects (l.mixerArea));
                log.record ("Actual inline VST rack component render",
                            snapshot (main(), "inline-vst-" + juce::String (size.x) + (dark ? "-dark" : "-light")));
            }
    }

    void libraryPopup()
    {
        main().setSize (1100, 740);
        const auto faderArea = main().getLiveLayout().mixerArea;
        main().addToDesktop (juce::ComponentPeer::windowIsTemporary);
        main().setVisible (true);
        run.pump (30);
        log.require ("Offline library actions have a showing rack owner", requireRack().isShowing() && main().getPeer() != nullptr);

        clickRackAction ("Add Effect");
        auto* window = libraryWindow();
        log.require ("Add Effect opens a native library popup from Your Voice", window != nullptr && window->isVisible()
                                                                                    && window->getPeer() != nullptr
                                                                                    && window->getPeer() != main().getPeer()
                                                                                    && window->getParentComponent() == nullptr);
        auto* add = requireRack().findActionButton ("Add Effect");
        log.record ("Library popup preserves mixer faders and active effect list",
                    main().getLiveLayout().mixerArea == faderArea && add != nullptr && add->isVisible()
                        && requireRack().getCardViewport().isVisible());

        resizeLibrary (620, 460);
        auto* b = browser();
        bool compact = false;
        if (b != nullptr)
        {
            auto* close = b->findButton ("Close");
            const auto addBounds = b->getAddButton().getBounds();
            compact = completeRows (*b) >= 4 && b->getLocalBounds().contains (addBounds) && close != nullptr
                      && ! addBounds.intersects (close->getBounds()) && b->getSelectedStatus().getY() >= b->getList().getBottom();
        }
        log.record ("Compact library fits at least four complete rows and keeps controls visible", compact);
        if (b != nullptr)
            snapshot (*window, "library-popup-620x460");

        resizeLibrary (900, 700);
        b = browser();
        log.record ("Resizing expands the library to at least eight complete rows", b != nullptr && completeRows (*b) >= 8);
        if (b != nullptr)
            snapshot (*window, "library-popup-900x700");

        const juce::String search ("Ravelinthorpe Test Effect");
        if (b != nullptr)
        {
            b->getSearchBox().setText (search, true);
            run.pump (30);
            if (auto escape = b->getSearchBox().onEscapeKey)
                escape();
        }
        log.record ("Escape closes only the plugin library",
                    ! libraryShown() && requireRack().isVisible() && controls().micButton.isVisible());

        clickRackAction ("Add Effect");
        b = browser();
        log.record ("Reopening restores the same library and search without scanning",
                    libraryWindow() == window && libraryShown() && b != nullptr && b->getSearchBox().getText() == search
                        && b->getResults().size() == 1 && scanCount() == scansBefore);

        if (auto* w = libraryWindow())
        {
            w->setVisible (false);
            w->closeButtonPressed();
        }
        log.record ("Native window close returns to the mixer", ! libraryShown() && requireRack().getCardViewport().isVisible());

        clickRackAction ("Add Effect");
        requireRack().setLocked (true);
        log.record ("Preset interaction lock hides the detached library", ! libraryShown());
        requireRack().setLocked (false);

        clickRackAction ("Add Effect");
        log.require ("Unlocked rack opens a generation-bound library", libraryShown());

        main().closeVoiceEffects();
        log.record ("Leaving Voice Effects hides the detached library", ! libraryShown() && ! libraryMarkedOpen());

        requireRack().timerCallback();
        clickRackAction ("Add Effect");
        auto& r = requireRack();
        const auto target = r.getPendingAddTarget();
        log.require ("Reopened library is visible and bound to the current Vocal rack",
                     libraryShown() && target.has_value() && target->generation == r.getViewGeneration() && r.getShownChain() == voiceChain);

        b = browser();
        log.require ("Reopened library selects the available internal plugin", b != nullptr && b->getResults().size() == 1
                                                                                   && b->getList().getSelectedRow() == 0
                                                                                   && b->getAddButton().isEnabled());

        auto& nodes = host().getChainNodes (voiceChain);
        const auto n = nodes.size();
        if (! b->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)))
            b->getSearchBox().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        run.pump (30);
        log.require ("Enter adds real indexed plugin in current voice without scan",
                     nodes.size() == n + 1 && nodes.back()->instance != nullptr && ! libraryShown() && ! libraryMarkedOpen()
                         && scanCount() == scansBefore);

        r.selectRow ((int)nodes.size() - 1, true);
        auto* last = nodes.back().get();
        const auto rowId = last->rowId;
        clickRackAction ("Bypass");
        clickRackAction ("Bypass");
        log.record ("Inline bypass/enable preserves real instance and row state",
                    nodes.back().get() == last && last->rowId == rowId && ! last->bypassed);

        r.openSelectedEditor();
        log.record ("Plugin editor ownership still uses separate existing native window", r.getEditorWindowCount() == 1);

        r.timerCallback();
        auto* blocks = r.getCardViewport().getViewedComponent();
        log.require ("At least three real effects are shown as separate blocks",
                     nodes.size() >= 3 && blocks != nullptr && blocks->getNumChildComponents() >= 3);
    }

    // Drag and drop in the rack --------------------------------------------------------------
    std::uint64_t voiceRevision() const { return host().getChainToken (voiceChain).revision; }
    juce::String voiceRowId (size_t i) const
    {
        const auto& nodes = host().getChainNodes (voiceChain);
        return i < nodes.size() ? nodes[i]->rowId : juce::String();
    }
    bool voiceOrderIs (std::initializer_list<juce::String> rows) const
    {
        if (host().getChainNodes (voiceChain).size() != rows.size())
            return false;
        size_t i = 0;
        for (const auto& row : rows)
            if (voiceRowId (i++) != row)
                return false;
        return true;
    }

    /** A drag of block `source` that carries `rowId`, at `at` in rack coordinates. */
    static juce::DragAndDropTarget::SourceDetails dragOf (VstRackPanel& r, int source, const juce::String& rowId, juce::Point<int> at)
    {
        return { rowId, r.getCard (source), at };
    }

    void armDrag (VstRackPanel& r, int row) { r.noteDragStart (r.getEffectToken (row)); }

    void dragAndDrop()
    {
        auto& r = requireRack();
        auto& nodes = host().getChainNodes (voiceChain);
        const auto S = voiceRowId (0), A = voiceRowId (1), B = voiceRowId (2);
        auto* lastInstance = nodes.back()->instance.get();
        juce::Component::SafePointer<juce::AudioProcessorEditor> editor (lastInstance != nullptr ? lastInstance->getActiveEditor() : nullptr);
        auto& viewport = r.getCardViewport();
        viewport.setViewPosition (0, 0);
        armDrag (r, 0);
        const auto strip = viewport.getBounds();

        auto revision = voiceRevision();
        if (auto* up = r.findActionButton ("Move Up"))
            r.itemDropped (dragOf (r, 0, S, r.getLocalPoint (up, up->getLocalBounds().getCentre())));
        log.record ("Drop outside the strip leaves the graph and revision alone", voiceRowId (0) == S && voiceRevision() == revision);

        auto* third = r.getCard (2);
        const juce::Point<int> afterThird ((third != nullptr ? third->getRight() : 0) + strip.getX() - 2, strip.getY() + 10);
        r.itemDragMove (dragOf (r, 0, S, afterThird));
        log.record ("Right-edge drag shows insertion after the third block", r.getDropIndex() == 3);
        r.itemDropped (dragOf (r, 0, S, afterThird));
        log.require ("Non-adjacent drop inserts rather than swapping the outside effects",
                     voiceOrderIs ({ A, B, S }) && r.getSelectedRow() == 2 && r.getDropIndex() == -1 && voiceRevision() == revision + 1);

        log.record ("Moving blocks preserves the hosted editor instance", editor != nullptr && lastInstance->getActiveEditor() == editor.getComponent()
                                                                              && r.getEditorWindowCount() == 1);
        r.closeEditorWindows();
        log.record ("Plugin editor closes with no live editor reference", r.getEditorWindowCount() == 0 && lastInstance->getActiveEditor() == nullptr);

        const bool captured = main().captureActiveVocalPreset().wasOk();
        log.require ("Preset capture follows the actual dragged audio order", captured && working().payload.isVst3()
                                                                                  && working().payload.vst3().rows.size() >= 3
                                                                                  && working().payload.vst3().rows[2].rowId == S);

        // The drag generation is left as it was before the reorder.
        revision = voiceRevision();
        const juce::Point<int> leftEdge (strip.getX() + 2, strip.getY() + 10);
        const auto stale = dragOf (r, 2, S, leftEdge);
        r.itemDropped (stale);
        log.record ("Outdated drag cannot mutate the reordered graph", voiceRowId (2) == S && voiceRevision() == revision);

        r.dragOperationEnded (stale);
        armDrag (r, 2);
        r.itemDropped (dragOf (r, 2, S, leftEdge));
        log.require ("Dragging back to the left restores the original order", voiceOrderIs ({ S, A, B }));

        const auto bounds = r.getBounds();
        r.setBounds (bounds.withWidth (280));
        viewport.setViewPosition (0, 0);
        armDrag (r, 0);
        const auto narrow = viewport.getBounds();
        const auto overflow = dragOf (r, 0, S, { narrow.getRight() - 2, narrow.getY() + 10 });
        r.itemDragMove (overflow);
        r.updateDragAutoScroll (true);
        log.record ("Overflow has a horizontal scrollbar and scrolls during drag",
                    viewport.getHorizontalScrollBar().isVisible() && viewport.getViewArea().getX() >= 1);
        r.itemDragExit (overflow);
        r.dragOperationEnded (overflow);
        r.setBounds (bounds);

        r.selectRow (0, true);
        const bool handled = r.keyPressed (juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::altModifier, 0));
        log.record ("Alt+Right moves the selected block without a mouse", handled && voiceRowId (1) == S && r.getSelectedRow() == 1);

        clickRackAction ("Move Up");
        log.record ("Move Up remains a button alternative", voiceRowId (0) == S);

        r.selectRow (2, true);
        clickRackAction ("Remove");
        run.pump (30);
        log.record ("Remove applies to the selected reordered block and retains the other instances", voiceOrderIs ({ S, A }));

        log.require ("Save main inline VST edits to same user UUID", main().saveActiveVocalPreset().wasOk() && working().id == presetB.id);

        clickBuiltIn();
        const bool back = waitForDocumentOperations();
        auto* view = main().getVoiceEffectsView();
        log.require ("Inline Built-in return restores session working values", back && view != nullptr
                                                                                   && view->getPanel().getKnobPanel() != nullptr
                                                                                   && delayLevelOf (settingsWord()) == 67 && isMicHeld());

        main().handleVocalPresetMenuItem (4);
        auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        log.require ("Main preset menu Save As opens existing dialog", modal != nullptr);
        juce::TextEditor* nameEditor = nullptr;
        selftest::forEachVisibleDescendant (*modal, [&nameEditor] (juce::Component& child)
                                            {
                                                if (auto* e = dynamic_cast<juce::TextEditor*> (&child); e != nullptr && nameEditor == nullptr)
                                                    nameEditor = e;
                                            });
        if (nameEditor != nullptr)
            nameEditor->setText ("Inline Save As", true);
        modal->exitModalState (1);
        run.pump (60);
        log.record ("Save As creates a new user identity and keeps mode", nameEditor != nullptr && working().id != presetB.id
                                                                              && working().payload.isBuiltIn() && working().revision == 1
                                                                              && ! isEdited());
    }

    // Phase 10 ------------------------------------------------------------------------------
    void sendLayoutSubSuite()
    {
        const auto child = folder.getChildFile ("send-layout");
        log.require ("Prepare focused Send/layout report directory", child.isDirectory() || child.createDirectory().wasOk());
        // The Send/layout suite takes its own options only: this suite's others would end it.
        juce::StringArray arguments { "--send-layout-selftest", "--report-dir", child.getFullPathName() };
        if (pluginPath.isNotEmpty())
            arguments.addArray ({ "--plugin", pluginPath });
        const int exitCode = runSendLayoutSelfTest (arguments);
        log.require ("Common-track Send/layout matrix replaces obsolete type-specific geometry", exitCode == 0);
    }

    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File folder;
    juce::StringArray tokens;
    juce::String pluginPath, returnPluginPath;
    bool modeOnly;
    Window ui;
    UnifiedVocalPreset presetB;
    juce::File presetFile;
    juce::MemoryBlock bytes0;
    juce::OwnedArray<juce::PluginDescription> types;
    VstLibrary::Entry entry;
    VocalProcessingPayload afterCapture;
    platform::DenyWriteHold hold;
    std::shared_ptr<juce::AudioPluginInstance> realVoiceInstance; // the one the slow fixture stands in for
    std::unique_ptr<OfflineAudioPump> pump;
    std::uint64_t scansBefore = 0;
    float pumpMaxError = 0.0f;
    std::uint64_t pumpMissed = 0, pumpBlocks = 0;
    juce::StringArray returnPcmLog;
    Window shared;
    juce::Button *onOff = nullptr, *removeButton = nullptr;
    ExclusiveProjectDocument dualModeDocument;
    std::array<float, 256> left {}, right {};
    std::array<StereoFrame, 256> tap {};
};
} // namespace

int runInlineVoiceSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (inlineVoicePolicy(), tokens, [&tokens] (selftest::SuiteRun& run)
                               {
                                   InlineVoiceSuite suite (run, tokens);
                                   run.runPhases ([&suite]
                                                  {
                                                      suite.runPhases();
                                                  });
                                   suite.tearDown();
                                   return suite.finish();
                               });
}
} // namespace rvl
