/*
 * Runs a processing callback on its own thread and returns its result to the audio side a fixed
 * number of frames later. process() queues a block in the input ring and wakes the worker; run()
 * takes it out, calls the callback and queues the result in the output ring for process() to
 * collect. A dry copy delayed by the same latency replaces frames that are not ready, with fades
 * between the two. When the input ring overflows, failed is set and the output stays dry until the
 * next start().
 */
#include "plugins/HeavyPluginWorker.h"

#include "dsp/ThreadPromotion.h"
#include "platform/SharedMemory.h"
#include "platform/ThreadName.h"

#include <algorithm>
#include <chrono>
#include <immintrin.h>

/*  Implementation notes

    One producer and one consumer per ring, with 64-bit running indices (a slot is the
    index modulo the ring size). The audio side never blocks: it spins within the caller's
    budget and otherwise plays the dry line; frames that arrive late are owed as a deficit
    and dropped, so the worker path never drifts behind its fixed latency. The worker
    sleeps on its wake word with a 2 ms period, so a lost wake costs at most 2 ms.
*/

namespace rvl
{
namespace
{
std::uint64_t nowNs() noexcept
{
    return (std::uint64_t)std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

constexpr int slot (std::uint64_t index) noexcept { return (int)(index % (std::uint64_t)HeavyPluginWorker::ringFrames); }
} // namespace

HeavyPluginWorker::~HeavyPluginWorker()
{
    // A std::thread that is still joinable when destroyed ends the program, so the worker has to
    // be joined first.
    stop();
}

void HeavyPluginWorker::bump (std::atomic<std::uint64_t>& counter, std::uint64_t by) noexcept
{
    // One writer per counter; readers only need a recent value.
    counter.store (counter.load (std::memory_order_relaxed) + by, std::memory_order_relaxed);
}

bool HeavyPluginWorker::start (int latencyFrames, void* processContext, ProcessFunction processCallback, EnterFunction enter,
                               LeaveFunction leave)
{
    // Any earlier worker is joined before its fields are reset. process() uses the same plain
    // fields without a lock, so it must not run during start(). A refused call therefore also
    // leaves the worker stopped.
    stop();
    if (processCallback == nullptr || latencyFrames < 1 || latencyFrames > maxLatency)
        return false;

    context = processContext;
    processFunction = processCallback;
    enterFunction = enter;
    leaveFunction = leave;
    latency = latencyFrames;

    for (auto* index : { &input.write, &input.read, &output.write, &output.read })
        index->value.store (0);
    dryLeftLine.fill (0.0f);
    dryRightLine.fill (0.0f);
    dryWrite = 0;
    deficit = 0;
    outputActive = true;
    // A recovery position at its end means no fade is pending, so the first wet frames pass
    // unchanged.
    recoveryPosition = fadeFrames;
    fallbackPosition = 0;
    offsetLeft = offsetRight = storedLeft = storedRight = 0.0f;

    // The silence queued here creates the latency: with 480 frames, input frame 0 comes out as
    // output frame 480, in step with the dry line.
    for (int done = 0; done < latencyFrames;)
    {
        const int piece = std::min (maxChunk, latencyFrames - done);
        std::fill_n (output.left.begin() + done, piece, 0.0f);
        std::fill_n (output.right.begin() + done, piece, 0.0f);
        done += piece;
    }
    output.write.value.store ((std::uint64_t)latencyFrames, std::memory_order_release);

    for (auto* counter : { &audioBlocks, &fallbackBlocks, &fallbackFrameCount, &spinWaits, &workerBlocks, &skippedBlocks,
                           &lastNs, &maxNs, &totalNs })
        counter->store (0);
    // The flags are cleared before the thread exists; a stop request left from the last run would
    // make the new worker leave at once.
    failed.store (false);
    stopRequested.store (false);
    wakePending.store (false);
    wakeCounter.store (0);
    thread = std::thread ([this]
                          {
                              platform::nameCurrentThread ("rvl-heavy");
                              run();
                          });
    running.store (true);
    return true;
}

void HeavyPluginWorker::stop()
{
    running.store (false);
    if (! thread.joinable())
        return;
    // The request is set before the counter changes, so a worker woken by it finds the request.
    // The changed counter also keeps a worker that is just about to wait on 0 from going to sleep.
    // The join lasts until a running callback returns.
    stopRequested.store (true);
    wakeCounter.fetch_add (1);
    platform::wakeSharedWordWaiters (&wakeCounter);
    thread.join();
}

void HeavyPluginWorker::waitForWork() noexcept
{
    const auto deadline = nowNs() + 2000000u;
    while (wakeCounter.load() == 0 && ! stopRequested.load())
    {
        const auto now = nowNs();
        if (now >= deadline)
            break;
        // Rounding up avoids a zero wait: 300 ns left gives 1 ms, and 1,200,000 ns gives 2 ms.
        const int ms = (int)((deadline - now + 999999u) / 1000000u);
        platform::waitOnSharedWord (&wakeCounter, 0, ms);
    }
    // The counter is cleared before the flag. In the other order a wake sent between the two
    // stores would be wiped out, and the flag it had set would hold back further wakes until the
    // wait timed out.
    wakeCounter.store (0);
    wakePending.store (false);
}

void HeavyPluginWorker::run()
{
    ensureThreadPromoted (threadRoleWorker);

    while (! stopRequested.load())
    {
        waitForWork();
        // Queued input is drained in pieces of at most maxChunk frames before the worker waits
        // again.
        while (! stopRequested.load())
        {
            const auto read = input.read.value.load (std::memory_order_relaxed);
            // The acquire load pairs with the release store in process(), so the samples behind
            // the new index are visible before they are copied.
            const auto available = input.write.value.load (std::memory_order_acquire) - read;
            if (available == 0)
                break;
            const int n = (int)std::min<std::uint64_t> (available, maxChunk);
            for (int i = 0; i < n; ++i)
            {
                chunkLeft[(size_t)i] = input.left[(size_t)slot (read + (std::uint64_t)i)];
                chunkRight[(size_t)i] = input.right[(size_t)slot (read + (std::uint64_t)i)];
            }
            // The slots are given back only after the copy, since the audio side may overwrite
            // them from here on. Doing it before the callback leaves that side more room while the
            // callback runs.
            input.read.value.store (read + (std::uint64_t)n, std::memory_order_release);

            const auto t0 = nowNs();
            busy.store (true);
            // When enter refuses, the chunk goes on unprocessed; it must still be queued, or later
            // output would move forward in time. Such a block counts as both skipped and worked.
            if (enterFunction == nullptr || enterFunction (context))
            {
                processFunction (context, chunkLeft.data(), chunkRight.data(), n);
                if (leaveFunction != nullptr)
                    leaveFunction (context);
            }
            else
            {
                bump (skippedBlocks);
            }
            busy.store (false);
            const auto elapsed = nowNs() - t0;
            bump (workerBlocks);
            lastNs.store (elapsed, std::memory_order_relaxed);
            maxNs.store (std::max (maxNs.load (std::memory_order_relaxed), elapsed), std::memory_order_relaxed);
            bump (totalNs, elapsed);

            bool dropped = false;
            const auto write = output.write.value.load (std::memory_order_relaxed);
            // The worker waits for room rather than overwrite unread frames. Once failed is set,
            // process() no longer reads this ring, so without that exit the loop would not end
            // until a stop.
            while (write + (std::uint64_t)n - output.read.value.load (std::memory_order_acquire) > (std::uint64_t)ringFrames)
            {
                if (stopRequested.load() || failed.load())
                {
                    dropped = true;
                    break;
                }
                std::this_thread::yield();
            }
            if (dropped)
                continue;
            for (int i = 0; i < n; ++i)
            {
                output.left[(size_t)slot (write + (std::uint64_t)i)] = chunkLeft[(size_t)i];
                output.right[(size_t)slot (write + (std::uint64_t)i)] = chunkRight[(size_t)i];
            }
            output.write.value.store (write + (std::uint64_t)n, std::memory_order_release);
        }
    }
}

void HeavyPluginWorker::process (float* left, float* right, int frames, float* dryLeft, float* dryRight,
                                 std::int64_t spinBudgetNs) noexcept
{
    // At most maxChunk frames are handled per call. With no frames or a null left channel, nothing
    // is written, the dry buffers included. A null right channel is mono: the worker gets silence
    // on that side.
    const int n = std::clamp (frames, 0, maxChunk);
    if (n == 0 || left == nullptr)
        return;
    bump (audioBlocks);

    for (int i = 0; i < n; ++i)
    {
        dryLeftLine[(size_t)dryWrite] = left[i];
        dryRightLine[(size_t)dryWrite] = right != nullptr ? right[i] : 0.0f;
        // Adding dryFrames keeps the index from going negative: write position 10 with a latency
        // of 480 reads slot dryFrames - 470. Until the line has run for the full latency it yields
        // the zeros from start().
        const int from = (dryWrite - latency + dryFrames) % dryFrames;
        dryLeft[i] = dryLeftLine[(size_t)from];
        dryRight[i] = dryRightLine[(size_t)from];
        dryWrite = (dryWrite + 1) % dryFrames;
    }

    if (! failed.load (std::memory_order_relaxed))
    {
        const auto write = input.write.value.load (std::memory_order_relaxed);
        // Too little room means the worker is far behind. The block is not queued, and this call
        // already takes the dry path below.
        if (write + (std::uint64_t)n - input.read.value.load (std::memory_order_acquire) > (std::uint64_t)ringFrames)
        {
            failed.store (true);
        }
        else
        {
            for (int i = 0; i < n; ++i)
            {
                input.left[(size_t)slot (write + (std::uint64_t)i)] = left[i];
                input.right[(size_t)slot (write + (std::uint64_t)i)] = right != nullptr ? right[i] : 0.0f;
            }
            input.write.value.store (write + (std::uint64_t)n, std::memory_order_release);
            // Only the first block since the worker last cleared the flag pays for a wake; later
            // ones are found when it drains the ring.
            if (! wakePending.exchange (true))
            {
                wakeCounter.fetch_add (1);
                platform::wakeSharedWordWaiters (&wakeCounter);
            }
        }
    }

    int got = 0;
    if (failed.load (std::memory_order_relaxed))
    {
        bump (fallbackBlocks);
        bump (fallbackFrameCount, (std::uint64_t)n);
    }
    else
    {
        auto read = output.read.value.load (std::memory_order_relaxed);
        auto available = output.write.value.load (std::memory_order_acquire) - read;
        // Late frames belong to time already played dry, so they are dropped first. If 156 of 256
        // frames were ready, 100 are owed; should 60 arrive by the next call, they are dropped, 40
        // stay owed and that block is all dry, raising the debt to 296.
        if (deficit > 0)
        {
            const auto dropped = std::min<std::uint64_t> ((std::uint64_t)deficit, available);
            read += dropped;
            available -= dropped;
            deficit -= (std::int64_t)dropped;
            output.read.value.store (read, std::memory_order_release);
        }
        // Spinning is pointless while frames are still owed, because nothing can be played then. A
        // budget of zero or less turns it off.
        if (deficit == 0 && available < (std::uint64_t)n && spinBudgetNs > 0)
        {
            bump (spinWaits);
            const auto spinStart = nowNs();
            while (available < (std::uint64_t)n && nowNs() - spinStart < (std::uint64_t)spinBudgetNs)
            {
                for (int p = 0; p < 32; ++p)
                    _mm_pause();
                available = output.write.value.load (std::memory_order_acquire) - read;
            }
        }
        if (deficit == 0)
            got = (int)std::min<std::uint64_t> (available, (std::uint64_t)n);

        for (int i = 0; i < got; ++i)
        {
            const auto wetLeft = output.left[(size_t)slot (read + (std::uint64_t)i)];
            const auto wetRight = output.right[(size_t)slot (read + (std::uint64_t)i)];
            const auto wetOffsetLeft = wetLeft - dryLeft[i];
            const auto wetOffsetRight = wetRight - dryRight[i];
            if (! outputActive)
            {
                outputActive = true;
                recoveryPosition = 0;
            }
            // The wet offset fades in while what remains of the old fallback offset fades out.
            // With dry 0.2, wet 0.6, t 0.25 and no old offset left, the output is 0.3; at t 1 it
            // equals the wet sample.
            if (recoveryPosition < fadeFrames)
            {
                ++recoveryPosition;
                if (fallbackPosition > 0)
                    --fallbackPosition;
                const float t = (float)recoveryPosition / (float)fadeFrames;
                const float decay = (float)fallbackPosition / (float)fadeFrames;
                left[i] = dryLeft[i] + (1.0f - t) * decay * storedLeft + t * wetOffsetLeft;
                if (right != nullptr)
                    right[i] = dryRight[i] + (1.0f - t) * decay * storedRight + t * wetOffsetRight;
            }
            else
            {
                left[i] = wetLeft;
                if (right != nullptr)
                    right[i] = wetRight;
            }
            // The last distance between wet and dry is kept as the starting point of a later
            // fallback.
            offsetLeft = wetOffsetLeft;
            offsetRight = wetOffsetRight;
        }
        output.read.value.store (read + (std::uint64_t)got, std::memory_order_release);

        if (got < n)
        {
            deficit += n - got;
            bump (fallbackBlocks);
            bump (fallbackFrameCount, (std::uint64_t) (n - got));
        }
    }

    // Frames without a wet sample start from the stored offset and glide to plain dry, which
    // avoids a step. If the last wet sample was 0.4 above dry, the first frame here adds slightly
    // less than 0.4, and after fadeFrames frames nothing is added.
    for (int i = got; i < n; ++i)
    {
        if (outputActive)
        {
            outputActive = false;
            storedLeft = offsetLeft;
            storedRight = offsetRight;
            fallbackPosition = fadeFrames;
        }
        float weight = 0.0f;
        if (fallbackPosition > 0)
            weight = (float)--fallbackPosition / (float)fadeFrames;
        left[i] = dryLeft[i] + weight * storedLeft;
        if (right != nullptr)
            right[i] = dryRight[i] + weight * storedRight;
    }
}

HeavyPluginWorker::Counters HeavyPluginWorker::getCounters() const noexcept
{
    // The counters are loaded one by one while both threads may be counting, so the values need
    // not belong to the same moment.
    Counters c;
    c.audioBlocks = audioBlocks.load();
    c.fallbackBlocks = fallbackBlocks.load();
    c.fallbackFrames = fallbackFrameCount.load();
    c.spinWaits = spinWaits.load();
    c.workerBlocks = workerBlocks.load();
    c.skippedBlocks = skippedBlocks.load();
    c.lastNs = lastNs.load();
    c.maxNs = maxNs.load();
    c.totalNs = totalNs.load();
    return c;
}
} // namespace rvl
