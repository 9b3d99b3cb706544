#include "engine/AudioEngine.h"
#include "engine/EngineConfigurationHost.h"
#include "media/tests/MediaTestSupport.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/JackFrameClock.h"
#include "tests/support/JackServer.h"
#include "tests/support/StreamTapReader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iostream>

/*  Music and a pad through the real engine on a private JACK server (dummy driver, 48 kHz,
    256-frame periods): heard in the Stream and the headphones at their faders' levels,
    with renderBlock running on the server's own thread. */

namespace rvl
{
namespace
{
/** Amplitude of one frequency in a block of samples (Goertzel). */
double amplitudeAt (const std::vector<float>& x, double frequency, double rate)
{
    const double w = 2.0 * juce::MathConstants<double>::pi * frequency / rate;
    const double coefficient = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (const auto v : x)
    {
        const double s = (double)v + coefficient * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    const double power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * std::sqrt (std::max (0.0, power)) / (double)x.size();
}

struct MediaOnJack : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::JackServer server;
    test::EngineFolder folder;
    test::MediaFolder files;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<AudioConfigurationController> controller;

    void SetUp() override
    {
        RVL_REQUIRE_JACKD();
        ASSERT_TRUE (server.start()) << "jackd did not start";
        engine = std::make_unique<AudioEngine> (false, true, "", folder.path(), false);
        controller = createAudioConfigurationController (*engine);
        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          return ! controller->getStatus().busy;
                                      },
                                      5000));
        AudioConfigurationRequest r;
        r.backend = 2;
        r.inputDeviceName = r.outputDeviceName = "system";
        r.inputChannel = 0;
        r.outputChannel = 0;
        controller->configure (r, AudioConfigurationController::startAudio);
        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          return ! controller->getStatus().busy;
                                      },
                                      8000));
        ASSERT_EQ (controller->getStatus().text, "Connected.");
    }

    void TearDown() override
    {
        controller.reset();
        engine.reset();
        server.stop();
    }

    /** The largest headphone output peak over `frames` frames of the server's. */
    float headphonePeak (const test::JackFrameClock& serverClock, int frames)
    {
        auto& meter = engine->getPeakMeter (AudioEngine::headphoneOutputPeak);
        meter.takeReading();
        float peak = 0.0f;
        test::ServerFramesSince since (serverClock);
        while (since.ran() < (std::uint32_t)frames && ! since.stalled())
        {
            test::pumpFor (20);
            const auto r = meter.takeReading();
            if (r.valid)
                peak = std::max (peak, std::max (r.left, r.right));
        }
        return peak;
    }
};
} // namespace

TEST_F (MediaOnJack, musicAndAPadAreHeardInTheStreamAndTheHeadphonesAtTheirFadersLevels)
{
    auto& media = engine->getMediaEngine();
    ASSERT_TRUE (media.isRunning());
    engine->getStreamMixer().getLevelControl (3).setLevel (1.0f); // Stream master at 0 dB

    MediaLibrary library;
    const auto music = files.file ("music.wav"), pad = files.file ("pad.flac");
    ASSERT_TRUE (test::writeAudioFile (music, 44100.0, 2, 441000, test::tone (1000.0, 44100.0)));
    ASSERT_TRUE (test::writeAudioFile (pad, 48000.0, 2, 480000, test::tone (3000.0, 48000.0)));
    library.playlist = { test::itemFor (music) };
    library.loop = 1;
    library.pads[1] = test::itemFor (pad);
    ASSERT_EQ (media.applyLibrary (library).getErrorMessage(), "");
    media.getLevel (MediaEngine::musicToPhones).setLevel (0.4f);
    media.getLevel (MediaEngine::musicToStream).setLevel (0.6f);
    media.getLevel (MediaEngine::padsToPhones).setLevel (0.8f);
    media.getLevel (MediaEngine::padsToStream).setLevel (0.3f);

    test::JackFrameClock serverClock;
    ASSERT_TRUE (serverClock.isOpen());
    test::countAudioCallbackAllocations (true);
    const auto faults = test::audioCallbackRealtimeFaults();

    // Every wait is in the server's frames: a loaded dummy driver runs slower than real time.
    ASSERT_TRUE (media.playMusic());
    ASSERT_TRUE (test::pumpForServerFrames (serverClock, 14400));
    const auto musicPhones = headphonePeak (serverClock, 14400);
    ASSERT_TRUE (media.triggerPad (library.pads[1].id));
    ASSERT_TRUE (test::pumpForServerFrames (serverClock, 4800));
    // A window in which the decoder fell behind holds gaps of silence in the music, not its
    // level: a slow build on a busy machine may starve it, so a window with a gap is read
    // again (the pad plays 10 s).
    std::vector<float> stream;
    std::uint64_t gapFrames = 0;
    for (int window = 0; window < 5; ++window)
    {
        const auto underrunsBefore = media.getMusicUnderrunFrames();
        stream = test::readStreamLeft (engine->getStreamTap(), serverClock, 19200);
        gapFrames = media.getMusicUnderrunFrames() - underrunsBefore;
        if (gapFrames == 0)
            break;
    }
    EXPECT_EQ (gapFrames, 0u) << "the decoder fell behind in every window";
    media.stopMusic();
    ASSERT_TRUE (test::pumpForServerFrames (serverClock, 4800));
    EXPECT_TRUE (media.isPadPlaying (1));
    const auto padPhones = headphonePeak (serverClock, 14400);

    test::countAudioCallbackAllocations (false);
    EXPECT_EQ (test::audioCallbackRealtimeFaults(), faults) << "allocations, frees and locks inside the callback on the JACK thread";

    ASSERT_GT (stream.size(), 9600u) << "the Stream tap delivered " << stream.size() << " of the 19200 frames asked for";
    const auto musicInStream = amplitudeAt (stream, 1000.0, 48000.0);
    const auto padInStream = amplitudeAt (stream, 3000.0, 48000.0);
    std::cout << "Stream: music " << musicInStream << ", pad " << padInStream << "; headphones: music " << musicPhones
              << ", pad " << padPhones << std::endl;
    EXPECT_NEAR (musicInStream, 0.5 * 0.6, 0.01);
    EXPECT_NEAR (padInStream, 0.5 * 0.3, 0.01);
    EXPECT_NEAR (musicPhones, 0.5f * 0.4f, 0.01f);
    EXPECT_NEAR (padPhones, 0.5f * 0.8f, 0.01f);
    EXPECT_EQ (media.getMusicFilterTaps(), 96);
}
} // namespace rvl
