/*
 * Drives the real main window and engine through one scripted run over the vocal presets: prompts,
 * a hosted plug-in, switching while audio renders, refused saves, project replacement and layout.
 * Steps act mostly through the window's own controls, read the outcome back and hand it to the
 * check log. One shared state object carries preset ids and a row id between steps, so they depend
 * on running in their given order. Preset switches finish later than the call that asks for them,
 * and helper loops refresh the controls until nothing is pending. An offline pump renders during
 * the switching step, and its figures reach the caller only if that step ran to its end.
 */
#include "selfcheck/presets/PresetUiJourneys.h"

#include "dsp/PublishedVoiceFx.h"
#include "dsp/VocalSettings.h"
#include "dsp/VoiceFxCodecs.h"
#include "dsp/VoiceFxParameters.h"
#include "engine/AudioConfigurationController.h"
#include "engine/AudioEngine.h"
#include "engine/EngineConfigurationHost.h"
#include "engine/EngineFixtureAccess.h"
#include "engine/VocalSwitchCoordinator.h"
#include "media/MediaEngine.h"
#include "plugins/VstHost.h"
#include "plugins/VstHostNode.h"
#include "plugins/VstLibrary.h"
#include "selfcheck/PresetUiDevice.h"
#include "selfcheck/presets/OfflineAudioPump.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/VocalPresetSession.h"
#include "storage/VocalPresetStore.h"
#include "ui/main/EmbeddedRack.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/PresetNameDialog.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/RemoteControl.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/main/SettingsAndUpdate.h"
#include "ui/main/VocalPresetLibrary.h"
#include "ui/main/VoicePage.h"
#include "ui/rack/EditorWindow.h"
#include "ui/rack/PluginBrowser.h"
#include "ui/rack/VstRackPanel.h"
#include "ui/vocalfx/EqPage.h"
#include "ui/vocalfx/FxEditor.h"
#include "ui/vocalfx/FxEditorWindow.h"
#include "ui/vocalfx/VocalFxPanel.h"
#include "ui/vocalfx/VoiceEffectsView.h"

#include <cmath>
#include <mutex>
#include <stdexcept>

/*  Implementation notes
    The window's own timer stays stopped: the journeys run its refresh and its project work
    themselves, so every check sees the state the last call left. While the pump renders,
    the message thread changes presets through the window's production paths only. */

namespace rvl
{
namespace
{
// Answers handed to selectVocalPreset in advance for the case of unsaved edits. With askDecision
// the window opens its own prompt; the other two settle the question without one.
constexpr int askDecision = 0, saveFirstDecision = 1, discardDecision = 2;
const juce::String testEffectName ("Ravelinthorpe Test Effect");

// Runs a button's handler directly instead of sending mouse events. The enabled state is not
// looked at, so a check that a button is locked has to read isEnabled itself.
void click (juce::Button& button)
{
    if (auto* action = dynamic_cast<VstRackPanel::ActionButton*> (&button))
    {
        // The callback is copied before it runs, so it stays alive even if the action rebuilds the
        // rack and deletes this button. The return below keeps the button from being touched
        // afterwards.
        if (auto run = action->action)
            run();
        return;
    }
    // The new state is set silently first, because an onClick handler of a toggle expects to read
    // the state after the click; a notification here could run handlers twice.
    if (button.getClickingTogglesState())
        button.setToggleState (! button.getToggleState(), juce::dontSendNotification);
    if (button.onClick)
        button.onClick();
}

void setStreamFixtureGain (juce::AudioPluginInstance& instance)
{
    // Values here are normalised, so 0.25 is a quarter of the parameter's range. An instance
    // without a parameter of this name is left as it was.
    for (auto* parameter : instance.getParameters())
        if (parameter->getName (64) == "Gain")
            parameter->setValueNotifyingHost (0.25f);
}

// Compares each pair once. Touching edges do not count as overlap: areas covering x 0 to 10 and 10
// to 20 are separate. An empty list or a single area gives true.
bool separate (const juce::Array<juce::Rectangle<int>>& areas)
{
    for (int i = 0; i < areas.size(); ++i)
        for (int j = i + 1; j < areas.size(); ++j)
            if (areas[i].intersects (areas[j]))
                return false;
    return true;
}
} // namespace

// State shared by the steps. The ids and documents noted by one step are the expected values of
// later ones, so changing what a step leaves behind can break checks further down.
struct PresetUiJourneys::Impl
{
    explicit Impl (const PresetJourneyContext& c)
        : ctx (c)
        , log (c.log)
        , engine (c.engine)
        , main (c.main)
    {
    }

    // Also runs when a step ended early. The pump goes first because it renders from the engine,
    // then the main component is detached so that the window dies without its content.
    ~Impl()
    {
        stopPump();
        if (window != nullptr)
        {
            window->setVisible (false);
            window->clearContentComponent();
            window.reset();
        }
    }

