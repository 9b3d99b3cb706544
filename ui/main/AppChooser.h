// Captured applications: the chooser of running applications.

#pragma once

#include "engine/CaptureSource.h"
#include "ui/look/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace rvl
{
/** The rows of the chooser: the running applications in snapshot order without repeated
    instances, then each slot's application that is no longer running. */
std::vector<MusicApplication> makeChooserRows (const std::vector<MusicApplication>& running,
                                               const std::array<MusicApplication, 4>& slots);

/** A row's caption: the name, with " (offline)" when the instance no longer runs, else with
    " · PID n" when another row shares its executable. */
/** What a person reads for an application: the sound server's name of it with the
    executable's ("Tone Player (paplay)") where the server gives one, else the executable's. */
juce::String shownApplicationName (const MusicApplication& app);

/** The running instance of a slot where the sound server names it, else the slot (one read
    from a project knows the executable only). */
const MusicApplication& namedInstance (const MusicApplication& slot, const std::vector<MusicApplication>& running);

juce::String chooserRowText (const std::vector<MusicApplication>& rows, size_t row,
                             const std::vector<MusicApplication>& running);

/** Whether a row's check box may be clicked: never while the chooser is disabled, always when
    checked, else only when no slot holds its executable and a slot is free. */
bool isChooserRowEnabled (const MusicApplication& app, const std::array<MusicApplication, 4>& slots, bool enabled);

/** Whether some slot holds this very instance (the row's check mark). */
bool isInSomeSlot (const MusicApplication& app, const std::array<MusicApplication, 4>& slots);

/** The pop-up list of running applications with one check box each, opened by "Choose apps".
    It only shows and reports clicks; the section decides what a click changes. [message thread] */
class MusicSelector : public juce::Component, public juce::ListBoxModel
{
public:
    MusicSelector (std::function<void (const MusicApplication&)> onToggle, std::function<void()> onClose);
    ~MusicSelector() override;

    /** Rebuilds the rows only when one of the inputs changed. */
    void update (const std::vector<MusicApplication>& running, const std::array<MusicApplication, 4>& slots, bool enabled,
                 const Palette& palette);

    const std::vector<MusicApplication>& getRows() const noexcept { return rows; }
    juce::ListBox& getList() noexcept { return list; }
    juce::TextButton& getDoneButton() noexcept { return done; }
    /** How many times the rows were rebuilt (to show that unchanged inputs cost nothing). */
    int getRebuildCount() const noexcept { return rebuilds; }

    int getNumRows() override;
    void paintListBoxItem (int, juce::Graphics&, int, int, bool) override { }
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    void returnKeyPressed (int lastRowSelected) override;

    void resized() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;

private:
    std::function<void (const MusicApplication&)> onToggle;
    std::function<void()> onClose;
    std::vector<MusicApplication> rows, runningCopy;
    std::array<MusicApplication, 4> slotsCopy {};
    Palette palette;
    bool enabled = true, updatedOnce = false;
    int rebuilds = 0;
    juce::ListBox list { "Applications", this };
    juce::TextButton done;
    juce::Label hint;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (MusicSelector)
};
} // namespace rvl
