/*
 * Drives the real effects UI through its own button, tab and drag handlers and compares what the
 * rack shows with what the plug-in host holds. Helpers find and click controls, chain numbers name
 * the owners, and the suite class keeps the shared rack pointer, instance addresses and captured
 * states from one phase to the next. The phases therefore depend on order: owner switching needs
 * the chains and baselines that the first rack phase leaves. For the rebind race, a worker thread
 * changes an application binding while the main thread holds on to older tokens and actions.
 */
#pragma once

// The effects-UI suite's class and helpers, shared by its EffectsUiSelfTest*.cpp files.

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

namespace rvl::effectsui
{
inline const juce::String scope = "Actual JUCE components, native editor windows and real VST3 instances; handler-level drag/drop; synthetic "
                                  "app selection/new-PID reconnect and injected plugin fault; no physical audio or OBS acceptance";
constexpr int settleRounds = 1500;
// Chains are numbered by owner: Vocal is 0, the four Returns are 2 to 5 and applications start at
// 6. App B is thus 7, and the race chain is 6 plus lane 2, so changing one number means changing
// the others.
constexpr int vocalChain = 0, returnChain0 = 2, appChain0 = 6, raceChain = 8, raceLane = 2;
// Applies to each wait separately, so a barrier can take up to two of these before it gives up.
constexpr int barrierWaitMs = 3000;

inline MusicApplication makeApplication (std::uint32_t pid, std::uint64_t created, const juce::String& windowsPath, const juce::String& name)
{
    MusicApplication a;
    a.processId = pid;
    a.creationTime = created;
    a.executablePath = selftest::fixtureExecutablePath (windowsPath);
    a.displayName = name;
    return a;
}

// Inline, so all files that include this header share one object. The process ids and creation
// times differ between fixtures, which keeps their identities apart.
inline const MusicApplication edge = makeApplication (101, 1001, "c:\\ravelinthorpe-fixtures\\msedge.exe", "Microsoft Edge");
inline const MusicApplication spotify = makeApplication (102, 1002, "c:\\ravelinthorpe-fixtures\\spotify.exe", "Spotify");

inline juce::var rectangleToVar (juce::Rectangle<int> r)
{
    juce::Array<juce::var> a { r.getX(), r.getY(), r.getWidth(), r.getHeight() };
    return a;
}

/** Depth first, root first, entering visible children only: a visible text button whose
    accessible title or text is text. */
inline juce::TextButton* findVisibleTextButton (juce::Component* root, const juce::String& text)
{
    // Null is accepted so that the result of a lookup can be passed straight in.
    if (root == nullptr)
        return nullptr;
    if (auto* b = dynamic_cast<juce::TextButton*> (root); b != nullptr && b->isVisible() && (b->getTitle() == text || b->getButtonText() == text))
        return b;
    // Only children are filtered by visibility. A hidden root that is handed in is still searched
    // below itself.
    for (auto* child : root->getChildren())
        if (child->isVisible())
            if (auto* found = findVisibleTextButton (child, text))
                return found;
    return nullptr;
}

// Counts one exact slider style, so rotary sliders with another drag style do not add to the
// total. Hidden children are skipped with everything below them.
inline int countRotaryControls (juce::Component& root)
{
    int n = 0;
    if (auto* s = dynamic_cast<juce::Slider*> (&root); s != nullptr && s->getSliderStyle() == juce::Slider::RotaryHorizontalVerticalDrag)
        n = 1;
    for (auto* child : root.getChildren())
        if (child->isVisible())
            n += countRotaryControls (*child);
    return n;
}

inline bool hasNoVisibleRetButton (juce::Component& root)
{
    if (auto* b = dynamic_cast<juce::TextButton*> (&root); b != nullptr && b->isVisible() && b->getButtonText() == "RET")
        return false;
    // Unlike the searches above, this enters hidden children too: a button whose own flag is
    // visible counts even below a hidden parent.
    for (auto* child : root.getChildren())
        if (! hasNoVisibleRetButton (*child))
            return false;
    return true;
}

/** What a click of the button runs: a rack action button's action, else its onClick. */
inline std::function<void()> clickOf (juce::TextButton& button)
{
    // An action button without an action gives an empty function; its onClick is not used in its
    // place.
    if (auto* action = dynamic_cast<VstRackPanel::ActionButton*> (&button))
        return action->action;
    return button.onClick;
}

inline bool isClickable (juce::TextButton* button) { return button != nullptr && button->isEnabled() && clickOf (*button) != nullptr; }

// Does not look at whether the button is enabled or visible; isClickable covers the enabled state
// and the handler.
inline void click (juce::TextButton& button)
{
    // Copied before it runs, because a click may rebuild the rack and delete the button that owns
    // the function.
    auto run = clickOf (button);
    run(); // an empty one throws std::bad_function_call, which ends the phases
}

// Gives 0 past the end, so a serial of 0 stands for no effect. The index must not be negative, as
// only the upper end is tested.
inline std::uint64_t serialOf (const ChainSnapshot& s, int i) { return i < (int)s.effects.size() ? s.effects[(size_t)i].nodeSerial : 0; }

using Window = selftest::SuiteWindow;

/** The record a race worker works on: it rebinds the race lane and adds two placeholders. */
struct RaceWorker
{
    // The worker signals ready and finished, the main thread signals go. A WaitableEvent keeps a
    // signal sent before the wait begins, so neither side has to arrive first.
    juce::WaitableEvent ready, go, finished;
    std::atomic<bool> result { false };
    // Not owned: the engine must outlive the worker, even one that was detached.
    AudioEngine* engine = nullptr;
    MusicApplication application;
    VstLibrary::Entry placeholder;
};

inline void raceWorkerBody (RaceWorker& w)
{
    w.ready.signal();
    // If go does not come in time the engine is not touched. In that case, and when the binding is
    // refused, result keeps its initial false.
    if (w.go.wait (barrierWaitMs) && w.engine->setApplicationSource (raceLane, w.application))
    {
        auto& host = w.engine->getVstHost();
        // A missing module is decided before any instantiation, so nothing waits on the message thread.
        const bool added = host.addEffect (raceChain, w.placeholder.description, w.placeholder.classUid).wasOk()
                           && host.addEffect (raceChain, w.placeholder.description, w.placeholder.classUid).wasOk();
        w.result.store (added);
    }
    // Signalled on both paths, so a failed rebind is reported at once instead of looking like a
    // stuck worker.
    w.finished.signal();
}

class EffectsUiSuite
{
public:
    EffectsUiSuite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens);

