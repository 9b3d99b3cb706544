/*
 * Shows the engine's vocal stages as a set of knob cards, eight in one compact row or six in a
 * grid, and writes the user's changes straight back to the engine's shared controls. Those
 * controls are the one source of truth: refresh() compares a snapshot of them with the last one
 * seen and updates knobs, buttons and curves where something changed. Knob moves and button clicks
 * write to the controls first and leave the display to follow. resized() fills the card rectangles
 * that painting, value text and the short or long button labels depend on, so a change of width
 * can trigger another refresh().
 */
#include "ui/vocalfx/VocalKnobPanel.h"

#include "dsp/PackedFields.h"
#include "dsp/VoiceFxCodecs.h"
#include "ui/look/MixerFader.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiText.h"

namespace rvl
{
namespace
{
using PF = PublishedVoiceFx;
constexpr int builtInMode = 1;
// Compact cards narrower than this switch to the short captions and button texts.
constexpr int narrowCard = 120;

const char* const bypassTooltip = "Change stage selection only. Does not enable global Built-in processing or unmute the mic. Stored settings are kept.";
} // namespace

// The index into this table is the knob number used throughout and passed to the engine, so rows
// must not be reordered. Each row ends with the place in the compact row and Tab order (0 to 7),
// the double-click value and the stage number for the editor. By place, the compact cards run
// Tone, Noise, Comp, Warmth, De-Esser, Air, Reverb, Delay.
const std::array<VocalKnobPanel::KnobInfo, VocalKnobPanel::numKnobs>& VocalKnobPanel::knobInfo()
{
    static const std::array<KnobInfo, numKnobs> info { {
        { "Tone", "Tone", "Warm  /  Neutral  /  Bright", 0, 50, 2 },
        { "Noise Control", "Noise", "Quiet room behind your voice", 1, 50, 1 },
        { "Compression", "Comp", "Even out your voice", 2, 25, 3 },
        { "De-Esser", "De-Esser", "Soften sharp S sounds", 4, 16, 4 },
        { "Reverb", "Reverb", "Space around your voice", 6, 10, 5 },
        { "Delay", "Delay", "Shared Headphone + Stream", 7, 0, 6 },
        { "Warmth", "Warmth", "Fuller, closer voice", 3, 35, 7 },
        { "Air", "Air", "Open, breathy top", 5, 50, 8 },
    } };
    return info;
}

juce::String VocalKnobPanel::knobTooltip (int knob)
{
    switch (knob)
    {
        case 0:
        case 3:
            return "Edits the current Built-in bank. Keeps global and stage bypass. Double-click resets the Simple amount; "
                   "Custom requires an explicit mode change.";
        case 1:
            return "How much room noise is taken out, with no added latency. Zero turns the stage off and keeps its settings.";
        case 2:
            return "Existing compressor amount, independent of De-Esser. Includes existing reference makeup; quiet material "
                   "can get louder. No automatic loudness matching.";
        case 4:
            return "Linked return levels only. Separate Returns stays separate; edit the real two levels in Advanced. Wet "
                   "audio adds to dry and can raise peaks.";
        case 5:
            return "One shared delay amount for Headphones and Stream. Time, feedback, Lo-Fi and bounce are in Advanced.";
        case 6:
            return "How much warmth is added at the same loudness. Zero turns it off and keeps its settings.";
        case 7:
            return "How much air is added on top, S sounds spared. Zero turns it off and keeps its settings.";
        default:
            return {};
    }
}

// Wires the controls of all eight cards whatever the layout; refresh() later hides those not in
// use. The engine must be valid already, because the closing refresh() reads its controls.
VocalKnobPanel::VocalKnobPanel (AudioEngine* e)
    : engine (e)
{
    setLookAndFeel (&lookAndFeel);
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);
    for (int i = 0; i < numKnobs; ++i)
    {
        const auto& info = knobInfo()[(size_t)i];
        const int p = info.focusPosition;
        auto& knob = knobs[(size_t)i];
        knob.setName (info.caption);
        knob.setTitle (info.caption);
        knob.setWantsKeyboardFocus (true);
        // Each card takes three consecutive focus numbers: knob, bypass, details. Warmth, at place
        // 3, gets 10, 11 and 12.
        knob.setExplicitFocusOrder (3 * p + 1);
        knob.setSliderStyle (juce::Slider::RotaryHorizontalVerticalDrag);
        // A 270 degree sweep from lower left to lower right, which puts 50 straight up. The last
        // argument makes a drag stop at the ends instead of wrapping round.
        knob.setRotaryParameters (juce::MathConstants<float>::pi * 1.25f, juce::MathConstants<float>::pi * 2.75f, true);
        knob.setRange (0.0, 100.0, 1.0);
        knob.setTextBoxStyle (juce::Slider::NoTextBox, false, 0, 0);
        // A double-click changes the value with notification, so it reaches the engine through
        // knobMoved just as a drag does.
        knob.setDoubleClickReturnValue (true, info.doubleClickValue);
        knob.setPopupMenuEnabled (true);
        knob.onValueChange = [this, i]
        {
            knobMoved (i);
        };
        addAndMakeVisible (knob);

        auto& bypass = bypassButtons[(size_t)i];
        bypass.setTitle (juce::String (info.caption) + " stage bypass");
        bypass.setExplicitFocusOrder (3 * p + 2);
        bypass.onClick = [this, i]
        {
            bypassClicked (i);
        };
        addAndMakeVisible (bypass);

        auto& details = detailsButtons[(size_t)i];
        details.setExplicitFocusOrder (3 * p + 3);
        details.onClick = [this, i]
        {
            detailsClicked (i);
        };
        // Added without being made visible: which cards show a details button depends on the
        // layout and is decided in refresh().
        addChildComponent (details);
    }
    refresh();
}

