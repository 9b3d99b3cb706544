/*
 * Builds the echo page and turns its buttons, knobs, taps and plot drags into a new DelayState
 * that is published as packed words. The page holds no delay state of its own: getDelay decodes
 * the published words afresh, edit changes that copy and publishes it, and refreshControls paints
 * the controls from it. Handlers send their undo label through beforeEdit ahead of edit. The
 * updating flag keeps refreshes from being taken for user edits, and resized records the three
 * flags it laid out for, so that a refresh can tell when the layout is out of date.
 */
#include "ui/vocalfx/DelayPage.h"

#include "dsp/DelayStage.h"
#include "dsp/VoiceFxCodecs.h"
#include "engine/AudioEngine.h"
#include "ui/look/MixerFader.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/vocalfx/PageParts.h"

#include <cmath>

/*  Implementation notes

    Knob 0 is the shared echo level of the vocalSettings word and passes only the page and
    mode gate; every other control edits the two delay words and also needs the echo on.
    Labels for undo are sent before the gate, so a refused edit still marks its gesture.
*/

namespace rvl
{
namespace
{
using Field = double fx2::DelayState::*;
// Knobs 1..11 and their fields; knob 0 is the Stream level.
constexpr Field knobFields[DelayPage::numKnobs] = {
    nullptr,
    &fx2::DelayState::headphonesPercent,
    &fx2::DelayState::timeMs,
    &fx2::DelayState::repeatsPercent,
    &fx2::DelayState::clearWordsPercent,
    &fx2::DelayState::characterPercent,
    &fx2::DelayState::lowCutHz,
    &fx2::DelayState::highCutHz,
    &fx2::DelayState::wobblePercent,
    &fx2::DelayState::widthPercent,
    &fx2::DelayState::intoReverbPercent,
    &fx2::DelayState::tempoBpm,
};

// One knob's range, texts and feel. The knob's index ties this row to knobFields, to its cell and
// to the index tests in refreshControls and resized.
struct KnobRow
{
    const char* caption;
    double min, max, step, defaultValue;
    const char* suffix;
    double skewMid; // 0: linear
    const char* help;
    const char* helpVi;
};
// Row order must match knobFields. Indices are also written out as plain numbers elsewhere: 0 and
// 1 for the levels, 2 and 11 for the Time and Tempo swap, 5 and 9 for the knobs that can be
// greyed. Inserting a row in the middle shifts all of these.
const KnobRow knobRows[DelayPage::numKnobs] = {
    { "Stream", 0, 100, 1, 10, " %", 0, "How much viewers hear", "Khán giả nghe nhiều hay ít" },
    { "Headphones", 0, 100, 1, 10, " %", 0, "How much you hear", "Bạn nghe nhiều hay ít" },
    { "Time", 5, 2000, 1, 320, " ms", 300, "Gap between echoes", "Khoảng cách giữa các tiếng nhại" },
    { "Repeats", 0, 95, 1, 30, " %", 0, "How many echoes come back", "Nhại lại nhiều hay ít lần" },
    { "Clear words", 0, 100, 1, 25, " %", 0, "Steps back while you sing", "Lùi lại khi đang hát" },
    { "Character", 0, 100, 1, 35, " %", 0, "How much tape or radio colour", "Màu băng từ hoặc radio nhiều hay ít" },
    { "Low cut", 20, 1000, 5, 200, " Hz", 200, "Takes mud out of the echoes", "Cắt ù trầm của tiếng nhại" },
    { "High cut", 1500, 20000, 100, 6000, " Hz", 6000, "Makes the echoes softer and darker", "Làm tiếng nhại mềm và tối hơn" },
    { "Wobble", 0, 100, 1, 15, " %", 0, "The echoes drift a little, like old tape", "Tiếng nhại trôi nhẹ như băng cũ" },
    { "Width", 0, 100, 1, 100, " %", 0, "Narrow or wide", "Hẹp hay rộng" },
    { "Into reverb", 0, 100, 1, 0, " %", 0, "Echoes go on into the reverb", "Đưa tiếng nhại vào reverb" },
    { "Tempo", 40, 240, 0.1, 100, " BPM", 0, "Beats per minute of the song", "Nhịp của bài hát" },
};

// The position in this array is cast straight to fx2::DelayType and compared with it, so the names
// must stay in the order of the enum's values.
const char* const typeNames[3] = { "Clean", "Tape", "Radio" };
const char* const stereoNames[3] = { "Center", "Ping-pong", "Wide" };
// The position is the value stored in s.note and passed to delayNoteTimeMs, so the order is part
// of the stored state; index 4, which seedEffect writes, is "1/4".
const char* const noteNames[DelayPage::numNotes] = { "1/16", "1/8T", "1/8", "1/8.", "1/4", "1/4.", "1/2" };

// The part of a DelayState that a preset decides. Tempo, note, link state, headphones level and
// the enabled flag are left out, so applying a preset keeps them, except that followTempo may be
// switched off.
struct PresetRow
{
    const char* name;
    fx2::DelayType type;
    int stereo;
    double time, repeats, character, lowCut, highCut, wobble, width, clearWords, intoReverb;

