/*
 * Checks that an audio effect can run on a separate worker thread at the price of a fixed delay,
 * first on the worker alone and then through a host that decides when to use one. The worker tests
 * push 256-frame blocks through a doubling callback, so wet output (twice the input) is easy to
 * tell from dry output (the input itself). Stalling that callback forces the fallback path, and
 * releasing it tests recovery. The host tests set environment variables, build a host, add one
 * latency-reporting effect and call prepareToPlay before they look at offloading, reported latency
 * or sound.
 */
#include "platform/CurrentProcess.h"
#include "plugins/HeavyPluginWorker.h"
#include "plugins/tests/HostTestSupport.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <iostream>
#include <thread>

namespace
{
using namespace rvl;
using namespace rvl::test;

// A plug-in stand-in: doubles its input, and hangs while stalled.
struct Doubler
{
    // Atomic because the test thread sets it while the callback polls it from the worker's thread.
    std::atomic<bool> stalled { false };

    static void process (void* context, float* left, float* right, int frames) noexcept
    {
        auto& self = *static_cast<Doubler*> (context);
        // A stalled call does not return early: it sleeps in 200 microsecond steps until the flag
        // clears, then still processes its frames. Tests that set the flag clear it again so that
        // the pending call can finish.
        while (self.stalled.load())
            std::this_thread::sleep_for (std::chrono::microseconds (200));
        for (int i = 0; i < frames; ++i)
        {
            left[i] *= 2.0f;
            right[i] *= 2.0f;
        }
    }
};

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

struct Block
{
    std::vector<float> left, right;
};

class WorkerTest : public ::testing::Test
{
protected:
    // The worker is started with a latency of 512 frames, which is two 256-frame blocks; the
    // expected shifts in the tests below depend on it. A failed assertion here keeps the test body
    // from running.
    void SetUp() override { ASSERT_TRUE (worker.start (512, &doubler, &Doubler::process, nullptr, nullptr)); }

    /** One 256-frame exchange; returns the left output. */
    std::vector<float> exchange (const std::vector<float>& input, std::int64_t budgetNs, double* tookMs = nullptr)
    {
        // process() works in place, so each channel gets its own copy and the caller's input stays
        // intact for later comparison.
        auto left = input, right = input;
        std::vector<float> dryLeft (256), dryRight (256);
        const auto t0 = nowMs();
        worker.process (left.data(), right.data(), 256, dryLeft.data(), dryRight.data(), budgetNs);
        if (tookMs != nullptr)
            *tookMs = nowMs() - t0;
        // Both channels were fed the same samples, so a channel that is shifted, skipped or
        // treated differently shows up here.
        EXPECT_EQ (left, right);
        return left;
    }

    static std::vector<float> constant (float v) { return std::vector<float> (256, v); }

