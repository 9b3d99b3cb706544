#include "dsp/ReverbStage.h"

#include "dsp/CpuDispatch.h"
#include "dsp/FloatLanes.h"
#include "dsp/FloatTranspose.h"
#include "dsp/PairCascade.h"
#include "dsp/SvfLaggedCascade.h"
#include "dsp/SvfPair.h"

#include <algorithm>
#include <cmath>
#include <complex>
#include <type_traits>

/*  Implementation notes

    Loop gains come from the wanted decay at 1 kHz: a line of L samples (line plus its loop
    all-pass) must lose 60 dB in decay seconds, so its gain is 10^(-3 L / (fs decay)),
    divided by the damping filter's gain at 1 kHz. Each gain is capped at 0.9997 (0.9995
    below 320 Hz through the bass factor) and the feedback matrix is orthogonal, so no decay
    setting can make the tail grow.

    All rings share one write index; reads older than the samples written since the last
    clear return 0, so clear() never wipes the rings. After 0.36 s of writing no read can
    reach stale content and the checks are dropped.
*/

namespace rvl
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr std::uint32_t writtenLimit = 1u << 30;

constexpr float earlyLevels[4] = { 0.75f, 0.0f, 0.3f, 0.0f };

struct Space
{
    double lines[8];
    double loopAllPasses[8];
    double diffusers[4];
    float diffuserGain, loopAllPassGain, earlyLevel, lateLevel, outputLevel, decayScale;
};

constexpr Space spaces[4] = {
    { { 17.3, 19.9, 23.3, 26.9, 29.7, 33.1, 37.3, 41.1 }, { 3.1, 4.3, 2.7, 5.1, 3.7, 4.9, 2.9, 5.9 }, { 1.7, 2.9, 4.3, 6.1 }, 0.62f, 0.45f, earlyLevels[0] * 0.22f, 0.8f, 1.0f, 1.0f },
    { { 11.9, 13.7, 16.3, 18.7, 21.1, 23.9, 27.1, 30.7 }, { 5.3, 7.1, 4.7, 8.3, 6.1, 7.9, 5.7, 9.1 }, { 1.3, 2.3, 3.7, 5.3 }, 0.72f, 0.58f, earlyLevels[1] * 0.22f, 1.0f, 0.88f, 0.87f },
    { { 37.3, 43.1, 49.9, 56.3, 61.7, 68.9, 74.3, 81.1 }, { 8.9, 11.3, 7.7, 13.1, 9.7, 12.1, 8.3, 14.9 }, { 3.7, 5.9, 8.3, 11.9 }, 0.66f, 0.52f, earlyLevels[2] * 0.22f, 1.0f, 1.0f, 1.0f },
    { { 61.3, 68.7, 79.3, 88.9, 97.1, 107.9, 117.7, 129.1 }, { 13.7, 17.9, 12.1, 20.3, 15.1, 18.7, 13.1, 22.7 }, { 5.3, 8.9, 12.7, 17.3 }, 0.68f, 0.58f, earlyLevels[3] * 0.22f, 1.0f, 1.19f, 0.97f },
};

constexpr const auto& reflections = reverbReflections;

int toSamples (double ms, double fs) noexcept
{
    return std::max (1, (int)std::lround (ms * 0.001 * fs));
}

std::uint32_t ringSize (double seconds, double fs) noexcept
{
    return (std::uint32_t)std::ceil (seconds * fs + 64.0);
}
} // namespace

double reverbEarlyReflectionLevel (fx2::ReverbType type) noexcept { return earlyLevels[(int)type & 3]; }

namespace
{
/** The damping low-pass of a loop: its coefficient for a frequency and its gain at 1 kHz,
    which the loop gains are divided by. */
struct DampingDesign
{
    double coefficient = 0.0, gainAt1k = 1.0;

    DampingDesign (double dampingHz, double fs) noexcept
        : coefficient (std::exp (-2.0 * pi * std::min (0.45 * fs, dampingHz) / fs))
        , gainAt1k (onePoleGain (coefficient, 1000.0, fs))
    {
    }

    static double onePoleGain (double d, double hz, double fs) noexcept
    {
        return (1.0 - d) / std::sqrt (1.0 - 2.0 * d * std::cos (2.0 * pi * hz / fs) + d * d);
    }
};

/** The gain and bass factor of one loop of a given length in samples. */
void designLoopLine (double length, double fs, double decaySeconds, double bassRatio, double decayScale, double n, double& gain,
                     double& bassFactor) noexcept
{
    const double x = -3.0 * (length / fs) / decayScale;
    const double mid = std::pow (10.0, x / decaySeconds);
    gain = std::min (std::min (mid, 0.9999) / n, 0.9997);
    const double low = std::pow (10.0, x / (std::max (bassRatio, 0.05) * decaySeconds));
    double b = std::clamp (1.0 - low * n / std::max (mid, 1e-6), -0.06, 0.9);
    if (b < 0.0)
        b = std::max (b, 1.0 - 0.9995 / std::max (gain, 1e-6));
    bassFactor = b;
}
} // namespace

double reverbDecayAt (const fx2::ReverbState& s, double hz) noexcept
{
    // The loops as the stage designs them at 48 kHz; each line's loss per second at the
    // frequency, through its damping and bass filters, averaged over the mixed lines.
    constexpr double fs = 48000.0;
    const auto& space = spaces[(int)s.type & 3];
    const double size = s.sizePercent / 100.0, decaySeconds = std::max (s.decaySeconds, 0.01);
    const DampingDesign damping (s.dampingHz, fs);
    const double bc = std::exp (-2.0 * pi * 320.0 / fs);
    const std::complex<double> z = std::polar (1.0, -2.0 * pi * std::min (hz, 0.45 * fs) / fs);
    const auto dampingResponse = (1.0 - damping.coefficient) / (1.0 - damping.coefficient * z);
    const auto bassResponse = (1.0 - bc) / (1.0 - bc * z);
    double lossPerSecond = 0.0;
    for (int k = 0; k < 8; ++k)
    {
        const double length = toSamples (space.lines[k] * size, fs) + toSamples (space.loopAllPasses[k] * size, fs);
        double gain = 0.0, bassFactor = 0.0;
        designLoopLine (length, fs, decaySeconds, s.bassPercent / 100.0, space.decayScale, damping.gainAt1k, gain, bassFactor);
        const double loop = gain * std::abs (dampingResponse * (1.0 - bassFactor * bassResponse));
        lossPerSecond += -20.0 * std::log10 (std::max (loop, 1e-12)) / (length / fs);
    }
    return 60.0 / std::max (lossPerSecond / 8.0, 1e-6);
}