    // The context is copied, but the log, engine and main component are references taken from it,
    // so those objects must outlive the journeys.
    PresetJourneyContext ctx;
    selftest::CheckLog& log;
    AudioEngine& engine;
    MainComponent& main;
    std::unique_ptr<juce::DocumentWindow> window;
    // Set only while the offline device is rendering; stopPump empties it again.
    std::unique_ptr<OfflineAudioPump> pump;
    // Copied out of the pump just before it is destroyed, so the live checks and the caller can
    // read the figures later.
    PumpFigures figures;
    // Becomes true only after the whole switching sequence has run, so figures from a sequence
    // that broke off are not published.
    bool liveCompleted = false;
    // Library entries made by the run: b is Built-in, v is the VST3 preset from the context, and u
    // is a copy of v whose plug-in file path is changed to one in the report folder.
    UnifiedVocalPreset b, v, u;
    // e is the id of the preset created as "Empty VST3", which later gets the test plug-in; rowR
    // is that plug-in's row id, used to recognise the same row in the saved project.
    juce::String e, rowR;
    // The project as read back from disk, kept to compare with the window's state after reopening.
    ExclusiveProjectDocument saved;

    // Readouts --------------------------------------------------------------------------
    MainProjectState& state() { return main.getProjectSession().getProjectState(); }
    MainComponent::Controls& controls() { return main.getControls(); }
    VocalPresetSession& session()
    {
        // Throws rather than returning null, which ends the run with a readable reason. Checks
        // that expect no session, as after changing to a Legacy project, must read
        // state().presetSession directly.
        if (state().presetSession == nullptr)
            throw std::runtime_error ("the window holds no vocal preset session");
        return *state().presetSession;
    }
    VocalPresetStore& store()
    {
        if (state().presetStore == nullptr)
            throw std::runtime_error ("the window holds no vocal preset store");
        return *state().presetStore;
    }
    const juce::String& current() { return session().working.id; }
    bool edited() { return session().isEdited(); }
    // The checks below rely on 1 for Built-in and 2 for a hosted VST3 preset.
    int requestedMode() { return (int)engine.getVocalProcessor().getModeStatus().mode; }
    bool micHeld() { return engine.getMicrophone().isHeld(); }
    bool pending() { return main.getReturnsAndRack().isDocumentOperationPending(); }
    juce::String statusLine() { return controls().presetStatus.getText(); }
    VstHost& host() { return engine.getVstHost(); }

    size_t chainSize (int chain)
    {
        // The lock covers only this count. The result is a snapshot, and the mutex is free again
        // before the caller goes on.
        const std::lock_guard<std::mutex> lock (host().getChainMutex());
        return host().getChainNodes (chain).size();
    }
    VstHost::Node* firstVoiceNode()
    {
        // The raw pointer outlives the lock, so it is good only until the chain changes. Callers
        // fetch it again after steps that may replace the node. An empty chain gives null.
        const std::lock_guard<std::mutex> lock (host().getChainMutex());
        auto& nodes = host().getChainNodes (voiceChain);
        return nodes.empty() ? nullptr : nodes.front().get();
    }
    VstRackPanel* rack() const { return main.getReturnsAndRack().getEmbeddedRack() != nullptr ? main.getReturnsAndRack().getEmbeddedRack()->getRack() : nullptr; }
    VstRackPanel& requireRack()
    {
        // Turns a missing rack into an exception, so the steps can use the reference without
        // testing it. Use rack() where having none is an acceptable answer.
        if (auto* r = rack())
            return *r;
        throw std::runtime_error ("the main window shows no Vocal rack");
    }
    PluginBrowser* browser()
    {
        // Null when no browser window exists or it has no content; a missing rack throws instead.
        auto* w = requireRack().getBrowserWindow();
        return w != nullptr ? w->getBrowser() : nullptr;
    }
    void clickRackAction (const juce::String& name)
    {
        // An unknown action name is passed over silently, so the check after each call has to
        // prove that the action took effect.
        if (auto* button = requireRack().findActionButton (name))
            click (*button);
    }

    // The Part's helpers ------------------------------------------------------------------
    bool fillProductionPrompt (const juce::String& text, int modeIndex)
    {
        // False means that no name dialog is open, which the calling check reports as a failed
        // prompt.
        auto* prompt = dynamic_cast<PresetNameDialog*> (main.getVocalPresetLibrary().getVocalPrompt());
        if (prompt == nullptr)
            return false;
        if (auto* name = dynamic_cast<juce::TextEditor*> (prompt->findChildWithID ("name")))
            name->setText (text, true);
        prompt->getModeChooser().setSelectedItemIndex (modeIndex, juce::sendNotificationAsync);
        // Ending the modal state only queues the dialog's completion, and the mode choice above is
        // also notified asynchronously. Pumping messages lets both arrive before the caller looks
        // at the result.
        prompt->exitModalState (1);
        selftest::pumpMessages (50.0);
        return true;
    }

