/*
 * Drives VstRackPanel through its buttons, rows and cards and checks the outcome in the host's
 * chains, the panel's snapshot and the status text. Tests fill chains through the host, build a
 * rack over them and run the message loop after a click, since triggerClick is delivered later.
 * Several cases hold on to a button's action across a chain change, to check that an outdated
 * action alters nothing or that a press keeps its own target.
 */
#include "ui/rack/tests/RackTestSupport.h"

#include "ui/rack/EditorWindow.h"
#include "ui/rack/PluginBrowser.h"

using rvl::VstRackPanel;
using Mode = rvl::VstRackPanel::Mode;

namespace
{
// Compared word for word with the host's status text.
const juce::String chainChanged = "Effect chain changed. Review the rack and try again.";

struct Rack : rvl::test::RackTest
{
    // Takes a new snapshot from the host instead of asking a rack, so a test sees the chain itself
    // even when a rack still shows older contents.
    juce::StringArray names (int chain)
    {
        juce::StringArray out;
        rvl::ChainSnapshot s;
        EXPECT_TRUE (host().getChainSnapshot (chain, s));
        for (auto& e : s.effects)
            out.add (e.name);
        return out;
    }

    // triggerClick only posts the click, so the message loop has to run before its result can be
    // checked. A missing button ends this helper, not the calling test.
    static void click (VstRackPanel& rack, const juce::String& name)
    {
        auto* b = rack.findActionButton (name);
        ASSERT_NE (b, nullptr) << name;
        b->triggerClick();
        flush();
    }

    // Runs the message loop for 5 ms; whatever a click sets off has to be done in that time for
    // the next check to see it.
    static void flush() { juce::MessageManager::getInstance()->runDispatchLoopUntil (5); }
};
} // namespace

TEST_F (Rack, addsRemovesMovesAndBypassesThroughTheHostWithTheTokensOfWhatItShows)
{
    add (0, "RvlGain");
    add (0, "RvlLatency");
    add (0, "RvlParams");
    auto rack = makeRack (Mode::fullWindow);
    ASSERT_EQ (rack->getNumRows(), 3);

    // Gain moves from row 0 to row 1, and the selection goes with it. The Bypass and Remove clicks
    // that follow therefore act on Gain without selecting it again.
    rack->selectRow (0, false);
    click (*rack, "Move Down");
    EXPECT_EQ (names (0), juce::StringArray ({ "RvlLatency", "RvlGain", "RvlParams" }));
    EXPECT_EQ (rack->getSelectedRow(), 1) << "the moved effect stays selected";

    click (*rack, "Bypass");
    EXPECT_TRUE (rack->getSnapshot()->effects[1].bypassed);
    EXPECT_EQ (rack->findActionButton ("Bypass")->getButtonText(), "Enable");
    click (*rack, "Bypass");
    EXPECT_FALSE (rack->getSnapshot()->effects[1].bypassed);

    click (*rack, "Remove");
    EXPECT_EQ (names (0), juce::StringArray ({ "RvlLatency", "RvlParams" }));
    EXPECT_EQ (host().getStatusText(), "Ready");

    // Two effects remain, so row 0 has nothing above it and row 1 nothing below it.
    rack->selectRow (0, false);
    EXPECT_FALSE (rack->findActionButton ("Move Up")->isEnabled());
    EXPECT_TRUE (rack->findActionButton ("Move Down")->isEnabled());
    rack->selectRow (1, false);
    EXPECT_FALSE (rack->findActionButton ("Move Down")->isEnabled());
    // Goes past the disabled button: row 1 plus 1 is 2, which lies outside a chain of two.
    rack->moveEffectBy (rack->getEffectToken (1), +1, rack->getViewGeneration());
    EXPECT_EQ (names (0), juce::StringArray ({ "RvlLatency", "RvlParams" })) << "a delta outside the chain does nothing";
}

TEST_F (Rack, anActionOfASecondRackOnTheSameChainIsRefusedAfterTheFirstChangedIt)
{
    add (0, "RvlGain");
    add (0, "RvlParams");
    auto first = makeRack (Mode::fullWindow);
    auto second = makeRack (Mode::fullWindow);
    second->selectRow (0, false);
    auto* remove = second->findActionButton ("Remove");
    // Copied while the second rack still shows the chain as it was. The button may receive a newer
    // action later, but the copy keeps the old token.
    const auto builtBefore = remove->action;

    first->selectRow (1, false);
    click (*first, "Move Up");
    ASSERT_EQ (names (0), juce::StringArray ({ "RvlParams", "RvlGain" })) << host().getStatusText();
    ASSERT_TRUE (builtBefore);
    builtBefore();
    EXPECT_EQ (host().getStatusText(), chainChanged);
    EXPECT_EQ (names (0), juce::StringArray ({ "RvlParams", "RvlGain" }));
    EXPECT_EQ (second->getSnapshot()->token.revision, first->getSnapshot()->token.revision) << "the refused rack refreshed";
}

