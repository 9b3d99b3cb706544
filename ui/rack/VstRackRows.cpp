// Rows, cards and their buttons. Each row is reconfigured on every refresh, which binds
// its callbacks to the tokens of the snapshot just read.
#include "ui/rack/VstRackPanel.h"

#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiText.h"

namespace rvl
{
VstRackPanel::ActionButton::ActionButton (const juce::String& name)
    : juce::TextButton (name)
{
}

void VstRackPanel::ActionButton::mouseDown (const juce::MouseEvent& e)
{
    // Captures the action at the press. If a refresh binds the button to another effect before
    // release, the click still acts on the effect that was pressed. A press on a disabled button
    // captures nothing, so enabling it before release does not make that click run.
    if (isEnabled())
        pendingAction = action;
    else
        pendingAction = nullptr;
    juce::TextButton::mouseDown (e);
}

void VstRackPanel::ActionButton::mouseUp (const juce::MouseEvent& e)
{
    // The click runs inside the base mouseUp and may delete this button, for example by removing
    // the effect's row. The members are touched afterwards only if the button still exists.
    juce::Component::SafePointer<ActionButton> self (this);
    inClick = true;
    juce::TextButton::mouseUp (e);
    if (self != nullptr)
    {
        inClick = false;
        pendingAction = nullptr;
    }
}

bool VstRackPanel::ActionButton::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::returnKey && isEnabled())
    {
        // triggerClick delivers the click later, outside mouseUp, so inClick is false and clicked
        // runs the action bound at that time.
        triggerClick();
        return true;
    }
    return juce::TextButton::keyPressed (key);
}

void VstRackPanel::ActionButton::clicked()
{
    // A copy, so that the call survives the button being reconfigured or destroyed by it.
    auto run = inClick ? pendingAction : action;
    if (run)
        run();
}

VstRackPanel::EffectRow::EffectRow (bool isCard)
    : card (isCard)
{
    // Focus order counts from 1 because 0 means no explicit order in JUCE. Tab therefore visits
    // Editor, Bypass, Remove and Stream only as 1 to 4, although they stand in another order on
    // screen.
    int order = 1;
    for (auto* b : { &editor, &bypass, &remove, &streamOnly })
    {
        addAndMakeVisible (b);
        b->setWantsKeyboardFocus (true);
        b->setExplicitFocusOrder (order++);
        if (card)
            style::set (*b, style::compactText);
    }
    if (card)
    {
        // Without keyboard focus a card would get neither focusGained, which selects it, nor
        // Return, which opens its editor. List rows leave both to the list.
        setWantsKeyboardFocus (true);
        setMouseCursor (juce::MouseCursor::DraggingHandCursor);
        // Only the visible text changes; the component name stays "Editor", as it was set at
        // construction.
        editor.setButtonText ("Edit");
        editor.setTooltip ("Open plugin editor");
        remove.setButtonText (juce::String::charToString ((juce::juce_wchar)0x00d7));
        // The button shows just a multiplication sign, so the title gives screen readers words to
        // speak.
        remove.setTitle ("Remove effect");
        remove.setTooltip ("Remove this effect");
    }
}

void VstRackPanel::EffectRow::mouseDown (const juce::MouseEvent&)
{
    // Taken before onSelect runs, because selecting may lead to this row being configured again.
    // For a list row it stays empty and mouseDrag does nothing.
    pendingDrag = onDragStart;
    if (onSelect)
        onSelect();
}

void VstRackPanel::EffectRow::mouseDrag (const juce::MouseEvent& e)
{
    if (pendingDrag && e.mods.isLeftButtonDown() && e.mouseWasDraggedSinceMouseDown())
    {
        // Runs a copy, so the callable stays alive even if the drag it starts clears or replaces
        // pendingDrag.
        auto run = pendingDrag;
        run (e);
    }
}

