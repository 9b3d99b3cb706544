// Captured applications: the section of the mixer that captures application audio.

#pragma once

#include "engine/CaptureSource.h"
#include "storage/ProjectDocument.h"
#include "ui/main/MainServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace rvl
{
class AudioEngine;
class MusicCards;
class MusicSelector;

/** A gain as the Return faders show it: "−∞" for 0 or less, else dB with one decimal. */
juce::String gainToDecibelText (double gain);

/** Typed fader text as a gain: 0 for "∞" or "inf" in any case, else 10^(leading number / 20);
    nothing when the text starts with no number, so that the fader keeps its value. */
std::optional<double> decibelTextToGain (const juce::String& text);

/** The levels the window remembers for applications taken out of a slot, one per path,
    oldest first, at most 16; never saved. */
class AppLevelMemory
{
public:
    static constexpr size_t capacity = 16;

    void remember (const MusicAppSelection& levels);
    /** The levels remembered for this path, or the defaults (unity, not muted). */
    MusicAppSelection recall (const juce::String& path) const;
    void clear() { entries.clear(); }
    const std::vector<MusicAppSelection>& getEntries() const noexcept { return entries; }

private:
    std::vector<MusicAppSelection> entries;
};

/** What a project keeps of the section: each slot's application and levels; hasApps false
    for a project written without an application section. */
struct CapturedAppsState
{
    std::array<MusicAppSelection, 4> apps {};
    bool hasApps = true;

    bool operator== (const CapturedAppsState&) const = default;
};

/** The main window's captured-application section: the four application slots, how an
    application gets into one (the lane change runs on the device worker and its answer comes
    back as a posted message), the chooser, the cards, the level memory and the captured-music
    monitor controls of the mixer. Owned by the main component. [message thread] */
class CapturedAppsSection
{
public:
    static constexpr int numSlots = 4;

    explicit CapturedAppsSection (MainServices& services);
    ~CapturedAppsSection();

    /** A chooser click: clears the slot holding this instance, else fills the first free one. */
    void toggleMusicApp (const MusicApplication& application);
    /** Puts an application (empty: none) into a slot through the device worker. */
    void assignMusicApp (int slot, const MusicApplication& application);
    /** Takes a new process snapshot and lets slots follow the instance their lane captures;
        then, with withControls, the music controls. */
    void refreshCapturedApps (bool withControls = true);
    /** Follows the slots, the engine and the window's state on every control of the section. */
    void refreshAppMusicControls();
    /** Places the cards and the captured-music label (mixer canvas) and the chooser (setup canvas). */
    void layOut (juce::Rectangle<int> cardsArea, juce::Rectangle<int> labelArea, juce::Rectangle<int> chooserArea, bool setupCollapsed);
    void applyPalette (bool dark);
    /** One frame of the cards' meters, from the window's meter clock. */
    void updateMeters (double nowSeconds);

    /** Project capture and restore. setState runs the lane changes at once. */
    CapturedAppsState getState() const;
    void setState (const CapturedAppsState& state);
    void applyProjectApps (const ProjectDocument& document);

    const std::array<MusicApplication, 4>& getSlots() const noexcept { return slots; }
    const MusicApplication& getMirror() const noexcept { return mirror; }
    bool isBusy (int slot) const noexcept { return busy[(size_t)(slot & 3)] != 0; }
    const std::vector<MusicApplication>& getRunning() const noexcept { return running; }
    const AppLevelMemory& getLevelMemory() const noexcept { return memory; }
    int getChosenCount() const noexcept;
    /** Moves whenever a slot, a slot's busy state or the running applications change: what
        shows the slots' names compares this, not the names, on every tick. */
    std::uint64_t getSlotsRevision() const noexcept { return slotsRevision; }
    /** Edits of the applications (assigned, removed, given another level) since the start. */
    std::uint64_t getEditCount() const noexcept { return edits; }
    MusicSelector* getSelector() const noexcept { return selector.get(); }
    MusicCards* getCards() const noexcept { return cards.get(); }
    /** Shows these applications in the slots without asking the engine for any lane change
        (layout self-tests, which measure the window and capture nothing). */
    void setSlotsForTest (const std::array<MusicApplication, 4>& applications);
    /** Offers these applications in the chooser in place of the process snapshot, until the
        next refreshCapturedApps (suites with fixture applications that do not run). */
    void setRunningForTest (std::vector<MusicApplication> applications)
    {
        running = std::move (applications);
        ++slotsRevision;
    }
    /** The "Choose apps" button: shows the chooser, or hides it when it is shown. */
    void clickChooseApps();
    /** How often the section's button and label texts were written (tests of what an
        unchanged tick costs). */
    int getWordings() const noexcept { return wordings; }

private:
    void finishAssignment (int slot, bool accepted, const MusicApplication& old);
    bool isSectionEnabled() const;
    /** The four lanes' route states, read once for a refresh of the controls. */
    std::array<CaptureStatus, 4> laneRoutes() const;
    void hideSelector (bool focusButton);
    void followChosenCount();
    void clickMusicMonitor();

    MainServices& services;
    AudioEngine* engine = nullptr;
    std::array<MusicApplication, 4> slots {};
    MusicApplication mirror;
    std::array<std::uint8_t, 4> busy {};
    std::vector<MusicApplication> running;
    AppLevelMemory memory;
    std::uint64_t edits = 0;
    std::uint64_t slotsRevision = 0;
    // What the texts were last written for: the count or the pause, and the language.
    std::optional<std::pair<int, bool>> wordedCount;
    std::optional<std::pair<bool, bool>> wordedPause;
    int wordings = 0;
    std::unique_ptr<MusicSelector> selector;
    std::unique_ptr<MusicCards> cards;

    JUCE_DECLARE_WEAK_REFERENCEABLE (CapturedAppsSection)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (CapturedAppsSection)
};
} // namespace rvl