void ReverbStage::prepare (double fs, const fx2::ReverbState& state)
{
    sampleRate = fs;
    preDelayRing.allocate (ringSize (0.315, fs), 64);
    for (auto& r : diffuserRings)
        r.allocate (ringSize (0.02, fs), 64);
    for (auto& r : lineRings)
        r.allocate (ringSize (0.202, fs), 64);
    for (auto& r : loopAllPassRings)
        r.allocate (ringSize (0.04, fs), 64);

    crossfadeStep = (float)(1.0 / (0.06 * fs));
    smoothing = (float)(1.0 - std::exp (-16.0 / (0.03 * fs)));
    bassCoefficient = (float)std::exp (-2.0 * pi * 320.0 / fs);
    ducker.prepare (fs, 0.012, 0.18);
    freshLimit = (std::uint32_t) (0.36 * fs);
    // Line k moves at 0.31 + 0.087 k Hz from phase k / 8, stepped once per control step.
    for (int k = 0; k < numLines; ++k)
    {
        Phasor p;
        p.start (0.125 * k, (0.31 + 0.087 * k) * 16.0 / fs);
        motionPhasors.sine[k] = p.sine;
        motionPhasors.cosine[k] = p.cosine;
        motionPhasors.stepSine[k] = p.stepSine;
        motionPhasors.stepCosine[k] = p.stepCosine;
    }
    setState (state);
}

void ReverbStage::release() noexcept
{
    preDelayRing.release();
    for (auto& r : diffuserRings)
        r.release();
    for (auto& r : lineRings)
        r.release();
    for (auto& r : loopAllPassRings)
        r.release();
    written = 0;
}

ReverbStage::Geometry ReverbStage::computeGeometry() const noexcept
{
    const auto& space = spaces[(int)record.type & 3];
    const double s = record.sizePercent / 100.0;
    Geometry g;
    g.preDelay = toSamples (record.preDelayMs, sampleRate);
    for (int k = 0; k < numLines; ++k)
    {
        g.lines[k] = (float)toSamples (space.lines[k] * s, sampleRate);
        g.loopAllPasses[k] = toSamples (space.loopAllPasses[k] * s, sampleRate);
    }
    for (int k = 0; k < numDiffusers; ++k)
        g.diffusers[k] = toSamples (space.diffusers[k] * std::min (s, 1.0), sampleRate);
    for (int k = 0; k < numEarly; ++k)
        g.early[k] = toSamples (reflections[k].ms * s + record.preDelayMs, sampleRate);
    return g;
}

void ReverbStage::computeTargets (float* into) const noexcept
{
    const auto& space = spaces[(int)record.type & 3];
    into[decay] = (float)record.decaySeconds;
    into[damping] = (float)record.dampingHz;
    into[bass] = (float)(record.bassPercent / 100.0);
    into[lowCut] = (float)record.lowCutHz;
    into[highCut] = (float)record.highCutHz;
    into[motion] = (float)(record.motionPercent / 100.0);
    into[width] = (float)(record.widthPercent / 100.0);
    into[clearWords] = (float)(record.clearWordsPercent / 100.0);
    into[diffuserGain] = space.diffuserGain;
    into[loopAllPassGain] = space.loopAllPassGain;
    into[earlyLevel] = space.earlyLevel;
    into[lateLevel] = space.lateLevel;
    into[outputLevel] = space.outputLevel;
    into[decayScale] = space.decayScale;
}

void ReverbStage::designLoop() noexcept
{
    const double fs = sampleRate;
    const DampingDesign design ((double)values[damping], fs);
    dampingCoefficient = (float)design.coefficient;

    const double blend = crossfading ? (double)crossfadePosition : 0.0;
    double sumLoss = 0.0;
    for (int k = 0; k < numLines; ++k)
    {
        const double now = (double)current.lines[k] + current.loopAllPasses[k];
        const double next = (double)target.lines[k] + target.loopAllPasses[k];
        const double length = now + (next - now) * blend;
        double gain = 0.0, b = 0.0;
        designLoopLine (length, fs, values[decay], values[bass], values[decayScale], design.gainAt1k, gain, b);
        loopGain[k] = (float)gain;
        bassFactor[k] = (float)b;
        sumLoss += 1.0 - gain * gain;
    }
    lateNormalisation = (float)(0.785 * std::pow (std::max (sumLoss / numLines, 0.0001), 0.42));
}

void ReverbStage::designFilters() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        lowCutFilters[c].c = SvfCoefficients::highPass ((double)values[lowCut], sampleRate);
        highCutFilters[c].c = SvfCoefficients::lowPass ((double)values[highCut], sampleRate);
    }
}

void ReverbStage::setState (const fx2::ReverbState& state) noexcept
{
    record = state;
    current = target = computeGeometry();
    geometryChanged = false;
    crossfading = false;
    crossfadeRanLastStep = false;
    crossfadePosition = 1.0f;
    computeTargets (values);
    std::copy (std::begin (values), std::end (values), std::begin (targets));
    designLoop();
    designFilters();
    clear();
}

void ReverbStage::setTargets (const fx2::ReverbState& state) noexcept
{
    record = state;
    computeTargets (targets);
    geometryChanged = true;
}

void ReverbStage::clear() noexcept
{
    writeIndex = 0;
    written = 0;
    std::fill (std::begin (damping1), std::end (damping1), 0.0f);
    std::fill (std::begin (damping2), std::end (damping2), 0.0f);
    for (int c = 0; c < 2; ++c)
    {
        lowCutFilters[c].clearMemories();
        highCutFilters[c].clearMemories();
    }
    ducker.reset();
    stepCounter = 0;
    silentSamples = 0;
    idle = true;
    if (crossfading)
    {
        current = target;
        crossfading = false;
    }
}

