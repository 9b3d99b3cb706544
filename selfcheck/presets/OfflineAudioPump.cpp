#include "selfcheck/presets/OfflineAudioPump.h"

#include "engine/AudioEngine.h"
#include "engine/EngineFixtureAccess.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <system_error>

/*  Implementation notes
    The pump thread is the only producer of the music lane's ring and the only consumer of
    the Stream tap, so both are used through their single-producer and single-consumer
    sides without further care. The first Stream effect's call counter is read inside the
    gates a callback enters, because the message thread may change the chains meanwhile;
    a block whose counter cannot be read is one whose Stream effect could not run either.
    The buffers live on the thread's stack: nothing is allocated once it runs. */

namespace rvl
{
OfflineAudioPump::OfflineAudioPump (AudioEngine& e)
    : engine (e)
    , thread ([this]
              {
                  run();
              })
{
}

OfflineAudioPump::~OfflineAudioPump() { stop(); }

bool OfflineAudioPump::waitForWarmUp()
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (blocks.load() < warmUpBlocks && juce::Time::getMillisecondCounterHiRes() - start < warmUpLimitMs)
        juce::Thread::sleep (1);
    checking.store (true);
    return blocks.load() >= warmUpBlocks;
}

void OfflineAudioPump::stop()
{
    stopRequested.store (true);
    if (! thread.joinable())
        return;
    if (thread.get_id() == std::this_thread::get_id())
        throw std::system_error (std::make_error_code (std::errc::resource_deadlock_would_occur));
    thread.join();
}

void OfflineAudioPump::run() noexcept
{
    std::array<float, blockFrames> left {}, right {};
    std::array<StereoFrame, blockFrames> tap {};
    float* outputs[2] = { left.data(), right.data() };
    const float* inputs[1] = { nullptr };
    auto* music = engine.getLaneSource (0);
    auto& streamTap = engine.getStreamTap();

    while (! stopRequested.load())
    {
        if (music != nullptr)
        {
            auto& ring = music->getRing();
            while (std::min<std::uint64_t> (ring.getWritten() - ring.getRead(), captureRingFrames) < ringFillFrames)
                if (! ring.push ({ feedLevel, feedLevel }))
                    break; // the ring counts the overflow
            EngineFixtureAccess::exchangeLaneCapturing (engine, 0, true);
        }

        std::uint64_t callsBefore = 0, callsAfter = 0;
        const bool before = EngineFixtureAccess::readFirstStreamEffectCalls (engine, callsBefore);
        engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, blockFrames, juce::AudioIODeviceCallbackContext {});
        const int frames = streamTap.read (tap.data(), blockFrames);
        const bool after = EngineFixtureAccess::readFirstStreamEffectCalls (engine, callsAfter);

        if (checking.load())
        {
            if (frames != blockFrames || ! before || ! after || callsAfter != callsBefore + 1)
                missedCalls.fetch_add (1);
            float largest = 0.0f;
            for (int i = 0; i < frames; ++i)
                largest = std::max (largest, std::abs (tap[(size_t)i].left - expectedStreamLevel));
            // Only this thread raises it; readers see a whole float at any time.
            if (largest > maxPcmError.load())
                maxPcmError.exchange (largest);
        }
        blocks.fetch_add (1);

        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (1);
        while (std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
}
} // namespace rvl
