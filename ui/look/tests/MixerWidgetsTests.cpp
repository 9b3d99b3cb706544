/*
 * Checks the small mixer widgets and their helper functions one at a time, mostly without a
 * window. Text functions are run through tables of inputs and expected strings, while widgets get
 * their public fields set directly and are then asked for bounds, tooltips or a rendered image
 * whose pixels are compared with palette colours. The refresh clock is fed tick times by hand to
 * check its throttle, and run once on real timer messages to check that it stops.
 */
#include "tests/support/EngineTestSupport.h"
#include "ui/look/AppFxTab.h"
#include "ui/look/FaderMeterView.h"
#include "ui/look/MeterRefresh.h"
#include "ui/look/MixerFader.h"
#include "ui/look/MixerUtilityCanvas.h"
#include "ui/look/PeakReadout.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/UiFonts.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/look/tests/UiTestSupport.h"

namespace rvl
{
namespace
{
// The expected texts hold multi-byte characters such as the minus sign and the infinity sign,
// which must be decoded as UTF-8; the plain char pointer constructor of juce::String is meant for
// ASCII.
juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

using test::near;
using test::render;
using WidgetTest = test::UiTest;
} // namespace

// A percentage is a linear gain with 100 as 0 dB, so 50 gives 20 * log10(0.5) = -6.02 and 200
// gives +6.0. Zero and anything below it read as minus infinity, written with the typographic
// minus sign, while ordinary negative numbers keep the ASCII hyphen.
TEST (FaderText, valuesBecomeDecibelTexts)
{
    struct Case
    {
        double percent;
        bool unit;
        int decimals;
        const char* text;
    };
    const Case cases[] = {
        { 0.0, true, 1, "\xe2\x88\x92\xe2\x88\x9e dB" },
        { -5.0, false, 1, "\xe2\x88\x92\xe2\x88\x9e" },
        { 100.0, true, 1, "0.0 dB" },
        { 50.0, true, 1, "-6.0 dB" },
        { 50.0, false, 2, "-6.02" },
        { 99.999, true, 1, "0.0 dB" }, // reads back as zero: no "-0.0"
        { 200.0, true, 1, "6.0 dB" },
        { 10.0, false, 0, "-20" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (faderValueToText (c.percent, c.unit, c.decimals), utf8 (c.text)) << c.percent;
}

// A number with a percent sign is taken as it is, and any other number is read as decibels: -6
// becomes 100 * 10^(-6/20) = 50.1187. Results are limited to 0 to 100, so "+3", which would be
// 141, gives 100. Text that is not entirely a level gives no value instead of a partial one.
TEST (FaderText, typedEntriesBecomePercentsOrNothing)
{
    struct Case
    {
        const char* text;
        std::optional<double> percent;
    };
    // Several refused entries, such as "nan", "inf" and "0x10", are ones that the C library's
    // number parsing would accept, so the parser needs rules of its own. Minus infinity is allowed
    // as a level but not as a percentage.
    const Case cases[] = {
        { "50%", 50.0 },
        { " 12.5 % ", 12.5 },
        { "150%", 100.0 },
        { "-10%", 0.0 },
        { "-6 dB", 50.1187 },
        { "-6dB", 50.1187 },
        { "-6 DB", 50.1187 },
        { "-6", 50.1187 },
        { "+3", 100.0 },
        { "0", 100.0 },
        { "-inf", 0.0 },
        { "-INF dB", 0.0 },
        { "\xe2\x88\x92\xe2\x88\x9e dB", 0.0 },
        { "-\xe2\x88\x9e", 0.0 },
        { "\t-20\t", 10.0 },
        { "abc", std::nullopt },
        { "", std::nullopt },
        { "+", std::nullopt },
        { "-", std::nullopt },
        { "1e400", std::nullopt },
        { "nan", std::nullopt },
        { "inf", std::nullopt },
        { "0x10", std::nullopt },
        { "+-3", std::nullopt },
        { "-inf%", std::nullopt },
        { "12 dB%", std::nullopt },
        { "5 5", std::nullopt },
    };
    for (const auto& c : cases)
    {
        const auto parsed = parseFaderText (utf8 (c.text));
        // Has to stop the test on a mismatch, because the lines below read both optionals.
        ASSERT_EQ (parsed.has_value(), c.percent.has_value()) << c.text;
        if (parsed)
        {
            EXPECT_NEAR (*parsed, *c.percent, 0.001) << c.text;
        }
    }
}

// A slider must get some number back for any typed text. Returning the current value, 40 here,
// makes a bad entry leave the fader where it is.
TEST_F (WidgetTest, unreadableTextKeepsTheFadersValue)
{
    MixerFader fader;
    fader.setRange (0.0, 100.0);
    usePercentFaderText (fader, true, 1);
    fader.setValue (40.0);
    EXPECT_DOUBLE_EQ (fader.getValueFromText ("not a level"), 40.0);
    EXPECT_NEAR (fader.getValueFromText ("-6 dB"), 50.1187, 0.001);
    EXPECT_EQ (fader.getTextFromValue (50.0), "-6.0 dB");
}

// Takes a linear peak. Zero, negative and NaN levels have no logarithm to show and read "-inf" in
// plain ASCII. There is no floor at -60 dB here: 0.001 still prints "-60.0", where the peak
// readout would be blank.
TEST (FaderText, peakTexts)
{
    const std::pair<float, const char*> cases[] = {
        { 0.0f, "-inf" },
        { -1.0f, "-inf" },
        { std::numeric_limits<float>::quiet_NaN(), "-inf" },
        { 1.0f, "0.0" },
        { 0.5f, "-6.0" },
        { 2.0f, "6.0" },
        { 0.001f, "-60.0" },
    };
    for (const auto& [peak, text] : cases)
        EXPECT_EQ (peakDecibelText (peak), text) << peak;
}

// Home is consumed only if the fader is enabled, has a reset value and no modifier is held.
// Otherwise the key stays free for others, and the value remains at 30.
TEST_F (WidgetTest, homeResetsAnEnabledFaderThatHasAResetValue)
{
    struct Case
    {
        const char* name;
        bool enabled, reset;
        juce::ModifierKeys modifiers;
        bool consumed;
        double value;
    };
    const Case cases[] = {
        { "enabled with reset", true, true, {}, true, 80.0 },
        { "disabled", false, true, {}, false, 30.0 },
        { "no reset value", true, false, {}, false, 30.0 },
        { "with a modifier", true, true, juce::ModifierKeys::shiftModifier, false, 30.0 },
    };
    for (const auto& c : cases)
    {
        MixerFader fader;
        fader.setRange (0.0, 100.0);
        fader.setValue (30.0);
        if (c.reset)
            setFaderResetValue (fader, 80.0);
        fader.setEnabled (c.enabled);
        // Counted without running the message loop, so a change reported asynchronously would
        // still read 0 at the check below.
        int changes = 0;
        fader.onValueChange = [&]
        {
            ++changes;
        };
        EXPECT_EQ (fader.keyPressed (juce::KeyPress (juce::KeyPress::homeKey, c.modifiers, 0)), c.consumed) << c.name;
        EXPECT_DOUBLE_EQ (fader.getValue(), c.value) << c.name;
        EXPECT_EQ (changes, c.consumed ? 1 : 0) << c.name << ": notified synchronously";
    }
}

// The hint is added to the tooltip that is present at the time of the call, with a separator only
// if there is one. The tooltip therefore has to be set first; a later setTooltip would replace the
// hint.
TEST_F (WidgetTest, resetValueIsAnnouncedInTheTooltip)
{
    juce::Slider bare, described;
    described.setTooltip ("Mic gain");
    setFaderResetValue (bare, 50.0);
    setFaderResetValue (described, 50.0);
    EXPECT_EQ (bare.getTooltip(), utf8 ("Double-click to reset · Home to reset"));
    EXPECT_EQ (described.getTooltip(), utf8 ("Mic gain · Double-click to reset · Home to reset"));
    // The Home key reaches a component only while it has keyboard focus, so setting a reset value
    // also has to make the slider focusable.
    EXPECT_TRUE (bare.getWantsKeyboardFocus());
    EXPECT_TRUE (bare.isDoubleClickReturnEnabled());
    EXPECT_DOUBLE_EQ (bare.getDoubleClickReturnValue(), 50.0);
}

// The helper shows a state that was decided elsewhere. If it triggered onClick, an update of the
// display would act like a press of the button.
TEST_F (WidgetTest, primaryToggleSetsStateWithoutNotifying)
{
    juce::TextButton button ("Live: Off");
    int clicks = 0;
    button.onClick = [&]
    {
        ++clicks;
    };
    setPrimaryToggle (button, true, "Live: On");
    EXPECT_TRUE (style::has (button, style::primary));
    EXPECT_TRUE (button.getToggleState());
    EXPECT_EQ (button.getButtonText(), "Live: On");
    setPrimaryToggle (button, false, {});
    EXPECT_FALSE (style::has (button, style::primary));
    EXPECT_FALSE (button.getToggleState());
    EXPECT_EQ (button.getButtonText(), "Live: On") << "an empty text keeps the old one";
    EXPECT_EQ (clicks, 0);

    // Style flags are separate properties of a component: this one is set after the primary flag
    // has been taken away.
    setCompactText (button);
    EXPECT_TRUE (style::has (button, style::compactText));
}

// Vertical pairs leave a gap of 2 px and horizontal ones 1 px. The first bar gets half of the rest
// rounded down and the second what remains, so 10 rows split into 4 and 5.
TEST_F (WidgetTest, barBoundsSplitTheMeterIntoBars)
{
    using R = juce::Rectangle<int>;
    struct Case
    {
        const char* name;
        bool text;
        int w, h;
        bool two;
        R first, second;
    };
    // A single vertical bar has 3 px margins: 20 px leave 14, and 4 px leave a width of 0, never a
    // negative one. A text meter gives its top 15 rows to the text, so 40 rows leave 25 for one
    // bar or two of 12; with only 10 rows the bar starts at the bottom edge with no height. Its
    // pair also keeps 11 px free on the left.
    const Case cases[] = {
        { "vertical pair 16 px", false, 16, 100, true, R (0, 0, 7, 100), R (9, 0, 7, 100) },
        { "vertical pair 3 px", false, 3, 100, true, R (0, 0, 0, 100), R (2, 0, 1, 100) },
        { "vertical single", false, 20, 100, false, R (3, 0, 14, 100), R() },
        { "vertical single too narrow", false, 4, 100, false, R (3, 0, 0, 100), R() },
        { "horizontal single", false, 100, 10, false, R (0, 0, 100, 10), R() },
        { "horizontal pair", false, 100, 10, true, R (0, 0, 100, 4), R (0, 5, 100, 5) },
        { "text meter pair", true, 200, 40, true, R (11, 15, 189, 12), R (11, 28, 189, 12) },
        { "text meter single", true, 200, 40, false, R (0, 15, 200, 25), R() },
        { "text meter 10 px high", true, 200, 10, false, R (0, 10, 200, 0), R() },
    };
    for (const auto& c : cases)
    {
        FaderMeterView meter (c.text);
        meter.setSize (c.w, c.h);
        const auto bars = meter.barBounds (c.two);
        EXPECT_EQ (bars[0], c.first) << c.name;
        // The second rectangle is compared only in the two-bar layout, the only one that uses it.
        if (c.two)
        {
            EXPECT_EQ (bars[1], c.second) << c.name;
        }
    }
}

// Checks single pixels against palette colours, with fields set to values that do not fit the bar.
// The fill is cut to the bar, and the peak mark has a least length of 2 px.
TEST_F (WidgetTest, barPaintDrawsLevelHoldClipAndOnlyWhatFits)
{
    FaderMeterView meter;
    meter.setSize (20, 100); // one bar: x 3..16
    const auto& p = meter.getPalette();
    meter.fill[0] = 500; // larger than the bar: drawn as the full bar
    meter.peak[0] = 1; // drawn 2 px long
    auto image = render (meter);
    EXPECT_TRUE (near (image.getPixelAt (1, 50), p.surface)) << "background outside the bar";
    EXPECT_TRUE (near (image.getPixelAt (10, 2), p.accent)) << "a fill beyond the bar lights all of it";
    EXPECT_TRUE (near (image.getPixelAt (10, 98), p.text)) << "the hold band over the level";
    EXPECT_TRUE (near (image.getPixelAt (10, 30), p.accent)) << "full-bar level";

    // With the fill gone, the empty bar shows in the outline colour, so the peak and clip marks
    // can be measured against it row by row.
    meter.fill[0] = 0;
    meter.peak[0] = 1;
    meter.clip[0] = true;
    image = render (meter);
    EXPECT_TRUE (near (image.getPixelAt (10, 99), p.text)) << "a 1 px peak is drawn 2 px long";
    EXPECT_TRUE (near (image.getPixelAt (10, 98), p.text));
    EXPECT_TRUE (near (image.getPixelAt (10, 97), p.outline));
    EXPECT_TRUE (near (image.getPixelAt (10, 1), p.danger)) << "clip mark";
    EXPECT_TRUE (near (image.getPixelAt (10, 5), p.outline)) << "clip mark is 4 px";
    // The -6 dBFS rail mark stands where a fader at -6 dB has its thumb: 10^(-6/40) of the length.
    const int markRow = 100 - juce::roundToInt (std::pow (10.0f, -6.0f / 40.0f) * 100.0f);
    EXPECT_TRUE (near (image.getPixelAt (10, markRow), p.surface));

    FaderMeterView textMeter (true);
    textMeter.setSize (120, 10);
    textMeter.text = "Voice  -12.0 dBFS";
    // Enough level to show a bar if there were room for one.
    textMeter.fill[0] = 50;
    const auto textImage = render (textMeter);
    bool anyOutline = false, anyText = false;
    for (int y = 0; y < 10; ++y)
        for (int x = 0; x < 120; ++x)
        {
            // Tolerance 0 asks for the exact colours, so blended edges of the text are not
            // mistaken for a bar.
            anyOutline |= near (textImage.getPixelAt (x, y), p.outline, 0) || near (textImage.getPixelAt (x, y), p.accent, 0);
            anyText |= textImage.getPixelAt (x, y).getAlpha() > 0;
        }
    EXPECT_FALSE (anyOutline) << "a 10 px text meter has no bar area";
    EXPECT_TRUE (anyText);
}

// The wording depends on the source first: bit 1 of the sequence means mono and wins even when two
// bars are shown. Otherwise two bars list L and R, and one bar shows the larger of them.
TEST_F (WidgetTest, meterTooltipDescribesTheReading)
{
    struct Case
    {
        const char* name;
        bool text;
        std::uint64_t sequence;
        bool stereo, clip, latch;
        const char* tip;
    };
    // The overload note follows the latch on a bar meter but the clip light itself on a text
    // meter, so the same clip flag gives a different tooltip in the last two cases.
    const Case cases[] = {
        { "mono source", false, 2, true, false, false,
          "Voice\nMono sample peak: -6.0 dBFS\nMarks: -6, -12, -20 and -40 dBFS, the same heights as the fader. Not RMS or true peak." },
        { "stereo", false, 0, true, false, false,
          "Voice\nSample peak: L -6.0 / R -inf dBFS\nMarks: -6, -12, -20 and -40 dBFS, the same heights as the fader. Not RMS or true peak." },
        { "one bar with a latched overload", false, 0, false, false, true,
          "Voice\nMax(L,R) sample peak: -6.0 dBFS (full scale / overload). Click to clear the red mark.\nMarks: -6, -12, -20 and -40 dBFS, the same heights as the fader. Not RMS or true peak." },
        { "bar meter clip without latch shows no overload", false, 0, false, true, false,
          "Voice\nMax(L,R) sample peak: -6.0 dBFS\nMarks: -6, -12, -20 and -40 dBFS, the same heights as the fader. Not RMS or true peak." },
        { "text meter clip", true, 0, false, true, false,
          "Voice\nMax(L,R) sample peak: -6.0 dBFS (full scale / overload). Click to clear the red mark.\nRail: -60 to 0 dBFS. Not RMS or true peak." },
    };
    for (const auto& c : cases)
    {
        FaderMeterView meter (c.text);
        meter.setTooltip ("Voice");
        meter.levelL = 0.5f;
        meter.levelR = 0.0f;
        meter.sequence = c.sequence;
        meter.stereo = c.stereo;
        // The clip is set on the right and the latch on the left, so a check of one channel alone
        // would miss one of the two.
        meter.clip[1] = c.clip;
        meter.clipLatch[0] = c.latch;
        EXPECT_EQ (meter.getTooltip(), c.tip) << c.name;
    }
}

TEST_F (WidgetTest, clickClearsAShownOverloadAndNothingElse)
{
    FaderMeterView meter;
    meter.setSize (20, 100);
    // Calls the handler directly with a made-up event, so the meter needs no window and no real
    // pointer.
    const auto click = [&]
    {
        meter.mouseDown (juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), {}, {}, 1.0f, 0.0f, 0.0f, 0.0f,
                                           0.0f, &meter, &meter, juce::Time(), {}, juce::Time(), 1, false));
    };
    // Uses the same rule as the tooltip: on a bar meter the latch makes an overload, not the mark.
    // A click then clears the marks and latches of both channels, even if only one was latched.
    meter.clip[0] = true; // a red mark the update shows, without a latch
    click();
    EXPECT_TRUE (meter.clip[0]) << "no overload shown: the click leaves the state alone";

    meter.clipLatch[1] = true;
    click();
    EXPECT_FALSE (meter.clip[0] || meter.clip[1] || meter.clipLatch[0] || meter.clipLatch[1]);
}

TEST_F (WidgetTest, peakReadoutShowsItsNumberInDangerWhileClipping)
{
    PeakReadout readout;
    readout.setSize (60, 16);
    EXPECT_TRUE (readout.isOpaque());
    // Both start as true, so the check below can pass only if the call really writes false.
    bool clicks = true, childClicks = true;
    readout.getInterceptsMouseClicks (clicks, childClicks);
    EXPECT_FALSE (clicks);
    readout.text = "0.3";
    // Counts pixels instead of looking at one place, because the position of the glyphs depends on
    // the font. A small tolerance and a low minimum allow for smoothed edges.
    const auto countDanger = [&]
    {
        const auto image = render (readout);
        int n = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 60; ++x)
                n += near (image.getPixelAt (x, y), readout.getPalette().danger, 8) ? 1 : 0;
        return n;
    };
    EXPECT_EQ (countDanger(), 0);
    readout.clip = true;
    EXPECT_GT (countDanger(), 5);
}

