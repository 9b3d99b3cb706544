#include "platform/AudioDeviceTypes.h"
#include "platform/DuplexBlocks.h"
#include "platform/ThreadPriority.h"
#include "tests/support/AllocationCounter.h"
#include "tests/support/PulseServer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <functional>
#include <iostream>
#include <optional>
#include <thread>
#include <vector>

namespace
{
using namespace rvl;

constexpr double rate = 48000.0;
constexpr int block = 480;

/** Waits, at most timeoutMs, for a condition that another thread makes true. */
template <typename Condition>
bool waitFor (Condition condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return true;
}

/** The strength of one frequency in a recording (Goertzel), 0 for none, 1 for a full-scale sine. */
double strengthOf (const std::vector<float>& samples, double frequency)
{
    const auto w = 2.0 * juce::MathConstants<double>::pi * frequency / rate;
    const auto coefficient = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (auto x : samples)
    {
        const auto s0 = (double)x + coefficient * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    const auto power = s1 * s1 + s2 * s2 - coefficient * s1 * s2;
    return 2.0 * std::sqrt (juce::jmax (0.0, power)) / (double)samples.size();
}

/** Keeps the first input channel of each callback and checks what JUCE's callback contract
    promises: started before the first block, fixed blocks, one stop. */
struct Recorder final : juce::AudioIODeviceCallback
{
    explicit Recorder (int framesToKeep) { kept.resize ((size_t)framesToKeep); }

    void audioDeviceAboutToStart (juce::AudioIODevice* device) override
    {
        startedBeforeFirstBlock = blocks.load() == 0;
        startedOn = std::this_thread::get_id();
        startedBlockSize = device->getCurrentBufferSizeSamples();
        ++starts;
    }

    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        const auto n = blocks.load();
        if (numSamples != block)
            wrongBlockSize = true;
        inputChannels = numInputs;
        outputChannels = numOutputs;
        for (int c = 0; c < numOutputs; ++c)
            std::fill (outputs[c], outputs[c] + numSamples, 0.25f);
        for (int i = 0; i < numSamples && numInputs > 0 && filled < kept.size(); ++i)
            kept[filled++] = inputs[0][i];
        blocks.store (n + 1);
    }

    void audioDeviceStopped() override { ++stops; }

    std::vector<float> kept;
    size_t filled = 0;
    std::atomic<int> blocks { 0 }, starts { 0 }, stops { 0 };
    std::atomic<int> inputChannels { 0 }, outputChannels { 0 };
    std::atomic<bool> wrongBlockSize { false };
    bool startedBeforeFirstBlock = false;
    int startedBlockSize = 0;
    std::thread::id startedOn;
};

class SoundServerDevices : public ::testing::Test
{
protected:
    void SetUp() override
    {
        RVL_REQUIRE_PULSEAUDIO();
        ASSERT_TRUE (server.start()) << "pulseaudio did not start";
    }

    static juce::BigInteger channels (int count)
    {
        juce::BigInteger mask;
        mask.setRange (0, count, true);
        return mask;
    }

    /** A device over a new null source ("mic") and null sink ("phones"), open for one input
        and two outputs at this rate; null (with the failure said) when any step fails. */
    std::unique_ptr<juce::AudioIODevice> openDuplexDevice (double sampleRate, int blockSize)
    {
        if (server.loadNullSource ("mic", "Microphone") < 0 || server.loadNullSink ("phones", "Headphones") < 0)
        {
            ADD_FAILURE() << "the null source or sink was not loaded";
            return {};
        }
        auto type = platform::createBackendDeviceType (0);
        type->scanForDevices();
        std::unique_ptr<juce::AudioIODevice> device (type->createDevice ("phones", "mic"));
        if (device == nullptr)
        {
            ADD_FAILURE() << "no duplex device was made";
            return {};
        }
        const auto error = device->open (channels (1), channels (2), sampleRate, blockSize);
        if (error.isNotEmpty())
        {
            ADD_FAILURE() << "the duplex device did not open: " << error;
            return {};
        }
        return device;
    }

