#include "dsp/DelayStage.h"

#include "dsp/CpuDispatch.h"

#include "dsp/FloatLanes.h"
#include "dsp/SvfLaggedCascade.h"

#include <algorithm>
#include <cmath>

/*  Implementation notes

    Both lines share one write index and a count of samples written since the last clear;
    a read older than that count returns 0, so clear() never wipes the rings (a 2 s line at
    192 kHz is half a million floats). Once the count exceeds the ring size no read can
    reach stale content and the per-read check is dropped for the block.

    Every value written to a line passes a soft limit above 0.9 whose ceiling is 1.0, so
    the loop stays bounded at any feedback and with the tape drive.
*/

namespace rvl
{
namespace
{
constexpr double pi = 3.141592653589793;
constexpr std::uint32_t writtenLimit = 1u << 30;
constexpr double noteFactors[7] = { 0.25, 1.0 / 3.0, 0.5, 0.75, 1.0, 1.5, 2.0 };

// Vectors by reference: by value they would change the calling convention with AVX.
[[gnu::always_inline]] inline void limitLineInputs (const Float8& x, Float8& out) noexcept
{
    // limitLineInput lane by lane.
    const Float8 a = (Float8)((Int8)x & 0x7fffffff);
    Float8 y = (a - 0.9f) * 10.0f;
    y = y < -3.0f ? -3.0f - Float8 {} : y;
    y = 3.0f < y ? 3.0f - Float8 {} : y;
    const Float8 limited = 0.9f + 0.1f * (y * (27.0f + y * y) / (27.0f + 9.0f * y * y));
    const Float8 withSign = (Float8)((Int8)limited | ((Int8)x & (int)0x80000000));
    out = a <= 0.9f ? x : withSign;
}

/** A line's wobble j samples after the control step that left it at base, moving by step a
    sample: in closed form, so that a run of any length gives every sample the same value
    without a chain of additions. */
[[gnu::always_inline]] inline float wobbleAt (float base, float step, float j) noexcept { return base + j * step; }
} // namespace

void DelayStage::prepare (double fs, const fx2::DelayState& state)
{
    sampleRate = fs;
    for (auto& line : lines)
        line.allocate ((std::uint32_t)std::ceil (2.025 * fs + 64.0), 64);

    smoothing = (float)(1.0 - std::exp (-16.0 / (0.02 * fs)));
    crossfadeStep = (float)(1.0 / (0.05 * fs));
    ducker.prepare (fs, 0.008, 0.14);
    radioHighCoefficients = SvfCoefficients::highPass (500.0, fs);
    radioLowCoefficients = SvfCoefficients::lowPass (2800.0, fs);
    for (auto& f : filters)
    {
        f.radioHigh.c = radioHighCoefficients;
        f.radioLow.c = radioLowCoefficients;
    }

    setParameters (state);
    snapToTargets();
    clear();
}

void DelayStage::release() noexcept
{
    for (auto& line : lines)
        line.release();
    written = 0;
}

void DelayStage::setParameters (const fx2::DelayState& s) noexcept
{
    record = s;
    const auto character = (float)(s.characterPercent / 100.0);
    targets[feedback] = (float)(s.repeatsPercent / 100.0);
    targets[lowCut] = (float)s.lowCutHz;
    targets[highCut] = (float)s.highCutHz;
    targets[wobbleDepth] = (float)(s.wobblePercent / 100.0);
    targets[width] = (float)(s.widthPercent / 100.0);
    targets[clearWords] = (float)(s.clearWordsPercent / 100.0);
    targets[tapeAmount] = s.type == fx2::DelayType::tape ? character : 0.0f;
    targets[radioAmount] = s.type == fx2::DelayType::radio ? character : 0.0f;
    targets[crossFeed] = s.stereo == 1 ? 1.0f : 0.0f;
    targets[rightInput] = s.stereo == 2 ? 1.0f : 0.0f;
    targets[rightToOutput] = s.stereo != 0 ? 1.0f : 0.0f;
    targets[outputLevel] = (float)returnLevel (s);

    // Every control step compares the delays with the record's, so they are kept.
    double l = 0.0, r = 0.0;
    computeDelayTimesMs (record, l, r);
    recordDelay[0] = (float)(l * 0.001 * sampleRate);
    recordDelay[1] = (float)(r * 0.001 * sampleRate);
}

double delayNoteTimeMs (double tempoBpm, int division) noexcept
{
    double time = 60000.0 / tempoBpm * noteFactors[std::clamp (division, 0, 6)];
    // Bounded so that a nonsensical tempo cannot stall the audio thread.
    for (int i = 0; i < 64 && time > 2000.0; ++i)
        time *= 0.5;
    return time;
}

void DelayStage::computeDelayTimesMs (const fx2::DelayState& s, double& leftMs, double& rightMs) noexcept
{
    const double time = std::clamp (s.followTempo ? delayNoteTimeMs (s.tempoBpm, s.note) : s.timeMs, 5.0, 2000.0);
    leftMs = time;
    rightMs = s.stereo == 2 ? time + 17.0 : time;
}

double DelayStage::returnLevel (const fx2::DelayState& s) noexcept { return s.stereo == 2 ? 0.8 : 1.0; }

void DelayStage::computeDelayTimes (float& left, float& right) const noexcept
{
    left = recordDelay[0];
    right = recordDelay[1];
}

void DelayStage::designToneFilters() noexcept
{
    lowCutCoefficients = SvfCoefficients::highPass ((double)values[lowCut], sampleRate);
    highCutCoefficients = SvfCoefficients::lowPass ((double)values[highCut], sampleRate);
    for (auto& f : filters)
    {
        f.lowCut.c = lowCutCoefficients;
        f.highCut.c = highCutCoefficients;
    }
}

void DelayStage::designSaturation() noexcept
{
    const double a = values[tapeAmount];
    tapeCoefficient = (float)(1.0 - std::exp (-2.0 * pi * std::min (0.4 * sampleRate, 16000.0 - 12500.0 * a) / sampleRate));
    tapeMix = (float)std::min (10.0 * a, 1.0);
    tapeDrive = (float)(3.0 * a + 1.0);
    tapeMakeup = 1.0f / tapeDrive;
}

void DelayStage::snapToTargets() noexcept
{
    computeDelayTimes (delay[0], delay[1]);
    delayTarget[0] = delay[0];
    delayTarget[1] = delay[1];
    crossfading = false;
    crossfadePosition = 0.0f;
    std::copy (std::begin (targets), std::end (targets), std::begin (values));
    designToneFilters();
    designSaturation();
}

void DelayStage::clear() noexcept
{
    writeIndex = 0;
    written = 0;
    for (auto& f : filters)
    {
        f.lowCut.clearMemories();
        f.highCut.clearMemories();
        f.radioHigh.clearMemories();
        f.radioLow.clearMemories();
        f.tapeState = 0.0f;
    }
    ducker.reset();
    // The wobble of line i: 5.3 Hz and 0.63 Hz from phase i / 4, stepped per control step.
    for (int i = 0; i < 2; ++i)
    {
        wobblePhasors[i][0].start (i / 4.0, 5.3 * 16.0 / sampleRate);
        wobblePhasors[i][1].start (i / 4.0, 0.63 * 16.0 / sampleRate);
    }
    stepCounter = 0;
    silentSamples = 0;
    idle = true;
    if (crossfading)
    {
        delay[0] = delayTarget[0];
        delay[1] = delayTarget[1];
        crossfading = false;
    }
}

[[gnu::always_inline]] inline void DelayStage::stepWobble() noexcept
{
    for (int i = 0; i < 2; ++i)
    {
        const double fast = wobblePhasors[i][0].advance(), slow = wobblePhasors[i][1].advance();
        float offset = 0.0f;
        if (values[wobbleDepth] != 0.0f)
            offset = (float)(((fast + 1.0) * 0.00012 + (slow + 1.0) * 0.0012) * (double)values[wobbleDepth] * sampleRate);
        // From where the last step's glide arrives, 16 samples on.
        wobbleOffset[i] = wobbleAt (wobbleOffset[i], wobbleStep[i], 16.0f);
        wobbleStep[i] = (offset - wobbleOffset[i]) / 16.0f;
        if (written == 0 || (offset == 0.0f && std::abs (wobbleOffset[i]) < 0.001f))
        {
            wobbleOffset[i] = offset;
            wobbleStep[i] = 0.0f;
        }
    }
}

RVL_AUDIO_CLONES void DelayStage::updateControl() noexcept
{
    if (! crossfading)
    {
        float left = 0.0f, right = 0.0f;
        computeDelayTimes (left, right);
        if (left != delay[0] || right != delay[1])
        {
            delayTarget[0] = left;
            delayTarget[1] = right;
            crossfading = true;
            crossfadePosition = 0.0f;
        }
    }

    bool toneMoved = false, tapeMoved = false;
    for (int i = 0; i < numParameters; ++i)
    {
        auto& v = values[i];
        const float t = targets[i];
        if (v == t)
            continue;
        v += (t - v) * smoothing;
        if (std::abs (v - t) <= 0.0001f * std::abs (t) + 0.00001f)
            v = t;
        toneMoved = toneMoved || i == lowCut || i == highCut;
        tapeMoved = tapeMoved || i == tapeAmount;
    }
    if (toneMoved)
        designToneFilters();
    if (tapeMoved)
        designSaturation();

    stepWobble();
    ducker.updateTarget (values[clearWords], 18.0f);
}

template <bool checkAge>
[[gnu::always_inline]] inline float DelayStage::readTap (int line, float d) const noexcept
{
    const auto n = (std::uint32_t)d;
    const float f = d - (float)n;
    const auto& ring = lines[line];
    auto at = [&] (std::uint32_t age) noexcept
    {
        if (checkAge && age >= written)
            return 0.0f;
        return const_cast<DelayRing&> (ring).at (writeIndex - age);
    };
    const float y0 = at (n);
    if (f == 0.0f)
        return y0;
    const float yp = at (n - 1), y1 = at (n + 1), y2 = at (n + 2);
    return y0 + f * (0.5f * (y1 - yp) + f * ((yp - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) + f * (0.5f * (y2 - yp) + 1.5f * (y0 - y1))));
}

RVL_AUDIO_CLONES void DelayStage::readSteadyTaps (int line, std::uint32_t firstIndex, float* taps, int count) noexcept
{
    // The taps of one line over a segment without a crossfade, as readTap gives them: the
    // wobble moves the delay linearly, so when its whole part holds, the four points of
    // sample k are points k to k + 3 of one run, oldest first.
    constexpr int most = 16;
    float positions[most] {};
    const auto firstWobble = (float)(16 - stepCounter); // samples since the control step
    for (int k = 0; k < count; ++k)
        positions[k] = delay[line] + wobbleAt (wobbleOffset[line], wobbleStep[line], firstWobble + (float)k);
    const float* const data = lines[line].samples();
    const std::uint32_t mask = lines[line].getMask();
    const auto n = (std::uint32_t)positions[0];
    if (n != (std::uint32_t)positions[count - 1])
    {
        for (int k = 0; k < count; ++k)
        {
            writeIndex = firstIndex + (std::uint32_t)k + 1;
            taps[k] = readTap<false> (line, positions[k]);
        }
        return;
    }
    for (int k = count; k < most; ++k)
        positions[k] = positions[count - 1];
    float points[most + 3], result[most];
    const std::uint32_t start = (firstIndex - 1 - n) & mask;
    if (start + most + 3 <= mask + 1)
        std::copy (data + start, data + start + most + 3, points);
    else
        for (int j = 0; j < most + 3; ++j)
            points[j] = data[(start + (std::uint32_t)j) & mask];
    for (int k = 0; k < most; k += 8)
    {
        Float8 position, y0, c;
        loadFloat8 (position, positions + k);
        loadFloat8 (y0, points + k + 2);
        const Float8 f = position - (float)n;
        cubicFromRun (points + k, f, c);
        storeFloat8 (result + k, f == 0.0f ? y0 : c);
    }
    copyFloats (result, count, taps);
}

template <bool checkAge>
void DelayStage::run (const float* input, const float* key, float* returnLeft, float* returnRight, int count, float& peak) noexcept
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
        if constexpr (! checkAge)
            if (const int length = longRunLength (count - n); length > 0)
                done = runLong (input + n, key + n, returnLeft + n, returnRight + n, length, peak);
        if (done == 0)
            done = runSegment<checkAge> (input + n, key + n, returnLeft + n, returnRight + n, std::min (count - n, stepCounter), peak);
        // The control steps the run went through, and how far the next one is.
        int next = stepCounter;
        while (next < done)
            next += 16;
        stepCounter = next - done;
        n += done;
    }
}