namespace
{
/** One control step of every line's motion: its offset in samples, (sine + 1.1) times
    the motion amount times 0.55 ms, each lane as Phasor::advance steps it. */
template <typename Phasors>
[[gnu::always_inline]] inline void advanceMotion (Phasors& m, double amount, double fs, Float8& offsets) noexcept
{
    Float4 halves[2];
    for (int h = 0; h < 2; ++h)
    {
        Double4 s, c, ss, sc;
        __builtin_memcpy (&s, m.sine + 4 * h, sizeof (s));
        __builtin_memcpy (&c, m.cosine + 4 * h, sizeof (c));
        __builtin_memcpy (&ss, m.stepSine + 4 * h, sizeof (ss));
        __builtin_memcpy (&sc, m.stepCosine + 4 * h, sizeof (sc));
        const Double4 ns = s * sc + c * ss;
        const Double4 nc = c * sc - s * ss;
        const Double4 norm = 1.5 - 0.5 * (ns * ns + nc * nc);
        s = ns * norm;
        c = nc * norm;
        __builtin_memcpy (m.sine + 4 * h, &s, sizeof (s));
        __builtin_memcpy (m.cosine + 4 * h, &c, sizeof (c));
        halves[h] = __builtin_convertvector((s + 1.1) * amount * 0.00055 * fs, Float4);
    }
    offsets = __builtin_shufflevector (halves[0], halves[1], 0, 1, 2, 3, 4, 5, 6, 7);
}

/** The lines' motion j samples after a control step that left them at base, moving by step
    a sample: in closed form, so that a run of any length gives every sample the same
    value without a chain of additions. */
template <typename J>
[[gnu::always_inline]] inline void motionAt (const Float8& base, const Float8& step, const J& j, Float8& out) noexcept
{
    out = base + j * step;
}

/** A control step's motion: from where the last step's glide arrives towards the new
    offsets, over the 16 samples to the next step. */
[[gnu::always_inline]] inline void startMotionStep (Float8& base, Float8& step, const Float8& offsets) noexcept
{
    motionAt (base, step, 16.0f, base);
    step = (offsets - base) / 16.0f;
}
} // namespace

RVL_AUDIO_CLONES void ReverbStage::updateControl() noexcept
{
    // The geometry depends on the record alone, so it is recomputed only when that moved.
    if (! crossfading && geometryChanged)
    {
        geometryChanged = false;
        const auto g = computeGeometry();
        if (! (g == current))
        {
            target = g;
            crossfading = true;
            crossfadePosition = 0.0f;
        }
    }

    bool loopMoved = false, filtersMoved = false;
    for (int i = 0; i < numParameters; ++i)
    {
        auto& v = values[i];
        const float t = targets[i];
        if (v == t)
            continue;
        v += (t - v) * smoothing;
        if (std::abs (v - t) <= 0.0001f * std::abs (t) + 1e-6f)
            v = t;
        loopMoved = loopMoved || i == decay || i == damping || i == bass || i == decayScale;
        filtersMoved = filtersMoved || i == lowCut || i == highCut;
    }
    if (loopMoved || crossfading || crossfadeRanLastStep)
        designLoop();
    crossfadeRanLastStep = crossfading;
    if (filtersMoved)
        designFilters();

    Float8 offsets, base, step;
    advanceMotion (motionPhasors, (double)values[motion], sampleRate, offsets);
    loadFloat8 (base, modulation);
    loadFloat8 (step, modulationStep);
    startMotionStep (base, step, offsets);
    if (written == 0)
    {
        base = offsets;
        step = Float8 {};
    }
    storeFloat8 (modulation, base);
    storeFloat8 (modulationStep, step);

    ducker.updateTarget (values[clearWords], 14.0f);
}

template <bool checkAge, bool blending>
void ReverbStage::run (const float* send, const float* key, float* returnLeft, float* returnRight, int count, float& peak) noexcept
{
    int n = 0;
    while (n < count)
    {
        if (stepCounter == 0)
        {
            updateControl();
            stepCounter = 16;
        }
        int done = 0;
        if constexpr (! checkAge && ! blending)
        {
            // Settled, a run may go on across control steps; otherwise it ends with the step.
            // A small space's short delays cut the run where its reads would reach its writes.
            const int length = std::min ({ count - n, isSettled() ? longRun : stepCounter, longestRun() });
            if (length > 0)
                done = runInRuns (send + n, key + n, returnLeft + n, returnRight + n, length, peak);
        }
        if (done == 0)
            done = runSegment<checkAge, blending> (send + n, key + n, returnLeft + n, returnRight + n, std::min (count - n, stepCounter), peak);
        // The control steps the run went through, and how far the next one is.
        int next = stepCounter;
        while (next < done)
            next += 16;
        stepCounter = next - done;
        n += done;
    }
}

namespace
{
/** The feedback network's arithmetic of one sample, shared by both kernels: the state and
    the controls of one segment, held in locals; inline in each build of the kernels. */
struct NetworkStep
{
    Float8 d1, d2, bf, lg;
    float g2, dc, bc, late, early, spread;

    [[gnu::always_inline]] void run (const Float8& tap, const Float8& loopTap, float injection, float earlyLeft, float earlyRight,
                                     Float8& loopInput, Float8& feedback, float& outLeft, float& outRight) noexcept
    {
        const Float8 injectionSign = { 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f, 1.0f, -1.0f };
        const Float8 d = loopTap;
        const Float8 v = tap + g2 * d;
        const Float8 y = d - g2 * v;
        d1 = y + (d1 - y) * dc;
        d2 = d1 + (d2 - d1) * bc;
        const Float8 a = (d1 - bf * d2) * lg;
        // The lines' sum and their even and odd alternating sums from one fold in halves:
        // pairs (k, k + 4), then (k, k + 2).
        using Float2 = float __attribute__ ((vector_size (8)));
        const Float4 fours = __builtin_shufflevector (a, a, 0, 1, 2, 3) + __builtin_shufflevector (a, a, 4, 5, 6, 7);
        const Float2 low = __builtin_shufflevector (fours, fours, 0, 1), high = __builtin_shufflevector (fours, fours, 2, 3);
        const Float2 sums = low + high, differences = low - high;
        const float m = (sums[0] + sums[1]) * 0.25f;
        loopInput = v;
        feedback = a - m + injectionSign * injection;

        const float even = differences[0];
        const float odd = differences[1];
        const float left = (even + 0.55f * odd) * late + early * earlyLeft;
        const float right = (odd - 0.55f * even) * late + early * earlyRight;
        const float mid = (left + right) * 0.5f;
        const float side = (left - right) * spread * 0.5f;
        outLeft = mid + side;
        outRight = mid - side;
    }
};

/** The output filters, ducking and level of a segment, added into the returns. */
[[gnu::always_inline]] inline void addReturns (SvfPair& lowPair, SvfPair& highPair, const float* lefts, const float* rights, const float* gains,
                                               float level, int length, float* returnLeft, float* returnRight, float& peak) noexcept
{
    for (int n = 0; n < length; ++n)
    {
        const Double2 filtered = highPair.process (lowPair.process (Double2 { (double)lefts[n], (double)rights[n] }));
        const auto outLeft = (float)filtered[0];
        const auto outRight = (float)filtered[1];
        const float out = gains[n] * level;
        returnLeft[n] += outLeft * out;
        returnRight[n] += outRight * out;
        peak = std::max (peak, std::max (std::abs (outLeft), std::abs (outRight)));
    }
}
} // namespace