    test::PulseServer server;
};

/** A callback that hands each block to a test and fills the outputs with their channel's number / 10. */
struct BlockProbe final : juce::AudioIODeviceCallback
{
    std::function<void (const float* const*, int, int)> onBlock;
    void audioDeviceAboutToStart (juce::AudioIODevice*) override { }
    void audioDeviceStopped() override { }
    void audioDeviceIOCallbackWithContext (const float* const* inputs, int numInputs, float* const* outputs, int numOutputs,
                                           int numSamples, const juce::AudioIODeviceCallbackContext&) override
    {
        for (int c = 0; c < numOutputs; ++c)
            std::fill (outputs[c], outputs[c] + numSamples, 0.1f * (float)(c + 1));
        if (onBlock)
            onBlock (inputs, numInputs, numSamples);
    }
};

// Only the active channels reach the callback, each from its own place in the recorded
// frames, and each output lands in its own place of the played frames.
TEST (DuplexBlocks, theActiveChannelsComeInAndGoOutInTheirPlaces)
{
    platform::DuplexBlocks blocks;
    juce::BigInteger second, firstAndThird;
    second.setBit (1);
    firstAndThird.setBit (0);
    firstAndThird.setBit (2);
    blocks.prepare (2, second, 3, firstAndThird, 4, 4, 4);
    const float recorded[] = { -1, 0, -1, 1, -1, 2, -1, 3 };
    blocks.push (recorded, 4);
    BlockProbe probe;
    int seen = 0;
    probe.onBlock = [&] (const float* const* inputs, int numInputs, int numSamples)
    {
        ++seen;
        ASSERT_EQ (numInputs, 1);
        ASSERT_EQ (numSamples, 4);
        for (int i = 0; i < 4; ++i)
            EXPECT_EQ (inputs[0][i], (float)i);
    };
    blocks.render (probe);
    EXPECT_EQ (seen, 1);
    const auto* played = blocks.getPlayback();
    for (int f = 0; f < 4; ++f)
    {
        EXPECT_FLOAT_EQ (played[f * 3 + 0], 0.1f);
        EXPECT_FLOAT_EQ (played[f * 3 + 1], 0.0f);
        EXPECT_FLOAT_EQ (played[f * 3 + 2], 0.2f);
    }
}

// The recording is taken once the ring holds the start fill; a block that finds it late
// is silence, loses no frame and waits for a start fill one block longer; what has not
// arrived is silence; a pile (a stalled stream caught up) does not keep its delay; and none
// of it locks or allocates.
TEST (DuplexBlocks, aLateRecordingWaitsLongerLosesNoFrameAndNothingLocksOrAllocates)
{
    constexpr int size = 64;
    platform::DuplexBlocks blocks;
    juce::BigInteger one, two;
    one.setBit (0);
    two.setRange (0, 2, true);
    blocks.prepare (1, one, 2, two, size, 2 * size, 4 * size);
    std::vector<float> ramp (40 * size);
    for (size_t i = 0; i < ramp.size(); ++i)
        ramp[i] = 1.0f + (float)i;
    size_t pushed = 0;
    const auto push = [&] (int frames)
    {
        blocks.push (ramp.data() + pushed, frames);
        pushed += (size_t)frames;
    };
    std::vector<float> last (size);
    BlockProbe probe;
    probe.onBlock = [&] (const float* const* inputs, int, int numSamples)
    {
        std::copy (inputs[0], inputs[0] + numSamples, last.begin());
    };
    const auto silent = [&]
    {
        return *std::max_element (last.begin(), last.end()) == 0.0f;
    };
    // The frames a block holds must follow each other from first.
    const auto holdsFrom = [&] (float first)
    {
        for (int i = 0; i < size; ++i)
            if (last[(size_t)i] != first + (float)i)
                return false;
        return true;
    };

    struct Step
    {
        int push; // frames recorded before the block
        float firstFrame; // the block's first frame, 0 for silence
        int xruns, startFill;
    };
    const Step steps[] = {
        { size / 2, 0.0f, 0, 2 * size }, // not yet the start fill
        { 2 * size - size / 2, 1.0f, 0, 2 * size }, // now it is: from the first frame on
        { 0, 1.0f + size, 0, 2 * size }, // one block still there
        { 0, 0.0f, 1, 3 * size }, // late: silence, and a longer wait
        { 2 * size, 0.0f, 1, 3 * size }, // waiting, not counted again
        { size, 1.0f + 2 * size, 1, 3 * size }, // taken again where it stopped: nothing lost
        { 0, 1.0f + 3 * size, 1, 3 * size },
        { size, 1.0f + 4 * size, 1, 3 * size },
    };
    for (const auto& step : steps)
    {
        SCOPED_TRACE (step.firstFrame);
        push (step.push);
        blocks.render (probe);
        if (step.firstFrame == 0.0f)
        {
            EXPECT_TRUE (silent());
        }
        else
        {
            EXPECT_TRUE (holdsFrom (step.firstFrame)) << last[0];
        }
        EXPECT_EQ (blocks.getXRuns(), step.xruns);
        EXPECT_EQ (blocks.getStartFill(), step.startFill);
    }

    blocks.push (nullptr, 4 * size); // a hole the server reported
    blocks.render (probe);
    EXPECT_TRUE (holdsFrom (1.0f + 5 * size));
    blocks.render (probe);
    EXPECT_TRUE (silent());

    push (5 * size);
    blocks.render (probe);
    EXPECT_EQ (blocks.getFramesWaiting(), 3 * size - size) << "the pile keeps its delay";
    EXPECT_TRUE (holdsFrom (ramp[pushed - 3 * size])) << "the newest frames are not the ones kept";
    EXPECT_EQ (blocks.getXRuns(), 2);

    for (int late = 0; late < 4; ++late)
    {
        blocks.render (probe);
        blocks.render (probe);
        blocks.render (probe);
        push (5 * size);
    }
    EXPECT_EQ (blocks.getStartFill(), 4 * size) << "the start fill grows past its limit";

    test::AllocationScope scope;
    for (int round = 0; round < 1000; ++round)
    {
        blocks.push (ramp.data(), round % 3 == 0 ? 3 * size : size / 2);
        blocks.render (probe);
    }
    EXPECT_EQ (scope.realtimeFaults(), 0u) << "allocations, frees or locks between a stream's data and the callback";
}

// After an underflow or a raise the playback asks for several blocks at once, faster than
// any recording comes: a block of them that finds the recording short is silence, but the
// recording was not late, so the start fill (the input latency) does not grow for it; a
// first block that finds it short still makes the wait longer.
TEST (DuplexBlocks, blocksThatRefillThePlaybackAtOnceDoNotLengthenTheRecordingsWait)
{
    constexpr int size = 64;
    platform::DuplexBlocks blocks;
    juce::BigInteger one;
    one.setBit (0);
    blocks.prepare (1, one, 1, one, size, 2 * size, 8 * size);
    const std::vector<float> recorded (4 * size, 0.5f);
    BlockProbe probe;
    blocks.push (recorded.data(), 2 * size);
    blocks.render (probe);
    blocks.render (probe, true);
    blocks.render (probe, true);
    EXPECT_EQ (blocks.getXRuns(), 1);
    EXPECT_EQ (blocks.getStartFill(), 2 * size) << "a refill of the playback made the recording wait longer";

    blocks.push (recorded.data(), 2 * size);
    blocks.render (probe);
    blocks.render (probe);
    blocks.render (probe);
    EXPECT_EQ (blocks.getXRuns(), 2);
    EXPECT_EQ (blocks.getStartFill(), 3 * size) << "a late recording did not make the wait longer";
}

// A recording whose clock differs from the playback's (another device, or a source that
// rounds each delivery down to whole frames) arrives in its own chunks; the server resamples
// it by the pace the blocks ask for, rounded to whole hertz. Followed, the fill holds and no
// block finds the recording late after the first seconds; not followed, the slack drains
// and blocks go silent again and again.
TEST (DuplexBlocks, aRecordingOnAnotherClockIsPacedSoThatItsSlackHolds)
{
    constexpr double deviceRate = 44100.0;
    constexpr int size = 480;
    struct Case
    {
        const char* name;
        double recordingPpm; // how much faster the recording's clock runs
        int chunkFrames; // frames the source delivers at a time
        bool followed;
        bool expectLate; // blocks found the recording late after the first 20 s
    };
    const Case cases[] = {
        { "0.13 % slow, 20 ms chunks", -1300.0, 882, true, false },
        { "0.13 % fast, 20 ms chunks", 1300.0, 882, true, false },
        { "50 ppm slow, block-sized chunks", -50.0, 480, true, false },
        { "0.4 % slow, 5 ms chunks", -4000.0, 220, true, false },
        { "0.13 % slow, not followed", -1300.0, 882, false, true },
        { "0.13 % fast, not followed", 1300.0, 882, false, true },
    };
    BlockProbe probe;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        platform::DuplexBlocks blocks;
        juce::BigInteger one, two;
        one.setBit (0);
        two.setRange (0, 2, true);
        blocks.followRecordingClock (c.followed ? deviceRate : 0.0);
        blocks.prepare (1, one, 2, two, size, 2 * size + size / 2, 2 * size + size / 2 + 10 * size);
        const std::vector<float> chunk ((size_t)c.chunkFrames * 2, 0.5f);
        const double chunkSeconds = c.chunkFrames / deviceRate;
        double owed = 0.0, nextChunk = 0.0;
        int lateAtTwentySeconds = -1, fillAtTwentySeconds = 0;
        const int renders = (int)(600.0 * deviceRate / size);
        for (int k = 0; k < renders; ++k)
        {
            const double now = k * size / deviceRate;
            for (; nextChunk <= now; nextChunk += chunkSeconds)
            {
                const auto pace = std::round (deviceRate * blocks.getRecordingPace()) / deviceRate;
                owed += c.chunkFrames * (1.0 + c.recordingPpm * 1.0e-6) * pace;
                const auto frames = (int)owed;
                owed -= frames;
                blocks.push (chunk.data(), frames);
            }
            blocks.render (probe);
            if (lateAtTwentySeconds < 0 && now >= 20.0)
            {
                lateAtTwentySeconds = blocks.getXRuns();
                fillAtTwentySeconds = blocks.getStartFill();
            }
        }
        const auto lateAfter = blocks.getXRuns() - lateAtTwentySeconds;
        if (c.expectLate)
        {
            EXPECT_GT (lateAfter, 1) << "the slack held without following the recording's clock";
        }
        else
        {
            EXPECT_EQ (lateAfter, 0) << "blocks found the recording late, start fill " << blocks.getStartFill();
            EXPECT_EQ (blocks.getStartFill(), fillAtTwentySeconds) << "the input latency kept growing";
            EXPECT_LE (blocks.getStartFill(), 4 * size) << "the slack grew more than the chunks need";
            EXPECT_LT (blocks.getFramesWaiting(), blocks.getStartFill() + 2 * size) << "the delay piled up";
            EXPECT_NEAR (blocks.getRecordingPace(), 1.0 - c.recordingPpm * 1.0e-6, 1.0e-4);
        }
        EXPECT_LE (std::abs (blocks.getRecordingPace() - 1.0), 0.005);
    }
}

