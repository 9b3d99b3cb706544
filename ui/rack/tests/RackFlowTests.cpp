/*
 * Drives a rack panel and the effect host behind it through card drops, chain files, retry, the
 * plugin browser and library indexing. A test builds its rack with makeRack, acts through the
 * panel or directly on host(), then reads the snapshot, the status text or a callback. A change
 * made on host() behind an existing rack needs refreshChain() before the rack shows it. Several
 * tests keep a row id, token or target from before a change and use it afterwards, to prove that
 * the rack refuses requests made against an outdated view.
 */
#include "ui/rack/tests/RackTestSupport.h"

#include "plugins/tests/LibraryTestSupport.h"
#include "tests/support/EngineTestSupport.h"
#include "ui/rack/PluginBrowser.h"

using rvl::VstRackPanel;
using Mode = rvl::VstRackPanel::Mode;

namespace
{
struct Flow : rvl::test::RackTest
{
    // Builds the entry by hand, without an indexing run, so available has to be set here.
    rvl::VstLibrary::Entry entryFor (const juce::String& fixture)
    {
        rvl::VstLibrary::Entry e;
        e.description = rvl::test::describeFixture (fixture);
        e.key = "vst3|" + fixture;
        e.available = true;
        return e;
    }
};
} // namespace

TEST_F (Flow, theDropIndexFollowsTheCardPitchAndADropMovesToTheRightPlace)
{
    for (auto name : { "RvlGain", "RvlLatency", "RvlParams" })
        add (3, name);
    auto rack = makeRack (Mode::embedded, 3, 800, 160);
    rack->setChain (3, "Return 2", true);
    auto& viewport = rack->getCardViewport();
    // Points are in the rack's own coordinates, so the viewport's position has to be added; y lies
    // 20 pixels inside its top edge.
    const int x0 = viewport.getX(), y = viewport.getY() + 20;

    struct Case
    {
        int x;
        int expected;
    };
    // The result is an insertion slot, not a card: the steps at 72 and 212 are 140 apart, and x0 +
    // 700 gives 3, the slot behind the last of the three cards.
    const Case cases[] = { { x0 + 0, 0 }, { x0 + 71, 0 }, { x0 + 72, 1 }, { x0 + 211, 1 }, { x0 + 212, 2 }, { x0 + 700, 3 } };
    for (const auto& c : cases)
        EXPECT_EQ (rack->cardIndexAt ({ c.x, y }), c.expected) << c.x - x0;
    // The x would be valid, but a point below the viewport is no drop target.
    EXPECT_EQ (rack->cardIndexAt ({ x0 + 10, viewport.getBottom() + 5 }), -1);

    // Starts at a value that is no chain, so the 3 checked below can only come from the callback.
    int notified = -1;
    rack->onReturnChainChanged = [&] (int chain)
    {
        notified = chain;
    };
    auto drag = [&] (int from)
    {
        // The effect token and the view generation are read at the moment of the drag, which is
        // what lets a later drop be recognised as stale. The mouse details are only filler.
        rack->beginCardDrag (rack->getEffectToken (from), rack->getViewGeneration(), { juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 0, 0, 0, 0, 0, rack->getCard (from), rack->getCard (from), juce::Time(), {}, juce::Time(), 1, false });
    };
    const auto before = rack->getSnapshot()->token.revision;
    drag (0);
    EXPECT_FALSE (rack->dropAt (1, rack->getSnapshot()->effects[0].rowId, rack->getCard (0))) << "just after itself";
    EXPECT_EQ (rack->getSnapshot()->token.revision, before);
    // Slot 3 is counted with the dragged card still in place. Gain, Latency, Params becomes
    // Latency, Params, Gain, so the card ends at index 2 and the selection follows it there.
    EXPECT_TRUE (rack->dropAt (3, rack->getSnapshot()->effects[0].rowId, rack->getCard (0)));
    ASSERT_EQ (rack->getSnapshot()->effects[2].name, "RvlGain");
    EXPECT_EQ (rack->getSelectedRow(), 2);
    EXPECT_EQ (notified, 3);

    // A drag taken before another change of the chain is stale at the drop.
    drag (0);
    // Read before the move below, so the id belongs to the same state as the drag.
    const auto staleId = rack->getSnapshot()->effects[0].rowId;
    ASSERT_TRUE (host().moveEffect (3, 1, 0).wasOk());
    rack->refreshChain();
    EXPECT_FALSE (rack->dropAt (3, staleId, rack->getCard (0)));
    EXPECT_EQ (host().getStatusText(), "Effect chain changed. Review the rack and try again.");
}

