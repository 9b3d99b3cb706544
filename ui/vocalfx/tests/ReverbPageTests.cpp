/*
 * Compares what the reverb page and its plot show with what the real reverb stage does, and checks
 * how the page edits the stored state. The plot tests render an impulse through ReverbStage and
 * measure the result against the drawn lines and bars. The page tests open the editor through
 * openReverb, act on buttons, knobs or the plot, and read the result back from the published
 * state. The sound sits in the reverb words, while both send levels and their link sit in the
 * vocal settings, so many tests check the two apart.
 */
#include "dsp/ReverbStage.h"
#include "ui/vocalfx/ReverbPage.h"
#include "ui/vocalfx/tests/FxEditorTestSupport.h"
#include "ui/vocalfx/tests/PlotTestSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
class ReverbPageTest : public test::EditorTest
{
protected:
    void openReverb (bool builtIn = true)
    {
        open (builtIn);
        reverb = dynamic_cast<ReverbPage*> (editor->findPage (5));
        ASSERT_NE (reverb, nullptr);
        editor->showPage (reverb);
        editor->refreshHeader();
    }

    // Decoded from the published words, not asked of the page, so a test sees what was really
    // stored.
    fx2::ReverbState reverbState() { return decodeReverbWords (controls().published.getReverbWords()); }
    // Both send levels and the link flag come out of one loaded value. Tests compare the whole
    // struct to show that no other setting moved either.
    VocalSettings settings() { return decodeVocalSettings (controls().vocalSettings.load()); }

    // Presses and drags but does not release, so the plot is still in its drag when this returns.
    // The caller sends mouseUp where the release matters.
    void dragPlot (float fromX, float toX)
    {
        auto& plot = reverb->getPlot();
        const juce::Point<float> press (fromX, 40.0f);
        plot.mouseDown (test::mouseAt (plot, press));
        plot.mouseDrag (test::mouseAt (plot, { toX, 40.0f }, press));
    }

    ReverbPage* reverb = nullptr;
};

// Builds a reverb that is easy to measure: no motion, no ducking from the voice, and both cut
// filters opened wide, to 20 and 18000 Hz, so they colour the measured bands little. The pre-delay
// is fixed at 20 ms.
fx2::ReverbState stillSpace (fx2::ReverbType type, double decay, double bass)
{
    fx2::ReverbState s;
    s.type = type;
    s.decaySeconds = decay;
    s.bassPercent = bass;
    s.preDelayMs = 20;
    s.motionPercent = 0; // a still tail measures cleanly
    s.clearWordsPercent = 0;
    s.lowCutHz = 20;
    s.highCutHz = 18000;
    s.enabled = true;
    return s;
}

/** The left return of the real reverb stage for a unit impulse. */
std::vector<float> reverbImpulseResponse (const fx2::ReverbState& s, double rate, double seconds)
{
    ReverbStage stage;
    stage.prepare (rate, s);
    // All buffers start at zero, so the key stays silent and the send carries nothing but the
    // impulse.
    const int total = (int)(seconds * rate);
    std::vector<float> send ((size_t)total), key ((size_t)total), left ((size_t)total), right ((size_t)total);
    // With zero samples there is no first element to write to.
    if (total > 0)
        send[0] = 1.0f;
    // Processes blocks of 256; the last may be shorter. 0.2 s at 48 kHz is 9600 samples: 37 full
    // blocks and one of 128.
    for (int pos = 0; pos < total; pos += 256)
        stage.process (send.data() + pos, key.data() + pos, left.data() + pos, right.data() + pos, std::min (256, total - pos));
    return left;
}
} // namespace