template <bool checkAge, bool blending>
RVL_AUDIO_CLONES int ReverbStage::runSegment (const float* send, const float* key, float* returnLeft, float* returnRight, int count, float& peak) noexcept
{
    // Every value that the ring writes could alias as far as the compiler knows is held in
    // locals for the segment, so the per-line state stays in registers.
    std::uint32_t w = writeIndex, age = written;
    float* const pre = preDelayRing.samples();
    const std::uint32_t preMask = preDelayRing.getMask();
    float* diffuser[numDiffusers];
    std::uint32_t diffuserMask[numDiffusers];
    for (int i = 0; i < numDiffusers; ++i)
    {
        diffuser[i] = diffuserRings[i].samples();
        diffuserMask[i] = diffuserRings[i].getMask();
    }
    float* line[numLines];
    float* loop[numLines];
    std::uint32_t lineMask[numLines], loopMask[numLines];
    for (int k = 0; k < numLines; ++k)
    {
        line[k] = lineRings[k].samples();
        lineMask[k] = lineRings[k].getMask();
        loop[k] = loopAllPassRings[k].samples();
        loopMask[k] = loopAllPassRings[k].getMask();
    }
    Float8 modBase, modStep, nowLines;
    loadFloat8 (modBase, modulation);
    loadFloat8 (modStep, modulationStep);
    const float firstMotion = (float)(16 - stepCounter); // samples since the control step
    const Geometry now = current, next = target;
    loadFloat8 (nowLines, now.lines);
    float position = crossfadePosition;
    const float early = values[earlyLevel], g = values[diffuserGain], g2 = values[loopAllPassGain];
    const float late = values[lateLevel] * lateNormalisation, spread = values[width], level = values[outputLevel];
    const float dc = dampingCoefficient, bc = bassCoefficient;
    NetworkStep network { {}, {}, {}, {}, g2, dc, bc, late, early, spread };
    loadFloat8 (network.d1, damping1);
    loadFloat8 (network.d2, damping2);
    loadFloat8 (network.bf, bassFactor);
    loadFloat8 (network.lg, loopGain);
    SendDucker duck = ducker;
    // Both channels' filters always share their coefficients (designFilters).
    SvfPair lowPair (lowCutFilters[0], lowCutFilters[1]), highPair (highCutFilters[0], highCutFilters[1]);

    auto read = [&] (const float* ring, std::uint32_t mask, std::uint32_t delay) noexcept
    {
        if (checkAge && delay >= age)
            return 0.0f;
        return ring[(w - delay) & mask];
    };
    auto blended = [&] (const float* ring, std::uint32_t mask, int a, int b) noexcept
    {
        const float x = read (ring, mask, (std::uint32_t)a);
        if (! blending || a == b)
            return x;
        return x + (read (ring, mask, (std::uint32_t)b) - x) * position;
    };
    auto cubic = [&] (const float* ring, std::uint32_t mask, float d) noexcept
    {
        const auto i = (std::uint32_t)d;
        const float f = d - (float)i;
        const float y0 = read (ring, mask, i);
        if (f == 0.0f)
            return y0;
        const float yp = read (ring, mask, i - 1), y1 = read (ring, mask, i + 1), y2 = read (ring, mask, i + 2);
        return y0 + f * (0.5f * (y1 - yp) + f * ((yp - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) + f * (0.5f * (y2 - yp) + 1.5f * (y0 - y1))));
    };

    // Three passes over the segment, each a loop whose samples the processor can overlap:
    // the input side (ducking, pre-delay, reflections, diffusers), which the network never
    // feeds back into; the feedback network; and the output filters. First, how far the
    // segment runs: a crossfade that completes ends it.
    constexpr int most = 16;
    count = std::min (count, most);
    float positions[most];
    int length = 0;
    while (length < count)
    {
        positions[length++] = position;
        if (crossfading)
        {
            position += crossfadeStep;
            if (position >= 1.0f)
            {
                current = target;
                crossfading = false; // the next segment reads the new geometry alone
                break;
            }
        }
    }
    const float endPosition = position;
    const std::uint32_t w0 = w, age0 = age;
    auto moveTo = [&] (int n) noexcept
    {
        w = w0 + (std::uint32_t)n + 1;
        age = std::min (age0 + (std::uint32_t)n + 1, writtenLimit);
        position = positions[n];
    };

    float injections[most], earlyLefts[most], earlyRights[most], gains[most];
    for (int n = 0; n < length; ++n)
    {
        moveTo (n);
        duck.follow (key[n]);
        duck.advance();
        gains[n] = duck.gain;

        pre[w & preMask] = send[n];

        float earlyLeft = 0.0f, earlyRight = 0.0f;
        if (early > 0.0f)
        {
            for (int i = 0; i < numEarly; ++i)
            {
                const float v = blended (pre, preMask, now.early[i], next.early[i]);
                earlyLeft += v * reflections[i].left;
                earlyRight += v * reflections[i].right;
            }
        }
        earlyLefts[n] = earlyLeft;
        earlyRights[n] = earlyRight;

        float p = blended (pre, preMask, now.preDelay, next.preDelay);
        for (int i = 0; i < numDiffusers; ++i)
        {
            const float d = blended (diffuser[i], diffuserMask[i], now.diffusers[i], next.diffusers[i]);
            const float v = p + g * d;
            diffuser[i][w & diffuserMask[i]] = v;
            p = d - g * v;
        }
        injections[n] = p * 0.35355338f;
    }

    // The network in chunks that read nothing they write: every read of a line or of its
    // all-pass reaches further back than the chunk is long (at least 65 samples at 48 kHz),
    // so a chunk's reads, arithmetic and writes go in three loops of their own.
    std::uint32_t shortest = most;
    for (int k = 0; k < numLines; ++k)
    {
        const auto lineAge = (std::uint32_t)std::min (now.lines[k], next.lines[k]);
        shortest = std::min ({ shortest, lineAge > 1 ? lineAge - 1 : 1u, (std::uint32_t)std::max (1, std::min (now.loopAllPasses[k], next.loopAllPasses[k])) });
    }
    const int chunk = (int)shortest;

    float lefts[most], rights[most];
    Float8 taps[most], loopTaps[most], loopInputs[most], feedbacks[most];
    Float8 mods[most], fracs[most], y0s[most], yps[most], y1s[most], y2s[most];
    for (int from = 0; from < length; from += chunk)
    {
        const int to = std::min (length, from + chunk);
        // Scalar reads into lanes in place (a vector assembled on the stack and loaded back
        // at once would wait for its stores), then the arithmetic of all eight lines at once.
        for (int n = from; n < to; ++n)
        {
            moveTo (n);
            Float8 mod;
            motionAt (modBase, modStep, firstMotion + (float)n, mod);
            const Float8 position8 = nowLines + mod;
            mods[n] = mod;
            for (int k = 0; k < numLines; ++k)
            {
                const auto i = (std::uint32_t)position8[k];
                fracs[n][k] = position8[k] - (float)i;
                y0s[n][k] = read (line[k], lineMask[k], i);
                yps[n][k] = read (line[k], lineMask[k], i - 1);
                y1s[n][k] = read (line[k], lineMask[k], i + 1);
                y2s[n][k] = read (line[k], lineMask[k], i + 2);
                loopTaps[n][k] = blended (loop[k], loopMask[k], now.loopAllPasses[k], next.loopAllPasses[k]);
            }
        }
        for (int n = from; n < to; ++n)
        {
            const Float8 frac = fracs[n], y0 = y0s[n], yp = yps[n], y1 = y1s[n], y2 = y2s[n];
            const Float8 c = y0 + frac * (0.5f * (y1 - yp) + frac * ((yp - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) + frac * (0.5f * (y2 - yp) + 1.5f * (y0 - y1))));
            taps[n] = frac == 0.0f ? y0 : c;
            if (blending)
            {
                moveTo (n);
                for (int k = 0; k < numLines; ++k)
                    if (now.lines[k] != next.lines[k])
                        taps[n][k] += (cubic (line[k], lineMask[k], next.lines[k] + mods[n][k]) - taps[n][k]) * position;
            }
        }

        for (int n = from; n < to; ++n)
            network.run (taps[n], loopTaps[n], injections[n], earlyLefts[n], earlyRights[n], loopInputs[n], feedbacks[n], lefts[n], rights[n]);

        for (int n = from; n < to; ++n)
        {
            const std::uint32_t at = w0 + (std::uint32_t)n + 1;
            for (int k = 0; k < numLines; ++k)
            {
                loop[k][at & loopMask[k]] = loopInputs[n][k];
                line[k][at & lineMask[k]] = feedbacks[n][k];
            }
        }
    }

    addReturns (lowPair, highPair, lefts, rights, gains, level, length, returnLeft, returnRight, peak);
    const int n = length;
    crossfadePosition = endPosition;
    if (length > 0)
        moveTo (length - 1);

    writeIndex = w;
    written = age;
    storeFloat8 (damping1, network.d1);
    storeFloat8 (damping2, network.d2);
    ducker = duck;
    lowPair.storeTo (lowCutFilters[0], lowCutFilters[1]);
    highPair.storeTo (highCutFilters[0], highCutFilters[1]);
    return n;
}