template <int most, typename Ducking>
[[gnu::always_inline]] inline void DelayStage::shapeAndWrite (const float* input, float* returnLeft, float* returnRight, float* leftTaps,
                                                              float* rightTaps, const float* gains, Ducking&& ducking,
                                                              std::uint32_t firstIndex, int count, float& peak) noexcept
{
    // leftTaps, rightTaps and gains are 0 from count up to the next multiple of 8; ducking (k)
    // fills gains[k] for the samples the caller left to it, in the tone filters' loop.
    const float radio = values[radioAmount], tape = values[tapeAmount];
    const float cross = values[crossFeed], feedbackGain = values[feedback], right = values[rightInput];
    const float toOutput = values[rightToOutput], spread = values[width], level = values[outputLevel];
    float tapeStates[2] = { filters[0].tapeState, filters[1].tapeState };

    // The tone of the repeats: the low cut then the high cut of both lines in one register,
    // then the radio band the same way, then the tape, each over the whole segment.
    auto tone = [leftTaps, rightTaps, &ducking] (int k, double& l, double& r) noexcept
    {
        l = (double)leftTaps[k];
        r = (double)rightTaps[k];
        ducking (k);
    };
    runSvfStereoCascadeLaggedFrom (filters[0].lowCut, filters[1].lowCut, filters[0].highCut, filters[1].highCut, tone, leftTaps, rightTaps, count);
    if (radio > 0.0f)
    {
        float radioLeft[most], radioRight[most];
        std::copy_n (leftTaps, count, radioLeft);
        std::copy_n (rightTaps, count, radioRight);
        runSvfStereoCascadeLagged (filters[0].radioHigh, filters[1].radioHigh, filters[0].radioLow, filters[1].radioLow, radioLeft, radioRight, count);
        for (int k = 0; k < count; ++k)
        {
            leftTaps[k] += (radioLeft[k] - leftTaps[k]) * radio;
            rightTaps[k] += (radioRight[k] - rightTaps[k]) * radio;
        }
    }
    const int lanes = (count + 7) & ~7;
    if (tape > 0.0f)
    {
        // Both lines' one-pole in one register (lane 0 left, lane 1 right), sample by
        // sample; then the saturation and the mix, which depend on no earlier sample, eight
        // samples of a line at a time.
        const float coefficient = tapeCoefficient, drive = tapeDrive, makeup = tapeMakeup, mix = tapeMix;
        alignas (32) float held[2][most];
        Float4 state { tapeStates[0], tapeStates[1], 0.0f, 0.0f };
        // Two samples a step: the state after the second straight from the one before the
        // first, so that the recursion waits one multiply-add per two samples.
        const float keep = 1.0f - coefficient, keepTwice = keep * keep, firstIntoSecond = keep * coefficient;
        int k = 0;
        for (; k + 1 < count; k += 2)
        {
            const Float4 t0 { leftTaps[k], rightTaps[k], 0.0f, 0.0f }, t1 { leftTaps[k + 1], rightTaps[k + 1], 0.0f, 0.0f };
            const Float4 between = state + (t0 - state) * coefficient;
            state = keepTwice * state + (firstIntoSecond * t0 + coefficient * t1);
            held[0][k] = between[0];
            held[1][k] = between[1];
            held[0][k + 1] = state[0];
            held[1][k + 1] = state[1];
        }
        if (k < count)
        {
            const Float4 t { leftTaps[k], rightTaps[k], 0.0f, 0.0f };
            state += (t - state) * coefficient;
            held[0][k] = state[0];
            held[1][k] = state[1];
        }
        tapeStates[0] = state[0];
        tapeStates[1] = state[1];
        float* const taps[2] = { leftTaps, rightTaps };
        for (int i = 0; i < 2; ++i)
        {
            std::fill (held[i] + count, held[i] + lanes, 0.0f);
            for (int j = 0; j < lanes; j += 8)
            {
                Float8 t, y;
                loadFloat8 (t, taps[i] + j);
                loadFloat8 (y, held[i] + j);
                y *= drive;
                y = y < -3.0f ? -3.0f - Float8 {} : y;
                y = 3.0f < y ? 3.0f - Float8 {} : y;
                const Float8 clipped = y * (27.0f + y * y) / (27.0f + 9.0f * y * y);
                storeFloat8 (taps[i] + j, t + (clipped * makeup - t) * mix);
            }
        }
    }

    // The line inputs and the returns, eight samples at a time: nothing here depends on
    // an earlier sample. A count of whole vectors works on the input, the returns and the
    // rings in place; otherwise on copies padded to a multiple of 8.
    const bool whole = lanes == count;
    float paddedInput[most], paddedLeft[most], paddedRight[most], leftLine[most], rightLine[most];
    const float* x = input;
    float* outLeft = returnLeft;
    float* outRight = returnRight;
    if (! whole)
    {
        copyFloats (input, count, paddedInput);
        std::fill (paddedInput + count, paddedInput + lanes, 0.0f);
        copyFloats (returnLeft, count, paddedLeft);
        copyFloats (returnRight, count, paddedRight);
        x = paddedInput;
        outLeft = paddedLeft;
        outRight = paddedRight;
    }
    float* const lineData[2] = { lines[0].samples(), lines[1].samples() };
    float* const lineCopies[2] = { leftLine, rightLine };
    float* lineIn[2];
    for (int i = 0; i < 2; ++i)
    {
        const std::uint32_t mask = lines[i].getMask();
        const std::uint32_t start = (firstIndex + 1) & mask;
        lineIn[i] = whole && start + (std::uint32_t)count <= mask + 1 ? lineData[i] + start : lineCopies[i];
    }
    Float8 loudest {};
    for (int k = 0; k < lanes; k += 8)
    {
        Float8 tL, tR, in, g, oL, oR;
        loadFloat8 (tL, leftTaps + k);
        loadFloat8 (tR, rightTaps + k);
        loadFloat8 (in, x + k);
        loadFloat8 (g, gains + k);
        loadFloat8 (oL, outLeft + k);
        loadFloat8 (oR, outRight + k);
        Float8 l, r;
        limitLineInputs (((1.0f - cross) * tL + cross * tR) * feedbackGain + in, l);
        limitLineInputs ((right * tR + cross * tL) * feedbackGain + right * in, r);
        storeFloat8 (lineIn[0] + k, l);
        storeFloat8 (lineIn[1] + k, r);
        const Float8 absL = (Float8)((Int8)l & 0x7fffffff), absR = (Float8)((Int8)r & 0x7fffffff);
        const Float8 louder = absL < absR ? absR : absL;
        loudest = loudest < louder ? louder : loudest;

        const Float8 v = tL + (tR - tL) * toOutput;
        const Float8 side = (tL - v) * spread * 0.5f;
        const Float8 mid = (tL + v) * 0.5f;
        const Float8 out = g * level;
        storeFloat8 (outLeft + k, oL + (mid + side) * out);
        storeFloat8 (outRight + k, oR + (mid - side) * out);
    }
    if (! whole)
    {
        copyFloats (paddedLeft, count, returnLeft);
        copyFloats (paddedRight, count, returnRight);
    }
    // Padding lanes hold no line input: their taps and input are 0, so they add nothing.
    for (int i = 0; i < 8; ++i)
        peak = std::max (peak, loudest[i]);

    for (int i = 0; i < 2; ++i)
    {
        if (lineIn[i] != lineCopies[i])
            continue;
        const std::uint32_t mask = lines[i].getMask();
        const std::uint32_t start = (firstIndex + 1) & mask;
        if (start + (std::uint32_t)count <= mask + 1)
            copyFloats (lineIn[i], count, lineData[i] + start);
        else
            for (int k = 0; k < count; ++k)
                lineData[i][(start + (std::uint32_t)k) & mask] = lineIn[i][k];
    }

    filters[0].tapeState = tapeStates[0];
    filters[1].tapeState = tapeStates[1];
}

