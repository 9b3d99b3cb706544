// Returns and rack room: one Return strip and a source's send knobs.

#include "ui/main/ReturnStrip.h"

#include "engine/AudioEngine.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/look/UiText.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/MainLayout.h"

#include <cmath>

namespace rvl
{
namespace
{
// Each strip edits one lane through its atomic values and reports the edit through callbacks,
// while refresh() pulls the lane and the host's chain state back into the controls. Values set by
// that pull are sent without notification, so they never look like user edits. A send row works
// the same way on gain words it borrows: a knob or button writes the word, then refreshCell()
// rebuilds the cell from it. The order given to updateReturns() decides which cells show, and both
// resized() and paint() lay out from it.
constexpr int firstReturnChain = 2;
// The text holds non-ASCII characters, so its bytes must go through fromUTF8; the plain
// juce::String constructor takes ASCII.
const juce::String minusInfinity = juce::String::fromUTF8 ("\xe2\x88\x92\xe2\x88\x9e");

// Slot 0 gives "A" and slot 3 gives "D".
juce::String letterOf (int slot) { return juce::String::charToString ((juce::juce_wchar) ('A' + slot)); }

// The true arguments include child components, so typing in a slider's text box also counts as
// holding the slider.
bool isIdleControl (const juce::Component& c) { return ! c.isMouseButtonDown (true) && ! c.hasKeyboardFocus (true); }

void setTooltipIfChanged (juce::SettableTooltipClient& c, const juce::String& text)
{
    if (c.getTooltip() != text)
        c.setTooltip (text);
}
} // namespace

// The negated test also catches NaN, so log10 only sees positive gains. A gain of 0.5 with one
// decimal gives "-6.0 dB".
juce::String sendLevelText (double gain, int decimals)
{
    if (! (gain > 0.0))
        return minusInfinity + " dB";
    return juce::String (20.0 * std::log10 (gain), decimals) + " dB";
}

// Turns a chain snapshot into display text without touching any component. A bypassed effect is
// neither active nor unavailable; one that is not bypassed and is unloaded or faulted makes the
// chain unavailable.
ReturnChainTexts describeReturnChain (const ChainSnapshot& chain, bool headphonesBlocked)
{
    ReturnChainTexts t;
    const auto n = (int)chain.effects.size();
    bool anyActive = false, anyUnavailable = false;
    for (const auto& e : chain.effects)
    {
        anyActive = anyActive || (e.loaded && ! e.bypassed && ! e.faulted);
        anyUnavailable = anyUnavailable || ! (e.bypassed || (e.loaded && ! e.faulted));
    }
    // front() is read only when the chain holds exactly one effect, so an empty chain never
    // reaches it.
    t.summary = n == 0 ? juce::String ("No effects") : n == 1 ? chain.effects.front().name
                                                              : juce::String (n) + " effects";
    // The count covers the whole chain, not just its active effects: three effects with two
    // bypassed read "3 effects", while three bypassed ones read "No active effect".
    t.status = n == 0      ? juce::String ("No effects")
               : anyActive ? (n == 1 ? juce::String ("1 effect") : juce::String (n) + " effects")
                           : juce::String ("No active effect");
    // Only one warning fits, so the first match wins: latency, then an unavailable effect, then
    // blocked headphones. With one working and one faulted effect on a blocked route, the text is
    // "Effect unavailable / silent".
    if (chain.latency > 0)
        t.warning = "Plugin delay / silent";
    else if (anyUnavailable)
        t.warning = "Effect unavailable / silent";
    else if (anyActive && headphonesBlocked)
        t.warning = "Headphones blocked";
    return t;
}

// ReturnStrip -------------------------------------------------------------------------

ReturnStrip::ReturnStrip (ReturnLane& l, int s)
    : lane (l)
    , slot (s)
{
    name.setTitle ("Return name");
    name.setComponentID ("returnName" + juce::String (slot));
    name.setInputRestrictions (48);
    name.setFont (makeUiFont (11.5f, false));
    // Return ends the edit by dropping focus, which in turn fires onFocusLost below.
    name.onReturnKey = [this]
    {
        giveAwayKeyboardFocus();
    };
    name.onTextChange = [this]
    {
        if (onNameChanged)
            onNameChanged();
    };
    // paintOverChildren() draws its own name only while the editor has no focus, so losing focus
    // needs a repaint to bring that drawing back.
    name.onFocusLost = [this]
    {
        repaint();
    };

    onOff.setTitle ("Return on/off");
    onOff.setTooltip ("Stop new sends and let the existing effect tail decay.");
    onOff.setComponentID ("returnOnOff" + juce::String (slot));
    onOff.onClick = [this]
    {
        // Flips the flag in one atomic step. The button's caption and colour are not touched here;
        // refresh() derives them from the lane.
        lane.enabled.fetch_xor (1);
        if (onChange)
            onChange();
    };
    fx.setTitle ("Open Return FX");
    fx.setComponentID ("returnFx" + juce::String (slot));
    fx.onClick = [this]
    {
        if (onOpenFx)
            onOpenFx();
    };
    remove.setTitle ("Remove Return");
    remove.setTooltip ("Remove Return");
    remove.setComponentID ("returnRemove" + juce::String (slot));
    remove.onClick = [this]
    {
        if (onRemove)
            onRemove();
    };
    for (auto* b : { &onOff, &fx, &remove })
        style::set (*b, style::compactText);
    // Added on top of the compact text style that the loop has just set on all three buttons.
    style::set (remove, style::glyph);

    status.setTitle ("Return plugin status");
    status.setComponentID ("returnStatus" + juce::String (slot));
    mixLabel.setTitle ("Return Mix label");
    mixLabel.setText ("Mix", juce::dontSendNotification);
    for (auto* label : { &status, &mixLabel })
    {
        label->setFont (makeUiFont (11.5f, false));
        label->setBorderSize ({});
        // A minimum scale of 1 keeps the label from squeezing its letters when the text is too
        // wide.
        label->setMinimumHorizontalScale (1.0f);
    }

    mixKnob.setTitle ("Return Mix");
    mixKnob.setComponentID ("returnMix" + juce::String (slot));
    mixKnob.setTooltip ("Wet return level. Set the plugin's own Mix to 100% wet to avoid doubling the dry signal.");
    mixKnob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
    mixKnob.setRange (0.0, 100.0, 1.0);
    style::set (mixKnob, style::compactKnob);
    style::set (mixKnob, style::compactReadout);
    mixKnob.setTextBoxStyle (juce::Slider::TextBoxLeft, false, 35, 19);
    mixKnob.setTextValueSuffix ("%");
    // Set before onValueChange exists and without notification, so building the strip writes
    // nothing to the lane.
    mixKnob.setValue (100.0, juce::dontSendNotification);
    setFaderResetValue (mixKnob, 100.0);
    mixKnob.onValueChange = [this]
    {
        // The knob works in percent and the lane in a 0 to 1 level: 75 becomes 0.75. refresh()
        // does the reverse.
        lane.returnLevel.setLevel ((float)(mixKnob.getValue() / 100.0));
        if (onChange)
            onChange();
    };

    // Sets up range, text and default first; the callback is attached only afterwards, so the
    // default of 1.0 is not stored in the lane.
    setUpGainFader (streamFader, "Return Stream");
    streamFader.setComponentID ("returnStream" + juce::String (slot));
    streamFader.onValueChange = [this]
    {
        lane.streamLevel.setLevel ((float)streamFader.getValue());
        if (onChange)
            onChange();
    };
    setUpGainFader (headphonesFader, "Return Headphones");
    headphonesFader.setComponentID ("returnHeadphones" + juce::String (slot));
    headphonesFader.onValueChange = [this]
    {
        lane.headphonesLevel.setLevel ((float)headphonesFader.getValue());
        if (onChange)
            onChange();
    };

    streamMeter.setTitle ("Return Stream wet output");
    streamMeter.setTooltip ("Stereo wet output after Mix and the Stream fader. Before Stream Master.");
    headphonesMeter.setTitle ("Return Headphones wet output");
    headphonesMeter.setTooltip ("Stereo wet output after Mix, the Headphones fader and route guard. Before Headphones protection.");

    // The list names its element type because the members are of different classes and a plain
    // braced list could not deduce a common pointer type.
    for (juce::Component* c : std::initializer_list<juce::Component*> { &name, &onOff, &fx, &remove, &streamFader,
                                                                        &headphonesFader, &mixKnob, &streamMeter,
                                                                        &headphonesMeter, &status, &mixLabel })
        addAndMakeVisible (*c);
}

// Shared set-up for both output faders, which hold linear gain from 0 to 1 and show it as
// decibels.
void ReturnStrip::setUpGainFader (MixerFader& fader, const juce::String& title)
{
    fader.setTitle (title);
    fader.setTooltip (title);
    fader.setSliderStyle (juce::Slider::LinearVertical);
    fader.setRange (0.0, 1.0, 0.001);
    // Puts gain 0.25, about -12 dB, at the middle of the travel, so the quiet range gets half of
    // the fader instead of a quarter.
    fader.setSkewFactorFromMidPoint (0.25);
    style::set (fader, style::compactReadout);
    style::set (fader, style::compactFader);
    fader.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 22);
    fader.textFromValueFunction = [] (double v)
    {
        return gainToDecibelText (v);
    };
    // Text that does not parse returns the present value, so a typing mistake leaves the gain
    // alone. The captured reference is to the fader that stores this function, so both end
    // together.
    fader.valueFromTextFunction = [&fader] (const juce::String& text)
    {
        return decibelTextToGain (text).value_or (fader.getValue());
    };
    fader.setValue (1.0, juce::dontSendNotification);
    setFaderResetValue (fader, 1.0);
    // A slider does not rewrite its text box when its text functions are replaced, so the decibel
    // text is requested here.
    fader.updateText();
}