    // Polls for up to three seconds, refreshing the controls itself because the window's timer is
    // stopped. True means only that the operation ended, not that it succeeded: a refused switch
    // also settles, so callers compare current() with the id they expect. With nothing pending it
    // returns true at once.
    bool waitForVocalSwitchIdle()
    {
        const auto start = juce::Time::getMillisecondCounterHiRes();
        while (main.getReturnsAndRack().isDocumentOperationPending() && juce::Time::getMillisecondCounterHiRes() - start < 3000.0)
        {
            main.getVocalPresetLibrary().refreshVocalPresetControls();
            juce::Thread::sleep (1);
        }
        return ! main.getReturnsAndRack().isDocumentOperationPending();
    }

    // Runs the window's timer callback by hand, up to 300 rounds with 2 ms between them, so the
    // sleeps alone allow about 600 ms. An empty pendingProject does not say which project is now
    // loaded; callers check that separately.
    bool waitForDocumentApplied()
    {
        for (int round = 0; round < 300; ++round)
        {
            main.timerCallback();
            if (state().pendingProject == nullptr)
                return true;
            juce::Thread::sleep (2);
        }
        return false;
    }

    // The current fingerprint is stored as the saved one before the open request, so the state
    // being left counts as saved at that moment.
    void markSavedAndOpen (const juce::File& project)
    {
        state().savedFingerprint = main.getProjectSession().buildStateFingerprint();
        main.getProjectSession().openProjectFile (project);
    }

    void stopPump()
    {
        // Several exits call this, so a repeated call must do nothing; without the early return it
        // would use a null pump.
        if (pump == nullptr)
            return;
        // Order matters: rendering stops first so the figures are final, then they are copied, and
        // only then is the pump that holds them destroyed.
        pump->stop();
        figures = { pump->maxPcmError.load(), pump->missedCalls.load(), pump->blocks.load() };
        pump.reset();
    }

