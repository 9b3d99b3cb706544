/*
 * Runs the capture service against a private PulseAudio server with real player processes and
 * checks what reaches the sink: frames, status and route word. The fixture tests start a player,
 * give the service a route context and then a target, and poll the sink with waitUntil, because
 * the service reports in its own time. Later steps build on earlier ones: a move, a server stop or
 * a release is made only once capture runs. Two tests stand apart: one checks the tone measures on
 * computed samples, the other points the service at a socket where no server listens.
 */
#include "io/CaptureService.h"
#include "io/tests/CaptureFixture.h"
#include "platform/CurrentProcess.h"

#include <juce_audio_devices/juce_audio_devices.h>

namespace rvl::io
{
namespace
{
using test::waitUntil;

// Adds the service under test to the private server. The sink is declared before the service,
// which writes to it and to its route word, so the sink outlives the service even without
// TearDown.
struct CaptureServiceTest : test::CaptureFixture
{
    test::RecordingSink sink;
    std::unique_ptr<CaptureService> service;

    // Builds a fresh service and sets the route context before the target, so the first route
    // decision already knows the mixer's output. "Mixer Out" differs from the sink's description
    // "mixer out" in case only; the tests that expect a separate or direct route need it to name
    // that sink all the same.
    void start (const platform::CaptureTarget& target)
    {
        service = std::make_unique<CaptureService> (sink, true, nullptr, &sink.routeWord);
        service->setRouteContext (true, "Mixer Out", false);
        service->setTarget (target);
    }

