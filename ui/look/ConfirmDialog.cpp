/*
 * Asks a question inside a window: an overlay covers the parent, paints a card and ends its modal
 * state with the number of the answer. showConfirmDialog creates it, hides the windows that would
 * lie above it, and enters the modal state; the callback shows them again and passes the answer
 * on. Painting and button layout both derive from cardBounds, which depends on the message and on
 * which buttons are visible, so the constructor settles these before the overlay gets its size.
 */
#include "ui/look/ConfirmDialog.h"

#include "platform/NativeWindowHints.h"

#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/look/UiText.h"
#include "ui/look/VelquistLookAndFeel.h"

#include <cmath>

namespace rvl
{
ConfirmDialog::ConfirmDialog (const ConfirmRequest& request)
    : title (tr (request.title))
    , message (tr (request.message))
{
    setTitle (title);
    setDescription (message);
    setWantsKeyboardFocus (true);
    setAlwaysOnTop (true);
    setInterceptsMouseClicks (true, true);

    // Pairs each button with its text and the result it ends the dialog with; the click handlers
    // keep only a copy of the number, as this table is gone once the constructor returns.
    const std::tuple<juce::TextButton*, juce::String, int> buttons[] = {
        { &first, request.first, 1 },
        { &second, request.second, 2 },
        { &cancel, request.cancel, 0 }
    };
    for (const auto& [button, text, result] : buttons)
    {
        button->setButtonText (tr (text));
        button->onClick = [this, r = result]
        {
            exitModalState (r);
        };
        addChildComponent (*button);
        // Visibility is the only mark of an unused button: the card's width, the layout and the
        // Return key go by it or by focus.
        button->setVisible (text.isNotEmpty());
    }
    style::set (first, style::primary);
}

// Text width rounded up plus 36 px of padding, at least 92: a text of 80.3 px gives 81 + 36 = 117,
// one of 40 px gives 92.
int ConfirmDialog::buttonWidth (const juce::TextButton& button)
{
    return juce::jmax (92, (int)std::ceil (makeUiFont (11.5f, true).getStringWidthFloat (button.getButtonText())) + 36);
}

// Used both to measure and to draw, so the card's height fits the wrapped lines as long as both
// callers pass the card's width less 48. The colour has no effect on the size.
juce::TextLayout ConfirmDialog::messageLayout (float width, juce::Colour colour) const
{
    juce::AttributedString s;
    s.setWordWrap (juce::AttributedString::byWord);
    s.setLineSpacing (4.0f);
    s.append (message, makeUiFont (12.5f, false), colour);
    juce::TextLayout layout;
    layout.createLayout (s, width);
    return layout;
}

juce::Rectangle<int> ConfirmDialog::cardBounds() const
{
    int buttons = 0, visible = 0;
    for (const auto* b : { &first, &second, &cancel })
        if (b->isVisible())
        {
            // The 10 px gap is added before each visible button but the first, matching the gaps
            // resized leaves.
            buttons += buttonWidth (*b) + (visible++ > 0 ? 10 : 0);
        }
    // The window's limit wins over the 420 px minimum: three 92 px buttons need 296 + 48 = 344, so
    // the card is 420 wide, but only 368 in a window of 400.
    const int width = juce::jmin (juce::jmax (buttons + 48, 420), getWidth() - 32);
    const int messageHeight = message.isNotEmpty()
                                  ? (int)std::ceil (messageLayout ((float)(width - 48), juce::Colours::black).getHeight())
                                  : 0;
    // The 140 is 24 above the title, 24 for the title, 8 below it, 26 between message and buttons,
    // 34 for the buttons and 24 beneath them.
    const int height = messageHeight + 140;
    return { getWidth() / 2 - width / 2, getHeight() / 2 - height / 2, width, height };
}

void ConfirmDialog::paint (juce::Graphics& g)
{
    const auto& palette = paletteOf (*this);
    g.fillAll (palette.shade.withAlpha (0.62f));

    const auto card = cardBounds();
    const auto cardF = card.toFloat();
    // The shadow goes first, 2 px wider on each side and shifted down, so the card's surface
    // covers all but its rim.
    g.setColour (juce::Colours::black.withAlpha (0.25f));
    g.fillRoundedRectangle (cardF.getX() - 2.0f, cardF.getY() + 4.0f, cardF.getWidth() + 4.0f, cardF.getHeight() + 4.0f, 20.0f);
    g.setColour (palette.surface);
    g.fillRoundedRectangle (cardF, 18.0f);
    g.setColour (palette.outline);
    g.drawRoundedRectangle (cardF.reduced (0.5f), 18.0f, 1.0f);

    const juce::Rectangle<int> titleArea (card.getX() + 24, card.getY() + 24, juce::jmax (0, card.getWidth() - 48),
                                          juce::jmin (juce::jmax (0, card.getHeight() - 48), 24));
    if (paintedTextCapture != nullptr)
        paintedTextCapture->insert (paintedTextCapture->end(), { title, message });
    g.setColour (palette.text);
    const auto titleFont = makeUiFont (14.5f, true);
    recordTextFit (title, measureTextWidth (title, titleFont), (float)titleArea.getWidth());
    g.setFont (titleFont);
    g.drawText (title, titleArea, juce::Justification::centredLeft, true);

    if (message.isNotEmpty())
    {
        const float width = (float)juce::jmax (0, card.getWidth() - 48);
        const auto layout = messageLayout (width, palette.text.withAlpha (0.82f));
        const int top = titleArea.getBottom() + juce::jmin (8, juce::jmax (0, card.getBottom() - titleArea.getBottom()));
        const float room = (float)juce::jmax (0, card.getBottom() - top);
        recordTextFit (message, layout.getHeight(), room);
        layout.draw (g, { (float)(card.getX() + 24), (float)top, width, juce::jmin (room, layout.getHeight()) });
    }
}

void ConfirmDialog::resized()
{
    const auto card = cardBounds();
    int right = card.getRight() - 24;
    // Placed from the right edge inwards, which leaves the first button leftmost. With the card's
    // right edge at 500, a 92 px cancel button spans 384 to 476 and the next one ends at 374; a
    // hidden button takes no space.
    for (auto* b : { &cancel, &second, &first })
        if (b->isVisible())
        {
            const int w = buttonWidth (*b);
            b->setBounds (right - w, card.getBottom() - 58, w, 34);
            right -= w + 10;
        }
}

// Escape gives 0 even when the cancel button is hidden. Return clicks the focused button, or the
// first one when none has the focus.
bool ConfirmDialog::keyPressed (const juce::KeyPress& key)
{
    if (key.isKeyCode (juce::KeyPress::escapeKey))
    {
        exitModalState (0);
        return true;
    }
    if (key.isKeyCode (juce::KeyPress::returnKey))
    {
        for (auto* b : { &first, &second, &cancel })
            if (b->hasKeyboardFocus (false))
            {
                b->triggerClick();
                return true;
            }
        first.triggerClick();
        return true;
    }
    return false;
}

void ConfirmDialog::parentSizeChanged()
{
    // Keeps the overlay covering the whole parent; a changed size leads to resized, which moves
    // the buttons with the card.
    if (auto* parent = getParentComponent())
        setBounds (parent->getLocalBounds());
}

// Input aimed at a blocked component does not dismiss the question; it only brings the focus back
// to the first button.
void ConfirmDialog::inputAttemptWhenModal()
{
    first.grabKeyboardFocus();
}

namespace
{
/** The shown windows the window manager keeps above top (its transient children): they
    would cover a question asked inside top, so they step aside while it is open. */
std::vector<juce::Component::SafePointer<juce::Component>> stepAsideFrom (juce::Component* top)
{
    // Safe pointers, because a hidden window may be deleted while the question is open.
    std::vector<juce::Component::SafePointer<juce::Component>> hidden;
    auto* topPeer = top != nullptr ? top->getPeer() : nullptr;
    if (topPeer == nullptr)
        return hidden;
    auto& desktop = juce::Desktop::getInstance();
    // Only windows visible now are collected, so those already hidden are not shown when the
    // dialog closes.
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* window = desktop.getComponent (i); window != top && window->isVisible())
            if (auto* peer = window->getPeer();
                peer != nullptr && platform::readNativeTransientFor ((std::uintptr_t)peer->getNativeHandle()) == (std::uintptr_t)topPeer->getNativeHandle())
            {
                hidden.emplace_back (window);
                window->setVisible (false);
            }
    return hidden;
}
} // namespace