void VstRackPanel::EffectRow::mouseUp (const juce::MouseEvent&)
{
    pendingDrag = nullptr;
}

void VstRackPanel::EffectRow::mouseDoubleClick (const juce::MouseEvent& e)
{
    if (card)
    {
        if (e.mods.isLeftButtonDown() && editor.isEnabled())
            editor.triggerClick();
        return;
    }
    // A list row takes its own clicks, so the list's row holder, which tells the model of a
    // double-click, is told here.
    if (auto* holder = getParentComponent())
        holder->mouseDoubleClick (e.getEventRelativeTo (holder));
}

bool VstRackPanel::EffectRow::keyPressed (const juce::KeyPress& key)
{
    // A list row returns false here, so the key goes on to the list, which reports it through
    // returnKeyPressed.
    if (card && key == juce::KeyPress::returnKey && editor.isEnabled())
    {
        editor.triggerClick();
        return true;
    }
    return false;
}

void VstRackPanel::EffectRow::focusGained (FocusChangeType)
{
    // Moving through the cards by keyboard selects them just as a click does.
    if (card && onSelect)
        onSelect();
}

void VstRackPanel::EffectRow::paint (juce::Graphics& g)
{
    // Takes the palette of the look and feel in force at paint time; if that is another class, the
    // colours stored by configureEffectRow stay in use.
    if (auto* laf = dynamic_cast<VelquistLookAndFeel*> (&getLookAndFeel()))
        colours = laf->getPalette();
    const int w = getWidth(), h = getHeight();
    const auto box = getLocalBounds().toFloat().reduced (card ? 1.0f : 2.0f);
    g.setColour (selected ? colours.field : colours.surface);
    g.fillRoundedRectangle (box, 8.0f);
    if (selected)
    {
        g.setColour (colours.accent);
        g.drawRoundedRectangle (box, 8.0f, 1.5f);
    }
    // Unusable outranks bypassed, so a faulted effect that is also bypassed shows the danger
    // colour.
    const auto statusColour = unusable ? colours.danger : bypassed ? colours.mutedText
                                                                   : colours.accent;
    const auto titleColour = bypassed ? colours.mutedText : colours.text;
    const auto left = juce::Justification::centredLeft;
    // Room kept for the Stream only button in a list row. The title starts at 28 and is w - v -
    // 284 wide, so it ends at w - 256, or at w - 356 with the button shown: 8 pixels before the
    // first button either way. Change these widths together with resized.
    const int v = streamOnly.isVisible() ? 100 : 0;
    if (card)
    {
        // With the Stream only button shown, these lines end at w - 83, just short of the button
        // at w - 80; otherwise they run to w - 7.
        const int a = streamOnly.isVisible() ? 90 : 14;
        drawUiText (g, title, { 7, 2, w - 24, 15 }, 12.5f, titleColour, true, left);
        drawUiText (g, developer, { 7, 16, w - a, 13 }, 10.5f, colours.mutedText, false, left);
        drawUiText (g, status, { 7, 29, w - a, 12 }, 10.5f, statusColour, false, left);
        g.setColour (colours.mutedText);
        // Draws a grip of six dots, two across and three down, to the right of where the title
        // ends.
        for (int x : { w - 14, w - 10 })
            for (int y : { 6, 10, 14 })
                g.fillRect (x, y, 2, 2);
        return;
    }
    g.setColour (statusColour);
    g.fillEllipse (14.0f, 18.0f, 6.0f, 6.0f);
    if (h < 64)
    {
        drawUiText (g, title, { 28, 4, w - v - 284, 22 }, 13.0f, titleColour, true, left);
        drawUiText (g, detail, { 14, 30, w - v - 270, 18 }, 11.5f, colours.mutedText, false, left);
    }
    else
    {
        drawUiText (g, title, { 28, 10, w - v - 284, 24 }, 14.0f, titleColour, true, left);
        drawUiText (g, detail, { 14, 39, w - v - 270, 23 }, 11.5f, colours.mutedText, false, left);
    }
}

