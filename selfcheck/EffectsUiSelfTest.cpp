#include "selfcheck/EffectsUiSelfTest.h"

#include "dsp/GainWord.h"
#include "engine/AudioEngine.h"
#include "engine/CaptureSource.h"
#include "engine/EngineStatusWord.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/SuiteFrame.h"
#include "selfcheck/SuiteWindow.h"
#include "storage/PayloadCodec.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/VocalPresetSession.h"
#include "ui/look/Palette.h"
#include "ui/main/AppCard.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/EmbeddedRack.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/ReturnsSection.h"
#include "ui/rack/EditorWindow.h"
#include "ui/rack/PluginBrowser.h"
#include "ui/rack/VstRackPanel.h"
#include "ui/vocalfx/VoiceEffectsView.h"

#include <stdexcept>
#include <thread>

/*  Implementation notes
    Everything runs on the message thread but the race workers, which the message thread
    waits for in join. The engine never starts: no device, no block rendered. The suite
    drives the window through its controls' own callbacks; a rack action button runs its
    action (the click of such a button runs nothing else), any other button its onClick.
    A missing onClick or action fails its availability check before a click is tried. */

namespace rvl
{
namespace
{
const juce::String scope = "Actual JUCE components, native editor windows and real VST3 instances; handler-level drag/drop; synthetic "
                           "app selection/new-PID reconnect and injected plugin fault; no physical audio or OBS acceptance";
constexpr int settleRounds = 1500;
constexpr int vocalChain = 0, returnChain0 = 2, appChain0 = 6, raceChain = 8, raceLane = 2;
constexpr int barrierWaitMs = 3000;

const selftest::SuitePolicy& effectsUiPolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--effects-ui-selftest";
        p.options = { { "--plugin", true } };
        p.resultFile = "effects-ui-results.json";
        p.pump = { 100, 1, false };
        p.exceptions = { selftest::ExceptionPolicy::Form::prefixedRecord, "Exception: ", "Unexpected exception" };
        p.failedCheckExitCode = 1;
        p.failedWriteExitCode = 2;
        p.secondRun = selftest::SecondRun::suiteDecides; // fails at "owners.rvlp"
        return p;
    }();
    return policy;
}

MusicApplication makeApplication (std::uint32_t pid, std::uint64_t created, const juce::String& windowsPath, const juce::String& name)
{
    MusicApplication a;
    a.processId = pid;
    a.creationTime = created;
    a.executablePath = selftest::fixtureExecutablePath (windowsPath);
    a.displayName = name;
    return a;
}

const MusicApplication edge = makeApplication (101, 1001, "c:\\ravelinthorpe-fixtures\\msedge.exe", "Microsoft Edge");
const MusicApplication spotify = makeApplication (102, 1002, "c:\\ravelinthorpe-fixtures\\spotify.exe", "Spotify");

juce::var rectangleToVar (juce::Rectangle<int> r)
{
    juce::Array<juce::var> a { r.getX(), r.getY(), r.getWidth(), r.getHeight() };
    return a;
}

/** Depth first, root first, entering visible children only: a visible text button whose
    accessible title or text is text. */
juce::TextButton* findVisibleTextButton (juce::Component* root, const juce::String& text)
{
    if (root == nullptr)
        return nullptr;
    if (auto* b = dynamic_cast<juce::TextButton*> (root); b != nullptr && b->isVisible() && (b->getTitle() == text || b->getButtonText() == text))
        return b;
    for (auto* child : root->getChildren())
        if (child->isVisible())
            if (auto* found = findVisibleTextButton (child, text))
                return found;
    return nullptr;
}

int countRotaryControls (juce::Component& root)
{
    int n = 0;
    if (auto* s = dynamic_cast<juce::Slider*> (&root); s != nullptr && s->getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag)
        n = 1;
    for (auto* child : root.getChildren())
        if (child->isVisible())
            n += countRotaryControls (*child);
    return n;
}

bool hasNoVisibleRetButton (juce::Component& root)
{
    if (auto* b = dynamic_cast<juce::TextButton*> (&root); b != nullptr && b->isVisible() && b->getButtonText() == "RET")
        return false;
    for (auto* child : root.getChildren())
        if (! hasNoVisibleRetButton (*child))
            return false;
    return true;
}

/** What a click of the button runs: a rack action button's action, else its onClick. */
std::function<void()> clickOf (juce::TextButton& button)
{
    if (auto* action = dynamic_cast<VstRackPanel::ActionButton*> (&button))
        return action->action;
    return button.onClick;
}

bool isClickable (juce::TextButton* button) { return button != nullptr && button->isEnabled() && clickOf (*button) != nullptr; }

void click (juce::TextButton& button)
{
    auto run = clickOf (button);
    run(); // an empty one throws std::bad_function_call, which ends the phases
}

std::uint64_t serialOf (const ChainSnapshot& s, int i) { return i < (int)s.effects.size() ? s.effects[(size_t)i].nodeSerial : 0; }

using Window = selftest::SuiteWindow;

/** The record a race worker works on: it rebinds the race lane and adds two placeholders. */
struct RaceWorker
{
    juce::WaitableEvent ready, go, finished;
    std::atomic<bool> result { false };
    AudioEngine* engine = nullptr;
    MusicApplication application;
    VstLibrary::Entry placeholder;
};

void raceWorkerBody (RaceWorker& w)
{
    w.ready.signal();
    if (w.go.wait (barrierWaitMs) && w.engine->setApplicationSource (raceLane, w.application))
    {
        auto& host = w.engine->getVstHost();
        // A missing module is decided before any instantiation, so nothing waits on the message thread.
        const bool added = host.addEffect (raceChain, w.placeholder.description, w.placeholder.classUid).wasOk()
                           && host.addEffect (raceChain, w.placeholder.description, w.placeholder.classUid).wasOk();
        w.result.store (added);
    }
    w.finished.signal();
}

