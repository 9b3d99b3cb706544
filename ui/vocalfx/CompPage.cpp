/*
 * Edits one CompState through five simple knobs, ten advanced ones, presets and switches, and
 * draws its transfer curve, a history of level and gain reduction, and a reduction meter. Knobs,
 * presets, switches and reset all go through edit, which reads the published words, applies the
 * change, works out the makeup when auto loudness is on, publishes and calls changed.
 * refreshControls and showKnobs bring the state back to the controls, with updating set so that
 * this is not taken for a user's move. Measurements come separately: tick has CompPlot drain the
 * processor's level ring and compares the loudness text.
 */
#include "ui/vocalfx/CompPage.h"

#include "dsp/CustomCompressor.h"
#include "dsp/VoiceFxCodecs.h"
#include "dsp/VoiceFxMapping.h"
#include "engine/AudioEngine.h"
#include "ui/look/MixerFader.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiText.h"

#include <cmath>

namespace rvl
{
namespace
{
using Field = double fx2::CompState::*;
// Shares its index with advancedRows and advancedCells. Two positions are also used as plain
// numbers further down: 6, the detector low cut, has its own formatter, and 8, the makeup, is
// locked under auto loudness. Reordering means changing those as well.
constexpr Field advancedFields[10] = {
    &fx2::CompState::thresholdDb,
    &fx2::CompState::ratio,
    &fx2::CompState::kneeDb,
    &fx2::CompState::attackMs,
    &fx2::CompState::releaseMs,
    &fx2::CompState::levelerPercent,
    &fx2::CompState::detectorLowCutHz,
    &fx2::CompState::blendPercent,
    &fx2::CompState::makeupDb,
    &fx2::CompState::rangeDb,
};

using fxui::KnobRow;

// The order is repeated in knobMoved and in simpleValues of showKnobs. These knobs are a second
// view of fields that advancedRows also edits, not settings of their own. Amount is the one that
// is converted, to a threshold.
const KnobRow simpleRows[5] = {
    { "Amount", 0, 100, 1, 40, " %", 0, "How much loud parts are held back", "Ghìm chỗ to nhiều hay ít" },
    { "Leveling", 0, 100, 1, 30, " %", 0, "Brings quiet phrases closer to loud ones", "Kéo câu nhỏ gần câu to hơn" },
    { "Punch", 0.1, 100, 0.1, 8, " ms", 10, "Short is tight, long lets hits through", "Ngắn thì chặt, dài thì có lực" },
    { "Blend", 0, 100, 1, 100, " %", 0, "Mixes in the untouched voice", "Trộn thêm giọng chưa nén" },
    { "Loudness", -12, 18, 0.1, 0, " dB", 0, "Level after the compressor", "Độ to sau khi nén" },
};

const KnobRow advancedRows[10] = {
    { "Threshold", -60, 0, 0.1, -24, " dB", 0, "Level where compression starts.", "Mức bắt đầu nén." },
    { "Ratio", 1, 20, 0.1, 3, ":1", 4, "How hard peaks are held above the threshold.", "Ghìm đỉnh mạnh cỡ nào khi vượt ngưỡng." },
    { "Knee", 0, 24, 0.5, 8, " dB", 0, "How gradually compression begins.", "Bắt đầu nén từ từ hay gắt." },
    { "Attack", 0.1, 100, 0.1, 8, " ms", 10, "How fast it reacts. Longer keeps consonants lively.",
      "Phản ứng nhanh chậm. Dài hơn thì phụ âm sống động hơn." },
    { "Release", 5, 1000, 1, 120, " ms", 150, "How fast it lets go. Auto release adapts it to the song.",
      "Nhả nhanh chậm. Tự nhả sẽ tự hợp với bài." },
    { "Leveler", 0, 100, 1, 30, " %", 0, "Slow stage that evens out phrases before the fast one.",
      "Tầng chậm làm đều các câu trước tầng nhanh." },
    { "Detector", 20, 400, 1, 80, " Hz", 110, "Low sounds below this are ignored when deciding how much to compress.",
      "Âm trầm dưới mức này không làm compressor ghìm giọng." },
    { "Mix", 0, 100, 1, 100, " %", 0, "100 % is fully compressed. Lower values blend in the untouched voice.",
      "100 % là nén hoàn toàn. Thấp hơn thì trộn giọng gốc." },
    { "Makeup", -12, 18, 0.1, 0, " dB", 0, "Output level. Follows Auto loudness while that is on.",
      "Độ to đầu ra. Khi bật Tự cân âm lượng thì tự chỉnh." },
    { "Range", 1, 40, 1, 24, " dB", 0, "Most the compressor may ever turn down.", "Giảm tối đa bao nhiêu dB." },
};

// Has no makeup column, because loadCompPreset works the makeup out from the other values.
struct PresetRow
{
    const char* name;
    double threshold, ratio, knee, attack, release, leveler, detector, mix;
};
constexpr PresetRow presetRows[CompPage::numPresets] = {
    { "Gentle", -20, 2, 12, 15, 160, 20, 80, 100 },
    { "Even vocal", -24, 3, 10, 8, 140, 45, 90, 100 },
    { "Broadcast", -28, 4, 8, 4, 120, 70, 100, 100 },
    { "Punchy", -24, 4, 4, 25, 90, 10, 100, 100 },
    { "Karaoke", -26, 3.5, 8, 6, 120, 55, 110, 100 },
    { "Thick parallel", -34, 8, 6, 3, 100, 20, 120, 45 },
};

// Tells whether the preset's chip should light. Range, detector mode and auto release are compared
// too, although the table does not hold them. Makeup, auto loudness and the enabled flag are left
// out, so setting the loudness by hand does not put the chip out. The comparison is exact: one
// knob step in a compared value is enough to end the match.
bool matchesPreset (const fx2::CompState& s, const PresetRow& row)
{
    return s.thresholdDb == row.threshold && s.ratio == row.ratio && s.kneeDb == row.knee && s.attackMs == row.attack
           && s.releaseMs == row.release && s.levelerPercent == row.leveler && s.detectorLowCutHz == row.detector
           && s.blendPercent == row.mix && s.rangeDb == 24.0 && ! s.detectorRms && s.autoRelease;
}

// Stands in for silence, whose logarithm would be minus infinity. It lies below the -60 dB bottom
// of the history, so silence is drawn with no height.
constexpr double historyFloorDb = -90.0;
} // namespace

// Rounds to the 0.1 dB step of the makeup knob: 3.27 becomes 3.3.
double roundedAutoMakeupDb (const fx2::CompState& state)
{
    return std::round (compressorAutoMakeupDb (state) * 10.0) / 10.0;
}

// Starts from a fresh CompState and carries over the enabled flag alone, so fields missing from
// the table return to their defaults. An index outside the table is clamped, -1 to the first
// preset, whereas CompPage::applyPreset ignores it.
fx2::CompState loadCompPreset (const fx2::CompState& current, int index)
{
    fx2::CompState s;
    s.enabled = current.enabled;
    s.autoLoudness = true;
    const auto& row = presetRows[std::clamp (index, 0, CompPage::numPresets - 1)];
    s.thresholdDb = row.threshold;
    s.ratio = row.ratio;
    s.kneeDb = row.knee;
    s.attackMs = row.attack;
    s.releaseMs = row.release;
    s.levelerPercent = row.leveler;
    s.detectorLowCutHz = row.detector;
    s.blendPercent = row.mix;
    // Must come last, since the makeup is computed from the fields set above.
    s.makeupDb = roundedAutoMakeupDb (s);
    return s;
}

// Page -------------------------------------------------------------------------------------

CompPage::CompPage (AudioEngine& e, VelquistLookAndFeel& laf)
    : FxPage (e, laf, fxpages::compressor)
{
    addAndMakeVisible (plot);
    // One counter gives the keyboard focus order: presets, simple knobs, advanced knobs, then the
    // three switches.
    int order = 1;
    for (int i = 0; i < numPresets; ++i)
    {
        presets[(size_t)i] = fxui::makeChip (*this, presetRows[i].name, "Compressor sound preset " + juce::String (presetRows[i].name),
                                             [this, i]
                                             {
                                                 applyPreset (i);
                                             });
        presets[(size_t)i]->setExplicitFocusOrder (order++);
    }

    // Generic over the array type because the two sets differ in size. The outer lambda captures
    // by reference as it runs at once; the inner ones copy label, simple and i, because they are
    // called long after the constructor has returned.
    const auto makeCells = [&] (auto& cells, const KnobRow* rows, bool simple)
    {
        for (int i = 0; i < (int)cells.size(); ++i)
        {
            const juce::String label = (simple ? "simple" : "advanced") + juce::String (i);
            cells[(size_t)i] = fxui::makeKnobCell (
                *this, rows[i], order++, [this, label]
                {
                    beforeEdit (label);
                },
                [this, simple, i] (double value)
                {
                    knobMoved (simple, i, value);
                });
            if (! simple)
                cells[(size_t)i]->setKnobSize (46);
        }
    };
    makeCells (simpleCells, simpleRows, true);
    makeCells (advancedCells, advancedRows, false);
    // 20 Hz is the lowest setting of the Detector knob, so its bottom end reads "Full".
    advancedCells[6]->formatter = [] (double v)
    {
        return v <= 20.0 ? juce::String ("Full") : juce::String();
    };

    // Switching it on makes edit replace the makeup at once. Switching it off keeps the last
    // computed makeup as the starting point for setting it by hand.
    autoLoudness = fxui::makeChip (*this, "Auto loudness", {}, [this]
                                   {
                                       beforeEdit ("auto");
                                       edit ([] (fx2::CompState& s)
                                             {
                                                 s.autoLoudness = ! s.autoLoudness;
                                             });
                                   });
    autoRelease = fxui::makeChip (*this, "Auto release", {}, [this]
                                  {
                                      beforeEdit ("autoRelease");
                                      edit ([] (fx2::CompState& s)
                                            {
                                                s.autoRelease = ! s.autoRelease;
                                            });
                                  });
    detectorSwitch = fxui::makeChip (*this, "Detector: peak", {}, [this]
                                     {
                                         beforeEdit ("detector");
                                         edit ([] (fx2::CompState& s)
                                               {
                                                   s.detectorRms = ! s.detectorRms;
                                               });
                                     });
    for (auto* b : { autoLoudness.get(), autoRelease.get(), detectorSwitch.get() })
        b->setExplicitFocusOrder (order++);
}

// The compressor's settings fill two neighbouring words from compPosition on. getWords reads the
// same pair without decoding it.
fx2::CompState CompPage::getState()
{
    const auto& w = controls().published.words;
    return decodeCompWords ({ w[PublishedVoiceFx::compPosition].load (std::memory_order_acquire),
                              w[PublishedVoiceFx::compPosition + 1].load (std::memory_order_acquire) });
}

bool CompPage::isEffectEnabled() { return controls().published.isCompEnabled(); }

bool CompPage::canEditEffect() { return canEdit() && isEffectEnabled(); }

// The first state is derived from the existing controls, not taken from CompState's defaults.
void CompPage::seedEffect() { controls().published.publishComp (deriveSimpleCompressor (controls())); }

std::vector<std::uint64_t> CompPage::getWords()
{
    const auto& w = controls().published.words;
    return { w[PublishedVoiceFx::compPosition].load (std::memory_order_acquire),
             w[PublishedVoiceFx::compPosition + 1].load (std::memory_order_acquire) };
}

void CompPage::setWords (const std::vector<std::uint64_t>& words)
{
    // The 2 is the number of words getWords returns and has to stay equal to it.
    fxui::replacePublishedWords (controls().published, VoiceFxParameters::voiceComp, 2, words);
}

// The common path for user changes: decode, change, publish, notify. The caller passes a function
// that alters the decoded copy, so the fields it leaves alone are published as they were read.
template <typename Change>
void CompPage::edit (Change&& change)
{
    // The knob has already moved on screen by now. Showing the published state again puts it back
    // when the edit is refused.
    if (! canEditEffect())
    {
        showKnobs (getState(), editableNow);
        return;
    }
    auto s = getState();
    change (s);
    // Runs after the change so that it uses the new threshold, ratio and so on. A makeup set by
    // the change itself is overwritten while auto loudness is on.
    if (s.autoLoudness)
        s.makeupDb = roundedAutoMakeupDb (s);
    controls().published.publishComp (s);
    changed();
}

void CompPage::knobMoved (bool simple, int index, double value)
{
    // showKnobs and refreshControls set this flag while they write to the knobs; without the
    // check, showing a state could publish it again.
    if (updating)
        return;
    edit ([&] (fx2::CompState& s)
          {
              if (! simple)
                  s.*advancedFields[index] = value;
              else if (index == 0)
                  s.thresholdDb = -0.6 * value;
              else
                  s.*(std::array<Field, 5> { nullptr, &fx2::CompState::levelerPercent, &fx2::CompState::attackMs, &fx2::CompState::blendPercent, &fx2::CompState::makeupDb }[(size_t)index]) = value;
          });
    // The encoder's steps or a concurrent change may differ from what the knob holds.
    showKnobs (getState(), editableNow);
}

void CompPage::applyPreset (int index)
{
    if (index < 0 || index >= numPresets)
        return;
    // Comes ahead of edit, while the old state is still the published one.
    beforeEdit ("preset" + juce::String (index));
    edit ([index] (fx2::CompState& s)
          {
              s = loadCompPreset (s, index);
          });
}

// Everything but the enabled flag returns to defaults, with auto loudness on, so edit computes the
// makeup instead of leaving the default.
void CompPage::resetToDefaults()
{
    edit ([] (fx2::CompState& s)
          {
              fx2::CompState d;
              d.enabled = s.enabled;
              d.autoLoudness = true;
              s = d;
          });
}

// Updates both sets, including the hidden one, so switching between simple and advanced shows
// current values at once. It leaves updating false, which callers that go on writing to controls
// must allow for.
void CompPage::showKnobs (const fx2::CompState& s, bool editable)
{
    updating = true;
    const double simpleValues[5] = { s.thresholdDb / -0.6, s.levelerPercent, s.attackMs, s.blendPercent, s.makeupDb };
    // Simple knob 4 and advanced knob 8 both show makeupDb. They are locked under auto loudness,
    // where edit would overwrite what the user sets.
    for (int i = 0; i < 5; ++i)
        simpleCells[(size_t)i]->showValue (simpleValues[i], editable && (i != 4 || ! s.autoLoudness));
    for (int i = 0; i < 10; ++i)
        advancedCells[(size_t)i]->showValue (s.*advancedFields[i], editable && (i != 8 || ! s.autoLoudness));
    updating = false;
}

void CompPage::refreshControls (bool editable)
{
    // Kept for edit and knobMoved, which redraw the knobs outside a refresh and need the same
    // flag.
    editableNow = editable;
    const bool active = fxui::isStageLive (processor(), descriptor.stageBit);
    updating = true;
    const auto s = getState();
    // show returns false when the state equals the one the plot already holds, so the check for an
    // empty path gets the curve built in that case too.
    if (plot.show (s, active) || plot.getCurvePath().isEmpty())
    {
        plot.rebuildCurve();
        plot.repaint();
    }
    for (int i = 0; i < numPresets; ++i)
    {
        fxui::lightChip (*presets[(size_t)i], matchesPreset (s, presetRows[i]));
        presets[(size_t)i]->setEnabled (editable);
    }
    showKnobs (s, editable);
    // Set again because showKnobs has just cleared it.
    updating = true;
    fxui::lightChip (*autoLoudness, s.autoLoudness);
    fxui::lightChip (*autoRelease, s.autoRelease);
    fxui::lightChip (*detectorSwitch, s.detectorRms);
    detectorSwitch->setButtonText (s.detectorRms ? "Detector: RMS" : "Detector: peak");
    for (auto* b : { autoLoudness.get(), autoRelease.get(), detectorSwitch.get() })
        b->setEnabled (editable);
    updating = false;
}

void CompPage::refreshHelpTexts()
{
    for (int i = 0; i < 5; ++i)
        simpleCells[(size_t)i]->setHelpText (fxui::pickText (simpleRows[i].help, simpleRows[i].helpVi));
    for (int i = 0; i < 10; ++i)
        advancedCells[(size_t)i]->setHelpText (fxui::pickText (advancedRows[i].help, advancedRows[i].helpVi));
    autoLoudness->setTooltip (fxui::pickText ("Keeps ordinary speech about as loud as before compression.",
                                              "Giữ giọng to gần bằng lúc chưa nén."));
    detectorSwitch->setTooltip (fxui::pickText ("Peak catches every syllable, RMS follows average loudness.",
                                                "Peak bắt từng âm tiết, RMS theo độ to trung bình."));
    const auto presetTip = fxui::pickText ("Plays at once at matched loudness. Undo goes back.",
                                           "Nghe được ngay, đã cân độ to. Bấm Hoàn tác để quay lại.");
    for (auto& b : presets)
        b->setTooltip (presetTip);
}

void CompPage::refreshColours()
{
    std::vector<fxui::KnobCell*> cells;
    for (auto& c : simpleCells)
        cells.push_back (c.get());
    for (auto& c : advancedCells)
        cells.push_back (c.get());
    fxui::restyleValueLabels (cells, lookAndFeel.getPalette());
    // The cached background has the old palette's colours in it.
    plot.dropBackground();
    plot.repaint();
    repaint();
}

void CompPage::setAdvanced (bool on)
{
    advanced = on;
    // Called directly because the bounds stay the same, so JUCE would not call it. It both places
    // the controls and decides which are visible.
    resized();
}

void CompPage::setTapActive (bool on)
{
    auto& p = processor();
    // Clears the two powers when the tap goes from off to on, before the flag is set, so that an
    // old measurement is not shown as new. Turning on a tap that is already on keeps the
    // measurement.
    if (on && p.levelTapEnabled.load() == 0)
    {
        p.preCompressorPower.store (0.0f);
        p.postCompressorPower.store (0.0f);
    }
    p.levelTapEnabled.exchange (on ? 1 : 0);
}

bool CompPage::tick()
{
    // The result can be ignored, as the plot requests its own repaint.
    plot.pullFromRing (processor());
    const auto status = getStatusText();
    if (status == lastStatus)
        return false;
    lastStatus = status;
    return true;
}

// The readings are powers, hence 10 * log10: half the power out gives about -3 dB. If either is
// zero the answer is 0, which avoids dividing by zero and the logarithm of zero.
double CompPage::getLoudnessChangeDb()
{
    const float in = processor().preCompressorPower.load(), out = processor().postCompressorPower.load();
    return in > 0.0f && out > 0.0f ? 10.0 * std::log10 ((double)out / (double)in) : 0.0;
}

juce::String CompPage::getSummary()
{
    return fxui::pickText ("Keep every word at a steady level", "Giữ mọi câu ở mức đều nhau");
}

juce::String CompPage::getStatusText()
{
    // No input power has been measured yet, so there is no change to report.
    if (processor().preCompressorPower.load() <= 0.0f)
        return fxui::pickText ("Sing to measure", "Hát để đo độ to");
    return fxui::pickText ("Loudness ", "Độ to nén ") + fxui::formatSignedDb (getLoudnessChangeDb());
}

// Takes strips off the bottom, first the knobs and then the buttons, and leaves the rest to the
// plot. Each strip is limited to the height or width that remains, so a small window gives empty
// rectangles and not negative ones.
void CompPage::resized()
{
    auto area = getLocalBounds();
    const bool on = isEffectEnabled();
    const bool simpleShown = on && ! advanced, advancedShown = on && advanced;
    for (auto& b : presets)
        b->setVisible (simpleShown);
    for (auto& c : simpleCells)
        c->setVisible (simpleShown);
    for (auto& c : advancedCells)
        c->setVisible (advancedShown);
    autoRelease->setVisible (advancedShown);
    detectorSwitch->setVisible (advancedShown);
    autoLoudness->setVisible (on);
    // Must follow the visibility calls above, so that a disabled effect shows the plot alone.
    if (! on)
    {
        plot.setBounds (area);
        return;
    }

    const int width = getWidth();
    std::vector<juce::Button*> buttons;
    if (! advanced)
    {
        auto row = area.removeFromBottom (std::min (area.getHeight(), width < 560 ? 136 : 123));
        for (auto& c : simpleCells)
        {
            // Whole-pixel division: at width 563 each slot is 112 wide and 3 pixels stay free on
            // the right.
            auto slot = row.removeFromLeft (std::min (row.getWidth(), width / 5));
            c->setBounds (slot.getX() + 3, slot.getY(), std::max (slot.getWidth() - 6, 0), slot.getHeight());
        }
        area.removeFromBottom (std::min (4, area.getHeight()));
        for (auto& b : presets)
            buttons.push_back (b.get());
        buttons.push_back (autoLoudness.get());
    }
    else
    {
        // Ten knobs in one row from 760 pixels up, otherwise two rows of five, each 83 high.
        const int columns = width >= 760 ? 10 : 5;
        const int rows = 10 / columns;
        auto grid = area.removeFromBottom (std::min (area.getHeight(), 83 * rows));
        for (int r = 0; r < rows; ++r)
        {
            auto line = juce::Rectangle<int> (grid.getX(), grid.getY() + 83 * r, grid.getWidth(), 83);
            for (int c = 0; c < columns; ++c)
            {
                auto slot = line.removeFromLeft (std::min (line.getWidth(), width / columns));
                // Cells fill row by row: with five columns, row 1 and column 3 give cell 8, the
                // makeup.
                advancedCells[(size_t)(r * columns + c)]->setBounds (slot.getX() + 2, slot.getY() + 1, std::max (slot.getWidth() - 4, 0),
                                                                     std::max (slot.getHeight() - 2, 0));
            }
        }
        area.removeFromBottom (std::min (2, area.getHeight()));
        buttons = { autoLoudness.get(), autoRelease.get(), detectorSwitch.get() };
    }
    // The returned height is what the button rows took, and it is removed before the plot gets its
    // bounds.
    const int used = fxui::layoutButtonRows (area, buttons);
    area.removeFromBottom (std::min (used, area.getHeight()));
    plot.setBounds (area);
}

// Plot -------------------------------------------------------------------------------------

CompPlot::CompPlot()
{
    setOpaque (true);
    setTitle ("Compressor curve and gain reduction");
    // The plot has nothing to drag, so clicks go past it.
    setInterceptsMouseClicks (false, false);
    state.autoRelease = true;
}

// Unlike AirPlot::show it neither repaints nor rebuilds the curve; a caller that gets true has to
// do both, as refreshControls does.
bool CompPlot::show (const fx2::CompState& s, bool isActive)
{
    if (s == state && isActive == active)
        return false;
    state = s;
    active = isActive;
    return true;
}

void CompPlot::dropBackground()
{
    background.drop();
    repaint();
}

// Maps an input of -60 to 0 dB across and an output of -60 to +6 dB up, inside a margin of 8. The
// extra 6 dB leave room above full level for makeup, and outputs beyond the range are clamped. In
// a 200 by 200 area, -24 dB in and out lands near (118.4, 91.6).
juce::Point<float> CompPlot::curvePoint (double in, double out) const
{
    const auto a = curveArea.toFloat();
    const float x = a.getX() + 8.0f + std::max (a.getWidth() - 16.0f, 0.0f) * (float)((in + 60.0) / 60.0);
    const float f = std::max (a.getHeight() - 16.0f, 0.0f);
    const float y = a.getY() + 8.0f + f - f * (float)((std::clamp (out, -60.0, 6.0) + 60.0) / 66.0);
    return { x, y };
}

void CompPlot::rebuildCurve()
{
    curvePath.clear();
    // A path left empty here makes refreshControls try again on each refresh.
    if (curveArea.getWidth() < 20)
        return;
    // One point per dB, 61 in all, with the height taken from compressorTransferDb for the current
    // state.
    for (int in = -60; in <= 0; ++in)
    {
        const auto p = curvePoint (in, compressorTransferDb (state, in));
        if (in == -60)
            curvePath.startNewSubPath (p);
        else
            curvePath.lineTo (p);
    }
}

void CompPlot::resized()
{
    const int width = getWidth(), height = getHeight();
    const int meterWidth = std::min (width, 46);
    meterArea = { width - meterWidth, 0, meterWidth, height };
    const int rest = width - meterWidth;
    // The curve takes at most two fifths of the space beside the meter, and is no wider than it is
    // high or than 260. At 500 by 200 the space is 454, the curve 181, and the history runs from
    // 187 to 448, which leaves 6 before the meter.
    const int curveWidth = std::min ({ height, 2 * rest / 5, 260, rest });
    curveArea = { 0, 0, std::max (curveWidth, 0), height };
    historyArea = { curveArea.getRight() + 6, 0, std::max (rest - curveArea.getWidth() - 12, 0), height };
    // Both the cached image and the path depend on the areas just set.
    background.drop();
    rebuildCurve();
}

// Copies new ring entries into the plot's own circular history and updates the falling meter
// value. Returns true when it asked for a repaint.
bool CompPlot::pullFromRing (VocalProcessor& p)
{
    // The acquire load comes before the entries are read. The read index can be loaded relaxed
    // because this side stores it, at the end of the loop.
    const auto write = p.levelRingWrite.load (std::memory_order_acquire);
    auto read = p.levelRingRead.load (std::memory_order_relaxed);
    // After a long pause just the newest historySize entries are taken, as older ones would be
    // overwritten in the history anyway. Both indices keep counting up; the modulo is applied on
    // access.
    if (write - read > (std::uint64_t)historySize)
        read = write - historySize;
    float largest = 0.0f;
    bool any = false;
    while (read != write)
    {
        const auto entry = p.levelRing[read % VocalProcessor::levelRingSize];
        ++read;
        any = true;
        // The peak is linear: 0.1 becomes -20 dB, and zero or anything under the floor becomes
        // -90.
        levelDb[(size_t)writePosition] = entry.peak > 0.0f ? std::max ((float)historyFloorDb, 20.0f * std::log10 (entry.peak))
                                                           : (float)historyFloorDb;
        reductionDb[(size_t)writePosition] = entry.reductionDb;
        writePosition = (writePosition + 1) % historySize;
        largest = std::max (largest, entry.reductionDb);
    }
    // Stored after the entries have been copied, with release so that those reads stay ahead of
    // it.
    p.levelRingRead.store (read, std::memory_order_release);

    // Rises at once and falls 0.8 dB per call: from 6.0, with new entries of at most 2.0, it goes
    // to 5.2. The fall depends on how often the function is called.
    peak = std::max ({ peak - 0.8f, largest, 0.0f });
    // With no new entries and the meter as good as still, there is nothing to redraw.
    if (! any && std::abs (peak - shown) < 0.05f)
        return false;
    shown = peak;
    // Leaves the curve out, as measurements do not change it; paint skips areas outside the clip.
    repaint (historyArea.getUnion (meterArea).expanded (1));
    return true;
}

juce::String CompPlot::getMeterText() const
{
    return shown < 0.05f ? juce::String ("0.0") : "-" + juce::String (shown, 1);
}

void CompPlot::renderBackground (juce::Graphics& g)
{
    const auto& palette = paletteOf (*this);
    g.fillAll (palette.surface);
    g.setColour (palette.window);
    for (const auto& r : { curveArea, historyArea, meterArea })
        g.fillRoundedRectangle (r.toFloat(), 8.0f);

    g.setColour (palette.outline);
    // The line where output equals input, for reading the curve against.
    g.drawLine (juce::Line<float> (curvePoint (-60, -60), curvePoint (0, 0)), 1.0f);
    for (const int in : { -40, -20 })
    {
        // Repeats the horizontal mapping of curvePoint, so -40 falls a third of the way across and
        // -20 two thirds.
        const float x = curveArea.getX() + 8.0f + std::max (curveArea.getWidth() - 16.0f, 0.0f) * (in + 60.0f) / 60.0f;
        g.setColour (palette.outline);
        g.fillRect (x, curveArea.getY() + 8.0f, 1.0f, curveArea.getHeight() - 16.0f);
        drawUiText (g, juce::String (in), { (int)x + 3, curveArea.getBottom() - 18, 30, 13 }, 10.5f, palette.mutedText, false,
                    juce::Justification::centredLeft);
    }
    for (const int gr : { 6, 12, 18 })
    {
        // Same scale as the reduction line in paint: 0 dB at the top and 24 dB at the bottom. If
        // one changes, so must the other.
        const float y = historyArea.getY() + 2.0f + (historyArea.getHeight() - 4.0f) * gr / 24.0f;
        g.setColour (palette.outline);
        g.fillRect ((float)historyArea.getX(), y, (float)historyArea.getWidth(), 1.0f);
        drawUiText (g, "-" + juce::String (gr), { historyArea.getX() + 4, (int)y - 13, 30, 12 }, 10.5f, palette.mutedText, false,
                    juce::Justification::centredLeft);
    }
}

void CompPlot::paint (juce::Graphics& g)
{
    background.draw (g, *this, [this] (juce::Graphics& bg)
                     {
                         renderBackground (bg);
                     });
    const auto& palette = paletteOf (*this);
    const float alpha = active ? 1.0f : 0.35f;
    const auto clip = g.getClipBounds();

    if (clip.intersects (curveArea))
    {
        g.setColour (palette.accent.withMultipliedAlpha (alpha));
        g.strokePath (curvePath, juce::PathStrokeType (2.0f));
    }

    if (clip.intersects (historyArea) && historyArea.getWidth() > 0)
    {
        const auto h = historyArea.toFloat();
        const int n = std::max (historyArea.getWidth(), 1);
        juce::Path levels, reduction;
        levels.startNewSubPath (h.getX(), h.getBottom());
        // One column for every two pixels, each joining a run of history entries. Were historySize
        // 200 and the area 98 wide, column i = 10 would cover entries 20 to 23, and the next would
        // start at 24.
        for (int i = 0; i <= n; i += 2)
        {
            const int from = i * historySize / (n + 2);
            // At least one entry per column, for when there are more columns than entries.
            const int to = std::min (std::max (from + 1, (i * historySize + 2 * historySize) / (n + 2)), historySize);
            float level = (float)historyFloorDb, gr = 0.0f;
            for (int j = std::min (from, historySize - 1); j < to; ++j)
            {
                // writePosition is the next slot to be overwritten, hence the oldest, so j = 0 is
                // the oldest entry and time runs from left to right.
                const auto slot = (size_t)((writePosition + j) % historySize);
                // Takes the largest value of the run, not the mean, so short peaks and short
                // reductions stay visible.
                level = std::max (level, levelDb[slot]);
                gr = std::max (gr, reductionDb[slot]);
            }
            const float x = h.getX() + (float)i;
            levels.lineTo (x, h.getBottom() - h.getHeight() * std::clamp ((level + 60.0f) / 60.0f, 0.0f, 1.0f));
            // Reduction hangs from the top: 12 dB reaches halfway down and anything past 24 dB
            // stays at the bottom.
            const float y = h.getY() + 2.0f + (h.getHeight() - 4.0f) * std::clamp (gr / 24.0f, 0.0f, 1.0f);
            if (i == 0)
                reduction.startNewSubPath (x, y);
            else
                reduction.lineTo (x, y);
        }
        // Brings the outline back to the base so it can be filled; the reduction path stays an
        // open line.
        levels.lineTo (h.getRight(), h.getBottom());
        levels.closeSubPath();
        g.setColour (palette.mutedText.withMultipliedAlpha (0.28f * alpha));
        g.fillPath (levels);
        g.setColour (palette.accent.withMultipliedAlpha (alpha));
        g.strokePath (reduction, juce::PathStrokeType (1.6f));
    }

    if (clip.intersects (meterArea))
    {
        const auto m = meterArea.toFloat();
        // Takes off 16 for the margins and 16 for the text below: a height of 200 leaves a bar of
        // 168.
        const float barHeight = std::max (std::max (m.getHeight() - 16.0f, 0.0f) - 16.0f, 0.0f);
        const juce::Rectangle<float> bar (m.getX() + 15.0f, m.getY() + 8.0f, std::max (m.getWidth() - 30.0f, 0.0f), barHeight);
        g.setColour (palette.field);
        g.fillRoundedRectangle (bar, 4.0f);
        g.setColour (palette.accent.withMultipliedAlpha (alpha));
        // Grows downwards from the top, as the reduction line does. 6 dB fills a quarter, 42 of
        // 168.
        g.fillRoundedRectangle (bar.withHeight (barHeight * std::clamp (shown / 24.0f, 0.0f, 1.0f)), 4.0f);
        drawUiText (g, getMeterText(), { meterArea.getX(), meterArea.getBottom() - 19, meterArea.getWidth(), 19 }, 11.5f, palette.text, true,
                    juce::Justification::centred);
    }
}
} // namespace rvl