// The plot claims a decay time for a frequency, and the stage is rendered with the same settings
// to measure it. This ties the drawing to the sound: a change to only one of them shows up here.
TEST (ReverbPlotResponse, theDecayLinesEndWhereTheRenderedTailHasFallen60Decibels)
{
    struct Case
    {
        const char* name;
        fx2::ReverbType type;
        // The tolerance is a fraction of the claimed time. Cases that give no damping are measured
        // at 6000 Hz damping.
        double decay, bass, hz, tolerance, damping = 6000.0;
    };
    // The middle line holds for every space; the bass line is the Hall's; the highs line
    // follows the damping in every space. A Room's highs soon fall under its early
    // reflections, which are not damped, so its bright cases only are measured.
    const Case cases[] = {
        { "room, middle", fx2::ReverbType::room, 2.0, 100, 1000, 0.1 },
        { "plate, middle", fx2::ReverbType::plate, 2.0, 100, 1000, 0.1 },
        { "hall, middle", fx2::ReverbType::hall, 2.0, 100, 1000, 0.1 },
        { "space, middle", fx2::ReverbType::space, 2.0, 100, 1000, 0.1 },
        { "short hall, middle", fx2::ReverbType::hall, 0.8, 100, 1000, 0.1 },
        { "long hall, middle", fx2::ReverbType::hall, 4.5, 100, 1000, 0.1 },
        { "hall with short bass", fx2::ReverbType::hall, 2.0, 60, 100, 0.2 },
        { "hall with long bass", fx2::ReverbType::hall, 2.0, 140, 100, 0.2 },
        { "hall highs", fx2::ReverbType::hall, 2.0, 100, 6000, 0.2 },
        { "plate highs", fx2::ReverbType::plate, 2.0, 100, 6000, 0.2 },
        { "space highs", fx2::ReverbType::space, 2.0, 100, 6000, 0.2 },
        { "bright room highs", fx2::ReverbType::room, 0.8, 100, 6000, 0.2, 14000.0 },
        { "dark hall highs", fx2::ReverbType::hall, 2.0, 100, 6000, 0.2, 2500.0 },
        { "dark plate, 3 kHz", fx2::ReverbType::plate, 2.0, 100, 3000, 0.2, 4000.0 },
        { "bright hall highs", fx2::ReverbType::hall, 2.0, 100, 6000, 0.2, 14000.0 },
        { "long dark space highs", fx2::ReverbType::space, 4.5, 100, 6000, 0.2, 4000.0 },
        { "short space highs", fx2::ReverbType::space, 0.8, 100, 6000, 0.2, 9000.0 },
    };
    const double rate = 48000.0;
    ReverbPlot plot;
    plot.setSize (600, 300);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto s = stillSpace (c.type, c.decay, c.bass);
        s.dampingHz = c.damping;
        plot.show (s, true);
        // The line's end is counted from the start of the axis, so the pre-delay comes off first:
        // an end at 2.02 s with 20 ms of pre-delay claims a decay of 2.0 s.
        const double claimed = plot.lineEndSeconds (c.hz) - s.preDelayMs / 1000.0;
        // The render outlasts the decay, so the end of the tail is not cut off: 3.8 s for a decay
        // of 2 s, and 1.88 s for one of 0.8 s.
        const double measured = test::measuredDecaySeconds (reverbImpulseResponse (s, rate, 1.6 * c.decay + 0.6), c.hz, rate);
        // Comparing the ratio makes the limit relative. At 0.1, a claim of 2 s allows 1.8 to 2.2
        // s.
        EXPECT_NEAR (measured / claimed, 1.0, c.tolerance) << "claimed " << claimed << " s, measured " << measured << " s";
    }
}

TEST (ReverbPlotResponse, reflectionBarsStandWhereTheRoomsEarlyEchoesArriveAndPlatesHaveNone)
{
    const double rate = 48000.0;
    ReverbPlot plot;
    plot.setSize (600, 300);

    auto room = stillSpace (fx2::ReverbType::room, 1.0, 100);
    room.sizePercent = 120;
    plot.show (room, true);
    ASSERT_TRUE (plot.showsEarlyReflections());
    const auto roomResponse = reverbImpulseResponse (room, rate, 0.2);
    for (int i = 0; i < 3; ++i) // the first three arrive before the tail starts
    {
        // Turns the bar's time into a sample index: 0.03 s would be sample 1440.
        const int at = (int)std::lround (plot.reflectionSeconds (i) * rate);
        // The loudest sample is sought within 40 samples, about 0.8 ms, on either side, but it
        // must then lie within 2 samples of the bar.
        int loudest = at - 40;
        for (int k = at - 40; k <= at + 40; ++k)
            if (std::abs (roomResponse[(size_t)k]) > std::abs (roomResponse[(size_t)loudest]))
                loudest = k;
        EXPECT_LE (std::abs (loudest - at), 2) << "reflection " << i;
        // Even a silent stretch has a loudest sample, so the echo must also reach 0.01, which is
        // 40 dB below the impulse.
        EXPECT_GT (std::abs (roomResponse[(size_t)loudest]), 0.01f);
    }

    for (const auto type : { fx2::ReverbType::plate, fx2::ReverbType::space })
    {
        const auto s = stillSpace (type, 1.0, 100);
        plot.show (s, true);
        EXPECT_FALSE (plot.showsEarlyReflections());
        const auto response = reverbImpulseResponse (s, rate, 0.2);
        // Covers the pre-delay and the 12 ms after it: 32 ms, or about 1536 samples, where early
        // echoes would fall.
        const int end = (int)((s.preDelayMs + 12.0) * 0.001 * rate);
        // Both levels are taken over the same stretch, so the difference comes from the spaces and
        // not from the length. The Room's response from above is the reference.
        EXPECT_LT (test::rmsDb (response.data(), end), test::rmsDb (roomResponse.data(), end) - 15.0) << "no early echoes";
    }
    plot.show (stillSpace (fx2::ReverbType::hall, 1.0, 100), true);
    EXPECT_TRUE (plot.showsEarlyReflections());
}

