#pragma once

#include "dsp/GainWord.h"
#include "plugins/ChainSnapshot.h"
#include "storage/SharedReturnSettings.h"
#include "ui/look/FaderMeterView.h"
#include "ui/look/MixerFader.h"
#include "ui/look/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace rvl
{
class MainComponent;
class ReturnLane;
class VstHost;
struct MusicApplication;
struct ProjectDocument;

/** The texts a Return strip shows for its chain. */
struct ReturnChainTexts
{
    juce::String summary; // the FX tooltip's and status label's tooltip
    juce::String status; // the status label
    juce::String warning; // the line under the faders, empty when nothing is wrong
};
ReturnChainTexts describeReturnChain (const ChainSnapshot& chain, bool headphonesBlocked);

/** "−∞ dB" at 0 or below, else 20·log10(gain) with the given decimals and " dB". */
juce::String sendLevelText (double gain, int decimals);

/** One Shared FX Return: name, On/Off, FX, remove, the Stream and Headphones faders with
    their wet meters, the Mix knob and the chain's status. [message thread] */
class ReturnStrip : public juce::Component
{
public:
    ReturnStrip (ReturnLane& lane, int slot);

    std::function<void()> onChange; // every control edit: a project edit
    std::function<void()> onNameChanged, onOpenFx, onRemove;

    /** Texts, colours and controls from the lane and the host. */
    void refresh (bool dark, const Palette& palette, VstHost& host);
    void updateMeters (bool running, bool stereo, double nowSeconds);
    void setNameSilently (const juce::String& name);
    const juce::String& getWarning() const noexcept { return warning; }

    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    void resized() override;

    juce::TextEditor name;
    juce::TextButton onOff { "Off" }, fx { "FX" }, remove { "X" };
    MixerFader streamFader, headphonesFader, mixKnob;
    FaderMeterView streamMeter, headphonesMeter;
    juce::Label status, mixLabel;

private:
    void setUpGainFader (MixerFader& fader, const juce::String& title);
    static bool isIdle (const juce::Slider& s) { return ! s.isMouseButtonDown (true) && ! s.hasKeyboardFocus (true); }

    ReturnLane& lane;
    const int slot;
    Palette palette;
    juce::String warning;
    int paletteChoice = -1;
    bool blockedShown = false;
};

/** One source's send knobs, one cell per present Return: a knob and an on/off button that
    flips the send's off bit and keeps its level. [message thread] */
class SourceSendKnobs : public juce::Component
{
public:
    SourceSendKnobs (const juce::String& sourceName, std::array<GainWord*, 4> sends);

    std::function<void()> onChange;

    void updateReturns (const std::vector<int>& order, const std::array<juce::String, 4>& names, bool enabled,
                        const Palette& palette);
    void refreshCell (int slot);

    void paint (juce::Graphics&) override;
    void resized() override;

    struct Cell
    {
        MixerFader knob;
        juce::TextButton button;
        juce::String returnName, shownName;
        float shownGain = -1.0f;
        bool shownOff = false;
        bool cached = false;
    };
    Cell& getCell (int slot) noexcept { return cells[(size_t)(slot & 3)]; }
    /** The Return slots the row shows, left to right and top to bottom. */
    const std::vector<int>& getShownSlots() const noexcept { return order; }

private:
    juce::String sourceName;
    std::array<GainWord*, 4> sends;
    std::array<Cell, 4> cells;
    std::vector<int> order;
    Palette palette;
};

/** The message-thread side of the Shared FX Returns: the four strips, the Vocal, BGM and
    Sound FX send rows, adding and removing with its fade, the tick's refresh and the
    conversion to and from a project. Slot i is Return lane i and chain 2+i for its whole
    life. Owned by the main component. [message thread] */
class ReturnsSection
{
public:
    static constexpr int numSlots = 4;

    explicit ReturnsSection (MainComponent& owner);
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

    MainComponent& main;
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
