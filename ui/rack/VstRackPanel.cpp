// Implementation notes: every action re-checks the rack's guard (generation, shown chain,
// edit state, enabled) after it closed editor windows, because closing a window can run
// code that hides, switches or locks the rack.
#include "ui/rack/VstRackPanel.h"

#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/look/WindowVisibility.h"
#include "ui/rack/EditorWindow.h"
#include "ui/rack/PluginBrowser.h"

namespace rvl
{
namespace
{
// addLibraryEntry compares the host's error message with this text, so the wording here and in the
// host must be identical.
const juce::String chainChanged = "Effect chain changed. Review the rack and try again.";

// Compares everything but the index. Callers have already fetched the current token from the same
// index, so what remains to be checked is whether that row still holds the same effect in the same
// chain state.
bool sameEffect (const EffectToken& a, const EffectToken& b)
{
    return a.chain == b.chain && a.appOwner == b.appOwner && a.revision == b.revision && a.nodeSerial == b.nodeSerial;
}
} // namespace

VstRackPanel::VstRackPanel (AudioEngine& e, bool dark, std::function<void (int)> editCallback, Mode m,
                            std::shared_ptr<VstLibrary> sharedLibrary, int chain)
    : engine (e)
    , mode (m)
    , fixedChain (chain)
    , library (std::move (sharedLibrary))
    , onEditBuiltIn (std::move (editCallback))
{
    // Without a shared library the panel makes its own, with its cache file in the host's data
    // folder.
    if (library == nullptr)
        library = std::make_shared<VstLibrary> (engine.getVstHost().getDataFolder().getChildFile ("scan-cache.xml"), false);

    setLookAndFeel (&lookAndFeel);
    applyTheme (dark);
    setSize (800, 700);

    for (auto* c : std::initializer_list<juce::Component*> { &vocalButton, &streamButton, &list, &chainStatus, &addButton,
                                                             &openEditorButton, &bypassButton, &moveUpButton,
                                                             &moveDownButton, &removeButton, &saveButton, &loadButton,
                                                             &retryButton, &editBuiltIn, &builtInBypass, &reverbButton,
                                                             &delayButton, &protectionButton, &signalFlow,
                                                             &builtInState, &returnLevels, &sourceScope, &emptyChain,
                                                             &chainMenuButton })
        addAndMakeVisible (c);
    cardViewport.setTitle ("VST3 effect blocks");
    // The false argument leaves ownership of the content with this panel; the viewport must not
    // delete a member.
    cardViewport.setViewedComponent (&cardsContent, false);
    cardViewport.setScrollBarsShown (false, true);
    cardViewport.setScrollBarThickness (8);
    // Added without being made visible. The layout methods decide between this strip and the list.
    addChildComponent (cardViewport);

    list.setTitle ("Active effect chain");
    list.setRowHeight (76);
    saveButton.setButtonText ("Save VST Chain");
    loadButton.setButtonText ("Load VST Chain");
    retryButton.setButtonText ("Retry unavailable");

    for (auto* b : { &vocalButton, &streamButton })
    {
        b->setClickingTogglesState (true);
        // The shared radio group keeps the two selectors exclusive, which lets getShownChain look
        // at the stream button alone.
        b->setRadioGroupId (1);
        b->onClick = [this]
        {
            switchChainSelector();
        };
    }
    editBuiltIn.onClick = [this]
    {
        openBuiltInEditor (-1);
    };
    reverbButton.onClick = [this]
    {
        // Pages 5 and 6 are the same numbers as the reverb and delay bits that refreshGuidance
        // reads from the stage mask.
        openBuiltInEditor (5);
    };
    delayButton.onClick = [this]
    {
        openBuiltInEditor (6);
    };
    protectionButton.onClick = [this]
    {
        openBuiltInEditor (7);
    };
    builtInBypass.onClick = [this]
    {
        // The flag is flipped inside the edit callback, on the settings being edited, rather than
        // written back from a copy read earlier.
        engine.getVocalProcessor().controls.editVocalSettings ([] (VocalSettings& s)
                                                               {
                                                                   s.effectsOn = ! s.effectsOn;
                                                               });
        // Updates the caption and texts at once instead of leaving them for the next timer tick.
        refreshGuidance();
    };

    builtInBypass.setTooltip ("Bypass or enable built-in effects and returns; saved parameters and Vocal VST3 inserts stay unchanged.");
    saveButton.setTooltip ("Save only this VST3 insert chain. Save Project includes built-in effects and returns.");
    loadButton.setTooltip ("Replace only this VST3 chain; built-in effects and returns stay unchanged.");
    retryButton.setTooltip ("Retry absent plugin instances using their saved location. Does not recover a faulted running instance or relink moved plugins.");
    openEditorButton.setTooltip ("Open the native plugin editor; a generic parameter editor is used when needed.");
    chainStatus.setTooltip ("Latency is reported by plugins; no automatic delay compensation. Discovery is isolated; playback runs in this app. A faulty plugin can stop the app.");
    moveUpButton.setTooltip ("Move earlier in the chain.");
    moveDownButton.setTooltip ("Move later in the chain.");

    const std::pair<juce::Label*, const char*> labels[] = { { &signalFlow, "Actual signal flow" },
                                                            { &builtInState, "Built-in processing state" },
                                                            { &returnLevels, "Return levels and state" },
                                                            { &sourceScope, "Stream plugin source scope" },
                                                            { &emptyChain, "Empty plugin chain" },
                                                            { &chainStatus, "Chain status and guidance" } };
    for (auto& [label, name] : labels)
    {
        label->setTitle (name);
        label->setFont (makeUiFont (11.5f, false));
        label->setJustificationType (juce::Justification::centredLeft);
    }
    chainStatus.setJustificationType (juce::Justification::topLeft);
    emptyChain.setJustificationType (juce::Justification::centred);
    // The label lies over the empty list and would otherwise take the mouse clicks meant for it.
    emptyChain.setInterceptsMouseClicks (false, false);

    // Starts at 1 because JUCE reads a focus order of 0 as no explicit order.
    int order = 1;
    for (auto* c : std::initializer_list<juce::Component*> { &vocalButton, &streamButton, &editBuiltIn, &builtInBypass,
                                                             &addButton, &moveUpButton, &moveDownButton, &saveButton,
                                                             &loadButton, &retryButton, &reverbButton, &delayButton,
                                                             &protectionButton })
    {
        c->setWantsKeyboardFocus (true);
        c->setExplicitFocusOrder (order++);
    }
    chainMenuButton.setWantsKeyboardFocus (true);

    // No notification is sent, so switchChainSelector does not run on a half-built panel.
    // Selecting the stream button next releases this one through the radio group.
    vocalButton.setToggleState (true, juce::dontSendNotification);
    if (mode == Mode::streamWindow)
        streamButton.setToggleState (true, juce::dontSendNotification);
    if (mode == Mode::embedded)
        setInlineLayout (true);

    refreshChain();
    // Comes last, since a visibility change may refresh the chain, start the timer or dismiss
    // windows, and all of that needs a finished panel.
    visibilityWatcher = std::make_unique<VisibilityWatcher> (*this);
}

// Tears down in a fixed order: callbacks first, then windows, then the saving of defaults, and the
// look and feel and library at the end.
VstRackPanel::~VstRackPanel()
{
    // Closing windows below can change visibility, and the watcher must not call back into a panel
    // that is being destroyed.
    visibilityWatcher.reset();
    stopTimer();
    // Only a run this rack's browser started: other windows share the library and may
    // be indexing it themselves.
    const auto* browser = browserWindow != nullptr ? browserWindow->getBrowser() : nullptr;
    // Has to be read before the browser window is reset, because the browser holds the answer.
    const bool ownRun = browser != nullptr && browser->hasOwnIndexingRun();
    browserWindow.reset();
    if (mode != Mode::embedded && ownRun)
        library->cancelIndexing();
    closeEditorWindows();
    // A rack window that goes leaves the legacy default chains as it showed them.
    if (mode != Mode::embedded)
        saveLegacyDefaultsWhenCombined();
    // The look and feel is a member, and JUCE requires it to be detached from the component before
    // it is destroyed.
    setLookAndFeel (nullptr);
    library.reset();
}

// Saves the default chains in processing mode 0. In other modes nothing is written and the result
// is ok, so callers can treat a failure as a real one.
juce::Result VstRackPanel::saveLegacyDefaultsWhenCombined()
{
    if (engine.getVocalProcessingMode().mode != 0)
        return juce::Result::ok();
    return engine.getVstHost().saveLegacyDefaultChains();
}

void VstRackPanel::VisibilityWatcher::componentVisibilityChanged()
{
    const bool showing = rack.isShowing();
    // Notifications can arrive without a change in what is on screen, for example when a parent is
    // shown inside a hidden window. Repeats are dropped so that the chain is not refreshed and
    // windows are not dismissed for nothing.
    if (showing == wasShowing)
        return;
    wasShowing = showing;
    if (showing)
    {
        // Brings the panel up to date straight away, as nothing was polled while it was hidden;
        // the timer then keeps it current ten times a second.
        rack.refreshChain();
        rack.startTimer (100);
    }
    else
    {
        rack.stopTimer();
        rack.dismissWindows();
    }
}

// Tokens ------------------------------------------------------------------------------------

int VstRackPanel::getShownChain() const
{
    // An embedded panel is told its chain through setChain; the other modes follow the selector
    // buttons.
    if (mode == Mode::embedded)
        return fixedChain;
    return streamButton.getToggleState() ? 1 : 0;
}

// Guards the use of the snapshot. It is false before the first successful read and while the
// snapshot still describes a chain that is no longer selected.
bool VstRackPanel::snapshotIsShown() const
{
    return snapshot.has_value() && snapshot->token.chain == getShownChain();
}

// Captures chain, revision and view generation for an action that runs later. The token is invalid
// while the snapshot is out of step or the rack is disabled.
VstRackPanel::RackChainToken VstRackPanel::getShownChainToken() const
{
    if (! snapshotIsShown() || ! chainEnabled || ! rackEnabled())
        return {};
    return { snapshot->token, viewGeneration, true };
}

// Checks the view but not the chain's revision. The revision goes to the host inside the chain
// token when the action is carried out.
bool VstRackPanel::isShownChainToken (const RackChainToken& t) const
{
    return t.valid && t.generation == viewGeneration && t.chain.chain == getShownChain() && chainEnabled && rackEnabled();
}

// Describes the effect now at this index, or returns an invalid token when the index is out of
// range, so a selection of -1 can be passed in directly.
VstRackPanel::RackEffectToken VstRackPanel::getEffectToken (int index) const
{
    if (! snapshotIsShown() || index < 0 || index >= (int)snapshot->effects.size())
        return {};
    const auto& t = snapshot->token;
    return { { t.chain, t.appOwner, t.revision, index, snapshot->effects[(size_t)index].nodeSerial }, true };
}

int VstRackPanel::findRowByNodeSerial (std::uint64_t serial) const
{
    // selectRow stores 0 for "nothing selected", so 0 must not match a row.
    if (serial == 0 || ! snapshotIsShown())
        return -1;
    for (size_t i = 0; i < snapshot->effects.size(); ++i)
        if (snapshot->effects[i].nodeSerial == serial)
            return (int)i;
    return -1;
}

int VstRackPanel::getSelectedRow() const
{
    // Card layouts remember the effect's serial instead of a row, so the selection follows the
    // effect when the order changes.
    if (inlineLayout && (mode == Mode::inlineVoice || mode == Mode::embedded))
        return findRowByNodeSerial (selectedNodeSerial);
    return list.getSelectedRow();
}

void VstRackPanel::selectRow (int row, bool scroll)
{
    if (inlineLayout)
    {
        const auto t = getEffectToken (row);
        selectedNodeSerial = t.valid ? t.token.nodeSerial : 0;
        // Cards are rebuilt before their bounds are read for scrolling, so the position used is
        // that of the current card.
        rebuildCards();
        updateActions();
        if (scroll && t.valid && cards[(size_t)row] != nullptr)
        {
            const auto card = cards[(size_t)row]->getBounds();
            const auto view = cardViewport.getViewArea();
            if (card.getX() < view.getX())
                cardViewport.setViewPosition (card.getX(), 0);
            else if (card.getRight() > view.getRight())
                cardViewport.setViewPosition (card.getRight() - view.getWidth(), 0);
        }
        return;
    }
    // The second argument of ListBox::selectRow means "do not scroll", hence the negation.
    list.selectRow (row, ! scroll, true);
}

void VstRackPanel::focusSelectedRow()
{
    if (inlineLayout)
    {
        const auto row = getSelectedRow();
        // JUCE expects a component to be showing when it takes the keyboard focus, so hidden cards
        // are passed over.
        if (row >= 0 && cards[(size_t)row] != nullptr && cards[(size_t)row]->isShowing())
            cards[(size_t)row]->grabKeyboardFocus();
        return;
    }
    if (list.isShowing())
        list.grabKeyboardFocus();
}

// The check an action makes before touching the host. A generation from before the last
// dismissWindows fails, as does a chain that is no longer shown.
bool VstRackPanel::guardPasses (std::uint32_t generation, int chain) const
{
    return generation == viewGeneration && chain == getShownChain() && chainEnabled && rackEnabled();
}

// Refresh -------------------------------------------------------------------------------------

void VstRackPanel::refreshChain()
{
    // Taken before the snapshot is replaced, because the list knows a row number and nothing of
    // the effect behind it. If an effect moves from row 2 to row 3, the selection is moved along
    // below.
    const auto remembered = getEffectToken (getSelectedRow());
    ChainSnapshot fresh;
    // A failed read keeps the old snapshot as long as it belongs to the shown chain, so the rows
    // do not vanish for a moment. A snapshot of another chain is dropped.
    if (engine.getVstHost().getChainSnapshot (getShownChain(), fresh))
        snapshot = std::move (fresh);
    else if (snapshot.has_value() && snapshot->token.chain != getShownChain())
        snapshot.reset();

    if (inlineLayout)
        rebuildCards();
    else
    {
        list.updateContent();
        const auto row = remembered.valid ? findRowByNodeSerial (remembered.token.nodeSerial) : -1;
        if (row >= 0)
            list.selectRow (row, true, true);
        else
            list.deselectAllRows();
        // Rows show the snapshot's names and states; a window nobody sees is drawn when it is uncovered.
        if (isShowingOnScreen (list))
            list.repaint();
    }
    // The empty embedded layout differs from the filled one. Comparing the counts avoids a new
    // layout on every tick.
    if (mode == Mode::embedded && getNumRows() != laidOutRowCount)
        resized();
    updateActions();
    refreshGuidance();
}

void VstRackPanel::timerCallback()
{
    if (! isShowing())
        return;
    // Done before the refresh so that the snapshot read next can already reflect the result.
    engine.getVstHost().serviceDeferredWork();
    refreshChain();
    // The refresh may have changed the number of effects, so the drop gap is worked out after it.
    if (dropIndex >= 0)
        updateDragAutoScroll (true);
    // In this state the panel paints the text of a hidden label itself, so a changed text causes
    // no repaint of its own.
    if (mode == Mode::embedded && getNumRows() == 0 && isShowingOnScreen (*this))
        repaint (emptyChain.getBounds());
}

// Binds the buttons to the current selection and chain. An action carries the tokens and
// generation from this moment, so a click on an outdated view is recognised and refused when it
// runs.
void VstRackPanel::updateActions()
{
    const auto selected = getEffectToken (getSelectedRow());
    const EffectSnapshot* row = selected.valid ? &snapshot->effects[(size_t)selected.token.index] : nullptr;
    const auto chainToken = getShownChainToken();
    const auto generation = viewGeneration;
    const bool t = chainToken.valid, s = row != nullptr;
    const int n = getNumRows();
    // An action may be called after the panel is gone; the safe pointer then turns it into
    // nothing.
    juce::Component::SafePointer<VstRackPanel> self (this);

    // Yields an empty function when no effect is selected, so the button has nothing to run even
    // if it were triggered.
    auto effectAction = [self, selected, generation] (EffectAction a, bool value) -> std::function<void()>
    {
        if (! selected.valid)
            return {};
        return [self, selected, generation, a, value]
        {
            if (self != nullptr)
                self->performEffectAction (a, selected, generation, value);
        };
    };
    // The callback receives the panel as an argument, so the lambdas passed in below need no
    // captures of their own.
    auto chainAction = [self, chainToken] (std::function<void (VstRackPanel&, RackChainToken)> f) -> std::function<void()>
    {
        if (! chainToken.valid)
            return {};
        return [self, chainToken, f]
        {
            if (self != nullptr)
                f (*self, chainToken);
        };
    };
    auto moveAction = [self, selected, generation] (int delta) -> std::function<void()>
    {
        if (! selected.valid)
            return {};
        return [self, selected, generation, delta]
        {
            if (self != nullptr)
                self->moveEffectBy (selected, delta, generation);
        };
    };

    openEditorButton.action = effectAction (EffectAction::openEditor, false);
    removeButton.action = effectAction (EffectAction::remove, false);
    // Sends the wanted state rather than "toggle", so running the same action twice asks for the
    // same result. The test of s also protects the null row pointer.
    bypassButton.action = effectAction (EffectAction::bypass, s && ! row->bypassed);
    moveUpButton.action = moveAction (-1);
    moveDownButton.action = moveAction (+1);
    addButton.action = chainAction ([] (VstRackPanel& r, RackChainToken k)
                                    {
                                        r.showPluginBrowser (k);
                                    });
    saveButton.action = chainAction ([] (VstRackPanel& r, RackChainToken k)
                                     {
                                         r.chooseChainFile (true, k);
                                     });
    loadButton.action = chainAction ([] (VstRackPanel& r, RackChainToken k)
                                     {
                                         r.chooseChainFile (false, k);
                                     });
    retryButton.action = chainAction ([] (VstRackPanel& r, RackChainToken k)
                                      {
                                          r.retryUnavailable (k);
                                      });
    chainMenuButton.action = chainAction ([] (VstRackPanel& r, RackChainToken k)
                                          {
                                              r.showChainMenu (k);
                                          });

    // Effects held back after a crash do not count, so a chain in which nothing else is unloaded
    // leaves Retry disabled.
    bool anyUnloaded = false;
    if (snapshotIsShown())
        for (const auto& e : snapshot->effects)
            anyUnloaded = anyUnloaded || (! e.loaded && ! e.heldAfterCrash);

    const int i = s ? selected.token.index : -1;
    const bool appChain = isAppChain (getShownChain());
    chainMenuButton.setEnabled (t);
    openEditorButton.setEnabled (t && s && row->loaded && ! row->faulted);
    // A faulted effect can be bypassed in app chains, where refreshGuidance offers that as a way
    // out of a silenced path; in other chains the button is off.
    bypassButton.setEnabled (t && s && (! row->faulted || appChain));
    removeButton.setEnabled (t && s);
    moveUpButton.setEnabled (t && s && i > 0);
    // With three effects, index 2 fails 2 + 1 < 3 and cannot move further down.
    moveDownButton.setEnabled (t && s && i + 1 < n);
    addButton.setEnabled (t && n < maxEffectsPerChain);
    saveButton.setEnabled (t);
    loadButton.setEnabled (t);
    retryButton.setEnabled (t && anyUnloaded);

    if (mode == Mode::inlineVoice)
        chainMenuButton.setButtonText (retryButton.isEnabled() ? "VST Chain / Retry..." : "VST Chain...");
    bypassButton.setButtonText (s && row->bypassed ? "Enable" : "Bypass");
    for (auto* b : { &vocalButton, &streamButton })
        if (style::has (*b, style::primary) != b->getToggleState())
        {
            style::set (*b, style::primary, b->getToggleState());
            b->repaint();
        }
}

// Actions -------------------------------------------------------------------------------------

void VstRackPanel::performEffectAction (EffectAction action, RackEffectToken token, std::uint32_t generation, bool value)
{
    if (! token.valid || ! guardPasses (generation, token.token.chain))
        return;
    const auto current = getEffectToken (token.token.index);
    const int chain = token.token.chain;
    // The view may be unchanged while the chain itself has been edited elsewhere, so the effect is
    // compared as well. Reporting the failure also refreshes the rows.
    if (! current.valid || ! sameEffect (current.token, token.token))
    {
        showResult (juce::Result::fail (chainChanged), chain, false);
        return;
    }
    selectRow (token.token.index, true);
    auto& host = engine.getVstHost();
    const int index = token.token.index;
    switch (action)
    {
        // Bypass and stream-only leave open editors alone, whereas remove and open editor close
        // them first.
        case EffectAction::streamOnly:
            showResult (host.setEffectStreamOnly (index, value, &token.token), chain, true);
            break;
        case EffectAction::bypass:
            showResult (host.setEffectBypassed (chain, index, value, &token.token), chain, true);
            break;
        case EffectAction::remove:
            // Live mode blocks removal and none of the other actions in this switch. The flag is
            // read when the action runs, not when the button was set up.
            if (liveModeFlag().load())
            {
                showResult (juce::Result::fail (tr ("Locked while Live is on. Turn Live off first.")), chain, false);
                break;
            }
            closeEditorWindows();
            if (! guardPasses (generation, chain))
                return;
            showResult (host.removeEffect (chain, index, &token.token), chain, true);
            break;
        case EffectAction::openEditor:
            closeEditorWindows();
            if (! guardPasses (generation, chain))
                return;
            requestEditor (token);
            break;
    }
}

void VstRackPanel::moveEffectBy (RackEffectToken token, int delta, std::uint32_t generation)
{
    if (! token.valid || ! guardPasses (generation, token.token.chain))
        return;
    const int chain = token.token.chain;
    const auto current = getEffectToken (token.token.index);
    if (! current.valid || ! sameEffect (current.token, token.token))
    {
        showResult (juce::Result::fail (chainChanged), chain, false);
        return;
    }
    const int index = token.token.index, target = index + delta;
    // Also reached from the keyboard, where no disabled button stops a move past either end.
    if (target < 0 || target >= getNumRows())
        return;
    // The card layout keeps editor windows open during a move; the list layout closes them, which
    // is why the guard is tested a second time.
    if (! inlineLayout)
        closeEditorWindows();
    if (! guardPasses (generation, chain))
        return;
    auto& host = engine.getVstHost();
    // Both calls describe the same move, one by its final index and the other by its offset: from
    // index 2 with delta -1 the target is 1.
    const auto result = inlineLayout ? host.moveEffect (chain, index, target, &token.token)
                                     : host.moveEffectBy (chain, index, delta, &token.token);
    showResult (result, chain, true);
    // The effect has left its old row, so the selection is restored through its serial.
    if (result.wasOk())
        selectRow (findRowByNodeSerial (token.token.nodeSerial), true);
}

void VstRackPanel::moveSelectedBy (int delta)
{
    const auto t = getEffectToken (getSelectedRow());
    if (t.valid)
        moveEffectBy (t, delta, viewGeneration);
}

void VstRackPanel::openSelectedEditor()
{
    const auto t = getEffectToken (getSelectedRow());
    if (t.valid)
        performEffectAction (EffectAction::openEditor, t, viewGeneration, false);
}

// Adds to whatever chain is shown now, while addLibraryEntry takes a token that may have been
// issued earlier.
void VstRackPanel::addChosenEntry (VstLibrary::Entry entry)
{
    const auto t = getShownChainToken();
    if (t.valid)
        addLibraryEntry (std::move (entry), t);
}

// Adds a library entry and deals with three outcomes: the host refuses, the effect is added but
// does not load, or it loads. The browser is hidden after a full success or when the chain has
// changed; otherwise it is left as it is.
void VstRackPanel::addLibraryEntry (VstLibrary::Entry entry, RackChainToken token)
{
    if (! isShownChainToken (token))
        return;
    closeEditorWindows();
    if (! isShownChainToken (token))
        return;
    const int chain = token.chain.chain;
    EffectSnapshot added;
    const auto result = engine.getVstHost().addEffect (chain, entry.description, entry.classUid, &token.chain, &added);
    showResult (result, chain, true);
    if (result.failed())
    {
        // A changed chain says nothing about the plugin, so no load failure is recorded against
        // the entry.
        if (result.getErrorMessage() == chainChanged)
        {
            pendingAddTarget.reset();
            hidePluginBrowser();
        }
        else
            library->setLoadFailure (entry.key, result.getErrorMessage());
        return;
    }
    // Selected even when the plugin did not load, because it still occupies a row in the chain.
    selectRow (findRowByNodeSerial (added.nodeSerial), true);
    if (added.loaded)
    {
        library->markRecentlyUsed (entry.key);
        pendingAddTarget.reset();
        hidePluginBrowser();
        focusSelectedRow();
        return;
    }
    library->setLoadFailure (entry.key, added.statusText);
    // Adding the effect raised the chain's revision, which makes the pending target out of date.
    // It is renewed if the revision rose by exactly one, say from 12 to 13, since a larger step
    // means something else changed the chain too. showResult has already refreshed the snapshot
    // compared here.
    if (pendingAddTarget.has_value() && isShownChainToken (*pendingAddTarget) && snapshot.has_value()
        && snapshot->token.chain == pendingAddTarget->chain.chain && snapshot->token.appOwner == pendingAddTarget->chain.appOwner
        && snapshot->token.revision == pendingAddTarget->chain.revision + 1)
    {
        const auto next = getShownChainToken();
        if (next.valid)
            pendingAddTarget = next;
        else
            pendingAddTarget.reset();
    }
}

void VstRackPanel::retryUnavailable (RackChainToken token)
{
    if (! isShownChainToken (token))
        return;
    closeEditorWindows();
    if (! isShownChainToken (token))
        return;
    showResult (engine.getVstHost().retryUnavailableEffects (token.chain.chain, &token.chain), token.chain.chain, true);
}

// Common end of the actions. The changed argument is false where the action was turned down before
// reaching the host.
void VstRackPanel::showResult (const juce::Result& result, int chain, bool changed)
{
    auto& host = engine.getVstHost();
    // Set before refreshChain, because refreshGuidance reads the status text from the host.
    host.setStatusText (result.failed() ? result.getErrorMessage() : juce::String ("Ready"));
    refreshChain();
    if (! result.wasOk() || ! changed)
        return;
    // Return chains are reported to the owner through the callback, while the voice and stream
    // chains are saved as defaults here. For other chains nothing further happens.
    if (isReturnChain (chain))
    {
        if (onReturnChainChanged)
            onReturnChainChanged (chain);
    }
    else if (chain == voiceChain || chain == streamChain)
    {
        if (const auto saved = saveLegacyDefaultsWhenCombined(); saved.failed())
            host.setStatusText (saved.getErrorMessage());
    }
}

// Owner operations ------------------------------------------------------------------------------

void VstRackPanel::switchChainSelector()
{
    // Raises the generation before the refresh, so the actions that refreshChain binds for the new
    // chain carry the new number.
    dismissWindows();
    selectedNodeSerial = 0;
    list.deselectAllRows();
    refreshChain();
    resized();
    repaint();
}

void VstRackPanel::setChain (int chain, const juce::String& newTitle, bool enabled)
{
    // Calling this again with the same chain and state leaves windows, selection and scroll
    // position alone; a new title by itself causes just a repaint.
    if (chain != fixedChain || enabled != chainEnabled)
    {
        dismissWindows();
        fixedChain = chain;
        chainEnabled = enabled;
        selectedNodeSerial = 0;
        cardViewport.setViewPosition (0, 0);
        refreshChain();
        updateActions();
        refreshGuidance();
    }
    if (newTitle != title)
    {
        title = newTitle;
        repaint();
    }
    setTitle (title);
}

void VstRackPanel::setLocked (bool locked)
{
    const bool wasEnabled = isEnabled();
    // Locking an embedded panel closes its windows. In the other modes they stay open and are
    // disabled below.
    if (locked && wasEnabled && mode == Mode::embedded)
        dismissWindows();
    setEnabled (! locked);
    if (browserWindow != nullptr)
        browserWindow->setEnabled (! locked);
    for (auto& w : editorWindows)
        w->setEnabled (! locked);
    // Locking the same way twice changes nothing, so the buttons are bound again only after a real
    // change.
    if (wasEnabled != isEnabled())
        updateActions();
}

void VstRackPanel::dismissWindows()
{
    // Comes first, so that code run by the closing windows already finds earlier tokens outdated.
    ++viewGeneration;
    dragSource.reset();
    pendingAddTarget.reset();
    // Hidden rather than destroyed, so the browser can be shown again and an indexing run it
    // started is still known to the destructor.
    if (browserWindow != nullptr)
        browserWindow->setVisible (false);
    fileChooser.reset();
    clearDropIndicator();
    closeEditorWindows();
}

void VstRackPanel::closeEditorWindows()
{
    // The windows are moved out before they are destroyed. If closing one leads back into this
    // method, it finds an empty list instead of one that is being cleared.
    auto taken = std::move (editorWindows);
    editorWindows.clear();
    taken.clear();
}

EditorWindow* VstRackPanel::getEditorWindow (int i) const
{
    // Gives null for an index out of range. The window stays owned by the panel, so the pointer
    // must not be kept beyond the next closeEditorWindows.
    return juce::isPositiveAndBelow (i, (int)editorWindows.size()) ? editorWindows[(size_t)i].get() : nullptr;
}

void VstRackPanel::setInlineLayout (bool on)
{
    if (on == inlineLayout)
        return;
    inlineLayout = on;
    const bool alt = on && (mode == Mode::inlineVoice || mode == Mode::embedded);
    moveUpButton.setTooltip (alt ? "Move earlier in the chain (Alt+Left or Alt+Up)." : "Move earlier in the chain.");
    moveDownButton.setTooltip (alt ? "Move later in the chain (Alt+Right or Alt+Down)." : "Move later in the chain.");
    clearDropIndicator();
    // The layout switches between list and cards before refreshChain fills whichever of them is in
    // use.
    resized();
    refreshChain();
    updateActions();
}

void VstRackPanel::applyTheme (bool dark)
{
    lookAndFeel.applyPalette (dark);
    const auto& p = lookAndFeel.getPalette();
    // The constructor calls this before any browser window exists, so the pointer has to be
    // tested.
    if (browserWindow != nullptr)
    {
        browserWindow->setBackgroundColour (p.window);
        if (auto* b = browserWindow->getBrowser())
            b->applyTheme (dark);
        browserWindow->repaint();
    }
    list.setColour (juce::ListBox::backgroundColourId, p.window);
    // These colours are set on the labels themselves and override the look and feel, so a palette
    // change does not reach them unless they are set again.
    for (auto* l : { &chainStatus, &signalFlow, &builtInState, &returnLevels, &sourceScope, &emptyChain })
        l->setColour (juce::Label::textColourId, p.mutedText);
    sendLookAndFeelChange();
    repaint();
}

void VstRackPanel::openBuiltInEditor (int page)
{
    // The callback is optional; without one the built-in buttons do nothing.
    if (onEditBuiltIn)
        onEditBuiltIn (page);
}

VstRackPanel::ActionButton* VstRackPanel::findActionButton (const juce::String& name)
{
    // Matches the component name and not the caption, because updateActions changes captions such
    // as "Bypass" and "Enable". An unknown name gives null.
    for (auto* b : { &addButton, &openEditorButton, &bypassButton, &moveUpButton, &moveDownButton, &removeButton,
                     &saveButton, &loadButton, &retryButton, &chainMenuButton })
        if (b->getName() == name)
            return b;
    return nullptr;
}

juce::TextButton* VstRackPanel::findBuiltInButton (const juce::String& name)
{
    for (auto* b : { &editBuiltIn, &builtInBypass, &reverbButton, &delayButton, &protectionButton })
        if (b->getName() == name)
            return b;
    return nullptr;
}

juce::Label* VstRackPanel::findLabel (const juce::String& labelTitle)
{
    // Looks for the titles assigned in the constructor, so renaming one there also changes what
    // callers have to ask for.
    for (auto* l : { &chainStatus, &signalFlow, &builtInState, &returnLevels, &sourceScope, &emptyChain })
        if (l->getTitle() == labelTitle)
            return l;
    return nullptr;
}
} // namespace rvl