class EffectsUiSuite
{
public:
    EffectsUiSuite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens)
        : run (suiteRun)
        , log (suiteRun.getLog())
        , folder (suiteRun.getReportFolder())
        , pluginPath (selftest::absolutePathArgument (tokens, "--plugin"))
    {
    }

    void runPhases()
    {
        setUp();
        ownersInOneRack();
        ownerSwitching();
        placeholdersAndLifecycle();
        ownerScreenshots();
        rebindRace();
    }

    void tearDown()
    {
        if (workerStuck)
        {
            // A race worker still runs inside the engine: nothing it can reach is destroyed.
            (void)raceWindow.release();
            (void)window.release();
            (void)ui.main.release();
            (void)ui.engine.release();
        }
        raceWindow.reset();
        reloaded.reset();
        types.clear();
        format.reset();
        if (ui.main != nullptr)
            ui.main->getProjectState().closeConfirmed = true;
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        ui.reset();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        run.pump (20);
    }

    int finish()
    {
        auto results = run.startResults();
        auto* object = results.getDynamicObject();
        object->setProperty ("checks", log.getChecks());
        object->setProperty ("layouts", layouts);
        object->setProperty ("rvl04Instances", evidence);
        object->setProperty ("scope", scope);
        return run.finish (results);
    }