    // Prompts and presets -------------------------------------------------------------------
    void promptsAndPresets()
    {
        // The main component is put into a real desktop window but stays owned by the caller.
        // Passing true lets the window take its size from the content.
        window = std::make_unique<juce::DocumentWindow> ("Offline preset fixture", juce::Colour (0xFFF0F3F1), 0);
        window->setContentNonOwned (&main, true);
        window->addToDesktop();
        window->setVisible (true);

        UnifiedVocalPreset draft;
        draft.name = "Same name";
        auto& band = draft.payload.builtIn().fx.words[VoiceFxParameters::studioEq + 1];
        band = encodeEqBandWord ({ 1600.0, 0.9, 3.2 });
        // The second argument receives the stored preset, and its id is what later steps select
        // by.
        log.require ("Create independent Built-in user preset", store().createPreset (draft, b).wasOk());
        auto vDraft = ctx.vstDocument.preset;
        vDraft.name = "Same name";
        log.require ("Create VST user preset in same store", store().createPreset (vDraft, v).wasOk());
        UnifiedVocalPreset collided;
        // The same draft is offered a second time. Two different drafts with the name "Same name"
        // were just accepted, so the refusal here must come from identity and not from the name.
        log.record ("UUID collision refuses overwrite", store().createPreset (vDraft, collided).failed());

        main.getVocalPresetLibrary().refreshVocalPresetList (true);
        auto& chooser = controls().presetChooser;
        bool builtIn = false, vst3 = false;
        // The modes are recognised by the item text, since two entries now share a name. Asking
        // for more than six items as well keeps a nearly empty list from passing.
        for (int i = 0; i < chooser.getNumItems(); ++i)
        {
            builtIn = builtIn || chooser.getItemText (i).contains ("Built-in");
            vst3 = vst3 || chooser.getItemText (i).contains ("VST3");
        }
        log.record ("One actual selector contains both modes and collision identities", builtIn && vst3 && chooser.getNumItems() > 6);

        UnifiedVocalPreset refused;
        log.record ("Factory is read-only", store().savePreset (makeFactoryPresets().front(), refused).failed());

        const auto before = current();
        // Nothing is refreshed or pumped between this call and the check, so the check sees the
        // moment when the request exists but the old preset is still current. Waiting first would
        // let the switch finish and hide that state.
        main.getVocalPresetLibrary().selectVocalPreset (b.id, discardDecision);
        auto& c = controls();
        log.record ("Target is not Active while candidate is Ready",
                    current() == before && state().presetSwitch != nullptr && state().presetSwitch->getPendingRequestId() != 0
                        && ! c.presetChooser.isEnabled() && ! c.voiceEffects.isEnabled()
                        && (! c.save.isEnabled() || ! c.streamEffects.isEnabled()));
        // The helper alone would accept a failed switch, so the id and the mode are compared as
        // well.
        log.require ("Controller completes Built-in selection", waitForVocalSwitchIdle() && current() == b.id && requestedMode() == 1);

        main.getVoicePage().showVoiceEffects (-1);
        auto* view = main.getVoicePage().getVoiceEffectsView();
        // Workflow 1 is the Built-in editor. It must hold no rack of its own, and the main
        // window's rack must be absent or hidden, so the two workflows are not shown together.
        log.require ("Built-in Edit Effects uses only existing built-in editor",
                     view != nullptr && view->getPanel().getWorkflow() == 1 && view->getPanel().getRack() == nullptr
                         && (rack() == nullptr || ! rack()->isVisible()));

        // The editor's first page (the EQ), its band 2 (the second studio band after the low cut), the gain.
        auto& panel = view->getPanel();
        panel.selectStage (2);
        auto* eq = panel.getEditorWindow() != nullptr ? dynamic_cast<EqPage*> (panel.getEditorWindow()->getEditor().findPage (2)) : nullptr;
        // If the page is not found the edit is skipped without a crash, and the gain check below
        // is left to report it.
        if (eq != nullptr)
        {
            eq->selectBand (2);
            eq->applyAdvancedKnob (1, 4.4);
        }
        // With the timer stopped, this refresh is what lets the window notice the edit before
        // edited() is read.
        main.getVocalPresetLibrary().refreshVocalPresetControls();
        // This window's EQ editor publishes its bands in the EQ words, not in the studio band words.
        const auto eqState = decodeEqWords (engine.getVocalProcessor().controls.published.getEqWords());
        const auto gain = eqState.bands[2].gainDb;
        // One edit has to show in three places: the preset, the project, and the published words
        // the processor reads. The tolerance allows for rounding when the gain of 4.4 is packed
        // into a word and decoded again.
        log.record ("Actual EQ edit marks Preset Edited and Project Dirty", edited() && main.getProjectSession().hasUnsavedChanges() && std::abs (gain - 4.4) <= 1e-6);

        main.getVoicePage().closeVoiceEffects();
        // The preset was edited just above, so asking must open the prompt instead of starting a
        // switch.
        main.getVocalPresetLibrary().selectVocalPreset (v.id, askDecision);
        log.require ("Edited decision is one owned dialog", main.getVocalPresetLibrary().getVocalPrompt() != nullptr);
        // Answer 0 is the cancel choice. Its effect arrives through the message loop, hence the
        // pumping before the check.
        main.getVocalPresetLibrary().answerVocalPrompt (0);
        selftest::pumpMessages (40.0);
        log.record ("Cancel keeps current preset, mode and Edited", current() == b.id && edited() && ! pending());

        log.require ("Save Preset persists current actual bank", main.getVocalPresetLibrary().saveActiveVocalPreset().wasOk() && ! edited());
        // Preset and project keep separate unsaved states: saving the preset clears Edited, while
        // the project must still count as changed.
        log.record ("Save Preset did not save Project", main.getProjectSession().hasUnsavedChanges());

        // The menu is driven by item id: 5 renames, 6 duplicates, 4 is Save As and 2 creates a new
        // preset.
        main.getVocalPresetLibrary().handleVocalPresetMenuItem (5);
        log.require ("Rename uses production prompt", fillProductionPrompt ("Renamed voice", 0));
        log.record ("Rename preserves UUID", current() == b.id && session().working.name == "Renamed voice");
        main.getVocalPresetLibrary().handleVocalPresetMenuItem (6);
        log.require ("Duplicate uses production prompt", fillProductionPrompt ("Duplicate voice", 0));
        // Duplicate adds an entry but stays on b, whereas Save As below moves the session to the
        // new entry.
        log.record ("Duplicate does not change active identity", current() == b.id);
        main.getVocalPresetLibrary().handleVocalPresetMenuItem (4);
        log.require ("Save As uses production prompt", fillProductionPrompt ("Saved as voice", 0));
        // The new entry starts its own count at revision 1. The entry b stays in the library,
        // which later steps need because they select it again.
        log.record ("Save As creates a new UUID/revision", current() != b.id && session().working.revision == 1);

        main.getVocalPresetLibrary().handleVocalPresetMenuItem (2);
        // Mode index 1 picks VST3. The result is kept until the switch to the new preset has
        // settled, so the checks do not look at a half-finished change.
        const bool created = fillProductionPrompt ("Empty VST3", 1);
        waitForVocalSwitchIdle();
        log.require ("Create New can choose empty VST3", created);
        log.record ("Empty VST3 is valid dry exclusive mode", session().working.payload.isVst3() && chainSize (voiceChain) == 0);
        // Noted while this preset is current; the next step adds the plug-in to it and saves it
        // under the same id.
        e = current();
    }