VocalKnobPanel::~VocalKnobPanel()
{
    // Detaches the look and feel while it still exists, since it is a member of this panel.
    setLookAndFeel (nullptr);
}

VocalControls& VocalKnobPanel::controls() const { return engine->getVocalProcessor().controls; }

int VocalKnobPanel::requestedMode() const { return engine->getVocalProcessor().getModeStatus().mode; }

void VocalKnobPanel::applyTheme (bool dark)
{
    // The palette changes first, so that components reacting to the look-and-feel change pick up
    // the new colours.
    lookAndFeel.applyPalette (dark);
    sendLookAndFeelChange();
    repaint();
}

void VocalKnobPanel::setCompact (bool on)
{
    compact = on;
    // Embedded, the knobs are Tab stops of the window around them, like the panel's own controls.
    setFocusContainerType (on ? FocusContainerType::none : FocusContainerType::keyboardFocusContainer);
    // refresh() still sees the card widths of the previous layout here; the resized() that follows
    // corrects the labels if the cards cross the narrow limit.
    refresh();
    resized();
}

// Marks the knob as no longer following the engine, so the next refresh() after it is let go reads
// the amount back. If the engine holds a different value from the one sent, the knob then shows
// the engine's.
void VocalKnobPanel::knobMoved (int knob)
{
    followedAmounts[(size_t)knob] = false;
    controls().setSimpleAmount (requestedMode(), knob, knobs[(size_t)knob].getValue());
    repaint();
}

// Flips the stage's own on/off state. In any mode other than built-in nothing is written, and the
// click only refreshes the display.
void VocalKnobPanel::bypassClicked (int knob)
{
    auto& c = controls();
    const bool on = ! c.isSimpleKnobStageOn (knob);
    if (requestedMode() == builtInMode)
    {
        if (knob < 6)
        {
            // Maps the knob number to its bit in the stage mask; Tone, knob 0, is bit 2 and Noise
            // Control bit 1. paint() has the same table as stageBits, and the two must agree.
            constexpr int bits[6] = { 2, 1, 3, 4, 5, 6 };
            c.setStageMaskBit (bits[knob], on);
        }
        else
        {
            // Warmth and Air have no mask bit in this table: their switch is a flag inside a
            // packed settings word. Decoding, changing the flag and encoding again carries the
            // other settings over.
            const auto position = knob == 6 ? PF::warmthPosition : PF::airPosition;
            auto& word = c.published.words[position];
            const auto stored = word.load (std::memory_order_acquire);
            std::uint64_t encoded = 0;
            if (knob == 6)
            {
                auto s = decodeWarmthWord (stored);
                s.enabled = on;
                encoded = encodeWarmthWord (s);
            }
            else
            {
                auto s = decodeAirWord (stored);
                s.enabled = on;
                encoded = encodeAirWord (s);
            }
            word.store (encoded, std::memory_order_release);
            // The version moves on only after the word is stored, so a reader that notices the new
            // version finds the new word.
            c.published.version.fetch_add (1);
        }
    }
    refresh();
}