namespace
{
/** n slots of a ring from index start on: the ring itself where they do not cross its end,
    else a copy in scratch. */
inline const float* readSpan (const float* ring, std::uint32_t mask, std::uint32_t start, int n, float* scratch) noexcept
{
    start &= mask;
    if (start + (std::uint32_t)n <= mask + 1)
        return ring + start;
    for (int i = 0; i < n; ++i)
        scratch[i] = ring[(start + (std::uint32_t)i) & mask];
    return scratch;
}

/** n floats copied eight at a time, inline: a call to memcpy costs more than the copy. */
[[gnu::always_inline]] inline void copyRun (const float* from, int n, float* to) noexcept
{
    int i = 0;
    for (; i + 8 <= n; i += 8)
    {
        Float8 x;
        loadFloat8 (x, from + i);
        storeFloat8 (to + i, x);
    }
    for (; i < n; ++i)
        to[i] = from[i];
}

inline void writeRun (float* ring, std::uint32_t mask, std::uint32_t start, const float* in, int n) noexcept
{
    start &= mask;
    if (start + (std::uint32_t)n <= mask + 1)
        copyRun (in, n, ring + start);
    else
        for (int i = 0; i < n; ++i)
            ring[(start + (std::uint32_t)i) & mask] = in[i];
}

/** Where a run of n slots from index start can be written at once: the ring itself where
    they do not cross its end, else the caller's own array, which writeRun then copies in. */
inline float* runTarget (float* ring, std::uint32_t mask, std::uint32_t start, int n, float* own) noexcept
{
    start &= mask;
    return start + (std::uint32_t)n <= mask + 1 ? ring + start : own;
}

/** Sample-major vectors to line-major runs of 8 blocks samples, and back. The eight rows
    are spelled out: as a loop the compiler copies them through the stack. */
inline void toRuns (const Float8* samples, float* runs, int stride, int blocks) noexcept
{
    for (int b = 0; b < blocks; ++b)
    {
        Float8 c[8];
        transposeFloat8 (samples + 8 * b, c);
        float* const at = runs + 8 * b;
        storeFloat8 (at, c[0]);
        storeFloat8 (at + stride, c[1]);
        storeFloat8 (at + 2 * stride, c[2]);
        storeFloat8 (at + 3 * stride, c[3]);
        storeFloat8 (at + 4 * stride, c[4]);
        storeFloat8 (at + 5 * stride, c[5]);
        storeFloat8 (at + 6 * stride, c[6]);
        storeFloat8 (at + 7 * stride, c[7]);
    }
}

inline void fromRuns (const float* runs, int stride, Float8* samples, int blocks) noexcept
{
    for (int b = 0; b < blocks; ++b)
    {
        const float* const at = runs + 8 * b;
        Float8 r[8];
        loadFloat8 (r[0], at);
        loadFloat8 (r[1], at + stride);
        loadFloat8 (r[2], at + 2 * stride);
        loadFloat8 (r[3], at + 3 * stride);
        loadFloat8 (r[4], at + 4 * stride);
        loadFloat8 (r[5], at + 5 * stride);
        loadFloat8 (r[6], at + 6 * stride);
        loadFloat8 (r[7], at + 7 * stride);
        transposeFloat8 (r, samples + 8 * b);
    }
}
} // namespace

