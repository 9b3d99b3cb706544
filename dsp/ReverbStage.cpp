// The reverb's parameter mapping: the spaces, a record's geometry and loop design, taking a record.
#include "dsp/ReverbStage.h"

#include <algorithm>
#include <cmath>
#include <complex>

/*  Implementation notes

    Loop gains come from the wanted decay at 1 kHz: a line of L samples (line plus its loop
    all-pass) must lose 60 dB in decay seconds, so its gain is 10^(-3 L / (fs decay)),
    divided by the damping filter's gain at 1 kHz. Each gain is capped at 0.9997 (0.9995
    below 320 Hz through the bass factor) and the feedback matrix is orthogonal, so no decay
    setting can make the tail grow.

*/

namespace rvl
{
namespace
{
constexpr double pi = 3.141592653589793;

// Indexed by reverb type. A level of 0 lets the tank skip its reflection loop.
constexpr float earlyLevels[4] = { 0.75f, 0.0f, 0.3f, 0.0f };

struct Space
{
    // Times in ms at size 100 %.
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
    // 5.1 ms at 48 kHz is 244.8 samples, so 245. The floor of 1 matters to the rings that are read
    // before they are written: a delay of 0 would fetch the slot about to be overwritten.
    return std::max (1, (int)std::lround (ms * 0.001 * fs));
}

std::uint32_t ringSize (double seconds, double fs) noexcept
{
    // The 64 extra samples leave room for rounding, line motion and the cubic read's neighbours at
    // i + 1 and i + 2.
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
    // The order matters: members initialise as declared, and the gain is computed from the
    // coefficient.
    double coefficient = 0.0, gainAt1k = 1.0;

    DampingDesign (double dampingHz, double fs) noexcept
        : coefficient (std::exp (-2.0 * pi * std::min (0.45 * fs, dampingHz) / fs))
        , gainAt1k (onePoleGain (coefficient, 1000.0, fs))
    {
    }

    static double onePoleGain (double d, double hz, double fs) noexcept
    {
        // Magnitude of (1 - d) / (1 - d z^-1) at hz, which is 1 at 0 Hz.
        return (1.0 - d) / std::sqrt (1.0 - 2.0 * d * std::cos (2.0 * pi * hz / fs) + d * d);
    }
};

/** The gain and bass factor of one loop of a given length in samples. */
void designLoopLine (double length, double fs, double decaySeconds, double bassRatio, double decayScale, double n, double& gain,
                     double& bassFactor) noexcept
{
    // Exponent for a decay of one second. 1920 samples at 48 kHz last 0.04 s, so at scale 1 x is
    // -0.12; a 2 s decay gives mid = 10^-0.06 = 0.871, or 1.2 dB lost per pass and 60 dB after 50
    // passes.
    const double x = -3.0 * (length / fs) / decayScale;
    const double mid = std::pow (10.0, x / decaySeconds);
    gain = std::min (std::min (mid, 0.9999) / n, 0.9997);
    // The tank subtracts b times a low-passed copy, so the gain at 0 Hz is gain (1 - b), and
    // solving for low gives b. With x = -0.12, 2 s, n = 1 and bass ratio 0.5, low is 0.759 and b
    // is 0.129. A negative b lengthens the bass.
    const double low = std::pow (10.0, x / (std::max (bassRatio, 0.05) * decaySeconds));
    double b = std::clamp (1.0 - low * n / std::max (mid, 1e-6), -0.06, 0.9);
    // A negative b lifts the bass above gain, so gain (1 - b) is held to 0.9995: at gain 0.98, b =
    // -0.06 becomes about -0.02.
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
    // Must stay the same 320 Hz filter as bassCoefficient in prepare, or the drawn curve departs
    // from the sound.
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
        // The bass filter is fed by the damping filter's output, as in the tank, hence the
        // product.
        const double loop = gain * std::abs (dampingResponse * (1.0 - bassFactor * bassResponse));
        lossPerSecond += -20.0 * std::log10 (std::max (loop, 1e-12)) / (length / fs);
    }
    // An average loss of 30 dB per second reads as 2 s; the floor avoids dividing by zero.
    return 60.0 / std::max (lossPerSecond / 8.0, 1e-6);
}

void ReverbStage::prepare (double fs, const fx2::ReverbState& state)
{
    // Set before setState, which converts times to samples and designs filters with it.
    sampleRate = fs;
    // Holds the pre-delay plus the latest reflection, since both are read from this ring.
    preDelayRing.allocate (ringSize (0.315, fs), 64);
    for (auto& r : diffuserRings)
        r.allocate (ringSize (0.02, fs), 64);
    for (auto& r : lineRings)
        r.allocate (ringSize (0.202, fs), 64);
    for (auto& r : loopAllPassRings)
        r.allocate (ringSize (0.04, fs), 64);

    crossfadeStep = (float)(1.0 / (0.06 * fs));
    // Fraction of the remaining distance covered per 16-sample control step, about 0.011 at 48
    // kHz.
    smoothing = (float)(1.0 - std::exp (-16.0 / (0.03 * fs)));
    bassCoefficient = (float)std::exp (-2.0 * pi * 320.0 / fs);
    ducker.prepare (fs, 0.012, 0.18);
    // Longer than the longest ring's 0.315 s; beyond it the tank stops checking the age of its
    // reads.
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
    // Diffusers stop growing at size 100 %, so the longest, 17.3 ms, fits its 20 ms ring.
    for (int k = 0; k < numDiffusers; ++k)
        g.diffusers[k] = toSamples (space.diffusers[k] * std::min (s, 1.0), sampleRate);
    // Size scales the reflection but not the pre-delay: 5.1 ms at 150 % after 20 ms lands at 27.65
    // ms.
    for (int k = 0; k < numEarly; ++k)
        g.early[k] = toSamples (reflections[k].ms * s + record.preDelayMs, sampleRate);
    return g;
}

// Fills values when a record snaps and targets when it glides. The space's gains are included, so
// a change of type glides them while the delays crossfade.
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

    // Gains follow the blended length during a crossfade: from 1000 to 2000 samples at position
    // 0.25, they are designed for 1250.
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
    // Long decays lose less per pass and build up more, so they are turned down: a mean loss of
    // 0.2 gives about 0.40, one of 0.01 about 0.11.
    lateNormalisation = (float)(0.785 * std::pow (std::max (sumLoss / numLines, 0.0001), 0.42));
}

void ReverbStage::designFilters() noexcept
{
    for (int c = 0; c < 2; ++c)
    {
        // Both channels need equal coefficients because the tank processes them as one pair. Only
        // the coefficients are replaced, so the filter memories carry on through a glide.
        lowCutFilters[c].c = SvfCoefficients::highPass ((double)values[lowCut], sampleRate);
        highCutFilters[c].c = SvfCoefficients::lowPass ((double)values[highCut], sampleRate);
    }
}

void ReverbStage::setState (const fx2::ReverbState& state) noexcept
{
    record = state;
    current = target = computeGeometry();
    geometryChanged = false;
    // Cleared before designLoop, which would otherwise blend the lengths.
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
    // The next control step outside a crossfade compares geometries and starts the blend. Changes
    // made during a crossfade wait for its end, and only the latest record counts.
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
    // Makes the next run begin with a control step, which sees written at 0 and starts the line
    // motion without a ramp.
    stepCounter = 0;
    silentSamples = 0;
    idle = true;
    // An unfinished blend jumps to its end. crossfadeRanLastStep stays set, so the next control
    // step redesigns the loop gains for the final lengths.
    if (crossfading)
    {
        current = target;
        crossfading = false;
    }
}
} // namespace rvl