// The interval runs from the last accepted tick, not from the last tick seen: 1.0131 passes
// because 1.0 was the last call, although 1.012 came just before it. 1.02 is then only 6.9 ms
// later and is dropped.
TEST (MeterRefreshClock, vblankTicksAreThrottledTo13Milliseconds)
{
    std::vector<double> calls;
    MeterRefresh refresh ([&] (double now)
                          {
                              calls.push_back (now);
                          });
    for (const double now : { 1.0, 1.005, 1.012, 1.0131, 1.02, 1.03, 1.05 })
        refresh.onVBlank (now);
    EXPECT_EQ (calls, (std::vector<double> { 1.0, 1.0131, 1.03, 1.05 }));
}

TEST_F (WidgetTest, aStoppedMeterClockNeverCallsAgain)
{
    int calls = 0;
    juce::Component shown;
    // The refresh object is declared after the counter and the component, so it is destroyed
    // before either of the things it refers to.
    shown.setSize (20, 20);
    MeterRefresh refresh ([&calls] (double)
                          {
                              ++calls;
                          });
    refresh.attachTo (shown);
    refresh.startTimer (2);
    // Proves that the clock was running; otherwise the unchanged count at the end would prove
    // nothing.
    ASSERT_TRUE (test::pumpUntil ([&calls]
                                  {
                                      return calls > 0;
                                  },
                                  5000))
        << "the running clock ticks";
    refresh.stop();
    // Read after stop. Messages are then pumped on purpose, so that a tick still waiting in the
    // queue would be delivered and change the count.
    const int before = calls;
    test::pumpFor (60);
    EXPECT_FALSE (refresh.isTimerRunning());
    EXPECT_EQ (calls, before);
}