int ReverbStage::longestRun() const noexcept
{
    // A crossfade that starts in this step still moves its position here, so that step
    // takes the plain path. Every ring read of the segment must reach back further than
    // the segment is long, so that all reads can go before all writes.
    if (crossfading)
        return 0;
    int longest = longRun;
    for (int k = 0; k < numLines; ++k)
        longest = std::min ({ longest, (int)current.lines[k] - 1, current.loopAllPasses[k] });
    for (int i = 0; i < numDiffusers; ++i)
        longest = std::min (longest, current.diffusers[i]);
    return longest;
}

bool ReverbStage::isSettled() const noexcept
{
    // Then a control step only moves the lines and the ducking target.
    return ! crossfading && ! geometryChanged && ! crossfadeRanLastStep && std::equal (std::begin (values), std::end (values), std::begin (targets));
}

RVL_AUDIO_CLONES int ReverbStage::runInRuns (const float* send, const float* key, float* returnLeft, float* returnRight, int length, float& peak) noexcept
{
    // The arithmetic of runSegment, sample for sample, with every ring read and written in
    // runs of consecutive samples. Within a segment nothing couples the lines but the
    // damping recursions, so everything else goes line by line across the segment's
    // samples; only those recursions run sample by sample, all lines in one vector. Control
    // steps inside the segment (when settled) move the lines and the ducking target at the
    // samples where updateControl would have.
    constexpr int most = longRun + 8;
    constexpr int runStride = longRun + 24; // room for a last piece's 16 positions
    const int blocks = (length + 7) / 8, lanes = 8 * blocks;
    const std::uint32_t w0 = writeIndex;
    const Geometry& now = current;
    const float early = values[earlyLevel], g = values[diffuserGain], g2 = values[loopAllPassGain];
    const float late = values[lateLevel] * lateNormalisation, spread = values[width], level = values[outputLevel];
    const float dc = dampingCoefficient, bc = bassCoefficient;
    const int firstStep = stepCounter;
    alignas (32) float scratch[most + 4], loopScratch[most];

    // The control steps inside the segment: pieces of it that end where one begins.
    int ends[longRun / 16 + 2], pieces = 0;
    for (int end = firstStep; end < length; end += 16)
        ends[pieces++] = end;
    ends[pieces++] = length;

    // The input side: the pre-delay is written first, since a reflection may read back a
    // single sample; the diffusers' delays are all longer than the segment.
    float* const pre = preDelayRing.samples();
    const std::uint32_t preMask = preDelayRing.getMask();
    writeRun (pre, preMask, w0 + 1, send, length);

    alignas (32) float earlyLefts[most], earlyRights[most], p[most], earlyScratch[numEarly][most];
    if (early == 0.0f)
    {
        std::fill_n (earlyLefts, lanes, 0.0f);
        std::fill_n (earlyRights, lanes, 0.0f);
    }
    else
    {
        const float* runs[numEarly];
        for (int i = 0; i < numEarly; ++i)
            runs[i] = readSpan (pre, preMask, w0 + 1 - (std::uint32_t)now.early[i], lanes, earlyScratch[i]);
        for (int n = 0; n < lanes; n += 8)
        {
            Float8 l {}, r {};
            for (int i = 0; i < numEarly; ++i)
            {
                Float8 x;
                loadFloat8 (x, runs[i] + n);
                l += x * reflections[i].left;
                r += x * reflections[i].right;
            }
            storeFloat8 (earlyLefts + n, l);
            storeFloat8 (earlyRights + n, r);
        }
    }
    const float* diffused = readSpan (pre, preMask, w0 + 1 - (std::uint32_t)now.preDelay, length, scratch);
    for (int i = 0; i < numDiffusers; ++i)
    {
        float* const ring = diffuserRings[i].samples();
        const std::uint32_t mask = diffuserRings[i].getMask();
        const float* run = readSpan (ring, mask, w0 + 1 - (std::uint32_t)now.diffusers[i], length, loopScratch);
        alignas (32) float v[most];
        float* const into = runTarget (ring, mask, w0 + 1, length, v);
        for (int n = 0; n < length; ++n)
        {
            const float x = diffused[n] + g * run[n];
            into[n] = x;
            p[n] = run[n] - g * x;
        }
        if (into == v)
            writeRun (ring, mask, w0 + 1, v, length);
        diffused = p;
    }

    // Read positions of every line at every sample, as runSegment gives them, line by line
    // in place of its taps, and their extremes over the segment.
    Float8 nowLines, bases[longRun / 16 + 2], steps[longRun / 16 + 2];
    loadFloat8 (nowLines, now.lines);
    loadFloat8 (bases[0], modulation);
    loadFloat8 (steps[0], modulationStep);
    const auto firstMotion = (float)(16 - firstStep);
    Float8 lowest, highest;
    motionAt (bases[0], steps[0], firstMotion, lowest);
    lowest += nowLines;
    highest = lowest;
    for (int piece = 0, from = 0; piece < pieces; from = ends[piece++])
    {
        if (piece > 0)
        {
            Float8 offsets;
            advanceMotion (motionPhasors, (double)values[motion], sampleRate, offsets);
            bases[piece] = bases[piece - 1];
            steps[piece] = steps[piece - 1];
            startMotionStep (bases[piece], steps[piece], offsets);
        }
        // Within a piece a line moves one way only, so its extremes are at the ends.
        const float j0 = piece == 0 ? firstMotion : 0.0f;
        Float8 first, last;
        motionAt (bases[piece], steps[piece], j0, first);
        motionAt (bases[piece], steps[piece], j0 + (float)(ends[piece] - 1 - from), last);
        first += nowLines;
        last += nowLines;
        lowest = first < lowest ? first : lowest;
        lowest = last < lowest ? last : lowest;
        highest = first > highest ? first : highest;
        highest = last > highest ? last : highest;
    }
    storeFloat8 (modulation, bases[pieces - 1]);
    storeFloat8 (modulationStep, steps[pieces - 1]);

    // Each piece writes 16 positions, the next piece's first ones over its own last ones.
    alignas (32) float runs[numLines][runStride];
    const Float8 iota = { 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 5.0f, 6.0f, 7.0f };
    for (int k = 0; k < numLines; ++k)
    {
        float* const run = runs[k];
        const Float8 at = Float8 {} + nowLines[k];
        for (int piece = 0, from = 0; piece < pieces; from = ends[piece++])
        {
            const Float8 base = Float8 {} + bases[piece][k], step = Float8 {} + steps[piece][k];
            const Float8 j = iota + (piece == 0 ? firstMotion : 0.0f);
            Float8 low, high;
            motionAt (base, step, j, low);
            motionAt (base, step, j + 8.0f, high);
            storeFloat8 (run + from, at + low);
            storeFloat8 (run + from + 8, at + high);
        }
        for (int n = length; n < lanes; ++n)
            run[n] = run[length - 1];
    }
    for (int k = 0; k < numLines; ++k)
    {
        // The line's taps, in place of its positions.
        float* const run = runs[k];
        const float* const ring = lineRings[k].samples();
        const std::uint32_t mask = lineRings[k].getMask();
        const auto low = (std::uint32_t)lowest[k], high = (std::uint32_t)highest[k];
        float* const loop = loopAllPassRings[k].samples();
        const std::uint32_t loopMask = loopAllPassRings[k].getMask();
        const float* d = readSpan (loop, loopMask, w0 + 1 - (std::uint32_t)now.loopAllPasses[k], lanes, loopScratch);
        alignas (32) float v[most];
        float* const loopTarget = runTarget (loop, loopMask, w0 + 1, length, v);
        if (high <= low + 1)
        {
            // Sample n at whole delay i reads points n to n + 3 of the run that starts at
            // w0 - 1 - i, oldest first; one sample shorter, the run from one slot later.
            // The loop all-pass follows at once, into the line's all-pass output in place
            // of its positions.
            const float* points = readSpan (ring, mask, w0 - 1 - high, lanes + 4, scratch);
            const Float8 highAt = Float8 {} + (float)high, lowAt = Float8 {} + (float)low;
            // Sample n's tap and all-pass, eight samples from n on.
            auto block = [&] (int n, auto twoDelays, Float8& loopIn) noexcept
            {
                Float8 position, p0, p1, p2, p3;
                loadFloat8 (position, run + n);
                loadFloat8 (p0, points + n);
                loadFloat8 (p1, points + n + 1);
                loadFloat8 (p2, points + n + 2);
                loadFloat8 (p3, points + n + 3);
                if constexpr (decltype (twoDelays)::value)
                {
                    Float8 p4;
                    loadFloat8 (p4, points + n + 4);
                    const auto atHigh = position >= highAt;
                    const Float8 q0 = atHigh ? p0 : p1, q1 = atHigh ? p1 : p2, q2 = atHigh ? p2 : p3, q3 = atHigh ? p3 : p4;
                    p0 = q0, p1 = q1, p2 = q2, p3 = q3;
                    position -= atHigh ? highAt : lowAt;
                }
                else
                {
                    position -= highAt;
                }
                const Float8& f = position;
                // At a fraction of 0 this is p2 itself, as the plain path's check gives.
                const Float8 tap = p2 + f * (0.5f * (p1 - p3) + f * ((p3 - 2.5f * p2 + 2.0f * p1 - 0.5f * p0) + f * (0.5f * (p0 - p3) + 1.5f * (p2 - p1))));
                Float8 delayed;
                loadFloat8 (delayed, d + n);
                loopIn = tap + g2 * delayed;
                storeFloat8 (run + n, delayed - g2 * loopIn);
            };
            auto taps = [&] (auto twoDelays) noexcept
            {
                const int whole = length & ~7;
                for (int n = 0; n < whole; n += 8)
                {
                    Float8 loopIn;
                    block (n, twoDelays, loopIn);
                    storeFloat8 (loopTarget + n, loopIn);
                }
                if (whole < length)
                {
                    Float8 loopIn;
                    block (whole, twoDelays, loopIn);
                    for (int i = 0; whole + i < length; ++i)
                        loopTarget[whole + i] = loopIn[i];
                }
            };
            if (high == low)
                taps (std::false_type {});
            else
                taps (std::true_type {});
        }
        else
        {
            for (int n = 0; n < lanes; ++n)
            {
                const float position = run[n];
                const auto at = (std::uint32_t)position;
                const float frac = position - (float)at;
                const std::uint32_t w = w0 + (std::uint32_t)n + 1;
                const float y0 = ring[(w - at) & mask];
                const float yp = ring[(w - at + 1) & mask], y1 = ring[(w - at - 1) & mask], y2 = ring[(w - at - 2) & mask];
                const float c = y0 + frac * (0.5f * (y1 - yp) + frac * ((yp - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) + frac * (0.5f * (y2 - yp) + 1.5f * (y0 - y1))));
                const float tap = frac == 0.0f ? y0 : c;
                const float x = tap + g2 * d[n];
                if (n < length)
                    loopTarget[n] = x;
                run[n] = d[n] - g2 * x;
            }
        }
        if (loopTarget == v)
            writeRun (loop, loopMask, w0 + 1, v, length);
    }

    // The damping and bass filters, every line at once, two samples a step: the state after
    // the second straight from the one before the first, so that each recursion waits one
    // multiply-add per two samples.
    Float8 lineSamples[most];
    fromRuns (runs[0], runStride, lineSamples, blocks);
    Float8 d1, d2, bf, lg;
    loadFloat8 (d1, damping1);
    loadFloat8 (d2, damping2);
    loadFloat8 (bf, bassFactor);
    loadFloat8 (lg, loopGain);
    {
        const float dcTwice = dc * dc, dcIn = dc * (1.0f - dc), dcNew = 1.0f - dc;
        const float bcTwice = bc * bc, bcIn = bc * (1.0f - bc), bcNew = 1.0f - bc;
        int n = 0;
        for (; n + 1 < length; n += 2)
        {
            const Float8 y0 = lineSamples[n], y1 = lineSamples[n + 1];
            const Float8 first1 = y0 + (d1 - y0) * dc;
            const Float8 first2 = first1 + (d2 - first1) * bc;
            d1 = dcTwice * d1 + (dcIn * y0 + dcNew * y1);
            d2 = bcTwice * d2 + (bcIn * first1 + bcNew * d1);
            lineSamples[n] = (first1 - bf * first2) * lg;
            lineSamples[n + 1] = (d1 - bf * d2) * lg;
        }
        if (n < length)
        {
            const Float8 y = lineSamples[n];
            d1 = y + (d1 - y) * dc;
            d2 = d1 + (d2 - d1) * bc;
            lineSamples[n] = (d1 - bf * d2) * lg;
        }
    }
    for (int n = length; n < lanes; ++n)
        lineSamples[n] = Float8 {};
    storeFloat8 (damping1, d1);
    storeFloat8 (damping2, d2);
    toRuns (lineSamples, runs[0], runStride, blocks);

    // The Householder matrix and the outputs across the samples: the lines' sum and their
    // even and odd alternating sums folded in halves, pairs (k, k + 4), then (k, k + 2).
    alignas (32) float means[most], injections[most], lefts[most], rights[most];
    for (int n = 0; n < length; ++n)
    {
        const float f0 = runs[0][n] + runs[4][n], f1 = runs[1][n] + runs[5][n];
        const float f2 = runs[2][n] + runs[6][n], f3 = runs[3][n] + runs[7][n];
        means[n] = ((f0 + f2) + (f1 + f3)) * 0.25f;
        injections[n] = p[n] * 0.35355338f;
        const float even = f0 - f2, odd = f1 - f3;
        const float left = (even + 0.55f * odd) * late + early * earlyLefts[n];
        const float right = (odd - 0.55f * even) * late + early * earlyRights[n];
        const float mid = (left + right) * 0.5f;
        const float side = (left - right) * spread * 0.5f;
        lefts[n] = mid + side;
        rights[n] = mid - side;
    }
    for (int k = 0; k < numLines; ++k)
    {
        float* const run = runs[k];
        const float sign = (k & 1) == 0 ? 1.0f : -1.0f;
        float* const ring = lineRings[k].samples();
        const std::uint32_t mask = lineRings[k].getMask();
        float* const into = runTarget (ring, mask, w0 + 1, length, run);
        for (int n = 0; n < length; ++n)
            into[n] = run[n] - means[n] + sign * injections[n];
        if (into == run)
            writeRun (ring, mask, w0 + 1, run, length);
    }

    // The output filters, both channels and both filters in one register; beside them the
    // ducking's follower, a recursion of its own that the processor overlaps with theirs.
    // Then ducking and level.
    alignas (32) float gains[most];
    SendDucker duck = ducker;
    int nextStep = firstStep;
    const float clear = values[clearWords];
    auto outputs = [&] (int n, double& l, double& r) noexcept
    {
        l = (double)lefts[n];
        r = (double)rights[n];
        gains[n] = duck.runSample (n, key[n], nextStep, clear, 14.0f);
    };
    runSvfStereoCascadeLaggedFrom (lowCutFilters[0], lowCutFilters[1], highCutFilters[0], highCutFilters[1], outputs, lefts, rights, length);
    ducker = duck;
    Float8 peaks {};
    for (int n = length; n < lanes; ++n)
        lefts[n] = rights[n] = 0.0f;
    for (int n = 0; n < lanes; n += 8)
    {
        Float8 l, r;
        loadFloat8 (l, lefts + n);
        loadFloat8 (r, rights + n);
        const Float8 al = l < 0.0f ? -l : l, ar = r < 0.0f ? -r : r;
        peaks = al > peaks ? al : peaks;
        peaks = ar > peaks ? ar : peaks;
    }
    for (int n = 0; n < length; ++n)
    {
        const float out = gains[n] * level;
        returnLeft[n] += lefts[n] * out;
        returnRight[n] += rights[n] * out;
    }
    for (int k = 0; k < 8; ++k)
        peak = std::max (peak, peaks[k]);

    writeIndex = w0 + (std::uint32_t)length;
    written = std::min (written + (std::uint32_t)length, writtenLimit);
    return length;
}

