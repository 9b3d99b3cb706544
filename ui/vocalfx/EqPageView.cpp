// What the Tone / EQ page shows: the refresh from the published words, help texts and layout.

#include "ui/vocalfx/EqPage.h"

#include "engine/AudioEngine.h"
#include "ui/look/MixerFader.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"

namespace rvl
{
namespace
{
/** Chooser name and band-button name of each type. */
const char* const typeNames[7] = { "Low cut 12 dB", "Low cut 24 dB", "Low shelf", "Bell", "High shelf", "Notch", "High cut" };
// Both low cut slopes share one short name, so changing the slope leaves the button text as it is.
// The index is the band type's number, as in typeNames.
const char* const buttonNames[7] = { "Low cut", "Low cut", "Low shelf", "Bell", "High shelf", "Notch", "High cut" };

struct HelpText
{
    const char* english;
    const char* vietnamese;
};
// Indexed by simple knob, in the order of EqPage::simpleKnobBand.
const HelpText simpleHelp[5] = {
    { "Removes thumps and low hum", "Cắt tiếng ù, tiếng đập dưới giọng" },
    { "Fuller or thinner chest sound", "Giọng dày hơn hoặc mỏng hơn" },
    { "Turn down to clear a boxy room", "Giảm để hết ồm, hết vang phòng" },
    { "Words come forward in the music", "Lời nổi rõ trên nền nhạc" },
    { "Breath and sparkle on top", "Hơi thở và độ sáng phía trên" },
};
// Indexed by advanced cell: frequency, gain, Q, output level.
const HelpText advancedHelp[4] = {
    { "Centre frequency of the selected band. Double-click the value to type it; 3.2k works.",
      "Tần số của dải đang chọn. Nhấp đúp vào số để gõ; gõ 3.2k cũng được." },
    { "Boost or cut.", "Tăng hoặc giảm." },
    { "Low values are wide and gentle, high values narrow.", "Số nhỏ thì rộng và êm, số lớn thì hẹp." },
    { "Level after the EQ. Follows Auto gain while that is on.", "Độ to sau EQ. Khi bật Tự động gain thì tự chỉnh." },
};
const HelpText listenHelp { "Hear only this frequency area in your headphones. Stream does not change.",
                            "Chỉ nghe vùng tần số này trong tai nghe. Stream không đổi." };
const HelpText autoGainHelp { "Keeps the loudness steady while you change the EQ.", "Giữ độ to không đổi khi chỉnh EQ." };
const HelpText presetHelp { "Plays at once at matched loudness. Undo goes back.", "Nghe được ngay, đã cân độ to. Bấm Hoàn tác để quay lại." };

juce::String pick (const HelpText& t)
{
    // The Vietnamese literals hold multi-byte characters, which a juce::String must be told to
    // read as UTF-8; the English ones are plain ASCII.
    return vietnameseUi().load() ? juce::String::fromUTF8 (t.vietnamese) : juce::String (t.english);
}

// Bounds the type before it indexes the seven-entry name tables, so an odd value picks an end
// entry instead of reading past them.
int typeIndex (fx2::EqBandType t) { return std::clamp ((int)t, 0, 6); }

const char* const advancedDescription = "Arrow keys move the selected band, Shift for fine steps, Control with Up or Down "
                                        "changes Q, 1 to 6 select a band, Home returns its gain to zero.";
const char* const simpleDescription = "Curve of the current EQ. Switch to Advanced to edit it directly.";
} // namespace

juce::String bandButtonText (int band, fx2::EqBandType type)
{
    // Bands count from 0 in code and from 1 on screen: band 3 of type bell gives "4 Bell".
    return juce::String (band + 1) + " " + buttonNames[typeIndex (type)];
}

void EqPage::refreshControls (bool editable)
{
    // The flag stays up for every control write below and drops in the last line. A return added
    // in between would leave it set.
    updating = true;
    const auto settings = readSettings();
    // Bit 0 of the stage mask runs band 1, the low cut; bit 2 runs bands 2 to 6 and the output
    // level.
    const bool lowCutOn = (settings.stageMask & 1) != 0;
    const bool eqStageOn = (settings.stageMask & (1 << 2)) != 0;
    const bool active = settings.effectsOn && processor().bypassMask.load() == 0;
    const auto eq = readEq();
    const double rate = engineSampleRate();

    EqPlotState shown;
    shown.bands = eq.bands;
    shown.lowCutOn = lowCutOn;
    shown.eqStageOn = eqStageOn;
    shown.active = active;
    shown.outputDb = eq.enabled ? eq.outputDb : 0.0;
    shown.sampleRate = rate;
    // setDisplayState recomputes the whole curve and repaints each time it is called, so an
    // unchanged state is filtered out here.
    if (! (shown == plot.getDisplayState()))
        plot.setDisplayState (shown);
    plot.setEnabled (eq.enabled && editable);

    for (int i = 0; i < numPresets; ++i)
    {
        auto& b = *presets[(size_t)i];
        // No preset index is stored. Each preset is built from the current state at the current
        // rate, and its button lights when the bands match, so a preset goes dark once a band is
        // moved away from it.
        setPrimaryToggle (b, fx2::sameEqBands (eq.bands, buildEqCurveState (eq, i, rate).bands), {});
        b.setEnabled (editable);
    }

    refreshKnobs (eq, lowCutOn, editable);
    refreshBandControls (eq, lowCutOn, editable);

    // The bands' loudness change and the output level add up in dB: bands that add 2.5 dB with an
    // output of -2.5 dB report 0.
    eqLoudnessDb = eq.enabled ? eq.loudnessChangeDb (rate) + eq.outputDb : 0.0;
    updating = false;
}

void EqPage::refreshKnobs (const fx2::EqState& eq, bool lowCutOn, bool editable)
{
    const double rate = engineSampleRate();
    const auto& lowCut = eq.bands[0];
    // The first simple knob shows a frequency, the other four a gain. Its "Off" comes from the
    // low-cut stage bit, not from the band's own enabled flag.
    simpleCell (0).showValue (lowCut.frequencyHz, editable, lowCutOn ? juce::String() : juce::String ("Off"));
    for (int i = 1; i < 5; ++i)
    {
        const auto& band = eq.bands[(size_t)simpleKnobBand[(size_t)i]];
        auto& cell = simpleCell (i);
        // This band can be moved in Advanced view, so the knob's name follows its frequency: 700
        // Hz still reads "Mud", 701 Hz reads "Middle".
        if (i == 2)
            cell.configure (band.frequencyHz > 700.0 ? "Middle" : "Mud", -6, 6, 0.1, 0, " dB", true);
        // A band whose type has no gain leaves this knob nothing to turn, so it is locked and
        // points to Advanced view. That text wins over "Off".
        const bool shaped = fx2::isGainShaped (band.type);
        const juce::String status = ! shaped ? "Advanced" : (band.enabled ? "" : "Off");
        cell.showValue (band.gainDb, editable && shaped, status);
    }

    const auto& band = eq.bands[(size_t)selectedBand];
    const bool lowCutBand = selectedBand == 0;
    auto& freq = advancedCell (0);
    // The upper limit equals EqPlot::topFrequency, so knob and handle reach the same range: 20000
    // Hz at a 48000 Hz rate, 14400 Hz at 32000 Hz.
    freq.configure ("Freq", 20, lowCutBand ? 400.0 : std::min (0.45 * rate, 20000.0), 1, 1000, " Hz", false);
    freq.knob.setDoubleClickReturnValue (true, fx2::makeDefaultEqBands()[(size_t)selectedBand].frequencyHz);
    // The skew changes only when the selection crosses between band 1 and the others. JUCE derives
    // it from the slider's current range, so it has to come after configure.
    if (lowCutBand != freqSkewForLowCut)
    {
        freqSkewForLowCut = lowCutBand;
        freq.knob.setSkewFactorFromMidPoint (lowCutBand ? 100.0 : 900.0);
    }
    freq.showValue (band.frequencyHz, editable);
    const bool shaped = fx2::isGainShaped (band.type);
    // A dash marks a value the selected band does not use: gain for types without one and, in the
    // next cell, Q for the low cut.
    advancedCell (1).showValue (band.gainDb, editable && shaped, shaped ? juce::String() : juce::String ("-"));
    advancedCell (2).showValue (band.q, editable && ! lowCutBand, lowCutBand ? juce::String ("-") : juce::String());
    // While Auto gain is on it sets the output level itself, so the knob shows the result but
    // cannot be turned.
    advancedCell (3).showValue (eq.outputDb, editable && ! eq.autoGain);
}

void EqPage::refreshBandControls (const fx2::EqState& eq, bool lowCutOn, bool editable)
{
    const auto& band = eq.bands[(size_t)selectedBand];
    const bool lowCutBand = selectedBand == 0;
    // Item ids are the type number plus 1. Band 1 offers ids 1 and 2, the two low cut slopes; the
    // other bands offer ids 3 to 7.
    const int wanted = lowCutBand ? 2 : 5, firstId = lowCutBand ? 1 : 3;
    const bool fits = typeChooser.getNumItems() == wanted && typeChooser.getItemId (0) == firstId;
    // The item count and first id tell the two lists apart, so the chooser is refilled only on a
    // switch between them, and not under an open popup.
    if (! typeChooser.isPopupActive() && ! fits)
    {
        typeChooser.clear (juce::dontSendNotification);
        for (int id = firstId; id < firstId + wanted; ++id)
            typeChooser.addItem (typeNames[id - 1], id);
    }
    // Sent without notification, so that showing the published type does not come back as a user's
    // choice.
    typeChooser.setSelectedId (typeIndex (band.type) + 1, juce::dontSendNotification);
    typeChooser.setEnabled (editable);

    const bool on = lowCutBand ? lowCutOn : band.enabled;
    setPrimaryToggle (bandOnButton, on, on ? "Band on" : "Band off");
    // Listen lights only when the band being listened to is the selected one; -1 means none and
    // matches no band.
    setPrimaryToggle (listenButton, processor().listenMode.load() == selectedBand, {});
    setPrimaryToggle (autoGainButton, eq.autoGain, {});
    bandOnButton.setEnabled (editable);
    autoGainButton.setEnabled (editable);
    const char* const spectrumTexts[3] = { "Spectrum: after", "Spectrum: before", "Spectrum: off" };
    // The mode is the index into the texts, so their order must follow the SpectrumMode values.
    spectrumButton.setButtonText (spectrumTexts[spectrumMode]);

    for (int i = 0; i < 6; ++i)
    {
        auto& b = *bandButtons[(size_t)i];
        const auto text = bandButtonText (i, eq.bands[(size_t)i].type);
        if (b.getButtonText() != text)
        {
            b.setButtonText (text);
            resized(); // a longer name can move the chip row
        }
        setPrimaryToggle (b, i == selectedBand, {});
    }
}

// The language is read at the time of the call, so this has to run again after a language switch.
void EqPage::refreshHelpTexts()
{
    for (int i = 0; i < 5; ++i)
        simpleCell (i).setHelpText (pick (simpleHelp[i]));
    for (int i = 0; i < 4; ++i)
        advancedCell (i).knob.setTooltip (pick (advancedHelp[i]));
    listenButton.setTooltip (pick (listenHelp));
    autoGainButton.setTooltip (pick (autoGainHelp));
    for (auto& b : presets)
        b->setTooltip (pick (presetHelp));
}

// The labels keep copies of the colours and font, so a palette change reaches them only through
// this call.
void EqPage::refreshColours()
{
    const auto& palette = lookAndFeel.getPalette();
    const auto restyle = [&] (fxui::KnobCell& cell)
    {
        cell.valueLabel.setColour (juce::Label::textColourId, palette.accent);
        cell.valueLabel.setColour (juce::Label::textWhenEditingColourId, palette.text);
        cell.valueLabel.setFont (makeUiFont (14.0f, true));
        style::set (cell.valueLabel, style::numeric);
        cell.repaint();
    };
    for (auto& c : simpleCells)
        restyle (*c);
    for (auto& c : advancedCells)
        restyle (*c);
    plot.discardBackground();
    repaint();
}

void EqPage::setAdvanced (bool on)
{
    advanced = on;
    if (plot.isAdvanced() != on)
    {
        plot.setDescription (on ? advancedDescription : simpleDescription);
        plot.setAdvanced (on);
    }
    // The Listen button is hidden in Simple view, so listening ends here; otherwise it would go on
    // with no visible button to stop it.
    if (! on)
        processor().listenMode.exchange (-1);
    resized();
}

void EqPage::resized()
{
    auto area = getLocalBounds();
    const bool enabled = isEffectEnabled();
    const bool simpleView = enabled && ! advanced, advancedView = enabled && advanced;
    for (auto& b : presets)
        b->setVisible (simpleView);
    for (auto& c : simpleCells)
        c->setVisible (simpleView);
    for (auto& b : bandButtons)
        b->setVisible (advancedView);
    for (auto& c : advancedCells)
        c->setVisible (advancedView);
    // The casts give the braced list a single element type; without them the loop could not deduce
    // one.
    for (juce::Component* c : { (juce::Component*)&typeChooser, (juce::Component*)&bandOnButton,
                                (juce::Component*)&listenButton, (juce::Component*)&autoGainButton, (juce::Component*)&spectrumButton })
        c->setVisible (advancedView);

    if (! enabled)
    {
        plot.setBounds (area);
        return;
    }

    std::vector<juce::Button*> chips;
    if (simpleView)
    {
        // Space is taken from the bottom up: knob strip, button rows, then the plot gets what is
        // left. Each cut is capped at the height still available.
        auto strip = area.removeFromBottom (std::min (getWidth() < 560 ? 136 : 123, area.getHeight()));
        const int share = strip.getWidth() / 5;
        // A strip 600 wide gives shares of 120 and cells 114 wide, with 6 pixels between
        // neighbours.
        for (int i = 0; i < 5; ++i)
            simpleCell (i).setBounds (strip.getX() + i * share + 3, strip.getY(), std::max (share - 6, 0), strip.getHeight());
        chips = buttonsOf (presets.data(), numPresets);
    }
    else
    {
        auto strip = area.removeFromBottom (std::min (89, area.getHeight()));
        // Up to 190 pixels are kept for the chooser and buttons, and the knobs take at most 312: a
        // width of 600 gives them 312, a width of 400 gives 210.
        auto knobs = strip.removeFromLeft (std::clamp (strip.getWidth() - 190, 0, 312));
        const int share = knobs.getWidth() / 4;
        for (int i = 0; i < 4; ++i)
            advancedCell (i).setBounds (knobs.getX() + i * share + 2, knobs.getY(), std::max (share - 4, 0), knobs.getHeight());
        strip.removeFromLeft (std::min (8, strip.getWidth()));
        const int w = strip.getWidth();
        // Two columns with a 4 pixel gap: a width of 190 gives 93 each. Three rows of 27 at a
        // pitch of 31 fill the strip's 89 pixels exactly.
        const int left = std::min (w, w / 2 - 2);
        const auto row = [&] (int index, juce::Component* a, juce::Component* b)
        {
            const juce::Rectangle<int> r (strip.getX(), strip.getY() + index * 31, w, 27);
            if (b == nullptr)
            {
                a->setBounds (r);
                return;
            }
            a->setBounds (r.withWidth (std::max (left, 0)));
            b->setBounds (r.withTrimmedLeft (std::max (left, 0) + 4));
        };
        row (0, &typeChooser, &bandOnButton);
        row (1, &listenButton, &autoGainButton);
        row (2, &spectrumButton, nullptr);
        chips = buttonsOf (bandButtons.data(), 6);
    }
    const int used = fxui::layoutButtonRows (area, chips);
    area.removeFromBottom (std::min (used, area.getHeight()));
    plot.setBounds (area);
}
} // namespace rvl
