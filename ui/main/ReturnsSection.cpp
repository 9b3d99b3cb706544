#include "ui/main/ReturnsSection.h"

#include "engine/AudioEngine.h"
#include "storage/ProjectDocument.h"
#include "ui/look/ConfirmDialog.h"
#include "ui/look/LiveMode.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/look/UiText.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/EmbeddedRack.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainLayout.h"
#include "ui/main/MainProjectState.h"
#include "ui/rack/VstRackPanel.h"

#include <cmath>

// A removed Return keeps its chain until its lane has faded: the chain is cleared on a
// later tick, and the slot stays taken until then, so no tail is cut off.

namespace rvl
{
namespace
{
constexpr int firstReturnChain = 2;
constexpr int sourceVocal = 0, sourceBgm = 5, sourceSounds = 6;
const juce::String minusInfinity = juce::String::fromUTF8 ("\xe2\x88\x92\xe2\x88\x9e");

juce::String letterOf (int slot) { return juce::String::charToString ((juce::juce_wchar) ('A' + slot)); }

bool isIdleControl (const juce::Component& c) { return ! c.isMouseButtonDown (true) && ! c.hasKeyboardFocus (true); }

void setTooltipIfChanged (juce::SettableTooltipClient& c, const juce::String& text)
{
    if (c.getTooltip() != text)
        c.setTooltip (text);
}

bool wordIsLive (std::uint64_t word) { return gainOf (word) > 0.0f || isGainMuted (word); }
} // namespace

juce::String sendLevelText (double gain, int decimals)
{
    if (! (gain > 0.0))
        return minusInfinity + " dB";
    return juce::String (20.0 * std::log10 (gain), decimals) + " dB";
}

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
    t.summary = n == 0 ? juce::String ("No effects") : n == 1 ? chain.effects.front().name
                                                              : juce::String (n) + " effects";
    t.status = n == 0      ? juce::String ("No effects")
               : anyActive ? (n == 1 ? juce::String ("1 effect") : juce::String (n) + " effects")
                           : juce::String ("No active effect");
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
    name.onReturnKey = [this]
    {
        giveAwayKeyboardFocus();
    };
    name.onTextChange = [this]
    {
        if (onNameChanged)
            onNameChanged();
    };
    name.onFocusLost = [this]
    {
        repaint();
    };