void VstRackPanel::EffectRow::resized()
{
    const int w = getWidth(), h = getHeight();
    if (! card)
    {
        const int y = h < 64 ? 10 : 16, bh = h < 64 ? 28 : 30;
        streamOnly.setBounds (w - 348, y, 94, bh);
        editor.setBounds (w - 248, y, 78, bh);
        bypass.setBounds (w - 164, y, 78, bh);
        remove.setBounds (w - 80, y, 74, bh);
        return;
    }
    // Takes the space between the title and the bottom buttons. In a card 66 high it gets 22
    // pixels and ends at 40, one above the buttons at 41; at 44 or less its height is clamped to
    // 0.
    streamOnly.setBounds (w - 80, 18, 76, juce::jlimit (0, 22, h - 44));
    const int g = juce::jmin (h < 60 ? 18 : 22, h - 6);
    const int y = h - 3 - g;
    // The bottom row is laid out from the right. In a card 132 wide, Remove is at 104, Bypass at
    // 47, and Editor takes the remaining 37 pixels from 6; the jmax keeps that width from going
    // negative in a narrow card.
    remove.setBounds (w - 6 - 22, y, 22, g);
    bypass.setBounds (remove.getX() - 4 - 53, y, 53, g);
    editor.setBounds (6, y, juce::jmax (0, bypass.getX() - 4 - 6), g);
}

bool VstRackPanel::effectModuleExists (const EffectSnapshot& e) const
{
    // VST3 modules are bundle folders on Linux.
    if (e.file.isEmpty() || ! juce::File::isAbsolutePath (e.file))
        return false;
    return juce::File (e.file).exists();
}

