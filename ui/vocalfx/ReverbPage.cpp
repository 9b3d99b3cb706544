/*
 * Shows the reverb's settings on buttons, knobs and a draggable decay plot, and keeps no copy of
 * the sound itself. A sound edit decodes the published words, changes the fields it needs and
 * publishes the whole state again; refreshControls carries the published values back to the
 * widgets. The two sends take another path, through the setters of the simple controls, and do not
 * depend on the reverb's switch. The updating flag keeps a refresh from being taken for an edit,
 * and laidOutOn shows when the switch has changed since the last layout.
 */
#include "ui/vocalfx/ReverbPage.h"

#include "dsp/VoiceFxCodecs.h"
#include "engine/AudioEngine.h"
#include "ui/look/MixerFader.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/vocalfx/PageParts.h"

#include <cmath>

namespace rvl
{
namespace
{
using Field = double fx2::ReverbState::*;
// Knobs 2..11 and the fields they write; knobs 0 and 1 are the two sends.
constexpr Field soundFields[10] = { &fx2::ReverbState::decaySeconds, &fx2::ReverbState::clearWordsPercent,
                                    &fx2::ReverbState::preDelayMs, &fx2::ReverbState::sizePercent,
                                    &fx2::ReverbState::dampingHz, &fx2::ReverbState::bassPercent,
                                    &fx2::ReverbState::lowCutHz, &fx2::ReverbState::highCutHz,
                                    &fx2::ReverbState::motionPercent, &fx2::ReverbState::widthPercent };

struct KnobRow
{
    const char* caption;
    double min, max, step, defaultValue;
    const char* suffix;
    const char* help;
    const char* helpVi;
};
// The row index is the knob index used by the whole page: rows 0 and 1 are the sends, and row k
// from 2 on must describe soundFields[k - 2]. Moving a row without its field would make a knob
// write another setting.
const KnobRow knobRows[ReverbPage::numKnobs] = {
    { "Stream", 0, 100, 1, 10, " %", "How much viewers hear", "Khán giả nghe nhiều hay ít" },
    { "Headphones", 0, 100, 1, 10, " %", "How much you hear", "Bạn nghe nhiều hay ít" },
    { "Decay", 0.2, 10, 0.05, 2, " s", "How long it rings", "Vang dài hay ngắn" },
    { "Clear words", 0, 100, 1, 25, " %", "Steps back while you sing", "Lùi lại khi đang hát" },
    { "Pre-delay", 0, 200, 1, 30, " ms", "Gap before the reverb starts", "Khoảng trống trước khi vang" },
    { "Size", 50, 150, 1, 100, " %", "Small or large space", "Không gian nhỏ hay lớn" },
    { "Damping", 1000, 16000, 50, 6000, " Hz", "Where the highs start to die sooner", "Phần cao tắt sớm từ đâu" },
    { "Bass", 40, 140, 1, 80, " %", "How long the bass rings against the middle", "Phần trầm vang dài hay ngắn so với phần giữa" },
    { "Low cut", 20, 600, 5, 160, " Hz", "Takes low mud out of the reverb", "Cắt bớt ù trầm của tiếng vang" },
    { "High cut", 2000, 18000, 100, 10000, " Hz", "Takes hiss and sharpness out of the reverb", "Cắt bớt xì và gắt của tiếng vang" },
    { "Motion", 0, 100, 1, 35, " %", "Movement in the tail", "Đuôi vang chuyển động nhiều hay ít" },
    { "Width", 0, 150, 1, 100, " %", "Narrow or wide", "Hẹp hay rộng" },
};

// The button index is cast straight to fx2::ReverbType and compared with it, so these names must
// stay in the order of the enum's values.
const char* const typeNames[ReverbPage::numTypes] = { "Room", "Plate", "Hall", "Space" };

// A preset holds the type and the ten sound values but neither the sends nor the switch, so
// choosing one leaves the levels as they are.
struct PresetRow
{
    const char* name;
    fx2::ReverbType type;
    double values[10]; // in the order of soundFields
};
// decay, clear words, pre-delay, size, damping, bass, low cut, high cut, motion, width
const PresetRow presetRows[ReverbPage::numPresets] = {
    { "Vocal plate", fx2::ReverbType::plate, { 1.6, 15, 25, 100, 8000, 60, 220, 12000, 30, 110 } },
    { "Small room", fx2::ReverbType::room, { 0.6, 0, 5, 100, 6000, 80, 150, 10000, 15, 100 } },
    { "Karaoke hall", fx2::ReverbType::hall, { 2.4, 25, 45, 100, 5500, 75, 180, 9000, 40, 110 } },
    { "Ballad", fx2::ReverbType::hall, { 3.4, 30, 60, 115, 5000, 85, 160, 8500, 50, 120 } },
    { "Dream", fx2::ReverbType::space, { 6.0, 35, 70, 110, 4500, 70, 250, 7500, 70, 130 } },
};

using fxui::pickText;

// The parent only shows the button and does not own it; the caller must keep the returned pointer
// for as long as the button is needed.
std::unique_ptr<juce::TextButton> makeButton (juce::Component& parent, const juce::String& text, const juce::String& title, int order)
{
    auto b = std::make_unique<juce::TextButton> (text);
    style::set (*b, style::compactText);
    b->setTitle (title);
    b->setExplicitFocusOrder (order);
    parent.addAndMakeVisible (*b);
    return b;
}
} // namespace

ReverbPage::ReverbPage (AudioEngine& e, VelquistLookAndFeel& laf)
    : FxPage (e, laf, fxpages::reverb)
{
    addAndMakeVisible (plot);
    plot.onDragStart = [this]
    {
        beforeEdit ("plot");
    };
    plot.onDecayDrag = [this] (double decay)
    {
        // Checked at each drag step and not just at its start, because the reverb can be switched
        // off or the page locked while the mouse is still down.
        if (! canEditSound())
            return;
        auto s = getReverb();
        s.decaySeconds = decay;
        publish (s);
    };

    // One counter runs through all the controls, which gives the keyboard order: types 1-4,
    // presets 5-9, the link 10 and the knobs 11-22.
    int order = 1;
    for (int i = 0; i < numTypes; ++i)
    {
        types[(size_t)i] = makeButton (*this, typeNames[i], "Reverb type " + juce::String (typeNames[i]), order++);
        types[(size_t)i]->onClick = [this, i]
        {
            applyType (i);
        };
    }
    for (int i = 0; i < numPresets; ++i)
    {
        presets[(size_t)i] = makeButton (*this, presetRows[i].name, "Reverb preset " + juce::String (presetRows[i].name), order++);
        presets[(size_t)i]->onClick = [this, i]
        {
            applyPreset (i);
        };
    }
    link.setButtonText ("Levels linked");
    style::set (link, style::compactText);
    link.setExplicitFocusOrder (order++);
    link.onClick = [this]
    {
        toggleLink();
    };
    addAndMakeVisible (link);

    for (int i = 0; i < numKnobs; ++i)
    {
        const auto& row = knobRows[i];
        auto& c = cells[(size_t)i];
        c = std::make_unique<fxui::KnobCell>();
        c->configure (row.caption, row.min, row.max, row.step, row.defaultValue, row.suffix, false);
        c->knob.setExplicitFocusOrder (order++);
        c->knob.onBeforeChange = [this, i]
        {
            beforeEdit ("knob" + juce::String (i));
        };
        c->knob.onValueChange = [this, i]
        {
            knobMoved (i, cell (i).knob.getValue());
        };
        addAndMakeVisible (*c);
    }
    // Puts 2 s at the middle of the Decay knob's travel. On a linear scale the middle would be 5.1
    // s, leaving little room for the short decays.
    cell (2).knob.setSkewFactorFromMidPoint (2.0);
}

// Decodes the words afresh on each call, so an edit starts from what is published now and not from
// what the widgets last showed.
fx2::ReverbState ReverbPage::getReverb() { return decodeReverbWords (controls().published.getReverbWords()); }

bool ReverbPage::isEffectEnabled() { return controls().published.isReverbEnabled(); }

// Gate for the ten sound fields, the type and the presets. The sends and the link use canEdit()
// alone.
bool ReverbPage::canEditSound() { return canEdit() && isEffectEnabled(); }

void ReverbPage::publish (const fx2::ReverbState& s)
{
    controls().published.publishReverb (s);
    changed();
}

// Sets all ten sound fields, the type and the switch, so nothing of the earlier reverb is left. It
// publishes directly because the page's publish() would also call changed().
void ReverbPage::seedEffect()
{
    fx2::ReverbState s;
    s.type = fx2::ReverbType::hall;
    s.decaySeconds = 2.8;
    s.sizePercent = 100;
    s.preDelayMs = 24;
    s.dampingHz = 6000;
    s.bassPercent = 100;
    s.lowCutHz = 120;
    s.highCutHz = 9000;
    s.motionPercent = 35;
    s.widthPercent = 100;
    s.clearWordsPercent = 0;
    s.enabled = true;
    controls().published.publishReverb (s);
}

std::vector<std::uint64_t> ReverbPage::getWords()
{
    const auto words = controls().published.getReverbWords();
    const auto v = readSettings();
    // Each send is clamped to one byte so that it cannot spill into its neighbour. Sends of 10 and
    // 20 with the link on give 10 + 20 * 256 + 65536 = 70666.
    const auto levels = (std::uint64_t)std::clamp (v.reverbSendA, 0, 255) | ((std::uint64_t)std::clamp (v.reverbSendB, 0, 255) << 8)
                        | ((v.reverbSendsLinked ? std::uint64_t { 1 } : 0) << 16);
    return { words[0], words[1], levels };
}

// Takes a vector in the layout of getWords() and ignores one of any other length.
void ReverbPage::setWords (const std::vector<std::uint64_t>& words)
{
    if (words.size() != 3)
        return;
    VoiceFxParameters block;
    // The whole block is read first and published again with two words replaced, so the words of
    // the other effects go back as they were read.
    readPublishedVoiceFx (controls().published, block);
    block.words[VoiceFxParameters::voiceReverb] = words[0];
    block.words[VoiceFxParameters::voiceReverb + 1] = words[1];
    publishVoiceFx (controls().published, block);
    controls().applyReverbSendWord (words);
}

void ReverbPage::resetToDefaults()
{
    if (! canEditSound())
        return;
    fx2::ReverbState s;
    // The default state brings its own switch value, so the current one is put back: a reset
    // changes the sound, not whether the reverb is on. The sends are not touched.
    s.enabled = getReverb().enabled;
    publish (s);
}

void ReverbPage::applyType (int type)
{
    beforeEdit ("type");
    if (type < 0 || type >= numTypes || ! canEditSound())
        return;
    // Starting from the current state keeps the ten knob values; only the character of the space
    // changes.
    auto s = getReverb();
    s.type = (fx2::ReverbType)type;
    publish (s);
}

void ReverbPage::applyPreset (int index)
{
    beforeEdit ("preset" + juce::String (index));
    if (index < 0 || index >= numPresets || ! canEditSound())
        return;
    auto s = getReverb();
    const auto& row = presetRows[index];
    s.type = row.type;
    // Writes through the member pointers, so values[f] lands in the field that knob f + 2 shows.
    // For Ballad, f = 2 sets the pre-delay to 60 ms.
    for (int f = 0; f < 10; ++f)
        s.*soundFields[f] = row.values[f];
    publish (s);
}

void ReverbPage::toggleLink()
{
    if (! canEdit())
        return;
    beforeEdit ("link");
    controls().setReverbSendsLinked (! readSettings().reverbSendsLinked);
    changed();
}

// Common end of all twelve knobs. The sends are handled before the reverb's switch is tested, as
// they are levels and not part of the sound words. Knob 4, for example, writes soundFields[2], the
// pre-delay.
void ReverbPage::knobMoved (int knob, double value)
{
    if (updating || ! canEdit())
        return;
    if (knob < 2)
    {
        controls().setReverbSendLevel (knob, value);
        changed();
        return;
    }
    if (! isEffectEnabled())
        return;
    auto s = getReverb();
    s.*soundFields[knob - 2] = value;
    publish (s);
}

void ReverbPage::refreshControls (bool editable)
{
    // While this is set, knobMoved() drops its calls, so showing a value cannot publish it again
    // or send it back as an edit.
    updating = true;
    const auto v = readSettings();
    const auto s = getReverb();
    // The plot is drawn at full strength only when the effects are on, this page's stage bit is
    // set and no bypass bit is. For a stage bit of 3 the mask tested is 8.
    const bool active = v.effectsOn && (v.stageMask & (1 << descriptor.stageBit)) != 0 && processor().bypassMask.load() == 0;
    plot.show (s, active);
    plot.setEnabled (editable && s.enabled);

    for (int i = 0; i < numTypes; ++i)
    {
        setPrimaryToggle (*types[(size_t)i], (int)s.type == i, {});
        types[(size_t)i]->setEnabled (editable);
    }
    for (int i = 0; i < numPresets; ++i)
    {
        const auto& row = presetRows[i];
        // A preset lights up only while the type and all ten values are exactly equal to its row.
        // The loop ends at the first difference.
        bool match = s.type == row.type;
        for (int f = 0; f < 10 && match; ++f)
            match = s.*soundFields[f] == row.values[f];
        setPrimaryToggle (*presets[(size_t)i], match, {});
        presets[(size_t)i]->setEnabled (editable);
    }

    cell (0).showValue (v.reverbSendA, editable);
    // With the link on, one level serves both sides, so the headphone knob still shows its value
    // but cannot be turned.
    cell (1).showValue (v.reverbSendB, editable && ! v.reverbSendsLinked);
    for (int f = 0; f < 10; ++f)
        cell (f + 2).showValue (s.*soundFields[f], editable);

    setPrimaryToggle (link, v.reverbSendsLinked, v.reverbSendsLinked ? "Levels linked" : "Levels separate");
    link.setEnabled (editable);
    updating = false;
    // The switch can change without a change of size, and then no layout would follow by itself.
    // The comparison with laidOutOn also keeps ordinary refreshes from laying out the page again.
    if (s.enabled != laidOutOn)
        resized();
}

// The language is chosen when the texts are set, so this has to run again after a change of
// language.
void ReverbPage::refreshHelpTexts()
{
    for (int i = 0; i < numKnobs; ++i)
        cell (i).setHelpText (pickText (knobRows[i].help, knobRows[i].helpVi));
    plot.setLegends (pickText ("Middle", "Phần giữa"), pickText ("Bass", "Trầm"), pickText ("Highs", "Cao"));
    link.setTooltip (pickText ("Linked: one level for your headphones and Stream. Separate: set your own.",
                               "Chung: một mức cho tai nghe và Stream. Riêng: chỉnh từng bên."));
    for (auto& b : presets)
        b->setTooltip (pickText ("Changes the space, keeps your levels. Undo goes back.", "Đổi không gian, giữ nguyên mức. Bấm Hoàn tác để quay lại."));
    for (auto& b : types)
        b->setTooltip (pickText ("Changes the space while it plays, without a click.", "Đổi kiểu không gian ngay khi đang hát."));
}

void ReverbPage::refreshColours()
{
    const auto& palette = lookAndFeel.getPalette();
    for (auto& c : cells)
    {
        fxui::styleValueLabel (*c, palette);
    }
    // The plot's cached image has the palette's colours painted into it, so a repaint alone would
    // show the old ones.
    plot.discardCache();
    repaint();
}

void ReverbPage::setAdvanced (bool on)
{
    advanced = on;
    // The bounds stay the same, so the layout has to be asked for directly.
    resized();
}

bool ReverbPage::tick()
{
    const auto v = readSettings();
    const bool live = v.effectsOn && (v.stageMask & (1 << descriptor.stageBit)) != 0 && processor().bypassMask.load() == 0
                      && isAudioRunning();
    // Follows the Stream send, not the headphone one: a send of 10 and a peak of 0.5 give 0.0225.
    // When the reverb is not live both readings go in as zero, and the meters are still updated so
    // that they can fall.
    const double wet = live ? v.reverbSendA * (double)processor().reverbPeak.load() * 0.0045 : 0.0;
    const double duck = live ? (double)processor().reverbReadout.load() : 0.0;
    plot.updateMeters (wet, duck);
    return false;
}

juce::String ReverbPage::getSummary()
{
    return pickText ("Space around the voice, the words stay clear", "Không gian quanh giọng, lời vẫn rõ");
}

juce::String ReverbPage::getStatusText()
{
    return readSettings().reverbSendsLinked ? pickText ("Levels linked", "Mức chung") : pickText ("Levels separate", "Mức riêng");
}

// Splits the row into equal shares and shows the cells it places. A cell is at most 170 wide and
// centred in its share: a share of 200 leaves 15 on each side, a share of 100 gives a cell of 98.
void ReverbPage::layoutRow (juce::Rectangle<int> row, const std::vector<int>& knobs, int knobSize)
{
    const int share = row.getWidth() / std::max (1, (int)knobs.size());
    for (size_t i = 0; i < knobs.size(); ++i)
    {
        auto& c = cell (knobs[i]);
        const int w = std::max (0, share < 173 ? share - 2 : 170);
        c.setKnobSize (knobSize);
        c.setBounds (row.getX() + (int)i * share + (share - w) / 2, row.getY(), w, row.getHeight());
        c.setVisible (true);
    }
}

// Works from the bottom up: knob rows, a small gap, the button rows, and the plot takes what is
// left. With the reverb off, the plot gets the whole page.
void ReverbPage::resized()
{
    auto area = getLocalBounds();
    const bool on = isEffectEnabled();
    laidOutOn = on;
    // All cells are hidden first and layoutRow() shows the ones it is given, so knobs 4 to 11 do
    // not linger after leaving the advanced view.
    for (auto& c : cells)
        c->setVisible (false);
    for (auto& b : types)
        b->setVisible (on);
    for (auto& b : presets)
        b->setVisible (on);
    link.setVisible (on);
    if (! on)
    {
        plot.setBounds (area);
        return;
    }

    if (advanced)
    {
        // The row taken first lies lowest, so the sends and the main sound knobs end up above
        // knobs 6 to 11.
        layoutRow (area.removeFromBottom (std::min (75, area.getHeight())), { 6, 7, 8, 9, 10, 11 }, 40);
        layoutRow (area.removeFromBottom (std::min (75, area.getHeight())), { 0, 1, 2, 3, 4, 5 }, 40);
    }
    else
    {
        layoutRow (area.removeFromBottom (std::min (getWidth() < 640 ? 136 : 123, area.getHeight())), { 0, 1, 2, 3 }, 60);
    }
    area.removeFromBottom (std::min (4, area.getHeight()));

    std::vector<juce::Button*> buttons;
    for (auto& b : types)
        buttons.push_back (b.get());
    for (auto& b : presets)
        buttons.push_back (b.get());
    buttons.push_back (&link);
    const int used = fxui::layoutButtonRows (area, buttons);
    area.removeFromBottom (std::min (used, area.getHeight()));
    plot.setBounds (area);
}
} // namespace rvl
