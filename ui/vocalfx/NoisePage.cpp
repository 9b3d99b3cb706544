/*
 * Runs the noise page: presets, six knobs, room learning, listening to the removed part, and a
 * plot of 24 bands. The published denoise words are the single store of the settings; an edit
 * decodes them, changes the state, publishes it again and calls changed, while refreshControls
 * brings the stored state back to the controls. Each tick copies the processor's band rows into
 * the plot and feeds the learner while it runs; when it finishes, the result becomes an ordinary
 * edit. Row output and listen mode live in the processor, so leavePage must switch them off.
 */
#include "ui/vocalfx/NoisePage.h"

#include "dsp/NoiseReducer.h"
#include "dsp/VoiceFxCodecs.h"
#include "dsp/VoiceFxMapping.h"
#include "engine/AudioEngine.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/look/UiText.h"

#include <cmath>

namespace rvl
{
namespace
{
using Field = double fx2::DenoiseState::*;
// The order is shared: index i means the same setting here, in knobRows, in the cells and in a
// preset's values. Reordering one means reordering all of them.
constexpr Field knobFields[6] = { &fx2::DenoiseState::amountDb, &fx2::DenoiseState::sensitivityPercent,
                                  &fx2::DenoiseState::protectPercent, &fx2::DenoiseState::underVoicePercent,
                                  &fx2::DenoiseState::holdMs, &fx2::DenoiseState::releaseMs };

const fxui::KnobRow knobRows[6] = {
    { "Amount", 0, 40, 0.5, 20, " dB", 0, "How much the room is turned down", "Giảm ồn phòng nhiều hay ít" },
    { "Sensitivity", 0, 100, 1, 50, " %", 0, "Higher lets softer singing through", "Cao hơn thì hát nhỏ cũng lọt qua" },
    { "Protect", 0, 100, 1, 50, " %", 0, "Keeps breaths and word endings", "Giữ hơi thở và đuôi chữ" },
    { "Under voice", 0, 100, 1, 50, " %", 0, "Also cleans while you sing", "Giảm ồn cả khi đang hát" },
    { "Hold", 20, 600, 1, 160, " ms", 0, "Stays open after a word", "Mở thêm bao lâu sau mỗi chữ" },
    { "Release", 20, 1000, 1, 160, " ms", 0, "How gently it closes", "Đóng lại êm hay nhanh" },
};

struct PresetRow
{
    const char* name;
    // In knobFields order, so "Singing" means amount 14, sensitivity 65, protect 75, under voice
    // 30, hold 220 and release 240.
    double values[6];
};
const PresetRow presetRows[NoisePage::numPresets] = {
    { "Singing", { 14, 65, 75, 30, 220, 240 } },
    { "Standard", { 20, 50, 50, 50, 160, 160 } },
    { "Talking", { 26, 45, 35, 65, 120, 120 } },
    { "Loud room", { 32, 35, 25, 80, 100, 110 } },
};

// Few bands get a label because each label is 44 px wide, more than a bar's pitch at usual sizes.
// The closest two are three bands apart, which needs a pitch of about 15 px to keep them from
// overlapping.
constexpr int labelledBands[] = { 3, 7, 12, 16, 20, 23 };
} // namespace

namespace fx2
{
// Exact comparison without tolerance; a NaN in a band makes the profiles differ, even from
// themselves.
bool sameNoiseProfile (const std::array<float, 24>& a, const std::array<float, 24>& b)
{
    for (size_t k = 0; k < a.size(); ++k)
        if (! (a[k] == b[k]))
            return false;
    return true;
}
} // namespace fx2

// Fewer digits as the frequency grows, to fit the narrow label: 437 Hz gives "440", 2340 gives
// "2.3k" and 12000 gives "12k".
juce::String noiseBandLabel (int band, double sampleRate)
{
    const double f = NoiseReducer::bandCentreHz (band, sampleRate);
    if (f >= 9500.0)
        return juce::String (juce::roundToInt (f / 1000.0)) + "k";
    if (f >= 950.0)
        return juce::String (f / 1000.0, 1) + "k";
    return juce::String (juce::roundToInt (f / 10.0) * 10);
}

// Page -------------------------------------------------------------------------------------

NoisePage::NoisePage (AudioEngine& e, VelquistLookAndFeel& laf)
    : FxPage (e, laf, fxpages::noise)
{
    addAndMakeVisible (plot);
    // One counter runs through all controls, so the Tab key visits presets (1 to 4), the three
    // buttons (5 to 7) and then the knobs (8 to 13).
    int order = 1;
    for (int i = 0; i < numPresets; ++i)
    {
        presets[(size_t)i] = fxui::makeChip (*this, presetRows[i].name, "Noise preset " + juce::String (presetRows[i].name), [this, i]
                                             {
                                                 applyPreset (i);
                                             });
        presets[(size_t)i]->setExplicitFocusOrder (order++);
    }
    learnButton = fxui::makeChip (*this, "Learn my room", {}, [this]
                                  {
                                      toggleLearning();
                                  });
    forgetButton = fxui::makeChip (*this, "Forget room", {}, [this]
                                   {
                                       forgetRoom();
                                   });
    hearButton = fxui::makeChip (*this, "Hear removed", {}, [this]
                                 {
                                     toggleHearRemoved();
                                 });
    for (auto* b : { learnButton.get(), forgetButton.get(), hearButton.get() })
        b->setExplicitFocusOrder (order++);

    for (int i = 0; i < 6; ++i)
        cells[(size_t)i] = fxui::makeKnobCell (
            *this, knobRows[i], order++, [this, i]
            {
                // The label names the knob, so edits of different knobs can be told apart by
                // whoever receives onBeforeEdit.
                beforeEdit ("knob" + juce::String (i));
            },
            [this, i] (double v)
            {
                // Ignores callbacks that arrive while the page itself is writing values into the
                // knobs; they are not user edits.
                if (updating)
                    return;
                edit ([i, v] (fx2::DenoiseState& s)
                      {
                          s.*knobFields[i] = v;
                      });
                // Shows the value as decoded from the published words, not the raw slider value,
                // so the knob matches what was stored.
                showKnobs (getState(), editableNow);
            });
}

// Decodes afresh at each call, so undo or a loaded preset is seen without any cache to invalidate.
fx2::DenoiseState NoisePage::getState() { return decodeDenoiseWords (controls().published.getDenoiseWords()); }

bool NoisePage::isEffectEnabled() { return controls().published.isDenoiseEnabled(); }

void NoisePage::seedEffect() { controls().published.publishDenoise (deriveSimpleDenoise (controls())); }

std::vector<std::uint64_t> NoisePage::getWords()
{
    const auto w = controls().published.getDenoiseWords();
    return { w.begin(), w.end() };
}

void NoisePage::setWords (const std::vector<std::uint64_t>& words)
{
    fxui::replacePublishedWords (controls().published, VoiceFxParameters::voiceDenoise, 4, words);
}

// The common path of state edits. It reads the whole state, lets the caller change some fields and
// publishes it all, so untouched fields such as the room profile survive. It makes no undo point;
// callers that want one call beforeEdit first, while the old state is still published.
template <typename Change>
void NoisePage::edit (Change&& change)
{
    if (! canEdit() || ! isEffectEnabled())
    {
        // A refused edit puts the knobs back on the stored values, since the user may already have
        // moved one. Nothing is published and changed is not called.
        showKnobs (getState(), editableNow);
        return;
    }
    auto s = getState();
    change (s);
    controls().published.publishDenoise (s);
    changed();
}

void NoisePage::applyPreset (int index)
{
    if (index < 0 || index >= numPresets)
        return;
    beforeEdit ("preset" + juce::String (index));
    edit ([index] (fx2::DenoiseState& s)
          {
              // Writes the six knob fields alone, which is why a preset keeps the learned room.
              for (int k = 0; k < 6; ++k)
                  s.*knobFields[k] = presetRows[index].values[k];
          });
}

void NoisePage::resetToDefaults()
{
    edit ([] (fx2::DenoiseState& s)
          {
              // Copies field by field from a default state; assigning the whole of d would also
              // wipe the learned profile.
              const fx2::DenoiseState d;
              for (const auto f : knobFields)
                  s.*f = d.*f;
          });
}

void NoisePage::toggleLearning()
{
    if (learner.isRunning())
        learner.stop();
    else
    {
        // Clears the verdict of the last attempt, which would otherwise hide the room state in the
        // status text.
        statusText.clear();
        learner.start (processor().denoiseRowsGeneration.load (std::memory_order_acquire));
    }
    changed();
}

// Ends a capture and stores its profile if the verdict is learned. The other four outcomes leave
// the settings alone and put a message in statusText. True means that a profile was published.
bool NoisePage::finishRoomLearning()
{
    learner.stop();
    const auto result = evaluateRoomCapture (learner.getFrames());
    switch (result.outcome)
    {
        case RoomCaptureOutcome::noSignal:
            statusText = fxui::pickText ("No mic signal. Unmute and turn Noise on.", "Chưa có tín hiệu mic. Bật mic và bật Tiếng ồn.");
            break;
        case RoomCaptureOutcome::voiceHeard:
            statusText = fxui::pickText ("Heard a voice. Try again, quietly.", "Có tiếng nói. Thử lại và giữ im lặng.");
            break;
        case RoomCaptureOutcome::tooLoud:
            statusText = fxui::pickText ("Too loud. Turn the mic gain down.", "Quá to. Giảm gain mic rồi thử lại.");
            break;
        case RoomCaptureOutcome::silence:
            statusText = fxui::pickText ("Only silence heard.", "Chỉ nghe thấy im lặng tuyệt đối.");
            break;
        case RoomCaptureOutcome::learned:
        {
            statusText.clear();
            beforeEdit ("learn");
            // The same test that edit makes, taken beforehand because edit does not report a
            // refusal.
            const bool stored = canEdit() && isEffectEnabled();
            edit ([&] (fx2::DenoiseState& s)
                  {
                      s.learnedProfile = true;
                      s.profileDb = result.profileDb;
                  });
            // An accepted edit has already called changed, so this covers the refusal and keeps it
            // to one notification either way.
            if (! stored)
                changed();
            return stored;
        }
    }
    changed();
    return false;
}

void NoisePage::forgetRoom()
{
    beforeEdit ("forget");
    edit ([] (fx2::DenoiseState& s)
          {
              // Drops both the flag and the levels, so no old profile stays in the published
              // words; the knob values are kept.
              s.learnedProfile = false;
              s.profileDb.fill (0.0f);
          });
}

void NoisePage::toggleHearRemoved()
{
    auto& listen = processor().listenMode;
    // Switches between none and removedNoise; any other listen mode is replaced by removedNoise.
    listen.exchange (listen.load() == ListenMode::removedNoise ? (std::int32_t)ListenMode::none : (std::int32_t)ListenMode::removedNoise);
    changed();
}

void NoisePage::setTapActive (bool on)
{
    processor().denoiseRowsEnabled.exchange (on ? 1 : 0);
    // The learner feeds on the same rows, so it cannot go on once they are switched off.
    if (! on)
        learner.stop();
}

RoomFrame NoisePage::readFrame()
{
    RoomFrame frame;
    for (size_t k = 0; k < frame.size(); ++k)
        frame[k] = processor().denoiseRows[k].levelDb.load (std::memory_order_relaxed);
    return frame;
}

void NoisePage::refreshBands (float reductionDb)
{
    std::array<NoiseBand, 24> bands;
    for (size_t k = 0; k < bands.size(); ++k)
    {
        const auto& row = processor().denoiseRows[k];
        // The processor's floor becomes the plot's room level, and its gain the plot's reduction,
        // a value that paint adds to the level.
        bands[k] = { row.levelDb.load (std::memory_order_relaxed), row.floorDb.load (std::memory_order_relaxed),
                     row.gainDb.load (std::memory_order_relaxed) };
    }
    plot.setBands (bands, reductionDb);
}

bool NoisePage::tick()
{
    const bool live = fxui::isStageLive (processor(), descriptor.stageBit) && isAudioRunning();
    // Without a live stage and running audio the meter gets 0, so an old reduction does not stay
    // on show. The bands are still refreshed.
    refreshBands (live ? processor().denoiseReduction.load() : 0.0f);
    if (! learner.isRunning())
        return false;
    switch (learner.tick (processor().denoiseRowsGeneration.load (std::memory_order_acquire), readFrame()))
    {
        case RoomLearner::Step::running:
            return false;
        // The countdown in the summary has reached a new second, so the frame is told to update
        // its texts; ticks in between return false.
        case RoomLearner::Step::wholeSecond:
            return true;
        case RoomLearner::Step::finished:
            finishRoomLearning();
            return true;
    }
    return false;
}

void NoisePage::leavePage()
{
    auto& listen = processor().listenMode;
    // Ends listening only if it is this page's own mode; another mode is left untouched.
    if (listen.load() == ListenMode::removedNoise)
        listen.exchange ((std::int32_t)ListenMode::none);
    processor().denoiseRowsEnabled.exchange (0);
    learner.stop();
    statusText.clear();
}

int NoisePage::getListenKey()
{
    // Packs two states into one number: bit 1 for listening, bit 0 for learning, so both together
    // give 3. A change of the key shows that one of them switched.
    return (processor().listenMode.load() == ListenMode::removedNoise ? 2 : 0) | (learner.isRunning() ? 1 : 0);
}

juce::String NoisePage::getSummary()
{
    if (learner.isRunning())
        return fxui::pickText ("Stay quiet, let the room run: ", "Giữ im lặng, để phòng ồn như thường: ")
               + juce::String ((learner.getCountdown() + 29) / 30) + " s";
    return fxui::pickText ("Quieter room behind your voice, 0 ms added latency", "Phòng yên hơn sau giọng bạn, không thêm độ trễ (0 ms)");
}

juce::String NoisePage::getStatusText()
{
    // A message from the last capture comes before the room state until it is cleared by a new
    // capture, a stored profile or leaving the page.
    if (statusText.isNotEmpty())
        return statusText;
    return getState().learnedProfile ? fxui::pickText ("Room: learned", "Phòng: đã học") : fxui::pickText ("Room: automatic", "Phòng: tự động");
}

void NoisePage::showKnobs (const fx2::DenoiseState& s, bool editable)
{
    // Restores the earlier flag instead of clearing it, because refreshControls calls this with
    // updating already set and still has work to do under the guard.
    const bool was = updating;
    updating = true;
    for (int i = 0; i < 6; ++i)
        cells[(size_t)i]->showValue (s.*knobFields[i], editable);
    updating = was;
}

void NoisePage::refreshControls (bool editable)
{
    // Remembered for showKnobs calls made outside a refresh, such as those after a knob move or a
    // refused edit.
    editableNow = editable;
    updating = true;
    if (plot.show (engineSampleRate(), fxui::isStageLive (processor(), descriptor.stageBit)))
        plot.repaint();
    const auto s = getState();
    for (int i = 0; i < numPresets; ++i)
    {
        bool match = true;
        // A preset lights only if all six values match exactly, so moving Amount from 14 to 14.5
        // turns "Singing" off. The learned room plays no part in the match.
        for (int k = 0; k < 6; ++k)
            match = match && s.*knobFields[k] == presetRows[i].values[k];
        fxui::lightChip (*presets[(size_t)i], match);
        presets[(size_t)i]->setEnabled (editable);
    }
    showKnobs (s, editable);
    // Three states share one button: capture running, a room already learned, or none yet.
    learnButton->setButtonText (learner.isRunning() ? "Learning..." : (s.learnedProfile ? "Learn again" : "Learn my room"));
    fxui::lightChip (*learnButton, learner.isRunning());
    fxui::lightChip (*hearButton, processor().listenMode.load() == ListenMode::removedNoise);
    learnButton->setEnabled (editable);
    hearButton->setEnabled (editable);
    forgetButton->setEnabled (editable && s.learnedProfile);
    updating = false;
}

void NoisePage::refreshHelpTexts()
{
    for (int i = 0; i < 6; ++i)
        cells[(size_t)i]->setHelpText (fxui::pickText (knobRows[i].help, knobRows[i].helpVi));
    plot.setLegends (fxui::pickText ("Kept", "Giữ lại"), fxui::pickText ("Taken out", "Bị giảm"), fxui::pickText ("Room noise", "Ồn của phòng"));
    learnButton->setTooltip (fxui::pickText (
        "Unmute the mic, stay quiet for four seconds. Short sounds like a key press are ignored. Saved with this preset or project.",
        "Bật mic, im lặng bốn giây. Tiếng ngắn như gõ phím được bỏ qua. Lưu cùng preset hoặc dự án này."));
    forgetButton->setTooltip (fxui::pickText ("Back to finding the room automatically.", "Quay lại tự nhận biết ồn phòng."));
    hearButton->setTooltip (fxui::pickText (
        "Hear only what is taken out, in your headphones. You should hear the room and no voice. Stream does not change.",
        "Chỉ nghe phần bị giảm trong tai nghe. Nghe ồn phòng mà không có giọng là đúng. Stream không đổi."));
    const auto tip = fxui::pickText ("Plays at once and keeps the learned room. Undo goes back.", "Nghe được ngay, giữ phòng đã học. Bấm Hoàn tác để quay lại.");
    for (auto& b : presets)
        b->setTooltip (tip);
}

void NoisePage::refreshColours()
{
    std::vector<fxui::KnobCell*> list;
    for (auto& c : cells)
        list.push_back (c.get());
    fxui::restyleValueLabels (list, lookAndFeel.getPalette());
    // The cached background has the old palette painted into it, so a repaint alone would keep the
    // old colours.
    plot.dropBackground();
    repaint();
}

void NoisePage::setAdvanced (bool on)
{
    advanced = on;
    // The switch changes how many knobs are visible, three or six, so the layout has to run again.
    resized();
}

void NoisePage::resized()
{
    auto area = getLocalBounds();
    // Visibility is decided here, so turning the effect on or off needs a new layout before the
    // controls appear or disappear.
    const bool on = isEffectEnabled();
    const int shown = on ? (advanced ? 6 : 3) : 0;
    for (int i = 0; i < 6; ++i)
        cells[(size_t)i]->setVisible (i < shown);
    for (auto& b : presets)
        b->setVisible (on);
    for (auto* b : { learnButton.get(), forgetButton.get(), hearButton.get() })
        b->setVisible (on);
    // With the effect off the plot takes the whole page. Returning here also keeps the division by
    // shown below from dividing by zero.
    if (! on)
    {
        plot.setBounds (area);
        return;
    }
    // Six knobs or a narrow page mean slim cells, where help text wraps onto more lines, so the
    // row gets 13 px more.
    auto row = area.removeFromBottom (std::min (area.getHeight(), advanced || getWidth() < 560 ? 136 : 123));
    const int share = row.getWidth() / shown;
    // Cells are capped at 170 px and centred in their share. At 600 px, three knobs have a share
    // of 200 and margins of 15, while six have a share of 100 and are 98 wide. The floor of 0
    // covers a page with almost no width.
    const int w = std::max (share < 173 ? share - 2 : 170, 0);
    for (int i = 0; i < shown; ++i)
        cells[(size_t)i]->setBounds (row.getX() + i * share + (share - w) / 2, row.getY(), w, row.getHeight());
    area.removeFromBottom (std::min (4, area.getHeight()));
    std::vector<juce::Button*> buttons;
    for (auto& b : presets)
        buttons.push_back (b.get());
    for (auto* b : { learnButton.get(), forgetButton.get(), hearButton.get() })
        buttons.push_back (b);
    // The buttons settle at the bottom of what is left above the knobs. Their height depends on
    // how many rows they wrap into, so the plot is sized last.
    const int used = fxui::layoutButtonRows (area, buttons);
    area.removeFromBottom (std::min (used, area.getHeight()));
    plot.setBounds (area);
}

// Plot -------------------------------------------------------------------------------------

NoisePlot::NoisePlot()
{
    // Opaque holds because renderBackground fills the full bounds before anything else is drawn.
    setOpaque (true);
    setTitle ("Voice and room noise by frequency");
    setInterceptsMouseClicks (false, false);
}

// Compares with the bands last taken over, not the last ones offered, so slow changes add up until
// one passes its limit and a repaint follows. The loop ends at the first band that moved.
bool NoisePlot::setBands (const std::array<NoiseBand, 24>& next, float reductionDb)
{
    bool moved = std::abs (reductionDb - reduction) > 0.1f;
    for (size_t k = 0; k < next.size() && ! moved; ++k)
        moved = std::abs (next[k].levelDb - bands[k].levelDb) > 0.7f || std::abs (next[k].roomDb - bands[k].roomDb) > 0.3f
                || std::abs (next[k].reductionDb - bands[k].reductionDb) > 0.4f;
    if (! moved)
        return false;
    bands = next;
    reduction = reductionDb;
    repaint();
    return true;
}

bool NoisePlot::show (double rate, bool isActive)
{
    if (rate == sampleRate && isActive == active)
        return false;
    // The band labels in the cached background depend on the sample rate. The active state affects
    // only the bars and meter drawn on top, so it keeps the cache. The caller repaints when the
    // result is true.
    if (rate != sampleRate)
        background.drop();
    sampleRate = rate;
    active = isActive;
    return true;
}

void NoisePlot::setLegends (const juce::String& kept, const juce::String& takenOut, const juce::String& room)
{
    if (legends[0] == kept && legends[1] == takenOut && legends[2] == room)
        return;
    legends[0] = kept;
    legends[1] = takenOut;
    legends[2] = room;
    // The legends are painted into the cached background, so new texts need a new one.
    dropBackground();
}

void NoisePlot::dropBackground()
{
    background.drop();
    repaint();
}

float NoisePlot::yOf (float level) const
{
    // Maps -10 dB to the top and -90 dB to the bottom, clamped outside that. The 40 px taken off
    // are 22 above for the legend and 18 below for the labels. At a height of 240, -50 dB is
    // halfway: 22 + 100 = 122 px down.
    return barsArea.getY() + 22.0f + std::max (0.0f, barsArea.getHeight() - 40.0f) * std::clamp ((-10.0f - level) / 80.0f, 0.0f, 1.0f);
}

juce::String NoisePlot::getMeterText() const
{
    return reduction < 0.05f ? juce::String ("0.0") : "-" + juce::String (reduction, 1);
}

void NoisePlot::resized()
{
    const auto b = getLocalBounds();
    // A width of 500 gives a meter of 46, a gap of 6 and bars 448 wide; the lower limits keep both
    // from going negative.
    const int meter = std::min (b.getWidth(), 46);
    meterColumn = b.withLeft (b.getRight() - meter);
    barsArea = b.withWidth (std::max (b.getWidth() - meter - 6, 0));
    background.drop();
}

void NoisePlot::renderBackground (juce::Graphics& g)
{
    const auto& palette = paletteOf (*this);
    g.fillAll (palette.surface);
    g.setColour (palette.window);
    g.fillRoundedRectangle (barsArea.toFloat(), 8.0f);
    g.fillRoundedRectangle (meterColumn.toFloat(), 8.0f);
    g.setColour (palette.outline.withMultipliedAlpha (0.6f));
    for (const float db : { -30.0f, -50.0f, -70.0f })
        g.fillRect (barsArea.getX() + 10.0f, yOf (db), std::max (barsArea.getWidth() - 20.0f, 0.0f), 1.0f);

    // The same pitch, bar width and 11.5 px start as in paint, which keeps the labels centred
    // under their bars; change them together. At 448 px the pitch is about 17.8 and a bar about
    // 14.8 wide. Below 21 px the pitch is 0 instead of negative.
    const float pitch = barsArea.getWidth() < 21 ? 0.0f : (barsArea.getWidth() - 20.0f) / 24.0f;
    const float barWidth = std::max (pitch - 3.0f, 1.0f);
    for (const int k : labelledBands)
    {
        const float centre = barsArea.getX() + 11.5f + k * pitch + barWidth / 2.0f;
        drawUiText (g, noiseBandLabel (k, sampleRate), { juce::roundToInt (centre - 22.0f), barsArea.getBottom() - 15, 44, 13 }, 10.5f,
                    palette.mutedText, false, juce::Justification::centred);
    }

    const juce::Colour swatches[3] = { palette.accent.withMultipliedAlpha (0.85f), palette.mutedText.withMultipliedAlpha (0.35f),
                                       palette.text.withMultipliedAlpha (0.8f) };
    // Swatches follow the order of legends. The third is a thin line because paint draws room
    // noise as a line, not as a bar.
    const float swatchHeights[3] = { 9.0f, 9.0f, 2.0f };
    int x = barsArea.getX() + 10;
    const int y = barsArea.getY() + 4;
    const auto font = makeUiFont (11.5f, false);
    for (int i = 0; i < 3; ++i)
    {
        g.setColour (swatches[i]);
        g.fillRect ((float)x, y + 7.0f - swatchHeights[i] / 2.0f, 10.0f, swatchHeights[i]);
        // A long translated legend is capped at 108 px, which limits how far it can push the next
        // one.
        const int textWidth = std::min (108, (int)std::ceil (font.getStringWidthFloat (tr (legends[i]))) + 2);
        drawUiText (g, legends[i], { x + 13, y, textWidth, 14 }, 11.5f, palette.mutedText, false, juce::Justification::centredLeft);
        x += 13 + textWidth + 10;
    }
}

void NoisePlot::paint (juce::Graphics& g)
{
    background.draw (g, *this, [this] (juce::Graphics& bg)
                     {
                         renderBackground (bg);
                     });
    const auto& palette = paletteOf (*this);
    const float m = active ? 1.0f : 0.35f;
    const float pitch = barsArea.getWidth() < 21 ? 0.0f : (barsArea.getWidth() - 20.0f) / 24.0f;
    const float barWidth = std::max (pitch - 3.0f, 1.0f);
    // The bottom of the scale. A level of -90 dB or less is clamped to it, so the tests below skip
    // bars and lines that would have no height.
    const float bottom = yOf (-90.0f);
    for (size_t k = 0; k < bands.size(); ++k)
    {
        const float left = barsArea.getX() + 11.5f + k * pitch;
        const auto& band = bands[k];
        const float top = yOf (band.levelDb);
        if (top < bottom)
        {
            // Splits the bar where the reduced level lies. A level of -40 with -20 of reduction
            // puts the split at -60: muted colour from -40 to -60 for what is taken out, accent
            // from there to the bottom for what is kept.
            const float kept = yOf (band.levelDb + band.reductionDb);
            g.setColour (palette.mutedText.withMultipliedAlpha (0.35f * m));
            g.fillRect (left, top, barWidth, kept - top);
            g.setColour (palette.accent.withMultipliedAlpha (0.85f * m));
            g.fillRect (left, kept, barWidth, bottom - kept);
        }
        const float room = yOf (band.roomDb);
        if (room < bottom)
        {
            g.setColour (palette.text.withMultipliedAlpha (0.8f * m));
            // Drawn after the bar and 1 px wider on both sides, so the room line stays visible
            // across it.
            g.fillRect (left - 1.0f, room - 0.75f, barWidth + 2.0f, 1.5f);
        }
    }

    const auto c = meterColumn.toFloat();
    const juce::Rectangle<float> track (c.getX() + 15.0f, c.getY() + 8.0f, std::max (c.getWidth() - 30.0f, 0.0f), std::max (c.getHeight() - 32.0f, 0.0f));
    g.setColour (palette.field);
    g.fillRoundedRectangle (track, 4.0f);
    g.setColour (palette.accent.withMultipliedAlpha (m));
    // Fills downwards from the top: 10 dB covers a quarter of the track, and 40 dB, the top of the
    // Amount knob, fills it.
    g.fillRoundedRectangle (track.withHeight (track.getHeight() * std::clamp (reduction / 40.0f, 0.0f, 1.0f)), 4.0f);
    drawUiText (g, getMeterText(), { meterColumn.getX(), meterColumn.getBottom() - 19, meterColumn.getWidth(), 19 }, 11.5f, palette.text, true,
                juce::Justification::centred);
}
} // namespace rvl