private:
    // Set-up and probes -----------------------------------------------------------------------
    void setUp()
    {
        ui = Window::make (folder, "host", "settings.xml");
        ui.main->setDarkTheme (false); // the first snapshots are the light theme's
        ui.main->setSize (1280, 800);
        window = std::make_unique<juce::DocumentWindow> ("Offline Effects UI", lightPalette().window, 0, true);
        window->setContentNonOwned (ui.main.get(), true);
        window->setVisible (true);
    }

    AudioEngine& engine() const { return *ui.engine; }
    MainComponent& main() const { return *ui.main; }
    VstHost& host() const { return ui.engine->getVstHost(); }
    EmbeddedRack& effects() const
    {
        auto* e = main().getEmbeddedRack();
        if (e == nullptr)
            throw std::runtime_error ("The main window has no effects section");
        return *e;
    }
    juce::TextButton& modeButton (bool vst3) const { return ui.control<juce::TextButton> (vst3 ? "vst3" : "builtIn"); }

    bool waitForMainWindowSettled()
    {
        const auto outcome = ui.settle (settleRounds, 2.0, run.getPolicy().pump,
                                        [this]
                                        {
                                            for (int k = 0; k < CapturedAppsSection::numSlots; ++k)
                                                if (ui.apps().isBusy (k))
                                                    return false;
                                            return true;
                                        });
        mostSettleTicks = juce::jmax (mostSettleTicks, outcome.ticks);
        return outcome.settled;
    }

    bool isIsolatedAndHeld() const
    {
        return ! engine().isDeviceOpen() && isStatusHeld (engine().getStatus()) && engine().describeRouting().contains ("No audio stream is open.");
    }

    bool workingPresetIsVst3() const
    {
        const auto& session = main().getProjectState().presetSession;
        return session != nullptr && session->working.payload.isVst3();
    }

    int requestedVocalMode() const { return engine().getVocalProcessingMode().mode; }

    juce::AudioPluginInstance* instanceOf (int chain, int k) const
    {
        auto& nodes = host().getChainNodes (chain);
        return k < (int)nodes.size() ? nodes[(size_t)k]->instance.get() : nullptr;
    }

    VstHost::Node* nodeOf (int chain, int k) const
    {
        auto& nodes = host().getChainNodes (chain);
        return k < (int)nodes.size() ? nodes[(size_t)k].get() : nullptr;
    }

    juce::Component& blocksContent() const
    {
        auto* content = rack->getCardViewport().getViewedComponent();
        if (content == nullptr)
            throw std::runtime_error ("The rack's blocks viewport shows nothing");
        return *content;
    }

    juce::Component* blockCard (int row) const
    {
        auto& content = blocksContent();
        return row < content.getNumChildComponents() ? content.getChildComponent (row) : nullptr;
    }

    bool visibleBlocksMatch (int chain, int count)
    {
        rack->timerCallback();
        if (rack->getShownChain() != chain || ! rack->isVisible() || rack->getNumRows() != count)
            return false;
        if (rack->getCardViewport().isVisible() != (count > 0))
            return false;
        auto& content = blocksContent();
        auto& nodes = host().getChainNodes (chain);
        for (int i = 0; i < content.getNumChildComponents(); ++i)
        {
            auto* card = content.getChildComponent (i);
            if (i < count)
            {
                if (! card->isVisible() || card->getHeight() < 62 || i >= (int)nodes.size() || card->getComponentID() != nodes[(size_t)i]->rowId
                    || ! content.getLocalBounds().contains (card->getBounds()))
                    return false;
            }
            else if (card->isVisible())
                return false;
        }
        return content.getNumChildComponents() >= count;
    }

    void clickBlockAction (int row, const juce::String& text)
    {
        auto* button = findVisibleTextButton (blockCard (row), text);
        selftest::requireCheck (log, "Visible block action is available: " + text, isClickable (button));
        click (*button);
    }

    void selectAppOwner (const juce::String& displayName)
    {
        auto* cards = ui.apps().getCards();
        juce::Component* card = nullptr;
        std::function<void (juce::Component&)> search = [&] (juce::Component& c)
        {
            if (card != nullptr)
                return;
            if (c.getTitle() == displayName)
            {
                card = &c;
                return;
            }
            for (auto* child : c.getChildren())
                if (child->isVisible())
                    search (*child);
        };
        if (cards != nullptr)
            search (*cards);
        auto* fx = findVisibleTextButton (card, "Application Insert FX");
        selftest::requireCheck (log, "Selected app strip exposes compact FX: " + displayName,
                                isClickable (fx) && fx->getButtonText() == "FX");
        click (*fx);
    }

    void openReturnFxFromStrip (int i)
    {
        auto* fx = findVisibleTextButton (&ui.returns().getStrip (i), "Open Return FX");
        selftest::requireCheck (log, "Return strip exposes its FX action", isClickable (fx));
        click (*fx);
    }

    void clickTab (juce::TextButton& tab)
    {
        if (! tab.onClick)
            throw std::bad_function_call();
        tab.onClick();
    }
    void clickVocalTab() { clickTab (effects().getVocalTab()); }
    void clickAppTab (int slot) { clickTab (effects().getAppTab (slot)); }
    void clickReturnTab (int slot) { clickTab (effects().getReturnTab (slot)); }

    juce::String captureOwnerChain (int chain)
    {
        juce::String text;
        selftest::requireCheck (log, "Capture opaque selected-owner chain", host().exportChainXml (chain, text).wasOk());
        return text;
    }

    void setOwnerParameter (int chain, int index, const juce::String& name, float value)
    {
        bool found = false;
        const auto result = host().callWithEffect (chain, index, [&] (juce::AudioPluginInstance& instance)
                                                   {
                                                       for (auto* parameter : instance.getParameters())
                                                           if (parameter->getName (80) == name)
                                                           {
                                                               parameter->setValueNotifyingHost (value);
                                                               found = true;
                                                               break;
                                                           }
                                                   });
        selftest::requireCheck (log, "Set distinct owner fixture parameter: " + name, result.wasOk() && found);
    }

    static juce::String gainText (GainWord& word)
    {
        const auto w = word.load();
        return ";" + juce::String (gainOf (w), 9) + ":" + juce::String (isGainMuted (w) ? 1 : 0);
    }

    /** Equal texts exactly when no mute, level or route value of the live mixer changed. */
    juce::String routingFingerprint() const
    {
        auto& e = engine();
        juce::String text;
        auto* source = e.getLaneSource (0);
        text << (isStatusHeld (e.getStatus()) ? "1" : "0") << ":" << (e.getMusicMonitorState() ? 1 : 0) << ":"
             << (source != nullptr ? routeword::routeClassOf (source->getRouteWord().load()) : -1);
        for (int k = 0; k < AudioEngine::numCaptureLanes; ++k)
        {
            auto& lane = e.getLaneControl (k);
            for (auto* level : { &lane.trim, &lane.streamLevel, &lane.headphonesLevel })
                text << gainText (level->getWord());
            text << ":" << (e.isLaneBlocked (k) ? 1 : 0);
        }
        for (int r = 0; r < 4; ++r)
        {
            auto& lane = e.getReturnLane (r);
            text << ";" << (int)lane.present.load() << ":" << (int)lane.enabled.load();
            for (auto* level : { &lane.vocalSend, &lane.streamLevel, &lane.headphonesLevel, &lane.musicSend, &lane.padsSend, &lane.returnLevel,
                                 &lane.appSend[0], &lane.appSend[1], &lane.appSend[2], &lane.appSend[3] })
                text << gainText (level->getWord());
        }
        return text;
    }

    void writeLayoutSnapshot (const juce::String& name)
    {
        if (auto* viewport = main().findControl ("setupCanvas") != nullptr ? &Window::viewportOf (ui.page()) : nullptr)
            viewport->setViewPosition (0, 0);
        rack->timerCallback();
        selftest::recordComponentSnapshot (log, main(), folder, name, "JUCE component capture: ");

        auto* record = new juce::DynamicObject();
        record->setProperty ("case", name);
        record->setProperty ("effects", rectangleToVar (main().getEffectsAreaBounds()));
        record->setProperty ("rack", rectangleToVar (rack->getBounds()));
        record->setProperty ("mixer", rectangleToVar (main().getLiveLayout().mixerArea));
        auto* fader = dynamic_cast<juce::Slider*> (main().findControl ("Mic gain"));
        record->setProperty ("faderTrack", fader != nullptr ? fader->getLookAndFeel().getSliderLayout (*fader).sliderBounds.getHeight() : 0);
        auto* media = main().findControl ("mediaCanvas");
        record->setProperty ("sidebarWidth", media != nullptr ? Window::viewportOf (*media).getWidth() : 0);
        layouts.add (juce::var (record));
    }

    void addFixture() { rack->addChosenEntry (fixture); }

    bool builtInViewShown() const
    {
        auto* view = main().getVoiceEffectsView();
        return view != nullptr && view->isVisible() && countRotaryControls (*view) == 6;
    }

    /** Block 0 dragged behind the card the point lies on, as the rack's own drag start and
        the drag-and-drop container would deliver it. */
    juce::DragAndDropTarget::SourceDetails prepareDrag (bool behindSecond)
    {
        auto* card0 = blockCard (0);
        auto* card1 = blockCard (1);
        if (card0 == nullptr || (behindSecond && card1 == nullptr))
            throw std::runtime_error ("The rack shows fewer blocks than the drag needs");
        rack->noteDragStart (rack->getEffectToken (0));
        const auto viewport = rack->getCardViewport().getPosition();
        const juce::Point<int> point (viewport.x + (behindSecond ? card1->getX() + card1->getWidth() - 2 : 20), viewport.y + 12);
        return juce::DragAndDropTarget::SourceDetails (card0->getComponentID(), card0, point);
    }

    // Phase B ---------------------------------------------------------------------------------
    void ownersInOneRack()
    {
        const bool settled = waitForMainWindowSettled();
        std::printf ("Effects UI window settled after %d ticks\n", mostSettleTicks);
        std::fflush (stdout);
        selftest::requireCheck (log, "Isolated UI starts stopped/muted without a physical stream", settled && isIsolatedAndHeld());
        selftest::requireCheck (log, "Initial Vocal Built-in view exposes exactly six rotary controls", builtInViewShown());

        format = std::make_unique<juce::VST3PluginFormat>();
        if (pluginPath.isNotEmpty())
            format->findAllTypesForFile (types, juce::File (pluginPath).getFullPathName());
        selftest::requireCheck (log, "Real local VST3 fixture discovered", ! types.isEmpty());
        fixture = {};
        fixture.description = *types.getFirst();

        click (modeButton (true));
        const bool vst3Settled = waitForMainWindowSettled();
        rack = effects().getRack();
        const bool acknowledged = vst3Settled && rack != nullptr && rack->isVisible();
        if (! acknowledged) // the window's own words for a log reader
            std::printf ("Effects UI: VST3 not acknowledged; status line: %s\n", main().getStatusText().toRawUTF8());
        selftest::requireCheck (log, "Vocal VST3 mode acknowledged", acknowledged);

        addFixture();
        addFixture();
        selftest::requireCheck (log, "First Add immediately exposes populated Vocal blocks", visibleBlocksMatch (vocalChain, 2));
        setOwnerParameter (vocalChain, 0, "Gain", 0.375f);
        vocalInstance = instanceOf (vocalChain, 0);
        vocalPayloadKind = workingPresetIsVst3();

        ui.apps().assignMusicApp (0, edge);
        selftest::requireCheck (log, "Select first isolated synthetic application through production controller",
                                waitForMainWindowSettled() && ui.apps().getSlots()[0].executablePath == edge.executablePath);
        ui.apps().assignMusicApp (1, spotify);
        selftest::requireCheck (log, "Select second independent application through production controller",
                                waitForMainWindowSettled() && ui.apps().getSlots()[1].executablePath == spotify.executablePath);

        selectAppOwner ("Microsoft Edge");
        selftest::requireCheck (log, "App FX selects the same reusable rack without changing Vocal mode",
                                effects().getRack() == rack && visibleBlocksMatch (appChain0, 0) && workingPresetIsVst3() == vocalPayloadKind);

        emptyChainLayout();
        writeLayoutSnapshot ("empty-app-1280x800-light");

        if (auto* add = rack->findActionButton ("Add Effect"); add != nullptr && isClickable (add))
            click (*add);
        auto* browser = rack->getBrowserWindow();
        log.record ("Add Effect opens the existing native VST3 library", browser != nullptr && browser->isVisible() && browser->getPeer() != nullptr);

        rack->hidePluginBrowser();
        addFixture();
        addFixture();
        selftest::requireCheck (log, "App Add creates its own visible VST3 blocks", visibleBlocksMatch (appChain0, 2));
        setOwnerParameter (appChain0, 0, "Gain", 0.25f);
        setOwnerParameter (appChain0, 1, "Operation", 0.5f);
        setOwnerParameter (appChain0, 1, "Offset", 0.6f);
        auto* appAInstance = instanceOf (appChain0, 0);

        clickBlockAction (0, "Edit");
        log.record ("Application editor uses a separate native plugin window",
                    rack->getEditorWindowCount() == 1 && rack->getEditorWindow (0)->getPeer() != nullptr && appAInstance != nullptr
                        && appAInstance->getActiveEditor() != nullptr);
        if (rack->getEditorWindowCount() > 0)
            rack->getEditorWindow (0)->closeButtonPressed();
        {
            auto* node = nodeOf (appChain0, 0);
            log.record ("Editor title-bar close releases content and the processor reservation",
                        appAInstance != nullptr && appAInstance->getActiveEditor() == nullptr && node != nullptr && node->editorLease.expired()
                            && (node->instance == nullptr || node->instance->getActiveEditor() == nullptr));
        }

        rack->closeEditorWindows();
        clickBlockAction (0, "Bypass");
        log.record ("Application block bypass operates on the selected owner",
                    nodeOf (appChain0, 0) != nullptr && nodeOf (appChain0, 0)->bypassed && nodeOf (vocalChain, 0) != nullptr
                        && ! nodeOf (vocalChain, 0)->bypassed);

        clickBlockAction (0, "Enable");
        const auto drag = prepareDrag (true);
        rack->itemDragMove (drag);
        log.record ("Production JUCE drag handler exposes final insertion gap", rack->getDropIndex() == 2);
        rack->itemDropped (drag);
        selftest::requireCheck (log, "JUCE drop reorders actual app instances and immediately rebinds blocks",
                                instanceOf (appChain0, 1) == appAInstance && visibleBlocksMatch (appChain0, 2) && rack->getDropIndex() == -1);

        clickBlockAction (1, "Bypass");
        const auto appAState0 = captureOwnerChain (appChain0);
        const auto vocalState0 = captureOwnerChain (vocalChain);
        rack->applyChainFileToShownChain (true, chainFile());
        selftest::requireCheck (log, "Rack Save Chain preserves the complete application state",
                                chainFile().existsAsFile() && chainFile().loadFileAsString() == appAState0);

        clickBlockAction (0, "Remove effect");
        const bool removed = visibleBlocksMatch (appChain0, 1);
        log.record ("Remove affects only the selected application", removed && captureOwnerChain (vocalChain) == vocalState0);

        rack->applyChainFileToShownChain (false, chainFile());
        const bool loaded = visibleBlocksMatch (appChain0, 2);
        selftest::requireCheck (log, "Rack Load restores exact application state and blocks without parent resize",
                                loaded && captureOwnerChain (appChain0) == appAState0);
        auto* appALoaded = instanceOf (appChain0, 0);

        selectAppOwner ("Spotify");
        selftest::requireCheck (log, "Second application starts empty without stale cached blocks", visibleBlocksMatch (appChain0 + 1, 0));
        addFixture();
        setOwnerParameter (appChain0 + 1, 0, "Gain", 0.125f);
        selftest::requireCheck (log, "Second application owns a distinct chain",
                                visibleBlocksMatch (appChain0 + 1, 1) && instanceOf (appChain0 + 1, 0) != appALoaded);
        appBInstance = instanceOf (appChain0 + 1, 0);

        main().addSharedFxReturn();
        openReturnFxFromStrip (0);
        addFixture();
        setOwnerParameter (returnChain0, 0, "Gain", 0.3125f);
        selftest::requireCheck (log, "Return owns an independent shared chain", visibleBlocksMatch (returnChain0, 1));
        returnAInstance = instanceOf (returnChain0, 0);

        V0 = captureOwnerChain (vocalChain);
        A0 = captureOwnerChain (appChain0);
        B0 = captureOwnerChain (appChain0 + 1);
        R0 = captureOwnerChain (returnChain0);
        F0 = routingFingerprint();
        clickAppTab (0);
        clickBlockAction (0, "Bypass");
        setOwnerParameter (appChain0, 0, "Offset", 0.8f);
        log.record ("App A parameter and bypass edits leave App B, Vocal and Return unchanged",
                    captureOwnerChain (appChain0 + 1) == B0 && captureOwnerChain (vocalChain) == V0 && captureOwnerChain (returnChain0) == R0
                        && routingFingerprint() == F0);

        rack->applyChainFileToShownChain (false, chainFile());
        const bool reloadedBlocks = visibleBlocksMatch (appChain0, 2);
        selftest::requireCheck (log, "Rack Load restores only App A to its exact saved owner state",
                                reloadedBlocks && captureOwnerChain (appChain0) == A0);
        appAInstance2 = instanceOf (appChain0, 0);
    }

    void emptyChainLayout()
    {
        auto* add = rack->findActionButton ("Add Effect");
        auto* empty = rack->findLabel ("Empty plugin chain");
        const auto local = rack->getLocalBounds();
        const bool addOk = add != nullptr && add->isVisible() && add->isEnabled() && local.contains (add->getBounds()) && add->getBottom() <= 28;
        const bool emptyOk = addOk && empty != nullptr && empty->getText().isNotEmpty() && local.contains (empty->getBounds())
                             && empty->getY() >= add->getBottom();
        log.record ("Empty app chain is compact with accessible Add Effect", emptyOk && ! rack->getChainStatusLabel().isVisible());
    }

    juce::File chainFile() const { return folder.getChildFile ("edge-chain.xml"); }

    // Phase C ---------------------------------------------------------------------------------
    void ownerSwitching()
    {
        for (int round = 0; round < 4; ++round)
        {
            clickVocalTab();
            selftest::requireCheck (log, "Vocal tab restores populated blocks",
                                    visibleBlocksMatch (vocalChain, 2) && instanceOf (vocalChain, 0) == vocalInstance);
            clickAppTab (0);
            selftest::requireCheck (log, "App A tab restores original instances",
                                    visibleBlocksMatch (appChain0, 2) && instanceOf (appChain0, 0) == appAInstance2);
            clickAppTab (1);
            selftest::requireCheck (log, "App B tab restores its own instances",
                                    visibleBlocksMatch (appChain0 + 1, 1) && instanceOf (appChain0 + 1, 0) == appBInstance);
            clickReturnTab (0);
            selftest::requireCheck (log, "Return tab keeps shared instance and Vocal mode",
                                    visibleBlocksMatch (returnChain0, 1) && instanceOf (returnChain0, 0) == returnAInstance
                                        && workingPresetIsVst3() == vocalPayloadKind);
            clickVocalTab();
            bool kept = routingFingerprint() == F0;
            kept = kept && captureOwnerChain (vocalChain) == V0;
            kept = kept && captureOwnerChain (appChain0) == A0;
            kept = kept && captureOwnerChain (appChain0 + 1) == B0;
            kept = kept && captureOwnerChain (returnChain0) == R0;
            log.record ("Owner-only sequence preserves parameters, bypass, order, mutes and routing", kept);
        }

        clickAppTab (0);
        const auto drag = prepareDrag (false);
        clickReturnTab (0);
        log.record ("Changing owner rejects the previous owner's drag generation", ! rack->isInterestedInDragSource (drag));
        rack->itemDropped (drag);
        {
            const bool appKept = captureOwnerChain (appChain0) == A0;
            log.record ("Stale drag changes neither app nor Return graph", appKept && captureOwnerChain (returnChain0) == R0);
        }

        for (const int owner : { vocalChain, appChain0 + 1, returnChain0 })
        {
            if (owner == vocalChain)
                clickVocalTab();
            else if (owner == returnChain0)
                clickReturnTab (0);
            else
                clickAppTab (1);
            clickBlockAction (0, "Edit");
            auto* instance = instanceOf (owner, 0);
            log.record ("Selected owner opens its real native plugin editor",
                        rack->getEditorWindowCount() == 1 && rack->getEditorWindow (0)->getPeer() != nullptr && instance != nullptr
                            && instance->getActiveEditor() != nullptr);
            clickAppTab (0);
            log.record ("Owner switch closes editor without destroying its plugin",
                        rack->getEditorWindowCount() == 0 && instance != nullptr && instanceOf (owner, 0) == instance
                            && instance->getActiveEditor() == nullptr);
        }

        for (int i = 1; i < 4; ++i)
        {
            log.record ("Absent Return tab stays hidden", ! effects().getReturnTab (i).isVisible());
            main().addSharedFxReturn();
            openReturnFxFromStrip (i);
            auto& tab = effects().getReturnTab (i);
            selftest::requireCheck (log, "New Return tab selects its empty real owner",
                                    tab.isVisible() && tab.getToggleState() && visibleBlocksMatch (returnChain0 + i, 0));
            addFixture();
            selftest::requireCheck (log, "Return B/C/D Add immediately exposes its independent block",
                                    visibleBlocksMatch (returnChain0 + i, 1) && instanceOf (returnChain0 + i, 0) != returnAInstance);
        }

        clickVocalTab();
        click (modeButton (false));
        const bool builtInSettled = waitForMainWindowSettled();
        selftest::requireCheck (log, "Built-in restores exactly six visible controls", builtInSettled && builtInViewShown() && ! rack->isVisible());

        VocalProcessingPayload inactiveBank;
        selftest::requireCheck (log, "Capture inactive Vocal bank before owner changes", engine().captureInactiveVocalPayload (inactiveBank).wasOk());

        selectAppOwner ("Microsoft Edge");
        log.record ("Selecting App FX does not activate Vocal VST3",
                    visibleBlocksMatch (appChain0, 2) && requestedVocalMode() == 1 && ! modeButton (false).isVisible()
                        && ! modeButton (true).isVisible());

        const auto A1 = captureOwnerChain (appChain0);
        clickBlockAction (0, "Bypass");
        clickBlockAction (0, "Enable");
        log.record ("App chain is editable while Vocal stays Built-in", captureOwnerChain (appChain0) == A1 && requestedVocalMode() == 1);

        openReturnFxFromStrip (0);
        log.record ("Selecting Return FX does not activate Vocal VST3", visibleBlocksMatch (returnChain0, 1) && requestedVocalMode() == 1);
        clickBlockAction (0, "Bypass");
        clickBlockAction (0, "Enable");
        log.record ("Return editing preserves the inactive Vocal bank", requestedVocalMode() == 1);

        clickVocalTab();
        click (modeButton (true));
        const bool vst3Settled = waitForMainWindowSettled();
        selftest::requireCheck (log, "Built-in to VST3 restores retained chain and blocks", vst3Settled && visibleBlocksMatch (vocalChain, 2));

        VocalProcessingPayload activeBank;
        const bool active = engine().captureActiveVocalPayload (activeBank).wasOk();
        log.record ("Vocal mode round trip retains exact opaque plugin state", active && payloadsMatch (inactiveBank, activeBank));
        log.record ("Other owners retained through Vocal mode switches",
                    instanceOf (appChain0, 0) == appAInstance2 && instanceOf (appChain0 + 1, 0) == appBInstance
                        && instanceOf (returnChain0, 0) == returnAInstance);
    }

    // Phase D ---------------------------------------------------------------------------------
    static bool titleContains (juce::Component* c, const juce::String& word)
    {
        return c != nullptr && c->getTitle().containsIgnoreCase (word);
    }

    void placeholdersAndLifecycle()
    {
        const int appB = appChain0 + 1;
        missingEntry = fixture;
        missingEntry.description.fileOrIdentifier = folder.getChildFile ("missing-effect.vst3").getFullPathName();

        main().showAppInsertChain (1);
        rack->addChosenEntry (missingEntry);
        selftest::requireCheck (log, "Missing application plugin remains a visible placeholder",
                                visibleBlocksMatch (appB, 2) && nodeOf (appB, 1) != nullptr && nodeOf (appB, 1)->instance == nullptr
                                    && titleContains (blockCard (1), "missing"));
        writeLayoutSnapshot ("missing-app-1280x800-light");
        {
            auto* edit = findVisibleTextButton (blockCard (1), "Edit");
            log.record ("Missing placeholder disables only its Editor", edit != nullptr && ! edit->isEnabled());
        }
        clickBlockAction (1, "Bypass");
        log.record ("Bypass retains missing plugin state rather than deleting it",
                    host().getChainNodes (appB).size() == 2 && nodeOf (appB, 1)->bypassed && nodeOf (appB, 1)->instance == nullptr);

        clickBlockAction (1, "Remove effect");
        if (auto* node = nodeOf (appB, 0))
            node->faulted.exchange (true);
        rack->timerCallback();
        log.record ("Injected fault remains visible and clearly labelled", visibleBlocksMatch (appB, 1) && titleContains (blockCard (0), "faulted"));
        writeLayoutSnapshot ("faulted-app-1280x800-light");
        clickBlockAction (0, "Bypass");
        log.record ("Faulted bypass preserves the original plugin object",
                    nodeOf (appB, 0) != nullptr && nodeOf (appB, 0)->bypassed && instanceOf (appB, 0) == appBInstance);

        if (auto* node = nodeOf (appB, 0))
            node->faulted.exchange (false);
        clickBlockAction (0, "Enable");
        const auto A2 = captureOwnerChain (appChain0);
        main().showAppInsertChain (0);
        ui.apps().assignMusicApp (0, MusicApplication());
        const bool deselected = waitForMainWindowSettled();
        selftest::requireCheck (log, "UI deselection settles and hides only its app owner tab",
                                deselected && ui.apps().getSlots()[0].executablePath.isEmpty() && ! effects().getAppTab (0).isVisible()
                                    && effects().getSelectedApp() == EmbeddedRack::none);

        ui.apps().assignMusicApp (0, edge);
        selftest::requireCheck (log, "UI reselection restores app owner by stable executable path",
                                waitForMainWindowSettled() && effects().getAppTab (0).isVisible());
        selectAppOwner ("Microsoft Edge");
        {
            const bool shown = visibleBlocksMatch (appChain0, 2);
            selftest::requireCheck (log, "Reselected app restores exact plugin state and blocks", shown && captureOwnerChain (appChain0) == A2);
        }

        auto edge2 = edge;
        edge2.processId = 201;
        edge2.creationTime = 1101;
        ui.apps().assignMusicApp (0, edge2);
        selftest::requireCheck (log, "Synthetic process reconnect with new PID settles through UI controller",
                                waitForMainWindowSettled() && ui.apps().getSlots()[0].processId == 201);
        selectAppOwner ("Microsoft Edge");
        {
            const bool shown = visibleBlocksMatch (appChain0, 2);
            selftest::requireCheck (log, "New PID keeps the same app owner state", shown && captureOwnerChain (appChain0) == A2);
        }
        log.record ("App lifecycle leaves other owner instances intact",
                    instanceOf (appB, 0) == appBInstance && instanceOf (returnChain0, 0) == returnAInstance);

        // An older project's per-application send: remembered off at 0.37 for Edge's path.
        auto& legacySend = engine().getReturnLane (0).appSend[0].getWord();
        storeGain (legacySend, 0.37f);
        legacySend.fetch_or (gainWordMuteBit);
        main().rememberAppReturnSends (0, edge.executablePath);
        main().showAppInsertChain (0);
        main().refreshEmbeddedRack();
        log.record ("Legacy pre-insert send retention is explained in the app Effects scope",
                    effects().getHint().getText().contains ("Legacy app sends retained before Insert FX"));
        {
            auto* cards = ui.apps().getCards();
            log.record ("Application cards expose FX without a new visible RET send control", cards != nullptr && hasNoVisibleRetButton (*cards));
        }

        const auto& session = main().getProjectState().presetSession;
        const auto presetId = session != nullptr ? session->working.id : juce::String();
        const auto V1 = captureOwnerChain (vocalChain);
        const auto A3 = captureOwnerChain (appChain0);
        const auto B1 = captureOwnerChain (appB);
        const auto R1 = captureOwnerChain (returnChain0);
        const auto projectFile = folder.getChildFile ("owners.rvlp");
        selftest::requireCheck (log, "Project saves Vocal, App and all four Return states", main().saveProjectTo (projectFile, false, false).wasOk());

        reloaded = std::make_unique<ExclusiveProjectDocument>();
        const bool read = loadExclusiveProjectFile (projectFile, *reloaded).wasOk();
        selftest::requireCheck (log, "Project codec retains independent application bank and preset UUID",
                                read && reloaded->appInsertOwners.size() == 2 && reloaded->sharedReturns.size() == 4
                                    && reloaded->preset.id == presetId);

        main().getProjectState().savedFingerprint = main().buildStateFingerprint();
        main().openProjectFile (projectFile);
        selftest::requireCheck (log, "Production project restore settles", waitForMainWindowSettled());

        main().showAppInsertChain (0);
        selftest::requireCheck (log, "Project reload restores actual app plugins and visible blocks",
                                effects().getRack() == rack && visibleBlocksMatch (appChain0, 2) && instanceOf (appChain0, 0) != nullptr);
        {
            const auto& sends = reloaded->sharedReturns.front().sends;
            const auto word = engine().getReturnLane (0).appSend[0].getWord().load();
            log.record ("Legacy app send amount and disabled state survive the new project schema",
                        sends.size() == 1 && std::abs (sends.front().gain - 0.37f) < 1e-5f && ! sends.front().on
                            && std::abs (gainOf (word) - 0.37f) < 1e-5f && isGainMuted (word));
        }
        main().showAppInsertChain (1);
        selftest::requireCheck (log, "Project reload restores the second application independently",
                                visibleBlocksMatch (appB, 1) && instanceOf (appB, 0) != nullptr);
        for (int i = 0; i < 4; ++i)
        {
            clickReturnTab (i);
            selftest::requireCheck (log, "Project reload restores each present Return owner",
                                    effects().getReturnTab (i).isVisible() && visibleBlocksMatch (returnChain0 + i, 1)
                                        && instanceOf (returnChain0 + i, 0) != nullptr);
        }
        bool same = captureOwnerChain (vocalChain) == V1;
        same = captureOwnerChain (appChain0) == A3 && same;
        same = captureOwnerChain (appB) == B1 && same;
        same = captureOwnerChain (returnChain0) == R1 && same;
        log.record ("Project round trip retains exact owner states and active preset identity",
                    same && session != nullptr && main().getProjectState().presetSession != nullptr
                        && main().getProjectState().presetSession->working.id == presetId);
    }

    // Phase E ---------------------------------------------------------------------------------
    void ownerScreenshots()
    {
        struct Size
        {
            int w, h;
        };
        const Size sizes[] = { { 1100, 740 }, { 1280, 800 }, { 1920, 1080 } };
        const int expectedChains[] = { vocalChain, appChain0, appChain0 + 1, returnChain0 };
        const int expectedBlocks[] = { 2, 2, 1, 1 };
        for (const bool dark : { false, true })
            for (const auto size : sizes)
            {
                main().setDarkTheme (dark);
                main().setSize (size.w, size.h);
                for (int owner = 0; owner < 4; ++owner)
                {
                    if (owner == 0)
                        clickVocalTab();
                    else if (owner == 3)
                        main().openReturnFx (0);
                    else
                        main().showAppInsertChain (owner - 1);
                    rack->timerCallback();
                    selftest::requireCheck (log, "Screenshot owner displays only its bound real block IDs",
                                            visibleBlocksMatch (expectedChains[owner], expectedBlocks[owner]));
                    writeLayoutSnapshot ("owners-" + juce::String (size.w) + "x" + juce::String (size.h) + (dark ? "-dark-" : "-light-")
                                         + juce::String (owner));
                }
            }

        main().setSize (1280, 800);
        clickVocalTab();
        click (modeButton (false));
        const bool settled = waitForMainWindowSettled();
        selftest::requireCheck (log, "Built-in screenshot uses the six real controls", settled && builtInViewShown() && ! rack->isVisible());
        writeLayoutSnapshot ("builtin-1280x800-dark");

        click (modeButton (true));
        const bool vst3Settled = waitForMainWindowSettled();
        selftest::requireCheck (log, "Final Vocal VST3 selection settles", vst3Settled && visibleBlocksMatch (vocalChain, 2));
        log.record ("Fixture never started physical audio or unmuted the microphone", isIsolatedAndHeld());
        std::printf ("Effects UI window settled after %d ticks at most\n", mostSettleTicks);
        std::fflush (stdout);
    }

    // Phase F ---------------------------------------------------------------------------------
    void runWorkerBarrier (const MusicApplication& application)
    {
        auto worker = std::make_shared<RaceWorker>();
        worker->engine = ui.engine.get();
        worker->application = application;
        worker->placeholder = placeholderEntry;
        std::thread thread ([worker]
                            {
                                raceWorkerBody (*worker);
                            });
        const bool readyOk = worker->ready.wait (barrierWaitMs);
        worker->go.signal();
        if (worker->finished.wait (barrierWaitMs))
            thread.join();
        else
        {
            // Stuck inside the engine: the engine and its windows must outlive it.
            thread.detach();
            workerStuck = true;
        }
        selftest::requireCheck (log, "Worker barrier commits synthetic owner and two value-only placeholders",
                                readyOk && ! workerStuck && worker->result.load());
    }

    ChainSnapshot takeRaceSnapshot()
    {
        ChainSnapshot out;
        selftest::requireCheck (log, "Synthetic owner snapshot available after worker joins", host().getChainSnapshot (raceChain, out));
        return out;
    }

    static bool unchanged (const ChainSnapshot& before, const ChainSnapshot& after)
    {
        return after.token.chain == before.token.chain && after.token.appOwner == before.token.appOwner && after.token.revision == before.token.revision
               && after.effects.size() == 2 && before.effects.size() == 2 && serialOf (after, 0) == serialOf (before, 0)
               && serialOf (after, 1) == serialOf (before, 1) && ! after.effects[0].bypassed && ! after.effects[1].bypassed;
    }

    void addRaceEvidence (const juce::String& action, const EffectToken& token, const ChainSnapshot& before, const ChainSnapshot& after,
                          std::uint64_t recipient)
    {
        auto* record = new juce::DynamicObject();
        record->setProperty ("action", action);
        record->setProperty ("owner", "AppInsert[2]");
        record->setProperty ("expected", (juce::int64)token.nodeSerial);
        record->setProperty ("occupied", (juce::int64)serialOf (before, 0));
        record->setProperty ("recipient", (juce::int64)recipient);
        record->setProperty ("expectedBinding", (juce::int64)token.appOwner);
        record->setProperty ("expectedRevision", (juce::int64)token.revision);
        record->setProperty ("beforeBinding", (juce::int64)before.token.appOwner);
        record->setProperty ("afterBinding", (juce::int64)after.token.appOwner);
        record->setProperty ("beforeRevision", (juce::int64)before.token.revision);
        record->setProperty ("afterRevision", (juce::int64)after.token.revision);
        evidence.add (juce::var (record));
    }

    void expectStaleActionRefused (const juce::String& name, const EffectToken& token, const ChainSnapshot& before,
                                   const std::function<void()>& action)
    {
        action();
        const auto after = takeRaceSnapshot();
        selftest::requireCheck (log, name, unchanged (before, after));
        addRaceEvidence (name, token, before, after, 0);
    }

    std::uint64_t shownSerial (VstRackPanel& r) const { return r.getEffectToken (0).token.nodeSerial; }

    std::function<void()> actionOf (VstRackPanel::ActionButton* b) const { return b != nullptr ? b->action : nullptr; }

    void rebindRace()
    {
        placeholderEntry = missingEntry;
        placeholderEntry.description.name = "Offline owner marker";
        const auto raceA = makeApplication (103, 1003, "c:\\ravelinthorpe-fixtures\\race-a.exe", "A");
        const auto raceB = makeApplication (104, 1004, "c:\\ravelinthorpe-fixtures\\race-b.exe", "B");
        const auto raceC = makeApplication (105, 1005, "c:\\ravelinthorpe-fixtures\\race-c.exe", "C");

        raceWindow = std::make_unique<juce::DocumentWindow> ("Offline rebind race", lightPalette().window, 0, true);
        auto* raceRack = new VstRackPanel (engine(), false, {}, VstRackPanel::Mode::embedded, nullptr, raceChain);
        raceRack->setSize (900, 220);
        raceWindow->setContentOwned (raceRack, true);
        raceWindow->setVisible (true);
        raceRack->setVisible (true);
        runWorkerBarrier (raceA);

        raceRack->timerCallback();
        raceRack->selectRow (0, false);
        selftest::requireCheck (log, "Actual rack showing and snapshot A present",
                                raceRack->isShowing() && raceRack->isTimerRunning() && raceRack->getNumRows() == 2);
        const auto tokenA = raceRack->getEffectToken (0).token;

        auto* bypass = dynamic_cast<VstRackPanel::ActionButton*> (findVisibleTextButton (raceRack->getCard (0), "Bypass"));
        selftest::requireCheck (log, "Stale operation captures actual rendered button", bypass != nullptr && bypass->action != nullptr);
        auto staleBypass = bypass->action;
        auto staleMove = actionOf (raceRack->findActionButton ("Move Down"));
        const auto staleChainToken = raceRack->getShownChainToken();

        runWorkerBarrier (raceB);
        const auto snapshotB = takeRaceSnapshot();
        selftest::requireCheck (log, "Visible rack still holds coherent A before next refresh",
                                shownSerial (*raceRack) == tokenA.nodeSerial && tokenA.nodeSerial != serialOf (snapshotB, 0)
                                    && tokenA.appOwner != snapshotB.token.appOwner);
        expectStaleActionRefused ("visible-stale-bypass", tokenA, snapshotB, staleBypass);
        expectStaleActionRefused ("visible-stale-move", tokenA, snapshotB, staleMove);
        raceRack->retryUnavailable (staleChainToken);
        {
            const auto after = takeRaceSnapshot();
            selftest::requireCheck (log, "visible-stale-menu-retry", unchanged (snapshotB, after));
            addRaceEvidence ("visible-stale-menu-retry", tokenA, snapshotB, after, 0);
        }
        selftest::requireCheck (log, "Visible rack repaints B after rejecting stale action", shownSerial (*raceRack) == serialOf (snapshotB, 0));

        raceRack->selectRow (0, false);
        auto staleRemove = actionOf (raceRack->findActionButton ("Remove"));
        const auto staleChainToken2 = raceRack->getShownChainToken();
        const auto tokenB = raceRack->getEffectToken (0).token;
        raceWindow->setVisible (false);
        selftest::requireCheck (log, "Ancestor hide stops rack timer and invalidates delayed UI context",
                                ! raceRack->isShowing() && ! raceRack->isTimerRunning() && ! raceRack->isShownChainToken (staleChainToken2));

        raceRack->setVisible (false);
        runWorkerBarrier (raceC);
        raceRack->timerCallback();
        selftest::requireCheck (log, "Hidden rack does not fetch C even if its timer callback is delivered", shownSerial (*raceRack) == tokenB.nodeSerial);
        raceRack->setVisible (true);
        selftest::requireCheck (log, "Showing the rack alone does not fetch while the ancestor stays hidden",
                                ! raceRack->isTimerRunning() && shownSerial (*raceRack) == tokenB.nodeSerial);
        raceWindow->setVisible (true);
        const auto snapshotC = takeRaceSnapshot();
        selftest::requireCheck (log, "Show reloads C without waiting for a tick",
                                raceRack->isShowing() && raceRack->isTimerRunning() && shownSerial (*raceRack) == serialOf (snapshotC, 0)
                                    && tokenB.appOwner != snapshotC.token.appOwner);

        expectStaleActionRefused ("hidden-stale-remove", tokenB, snapshotC, staleRemove);
        raceRack->applyChainFile (false, chainFile(), staleChainToken2);
        {
            const auto after = takeRaceSnapshot();
            selftest::requireCheck (log, "hidden-stale-file-load", unchanged (snapshotC, after));
            addRaceEvidence ("hidden-stale-file-load", tokenB, snapshotC, after, 0);
        }
        raceRack->addLibraryEntry (placeholderEntry, staleChainToken2);
        {
            const auto after = takeRaceSnapshot();
            selftest::requireCheck (log, "hidden-stale-library-add", unchanged (snapshotC, after));
            addRaceEvidence ("hidden-stale-library-add", tokenB, snapshotC, after, 0);
        }

        raceRack->selectRow (0, false);
        const auto tokenC = raceRack->getEffectToken (0).token;
        if (auto* current = raceRack->findActionButton ("Bypass"); current != nullptr && current->action != nullptr)
            current->action();
        const auto after = takeRaceSnapshot();
        selftest::requireCheck (log, "Current published action affects only C's expected first instance",
                                after.token.chain == snapshotC.token.chain && after.token.appOwner == snapshotC.token.appOwner
                                    && after.token.revision == snapshotC.token.revision && after.effects.size() == 2
                                    && serialOf (after, 0) == tokenC.nodeSerial && after.effects[0].bypassed && ! after.effects[1].bypassed);
        addRaceEvidence ("current-ui-bypass", tokenC, snapshotC, after, tokenC.nodeSerial);

        staleBypass = nullptr;
        staleMove = nullptr;
        staleRemove = nullptr;
        raceWindow.reset();
        main().getProjectState().closeConfirmed = true;
        reloaded.reset();
    }

    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File folder;
    juce::String pluginPath;
    juce::Array<juce::var> layouts, evidence;
    Window ui;
    std::unique_ptr<juce::DocumentWindow> window, raceWindow;
    std::unique_ptr<juce::VST3PluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> types;
    VstLibrary::Entry fixture, missingEntry, placeholderEntry;
    VstRackPanel* rack = nullptr;
    std::unique_ptr<ExclusiveProjectDocument> reloaded;
    int mostSettleTicks = 0;
    bool workerStuck = false;

    juce::AudioPluginInstance *vocalInstance = nullptr, *appAInstance2 = nullptr, *appBInstance = nullptr, *returnAInstance = nullptr;
    bool vocalPayloadKind = false;
    juce::String V0, A0, B0, R0, F0;
};
} // namespace

int runEffectsUiSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (effectsUiPolicy(), tokens, [&tokens] (selftest::SuiteRun& run)
                               {
                                   EffectsUiSuite suite (run, tokens);
                                   run.runPhases ([&suite]
                                                  {
                                                      suite.runPhases();
                                                  });
                                   suite.tearDown();
                                   return suite.finish();
                               });
}
} // namespace rvl