// The desktop's default is listed first whatever order the server made the devices in, and
// a person reads the descriptions; the monitors of the sinks are not microphones.
TEST_F (SoundServerDevices, sourcesAndSinksAreListedByDescriptionWithTheDefaultFirst)
{
    ASSERT_GE (server.loadNullSource ("desk_mic", "Desk Microphone"), 0);
    ASSERT_GE (server.loadNullSource ("usb_headset_mic", "USB Headset Microphone"), 0);
    ASSERT_GE (server.loadNullSink ("speakers", "Built-in Speakers"), 0);
    ASSERT_GE (server.loadNullSink ("usb_headset", "USB Headset"), 0);

    struct Case
    {
        const char* defaultSource;
        const char* defaultSink;
        juce::StringArray sources, sourceTexts, sinks, sinkTexts;
    };
    const Case cases[] = {
        { "usb_headset_mic", "usb_headset", { "usb_headset_mic", "desk_mic" }, { "USB Headset Microphone", "Desk Microphone" }, { "usb_headset", "speakers" }, { "USB Headset", "Built-in Speakers" } },
        { "desk_mic", "speakers", { "desk_mic", "usb_headset_mic" }, { "Desk Microphone", "USB Headset Microphone" }, { "speakers", "usb_headset" }, { "Built-in Speakers", "USB Headset" } },
    };
    auto type = platform::createBackendDeviceType (0);
    ASSERT_NE (type, nullptr);
    EXPECT_EQ (type->getTypeName(), "Windows Audio");
    EXPECT_TRUE (type->hasSeparateInputsAndOutputs());
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.defaultSource);
        ASSERT_TRUE (server.setDefaultSource (c.defaultSource));
        ASSERT_TRUE (server.setDefaultSink (c.defaultSink));
        type->scanForDevices();
        EXPECT_EQ (type->getDeviceNames (true), c.sources);
        EXPECT_EQ (platform::describeDevices (*type, true), c.sourceTexts);
        EXPECT_EQ (type->getDeviceNames (false), c.sinks);
        EXPECT_EQ (platform::describeDevices (*type, false), c.sinkTexts);
        EXPECT_EQ (type->getDefaultDeviceIndex (true), 0);
        EXPECT_EQ (type->getDefaultDeviceIndex (false), 0);
    }
}