// Compact, every card's button opens the stage in the editor. Full size, that holds for Tone,
// Reverb and Delay only, while the Compression button switches between simple and custom
// compression in place.
void VocalKnobPanel::detailsClicked (int knob)
{
    if (! isEnabled() || requestedMode() != builtInMode)
        return;
    const auto stage = knobInfo()[(size_t)knob].editorStage;
    if (compact)
    {
        if (onOpenStage)
            onOpenStage (stage);
    }
    else if (knob == 0 || knob == 4 || knob == 5)
    {
        if (onOpenStage)
            onOpenStage (stage);
    }
    else if (knob == 2)
    {
        auto& p = controls().published;
        if (controls().isSimpleKnobOverridden (2))
        {
            // "Use Simple Compression": both custom compressors off, one step each.
            p.clearEnableBit (PF::studioCompressorPosition);
            p.clearEnableBit (PF::compPosition);
        }
        else
        {
            // Sets just the enable bit, so the custom compressor comes back with the rest of its
            // stored word untouched.
            p.words[PF::studioCompressorPosition].fetch_or (packed::bit (63));
            p.version.fetch_add (1);
        }
    }
    refresh();
}

// An empty path means there is no curve, which paint() tests for, so both are cleared first and
// filled only for an enabled custom effect. Captions start as "Custom" and are replaced by a
// preset name on a match.
void VocalKnobPanel::rebuildCurves (const VocalSettings& s)
{
    toneCurve.clear();
    toneCaption = "Custom";
    auto& p = controls().published;
    if (p.isEqEnabled())
    {
        const auto eq = decodeEqWords (p.getEqWords());
        toneCaption = nameToneCurve (eq);
        toneCurve = buildToneCurve (eq, (s.stageMask & StageLowCut) != 0);
    }
    compressionCurve.clear();
    compressionCaption = "Custom";
    if (p.isCompEnabled())
    {
        const auto comp = decodeCompWords ({ p.words[PF::compPosition].load(), p.words[PF::compPosition + 1].load() });
        compressionCaption = nameCompressionCurve (comp);
        compressionCurve = buildCompressionCurve (comp);
    }
}