    void TearDown() override
    {
        // The service goes first, while the sink, the server and the players still exist;
        // otherwise it would watch the base class terminate the players and report that too.
        service.reset();
        CaptureFixture::TearDown();
    }
};

// The level measure of the capture tests: a loaded machine's player falls behind now and
// then, and the capture holds the gap it left.
TEST (CaptureMeasures, aGapWhereThePlayerFellBehindNeitherLowersTheLevelNorHidesAQuieterTone)
{
    struct Case
    {
        const char* name;
        double amplitude;
        int gapMs; // silence in the middle; the tone goes on with the phase it has after it
        double expected;
    };
    // At 440 Hz a 17 ms gap is 7.48 periods, so the tone resumes almost in antiphase: one Goertzel
    // pass over all samples would nearly cancel the two halves. The last case keeps the measure
    // honest: a tone at 0.25 must still read 0.25.
    const Case cases[] = {
        { "a steady tone", 0.5, 0, 0.5 },
        { "a 17 ms gap", 0.5, 17, 0.5 },
        { "a 60 ms gap", 0.5, 60, 0.5 },
        { "a quieter tone with a gap", 0.25, 17, 0.25 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        std::vector<float> samples;
        // 28800 frames make six blocks of 4800, each holding 44 whole periods. Even the longest
        // gap, 60 ms or 2880 frames, covers 14000 to 16879 and so touches just the third and
        // fourth blocks. Four blocks stay whole, and the median (index 3 of the sorted six) is one
        // of them.
        const int frames = 28800, gapStart = 14000, gap = c.gapMs * 48;
        // The time t advances on tone samples alone, so after the gap the tone goes on from the
        // phase where it stopped, as a late player's does.
        for (int i = 0, t = 0; i < frames; ++i)
            samples.push_back (i >= gapStart && i < gapStart + gap ? 0.0f
                                                                   : (float)(c.amplitude * std::sin (2.0 * 3.14159265358979323846 * 440.0 * t++ / 48000.0)));
        EXPECT_NEAR (test::steadyToneAmplitude (samples, 440.0), c.expected, 0.02);
        // The gap stretches a single period between crossings; more than 200 others of about 109
        // frames keep the median in place.
        EXPECT_NEAR (test::measuredFrequency (samples), 440.0, 2.0);
    }
}

TEST_F (CaptureServiceTest, capturesThePlayerAtItsFrequencyAndTheRouteFollowsAMoveToTheMixersOutput)
{
    auto& player = play ("other_out", 440);
    // The target holds a path and process id 0, so the service itself has to find the running
    // instance.
    start (byPath (playerPath));

    ASSERT_TRUE (waitUntil ([&]
                            {
                                return sink.status == platform::captureRunning;
                            },
                            5000))
        << sink.status.load();
    const auto apps = service->copyAppSnapshot();
    // The player is started as paplay but listed as "pacat", the name of its executable.
    EXPECT_TRUE (std::any_of (apps.begin(), apps.end(), [&] (const platform::CaptureTarget& a)
                              {
                                  return a.displayName == "pacat" && a.processId == (std::uint32_t)player.processId();
                              }));
    EXPECT_EQ (service->getCapturedProcessId(), (std::uint32_t)player.processId());

    // A running status does not promise that the tone has arrived, so the level is awaited
    // separately. The file plays at 0.5, and 0.4 leaves room for a short gap.
    ASSERT_TRUE (waitUntil ([&]
                            {
                                return test::toneAmplitude (sink.collect (200), 440.0) > 0.4;
                            },
                            3000));
    // The player itself falls behind on a loaded machine, in more than half of its 100 ms
    // blocks at times: a window of 600 ms taken while it keeps up shows the capture's own
    // frequency and level. A capture that changes either never gives such a window.
    std::size_t frames = 0;
    // Kept outside the lambda so that a failure prints the last window measured.
    double frequency = 0.0, amplitude = 0.0;
    EXPECT_TRUE (waitUntil ([&]
                            {
                                const auto samples = sink.collect (600);
                                frames = samples.size();
                                frequency = test::measuredFrequency (samples);
                                amplitude = test::steadyToneAmplitude (samples, 440.0);
                                // A full window has 28,800 frames. More than 20,000 still gives
                                // the median at least four whole blocks, and the frame count rules
                                // out a window that is mostly a hole in delivery.
                                return frames > 20000u && std::abs (frequency - 440.0) <= 2.0 && std::abs (amplitude - 0.5) <= 0.05;
                            },
                            10000))
        << "the last 600 ms: " << frames << " frames (about 48,000 a second), " << frequency << " Hz (440), amplitude " << amplitude << " (0.5)";

    // The player is on "other out" and the mixer on "mixer out": two endpoints.
    ASSERT_TRUE (waitUntil ([&]
                            {
                                return sink.routeClass() == platform::routeSeparateEndpoint;
                            },
                            3000))
        << sink.routeClass();
    EXPECT_TRUE (service->getDiagnosticText().contains ("source endpoints: other out")) << service->getDiagnosticText();

    const auto input = sinkInputOf (player.processId());
    ASSERT_GE (input, 0);
    // pactl prints nothing when the move succeeds, so any text is a failure.
    ASSERT_TRUE (server.pactl ({ "move-sink-input", juce::String (input), "mixer_out" }).isEmpty());
    // Taken after pactl has returned, so its own run time does not count. The wait below allows
    // 2000 ms although the limit is 750 ms: a slow change then fails the limit alone and the test
    // goes on.
    const auto moved = std::chrono::steady_clock::now();
    ASSERT_TRUE (waitUntil ([&]
                            {
                                return sink.routeClass() == platform::routeDirectPlayback;
                            },
                            2000))
        << sink.routeClass();
    EXPECT_LT (std::chrono::steady_clock::now() - moved, std::chrono::milliseconds (750));

    // The monitor stream ends with the move; capture goes on from the new sink.
    ASSERT_TRUE (waitUntil ([&]
                            {
                                return test::toneAmplitude (sink.collect (300), 440.0) > 0.4;
                            },
                            3000));
    EXPECT_EQ (sink.status.load(), platform::captureRunning);
}

/** A device of ALSA's "pulse" PCM, as the engine opens one on the shared backend: its
    playback stream is this process's, on the server's default sink. */
struct PulsePcmDevice final : juce::AudioIODeviceCallback
{
    // Declared before the device, so the device is destroyed first and its type after it.
    std::unique_ptr<juce::AudioIODeviceType> type { juce::AudioIODeviceType::createAudioIODeviceType_ALSA() };
    std::unique_ptr<juce::AudioIODevice> device;

    // Closes the previous device before opening the next, so a second call replaces the stream and
    // this process does not hold two at once. Returns false if the device cannot be created or
    // opened; playback starts only after both succeed.
    bool open()
    {
        device.reset();
        type->scanForDevices();
        device.reset (type->createDevice ("PulseAudio Sound Server", {}));
        if (device == nullptr)
            return false;
        juce::BigInteger outputs;
        // Channels 0 and 1, a stereo output without inputs.
        outputs.setRange (0, 2, true);
        // open returns an error text, which is empty on success.
        if (device->open ({}, outputs, 48000.0, 512).isNotEmpty())
            return false;
        device->start (this);
        return true;
    }

    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        // Plays silence: the stream has to exist for the route, but must add nothing to what is
        // heard. The buffers are cleared because they may hold old data, and a channel pointer can
        // be null.
        for (int ch = 0; ch < numOutputs; ++ch)
            if (outputs[ch] != nullptr)
                juce::FloatVectorOperations::clear (outputs[ch], numSamples);
    }
    void audioDeviceAboutToStart (juce::AudioIODevice*) override { }
    void audioDeviceStopped() override { }
};

TEST_F (CaptureServiceTest, theMixersOutputIsWhereItsDeviceStreamPlaysAndReopeningThatStreamChangesNothing)
{
    play ("other_out", 440);
    PulsePcmDevice pcm;
    ASSERT_TRUE (pcm.open()) << "ALSA's pulse PCM on the private server";
    // Built by hand rather than with start(), which would name the sink itself as the mixer's
    // output and leave the device's stream out of the decision.
    service = std::make_unique<CaptureService> (sink, true, nullptr, &sink.routeWord);
    service->setRouteContext (true, "PulseAudio Sound Server", false);
    service->setTarget (byPath (playerPath));

    // The device's name is no sink's, yet its stream on "mixer out" makes the route decidable.
    ASSERT_TRUE (waitUntil ([&]
                            {
                                return sink.routeClass() == platform::routeSeparateEndpoint;
                            },
                            8000))
        << service->getDiagnosticText();
    EXPECT_EQ (service->getRouteDoubt(), platform::doubtNone);
    EXPECT_TRUE (service->getDiagnosticText().contains ("Mixer output: mixer out (mixer_out)")) << service->getDiagnosticText();

    // ALSA opens a new stream after every xrun: the same sink again is no change of route.
    const auto settled = sink.routeWord.load();
    // Each pass closes the stream and opens another on the same default sink.
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (pcm.open()) << i;
    // Gives the service time to notice the new streams before the word is compared. The whole word
    // counts, not just the class: a class that changed and came back would leave a higher counter
    // behind.
    std::this_thread::sleep_for (std::chrono::milliseconds (1500));
    EXPECT_EQ (sink.routeWord.load(), settled) << "the route word never changed, not even for a moment";

    // The device's stream moved onto the player's sink (with the default, where ALSA would
    // open it anew): now the player is heard directly.
    server.pactl ({ "set-default-sink", "other_out" });
    // The device plays from the test's own process, so its stream is found under this process id.
    const auto stream = sinkInputOf (platform::currentProcessId());
    ASSERT_GE (stream, 0);
    server.pactl ({ "move-sink-input", juce::String (stream), "other_out" });
    EXPECT_TRUE (waitUntil ([&]
                            {
                                return sink.routeClass() == platform::routeDirectPlayback;
                            },
                            5000))
        << service->getDiagnosticText();
    // The device is local to this body and is destroyed before TearDown runs, so the service is
    // ended here while the device's stream still plays.
    service.reset();
}

TEST_F (CaptureServiceTest, twoInstancesOfThePathWaitUntilOneEnds)
{
    // Both references stay valid as players grows, because the vector holds pointers to the
    // processes. The different tones tell later which one is captured.
    auto& first = play ("other_out", 440);
    auto& second = play ("other_out", 660);
    // A player counts as an instance once its stream exists; a start before the second one's
    // stream would rightly capture the only instance it sees.
    ASSERT_TRUE (waitUntil ([&]
                            {
                                return sinkInputOf (first.processId()) >= 0 && sinkInputOf (second.processId()) >= 0;
                            },
                            5000));
    start (byPath (playerPath));
    ASSERT_TRUE (waitUntil ([&]
                            {
                                return sink.status == platform::captureTargetNotFound;
                            },
                            5000))
        << sink.status.load();
    // Nothing is captured, which the route monitor says on its first pass after the start;
    // on a loaded machine that pass may end after any fixed wait.
    EXPECT_TRUE (waitUntil ([&]
                            {
                                return sink.routeClass() == platform::routeUnavailable;
                            },
                            5000))
        << sink.routeClass();
    // Several polls would fit in this time: the refusal must last, not just come first while the
    // service makes up its mind.
    std::this_thread::sleep_for (std::chrono::milliseconds (600));
    EXPECT_EQ (sink.status.load(), platform::captureTargetNotFound);
    EXPECT_EQ (sink.routeClass(), platform::routeUnavailable);

    // Leaves one instance of the path. The target is not set again, so the service has to retry by
    // itself and take the first player, whose 440 Hz is checked below.
    second.terminate();
    ASSERT_TRUE (waitUntil ([&]
                            {
                                return sink.status == platform::captureRunning;
                            },
                            5000))
        << sink.status.load();
    ASSERT_TRUE (waitUntil ([&]
                            {
                                return test::toneAmplitude (sink.collect (200), 440.0) > 0.4;
                            },
                            3000));
    EXPECT_NEAR (test::measuredFrequency (sink.collect (400)), 440.0, 2.0);
}

TEST_F (CaptureServiceTest, theServerGoingAwayIsAnErrorAndItsReturnResumesCapture)
{
    play ("other_out", 440);
    start (byPath (playerPath));
    ASSERT_TRUE (waitUntil ([&]
                            {
                                return sink.status == platform::captureRunning;
                            },
                            5000))
        << sink.status.load();

    // Takes the server away in mid-capture, which is reported as an error, unlike a server that
    // was not there from the start.
    server.stop();
    ASSERT_TRUE (waitUntil ([&]
                            {
                                return sink.status == platform::captureError;
                            },
                            3000))
        << sink.status.load();
    // The sink stores the error before the status, so whoever sees captureError can already read
    // its code.
    EXPECT_NE (sink.error.load(), 0);
    // Checked without a wait: the service has to report the stream's end before it reports the
    // error.
    EXPECT_FALSE (sink.capturing.load());
    EXPECT_TRUE (waitUntil ([&]
                            {
                                return sink.routeClass() == platform::routeUnavailable;
                            },
                            1000))
        << sink.routeClass();

    ASSERT_TRUE (server.start());
    // The restarted server knows nothing of the sinks loaded in SetUp, so they are loaded again.
    ASSERT_GE (server.loadNullSink ("other_out", "other out"), 0);
    ASSERT_GE (server.loadNullSink ("mixer_out", "mixer out"), 0);
    // A new tone, so the first player's 440 Hz cannot pass for a resumed capture. The target still
    // stands from before the stop, and the service has to find this new process through it.
    play ("other_out", 550);
    ASSERT_TRUE (waitUntil ([&]
                            {
                                return sink.status == platform::captureRunning;
                            },
                            8000))
        << sink.status.load();
    ASSERT_TRUE (waitUntil ([&]
                            {
                                return test::toneAmplitude (sink.collect (200), 550.0) > 0.4;
                            },
                            3000));
    EXPECT_NEAR (test::measuredFrequency (sink.collect (400)), 550.0, 2.0);
    EXPECT_TRUE (waitUntil ([&]
                            {
                                return sink.routeClass() == platform::routeSeparateEndpoint;
                            },
                            3000))
        << sink.routeClass();
}

TEST_F (CaptureServiceTest, aChildOfThePlayerIsCapturedWithItAndItsTreeIsRefusedToAnotherLane)
{
    // A copy of the player under another name plays as the child: another executable.
    const auto child = folder.getChildFile ("tone-play");
    // pacat chooses its mode by the name it is run under, so the copy's name has to keep "play" in
    // it.
    ASSERT_TRUE (juce::File (playerPath).copyFileTo (child));
    ASSERT_TRUE (child.setExecutePermission (true));
    // The shell gets the copy as $0, the 1000 Hz file as $1 and the 440 Hz file as $2. It starts
    // the copy in the background, then exec turns the shell itself into paplay under the same
    // process id. So the launched process is the 440 Hz player and the copy is its child; without
    // exec both would be children of a shell.
    auto& parent = launch ({ "/bin/sh", "-c",
                             "\"$0\" --latency-msec=20 --device=other_out \"$1\" & exec /usr/bin/paplay --latency-msec=20 --device=other_out \"$2\"",
                             child.getFullPathName(), tone (1000).getFullPathName(), tone (440).getFullPathName() });

    start (byPath (playerPath));
    ASSERT_TRUE (waitUntil ([&]
                            {
                                return sink.status == platform::captureRunning;
                            },
                            5000))
        << sink.status.load();
    EXPECT_EQ (service->getCapturedProcessId(), (std::uint32_t)parent.processId());
    ASSERT_TRUE (waitUntil ([&]
                            {
                                // Both tones are measured in the same window, so capturing them by
                                // turns would not pass.
                                const auto samples = sink.collect (300);
                                return test::toneAmplitude (samples, 440.0) > 0.4 && test::toneAmplitude (samples, 1000.0) > 0.4;
                            },
                            4000))
        << "both streams of the tree, summed";

    // A second lane with its own sink. The first service is its third argument, which lets it see
    // what that lane holds; being local, it is gone before TearDown ends the first.
    test::RecordingSink otherSink;
    CaptureService other (otherSink, true, service.get(), &otherSink.routeWord);
    other.setRouteContext (true, "mixer out", false);
    const auto apps = service->copyAppSnapshot();
    const auto offered = std::find_if (apps.begin(), apps.end(), [] (const platform::CaptureTarget& a)
                                       {
                                           return a.displayName == "tone-play";
                                       });
    ASSERT_NE (offered, apps.end()) << "a windowless child with another executable is offered itself";
    other.setTarget (*offered);
    ASSERT_TRUE (waitUntil ([&]
                            {
                                return otherSink.status == platform::captureTargetNotFound;
                            },
                            3000))
        << otherSink.status.load();
    std::this_thread::sleep_for (std::chrono::milliseconds (700));
    EXPECT_EQ (otherSink.status.load(), platform::captureTargetNotFound) << "refused again at every retry";
    // Not one frame was pushed, not even between two retries.
    EXPECT_EQ (otherSink.ring->getWritten(), 0u);

    // Once the first lane lets go, the child may be captured alone.
    service->setTarget ({});
    ASSERT_TRUE (waitUntil ([&]
                            {
                                return otherSink.status == platform::captureRunning;
                            },
                            3000))
        << otherSink.status.load();
    // A window the player filled without a gap (a loaded machine can starve it for a moment)
    // must hold the child's tone and nothing of the parent's.
    std::vector<float> alone;
    ASSERT_TRUE (waitUntil ([&]
                            {
                                alone = otherSink.collect (400);
                                return test::toneAmplitude (alone, 1000.0) > 0.4;
                            },
                            4000));
    // Reads the very window that passed above. The parent still plays at 0.5 on the same sink, so
    // a capture of the whole sink instead of the child would show here.
    EXPECT_LT (test::toneAmplitude (alone, 440.0), 0.01);
}

TEST (CaptureServiceWithoutServer, saysCaptureIsNotSupportedAndCapturesNothing)
{
    // createTempFile only picks an unused name, so no socket exists at this path.
    const auto folder = juce::File::createTempFile ("no-server");
    // Set before the service is built, so that its first attempt to connect already goes there.
    platform::setEnvironmentVariable ("PULSE_SERVER", ("unix:" + folder.getFullPathName()).toRawUTF8());
    test::RecordingSink sink;
    {
        CaptureService service (sink, true, nullptr, &sink.routeWord);
        service.setRouteContext (true, "mixer out", false);
        service.setTarget ({ 0, 0, "/usr/bin/pacat", "pacat" });
        EXPECT_TRUE (waitUntil ([&]
                                {
                                    return sink.status == platform::captureSystemTooOld;
                                },
                                3000))
            << sink.status.load();
        // The state must hold through this time too, without a switch to an error or a running
        // capture.
        std::this_thread::sleep_for (std::chrono::milliseconds (300));
        EXPECT_EQ (sink.status.load(), platform::captureSystemTooOld);
        EXPECT_EQ (sink.routeClass(), platform::routeUnavailable);
    }
    platform::setEnvironmentVariable ("PULSE_SERVER", "");
}
} // namespace
} // namespace rvl::io