template <bool checkAge>
RVL_AUDIO_CLONES int DelayStage::runSegment (const float* input, const float* key, float* returnLeft, float* returnRight, int count, float& peak) noexcept
{
    // Three passes, each a loop whose samples the processor can overlap: the taps, the
    // tone of the repeats, then the line inputs and the returns. A tap is at least 5 ms
    // old, longer than a segment, so no tap reads what this segment writes.
    constexpr int most = 16;
    count = std::min (count, most);
    const std::uint32_t firstIndex = writeIndex;
    float gains[most] {}, leftTaps[most] {}, rightTaps[most] {};
    const bool steady = ! checkAge && ! crossfading;
    if (steady)
    {
        SendDucker d = ducker; // in a local, which the stores to gains cannot alias
        for (int k = 0; k < count; ++k)
        {
            d.follow (key[k]);
            d.advance();
            gains[k] = d.gain;
        }
        ducker = d;
        written = std::min (written + (std::uint32_t)count, writtenLimit);
        readSteadyTaps (0, firstIndex, leftTaps, count);
        readSteadyTaps (1, firstIndex, rightTaps, count);
        writeIndex = firstIndex + (std::uint32_t)count;
    }
    const auto firstWobble = (float)(16 - stepCounter);
    for (int k = 0; k < count && ! steady; ++k)
    {
        ducker.follow (key[k]);
        ++writeIndex;
        ducker.advance();
        gains[k] = ducker.gain;
        written = std::min (written + 1, writtenLimit);

        float taps[2];
        for (int i = 0; i < 2; ++i)
        {
            const float wobble = wobbleAt (wobbleOffset[i], wobbleStep[i], firstWobble + (float)k);
            float tap = readTap<checkAge> (i, delay[i] + wobble);
            if (crossfading && delayTarget[i] != delay[i])
                tap += (readTap<checkAge> (i, delayTarget[i] + wobble) - tap) * crossfadePosition;
            taps[i] = tap;
        }
        leftTaps[k] = taps[0];
        rightTaps[k] = taps[1];

        if (crossfading)
        {
            crossfadePosition += crossfadeStep;
            if (crossfadePosition >= 1.0f)
            {
                delay[0] = delayTarget[0];
                delay[1] = delayTarget[1];
                crossfading = false;
            }
        }
    }

    shapeAndWrite<most> (
        input, returnLeft, returnRight, leftTaps, rightTaps, gains, [] (int) noexcept {}, firstIndex, count, peak);
    return count;
}