// Each source plays its own tone: the recording must hold the chosen source's, not the
// default's, and come in the fixed blocks the callback contract promises.
TEST_F (SoundServerDevices, theChosenSourceIsTheOneRecorded)
{
    ASSERT_GE (server.loadSineSource ("desk_mic", "Desk Microphone", 440), 0);
    ASSERT_GE (server.loadSineSource ("headset_mic", "Headset Microphone", 1000), 0);
    ASSERT_GE (server.loadNullSink ("headphones", "Headphones"), 0);
    ASSERT_TRUE (server.setDefaultSource ("desk_mic"));

    auto type = platform::createBackendDeviceType (0);
    type->scanForDevices();
    const auto names = type->getDeviceNames (true);
    ASSERT_EQ (names.indexOf ("desk_mic"), 0);
    ASSERT_TRUE (names.contains ("headset_mic"));
    EXPECT_EQ (platform::describeDevices (*type, true)[names.indexOf ("headset_mic")], "Headset Microphone");

    struct Case
    {
        const char* source;
        double tone, otherTone;
    };
    for (const auto& c : { Case { "headset_mic", 1000.0, 440.0 }, Case { "desk_mic", 440.0, 1000.0 } })
    {
        SCOPED_TRACE (c.source);
        type->scanForDevices(); // the sink's rate is what the last stream left it at
        std::unique_ptr<juce::AudioIODevice> device (type->createDevice ("headphones", c.source));
        ASSERT_NE (device, nullptr);
        // Before an open the current rate is the sink's own, which the device manager then keeps.
        for (const auto& line : juce::StringArray::fromLines (server.pactl ({ "list", "short", "sinks" })))
            if (line.contains ("\theadphones\t"))
            {
                EXPECT_EQ (device->getCurrentSampleRate(), line.fromLastOccurrenceOf (" ", false, false).getDoubleValue()) << line;
            }
        ASSERT_EQ (device->open (channels (1), channels (2), rate, block), "");
        EXPECT_EQ (type->getIndexOfDevice (device.get(), true), type->getDeviceNames (true).indexOf (c.source));

        Recorder recorder ((int)rate); // one second
        device->start (&recorder);
        EXPECT_TRUE (recorder.startedBeforeFirstBlock);
        EXPECT_EQ (recorder.startedOn, std::this_thread::get_id());
        EXPECT_EQ (recorder.startedBlockSize, block);
        EXPECT_TRUE (device->isPlaying());
        ASSERT_TRUE (waitFor ([&]
                              {
                                  return recorder.blocks.load() > 240;
                              },
                              20000))
            << "blocks: " << recorder.blocks.load();
        device->stop();
        const auto blocksAtStop = recorder.blocks.load();
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        EXPECT_EQ (recorder.blocks.load(), blocksAtStop) << "a callback after stop()";
        EXPECT_EQ (recorder.stops.load(), 1);
        EXPECT_FALSE (device->isPlaying());
        EXPECT_FALSE (recorder.wrongBlockSize.load());
        EXPECT_EQ (recorder.inputChannels.load(), 1);
        EXPECT_EQ (recorder.outputChannels.load(), 2);

        // The last half second: well after the start, whatever silence led in.
        const std::vector<float> tail (recorder.kept.end() - (long)(rate / 2), recorder.kept.end());
        const auto wanted = strengthOf (tail, c.tone), other = strengthOf (tail, c.otherTone);
        EXPECT_GT (wanted, 0.1) << "the chosen source's tone is missing";
        EXPECT_LT (other, wanted * 0.05) << "another source's tone is in the recording";
        device->close();
    }
}