    onOff.setTitle ("Return on/off");
    onOff.setTooltip ("Stop new sends and let the existing effect tail decay.");
    onOff.setComponentID ("returnOnOff" + juce::String (slot));
    onOff.onClick = [this]
    {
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
    style::set (remove, style::glyph);

    status.setTitle ("Return plugin status");
    status.setComponentID ("returnStatus" + juce::String (slot));
    mixLabel.setTitle ("Return Mix label");
    mixLabel.setText ("Mix", juce::dontSendNotification);
    for (auto* label : { &status, &mixLabel })
    {
        label->setFont (makeUiFont (11.5f, false));
        label->setBorderSize ({});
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
    mixKnob.setValue (100.0, juce::dontSendNotification);
    setFaderResetValue (mixKnob, 100.0);
    mixKnob.onValueChange = [this]
    {
        lane.returnLevel.setLevel ((float)(mixKnob.getValue() / 100.0));
        if (onChange)
            onChange();
    };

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

    for (juce::Component* c : std::initializer_list<juce::Component*> { &name, &onOff, &fx, &remove, &streamFader,
                                                                        &headphonesFader, &mixKnob, &streamMeter,
                                                                        &headphonesMeter, &status, &mixLabel })
        addAndMakeVisible (*c);
}

void ReturnStrip::setUpGainFader (MixerFader& fader, const juce::String& title)
{
    fader.setTitle (title);
    fader.setTooltip (title);
    fader.setSliderStyle (juce::Slider::LinearVertical);
    fader.setRange (0.0, 1.0, 0.001);
    fader.setSkewFactorFromMidPoint (0.25);
    style::set (fader, style::compactReadout);
    style::set (fader, style::compactFader);
    fader.setTextBoxStyle (juce::Slider::TextBoxBelow, false, 60, 22);
    fader.textFromValueFunction = [] (double v)
    {
        return gainToDecibelText (v);
    };
    fader.valueFromTextFunction = [&fader] (const juce::String& text)
    {
        return decibelTextToGain (text).value_or (fader.getValue());
    };
    fader.setValue (1.0, juce::dontSendNotification);
    setFaderResetValue (fader, 1.0);
    fader.updateText();
}

void ReturnStrip::setNameSilently (const juce::String& text)
{
    name.setText (text, juce::dontSendNotification);
    name.setTooltip (text);
    repaint();
}

void ReturnStrip::refresh (bool isDark, const Palette& p, VstHost& host)
{
    // 1. Palette.
    if (paletteChoice != (isDark ? 1 : 0))
    {
        paletteChoice = isDark ? 1 : 0;
        palette = p;
        streamMeter.applyPalette (isDark);
        headphonesMeter.applyPalette (isDark);
        name.setColour (juce::TextEditor::textColourId, p.text);
        name.applyColourToAllText (p.text);
        name.setColour (juce::TextEditor::backgroundColourId, p.field);
        name.setColour (juce::TextEditor::outlineColourId, p.outline);
        name.setColour (juce::TextEditor::focusedOutlineColourId, p.accent);
        repaint();
    }

    // 2. On/Off.
    const bool on = lane.enabled.load() != 0;
    const auto caption = on ? juce::String ("On") : juce::String ("Off");
    if (onOff.getButtonText() != caption || style::has (onOff, style::primary) != on)
    {
        onOff.setButtonText (caption);
        style::set (onOff, style::primary, on);
        onOff.repaint();
    }

    // 3-4. The chain.
    const bool blocked = lane.isRouteBlocked();
    ChainSnapshot chain;
    if (host.getChainSnapshot (firstReturnChain + slot, chain))
    {
        const auto texts = describeReturnChain (chain, blocked);
        setTooltipIfChanged (fx, texts.summary + " | Open VST3 chain");
        if (status.getText() != texts.status)
            status.setText (texts.status, juce::dontSendNotification);
        setTooltipIfChanged (status, texts.summary);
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
    follow (mixKnob, std::round ((double)lane.returnLevel.load().level * 100.0));
}

void ReturnStrip::updateMeters (bool running, bool stereo, double now)
{
    const bool active = running && lane.present.load() != 0 && lane.idle.load() == 0;
    streamMeter.setLevels (lane.getStreamMeter(), active, stereo, now);
    headphonesMeter.setLevels (lane.getHeadphonesMeter(), active, stereo, now);
}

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

    const int top = mixKnob.getBottom() + 22;
    const int height = juce::jmax (1, getHeight() - top - 8 - (warning.isNotEmpty() ? 22 : 0));
    const int left = juce::jmax (0, getWidth() - 16) / 2;
    streamFader.setBounds (8, top, left, height);
    headphonesFader.setBounds (8 + left, top, juce::jmax (0, getWidth() - 16 - left), height);
    for (auto [fader, meter] : { std::pair { &streamFader, &streamMeter }, std::pair { &headphonesFader, &headphonesMeter } })
    {
        const auto track = getLookAndFeel().getSliderLayout (*fader).sliderBounds;
        meter->setBounds (meterBesideFader (fader->getBounds(), track));
    }
}

void ReturnStrip::paint (juce::Graphics& g)
{
    fillSectionCard (g, getLocalBounds(), palette);
    for (auto [fader, text] : { std::pair { &streamFader, "Stream" }, std::pair { &headphonesFader, "Headphones" } })
        drawUiText (g, text, { fader->getX(), fader->getY() - 18, fader->getWidth(), 18 }, 11.5f, palette.text, false,
                    juce::Justification::centred);
    if (warning.isNotEmpty())
        drawUiText (g, warning, { 8, getHeight() - 26, getWidth() - 16, 18 }, 11.5f,
                    lane.isRouteBlocked() ? palette.danger : palette.text, false, juce::Justification::centred);
}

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
        knob.setSkewFactorFromMidPoint (0.25);
        style::set (knob, style::compactKnob);
        knob.setDoubleClickReturnValue (true, 0.0);
        knob.setWantsKeyboardFocus (true);
        knob.textFromValueFunction = [] (double v)
        {
            return sendLevelText (v, 1);
        };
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
            sends[(size_t)k]->fetch_xor (gainWordMuteBit);
            if (onChange)
                onChange();
            refreshCell (k);
        };
        addChildComponent (knob);
        addChildComponent (button);
    }
}