// The steps seen here are 1, 2, 3, 4, 6, 8 and 12 s. The tail needs some headroom: 0.87 s alone
// already takes the 2 s step, and 200 ms with 6.8 s, 7.0 s in all, takes 12 and not 8.
TEST (ReverbPlotResponse, theTimeSpanIsTheFirstStepLongerThanPreDelayAndTheTail)
{
    const struct
    {
        double preDelayMs, decay, span;
    } cases[] = {
        { 0, 0.8, 1 },
        { 0, 0.87, 2 },
        { 30, 2.0, 3 },
        { 30, 3.4, 4 },
        { 60, 5.0, 6 },
        { 100, 6.0, 8 },
        { 200, 6.8, 12 },
        { 200, 10.0, 12 },
    };
    for (const auto& c : cases)
    {
        fx2::ReverbState s;
        s.preDelayMs = c.preDelayMs;
        s.decaySeconds = c.decay;
        EXPECT_EQ (ReverbPlot::timeSpanFor (s), c.span) << c.preDelayMs << " ms + " << c.decay << " s";
    }
}

TEST_F (ReverbPageTest, showingThePageSeedsAHallAndAPresetKeepsBothLevelsAndTheLink)
{
    openReverb();
    auto s = reverbState();
    EXPECT_TRUE (s.enabled);
    EXPECT_EQ (s.type, fx2::ReverbType::hall);
    EXPECT_EQ (s.decaySeconds, 2.8);

    // The levels are separated first so that they can differ. With 40 and 25, a preset that copied
    // one level to the other would be noticed.
    controls().setReverbSendsLinked (false);
    controls().setStreamReverbLevel (40);
    controls().setHeadphoneReverbLevel (25);
    const auto before = settings();
    // The click is posted as a message, so the loop has to run before the new sound can be read.
    reverb->getPresetButton (0).triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    s = reverbState();
    EXPECT_EQ (s.type, fx2::ReverbType::plate);
    EXPECT_EQ (s.decaySeconds, 1.6);
    EXPECT_EQ (s.widthPercent, 110.0);
    EXPECT_TRUE (s.enabled);
    EXPECT_EQ (settings().reverbSendA, 40);
    EXPECT_EQ (settings().reverbSendB, 25);
    EXPECT_FALSE (settings().reverbSendsLinked);
    // Covers the remaining vocal settings too, beyond the three fields checked by name.
    EXPECT_EQ (settings(), before);
    editor->refreshHeader();
    EXPECT_TRUE (style::has (reverb->getPresetButton (0), style::primary));
    EXPECT_TRUE (style::has (reverb->getTypeButton (1), style::primary));
}