    // Declared before the worker, so it is destroyed after it: the worker was given this object's
    // address as its callback context.
    Doubler doubler;
    HeavyPluginWorker worker;
    static constexpr std::int64_t generousNs = 200000000; // 200 ms: the worker always makes it
};

TEST_F (WorkerTest, outputIsTheEffectExactlyOneWorkerLatencyLaterAndRoundTripsAreMeasured)
{
    std::vector<float> in, out;
    std::vector<double> roundTripMs;
    for (int block = 0; block < 400; ++block)
    {
        std::vector<float> input (256);
        // The ramp runs on across blocks, so neighbouring frames differ and a shift by even one
        // frame is visible. Block 1, frame 0 holds 256 * 1e-5 = 0.00256.
        for (int i = 0; i < 256; ++i)
            input[(size_t)i] = (float)(block * 256 + i) * 1.0e-5f;
        double took = 0.0;
        const auto output = exchange (input, generousNs, &took);
        roundTripMs.push_back (took);
        in.insert (in.end(), input.begin(), input.end());
        out.insert (out.end(), output.begin(), output.end());
    }

    // The first 512 frames are silence because nothing has come back from the worker yet. After
    // that frame 512 holds twice input frame 0, frame 513 twice input frame 1, and so on.
    for (size_t k = 0; k < out.size(); ++k)
        ASSERT_FLOAT_EQ (out[k], k < 512 ? 0.0f : 2.0f * in[k - 512]) << "frame " << k;

    const auto counters = worker.getCounters();
    EXPECT_EQ (counters.audioBlocks, 400u);
    EXPECT_EQ (counters.fallbackFrames, 0u);
    // With 512 frames of latency the last two blocks are not needed by any exchange, so the worker
    // may still be busy with them when the counters are read: 400 - 2 = 398.
    EXPECT_GE (counters.workerBlocks, 398u);

    std::sort (roundTripMs.begin(), roundTripMs.end());
    double sum = 0.0;
    for (auto ms : roundTripMs)
        sum += ms;
    std::cout << "heavy worker: audio-side exchange per 256-frame block mean " << sum / 400.0 << " ms, median "
              << roundTripMs[200] << " ms, p99 " << roundTripMs[396] << " ms, max " << roundTripMs.back()
              << " ms; worker call mean " << (double)counters.totalNs / (double)counters.workerBlocks / 1000.0 << " us, max "
              << (double)counters.maxNs / 1000.0 << " us (" << counters.spinWaits << " spin waits)" << std::endl;
}

TEST_F (WorkerTest, aStalledWorkerFadesToTheDelayedDryAndComesBackWithoutGrowingTheDelay)
{
    // Steady state: wet 1.0 against a dry of 0.5.
    for (int block = 0; block < 20; ++block)
        exchange (constant (0.5f), generousNs);

    doubler.stalled.store (true);
    std::vector<float> stalledOut;
    for (int block = 0; block < 8; ++block)
    {
        // A budget of zero means the audio side does not wait for the stalled worker, so the eight
        // blocks run straight into the fallback.
        const auto o = exchange (constant (0.5f), 0);
        stalledOut.insert (stalledOut.end(), o.begin(), o.end());
    }
    // What was queued before the stall still plays; then the difference decays in 128 frames.
    const auto start = (size_t)(std::find_if (stalledOut.begin(), stalledOut.end(), [] (float v)
                                              {
                                                  return v != 1.0f;
                                              })
                                - stalledOut.begin());
    // If no sample ever left 1.0, start would equal the size of 2048 and this would fail. It also
    // keeps the indexing in the fade check within range.
    ASSERT_LT (start + 128, stalledOut.size());
    // At most one worker latency of finished audio can be queued when the stall begins.
    EXPECT_LE (start, 512u);
    // The wet-dry difference at the break is 1.0 - 0.5 = 0.5 and shrinks linearly: the first late
    // frame is 0.5 + 0.5 * 127 / 128 = 0.99609375, and the last, j = 127, is exactly the dry 0.5.
    for (size_t j = 0; j < 128; ++j)
        EXPECT_NEAR (stalledOut[start + j], 0.5f + 0.5f * (float)(127 - (int)j) / 128.0f, 1.0e-6f) << j;
    for (size_t j = start + 128; j < stalledOut.size(); ++j)
        ASSERT_EQ (stalledOut[j], 0.5f);
    EXPECT_GT (worker.getCounters().fallbackFrames, 0u);
    EXPECT_FALSE (worker.hasFailed());

    // It answers again. Blocks now come at a callback's pace (the worker has a backlog to
    // work off first); the output crosses back over 128 frames to the wet level.
    doubler.stalled.store (false);
    std::vector<float> recovered;
    for (int block = 0; block < 60; ++block)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (3));
        const auto o = exchange (constant (0.5f), generousNs);
        recovered.insert (recovered.end(), o.begin(), o.end());
    }
    ASSERT_EQ (recovered.back(), 1.0f);
    const auto rise = (size_t)(std::find_if (recovered.begin(), recovered.end(), [] (float v)
                                             {
                                                 return v > 0.5f;
                                             })
                               - recovered.begin());
    const auto top = (size_t)(std::find (recovered.begin(), recovered.end(), 1.0f) - recovered.begin());
    // The first raised frame is 0.5 + 0.5 / 128 = 0.50390625 and the 128th reaches 1.0, so the two
    // indices lie 127 apart.
    EXPECT_EQ (top - rise, 127u) << "the crossfade's first frame is already 1/128 of the way";
    for (size_t j = rise + 1; j <= top; ++j)
        ASSERT_GT (recovered[j], recovered[j - 1]) << j;

    // Late frames were dropped: a ramp now comes out exactly one worker latency later.
    std::vector<float> in, out;
    // The ramp starts at the 0.5 used so far. The first 512 output frames still belong to the
    // earlier constant blocks, so the comparison skips them.
    for (int block = 0; block < 12; ++block)
    {
        std::vector<float> input (256);
        for (int i = 0; i < 256; ++i)
            input[(size_t)i] = 0.5f + (float)(block * 256 + i) * 1.0e-5f;
        const auto o = exchange (input, generousNs);
        in.insert (in.end(), input.begin(), input.end());
        out.insert (out.end(), o.begin(), o.end());
    }
    for (size_t k = 512; k < out.size(); ++k)
        ASSERT_FLOAT_EQ (out[k], 2.0f * in[k - 512]) << k;
}

