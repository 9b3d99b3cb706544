// Status bar room: the latency pop-up.

#include "ui/main/LatencyPanel.h"

#include "engine/AudioEngine.h"
#include "ui/look/MixerFader.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiText.h"

// Implementation notes: the panel only reads the engine's atomics and the host's fault
// summary (a try-lock), so its 4 Hz refresh never waits on the audio side; a busy host
// leaves the headphone section as it was for that refresh.

namespace rvl
{
namespace
{
// Shows the estimated delay to the headphones and to the stream, and lets the user shift the
// stream's music against the voice. The offset, Auto, noise and resync handlers write straight to
// the engine's stream alignment or plug-in host and then call refresh, which also runs four times
// a second while the panel is showing. refresh reads the engine back, sets the controls, builds
// the texts and repaints if one of them differs. paint draws those stored texts and asks the
// engine nothing. The headphone section appears on demand, and the panel grows upwards for it.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

bool vietnamese() { return vietnameseUi().load(); }

// The English literals are plain ASCII, which juce::String takes directly; the Vietnamese ones are
// UTF-8 bytes and have to go through utf8.
juce::String pick (const char* english, const char* vietnameseText)
{
    return vietnamese() ? utf8 (vietnameseText) : juce::String (english);
}

struct NoiseChoice
{
    const char* name;
    int amount;
};
// Amounts are in dB and ascend. A menu id is the amount plus 1, because a JUCE combo box keeps id
// 0 for no selection: Off is 1, Standard is 17.
constexpr NoiseChoice noiseChoices[] = { { "Off", 0 }, { "Light", 10 }, { "Standard", 16 }, { "Strong", 22 } };

constexpr int panelWidth = 392, shortHeight = 280, tallHeight = 420;
} // namespace

// Picks the nearest listed amount, so a value between two entries still selects one. The
// comparison is strict and a tie stays with the lower amount: 13 is 3 away from both 10 and 16 and
// gives Light, id 11. An amount of 30 gives Strong, id 23.
int MonitorTimingPanel::noiseChoiceIdFor (int amountDb)
{
    int best = 0;
    for (int i = 1; i < (int)std::size (noiseChoices); ++i)
        if (std::abs (noiseChoices[i].amount - amountDb) < std::abs (noiseChoices[best].amount - amountDb))
            best = i;
    return noiseChoices[best].amount + 1;
}

MonitorTimingPanel::MonitorTimingPanel (AudioEngine& e, VelquistLookAndFeel& lf, EstimateSource source)
    : engine (e)
    , lookAndFeel (lf)
    , estimate (std::move (source))
{
    setLookAndFeel (&lookAndFeel);
    setTitle ("Latency and headphone path");
    setFocusContainerType (FocusContainerType::keyboardFocusContainer);

    // Indexed by the button ids, as are titles and focusOrder, so the three lists have to keep the
    // same order. The null entry belongs to reset, whose text comes from tr instead; the empty one
    // is the Auto button, worded in refresh.
    const char* texts[numButtons] = { "-5", "-1", "+1", "+5", nullptr, "", "Sync again", "VI", "\xc3\x97" };
    const char* titles[numButtons] = { "Stream music 5 ms earlier", "Stream music 1 ms earlier", "Stream music 1 ms later",
                                       "Stream music 5 ms later", "Reset", "Add the device round trip to Stream music, beta",
                                       "Sync again", "Help language", "Close" };
    // 7 is left free for the noise menu, which comes between Auto and Sync again.
    const int focusOrder[numButtons] = { 1, 2, 3, 4, 5, 6, 8, 9, 10 };
    for (int i = 0; i < numButtons; ++i)
    {
        auto b = std::make_unique<juce::TextButton>();
        b->setButtonText (i == reset ? tr ("Reset") : utf8 (texts[i]));
        b->setTitle (titles[i]);
        setCompactText (*b);
        b->setWantsKeyboardFocus (true);
        b->setExplicitFocusOrder (focusOrder[i]);
        // These two start hidden; applyHeadphoneVisibility later shows Sync again together with
        // the noise menu.
        if (i == syncAgain || i == language)
            addChildComponent (*b);
        else
            addAndMakeVisible (*b);
        buttons[(size_t)i] = std::move (b);
    }
    noiseChoice.setTitle ("Headphone noise reduction");
    noiseChoice.setWantsKeyboardFocus (true);
    noiseChoice.setExplicitFocusOrder (7);
    for (const auto& c : noiseChoices)
        noiseChoice.addItem (c.amount == 0 ? juce::String (c.name)
                                           : juce::String (c.name) + "  -" + juce::String (c.amount) + " dB",
                             c.amount + 1);
    addChildComponent (noiseChoice);

    const int steps[4] = { -5, -1, 1, 5 };
    for (int i = 0; i < 4; ++i)
        buttons[(size_t)i]->onClick = [this, step = steps[i]]
        {
            // Steps from the offset as it is at the click, rounded to whole milliseconds. At 38
            // the +5 button asks for 43, and setStreamMusicOffset limits that to 40.
            setStreamMusicOffset ((int)roundHalfToEven (engine.getStreamAlignment().getOffsetMs()) + step);
        };
    buttons[reset]->onClick = [this]
    {
        setStreamMusicOffset (0);
    };
    buttons[autoButton]->onClick = [this]
    {
        auto& a = engine.getStreamAlignment();
        a.setStreamAuto (! a.isAuto());
        if (onChange)
            onChange();
        refresh();
    };
    noiseChoice.onChange = [this]
    {
        // Undoes the plus 1 of the menu ids: id 17 means 16 dB. An id of 0 means nothing is
        // selected and leaves the host alone.
        const int id = noiseChoice.getSelectedId();
        if (id <= 0)
            return;
        // The host counts a change only when the amount really differs.
        engine.getVstHost().setHeadphoneNoiseReduction (juce::jlimit (0, 30, id - 1));
        refresh();
    };
    buttons[syncAgain]->onClick = [this]
    {
        engine.getVstHost().requestHeadphoneResync();
        refresh();
    };
    buttons[language]->onClick = [this]
    {
        vietnameseUi() = ! vietnameseUi().load();
        refresh();
        // paint picks several texts by language itself, and the comparison in refresh does not
        // cover those.
        repaint();
    };
    buttons[close]->onClick = [this]
    {
        if (onClose)
            onClose();
    };

    // The size is set after the buttons exist because it triggers resized, which places them. The
    // first refresh fills in the texts without waiting for a tick, and may already grow the panel
    // to the tall height.
    setSize (panelWidth, shortHeight);
    refresh();
    startTimerHz (4);
}

MonitorTimingPanel::~MonitorTimingPanel()
{
    stopTimer();
    // JUCE requires a look and feel to be detached before it is destroyed, and the panel just
    // borrows this one.
    setLookAndFeel (nullptr);
}

void MonitorTimingPanel::timerCallback()
{
    if (isShowing())
        refresh();
}

bool MonitorTimingPanel::keyPressed (const juce::KeyPress& key)
{
    // Without an onClose handler Escape is not consumed and can go on to the parent component.
    if (key == juce::KeyPress::escapeKey && onClose)
    {
        onClose();
        return true;
    }
    return false;
}

void MonitorTimingPanel::setStreamMusicOffset (int ms)
{
    auto& a = engine.getStreamAlignment();
    // Passes the enabled flag through unchanged, so moving the offset does not switch the timing
    // on or off. The step buttons and Reset both come through here, which keeps the 40 ms limit in
    // one place.
    a.setStreamMusicTiming (a.isEnabled(), (float)juce::jlimit (-40, 40, ms));
    if (onChange)
        onChange();
    refresh();
}

void MonitorTimingPanel::applyHeadphoneVisibility (bool wanted)
{
    if (noiseChoice.isVisible() == wanted && buttons[syncAgain]->isVisible() == wanted)
        return;
    noiseChoice.setVisible (wanted);
    buttons[syncAgain]->setVisible (wanted);
    const int newHeight = wanted ? tallHeight : shortHeight;
    if (newHeight != getHeight())
    {
        // The bottom edge is read before the resize and kept, so the panel grows upwards: with its
        // bottom at 700 it goes from y 420 to y 280. Where there is too little room above, y stops
        // at 0 and the bottom moves down instead.
        const int bottom = getBottom();
        setBounds (getX(), juce::jmax (0, bottom - newHeight), panelWidth, newHeight);
    }
}

void MonitorTimingPanel::refresh()
{
    const auto t = estimate ? estimate() : TimingEstimate {};
    const auto summary = engine.getVstHost().getFaultSummary();
    const juce::String approx = utf8 ("\xe2\x89\x88 ");
    auto part = [] (const char* name, double ms)
    {
        return juce::String (name) + " " + juce::String (ms, 1);
    };

    // 2. Rows.
    std::array<Row, 2> newRows;
    if (t.running)
    {
        // Both paths share the input delay. The headphones then add their own plug-in path and the
        // output, the stream its processing and the mix. Totals are whole milliseconds while the
        // parts have one decimal, so the parts need not add up exactly to the total shown.
        const juce::String plus ("  +  ");
        newRows[0] = { "You hear", approx + juce::String (roundHalfToEven (t.youHearMs())) + " ms",
                       part ("in", t.inputMs) + plus + part ("plugins", t.headphoneMs) + plus + part ("out", t.outputMs) };
        newRows[1] = { "Stream", approx + juce::String (roundHalfToEven (t.streamTotalMs())) + " ms",
                       part ("in", t.inputMs) + plus + part ("plugins", t.processingMs) + plus + part ("mix", t.streamMs) };
    }
    else
    {
        newRows[0] = { "You hear", "-", "Audio is stopped" };
        newRows[1] = { "Stream", "-", {} };
    }

    // 3. Offset.
    auto& a = engine.getStreamAlignment();
    const auto n = roundHalfToEven (a.getOffsetMs());
    // The sign is added for positive values alone, as negative ones bring their own: 5 gives "+5
    // ms", 0 gives "0 ms".
    const auto newOffset = (n >= 1 ? "+" : "") + juce::String (n) + " ms";

    // 4. Headphone path.
    juce::String newHeadphone;
    if (summary.streamOnlyInUse)
    {
        // The path can be active with no copies counted; the sentence about second copies is then
        // left out.
        if (summary.twinsActive)
        {
            newHeadphone = pick ("Headphone path active. ", "\xc4\x90\xc6\xb0\xe1\xbb\x9dng tai nghe ri\xc3\xaang \xc4\x91\x61ng ch\xe1\xba\xa1y. ");
            if (summary.activeTwins > 0)
                newHeadphone << juce::String (summary.activeTwins)
                             << pick (" plugins run a second copy.", " plugin ch\xe1\xba\xa1y th\xc3\xaam m\xe1\xbb\x99t b\xe1\xba\xa3n.");
        }
        else
        {
            newHeadphone = pick ("Preparing the headphone path. You still hear the Stream voice.",
                                 "\xc4\x90\x61ng chu\xe1\xba\xa9n b\xe1\xbb\x8b \xc4\x91\xc6\xb0\xe1\xbb\x9dng tai nghe. B\xe1\xba\xa1n v\xe1\xba\xabn nghe gi\xe1\xbb\x8dng c\xe1\xbb\xa7\x61 Stream.");
        }
    }
    if (! summary.skippedNames.isEmpty())
        newHeadphone << pick (" Skipped in headphones: ", " B\xe1\xbb\x8f qua trong tai nghe: ")
                     << summary.skippedNames.joinIntoString (", ") << ".";

    // 5. Noise reduction.
    noiseChoice.setSelectedId (noiseChoiceIdFor (engine.getVstHost().getHeadphoneNoiseAmount()), juce::dontSendNotification);

    // 6. Headphone controls only while the path is wanted; a busy host changes nothing.
    if (summary.hostAvailable)
        applyHeadphoneVisibility (summary.streamOnlyInUse);

    // 7. - 9. Tooltip, offset limits, Auto.
    buttons[syncAgain]->setTooltip (pick ("Copies every plugin setting to the headphone copies.",
                                          "Ch\xc3\xa9p l\xe1\xba\xa1i m\xe1\xbb\x8di c\xc3\xa0i \xc4\x91\xe1\xba\xb7t plugin sang b\xe1\xba\xa3n cho tai nghe."));
    // Both minus buttons work down to -39, not just the small one: from -38 the -5 button lands on
    // -40 through the limit. The plus buttons mirror this, so at either end both buttons of that
    // side are off.
    buttons[minus5]->setEnabled (n >= -39);
    buttons[minus1]->setEnabled (n >= -39);
    buttons[plus1]->setEnabled (n < 40);
    buttons[plus5]->setEnabled (n < 40);
    buttons[reset]->setEnabled (n != 0);
    const bool autoOn = a.isAuto();
    buttons[autoButton]->setButtonText (tr (autoOn ? "Auto (Beta): On" : "Auto (Beta): Off"));
    if (style::has (*buttons[autoButton], style::primary) != autoOn)
    {
        style::set (*buttons[autoButton], style::primary, autoOn);
        buttons[autoButton]->repaint();
    }

    // 10. Round trip.
    juce::String newRoundTrip;
    if (! t.running)
        newRoundTrip = pick ("Start audio to see the value.", "B\xe1\xba\xadt \xc3\xa2m thanh \xc4\x91\xe1\xbb\x83 xem s\xe1\xbb\x91.");
    else
    {
        // 480 samples at 48000 Hz come to 10 ms. A result of 0 or less is treated as a device
        // without a usable value and is not shown as a number.
        const double tripMs = samplesToMs (a.getDeviceLatencySamples(), engine.getSampleRate());
        if (tripMs <= 0.0)
            newRoundTrip = pick ("The audio device gives no usable value. Adjust by ear.",
                                 "Thi\xe1\xba\xbft b\xe1\xbb\x8b \xc3\xa2m thanh kh\xc3\xb4ng b\xc3\xa1o s\xe1\xbb\x91 d\xc3\xb9ng \xc4\x91\xc6\xb0\xe1\xbb\xa3\x63. H\xc3\xa3y ch\xe1\xbb\x89nh theo tai.");
        else
        {
            const auto value = juce::String (tripMs, 1);
            if (vietnamese())
                newRoundTrip = utf8 (autoOn ? "\xc4\x90\x61ng c\xe1\xbb\x99ng " : "S\xe1\xba\xbd c\xe1\xbb\x99ng ") + value
                               + utf8 (" ms (v\xc3\xa0o + ra, theo thi\xe1\xba\xbft b\xe1\xbb\x8b \xc3\xa2m thanh). Tai nghe kh\xc3\xb4ng d\xc3\xa2y tr\xe1\xbb\x85 th\xc3\xaam.");
            else
                newRoundTrip = (autoOn ? "Adds " : "Would add ") + value
                               + " ms (in + out, from the audio device). Wireless headphones add more.";
            // Concerns the automatic shift, so it is left out while Auto is off.
            if (autoOn && ! a.getAutoApps())
                newRoundTrip << pick (" App music is not heard through RVL: left alone.",
                                      " Nh\xe1\xba\xa1\x63 \xe1\xbb\xa9ng d\xe1\xbb\xa5ng kh\xc3\xb4ng nghe qua RVL: kh\xc3\xb4ng \xc3\xa1p d\xe1\xbb\xa5ng.");
        }
    }

    // 11. The language button is kept current but never shown.
    buttons[language]->setButtonText (vietnamese() ? "EN" : "VI");

    // 12. Repaint only on a change.
    if (newRows == rows && newOffset == offsetText && newHeadphone == headphoneText && newRoundTrip == roundTripText)
        return;
    // paint reads these four, so they are replaced together before the repaint. The buttons and
    // the menu were updated above and do not depend on it.
    rows = newRows;
    offsetText = newOffset;
    headphoneText = newHeadphone;
    roundTripText = newRoundTrip;
    repaint();
}

// The offset text that paint draws has to fit the gap left here: -1 ends at x 106, +1 starts at
// 182, and the text takes 110 to 178. The noise menu and Sync again sit at y 328, below the short
// height of 280, so they need the tall panel.
void MonitorTimingPanel::resized()
{
    const int w = getWidth();
    buttons[close]->setBounds (w - 38, 8, 28, 26);
    buttons[language]->setBounds (w - 88, 8, 44, 26);
    buttons[minus5]->setBounds (14, 164, 44, 28);
    buttons[minus1]->setBounds (62, 164, 44, 28);
    buttons[plus1]->setBounds (182, 164, 44, 28);
    buttons[plus5]->setBounds (230, 164, 44, 28);
    buttons[reset]->setBounds (w - 84, 164, 70, 28);
    buttons[autoButton]->setBounds (14, 202, 128, 28);
    noiseChoice.setBounds (14, 328, 150, 30);
    buttons[syncAgain]->setBounds (w - 110, 328, 96, 30);
}

void MonitorTimingPanel::paint (juce::Graphics& g)
{
    const auto& p = lookAndFeel.getPalette();
    const int w = getWidth();
    const auto bounds = getLocalBounds().toFloat();
    g.setColour (p.surface);
    g.fillRoundedRectangle (bounds, 18.0f);
    // Inset by half a pixel so that the 1 pixel stroke lies wholly inside the panel.
    g.setColour (p.outline);
    g.drawRoundedRectangle (bounds.reduced (0.5f), 18.0f, 1.0f);

    using J = juce::Justification;
    drawUiText (g, "Latency", { 14, 8, 200, 26 }, 14.5f, p.text, true, J::centredLeft);
    for (int i = 0; i < 2; ++i)
    {
        const int y = i == 0 ? 40 : 62;
        const auto& r = rows[(size_t)i];
        drawUiText (g, r.label, { 14, y, 92, 20 }, 11.5f, p.text, true, J::centredLeft);
        drawUiText (g, r.value, { 106, y, 64, 20 }, 11.5f, p.accent, true, J::centredLeft);
        drawUiText (g, r.details, { 172, y, w - 186, 20 }, 11.5f, p.mutedText, false, J::centredLeft);
    }
    drawUiTextWrapped (g, pick ("Reported by the audio device and the plugins, not measured.", "Theo thi\xe1\xba\xbft b\xe1\xbb\x8b \xc3\xa2m thanh v\xc3\xa0 plugin b\xc3\xa1o, kh\xc3\xb4ng ph\xe1\xba\xa3i \xc4\x91o th\xe1\xba\xadt."),
                       { 14, 86, w - 28, 18 }, 11.5f, p.mutedText, J::topLeft);
    g.setColour (p.outline);
    g.fillRect (14, 112, w - 28, 1);
    drawUiText (g, "Stream music against voice", { 14, 118, 260, 22 }, 11.5f, p.text, true, J::centredLeft);
    drawUiTextWrapped (g, pick ("Moves the music your viewers hear. Your headphones do not change.", "D\xe1\xbb\x9di nh\xe1\xba\xa1\x63 ng\xc6\xb0\xe1\xbb\x9di xem nghe. Tai nghe c\xe1\xbb\xa7\x61 b\xe1\xba\xa1n kh\xc3\xb4ng \xc4\x91\xe1\xbb\x95i."),
                       { 14, 140, w - 28, 20 }, 11.5f, p.mutedText, J::topLeft);
    drawUiText (g, offsetText, { 110, 164, 68, 28 }, 11.5f, p.text, true, J::centred);
    // Starts to the right of the Auto button, which ends at x 142.
    drawUiTextWrapped (g, roundTripText, { 152, 200, w - 166, 68 }, 11.5f, p.mutedText, J::topLeft);

    // The menu's visibility stands for the whole section, since applyHeadphoneVisibility changes
    // it together with the height that makes room for these texts.
    if (noiseChoice.isVisible())
    {
        g.setColour (p.outline);
        g.fillRect (14, 278, w - 28, 1);
        drawUiText (g, "Headphone noise", { 14, 284, 260, 22 }, 11.5f, p.text, true, J::centredLeft);
        drawUiTextWrapped (g, pick ("Used when a plugin is Stream only. 0 ms.", "D\xc3\xb9ng khi c\xc3\xb3 plugin \xc4\x91\xe1\xba\xb7t ch\xe1\xbb\x89 cho Stream. Tr\xe1\xbb\x85 0 ms."),
                           { 14, 306, w - 28, 20 }, 11.5f, p.mutedText, J::topLeft);
        drawUiTextWrapped (g, headphoneText, { 14, 364, w - 28, 48 }, 11.5f, p.mutedText, J::topLeft);
    }
}
} // namespace rvl