    void runPhases();

    void tearDown();

    int finish();

private:
    // Set-up and probes -----------------------------------------------------------------------
    void setUp();

    // These accessors dereference what ui holds, so they may be used only once the window has been
    // built.
    AudioEngine& engine() const { return *ui.engine; }
    MainComponent& main() const { return *ui.main; }
    VstHost& host() const { return ui.engine->getVstHost(); }
    EmbeddedRack& effects() const;
    juce::TextButton& modeButton (bool vst3) const { return ui.control<juce::TextButton> (vst3 ? "vst3" : "builtIn"); }

    bool waitForMainWindowSettled();

    bool isIsolatedAndHeld() const;

    bool workingPresetIsVst3() const;

    int requestedVocalMode() const { return engine().getVocalProcessingMode().mode; }

    juce::AudioPluginInstance* instanceOf (int chain, int k) const;

    VstHost::Node* nodeOf (int chain, int k) const;

    juce::Component& blocksContent() const;

    juce::Component* blockCard (int row) const;

    bool visibleBlocksMatch (int chain, int count);

    void clickBlockAction (int row, const juce::String& text);

    void selectAppOwner (const juce::String& displayName);

    void openReturnFxFromStrip (int i);

    void clickTab (juce::TextButton& tab);
    void clickVocalTab() { clickTab (effects().getVocalTab()); }
    void clickAppTab (int slot) { clickTab (effects().getAppTab (slot)); }
    void clickReturnTab (int slot) { clickTab (effects().getReturnTab (slot)); }