// For names that come from code and not from typing: onNameChanged does not run, so no project
// edit is noted. The repaint is needed because the unfocused name is drawn by the strip itself.
void ReturnStrip::setNameSilently (const juce::String& text)
{
    name.setText (text, juce::dontSendNotification);
    name.setTooltip (text);
    repaint();
}

// Meant to be called repeatedly: each part compares with what is shown and changes a control only
// on a difference, which avoids needless repaints. The host is asked for the chain on each call,
// but the palette is applied only when dark or light changes.
void ReturnStrip::refresh (bool isDark, const Palette& p, VstHost& host)
{
    // 1. Palette.
    if (paletteChoice != (isDark ? 1 : 0))
    {
        // The choice starts at -1, which matches neither mode, so the first refresh always applies
        // the colours.
        paletteChoice = isDark ? 1 : 0;
        palette = p;
        streamMeter.applyPalette (isDark);
        headphonesMeter.applyPalette (isDark);
        name.setColour (juce::TextEditor::textColourId, p.text);
        // textColourId affects only text entered later, so the text already in the editor has to
        // be recoloured separately.
        name.applyColourToAllText (p.text);
        name.setColour (juce::TextEditor::backgroundColourId, p.field);
        name.setColour (juce::TextEditor::outlineColourId, p.outline);
        name.setColour (juce::TextEditor::focusedOutlineColourId, p.accent);
        repaint();
    }

    // 2. On/Off.
    const bool on = lane.enabled.load() != 0;
    const auto caption = on ? juce::String ("On") : juce::String ("Off");
    // Caption and highlight are checked together because both show the same flag; either one being
    // out of step updates both.
    if (onOff.getButtonText() != caption || style::has (onOff, style::primary) != on)
    {
        onOff.setButtonText (caption);
        style::set (onOff, style::primary, on);
        onOff.repaint();
    }

    // 3-4. The chain.
    const bool blocked = lane.isRouteBlocked();
    // Return chains sit after the first two chain numbers: slot 0 reads chain 2 and slot 3 reads
    // chain 5. If the host gives no snapshot, the previous texts and warning stay.
    ChainSnapshot chain;
    if (host.getChainSnapshot (firstReturnChain + slot, chain))
    {
        const auto texts = describeReturnChain (chain, blocked);
        // One effect's summary is its plug-in's own name, which no table row holds: that tip is
        // worded here, in the language of the moment; the others when they are shown.
        setTooltipIfChanged (fx, chain.effects.size() == 1 ? trWith ("{name} | Open VST3 chain", { { "name", texts.summary } })
                                                           : texts.summary + " | Open VST3 chain");
        if (status.getText() != texts.status)
            status.setText (texts.status, juce::dontSendNotification);
        setTooltipIfChanged (status, texts.summary);
        // A warning takes 22 pixels from the faders, so a change needs a new layout as well as a
        // repaint.
        if (texts.warning != warning)
        {
            warning = texts.warning;
            resized();
            repaint();
        }
    }
    setTooltipIfChanged (name, name.getText());

    // 5. Headphones tooltip.
    setTooltipIfChanged (headphonesFader,
                         blocked ? "Headphones are blocked for this shared chain. Stop and restart audio after separating the app "
                                   "route to clear old effect history. Double-click to reset. Home to reset."
                                 : "Wet playback in headphones. Stream return remains independent. Double-click to reset. Home "
                                   "to reset.");
    // The warning's colour depends on the blocked state even when its text does not change, for
    // example while a delay warning hides the headphones one. This repaint covers that case.
    if (blocked != blockedShown)
    {
        blockedShown = blocked;
        repaint();
    }

    // 6. Controls follow the engine unless the user holds them.
    const auto follow = [] (juce::Slider& s, double value)
    {
        if (isIdleControl (s) && s.getValue() != value)
            s.setValue (value, juce::dontSendNotification);
    };
    follow (streamFader, lane.streamLevel.load().level);
    follow (headphonesFader, lane.headphonesLevel.load().level);
    // The knob moves in whole percent, and a float level times 100 can land just beside one: 0.29
    // comes out slightly under 29. Rounding restores the whole number.
    follow (mixKnob, std::round ((double)lane.returnLevel.load().level * 100.0));
}