TEST_F (Flow, chainFilesRoundTripAndALoadIntoAReturnNotifiesItsOwner)
{
    add (2, "RvlGain");
    add (2, "RvlLatency");
    auto rack = makeRack (Mode::embedded, 2, 800, 160);
    rack->setChain (2, "Shared FX 1", true);
    int notified = 0;
    rack->onReturnChainChanged = [&] (int)
    {
        ++notified;
    };
    const auto file = folder.getChildFile ("return.xml");
    // Saving only reads the chain, so the revision must be the same afterwards and the owner must
    // not be notified.
    const auto revision = rack->getSnapshot()->token.revision;

    // The first argument picks the direction: true saves the shown chain, false loads the file
    // into it.
    rack->applyChainFileToShownChain (true, file);
    EXPECT_TRUE (file.existsAsFile());
    EXPECT_EQ (host().getStatusText(), "Chain saved");
    EXPECT_EQ (rack->getSnapshot()->token.revision, revision);
    EXPECT_EQ (notified, 0);

    // Emptied on the host directly. This does not notify the owner, so the count of 1 below comes
    // from the load alone.
    ASSERT_TRUE (host().clearChain (2).wasOk());
    rack->refreshChain();
    ASSERT_EQ (rack->getNumRows(), 0);
    rack->applyChainFileToShownChain (false, file);
    EXPECT_EQ (host().getStatusText(), "Ready");
    ASSERT_EQ (rack->getNumRows(), 2);
    EXPECT_EQ (rack->getSnapshot()->effects[1].name, "RvlLatency");
    EXPECT_TRUE (rack->getSnapshot()->effects[1].loaded);
    EXPECT_EQ (notified, 1);

    // A file chosen after the rack moved on is ignored.
    const auto token = rack->getShownChainToken();
    // The token still names the chain shown before. The load is refused as a whole: the new chain
    // stays empty and the count stays at 1.
    rack->setChain (3, "Shared FX 2", true);
    rack->applyChainFile (false, file, token);
    EXPECT_EQ (rack->getNumRows(), 0);
    EXPECT_EQ (notified, 1);
}

TEST_F (Flow, theChainMenuOffersRetryOnlyWhileAnEffectHasNoInstance)
{
    add (0, "RvlGain");
    auto rack = makeRack (Mode::inlineVoice, 0, 800, 300);
    // Builds a fresh menu on each call, because the enabled state depends on the chain as last
    // refreshed. Item 3 is the retry entry, the same id that handleChainMenuResult takes below.
    auto retryEnabled = [&]
    {
        const auto menu = rack->buildChainMenu();
        for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
            if (it.getItem().itemID == 3)
                return it.getItem().isEnabled;
        return false;
    };
    EXPECT_FALSE (retryEnabled());
    EXPECT_EQ (rack->getChainMenuButton().getButtonText(), "VST Chain...");
    // An effect whose module is missing still gets a row, but has no instance.
    host().addEffect (0, rvl::test::describeMissingModule (folder), {});
    rack->refreshChain();
    EXPECT_TRUE (retryEnabled());
    EXPECT_EQ (rack->getChainMenuButton().getButtonText(), "VST Chain / Retry...");

    rack->handleChainMenuResult (3, rack->getShownChainToken());
    // The module is still missing, so the retry fails again and must neither drop the row nor add
    // another.
    EXPECT_EQ (rack->getNumRows(), 2);
    EXPECT_FALSE (rack->getSnapshot()->effects[1].loaded);
    const auto stale = rack->getShownChainToken();
    rack->dismissWindows();
    rack->handleChainMenuResult (3, stale); // nothing: the generation moved on
}

TEST_F (Flow, theBrowserIsReusedForTheSameTokenRebuiltForANewOneAndAddsToThePendingTarget)
{
    auto rack = makeRack (Mode::fullWindow);
    rack->findActionButton ("Add Effect")->action();
    auto* first = rack->getBrowserWindow();
    ASSERT_NE (first, nullptr);
    EXPECT_TRUE (first->isVisible());
    // The button is looked up by a fixed name, while its visible text names the chain that the
    // pick goes to.
    EXPECT_EQ (first->getBrowser()->findButton ("Add to chain")->getButtonText(), "Add to Voice");
    rack->hidePluginBrowser();
    rack->findActionButton ("Add Effect")->action();
    // Nothing changed the chain in between, so the token is equal and the hidden window is shown
    // again.
    EXPECT_EQ (rack->getBrowserWindow(), first);

    // A pick that loads adds, marks it used and hides the browser.
    rack->addLibraryEntry (entryFor ("RvlGain"), *rack->getPendingAddTarget());
    EXPECT_EQ (rack->getNumRows(), 1);
    EXPECT_FALSE (first->isVisible());
    EXPECT_FALSE (rack->getPendingAddTarget().has_value());

    // The revision moved: a new window for the new token.
    rack->findActionButton ("Add Effect")->action();
    // The window is fetched again instead of going through first, since the new revision has it
    // rebuilt.
    EXPECT_TRUE (rack->getBrowserWindow()->isVisible());
    EXPECT_EQ (rack->getPendingAddTarget()->chain.revision, rack->getSnapshot()->token.revision);

    // A pick that fails to instantiate stays, keeps the browser and targets the new revision.
    auto missing = entryFor ("RvlGain");
    // Only the description is swapped; the entry still claims to be available, so the failure
    // comes from creating the instance.
    missing.description = rvl::test::describeMissingModule (folder);
    rack->addLibraryEntry (missing, *rack->getPendingAddTarget());
    EXPECT_EQ (rack->getNumRows(), 2);
    EXPECT_TRUE (rack->getBrowserWindow()->isVisible());
    // The failed row raised the revision too. Without a moved target the next pick from the open
    // browser would be stale.
    EXPECT_EQ (rack->getPendingAddTarget()->chain.revision, rack->getSnapshot()->token.revision);

    // Escape in the browser returns to the rack.
    rack->getBrowserWindow()->getBrowser()->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    EXPECT_FALSE (rack->getBrowserWindow()->isVisible());
    EXPECT_FALSE (rack->getPendingAddTarget().has_value());

    // Hiding the rack hides the browser and drops its target, so a late pick adds nothing.
    rack->findActionButton ("Add Effect")->action();
    ASSERT_TRUE (rack->getPendingAddTarget().has_value());
    // Copied out, because hiding the rack empties the optional.
    const auto target = *rack->getPendingAddTarget();
    rack->setVisible (false);
    EXPECT_FALSE (rack->getBrowserWindow()->isVisible());
    EXPECT_FALSE (rack->getPendingAddTarget().has_value());
    rack->setVisible (true);
    // The rack is visible again by now, so the refusal rests on the old target and not on
    // visibility.
    rack->addLibraryEntry (entryFor ("RvlGain"), target);
    EXPECT_EQ (rack->getNumRows(), 2) << "the target's generation is gone";
}

