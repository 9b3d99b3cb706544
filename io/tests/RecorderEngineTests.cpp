/*
 * Runs StreamRecorder on the tap of an AudioEngine, then parses the WAV file it leaves and
 * compares its header and length with the engine's rate and the recorder's status. One test lets
 * the JACK server drive the audio callback in real time; the other calls the callback by hand, so
 * the number of frames is exact. In both, the engine must be configured and live before the
 * recorder starts, and the file is read after the recording has ended.
 */
#include "engine/AudioEngine.h"
#include "engine/EngineConfigurationHost.h"
#include "engine/tests/ProvokingDeviceType.h"
#include "io/StreamRecorder.h"
#include "io/tests/WavWalk.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/JackServer.h"

#include <gtest/gtest.h>

#include <cmath>

/*  The recorder on the real engine: a tone recorded on a private JACK dummy server, and a
    device restart at another rate driven through the engine's own preparation. */

namespace rvl
{
namespace
{
// The unique temporary path serves as a folder name. scratch must be declared before folder, which
// is initialised from it. The destructor body runs before the members are destroyed, so the folder
// and its recordings go first.
struct RecorderFolder
{
    juce::TemporaryFile scratch;
    juce::File folder = scratch.getFile();
    ~RecorderFolder() { folder.deleteRecursively(); }
};

} // namespace

TEST (RecorderOnJack, theSyntheticVoiceIsRecordedAtTheDeviceRateFrameForFrame)
{
    RVL_REQUIRE_JACKD();
    juce::ScopedJuceInitialiser_GUI gui;
    test::JackServer server;
    ASSERT_TRUE (server.start()) << "jackd did not start";
    test::EngineFolder vst;
    RecorderFolder out;
    {
        // This block ends before server.stop(), so the controller and then the engine are
        // destroyed while the JACK server still runs.
        AudioEngine engine (false, true, "", vst.path(), false);
        auto controller = createAudioConfigurationController (engine);
        controller->configure (test::jackSystemRequest(), AudioConfigurationController::startAudio);
        // The device isn't taken to be open when configure() returns, so the wait ends only when
        // the controller is idle and the device is open.
        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          return ! controller->getStatus().busy && engine.isDeviceOpen();
                                      },
                                      8000));
        ASSERT_TRUE (test::goLiveWhenFree (engine));

        StreamRecorder recorder (engine.getRecorderTap());
        // A fixed answer of 2^40 keeps the free space of the machine's real disk out of the
        // result.
        recorder.setFreeSpaceQuery ([] (const juce::File&)
                                    {
                                        return (std::int64_t)1 << 40;
                                    });
        ASSERT_TRUE (recorder.start (out.folder, engine.isDeviceOpen() && ! engine.isStopped()).wasOk());
        test::pumpFor (1500);
        EXPECT_GT (recorder.getStatus().elapsedSeconds, 0.5);
        recorder.stop();

        const auto end = recorder.getStatus();
        EXPECT_EQ (end.state, RecorderStatus::ended);
        EXPECT_EQ (end.message, "Recording saved.");
        const auto wav = test::WavWalk::read (end.file);
        EXPECT_TRUE (wav.riffOk);
        EXPECT_EQ (wav.formatTag, 1);
        EXPECT_EQ (wav.channels, 2);
        EXPECT_EQ (wav.bitsPerSample, 24);
        // 24 bits are 3 bytes, so one frame of 2 channels takes 6.
        EXPECT_EQ (wav.blockAlign, 6);
        EXPECT_EQ (wav.sampleRate, engine.getSampleRate());
        EXPECT_EQ (wav.sampleRate, 48000u);
        // The file must hold exactly the time the status reported: 1.5 s would be 72,000 frames.
        // Rounding absorbs the floating-point error of the seconds.
        EXPECT_EQ (wav.frames(), (std::int64_t)std::llround (end.elapsedSeconds * 48000.0));
        // The audio data runs to the last byte of the file, with nothing after it.
        EXPECT_EQ (wav.dataOffset + wav.dataBytes, wav.fileBytes);
        ASSERT_GT (wav.frames(), 48000);

        // The voice is a 660 Hz tone: 1,320 zero crossings a second, well above the noise.
        double energy = 0.0;
        std::int64_t crossings = 0;
        // Skips the first 0.2 s (9,600 of 48,000 frames a second), which also makes the look back
        // at f - 1 valid on the first pass.
        const std::int64_t from = 9600, to = wav.frames();
        for (auto f = from; f < to; ++f)
        {
            const auto x = wav.sample (f, 0);
            energy += (double)x * (double)x;
            // Counts a change between above zero and not above zero. An exact zero counts as not
            // above, so a wave passing through it is counted once.
            crossings += (x > 0.0f) != (wav.sample (f - 1, 0) > 0.0f) ? 1 : 0;
        }
        // The RMS level must exceed 0.001 of full scale, so that the crossing count below isn't
        // taken from near silence.
        EXPECT_GT (std::sqrt (energy / (double)(to - from)), 1.0e-3);
        EXPECT_NEAR ((double)crossings / ((double)(to - from) / 48000.0), 1320.0, 100.0);
        controller->stop();
        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          return controller->isFinished();
                                      },
                                      5000));
    }
    server.stop();
}