TEST_F (Rack, refusesTheThirteenthEffectAndRemovalWhileLive)
{
    // Twelve effects fill the chain, so the button must be disabled and one more entry refused.
    for (int i = 0; i < 12; ++i)
        add (1, "RvlGain");
    // The chain argument stays at its default 0, yet the twelve rows expected below are those of
    // chain 1: the stream window takes its chain from the mode.
    auto rack = makeRack (Mode::streamWindow);
    EXPECT_FALSE (rack->findActionButton ("Add Effect")->isEnabled());
    rvl::VstLibrary::Entry entry;
    entry.description = rvl::test::describeFixture ("RvlGain");
    // Reaches the limit check behind the disabled button.
    rack->addChosenEntry (entry);
    EXPECT_EQ (host().getStatusText(), "Maximum 12 effects per chain");
    EXPECT_EQ (rack->getNumRows(), 12);

    // The flag lives outside the fixture, so it is cleared right after the click, or later tests
    // would run locked. A failed assertion inside click returns only from click, so the reset
    // still runs.
    rvl::liveModeFlag() = true;
    rack->selectRow (3, false);
    click (*rack, "Remove");
    rvl::liveModeFlag() = false;
    EXPECT_EQ (host().getStatusText(), "Locked while Live is on. Turn Live off first.");
    EXPECT_EQ (rack->getNumRows(), 12);
}

TEST_F (Rack, aFaultedOrMissingEffectKeepsOnlyTheActionsThatStillMakeSense)
{
    // The missing effect is row 0 of chain 0 and row 1 of chain 6, so the same fault is seen once
    // from the Voice chain and once from an insert lane.
    host().addEffect (0, rvl::test::describeMissingModule (folder), {});
    add (6, "RvlGain");
    host().addEffect (6, rvl::test::describeMissingModule (folder), {});
    auto rack = makeRack (Mode::fullWindow);
    rack->selectRow (0, false);
    EXPECT_FALSE (rack->findActionButton ("Open Editor")->isEnabled());
    EXPECT_TRUE (rack->findActionButton ("Remove")->isEnabled());
    EXPECT_TRUE (rack->findActionButton ("Retry Missing")->isEnabled());

    // A row owned by the test and filled by configureEffectRow shows status and buttons without a
    // search for the row inside the list.
    rvl::VstRackPanel::EffectRow row (false);
    rack->configureEffectRow (row, 0, true);
    EXPECT_EQ (row.status, "Missing");
    EXPECT_FALSE (row.bypass.isEnabled()) << "the Voice chain cannot bypass an effect it cannot run";
    EXPECT_FALSE (row.editor.isEnabled());
    EXPECT_TRUE (row.remove.isEnabled());

    auto app = makeRack (Mode::embedded, 6);
    app->selectRow (1, false);
    EXPECT_TRUE (app->findActionButton ("Bypass")->isEnabled()) << "an insert lane may bypass a missing effect";
    EXPECT_TRUE (app->getCard (1)->bypass.isEnabled());
    EXPECT_FALSE (app->getCard (1)->editor.isEnabled());
    EXPECT_EQ (app->getCard (1)->status, "Missing");
}

TEST_F (Rack, switchingFromVocalToStreamInvalidatesClosuresBuiltBefore)
{
    add (0, "RvlGain");
    add (1, "RvlGain");
    auto rack = makeRack (Mode::fullWindow);
    rack->selectRow (0, false);
    // This copy was built for chain 0. After the switch to chain 1 it must remove nothing from
    // either, hence one effect left in each.
    const auto remove = rack->findActionButton ("Remove")->action;
    rack->getStreamButton().triggerClick();
    flush();
    EXPECT_EQ (rack->getShownChain(), 1);
    remove();
    EXPECT_EQ (names (0).size(), 1);
    EXPECT_EQ (names (1).size(), 1);
}

TEST_F (Rack, aClickPressedBeforeARefreshRunsTheActionThatWasCurrentAtThePress)
{
    add (0, "RvlGain");
    add (0, "RvlParams");
    auto rack = makeRack (Mode::fullWindow);
    rack->selectRow (0, false);
    auto* bypass = rack->findActionButton ("Bypass");
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    const auto at = bypass->getLocalBounds().getCentre().toFloat();
    const auto now = juce::Time::getCurrentTime();
    // A hand-made press at the button's centre, passed straight to mouseDown, leaves room for a
    // refresh between press and release.
    const juce::MouseEvent down (source, at, juce::ModifierKeys::leftButtonModifier, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, bypass,
                                 bypass, now, at, now, 1, false);
    bypass->mouseDown (down);
    rack->selectRow (1, false); // the refresh replaces the action with one for row 1
    bypass->inClick = true; // as while the button handles the release
    bypass->triggerClick();
    flush();
    // Set by hand above, so it is reset by hand once the queued click has been delivered.
    bypass->inClick = false;
    EXPECT_TRUE (rack->getSnapshot()->effects[0].bypassed) << "the press chose row 0";
    EXPECT_FALSE (rack->getSnapshot()->effects[1].bypassed);
}