    // Rack and browser ----------------------------------------------------------------------
    bool seedLibraryCache()
    {
        // Builds a scan cache with a single entry copied from the cache given on the command line,
        // so the plug-in browser can list the test effect without a scan.
        juce::XmlElement cache ("PluginLibrary");
        cache.setAttribute ("version", 2);
        const auto cachePath = selftest::absolutePathArgument (ctx.tokens, "--library-cache");
        const auto pluginPath = selftest::absolutePathArgument (ctx.tokens, "--plugin");
        // Without the argument, or with a file that does not parse, no entry is added and the
        // count test below makes the function fail.
        if (cachePath.isNotEmpty())
            if (const auto root = juce::parseXML (juce::File (cachePath)))
                for (auto* child : root->getChildIterator())
                    if (auto* d = child->getChildByName ("PLUGIN");
                        d != nullptr && d->getStringAttribute ("file") == pluginPath && d->getStringAttribute ("name") == ctx.plugin.name)
                        cache.addChildElement (new juce::XmlElement (*child));
        const auto hostFolder = host().getDataFolder();
        // Exactly one entry is required, so no match and two matches both fail. The tests run left
        // to right, which means that nothing is written and no folder is made unless the count is
        // right.
        return cache.getNumChildElements() == 1 && (hostFolder.isDirectory() || hostFolder.createDirectory().wasOk())
               && cache.writeTo (hostFolder.getChildFile ("scan-cache.xml"));
    }

    void rackAndBrowser()
    {
        log.require ("Seed only verified local library metadata", seedLibraryCache());
        // The library is released and the view rebuilt after the cache file is in place, so that
        // the rack opened next works from the seeded entry.
        main.getSettingsAndUpdate().releaseVstLibrary();
        main.getVoicePage().rebuildVoiceEffectsView();

        main.getVoicePage().showVoiceEffects (-1);
        log.require ("VST Edit Effects exposes only the Vocal rack",
                     rack() != nullptr && rack()->isVisible() && main.getVoicePage().getVoiceEffectsView() == nullptr);

        // Taken before the browser opens, so the later comparison covers both opening it and
        // searching in it.
        const auto scans = requireRack().getLibrary().getIndexingRunCount();
        clickRackAction ("Add Effect");
        auto* browserWindow = requireRack().getBrowserWindow();
        log.require ("Indexed Add Effect opens existing library", browserWindow != nullptr && browserWindow->isVisible());

        auto* b0 = browser();
        if (b0 != nullptr)
            b0->getSearchBox().setText (testEffectName, true);
        selftest::pumpMessages (40.0);
        // Fetched again because the message loop has run since, and the earlier pointer may no
        // longer be the current browser.
        b0 = browser();
        log.record ("Search does not scan", b0 != nullptr && b0->getResults().size() == 1 && requireRack().getLibrary().getIndexingRunCount() == scans);

        // The key goes straight to the search box. The search has just been narrowed to one
        // result, so it is clear which plug-in Enter adds.
        if (b0 != nullptr)
            b0->getSearchBox().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        selftest::pumpMessages (40.0);
        auto* first = firstVoiceNode();
        // A row alone is not enough: a non-null instance shows that the plug-in was really loaded.
        log.require ("Enter adds actual indexed VST3", chainSize (voiceChain) == 1 && first != nullptr && first->instance != nullptr);

        main.getVocalPresetLibrary().refreshVocalPresetControls();
        log.record ("Adding plugin marks Preset Edited", edited());

        requireRack().selectRow (0, true);
        requireRack().openSelectedEditor();
        log.record ("Existing native editor ownership retained", requireRack().getEditorWindowCount() == 1);

        const auto noted = current();
        // The choice to discard is already given, so the unsaved edit cannot be what stops the
        // switch. What remains is the open editor, which must neither be closed nor leave a
        // request pending.
        main.getVocalPresetLibrary().selectVocalPreset (b.id, discardDecision);
        log.record ("Open editor prevents switch without auto-destruction",
                    current() == noted && ! pending() && requireRack().getEditorWindowCount() == 1);
        // The editors have to be closed by hand here, since an open one refuses the preset
        // switches that follow.
        requireRack().closeEditorWindows();
        if (auto* w = requireRack().getBrowserWindow())
            w->setVisible (false);

        first = firstVoiceNode();
        // Kept for the project check at the end, which looks for this row id in the saved file.
        rowR = first != nullptr ? first->rowId : juce::String();
        // The rack actions work on the selected row, so the selection comes first.
        requireRack().selectRow (0, true);
        clickRackAction ("Bypass");
        auto* after = firstVoiceNode();
        // Comparing the node pointer shows that bypass left the plug-in in place; a reload giving
        // the same row id would not pass.
        log.record ("Per-plugin bypass keeps instance and identity",
                    first != nullptr && after == first && after->bypassed && after->rowId == rowR && after->instance != nullptr);
        clickRackAction ("Bypass"); // the same action, now shown as "Enable"
        main.getVoicePage().closeVoiceEffects();

        // Saved with the plug-in in the chain and bypass switched off again. The later switches,
        // the project file and the reopening all build on this stored state.
        log.require ("Save actual hosted state", main.getVocalPresetLibrary().saveActiveVocalPreset().wasOk());
        e = current();

        if (rack() == nullptr || ! rack()->isVisible())
            main.getVoicePage().showVoiceEffects (-1);
        requireRack().selectRow (0, true);
        clickRackAction ("Open Editor");
        first = firstVoiceNode();
        // The active editor is asked of the plug-in instance itself, so an empty window would not
        // satisfy the check.
        log.require ("Saved Vocal preset opens its real editor", requireRack().getEditorWindowCount() == 1 && first != nullptr
                                                                     && first->instance != nullptr && first->instance->getActiveEditor() != nullptr);
        // Edits are noticed during a refresh, so one is needed here; without it a false Edited
        // caused by opening the editor could go unseen.
        main.getVocalPresetLibrary().refreshVocalPresetControls();
        log.record ("Open Editor alone keeps the preset Saved", ! edited() && current() == e);
        // Closes through the window's own close button handler, the way a user would, instead of
        // clearing the list directly.
        if (auto* editor = requireRack().getEditorWindow (0))
            editor->closeButtonPressed();
        main.getVocalPresetLibrary().refreshVocalPresetControls();
        log.record ("Closing Editor alone keeps the preset Saved", ! edited() && current() == e);
        requireRack().closeEditorWindows();

        // The Stream chain is separate from the Vocal chain. This effect also goes into the
        // project file and is counted again after reopening.
        log.require ("Add Stream fixture separately", host().addEffect (streamChain, ctx.plugin, {}).wasOk());
        main.getVocalPresetLibrary().refreshVocalPresetControls();
        log.record ("Stream edits do not mark Vocal Preset Edited", ! edited());

        host().callWithEffect (streamChain, 0, setStreamFixtureGain);
        auto& mixer = engine.getStreamMixer();
        // Known levels of 1.0 give the live step fixed values to compare with after the switches.
        for (int level : { StreamMixer::streamMusicLevel, StreamMixer::masterLevel, StreamMixer::streamVoiceLevel })
            storeGain (mixer.getLevelControl (level).getWord(), 1.0f);
        // The mute bit is added after the level was stored, and by OR, so the gain in the same
        // word is kept. With the voice muted in the stream mix, switching vocal presets should
        // leave the stream output alone.
        mixer.getLevelControl (StreamMixer::streamVoiceLevel).getWord().fetch_or (gainWordMuteBit);
    }

