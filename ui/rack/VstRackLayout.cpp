// Layout, painting, keys and the drag reordering of cards.
#include "ui/rack/VstRackPanel.h"

#include "ui/look/UiText.h"

namespace rvl
{
namespace
{
// Horizontal distance from one card to the next. cardIndexAt and paintOverChildren both use it, so
// the marker is drawn at the gap where the drop will land.
constexpr int cardPitch = 140;
}

void VstRackPanel::setButtonVisible (juce::Component& c, bool visible)
{
    c.setVisible (visible);
}

void VstRackPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    // Remembered so that refreshChain can tell when an embedded panel needs a new layout because
    // its row count has changed.
    laidOutRowCount = getNumRows();
    if (mode == Mode::fullWindow || mode == Mode::streamWindow)
        layoutWindowMode (w, h);
    else
        layoutCompactMode (w, h);
    if (inlineLayout)
        layoutCards();
}

// Layout for the inline and embedded panels. An embedded panel without effects shrinks to a header
// line and one line of text; otherwise either the card strip or the list is shown, with the move
// buttons and status below it.
void VstRackPanel::layoutCompactMode (int w, int h)
{
    for (auto* c : std::initializer_list<juce::Component*> { &openEditorButton, &bypassButton, &removeButton, &saveButton,
                                                             &loadButton, &retryButton })
        c->setVisible (false);
    addButton.setBounds (w - 132, 0, 124, 28);
    addButton.setVisible (true);
    // The early return means that whatever is hidden here must be made visible again below, as
    // happens when the first effect is added.
    if (mode == Mode::embedded && laidOutRowCount == 0)
    {
        chainMenuButton.setBounds (addButton.getX() - 112, 0, 104, 28);
        chainMenuButton.setVisible (true);
        for (auto* c : std::initializer_list<juce::Component*> { &list, &cardViewport, &moveUpButton, &moveDownButton,
                                                                 &chainStatus })
            c->setVisible (false);
        // Bounds are set even though refreshGuidance hides this label in embedded mode, because
        // paint() draws the text into them.
        emptyChain.setBounds (8, 29, w - 16, 24);
        emptyChain.setJustificationType (juce::Justification::centredLeft);
        return;
    }
    emptyChain.setJustificationType (juce::Justification::centred);
    chainStatus.setVisible (true);
    moveUpButton.setVisible (true);
    moveDownButton.setVisible (true);
    chainMenuButton.setVisible (true);
    // Below 260 pixels the card layout uses lower buttons and puts the status directly beneath
    // them. At height 200 the buttons start at 108 and the status fills 131 to 200.
    const bool compact = inlineLayout && h < 260;
    int y = 0;
    if (inlineLayout)
    {
        list.setVisible (false);
        cardViewport.setVisible (true);
        cardViewport.setBounds (4, 30, w - 8, 76);
        emptyChain.setBounds (cardViewport.getBounds().reduced (8, 2));
        y = 108;
    }
    else
    {
        cardViewport.setVisible (false);
        list.setVisible (true);
        // The height leaves room for the buttons and status. At height 400 the list covers 32 to
        // 328, the buttons 332 to 360 and the status 362 to 398. Very small panels keep a list of
        // 32 pixels.
        list.setBounds (4, 32, w - 8, juce::jmax (32, h - 104));
        list.setRowHeight (64);
        emptyChain.setBounds (list.getBounds().reduced (8));
        y = h - 68;
    }
    const int lineHeight = compact ? 22 : 28;
    moveUpButton.setBounds (6, y, 80, lineHeight);
    moveDownButton.setBounds (92, y, 92, lineHeight);
    chainMenuButton.setBounds (w - 182, y, 174, lineHeight);
    if (compact)
        chainStatus.setBounds (8, y + 23, w - 16, juce::jmax (0, h - (y + 23)));
    else
        chainStatus.setBounds (8, h - 38, w - 16, 36);
}