TEST_F (WorkerTest, theAudioSideWaitsAtMostItsSpinBudgetAndAnOverflowedWorkerPlaysDry)
{
    for (int block = 0; block < 4; ++block)
        exchange (constant (0.25f), generousNs);
    doubler.stalled.store (true);

    // 256 frames at 48 kHz last about 5.33 ms, and 45% of that is 2.4 ms.
    constexpr std::int64_t budgetNs = 2400000; // 45% of 256 frames at 48 kHz
    double longest = 0.0, firstWait = 0.0;
    // 80 blocks are 20,480 frames, enough to pass the 16,384-frame limit, which 64 blocks would
    // just reach.
    for (int block = 0; block < 80; ++block)
    {
        double took = 0.0;
        exchange (constant (0.25f), budgetNs, &took);
        // Zero marks "not recorded yet". Blocks served from results queued before the stall add no
        // fallback frames, so the first block that does is the first that had to wait in vain.
        if (firstWait == 0.0 && worker.getCounters().fallbackFrames > 0)
            firstWait = took;
        longest = std::max (longest, took);
    }
    std::cout << "heavy worker: stalled worker, first late block waited " << firstWait << " ms, longest block "
              << longest << " ms (budget 2.4 ms)" << std::endl;
    // The 0.1 ms below the budget is measuring tolerance. The check also fails if no block fell
    // back, since firstWait is then still zero.
    EXPECT_GE (firstWait, 2.3);
    EXPECT_LT (longest, 2.4 + 20.0) << "a loaded machine may add scheduling delay, never another budget";

    // More than 16,384 frames queued for a worker that does not answer: it is out of use.
    EXPECT_TRUE (worker.hasFailed());
    doubler.stalled.store (false);
    // The callback can answer again, yet the output is 0.25 and not 0.5: a failed worker is not
    // taken back into use by further exchanges.
    const auto out = exchange (constant (0.25f), generousNs);
    EXPECT_EQ (out, constant (0.25f));
}

TEST_F (WorkerTest, theAudioSideExchangeDoesNotAllocate)
{
    auto left = constant (0.1f), right = constant (0.1f);
    std::vector<float> dryLeft (256), dryRight (256);
    // Opened only after the buffers exist, so their own allocations fall outside the measured
    // span.
    rvl::test::AllocationScope scope;
    for (int block = 0; block < 50; ++block)
        worker.process (left.data(), right.data(), 256, dryLeft.data(), dryRight.data(), generousNs);
    EXPECT_EQ (scope.realtimeFaults(), 0u);
}