TEST_F (Flow, theStreamOnlyButtonShowsInVst3ModeAndTurnsStreamOnlyOff)
{
    add (0, "RvlGain");
    ASSERT_TRUE (host().setEffectStreamOnly (0, true).wasOk());
    auto rack = makeRack (Mode::inlineVoice, 0, 800, 300);
    // This row stands outside the rack's own list, so it has to be configured again after each
    // change.
    rvl::VstRackPanel::EffectRow row (false);
    rack->configureEffectRow (row, 0, false);
    EXPECT_FALSE (row.streamOnly.isVisible()) << "only in the VST3 vocal mode";

    const auto activated = engine->activateVocalWhileStopped (2, nullptr);
    ASSERT_TRUE (activated.wasOk()) << activated.getErrorMessage();
    rack->refreshChain();
    rack->configureEffectRow (row, 0, false);
    // The effect was stream-only before as well; activating the vocal is what brings the button
    // up.
    ASSERT_TRUE (row.streamOnly.isVisible());
    EXPECT_EQ (row.streamOnly.getTitle(), "RvlGain is heard on Stream only");
    row.streamOnly.action();
    EXPECT_FALSE (rack->getSnapshot()->effects[0].streamOnly) << host().getStatusText();
    rack->configureEffectRow (row, 0, false);
    EXPECT_FALSE (row.streamOnly.isVisible());
}

TEST_F (Flow, aRackBeingDestroyedCancelsOnlyAnIndexingRunItsOwnBrowserStarted)
{
    rvl::test::ScratchFolder scratch;
    auto plugins = scratch.child ("plugins");
    plugins.createDirectory();
    for (auto name : { "RvlGain", "RvlLatency", "RvlParams" })
        rvl::test::copyBundle (rvl::test::fixtureBundle (name), plugins, name);
    // Both racks share this library, and the local pointer keeps it alive after they are gone, so
    // its state can still be read at the end.
    auto library = std::make_shared<rvl::VstLibrary> (scratch.child ("scan-cache.xml"), false);
    library->setScannerExecutable (rvl::test::scannerHost());
    // Without default folders only the copied bundles are found, which keeps the final count
    // exact.
    library->setDefaultFolders ({});
    library->addCustomFolders ({ plugins.getFullPathName() });
    ASSERT_TRUE (rvl::test::runIndexingToEnd (*library));
    // A refresh takes indexed modules from the cache without a child and ends as soon as
    // its listing does: a module installed since makes it validate one, and that child
    // waits until it is cancelled, so the run cannot end of itself while the racks go.
    rvl::test::copyBundle (rvl::test::fixtureBundle ("RvlMono"), plugins, "RvlMono");
    library->setScannerFixture ("wait");

    auto starter = makeRack (Mode::fullWindow, 0, 800, 700, library);
    auto bystander = makeRack (Mode::streamWindow, 1, 800, 700, library);
    bystander->findActionButton ("Add Effect")->action(); // its own browser, idle
    starter->findActionButton ("Add Effect")->action();
    auto* browser = starter->getBrowserWindow()->getBrowser();
    browser->findButton ("Refresh library")->triggerClick(); // handled as a message of its own
    // The click is only posted. Going on before the run has started would leave nothing to cancel.
    ASSERT_TRUE (rvl::test::pumpUntil ([&]
                                       {
                                           return library->isIndexing();
                                       },
                                       10000));

    // The bystander has to go first, while the run is still alive; in the other order its check
    // would prove nothing.
    bystander.reset();
    EXPECT_TRUE (library->isIndexing()) << "another rack's run goes on";
    starter.reset();
    EXPECT_FALSE (library->isIndexing());
    EXPECT_EQ (library->getStatusText(), "Indexing cancelled. Indexed effects kept.");
    // Three from the finished first run; RvlMono was still being validated when the run was
    // cancelled.
    EXPECT_EQ (library->getEntries().size(), 3u);
}
