// The effects-UI phase F: the worker barrier and the rebind race.

#include "selfcheck/EffectsUiSuite.h"
#include "ui/main/ProjectSession.h"

namespace rvl::effectsui
{
// Rebinds the race lane from a second thread and waits here for the outcome, so the rack gets no
// refresh from this code in between. On success the chain holds two new placeholders and the
// worker has ended.
void EffectsUiSuite::runWorkerBarrier (const MusicApplication& application)
{
    // Shared with the thread, which holds its own reference: after a detach the record must live
    // on when this method returns.
    auto worker = std::make_shared<RaceWorker>();
    worker->engine = ui.engine.get();
    worker->application = application;
    worker->placeholder = placeholderEntry;
    std::thread thread ([worker]
                        {
                            raceWorkerBody (*worker);
                        });
    // A missed ready signal does not end the run: go is signalled anyway, so the worker is not
    // left waiting, and the check at the end gets false.
    const bool readyOk = worker->ready.wait (barrierWaitMs);
    worker->go.signal();
    // Signalling finished is the last thing the worker body does, so the join has next to nothing
    // left to wait for.
    if (worker->finished.wait (barrierWaitMs))
        thread.join();
    else
    {
        // Stuck inside the engine: the engine and its windows must outlive it.
        thread.detach();
        // Not cleared here, so after one stuck worker the check below gets false for later
        // barriers too.
        workerStuck = true;
    }
    selftest::requireCheck (log, "Worker barrier commits synthetic owner and two value-only placeholders",
                            readyOk && ! workerStuck && worker->result.load());
}

ChainSnapshot EffectsUiSuite::takeRaceSnapshot()
{
    ChainSnapshot out;
    selftest::requireCheck (log, "Synthetic owner snapshot available after worker joins", host().getChainSnapshot (raceChain, out));
    return out;
}

// Same chain, owner binding and revision, with the same two effects in the same order and neither
// bypassed afterwards. The size tests are needed because serialOf gives 0 for a missing effect:
// two empty snapshots would otherwise match as 0 and 0.
bool EffectsUiSuite::unchanged (const ChainSnapshot& before, const ChainSnapshot& after)
{
    return after.token.chain == before.token.chain && after.token.appOwner == before.token.appOwner && after.token.revision == before.token.revision
           && after.effects.size() == 2 && before.effects.size() == 2 && serialOf (after, 0) == serialOf (before, 0)
           && serialOf (after, 1) == serialOf (before, 1) && ! after.effects[0].bypassed && ! after.effects[1].bypassed;
}

// Stores one race step as numbers: what the action expected, what occupied the first slot and what
// changed. A recipient of 0 means that no instance took the action.
void EffectsUiSuite::addRaceEvidence (const juce::String& action, const EffectToken& token, const ChainSnapshot& before, const ChainSnapshot& after, std::uint64_t recipient)
{
    auto* record = new juce::DynamicObject();
    record->setProperty ("action", action);
    record->setProperty ("owner", "AppInsert[2]");
    // juce::var has no unsigned 64-bit type, so serials and revisions are stored as signed values.
    record->setProperty ("expected", (juce::int64)token.nodeSerial);
    record->setProperty ("occupied", (juce::int64)serialOf (before, 0));
    record->setProperty ("recipient", (juce::int64)recipient);
    record->setProperty ("expectedBinding", (juce::int64)token.appOwner);
    record->setProperty ("expectedRevision", (juce::int64)token.revision);
    record->setProperty ("beforeBinding", (juce::int64)before.token.appOwner);
    record->setProperty ("afterBinding", (juce::int64)after.token.appOwner);
    record->setProperty ("beforeRevision", (juce::int64)before.token.revision);
    record->setProperty ("afterRevision", (juce::int64)after.token.revision);
    // The var takes a counted reference to the record, which is freed with the last copy of it.
    evidence.add (juce::var (record));
}

// The before snapshot must be taken after the latest worker run, or the rebind itself would count
// as a change. An empty action throws std::bad_function_call rather than passing as refused.
void EffectsUiSuite::expectStaleActionRefused (const juce::String& name, const EffectToken& token, const ChainSnapshot& before, const std::function<void()>& action)
{
    action();
    const auto after = takeRaceSnapshot();
    selftest::requireCheck (log, name, unchanged (before, after));
    addRaceEvidence (name, token, before, after, 0);
}

// Binds the lane to A, B and C in turn and replays actions captured under one binding against the
// next. B arrives while the rack is visible, C while it is hidden, and at the end a current action
// must still work.
void EffectsUiSuite::rebindRace()
{
    placeholderEntry = missingEntry;
    placeholderEntry.description.name = "Offline owner marker";
    const auto raceA = makeApplication (103, 1003, "c:\\ravelinthorpe-fixtures\\race-a.exe", "A");
    const auto raceB = makeApplication (104, 1004, "c:\\ravelinthorpe-fixtures\\race-b.exe", "B");
    const auto raceC = makeApplication (105, 1005, "c:\\ravelinthorpe-fixtures\\race-c.exe", "C");

    // The last argument puts the window on the desktop. Without a native peer isShowing would stay
    // false and the visible half of the race could not run.
    raceWindow = std::make_unique<juce::DocumentWindow> ("Offline rebind race", lightPalette().window, 0, true);
    auto* raceRack = new VstRackPanel (engine(), false, {}, VstRackPanel::Mode::embedded, nullptr, raceChain);
    raceRack->setSize (900, 220);
    // The window now owns the rack, so raceRack is valid only until raceWindow is reset at the
    // end.
    raceWindow->setContentOwned (raceRack, true);
    raceWindow->setVisible (true);
    raceRack->setVisible (true);
    runWorkerBarrier (raceA);

    // JUCE delivers timer ticks from the message loop, which this straight run of steps does not
    // return to, so the refresh is made by hand.
    raceRack->timerCallback();
    raceRack->selectRow (0, false);
    selftest::requireCheck (log, "Actual rack showing and snapshot A present",
                            raceRack->isShowing() && raceRack->isTimerRunning() && raceRack->getNumRows() == 2);
    const auto tokenA = raceRack->getEffectToken (0).token;

    auto* bypass = dynamic_cast<VstRackPanel::ActionButton*> (findVisibleTextButton (raceRack->getCard (0), "Bypass"));
    selftest::requireCheck (log, "Stale operation captures actual rendered button", bypass != nullptr && bypass->action != nullptr);
    // A copy of the function, so it can still be run after the rack has rebuilt or deleted the
    // button it came from.
    auto staleBypass = bypass->action;
    auto staleMove = actionOf (raceRack->findActionButton ("Move Down"));
    const auto staleChainToken = raceRack->getShownChainToken();

    runWorkerBarrier (raceB);
    const auto snapshotB = takeRaceSnapshot();
    // The host already holds B while the rack still displays A. This gap is what the stale actions
    // need, so no refresh may be put between the barrier and them.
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
    // No timer callback was made since B was bound, so the repaint must have come from the refused
    // actions.
    selftest::requireCheck (log, "Visible rack repaints B after rejecting stale action", shownSerial (*raceRack) == serialOf (snapshotB, 0));

    // The rack shows B now, so the captures are taken anew and become the stale ones once C is
    // bound.
    raceRack->selectRow (0, false);
    auto staleRemove = actionOf (raceRack->findActionButton ("Remove"));
    const auto staleChainToken2 = raceRack->getShownChainToken();
    const auto tokenB = raceRack->getEffectToken (0).token;
    raceWindow->setVisible (false);
    selftest::requireCheck (log, "Ancestor hide stops rack timer and invalidates delayed UI context",
                            ! raceRack->isShowing() && ! raceRack->isTimerRunning() && ! raceRack->isShownChainToken (staleChainToken2));

    // Hides the rack as well as its window, so the two can be shown again one at a time and the
    // reload tied to the second.
    raceRack->setVisible (false);
    runWorkerBarrier (raceC);
    // Stands for a tick that was already queued when the rack was hidden.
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
    // The file holds the App A chain saved by ownersInOneRack, so a load that went through would
    // replace the two placeholders.
    raceRack->applyChainFile (false, chainFile(), staleChainToken2);
    {
        const auto after = takeRaceSnapshot();
        selftest::requireCheck (log, "hidden-stale-file-load", unchanged (snapshotC, after));
        addRaceEvidence ("hidden-stale-file-load", tokenB, snapshotC, after, 0);
    }
    // An accepted add would make three effects, which unchanged rejects by its size test.
    raceRack->addLibraryEntry (placeholderEntry, staleChainToken2);
    {
        const auto after = takeRaceSnapshot();
        selftest::requireCheck (log, "hidden-stale-library-add", unchanged (snapshotC, after));
        addRaceEvidence ("hidden-stale-library-add", tokenB, snapshotC, after, 0);
    }

    // The counterpart to the refusals: with a current selection the action has to get through,
    // which shows that the rack does not simply refuse everything.
    raceRack->selectRow (0, false);
    const auto tokenC = raceRack->getEffectToken (0).token;
    if (auto* current = raceRack->findActionButton ("Bypass"); current != nullptr && current->action != nullptr)
        current->action();
    const auto after = takeRaceSnapshot();
    // The revision must stay equal here too: the bypass shows in the effect's flag, not in the
    // chain token.
    selftest::requireCheck (log, "Current published action affects only C's expected first instance",
                            after.token.chain == snapshotC.token.chain && after.token.appOwner == snapshotC.token.appOwner
                                && after.token.revision == snapshotC.token.revision && after.effects.size() == 2
                                && serialOf (after, 0) == tokenC.nodeSerial && after.effects[0].bypassed && ! after.effects[1].bypassed);
    addRaceEvidence ("current-ui-bypass", tokenC, snapshotC, after, tokenC.nodeSerial);

    // The copied actions are dropped before the window deletes the rack they were taken from.
    staleBypass = nullptr;
    staleMove = nullptr;
    staleRemove = nullptr;
    raceWindow.reset();
    main().getProjectSession().getProjectState().closeConfirmed = true;
    reloaded.reset();
}
} // namespace rvl::effectsui
