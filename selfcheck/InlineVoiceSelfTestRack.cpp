// The inline-voice phases of the VST rack: layout, library popup, drag and drop, send layout.

#include "selfcheck/InlineVoiceSuite.h"
#include "ui/main/SettingsAndUpdate.h"
#include "ui/main/VocalPresetLibrary.h"
#include "ui/main/VoicePage.h"

namespace rvl::inlinevoice
{
// Drives the real main window through the rack side of the suite: switch to VST mode, open the
// library popup, add an effect, reorder the chain by drag, save, and return to Built-in mode. The
// phases lean on each other. The layout phase writes the scan cache and records the scan count
// that the popup phase compares with, and the popup phase adds the effect and opens the editor
// that the drag phase then moves. Code after log.require dereferences what it checked, so the
// phases depend on a failed requirement not returning.
bool InlineVoiceSuite::writeLibraryCache()
{
    juce::XmlElement cache ("PluginLibrary");
    cache.setAttribute ("version", 2);
    // With --library-cache, the entry is copied from an existing cache, matched on both plugin
    // file and name because one file can hold several plugins. Without it, an entry is built from
    // the description the suite already holds.
    const auto cachePath = selftest::absolutePathArgument (tokens, "--library-cache");
    if (cachePath.isNotEmpty())
    {
        if (const auto root = juce::parseXML (juce::File (cachePath)))
            for (auto* child : root->getChildIterator())
                if (auto* d = child->getChildByName ("PLUGIN");
                    d != nullptr && d->getStringAttribute ("file") == pluginPath && d->getStringAttribute ("name") == entry.description.name)
                    cache.addChildElement (new juce::XmlElement (*child));
    }
    else
    {
        // release() hands the XML over to the new Entry element, which deletes it along with the
        // cache.
        cache.createNewChildElement ("Entry")->addChildElement (entry.description.createXml().release());
    }
    const auto hostFolder = host().getDataFolder();
    // Exactly one entry must result. An unreadable source file or no match gives 0 and two matches
    // give 2, and in those cases the method returns false before it creates the folder or writes
    // anything.
    return cache.getNumChildElements() == 1 && (hostFolder.isDirectory() || hostFolder.createDirectory().wasOk())
           && cache.writeTo (hostFolder.getChildFile ("scan-cache.xml"));
}

// Fetches the rack afresh for each caller, since a mode switch or a rebuild of the view can
// replace it. Throwing here ends the phase before a null rack is dereferenced.
VstRackPanel& InlineVoiceSuite::requireRack()
{
    auto* r = rack();
    if (r == nullptr)
        throw std::runtime_error ("The main window shows no Vocal rack");
    return *r;
}

// A missing button is passed over in silence, so a caller learns of it from the check that follows
// the click and not from this method.
void InlineVoiceSuite::clickRackAction (const juce::String& name)
{
    if (auto* button = requireRack().findActionButton (name))
        click (*button);
}

// Null when there is no library window. Callers ask again after reopening the popup and do not
// keep an earlier pointer.
PluginBrowser* InlineVoiceSuite::browser()
{
    auto* w = libraryWindow();
    return w != nullptr ? w->getBrowser() : nullptr;
}

// Keeps the window's centre where it is, so a change of size does not also move the popup across
// the screen.
void InlineVoiceSuite::resizeLibrary (int w, int h)
{
    if (auto* window = libraryWindow())
        window->setBounds (juce::Rectangle<int> (w, h).withCentre (window->getBounds().getCentre()));
}

void InlineVoiceSuite::vstRackLayout()
{
    // A SafePointer becomes null when its component is deleted. That lets the check after the mode
    // switch tell a destroyed details window from one that is merely hidden.
    juce::Component::SafePointer<juce::Component> editorWindow;
    if (auto* view = main().getVoicePage().getVoiceEffectsView())
    {
        view->getPanel().selectStage (5);
        editorWindow = view->getPanel().getEditorWindow();
    }
    // The mode change finishes as a document operation, so the rack is looked up after the wait.
    // Before it, the Built-in view could still be in place.
    clickVst3();
    const bool settled = waitForDocumentOperations();
    auto* r = rack();
    // The rack's voice frame is the effects card, which the setup canvas holds.
    log.require ("Mode button replaces inline panel with real Vocal rack", settled && r != nullptr && r->isVisible()
                                                                               && r->getParentComponent() == &ui.page()
                                                                               && main().getVoicePage().getVoiceEffectsView() == nullptr);
    log.record ("Mode switch releases the Built-in details window", editorWindow == nullptr);

    // The cache has to be on disk before the library is released and the view rebuilt, so that
    // what is loaded afterwards can find the indexed entry.
    log.require ("Existing local indexed metadata available without scan", writeLibraryCache());
    main().getSettingsAndUpdate().releaseVstLibrary();
    main().getVoicePage().rebuildVoiceEffectsView();
    main().resized();
    // Baseline for the popup phase, which requires the same count after reopening the library and
    // after adding a plugin. It is taken after the rebuild, so scans up to this point do not
    // count.
    scansBefore = scanCount();

    const auto& description = entry.description;
    // Four renders: dark at 1100x740 and 1280x800, then light at the same sizes. The snapshot name
    // joins width and theme, as in inline-vst-1100-dark, so no render overwrites another.
    for (const bool dark : { true, false })
        for (const auto size : { juce::Point<int> (1100, 740), { 1280, 800 } })
        {
            main().setDarkTheme (dark);
            main().setSize (size.x, size.y);
            auto& panel = requireRack();
            // The timer callback is run by hand so the cards are up to date for this size without
            // waiting for the message loop to fire the timer.
            panel.timerCallback();
            auto& viewport = panel.getCardViewport();
            auto* block = panel.getCard (0);
            const auto& l = main().getLiveLayout();
            // The limits work together: a block at least 62 high must lie wholly inside the view
            // area of a viewport less than 77 high, so a clipped block or a strip that grows
            // towards the faders fails.
            log.record ("VST mode preserves bottom faders and complete horizontal effect blocks",
                        hasIntactVoiceFrame (main()) && ui.micFader().getHeight() >= 72 && viewport.isVisible()
                            && ! panel.getList().isVisible() && block != nullptr && block->getHeight() >= 62
                            && viewport.getHeight() < 77 && viewport.getViewArea().contains (block->getBounds())
                            && block->getTooltip().contains (description.manufacturerName)
                            && ! panel.getBounds().intersects (l.mixerArea));
            log.record ("Actual inline VST rack component render",
                        snapshot (main(), "inline-vst-" + juce::String (size.x) + (dark ? "-dark" : "-light")));
        }
}

// Opens, resizes, hides and reopens the library in each way a user can, then adds a plugin from
// it. The main window needs its own desktop peer first, because isShowing() is false for a
// component without one.
void InlineVoiceSuite::libraryPopup()
{
    main().setSize (1100, 740);
    // Copied before the popup opens, so the later comparison shows whether opening the library
    // moved the faders.
    const auto faderArea = main().getLiveLayout().mixerArea;
    main().addToDesktop (juce::ComponentPeer::windowIsTemporary);
    main().setVisible (true);
    run.pump (30);
    log.require ("Offline library actions have a showing rack owner", requireRack().isShowing() && main().getPeer() != nullptr);

    clickRackAction ("Add Effect");
    auto* window = libraryWindow();
    // No parent component and a peer other than the main window's together show a separate native
    // window, not an overlay drawn inside the main one.
    log.require ("Add Effect opens a native library popup from Your Voice", window != nullptr && window->isVisible()
                                                                                && window->getPeer() != nullptr
                                                                                && window->getPeer() != main().getPeer()
                                                                                && window->getParentComponent() == nullptr);
    auto* add = requireRack().findActionButton ("Add Effect");
    log.record ("Library popup preserves mixer faders and active effect list",
                main().getLiveLayout().mixerArea == faderArea && add != nullptr && add->isVisible()
                    && requireRack().getCardViewport().isVisible());

    resizeLibrary (620, 460);
    auto* b = browser();
    bool compact = false;
    if (b != nullptr)
    {
        auto* close = b->findButton ("Close");
        const auto addBounds = b->getAddButton().getBounds();
        // Compact means four complete rows, an Add button inside the bounds and clear of Close,
        // and a status line that starts at or below the bottom of the list.
        compact = completeRows (*b) >= 4 && b->getLocalBounds().contains (addBounds) && close != nullptr
                  && ! addBounds.intersects (close->getBounds()) && b->getSelectedStatus().getY() >= b->getList().getBottom();
    }
    log.record ("Compact library fits at least four complete rows and keeps controls visible", compact);
    if (b != nullptr)
        snapshot (*window, "library-popup-620x460");

    resizeLibrary (900, 700);
    b = browser();
    log.record ("Resizing expands the library to at least eight complete rows", b != nullptr && completeRows (*b) >= 8);
    if (b != nullptr)
        snapshot (*window, "library-popup-900x700");

    const juce::String search ("Ravelinthorpe Test Effect");
    if (b != nullptr)
    {
        // Passing true sends the change message, so the browser filters its results as it would
        // after typing. The pump then gives that filtering time to run.
        b->getSearchBox().setText (search, true);
        run.pump (30);
        // The callback is copied before it is called, so the running function stays alive even if
        // closing the library changes the search box that holds it.
        if (auto escape = b->getSearchBox().onEscapeKey)
            escape();
    }
    log.record ("Escape closes only the plugin library",
                ! libraryShown() && requireRack().isVisible() && controls().micButton.isVisible());

    clickRackAction ("Add Effect");
    b = browser();
    // The same window pointer and the same search text show that Escape hid the library and did
    // not destroy it. One result means the search still filters.
    log.record ("Reopening restores the same library and search without scanning",
                libraryWindow() == window && libraryShown() && b != nullptr && b->getSearchBox().getText() == search
                    && b->getResults().size() == 1 && scanCount() == scansBefore);

    if (auto* w = libraryWindow())
    {
        w->setVisible (false);
        w->closeButtonPressed();
    }
    log.record ("Native window close returns to the mixer", ! libraryShown() && requireRack().getCardViewport().isVisible());

    clickRackAction ("Add Effect");
    requireRack().setLocked (true);
    // The lock must hide the popup because it is a separate window and would otherwise stay usable
    // beside a locked rack. It is lifted again before the next click.
    log.record ("Preset interaction lock hides the detached library", ! libraryShown());
    requireRack().setLocked (false);

    clickRackAction ("Add Effect");
    log.require ("Unlocked rack opens a generation-bound library", libraryShown());

    main().getVoicePage().closeVoiceEffects();
    log.record ("Leaving Voice Effects hides the detached library", ! libraryShown() && ! libraryMarkedOpen());

    // Leaving Voice Effects may have left the rack out of date, so it is refreshed by hand before
    // Add Effect is clicked again.
    requireRack().timerCallback();
    clickRackAction ("Add Effect");
    auto& r = requireRack();
    // The pending target carries the view generation it was made for. It must equal the current
    // one, or the plugin could be added to a chain that is no longer shown.
    const auto target = r.getPendingAddTarget();
    log.require ("Reopened library is visible and bound to the current Vocal rack",
                 libraryShown() && target.has_value() && target->generation == r.getViewGeneration() && r.getShownChain() == voiceChain);

    b = browser();
    log.require ("Reopened library selects the available internal plugin", b != nullptr && b->getResults().size() == 1
                                                                               && b->getList().getSelectedRow() == 0
                                                                               && b->getAddButton().isEnabled());

    // A reference to the live chain, so nodes.size() changes as effects are added. The count
    // before the add is therefore copied into n.
    auto& nodes = host().getChainNodes (voiceChain);
    const auto n = nodes.size();
    // Return goes to the browser first and to the search box if the browser does not handle it, as
    // the key would travel with focus in either place.
    if (! b->keyPressed (juce::KeyPress (juce::KeyPress::returnKey)))
        b->getSearchBox().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
    run.pump (30);
    log.require ("Enter adds real indexed plugin in current voice without scan",
                 nodes.size() == n + 1 && nodes.back()->instance != nullptr && ! libraryShown() && ! libraryMarkedOpen()
                     && scanCount() == scansBefore);

    r.selectRow ((int)nodes.size() - 1, true);
    auto* last = nodes.back().get();
    const auto rowId = last->rowId;
    // Two clicks bring bypass back to off. Comparing the node address and row id afterwards shows
    // that the effect was switched in place and not loaded again.
    clickRackAction ("Bypass");
    clickRackAction ("Bypass");
    log.record ("Inline bypass/enable preserves real instance and row state",
                nodes.back().get() == last && last->rowId == rowId && ! last->bypassed);

    r.openSelectedEditor();
    log.record ("Plugin editor ownership still uses separate existing native window", r.getEditorWindowCount() == 1);

    r.timerCallback();
    auto* blocks = r.getCardViewport().getViewedComponent();
    log.require ("At least three real effects are shown as separate blocks",
                 nodes.size() >= 3 && blocks != nullptr && blocks->getNumChildComponents() >= 3);
}

// An index past the end gives an empty string, so a comparison with a real row id fails where
// direct indexing would read outside the chain.
juce::String InlineVoiceSuite::voiceRowId (size_t i) const
{
    const auto& nodes = host().getChainNodes (voiceChain);
    return i < nodes.size() ? nodes[i]->rowId : juce::String();
}

// Sizes are compared first, so a chain with an extra row fails even when its leading rows match.
bool InlineVoiceSuite::voiceOrderIs (std::initializer_list<juce::String> rows) const
{
    if (host().getChainNodes (voiceChain).size() != rows.size())
        return false;
    size_t i = 0;
    for (const auto& row : rows)
        if (voiceRowId (i++) != row)
            return false;
    return true;
}

// Imitates what JUCE hands to a drop target: the row id as description, the card as source, and a
// position in the panel's own coordinates.
juce::DragAndDropTarget::SourceDetails InlineVoiceSuite::dragOf (VstRackPanel& r, int source, const juce::String& rowId, juce::Point<int> at)
{
    return { rowId, r.getCard (source), at };
}

void InlineVoiceSuite::dragAndDrop()
{
    auto& r = requireRack();
    auto& nodes = host().getChainNodes (voiceChain);
    // Ids of the three leading rows before anything moves. The expected orders below are written
    // with them, starting from S, A, B.
    const auto S = voiceRowId (0), A = voiceRowId (1), B = voiceRowId (2);
    auto* lastInstance = nodes.back()->instance.get();
    juce::Component::SafePointer<juce::AudioProcessorEditor> editor (lastInstance != nullptr ? lastInstance->getActiveEditor() : nullptr);
    auto& viewport = r.getCardViewport();
    // With the strip scrolled to its start, a card's x plus the viewport's x is its place in the
    // panel. The drop positions below rely on that.
    viewport.setViewPosition (0, 0);
    armDrag (r, 0);
    const auto strip = viewport.getBounds();

    auto revision = voiceRevision();
    // The centre of the Move Up button serves as a point inside the panel but outside the strip,
    // so this drop must be ignored.
    if (auto* up = r.findActionButton ("Move Up"))
        r.itemDropped (dragOf (r, 0, S, r.getLocalPoint (up, up->getLocalBounds().getCentre())));
    log.record ("Drop outside the strip leaves the graph and revision alone", voiceRowId (0) == S && voiceRevision() == revision);

    auto* third = r.getCard (2);
    // Two pixels inside the third card's right edge, which selects the gap after it: index 3,
    // counted with the dragged card still in its place.
    const juce::Point<int> afterThird ((third != nullptr ? third->getRight() : 0) + strip.getX() - 2, strip.getY() + 10);
    r.itemDragMove (dragOf (r, 0, S, afterThird));
    log.record ("Right-edge drag shows insertion after the third block", r.getDropIndex() == 3);
    r.itemDropped (dragOf (r, 0, S, afterThird));
    // Taking S out of row 0 shifts the others left, so gap 3 becomes row 2 and the result is A, B,
    // S. A swap of the outer rows would give B, A, S. One drop counts as one revision.
    log.require ("Non-adjacent drop inserts rather than swapping the outside effects",
                 voiceOrderIs ({ A, B, S }) && r.getSelectedRow() == 2 && r.getDropIndex() == -1 && voiceRevision() == revision + 1);

    log.record ("Moving blocks preserves the hosted editor instance", editor != nullptr && lastInstance->getActiveEditor() == editor.getComponent()
                                                                          && r.getEditorWindowCount() == 1);
    r.closeEditorWindows();
    log.record ("Plugin editor closes with no live editor reference", r.getEditorWindowCount() == 0 && lastInstance->getActiveEditor() == nullptr);

    const bool captured = main().getVocalPresetLibrary().captureActiveVocalPreset().wasOk();
    log.require ("Preset capture follows the actual dragged audio order", captured && working().payload.isVst3()
                                                                              && working().payload.vst3().rows.size() >= 3
                                                                              && working().payload.vst3().rows[2].rowId == S);

    // The drag generation is left as it was before the reorder.
    revision = voiceRevision();
    const juce::Point<int> leftEdge (strip.getX() + 2, strip.getY() + 10);
    // Row and card are both right for the current order, so it is the outdated generation alone
    // that must cause the refusal.
    const auto stale = dragOf (r, 2, S, leftEdge);
    r.itemDropped (stale);
    log.record ("Outdated drag cannot mutate the reordered graph", voiceRowId (2) == S && voiceRevision() == revision);

    // The old drag is ended and a new one armed for row 2. The same drop at the left edge is then
    // accepted and gives S, A, B.
    r.dragOperationEnded (stale);
    armDrag (r, 2);
    r.itemDropped (dragOf (r, 2, S, leftEdge));
    log.require ("Dragging back to the left restores the original order", voiceOrderIs ({ S, A, B }));

    const auto bounds = r.getBounds();
    // At a width of 280 the three blocks no longer fit, which brings up the scrollbar. The saved
    // bounds are put back after the drag has exited and ended.
    r.setBounds (bounds.withWidth (280));
    viewport.setViewPosition (0, 0);
    armDrag (r, 0);
    const auto narrow = viewport.getBounds();
    const auto overflow = dragOf (r, 0, S, { narrow.getRight() - 2, narrow.getY() + 10 });
    r.itemDragMove (overflow);
    r.updateDragAutoScroll (true);
    log.record ("Overflow has a horizontal scrollbar and scrolls during drag",
                viewport.getHorizontalScrollBar().isVisible() && viewport.getViewArea().getX() >= 1);
    r.itemDragExit (overflow);
    r.dragOperationEnded (overflow);
    r.setBounds (bounds);

    r.selectRow (0, true);
    // Starting from S, A, B, the key moves S to row 1 and the selection follows it. Move Up then
    // acts on that selection and puts S back in row 0.
    const bool handled = r.keyPressed (juce::KeyPress (juce::KeyPress::rightKey, juce::ModifierKeys::altModifier, 0));
    log.record ("Alt+Right moves the selected block without a mouse", handled && voiceRowId (1) == S && r.getSelectedRow() == 1);

    clickRackAction ("Move Up");
    log.record ("Move Up remains a button alternative", voiceRowId (0) == S);

    // Row 2 is B again at this point, so removing it must leave S, A.
    r.selectRow (2, true);
    clickRackAction ("Remove");
    run.pump (30);
    log.record ("Remove applies to the selected reordered block and retains the other instances", voiceOrderIs ({ S, A }));

    log.require ("Save main inline VST edits to same user UUID", main().getVocalPresetLibrary().saveActiveVocalPreset().wasOk() && working().id == presetB.id);

    clickBuiltIn();
    const bool back = waitForDocumentOperations();
    auto* view = main().getVoicePage().getVoiceEffectsView();
    // This phase sets no delay level itself, so reading 67 after the return shows that the
    // Built-in values outlived the time spent in VST mode.
    log.require ("Inline Built-in return restores session working values", back && view != nullptr
                                                                               && view->getPanel().getKnobPanel() != nullptr
                                                                               && delayLevelOf (settingsWord()) == 67 && isMicHeld());

    main().getVocalPresetLibrary().handleVocalPresetMenuItem (4);
    auto* modal = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    log.require ("Main preset menu Save As opens existing dialog", modal != nullptr);
    juce::TextEditor* nameEditor = nullptr;
    // Keeps the first visible text editor and ignores later ones. If none is found the dialog is
    // still closed, and the check below then fails on the null pointer.
    selftest::forEachVisibleDescendant (*modal, [&nameEditor] (juce::Component& child)
                                        {
                                            if (auto* e = dynamic_cast<juce::TextEditor*> (&child); e != nullptr && nameEditor == nullptr)
                                                nameEditor = e;
                                        });
    if (nameEditor != nullptr)
        nameEditor->setText ("Inline Save As", true);
    // Result 1 accepts the dialog. Its callback runs later on the message loop, hence the pump
    // before the new preset is examined.
    modal->exitModalState (1);
    run.pump (60);
    log.record ("Save As creates a new user identity and keeps mode", nameEditor != nullptr && working().id != presetB.id
                                                                          && working().payload.isBuiltIn() && working().revision == 1
                                                                          && ! isEdited());
}

// Runs the Send/layout suite inside this process with a report folder of its own, and turns its
// exit code into one requirement here: anything but 0 fails.
void InlineVoiceSuite::sendLayoutSubSuite()
{
    const auto child = folder.getChildFile ("send-layout");
    log.require ("Prepare focused Send/layout report directory", child.isDirectory() || child.createDirectory().wasOk());
    // The Send/layout suite takes its own options only: this suite's others would end it.
    juce::StringArray arguments { "--send-layout-selftest", "--report-dir", child.getFullPathName() };
    if (pluginPath.isNotEmpty())
        arguments.addArray ({ "--plugin", pluginPath });
    const int exitCode = runSendLayoutSelfTest (arguments);
    log.require ("Common-track Send/layout matrix replaces obsolete type-specific geometry", exitCode == 0);
}
} // namespace rvl::inlinevoice
