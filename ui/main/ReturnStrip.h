// Returns and rack room: one Return strip and a source's send knobs.

#pragma once

#include "dsp/GainWord.h"
#include "plugins/ChainSnapshot.h"
#include "ui/look/FaderMeterView.h"
#include "ui/look/MixerFader.h"
#include "ui/look/Palette.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <vector>

namespace rvl
{
class ReturnLane;
class VstHost;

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
        bool shownVietnamese = false;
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
    bool cellsPlaced = false; // the cells' visibility follows the order
    Palette palette;
};
} // namespace rvl
