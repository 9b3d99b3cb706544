// The detail section of the vocal effects panel: the open stage's rows, mode choosers and
// reset. Rows are rebuilt from scratch whenever the stage or its mode changes, and a row
// that the current mode does not have never writes.

#include "dsp/PackedFields.h"
#include "dsp/VoiceFxCodecs.h"
#include "dsp/VoiceFxMapping.h"
#include "ui/look/UiText.h"
#include "ui/vocalfx/VocalFxPanel.h"

#include <cmath>

namespace rvl
{
namespace
{
using PF = PublishedVoiceFx;

// Every call reads the live word again, so two calls can return different values. Code that needs
// a switch and its fields to agree must decode both from one loaded value.
std::uint64_t loadWord (VocalControls& c, std::size_t position) { return c.published.words[position].load (std::memory_order_acquire); }

// Bit 63 is the on/off switch of the noise word read here. The mode handlers below set or clear
// the same bit in the Voice Color, studio EQ and compressor words, leaving the parameter bits
// beneath it alone.
bool enabledWord (std::uint64_t w) { return packed::flag (w, 63); }

/** The voiceNoise fields, or the Expander defaults for a word that is zero apart from its switch. */
VoiceNoiseSettings expanderSettings (std::uint64_t word) { return decodeVoiceNoiseWord (word); }

// The order is part of the contract: caption i labels toneBandHalfDb[i], and its slider row is
// stored as detail setting 1 + i.
constexpr const char* bandGainCaptions[4] = { "Body / 180 Hz", "Mid / 1200 Hz", "Presence / 4500 Hz", "Air / 12000 Hz" };
} // namespace

// Appends the next row. detailRows is both the count and the next free index, so the order of
// calls in buildDetail fixes the row numbers that onDetailSliderChanged and refreshDetail use.
// Reordering calls there means reordering both of those too.
void VocalFxPanel::addDetailSlider (const juce::String& caption, double minimum, double maximum, double step,
                                    const juce::String& suffix)
{
    // A row beyond the fifth is dropped silently; this keeps the index inside detailSliders and
    // detailCaptions.
    if (detailRows >= numDetailSliders)
        return;
    auto& slider = detailSliders[(size_t)detailRows];
    detailCaptions[(size_t)detailRows] = caption;
    slider.setName (caption);
    slider.setTitle (caption);
    slider.setWantsKeyboardFocus (true);
    slider.setSliderStyle (juce::Slider::LinearHorizontal);
    slider.setNormalisableRange ({ minimum, maximum, step });
    // The same slider objects serve every stage, so the scale goes back to linear here. A row that
    // wants a skew has to set it after this call.
    slider.setSkewFactor (1.0);
    slider.setTextBoxStyle (juce::Slider::TextBoxRight, false, 70, 28);
    slider.setTextValueSuffix (suffix);
    ++detailRows;
}

// Copies the engine's current mode into toneMode, expanderMode and customMode, then adds the rows
// that mode has. Later edits are interpreted by these copies rather than by the live words, so a
// row keeps the meaning it was built with until refreshOpenStage notices a change and rebuilds. A
// stage without a case, such as 5, simply gets no rows.
void VocalFxPanel::buildDetail (int stage)
{
    // While this is set, onDetailSliderChanged and the tone and noise mode handlers return at
    // once, so reconfiguring the controls cannot write to the engine.
    updating = true;
    selectedStage = stage;
    detailRows = 0;
    auto& c = controls();
    toneMode = stage == 2 ? c.getToneMode() : 0;
    expanderMode = stage == 1 && enabledWord (loadWord (c, PF::voiceNoisePosition));
    // One flag with two meanings: Custom EQ on stage 2, the custom compressor on stage 3. Code
    // that needs one of them has to check the stage as well.
    customMode = toneMode == 3 || (stage == 3 && c.published.isStudioCompressorEnabled());

    switch (stage)
    {
        case 0:
            addDetailSlider ("Cutoff", 40, 240, 1, " Hz");
            break;
        case 1:
            addDetailSlider ("Threshold", -80, -18, 2, " dBFS");
            if (expanderMode)
            {
                addDetailSlider ("Opening attack", 1, 100, 1, " ms");
                addDetailSlider ("Hold", 0, 500, 1, " ms");
                addDetailSlider ("Closing release", 10, 1000, 1, " ms");
                addDetailSlider ("Maximum attenuation", 1, 60, 1, " dB");
            }
            break;
        case 2:
            // Mode 2, Voice Color, matches none of these branches and has no sliders;
            // layoutDetailRows shows the colour pad for it instead.
            if (toneMode == 3)
            {
                // The clamp keeps the range usable even for a rate of 0, which becomes 8000 and
                // gives 20 to 3600 Hz. At 44100 the top is 19845 Hz; at 48000 the product is
                // 21600, so the 20000 cap applies.
                const double rate = juce::jlimit (8000.0, 192000.0, (double)engine.getSampleRate());
                addDetailSlider ("Frequency", 20, std::min (0.45 * rate, 20000.0), 1, " Hz");
                // Puts 1000 Hz at the middle of the track. The lowest possible top, 3600 Hz, still
                // leaves that midpoint inside the range.
                detailSliders[0].setSkewFactorFromMidPoint (1000.0);
                addDetailSlider ("Width / Q", 0.1, 8, 0.01, " Q");
                addDetailSlider ("Gain", -18, 18, 0.1, " dB");
            }
            else if (toneMode == 4)
                for (const auto* caption : bandGainCaptions)
                    addDetailSlider (caption, -12, 12, 0.5, " dB");
            else if (toneMode == 1)
                addDetailSlider ("Tone", 0, 100, 1, "%");
            break;
        case 3:
            if (customMode)
            {
                addDetailSlider ("Threshold", -60, 0, 0.1, " dBFS");
                addDetailSlider ("Ratio", 1, 20, 0.1, ":1");
                addDetailSlider ("Attack", 1, 100, 1, " ms");
                addDetailSlider ("Release", 5, 1000, 1, " ms");
            }
            else
                addDetailSlider ("Compression amount", 0, 100, 1, "%");
            break;
        case 4:
            addDetailSlider ("De-Esser amount", 0, 100, 1, "%");
            break;
        case 6:
            addDetailSlider ("Delay time", 5, 500, 1, " ms");
            // The step of 8 matches the engine's echoFeedbackStep, which refreshDetail multiplies
            // by 8: the eight positions 0 to 56 are steps 0 to 7.
            addDetailSlider ("Feedback", 0, 56, 8, "%");
            addDetailSlider ("Lo-Fi", 0, 100, 1, "%");
            break;
        default:
            break;
    }

    detailViewport.setViewPosition (0, 0);
    updating = false;
    // The rows have captions and ranges by now, but their values must still come from the engine;
    // a direct tick avoids waiting for the next one. The layout follows because the number of rows
    // may have changed.
    timerCallback();
    resized();
    // In the knob panel layout the details sit below the knobs, so this scrolls to 8 pixels under
    // them to bring the opened stage into view.
    if (knobPanel != nullptr)
        builtInViewport.setViewPosition (0, knobPanel->getBottom() + 8);
    repaint();
}

// Writes one row to the engine. What the row number stands for depends on the selected stage and
// the mode copied by buildDetail, and rows at or past detailRows are refused, so a leftover slider
// from another stage cannot write.
void VocalFxPanel::onDetailSliderChanged (int row)
{
    if (updating || ! canEdit() || selectedStage < 0 || row >= detailRows)
        return;
    auto& c = controls();
    const double v = detailSliders[(size_t)row].getValue();
    switch (selectedStage)
    {
        case 0:
            storeDetailSetting (c, 0, v);
            break;
        case 1:
            // The threshold has its own setter and works in both noise modes; only rows 1 to 4
            // belong to the expander word.
            if (row == 0)
                c.setNoiseFloor (v);
            else if (expanderMode && std::isfinite (v))
            {
                // The four expander fields share one word, so the current word is decoded, one
                // field replaced and the whole published again. The finite check above keeps a NaN
                // from reaching the integer conversion.
                auto n = expanderSettings (loadWord (c, PF::voiceNoisePosition));
                const int value = packed::roundHalfAway (v);
                (row == 1 ? n.attackMs : row == 2 ? n.holdMs
                                     : row == 3   ? n.releaseMs
                                                  : n.rangeDb) = value;
                c.published.publishVoiceNoise (n, true);
            }
            break;
        case 2:
            if (toneMode == 3)
            {
                // The setter takes all three values of a band, so the two that this row does not
                // control are passed back from the current word.
                const auto band = decodeEqBandWord (loadWord (c, PF::studioEqPosition + (std::size_t)customEqBand));
                c.published.setStudioEqBand (customEqBand, row == 0 ? v : band.frequencyHz, row == 1 ? v : band.q,
                                             row == 2 ? v : band.gainDb);
            }
            else if (toneMode == 4)
                storeDetailSetting (c, 1 + row, v);
            else if (toneMode == 1)
                c.setToneLevel (v);
            break;
        case 3:
            if (customMode)
            {
                if (! std::isfinite (v))
                    return;
                auto& word = c.published.words[PF::studioCompressorPosition];
                const auto stored = word.load (std::memory_order_acquire);
                auto comp = decodeStudioCompressorWord (stored);
                (row == 0 ? comp.thresholdDb : row == 1 ? comp.ratio
                                           : row == 2   ? comp.attackMs
                                                        : comp.releaseMs) = v;
                // Bit 63 is carried over from the loaded word, so moving a slider does not switch
                // the custom compressor off.
                word.exchange (encodeStudioCompressorWord (comp) | (stored & packed::bit (63)));
                // The version goes up after the word is stored, so a reader that acquires the new
                // version also sees the new word. Direct edits of a word in these handlers each
                // need this step.
                c.published.version.fetch_add (1);
            }
            else
                storeDetailSetting (c, 5, v);
            break;
        case 4:
            storeDetailSetting (c, 6, v);
            break;
        case 6:
            if (row == 0)
                c.setEchoTime (v);
            else if (row == 1)
                c.setEchoFeedback (v);
            else
                storeDetailSetting (c, 7, v);
            break;
        default:
            break;
    }
}

// Catches mode changes made outside the open rows by comparing the live mode with the copies from
// buildDetail. It returns true when the rows were rebuilt, in which case buildDetail has already
// refreshed values and layout. The rebuild copies the live mode, so the next comparison matches
// unless the mode changes again.
bool VocalFxPanel::refreshOpenStage()
{
    auto& c = controls();
    if (selectedStage == 2 && c.getToneMode() != toneMode)
    {
        buildDetail (2);
        return true;
    }
    if (selectedStage == 1 && enabledWord (loadWord (c, PF::voiceNoisePosition)) != expanderMode)
    {
        buildDetail (1);
        return true;
    }
    if (selectedStage == 3)
    {
        if (c.published.isStudioCompressorEnabled() != customMode)
        {
            buildDetail (3);
            return true;
        }
        // The caption names what a click will do, not the present state: with customMode on, it
        // offers the way back to the simple mode.
        compressorModeButton.setButtonText (knobPanel != nullptr ? (customMode ? "Use Simple Compression" : "Return to Custom Compression")
                                                                 : (customMode ? "Use Preset/Macro mode" : "Use Custom mode"));
    }
    return false;
}

// Fills values in the row order of buildDetail and then copies only the first detailRows of them,
// so entries for rows the mode lacks, such as the expander fields in simple noise mode, do no
// harm.
void VocalFxPanel::refreshDetail (const VocalSettings& s, const VocalDetailSettings& d)
{
    if (selectedStage < 0)
        return;
    auto& c = controls();
    std::array<double, numDetailSliders> values {};
    switch (selectedStage)
    {
        case 0:
            // Without the override bit the stored frequency is ignored and 90 Hz is shown;
            // refreshEqCurve uses the same fallback and must be kept in step.
            values[0] = (d.overrides & OverrideLowCut) != 0 ? d.lowCutHz : 90;
            break;
        case 1:
        {
            values[0] = s.noiseFloorDb;
            const auto n = expanderSettings (loadWord (c, PF::voiceNoisePosition));
            values[1] = n.attackMs;
            values[2] = n.holdMs;
            values[3] = n.releaseMs;
            values[4] = n.rangeDb;
            break;
        }
        case 2:
            if (toneMode == 3)
            {
                const auto band = decodeEqBandWord (loadWord (c, PF::studioEqPosition + (std::size_t)customEqBand));
                values = { band.frequencyHz, band.q, band.gainDb, 0.0, 0.0 };
            }
            else if (toneMode == 4)
                for (size_t i = 0; i < 4; ++i)
                    values[i] = d.toneBandHalfDb[i] * 0.5;
            else
                values[0] = s.tone;
            break;
        case 3:
            if (customMode)
            {
                const auto comp = decodeStudioCompressorWord (loadWord (c, PF::studioCompressorPosition));
                values = { comp.thresholdDb, comp.ratio, comp.attackMs, comp.releaseMs, 0.0 };
            }
            else
                values[0] = (d.overrides & OverrideCompression) != 0 ? d.compression : s.compression;
            break;
        case 4:
            // Without its own override the de-esser follows the compression macro at 65 percent,
            // so a compression of 40 shows 26 here.
            values[0] = (d.overrides & OverrideDeEss) != 0 ? (double)d.deEss : s.compression * 0.65;
            break;
        case 6:
            values = { (double)s.echoTimeMs, s.echoFeedbackStep * 8.0, (d.overrides & OverrideEchoMix) != 0 ? (double)d.echoMix : 8.0,
                       0.0, 0.0 };
            break;
        default:
            break;
    }
    // A slider in use is skipped so the refresh does not move it under the user's hand. The rest
    // are set without notification; otherwise displaying a value would write it back through
    // onDetailSliderChanged.
    for (int r = 0; r < detailRows; ++r)
        if (! sliderInUse (detailSliders[(size_t)r]))
            detailSliders[(size_t)r].setValue (values[(size_t)r], juce::dontSendNotification);

    if (selectedStage == 1)
    {
        // Only ids 1 and 2 are ever shown. Choices 3 and 4 are presets that load values into the
        // expander, so the chooser settles on 2 after them.
        if (! noiseModeChooser.isPopupActive())
            noiseModeChooser.setSelectedId (expanderMode ? 2 : 1, juce::dontSendNotification);
        reductionMeter.repaint();
    }
    if (selectedStage == 2)
    {
        if (! toneModeChooser.isPopupActive())
        {
            // The saved gains are offered if their override is on or any gain is non-zero, so they
            // stay reachable after switching to Simple Tone.
            bool offer = (d.overrides & OverrideToneBands) != 0;
            for (const auto g : d.toneBandHalfDb)
                offer = offer || g != 0;
            // The list is rebuilt only when the offer changes or nothing has been added yet. Item
            // ids equal the toneMode numbers, which lets toneMode select the item directly.
            if (offer != offersSavedBandGains || toneModeChooser.getNumItems() == 0)
            {
                offersSavedBandGains = offer;
                toneModeChooser.clear (juce::dontSendNotification);
                toneModeChooser.addItemList ({ "Simple Tone", "Voice Color", "Custom EQ" }, 1);
                if (offer)
                    toneModeChooser.addItem ("Saved Band Gains", 4);
            }
            toneModeChooser.setSelectedId (toneMode, juce::dontSendNotification);
        }
        refreshEqCurve (s, d);
        if (toneMode == 2)
        {
            const auto word = loadWord (c, PF::voiceColorPosition);
            // The word holds two points and a bit that says which is in use. voiceColorChosen and
            // resetSelectedStage test the same bit, so showing, moving and resetting act on the
            // same point.
            const bool pointB = packed::flag (word, voiceFxBits::usePointBBit);
            voiceColorPad.showPoint (pointB ? unpackVoiceColorPointB (word) : unpackVoiceColorPointA (word));
            const bool updated = packed::flag (word, voiceFxBits::curveSetDBit);
            // The button should be visible exactly when the updated curves are not in use, so
            // equal values mean the layout is out of date.
            if (useUpdatedVoiceColorButton.isVisible() == updated)
                resized();
        }
    }
    // Bounce counts as on unless the override is present and says off; with no override the stored
    // echoOn is ignored.
    const bool bounceOn = (d.overrides & OverrideEchoOn) == 0 || d.echoOn;
    stereoBounceButton.setToggleState (bounceOn, juce::dontSendNotification);
}

// Gathers the four bands for the drawn curve from the source that the current tone mode uses. It
// only reads, and the modes without stored bands of their own get theirs computed here.
void VocalFxPanel::refreshEqCurve (const VocalSettings& s, const VocalDetailSettings& d)
{
    auto& c = controls();
    VoiceEqCurve::Inputs in;
    auto bandOf = [] (std::uint64_t w)
    {
        const auto b = decodeEqBandWord (w);
        return VoiceEqCurve::ToneBand { b.frequencyHz, b.q, b.gainDb };
    };
    if (toneMode == 2)
    {
        // Voice Color stores a point rather than bands, so the four band words are derived from it
        // on each refresh.
        const auto designed = designVoiceColorEq (loadWord (c, PF::voiceColorPosition));
        for (size_t b = 0; b < 4; ++b)
            in.bands[b] = bandOf (designed.words[VoiceFxParameters::studioEq + b]);
    }
    else if (toneMode == 3)
        for (size_t b = 0; b < 4; ++b)
            in.bands[b] = bandOf (loadWord (c, PF::studioEqPosition + b));
    else
    {
        const auto defaults = makeDefaultVoiceFx();
        const double p = (s.tone - 50) / 50.0;
        // Simple Tone tilts the spectrum around 50, where all gains are zero. A tone of 75 gives p
        // = 0.5 and gains of -1, -0.25, 1.5 and 1 dB; the second band dips in both directions
        // because it uses the absolute value.
        const double simple[4] = { -2.0 * p, -0.5 * std::abs (p), 3.0 * p, 2.0 * p };
        for (size_t b = 0; b < 4; ++b)
        {
            in.bands[b] = bandOf (defaults.words[VoiceFxParameters::studioEq + b]);
            if (b == 0 || b == 3)
                in.bands[b].q = 0.707;
            in.bands[b].gainDb = toneMode == 4 ? d.toneBandHalfDb[b] * 0.5 : simple[b];
        }
    }
    // Zero stands for no low cut and is passed when the stage is off, whatever frequency is
    // stored.
    in.lowCutHz = (s.stageMask & StageLowCut) == 0 ? 0 : (d.overrides & OverrideLowCut) != 0 ? d.lowCutHz
                                                                                             : 90;
    in.sampleRate = juce::jlimit (8000.0, 192000.0, (double)engine.getSampleRate());
    in.effectsOn = s.effectsOn;
    in.eqEnabled = (s.stageMask & StageEq) != 0;
    // The wider scale leaves room for the 18 dB that a Custom EQ row can reach.
    in.rangeDb = toneMode == 2 ? 8.0f : 24.0f;
    eqCurve.setInputs (in);
}

// Ignored unless the pad's mode is still the open one, since a point written in another mode would
// change a bank that is not on show.
void VocalFxPanel::voiceColorChosen (VoiceColor point)
{
    if (! canEdit() || selectedStage != 2 || toneMode != 2)
        return;
    auto& p = controls().published;
    if (packed::flag (loadWord (controls(), PF::voiceColorPosition), voiceFxBits::usePointBBit))
        p.setVoiceColorPointB (point.x, point.y);
    else
        p.setVoiceColorPoint (point.x, point.y);
    timerCallback();
}

// Switches modes by flipping enable and override bits and leaves the parameters of the inactive
// banks in place, so going back to a mode finds its earlier settings. The rows are rebuilt at the
// end because each mode has different ones.
void VocalFxPanel::toneModeChosen()
{
    if (updating || ! canEdit() || selectedStage != 2)
        return;
    auto& c = controls();
    auto& p = c.published;
    const int m = toneModeChooser.getSelectedId();
    auto& colour = p.words[PF::voiceColorPosition];
    if (m == 2)
    {
        // An all-zero word means no colour has been stored yet, so the updated curves are set up
        // instead of merely switching on an empty word.
        if (colour.load() == 0)
        {
            p.useUpdatedVoiceColor();
            buildDetail (2);
            return;
        }
        colour.fetch_or (packed::bit (63));
    }
    else if (m == 3)
        p.words[PF::studioEqPosition].fetch_or (packed::bit (63));
    else if (m == 1 || m == 4)
    {
        auto d = getVocalDetailSettings (c);
        // Only the override bit differs between modes 1 and 4. The gains themselves stay stored,
        // which is what keeps Saved Band Gains on offer.
        d.overrides = m == 4 ? (d.overrides | OverrideToneBands) : (d.overrides & ~OverrideToneBands);
        c.vocalDetailSettings.exchange (encodeVocalDetailSettings (d));
        p.clearEnableBit (PF::studioEqPosition);
    }
    else
        return;
    // The other modes switch Voice Color off by its top bit alone, so its points and curve choice
    // survive.
    if (m != 2)
        colour.fetch_and (~packed::bit (63));
    p.version.fetch_add (1);
    buildDetail (2);
}

// Id 1 is the simple gate, 2 the expander with its current fields, and 3 and 4 load an expander
// preset together with the noise floor preset of the same number.
void VocalFxPanel::noiseModeChosen()
{
    if (updating || ! canEdit() || selectedStage != 1)
        return;
    auto& c = controls();
    const int m = noiseModeChooser.getSelectedId();
    const auto word = loadWord (c, PF::voiceNoisePosition);
    auto n = expanderSettings (word);
    if (m == 3)
    {
        n = { 3, 110, 240, 10 };
        c.applyNoiseFloorPreset (3);
    }
    else if (m == 4)
    {
        n = { 2, 55, 130, 24 };
        c.applyNoiseFloorPreset (4);
    }
    // Choosing the simple mode on an untouched word leaves it zero rather than storing the decoded
    // defaults in it.
    if (! (m == 1 && word == 0))
        c.published.publishVoiceNoise (n, m != 1);
    // expanderMode still holds the mode the rows were built for. If that has not changed, as when
    // going from one preset to another, the rows stay and only their values need reading.
    if (expanderMode != (m != 1))
        buildDetail (1);
    else
        timerCallback();
}

void VocalFxPanel::compressorModeClicked()
{
    if (! canEdit() || selectedStage != 3)
        return;
    auto& c = controls();
    auto& p = c.published;
    // Both directions touch only the switch bit, so the custom threshold, ratio and times are kept
    // while the simple mode is in use.
    if (p.isStudioCompressorEnabled())
        p.clearEnableBit (PF::studioCompressorPosition);
    else
    {
        p.words[PF::studioCompressorPosition].fetch_or (packed::bit (63));
        p.version.fetch_add (1);
        // Without the knob panel, choosing Custom also turns the compression stage on, so the new
        // mode is not left inside a disabled stage.
        if (knobPanel == nullptr)
            c.setStageEnabled (3, true);
    }
    buildDetail (3);
}

// Restores the open stage from one of three sources: the current built-in preset, the default
// effect words, or the removal of an override so the fallback value applies again. It does not
// rebuild the rows itself; a mode change caused by the reset is found by refreshOpenStage.
void VocalFxPanel::resetSelectedStage()
{
    auto& c = controls();
    auto& p = c.published;
    const auto preset = getBuiltInVoicePreset (currentPresetIndex());
    const auto defaults = makeDefaultVoiceFx();
    switch (selectedStage)
    {
        case 0:
            c.clearDetailOverrides (OverrideLowCut);
            break;
        case 1:
            c.copyNoiseFloorFrom (preset);
            // Zero clears the switch along with the fields, so a reset also leaves the expander
            // mode.
            p.words[PF::voiceNoisePosition].exchange (0);
            p.version.fetch_add (1);
            break;
        case 2:
            if (toneMode == 2)
            {
                if (packed::flag (loadWord (c, PF::voiceColorPosition), voiceFxBits::usePointBBit))
                    p.setVoiceColorPointB (0, 0);
                else
                    p.setVoiceColorPoint (0, 0);
            }
            else if (toneMode == 3)
                for (int b = 0; b < 4; ++b)
                {
                    const auto band = decodeEqBandWord (defaults.words[VoiceFxParameters::studioEq + (size_t)b]);
                    p.setStudioEqBand (b, band.frequencyHz, band.q, band.gainDb);
                }
            else if (toneMode == 4)
                for (int f = 1; f <= 4; ++f)
                    c.setDetailSetting (f, 0.0);
            else
                c.copyToneFrom (preset);
            break;
        case 3:
            c.clearDetailOverrides (OverrideCompression);
            // The whole word is replaced, switch bit included, so after a reset the compressor
            // mode is whatever the default word says.
            p.words[PF::studioCompressorPosition].exchange (defaults.words[VoiceFxParameters::studioCompressor]);
            p.version.fetch_add (1);
            break;
        case 4:
            c.clearDetailOverrides (OverrideDeEss);
            break;
        case 5:
            c.copyReverbSendsFrom (preset);
            break;
        case 6:
            c.clearDetailOverrides (OverrideEchoMix | OverrideEchoOn);
            c.copyEchoFrom (preset);
            break;
        default:
            break;
    }
}

// Stacks the open stage's controls downwards from y and returns the y below the last one. Each
// control is visited even when it does not apply, because that is what hides the ones left from
// the previous stage. For Simple Tone starting at 36, the chooser ends at 72, the curve at 180,
// the row at 234 and the reset button at 270.
int VocalFxPanel::layoutDetailRows (int x, int width, int y)
{
    const int w = std::max (width, 1);
    const int stage = selectedStage;
    const bool voiceColor = stage == 2 && toneMode == 2;
    const bool updatedColor = packed::flag (loadWord (controls(), PF::voiceColorPosition), voiceFxBits::curveSetDBit);
    // The advance is the height plus an 8 pixel gap; a hidden control takes no space, so the next
    // one moves up.
    auto place = [&] (juce::Component& c, bool show, int height, int advance)
    {
        c.setVisible (show);
        if (! show)
            return;
        c.setBounds (x, y, w, height);
        y += advance;
    };
    place (toneModeChooser, stage == 2, 28, 36);
    place (noiseModeChooser, stage == 1, 28, 36);
    place (compressorModeButton, stage == 3, 28, 36);
    place (useUpdatedVoiceColorButton, voiceColor && ! updatedColor, 28, 36);
    place (voiceColorPad, voiceColor, 150, 158);
    place (customEqBandChooser, stage == 2 && customMode, 28, 36);
    place (eqCurve, stage == 2, 100, 108);
    place (reductionMeter, stage == 1, 28, 36);
    for (int r = 0; r < numDetailSliders; ++r)
    {
        auto& slider = detailSliders[(size_t)r];
        const bool show = stage >= 0 && r < detailRows;
        slider.setVisible (show);
        if (show)
        {
            // The 18 pixels above the slider are kept for its caption, which paintDetailContent
            // draws there. With the 28 pixel slider and an 8 pixel gap that makes 54.
            slider.setBounds (x, y + 18, w, 28);
            y += 54;
        }
    }
    place (stereoBounceButton, stage == 6, 28, 36);
    place (resetButton, stage >= 0, 28, 36);
    return y;
}

// Draws text around the controls that layoutDetailRows placed. Captions take their position from
// the slider bounds, so the layout has to run first; with no stage open, the quick control
// headings are at fixed heights.
void VocalFxPanel::paintDetailContent (juce::Graphics& g)
{
    const auto& palette = getPalette();
    const int w = detailContent.getWidth(), h = detailContent.getHeight();
    g.fillAll (palette.surface);
    if (selectedStage < 0)
    {
        drawUiText (g, "Quick controls / same as Mixer", { 8, 0, w - 16, 26 }, 15.0f, palette.text, true, juce::Justification::centredLeft);
        drawUiText (g, "Tone", { 8, 28, w - 16, 20 }, 12.0f, palette.mutedText, false, juce::Justification::centredLeft);
        drawUiText (g, "Dynamics (compressor + de-esser)", { 8, 120, w - 16, 20 }, 12.0f, palette.mutedText, false,
                    juce::Justification::centredLeft);
        drawUiText (g, "Custom/detailed mode? Use its switch before moving a macro.", { 8, 208, w - 16, 30 }, 11.0f,
                    palette.mutedText, false, juce::Justification::centredLeft);
        return;
    }
    drawUiText (g, stageRowName (selectedStage), { 8, 2, w - 114, 28 }, 16.0f, palette.text, true, juce::Justification::centredLeft);
    for (int r = 0; r < detailRows; ++r)
    {
        const auto b = detailSliders[(size_t)r].getBounds();
        drawUiText (g, detailCaptions[(size_t)r], { b.getX(), b.getY() - 18, b.getWidth(), 18 }, 12.0f, palette.mutedText, false,
                    juce::Justification::centredLeft);
    }
    // The reverb stage has no rows, so this text fills the space where they would be.
    if (selectedStage == 5)
        drawUiTextWrapped (g, "Edit headphone / stream levels below. Match Stream links their levels.", { 8, 36, w - 16, 70 },
                           13.0f, palette.mutedText, juce::Justification::topLeft);
    const char* note = selectedStage == 6   ? "One delay for both outputs; level is in returns."
                       : selectedStage == 2 ? "Tone modes keep the inactive banks."
                       : selectedStage == 3 ? (knobPanel != nullptr ? "Compression amount is independent of De-Esser. Custom bank is kept."
                                                                    : "Dynamics mode also controls de-esser. Custom bank is kept.")
                                            : "Parameters edit the current built-in effect.";
    // The note hangs from the bottom edge, so the content must be tall enough to leave 38 pixels
    // below the last control.
    drawUiTextWrapped (g, note, { 8, h - 38, w - 16, 36 }, 11.0f, palette.mutedText, juce::Justification::topLeft);
}

// Item ids are the stage number plus one, which leaves 0 for a dismissed menu. The items are
// listed in a different order from their ids, and Warmth and Air map to 7 and 8, beyond the seven
// stage rows.
void VocalFxPanel::showAdvancedMenu()
{
    if (! canEdit())
        return;
    juce::PopupMenu menu;
    menu.addItem (1, "Low Cut");
    menu.addItem (2, "Noise Control");
    menu.addItem (3, "Tone / EQ");
    menu.addItem (4, "Compression");
    menu.addItem (8, "Warmth");
    menu.addItem (5, "De-Esser");
    menu.addItem (9, "Air");
    menu.addItem (6, "Reverb");
    menu.addItem (7, "Delay");
    // The menu returns at once and answers later, when the panel may already be gone; the safe
    // pointer is then null and the result is dropped.
    juce::Component::SafePointer<VocalFxPanel> safe (this);
    menu.showMenuAsync (juce::PopupMenu::Options().withTargetComponent (&advancedButton),
                        [safe] (int result)
                        {
                            if (safe != nullptr)
                                safe->handleAdvancedMenuResult (result);
                        });
}

void VocalFxPanel::handleAdvancedMenuResult (int result)
{
    // Low Cut opens in this panel's own rows, while the others go to the effects editor: result 4,
    // Compression, opens stage 3. A dismissed menu gives 0 and does nothing.
    if (result > 1)
        openEffectsEditor (result - 1);
    else if (result == 1)
        selectStage (0);
}
} // namespace rvl