// Meant to be cheap when repeated: with nothing changed it only looks after knobs that still have
// to catch up with the engine. Everything that decides labels, visibility or enabling must be part
// of the comparison below, or a change to it would not show.
void VocalKnobPanel::refresh()
{
    auto& c = controls();
    const auto settingsWord = c.vocalSettings.load (std::memory_order_acquire);
    const auto detailWord = c.vocalDetailSettings.load (std::memory_order_acquire);
    VoiceFxParameters words;
    readPublishedVoiceFx (c.published, words);
    const bool builtIn = requestedMode() == builtInMode;

    // Layout and mode count as changes too, and resized() clears cacheValid to force a full pass
    // when only the label length has to change.
    const bool changed = ! cacheValid || settingsWord != lastSettings || detailWord != lastDetails || words != lastWords
                         || builtIn != lastBuiltIn || compact != lastCompact;
    cacheValid = true;
    lastSettings = settingsWord;
    lastDetails = detailWord;
    lastWords = words;
    lastBuiltIn = builtIn;
    lastCompact = compact;

    const auto s = decodeVocalSettings (settingsWord);
    if (changed)
        rebuildCurves (s);

    for (int i = 0; i < numKnobs; ++i)
    {
        auto& knob = knobs[(size_t)i];
        auto& bypass = bypassButtons[(size_t)i];
        auto& details = detailsButtons[(size_t)i];
        // Warmth and Air have cards in the compact row only; full size they are hidden and
        // skipped.
        if (i >= 6 && ! compact)
        {
            if (changed)
            {
                knob.setVisible (false);
                bypass.setVisible (false);
                details.setVisible (false);
            }
            continue;
        }
        if (i >= 6 && changed)
        {
            knob.setVisible (true);
            bypass.setVisible (true);
        }

        // The amount follows the engine's words, all in the key above: a knob is set again only
        // when they changed or the knob moved, or was held through a change, since it last
        // followed them. A held knob is left to the user until it is let go.
        auto& followed = followedAmounts[(size_t)i];
        if (changed || ! followed)
        {
            // Keyboard focus counts as holding the knob, just like a pressed mouse button. Drag to
            // 40 and the flag stays false until the first refresh() after both are gone, which
            // then reads the engine's amount.
            followed = ! knob.isMouseButtonDown() && ! knob.hasKeyboardFocus (true);
            // Set without notification; otherwise following the engine would call knobMoved and
            // write the value back to it.
            if (followed)
                knob.setValue (c.getSimpleAmount (i), juce::dontSendNotification);
        }
        if (! changed)
            continue;

        // An enabled custom equaliser replaces the Tone knob with its curve, drawn by paint() on
        // the same card. Compression works the same way below.
        if (i == 0)
            knob.setVisible (! c.published.isEqEnabled());
        if (i == 2)
            knob.setVisible (! c.published.isCompEnabled());

        const bool overridden = c.isSimpleKnobOverridden (i);
        const bool stageOn = c.isSimpleKnobStageOn (i);
        const auto& info = knobInfo()[(size_t)i];
        // While custom settings override a knob it cannot be turned, but its bypass button stays
        // usable in built-in mode.
        knob.setEnabled (builtIn && ! overridden);
        // The style is touched only when it differs, which saves a repaint on every other pass.
        if (style::has (knob, style::customBank) != overridden)
        {
            style::set (knob, style::customBank, overridden);
            knob.repaint();
        }
        knob.setTooltip (knobTooltip (i));

        // The button lights only if both the stage and the effects as a whole are on. The texts
        // below name the first obstacle in order: wrong mode, stage off, then global bypass. A
        // stage that is on while effects are off reads "Global bypass" and stays unlit.
        const bool running = stageOn && s.effectsOn;
        bypass.setEnabled (builtIn);
        bypass.setTooltip (bypassTooltip);
        details.setEnabled (builtIn);
        if (compact)
        {
            // Uses the widths from the last resized(). Before any layout the cards are empty and
            // count as narrow.
            const bool narrow = cards[(size_t)i].getWidth() < narrowCard;
            details.setVisible (true);
            details.setTitle (juce::String ("Advanced details for ") + info.caption);
            details.setTooltip (details.getTitle());
            details.setButtonText (narrow ? "Edit" : "Details");
            style::set (details, style::compactText);
            style::set (bypass, style::compactText);
            const char* text = ! builtIn ? "Inactive" : ! stageOn   ? "Off"
                                                    : ! s.effectsOn ? (narrow ? "Byp." : "Bypassed")
                                                                    : "On";
            setPrimaryToggle (bypass, builtIn && running, text);
        }
        else
        {
            const char* text = ! builtIn ? "Inactive mode" : ! stageOn   ? "Stage bypassed"
                                                         : ! s.effectsOn ? "Global bypass"
                                                                         : "Enabled";
            setPrimaryToggle (bypass, builtIn && running, text);
            // The same four knobs that detailsClicked handles at full size; the others get no
            // button.
            const bool hasDetails = i == 0 || i == 2 || i == 4 || i == 5;
            details.setVisible (hasDetails);
            juce::String text2;
            if (i == 0)
                text2 = "Tone Details...";
            else if (i == 2)
                text2 = overridden ? "Use Simple Compression" : "Return to Custom Comp.";
            else if (i == 4)
                text2 = "Edit returns";
            else if (i == 5)
                text2 = "Time / feedback...";
            if (hasDetails)
            {
                details.setButtonText (text2);
                details.setTitle (text2);
                details.setTooltip (text2);
            }
        }
    }
    if (changed)
        repaint();
}

