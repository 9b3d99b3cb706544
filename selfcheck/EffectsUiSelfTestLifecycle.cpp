// The effects-UI phases D and E: placeholders and their lifecycle, the owners' screenshots.

#include "selfcheck/EffectsUiSuite.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/ReturnsAndRack.h"

namespace rvl::effectsui
{
// Block states are read from the card's title, ignoring case. A null card gives false, so a
// missing block fails the check instead of being dereferenced.
bool EffectsUiSuite::titleContains (juce::Component* c, const juce::String& word)
{
    return c != nullptr && c->getTitle().containsIgnoreCase (word);
}

// Takes the second application's chain through a missing plugin and a fault, the first through
// deselection and a new process, then saves and reloads everything. It needs the fixture, the
// application records and the instance pointers left by earlier phases, and it leaves the reloaded
// chains for the screenshots.
void EffectsUiSuite::placeholdersAndLifecycle()
{
    const int appB = appChain0 + 1;
    // A copy of the working entry with just the path changed, so the file's absence is the one
    // difference from an effect that loads.
    missingEntry = fixture;
    missingEntry.description.fileOrIdentifier = folder.getChildFile ("missing-effect.vst3").getFullPathName();

    main().getReturnsAndRack().showAppInsertChain (1);
    rack->addChosenEntry (missingEntry);
    // Two blocks are expected: the effect already in the chain and the placeholder, which is a
    // node with no instance.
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

    // Removing the placeholder leaves the real effect alone at row 0, where the fault is injected
    // next.
    clickBlockAction (1, "Remove effect");
    // Sets the flag on the node directly, so no plugin has to fail. The instance stays loaded,
    // which the bypass check below depends on.
    if (auto* node = nodeOf (appB, 0))
        node->faulted.exchange (true);
    rack->timerCallback();
    log.record ("Injected fault remains visible and clearly labelled", visibleBlocksMatch (appB, 1) && titleContains (blockCard (0), "faulted"));
    writeLayoutSnapshot ("faulted-app-1280x800-light");
    clickBlockAction (0, "Bypass");
    // Comparing addresses shows that the very same plugin object survived; a reloaded copy with
    // equal state would not pass.
    log.record ("Faulted bypass preserves the original plugin object",
                nodeOf (appB, 0) != nullptr && nodeOf (appB, 0)->bypassed && instanceOf (appB, 0) == appBInstance);

    // Clears the fault and then undoes the bypass, so the second application enters the later save
    // as one ordinary, enabled block.
    if (auto* node = nodeOf (appB, 0))
        node->faulted.exchange (false);
    clickBlockAction (0, "Enable");
    // Taken before the application is deselected, this is the reference for both the reselection
    // and the new process.
    const auto A2 = captureOwnerChain (appChain0);
    main().getReturnsAndRack().showAppInsertChain (0);
    // A default-constructed application empties the slot. The check then looks for an empty path,
    // a hidden tab and no selected application.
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
        // The blocks are checked first, and the chain is exported only if they match, so an export
        // is not attempted for a rack showing the wrong thing.
        const bool shown = visibleBlocksMatch (appChain0, 2);
        selftest::requireCheck (log, "Reselected app restores exact plugin state and blocks", shown && captureOwnerChain (appChain0) == A2);
    }

    // Only the process ID and creation time differ; the executable path is the same. Getting A2
    // back shows that the owner's state follows the path, not the process.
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
    // Address comparison again: neither the second application's effect nor the first Return's was
    // rebuilt while the first application came and went.
    log.record ("App lifecycle leaves other owner instances intact",
                instanceOf (appB, 0) == appBInstance && instanceOf (returnChain0, 0) == returnAInstance);

    // An older project's per-application send: remembered off at 0.37 for Edge's path.
    auto& legacySend = engine().getReturnLane (0).appSend[0].getWord();
    storeGain (legacySend, 0.37f);
    // Or-ing in the mute bit leaves the stored gain alone, so the word reads as 0.37 and muted.
    // Both halves are checked after the reload.
    legacySend.fetch_or (gainWordMuteBit);
    main().getReturnsAndRack().rememberAppReturnSends (0, edge.executablePath);
    main().getReturnsAndRack().showAppInsertChain (0);
    main().getReturnsAndRack().refreshEmbeddedRack();
    log.record ("Legacy pre-insert send retention is explained in the app Effects scope",
                effects().getHint().getText().contains ("Legacy app sends retained before Insert FX"));
    {
        auto* cards = ui.apps().getCards();
        log.record ("Application cards expose FX without a new visible RET send control", cards != nullptr && hasNoVisibleRetButton (*cards));
    }

    // session refers to the project state's own pointer and so follows any replacement made by the
    // reload. The ID is copied out now, to have a value from before it to compare with.
    const auto& session = main().getProjectSession().getProjectState().presetSession;
    const auto presetId = session != nullptr ? session->working.id : juce::String();
    // These four exports are the references for the round trip, so they must be taken before the
    // project is opened again.
    const auto V1 = captureOwnerChain (vocalChain);
    const auto A3 = captureOwnerChain (appChain0);
    const auto B1 = captureOwnerChain (appB);
    const auto R1 = captureOwnerChain (returnChain0);
    const auto projectFile = folder.getChildFile ("owners.rvlp");
    selftest::requireCheck (log, "Project saves Vocal, App and all four Return states", main().getProjectSession().saveProjectTo (projectFile, false, false).wasOk());