void SourceSendKnobs::updateReturns (const std::vector<int>& newOrder, const std::array<juce::String, 4>& names,
                                     bool enabled, const Palette& p)
{
    const bool orderChanged = newOrder != order;
    const bool coloursChanged = p.text != palette.text || p.mutedText != palette.mutedText;
    if (orderChanged)
        order = newOrder;
    palette = p;
    setEnabled (enabled);
    setVisible (! order.empty());
    for (int k = 0; k < 4; ++k)
    {
        auto& cell = cells[(size_t)k];
        const bool shown = std::find (order.begin(), order.end(), k) != order.end();
        cell.knob.setVisible (shown);
        cell.button.setVisible (shown);
        cell.returnName = names[(size_t)k];
        if (shown)
            refreshCell (k);
    }
    if (orderChanged)
        resized();
    if (orderChanged || coloursChanged)
        repaint();
}

void SourceSendKnobs::refreshCell (int k)
{
    auto& cell = cells[(size_t)k];
    const auto word = sends[(size_t)k]->load();
    const auto gain = gainOf (word);
    const bool off = isGainMuted (word);
    if (isIdleControl (cell.knob) && cell.knob.getValue() != (double)gain)
        cell.knob.setValue (gain, juce::dontSendNotification);
    if (cell.cached && gain == cell.shownGain && off == cell.shownOff && cell.returnName == cell.shownName)
        return;
    const bool levelChanged = ! cell.cached || gain != cell.shownGain || off != cell.shownOff;
    cell.cached = true;
    cell.shownGain = gain;
    cell.shownOff = off;
    cell.shownName = cell.returnName;

    const auto p = sourceName + " to " + cell.returnName;
    cell.knob.setTitle (p + " send level");
    cell.knob.setTooltip (p + ": " + sendLevelText (gain, 6) + "; gain " + juce::String (gain, 6)
                          + (off ? " (send off; level retained)" : " (send on)") + ". Double-click or Home: silent.");
    cell.button.setTitle (p + " send on/off");
    cell.button.setTooltip (p + (off ? ": off" : ": on") + ". Toggle without changing the saved gain.");
    cell.button.setToggleState (! off, juce::dontSendNotification);
    const bool primary = ! off && gain > 0.0f;
    if (style::has (cell.button, style::primary) != primary)
    {
        style::set (cell.button, style::primary, primary);
        cell.button.repaint();
    }
    if (levelChanged)
    {
        const auto b = cell.knob.getBounds();
        repaint (b.getX() - getWidth(), b.getY() + 32, getWidth() * 2, 12);
    }
}

void SourceSendKnobs::resized()
{
    const int columns = order.size() == 1 ? 1 : 2;
    const int w = getWidth() / columns;
    for (size_t n = 0; n < order.size(); ++n)
    {
        auto& cell = cells[(size_t)order[n]];
        const int x = (int)(n % (size_t)columns) * w, y = (int)(n / (size_t)columns) * 44;
        cell.knob.setBounds (x + w / 2 - 5, y, 34, 34);
        cell.button.setBounds (x + w / 2 - 28, y + 7, 20, 20);
    }
}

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
        g.drawText (off ? "Off / " + level : level, x, y + 32, w, 12, juce::Justification::centred, true);
    }
}