// Compact, places all eight cards in one row by their place in knobInfo(); otherwise the first six
// go into a grid of three by two.
void VocalKnobPanel::resized()
{
    const int w = getWidth(), h = getHeight();
    if (compact)
    {
        const int gap = w < 960 ? 5 : 8;
        // Seven gaps between eight cards. At w = 1000 a card is (1000 - 56) / 8 = 118 wide and
        // counts as narrow; from 1016 on it reaches 120 and gets the long texts.
        const int c = (w - 7 * gap) / 8;
        const bool narrow = c < narrowCard;
        for (int i = 0; i < numKnobs; ++i)
        {
            const int x = (c + gap) * knobInfo()[(size_t)i].focusPosition;
            cards[(size_t)i] = { x, 0, c, h };
            knobs[(size_t)i].setBounds (x + c / 2 - 28, 22, 56, 56);
            const int m = c < 100 ? 3 : 6;
            // Shares the width left after two margins and a 4 pixel gap. A 118 pixel card gives b
            // = 102, so two buttons of 51; subtracting the first half gives an odd pixel to the
            // second button.
            const int b = c - 2 * m - 4;
            bypassButtons[(size_t)i].setBounds (x + m, 96, b / 2, 20);
            detailsButtons[(size_t)i].setBounds (x + m + b / 2 + 4, 96, b - b / 2, 20);
        }
        // Runs after the loop because refresh() reads the new card widths. It does not call back
        // into resized(), so this cannot recurse.
        if (narrow != lastNarrow)
        {
            lastNarrow = narrow;
            cacheValid = false;
            refresh();
        }
        return;
    }

    const int innerW = w - 24;
    const int g = innerW / 3;
    const int r = (h - 12) / 2;
    // The knob takes the height left after captions, value and buttons, within 72 to 124. For w =
    // 900 and h = 444, rows are 216 high and the knob 216 - 132 = 84. Below an inner width of 840
    // it sits 18 pixels lower, to clear the bypass button.
    const int s = juce::jlimit (72, 124, r - (innerW < 840 ? 156 : 132));
    for (int i = 0; i < 6; ++i)
    {
        const int col = i % 3, row = i / 3;
        const juce::Rectangle<int> card (col * (g + 12), row * (r + 12), g, r);
        cards[(size_t)i] = card;
        knobs[(size_t)i].setBounds (card.getX() + g / 2 - s / 2, card.getY() + (innerW < 840 ? 74 : 56), s, s);
        // From 280 up the bypass button stands at the right of the caption with a 12 pixel margin;
        // on narrower cards it is centred underneath. paint() uses the same limit to shorten and
        // centre the caption.
        bypassButtons[(size_t)i].setBounds (card.getX() + (g >= 280 ? g - 134 : g / 2 - 61), card.getY() + (g < 280 ? 32 : 10),
                                            122, 25);
        detailsButtons[(size_t)i].setBounds (card.getX() + 12, card.getY() + r - 30, g - 24, 24);
    }
    // Drops the rectangles that a compact layout may have left for Warmth and Air.
    cards[6] = cards[7] = {};
}

// Hangs from the knob's bounds, which resized() sets even for a knob hidden behind its curve, so
// the text keeps its place.
juce::Rectangle<int> VocalKnobPanel::getValueTextArea (int knob) const
{
    const auto card = cards[(size_t)knob];
    return { card.getX() + 3, knobs[(size_t)knob].getBottom() - 1, card.getWidth() - 6, compact ? 18 : 24 };
}

juce::Rectangle<int> VocalKnobPanel::getCurveBox (int knob) const
{
    const auto card = cards[(size_t)knob];
    const auto box = juce::Rectangle<int> (std::min (card.getWidth() - 16, 96), 46);
    if (! compact)
        return box.withCentre (card.getCentre());
    // A compact card is too short to centre it: it sits between the caption and the value text.
    const int captionBottom = card.getY() + 21, valueTop = getValueTextArea (knob).getY();
    // With the caption ending at 21 and the value starting at 77 there is room for 54, so the full
    // 46 fits, from 26 to 72.
    return box.withHeight (std::min (46, valueTop - captionBottom - 2)).withCentre ({ card.getCentreX(), (captionBottom + valueTop) / 2 });
}

// Shows what is really in effect: the simple amount while the knob is in charge, otherwise the
// name or dB amount of the custom setting that replaces it.
juce::String VocalKnobPanel::valueText (int knob) const
{
    auto& c = controls();
    const double v = c.getSimpleAmount (knob);
    const auto& p = c.published;
    const auto rounded = juce::String (juce::roundToInt (v));
    switch (knob)
    {
        case 0:
            if (! c.isSimpleKnobOverridden (0))
            {
                const int tone = (int)v;
                return rounded + (tone == 50 ? " / Neutral" : tone < 50 ? " / Warm"
                                                                        : " / Bright");
            }
            // An enabled equaliser is named ahead of Voice Color when both are on.
            if (p.isEqEnabled())
                return toneCaption;
            return p.isVoiceColorEnabled() ? "Voice Color" : "Custom";
        case 2:
            if (! p.isCompEnabled() && ! p.isStudioCompressorEnabled())
                return rounded + "%";
            return p.isCompEnabled() ? compressionCaption : juce::String ("Custom");
        case 4:
            // With the two sends unlinked no single percentage is true, so the text says so and
            // paint() adds both levels on full-size cards.
            return readHostSettingsWord (c).reverbSendsLinked ? rounded + "%" : juce::String ("Separate Returns");
        default:
            break;
    }
    // "Off" only for a stage that is off: a running stage at 0 reads its amount, as its
    // switch beside it says "On".
    if (v == 0.0 && ! c.isSimpleKnobStageOn (knob))
        return "Off";
    if (knob == 1 && p.isDenoiseEnabled())
        return juce::String (decodeDenoiseWords (p.getDenoiseWords()).amountDb, 1) + " dB";
    if (knob == 3 && p.isDeEssEnabled())
        return juce::String (decodeDeEssWord (p.words[PF::deEssPosition].load()).amountDb, 1) + " dB";
    // Only De-Esser shows decimals, and only for an amount that is not whole: 33.33 reads
    // "33.33%", 16 reads "16%".
    if (knob == 3 && std::abs (v - std::round (v)) > 0.001)
        return juce::String (v, 2) + "%";
    return rounded + "%";
}