    // Compares the doubles exactly. The state comes from decoded words, so a preset button can
    // light up only if each of its numbers survives the trip through publishDelay and
    // decodeDelayWords unchanged; keep that in mind when choosing new values.
    bool matches (const fx2::DelayState& s) const
    {
        return s.type == type && s.stereo == stereo && s.timeMs == time && s.repeatsPercent == repeats && s.characterPercent == character
               && s.lowCutHz == lowCut && s.highCutHz == highCut && s.wobblePercent == wobble && s.widthPercent == width
               && s.clearWordsPercent == clearWords && s.intoReverbPercent == intoReverb;
    }
};
// Values are positional and follow PresetRow, not the knob order: time, repeats, character, low
// cut, high cut, wobble, width, clear words, into reverb. Slap is thus 105 ms, 8 % repeats, 30 %
// character, 180 to 6500 Hz, 10 % wobble, 100 % width, 15 % clear words and nothing into the
// reverb.
constexpr PresetRow presetRows[DelayPage::numPresets] = {
    { "Slap", fx2::DelayType::tape, 0, 105, 8, 30, 180, 6500, 10, 100, 15, 0 },
    { "Karaoke", fx2::DelayType::clean, 0, 210, 42, 0, 180, 5500, 0, 100, 20, 10 },
    { "Vocal echo", fx2::DelayType::tape, 1, 340, 32, 35, 220, 5500, 15, 80, 25, 15 },
    { "Doubler", fx2::DelayType::clean, 2, 24, 0, 0, 150, 12000, 25, 100, 0, 0 },
    { "Dream", fx2::DelayType::tape, 1, 480, 55, 45, 300, 4500, 30, 100, 35, 45 },
};

using fxui::pickText;
} // namespace

// Creation order is also keyboard focus order, because each button and knob takes the next
// nextFocus value: types, stereo, presets, link, follow, tap, notes, then knobs. Moving a block
// here changes the order in which Tab visits the controls.
DelayPage::DelayPage (AudioEngine& e, VelquistLookAndFeel& laf)
    : FxPage (e, laf, fxpages::delay)
{
    addAndMakeVisible (plot);
    // The label is sent once when the gesture starts, not from onDrag, so the many steps of one
    // drag share a single undo mark.
    plot.onGestureStart = [this]
    {
        beforeEdit ("plot");
    };
    plot.onDrag = [this] (double time, double repeats)
    {
        applyPlotDrag (time, repeats);
    };

    for (int i = 0; i < 3; ++i)
        typeButtons[(size_t)i] = makeButton (typeNames[i], "Delay type " + juce::String (typeNames[i]), [this, i]
                                             {
                                                 beforeEdit ("type");
                                                 edit ([i] (fx2::DelayState& s)
                                                       {
                                                           s.type = (fx2::DelayType)i;
                                                       });
                                             });
    for (int i = 0; i < 3; ++i)
        stereoButtons[(size_t)i] = makeButton (stereoNames[i], "Delay stereo " + juce::String (stereoNames[i]), [this, i]
                                               {
                                                   beforeEdit ("stereo");
                                                   edit ([i] (fx2::DelayState& s)
                                                         {
                                                             s.stereo = i;
                                                         });
                                               });
    for (int i = 0; i < numPresets; ++i)
        presetButtons[(size_t)i] = makeButton (presetRows[i].name, "Delay preset " + juce::String (presetRows[i].name), [this, i]
                                               {
                                                   applyPreset (i);
                                               });

    // Does for the three member buttons what makeButton does for the allocated ones, drawing from
    // the same focus counter.
    const auto setUp = [this] (juce::TextButton& b, const juce::String& title, std::function<void()> click)
    {
        style::set (b, style::compactText);
        b.setTitle (title);
        b.setExplicitFocusOrder (nextFocus++);
        b.onClick = std::move (click);
        addAndMakeVisible (b);
    };
    linkButton.setButtonText ("Levels linked");
    setUp (linkButton, "Delay levels", [this]
           {
               beforeEdit ("link");
               // Toggling the link in either direction stores the current echo level as the
               // headphones level. Knob 1 shows the echo level while linked, so after unlinking it
               // stays where it was: with Stream at 40 it reads 40 before and after, whatever
               // older value was stored.
               const int level = readSettings().echoLevel;
               edit ([level] (fx2::DelayState& s)
                     {
                         s.levelsLinked = ! s.levelsLinked;
                         s.headphonesPercent = level;
                     });
           });
    followButton.setButtonText ("Follow tempo");
    setUp (followButton, "Delay follows the tempo", [this]
           {
               beforeEdit ("sync");
               edit ([] (fx2::DelayState& s)
                     {
                         s.followTempo = ! s.followTempo;
                     });
           });
    tapButton.setButtonText ("Tap");
    // Fires on press instead of release, so the measured gaps do not include how long each click
    // is held.
    tapButton.setTriggeredOnMouseDown (true);
    setUp (tapButton, "Tap the tempo", [this]
           {
               tapTempo (juce::Time::getMillisecondCounterHiRes());
           });

    for (int i = 0; i < numNotes; ++i)
        noteButtons[(size_t)i] = makeButton (noteNames[i], "Delay note " + juce::String (noteNames[i]), [this, i]
                                             {
                                                 beforeEdit ("note");
                                                 edit ([i] (fx2::DelayState& s)
                                                       {
                                                           s.note = i;
                                                       });
                                             });

    for (int i = 0; i < numKnobs; ++i)
    {
        const auto& row = knobRows[i];
        auto& c = cells[(size_t)i];
        c = std::make_unique<fxui::KnobCell>();
        c->configure (row.caption, row.min, row.max, row.step, row.defaultValue, row.suffix, false);
        // Places skewMid at half of the knob's travel: Time runs from 5 to 2000 ms but has 300 ms
        // in the middle, where a linear knob would have about 1000. The skew is worked out from
        // the range, so configure has to come first.
        if (row.skewMid > 0.0)
            c->knob.setSkewFactorFromMidPoint (row.skewMid);
        c->knob.setExplicitFocusOrder (nextFocus++);
        c->knob.onBeforeChange = [this, i]
        {
            beforeEdit ("knob" + juce::String (i));
        };
        c->knob.onValueChange = [this, i]
        {
            // refreshControls moves the knobs itself; without this test a value change raised
            // during a refresh would be published again as if the user had made it.
            if (! updating)
                applyKnob (i, cell (i).knob.getValue());
        };
        addAndMakeVisible (*c);
    }
}

std::unique_ptr<juce::TextButton> DelayPage::makeButton (const juce::String& text, const juce::String& title, std::function<void()> click)
{
    auto b = std::make_unique<juce::TextButton> (text);
    style::set (*b, style::compactText);
    b->setTitle (title);
    b->setExplicitFocusOrder (nextFocus++);
    b->onClick = std::move (click);
    addAndMakeVisible (*b);
    return b;
}

fx2::DelayState DelayPage::getDelay() { return decodeDelayWords (controls().published.getDelayWords()); }

bool DelayPage::isEffectEnabled() { return controls().published.isDelayEnabled(); }

bool DelayPage::canEditEcho() { return canEdit() && isEffectEnabled(); }

// Single route for user changes to the two delay words. The change gets a freshly decoded state,
// so fields it does not touch keep their published values. When the gate refuses, the change is
// not run at all, so callers must not rely on side effects inside it.
template <typename Change>
void DelayPage::edit (Change&& change)
{
    if (! canEditEcho())
        return;
    auto s = getDelay();
    change (s);
    controls().published.publishDelay (s);
    changed();
}

// Builds a first delay state from the older vocal settings and publishes it directly, since edit
// would refuse while the echo is still off. The result has the echo switched on.
void DelayPage::seedEffect()
{
    const auto v = readSettings();
    const auto d = decodeVocalDetailSettings (controls().vocalDetailSettings.load());
    fx2::DelayState s;
    // Bit 4 of overrides says whether echoMix counts; without it the character is 8, which makes
    // the type radio on the next line. Clean results only from an overridden mix of 0 or less.
    s.characterPercent = (d.overrides & (1 << 4)) != 0 ? d.echoMix : 8;
    s.type = s.characterPercent > 0.0 ? fx2::DelayType::radio : fx2::DelayType::clean;
    // Center needs both the override bit and echoOn being false; the other combinations give
    // ping-pong.
    s.stereo = (d.overrides & (1 << 5)) != 0 && ! d.echoOn ? 0 : 1;
    s.timeMs = v.echoTimeMs;
    // A feedback step of 4 becomes 32 % repeats.
    s.repeatsPercent = 8 * v.echoFeedbackStep;
    s.lowCutHz = 20;
    s.highCutHz = 20000;
    s.wobblePercent = 0;
    s.widthPercent = 100;
    s.clearWordsPercent = 0;
    s.intoReverbPercent = 0;
    s.tempoBpm = 100;
    s.note = 4;
    s.followTempo = false;
    s.levelsLinked = true;
    s.headphonesPercent = 10;
    s.enabled = true;
    controls().published.publishDelay (s);
}

// Snapshot of what this page edits: the two delay words, then the shared echo level limited to
// 0..100. setWords expects this same order and count.
std::vector<std::uint64_t> DelayPage::getWords()
{
    const auto words = controls().published.getDelayWords();
    return { words[0], words[1], (std::uint64_t)std::clamp (readSettings().echoLevel, 0, 100) };
}

// Restores a snapshot from getWords without passing the edit gate. A list of any other length is
// ignored as a whole, so a partial restore cannot happen.
void DelayPage::setWords (const std::vector<std::uint64_t>& words)
{
    if (words.size() != 3)
        return;
    // The block is published as a unit, so it is first filled with the current values; otherwise
    // the words of the other voice effects would be overwritten along with the delay's.
    VoiceFxParameters block;
    readPublishedVoiceFx (controls().published, block);
    block.words[VoiceFxParameters::voiceDelay] = words[0];
    block.words[VoiceFxParameters::voiceDelay + 1] = words[1];
    publishVoiceFx (controls().published, block);
    controls().applyEchoLevelWord (words);
}

void DelayPage::resetToDefaults()
{
    edit ([] (fx2::DelayState& s)
          {
              // Tempo, link, headphones level and the enabled flag must be copied over before s is
              // replaced. Dropping the last one would let a reset decide whether the echo is on.
              fx2::DelayState d;
              d.tempoBpm = s.tempoBpm;
              d.levelsLinked = s.levelsLinked;
              d.headphonesPercent = s.headphonesPercent;
              d.enabled = s.enabled;
              s = d;
          });
}

void DelayPage::applyPreset (int index)
{
    if (index < 0 || index >= numPresets)
        return;
    beforeEdit ("preset" + juce::String (index));
    const auto& row = presetRows[index];
    edit ([&row] (fx2::DelayState& s)
          {
              s.type = row.type;
              s.stereo = row.stereo;
              s.timeMs = row.time;
              s.repeatsPercent = row.repeats;
              s.characterPercent = row.character;
              s.lowCutHz = row.lowCut;
              s.highCutHz = row.highCut;
              s.wobblePercent = row.wobble;
              s.widthPercent = row.width;
              s.clearWordsPercent = row.clearWords;
              s.intoReverbPercent = row.intoReverb;
              // While following, the note length sets the echo time and the preset's own time
              // would go unheard. Doubler depends on its 24 ms, so it turns following off; the
              // other presets, from 105 ms up, leave it as it was.
              s.followTempo = s.followTempo && row.time > 60.0;
          });
}

void DelayPage::applyKnob (int index, double value)
{
    if (index < 0 || index >= numKnobs)
        return;
    // Must return before the edit below: entry 0 of knobFields is a null member pointer and may
    // not be dereferenced.
    if (index == 0)
    {
        if (! canEdit())
            return;
        controls().setEchoLevel (value);
        changed();
        return;
    }
    edit ([index, value] (fx2::DelayState& s)
          {
              s.*knobFields[index] = value;
          });
}

// Averages the gaps between recent taps into a tempo and switches following on. The gate is asked
// before anything is stored, so taps made while editing is refused do not count later. The first
// tap just starts the list; the undo label and the edit come from the second one on.
void DelayPage::tapTempo (double now)
{
    if (! canEditEcho())
        return;
    // A pause of more than two seconds starts a new count. A time that does not move forward also
    // clears the list, which keeps the span divided by below above zero.
    if (! taps.empty() && (now - taps.back() > 2000.0 || now <= taps.back()))
        taps.clear();
    taps.push_back (now);
    if ((int)taps.size() > maxTaps)
        taps.erase (taps.begin());
    if (taps.size() < 2)
        return;
    // Taps at 0, 500 and 1000 ms are two gaps over 1000 ms: 2 * 60000 / 1000 = 120 BPM. Once
    // maxTaps is passed the oldest tap drops out, so the average follows a changing tempo.
    double bpm = (double)(taps.size() - 1) * 60000.0 / (taps.back() - taps.front());
    // Folds by octaves into the Tempo knob's 40..240 range instead of clamping, which keeps the
    // beat aligned: taps 150 ms apart give 400 and become 200, taps 2000 ms apart give 30 and
    // become 60.
    while (bpm > 240.0)
        bpm *= 0.5;
    while (bpm < 40.0)
        bpm *= 2.0;
    beforeEdit ("tap");
    edit ([bpm] (fx2::DelayState& s)
          {
              s.followTempo = true;
              // Rounds to the Tempo knob's 0.1 step: gaps of 516 ms give 116.279, stored as 116.3.
              s.tempoBpm = std::round (bpm * 10.0) / 10.0;
          });
}

// Repeats are taken over directly; the time either goes in as whole milliseconds or, while
// following, picks the nearest note and leaves the stored timeMs alone. timeMs must be above zero,
// as it is a divisor inside a logarithm.
void DelayPage::applyPlotDrag (double timeMs, double repeats)
{
    edit ([timeMs, repeats] (fx2::DelayState& s)
          {
              s.repeatsPercent = repeats;
              if (! s.followTempo)
              {
                  s.timeMs = std::round (timeMs);
                  return;
              }
              // Measures distance as a ratio, not in milliseconds. Between notes of 300 and 600
              // ms, a drag to 430 picks 600 (factor 1.40) over 300 (factor 1.43), although 300 is
              // closer in plain milliseconds.
              const auto distance = [&] (int division)
              {
                  return std::abs (std::log (delayNoteTimeMs (s.tempoBpm, division) / timeMs));
              };
              // The search starts from the current note and needs a strictly smaller distance to
              // leave it, so a tie does not make the choice jump.
              int best = std::clamp (s.note, 0, 6);
              double bestDistance = distance (best);
              for (int d = 0; d < numNotes; ++d)
                  if (distance (d) < bestDistance)
                  {
                      best = d;
                      bestDistance = distance (d);
                  }
              s.note = best;
          });
}

juce::String DelayPage::linkText (bool linked) const
{
    const bool shortText = advanced && getWidth() < 560;
    if (linked)
        return shortText ? "Linked" : "Levels linked";
    return shortText ? "Separate" : "Levels separate";
}

// Shows the published state on all controls. It also re-runs the layout when a flag that decides
// which controls are visible has changed, for example after an undo.
void DelayPage::refreshControls (bool editable)
{
    const auto v = readSettings();
    // The plot counts as active when effects are on, this stage's bit is set in the mask and no
    // bypass bit is set.
    const bool active = v.effectsOn && (v.stageMask & (1 << descriptor.stageBit)) != 0 && processor().bypassMask.load() == 0;
    updating = true;
    const auto s = getDelay();
    plot.show (s, active);
    plot.setEnabled (editable && s.enabled);

    for (int i = 0; i < 3; ++i)
    {
        setPrimaryToggle (*typeButtons[(size_t)i], (int)s.type == i, {});
        setPrimaryToggle (*stereoButtons[(size_t)i], s.stereo == i, {});
        typeButtons[(size_t)i]->setEnabled (editable);
        stereoButtons[(size_t)i]->setEnabled (editable);
    }
    for (int i = 0; i < numNotes; ++i)
    {
        setPrimaryToggle (*noteButtons[(size_t)i], s.note == i, {});
        noteButtons[(size_t)i]->setEnabled (editable);
    }
    for (int i = 0; i < numPresets; ++i)
    {
        const auto& row = presetRows[i];
        // While following, a row of 60 ms or less is not lit even if its numbers match, because
        // applyPreset would have turned following off for it.
        setPrimaryToggle (*presetButtons[(size_t)i], row.matches (s) && (! s.followTempo || row.time > 60.0), {});
        presetButtons[(size_t)i]->setEnabled (editable);
    }

    cell (0).showValue (v.echoLevel, editable);
    // While linked, this knob mirrors the Stream level and is locked; the stored headphones value
    // is neither shown nor changed here.
    cell (1).showValue (s.levelsLinked ? v.echoLevel : s.headphonesPercent, editable && ! s.levelsLinked);
    for (int i = 2; i < numKnobs; ++i)
    {
        bool enabled = editable;
        // Character is locked for the clean type, and Width (9) for center stereo. Their stored
        // values are still shown and kept for when the type or stereo mode changes back.
        if (i == 5)
            enabled = enabled && s.type != fx2::DelayType::clean;
        if (i == 9)
            enabled = enabled && s.stereo != 0;
        cell (i).showValue (s.*knobFields[i], enabled);
    }

    setPrimaryToggle (linkButton, s.levelsLinked, linkText (s.levelsLinked));
    setPrimaryToggle (followButton, s.followTempo, {});
    for (auto* b : { &linkButton, &followButton, &tapButton })
        b->setEnabled (editable);
    updating = false;

    // resized stores these three flags, so each change costs one layout and ordinary refreshes
    // skip it.
    if (s.followTempo != layoutFollow || s.levelsLinked != layoutLinked || s.enabled != layoutOn)
        resized();
}

void DelayPage::refreshHelpTexts()
{
    for (int i = 0; i < numKnobs; ++i)
        cell (i).setHelpText (pickText (knobRows[i].help, knobRows[i].helpVi));
    linkButton.setTooltip (pickText ("Linked: one level for your headphones and Stream. Separate: set your own.",
                                     "Chung: một mức cho tai nghe và Stream. Riêng: chỉnh từng bên."));
    followButton.setTooltip (pickText ("Echoes fall on the beat: choose a note, set or tap the tempo.",
                                       "Tiếng nhại rơi đúng nhịp: chọn nốt, nhập hoặc gõ nhịp."));
    tapButton.setTooltip (pickText ("Click along with the song, four times or more.", "Bấm theo nhịp bài hát, từ bốn lần trở lên."));
    for (auto& b : presetButtons)
        b->setTooltip (pickText ("Changes the echoes, keeps your levels and tempo. Undo goes back.",
                                 "Đổi tiếng nhại, giữ nguyên mức và nhịp. Bấm Hoàn tác để quay lại."));
    for (auto& b : typeButtons)
        b->setTooltip (pickText ("Clean: as sung. Tape: warm and soft. Radio: thin, like a phone.",
                                 "Sạch: như giọng thật. Tape: ấm, mềm. Radio: mỏng như điện thoại."));
    for (auto& b : stereoButtons)
        b->setTooltip (pickText ("Center, side to side, or both sides at once.", "Ở giữa, nhảy hai bên, hoặc rộng cả hai bên."));
    for (auto& b : noteButtons)
        b->setTooltip (pickText ("Length of one echo. T: triplet, dot: half as long again.", "Độ dài một tiếng nhại. T: liên ba, dấu chấm: dài thêm nửa."));
    plot.setLabels (pickText ("Word", "Lời"), pickText ("Drag: time and repeats", "Kéo: thời gian và số lần nhại"));
}

void DelayPage::refreshColours()
{
    const auto& palette = lookAndFeel.getPalette();
    for (auto& c : cells)
    {
        fxui::styleValueLabel (*c, palette);
    }
    // The plot's cache goes before the repaint request, so that its next paint is not served from
    // a picture made with the previous colours.
    plot.discardCache();
    repaint();
}

void DelayPage::setAdvanced (bool on)
{
    advanced = on;
    resized();
}

bool DelayPage::tick()
{
    const auto v = readSettings();
    const bool live = v.effectsOn && (v.stageMask & (1 << descriptor.stageBit)) != 0 && processor().bypassMask.load() == 0
                      && isAudioRunning();
    const double wet = live ? v.echoLevel * (double)processor().delayPeak.load() * 0.0035 : 0.0;
    const double duck = live ? (double)processor().delayReadout.load() : 0.0;
    plot.updateMeters (wet, duck);
    return false;
}

juce::String DelayPage::getSummary()
{
    return pickText ("Echoes of the voice, out of the way of the words", "Tiếng nhại của giọng, không đè lên lời");
}

juce::String DelayPage::timeText (double ms) { return juce::String ((int)std::lround (ms)) + " ms"; }

// While following, the Time knob is hidden, so the status gives the resulting echo time; otherwise
// it tells how the levels are tied.
juce::String DelayPage::getStatusText()
{
    const auto s = getDelay();
    if (s.followTempo)
        return timeText (DelayPlot::effectiveTimeMs (s));
    return s.levelsLinked ? pickText ("Levels linked", "Mức chung") : pickText ("Levels separate", "Mức riêng");
}

// Spreads the knobs over equal slots and makes them visible. slots may exceed the number of knobs,
// which leaves the right end empty but keeps columns aligned with another row of the same slot
// count. It must not be zero.
void DelayPage::layoutKnobRow (juce::Rectangle<int> row, const std::vector<int>& knobs, int slots, int knobSize)
{
    const int slot = row.getWidth() / slots;
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        const int left = row.getX() + (int)i * slot;
        // The last slot takes the pixels lost to integer division: 500 over 6 slots gives 83 each
        // and 85 for the last. Knobs keep the same width (81 here) and are centred in their slot.
        const int width = (int)i == slots - 1 ? row.getRight() - left : slot;
        const int w = std::max (0, std::min (slot - 2, 170));
        auto& c = cell (knobs[i]);
        c.setKnobSize (knobSize);
        c.setBounds (left + (width - w) / 2, row.getY(), w, row.getHeight());
        c.setVisible (true);
    }
}