// A host built after the offload settings are in the environment.
class OffloadTest : public ::testing::Test
{
protected:
    // The variables are process-wide, so they are blanked as soon as the host is built; otherwise
    // the settings would carry over to hosts built later. When a test calls this repeatedly, the
    // new host is constructed before the old one is destroyed.
    void makeHost (const char* mode, const char* blocks)
    {
        platform::setEnvironmentVariable ("RVL_HEAVY_PLUGIN_THREAD", mode);
        platform::setEnvironmentVariable ("RVL_HEAVY_PLUGIN_BLOCKS", blocks);
        host = std::make_unique<VstHost> (folder.getChildFile ("Vst").getFullPathName());
        platform::setEnvironmentVariable ("RVL_HEAVY_PLUGIN_THREAD", "");
        platform::setEnvironmentVariable ("RVL_HEAVY_PLUGIN_BLOCKS", "");
    }

    void TearDown() override
    {
        // The host was given a path inside this folder, so it goes first.
        host.reset();
        folder.deleteRecursively();
    }

    /** Adds the latency fixture to the Stream chain reporting `latency` samples. */
    void addLatencyEffect (int latency)
    {
        ASSERT_TRUE (host->addEffect (streamChain, describeFixture ("RvlLatency"), {}).wasOk());
        auto& node = *host->getChainNodes (streamChain).back();
        // Index 0 is the effect just added only while the chain was empty before, which holds for
        // the callers here. The parameter is normalised over 8192 samples, so 512 becomes 0.0625.
        ASSERT_TRUE (host->callWithEffect (streamChain, 0, [&] (juce::AudioPluginInstance& p)
                                           {
                                               p.getParameters()[0]->setValueNotifyingHost ((float)latency / 8192.0f);
                                           })
                         .wasOk());
        const auto deadline = juce::Time::getMillisecondCounter() + 5000;
        // The new latency need not reach the node at once, so the message loop is run in 10 ms
        // slices for up to five seconds. The assertion after the loop turns a timeout into a
        // failure.
        while (node.latency.load() != latency && juce::Time::getMillisecondCounter() < deadline)
            juce::MessageManager::getInstance()->runDispatchLoopUntil (10);
        ASSERT_EQ (node.latency.load(), latency);
    }

    bool offloaded()
    {
        auto& node = *host->getChainNodes (streamChain).at (0);
        return node.heavyWorker != nullptr && node.heavyWorker->isRunning();
    }

    // Declared first, so JUCE is initialised before the other members and shut down after they are
    // gone.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::File folder = juce::File::createTempFile ("rvl-heavy");
    std::unique_ptr<VstHost> host;
};

TEST_F (OffloadTest, theModeAndTheEffectsLatencyDecideWhatIsOffloaded)
{
    struct Case
    {
        const char* mode;
        int latency;
        bool offloaded;
    };
    // With a blank mode the threshold lies between 511 and 512 samples. " OFF " shows that case
    // and surrounding spaces do not matter, and "all" takes any effect that reports latency, but
    // not one reporting zero.
    const Case cases[] = {
        { "", 511, false },
        { "", 512, true },
        { " OFF ", 512, false },
        { "all", 1, true },
        { "all", 0, false },
    };
    for (const auto& c : cases)
    {
        makeHost (c.mode, "");
        addLatencyEffect (c.latency);
        ASSERT_TRUE (host->prepareToPlay (48000.0, 256));
        EXPECT_EQ (offloaded(), c.offloaded) << "mode '" << c.mode << "', latency " << c.latency;
        const auto workerLatency = c.offloaded ? 512 : 0;
        // The chain's figure is the effect's own latency plus the worker's: 512 + 512 = 1024 for
        // the second case, but just 511 for the first.
        EXPECT_EQ (host->getChainWord (streamChain), c.latency + workerLatency);
    }
}

