/*
 * Checks the echo plot's arithmetic on its own and against the audio the real delay stage renders,
 * then drives the Delay page through its buttons, knobs and plot. The first tests build a
 * DelayState by hand and call static DelayPlot functions, with no editor open. The page tests
 * publish a state, act on the page and decode the published words again, so they see what was
 * stored and not only what a widget shows. The Stream level is read separately, from the vocal
 * settings. Clicks need a run of the message loop, and widgets a refreshHeader, before their
 * effect is checked.
 */
#include "dsp/DelayStage.h"
#include "ui/vocalfx/DelayPage.h"
#include "ui/vocalfx/tests/FxEditorTestSupport.h"
#include "ui/vocalfx/tests/PlotTestSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
// Both getters decode a fresh copy, so changing the returned struct has no effect until publish
// stores it. publish also refreshes the header, because the widgets are brought up to date from
// the published state there.
class DelayPageTest : public test::EditorTest
{
protected:
    // The fixed size gives the plot a graph area, which the drag test needs to turn pixels into
    // time. The function returns void because gtest's ASSERT macros work only in such functions.
    void openDelay (bool builtIn = true)
    {
        open (builtIn);
        delay = dynamic_cast<DelayPage*> (editor->findPage (6));
        ASSERT_NE (delay, nullptr);
        editor->showPage (delay);
        delay->setSize (700, 420);
        editor->refreshHeader();
    }

    fx2::DelayState delayState() { return decodeDelayWords (controls().published.getDelayWords()); }
    VocalSettings settings() { return decodeVocalSettings (controls().vocalSettings.load()); }
    void publish (const fx2::DelayState& s)
    {
        controls().published.publishDelay (s);
        editor->refreshHeader();
    }

    DelayPage* delay = nullptr;
};

// The cuts sit at 20 Hz and 20 kHz, and wobble and clearWordsPercent are zero, so the level of the
// echoes depends on repeats and width alone. stereo is 0 for center, 1 for ping-pong and 2 for
// wide.
fx2::DelayState plainEcho (int stereo, double timeMs, double repeats, double width)
{
    fx2::DelayState s;
    s.type = fx2::DelayType::clean;
    s.stereo = stereo;
    s.timeMs = timeMs;
    s.repeatsPercent = repeats;
    s.lowCutHz = 20;
    s.highCutHz = 20000;
    s.wobblePercent = 0;
    s.widthPercent = width;
    s.clearWordsPercent = 0;
    s.enabled = true;
    return s;
}
} // namespace

TEST (DelayPlotResponse, echoTimesFollowTheTempoAndTheNoteDivision)
{
    // A beat lasts 60000 / bpm ms, and notes 0 to 6 are 1/4, 1/3, 1/2, 3/4, 1, 3/2 and 2 beats:
    // note 5 at 100 BPM gives 600 * 1.5 = 900 ms. At 40 BPM two beats would be 3000 ms, and half
    // of that is expected. The text rounds a half up, 62.5 to 63.
    const struct
    {
        double bpm;
        int note;
        double ms;
        const char* status;
    } cases[] = {
        { 120, 4, 500.0, "500 ms" },
        { 120, 1, 166.6667, "167 ms" },
        { 120, 6, 1000.0, "1000 ms" },
        { 40, 6, 1500.0, "1500 ms" },
        { 240, 0, 62.5, "63 ms" },
        { 100, 5, 900.0, "900 ms" },
    };
    for (const auto& c : cases)
    {
        fx2::DelayState s;
        s.followTempo = true;
        s.tempoBpm = c.bpm;
        s.note = c.note;
        EXPECT_NEAR (DelayPlot::effectiveTimeMs (s), c.ms, 1e-3) << c.bpm << " BPM, note " << c.note;
        EXPECT_EQ (DelayPage::timeText (DelayPlot::effectiveTimeMs (s)), juce::String (c.status));
    }
}

TEST (DelayPlotResponse, theTimeRangeIsTheFirstStepLongerThanFourEchoes)
{
    // Four echoes of 320 ms last 1.28 s and get 2.0 s. Reaching a step is not enough: 4 * 1500 ms
    // is 6.0 s and moves on to 9.0. Nor is passing it narrowly: at 24 ms four echoes end at 0.096
    // s, and 0.25 s is expected instead of 0.1.
    const struct
    {
        double ms, range;
    } cases[] = { { 320, 2.0 }, { 105, 0.5 }, { 2000, 9.0 }, { 10, 0.1 }, { 24, 0.25 }, { 1000, 6.0 }, { 1500, 9.0 } };
    for (const auto& c : cases)
        EXPECT_EQ (DelayPlot::timeRangeSeconds (plainEcho (0, c.ms, 30, 100)), c.range) << c.ms << " ms";
}

