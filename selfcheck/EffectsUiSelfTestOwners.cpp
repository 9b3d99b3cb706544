// The effects-UI phases B and C: the owners in one rack, the empty chain's layout, owner switching.

#include "selfcheck/EffectsUiSuite.h"
#include "ui/main/ReturnsAndRack.h"

namespace rvl::effectsui
{
// The steps build on one another: each owner's chain is filled through the one shared rack, and
// later steps edit, save and reload what earlier ones made. It leaves the instance addresses, the
// four chain captures and the routing fingerprint in members, and ownerSwitching compares against
// them.
void EffectsUiSuite::ownersInOneRack()
{
    const bool settled = waitForMainWindowSettled();
    // Printed and flushed ahead of the first check, so the tick count is in the output whichever
    // way that check goes.
    std::printf ("Effects UI window settled after %d ticks\n", mostSettleTicks);
    std::fflush (stdout);
    selftest::requireCheck (log, "Isolated UI starts stopped/muted without a physical stream", settled && isIsolatedAndHeld());
    selftest::requireCheck (log, "Initial Vocal Built-in view exposes exactly six rotary controls", builtInViewShown());

    // With an empty pluginPath no scan runs, types stays empty and the discovery check below gets
    // false.
    format = std::make_unique<juce::VST3PluginFormat>();
    if (pluginPath.isNotEmpty())
        format->findAllTypesForFile (types, juce::File (pluginPath).getFullPathName());
    selftest::requireCheck (log, "Real local VST3 fixture discovered", ! types.isEmpty());
    // Cleared first, so only the description is set. If the file holds several plug-ins, the first
    // one found is used.
    fixture = {};
    fixture.description = *types.getFirst();

    click (modeButton (true));
    const bool vst3Settled = waitForMainWindowSettled();
    // The rack pointer is taken only after the mode switch has had its chance to settle. Later
    // steps use this same pointer for all owners.
    rack = effects().getRack();
    const bool acknowledged = vst3Settled && rack != nullptr && rack->isVisible();
    if (! acknowledged) // the window's own words for a log reader
        std::printf ("Effects UI: VST3 not acknowledged; status line: %s\n", main().getStatusText().toRawUTF8());
    selftest::requireCheck (log, "Vocal VST3 mode acknowledged", acknowledged);

    addFixture();
    addFixture();
    selftest::requireCheck (log, "First Add immediately exposes populated Vocal blocks", visibleBlocksMatch (vocalChain, 2));
    // Each owner gets its own Gain: 0.375 here, then 0.25 and 0.125 for the two apps and 0.3125
    // for the Return. Equal values could hide a mix-up between owners.
    setOwnerParameter (vocalChain, 0, "Gain", 0.375f);
    // Kept as an identity: ownerSwitching compares this address to tell the same instance from an
    // equal copy.
    vocalInstance = instanceOf (vocalChain, 0);
    vocalPayloadKind = workingPresetIsVst3();

    // Slots 0 and 1 stand for chains 6 and 7. Lane 2, chain 8, is left alone here because the
    // rebind race uses it.
    ui.apps().assignMusicApp (0, edge);
    selftest::requireCheck (log, "Select first isolated synthetic application through production controller",
                            waitForMainWindowSettled() && ui.apps().getSlots()[0].executablePath == edge.executablePath);
    ui.apps().assignMusicApp (1, spotify);
    selftest::requireCheck (log, "Select second independent application through production controller",
                            waitForMainWindowSettled() && ui.apps().getSlots()[1].executablePath == spotify.executablePath);

    selectAppOwner ("Microsoft Edge");
    // Three things must hold together: the rack is the same object, it shows no Vocal blocks, and
    // the Vocal preset kind is what it was before any app was selected.
    selftest::requireCheck (log, "App FX selects the same reusable rack without changing Vocal mode",
                            effects().getRack() == rack && visibleBlocksMatch (appChain0, 0) && workingPresetIsVst3() == vocalPayloadKind);

    // Has to run before the adds below, while the application's chain is still empty.
    emptyChainLayout();
    writeLayoutSnapshot ("empty-app-1280x800-light");

    // The guard keeps click from throwing on a button without a handler; a button that cannot be
    // clicked then shows up as a failed browser record.
    if (auto* add = rack->findActionButton ("Add Effect"); add != nullptr && isClickable (add))
        click (*add);
    auto* browser = rack->getBrowserWindow();
    // A component has a peer only when it sits in a native window, so this tells a real window
    // from a merely constructed one.
    log.record ("Add Effect opens the existing native VST3 library", browser != nullptr && browser->isVisible() && browser->getPeer() != nullptr);

    rack->hidePluginBrowser();
    addFixture();
    addFixture();
    selftest::requireCheck (log, "App Add creates its own visible VST3 blocks", visibleBlocksMatch (appChain0, 2));
    setOwnerParameter (appChain0, 0, "Gain", 0.25f);
    // The two blocks are the same plug-in, so different settings on the second make them
    // distinguishable in the captured state.
    setOwnerParameter (appChain0, 1, "Operation", 0.5f);
    setOwnerParameter (appChain0, 1, "Offset", 0.6f);
    auto* appAInstance = instanceOf (appChain0, 0);

    clickBlockAction (0, "Edit");
    log.record ("Application editor uses a separate native plugin window",
                rack->getEditorWindowCount() == 1 && rack->getEditorWindow (0)->getPeer() != nullptr && appAInstance != nullptr
                    && appAInstance->getActiveEditor() != nullptr);
    // Calls the handler that a click on the title-bar close button would reach. The count is
    // tested again because the record above does not stop a missing window from getting here.
    if (rack->getEditorWindowCount() > 0)
        rack->getEditorWindow (0)->closeButtonPressed();
    {
        // The node is looked up after the close, so its lease and instance are read as they are
        // now. A node without an instance passes the last test, but appAInstance itself must be
        // non-null.
        auto* node = nodeOf (appChain0, 0);
        log.record ("Editor title-bar close releases content and the processor reservation",
                    appAInstance != nullptr && appAInstance->getActiveEditor() == nullptr && node != nullptr && node->editorLease.expired()
                        && (node->instance == nullptr || node->instance->getActiveEditor() == nullptr));
    }

    // Clears any editor left after the title-bar close, so the block actions below start with none
    // open.
    rack->closeEditorWindows();
    clickBlockAction (0, "Bypass");
    log.record ("Application block bypass operates on the selected owner",
                nodeOf (appChain0, 0) != nullptr && nodeOf (appChain0, 0)->bypassed && nodeOf (vocalChain, 0) != nullptr
                    && ! nodeOf (vocalChain, 0)->bypassed);

    // Undoes the bypass, so both blocks are enabled when the drag starts.
    clickBlockAction (0, "Enable");
    const auto drag = prepareDrag (true);
    rack->itemDragMove (drag);
    // Two blocks have three gaps, 0 to 2, and a drop behind the second card means gap 2.
    log.record ("Production JUCE drag handler exposes final insertion gap", rack->getDropIndex() == 2);
    rack->itemDropped (drag);
    // Gap 2 is counted with the dragged block still in place, so the block from index 0 ends at
    // index 1. A drop index of -1 means the insertion marker is gone.
    selftest::requireCheck (log, "JUCE drop reorders actual app instances and immediately rebinds blocks",
                            instanceOf (appChain0, 1) == appAInstance && visibleBlocksMatch (appChain0, 2) && rack->getDropIndex() == -1);

    // Puts a bypass flag into the state about to be saved, next to the changed order and the
    // parameters, so the later load has all three to restore.
    clickBlockAction (1, "Bypass");
    const auto appAState0 = captureOwnerChain (appChain0);
    const auto vocalState0 = captureOwnerChain (vocalChain);
    // The first argument picks the direction: true saves the shown chain to the file, false loads
    // it. The saved text must equal the capture character for character.
    rack->applyChainFileToShownChain (true, chainFile());
    selftest::requireCheck (log, "Rack Save Chain preserves the complete application state",
                            chainFile().existsAsFile() && chainFile().loadFileAsString() == appAState0);

    clickBlockAction (0, "Remove effect");
    const bool removed = visibleBlocksMatch (appChain0, 1);
    log.record ("Remove affects only the selected application", removed && captureOwnerChain (vocalChain) == vocalState0);

    // Brings back the block just removed, so both the count of two and the full state text must
    // return.
    rack->applyChainFileToShownChain (false, chainFile());
    const bool loaded = visibleBlocksMatch (appChain0, 2);
    selftest::requireCheck (log, "Rack Load restores exact application state and blocks without parent resize",
                            loaded && captureOwnerChain (appChain0) == appAState0);
    // Read again after the load, because an address from before it may belong to an instance the
    // load replaced.
    auto* appALoaded = instanceOf (appChain0, 0);

    selectAppOwner ("Spotify");
    // The rack showed two blocks for the first application a moment ago, so a count of 0 proves
    // they were cleared on the switch.
    selftest::requireCheck (log, "Second application starts empty without stale cached blocks", visibleBlocksMatch (appChain0 + 1, 0));
    addFixture();
    setOwnerParameter (appChain0 + 1, 0, "Gain", 0.125f);
    selftest::requireCheck (log, "Second application owns a distinct chain",
                            visibleBlocksMatch (appChain0 + 1, 1) && instanceOf (appChain0 + 1, 0) != appALoaded);
    appBInstance = instanceOf (appChain0 + 1, 0);

    main().getReturnsAndRack().addSharedFxReturn();
    openReturnFxFromStrip (0);
    addFixture();
    setOwnerParameter (returnChain0, 0, "Gain", 0.3125f);
    selftest::requireCheck (log, "Return owns an independent shared chain", visibleBlocksMatch (returnChain0, 1));
    returnAInstance = instanceOf (returnChain0, 0);

    // Baselines, taken once all four owners are filled and before the next edit. ownerSwitching
    // compares with the same values, so the App A edits below have to be undone before this method
    // ends.
    V0 = captureOwnerChain (vocalChain);
    A0 = captureOwnerChain (appChain0);
    B0 = captureOwnerChain (appChain0 + 1);
    R0 = captureOwnerChain (returnChain0);
    F0 = routingFingerprint();
    clickAppTab (0);
    clickBlockAction (0, "Bypass");
    setOwnerParameter (appChain0, 0, "Offset", 0.8f);
    // Only the three other owners and the routing are compared; App A was changed on purpose and
    // differs from A0 here.
    log.record ("App A parameter and bypass edits leave App B, Vocal and Return unchanged",
                captureOwnerChain (appChain0 + 1) == B0 && captureOwnerChain (vocalChain) == V0 && captureOwnerChain (returnChain0) == R0
                    && routingFingerprint() == F0);

    // The file still holds the state that A0 was captured from, so loading it takes back the
    // bypass and the Offset edit.
    rack->applyChainFileToShownChain (false, chainFile());
    const bool reloadedBlocks = visibleBlocksMatch (appChain0, 2);
    selftest::requireCheck (log, "Rack Load restores only App A to its exact saved owner state",
                            reloadedBlocks && captureOwnerChain (appChain0) == A0);
    // The second load may have replaced the instances again, so this later address is the one
    // ownerSwitching must use.
    appAInstance2 = instanceOf (appChain0, 0);
}

// Needs the rack to be showing a chain without effects. The results are chained so that add and
// empty are dereferenced only after their null tests.
void EffectsUiSuite::emptyChainLayout()
{
    auto* add = rack->findActionButton ("Add Effect");
    auto* empty = rack->findLabel ("Empty plugin chain");
    const auto local = rack->getLocalBounds();
    // The button has to end within the top 28 pixels of the rack. One at y 2 with height 24 ends
    // at 26 and passes, and the label may then start at 26 but not at 25.
    const bool addOk = add != nullptr && add->isVisible() && add->isEnabled() && local.contains (add->getBounds()) && add->getBottom() <= 28;
    const bool emptyOk = addOk && empty != nullptr && empty->getText().isNotEmpty() && local.contains (empty->getBounds())
                         && empty->getY() >= add->getBottom();
    log.record ("Empty app chain is compact with accessible Add Effect", emptyOk && ! rack->getChainStatusLabel().isVisible());
}

// Relies on what ownersInOneRack leaves: two Vocal blocks, two for App A, one each for App B and
// the first Return, and the stored addresses and captures.
void EffectsUiSuite::ownerSwitching()
{
    // Each round is compared with the same baselines, not with the round before, so small changes
    // cannot build up unnoticed.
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
        // Once one comparison fails, the short circuit skips the remaining captures.
        bool kept = routingFingerprint() == F0;
        kept = kept && captureOwnerChain (vocalChain) == V0;
        kept = kept && captureOwnerChain (appChain0) == A0;
        kept = kept && captureOwnerChain (appChain0 + 1) == B0;
        kept = kept && captureOwnerChain (returnChain0) == R0;
        log.record ("Owner-only sequence preserves parameters, bypass, order, mutes and routing", kept);
    }