TEST (RecorderOnEngine, aDeviceRestartAtAnotherRateEndsTheFileWithNoFrameOfTheNewRate)
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::EngineFolder vst;
    RecorderFolder out;
    // Declared before the engine because the device types made by the lambda are given a reference
    // to it; it must be destroyed after them.
    test::Provocations provocations;
    AudioEngine engine (false, true, "", vst.path(), false, [&] (int backend) -> std::unique_ptr<juce::AudioIODeviceType>
                        {
                            return backend == 1 ? nullptr : std::make_unique<test::ProvokingDeviceType> (backend, provocations);
                        });
    AudioConfigurationRequest request;
    request.inputDeviceName = "Mic";
    request.outputDeviceName = "Phones";
    request.sampleRate = 48000.0;
    ASSERT_EQ (engine.applyConfiguration (request, true, {}), "");
    ASSERT_TRUE (engine.goLive());

    std::vector<float> l (256), r (256);
    float* outputs[2] = { l.data(), r.data() };
    const float* inputs[1] = { nullptr };
    // The callback runs on the test's own thread, so once render returns, all its blocks have been
    // through the engine. The single input channel has a null pointer in place of data.
    const auto render = [&] (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
            engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, 256, {});
    };

    StreamRecorder recorder (engine.getRecorderTap());
    recorder.setFreeSpaceQuery ([] (const juce::File&)
                                {
                                    return (std::int64_t)1 << 40;
                                });
    ASSERT_TRUE (recorder.start (out.folder, true).wasOk());
    auto& ring = *engine.getRecorderTap().getRing();
    // The count is compared with this starting value, so the test doesn't rely on the ring
    // starting at zero. 100 blocks of 256 frames must add exactly 25,600.
    const auto writtenAtStart = ring.getWritten();
    render (100);
    const auto writtenBefore = ring.getWritten();
    ASSERT_EQ (writtenBefore - writtenAtStart, 100u * 256u);

    request.sampleRate = 44100.0;
    // Applying the second request moves the engine from 48,000 to 44,100 while the recorder is
    // still attached to the tap.
    ASSERT_EQ (engine.applyConfiguration (request, true, {}), "");
    ASSERT_EQ (engine.getSampleRate(), 44100u);
    render (100); // the new device runs before the writer wakes
    EXPECT_EQ (ring.getWritten(), writtenBefore) << "frames of the new rate entered the recorder's ring";

    // The recorder ends the file on its own thread, so the test polls for up to 5 seconds without
    // calling stop().
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (recorder.isRecording() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (5);
    const auto end = recorder.getStatus();
    EXPECT_EQ (end.state, RecorderStatus::ended);
    EXPECT_EQ (end.message, "Audio restarted, so the recording ended. The file is complete up to that point.");
    const auto wav = test::WavWalk::read (end.file);
    EXPECT_EQ (wav.sampleRate, 48000u);
    // The 25,600 frames from before the restart are all there, about 0.53 s at 48,000, and the 100
    // blocks rendered afterwards add nothing.
    EXPECT_EQ (wav.frames(), 100 * 256);
    EXPECT_TRUE (wav.riffOk);
    engine.stopAudio();
}
} // namespace rvl
