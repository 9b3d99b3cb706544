// The music resampler (SincResampler, quality 96) beside libsamplerate's best sinc
// converter (SRC_SINC_BEST_QUALITY) on the same 44.1 -> 48 kHz conversion of stereo audio.
// Each benchmark reports CPU seconds per second of audio ("cpu_per_audio_s") and, measured
// once on tones outside the timing, the stop-band rejection ("stopband_dB": the weakest
// suppression of the images of 1..20 kHz tones) and the pass-band ripple ("ripple_dB": the
// spread of the gain of tones from 100 Hz to 19.8 kHz, 0.9 of the source's Nyquist).

#include "media/SincResampler.h"

#include <benchmark/benchmark.h>
#include <samplerate.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <vector>

namespace
{
using namespace rvl;

constexpr double sourceRate = 44100.0;
constexpr double targetRate = 48000.0;
constexpr double pi = 3.14159265358979323846;

using Converter = std::function<std::vector<float> (const std::vector<float>& interleaved)>;

// Both channels carry the tone at amplitude 0.5, the level that measure takes as 0 dB.
std::vector<float> toneStereo (double frequency, int frames)
{
    std::vector<float> x ((size_t)frames * 2);
    for (int i = 0; i < frames; ++i)
        x[(size_t)(2 * i)] = x[(size_t)(2 * i + 1)] = (float)(0.5 * std::sin (2.0 * pi * frequency * i / sourceRate));
    return x;
}

/** Our conversion as the decode thread does it: a read position stepping by the rate
    ratio, taps from the source around it, zero outside the file. */
std::vector<float> convertWithSinc (const std::vector<float>& in)
{
    // The table is built on each call, so its cost is part of the timed conversion.
    SincResampler r;
    r.prepare (sourceRate, targetRate, 96);
    const auto n = (std::int64_t) (in.size() / 2);
    std::vector<float> left ((size_t)n), right ((size_t)n);
    for (std::int64_t i = 0; i < n; ++i)
    {
        left[(size_t)i] = in[(size_t)(2 * i)];
        right[(size_t)i] = in[(size_t)(2 * i + 1)];
    }
    const int taps = r.getTaps(), lead = r.getLeadFrames();
    const double step = sourceRate / targetRate;
    std::vector<float> out;
    // step is 0.91875, so one second in gives about 48,000 frames out; the two spare frames cover
    // the rounding.
    out.reserve ((size_t)((double)n / step + 2) * 2);
    std::vector<float> scratchLeft ((size_t)taps), scratchRight ((size_t)taps);
    for (double p = 0.0; p < (double)n; p += step)
    {
        const auto whole = std::floor (p);
        const auto first = (std::int64_t)whole - lead;
        float l = 0, rr = 0;
        // With 96 taps and a lead of 47, the direct path holds for whole positions 47 to n - 49;
        // the rest need the zero-padded scratch.
        if (first >= 0 && first + taps <= n)
        {
            r.interpolate (left.data() + first, right.data() + first, p - whole, l, rr);
        }
        else
        {
            for (int j = 0; j < taps; ++j)
            {
                const auto i = first + j;
                scratchLeft[(size_t)j] = i >= 0 && i < n ? left[(size_t)i] : 0.0f;
                scratchRight[(size_t)j] = i >= 0 && i < n ? right[(size_t)i] : 0.0f;
            }
            r.interpolate (scratchLeft.data(), scratchRight.data(), p - whole, l, rr);
        }
        out.push_back (l);
        out.push_back (rr);
    }
    return out;
}

/** libsamplerate's best converter, fed in 256-frame pieces as a player would. */
std::vector<float> convertWithLibsamplerate (const std::vector<float>& in)
{
    int error = 0;
    SRC_STATE* state = src_new (SRC_SINC_BEST_QUALITY, 2, &error);
    const auto frames = (long)(in.size() / 2);
    // The 4096 extra frames leave room beyond the exact rate ratio; produced counts what is really
    // filled, and the vector is cut to it at the end.
    std::vector<float> out ((size_t)((double)frames * targetRate / sourceRate + 4096) * 2);
    long produced = 0;
    for (long done = 0;;)
    {
        SRC_DATA d {};
        d.data_in = in.data() + 2 * done;
        d.input_frames = std::min (256L, frames - done);
        d.data_out = out.data() + 2 * produced;
        d.output_frames = (long)(out.size() / 2) - produced;
        d.src_ratio = targetRate / sourceRate;
        // Set from the last piece on, so that the converter gives out the tail it still holds.
        // Later rounds pass 0 input frames until nothing more comes.
        d.end_of_input = done + d.input_frames >= frames ? 1 : 0;
        // An error ends the loop, and the frames made so far are returned.
        if (src_process (state, &d) != 0)
            break;
        // The converter may take fewer frames than it is offered, so both positions move by what
        // it reports.
        done += d.input_frames_used;
        produced += d.output_frames_gen;
        if (d.end_of_input != 0 && d.output_frames_gen == 0)
            break;
    }
    src_delete (state);
    out.resize ((size_t)produced * 2);
    return out;
}

// Goertzel's recurrence gives the amplitude of one frequency in the left channel of target-rate
// audio. The caller must supply at least from + count frames.
double amplitudeAt (const std::vector<float>& interleaved, size_t from, size_t count, double frequency)
{
    const double w = 2.0 * pi * frequency / targetRate;
    const double c = 2.0 * std::cos (w);
    double s1 = 0.0, s2 = 0.0;
    for (size_t i = from; i < from + count; ++i)
    {
        // A Blackman-Harris window keeps the tone's own leakage below the images measured.
        const double t = (double)(i - from) / (double)(count - 1);
        const double window = 0.35875 - 0.48829 * std::cos (2 * pi * t) + 0.14128 * std::cos (4 * pi * t) - 0.01168 * std::cos (6 * pi * t);
        const double s = (double)interleaved[2 * i] * window + c * s1 - s2;
        s2 = s1;
        s1 = s;
    }
    // 0.35875 is the window's mean, so the division undoes its loss and a tone of amplitude 0.5
    // reads as about 0.5. The max keeps rounding from putting a negative number under the root.
    return 2.0 * std::sqrt (std::max (0.0, s1 * s1 + s2 * s2 - c * s1 * s2)) / ((double)count * 0.35875);
}

struct Quality
{
    double stopbandDb, rippleDb;
};

Quality measure (const Converter& convert)
{
    constexpr int frames = 44100;
    // One second in gives about 48,000 frames out; measuring frames 8,000 to 40,767 stays clear of
    // the filter's effects at the start and end.
    constexpr size_t from = 8000, count = 32768;
    double worstRejection = 1000.0;
    for (double f = 1000.0; f <= 20000.0; f += 1000.0)
    {
        const auto out = convert (toneStereo (f, frames));
        // Sampling at 44.1 kHz puts an image of f at 44,100 - f, which folds at the target's 24
        // kHz: 1 kHz has it at 43,100, seen at 4,900, and 20 kHz at 24,100, seen at 23,900.
        auto image = sourceRate - f;
        if (image > targetRate / 2)
            image = targetRate - image;
        const auto tone = amplitudeAt (out, from, count, f);
        const auto alias = amplitudeAt (out, from, count, image);
        // The floor avoids a division by zero; a tone of 0.5 with an image of 0.000005 counts as
        // 100 dB.
        worstRejection = std::min (worstRejection, 20.0 * std::log10 (tone / std::max (alias, 1.0e-12)));
    }
    double lowest = 1000.0, highest = -1000.0;
    for (const double f : { 100.0, 1000.0, 2000.0, 4000.0, 6000.0, 8000.0, 10000.0, 12000.0, 14000.0, 16000.0, 18000.0, 19000.0, 0.9 * sourceRate / 2 })
    {
        const auto out = convert (toneStereo (f, frames));
        const auto gainDb = 20.0 * std::log10 (amplitudeAt (out, from, count, f) / 0.5);
        lowest = std::min (lowest, gainDb);
        highest = std::max (highest, gainDb);
    }
    // The ripple is a difference of gains, so a constant level error does not show in it.
    return { worstRejection, highest - lowest };
}

void runConversion (benchmark::State& state, const Converter& convert)
{
    // Done before the loop because it runs the converter 33 times, once for each test tone.
    const auto quality = measure (convert);
    const auto input = toneStereo (997.0, (int)sourceRate * 10); // 10 s of audio per iteration
    double seconds = 0.0;
    std::int64_t iterations = 0;
    for (auto _ : state)
    {
        const auto start = std::chrono::steady_clock::now();
        auto out = convert (input);
        // Keeps the compiler from dropping a result that nothing reads.
        benchmark::DoNotOptimize (out.data());
        seconds += std::chrono::duration<double> (std::chrono::steady_clock::now() - start).count();
        ++iterations;
    }
    state.counters["cpu_per_audio_s"] = seconds / ((double)iterations * 10.0);
    state.counters["stopband_dB"] = quality.stopbandDb;
    state.counters["ripple_dB"] = quality.rippleDb;
}

void BM_SincResamplerQuality96 (benchmark::State& state) { runConversion (state, convertWithSinc); }
void BM_LibsamplerateSincBest (benchmark::State& state) { runConversion (state, convertWithLibsamplerate); }

// Five iterations convert 50 s of audio; the unit changes only the library's own times, not the
// counters.
BENCHMARK (BM_SincResamplerQuality96)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (BM_LibsamplerateSincBest)->Unit (benchmark::kMillisecond)->Iterations (5);
} // namespace
