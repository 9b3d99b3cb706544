/*
 * Checks the latency text and the timing panel's rows, offset, noise choice and closing against a
 * real AudioEngine, with made-up timing figures in place of measured ones. The fixture's panel
 * pulls its estimate through a callback that returns the fixture's own field, so a test sets that
 * field and then calls refresh() before reading the rows. Stream offset, Auto and noise amount are
 * read back from the engine, while the fixture counts the panel's change and close callbacks. Two
 * plain tests need no panel: they cover the rounding and the choice of noise step.
 */
#include "engine/AudioEngine.h"
#include "tests/support/EngineTestSupport.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/main/LatencyPanel.h"

namespace rvl
{
namespace
{
// Decodes the bytes as UTF-8, so that literals with signs beyond ASCII compare as characters with
// the panel's text.
juce::String utf8 (const char* s) { return juce::String (juce::CharPointer_UTF8 (s)); }

// One plugin figure fills both headphoneMs and processingMs, so it counts in what you hear (in +
// plugins + out) and in the stream (in + plugins + stream).
TimingEstimate runningEstimate (double in, double plugins, double out, double stream)
{
    TimingEstimate t;
    t.running = true;
    t.inputMs = in;
    t.headphoneMs = t.processingMs = plugins;
    t.outputMs = out;
    t.streamMs = stream;
    return t;
}

// Member order matters: the engine is built from the folder's path, and the panel, declared last,
// is destroyed before the engine, look and estimate it was given.
struct LatencyPanelTest : test::UiTest
{
    test::EngineFolder vst;
    AudioEngine engine { false, false, std::string {}, vst.path(), false };
    VelquistLookAndFeel lookAndFeel;
    TimingEstimate estimate;
    int changes = 0, closes = 0;
    std::unique_ptr<MonitorTimingPanel> panel;

    LatencyPanelTest()
    {
        panel = std::make_unique<MonitorTimingPanel> (engine, lookAndFeel, [this]
                                                      {
                                                          return estimate;
                                                      });
        panel->onChange = [this]
        {
            ++changes;
        };
        panel->onClose = [this]
        {
            ++closes;
        };
    }

