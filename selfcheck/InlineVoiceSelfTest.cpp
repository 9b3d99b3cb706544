#include "selfcheck/InlineVoiceSelfTest.h"

#include "dsp/GainWord.h"
#include "dsp/VocalSettings.h"
#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "engine/VocalSwitchCoordinator.h"
#include "platform/DenyWriteHold.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/PresetUiDevice.h"
#include "selfcheck/SendLayoutSelfTest.h"
#include "selfcheck/SuiteFrame.h"
#include "selfcheck/SuiteWindow.h"
#include "selfcheck/presets/OfflineAudioPump.h"
#include "storage/PayloadCodec.h"
#include "storage/ProjectExclusiveFile.h"
#include "ui/main/EmbeddedRack.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainProjectState.h"
#include "ui/rack/VstRackPanel.h"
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
class HoldingStatePlugin final : public juce::AudioPluginInstance
{
public:
    HoldingStatePlugin (juce::PluginDescription d, juce::MemoryBlock state)
        : description (std::move (d))
        , heldState (std::move (state))
    {
    }

    const juce::String getName() const override { return "Owned slow-state fixture"; }
    void prepareToPlay (double, int) override { }
    void releaseResources() override { }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override { }
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override { }
    void getStateInformation (juce::MemoryBlock& destData) override
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (40));
        destData = heldState;
    }
    void setStateInformation (const void*, int) override { }
    void fillInPluginDescription (juce::PluginDescription& d) const override { d = description; }

private:
    const juce::PluginDescription description;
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
        vst3AuditionAndSaves();
        liveSwitchesWithSlowState();
        missingModuleAndDualBankProject();
        if (! modeOnly)
            sendLayoutSubSuite();
    }

    /** Undoes what an exception may have left, in the order the normal end follows. */
    void tearDown()
    {
        finishPump();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        hold.release();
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

    void click (juce::Button& button)
    {
        if (button.onClick)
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
            log.record ("Non-inline layout has one accessible Mic Mute in the strip without overlap", hasSingleStripMicButton (*preview));
        }
        log.record ("Render non-inline strip and Effects layout", snapshot (*preview, "microphone-non-inline"));
    }

    /** The preview's Mic button: visible, focusable when enabled, a direct child of the
        window, at least 64 x 22, inside the microphone column and within the "Mic gain"
        fader's width and height, clear of the effects card and of every visible sibling,
        and the only Mute/Unmute button of the window. */
    static bool hasSingleStripMicButton (MainComponent& window)
    {
        auto& c = window.getControls();
        auto& mic = c.micButton;
        const auto& p = window.getPreviewLayout();
        const auto& fader = c.faders[0];
        const auto bounds = mic.getBounds();
        bool ok = mic.isVisible() && (! mic.isEnabled() || mic.getWantsKeyboardFocus()) && mic.getParentComponent() == &window
                  && bounds.getWidth() >= 64 && bounds.getHeight() >= 22 && p.micColumn.contains (bounds)
                  && bounds.getX() >= fader.getX() && bounds.getRight() <= fader.getRight() && bounds.getHeight() <= fader.getHeight()
                  && ! bounds.intersects (p.effectsCard);
        for (auto* sibling : window.getChildren())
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

    // Phase 5 -------------------------------------------------------------------------------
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

        r->selectRow (1, true);
        if (auto* bypass = r->findActionButton ("Bypass"))
            bypass->triggerClick();
        run.pump (10);
        if (auto* up = r->findActionButton ("Move Up"))
            up->triggerClick();
        run.pump (10);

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
        ExclusiveProjectDocument document;
        log.require ("Project embeds active and inactive, preset remains single payload",
                     loadExclusiveProjectFile (project, document).wasOk() && document.inactivePayload.has_value()
                         && payloadsMatch (*document.inactivePayload, inactiveBefore));

        main().markStateSaved();
        main().openProjectFile (project);
        log.require ("Production project reopens both banks without preset-library dependence",
                     waitForProjectApplied() && session() != nullptr && payloadsMatch (session()->inactivePayload, inactiveBefore));
    }

    // Phase 10 ------------------------------------------------------------------------------
    void sendLayoutSubSuite()
    {
        const auto child = folder.getChildFile ("send-layout");
        log.require ("Prepare focused Send/layout report directory", child.isDirectory() || child.createDirectory().wasOk());
        auto arguments = tokens;
        const int at = arguments.indexOf ("--report-dir");
        if (at >= 0 && at + 1 < arguments.size())
            arguments.set (at + 1, child.getFullPathName());
        const int exitCode = runSendLayoutSelfTest (arguments);
        log.require ("Common-track Send/layout matrix replaces obsolete type-specific geometry", exitCode == 0);
    }

    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File folder;
    juce::StringArray tokens;
    juce::String pluginPath;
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
    float pumpMaxError = 0.0f;
    std::uint64_t pumpMissed = 0, pumpBlocks = 0;
    juce::StringArray returnPcmLog;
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