    // Live switching on the running engine ------------------------------------------------------
    bool settleSelection (const juce::String& id, double limitMs)
    {
        // Stricter than waitForVocalSwitchIdle: the caller sets the time limit, and the requested
        // id must have become current, so a switch that settles by failing returns false.
        main.getVocalPresetLibrary().selectVocalPreset (id, discardDecision);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        while (pending() && juce::Time::getMillisecondCounterHiRes() - start < limitMs)
        {
            main.getVocalPresetLibrary().refreshVocalPresetControls();
            juce::Thread::sleep (1);
        }
        return ! pending() && current() == id;
    }

    void liveSwitching()
    {
        // Nothing may reconfigure the device while the fixture device runs.
        main.replaceController (nullptr);
        log.require ("Offline running lifecycle starts without hardware", attachPresetUiDevice (engine));
        pump = std::make_unique<OfflineAudioPump> (engine);
        // The first switch waits until the pump reports that it is warm, so start-up does not mix
        // with what the switches do.
        log.require ("Music FIFO ASRC settled", pump->waitForWarmUp());
        // Baseline for the comparison after the switches, so it has to be read before the first
        // one.
        const auto micLevel = engine.getMicrophone().getLevelWord();

        // The step begins on e, so going b, e, b, e makes each of the four selections a real
        // change of mode, two in each direction.
        for (const auto* id : { &b.id, &e, &b.id, &e })
            log.require ("Main Mixer live selection acknowledges completion", settleSelection (*id, 3000.0));

        EngineFixtureAccess::faultFirstVoiceEffect (engine);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        // Waits at most one second. If the failed state is not reached, the loop simply ends and
        // the status check below reports it.
        while (engine.getVocalSwitchCoordinator().getStatus().state != (int)VocalSwitchState::failed
               && juce::Time::getMillisecondCounterHiRes() - start < 1000.0)
        {
            main.getVocalPresetLibrary().refreshVocalPresetControls();
            juce::Thread::sleep (1);
        }
        // The state may turn to failed just after the last refresh in the loop, so one more brings
        // the status text up to date.
        main.getVocalPresetLibrary().refreshVocalPresetControls();
        // After such a failure the preset and mode must stay where they were; only the status line
        // tells that the voice is silent.
        log.record ("Postcommit failure UI reports voice silent without fallback",
                    statusLine().contains ("Voice silent") && current() == e && requestedMode() == 2);

        // Recovery needs a new selection. It also leaves b as the current preset, which the next
        // step relies on.
        main.getVocalPresetLibrary().selectVocalPreset (b.id, discardDecision);
        log.require ("Explicit valid preset recovers through the same UI controller", waitForVocalSwitchIdle() && current() == b.id);

        stopPump();
        liveCompleted = true;
        // The error must stay below 0.0001 with no missed call. More than 50 blocks are asked for
        // as well, because a pump that hardly ran would show zero error and prove nothing.
        log.record ("UI live switching preserves Stream PCM and calls",
                    figures.maxPcmError < 1.0e-4f && figures.missedCalls == 0 && figures.blocks > 50);
        auto& mixer = engine.getStreamMixer();
        const auto level = engine.getMicrophone().getLevelWord();
        log.record ("UI live switching preserves microphone mute and mixer gains",
                    micHeld() && level.level == micLevel.level && level.muted == micLevel.muted
                        && mixer.getLevelControl (StreamMixer::masterLevel).load().level == 1.0f
                        && mixer.getLevelControl (StreamMixer::streamVoiceLevel).load().muted);
        // Audio stops before a new controller is made, because the controller was taken away to
        // keep the device from being reconfigured while it ran.
        engine.stopAudio();
        main.replaceController (createAudioConfigurationController (engine));
    }