    // Decodes the file on its own, apart from the window, so a codec error shows up before the
    // full restore is tried. The document stays a member because the send check below reads it.
    reloaded = std::make_unique<ExclusiveProjectDocument>();
    const bool read = loadExclusiveProjectFile (projectFile, *reloaded).wasOk();
    selftest::requireCheck (log, "Project codec retains independent application bank and preset UUID",
                            read && reloaded->appInsertOwners.size() == 2 && reloaded->sharedReturns.size() == 4
                                && reloaded->preset.id == presetId);

    // Records the present state as the saved one before opening the file, so a comparison of the
    // two fingerprints finds no difference.
    main().getProjectSession().getProjectState().savedFingerprint = main().getProjectSession().buildStateFingerprint();
    main().getProjectSession().openProjectFile (projectFile);
    selftest::requireCheck (log, "Production project restore settles", waitForMainWindowSettled());

    main().getReturnsAndRack().showAppInsertChain (0);
    // Later probes go on using the stored rack pointer, so it must still be the embedded rack. The
    // instance need only exist, as a restore may create a new object.
    selftest::requireCheck (log, "Project reload restores actual app plugins and visible blocks",
                            effects().getRack() == rack && visibleBlocksMatch (appChain0, 2) && instanceOf (appChain0, 0) != nullptr);
    {
        const auto& sends = reloaded->sharedReturns.front().sends;
        const auto word = engine().getReturnLane (0).appSend[0].getWord().load();
        // Checks the send in the decoded file and in the live engine; on in the file is the
        // opposite of the mute bit. The tolerance allows for rounding: 0.370005 passes, 0.3701
        // does not.
        log.record ("Legacy app send amount and disabled state survive the new project schema",
                    sends.size() == 1 && std::abs (sends.front().gain - 0.37f) < 1e-5f && ! sends.front().on
                        && std::abs (gainOf (word) - 0.37f) < 1e-5f && isGainMuted (word));
    }
    main().getReturnsAndRack().showAppInsertChain (1);
    selftest::requireCheck (log, "Project reload restores the second application independently",
                            visibleBlocksMatch (appB, 1) && instanceOf (appB, 0) != nullptr);
    for (int i = 0; i < 4; ++i)
    {
        clickReturnTab (i);
        selftest::requireCheck (log, "Project reload restores each present Return owner",
                                effects().getReturnTab (i).isVisible() && visibleBlocksMatch (returnChain0 + i, 1)
                                    && instanceOf (returnChain0 + i, 0) != nullptr);
    }
    // Each export stands to the left of its &&, so all four run, with their own checks, even after
    // a mismatch. Writing same first would skip the rest.
    bool same = captureOwnerChain (vocalChain) == V1;
    same = captureOwnerChain (appChain0) == A3 && same;
    same = captureOwnerChain (appB) == B1 && same;
    same = captureOwnerChain (returnChain0) == R1 && same;
    log.record ("Project round trip retains exact owner states and active preset identity",
                same && session != nullptr && main().getProjectSession().getProjectState().presetSession != nullptr
                    && main().getProjectSession().getProjectState().presetSession->working.id == presetId);
}

// Takes 24 owner pictures, from two themes, three sizes and four owners, and then one of the
// built-in view. The block counts below are those the lifecycle phase leaves in the chains.
void EffectsUiSuite::ownerScreenshots()
{
    struct Size
    {
        int w, h;
    };
    const Size sizes[] = { { 1100, 740 }, { 1280, 800 }, { 1920, 1080 } };
    // Both arrays are indexed by owner. Owner 2 is application 1, so it expects chain appChain0 +
    // 1 with one block.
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
                    main().getReturnsAndRack().openReturnFx (0);
                else
                    main().getReturnsAndRack().showAppInsertChain (owner - 1);
                // Applies the new owner and size to the rack before it is measured and captured.
                rack->timerCallback();
                selftest::requireCheck (log, "Screenshot owner displays only its bound real block IDs",
                                        visibleBlocksMatch (expectedChains[owner], expectedBlocks[owner]));
                // The fourth owner at the middle size in the dark theme gives
                // "owners-1280x800-dark-3".
                writeLayoutSnapshot ("owners-" + juce::String (size.w) + "x" + juce::String (size.h) + (dark ? "-dark-" : "-light-")
                                     + juce::String (owner));
            }
        }

    // The loops end at 1920 by 1080 in the dark theme. Only the size is put back, which is why the
    // next picture is named dark.
    main().setSize (1280, 800);
    clickVocalTab();
    click (modeButton (false));
    const bool settled = waitForMainWindowSettled();
    // The two modes exclude each other: the built-in view must show its six rotary controls while
    // the rack is hidden.
    selftest::requireCheck (log, "Built-in screenshot uses the six real controls", settled && builtInViewShown() && ! rack->isVisible());
    writeLayoutSnapshot ("builtin-1280x800-dark");

    // Switches back so that the suite goes on with the Vocal chain's two blocks in the rack.
    click (modeButton (true));
    const bool vst3Settled = waitForMainWindowSettled();
    selftest::requireCheck (log, "Final Vocal VST3 selection settles", vst3Settled && visibleBlocksMatch (vocalChain, 2));
    log.record ("Fixture never started physical audio or unmuted the microphone", isIsolatedAndHeld());
    std::printf ("Effects UI window settled after %d ticks at most\n", mostSettleTicks);
    // Flushed at once, so the line is out before the race phase starts.
    std::fflush (stdout);
}
} // namespace rvl::effectsui