TEST_F (OffloadTest, workerLatencyIsBlocksTimesTheDeviceBufferUpTo4096)
{
    makeHost ("", "3");
    addLatencyEffect (600);
    ASSERT_TRUE (host->prepareToPlay (48000.0, 1024));
    // Three blocks of 1024 frames give 3072. With 2048-frame buffers three blocks would be 6144,
    // so the limit of 4096 applies, and the running worker must have been resized to match.
    EXPECT_EQ (host->getHeavyWorkerLatency(), 3072);
    EXPECT_EQ (host->getChainWord (streamChain), 600 + 3072);
    ASSERT_TRUE (host->prepareToPlay (48000.0, 2048));
    EXPECT_EQ (host->getHeavyWorkerLatency(), 4096);
    EXPECT_EQ (host->getChainNodes (streamChain)[0]->heavyWorker->getLatency(), 4096);
    ASSERT_TRUE (host->prepareToPlay (48000.0, 256));
    // The budget follows a single 256-frame buffer, not the three-block latency.
    EXPECT_EQ (host->getSpinBudgetNs(), 2400000);
}

TEST_F (OffloadTest, anOffloadedEffectSoundsOneWorkerLatencyLaterAndBypassStopsItsWorker)
{
    makeHost ("", "");
    addLatencyEffect (512);
    ASSERT_TRUE (host->prepareToPlay (48000.0, 256));
    ASSERT_TRUE (offloaded());
    auto& node = *host->getChainNodes (streamChain)[0];

    // Forty blocks at once, then paced blocks until the worker has really run: on a loaded
    // machine its thread may not be scheduled before the fallback has covered them all.
    const auto workerRan = [&]
    {
        return node.heavyWorker->getCounters().workerBlocks > 0 && node.processCount.load() > 0;
    };
    const auto start = juce::Time::getMillisecondCounterHiRes();
    std::vector<float> in, out;
    for (int block = 0; block < 40 || (! workerRan() && juce::Time::getMillisecondCounterHiRes() - start < 5000.0); ++block)
    {
        if (block >= 40)
            std::this_thread::sleep_for (std::chrono::milliseconds (3));
        std::vector<float> left (256), right (256);
        for (int i = 0; i < 256; ++i)
            left[(size_t)i] = right[(size_t)i] = 0.5f * std::sin ((float)(block * 256 + i) * 0.01f);
        in.insert (in.end(), left.begin(), left.end());
        EXPECT_TRUE (host->renderChain (streamChain, left.data(), right.data(), 256));
        EXPECT_EQ (left, right);
        out.insert (out.end(), left.begin(), left.end());
    }
    // The fixture passes audio through; the worker adds its 512 frames.
    for (size_t k = 512; k < out.size(); ++k)
        ASSERT_FLOAT_EQ (out[k], in[k - 512]) << k;
    // For a pass-through effect the delayed dry signal equals the wet one, so the comparison above
    // would hold even if the worker had never run. These counters prove that it did.
    EXPECT_GT (node.heavyWorker->getCounters().workerBlocks, 0u);
    EXPECT_GT (node.processCount.load(), 0u);

    ASSERT_TRUE (host->setEffectBypassed (streamChain, 0, true).wasOk());
    EXPECT_FALSE (offloaded());
    // Bypassing drops both the effect's reported latency and the worker's from the chain.
    EXPECT_EQ (host->getChainWord (streamChain), 0);
    ASSERT_TRUE (host->setEffectBypassed (streamChain, 0, false).wasOk());
    EXPECT_TRUE (offloaded());

    // A forced update (device restart) starts the worker again with fresh counters.
    ASSERT_TRUE (host->prepareToPlay (48000.0, 256));
    EXPECT_EQ (node.heavyWorker->getCounters().audioBlocks, 0u);
}
} // namespace