// Layout for the two window modes. Positions in the lower part are measured from the bottom edge,
// so the list in the middle takes up any change in height.
void VstRackPanel::layoutWindowMode (int w, int h)
{
    chainMenuButton.setVisible (false);
    // These actions have no visible button in either layout. The button objects still hold the
    // enabled state and the action, which the Delete key relies on for removal.
    for (auto* c : std::initializer_list<juce::Component*> { &openEditorButton, &bypassButton, &removeButton })
        c->setVisible (false);
    for (auto* c : std::initializer_list<juce::Component*> { &saveButton, &loadButton, &retryButton, &moveUpButton,
                                                             &moveDownButton, &list, &chainStatus, &addButton })
        c->setVisible (true);
    cardViewport.setVisible (false);
    vocalButton.setBounds (20, 20, 100, 36);
    streamButton.setBounds (130, 20, 100, 36);
    signalFlow.setBounds (20, 62, w - 40, 30);
    // Must match the first section card filled in paint(), which repeats these numbers.
    const juce::Rectangle<int> builtInCard (20, 98, w - 40, 78);
    editBuiltIn.setBounds (w - 156, 112, 122, 32);
    builtInBypass.setBounds (w - 274, 112, 110, 32);
    builtInState.setBounds (32, 139, w - 330, 26);
    // Shares the card with the built-in controls. No clash results, because refreshGuidance shows
    // one or the other depending on the chain.
    sourceScope.setBounds (builtInCard.reduced (12));
    addButton.setBounds (w - 180, 184, 160, 32);
    // At height 700 the list is 262 high and ends at 480, 12 pixels above the lower card that
    // paint() fills from 492 to 570.
    list.setBounds (20, 218, w - 40, juce::jmax (0, h - 438));
    list.setRowHeight (64);
    emptyChain.setBounds (list.getBounds().reduced (12));
    reverbButton.setBounds (w - 256, h - 194, 106, 30);
    delayButton.setBounds (w - 142, h - 194, 108, 30);
    // Overlaps the reverb and delay buttons on purpose of sharing the space: those belong to the
    // voice chain, this one to the stream chain.
    protectionButton.setBounds (w - 160, h - 194, 126, 30);
    returnLevels.setBounds (32, h - 164, w - 64, 28);
    const int bw = (w - 72) / 5;
    ActionButton* line[] = { &moveUpButton, &moveDownButton, &saveButton, &loadButton, &retryButton };
    // The step is 8 pixels wider than a button. At width 800 a button is 145 wide and the last one
    // ends at 779, just inside the 20-pixel margin.
    for (int i = 0; i < 5; ++i)
        line[i]->setBounds (20 + i * (w - 32) / 5, h - 114, bw, 32);
    chainStatus.setBounds (20, h - 76, w - 40, 70);
}

void VstRackPanel::paint (juce::Graphics& g)
{
    const auto& p = lookAndFeel.getPalette();
    g.fillAll (p.window);
    const int w = getWidth(), h = getHeight();
    const auto left = juce::Justification::centredLeft;
    const bool voice = getShownChain() == voiceChain;
    if (mode == Mode::embedded)
    {
        // With no rows the chain menu button sits in the header, so the title has to end before it
        // instead of running up to the add button alone.
        const bool empty = getNumRows() == 0;
        drawUiText (g, title, { 8, 0, empty ? chainMenuButton.getX() - 16 : w - 150, 28 }, 14.5f, p.text, true, left);
        if (empty)
            drawUiText (g, emptyChain.getText(), emptyChain.getBounds(), 11.5f, p.mutedText, false, left);
        return;
    }
    if (mode == Mode::inlineVoice)
    {
        drawUiText (g, inlineLayout ? "Vocal VST3 inserts  /  Drag to reorder" : "Vocal VST3 inserts", { 8, 0, w - 150, 28 },
                    15.0f, p.text, true, left);
        return;
    }
    fillSectionCard (g, { 20, 98, w - 40, 78 }, p);
    fillSectionCard (g, { 20, h - 208, w - 40, 78 }, p);
    if (mode == Mode::streamWindow)
        drawUiText (g, "Stream Effects", { 20, 20, 400, 36 }, 22.0f, p.text, true, left);
    if (voice)
        drawUiText (g, "1  Built-in vocal processing", { 32, 106, w - 320, 28 }, 15.0f, p.text, true, left);
    drawUiText (g, voice ? "2  Vocal VST3 inserts" : "Stream VST3 inserts", { 24, 184, w - 220, 30 }, 15.0f, p.text, true, left);
    drawUiText (g, voice ? "3  Reverb & delay returns" : "After Stream VST3", { 32, h - 202, w - 310, 28 }, 15.0f, p.text,
                true, left);
    if (getNumRows() == 0)
        drawUiText (g, "No plugins. Add Effect searches your indexed library.", list.getBounds().reduced (12), 13.0f,
                    p.mutedText, false, juce::Justification::centred);
}