// Rewrites a row's texts, flags and callbacks from effect i, so the same component can serve
// another effect after each refresh. With no valid token it returns early and leaves the row as it
// was, old callbacks included.
void VstRackPanel::configureEffectRow (EffectRow& row, int i, bool selected)
{
    const auto t = getEffectToken (i);
    if (! t.valid)
        return;
    const auto& e = snapshot->effects[(size_t)i];
    const int chain = getShownChain();
    row.title = juce::String (i + 1) + ". " + e.name;
    // The first match wins: a loaded effect that is both faulted and bypassed reads "Faulted". The
    // disk is looked at only for an effect that is neither loaded nor held after a crash, to tell
    // "Unavailable" (module present) from "Missing".
    juce::String status = e.loaded           ? (e.faulted ? "Faulted" : e.bypassed ? "Bypassed"
                                                                                   : "Enabled")
                          : e.heldAfterCrash ? "Off"
                                             : (effectModuleExists (e) ? "Unavailable" : "Missing");
    row.developer = e.manufacturer.isEmpty() ? juce::String ("Unknown developer") : e.manufacturer;
    // Built before the headphone states below can replace the status, so the detail and tooltip
    // may say "Enabled" while a card says "Preparing". An effect that is not loaded shows 0
    // samples.
    row.detail = row.developer + " / " + tr (status) + " / " + tr (juce::String (e.loaded ? e.latency : 0) + " samples");
    row.colours = lookAndFeel.getPalette();
    row.selected = selected;
    row.bypassed = e.bypassed;
    const bool usable = e.loaded && ! e.faulted;
    // An effect held off after a crash is off, not broken: it reads like a bypassed one and
    // its Enable button is what loads it again.
    row.unusable = ! usable && ! e.heldAfterCrash;
    juce::String tooltip = row.title + "\n" + row.detail + "\n" + e.statusText + "\n" + e.file;

    const bool editable = chainEnabled;
    // A faulted effect outside an app chain cannot be bypassed and has no editor, but Remove stays
    // available so that it can be taken out.
    row.bypass.setEnabled (editable && (usable || e.heldAfterCrash || isAppChain (chain)));
    row.bypass.setButtonText (e.bypassed ? "Enable" : "Bypass");
    row.remove.setEnabled (editable);
    row.editor.setEnabled (editable && usable);

    const bool streamOnlyMode = chain == voiceChain && engine.getVocalProcessingMode().mode == 2;
    row.streamOnly.setVisible (streamOnlyMode && e.streamOnly);
    if (streamOnlyMode && e.streamOnly)
    {
        row.streamOnly.setEnabled (editable);
        style::set (row.streamOnly, style::primary);
        row.streamOnly.setTitle (e.name + " is heard on Stream only");
        row.streamOnly.setTooltip ("Stream only: your headphones skip this plugin and its delay. Click to hear it in both. This button then goes away.");
        if (e.headphoneState == 3)
            tooltip << "\nThis plugin cannot run a second copy, so your headphones skip it. Stream still has it.";
        // A faulted, unloaded or bypassed effect keeps its own status, which matters more than the
        // headphone state.
        if (usable && ! e.bypassed)
        {
            if (e.headphoneState == 1)
                status = "Preparing";
            else if (e.headphoneState == 3)
                status = "Not in phones";
        }
    }
    row.status = status;
    row.setTooltip (tooltip);
    row.setTitle (row.title + " " + row.status);
    row.setComponentID (e.rowId);

    // The callbacks can outlive the panel, so they hold a safe pointer and do nothing once it is
    // gone.
    juce::Component::SafePointer<VstRackPanel> self (this);
    const auto generation = viewGeneration;
    const bool bypassed = e.bypassed;
    // Builds a callback that holds its own copies of the token and generation. It must not refer
    // to e, which lives in a snapshot that the next refresh may replace.
    auto act = [self, t, generation] (EffectAction a, bool value)
    {
        return [self, t, generation, a, value]
        {
            if (self != nullptr)
                self->performEffectAction (a, t, generation, value);
        };
    };
    // Selects by position, not by token, which fits only as long as the row is configured again
    // whenever the order changes.
    row.onSelect = [self, i]
    {
        if (self != nullptr)
            self->selectRow (i, false);
    };
    row.editor.action = act (EffectAction::openEditor, false);
    // Passes the opposite of the state shown: a row showing a bypassed effect asks for false, and
    // repeating the request asks for the same state instead of flipping it back.
    row.bypass.action = act (EffectAction::bypass, ! bypassed);
    row.remove.action = act (EffectAction::remove, false);
    row.streamOnly.action = act (EffectAction::streamOnly, false);
    if (row.card)
        row.onDragStart = [self, t, generation] (const juce::MouseEvent& ev)
        {
            if (self != nullptr)
                self->beginCardDrag (t, generation, ev);
        };
    row.resized();
    // Title, status and flags are plain fields that only paint reads, so changing them shows
    // nothing without a repaint.
    row.repaint();
}

void VstRackPanel::rebuildCards()
{
    const int rows = getNumRows();
    // The inline layout finds its selection by serial, the other layouts ask the list. If nothing
    // matches, no card is drawn as selected.
    const int selectedIndex = inlineLayout ? findRowByNodeSerial (selectedNodeSerial) : list.getSelectedRow();
    for (int i = 0; i < (int)cards.size(); ++i)
    {
        auto& slot = cards[(size_t)i];
        if (i < rows)
        {
            if (slot == nullptr)
            {
                slot = std::make_unique<EffectRow> (true);
                slot->setExplicitFocusOrder (i + 1);
                cardsContent.addAndMakeVisible (*slot);
            }
            configureEffectRow (*slot, i, i == selectedIndex);
            slot->setVisible (true);
            slot->repaint();
        }
        else if (slot != nullptr)
            slot->setVisible (false);
    }
    layoutCards();
}

