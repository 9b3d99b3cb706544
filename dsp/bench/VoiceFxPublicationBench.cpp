/*
 * Measures what it costs to publish voice effect settings and to read them back. The writing side
 * is timed as a whole block, as a single effect and as a simple knob edit; the reading side as a
 * snapshot, alone and against a busy writer. Most cases share one fully populated block, built
 * before the timed loop so that encoding it does not count.
 */
#include "dsp/VocalControls.h"
#include "dsp/VoiceFxCodecs.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <thread>

namespace
{
using namespace rvl;
using P = VoiceFxParameters;

/** A valid block with every extended group present, as a fully edited preset. */
VoiceFxParameters fullBlock()
{
    auto b = makeDefaultVoiceFx();
    b.words[0] |= std::uint64_t { 1 } << 63;
    b.words[P::voiceColor] = 0x123;
    b.words[P::voiceNoise] = encodeVoiceNoiseWord ({});
    fx2::EqState eq;
    eq.bands = fx2::makeDefaultEqBands();
    eq.enabled = true;
    b.setGroup (P::voiceEq, encodeEqWords (eq));
    b.setGroup (P::voiceComp, encodeCompWords ({}));
    b.words[P::voiceDeEss] = encodeDeEssWord ({});
    fx2::DenoiseState dn;
    // Gives the denoiser a learned profile, filled with -60 dB throughout, so its words carry one
    // too.
    dn.learnedProfile = true;
    dn.profileDb.fill (-60.0f);
    b.setGroup (P::voiceDenoise, encodeDenoiseWords (dn));
    b.words[P::voiceWarmth] = encodeWarmthWord ({});
    b.words[P::voiceAir] = encodeAirWord ({});
    b.setGroup (P::voiceReverb, encodeReverbWords ({}));
    b.setGroup (P::voiceDelay, encodeDelayWords ({}));
    return b;
}

// One whole-block publication, including the validity test it starts with.
void publishWholeBlock (benchmark::State& state)
{
    PublishedVoiceFx published;
    const auto block = fullBlock();
    for (auto _ : state)
        benchmark::DoNotOptimize (publishVoiceFx (published, block));
}
BENCHMARK (publishWholeBlock);

void publishOneEffect (benchmark::State& state)
{
    PublishedVoiceFx published;
    fx2::DelayState delay;
    delay.enabled = true;
    for (auto _ : state)
    {
        // Each publication carries a changed time: it climbs by 1 ms and goes back to 5 once it
        // has reached 1000.
        delay.timeMs = delay.timeMs < 1000.0 ? delay.timeMs + 1.0 : 5.0;
        published.publishDelay (delay);
    }
}
BENCHMARK (publishOneEffect);

void simpleKnobEdit (benchmark::State& state)
{
    VocalControls controls;
    int value = 0;
    // The value runs through 0 to 100 and starts over, so successive edits differ.
    for (auto _ : state)
        controls.setSimpleKnob (VocalControls::toneKnob, (double)(value++ % 101));
}
BENCHMARK (simpleKnobEdit);

// What the audio thread pays per block: all 27 words in document order.
void readerSnapshot (benchmark::State& state)
{
    PublishedVoiceFx published;
    publishVoiceFx (published, fullBlock());
    VoiceFxParameters out;
    for (auto _ : state)
    {
        readPublishedVoiceFx (published, out);
        benchmark::DoNotOptimize (out);
    }
}
BENCHMARK (readerSnapshot);

// The same while another thread keeps publishing, so the cache lines bounce.
void readerSnapshotWhileWriterPublishes (benchmark::State& state)
{
    PublishedVoiceFx published;
    // The writer alternates between the full block and the defaults, so the published words really
    // change under the reader.
    const auto a = fullBlock();
    auto b = makeDefaultVoiceFx();
    std::atomic<bool> stop { false };
    std::thread writer ([&]
                        {
                            // Relaxed order is enough, because the flag only ends the loop and
                            // hands over no other data.
                            for (bool flip = false; ! stop.load (std::memory_order_relaxed); flip = ! flip)
                                publishVoiceFx (published, flip ? a : b);
                        });

    VoiceFxParameters out;
    for (auto _ : state)
    {
        readPublishedVoiceFx (published, out);
        benchmark::DoNotOptimize (out);
    }
    // The writer uses this function's locals by reference, so it must be stopped and joined before
    // they go; destroying a thread that is still joinable would also end the program.
    stop.store (true);
    writer.join();
}
// Wall-clock time, not the reading thread's CPU time, is the basis for the measurement and the
// iteration count.
BENCHMARK (readerSnapshotWhileWriterPublishes)->UseRealTime();

// The validity test by itself, to set against publishWholeBlock, whose time includes it.
void canonicalTest (benchmark::State& state)
{
    const auto block = fullBlock();
    for (auto _ : state)
        benchmark::DoNotOptimize (block.isValid());
}
BENCHMARK (canonicalTest);
} // namespace