// Draws the drop marker. It is done after the children because the marker lies on top of the card
// viewport, which would otherwise cover it.
void VstRackPanel::paintOverChildren (juce::Graphics& g)
{
    const auto v = cardViewport.getBounds();
    if (dropIndex < 0 || v.getWidth() < 3 || cardViewport.getViewHeight() < 4)
        return;
    // The gap position is in content coordinates, so the scroll offset is taken off. With the
    // viewport at x 4, gap 2 and a scroll of 100, the marker starts at 4 + 280 - 100 + 2 = 186.
    int x = v.getX() + dropIndex * cardPitch - cardViewport.getViewPositionX() + 2;
    x = juce::jlimit (v.getX() + 1, v.getRight() - 3, x);
    // With the viewport at y 30 and 76 high, the marker ends at 98, leaving the 8-pixel scroll bar
    // uncovered.
    const int bottom = juce::jmin (v.getY() + 68, v.getBottom() - 2);
    g.setColour (lookAndFeel.getPalette().accent);
    g.fillRect (x, v.getY() + 2, 2, juce::jmax (0, bottom - (v.getY() + 2)));
}

bool VstRackPanel::keyPressed (const juce::KeyPress& key)
{
    const auto mods = key.getModifiers();
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::deleteKey)
    {
        // The key is consumed even when removal is disabled, so it does not travel on to a parent
        // component.
        if (removeButton.isEnabled())
            removeButton.triggerClick();
        return true;
    }
    if (mods.isAltDown())
    {
        if (code == juce::KeyPress::upKey || (inlineLayout && code == juce::KeyPress::leftKey))
        {
            moveSelectedBy (-1);
            return true;
        }
        if (code == juce::KeyPress::downKey || (inlineLayout && code == juce::KeyPress::rightKey))
        {
            moveSelectedBy (+1);
            return true;
        }
    }
    // Plain arrows move the selection among cards. Moves stop at the ends, and with nothing
    // selected either arrow picks the first card. Modifiers are excluded so that other shortcuts
    // with arrows pass through.
    if (inlineLayout && ! mods.isAnyModifierKeyDown() && getNumRows() > 0
        && (code == juce::KeyPress::leftKey || code == juce::KeyPress::rightKey))
    {
        const int n = getNumRows(), current = getSelectedRow();
        const int next = current < 0 ? 0 : juce::jlimit (0, n - 1, current + (code == juce::KeyPress::leftKey ? -1 : 1));
        selectRow (next, true);
        focusSelectedRow();
        return true;
    }
    return false;
}

// Drag reordering -------------------------------------------------------------------------------

int VstRackPanel::cardIndexAt (juce::Point<int> position) const
{
    // A result of -1 means no drop is possible here; itemDropped and the marker both treat
    // negative values that way.
    if (! inlineLayout || (mode != Mode::inlineVoice && mode != Mode::embedded) || ! isEnabled()
        || ! cardViewport.getBounds().contains (position))
        return -1;
    const int n = snapshotIsShown() ? (int)snapshot->effects.size() : 0;
    // Returns a gap, not a card, from 0 to the number of effects. Adding 68 moves the switch-over
    // to the middle of a card: at offset 71 the sum is 139 and gives gap 0, at 72 it is 140 and
    // gives gap 1. Positions beyond the last card are limited to the end gap.
    const int raw = (position.x - cardViewport.getX() + cardViewport.getViewPositionX() + 68) / cardPitch;
    return juce::jlimit (0, n, raw);
}

void VstRackPanel::beginCardDrag (RackEffectToken token, std::uint32_t generation, const juce::MouseEvent&)
{
    if (! inlineLayout || (mode != Mode::inlineVoice && mode != Mode::embedded) || ! token.valid
        || ! guardPasses (generation, token.token.chain) || isDragAndDropActive())
        return;
    const auto now = getEffectToken (token.token.index);
    // The rack may have been refreshed since the card received its token. The row must still hold
    // the same effect at the same revision, or the drag would carry the wrong one.
    if (! now.valid || now.token.nodeSerial != token.token.nodeSerial || now.token.revision != token.token.revision
        || now.token.appOwner != token.token.appOwner || now.token.chain != token.token.chain)
        return;
    auto* card = cards[(size_t)token.token.index].get();
    if (card == nullptr)
        return;
    // Goes before startDragging, because isInterestedInDragSource turns down any drag for which no
    // source has been recorded.
    noteDragStart (token);
    startDragging (snapshot->effects[(size_t)token.token.index].rowId, card, juce::ScaledImage (card->createComponentSnapshot (card->getLocalBounds())), false);
}

void VstRackPanel::noteDragStart (RackEffectToken token)
{
    dragSource = token;
    // Freezes the view generation. A later dismissWindows raises the current one, and the drag is
    // refused from then on.
    dragGeneration = viewGeneration;
}

