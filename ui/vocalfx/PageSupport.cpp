/*
 * Builds and runs the common parts of effect pages: knob cells, chips, the write path into the
 * published effect words and a cached plot background. Controls report through the callbacks
 * handed in at creation, and replacePublishedWords puts a page's words back into the shared block.
 * Chips never toggle themselves; their lit state comes from lightChip.
 */
#include "ui/vocalfx/PageSupport.h"

#include "dsp/VocalProcessor.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"

namespace rvl::fxui
{
std::unique_ptr<KnobCell> makeKnobCell (juce::Component& parent, const KnobRow& row, int focusOrder,
                                        std::function<void()> onBeforeChange, std::function<void (double)> onMoved)
{
    auto c = std::make_unique<KnobCell>();
    c->configure (row.caption, row.min, row.max, row.step, row.defaultValue, row.suffix, false);
    // The skew is worked out from the slider's current range, so it has to follow configure.
    if (row.skewMid > 0.0)
        c->knob.setSkewFactorFromMidPoint (row.skewMid);
    c->knob.onBeforeChange = std::move (onBeforeChange);
    // The callback lives inside the knob it points to, and the cell stays at its heap address when
    // the unique_ptr is returned, so the pointer stays valid.
    auto* knob = &c->knob;
    c->knob.onValueChange = [knob, moved = std::move (onMoved)]
    {
        moved (knob->getValue());
    };
    c->knob.setExplicitFocusOrder (focusOrder);
    // The parent does not own the cell; the caller must keep the returned pointer.
    parent.addAndMakeVisible (*c);
    return c;
}

void replacePublishedWords (PublishedVoiceFx& published, std::size_t first, std::size_t count, const std::vector<std::uint64_t>& words)
{
    if (words.size() != count)
        return;
    VoiceFxParameters block;
    // Publishing replaces the whole block, so the current one is read first to carry the other
    // words over. With first 4 and count 4, words 4 to 7 change; the range must fit the block.
    readPublishedVoiceFx (published, block);
    std::copy (words.begin(), words.end(), block.words.begin() + (std::ptrdiff_t)first);
    publishVoiceFx (published, block);
}

// Applies the same look as styleValueLabel, so the two must change together. Null cells are not
// allowed.
void restyleValueLabels (const std::vector<KnobCell*>& cells, const Palette& palette)
{
    for (auto* cell : cells)
    {
        cell->valueLabel.setColour (juce::Label::textColourId, palette.accent);
        cell->valueLabel.setColour (juce::Label::textWhenEditingColourId, palette.text);
        cell->valueLabel.setFont (makeUiFont (14.0f, true));
        style::set (cell->valueLabel, style::numeric);
        cell->repaint();
    }
}

bool isStageLive (VocalProcessor& processor, int stageBit)
{
    const auto s = readHostSettingsWord (processor.controls);
    // Any bit in the bypass mask makes this false, not just this stage's.
    return s.effectsOn && (s.stageMask & (1 << stageBit)) != 0 && processor.bypassMask.load() == 0;
}

std::unique_ptr<juce::TextButton> makeChip (juce::Component& parent, const juce::String& text, const juce::String& title,
                                            std::function<void()> onClick)
{
    auto b = std::make_unique<juce::TextButton> (text);
    style::set (*b, style::compactText);
    b->setTitle (title.isNotEmpty() ? title : text);
    b->setClickingTogglesState (false);
    b->onClick = std::move (onClick);
    parent.addAndMakeVisible (*b);
    return b;
}

void lightChip (juce::Button& button, bool on)
{
    if (style::has (button, style::primary) != on)
    {
        style::set (button, style::primary, on);
        button.repaint();
    }
    // Sends no notification, so lighting a chip from a refresh does not run its click handler.
    button.setToggleState (on, juce::dontSendNotification);
}

void CachedBackground::draw (juce::Graphics& g, juce::Component& owner, const std::function<void (juce::Graphics&)>& render)
{
    const float s = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Palette and content are not compared here, so the owner must call drop when they change.
    if (! image.isValid() || s != scale || image.getWidth() != std::max (1, juce::roundToInt (owner.getWidth() * s))
        || image.getHeight() != std::max (1, juce::roundToInt (owner.getHeight() * s)))
    {
        scale = s;
        image = juce::Image (juce::Image::ARGB, std::max (1, juce::roundToInt (owner.getWidth() * s)),
                             std::max (1, juce::roundToInt (owner.getHeight() * s)), true);
        juce::Graphics bg (image);
        // Lets render draw in component coordinates: a 200 x 100 component at scale 1.5 fills a
        // 300 x 150 image.
        bg.addTransform (juce::AffineTransform::scale (s));
        render (bg);
        ++renders;
    }
    g.drawImage (image, owner.getLocalBounds().toFloat());
}
} // namespace rvl::fxui
