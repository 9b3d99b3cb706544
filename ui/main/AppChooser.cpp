// Captured applications: the chooser of running applications.

#include "ui/main/AppChooser.h"

#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/look/UiText.h"

namespace rvl
{
namespace
{
// Turns the running applications and the four slots into a list of check boxes and reports each
// click through a callback. The free functions work out rows, captions and enabled states from the
// data passed to them; the selector keeps copies of its last inputs and calls them again when
// those change. A click changes no slot here: the callback gets the application, and a later
// update brings the new slots back, which redraws the ticks. Identity is decided by
// isSameInstance, while the executable path only matters for captions and for blocking a second
// instance.
bool contains (const std::vector<MusicApplication>& list, const MusicApplication& app)
{
    return std::any_of (list.begin(), list.end(), [&] (const MusicApplication& a)
                        {
                            return a.isSameInstance (app);
                        });
}
} // namespace

bool isInSomeSlot (const MusicApplication& app, const std::array<MusicApplication, 4>& slots)
{
    return std::any_of (slots.begin(), slots.end(), [&] (const MusicApplication& s)
                        {
                            return s.isSameInstance (app);
                        });
}

std::vector<MusicApplication> makeChooserRows (const std::vector<MusicApplication>& running,
                                               const std::array<MusicApplication, 4>& slots)
{
    // Running applications go in first and in their given order, so offline ones end up at the
    // bottom. A slot whose application still runs adds nothing, and two slots holding the same
    // offline instance give one row.
    std::vector<MusicApplication> rows;
    for (const auto& app : running)
        if (! contains (rows, app))
            rows.push_back (app);
    for (const auto& slot : slots)
        if (! slot.isEmpty() && ! contains (running, slot) && ! contains (rows, slot))
            rows.push_back (slot);
    return rows;
}

juce::String shownApplicationName (const MusicApplication& app)
{
    return app.streamName.isNotEmpty() ? app.streamName + " (" + app.displayName + ")" : app.displayName;
}

const MusicApplication& namedInstance (const MusicApplication& slot, const std::vector<MusicApplication>& running)
{
    // The result refers to an element of running or to slot itself, so it is valid only as long as
    // the argument it came from. A running instance without a stream name is passed over, since it
    // would add nothing to the slot's own name.
    for (const auto& app : running)
        if (app.isSameInstance (slot) && app.streamName.isNotEmpty())
            return app;
    return slot;
}

juce::String chooserRowText (const std::vector<MusicApplication>& rows, size_t row,
                             const std::vector<MusicApplication>& running)
{
    if (row >= rows.size())
        return {};
    const auto& app = rows[row];
    if (! contains (running, app))
        return shownApplicationName (app) + " (offline)";
    // Offline rows count too: with one running and one offline row of the same path, samePath is 2
    // and the running one gets its PID. The row counts itself, hence the threshold of 2.
    const auto samePath = std::count_if (rows.begin(), rows.end(), [&] (const MusicApplication& a)
                                         {
                                             return a.executablePath == app.executablePath;
                                         });
    if (samePath >= 2)
        return shownApplicationName (app) + juce::String::fromUTF8 (" \xc2\xb7 PID ") + juce::String (app.processId);
    return shownApplicationName (app);
}

bool isChooserRowEnabled (const MusicApplication& app, const std::array<MusicApplication, 4>& slots, bool enabled)
{
    if (! enabled)
        return false;
    // Tested before the free-slot rule, so that with all four slots full a checked row can still
    // be clicked to release its slot.
    if (isInSomeSlot (app, slots))
        return true;
    // One slot per executable: a second instance of a captured path stays disabled even while
    // other slots are free. The isEmpty test keeps unused slots out of the path comparison.
    const bool pathTaken = std::any_of (slots.begin(), slots.end(), [&] (const MusicApplication& s)
                                        {
                                            return ! s.isEmpty() && s.executablePath == app.executablePath;
                                        });
    const bool slotFree = std::any_of (slots.begin(), slots.end(), [] (const MusicApplication& s)
                                       {
                                           return s.isEmpty();
                                       });
    return ! pathTaken && slotFree;
}

MusicSelector::MusicSelector (std::function<void (const MusicApplication&)> toggle, std::function<void()> close)
    : onToggle (std::move (toggle))
    , onClose (std::move (close))
    , palette (darkPalette())
{
    setComponentID ("musicSelector");
    setWantsKeyboardFocus (false);
    list.setComponentID ("musicSelectorList");
    list.setTitle ("Music application checkboxes");
    list.setRowHeight (27);
    // The list takes the keyboard focus rather than the panel. Keys it leaves unused travel up to
    // the parent, which is how Escape reaches keyPressed.
    list.setWantsKeyboardFocus (true);
    addAndMakeVisible (list);
    done.setComponentID ("musicSelectorDone");
    done.setButtonText (tr ("Done"));
    done.onClick = [this]
    {
        if (onClose)
            onClose();
    };
    addAndMakeVisible (done);
    hint.setText (tr ("Select up to 4 apps"), juce::dontSendNotification);
    hint.setFont (makeUiFont (11.5f, false));
    addAndMakeVisible (hint);
}

// The list's model is this object, so it is detached before the members and the list itself are
// torn down.
MusicSelector::~MusicSelector() { list.setModel (nullptr); }

void MusicSelector::update (const std::vector<MusicApplication>& running, const std::array<MusicApplication, 4>& slots,
                            bool isEnabled, const Palette& p)
{
    // updatedOnce lets the first call through even when its inputs equal the defaults. The window
    // colour stands for the whole palette here: a palette that differs only in other colours
    // counts as unchanged.
    if (updatedOnce && running == runningCopy && slots == slotsCopy && isEnabled == enabled && p.window == palette.window)
        return;
    updatedOnce = true;
    runningCopy = running;
    slotsCopy = slots;
    enabled = isEnabled;
    palette = p;
    list.setColour (juce::ListBox::backgroundColourId, palette.surface);
    hint.setColour (juce::Label::textColourId, palette.mutedText);
    // The copies, the palette and the rows must all be in place before updateContent, because the
    // list then calls getNumRows and refreshComponentForRow, which read them.
    rows = makeChooserRows (runningCopy, slotsCopy);
    ++rebuilds;
    list.updateContent();
    // Rows whose count did not change keep their components: refresh them all.
    for (int r = 0; r < getNumRows(); ++r)
        if (auto* existing = list.getComponentForRowNumber (r))
            refreshComponentForRow (r, false, existing);
    repaint();
}

int MusicSelector::getNumRows() { return (int)rows.size(); }

juce::Component* MusicSelector::refreshComponentForRow (int row, bool, juce::Component* existing)
{
    // The list hands over a component to reuse, or null. Whatever is returned belongs to the list,
    // so a component of another type has to be deleted here before it is replaced.
    auto* box = dynamic_cast<juce::ToggleButton*> (existing);
    if (box == nullptr)
    {
        delete existing;
        box = new juce::ToggleButton();
        juce::Component::SafePointer<juce::ToggleButton> safe (box);
        box->onClick = [this, safe]
        {
            // The answer may rebuild the rows and delete this box: keep copies, not captures.
            auto* self = this;
            const auto guard = safe;
            // The row is read at click time from the box's property, since the list reuses one box
            // for different rows. Capturing the row number when the box was made would toggle the
            // wrong application after a scroll.
            const int r = guard->getProperties().getWithDefault ("row", -1);
            if (r < 0 || r >= self->getNumRows())
                return;
            const auto app = self->rows[(size_t)r];
            if (self->onToggle)
                self->onToggle (app);
            // A refused click leaves the slots as they were: the box shows them again.
            if (guard != nullptr)
                guard->setToggleState (isInSomeSlot (app, self->slotsCopy), juce::dontSendNotification);
        };
    }
    box->getProperties().set ("row", row);
    // The list may ask for rows past the end, for example when 3 rows leave room for 8. Such a box
    // is kept but hidden, ready for reuse.
    if (row < 0 || row >= getNumRows())
    {
        box->setVisible (false);
        return box;
    }
    const auto& app = rows[(size_t)row];
    const auto text = chooserRowText (rows, (size_t)row, runningCopy);
    box->setVisible (true);
    box->setComponentID ("appRow" + juce::String (row));
    box->setButtonText (text);
    box->setTitle (text);
    box->setToggleState (isInSomeSlot (app, slotsCopy), juce::dontSendNotification);
    box->setColour (juce::ToggleButton::textColourId, palette.text);
    box->setColour (juce::ToggleButton::tickColourId, palette.accent);
    box->setColour (juce::ToggleButton::tickDisabledColourId, palette.mutedText);
    // Checked state and enabled state both come from slotsCopy, the slots of the last update, so
    // the two agree with each other.
    box->setEnabled (isChooserRowEnabled (app, slotsCopy, enabled));
    box->setWantsKeyboardFocus (true);
    return box;
}

void MusicSelector::returnKeyPressed (int row)
{
    // The component is null for a row scrolled out of view, and the cast passes that null on. The
    // click runs the same onClick as the mouse, and a disabled box ignores Return.
    if (auto* box = dynamic_cast<juce::ToggleButton*> (list.getComponentForRowNumber (row)); box != nullptr && box->isEnabled())
        box->triggerClick();
}

void MusicSelector::resized()
{
    const auto inner = getLocalBounds().reduced (9);
    // The bottom row is placed first and the list gets what is left. At 300 x 200 the inner area
    // is 282 x 182, Done is 72 x 25 at (219, 166), the hint is 210 wide and the list is 153 high,
    // 4 above the row. The clamps keep sizes from going negative in a tiny window.
    const int rowH = juce::jmin (25, juce::jmax (0, inner.getHeight()));
    const auto bottom = juce::Rectangle<int> (inner.getX(), inner.getBottom() - rowH, juce::jmax (0, inner.getWidth()), rowH);
    const int doneW = juce::jmin (72, bottom.getWidth());
    done.setBounds (bottom.getRight() - doneW, bottom.getY(), doneW, rowH);
    hint.setBounds (bottom.getX(), bottom.getY(), juce::jmax (0, bottom.getWidth() - doneW), rowH);
    list.setBounds (inner.getX(), inner.getY(), juce::jmax (0, inner.getWidth()), juce::jmax (0, bottom.getY() - 4 - inner.getY()));
}

void MusicSelector::paint (juce::Graphics& g) { fillSectionCard (g, getLocalBounds(), palette); }

bool MusicSelector::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress::escapeKey)
    {
        if (onClose)
            onClose();
        // Escape counts as handled even without a close callback, so it does not travel on to the
        // parents.
        return true;
    }
    return false;
}
} // namespace rvl
