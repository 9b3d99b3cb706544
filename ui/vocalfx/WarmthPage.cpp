/*
 * Edits and draws one voice stage whose whole state sits in a single published word. A knob or
 * preset takes the current state, changes some fields, publishes it and reports the change;
 * refreshControls() goes the other way and shows the published state on knobs, presets and plot.
 * The plot recomputes its path and harmonic levels only when the state, the active flag or the
 * size changes, while tick() feeds it the live level. The same warmthCurve() gives the path, the
 * harmonic bars and the level dots, so the three agree.
 */
#include "ui/vocalfx/WarmthPage.h"

#include "engine/AudioEngine.h"
#include "ui/look/Translation.h"
#include "ui/look/UiText.h"

#include <cmath>

namespace rvl
{
namespace
{
using Field = double fx2::WarmthState::*;
// Indexed by knob number, so the order must match knobRows: entry 3 is focusHz, and row 3 is the
// Focus knob with its 1000 to 6000 range. Swapping one table alone would write a knob's value into
// another field.
constexpr Field fields[5] = { &fx2::WarmthState::warmthPercent, &fx2::WarmthState::characterPercent,
                              &fx2::WarmthState::bodyPercent, &fx2::WarmthState::focusHz, &fx2::WarmthState::outputDb };

struct KnobRow
{
    const char* caption;
    double min, max, step, defaultValue;
    const char* suffix;
    bool plus;
    const char* help;
    const char* helpVi;
};
const KnobRow knobRows[5] = {
    { "Warmth", 0, 100, 1, 35, " %", false, "How much is added", "Thêm độ ấm nhiều hay ít" },
    { "Character", 0, 100, 1, 40, " %", false, "Tube is full, tape is dense", "Tube tròn đầy, Tape chắc" },
    { "Body", 0, 100, 1, 25, " %", false, "More low weight", "Thêm độ dày phần trầm" },
    { "Focus", 1000, 6000, 10, 2600, " Hz", false, "Up to where it works", "Làm ấm tới tần số nào" },
    { "Output", -12, 12, 0.1, 0, " dB", true, "Level after warmth", "Độ to sau khi làm ấm" },
};

struct PresetRow
{
    const char* name;
    double warmth, character, body, focus;
};
constexpr PresetRow presetRows[4] = {
    { "Gentle", 20, 35, 20, 2400 },
    { "Tube", 40, 10, 35, 2600 },
    { "Tape", 45, 85, 25, 3400 },
    { "Thick", 65, 45, 55, 2200 },
};

juce::String pick (const char* english, const char* vietnamese)
{
    // The Vietnamese texts hold non-ASCII bytes, so they need fromUTF8; the plain const char*
    // constructor of juce::String is meant for ASCII.
    return vietnameseUi().load() ? juce::String::fromUTF8 (vietnamese) : juce::String (english);
}

double softClip (double u)
{
    u = std::clamp (u, -3.0, 3.0);
    return u * (u * u + 27.0) / (9.0 * u * u + 27.0);
}
} // namespace

double warmthCurve (const fx2::WarmthState& s, double x)
{
    const double w = s.warmthPercent / 100.0;
    // k is the drive into the clip, from 1 at no warmth to 7.5 at 100 percent. Dividing the
    // clipped result by k keeps quiet input at its own level: at full warmth, x = 0.6 drives the
    // clip to 1 and comes out as about 0.133.
    const double k = 1.0 + 6.5 * std::pow (w, 1.25);
    const double c = s.characterPercent / 100.0;
    // The blend reaches the full curve early: 10 percent warmth gives m = 0.6, and from about 17
    // percent on m stays 1 and only the drive k still grows.
    const double m = std::min (6.0 * w, 1.0);
    const double symmetric = softClip (k * x) / k;
    // 0.5052191 = T(0.55) and 1.2975922 = 1 / T'(0.55): the biased curve passes through 0 with slope 1.
    const double biased = (softClip (k * x + 0.55) - 0.5052191) * 1.2975922 / k;
    // With m = 0 this returns x unchanged, so zero warmth is a straight line whatever the
    // character is.
    return x + m * (c * symmetric + (1.0 - c) * biased - x);
}

WarmthPage::WarmthPage (AudioEngine& e, VelquistLookAndFeel& laf)
    : ExtraPage (e, laf, fxpages::warmth,
                 { PublishedVoiceFx::warmthPosition, VoiceFxParameters::voiceWarmth, &decodeWarmthWord, &encodeWarmthWord }, 5)
{
    addAndMakeVisible (plot);
    for (int i = 0; i < 5; ++i)
    {
        const auto& row = knobRows[i];
        auto& c = cell (i);
        // The knob gets its range and default before the callbacks are set, so configuring it
        // cannot reach knobMoved().
        c.configure (row.caption, row.min, row.max, row.step, row.defaultValue, row.suffix, row.plus);
        // beforeEdit() runs ahead of the publish, with a key of its own for each control: "knob0"
        // to "knob4" here, "preset0" to "preset3" in applyPreset().
        c.knob.onBeforeChange = [this, i]
        {
            if (canEdit())
                beforeEdit ("knob" + juce::String (i));
        };
        c.knob.onValueChange = [this, i]
        {
            knobMoved (i, cell (i).knob.getValue());
        };
        c.knob.setExplicitFocusOrder (5 + i);
    }
    cell (1).formatter = [] (double v)
    {
        return characterText (v);
    };

    for (int i = 0; i < 4; ++i)
    {
        auto& b = presets[(size_t)i];
        b = std::make_unique<juce::TextButton> (presetRows[i].name);
        style::set (*b, style::compactText);
        b->setTitle ("Warmth preset " + juce::String (presetRows[i].name));
        // A click must not flip the button itself; its lit state comes from refreshControls(),
        // which compares the state with the preset.
        b->setClickingTogglesState (false);
        b->setExplicitFocusOrder (1 + i);
        b->onClick = [this, i]
        {
            applyPreset (i);
        };
        addAndMakeVisible (*b);
    }
}

juce::String WarmthPage::characterText (double value)
{
    const int v = juce::roundToInt (value);
    // Both ends belong to the middle: 33 reads "Tube 33", 34 and 66 read "Mix", and 67 reads "Tape
    // 67".
    if (value < 34.0)
        return "Tube " + juce::String (v);
    if (value > 66.0)
        return "Tape " + juce::String (v);
    return tr ("Mix " + juce::String (v));
}

void WarmthPage::knobMoved (int knob, double value)
{
    // refreshControls() sets updating while it writes to the knobs, so a value shown there is not
    // published again as an edit.
    if (updating || ! canEdit())
        return;
    const auto word = getWord();
    auto s = getState();
    s.*fields[knob] = value;
    // Word 0 marks a stage never used. A stage that was switched off has a nonzero word and stays
    // off while its knobs are turned.
    if (word == 0)
        s.enabled = true; // the first touch of a never-used stage turns it on
    publishState (s);
    changed();
}

void WarmthPage::applyPreset (int index)
{
    if (index < 0 || index > 3)
        return;
    if (! canEdit())
        return;
    beforeEdit ("preset" + juce::String (index));
    auto s = getState();
    const auto& row = presetRows[index];
    // Only four fields are replaced, so the user's Output level survives a preset. Unlike a knob,
    // a preset turns the stage on even if it was switched off.
    s.warmthPercent = row.warmth;
    s.characterPercent = row.character;
    s.bodyPercent = row.body;
    s.focusHz = row.focus;
    s.enabled = true;
    publishState (s);
    changed();
}

void WarmthPage::resetToDefaults()
{
    if (! canEdit())
        return;
    const auto word = getWord();
    auto s = getState();
    const fx2::WarmthState defaults;
    // Copies the five knob fields one by one instead of assigning the whole default state, which
    // would also overwrite the enabled flag.
    for (const auto f : fields)
        s.*f = defaults.*f;
    if (word == 0)
        s.enabled = true;
    publishState (s);
    changed();
}

void WarmthPage::refreshControls (bool editable)
{
    updating = true;
    const auto s = getState();
    // show() must come first, as it stores the state that rebuild() reads. The empty-path test
    // covers a plot that was never built although its state already equals the new one.
    if (plot.show (s, isStageLive()) || plot.getCurvePath().isEmpty())
    {
        plot.rebuild();
        plot.repaint();
    }
    for (int i = 0; i < 4; ++i)
    {
        const auto& row = presetRows[i];
        // The comparison is exact and leaves out Output: Gentle stays lit at +3 dB, but moving
        // Focus from 2400 to 2410 clears it. A disabled stage lights no preset.
        const bool match = s.enabled && s.warmthPercent == row.warmth && s.characterPercent == row.character
                           && s.bodyPercent == row.body && s.focusHz == row.focus;
        auto& b = *presets[(size_t)i];
        if (style::has (b, style::primary) != match)
        {
            style::set (b, style::primary, match);
            b.repaint();
        }
        // Without dontSendNotification the change could count as a click and apply the preset.
        b.setToggleState (match, juce::dontSendNotification);
        b.setEnabled (editable);
    }
    for (int i = 0; i < 5; ++i)
        cell (i).showValue (s.*fields[i], editable);
    updating = false;
}

void WarmthPage::refreshHelpTexts()
{
    for (int i = 0; i < 5; ++i)
        cell (i).setHelpText (pick (knobRows[i].help, knobRows[i].helpVi));
    plot.setLegends (pick ("Curve", "Đường làm ấm"), pick ("Added harmonics", "Hài âm thêm vào"));
    const auto tip = pick ("Plays at once and turns Warmth on. Undo goes back.",
                           "Nghe được ngay và tự bật Độ ấm. Bấm Hoàn tác để quay lại.");
    for (auto& b : presets)
        b->setTooltip (tip);
}

void WarmthPage::refreshColours()
{
    // The cached background was drawn in the old colours, so it has to go before the plot is
    // painted again.
    plot.discardCache();
    ExtraPage::refreshColours();
}

bool WarmthPage::tick()
{
    // Moves the read position up to the write position, which drops the waiting tap samples: this
    // page shows just the readout. The acquire load pairs with the writer's release.
    processor().tapRingRead.store (processor().tapRingWrite.load (std::memory_order_acquire), std::memory_order_release);
    // A stage that is not live, or stopped audio, feeds 0 instead of the last readout, so the held
    // level can fall.
    const float readout = isStageLive() && isAudioRunning() ? processor().warmthReadout.load() : 0.0f;
    plot.setInputLevel (readout);

    const auto status = getStatusText();
    if (status == lastStatus)
        return false;
    // Returns true once for each new status text; the plot's level repaints by itself.
    lastStatus = status;
    return true;
}

juce::String WarmthPage::getSummary()
{
    return pick ("Fuller, closer voice at the same loudness", "Giọng dày và ấm hơn, độ to giữ nguyên");
}

std::vector<juce::Button*> WarmthPage::presetButtons()
{
    std::vector<juce::Button*> out;
    // The pointers are borrowed; the page keeps owning the buttons.
    for (auto& b : presets)
        out.push_back (b.get());
    return out;
}

void WarmthPage::resized()
{
    layoutKnobsAndButtons (plot, presetButtons(), 3);
}

// Plot ------------------------------------------------------------------------------------

WarmthPlot::WarmthPlot()
{
    // An opaque component must cover its whole area. paint() does so with a background image that
    // has no alpha and starts with fillAll().
    setOpaque (true);
    setTitle ("Warmth curve and added harmonics");
    setInterceptsMouseClicks (false, false);
}

bool WarmthPlot::show (const fx2::WarmthState& s, bool isActive)
{
    // This only stores the values. The caller has to run rebuild() on true, or the path and bars
    // still show the previous state.
    if (s == state && isActive == active)
        return false;
    state = s;
    active = isActive;
    return true;
}

void WarmthPlot::setLegends (const juce::String& curve, const juce::String& harmonics)
{
    if (curve == curveLegend && harmonics == harmonicsLegend)
        return;
    curveLegend = curve;
    harmonicsLegend = harmonics;
    // The legends are drawn into the cached background, so a repaint alone would keep the old
    // words.
    discardCache();
}

void WarmthPlot::setInputLevel (float level)
{
    if (decayPeakHold (inputLevel, level))
        repaint();
}

void WarmthPlot::discardCache()
{
    background = {};
    repaint();
}

juce::Rectangle<float> WarmthPlot::getCurveSquare() const
{
    const auto box = curveArea.toFloat().withTrimmedLeft (12).withTrimmedTop (22).withTrimmedRight (12).withTrimmedBottom (12);
    // 24 is both side margins and 34 the top and bottom ones, the larger top leaving room for the
    // legend. A 271 x 200 area gives min (247, 166) = 166; a tiny one gives 0, not a negative
    // side.
    const float side = std::max (0.0f, std::min ((float)curveArea.getWidth() - 24.0f, (float)curveArea.getHeight() - 34.0f));
    return box.withSizeKeepingCentre (side, side);
}

void WarmthPlot::rebuild()
{
    const auto sq = getCurveSquare();
    // Maps -0.6..0.6 on both axes onto the square: x = 0.3 lies at three quarters of the width. y
    // is clamped so a steep curve cannot leave the square.
    const auto toPoint = [&] (double x, double y)
    {
        return juce::Point<float> (sq.getX() + (float)((x + 0.6) / 1.2) * sq.getWidth(),
                                   sq.getBottom() - (float)((std::clamp (y, -0.6, 0.6) + 0.6) / 1.2) * sq.getHeight());
    };
    curvePath.clear();
    for (int i = 0; i <= 60; ++i)
    {
        const double x = -0.6 + 1.2 * i / 60.0;
        const auto p = toPoint (x, warmthCurve (state, x));
        if (i == 0)
            curvePath.startNewSubPath (p);
        else
            curvePath.lineTo (p);
    }

    std::array<double, 128> samples {};
    // Exactly one period of a 0.3 sine, so harmonic n falls wholly into bin n of the transform
    // below and no window is needed.
    for (int j = 0; j < 128; ++j)
        samples[(size_t)j] = warmthCurve (state, 0.3 * std::sin (2.0 * juce::MathConstants<double>::pi * j / 128.0));
    std::array<double, 7> magnitude {};
    for (int n = 1; n <= 6; ++n)
    {
        double re = 0.0, im = 0.0;
        for (int j = 0; j < 128; ++j)
        {
            const double phase = 2.0 * juce::MathConstants<double>::pi * n * j / 128.0;
            re += samples[(size_t)j] * std::cos (phase);
            im -= samples[(size_t)j] * std::sin (phase);
        }
        magnitude[(size_t)n] = std::hypot (re, im);
    }
    for (int n = 2; n <= 6; ++n)
        harmonicsDb[(size_t)(n - 2)] = 20.0 * std::log10 (magnitude[(size_t)n] / magnitude[1] + 0.00001);
}

void WarmthPlot::resized()
{
    auto area = getLocalBounds();
    // A width of 610 gives 604 * 45 / 100 = 271 for the curve, then a 6 px gap and 333 for the
    // bars. Both areas must be set before rebuild(), which reads them through getCurveSquare().
    curveArea = area.removeFromLeft (std::min (area.getWidth(), (getWidth() - 6) * 45 / 100));
    area.removeFromLeft (std::min (6, area.getWidth()));
    harmonicsArea = area;
    discardCache();
    rebuild();
}

void WarmthPlot::drawBackground (juce::Graphics& g)
{
    const auto& palette = paletteOf (*this);
    g.fillAll (palette.surface);
    g.setColour (palette.window);
    g.fillRoundedRectangle (curveArea.toFloat(), 8.0f);
    g.fillRoundedRectangle (harmonicsArea.toFloat(), 8.0f);
    const auto sq = getCurveSquare();
    g.setColour (palette.outline);
    g.drawLine (sq.getX(), sq.getCentreY(), sq.getRight(), sq.getCentreY(), 1.0f);
    g.drawLine (sq.getCentreX(), sq.getY(), sq.getCentreX(), sq.getBottom(), 1.0f);
    // The diagonal is output equal to input, the line the curve follows at zero warmth.
    g.drawLine (sq.getX(), sq.getBottom(), sq.getRight(), sq.getY(), 1.0f);
    drawUiText (g, curveLegend, { curveArea.getX() + 8, curveArea.getY() + 4, curveArea.getWidth() - 16, std::min (14, curveArea.getHeight()) },
                10.5f, palette.mutedText, false, juce::Justification::centredLeft);
    drawUiText (g, harmonicsLegend, { harmonicsArea.getX() + 10, harmonicsArea.getY() + 4, harmonicsArea.getWidth() - 20, std::min (14, harmonicsArea.getHeight()) },
                10.5f, palette.mutedText, false, juce::Justification::centredLeft);
}

void WarmthPlot::paint (juce::Graphics& g)
{
    const float scale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // The image is made in physical pixels to stay sharp: 610 x 200 at scale 2 becomes 1220 x 400.
    // A new scale remakes it, as do new colours, legends or sizes through discardCache().
    if (! background.isValid() || scale != backgroundScale)
    {
        backgroundScale = scale;
        background = juce::Image (juce::Image::RGB, std::max (1, juce::roundToInt (getWidth() * scale)),
                                  std::max (1, juce::roundToInt (getHeight() * scale)), true);
        juce::Graphics bg (background);
        bg.addTransform (juce::AffineTransform::scale (scale));
        drawBackground (bg);
    }
    g.drawImage (background, getLocalBounds().toFloat());

    const auto& palette = paletteOf (*this);
    const float a = active ? 1.0f : 0.35f;
    g.setColour (palette.accent.withMultipliedAlpha (a));
    g.strokePath (curvePath, juce::PathStrokeType (2.2f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));

    const auto sq = getCurveSquare();
    if (inputLevel > 0.0f)
        for (const double x : { -(double)inputLevel, (double)inputLevel })
        {
            const double cx = std::clamp (x, -0.6, 0.6);
            const double cy = std::clamp (warmthCurve (state, cx), -0.6, 0.6);
            const float px = sq.getX() + (float)((cx + 0.6) / 1.2) * sq.getWidth();
            const float py = sq.getBottom() - (float)((cy + 0.6) / 1.2) * sq.getHeight();
            g.fillEllipse (px - 4.5f, py - 4.5f, 9.0f, 9.0f);
        }

    const auto h = harmonicsArea.toFloat();
    // A 333 px area gives a pitch of 305 / 5 = 61, with each bar 0.6 of that and centred in it.
    const float pitch = std::max (h.getWidth() - 28.0f, 0.0f) / 5.0f;
    const float trackTop = h.getY() + 26.0f;
    const float trackHeight = std::max (0.0f, h.getHeight() - 50.0f);
    for (int i = 0; i < 5; ++i)
    {
        const juce::Rectangle<float> track (h.getX() + 14.0f + i * pitch + 0.2f * pitch, trackTop, 0.6f * pitch, trackHeight);
        g.setColour (palette.field);
        g.fillRoundedRectangle (track, 4.0f);
        // -60 dB is empty and -6 dB full, so -33 dB fills (27 / 54) half the track.
        const float fill = (float)std::clamp ((harmonicsDb[(size_t)i] + 60.0) / 54.0, 0.0, 1.0);
        if (fill > 0.0f)
        {
            // i = 0 is harmonic 2. Even harmonics, which come from the biased part of the curve,
            // are drawn stronger than odd ones.
            const bool even = (i + 2) % 2 == 0;
            g.setColour (palette.accent.withMultipliedAlpha ((even ? 0.95f : 0.6f) * a));
            g.fillRoundedRectangle (track.withTop (track.getBottom() - fill * trackHeight), 4.0f);
        }
        drawUiText (g, juce::String (i + 2), track.withY (track.getBottom() + 2.0f).withHeight (14.0f).toNearestInt(), 10.5f,
                    palette.mutedText, false, juce::Justification::centred);
    }
}
} // namespace rvl