// ReturnsSection ----------------------------------------------------------------------

ReturnsSection::ReturnsSection (MainComponent& owner)
    : main (owner)
{
    auto& c = *main.controls;
    auto* engine = main.engine;
    c.returnsViewport.setTitle ("Shared FX Returns horizontal strip");
    c.returnsViewport.setScrollBarsShown (false, false);
    for (int i = 0; i < numSlots; ++i)
    {
        strips[(size_t)i] = std::make_unique<ReturnStrip> (engine->getReturnLane (i), i);
        auto& strip = *strips[(size_t)i];
        strip.setComponentID ("returnStrip" + juce::String (i));
        strip.onChange = [this]
        {
            changed();
        };
        strip.onNameChanged = [this, i]
        {
            settings[(size_t)i].name = strips[(size_t)i]->name.getText();
            changed();
            if (main.embeddedRack != nullptr)
                main.embeddedRack->refresh();
        };
        strip.onOpenFx = [this, i]
        {
            openFx (i);
        };
        strip.onRemove = [this, i]
        {
            askToRemove (i);
        };
        c.returnsCanvas.addChildComponent (strip);
    }
    c.addReturn.onClick = [this]
    {
        add();
        if (order.empty())
            return;
        // Every enclosing viewport scrolls just enough to show the newest strip.
        auto& newest = *strips[(size_t)order.back()];
        for (auto* p = newest.getParentComponent(); p != nullptr; p = p->getParentComponent())
            if (auto* viewport = dynamic_cast<juce::Viewport*> (p))
                if (auto* viewed = viewport->getViewedComponent())
                {
                    const auto b = viewed->getLocalArea (&newest, newest.getLocalBounds());
                    const auto view = viewport->getViewArea();
                    auto x = view.getX();
                    if (b.getRight() > view.getRight())
                        x = b.getRight() - view.getWidth();
                    if (b.getX() < x)
                        x = b.getX();
                    viewport->setViewPosition (x, view.getY());
                }
    };

    const std::pair<int, const char*> sources[] = { { sourceVocal, "Vocal" }, { sourceBgm, "BGM" }, { sourceSounds, "Sound FX" } };
    for (size_t r = 0; r < 3; ++r)
    {
        const auto [source, name] = sources[r];
        std::array<GainWord*, 4> words {};
        for (int i = 0; i < numSlots; ++i)
            words[(size_t)i] = &getSendControl (i, source);
        rows[r] = std::make_unique<SourceSendKnobs> (name, words);
        rows[r]->setComponentID (juce::String (name).removeCharacters (" ") + "Sends");
        rows[r]->onChange = [this]
        {
            changed();
        };
        c.mixerCanvas.addChildComponent (*rows[r]);
    }

    auto& legacy = c.legacySendsLabel;
    legacy.setComponentID ("legacySends");
    legacy.setTitle ("Legacy app Return sends compatibility");
    legacy.setFont (makeUiFont (11.5f, false));
    legacy.setText ("Legacy app sends retained", juce::dontSendNotification);
    legacy.setTooltip ("Saved per-app sends remain before Insert FX, with their original gain and on/off state. Application "
                       "FX edits only the Insert chain; no app Send knobs are added.");
}

ReturnsSection::~ReturnsSection()
{
    for (auto& row : rows)
        if (row != nullptr && row->getParentComponent() != nullptr)
            row->getParentComponent()->removeChildComponent (row.get());
}

juce::Label& ReturnsSection::getLegacyLabel() { return main.controls->legacySendsLabel; }

GainWord& ReturnsSection::getSendControl (int slot, int source) const
{
    auto& lane = main.engine->getReturnLane (slot);
    if (source >= 1 && source <= 4)
        return lane.appSend[(size_t)(source - 1)].getWord();
    if (source == sourceBgm)
        return lane.musicSend.getWord();
    if (source == sourceSounds)
        return lane.padsSend.getWord();
    return lane.vocalSend.getWord();
}