    // Returns the chain's state as text, which lets the phases compare whole owners with a plain
    // string equality.
    juce::String captureOwnerChain (int chain);

    void setOwnerParameter (int chain, int index, const juce::String& name, float value);

    static juce::String gainText (GainWord& word);

    /** Equal texts exactly when no mute, level or route value of the live mixer changed. */
    juce::String routingFingerprint() const;

    void writeLayoutSnapshot (const juce::String& name);

    // Adds to whichever owner the rack shows, so the owner has to be selected first. The rack
    // pointer is null until ownersInOneRack has switched Vocal to VST3.
    void addFixture() { rack->addChosenEntry (fixture); }

    bool builtInViewShown() const;

    /** Block 0 dragged behind the card the point lies on, as the rack's own drag start and
        the drag-and-drop container would deliver it. */
    juce::DragAndDropTarget::SourceDetails prepareDrag (bool behindSecond);

    // Phase B ---------------------------------------------------------------------------------
    void ownersInOneRack();

    void emptyChainLayout();

    // Written in phase B, reloaded there, and used again in phase F as the file of a stale load.
    juce::File chainFile() const { return folder.getChildFile ("edge-chain.xml"); }

    // Phase C ---------------------------------------------------------------------------------
    void ownerSwitching();

    // Phase D ---------------------------------------------------------------------------------
    static bool titleContains (juce::Component* c, const juce::String& word);

    void placeholdersAndLifecycle();

    // Phase E ---------------------------------------------------------------------------------
    void ownerScreenshots();

    // Phase F ---------------------------------------------------------------------------------
    void runWorkerBarrier (const MusicApplication& application);

    ChainSnapshot takeRaceSnapshot();

    static bool unchanged (const ChainSnapshot& before, const ChainSnapshot& after);

    void addRaceEvidence (const juce::String& action, const EffectToken& token, const ChainSnapshot& before, const ChainSnapshot& after,
                          std::uint64_t recipient);

    void expectStaleActionRefused (const juce::String& name, const EffectToken& token, const ChainSnapshot& before,
                                   const std::function<void()>& action);

    // The serial of the first effect as the rack displays it, while serialOf reads a host
    // snapshot. The race compares the two to see whether the display is behind.
    std::uint64_t shownSerial (VstRackPanel& r) const { return r.getEffectToken (0).token.nodeSerial; }

    // A missing button gives an empty function, and running that throws, so a lookup that failed
    // cannot pass for a refused action.
    std::function<void()> actionOf (VstRackPanel::ActionButton* b) const { return b != nullptr ? b->action : nullptr; }

    void rebindRace();

    // References only: the run and its log must outlive the suite.
    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File folder;
    juce::String pluginPath;
    juce::Array<juce::var> layouts, evidence;
    Window ui;
    // Members are destroyed in reverse order, so these windows go before ui and the engine that
    // their racks refer to.
    std::unique_ptr<juce::DocumentWindow> window, raceWindow;
    std::unique_ptr<juce::VST3PluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> types;
    VstLibrary::Entry fixture, missingEntry, placeholderEntry;
    // Not owned; it points at the rack inside the main window and goes stale with it.
    VstRackPanel* rack = nullptr;
    std::unique_ptr<ExclusiveProjectDocument> reloaded;
    int mostSettleTicks = 0;
    bool workerStuck = false;

    // Plug-in addresses owned by the host and used to recognise an instance again. A chain load
    // may replace instances, so they have to be read anew after one.
    juce::AudioPluginInstance *vocalInstance = nullptr, *appAInstance2 = nullptr, *appBInstance = nullptr, *returnAInstance = nullptr;
    bool vocalPayloadKind = false;
    // The captured chain states of Vocal, App A, App B and the first Return, then the routing
    // fingerprint. An edit that is meant to last must come with a new capture, or later
    // comparisons fail.
    juce::String V0, A0, B0, R0, F0;
};
} // namespace rvl::effectsui