ConfirmDialog* showConfirmDialog (juce::Component& parent, const ConfirmRequest& request, std::function<void (int)> onResult)
{
    // Owned by the modal state: the last argument of enterModalState has the dialog deleted once
    // it is dismissed, so the returned pointer must not be used after that.
    auto* dialog = new ConfirmDialog (request);
    parent.addAndMakeVisible (dialog);
    dialog->setBounds (parent.getLocalBounds());
    auto* top = parent.getTopLevelComponent();
    auto hidden = stepAsideFrom (top);
    if (top != nullptr && top->isOnDesktop() && top->isVisible())
        top->toFront (true);
    // The list is captured by value since the callback runs after this function has returned. The
    // windows come back before onResult runs, so its code finds them on screen again.
    dialog->enterModalState (true, juce::ModalCallbackFunction::create ([onResult, hidden] (int result)
                                                                        {
                                                                            for (const auto& window : hidden)
                                                                                if (window != nullptr)
                                                                                    window->setVisible (true);
                                                                            if (onResult)
                                                                                onResult (result);
                                                                        }),
                             true);
    // Comes after enterModalState, which gives the focus to the dialog itself; the focus then
    // moves on to the first button.
    dialog->firstButton().grabKeyboardFocus();
    return dialog;
}
} // namespace rvl