bool ReturnsSection::isBlocked() const { return main.projectPending || main.status.busy; }

bool ReturnsSection::isReusable (int slot) const
{
    auto& lane = main.engine->getReturnLane (slot);
    const bool running = main.audioRunning || runningForTest;
    return lane.present.load() == 0 && (! running || lane.idle.load() != 0);
}

void ReturnsSection::changed() { main.noteProjectEdit(); }

void ReturnsSection::layOutWindow()
{
    main.activeReturns = (int)order.size();
    if (main.onPreferredSizeMayHaveChanged)
        main.onPreferredSizeMayHaveChanged();
    main.resized();
    main.repaint();
}

void ReturnsSection::add()
{
    if (main.engine == nullptr || isBlocked())
        return;
    int slot = -1;
    for (int i = 0; i < numSlots && slot < 0; ++i)
        if (isReusable (i))
            slot = i;
    if (slot < 0)
    {
        main.setStatusMessage ("Four Returns are available. Wait for a removed Return to fade before adding another.");
        return;
    }
    if (const auto cleared = main.engine->getVstHost().clearChain (firstReturnChain + slot); cleared.failed())
    {
        main.setStatusMessage (cleared.getErrorMessage());
        return;
    }
    pendingClear[(size_t)slot] = false;
    auto& lane = main.engine->getReturnLane (slot);
    if (! lane.tryAdd (! (main.audioRunning || runningForTest)))
        return;

    settings[(size_t)slot] = {};
    settings[(size_t)slot].name = "Return " + letterOf (slot);
    auto& strip = *strips[(size_t)slot];
    strip.setNameSilently (settings[(size_t)slot].name);
    strip.setVisible (true);
    order.push_back (slot);
    changed();
    refresh();
    layOutWindow();
}

void ReturnsSection::askToRemove (int slot)
{
    ConfirmRequest request { "Remove FX Return?", "The Return and its plugin chain will be removed from this project.", "Remove", {}, "Cancel" };
    showConfirmDialog (main, request,
                       [safe = juce::Component::SafePointer<MainComponent> (&main), slot] (int result)
                       {
                           if (safe != nullptr && safe->returnsSection != nullptr)
                               safe->returnsSection->remove (slot, result);
                       });
}

void ReturnsSection::remove (int slot, int answer)
{
    if (answer != 1 || main.projectPending || slot < 0 || slot >= numSlots)
        return;
    if (std::find (order.begin(), order.end(), slot) == order.end())
        return;
    if (liveModeFlag().load())
    {
        main.setStatusMessage ("Locked while Live is on. Turn Live off first.");
        return;
    }
    auto* rack = main.embeddedRack.get();
    const bool shown = rack != nullptr && rack->getSelectedReturn() == slot;
    if (shown && rack->getRack() != nullptr)
        rack->getRack()->dismissWindows();

    // The chain stays until the lane's output has faded.
    main.engine->getReturnLane (slot).remove();
    pendingClear[(size_t)slot] = true;
    order.erase (std::find (order.begin(), order.end(), slot));
    strips[(size_t)slot]->setVisible (false);

    if (shown)
    {
        int next = EmbeddedRack::none;
        for (int s : order)
            if (s > slot)
            {
                next = s;
                break;
            }
        if (next == EmbeddedRack::none && ! order.empty())
            next = order.back();
        if (next != EmbeddedRack::none)
            rack->showReturnChain (next);
        else
            rack->showVocal();
    }
    changed();
    layOutWindow();
}

void ReturnsSection::finishRemovals()
{
    if (isBlocked())
        return;
    for (int i = 0; i < numSlots; ++i)
        if (pendingClear[(size_t)i] && isReusable (i)
            && main.engine->getVstHost().clearChain (firstReturnChain + i).wasOk())
            pendingClear[(size_t)i] = false;
}