TEST (DelayPlotResponse, echoBarsStopAtOnePercentAtTheRangeAndSplitBySide)
{
    struct Case
    {
        const char* name;
        int stereo;
        double ms, repeats, width, range;
        size_t bars;
    };
    // Echo n comes at n * ms with amplitude (repeats / 100)^(n - 1). With repeats 30 the fifth
    // would be 0.0081, below one percent, so four remain. With repeats 90 the range decides: the
    // sixth echo is at 1.92 s, the seventh would be at 2.24 s.
    const Case cases[] = {
        { "center, repeats 30: amplitudes 1, 0.3, 0.09, 0.027", 0, 320, 30, 100, 2.0, 4 },
        { "no repeats: the first echo only", 0, 320, 0, 100, 2.0, 1 },
        { "the range ends the series", 0, 320, 90, 100, 2.0, 6 },
        { "wide: two bars per echo", 2, 320, 30, 100, 2.0, 8 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto bars = DelayPlot::echoBars (plainEcho (c.stereo, c.ms, c.repeats, c.width), c.range);
        EXPECT_EQ (bars.size(), c.bars);
        for (const auto& b : bars)
            EXPECT_LT (b.seconds, c.range);
    }
    const auto center = DelayPlot::echoBars (plainEcho (0, 320, 30, 100), 2.0);
    EXPECT_NEAR (center[3].upGain, 0.027, 1e-9);
    // Width 60 gives the main side 0.5 + 0.6 / 2 = 0.8 and the other 0.2. The second echo has
    // amplitude 0.5 with the sides swapped, hence 0.1 on the left and 0.4 on the right.
    const auto pingPong = DelayPlot::echoBars (plainEcho (1, 320, 50, 60), 2.0);
    EXPECT_NEAR (pingPong[0].upGain, 0.8, 1e-9) << "main on the left for even echoes";
    EXPECT_NEAR (pingPong[0].downGain, 0.2, 1e-9);
    EXPECT_NEAR (pingPong[1].upGain, 0.1, 1e-9) << "then swapped";
    EXPECT_NEAR (pingPong[1].downGain, 0.4, 1e-9);
}

TEST (DelayPlotResponse, theBarsAreTheEchoesTheDelayStageRenders)
{
    // A 1 kHz burst through the real stage; each bar's time and side gains against the
    // burst's level in the two returns at that time.
    const double rate = 48000.0;
    // "Wide" runs the right line 17 ms longer per repeat, so its bars drift apart.
    for (const auto& s : { plainEcho (0, 250, 45, 100), plainEcho (1, 180, 60, 50), plainEcho (1, 400, 30, 100), plainEcho (2, 250, 45, 100),
                           plainEcho (2, 200, 30, 40) })
    {
        SCOPED_TRACE ("stereo " + std::to_string (s.stereo) + ", " + std::to_string ((int)s.timeMs) + " ms");
        DelayStage stage;
        stage.prepare (rate, s);
        // Bars lie below 2.0 s, so 2.2 s leaves room to read a whole burst at the last of them
        // without running past the buffers. The burst is 10 ms, shorter than the 17 ms between the
        // first left and right echoes of "Wide", so those two do not overlap.
        const int total = (int)(2.2 * rate), burst = 480;
        std::vector<float> in ((size_t)total), key ((size_t)total), left ((size_t)total), right ((size_t)total);
        for (int k = 0; k < burst; ++k)
            in[(size_t)k] = 0.5f * (float)(std::sin (2.0 * juce::MathConstants<double>::pi * 1000.0 * k / rate) * (0.5 - 0.5 * std::cos (2.0 * juce::MathConstants<double>::pi * k / burst)));
        for (int pos = 0; pos < total; pos += 256)
            stage.process (in.data() + pos, key.data() + pos, left.data() + pos, right.data() + pos, std::min (256, total - pos));

        const auto bars = DelayPlot::echoBars (s, 2.0);
        ASSERT_GE (bars.size(), 3u);
        // Levels are taken relative to the dry burst, so the difference in dB is the echo's gain:
        // 0.45 reads as about -6.9 dB.
        const double dryDb = test::rmsDb (in.data(), burst);
        for (const auto& bar : bars)
        {
            const int at = (int)std::lround (bar.seconds * rate);
            for (const auto& [gain, channel] : { std::pair { bar.upGain, &left }, std::pair { bar.downGain, &right } })
            {
                const double levelDb = test::rmsDb (channel->data() + at, burst) - dryDb;
                // A silent side has gain 0, whose logarithm is not finite, so it gets an upper
                // bound instead. A gain of 0.01 is -40 dB, the same as that bound.
                if (gain < 0.01)
                    EXPECT_LT (levelDb, -40.0) << "nothing on this side at " << bar.seconds << " s";
                else
                    EXPECT_NEAR (levelDb, 20.0 * std::log10 (gain), 0.5) << "echo at " << bar.seconds << " s";
            }
            // Half a burst: a "Wide" right echo follows the left one by only 17 ms.
            const auto& louder = bar.upGain >= bar.downGain ? left : right;
            const double earlyDb = test::rmsDb (louder.data() + at - burst / 2, burst / 2) - dryDb;
            EXPECT_LT (earlyDb, -40.0) << "the echo does not arrive before its bar";
        }
    }
}

TEST_F (DelayPageTest, tapsSetTheTempoFromFiveAtMostAndAGapStartsANewSeries)
{
    openDelay();
    struct Case
    {
        const char* name;
        std::vector<double> taps;
        double bpm;
        bool follows;
        size_t kept;
    };
    // The tempo is 60000 divided by the mean gap of the taps kept, rounded to a tenth. Of six taps
    // the last five count, 400 to 2100 ms, so 1700 / 4 = 425 ms gives 141.2 BPM. Gaps of 200 ms
    // would be 300 BPM and are halved; gaps of 1600 ms would be 37.5 and are doubled.
    const Case cases[] = {
        { "four taps half a second apart", { 0, 500, 1000, 1500 }, 120.0, true, 4 },
        { "a single tap changes nothing", { 0 }, 100.0, false, 1 },
        { "fast taps are halved", { 0, 200, 400, 600 }, 150.0, true, 4 },
        { "slow taps are doubled", { 0, 1600, 3200 }, 75.0, true, 3 },
        { "a gap of 2.5 s starts again", { 0, 400, 2900, 3400 }, 120.0, true, 2 },
        { "a sixth tap drops the first", { 0, 400, 800, 1200, 1600, 2100 }, 141.2, true, 5 },
        { "a tap back in time starts again", { 1000, 1500, 900, 1400 }, 120.0, true, 2 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = delayState();
        s.tempoBpm = 100;
        s.followTempo = false;
        publish (s);
        // Drops the taps of the case before, which would otherwise count towards this one's
        // series.
        delay->leavePage();
        for (const double t : c.taps)
            delay->tapTempo (10000.0 + t);
        EXPECT_EQ (delayState().tempoBpm, c.bpm);
        EXPECT_EQ (delayState().followTempo, c.follows);
        EXPECT_EQ (delay->getTaps().size(), c.kept);
    }

    auto off = delayState();
    off.enabled = false;
    publish (off);
    delay->leavePage();
    delay->tapTempo (1000.0);
    EXPECT_TRUE (delay->getTaps().empty()) << "a tap outside the gate is not recorded";
}

TEST_F (DelayPageTest, aPlotDragPicksTheNearestNoteWhileFollowingAndRoundsTheTimeOtherwise)
{
    openDelay();
    auto s = delayState();
    s.followTempo = true;
    s.tempoBpm = 120; // notes 125, 166.7, 250, 375, 500, 750, 1000 ms
    s.note = 4;
    s.timeMs = 320;
    publish (s);
    // 300 ms is 50 away from note 2 and 75 from note 3, while 330 ms is 80 and 45 away. 5 and 2000
    // ms lie outside the notes and take the first and the last.
    const struct
    {
        double ms;
        int note;
    } follow[] = { { 300, 2 }, { 330, 3 }, { 140, 0 }, { 150, 1 }, { 5, 0 }, { 2000, 6 }, { 600, 4 } };
    for (const auto& c : follow)
    {
        delay->applyPlotDrag (c.ms, 40);
        EXPECT_EQ (delayState().note, c.note) << c.ms << " ms";
        EXPECT_EQ (delayState().timeMs, 320.0) << "the stored time stays";
        EXPECT_EQ (delayState().repeatsPercent, 40.0);
    }
    s = delayState();
    s.followTempo = false;
    publish (s);
    delay->applyPlotDrag (300.5, 12);
    EXPECT_EQ (delayState().timeMs, 301.0);
    EXPECT_EQ (delayState().repeatsPercent, 12.0);
}

TEST_F (DelayPageTest, draggingOnThePlotSetsTimeLeftRightAndRepeatsUpDown)
{
    openDelay();
    auto s = delayState();
    s.followTempo = false;
    s.repeatsPercent = 30;
    publish (s);
    auto& plot = delay->getPlot();
    const auto graph = plot.getGraphArea();
    ASSERT_GT (graph.getWidth(), 100);
    const juce::Point<float> press ((float)graph.getCentreX(), (float)graph.getCentreY());
    plot.mouseDown (test::mouseAt (plot, press));
    // Time follows the pointer's position, repeats the distance from the press: at 2 px per
    // percent, 20 px up turn 30 into 40. The 200 px down in the next drag would give 30 - 100 =
    // -70, so the repeats stop at 0.
    plot.mouseDrag (test::mouseAt (plot, { (float)graph.getX() + 1.0f, press.y - 20.0f }, press));
    EXPECT_EQ (delayState().timeMs, 5.0) << "the left edge is 5 ms";
    EXPECT_EQ (delayState().repeatsPercent, 40.0) << "20 px up raise the repeats by 10";
    // The range is chosen from the echo time, which the drag is changing. If it followed along,
    // the axis would rescale under the pointer and the same position would mean another time.
    const double range = plot.getRange();
    plot.mouseDrag (test::mouseAt (plot, { (float)graph.getRight(), press.y + 200.0f }, press));
    EXPECT_EQ (delayState().timeMs, std::min (2000.0, std::round (range * 1000.0)));
    EXPECT_EQ (delayState().repeatsPercent, 0.0);
    EXPECT_EQ (plot.getRange(), range) << "the range holds during the drag";
    plot.mouseUp (test::mouseAt (plot, press));
}

TEST_F (DelayPageTest, presetsKeepLevelsAndTempoAndOnlyLongOnesKeepFollowingTheTempo)
{
    openDelay();
    controls().setEchoLevel (37);
    auto s = delayState();
    s.followTempo = true;
    s.tempoBpm = 90;
    s.levelsLinked = false;
    s.headphonesPercent = 44;
    publish (s);

    delay->getPresetButton (0).triggerClick(); // "Slap", 105 ms
    // triggerClick only posts a message, so the click is handled inside this loop; read before it,
    // the state would still be the old one.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (delayState().followTempo);
    EXPECT_EQ (delayState().timeMs, 105.0);
    delay->applyPreset (3); // "Doubler", 24 ms
    s = delayState();
    EXPECT_FALSE (s.followTempo);
    EXPECT_EQ (s.timeMs, 24.0);
    EXPECT_EQ (s.stereo, 2);
    EXPECT_EQ (s.tempoBpm, 90.0);
    EXPECT_FALSE (s.levelsLinked);
    EXPECT_EQ (s.headphonesPercent, 44.0);
    EXPECT_EQ (settings().echoLevel, 37);
    editor->refreshHeader();
    EXPECT_TRUE (style::has (delay->getPresetButton (3), style::primary));
    EXPECT_FALSE (style::has (delay->getPresetButton (0), style::primary));
}

TEST_F (DelayPageTest, linkingCopiesTheStreamLevelAndLinkedHeadphonesFollowIt)
{
    openDelay();
    controls().setEchoLevel (30);
    editor->refreshHeader();
    ASSERT_TRUE (delayState().levelsLinked);
    EXPECT_FALSE (delay->cell (1).knob.isEnabled());
    EXPECT_EQ (delay->cell (1).getStoredValue(), 30.0) << "linked, the headphones show the Stream level";

    // Unlinking writes the Stream level into headphonesPercent, so the headphones go on from the
    // level shown while linked instead of jumping to an older stored one.
    delay->getLinkButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (delayState().levelsLinked);
    EXPECT_EQ (delayState().headphonesPercent, 30.0);
    editor->refreshHeader();
    EXPECT_TRUE (delay->cell (1).knob.isEnabled());
    delay->cell (1).knob.setValue (12.0, juce::sendNotificationSync);
    EXPECT_EQ (delayState().headphonesPercent, 12.0);

    controls().setEchoLevel (55);
    delay->getLinkButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_TRUE (delayState().levelsLinked);
    EXPECT_EQ (delayState().headphonesPercent, 55.0) << "linking copies too";
}

TEST_F (DelayPageTest, undoAndTheCompareSlotsRestoreTheEchoAndItsStreamLevel)
{
    openDelay();
    controls().setEchoLevel (20);
    editor->initCompareSlots();
    // The page's undo unit is the two delay words followed by the Stream level, which is stored
    // outside them. Without the third word, undo would bring back the echo but not its level.
    const auto words = delay->getWords();
    ASSERT_EQ (words.size(), 3u);
    EXPECT_EQ (words[2], 20u);

    delay->applyPreset (4);
    nowMs += 1000.0;
    // The hook is called by hand ahead of setValue because the undo point has to be taken while
    // the old value still stands. Together with the preset that makes two points, hence the two
    // undos below.
    delay->cell (0).knob.onBeforeChange();
    delay->cell (0).knob.setValue (70.0, juce::sendNotificationSync);
    EXPECT_EQ (settings().echoLevel, 70);
    editor->undo();
    editor->undo();
    EXPECT_EQ (delay->getWords(), words);

    editor->selectCompareSlot (1);
    delay->applyPreset (1);
    delay->cell (0).knob.setValue (64.0, juce::sendNotificationSync);
    editor->selectCompareSlot (0);
    EXPECT_EQ (delay->getWords(), words);
    editor->selectCompareSlot (1);
    EXPECT_EQ (settings().echoLevel, 64);

    const auto now = delay->getWords();
    delay->setWords ({ now[0], now[1] });
    EXPECT_EQ (delay->getWords(), now) << "two words change nothing";
}

TEST_F (DelayPageTest, withTheEchoOffOnlyTheStreamKnobActs)
{
    openDelay();
    auto s = delayState();
    s.enabled = false;
    publish (s);
    const auto before = delay->getWords();
    // The Stream level is not part of the delay words and can be set with the echo off. The direct
    // calls after it do not pass through a widget that could be disabled, so the page itself has
    // to refuse them.
    delay->applyKnob (0, 45.0);
    EXPECT_EQ (settings().echoLevel, 45);
    delay->applyKnob (3, 80.0);
    delay->applyPreset (2);
    delay->getTypeButton (2).triggerClick();
    delay->applyPlotDrag (700, 50);
    delay->resetToDefaults();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // The third word is left out of the comparison because the Stream knob has just changed it.
    const auto after = delay->getWords();
    EXPECT_EQ (after[0], before[0]);
    EXPECT_EQ (after[1], before[1]);
    EXPECT_FALSE (delay->getPlot().isEnabled());
    EXPECT_FALSE (delay->cell (0).isVisible()) << "an echo that is off shows only its plot";
}

TEST_F (DelayPageTest, knobsAndButtonsFollowTypeStereoAndTempoFollowing)
{
    openDelay();
    editor->setAdvanced (true);
    auto s = delayState();
    s.type = fx2::DelayType::clean;
    s.stereo = 0;
    s.followTempo = false;
    publish (s);
    EXPECT_FALSE (delay->cell (5).knob.isEnabled()) << "no character for Clean";
    EXPECT_FALSE (delay->cell (9).knob.isEnabled()) << "no width for Center";
    EXPECT_TRUE (delay->cell (2).isVisible());
    EXPECT_FALSE (delay->cell (11).isVisible());
    EXPECT_FALSE (delay->getNoteButton (4).isVisible());

    delay->getFollowButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    editor->refreshHeader();
    EXPECT_TRUE (delayState().followTempo);
    EXPECT_FALSE (delay->cell (2).isVisible()) << "Tempo takes Time's place";
    EXPECT_TRUE (delay->cell (11).isVisible());
    EXPECT_EQ (delay->cell (11).getBounds().getX(), delay->cell (2).getBounds().getX());
    EXPECT_TRUE (delay->getNoteButton (4).isVisible());
    EXPECT_TRUE (style::has (delay->getNoteButton (4), style::primary));
    // Tempo and note are not set in this test; the opened state brings them, and 60000 / 100 is
    // 600 ms.
    EXPECT_EQ (delay->getStatusText(), "600 ms") << "1/4 at 100 BPM";

    delay->getStereoButton (1).triggerClick();
    delay->getTypeButton (1).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    editor->refreshHeader();
    EXPECT_TRUE (delay->cell (5).knob.isEnabled());
    EXPECT_TRUE (delay->cell (9).knob.isEnabled());
}

TEST_F (DelayPageTest, withAudioStoppedTheWetMeterFallsToItsRestAndDuckReadsZero)
{
    openDelay();
    auto& plot = delay->getPlot();
    plot.updateMeters (0.5, 4.0);
    EXPECT_EQ (fxui::WetDuckMeters::duckText (plot.getDuckDb()), "-4");
    // A tick lowers the level by 1.6 dB at most, so 60 ticks can cover 96 dB, enough to reach the
    // rest at -80 dB.
    for (int i = 0; i < 60; ++i)
    {
        const float before = plot.getLevelDb();
        delay->tick();
        EXPECT_LE (before - plot.getLevelDb(), 1.6f + 1e-3f);
    }
    EXPECT_NEAR (plot.getLevelDb(), -80.0f, 1e-3f);
    EXPECT_EQ (fxui::WetDuckMeters::wetText (plot.getLevelDb()), "-");
    // The dash depends on the exact level and not on the rounded one: -59.6 still reads as -60,
    // while -60.0 itself becomes a dash.
    EXPECT_EQ (fxui::WetDuckMeters::wetText (-59.6f), "-60");
    EXPECT_EQ (fxui::WetDuckMeters::wetText (-60.0f), "-");
    EXPECT_EQ (fxui::WetDuckMeters::duckText (plot.getDuckDb()), "0");
}
} // namespace rvl

namespace rvl
{
TEST_F (DelayPageTest, showingThePageSeedsTheEchoTheSimpleControlsImply)
{
    struct Case
    {
        const char* name;
        int overrides, echoMix;
        bool echoOn;
        fx2::DelayType type;
        double character;
        int stereo;
    };
    // Bit 4 of overrides makes echoMix count and bit 5 echoOn. Without its bit a value is ignored,
    // which is why the first case gets character 8 in spite of an echoMix of 30.
    const Case cases[] = {
        { "no override: a faint radio colour, ping-pong", 0, 30, true, fx2::DelayType::radio, 8, 1 },
        { "an echo-mix override of 0 gives a clean echo", 1 << 4, 0, true, fx2::DelayType::clean, 0, 1 },
        { "an echo-mix override sets the colour", 1 << 4, 40, true, fx2::DelayType::radio, 40, 1 },
        { "echo switched off by its override: centred", 1 << 5, 30, false, fx2::DelayType::radio, 8, 0 },
        { "echo off without the override stays ping-pong", 0, 30, false, fx2::DelayType::radio, 8, 1 },
    };
    // openDelay is not used here because it would show the page before the echo time and feedback
    // below are set.
    open();
    auto* page = dynamic_cast<DelayPage*> (editor->findPage (6));
    ASSERT_NE (page, nullptr);
    controls().setEchoTime (240.0);
    controls().setEchoFeedback (40.0); // step 5
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        VocalDetailSettings d = decodeVocalDetailSettings (controls().vocalDetailSettings.load());
        d.overrides = c.overrides;
        d.echoMix = c.echoMix;
        d.echoOn = c.echoOn;
        controls().vocalDetailSettings.store (encodeVocalDetailSettings (d));
        // The case before left the echo enabled, so its bit is cleared again. Showing another page
        // first makes the next call a fresh entry to the Delay page, which is when the echo is
        // seeded.
        controls().published.clearEnableBit (PublishedVoiceFx::delayPosition);
        editor->showPage (warmth);
        editor->showPage (page);
        const auto s = decodeDelayWords (controls().published.getDelayWords());
        EXPECT_TRUE (s.enabled);
        EXPECT_EQ (s.type, c.type);
        EXPECT_EQ (s.characterPercent, c.character);
        EXPECT_EQ (s.stereo, c.stereo);
        EXPECT_EQ (s.timeMs, 240.0);
        EXPECT_EQ (s.repeatsPercent, 40.0);
        EXPECT_EQ (s.lowCutHz, 20.0);
        EXPECT_EQ (s.highCutHz, 20000.0);
        EXPECT_TRUE (s.levelsLinked);
        EXPECT_FALSE (s.followTempo);
    }
}
} // namespace rvl