// The meters count as active only while audio runs and the lane is both present and not idle. They
// are still updated when inactive, with the time passed in.
void ReturnStrip::updateMeters (bool running, bool stereo, double now)
{
    const bool active = running && lane.present.load() != 0 && lane.idle.load() == 0;
    streamMeter.setLevels (lane.getStreamMeter(), active, stereo, now);
    headphonesMeter.setLevels (lane.getHeadphonesMeter(), active, stereo, now);
}

// Works from the top down: name row, on/off row, Mix row, then the two faders share what is left.
// Must run again when the warning appears or goes, since the fader height depends on it.
void ReturnStrip::resized()
{
    auto content = getLocalBounds().reduced (8, 4);
    auto row1 = content.removeFromTop (22);
    remove.setBounds (row1.removeFromRight (22));
    row1.removeFromRight (4);
    fx.setBounds (row1.removeFromRight (32));
    row1.removeFromRight (4);
    name.setBounds (row1);

    content.removeFromTop (3);
    auto row2 = content.removeFromTop (18);
    onOff.setBounds (row2.removeFromLeft (40));
    row2.removeFromLeft (5);
    status.setBounds (row2);

    content.removeFromTop (3);
    auto row3 = content.removeFromTop (26);
    mixLabel.setBounds (row3.removeFromLeft (23));
    row3.removeFromLeft (4);
    mixKnob.setBounds (row3.removeFromLeft (juce::jmin (63, row3.getWidth())));

    // With enough height the knob ends at 76, so the faders start at 98; the 22 pixels between
    // hold their captions. In a strip 300 high the faders get 194 pixels, or 172 with a warning.
    // The lower limit of 1 keeps a very short strip from giving a negative height.
    const int top = mixKnob.getBottom() + 22;
    const int height = juce::jmax (1, getHeight() - top - 8 - (warning.isNotEmpty() ? 22 : 0));
    // The right fader takes the rest of the width, so an odd pixel is not lost: a width of 177
    // gives 80 and 81.
    const int left = juce::jmax (0, getWidth() - 16) / 2;
    streamFader.setBounds (8, top, left, height);
    headphonesFader.setBounds (8 + left, top, juce::jmax (0, getWidth() - 16 - left), height);
    for (auto [fader, meter] : { std::pair { &streamFader, &streamMeter }, std::pair { &headphonesFader, &headphonesMeter } })
    {
        // The track position comes from the fader's current size, so the fader must have its
        // bounds before its meter is placed.
        const auto track = getLookAndFeel().getSliderLayout (*fader).sliderBounds;
        meter->setBounds (meterBesideFader (fader->getBounds(), track));
    }
}

