/*
 * Changes the latency a simulated device reports and checks that the stream alignment takes it
 * over at each connection check while the device runs. The fixture opens the device at 48 kHz with
 * known latencies; the test then edits the shared provocations and calls the check directly.
 */
#include "engine/AudioEngine.h"
#include "engine/tests/ProvokingDeviceType.h"
#include "tests/support/EngineTestSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
struct DeviceLatencyFollow : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::EngineFolder folder;
    test::Provocations provocations;
    std::unique_ptr<AudioEngine> engine;

    void SetUp() override
    {
        engine = test::makeProvokedEngine (folder.path(), provocations);
        // Set before the configuration is applied, because the opening already reads them: 480 +
        // 983 = 1463 samples.
        provocations.inputLatency = 480;
        provocations.outputLatency = 983;
        AudioConfigurationRequest request;
        request.inputDeviceName = "Mic";
        request.outputDeviceName = "Phones";
        request.sampleRate = 48000.0;
        request.bufferSize = 128;
        ASSERT_EQ (engine->applyConfiguration (request, true, {}), "");
    }
};

TEST_F (DeviceLatencyFollow, automaticTimingFollowsTheLatencyTheRunningDeviceReportsAtEachConnectionCheck)
{
    auto& alignment = engine->getStreamAlignment();
    ASSERT_EQ (alignment.getDeviceLatencySamples(), 480 + 983);

    struct Case
    {
        int output, expected;
        const char* what;
    };
    // At 48 kHz 120 ms are 5760 samples. 480 + 5400 = 5880 is above that and gives 0. The order
    // matters: the last case shows that a believable value is accepted again after a rejected one.
    const Case cases[] = {
        { 1200, 480 + 1200, "a raise after underruns" },
        { 2400, 480 + 2400, "a further raise, near the 100 ms the server may add" },
        { 5400, 0, "beyond 120 ms in all the latency is not believed, as at a start" },
        { 983, 480 + 983, "back down" },
    };
    for (const auto& c : cases)
    {
        provocations.outputLatency = c.output;
        engine->checkDeviceConnection();
        EXPECT_EQ (alignment.getDeviceLatencySamples(), c.expected) << c.what;
    }

    engine->stopAudio();
    provocations.outputLatency = 1200;
    engine->checkDeviceConnection();
    // The earlier 1463 stays; reading the stopped device would have given 1680.
    EXPECT_EQ (alignment.getDeviceLatencySamples(), 480 + 983) << "a stopped device is not read";
}
} // namespace
} // namespace rvl