TEST_F (WidgetTest, utilityCanvasPaintsThroughItsFunction)
{
    MixerUtilityCanvas canvas;
    canvas.setSize (10, 10);
    // Painting with no function set must do nothing; calling an empty std::function would throw.
    render (canvas); // nothing set: nothing drawn, no crash
    canvas.onPaint = [] (juce::Graphics& g)
    {
        g.fillAll (juce::Colours::red);
    };
    EXPECT_EQ (render (canvas).getPixelAt (5, 5), juce::Colours::red);
}
} // namespace rvl

namespace rvl
{
// The interface language is switched to Vietnamese so that a tab which translated its name would
// draw a different, wider text. The test then looks for ink to the right of where the plain name
// ends.
TEST_F (WidgetTest, appTabsShowTheirNameAsItIsAfterTheIcon)
{
    test::ScopedUiLanguage vietnamese (true);
    VelquistLookAndFeel laf;
    AppFxTab tab;
    tab.setLookAndFeel (&laf);
    tab.setButtonText ("Music"); // an application name, never translated
    tab.setSize (140, 30);
    EXPECT_EQ (tab.textArea().getX(), 6);
    juce::Image icon (juce::Image::ARGB, 16, 16, true);
    icon.clear (icon.getBounds(), juce::Colours::red);
    tab.setIcon (icon);
    // The icon moves the text from 6 to 26: a 16 px box and a gap of 4 px.
    EXPECT_EQ (tab.textArea().getX(), 26);

    const auto image = render (tab, laf.getPalette().window);
    EXPECT_TRUE (near (image.getPixelAt (13, 15), juce::Colours::red)) << "icon centred in its 16 px box";
    // The untranslated name is narrower than its Vietnamese text would be; its glyphs end where "Music" ends.
    const float nameWidth = makeUiFont (11.5f, false).getStringWidthFloat ("Music");
    bool inkBeyond = false;
    for (int y = 0; y < 30; ++y)
        for (int x = 26 + (int)nameWidth + 3; x < 120; ++x)
            inkBeyond |= near (image.getPixelAt (x, y), laf.getPalette().text, 40);
    EXPECT_FALSE (inkBeyond);
    // Detaches the look and feel before the locals are destroyed, since a component does not own
    // it and JUCE expects it to be out of use when it is deleted.
    tab.setLookAndFeel (nullptr);
}
} // namespace rvl