TEST_F (ReverbPageTest, undoAndTheCompareSlotsRestoreTheSoundBothLevelsAndTheLinkTogether)
{
    openReverb();
    const auto soundBefore = reverbState();
    const auto settingsBefore = settings();
    // The link toggles below separate the levels only if they start out linked.
    ASSERT_TRUE (settingsBefore.reverbSendsLinked);

    // One undo entry, then three changes: the sound, the headphone level and the link.
    reverb->applyPreset (4);
    reverb->getLinkButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    // Moves the test's clock on by a second, so the knob gesture starts well after the link click.
    nowMs += 1000.0;
    // Called by hand ahead of the change, since setting the value from code involves no mouse
    // gesture.
    reverb->cell (1).knob.onBeforeChange();
    reverb->cell (1).knob.setValue (70.0, juce::sendNotificationSync);
    EXPECT_EQ (settings().reverbSendB, 70);
    EXPECT_FALSE (settings().reverbSendsLinked);
    ASSERT_EQ (reverb->getWords().size(), 3u);
    // The third word carries the levels, with the headphone level in bits 8 to 15. The shift binds
    // tighter than the mask, so 70 comes out by itself.
    EXPECT_EQ (reverb->getWords()[2] >> 8 & 0xff, 70u);

    // Three undos for the three changes: first the knob, then the link, then the preset.
    editor->undo();
    editor->undo();
    editor->undo();
    EXPECT_EQ (reverbState(), soundBefore);
    EXPECT_EQ (settings().reverbSendB, settingsBefore.reverbSendB);
    EXPECT_TRUE (settings().reverbSendsLinked);

    // Slot B takes a changed sound and levels; back on A everything returns.
    editor->selectCompareSlot (1);
    reverb->applyPreset (1);
    reverb->toggleLink();
    reverb->cell (1).knob.setValue (55.0, juce::sendNotificationSync);
    // Kept to show that going back to slot A does not lose what slot B holds.
    const auto slotBSound = reverbState();
    editor->selectCompareSlot (0);
    EXPECT_EQ (reverbState(), soundBefore);
    EXPECT_EQ (settings(), settingsBefore);
    editor->selectCompareSlot (1);
    EXPECT_EQ (reverbState(), slotBSound);
    EXPECT_EQ (settings().reverbSendB, 55);
    EXPECT_FALSE (settings().reverbSendsLinked);

    // The page's state is exactly three words. A vector of two or four must be refused whole,
    // without using the words that would fit.
    const auto words = reverb->getWords();
    reverb->setWords ({ words[0], words[1] });
    reverb->setWords ({ 0, 0, 0, 0 });
    EXPECT_EQ (reverb->getWords(), words) << "a vector of another length changes nothing";
}

// While linked, the Stream level leads and both sends get its value. Separating changes only the
// flag, so the levels can part afterwards; linking again overwrites the headphone level, here 15
// with 40.
TEST_F (ReverbPageTest, linkedTheStreamKnobMovesBothAndHeadphonesIsDisabled)
{
    openReverb();
    controls().setReverbSendsLinked (true);
    editor->refreshHeader();
    EXPECT_FALSE (reverb->cell (1).knob.isEnabled());
    EXPECT_EQ (reverb->getStatusText(), "Levels linked");
    reverb->cell (0).knob.setValue (40.0, juce::sendNotificationSync);
    EXPECT_EQ (settings().reverbSendA, 40);
    EXPECT_EQ (settings().reverbSendB, 40);

    reverb->toggleLink();
    editor->refreshHeader();
    EXPECT_FALSE (settings().reverbSendsLinked);
    EXPECT_EQ (settings().reverbSendB, 40) << "separating keeps the levels";
    EXPECT_TRUE (reverb->cell (1).knob.isEnabled());
    EXPECT_EQ (reverb->getLinkButton().getButtonText(), "Levels separate");
    reverb->cell (1).knob.setValue (15.0, juce::sendNotificationSync);
    EXPECT_EQ (settings().reverbSendB, 15);
    EXPECT_FALSE (settings().reverbSendsLinked) << "the headphones knob keeps the link flag";

    reverb->toggleLink();
    EXPECT_EQ (settings().reverbSendB, 40) << "linking copies the Stream level";
}

TEST_F (ReverbPageTest, resetReturnsTheSoundAndKeepsLevelsLinkAndSwitch)
{
    openReverb();
    reverb->applyPreset (3);
    controls().setReverbSendsLinked (false);
    controls().setHeadphoneReverbLevel (33);
    const auto levels = settings();
    reverb->resetToDefaults();
    fx2::ReverbState defaults;
    // Reset leaves the stage's switch on, so the expected default state has to be switched on as
    // well before comparing.
    defaults.enabled = true;
    EXPECT_EQ (reverbState(), defaults);
    EXPECT_EQ (settings(), levels);
}