bool ReturnsSection::hasLegacyAppSends (int slot) const
{
    for (const auto& send : settings[(size_t)(slot & 3)].sends)
        if (send.gain > 0.0f || ! send.on)
            return true;
    auto& lane = main.engine->getReturnLane (slot);
    for (auto& send : lane.appSend)
        if (wordIsLive (send.getWord().load()))
            return true;
    return false;
}

bool ReturnsSection::remembersAppSend (const juce::String& path) const
{
    if (path.isEmpty())
        return false;
    for (int slot : order)
        for (const auto& send : settings[(size_t)slot].sends)
            if (send.path == path && (send.gain > 0.0f || ! send.on))
                return true;
    return false;
}

void ReturnsSection::refresh()
{
    if (main.engine == nullptr || main.designPreview)
        return;
    const bool enabled = ! isBlocked();
    std::array<juce::String, 4> names;
    for (int i = 0; i < numSlots; ++i)
        names[(size_t)i] = settings[(size_t)i].name;
    const auto& p = main.palette();
    for (auto& row : rows)
        row->updateReturns (order, names, enabled, p);

    auto& legacy = getLegacyLabel();
    bool legacyShown = false;
    for (int slot : order)
        legacyShown = legacyShown || hasLegacyAppSends (slot);
    // Set only on a change: setColour looks its property name up in the string pool.
    if (legacyColour != p.mutedText)
    {
        legacyColour = p.mutedText;
        legacy.setColour (juce::Label::textColourId, p.mutedText);
    }
    if (legacy.isVisible() != legacyShown)
    {
        legacy.setVisible (legacyShown);
        if (main.controls->mainViewport.getParentComponent() != nullptr)
            main.resized();
    }

    finishRemovals();

    main.controls->addReturn.setEnabled (enabled && order.size() < (size_t)numSlots);
    if (main.embeddedRack != nullptr)
        main.embeddedRack->refresh();

    bool anyBusy = false;
    if (auto* apps = main.capturedApps.get())
        for (int k = 0; k < CapturedAppsSection::numSlots; ++k)
            anyBusy = anyBusy || apps->isBusy (k);
    auto& host = main.engine->getVstHost();
    for (int slot : order)
    {
        auto& strip = *strips[(size_t)slot];
        strip.setEnabled (enabled && ! anyBusy);
        strip.refresh (main.dark, p, host);
    }
}

void ReturnsSection::apply (const ProjectDocument& document)
{
    order.clear();
    pendingClear.fill (false);
    const auto count = (int)document.sharedReturns.size();
    for (int j = 0; j < numSlots; ++j)
    {
        strips[(size_t)j]->setVisible (j < count);
        settings[(size_t)j] = j < count ? document.sharedReturns[(size_t)j] : SharedReturnSettings {};
        if (j < count)
        {
            order.push_back (j);
            strips[(size_t)j]->setNameSilently (settings[(size_t)j].name);
        }
    }
    if (auto* apps = main.capturedApps.get())
        for (int k = 0; k < CapturedAppsSection::numSlots; ++k)
            applyAppSends (k, apps->getSlots()[(size_t)k]);
    refresh();
    layOutWindow();
}

void ReturnsSection::applyAppSends (int k, const MusicApplication& application)
{
    if (k < 0 || k >= CapturedAppsSection::numSlots)
        return;
    for (int slot : order)
    {
        const ReturnAppSend* entry = nullptr;
        for (const auto& send : settings[(size_t)slot].sends)
            if (application.executablePath.isNotEmpty() && send.path == application.executablePath)
                entry = &send;
        auto& word = main.engine->getReturnLane (slot).appSend[(size_t)k].getWord();
        storeGain (word, entry != nullptr ? entry->gain : 0.0f);
        if (entry != nullptr && ! entry->on)
            word.fetch_or (gainWordMuteBit);
        else
            word.fetch_and (~gainWordMuteBit);
    }
}