void ReturnStrip::paint (juce::Graphics& g)
{
    fillSectionCard (g, getLocalBounds(), palette);
    // Captions are placed from the fader bounds and drawn in the gap that resized() leaves above
    // them.
    for (auto [fader, text] : { std::pair { &streamFader, "Stream" }, std::pair { &headphonesFader, "Headphones" } })
        drawUiText (g, text, { fader->getX(), fader->getY() - 18, fader->getWidth(), 18 }, 11.5f, palette.text, false,
                    juce::Justification::centred);
    // The text starts 26 pixels above the bottom edge, while resized() ends the faders 30 above it
    // when a warning is set, so the two stay 4 pixels apart. A blocked route colours whichever
    // warning is shown.
    if (warning.isNotEmpty())
        drawUiText (g, warning, { 8, getHeight() - 26, getWidth() - 16, 18 }, 11.5f,
                    lane.isRouteBlocked() ? palette.danger : palette.text, false, juce::Justification::centred);
}

// Runs after the children are painted, so it can cover the name editor. With focus it draws
// nothing, leaving the real text and caret visible for editing.
void ReturnStrip::paintOverChildren (juce::Graphics& g)
{
    if (name.hasKeyboardFocus (true))
        return;
    // The unfocused name is drawn translated and shortened over the editor.
    const auto area = name.getBounds().reduced (2);
    g.setColour (palette.field);
    g.fillRect (area);
    drawUiText (g, name.getText(), area.reduced (6, 2), 11.5f, palette.text, false, juce::Justification::centredLeft);
}

