/*
 * Edits one AirState through preset buttons, knobs and the plot's frequency handles, and shows the
 * published state on them again. An edit reads the whole state, changes its own part, then calls
 * publishState and changed. refreshControls goes the other way, with updating set so that showing
 * a value is not taken for a user's edit in knobMoved. Between refreshes, tick feeds the plot with
 * the spectrum and the boosts now applied.
 */
#include "ui/vocalfx/AirPage.h"

#include "engine/AudioEngine.h"
#include "ui/vocalfx/PageParts.h"

namespace rvl
{
namespace
{
using Field = double fx2::AirState::*;
// Shares its index with knobRows: knob i shows and writes fields[i]. Reordering one table alone
// would put, say, the Mid freq range of 2500 to 8000 on another field.
constexpr Field fields[6] = { &fx2::AirState::midAirPercent, &fx2::AirState::highAirPercent,
                              &fx2::AirState::sparklePercent, &fx2::AirState::sGuardPercent,
                              &fx2::AirState::midFrequencyHz, &fx2::AirState::highFrequencyHz };

struct KnobRow
{
    const char* caption;
    double min, max, step, defaultValue;
    const char* suffix;
    const char* help;
    const char* helpVi;
};
// The ranges and the step of 10 in the two frequency rows equal the limits and rounding in
// AirPlot::applyPosition, so a handle cannot report a value outside its knob's range.
const KnobRow knobRows[6] = {
    { "Mid Air", 0, 100, 1, 35, " %", "Clarity and closeness", "Rõ và gần hơn" },
    { "High Air", 0, 100, 1, 50, " %", "Breath and openness", "Hơi thở, độ thoáng" },
    { "Sparkle", 0, 100, 1, 25, " %", "New shine for a dull voice", "Thêm độ sáng cho giọng tối" },
    { "S guard", 0, 100, 1, 75, " %", "Higher spares the S more", "Cao hơn thì tha chữ S nhiều hơn" },
    { "Mid freq", 2500, 8000, 10, 5000, " Hz", "Where clarity sits", "Chỗ làm rõ giọng" },
    { "High freq", 7000, 16000, 10, 10000, " Hz", "Where air starts", "Chỗ bắt đầu thoáng" },
};

struct PresetRow
{
    const char* name;
    double mid, high, sparkle, guard;
};
constexpr PresetRow presetRows[AirPage::numPresets] = {
    { "Subtle", 15, 30, 10, 75 },
    { "Airy", 30, 55, 25, 75 },
    { "Bright pop", 55, 65, 35, 70 },
    { "Breathy", 25, 85, 40, 85 },
    { "Dull mic", 60, 80, 70, 75 },
};

using fxui::pickText;
} // namespace

AirPage::AirPage (AudioEngine& e, VelquistLookAndFeel& laf)
    : ExtraPage (e, laf, fxpages::air, { PublishedVoiceFx::airPosition, VoiceFxParameters::voiceAir, &decodeAirWord, &encodeAirWord }, 6)
{
    addAndMakeVisible (plot);
    // The plot calls this once per press, ahead of the first onFrequencyDrag, so beforeEdit runs
    // before the drag has changed anything.
    plot.onDragStart = [this]
    {
        if (canEdit())
            beforeEdit ("plot");
    };
    plot.onFrequencyDrag = [this] (bool high, double hz)
    {
        frequencyDragged (high, hz);
    };

    for (int i = 0; i < numPresets; ++i)
    {
        auto& b = presets[(size_t)i];
        b = std::make_unique<juce::TextButton> (presetRows[i].name);
        style::set (*b, style::compactText);
        b->setTitle ("Air preset " + juce::String (presetRows[i].name));
        b->setExplicitFocusOrder (1 + i);
        b->onClick = [this, i]
        {
            applyPreset (i);
        };
        addAndMakeVisible (*b);
    }

    for (int i = 0; i < 6; ++i)
    {
        const auto& row = knobRows[i];
        auto& c = cell (i);
        c.configure (row.caption, row.min, row.max, row.step, row.defaultValue, row.suffix, false);
        c.knob.onBeforeChange = [this, i]
        {
            if (canEdit())
                beforeEdit ("knob" + juce::String (i));
        };
        c.knob.onValueChange = [this, i]
        {
            knobMoved (i, cell (i).knob.getValue());
        };
        // Keyboard focus goes through the presets at 1 to 5, then the knobs at 6 to 11.
        c.knob.setExplicitFocusOrder (1 + numPresets + i);
    }
}

void AirPage::knobMoved (int knob, double value)
{
    if (updating || ! canEdit())
        return;
    // Read before publishState replaces it: word 0 marks a stage not used yet. With another word
    // the enabled flag is left as it is, so turning a knob does not switch on a stage the user has
    // turned off.
    const auto word = getWord();
    auto s = getState();
    s.*fields[knob] = value;
    if (word == 0)
        s.enabled = true; // the first touch of a never-used stage turns it on
    publishState (s);
    changed();
}

// Same steps as knobMoved, without the updating check, because AirPlot::show does not call back.
void AirPage::frequencyDragged (bool high, double hz)
{
    if (! canEdit())
        return;
    const auto word = getWord();
    auto s = getState();
    (high ? s.highFrequencyHz : s.midFrequencyHz) = hz;
    if (word == 0)
        s.enabled = true;
    publishState (s);
    changed();
}

// An index outside the table is ignored. Unlike a knob move, a preset enables the stage whatever
// the word was.
void AirPage::applyPreset (int index)
{
    if (index < 0 || index >= numPresets)
        return;
    if (! canEdit())
        return;
    beforeEdit ("preset" + juce::String (index));
    auto s = getState();
    const auto& row = presetRows[index];
    s.midAirPercent = row.mid;
    s.highAirPercent = row.high;
    s.sparklePercent = row.sparkle;
    s.sGuardPercent = row.guard;
    s.enabled = true;
    publishState (s);
    changed();
}

// Puts the six knob fields back to a fresh AirState's values and the output gain to 0 dB. The
// enabled flag stays, except that an unused stage is turned on.
void AirPage::resetToDefaults()
{
    if (! canEdit())
        return;
    const auto word = getWord();
    auto s = getState();
    const fx2::AirState defaults;
    for (const auto f : fields)
        s.*f = defaults.*f;
    s.outputDb = 0.0;
    if (word == 0)
        s.enabled = true;
    publishState (s);
    changed();
}

void AirPage::refreshControls (bool editable)
{
    updating = true;
    const auto s = getState();
    plot.show (s, isStageLive(), engineSampleRate());
    plot.setEnabled (editable);
    for (int i = 0; i < numPresets; ++i)
    {
        const auto& row = presetRows[i];
        // Exact comparison, so one knob step away from a preset puts its light out. Amounts of 30,
        // 55, 25 and 75 light "Airy" whatever the frequencies are, and a disabled stage lights
        // none.
        const bool match = s.enabled && s.midAirPercent == row.mid && s.highAirPercent == row.high
                           && s.sparklePercent == row.sparkle && s.sGuardPercent == row.guard;
        auto& b = *presets[(size_t)i];
        // Restyles and repaints a button on a change alone, not on each refresh.
        if (style::has (b, style::primary) != match)
        {
            style::set (b, style::primary, match);
            b.repaint();
        }
        b.setToggleState (match, juce::dontSendNotification);
        b.setEnabled (editable);
    }
    for (int i = 0; i < 6; ++i)
        cell (i).showValue (s.*fields[i], editable);
    updating = false;
}

void AirPage::refreshHelpTexts()
{
    for (int i = 0; i < 6; ++i)
        cell (i).setHelpText (pickText (knobRows[i].help, knobRows[i].helpVi));
    const auto tip = pickText ("Plays at once and turns Air on. Undo goes back.", "Nghe được ngay và tự bật Độ thoáng. Bấm Hoàn tác để quay lại.");
    for (auto& b : presets)
        b->setTooltip (tip);
}

void AirPage::refreshColours()
{
    // The cached background has the old palette's colours painted into it.
    plot.discardCache();
    ExtraPage::refreshColours();
}

bool AirPage::tick()
{
    // Passed on as the force flag, so a new spectrum gets painted even while both boosts stand
    // still.
    const bool moved = pullSpectrumFromRing (plot.spectrum, processor(), true, engineSampleRate());
    const bool on = isStageLive() && isAudioRunning();
    // Zero while the stage or the audio is off, so the meters drop instead of holding the last
    // reading.
    const float mid = on ? processor().airReadouts[0].load() : 0.0f;
    const float high = on ? processor().airReadouts[1].load() : 0.0f;
    plot.setLiveBoost (mid, high, moved);

    const auto status = getStatusText();
    // The result reports a changed status text; the plot has requested its own repaint by now.
    if (status == lastStatus)
        return false;
    lastStatus = status;
    return true;
}

juce::String AirPage::getSummary()
{
    return pickText ("Opens the top of the voice, spares the S", "Làm giọng thoáng, sáng phần hơi, không làm gắt chữ S");
}

void AirPage::resized()
{
    std::vector<juce::Button*> buttons;
    for (auto& b : presets)
        buttons.push_back (b.get());
    layoutKnobsAndButtons (plot, buttons, 3);
}
} // namespace rvl