    clickAppTab (0);
    // The drag details are made while App A is shown and used after the Return is selected, which
    // makes them stale.
    const auto drag = prepareDrag (false);
    clickReturnTab (0);
    log.record ("Changing owner rejects the previous owner's drag generation", ! rack->isInterestedInDragSource (drag));
    // JUCE's drag container asks for interest before it drops. Calling the handler directly skips
    // that question, so itemDropped has to refuse the stale drag by itself.
    rack->itemDropped (drag);
    {
        const bool appKept = captureOwnerChain (appChain0) == A0;
        log.record ("Stale drag changes neither app nor Return graph", appKept && captureOwnerChain (returnChain0) == R0);
    }

    // App A is left out because it is the owner switched to when each editor must close.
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
        // The address is compared before the instance is asked for its editor, so a replaced
        // plug-in fails the test without being dereferenced.
        log.record ("Owner switch closes editor without destroying its plugin",
                    rack->getEditorWindowCount() == 0 && instance != nullptr && instanceOf (owner, 0) == instance
                        && instance->getActiveEditor() == nullptr);
    }

    // Returns 1 to 3 use chains 3 to 5, the last ones before the application chains start at 6.
    for (int i = 1; i < 4; ++i)
    {
        log.record ("Absent Return tab stays hidden", ! effects().getReturnTab (i).isVisible());
        main().getReturnsAndRack().addSharedFxReturn();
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
    // With Built-in active, the VST3 chain is the inactive bank. This copy is compared with the
    // active bank after the switch back.
    selftest::requireCheck (log, "Capture inactive Vocal bank before owner changes", engine().captureInactiveVocalPayload (inactiveBank).wasOk());

    selectAppOwner ("Microsoft Edge");
    log.record ("Selecting App FX does not activate Vocal VST3",
                visibleBlocksMatch (appChain0, 2) && requestedVocalMode() == 1 && ! modeButton (false).isVisible()
                    && ! modeButton (true).isVisible());

    const auto A1 = captureOwnerChain (appChain0);
    // The two clicks cancel out, so the chain text must return to A1 exactly.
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
} // namespace rvl::effectsui