    // Refused saves and unavailable presets -----------------------------------------------------
    void refusedSaves()
    {
        main.getVocalPresetLibrary().syncVocalPresetEdits();
        // Read, change and write back the whole settings word, so that only the tone differs. The
        // refresh afterwards must notice the change as an edit.
        auto settings = readHostSettingsWord (engine.getVocalProcessor().controls);
        settings.tone = 43;
        storeHostSettingsWord (engine.getVocalProcessor().controls, encodeVocalSettings (settings));
        main.getVocalPresetLibrary().refreshVocalPresetControls();
        log.require ("Edited fixture before save failure", edited());

        // The current preset is b. Removing its entry from the store leaves the coming save with
        // nothing to update, which is how the failure is produced.
        log.require ("Delete only isolated test preset", store().deletePreset (current(), session().saved.revision).wasOk());
        // The switch depends on the save succeeding. As it cannot, the window must stay on b with
        // its edit intact.
        main.getVocalPresetLibrary().selectVocalPreset (e, saveFirstDecision);
        selftest::pumpMessages (40.0);
        waitForVocalSwitchIdle();
        log.record ("Failed Save prevents switch and keeps Edited", current() == b.id && edited() && ! pending());
        main.getVocalPresetLibrary().selectVocalPreset (e, discardDecision);
        log.require ("Discard switches without overwriting the missing entry", waitForVocalSwitchIdle() && current() == e);

        // Works on a copy, so v keeps its real plug-in path. The preset must have at least one
        // row, because front() is called without a test.
        auto copy = v;
        copy.payload.vst3().rows.front().description.fileOrIdentifier = ctx.folder.getChildFile ("unavailable.vst3").getFullPathName();
        log.require ("Isolated unavailable preset created", duplicateVocalPreset (store(), copy, "Unavailable", u).wasOk());
        main.getVocalPresetLibrary().selectVocalPreset (u.id, discardDecision);
        // Here true only says that the request came to an end; the next check shows that it ended
        // in failure and left e in place.
        log.require ("Unavailable request settles", waitForVocalSwitchIdle());
        main.getVocalPresetLibrary().refreshVocalPresetControls();
        log.record ("Unavailable keeps old preset and reports failure", current() == e && statusLine().contains ("Switch failed"));
    }

    // The project after the journeys -------------------------------------------------------------
    void projectAfterJourneys()
    {
        const auto project = ctx.folder.getChildFile ("complete-ui.rvlp");
        main.getProjectSession().markStateSaved();
        log.require ("Production Save v3 after UI journeys", main.getProjectSession().saveProjectTo (project, false, false).wasOk());
        // Reads the file back on its own, apart from the window. The row id noted when the plug-in
        // was added must appear in it, which ties the file to that same row.
        log.require ("Read self-contained project snapshot",
                     loadExclusiveProjectFile (project, saved).wasOk() && saved.preset.id == e && saved.preset.payload.isVst3()
                         && ! saved.preset.payload.vst3().rows.empty() && saved.preset.payload.vst3().rows.front().rowId == rowR
                         && saved.vocalChainXml.contains ("<Effect"));
        // With the library entry gone, reopening can succeed only from the preset embedded in the
        // project.
        log.require ("Delete saved library entry without changing project", store().deletePreset (e, session().saved.revision).wasOk());

        main.getVoicePage().showVoiceEffects (-1);
        requireRack().selectRow (0, true);
        clickRackAction ("Open Editor");
        auto* first = firstVoiceNode();
        // A SafePointer becomes null when the component is deleted. That lets the check after the
        // replacement prove that the editor was destroyed, where a plain pointer would dangle.
        juce::Component::SafePointer<juce::Component> editor (first != nullptr && first->instance != nullptr ? first->instance->getActiveEditor() : nullptr);
        log.require ("Real editor remains open before project replacement", editor != nullptr);

        main.getProjectSession().markStateSaved();
        main.getProjectSession().newLegacyProject();
        // A Legacy project has no preset session, so the state is read directly; session() would
        // throw here.
        log.require ("Project replacement releases editor and returns to stopped/muted Legacy",
                     waitForDocumentApplied() && state().presetSession == nullptr && editor == nullptr && micHeld() && engine.isStopped());

        markSavedAndOpen (project);
        // The preset, the Stream effect added earlier and the held microphone must all come back
        // from the file.
        log.require ("Reopen uses embedded state despite deleted library",
                     waitForDocumentApplied() && state().presetSession != nullptr && current() == e && chainSize (streamChain) == 1 && micHeld());
        const auto& shortcuts = main.getRemoteControl().getShortcuts();
        // Only the number of shortcuts and the last one are compared. The emptiness and size tests
        // come first, so back() is not called on an empty list.
        log.record ("Project preserves media identity and shortcut mapping",
                    engine.getMediaEngine().getLibrary() == saved.media && ! saved.shortcuts.empty()
                        && shortcuts.size() == saved.shortcuts.size() && shortcuts.back() == saved.shortcuts.back());
    }

