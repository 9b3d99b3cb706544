/*
 * Runs the effects-section self-test against a real main window and writes its results. The entry
 * function hands a policy to the shared suite runner, which supplies the run object; the suite
 * then goes through its phases, tears the window down and reports. Phases share one set of members
 * (the window set, the rack pointer, captured instances, collected layouts), so each starts from
 * what the one before it left. The probes here refresh the rack by calling its timer callback
 * directly, then compare what it shows with the host's own chains. Results are gathered along the
 * way because the window is gone by the time they are written.
 */
#include "selfcheck/EffectsUiSelfTest.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/ReturnsAndRack.h"

#include "selfcheck/EffectsUiSuite.h"
#include "ui/main/VoicePage.h"

/*  Implementation notes
    Everything runs on the message thread but the race workers, which the message thread
    waits for in join. The engine never starts: no device, no block rendered. The suite
    drives the window through its controls' own callbacks; a rack action button runs its
    action (the click of such a button runs nothing else), any other button its onClick.
    A missing onClick or action fails its availability check before a click is tried.
    The phases live in EffectsUiSelfTest*.cpp; this file holds the entry, the set-up, the probes
    and the result. */

namespace rvl
{
namespace
{
// The static is built once, on the first call, so the reference handed to the runner stays valid
// for the rest of the process.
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
        // A failed check and an unwritten result file stay distinguishable by exit code: 1 and 2.
        p.failedCheckExitCode = 1;
        p.failedWriteExitCode = 2;
        p.secondRun = selftest::SecondRun::suiteDecides; // fails at "owners.rvlp"
        return p;
    }();
    return policy;
}
} // namespace

namespace effectsui
{
// Keeps references into the run, which must therefore outlive the suite. No window is made here;
// that waits for setUp, so a failure while building it happens inside the phases.
EffectsUiSuite::EffectsUiSuite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens)
    : run (suiteRun)
    , log (suiteRun.getLog())
    , folder (suiteRun.getReportFolder())
    , pluginPath (selftest::absolutePathArgument (tokens, "--plugin"))
{
}

// The order matters. The lifecycle phase expects two blocks for the first application and one for
// the second, and the screenshots expect the chains that phase has reloaded.
void EffectsUiSuite::runPhases()
{
    setUp();
    ownersInOneRack();
    ownerSwitching();
    placeholdersAndLifecycle();
    ownerScreenshots();
    rebindRace();
}

// Called once the phases have returned, however far they got, hence the null tests on the main
// component and the window.
void EffectsUiSuite::tearDown()
{
    // release() gives up ownership without running destructors, so these objects are leaked on
    // purpose. The pointers are null afterwards, and the resets and null tests below pass over
    // them.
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
        ui.main->getProjectSession().getProjectState().closeConfirmed = true;
    // The window does not own its content, so the main component is detached and the window
    // destroyed before ui.reset() frees that component. In the other order the window would hold a
    // dangling pointer.
    if (window != nullptr)
        window->clearContentComponent();
    window.reset();
    ui.reset();
    // Ends whatever is still modal, then pumps so that pending messages are delivered while the
    // message loop is still in use.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    run.pump (20);
}

int EffectsUiSuite::finish()
{
    auto results = run.startResults();
    // The var and this pointer share one reference-counted object, so properties set through the
    // pointer appear in the results passed to finish.
    auto* object = results.getDynamicObject();
    object->setProperty ("checks", log.getChecks());
    object->setProperty ("layouts", layouts);
    object->setProperty ("rvl04Instances", evidence);
    object->setProperty ("scope", scope);
    return run.finish (results);
}

void EffectsUiSuite::setUp()
{
    ui = Window::make (folder, "host", "settings.xml");
    ui.main->setDarkTheme (false); // the first snapshots are the light theme's
    ui.main->setSize (1280, 800);
    window = std::make_unique<juce::DocumentWindow> ("Offline Effects UI", lightPalette().window, 0, true);
    // The content is not owned, and true makes the window fit it. The main component therefore
    // gets its 1280 by 800 size first.
    window->setContentNonOwned (ui.main.get(), true);
    window->setVisible (true);
}

// Fetches the rack section afresh on each call and throws when there is none, so callers can chain
// on the result without a null test.
EmbeddedRack& EffectsUiSuite::effects() const
{
    auto* e = main().getReturnsAndRack().getEmbeddedRack();
    if (e == nullptr)
        throw std::runtime_error ("The main window has no effects section");
    return *e;
}