// Values and stage states are read from the engine at each paint, while the curves are those built
// by the last changed refresh().
void VocalKnobPanel::paint (juce::Graphics& g)
{
    const auto& palette = getPalette();
    auto& c = controls();
    const auto s = readHostSettingsWord (c);
    constexpr int stageBits[6] = { 2, 1, 3, 4, 5, 6 };
    for (int i = 0; i < (compact ? numKnobs : 6); ++i)
    {
        const auto card = cards[(size_t)i];
        if (card.isEmpty())
            continue;
        const auto& info = knobInfo()[(size_t)i];
        const int x = card.getX(), y = card.getY(), width = card.getWidth();
        fillSectionCard (g, card, palette);
        if (compact)
            drawUiText (g, width >= narrowCard ? info.caption : info.shortCaption, { x + 4, 3, width - 8, 18 }, 11.5f,
                        palette.text, true, juce::Justification::centred);
        else
        {
            const bool small = width < 280;
            drawUiText (g, info.caption, { x + 12, y + (small ? 5 : 10), width - (small ? 24 : 152), 25 }, 16.0f, palette.text,
                        true, small ? juce::Justification::centred : juce::Justification::centredLeft);
            drawUiText (g, info.subtitle, { x + 12, y + (small ? 58 : 37), width - 24, 16 }, small ? 10.0f : 11.0f,
                        palette.mutedText, false, juce::Justification::centred);
        }

        const int knobBottom = knobs[(size_t)i].getBottom();
        drawNumericText (g, valueText (i), getValueTextArea (i), compact ? 12.5f : 14.0f, palette.accent, palette.mutedText,
                         juce::Justification::centred);

        const juce::Path* curve = i == 0 ? &toneCurve : i == 2 ? &compressionCurve
                                                               : nullptr;
        if (curve != nullptr && ! curve->isEmpty())
        {
            const auto box = getCurveBox (i);
            g.setColour (palette.window);
            g.fillRoundedRectangle (box.toFloat(), 8.0f);
            if (i == 0)
            {
                g.setColour (palette.outline);
                // The 0 dB line: buildToneCurve puts 0 dB at half height, which is 23 in a box 46
                // high.
                g.fillRect ((float)box.getX() + 4.0f, (float)box.getY() + 23.0f, (float)box.getWidth() - 8.0f, 1.0f);
            }
            // The curve fades to 40 percent when its stage or the effects as a whole are off, so
            // it stays readable without looking active.
            const bool live = s.effectsOn && (s.stageMask & (1 << stageBits[i])) != 0;
            auto scaled = *curve;
            // Scales a copy, keeping the stored path in unit coordinates, and does so before
            // stroking, so the line stays 2 pixels thick in a box that is wider than high.
            scaled.applyTransform (juce::AffineTransform::scale ((float)box.getWidth(), (float)box.getHeight())
                                       .translated ((float)box.getX(), (float)box.getY()));
            g.setColour (palette.accent.withMultipliedAlpha (live ? 1.0f : 0.4f));
            g.strokePath (scaled, juce::PathStrokeType (2.0f));
        }

        // Send B is the headphone level and send A the stream level, the reverse of the order in
        // which the text names them.
        if (! compact && i == 4 && ! s.reverbSendsLinked)
            drawUiText (g, trWith ("Hear {hear}% / Stream {stream}%", { { "hear", juce::String (s.reverbSendB) }, { "stream", juce::String (s.reverbSendA) } }),
                        { x + 12, knobBottom + 22, width - 24, 18 }, 11.0f, palette.mutedText, false,
                        juce::Justification::centred);
    }
}
} // namespace rvl