bool VstRackPanel::isInterestedInDragSource (const SourceDetails& details)
{
    if (! inlineLayout || (mode != Mode::inlineVoice && mode != Mode::embedded) || ! isEnabled() || ! chainEnabled
        || ! dragSource.has_value() || dragGeneration != viewGeneration || ! details.description.isString())
        return false;
    // The drag must come from a card that this panel still holds, which rules out cards from
    // another rack and ones that have been replaced.
    for (auto& c : cards)
        if (c != nullptr && c.get() == details.sourceComponent.get())
            return true;
    return false;
}

void VstRackPanel::itemDragEnter (const SourceDetails& details)
{
    itemDragMove (details);
}

void VstRackPanel::itemDragMove (const SourceDetails& details)
{
    if (isInterestedInDragSource (details))
    {
        // Kept for the timer, which goes on scrolling while the pointer rests at an edge and sends
        // no further moves.
        lastDragPosition = details.localPosition;
        dropIndex = cardIndexAt (lastDragPosition);
    }
    else
        dropIndex = -1;
    repaint (cardViewport.getBounds());
}

void VstRackPanel::itemDragExit (const SourceDetails&)
{
    clearDropIndicator();
}

// Called from the timer during a drag. With ticks of 100 ms and steps of 28 pixels, a pointer
// within 24 pixels of an edge scrolls by about 280 pixels a second.
void VstRackPanel::updateDragAutoScroll (bool scroll)
{
    const auto v = cardViewport.getBounds();
    if (scroll && v.contains (lastDragPosition))
    {
        if (lastDragPosition.x - v.getX() < 24)
            cardViewport.setViewPosition (juce::jmax (0, cardViewport.getViewPositionX() - 28), 0);
        else if (v.getRight() - lastDragPosition.x <= 24)
            cardViewport.setViewPosition (cardViewport.getViewPositionX() + 28, 0);
    }
    // Worked out again after scrolling, since the same pointer position now lies over a different
    // gap.
    dropIndex = cardIndexAt (lastDragPosition);
    repaint (v);
}

void VstRackPanel::clearDropIndicator()
{
    if (dropIndex < 0)
        return;
    dropIndex = -1;
    repaint (cardViewport.getBounds());
}

void VstRackPanel::itemDropped (const SourceDetails& details)
{
    clearDropIndicator();
    const int d = cardIndexAt (details.localPosition);
    if (d < 0 || ! isInterestedInDragSource (details))
        return;
    dropAt (d, details.description.toString(), details.sourceComponent.get());
}

// Performs the move for a drop on gap d. The result tells whether a move was attempted; a refusal
// by the host also returns true and is reported through showResult.
bool VstRackPanel::dropAt (int d, const juce::String& rowId, juce::Component* source)
{
    if (! dragSource.has_value())
        return false;
    // A copy, because refreshing or dismissing the rack can reset dragSource while this method
    // still needs the token.
    const auto drag = *dragSource;
    const int chain = drag.token.chain;
    const int c = drag.token.index;
    // The order matters: the index is checked against the range before it is used to look up the
    // row and the card.
    const bool fresh = snapshotIsShown() && snapshot->token.chain == chain && snapshot->token.appOwner == drag.token.appOwner
                       && snapshot->token.revision == drag.token.revision && c >= 0 && c < (int)snapshot->effects.size()
                       && snapshot->effects[(size_t)c].rowId == rowId && cards[(size_t)c].get() == source;
    if (! fresh)
    {
        showResult (juce::Result::fail ("Effect chain changed. Review the rack and try again."), chain, false);
        return false;
    }
    // The gaps on both sides of the dragged card leave it where it is, so nothing is sent to the
    // host.
    if (d == c || d == c + 1)
        return false;
    // Taking the card out shifts later cards down by one. In A B C D, dragging B (1) to gap 3
    // gives target 2 and A C B D; dragging D (3) to gap 1 keeps target 1 and gives A D B C.
    const int target = c < d ? d - 1 : d;
    const auto result = engine.getVstHost().moveEffect (chain, c, target, &drag.token);
    showResult (result, chain, true);
    if (result.wasOk())
    {
        // The row number is out of date after the move, so the effect is found again by its
        // serial.
        selectRow (findRowByNodeSerial (drag.token.nodeSerial), true);
        focusSelectedRow();
    }
    return true;
}

void VstRackPanel::dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&)
{
    // Runs for cancelled drags as well, so no old source is left behind for a later drop.
    dragSource.reset();
    clearDropIndicator();
}
} // namespace rvl