int DelayStage::longRunLength (int count) const noexcept
{
    // Settled, a control step only moves the wobble and the ducking target, so a run may go
    // on across steps with the tone filters as they are. Every tap of the run must reach
    // back past what the run writes: the wobble only lengthens the delays, and three
    // samples cover the interpolation's newer point and rounding.
    // A new time still waiting for its control step would start a crossfade inside the run.
    if (crossfading || delay[0] != recordDelay[0] || delay[1] != recordDelay[1]
        || ! std::equal (std::begin (values), std::end (values), std::begin (targets)) || values[wobbleDepth] < 0.0f)
        return 0;
    const int length = std::min ({ count, longRun, (int)std::min (delay[0], delay[1]) - 3 });
    return length > 16 ? length : 0;
}

RVL_AUDIO_CLONES void DelayStage::readLongTaps (int line, std::uint32_t firstIndex, const float* positions, float* taps, int length) noexcept
{
    // readTap over a run, as readSteadyTaps does it: while the whole part of the delay holds,
    // the four points of sample k are points k to k + 3 of one run of the ring, oldest first.
    // Where the wobble crosses one whole sample within the run, each sample takes its
    // points from the run of its own whole part, one slot apart.
    const int lanes = (length + 7) & ~7;
    float low = positions[0], high = positions[0];
    for (int k = 1; k < length; ++k)
    {
        low = std::min (low, positions[k]);
        high = std::max (high, positions[k]);
    }
    const auto lowAt = (std::uint32_t)low, highAt = (std::uint32_t)high;
    if (highAt > lowAt + 1)
    {
        const std::uint32_t saved = writeIndex;
        for (int k = 0; k < length; ++k)
        {
            writeIndex = firstIndex + (std::uint32_t)k + 1;
            taps[k] = readTap<false> (line, positions[k]);
        }
        writeIndex = saved;
        return;
    }
    const float* const data = lines[line].samples();
    const std::uint32_t mask = lines[line].getMask();
    // The ring itself where the points do not cross its end.
    alignas (32) float copied[longRun + 8];
    const std::uint32_t start = (firstIndex - 1 - highAt) & mask;
    const int needed = lanes + 4;
    const float* points = data + start;
    if (start + (std::uint32_t)needed > mask + 1)
    {
        for (int j = 0; j < needed; ++j)
            copied[j] = data[(start + (std::uint32_t)j) & mask];
        points = copied;
    }
    const Float8 highLanes = Float8 {} + (float)highAt, lowLanes = Float8 {} + (float)lowAt;
    for (int k = 0; k < lanes; k += 8)
    {
        Float8 position, p0, p1, p2, p3, p4;
        loadFloat8 (position, positions + k);
        loadFloat8 (p0, points + k);
        loadFloat8 (p1, points + k + 1);
        loadFloat8 (p2, points + k + 2);
        loadFloat8 (p3, points + k + 3);
        loadFloat8 (p4, points + k + 4);
        // At the longer whole delay the run starts one slot earlier.
        const auto atHigh = position >= highLanes;
        const Float8 q0 = atHigh ? p0 : p1, q1 = atHigh ? p1 : p2, q2 = atHigh ? p2 : p3, q3 = atHigh ? p3 : p4;
        const Float8 f = position - (atHigh ? highLanes : lowLanes);
        const Float8 c = q2 + f * (0.5f * (q1 - q3) + f * ((q3 - 2.5f * q2 + 2.0f * q1 - 0.5f * q0) + f * (0.5f * (q0 - q3) + 1.5f * (q2 - q1))));
        storeFloat8 (taps + k, f == 0.0f ? q2 : c);
    }
}