// Fills the page from the bottom up: knob rows, a small gap, then button groups A, B and C, with
// the plot taking what remains. Each strip is limited to the height left, so a very small page
// squeezes the plot to nothing before sizes could go negative.
void DelayPage::resized()
{
    const auto s = getDelay();
    layoutFollow = s.followTempo;
    layoutLinked = s.levelsLinked;
    layoutOn = s.enabled;
    auto area = getLocalBounds();
    const bool wide = getWidth() >= 560, compact = advanced && ! wide;

    // All cells are hidden first and layoutKnobRow shows the ones it places; a knob swapped out by
    // a mode change would otherwise stay visible at its old position.
    for (auto& c : cells)
        c->setVisible (false);
    const auto showAll = [] (auto& buttons, bool on)
    {
        for (auto& b : buttons)
            b->setVisible (on);
    };
    showAll (typeButtons, s.enabled);
    showAll (stereoButtons, s.enabled);
    showAll (presetButtons, s.enabled && ! compact);
    showAll (noteButtons, s.enabled && s.followTempo);
    for (auto* b : { &linkButton, &followButton, &tapButton })
        b->setVisible (s.enabled);
    // With the echo off the buttons and knobs are hidden and the plot gets the whole page.
    if (! s.enabled)
    {
        plot.setBounds (area);
        return;
    }
    linkButton.setButtonText (linkText (s.levelsLinked));

    // Tempo takes the slot of Time while following, because the note and tempo then set the echo
    // time.
    const int timeKnob = s.followTempo ? 11 : 2;
    if (advanced)
    {
        // The row taken first ends up lowest, so the finer knobs sit under the main ones. Five
        // knobs in six slots line up with the six above.
        layoutKnobRow (area.removeFromBottom (std::min (75, area.getHeight())), { 6, 7, 8, 9, 10 }, 6, 40);
        layoutKnobRow (area.removeFromBottom (std::min (75, area.getHeight())), { 0, 1, timeKnob, 3, 4, 5 }, 6, 40);
    }
    else
    {
        layoutKnobRow (area.removeFromBottom (std::min (wide ? 123 : 126, area.getHeight())), { 0, 1, timeKnob, 3, 4 }, 5, wide ? 60 : 50);
    }
    area.removeFromBottom (std::min (4, area.getHeight()));

    std::vector<juce::Button*> groupA, groupB, groupC;
    // On a wide page without tempo following, Follow and Tap share group B, which saves a row.
    // Otherwise they form group A, joined by the note buttons while following.
    const bool syncInB = ! s.followTempo && wide;
    if (! syncInB)
    {
        groupA = { &followButton, &tapButton };
        if (s.followTempo)
            for (auto& b : noteButtons)
                groupA.push_back (b.get());
    }
    for (auto& b : typeButtons)
        groupB.push_back (b.get());
    for (auto& b : stereoButtons)
        groupB.push_back (b.get());
    // The compact layout hides the presets and skips group C, so the link button has to be placed
    // here to stay reachable.
    if (compact)
        groupB.push_back (&linkButton);
    if (syncInB)
    {
        groupB.push_back (&followButton);
        groupB.push_back (&tapButton);
    }
    if (! compact)
    {
        for (auto& b : presetButtons)
            groupC.push_back (b.get());
        groupC.push_back (&linkButton);
    }
    // Lays a group out at the bottom of the remaining area, then cuts off the height it used,
    // minus less, so the next group lands above it. Call order therefore sets the stacking: A
    // lowest, C nearest the plot.
    const auto place = [&area] (const std::vector<juce::Button*>& group, int less)
    {
        if (group.empty())
            return;
        const int used = fxui::layoutButtonRows (area, group) - less;
        area.removeFromBottom (std::clamp (used, 0, area.getHeight()));
    };
    place (groupA, 5);
    place (groupB, 5);
    place (groupC, 0);
    plot.setBounds (area);
}
} // namespace rvl
