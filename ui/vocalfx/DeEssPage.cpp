/*
 * Edits the de-esser's published state and draws its effect. A knob, preset, shape or plot edit
 * decodes the published word into a DeEssState, changes that copy and publishes it again, so the
 * word, not the widgets, holds the settings. A tick feeds the spectrum and the live reduction to
 * the plot, and while a find is running it also gathers a histogram from which the singer's S
 * frequency is worked out. Listening is a separate mode on the processor and is not part of the
 * state. beforeEdit comes ahead of the change it belongs to, and refreshControls brings the
 * widgets back in line with the state.
 */
#include "ui/vocalfx/DeEssPage.h"

#include "dsp/VoiceFxCodecs.h"
#include "dsp/VoiceFxMapping.h"
#include "engine/AudioEngine.h"
#include "ui/look/UiText.h"

#include <cmath>

namespace rvl
{
namespace
{
using Field = double fx2::DeEssState::*;
// Indexed together with knobRows and the page's cells: entry i here is the value that row i
// describes and cell i shows. Reordering one without the others would make a knob write another
// knob's value.
constexpr Field knobFields[4] = { &fx2::DeEssState::amountDb, &fx2::DeEssState::sensitivityPercent,
                                  &fx2::DeEssState::frequencyHz, &fx2::DeEssState::releaseMs };

// The 2500 and 12000 of the S frequency row are the same limits that foundSibilanceHz and
// DeEssPlot::frequencyAt clamp to. Change them together, or a find or a drag could give a value
// outside the knob's row.
const fxui::KnobRow knobRows[4] = {
    { "Amount", 0, 18, 0.5, 8, " dB", 0, "How much S sounds are turned down", "Giảm tiếng S nhiều hay ít" },
    { "Sensitivity", 0, 100, 1, 50, " %", 0, "Higher catches softer S sounds", "Cao hơn thì bắt cả tiếng S nhẹ" },
    { "S frequency", 2500, 12000, 10, 6500, " Hz", 0, "Where your S sits; drag on the picture", "Chỗ tiếng S của bạn; kéo trên hình cũng được" },
    { "Release", 10, 300, 1, 60, " ms", 0, "How fast it lets go after an S", "Nhả nhanh chậm sau tiếng S" },
};

// One preset. The table below fills it by position, and its order (frequency, amount, sensitivity,
// release) is not the knob order, so rows cannot be copied from one table to the other.
struct PresetRow
{
    const char* name;
    double frequency, amount, sensitivity, release;
    bool focused;
};
constexpr PresetRow presetRows[DeEssPage::numPresets] = {
    { "Gentle", 6500, 5, 45, 70, false },
    { "Standard", 6500, 8, 55, 60, false },
    { "Strong", 6500, 12, 65, 60, false },
    { "Low voice", 5200, 8, 55, 60, false },
    { "High voice", 7800, 8, 55, 60, true },
};

// Leaves enabled alone, so choosing a preset never switches the effect on or off.
void copyValues (fx2::DeEssState& s, const PresetRow& row)
{
    s.frequencyHz = row.frequency;
    s.amountDb = row.amount;
    s.sensitivityPercent = row.sensitivity;
    s.releaseMs = row.release;
    s.focused = row.focused;
}
} // namespace

// Weighted mean of the level frequencies, taken on their logarithms so that it is a mean in pitch
// rather than in Hz. Equal weights at 5000 and 8000 Hz give exp of the mean log, about 6325, which
// rounds to 6320 Hz. Returns 0 when too little was gathered.
double foundSibilanceHz (const std::array<float, SpectrumState::numLevels>& histogram, double sampleRate)
{
    double sum = 0.0, weighted = 0.0;
    for (int i = 0; i < SpectrumState::numLevels; ++i)
    {
        sum += (double)histogram[(size_t)i];
        weighted += (double)histogram[(size_t)i] * std::log (spectrumLevelFrequency (i, sampleRate));
    }
    // Also keeps the division below away from a zero sum. Callers read 0 as "nothing heard"; it
    // cannot be mistaken for a result, since real results are at least 2500.
    if (sum < 0.5)
        return 0.0;
    return std::clamp (10.0 * std::round (std::exp (weighted / sum) / 10.0), 2500.0, 12000.0);
}

// Page -------------------------------------------------------------------------------------

DeEssPage::DeEssPage (AudioEngine& e, VelquistLookAndFeel& laf)
    : FxPage (e, laf, fxpages::deEsser)
{
    addAndMakeVisible (plot);
    // The plot keeps a pointer to the page's own levels and reads them while painting, so a new
    // spectrum needs a repaint but no copy.
    plot.setSpectrum (&spectrum.levelsDb);
    // Runs once per press, before the first frequency change, so a whole drag shares one
    // beforeEdit call.
    plot.onGesture = [this]
    {
        beforeEdit ("plot");
    };
    plot.onFrequencyChanged = [this] (double hz)
    {
        edit ([hz] (fx2::DeEssState& s)
              {
                  s.frequencyHz = hz;
              });
    };

    // Keyboard focus goes through the presets, then the knobs, then find, listen and shape.
    int order = 1;
    for (int i = 0; i < numPresets; ++i)
    {
        presets[(size_t)i] = fxui::makeChip (*this, presetRows[i].name, "De-esser preset " + juce::String (presetRows[i].name), [this, i]
                                             {
                                                 applyPreset (i);
                                             });
        presets[(size_t)i]->setExplicitFocusOrder (order++);
    }
    for (int i = 0; i < 4; ++i)
        cells[(size_t)i] = fxui::makeKnobCell (
            *this, knobRows[i], order++, [this, i]
            {
                beforeEdit ("knob" + juce::String (i));
            },
            [this, i] (double v)
            {
                // showKnobs and refreshControls set updating while they write values into the
                // cells; without this test a displayed value could be published again as if the
                // user had turned the knob.
                if (updating)
                    return;
                edit ([i, v] (fx2::DeEssState& s)
                      {
                          s.*knobFields[i] = v;
                      });
                // Reads the state back, so the knobs show what the published word really holds
                // after encoding and not just the value that was asked for.
                showKnobs (getState(), editableNow);
            });
    findButton = fxui::makeChip (*this, "Find my S", {}, [this]
                                 {
                                     toggleFind();
                                 });
    listenButton = fxui::makeChip (*this, "Listen to what is removed", {}, [this]
                                   {
                                       toggleListen();
                                   });
    shapeButton = fxui::makeChip (*this, "Shape: everything above", {}, [this]
                                  {
                                      toggleShape();
                                  });
    for (auto* b : { findButton.get(), listenButton.get(), shapeButton.get() })
        b->setExplicitFocusOrder (order++);
}

// The whole state sits in one word, so a single atomic load gives fields that belong together.
fx2::DeEssState DeEssPage::getState()
{
    return decodeDeEssWord (controls().published.words[PublishedVoiceFx::deEssPosition].load (std::memory_order_acquire));
}

bool DeEssPage::isEffectEnabled() { return controls().published.isDeEssEnabled(); }

void DeEssPage::seedEffect() { controls().published.publishDeEss (deriveSimpleDeEsser (controls())); }

// One word only, matching the count of 1 that setWords passes for the same effect.
std::vector<std::uint64_t> DeEssPage::getWords()
{
    return { controls().published.words[PublishedVoiceFx::deEssPosition].load (std::memory_order_acquire) };
}

void DeEssPage::setWords (const std::vector<std::uint64_t>& words)
{
    fxui::replacePublishedWords (controls().published, VoiceFxParameters::voiceDeEss, 1, words);
}

// The common way to change the state: gate, read, change, publish, notify. Starting from the
// published state keeps the fields that the change does not touch. A refused edit publishes
// nothing and puts the knobs back to the published values, because the user may already have moved
// one.
template <typename Change>
void DeEssPage::edit (Change&& change)
{
    if (! canEdit() || ! isEffectEnabled())
    {
        showKnobs (getState(), editableNow);
        return;
    }
    auto s = getState();
    change (s);
    controls().published.publishDeEss (s);
    changed();
}

void DeEssPage::applyPreset (int index)
{
    // Checked before beforeEdit, so a bad index leaves no trace at all.
    if (index < 0 || index >= numPresets)
        return;
    beforeEdit ("preset" + juce::String (index));
    edit ([index] (fx2::DeEssState& s)
          {
              copyValues (s, presetRows[index]);
          });
}

void DeEssPage::resetToDefaults()
{
    // A default-constructed state supplies the values, and enabled is carried over so that a reset
    // does not switch the effect. It passes the same gate as other edits, so it does nothing while
    // the effect is off.
    edit ([] (fx2::DeEssState& s)
          {
              fx2::DeEssState d;
              d.enabled = s.enabled;
              s = d;
          });
}

void DeEssPage::toggleShape()
{
    beforeEdit ("shape");
    edit ([] (fx2::DeEssState& s)
          {
              s.focused = ! s.focused;
          });
}

void DeEssPage::toggleListen()
{
    // Only one listen mode can be held at a time: switching this one on replaces another mode, and
    // switching it off stores none. The state word is untouched, so neither edit nor beforeEdit is
    // involved.
    auto& listen = processor().listenMode;
    listen.exchange (listen.load() == ListenMode::deEsser ? (std::int32_t)ListenMode::none : (std::int32_t)ListenMode::deEsser);
    changed();
}

void DeEssPage::toggleFind()
{
    // A second press during a find cancels it without a result and leaves the frequency as it was.
    if (countdown > 0)
    {
        countdown = 0;
    }
    else
    {
        // Cleared at the start, so sounds from an earlier or cancelled find do not count in this
        // one.
        histogram.fill (0.0f);
        countdown = findTicks;
    }
    changed();
}

// Ends a find. The countdown is cleared first, so that the refresh after changed() no longer shows
// the find as running.
void DeEssPage::showFoundS()
{
    countdown = 0;
    const double found = foundSibilanceHz (histogram, engineSampleRate());
    if (found <= 0.0)
    {
        resultText = fxui::pickText ("No S heard", "Chưa nghe thấy tiếng S");
        changed();
        return;
    }
    resultText = fxui::pickText ("Your S: ", "Tiếng S: ") + juce::String (juce::roundToInt (found)) + " Hz";
    beforeEdit ("find");
    // Publishes directly and not through edit, because edit returns without calling changed() when
    // it is refused. Here the result text has to be announced even if the frequency may not be
    // set.
    if (canEdit() && isEffectEnabled())
    {
        auto s = getState();
        s.frequencyHz = found;
        controls().published.publishDeEss (s);
    }
    changed();
}

// A find cannot outlast the tap: switching it off drops the countdown, and no result is shown.
void DeEssPage::setTapActive (bool on)
{
    if (! on)
        countdown = 0;
}

// Returns true only on the tick that finishes a find. Plot movement is not reported, since the
// plot repaints itself.
bool DeEssPage::tick()
{
    const double rate = engineSampleRate();
    const bool moved = pullSpectrumFromRing (spectrum, processor(), false, rate);

    // With the stage not live or the audio stopped, the reduction is taken as 0, so the meter
    // falls to rest instead of holding an old reading.
    const bool live = fxui::isStageLive (processor(), descriptor.stageBit) && isAudioRunning();
    const float r = live ? processor().deEssReduction.load() : 0.0f;
    // setReduction stands first so that it runs on every tick; the meter's fall depends on that.
    // It repaints by itself when it moved, so the extra repaint is only for a new spectrum under a
    // still meter.
    if (! plot.setReduction (r) && moved)
        plot.repaint();

    if (countdown <= 0)
        return false;
    // Comes after the ring was pulled, so it uses this tick's levels. The last tick is still
    // gathered before the countdown reaches 0 and the result is worked out.
    accumulateSibilance (spectrum.levelsDb, histogram, rate);
    if (--countdown > 0)
        return false;
    showFoundS();
    return true;
}

// Listening must not go on after the page is left, as its button would then be out of reach. A
// running find is dropped along with its result text.
void DeEssPage::leavePage()
{
    processor().listenMode.exchange ((std::int32_t)ListenMode::none);
    countdown = 0;
    resultText.clear();
}

// Packs two flags into a number from 0 to 3: 2 for listening, 1 for a running find, so both
// together give 3. A different key means that one of them changed.
int DeEssPage::getListenKey()
{
    return (processor().listenMode.load() == ListenMode::deEsser ? 2 : 0) + (countdown > 0 ? 1 : 0);
}

juce::String DeEssPage::getSummary()
{
    if (countdown > 0)
        return fxui::pickText ("Say a long \"sss\" into the microphone now", "Hãy xì \"sss\" dài vào mic ngay bây giờ");
    return fxui::pickText ("Soften sharp S sounds, leave the rest alone", "Làm dịu tiếng S gắt, không đụng phần còn lại");
}

void DeEssPage::showKnobs (const fx2::DeEssState& s, bool editable)
{
    // Saves and restores the old value rather than clearing it, because refreshControls calls this
    // with updating already set and still needs it set afterwards.
    const bool was = updating;
    updating = true;
    for (int i = 0; i < 4; ++i)
        cells[(size_t)i]->showValue (s.*knobFields[i], editable);
    updating = was;
}

void DeEssPage::refreshControls (bool editable)
{
    // Kept for the showKnobs calls that edit and the knob callbacks make between refreshes.
    editableNow = editable;
    updating = true;
    const auto s = getState();
    if (plot.show (s, fxui::isStageLive (processor(), descriptor.stageBit), engineSampleRate()))
        plot.repaint();
    // The plot accepts a drag only while it is enabled, so this also blocks dragging when the
    // effect is off.
    plot.setEnabled (editable && s.enabled);
    for (int i = 0; i < numPresets; ++i)
    {
        const auto& row = presetRows[i];
        // Exact comparison: a chip lights only when all five values equal its row, so one knob
        // step away from a preset puts it out. Nothing remembers which preset was pressed.
        const bool chosen = s.frequencyHz == row.frequency && s.amountDb == row.amount && s.sensitivityPercent == row.sensitivity
                            && s.releaseMs == row.release && s.focused == row.focused;
        fxui::lightChip (*presets[(size_t)i], chosen);
        presets[(size_t)i]->setEnabled (editable);
    }
    showKnobs (s, editable);
    // The chips are as wide as their texts, so a new text needs a new layout.
    const auto shapeText = shapeButton->getButtonText(), findText = findButton->getButtonText();
    // Both old texts were read before this point, so the comparison below can tell whether the
    // layout has to run again.
    shapeButton->setButtonText (s.focused ? "Shape: focused" : "Shape: everything above");
    fxui::lightChip (*shapeButton, s.focused);
    fxui::lightChip (*listenButton, processor().listenMode.load() == ListenMode::deEsser);
    findButton->setButtonText (countdown > 0 ? "Listening..." : "Find my S");
    if (shapeButton->getButtonText() != shapeText || findButton->getButtonText() != findText)
        resized();
    fxui::lightChip (*findButton, countdown > 0);
    for (auto* b : { findButton.get(), listenButton.get(), shapeButton.get() })
        b->setEnabled (editable);
    updating = false;
}

void DeEssPage::refreshHelpTexts()
{
    for (int i = 0; i < 4; ++i)
        cells[(size_t)i]->setHelpText (fxui::pickText (knobRows[i].help, knobRows[i].helpVi));
    findButton->setTooltip (fxui::pickText ("Say a long \"sss\" for five seconds; the frequency is set for your voice.",
                                            "Xì \"sss\" trong năm giây, tần số sẽ được chỉnh theo giọng bạn."));
    listenButton->setTooltip (
        fxui::pickText ("Hear only what is taken out, in your headphones. You should hear S and little else. Stream does not change.",
                        "Chỉ nghe phần bị cắt trong tai nghe. Nghe toàn tiếng S là đúng. Stream không đổi."));
    shapeButton->setTooltip (fxui::pickText ("Focused turns down only around the frequency; everything above is smoother for a whole bright top.",
                                             "Tập trung chỉ giảm quanh tần số đó; mọi tần số phía trên giảm êm cả dải cao."));
    const auto tip = fxui::pickText ("Plays at once. Undo goes back.", "Nghe được ngay. Bấm Hoàn tác để quay lại.");
    for (auto& b : presets)
        b->setTooltip (tip);
}

void DeEssPage::refreshColours()
{
    fxui::restyleValueLabels ({ cells[0].get(), cells[1].get(), cells[2].get(), cells[3].get() }, lookAndFeel.getPalette());
    // The palette's colours are baked into the cached background, so a repaint alone would keep
    // the old ones.
    plot.dropBackground();
    repaint();
}

void DeEssPage::setAdvanced (bool on)
{
    // resized() also decides which controls are visible, so it has to run even though the size is
    // the same.
    advanced = on;
    resized();
}

void DeEssPage::resized()
{
    auto area = getLocalBounds();
    const bool on = isEffectEnabled();
    // The simple view shows the first three cells; Release, the fourth, appears only in the
    // advanced view.
    const int shown = on ? (advanced ? 4 : 3) : 0;
    for (int i = 0; i < 4; ++i)
        cells[(size_t)i]->setVisible (i < shown);
    for (auto& b : presets)
        b->setVisible (on);
    findButton->setVisible (on);
    listenButton->setVisible (on);
    shapeButton->setVisible (on && advanced);
    // With the effect off the plot takes the whole page. Returning here also keeps the division by
    // shown below from dividing by zero.
    if (! on)
    {
        plot.setBounds (area);
        return;
    }
    auto strip = area.removeFromBottom (std::min (area.getHeight(), getWidth() < 560 ? 136 : 123));
    const int share = strip.getWidth() / shown;
    for (int i = 0; i < shown; ++i)
    {
        // A cell is at most 170 wide and centred in its share. At a width of 700 with three knobs
        // the share is 233, so each cell is 170 wide and starts 31 pixels into its share.
        const int w = std::max (std::min (share, 170), 0);
        cells[(size_t)i]->setBounds (strip.getX() + i * share + (share - w) / 2, strip.getY(), w, strip.getHeight());
    }
    area.removeFromBottom (std::min (4, area.getHeight()));
    std::vector<juce::Button*> buttons;
    for (auto& b : presets)
        buttons.push_back (b.get());
    buttons.push_back (findButton.get());
    buttons.push_back (listenButton.get());
    // Left out of the row when hidden, so it takes up no space.
    if (advanced)
        buttons.push_back (shapeButton.get());
    const int used = fxui::layoutButtonRows (area, buttons);
    area.removeFromBottom (std::min (used, area.getHeight()));
    plot.setBounds (area);
}

// Plot -------------------------------------------------------------------------------------

DeEssPlot::DeEssPlot()
{
    // Holds because renderBackground fills the full bounds before anything else is drawn.
    setOpaque (true);
    setTitle ("De-esser range and reduction");
}

// Returns whether a repaint is needed and leaves that to the caller. Only a new rate drops the
// background, because the grid depends on the frequency scale but not on the state or the active
// flag.
bool DeEssPlot::show (const fx2::DeEssState& s, bool isActive, double rate)
{
    if (s == state && isActive == active && rate == sampleRate)
        return false;
    if (rate != sampleRate)
        background.drop();
    state = s;
    active = isActive;
    sampleRate = rate;
    return true;
}

// Peak hold with a steady fall: a larger reduction shows at once, a smaller one is approached by
// 1.2 dB a call. From 6 dB with no further reduction it goes 4.8, 3.6, 2.4, 1.2, 0.
bool DeEssPlot::setReduction (float r)
{
    held = std::max (held - 1.2f, r);
    held = std::max (held, 0.0f);
    // Steps up to 0.05 dB are not worth a repaint, except the last one to zero; without that case
    // the meter could stay drawn slightly above rest.
    const bool move = std::abs (held - shown) > 0.05f || (held == 0.0f && shown != 0.0f);
    shown = held;
    if (move)
        repaint();
    return move;
}

void DeEssPlot::dropBackground()
{
    background.drop();
    repaint();
}

// Logarithmic axis with 1 kHz at the left edge and top() at the right. If top() were 16000, 4000
// Hz would land in the middle. Frequencies under 1 kHz fall left of the plot.
float DeEssPlot::xOf (double f) const
{
    return plotArea.getX() + plotArea.getWidth() * (float)(std::log (f / 1000.0) / std::log (top() / 1000.0));
}

// The full height spans 24 dB, with 0 dB 16 % below the top edge. -18 dB lies at 0.16 + 0.75 = 91
// % of the height, so the deepest grid line still fits.
float DeEssPlot::yOf (double db) const { return plotArea.getY() + (float)((0.16 - db / 24.0) * plotArea.getHeight()); }

// Inverse of xOf, rounded to 10 Hz and clamped, so a drag beyond the plot's edges still gives a
// valid frequency. The width test avoids dividing by zero in a collapsed plot.
double DeEssPlot::frequencyAt (float x) const
{
    const double w = plotArea.getWidth() < 2 ? 1.0 : (double)plotArea.getWidth();
    const double f = 1000.0 * std::pow (top() / 1000.0, ((double)x - plotArea.getX()) / w);
    return std::clamp (10.0 * std::round (f / 10.0), 2500.0, 12000.0);
}

// Response for a given cut, sampled at 91 points evenly spaced on the log axis. Focused is a bell
// at the S frequency; otherwise it is a high shelf with its corner at 0.72 of it, so 6500 Hz gives
// 4680 Hz.
juce::Path DeEssPlot::bandCurve (double cutDb) const
{
    fx2::EqBand band;
    band.type = state.focused ? fx2::EqBandType::bell : fx2::EqBandType::highShelf;
    band.q = state.focused ? 1.1 : 0.8;
    band.gainDb = -cutDb;
    const double corner = state.focused ? state.frequencyHz : 0.72 * state.frequencyHz;
    // Frequencies are mapped through tan(pi f / rate), as in a bilinear filter, and divided by the
    // corner's value, so x is 1 at the corner. The caps at 0.45 and 0.499 of the rate keep tan
    // below its pole at half the rate.
    const double warp = std::tan (juce::MathConstants<double>::pi * std::min (corner, 0.45 * sampleRate) / sampleRate);
    juce::Path path;
    for (int j = 0; j <= 90; ++j)
    {
        const double f = 1000.0 * std::pow (top() / 1000.0, j / 90.0);
        const double x = std::tan (juce::MathConstants<double>::pi * std::min (f, 0.499 * sampleRate) / sampleRate) / warp;
        // The floor of 1e-12 limits the curve to -120 dB and keeps log10 away from zero.
        const double level = 10.0 * std::log10 (std::max (band.magnitudeSquared (x), 1e-12));
        const juce::Point<float> p (xOf (f), yOf (level));
        if (j == 0)
            path.startNewSubPath (p);
        else
            path.lineTo (p);
    }
    return path;
}

juce::String DeEssPlot::getMeterText() const
{
    // Tiny values print as plain 0.0, which avoids showing "-0.0".
    return shown < 0.05f ? juce::String ("0.0") : "-" + juce::String (shown, 1);
}

void DeEssPlot::resized()
{
    const auto b = getLocalBounds();
    const int strip = std::min (46, b.getWidth());
    meterStrip = b.withLeft (b.getRight() - strip);
    // Takes what is left of the 46 pixel meter and a 6 pixel gap: 348 of 400. In a very narrow
    // plot it becomes 0 wide, which paint and frequencyAt allow for.
    plotArea = { b.getX(), b.getY(), std::max (b.getWidth() - strip - 6, 0), b.getHeight() };
    background.drop();
}

void DeEssPlot::renderBackground (juce::Graphics& g)
{
    const auto& palette = paletteOf (*this);
    g.fillAll (palette.surface);
    g.setColour (palette.window);
    g.fillRoundedRectangle (plotArea.toFloat(), 8.0f);
    g.fillRoundedRectangle (meterStrip.toFloat(), 8.0f);
    for (const int khz : { 2, 4, 6, 8, 10, 15 })
    {
        // Grid lines above the top of the scale would land outside the plot, so they are skipped.
        if (khz * 1000.0 > top())
            continue;
        const float x = xOf (khz * 1000.0);
        g.setColour (palette.outline.withMultipliedAlpha (0.8f));
        g.fillRect (x, (float)plotArea.getY(), 1.0f, (float)plotArea.getHeight());
        drawUiText (g, juce::String (khz) + "k", { (int)x + 3, plotArea.getBottom() - 16, 30, 13 }, 10.5f, palette.mutedText, false,
                    juce::Justification::centredLeft);
    }
    for (const int db : { 0, -6, -12, -18 })
    {
        const float y = yOf (db);
        const float thickness = db == 0 ? 1.6f : 1.0f;
        g.setColour (palette.outline.withMultipliedAlpha (db == 0 ? 1.0f : 0.7f));
        g.fillRect ((float)plotArea.getX(), y - thickness / 2.0f, (float)plotArea.getWidth(), thickness);
        drawUiText (g, juce::String (db), { plotArea.getX() + 4, (int)y - 13, 30, 12 }, 10.5f, palette.mutedText, false,
                    juce::Justification::centredLeft);
    }
}

void DeEssPlot::paint (juce::Graphics& g)
{
    background.draw (g, *this, [this] (juce::Graphics& bg)
                     {
                         renderBackground (bg);
                     });
    const auto& palette = paletteOf (*this);
    const float a = active ? 1.0f : 0.35f;
    const auto area = plotArea.toFloat();

    if (spectrum != nullptr && area.getWidth() > 0.0f)
    {
        juce::Path fill;
        fill.startNewSubPath (area.getX(), area.getBottom());
        for (int i = 0; i < SpectrumState::numLevels; ++i)
        {
            const double f = spectrumLevelFrequency (i, sampleRate);
            // Starts a little below the 1 kHz edge; points between 900 and 1000 Hz are pinned to
            // that edge by the max below, so the fill starts there with a real level.
            if (f < 900.0)
                continue;
            // -84 dB maps to the bottom and -12 dB to 92 % of the height; -48 dB is halfway
            // between, at 46 %.
            const float level = (*spectrum)[(size_t)i];
            fill.lineTo (std::max (xOf (f), area.getX()),
                         area.getBottom() - 0.92f * area.getHeight() * std::clamp ((level + 84.0f) / 72.0f, 0.0f, 1.0f));
        }
        fill.lineTo (area.getRight(), area.getBottom());
        fill.closeSubPath();
        g.setColour (palette.mutedText.withMultipliedAlpha (0.25f));
        g.fillPath (fill);
    }

    {
        g.saveState();
        // The curve, marker line and handle can reach past the plot, and the clip keeps them off
        // the gap and the meter.
        g.reduceClipRegion (plotArea);
        auto range = bandCurve (state.amountDb);
        auto closed = range;
        // Runs back along the 0 dB line, so the tint covers the area between no reduction and the
        // full set amount.
        closed.lineTo (xOf (top()), yOf (0.0));
        closed.lineTo (xOf (1000.0), yOf (0.0));
        closed.closeSubPath();
        g.setColour (palette.accent.withMultipliedAlpha (0.12f * a));
        g.fillPath (closed);
        g.setColour (palette.accent.withMultipliedAlpha (0.45f * a));
        g.strokePath (range, juce::PathStrokeType (1.2f));
        g.setColour (palette.accent.withMultipliedAlpha (a));
        // The same curve at the reduction shown now, so the bright line moves inside the tinted
        // range as the de-esser works.
        g.strokePath (bandCurve (shown), juce::PathStrokeType (2.2f));
        const float x = xOf (state.frequencyHz);
        g.setColour (palette.accent.withMultipliedAlpha (0.6f * a));
        g.fillRect (x - 0.5f, area.getY(), 1.0f, area.getHeight());
        g.fillEllipse (x - 6.0f, area.getY() + 12.0f - 6.0f, 12.0f, 12.0f);
        g.restoreState();
    }

    const auto s = meterStrip.toFloat();
    const juce::Rectangle<float> track (s.getX() + 15.0f, s.getY() + 8.0f, std::max (s.getWidth() - 30.0f, 0.0f), std::max (s.getHeight() - 32.0f, 0.0f));
    g.setColour (palette.field);
    g.fillRoundedRectangle (track, 4.0f);
    g.setColour (palette.accent.withMultipliedAlpha (a));
    // Fills downward from the top, as reduction grows; 18 dB fills the track and 9 dB half of it.
    g.fillRoundedRectangle (track.withHeight (track.getHeight() * std::clamp (shown / 18.0f, 0.0f, 1.0f)), 4.0f);
    drawUiText (g, getMeterText(), { meterStrip.getX(), meterStrip.getBottom() - 19, meterStrip.getWidth(), 19 }, 11.5f, palette.text, true,
                juce::Justification::centred);
}

void DeEssPlot::mouseDown (const juce::MouseEvent& e)
{
    // Decided at the press and kept for the whole drag: a drag that started inside may leave the
    // plot and go on, while one that started outside never changes the frequency.
    dragging = isEnabled() && plotArea.contains (e.getPosition());
    if (! dragging)
        return;
    if (onGesture)
        onGesture();
    if (onFrequencyChanged)
        onFrequencyChanged (frequencyAt ((float)e.x));
}

void DeEssPlot::mouseDrag (const juce::MouseEvent& e)
{
    if (dragging && onFrequencyChanged)
        onFrequencyChanged (frequencyAt ((float)e.x));
}
} // namespace rvl