RVL_AUDIO_CLONES int DelayStage::runLong (const float* input, const float* key, float* returnLeft, float* returnRight, int length, float& peak) noexcept
{
    // runSegment's arithmetic over several control steps at once; the steps inside the run
    // (updateControl, which settled moves only the wobble and the ducking target) come at
    // the samples where they would have. No tap reads what the run writes (longRunLength).
    const std::uint32_t firstIndex = writeIndex;
    const std::uint32_t written0 = written;
    const int lanes = (length + 7) & ~7;
    alignas (32) float gains[longRun], leftTaps[longRun], rightTaps[longRun];
    alignas (32) float positions[2][longRun];
    const int firstStep = stepCounter;
    for (int n = 0, end = firstStep; n < length; end += 16)
    {
        if (n > 0)
        {
            // updateControl as it goes when settled: no time, glide or design moves. The
            // ducking's steps come in the tone filters' loop, at the same samples.
            written = std::min (written0 + (std::uint32_t)n, writtenLimit);
            stepWobble();
        }
        const int to = std::min (end, length);
        const auto j0 = (float)(n == 0 ? 16 - firstStep : -n);
        for (int i = 0; i < 2; ++i)
        {
            const float at = delay[i], base = wobbleOffset[i], step = wobbleStep[i];
            for (int k = n; k < to; ++k)
                positions[i][k] = at + wobbleAt (base, step, j0 + (float)k);
        }
        n = to;
    }
    written = std::min (written0 + (std::uint32_t)length, writtenLimit);
    for (int i = 0; i < 2; ++i)
        std::fill (positions[i] + length, positions[i] + lanes, positions[i][length - 1]);
    readLongTaps (0, firstIndex, positions[0], leftTaps, length);
    readLongTaps (1, firstIndex, positions[1], rightTaps, length);
    writeIndex = firstIndex + (std::uint32_t)length;
    std::fill (gains + length, gains + lanes, 0.0f);
    std::fill (leftTaps + length, leftTaps + lanes, 0.0f);
    std::fill (rightTaps + length, rightTaps + lanes, 0.0f);

    // The ducking's follower, a recursion of its own, beside the tone filters' (in a local,
    // which the stores to gains cannot alias).
    SendDucker d = ducker;
    int nextStep = firstStep;
    const float clear = values[clearWords];
    auto ducking = [&d, &nextStep, clear, key, &gains] (int k) noexcept
    {
        gains[k] = d.runSample (k, key[k], nextStep, clear, 18.0f);
    };
    shapeAndWrite<longRun> (input, returnLeft, returnRight, leftTaps, rightTaps, gains, ducking, firstIndex, length, peak);
    ducker = d;
    return length;
}

void DelayStage::process (const float* input, const float* key, float* returnLeft, float* returnRight, int count) noexcept
{
    if (count <= 0)
        return;

    bool silent = true;
    for (int k = 0; k < count && silent; ++k)
        silent = input[k] == 0.0f;
    if (idle && silent)
    {
        snapToTargets();
        return;
    }

    idle = false;
    float peak = 0.0f;
    if (written >= lines[0].size())
        run<false> (input, key, returnLeft, returnRight, count, peak);
    else
        run<true> (input, key, returnLeft, returnRight, count, peak);

    // Only an unbroken silence counts: a repeat still travelling between the lines shows
    // no line input for up to one delay, and must not be cut off.
    if (! silent || peak >= 1e-6f)
    {
        silentSamples = 0;
    }
    else
    {
        silentSamples += count;
        if (silentSamples > (int)std::max (delay[0], delay[1]) + (int)(0.01 * sampleRate))
            clear();
    }
}
} // namespace rvl
