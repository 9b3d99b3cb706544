/*
 * Checks that going live is refused while another thread holds the host's chain mutex, in each of
 * three vocal modes, and succeeds once it is free. A helper thread plays the chain change, and a
 * condition variable with two flags fixes the order of lock, attempt and release.
 */
#include "engine/AudioEngine.h"
#include "selfcheck/PresetUiDevice.h"
#include "tests/support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

namespace rvl
{
// A chain change holds the host's chain mutex from its first check to its last step;
// go-live must not slip in between, even in the built-in mode that reads no chain.
TEST (GoLiveLocks, goLiveRefusesWhileAChainChangeHoldsTheChainMutex)
{
    juce::ScopedJuceInitialiser_GUI gui;
    for (const auto mode : { VocalMode::legacyCombined, VocalMode::builtIn, VocalMode::vst3 })
    {
        SCOPED_TRACE ((int)mode);
        test::EngineFolder folder;
        AudioEngine engine (false, true, "", folder.path(), false);
        auto& processor = engine.getVocalProcessor();
        // A state is built and installed to put the engine into the mode under test, and the
        // assertion confirms it before anything is concluded from a refusal.
        auto candidate = processor.createState (48000.0, processor.controls);
        processor.installState (candidate, processor.controls, (std::uint32_t)mode, false);
        ASSERT_EQ (processor.getModeStatus().mode, (std::int32_t)mode);
        ASSERT_TRUE (attachPresetUiDevice (engine));
        const auto held = engine.getStatus();

        std::mutex m;
        std::condition_variable cv;
        bool locked = false, release = false;
        std::thread change ([&]
                            {
                                std::lock_guard<std::mutex> chain (engine.getVstHost().getChainMutex());
                                std::unique_lock<std::mutex> lock (m);
                                locked = true;
                                cv.notify_all();
                                // Waiting gives up m but not the chain mutex, which stays locked
                                // until release is set.
                                cv.wait (lock, [&]
                                         {
                                             return release;
                                         });
                            });
        {
            std::unique_lock<std::mutex> lock (m);
            cv.wait (lock, [&]
                     {
                         return locked;
                     });
        }
        EXPECT_FALSE (engine.goLive());
        EXPECT_FALSE (engine.goLiveChecked (engine.getVocalModeAndRevision()));
        // A refused attempt must leave the status word exactly as it was.
        EXPECT_EQ (engine.getStatus(), held);
        {
            std::lock_guard<std::mutex> lock (m);
            release = true;
        }
        cv.notify_all();
        // After the join the chain mutex is certainly free. The same call now succeeds, which
        // shows that the lock was the reason for the refusal.
        change.join();

        EXPECT_TRUE (engine.goLive());
        EXPECT_EQ (engine.getMicrophoneState(), 0);
    }
}
} // namespace rvl