// A device whose source or sink goes away, or whose server stops, stops as a lost device
// does: no more blocks, isPlaying() false and a reason; a rescan no longer offers the name.
TEST_F (SoundServerDevices, aDeviceThatGoesAwayStopsAndItsNameIsNoLongerOpened)
{
    enum class Loss
    {
        source,
        sink,
        wholeServer
    };
    struct Case
    {
        Loss loss;
        const char* reason;
    };
    for (const auto& c : { Case { Loss::source, "microphone" }, Case { Loss::sink, "headphones" }, Case { Loss::wholeServer, "sound server" } })
    {
        SCOPED_TRACE (c.reason);
        if (! server.isRunning())
        {
            ASSERT_TRUE (server.start());
        }
        const auto sourceModule = server.loadSineSource ("mic", "Microphone", 440);
        const auto sinkModule = server.loadNullSink ("phones", "Headphones");
        ASSERT_GE (sourceModule, 0);
        ASSERT_GE (sinkModule, 0);

        auto type = platform::createBackendDeviceType (0);
        type->scanForDevices();
        std::unique_ptr<juce::AudioIODevice> device (type->createDevice ("phones", "mic"));
        ASSERT_NE (device, nullptr);
        ASSERT_EQ (device->open (channels (1), channels (2), rate, block), "");
        Recorder recorder (1);
        device->start (&recorder);
        ASSERT_TRUE (waitFor ([&]
                              {
                                  return recorder.blocks.load() > 5;
                              },
                              10000));

        if (c.loss == Loss::source)
        {
            ASSERT_TRUE (server.unloadModule (sourceModule));
        }
        else if (c.loss == Loss::sink)
        {
            ASSERT_TRUE (server.unloadModule (sinkModule));
        }
        else
            server.stop();

        EXPECT_TRUE (waitFor ([&]
                              {
                                  return ! device->isPlaying();
                              },
                              10000));
        EXPECT_TRUE (device->getLastError().containsIgnoreCase (c.reason)) << device->getLastError();
        const auto blocksAfterLoss = recorder.blocks.load();
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
        EXPECT_EQ (recorder.blocks.load(), blocksAfterLoss);
        device->stop();
        EXPECT_EQ (recorder.stops.load(), 1);
        device->close();

        type->scanForDevices();
        const bool sourceGone = c.loss != Loss::sink, sinkGone = c.loss != Loss::source;
        EXPECT_EQ (type->getDeviceNames (true).contains ("mic"), ! sourceGone);
        EXPECT_EQ (type->getDeviceNames (false).contains ("phones"), ! sinkGone);
        EXPECT_EQ (std::unique_ptr<juce::AudioIODevice> (type->createDevice ("phones", "mic")), nullptr)
            << "a stored name the server no longer has is opened";
        if (c.loss == Loss::source)
            server.unloadModule (sinkModule);
        else if (c.loss == Loss::sink)
            server.unloadModule (sourceModule);
    }
}