void ReturnsSection::rememberAppSends (int k, const juce::String& path)
{
    if (path.isEmpty() || k < 0 || k >= CapturedAppsSection::numSlots)
        return;
    for (int slot : order)
    {
        const auto word = main.engine->getReturnLane (slot).appSend[(size_t)k].getWord().load();
        auto& sends = settings[(size_t)slot].sends;
        auto it = std::find_if (sends.begin(), sends.end(), [&] (const ReturnAppSend& s)
                                {
                                    return s.path == path;
                                });
        if (it != sends.end())
            *it = { path, gainOf (word), ! isGainMuted (word) };
        else if (wordIsLive (word) && sends.size() < (size_t)SharedReturnSettings::maxSends)
            sends.push_back ({ path, gainOf (word), ! isGainMuted (word) });
    }
}

juce::Result ReturnsSection::capture (ProjectDocument& document)
{
    document.sharedReturns.clear();
    auto& host = main.engine->getVstHost();
    for (int slot : order)
    {
        auto& lane = main.engine->getReturnLane (slot);
        auto record = settings[(size_t)slot];
        record.enabled = lane.enabled.load() != 0;
        record.mix = lane.returnLevel.load().level;
        record.vocal = lane.vocalSend.load().level;
        record.stream = lane.streamLevel.load().level;
        record.headphones = lane.headphonesLevel.load().level;
        record.bgm = lane.musicSend.load().level;
        record.sounds = lane.padsSend.load().level;
        record.vocalOn = ! lane.vocalSend.load().muted;
        record.bgmOn = ! lane.musicSend.load().muted;
        record.soundsOn = ! lane.padsSend.load().muted;

        if (auto* apps = main.capturedApps.get())
            for (int k = 0; k < CapturedAppsSection::numSlots; ++k)
            {
                const auto& path = apps->getSlots()[(size_t)k].executablePath;
                if (path.isEmpty())
                    continue;
                const auto word = lane.appSend[(size_t)k].getWord().load();
                auto it = std::find_if (record.sends.begin(), record.sends.end(), [&] (const ReturnAppSend& s)
                                        {
                                            return s.path == path;
                                        });
                if (it != record.sends.end())
                {
                    *it = { path, gainOf (word), ! isGainMuted (word) };
                }
                else if (wordIsLive (word))
                {
                    if (record.sends.size() >= (size_t)SharedReturnSettings::maxSends)
                        return juce::Result::fail ("Return has more than 32 remembered music apps");
                    record.sends.push_back ({ path, gainOf (word), ! isGainMuted (word) });
                }
            }

        if (const auto exported = host.exportChainXml (firstReturnChain + slot, record.chainXml); exported.failed())
            return exported;
        document.sharedReturns.push_back (std::move (record));
    }
    return juce::Result::ok();
}

void ReturnsSection::openFx (int slot)
{
    if (main.projectPending || slot < 0 || slot >= numSlots || main.engine->getReturnLane (slot).present.load() == 0)
        return;
    if (main.project->presetSession == nullptr)
        main.hub->closeVoiceEffects();
    auto* rack = main.embeddedRack.get();
    if (rack == nullptr)
        return;
    rack->showReturnChain (slot);
    main.controls->mainViewport.setViewPosition (0, 0);
    auto& tab = rack->getReturnTab (slot);
    if (tab.isShowing())
        tab.grabKeyboardFocus();
}

void ReturnsSection::layOut (const std::vector<juce::Rectangle<int>>& areas, juce::Rectangle<int> vocalRow,
                             juce::Rectangle<int> bgmRow, juce::Rectangle<int> soundsRow)
{
    for (size_t n = 0; n < order.size() && n < areas.size(); ++n)
        strips[(size_t)order[n]]->setBounds (areas[n]);
    rows[0]->setBounds (vocalRow);
    rows[1]->setBounds (bgmRow);
    rows[2]->setBounds (soundsRow);
}

void ReturnsSection::updateMeters (bool running, bool stereo, double now)
{
    for (int slot : order)
        strips[(size_t)slot]->updateMeters (running, stereo, now);
}

void ReturnsSection::applyPalette (bool isDark)
{
    dark = isDark;
    refresh();
}
} // namespace rvl