    // triggerClick() only posts the click, so the message loop must run briefly before a test can
    // see its effect.
    void click (int button)
    {
        panel->getButton (button).triggerClick();
        juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    }
};
} // namespace

TEST (TimingEstimateText, roundsHalvesToTheEvenNeighbourAndWidensWithTheStream)
{
    struct Case
    {
        TimingEstimate t;
        bool wide;
        const char* text;
    };
    // The sums sit on or near halves: 3.0 + 7.5 = 10.5 gives 10 and 3.0 + 8.5 = 11.5 gives 12,
    // both even, while 10.6 is no tie and gives 11. In the wide case 2.0 + 4.5 + 5.0 = 11.5 gives
    // 12, and the stream's 2.0 + 4.5 + 1.0 = 7.5 gives 8.
    const Case cases[] = {
        { TimingEstimate {}, true, "Latency: audio off" },
        { runningEstimate (3.0, 0.0, 7.5, 1.0), false, "You hear \xe2\x89\x88 10 ms" },
        { runningEstimate (3.0, 0.0, 8.5, 1.0), false, "You hear \xe2\x89\x88 12 ms" },
        { runningEstimate (3.0, 0.0, 7.6, 1.0), false, "You hear \xe2\x89\x88 11 ms" },
        { runningEstimate (2.0, 4.5, 5.0, 1.0), true, "You hear \xe2\x89\x88 12 ms  \xc2\xb7  Stream \xe2\x89\x88 8 ms" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (c.t.describe (c.wide), utf8 (c.text)) << c.text;

    EXPECT_EQ (roundHalfToEven (-0.5), 0);
    EXPECT_EQ (roundHalfToEven (-1.5), -2);
    EXPECT_EQ (roundHalfToEven (2.5), 2);
    EXPECT_DOUBLE_EQ (samplesToMs (48, 0.0), 48000.0); // a rate of 0 is 1 Hz, never a division by zero
}

TEST (LatencyNoiseChoice, theNearestStepWinsAndATieGoesToTheSmallerAmount)
{
    struct Case
    {
        int amount, id;
    };
    // An id is its amount plus one, so the steps are 0, 10, 16 and 22. The ties are 5, 13 and 19:
    // 13 lies 3 from both 10 and 16 and takes 10, id 11.
    const Case cases[] = { { 0, 1 }, { 5, 1 }, { 6, 11 }, { 13, 11 }, { 14, 17 }, { 19, 17 }, { 20, 23 }, { 30, 23 } };
    for (const auto& c : cases)
        EXPECT_EQ (MonitorTimingPanel::noiseChoiceIdFor (c.amount), c.id) << c.amount;
}

TEST_F (LatencyPanelTest, withAudioStoppedBothRowsShowADashAndTheRoundTripAsksForAudio)
{
    EXPECT_EQ (panel->getWidth(), 392);
    EXPECT_EQ (panel->getHeight(), 280);
    // Read without a refresh() first: a newly built panel already shows the stopped state.
    EXPECT_EQ (panel->getRows()[0], (MonitorTimingPanel::Row { "You hear", "-", "Audio is stopped" }));
    EXPECT_EQ (panel->getRows()[1], (MonitorTimingPanel::Row { "Stream", "-", "" }));
    EXPECT_EQ (panel->getRoundTripText(), "Start audio to see the value.");
    EXPECT_EQ (panel->getOffsetText(), "0 ms");
    EXPECT_FALSE (panel->getButton (MonitorTimingPanel::reset).isEnabled());
    EXPECT_FALSE (panel->getNoiseChoice().isVisible());

    test::ScopedUiLanguage vietnamese (true);
    panel->refresh();
    EXPECT_EQ (panel->getRoundTripText(), utf8 ("B\xe1\xba\xadt \xc3\xa2m thanh \xc4\x91\xe1\xbb\x83 xem s\xe1\xbb\x91."));
}

TEST_F (LatencyPanelTest, runningRowsShowTheSumAndItsPartsWithOneDecimal)
{
    estimate = runningEstimate (3.0, 0.0, 7.5, 1.0);
    panel->refresh();
    EXPECT_EQ (panel->getRows()[0],
               (MonitorTimingPanel::Row { "You hear", utf8 ("\xe2\x89\x88 10 ms"), "in 3.0  +  plugins 0.0  +  out 7.5" }));
    EXPECT_EQ (panel->getRows()[1],
               (MonitorTimingPanel::Row { "Stream", utf8 ("\xe2\x89\x88 4 ms"), "in 3.0  +  plugins 0.0  +  mix 1.0" }));
}

TEST_F (LatencyPanelTest, theRoundTripIsReportedInWordsWhenTheDriverGivesNone)
{
    estimate = runningEstimate (3.0, 0.0, 7.5, 1.0);
    auto& alignment = engine.getStreamAlignment();
    struct Case
    {
        int samples;
        bool autoOn;
        const char* text;
    };
    // 480 samples read as 10.0 ms, which is 48 samples to the millisecond; 0 samples counts as no
    // value from the driver. The last case leaves Auto on, which the click after the loop relies
    // on.
    const Case cases[] = {
        { 0, false, "The audio device gives no usable value. Adjust by ear." },
        { 480, false, "Would add 10.0 ms (in + out, from the audio device). Wireless headphones add more." },
        // No callback has chosen to move captured music yet, so Auto leaves it alone.
        { 480, true, "Adds 10.0 ms (in + out, from the audio device). Wireless headphones add more. App music is not heard "
                     "through RVL: left alone." },
    };
    for (const auto& c : cases)
    {
        alignment.setDeviceLatencySamples (c.samples);
        alignment.setStreamAuto (c.autoOn);
        panel->refresh();
        EXPECT_EQ (panel->getRoundTripText(), c.text);
        EXPECT_EQ (panel->getButton (MonitorTimingPanel::autoButton).getButtonText(),
                   c.autoOn ? "Auto (Beta): On" : "Auto (Beta): Off");
    }
    // The loop set the alignment directly, past the panel, so this click is the first change
    // reported.
    click (MonitorTimingPanel::autoButton);
    EXPECT_FALSE (alignment.isAuto());
    EXPECT_EQ (changes, 1);
}

TEST_F (LatencyPanelTest, offsetButtonsStopAtFortyMillisecondsEitherWay)
{
    auto& alignment = engine.getStreamAlignment();
    panel->setStreamMusicOffset (38);
    // 38 + 5 would be 43, so the step is cut to the limit of 40 instead of being refused. At the
    // limit both plus buttons go dead and the minus side stays usable.
    click (MonitorTimingPanel::plus5);
    EXPECT_FLOAT_EQ (alignment.getOffsetMs(), 40.0f);
    EXPECT_EQ (panel->getOffsetText(), "+40 ms");
    EXPECT_FALSE (panel->getButton (MonitorTimingPanel::plus1).isEnabled());
    EXPECT_FALSE (panel->getButton (MonitorTimingPanel::plus5).isEnabled());
    EXPECT_TRUE (panel->getButton (MonitorTimingPanel::minus1).isEnabled());

    panel->setStreamMusicOffset (-38);
    click (MonitorTimingPanel::minus5);
    EXPECT_FLOAT_EQ (alignment.getOffsetMs(), -40.0f);
    EXPECT_EQ (panel->getOffsetText(), "-40 ms");
    EXPECT_FALSE (panel->getButton (MonitorTimingPanel::minus5).isEnabled());
    EXPECT_TRUE (panel->getButton (MonitorTimingPanel::plus5).isEnabled());

    panel->setStreamMusicOffset (1000);
    EXPECT_FLOAT_EQ (alignment.getOffsetMs(), 40.0f);
    click (MonitorTimingPanel::reset);
    EXPECT_EQ (panel->getOffsetText(), "0 ms");
    // Three direct offsets and three clicks: setStreamMusicOffset() reports a change as a button
    // does, even when its value was clamped.
    EXPECT_EQ (changes, 6);
}

TEST_F (LatencyPanelTest, choosingTheActiveNoiseAmountDoesNotCountAsAChange)
{
    auto& host = engine.getVstHost();
    auto& box = panel->getNoiseChoice();
    // The generation shows whether a choice reached the host as a change: it must hold for the
    // amount already active and rise by exactly one for a new one.
    const auto before = host.getGeneration();
    box.setSelectedId (1, juce::sendNotificationSync); // "Off" is already active
    EXPECT_EQ (host.getGeneration(), before);
    box.setSelectedId (17, juce::sendNotificationSync);
    EXPECT_EQ (host.getHeadphoneNoiseAmount(), 16);
    EXPECT_EQ (host.getGeneration(), before + 1);
    EXPECT_EQ (box.getText(), "Standard  -16 dB");
}

TEST_F (LatencyPanelTest, escapeClosesThroughOnCloseAndOtherwiseGoesToTheParent)
{
    EXPECT_TRUE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    EXPECT_EQ (closes, 1);
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress ('a')));
    // Without a close handler Escape is left unconsumed, so a parent can act on it, and the close
    // button must cope with the empty callback: the count stays at 1.
    panel->onClose = nullptr;
    EXPECT_FALSE (panel->keyPressed (juce::KeyPress (juce::KeyPress::escapeKey)));
    click (MonitorTimingPanel::close);
    EXPECT_EQ (closes, 1);
}
} // namespace rvl