// Settled means that no application slot is busy; the scan stops at the first busy one. A false
// return means the wait ended without reaching that state, and the caller decides whether this
// fails a check.
bool EffectsUiSuite::waitForMainWindowSettled()
{
    const auto outcome = ui.settle (settleRounds, 2.0, run.getPolicy().pump,
                                    [this]
                                    {
                                        for (int k = 0; k < CapturedAppsSection::numSlots; ++k)
                                            if (ui.apps().isBusy (k))
                                                return false;
                                        return true;
                                    });
    // Keeps the longest wait, including one that did not settle. Waits of 3, 11 and 5 ticks leave
    // 11, which the screenshot phase prints.
    mostSettleTicks = juce::jmax (mostSettleTicks, outcome.ticks);
    return outcome.settled;
}

// Needs three separate signs: a closed device, a held status and the routing text. The sentence is
// matched literally, so rewording describeRouting makes this false.
bool EffectsUiSuite::isIsolatedAndHeld() const
{
    return ! engine().isDeviceOpen() && isStatusHeld (engine().getStatus()) && engine().describeRouting().contains ("No audio stream is open.");
}

bool EffectsUiSuite::workingPresetIsVst3() const
{
    const auto& session = main().getProjectSession().getProjectState().presetSession;
    return session != nullptr && session->working.payload.isVst3();
}

// Null has two meanings: no node at index k, or a node whose plugin has no instance, as with a
// placeholder. Use nodeOf to tell them apart. k must not be negative, since just the upper bound
// is tested.
juce::AudioPluginInstance* EffectsUiSuite::instanceOf (int chain, int k) const
{
    auto& nodes = host().getChainNodes (chain);
    return k < (int)nodes.size() ? nodes[(size_t)k]->instance.get() : nullptr;
}

// The chain keeps ownership, so the pointer is good only while the node stays in the chain. Fetch
// it again after a rack action that may remove the node.
VstHost::Node* EffectsUiSuite::nodeOf (int chain, int k) const
{
    auto& nodes = host().getChainNodes (chain);
    return k < (int)nodes.size() ? nodes[(size_t)k].get() : nullptr;
}

juce::Component& EffectsUiSuite::blocksContent() const
{
    auto* content = rack->getCardViewport().getViewedComponent();
    if (content == nullptr)
        throw std::runtime_error ("The rack's blocks viewport shows nothing");
    return *content;
}

// row is a child index, not a count of visible blocks: the content may hold hidden spare cards
// past the last block, and those are returned too.
juce::Component* EffectsUiSuite::blockCard (int row) const
{
    auto& content = blocksContent();
    return row < content.getNumChildComponents() ? content.getChildComponent (row) : nullptr;
}

// True when the rack shows this chain with exactly count blocks in host order. With count 2 and
// three child cards, cards 0 and 1 must be visible and carry the row IDs of nodes 0 and 1, while
// card 2 must be hidden. With count 0 the viewport itself must be hidden.
bool EffectsUiSuite::visibleBlocksMatch (int chain, int count)
{
    // Brings the rack up to date at once, so the probe does not depend on when its timer next
    // fires.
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
            // The index is tested against the node list before the node is read. Comparing IDs
            // position by position also catches blocks shown in the wrong order.
            if (! card->isVisible() || card->getHeight() < 62 || i >= (int)nodes.size() || card->getComponentID() != nodes[(size_t)i]->rowId
                || ! content.getLocalBounds().contains (card->getBounds()))
                return false;
        }
        else if (card->isVisible())
            return false;
    }
    // The loop visits existing cards only. With one card and count 2 it finds nothing wrong, and
    // this comparison is what rejects the missing second card.
    return content.getNumChildComponents() >= count;
}

void EffectsUiSuite::clickBlockAction (int row, const juce::String& text)
{
    auto* button = findVisibleTextButton (blockCard (row), text);
    selftest::requireCheck (log, "Visible block action is available: " + text, isClickable (button));
    click (*button);
}

// Finds the application's card by its title, depth first, taking the first match and skipping
// hidden branches. The button is looked up by its longer name but must display just "FX".
void EffectsUiSuite::selectAppOwner (const juce::String& displayName)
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