TEST_F (ReverbPageTest, draggingSetsTheDecayInTwentiethsAndFreezesTheTimeAxisUntilRelease)
{
    openReverb();
    // Given a fixed size so that the curve area is wide enough for a pixel to stand for a small
    // step in time.
    reverb->setSize (700, 420);
    auto& plot = reverb->getPlot();
    const auto area = plot.getCurveArea();
    ASSERT_GT (area.getWidth(), 100);
    const double span = plot.getSpan();
    // 2.824 s would fit under 3, but with the tail's headroom the span goes to the next step, 4.
    ASSERT_EQ (span, 4.0) << "2.8 s after 24 ms";
    const double preDelay = reverbState().preDelayMs / 1000.0;

    const auto xFor = [&] (double seconds)
    {
        // The reverse of the plot's own mapping: with an area 600 pixels wide, a decay of 1.0 s
        // after 24 ms lies 153.6 pixels from the left edge.
        return (float)(area.getX() + (seconds + preDelay) * area.getWidth() / span);
    };
    // 3.52 lies between the steps 3.50 and 3.55 and goes to the nearer one.
    dragPlot (xFor (1.0), xFor (3.52));
    EXPECT_EQ (reverbState().decaySeconds, 3.5);
    editor->refreshHeader();
    // The image itself is not looked at. Painting is done so that a span picked anew during a
    // paint would show up in the check below.
    juce::Image image (juce::Image::RGB, plot.getWidth(), plot.getHeight(), true);
    juce::Graphics g (image);
    plot.paintEntireComponent (g, false);
    EXPECT_EQ (plot.getSpan(), span) << "the axis holds while dragging";

    // Left of the area the decay would be negative, so it stops at the lowest value, 0.2 s.
    plot.mouseDrag (test::mouseAt (plot, { xFor (-1.0), 40.0f }));
    EXPECT_EQ (reverbState().decaySeconds, 0.2);
    // Four area widths from the left edge stand for about 16 s on the held 4 s axis, so the decay
    // stops at its highest value, 10 s.
    plot.mouseDrag (test::mouseAt (plot, { (float)(area.getRight() + 3 * area.getWidth()), 40.0f }));
    EXPECT_EQ (reverbState().decaySeconds, 10.0);
    plot.mouseUp (test::mouseAt (plot, { 0.0f, 40.0f }));
    editor->refreshHeader();
    plot.paintEntireComponent (g, false);
    EXPECT_EQ (plot.getSpan(), ReverbPlot::timeSpanFor (reverbState())) << "after release the axis follows the decay";
    // Shows that the axis really moved. The check above would also pass if the decay still called
    // for the old span.
    EXPECT_NE (plot.getSpan(), span);
}

TEST_F (ReverbPageTest, withAudioStoppedTheMetersFallToTheirRestingTexts)
{
    openReverb();
    auto& plot = reverb->getPlot();
    // A wet level of 1.0 is 0 dB, and 6 dB of ducking is shown with a minus sign.
    plot.updateMeters (1.0, 6.0); // as a loud moment left them
    EXPECT_EQ (fxui::WetDuckMeters::wetText (plot.getWetDb()), "0");
    EXPECT_EQ (fxui::WetDuckMeters::duckText (plot.getDuckDb()), "-6");

    float previous = plot.getWetDb();
    for (int i = 0; i < 60; ++i)
    {
        reverb->tick();
        const float fall = previous - plot.getWetDb();
        // From 0 dB, 45 ticks of 1.6 dB lead to -72, still above the floor. The floor of -80 is
        // reached after 50 ticks, so the later ticks are only held to the upper limit and the last
        // ones fall by nothing.
        if (i < 45)
        {
            EXPECT_NEAR (fall, 1.6f, 1e-3f) << "tick " << i;
        }
        EXPECT_LE (fall, 1.6f + 1e-3f);
        previous = plot.getWetDb();
    }
    EXPECT_NEAR (plot.getWetDb(), -80.0f, 1e-3f);
    EXPECT_EQ (fxui::WetDuckMeters::wetText (plot.getWetDb()), "-");
    EXPECT_EQ (fxui::WetDuckMeters::duckText (plot.getDuckDb()), "0");
    // The return value tells whether anything changed; at rest, silence must give false.
    EXPECT_FALSE (plot.updateMeters (0.0, 0.0)) << "settled meters repaint nothing";
}

TEST_F (ReverbPageTest, outsideBuiltInModeEveryControlIsDisabledAndClicksChangeNothing)
{
    // Published before the page opens, so the page has a real sound to show and to keep.
    controls().published.publishReverb (stillSpace (fx2::ReverbType::room, 1.0, 100));
    openReverb (false);
    EXPECT_FALSE (reverb->getPlot().isEnabled());
    EXPECT_FALSE (reverb->getTypeButton (0).isEnabled());
    EXPECT_FALSE (reverb->getLinkButton().isEnabled());
    EXPECT_FALSE (reverb->cell (0).knob.isEnabled());

    const auto words = reverb->getWords();
    // Calls the page's methods directly, past the disabled buttons, so each has to refuse the
    // change by itself. The words compared at the end hold the sound and both levels, so a change
    // to either would show.
    reverb->applyType (2);
    reverb->applyPreset (0);
    reverb->toggleLink();
    reverb->cell (0).knob.setValue (80.0, juce::sendNotificationSync);
    reverb->cell (2).knob.setValue (5.0, juce::sendNotificationSync);
    reverb->resetToDefaults();
    EXPECT_EQ (reverb->getWords(), words);
}
} // namespace rvl