// SourceSendKnobs ---------------------------------------------------------------------

SourceSendKnobs::SourceSendKnobs (const juce::String& source, std::array<GainWord*, 4> words)
    : sourceName (source)
    , sends (words)
{
    setTitle (source + " sends");
    for (int k = 0; k < 4; ++k)
    {
        auto& cell = cells[(size_t)k];
        auto& knob = cell.knob;
        knob.setComponentID (source + "Send" + juce::String (k));
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        knob.setRange (0.0, 1.0, 0.0001);
        // Half of the turn covers gains up to 0.25, about -12 dB, as on the strip's faders.
        knob.setSkewFactorFromMidPoint (0.25);
        style::set (knob, style::compactKnob);
        knob.setDoubleClickReturnValue (true, 0.0);
        knob.setWantsKeyboardFocus (true);
        knob.textFromValueFunction = [] (double v)
        {
            return sendLevelText (v, 1);
        };
        // Stores the gain first, so that onChange listeners and refreshCell() both read the new
        // word. The knob is usually held at this moment, and refreshCell() then leaves its
        // position alone.
        knob.onValueChange = [this, k]
        {
            storeGain (*sends[(size_t)k], (float)cells[(size_t)k].knob.getValue());
            if (onChange)
                onChange();
            refreshCell (k);
        };
        auto& button = cell.button;
        button.setComponentID (source + "SendOn" + juce::String (k));
        button.setButtonText (letterOf (k));
        style::set (button, style::compactText);
        button.setWantsKeyboardFocus (true);
        button.onClick = [this, k]
        {
            // Flips only the mute bit, so the gain in the same word survives and returns when the
            // send is switched on again.
            sends[(size_t)k]->fetch_xor (gainWordMuteBit);
            if (onChange)
                onChange();
            refreshCell (k);
        };
        addChildComponent (knob);
        addChildComponent (button);
    }
}

// Takes the current order, names and colours on every tick. refreshCell() runs for each shown
// slot, so gains changed elsewhere also reach the row; layout and full repaint wait for a real
// change.
void SourceSendKnobs::updateReturns (const std::vector<int>& newOrder, const std::array<juce::String, 4>& names,
                                     bool enabled, const Palette& p)
{
    const bool orderChanged = newOrder != order;
    // Only these two colours are compared because paint() uses no others from the palette.
    const bool coloursChanged = p.text != palette.text || p.mutedText != palette.mutedText;
    if (orderChanged)
        order = newOrder;
    palette = p;
    setEnabled (enabled);
    // The row itself every tick (the media panels hide it when they take it in), its cells
    // only when the order changed: the tick runs 30 times a second for every row.
    setVisible (! order.empty());
    // The flag forces one visibility pass on the first call, even when the first order equals the
    // empty one the row starts with.
    const bool placeCells = orderChanged || ! cellsPlaced;
    cellsPlaced = true;
    for (int k = 0; k < 4; ++k)
    {
        auto& cell = cells[(size_t)k];
        const bool shown = std::find (order.begin(), order.end(), k) != order.end();
        if (placeCells)
        {
            cell.knob.setVisible (shown);
            cell.button.setVisible (shown);
        }
        // Only a shown cell words its Return's name; a hidden one takes it when it shows.
        if (shown)
        {
            cell.returnName = names[(size_t)k];
            refreshCell (k);
        }
    }
    // Positions depend on a slot's place in the order, so a new order needs a new layout even when
    // the row keeps its size.
    if (orderChanged)
        resized();
    if (orderChanged || coloursChanged)
        repaint();
}