void VstRackPanel::layoutCards()
{
    const int rows = getNumRows();
    // Each card takes 140 pixels. Five cards need 704: the last starts at 566 and ends at 698,
    // leaving the same 6 pixel margin as on the left.
    const int contentWidth = rows > 0 ? rows * 140 + 4 : 0;
    const int viewWidth = cardViewport.getWidth();
    // Takes off the scroll bar's thickness when the cards overflow the width, so the bar does not
    // cover their bottom buttons.
    const int height = juce::jmax (0, cardViewport.getHeight() - (contentWidth > viewWidth ? cardViewport.getScrollBarThickness() : 0));
    cardsContent.setSize (juce::jmax (viewWidth, contentWidth), height);
    const int cardHeight = height <= 1 ? 0 : juce::jmin (66, height - 2);
    for (int i = 0; i < rows && i < (int)cards.size(); ++i)
        if (cards[(size_t)i] != nullptr)
            cards[(size_t)i]->setBounds (i * 140 + 6, 1, 132, cardHeight);
}

// List model --------------------------------------------------------------------------------------

int VstRackPanel::getNumRows()
{
    // Zero rows when the snapshot is not the one to show, which empties the list and hides the
    // cards without clearing the snapshot.
    return snapshotIsShown() ? (int)snapshot->effects.size() : 0;
}

void VstRackPanel::paintListBoxItem (int row, juce::Graphics& g, int w, int h, bool selected)
{
    // Checked before the snapshot is indexed, since the list may ask to paint a row beyond its
    // end.
    if (! getEffectToken (row).valid)
        return;
    const auto& p = lookAndFeel.getPalette();
    const auto& e = snapshot->effects[(size_t)row];
    g.setColour (selected ? p.field : p.shade);
    g.fillRoundedRectangle (juce::Rectangle<float> (4.0f, 3.0f, (float)w - 8.0f, (float)h - 6.0f), 8.0f);
    drawUiText (g, juce::String (row + 1) + ". " + e.name, { 18, 6, w - 32, 24 }, 15.0f, p.text, true,
                juce::Justification::centredLeft);
    // As in the row components, a fault outranks a bypass. An effect that is not loaded shows the
    // host's own status text.
    const juce::String state = e.loaded ? (e.faulted    ? juce::String (juce::CharPointer_UTF8 ("Plugin failed \xe2\x80\x94 bypassed"))
                                           : e.bypassed ? juce::String ("Bypassed")
                                                        : juce::String ("Enabled"))
                                        : e.statusText;
    drawUiText (g, state + " / " + e.category, { 18, 32, w - 32, 22 }, 12.0f, p.mutedText, false,
                juce::Justification::centredLeft);
}

juce::Component* VstRackPanel::refreshComponentForRow (int row, bool selected, juce::Component* existing)
{
    // The list hands over ownership of the existing component, so it has to be returned for reuse
    // or deleted here. Null is fine in both places, as deleting it does nothing.
    if (! getEffectToken (row).valid)
    {
        delete existing;
        return nullptr;
    }
    auto* r = dynamic_cast<EffectRow*> (existing);
    if (r == nullptr)
    {
        delete existing;
        r = new EffectRow (false);
    }
    configureEffectRow (*r, row, selected);
    return r;
}

void VstRackPanel::listBoxItemDoubleClicked (int row, const juce::MouseEvent&)
{
    const auto t = getEffectToken (row);
    // Unlike a row's buttons, this takes the token and generation at the moment of the
    // double-click, so both belong to the current view.
    if (t.valid)
        performEffectAction (EffectAction::openEditor, t, viewGeneration, false);
}

void VstRackPanel::returnKeyPressed (int)
{
    // Uses the panel's own selection and ignores the row the list passes. With nothing selected
    // the token is not valid and nothing opens.
    const auto t = getEffectToken (getSelectedRow());
    if (t.valid)
        performEffectAction (EffectAction::openEditor, t, viewGeneration, false);
}

void VstRackPanel::selectedRowsChanged (int)
{
    updateActions();
}
} // namespace rvl