void EffectsUiSuite::openReturnFxFromStrip (int i)
{
    auto* fx = findVisibleTextButton (&ui.returns().getStrip (i), "Open Return FX");
    selftest::requireCheck (log, "Return strip exposes its FX action", isClickable (fx));
    click (*fx);
}

// Calls the callback directly, so the button's own toggling and its listeners do not run; whatever
// the tab does must come from onClick.
void EffectsUiSuite::clickTab (juce::TextButton& tab)
{
    if (! tab.onClick)
        throw std::bad_function_call();
    tab.onClick();
}

// The exported text is never parsed here. Phases compare whole strings, so one changed character
// counts as a changed owner state.
juce::String EffectsUiSuite::captureOwnerChain (int chain)
{
    juce::String text;
    selftest::requireCheck (log, "Capture opaque selected-owner chain", host().exportChainXml (chain, text).wasOk());
    return text;
}

// Sets the first parameter whose name, cut to 80 characters, equals the given one. value is JUCE's
// normalised range, 0 to 1. The found flag catches a call that succeeds on a plugin without such a
// parameter.
void EffectsUiSuite::setOwnerParameter (int chain, int index, const juce::String& name, float value)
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

// Loads the word once, so gain and mute belong to the same moment. A gain of 0.5 that is muted
// gives ";0.500000000:1": the mute does not hide the level.
juce::String EffectsUiSuite::gainText (GainWord& word)
{
    const auto w = word.load();
    return ";" + juce::String (gainOf (w), 9) + ":" + juce::String (isGainMuted (w) ? 1 : 0);
}

// Flattens the routing state into one string for before-and-after comparison. The words are loaded
// one by one, not as a single snapshot, so equality means something only while nothing else is
// changing them.
juce::String EffectsUiSuite::routingFingerprint() const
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

void EffectsUiSuite::writeLayoutSnapshot (const juce::String& name)
{
    // Scrolls the page back to its top so that earlier scrolling cannot change the picture.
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
    // Measures the track the look-and-feel lays out rather than the whole slider. A missing fader
    // is recorded as 0 and fails nothing here.
    record->setProperty ("faderTrack", fader != nullptr ? fader->getLookAndFeel().getSliderLayout (*fader).sliderBounds.getHeight() : 0);
    auto* media = main().findControl ("mediaCanvas");
    record->setProperty ("sidebarWidth", media != nullptr ? Window::viewportOf (*media).getWidth() : 0);
    // The var takes over the reference-counted record, so the raw pointer needs no delete.
    layouts.add (juce::var (record));
}

bool EffectsUiSuite::builtInViewShown() const
{
    auto* view = main().getVoicePage().getVoiceEffectsView();
    return view != nullptr && view->isVisible() && countRotaryControls (*view) == 6;
}

// Builds the details a drop target would receive when the first block is dragged. The drag is
// noted on the rack first, with that block's current token.
juce::DragAndDropTarget::SourceDetails EffectsUiSuite::prepareDrag (bool behindSecond)
{
    auto* card0 = blockCard (0);
    auto* card1 = blockCard (1);
    if (card0 == nullptr || (behindSecond && card1 == nullptr))
        throw std::runtime_error ("The rack shows fewer blocks than the drag needs");
    rack->noteDragStart (rack->getEffectToken (0));
    const auto viewport = rack->getCardViewport().getPosition();
    // The drop point is two pixels inside the second card's right edge, or 20 pixels into the
    // viewport. With the viewport at x 10 and the card at 300, 280 wide, that is 588, otherwise
    // 30. Card positions are relative to the content, so this assumes an unscrolled viewport.
    const juce::Point<int> point (viewport.x + (behindSecond ? card1->getX() + card1->getWidth() - 2 : 20), viewport.y + 12);
    return juce::DragAndDropTarget::SourceDetails (card0->getComponentID(), card0, point);
}
} // namespace effectsui

int runEffectsUiSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (effectsUiPolicy(), tokens, [&tokens] (selftest::SuiteRun& run)
                               {
                                   effectsui::EffectsUiSuite suite (run, tokens);
                                   run.runPhases ([&suite]
                                                  {
                                                      suite.runPhases();
                                                  });
                                   // Teardown stands outside runPhases, so it follows whether or
                                   // not the phases completed, and finish reads only what the
                                   // suite has collected.
                                   suite.tearDown();
                                   return suite.finish();
                               });
}
} // namespace rvl