// Brings one cell in line with its gain word. The knob is checked first, and the costly titles and
// translated tips are rebuilt only if gain, mute, name or language differ from what was last
// shown.
void SourceSendKnobs::refreshCell (int k)
{
    auto& cell = cells[(size_t)k];
    const auto word = sends[(size_t)k]->load();
    const auto gain = gainOf (word);
    const bool off = isGainMuted (word);
    if (isIdleControl (cell.knob) && cell.knob.getValue() != (double)gain)
        cell.knob.setValue (gain, juce::dontSendNotification);
    const bool vietnamese = vietnameseUi().load();
    // The language is part of the comparison because the tips below are stored already translated;
    // without it they would stay in the old language after a switch.
    if (cell.cached && gain == cell.shownGain && off == cell.shownOff && cell.returnName == cell.shownName
        && vietnamese == cell.shownVietnamese)
        return;
    const bool levelChanged = ! cell.cached || gain != cell.shownGain || off != cell.shownOff;
    cell.cached = true;
    cell.shownGain = gain;
    cell.shownOff = off;
    cell.shownName = cell.returnName;
    cell.shownVietnamese = vietnamese;

    const auto p = sourceName + " to " + cell.returnName;
    cell.knob.setTitle (p + " send level");
    cell.button.setTitle (p + " send on/off");
    // The tips are translated here, in the language of the moment: the Return's name, which
    // the user may change, sits inside their first sentence, where the translation at display
    // finds no key.
    const auto send = trWith ("{source} to {return}", { { "source", tr (sourceName) }, { "return", cell.returnName } });
    cell.knob.setTooltip (trWith (off ? "{send}: {level}; gain {gain} (send off; level retained). Double-click or Home: silent."
                                      : "{send}: {level}; gain {gain} (send on). Double-click or Home: silent.",
                                  { { "send", send }, { "level", sendLevelText (gain, 6) }, { "gain", juce::String (gain, 6) } }));
    cell.button.setTooltip (trWith (off ? "{send}: off. Toggle without changing the saved gain." : "{send}: on. Toggle without changing the saved gain.",
                                    { { "send", send } }));
    cell.button.setToggleState (! off, juce::dontSendNotification);
    // The highlight needs both an open send and a gain above zero. A send that is on at gain 0 has
    // its toggle set but is not highlighted.
    const bool primary = ! off && gain > 0.0f;
    if (style::has (cell.button, style::primary) != primary)
    {
        style::set (cell.button, style::primary, primary);
        cell.button.repaint();
    }
    // The level text is drawn by the row, not by the knob, so the row must repaint it. The area
    // starts 32 pixels below the knob's top, where paint() writes, and extends a full row width to
    // each side of the knob's left edge, which covers the text wherever the cell sits.
    if (levelChanged)
    {
        const auto b = cell.knob.getBounds();
        repaint (b.getX() - getWidth(), b.getY() + 32, getWidth() * 2, 12);
    }
}

// A single Return uses the full width; otherwise cells fill two columns in rows 44 pixels high.
// With the order 0, 2, 3, slot 3 goes to the left column at y 44.
void SourceSendKnobs::resized()
{
    const int columns = order.size() == 1 ? 1 : 2;
    const int w = getWidth() / columns;
    for (size_t n = 0; n < order.size(); ++n)
    {
        auto& cell = cells[(size_t)order[n]];
        const int x = (int)(n % (size_t)columns) * w, y = (int)(n / (size_t)columns) * 44;
        // Button and knob form a group from 28 pixels left of the cell's middle to 29 right of it,
        // so the pair looks centred.
        cell.knob.setBounds (x + w / 2 - 5, y, 34, 34);
        cell.button.setBounds (x + w / 2 - 28, y + 7, 20, 20);
    }
}

// Draws only the level texts. Its column and row sums must match those in resized(), or the texts
// drift away from their knobs.
void SourceSendKnobs::paint (juce::Graphics& g)
{
    const int columns = order.size() == 1 ? 1 : 2;
    const int w = getWidth() / columns;
    for (size_t n = 0; n < order.size(); ++n)
    {
        const auto word = sends[(size_t)order[n]]->load();
        const bool off = isGainMuted (word);
        const auto level = sendLevelText (gainOf (word), 1);
        const int x = (int)(n % (size_t)columns) * w, y = (int)(n / (size_t)columns) * 44;
        g.setColour (off ? palette.mutedText : palette.text);
        g.setFont (makeUiFont (10.5f, false));
        // A muted send keeps its level on view, for example "Off / -6.0 dB", to show what
        // switching it on will bring back.
        g.drawText (off ? "Off / " + level : level, x, y + 32, w, 12, juce::Justification::centred, true);
    }
}
} // namespace rvl