    // Layout and keyboard ----------------------------------------------------------------------
    static bool fitsInHolder (juce::Component& c)
    {
        // A child's bounds are in its parent's coordinates, so they compare directly with the
        // parent's local bounds. In a parent 100 wide, a child at x 90 with width 20 ends at 110
        // and fails. Zero size or no parent fails too.
        auto* holder = c.getParentComponent();
        return c.getWidth() > 0 && c.getHeight() > 0 && holder != nullptr && holder->getLocalBounds().contains (c.getBounds());
    }

    void layoutAndKeyboard()
    {
        auto& c = controls();
        // Two themes and two sizes give four rounds.
        for (const bool dark : { true, false })
            for (const auto size : { juce::Point<int> (1100, 740), { 1280, 800 } })
            {
                main.setDarkTheme (dark);
                main.setSize (size.x, size.y);
                main.getVocalPresetLibrary().refreshVocalPresetControls();
                juce::Array<juce::Rectangle<int>> areas;
                // The parts may sit in different parents, so their areas are converted to the main
                // component's coordinates before they are tested for overlap.
                for (juce::Component* part : { (juce::Component*)&c.presetChooser, (juce::Component*)&c.presetActions, (juce::Component*)&c.micButton })
                    areas.add (main.getLocalArea (part, part->getLocalBounds()));
                log.record ("Preset, actions and mute fit without overlap",
                            fitsInHolder (c.presetChooser) && fitsInHolder (c.presetActions) && fitsInHolder (c.micButton) && separate (areas));
                // The width is enough to tell the sizes apart: 1100 and 1280, each dark and light,
                // give four file names, so no snapshot replaces another.
                const auto file = ctx.folder.getChildFile ("preset-mixer-" + juce::String (size.x) + (dark ? "-dark.png" : "-light.png"));
                log.record ("Actual component layout snapshot (not native acceptance)", selftest::writeComponentSnapshot (main, file, 1.0f));
            }
        log.record ("Preset Tab order is explicit", c.presetChooser.getExplicitFocusOrder() < c.presetActions.getExplicitFocusOrder()
                                                        && c.presetActions.getExplicitFocusOrder() < c.voiceEffects.getExplicitFocusOrder());
        // Compared with the value just before the key press, so the check holds whether or not the
        // microphone is held.
        const bool heldBefore = micHeld();
        main.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        log.record ("Escape never toggles microphone mute", micHeld() == heldBefore);
        stopPump();
        // Detaches the main component from the fixture window on the normal path; the destructor
        // then finds nothing left to do.
        if (window != nullptr)
        {
            window->setVisible (false);
            window->clearContentComponent();
            window.reset();
        }
    }
};

PresetUiJourneys::PresetUiJourneys (const PresetJourneyContext& context)
    : impl (std::make_unique<Impl> (context))
{
}

// Defined here, where Impl is a complete type, because the unique_ptr needs that to delete it.
PresetUiJourneys::~PresetUiJourneys() = default;

void PresetUiJourneys::run()
{
    // Its destructor also runs when a step throws. The pump is stopped before the exception leaves
    // run(), and the figures are handed over only if the live step was completed.
    struct Keep
    {
        Impl& impl;
        PumpFigures& figures;
        ~Keep()
        {
            impl.stopPump();
            if (impl.liveCompleted)
                figures = impl.figures;
        }
    } keep { *impl, figures };
    // The order is fixed by what each step leaves behind: the first makes the presets and ends on
    // an empty e, the second gives e its plug-in, the third ends on b, the fourth returns to e,
    // and the fifth saves e in a project and reopens it. The layout step comes last because it
    // takes the window down.
    impl->promptsAndPresets();
    impl->rackAndBrowser();
    impl->liveSwitching();
    impl->refusedSaves();
    impl->projectAfterJourneys();
    impl->layoutAndKeyboard();
}
} // namespace rvl