// A rack window that goes away writes the legacy default chains as they stand, but only in
// Legacy Combined mode and never from the main window's embedded rack.
TEST_F (Rack, destroyingARackWindowInLegacyCombinedModeSavesTheLegacyDefaultChains)
{
    struct Case
    {
        const char* name;
        Mode mode;
        rvl::VocalMode workflow;
        // Whether both chain files must exist once the rack is gone.
        bool saved;
    };
    const Case cases[] = {
        { "stream window, Legacy Combined", Mode::streamWindow, rvl::VocalMode::legacyCombined, true },
        { "full window, Legacy Combined", Mode::fullWindow, rvl::VocalMode::legacyCombined, true },
        { "embedded rack, Legacy Combined", Mode::embedded, rvl::VocalMode::legacyCombined, false },
        { "stream window, Built-in", Mode::streamWindow, rvl::VocalMode::builtIn, false },
    };
    const auto vocal = folder.getChildFile ("Vst/vocal.xml"), stream = folder.getChildFile ("Vst/stream.xml");
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Files left by an earlier case would otherwise count for this one.
        vocal.deleteFile();
        stream.deleteFile();
        ASSERT_TRUE (engine->activateVocalWhileStopped ((std::uint32_t)c.workflow, nullptr).wasOk());
        ASSERT_TRUE (host().clearChain (rvl::voiceChain).wasOk());
        ASSERT_TRUE (host().clearChain (rvl::streamChain).wasOk());
        add (rvl::voiceChain, "RvlGain");
        add (rvl::streamChain, "RvlParams");

        auto rack = makeRack (c.mode);
        EXPECT_FALSE (vocal.exists()) << "a change made past the rack saves nothing by itself";
        // Destroying the rack is the act under test; both files are looked for only afterwards.
        rack.reset();
        EXPECT_EQ (vocal.existsAsFile(), c.saved);
        EXPECT_EQ (stream.existsAsFile(), c.saved);
        if (c.saved)
        {
            EXPECT_TRUE (vocal.loadFileAsString().contains ("RvlGain"));
            EXPECT_TRUE (stream.loadFileAsString().contains ("RvlParams"));
        }
    }
}

// An effect whose load killed an earlier run is shown off, not broken, and its Enable
// button is how the user loads it again.
TEST_F (Rack, anEffectHeldOffAfterACrashReadsOffAndItsEnableLoadsIt)
{
    add (rvl::streamChain, "RvlGain");
    add (rvl::streamChain, "RvlParams");
    // The chain is saved first and loaded back once the marker names RvlParams. That makes row 1
    // the held effect, while row 0 merely stays unloaded.
    const auto chainFile = folder.getChildFile ("stream-chain.xml");
    ASSERT_TRUE (host().saveChainToFile (rvl::streamChain, chainFile).wasOk());
    const auto marker = host().getLoadingMarkerFile();
    ASSERT_TRUE (marker.replaceWithText (rvl::test::describeFixture ("RvlParams").fileOrIdentifier)); // as a crash left it
    ASSERT_TRUE (host().loadChainFromFile (rvl::streamChain, chainFile, true).wasOk());

    auto rack = makeRack (Mode::streamWindow, rvl::streamChain);
    rvl::VstRackPanel::EffectRow gain (false), held (false);
    rack->configureEffectRow (gain, 0, false);
    rack->configureEffectRow (held, 1, true);
    EXPECT_EQ (gain.status, "Unavailable") << "recovery mode keeps the others unloaded";
    EXPECT_EQ (held.status, "Off");
    EXPECT_FALSE (held.unusable) << "drawn like a bypassed effect, not in the danger colour";
    EXPECT_TRUE (held.bypass.isEnabled());
    EXPECT_EQ (held.bypass.getButtonText(), "Enable");
    EXPECT_FALSE (held.editor.isEnabled());
    for (const bool vietnamese : { false, true })
        for (const bool dark : { true, false })
        {
            // Language and theme are set before refreshChain, so each of the four pictures shows a
            // rack refreshed under its own pair.
            const rvl::test::ScopedUiLanguage uiLanguage (vietnamese);
            rack->applyTheme (dark);
            rack->refreshChain();
            savePng (render (*rack), juce::String ("stream-rack-held-after-crash-") + (vietnamese ? "vi" : "en") + (dark ? "-dark" : "-light") + ".png");
        }

    // This row was never placed in the rack's list, but its button carries the action that
    // configureEffectRow gave it, so the click still reaches the host.
    held.bypass.triggerClick();
    flush();
    rvl::ChainSnapshot s;
    ASSERT_TRUE (host().getChainSnapshot (rvl::streamChain, s));
    EXPECT_TRUE (s.effects[1].loaded) << host().getStatusText();
    EXPECT_FALSE (s.effects[1].bypassed);
    EXPECT_FALSE (s.effects[1].heldAfterCrash);
    EXPECT_FALSE (marker.exists()) << "the marker goes once the user turned it on";
    EXPECT_FALSE (s.effects[0].loaded) << "turning one on loads nothing else";
}