void ReverbStage::process (const float* send, const float* key, float* returnLeft, float* returnRight, int count) noexcept
{
    if (count <= 0)
        return;

    bool silent = true;
    for (int k = 0; k < count && silent; ++k)
        silent = send[k] == 0.0f;
    if (idle && silent)
    {
        // Nothing to redesign unless the record moved while idle.
        if (geometryChanged || ! std::equal (std::begin (values), std::end (values), std::begin (targets)))
        {
            current = target = computeGeometry();
            geometryChanged = false;
            crossfading = false;
            std::copy (std::begin (targets), std::end (targets), std::begin (values));
            designLoop();
            designFilters();
        }
        return;
    }

    idle = false;
    float peak = 0.0f;
    // A geometry crossfade can start only in a control step (blending from position 0), so
    // the cheaper kernel without blended reads runs up to and including that step.
    int done = 0;
    while (done < count)
    {
        const bool blending = crossfading;
        const int n = blending || ! geometryChanged ? count - done : std::min (count - done, stepCounter + 1);
        const bool fresh = written <= freshLimit;
        auto* l = returnLeft + done;
        auto* r = returnRight + done;
        if (blending)
            fresh ? run<true, true> (send + done, key + done, l, r, n, peak) : run<false, true> (send + done, key + done, l, r, n, peak);
        else
            fresh ? run<true, false> (send + done, key + done, l, r, n, peak) : run<false, false> (send + done, key + done, l, r, n, peak);
        done += n;
    }

    if (! silent || peak >= 1e-6f)
    {
        silentSamples = 0;
    }
    else
    {
        silentSamples += count;
        if (silentSamples > (int)(0.4 * sampleRate))
            clear();
    }
}
} // namespace rvl
