// Returns and rack room: the Shared FX Returns, their adding, removing and saving.

#pragma once

#include "dsp/GainWord.h"
#include "storage/SharedReturnSettings.h"
#include "ui/main/ReturnStrip.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace rvl
{
class ReturnsAndRack;
struct MainServices;
struct MusicApplication;
struct ProjectDocument;

/** The message-thread side of the Shared FX Returns: the four strips, the Vocal, BGM and
    Sound FX send rows, adding and removing with its fade, the tick's refresh and the
    conversion to and from a project. Slot i is Return lane i and chain 2+i for its whole
    life. Part of the Returns and rack room. [message thread] */
class ReturnsSection
{
public:
    static constexpr int numSlots = 4;

    ReturnsSection (MainServices& services, ReturnsAndRack& room);
    ~ReturnsSection();

    void add();
    /** The remove confirmation for a strip's "X". */
    void askToRemove (int slot);
    /** The confirmation's answer: only 1 removes. */
    void remove (int slot, int answer);
    void refresh();
    void apply (const ProjectDocument& document);
    juce::Result capture (ProjectDocument& document);
    void applyAppSends (int appSlot, const MusicApplication& application);
    void openFx (int slot);
    bool hasLegacyAppSends (int slot) const;
    GainWord& getSendControl (int slot, int source) const;
    /** Some Return in the order remembers a live send (above 0 or off) for this executable. */
    bool remembersAppSend (const juce::String& path) const;
    /** Remembers the sends of an application leaving its slot. */
    void rememberAppSends (int appSlot, const juce::String& path);

    /** Strips in the returns canvas; the Vocal row in the mixer canvas, the BGM and Sound FX
        rows in the media strips (each in its parent's coordinates). */
    void layOut (const std::vector<juce::Rectangle<int>>& strips, juce::Rectangle<int> vocalRow,
                 juce::Rectangle<int> bgmRow, juce::Rectangle<int> soundsRow);
    void updateMeters (bool running, bool stereo, double nowSeconds);
    void applyPalette (bool dark);

    const std::vector<int>& getOrder() const noexcept { return order; }
    const SharedReturnSettings& getSettings (int slot) const noexcept { return settings[(size_t)(slot & 3)]; }
    bool isPendingClear (int slot) const noexcept { return pendingClear[(size_t)(slot & 3)]; }
    ReturnStrip& getStrip (int slot) noexcept { return *strips[(size_t)(slot & 3)]; }
    SourceSendKnobs& getRow (int index) noexcept { return *rows[(size_t)juce::jlimit (0, 2, index)]; }
    juce::Label& getLegacyLabel();
    /** Tests stand in for a running device. */
    void setAudioRunningForTest (bool running) { runningForTest = running; }

private:
    bool isReusable (int slot) const;
    bool isBlocked() const;
    void finishRemovals();
    void changed();
    void layOutWindow();

    MainServices& services;
    ReturnsAndRack& room;
    std::array<SharedReturnSettings, numSlots> settings;
    std::vector<int> order;
    std::array<bool, numSlots> pendingClear {};
    std::array<std::unique_ptr<ReturnStrip>, numSlots> strips;
    std::array<std::unique_ptr<SourceSendKnobs>, 3> rows;
    bool dark = true;
    bool runningForTest = false;
    std::optional<juce::Colour> legacyColour; // the legacy line's text colour as last set

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (ReturnsSection)
};
} // namespace rvl
