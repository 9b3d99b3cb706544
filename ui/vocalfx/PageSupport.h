#pragma once

#include "ui/look/Palette.h"
#include "ui/vocalfx/FxWidgets.h"
#include "ui/vocalfx/PageParts.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <vector>

namespace rvl
{
class VocalProcessor;
struct PublishedVoiceFx;

namespace fxui
{
/** One knob of a page: its range, double-click value, unit, the value at its middle
    position (0: linear) and its help text in English and Vietnamese. */
struct KnobRow
{
    const char* caption;
    double min, max, step, defaultValue;
    const char* suffix;
    double skewMid;
    const char* help;
    const char* helpVi;
};

/** A knob cell configured from its row, with the gesture and value callbacks, added to a parent. */
std::unique_ptr<KnobCell> makeKnobCell (juce::Component& parent, const KnobRow& row, int focusOrder,
                                        std::function<void()> onBeforeChange, std::function<void (double)> onMoved);

/** Publishes a copy of the whole block with `count` words replaced from document position
    `first`; a vector of another length changes nothing. */
void replacePublishedWords (PublishedVoiceFx& published, std::size_t first, std::size_t count, const std::vector<std::uint64_t>& words);

/** The value labels of a page's knob cells in accent, bold 14 px numeric text. */
void restyleValueLabels (const std::vector<KnobCell*>& cells, const Palette& palette);

/** The effects are on, the stage-mask bit is set and nothing is in the temporary bypass. */
bool isStageLive (VocalProcessor& processor, int stageBit);

/** Text buttons with the compact style, a title and a click handler, added to a parent. */
std::unique_ptr<juce::TextButton> makeChip (juce::Component& parent, const juce::String& text, const juce::String& title,
                                            std::function<void()> onClick);

/** Lights a chip (toggle state and "primary" together); repaints only when that changed. */
void lightChip (juce::Button& button, bool on);

/** A plot's static part, drawn once into an image at the display scale and kept until the
    size, palette or scale changes or the owner drops it. [message thread] */
class CachedBackground
{
public:
    /** Draws the cached image into the component's bounds, rendering it first when needed. */
    void draw (juce::Graphics& g, juce::Component& owner, const std::function<void (juce::Graphics&)>& render);
    void drop() { image = {}; }
    bool isValid() const { return image.isValid(); }
    int getRenderCount() const { return renders; }

private:
    juce::Image image;
    float scale = 0.0f;
    int renders = 0;
};
} // namespace fxui
} // namespace rvl