/** Plays a quiet tone on the device's thread, made real-time as the engine makes it, and
    stalls once for stallMs when asked. */
struct PacedTone final : juce::AudioIODeviceCallback
{
    void audioDeviceAboutToStart (juce::AudioIODevice*) override { }
    void audioDeviceStopped() override { }
    void audioDeviceIOCallbackWithContext (const float* const*, int, float* const* outputs, int numOutputs, int numSamples,
                                           const juce::AudioIODeviceCallbackContext&) override
    {
        if (blocks.fetch_add (1) == 0)
            platform::requestRealtimeForCurrentThread();
        for (int c = 0; c < numOutputs; ++c)
            for (int i = 0; i < numSamples; ++i)
                outputs[c][i] = 0.01f * (float)std::sin (0.05 * (double)(phase + i));
        phase += numSamples;
        if (const auto ms = stallMs.exchange (0); ms > 0)
            std::this_thread::sleep_for (std::chrono::milliseconds (ms));
    }

    std::atomic<int> blocks { 0 }, stallMs { 0 };
    long long phase = 0;
};

/** Watches a running device until a stretch of quietSeconds passes without a new dropout,
    at most timeoutSeconds; the dropouts and latency it ended with. */
struct Settling
{
    bool settled = false;
    int xruns = 0, latency = 0;
};

