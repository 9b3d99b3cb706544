/*  Implementation notes

    Every edit reads the published words, changes the decoded model, applies the Auto gain
    rule while it is on and publishes the seven words (bands first, header last) with one
    version step. The gesture label goes to the editor before the gate is checked, so an
    edit that is refused still leaves its undo point, as every other gesture does.
    Refreshing, help texts and layout are in EqPageView.cpp. */

#include "ui/vocalfx/EqPage.h"

#include "dsp/VoiceFxMapping.h"
#include "engine/AudioEngine.h"
#include "ui/look/MixerFader.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"

namespace rvl
{
namespace
{
// Reads the language at each call, so text built again after a switch comes out in the new
// language. The Vietnamese literals need fromUTF8, as a juce::String made directly from a char
// pointer expects ASCII.
juce::String pick (const char* english, const char* vietnamese)
{
    return vietnameseUi().load() ? juce::String::fromUTF8 (vietnamese) : juce::String (english);
}
} // namespace

// The focus number counts up as the controls are created, so creation order is also the keyboard
// order. Only the plot is made visible here; the other controls start hidden.
EqPage::EqPage (AudioEngine& e, VelquistLookAndFeel& laf)
    : FxPage (e, laf, fxpages::toneEq)
{
    resetSpectrumState (spectrum);
    plot.setSpectrum (&spectrum);
    plot.setDescription ("Curve of the current EQ. Switch to Advanced to edit it directly.");
    plot.onBandSelected = [this] (int band)
    {
        selectBand (band);
    };
    plot.onGesture = [this]
    {
        beforeEdit ("plot" + juce::String (selectedBand));
    };
    plot.onBandChanged = [this] (int band, const fx2::EqBand& value)
    {
        changeBand (band, value);
    };
    int focus = 1;
    plot.setExplicitFocusOrder (focus++);
    addAndMakeVisible (plot);

    for (int i = 0; i < numPresets; ++i)
    {
        const juce::String name (eqSoundPresets()[(size_t)i].name);
        auto& b = presets[(size_t)i];
        b = std::make_unique<juce::TextButton> (name);
        b->setTitle ("EQ sound preset " + name);
        b->onClick = [this, i]
        {
            applyPreset (i);
        };
        b->setExplicitFocusOrder (focus++);
        addChildComponent (*b);
    }
    for (int i = 0; i < 6; ++i)
    {
        auto& b = bandButtons[(size_t)i];
        b = std::make_unique<juce::TextButton>();
        b->onClick = [this, i]
        {
            selectBand (i);
        };
        b->setExplicitFocusOrder (focus++);
        addChildComponent (*b);
    }

    for (int i = 0; i < 5; ++i)
    {
        auto& c = simpleCells[(size_t)i];
        c = std::make_unique<fxui::KnobCell>();
        c->knob.onBeforeChange = [this, i]
        {
            beforeEdit ("simple" + juce::String (i));
        };
        c->knob.onValueChange = [this, i]
        {
            if (updating)
                return;
            // Turning Rumble cut switches its stage on first, since setting the frequency alone
            // would not. The check matters because toggleLowCutStage flips the bit and would
            // otherwise switch a running stage off.
            if (i == 0 && ! isLowCutStageOn())
                toggleLowCutStage();
            applySimpleKnob (i, simpleCell (i).knob.getValue());
        };
        c->knob.setExplicitFocusOrder (focus++);
        addChildComponent (*c);
    }
    simpleCell (0).configure ("Rumble cut", 20, 200, 1, 85, " Hz", false);
    const char* gainCaptions[4] = { "Body", "Mud", "Presence", "Air" };
    for (int i = 1; i < 5; ++i)
        simpleCell (i).configure (gainCaptions[i - 1], -6, 6, 0.1, 0, " dB", true);

    for (int i = 0; i < 4; ++i)
    {
        auto& c = advancedCells[(size_t)i];
        c = std::make_unique<fxui::KnobCell>();
        c->setKnobSize (54);
        c->knob.onBeforeChange = [this, i]
        {
            beforeEdit ("advanced" + juce::String (i));
        };
        c->knob.onValueChange = [this, i]
        {
            if (! updating)
                applyAdvancedKnob (i, advancedCell (i).knob.getValue());
        };
        c->knob.setExplicitFocusOrder (focus++);
        addChildComponent (*c);
    }
    advancedCell (0).configure ("Freq", 20, 20000, 1, 1000, " Hz", false);
    // Puts 900 Hz at half of the knob's travel, where an even scale from 20 to 20000 would have
    // 10010. JUCE works the skew out from the current range, so this has to follow configure.
    advancedCell (0).knob.setSkewFactorFromMidPoint (900.0);
    advancedCell (1).configure ("Gain", -18, 18, 0.1, 0, " dB", true);
    advancedCell (2).configure ("Q", 0.1, 10, 0.01, 0.71, {}, false);
    advancedCell (2).knob.setSkewFactorFromMidPoint (1.0);
    advancedCell (3).configure ("Output", -12, 12, 0.1, 0, " dB", true);

    typeChooser.setTitle ("Band type");
    typeChooser.onChange = [this]
    {
        if (! updating && typeChooser.getSelectedId() != 0)
            applyBandType (typeChooser.getSelectedId());
    };
    typeChooser.setExplicitFocusOrder (focus++);
    addChildComponent (typeChooser);

    const std::pair<juce::TextButton*, std::function<void()>> toggles[] = {
        { &bandOnButton, [this]
          {
              toggleBandOn();
          } },
        { &listenButton, [this]
          {
              toggleListen();
          } },
        { &autoGainButton, [this]
          {
              toggleAutoGain();
          } },
        { &spectrumButton, [this]
          {
              cycleSpectrum();
          } },
    };
    for (const auto& [button, action] : toggles)
    {
        button->onClick = action;
        button->setExplicitFocusOrder (focus++);
        addChildComponent (*button);
    }
    for (auto* b : buttonsOf (presets.data(), numPresets))
        style::set (*b, style::compactText);
    for (auto* b : buttonsOf (bandButtons.data(), 6))
        style::set (*b, style::compactText);
    for (auto* b : { &bandOnButton, &listenButton, &autoGainButton, &spectrumButton })
        style::set (*b, style::compactText);

    // What the controls show until the editor first refreshes them.
    const auto defaults = fx2::makeDefaultEqBands();
    for (int i = 0; i < 6; ++i)
        bandButtons[(size_t)i]->setButtonText (bandButtonText (i, defaults[(size_t)i].type));
    setPrimaryToggle (*bandButtons[(size_t)selectedBand], true, {});
}

// The gate for edits of the EQ words: the page must be editable and the EQ itself on. The low cut
// stage needs only canEdit, because its switch is not in those words.
bool EqPage::canEditEq() { return canEdit() && isEffectEnabled(); }

fx2::EqState EqPage::readEq() { return decodeEqWords (controls().published.getEqWords()); }

bool EqPage::isLowCutStageOn() { return (readSettings().stageMask & 1) != 0; }

// The common end of the gated edits. It works on its own copy, so Auto gain is applied to the
// finished change, and it publishes before changed() so that whoever reacts can read the new
// words.
void EqPage::publish (fx2::EqState s)
{
    if (s.autoGain)
        applyEqAutoGain (s, engineSampleRate());
    controls().published.publishEq (s);
    changed();
}

bool EqPage::isEffectEnabled() { return controls().published.isEqEnabled(); }

// Publishes directly instead of through publish: there is no gate, as the EQ may still be off, and
// no changed() call.
void EqPage::seedEffect()
{
    auto s = deriveCustomEq (controls());
    s.enabled = true;
    controls().published.publishEq (s);
}

std::vector<std::uint64_t> EqPage::getWords()
{
    const auto words = controls().published.getEqWords();
    return { words.begin(), words.end() };
}

// Puts the words back as given, with no gate, Auto gain or changed(). The whole block is read and
// published again so that the words outside the EQ's seven are carried over; a list of another
// length is ignored.
void EqPage::setWords (const std::vector<std::uint64_t>& words)
{
    if (words.size() != 7)
        return;
    VoiceFxParameters block;
    readPublishedVoiceFx (controls().published, block);
    std::copy (words.begin(), words.end(), block.words.begin() + VoiceFxParameters::voiceEq);
    publishVoiceFx (controls().published, block);
}

void EqPage::resetToDefaults()
{
    if (! canEditEq())
        return;
    // Starts from the published state so that the enabled flag survives. With Auto gain off,
    // publish leaves the 0 dB output alone. The band selection and the low cut stage stay as they
    // are.
    auto s = readEq();
    s.bands = fx2::makeDefaultEqBands();
    s.outputDb = 0.0;
    s.autoGain = false;
    publish (s);
}

void EqPage::applyPreset (int index)
{
    if (index < 0 || index >= numPresets)
        return;
    beforeEdit ("preset" + juce::String (index));
    if (! canEditEq())
        return;
    auto s = readEq();
    s.autoGain = true;
    publish (buildEqCurveState (s, index, engineSampleRate()));
}

void EqPage::applySimpleKnob (int knob, double value)
{
    if (knob < 0 || knob > 4 || ! canEditEq())
        return;
    auto s = readEq();
    auto& band = s.bands[(size_t)simpleKnobBand[(size_t)knob]];
    if (knob == 0)
    {
        band.frequencyHz = value;
    }
    else
    {
        // A band whose type has no gain ignores this knob. Otherwise the band is switched on as
        // well, so that turning the knob also takes effect on a band that was off.
        if (! fx2::isGainShaped (band.type))
            return;
        band.gainDb = value;
        band.enabled = true;
    }
    publish (s);
}

void EqPage::applyAdvancedKnob (int knob, double value)
{
    if (knob < 0 || knob > 3 || ! canEditEq())
        return;
    auto s = readEq();
    auto& band = s.bands[(size_t)selectedBand];
    switch (knob)
    {
        case 0:
            band.frequencyHz = value;
            break;
        case 1:
            if (! fx2::isGainShaped (band.type))
                return;
            band.gainDb = value;
            break;
        case 2:
            band.q = value;
            break;
        default:
            s.outputDb = value;
            break;
    }
    publish (s);
}

// Replaces the band as a whole. It calls no beforeEdit, because the plot announces its gestures
// separately through onGesture.
void EqPage::changeBand (int band, const fx2::EqBand& value)
{
    if (band < 0 || band > 5 || ! canEditEq())
        return;
    auto s = readEq();
    s.bands[(size_t)band] = value;
    publish (s);
}

// Selecting changes no EQ words, so it needs neither the gate nor an undo point. The listen mode
// holds a band index, or -1 for off: while listening to band 2, selecting 4 moves it to 4, but -1
// stays -1.
void EqPage::selectBand (int band)
{
    if (band < 0 || band > 5)
        return;
    selectedBand = band;
    plot.selectBand (band);
    auto& listen = processor().listenMode;
    if (listen.load() >= 0)
        listen.exchange (band); // an active listen follows the selection
    changed();
}

void EqPage::toggleLowCutStage()
{
    if (canEdit())
        controls().setStageMaskBit (0, ! isLowCutStageOn());
}

void EqPage::toggleBandOn()
{
    beforeEdit ("bandOn");
    // Band 0 is switched through the stage mask and never reaches publish, so this branch calls
    // changed() itself. It also works while the EQ is off.
    if (selectedBand == 0)
    {
        toggleLowCutStage();
        changed();
        return;
    }
    if (! canEditEq())
        return;
    auto s = readEq();
    auto& band = s.bands[(size_t)selectedBand];
    band.enabled = ! band.enabled;
    publish (s);
}

void EqPage::applyBandType (int itemId)
{
    beforeEdit ("type");
    if (! canEditEq())
        return;
    auto s = readEq();
    // Item ids start at 1 because a ComboBox keeps 0 for no selection, so id 1 becomes type 0. The
    // band's frequency, gain and Q stay.
    s.bands[(size_t)selectedBand].type = (fx2::EqBandType) (itemId - 1);
    publish (s);
}

void EqPage::toggleAutoGain()
{
    beforeEdit ("auto");
    if (! canEditEq())
        return;
    auto s = readEq();
    s.autoGain = ! s.autoGain;
    publish (s); // switching it off leaves the output where the rule put it
}

void EqPage::toggleListen()
{
    auto& listen = processor().listenMode;
    // With band 3 selected, a listen mode of 3 goes to -1 and any other value goes to 3. No EQ
    // words change, so there is no gate and no undo point.
    listen.exchange (listen.load() == selectedBand ? -1 : selectedBand);
    changed();
}

void EqPage::cycleSpectrum()
{
    spectrumMode = (spectrumMode + 1) % 3;
    // Starts the new mode with fresh data instead of the spectrum gathered in the previous one.
    resetSpectrumState (spectrum);
    plot.setSpectrumShown (spectrumMode != spectrumOff);
    changed();
}

bool EqPage::tick()
{
    if (spectrumMode != spectrumOff && pullSpectrumFromRing (spectrum, processor(), spectrumMode == spectrumAfter, engineSampleRate()))
        plot.repaint();
    return false;
}

// The listen mode belongs to the processor, so without this it would stay on after the page is
// left.
void EqPage::leavePage() { processor().listenMode.exchange (-1); }

// Packs three values into one number without overlap: band 2, spectrum mode 1 and listening to
// band 2 give 2103, and the same with listening off gives 2100. Adding 1 turns the -1 for off into
// 0, so it cannot borrow from the digits above.
int EqPage::getListenKey() { return selectedBand * 1000 + spectrumMode * 100 + processor().listenMode.load() + 1; }

juce::String EqPage::getSummary() { return pick ("Shape the colour of your voice", "Chỉnh màu giọng của bạn"); }

juce::String EqPage::getStatusText()
{
    return pick ("EQ loudness ", "Độ to EQ ") + fxui::formatSignedDb (eqLoudnessDb);
}

// Returns borrowed pointers; the array keeps ownership. Entries not yet created would come out
// null, so the constructor calls this only after filling the arrays.
std::vector<juce::Button*> EqPage::buttonsOf (std::unique_ptr<juce::TextButton>* first, int count)
{
    std::vector<juce::Button*> out;
    for (int i = 0; i < count; ++i)
        out.push_back (first[i].get());
    return out;
}
} // namespace rvl