Settling waitUntilSettled (juce::AudioIODevice& device, int quietSeconds, int timeoutSeconds)
{
    Settling result;
    int lastXruns = device.getXRunCount(), quiet = 0;
    for (int second = 0; second < timeoutSeconds && quiet < quietSeconds; ++second)
    {
        std::this_thread::sleep_for (std::chrono::seconds (1));
        const auto now = device.getXRunCount();
        quiet = now == lastXruns ? quiet + 1 : 0;
        lastXruns = now;
    }
    result.settled = quiet >= quietSeconds;
    result.xruns = lastXruns;
    result.latency = device.getOutputLatencyInSamples();
    return result;
}

// Recording and playing at the request (480 frames at 44.1 kHz, the desktop's usual rate)
// the device starts at two blocks of playback and a block and a half of slack for the recording, and
// then runs without dropouts: on a quiet machine none at all, on a busy one after raising
// its buffers a few steps, never beyond about 100 ms more than it started at.
TEST_F (SoundServerDevices, aDuplexDeviceStartsAtItsRequestAndSettlesWithoutDropouts)
{
    constexpr double desktopRate = 44100.0;
    const auto device = openDuplexDevice (desktopRate, block);
    ASSERT_NE (device, nullptr);
    const auto startLatency = device->getOutputLatencyInSamples();
    EXPECT_GE (startLatency, 2 * block);
    EXPECT_LT (startLatency, 3 * block) << "the playback stream starts above the request";
    EXPECT_EQ (device->getInputLatencyInSamples(), 2 * block + block / 2) << "the recording's fragment and a block and a half of slack";

    PacedTone tone;
    device->start (&tone);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return tone.blocks.load() > 20;
                          },
                          10000));
    const auto run = waitUntilSettled (*device, 4, 40);
    std::cout << "[ figures  ] dropouts " << run.xruns << ", output latency " << startLatency << " -> " << run.latency
              << " samples, input latency " << device->getInputLatencyInSamples() << " samples, load "
              << juce::File ("/proc/loadavg").loadFileAsString().upToFirstOccurrenceOf (" ", false, false) << "\n";
    EXPECT_TRUE (run.settled) << "still dropping out after 40 s: " << run.xruns << " dropouts at " << run.latency << " samples";
    EXPECT_LE (run.latency, 2 * block + (int)(0.13 * desktopRate)) << "raised beyond its limit";
    EXPECT_TRUE (device->isPlaying());
    device->stop();
    device->close();
}

// A callback that stalls for longer than the buffer holds makes the server report an
// underflow of the stream: the device counts it, raises its buffer one step and says so
// in its output latency, and runs without dropouts again.
TEST_F (SoundServerDevices, aStallRaisesTheBufferAndTheReportedLatency)
{
    ASSERT_GE (server.loadNullSink ("phones", "Headphones"), 0);
    auto type = platform::createBackendDeviceType (0);
    type->scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (type->createDevice ("phones", {}));
    ASSERT_NE (device, nullptr);
    ASSERT_EQ (device->open ({}, channels (2), rate, block), "");
    PacedTone tone;
    device->start (&tone);
    const auto before = waitUntilSettled (*device, 3, 40);
    ASSERT_TRUE (before.settled);

    tone.stallMs.store (300);
    EXPECT_TRUE (waitFor ([&]
                          {
                              return device->getXRunCount() > before.xruns;
                          },
                          10000))
        << "the server's underflow was not counted";
    // Steps of one block (10 ms at 48 kHz), ten of them at most: the last one may be taken.
    const bool atLimit = before.latency > 2 * block + 9 * block;
    if (! atLimit)
    {
        EXPECT_TRUE (waitFor ([&]
                              {
                                  return device->getOutputLatencyInSamples() > before.latency;
                              },
                              5000))
            << "the buffer stayed at " << before.latency << " samples";
    }
    const auto after = waitUntilSettled (*device, 3, 40);
    std::cout << "[ figures  ] latency " << before.latency << " -> " << after.latency << " samples, dropouts " << before.xruns
              << " -> " << after.xruns << "\n";
    EXPECT_TRUE (after.settled);
    device->stop();
    device->close();
}

/** The rate the server resamples the device's recording to, from pactl's short listing
    (its last field reads like "44100Hz"); 0 when not found. */
int recordingRateOnTheServer (const test::PulseServer& server)
{
    int found = 0;
    for (const auto& line : juce::StringArray::fromLines (server.pactl ({ "list", "short", "source-outputs" })))
    {
        const auto field = line.trim().fromLastOccurrenceOf ("\t", false, false).fromLastOccurrenceOf (" ", false, false);
        if (field.endsWith ("Hz"))
            found = field.getIntValue();
    }
    return found;
}

// The null source rounds each delivery down to whole frames, so it records at its own pace,
// not quite the null sink's: the device has the server resample its recording to the pace
// its blocks ask for, within half a percent of the nominal rate.
TEST_F (SoundServerDevices, aDuplexRecordingIsResampledToThePlaybacksPace)
{
    constexpr double desktopRate = 44100.0;
    const auto device = openDuplexDevice (desktopRate, block);
    ASSERT_NE (device, nullptr);
    EXPECT_EQ (recordingRateOnTheServer (server), (int)desktopRate);
    PacedTone tone;
    device->start (&tone);
    int recordingRate = (int)desktopRate;
    EXPECT_TRUE (waitFor ([&]
                          {
                              recordingRate = recordingRateOnTheServer (server);
                              return recordingRate != (int)desktopRate;
                          },
                          30000))
        << "the recording stayed at the nominal rate";
    EXPECT_NEAR (recordingRate, desktopRate, desktopRate * 0.005);
    std::cout << "[ figures  ] recording resampled to " << recordingRate << " Hz, input latency " << device->getInputLatencyInSamples()
              << " samples\n";
    device->stop();
    device->close();
}

// A recording that stops coming for a while (its source suspended) leaves blocks without
// it: that is no dropout the server reports for the device's streams, so the device's
// count stays where it was while the playback goes on; the longer wait shows in the input
// latency instead.
TEST_F (SoundServerDevices, aRecordingThatComesLateIsNoDropoutOfTheStreams)
{
    const auto device = openDuplexDevice (44100.0, block);
    ASSERT_NE (device, nullptr);
    const auto inputLatency = device->getInputLatencyInSamples();
    PacedTone tone;
    device->start (&tone);
    const auto before = waitUntilSettled (*device, 3, 40);
    ASSERT_TRUE (before.settled);

    ASSERT_TRUE (server.suspendSource ("mic", true));
    const auto blocksAtSuspend = tone.blocks.load();
    EXPECT_TRUE (waitFor ([&]
                          {
                              return device->getInputLatencyInSamples() > inputLatency;
                          },
                          10000))
        << "no block found the recording late";
    EXPECT_TRUE (waitFor ([&]
                          {
                              return tone.blocks.load() > blocksAtSuspend + 50;
                          },
                          10000))
        << "the playback stopped with the recording";
    ASSERT_TRUE (server.suspendSource ("mic", false));
    // A busy machine may add an underflow of the playback meanwhile; the server reports that
    // one, and the device then raises its buffer.
    const auto after = waitUntilSettled (*device, 3, 40);
    EXPECT_TRUE (after.xruns == before.xruns || after.latency > before.latency)
        << "a late recording was counted as a dropout: " << before.xruns << " -> " << after.xruns;
    EXPECT_TRUE (device->isPlaying());
    device->stop();
    device->close();
}

// A server that comes back (a desktop restarts it) is found again by the next scan.
TEST_F (SoundServerDevices, aRestartedServerIsListedAgain)
{
    ASSERT_GE (server.loadNullSource ("mic", "Microphone"), 0);
    auto type = platform::createBackendDeviceType (0);
    type->scanForDevices();
    EXPECT_EQ (type->getDeviceNames (true), juce::StringArray ({ "mic" }));
    server.stop();
    type->scanForDevices();
    EXPECT_TRUE (type->getDeviceNames (true).isEmpty());
    EXPECT_EQ (type->getDefaultDeviceIndex (true), -1);
    ASSERT_TRUE (server.start());
    ASSERT_GE (server.loadNullSource ("mic_again", "Microphone again"), 0);
    type->scanForDevices();
    EXPECT_EQ (type->getDeviceNames (true), juce::StringArray ({ "mic_again" }));
}
} // namespace
