// The echoes and reverbs read their rings in runs of consecutive samples when a block
// allows it, and sample by sample otherwise; a block of one sample is always the plain
// case. So the same signal in blocks of one and in blocks of every other length must give
// the same returns, to rounding: a run that reads the wrong slots for some of its samples
// (a delay that turns within the run, a run across the ring's end) shows as a difference.

#include "dsp/CustomCompressor.h"
#include "dsp/CustomDeEsser.h"
#include "dsp/DelayStage.h"
#include "dsp/ReverbStage.h"
#include "dsp/SimpleEcho.h"
#include "dsp/SimpleReverb.h"
#include "dsp/tests/SignalHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

namespace
{
using namespace rvl;
using namespace rvl::test;

constexpr double fs = 48000.0;
constexpr int total = 4 * 48000;

/** Bursts of noise with gaps, so tails ring out and start again. */
std::vector<float> bursts()
{
    auto x = noise (total, 0.3f, 77);
    for (int k = 0; k < total; ++k)
        if ((k / 12000) % 3 == 2)
            x[(size_t)k] = 0.0f;
    return x;
}

using Stage = std::function<void (const float* in, float* left, float* right, int count)>;

/** Both returns, interleaved, of the whole signal in blocks of the given lengths in turn. */
std::vector<float> render (const Stage& stage, const std::vector<float>& in, std::vector<int> lengths)
{
    const auto longest = (size_t)*std::max_element (lengths.begin(), lengths.end());
    std::vector<float> out ((size_t)(2 * total)), left (longest), right (longest);
    int at = 0;
    for (size_t i = 0; at < total; ++i)
    {
        const int n = std::min (lengths[i % lengths.size()], total - at);
        std::fill (left.begin(), left.end(), 0.0f);
        std::fill (right.begin(), right.end(), 0.0f);
        stage (in.data() + at, left.data(), right.data(), n);
        for (int k = 0; k < n; ++k)
        {
            out[(size_t)(2 * (at + k))] = left[(size_t)k];
            out[(size_t)(2 * (at + k) + 1)] = right[(size_t)k];
        }
        at += n;
    }
    return out;
}

/** The largest difference between two renders relative to the first one's peak, in dB. */
double worstDifferenceDb (const std::vector<float>& a, const std::vector<float>& b)
{
    float peak = 0.0f, worst = 0.0f;
    for (size_t k = 0; k < a.size(); ++k)
    {
        peak = std::max (peak, std::abs (a[k]));
        worst = std::max (worst, std::abs (a[k] - b[k]));
    }
    EXPECT_GT (peak, 1e-3f);
    return toDb ((double)worst / (double)peak);
}

struct Case
{
    const char* name;
    std::function<Stage()> make;
};

/** A stage that takes a change once at sample `at`; the block is split there, so that every
    block length changes at the same sample. */
Stage changingAt (int at, Stage process, std::function<void()> change)
{
    auto count = std::make_shared<int> (0);
    return [count, at, process, change] (const float* in, float* l, float* r, int n)
    {
        const int before = std::clamp (at - *count, 0, n);
        if (before > 0)
            process (in, l, r, before);
        if (*count + before == at)
            change();
        if (n > before)
            process (in + before, l + before, r + before, n - before);
        *count += n;
    };
}

const Case cases[] = {
    { "simple reverb", []
      {
          auto r = std::make_shared<SimpleReverb>();
          r->prepare (fs);
          return Stage ([r] (const float* in, float* l, float* rr, int n)
                        {
                            r->process (in, l, rr, n);
                        });
      } },
    { "simple echo", []
      {
          auto e = std::make_shared<SimpleEcho>();
          e->prepare (fs);
          e->setDelaySeconds (0.02); // shorter than a block, so the long runs read sample by sample
          e->setFeedbackTarget (0.5f);
          e->setBandLimitTarget (0.3f);
          e->setPingPongTarget (0.5f);
          e->reset();
          // A longer delay from the second second on, crossfaded, then steady.
          return changingAt (
              48000, [e] (const float* in, float* l, float* r, int n)
              {
                  e->process (in, in, l, r, n);
              },
              [e]
              {
                  e->setDelaySeconds (0.18);
              });
      } },
    { "custom delay, wobbling and changing time", []
      {
          fx2::DelayState state;
          state.enabled = true;
          state.type = fx2::DelayType::tape;
          state.stereo = 1;
          state.wobblePercent = 100.0;
          state.timeMs = 120.0;
          auto d = std::make_shared<DelayStage>();
          d->prepare (fs, state);
          // A new time from the second second on.
          return changingAt (
              48000, [d] (const float* in, float* l, float* r, int n)
              {
                  d->process (in, in, l, r, n);
              },
              [d, state]
              {
                  auto moved = state;
                  moved.timeMs = 200.0;
                  d->setParameters (moved);
              });
      } },
    { "custom delay, radio, shorter than a block", []
      {
          // Runs across control steps stop where a tap would reach what they write, and a
          // time change waiting for its control step keeps them from starting.
          fx2::DelayState state;
          state.enabled = true;
          state.type = fx2::DelayType::radio;
          state.stereo = 2;
          state.wobblePercent = 60.0;
          state.timeMs = 5.0;
          state.repeatsPercent = 70.0;
          auto d = std::make_shared<DelayStage>();
          d->prepare (fs, state);
          // A new time once the rings are full, inside a control step.
          return changingAt (
              150008, [d] (const float* in, float* l, float* r, int n)
              {
                  d->process (in, in, l, r, n);
              },
              [d, state]
              {
                  auto moved = state;
                  moved.timeMs = 7.0;
                  d->setParameters (moved);
              });
      } },
    { "custom reverb, ducking fully under the voice", []
      {
          // The ducking steps inside a run come at the samples its control steps would.
          fx2::ReverbState state;
          state.enabled = true;
          state.clearWordsPercent = 100.0;
          auto r = std::make_shared<ReverbStage>();
          r->prepare (fs, state);
          return Stage ([r] (const float* in, float* l, float* rr, int n)
                        {
                            r->process (in, in, l, rr, n);
                        });
      } },
    { "custom reverb, a room whose diffusers are shorter than a run", []
      {
          fx2::ReverbState state;
          state.enabled = true;
          state.type = fx2::ReverbType::room;
          state.motionPercent = 100.0;
          auto r = std::make_shared<ReverbStage>();
          r->prepare (fs, state);
          return Stage ([r] (const float* in, float* l, float* rr, int n)
                        {
                            r->process (in, in, l, rr, n);
                        });
      } },
    { "custom reverb, moving lines and a new size", []
      {
          fx2::ReverbState state;
          state.enabled = true;
          state.type = fx2::ReverbType::space;
          state.sizePercent = 150.0;
          state.motionPercent = 100.0;
          auto r = std::make_shared<ReverbStage>();
          r->prepare (fs, state);
          // A size crossfade from the second second on.
          return changingAt (
              48000, [r] (const float* in, float* l, float* rr, int n)
              {
                  r->process (in, in, l, rr, n);
              },
              [r, state]
              {
                  auto moved = state;
                  moved.sizePercent = 80.0;
                  r->setTargets (moved);
              });
      } },
};

/** Each case in blocks of one sample against the same in each list of block lengths. */
template <size_t caseCount>
void expectTheSameInAnyBlockLength (const Case (&table)[caseCount], std::initializer_list<std::vector<int>> lengthLists)
{
    const auto in = bursts();
    for (const auto& c : table)
    {
        SCOPED_TRACE (c.name);
        const auto one = render (c.make(), in, { 1 });
        for (const auto& lengths : lengthLists)
        {
            const auto other = render (c.make(), in, lengths);
            EXPECT_LE (worstDifferenceDb (one, other), -100.0) << "first block length " << lengths[0];
        }
    }
}

TEST (BlockSize, echoesAndReverbsGiveTheSameReturnsInAnyBlockLength)
{
    expectTheSameInAnyBlockLength (cases, { { 256 }, { 64 }, { 17, 3, 128, 255, 1, 40 } });
}

/** The dynamics run their detectors over whole chunks and their gain computers between
    control updates, whatever the block: both ways must give the same output. */
const Case dynamicsCases[] = {
    { "custom compressor, detector low cut, peak detector, new threshold", []
      {
          fx2::CompState state;
          state.enabled = true;
          state.makeupDb = 3.0;
          auto c = std::make_shared<CustomCompressor>();
          c->prepare (fs, state);
          return changingAt (
              48000, [c] (const float* in, float* l, float* r, int n)
              {
                  std::copy (in, in + n, l);
                  c->process (l, n);
                  std::fill (r, r + n, 0.0f);
              },
              [c, state]
              {
                  auto moved = state;
                  moved.thresholdDb = -34.0;
                  moved.blendPercent = 70.0;
                  c->setState (moved);
              });
      } },
    { "custom compressor, RMS detector without a low cut", []
      {
          fx2::CompState state;
          state.enabled = true;
          state.detectorRms = true;
          state.detectorLowCutHz = 20.0;
          state.autoRelease = false;
          auto c = std::make_shared<CustomCompressor>();
          c->prepare (fs, state);
          return Stage ([c] (const float* in, float* l, float* r, int n)
                        {
                            std::copy (in, in + n, l);
                            c->process (l, n);
                            std::fill (r, r + n, 0.0f);
                        });
      } },
    { "custom de-esser, a gliding frequency", []
      {
          fx2::DeEssState state;
          state.enabled = true;
          state.amountDb = 12.0;
          auto d = std::make_shared<CustomDeEsser>();
          d->prepare (fs, state);
          return changingAt (
              96000, [d] (const float* in, float* l, float* r, int n)
              {
                  std::copy (in, in + n, l);
                  d->process (l, n, r);
              },
              [d, state]
              {
                  auto moved = state;
                  moved.frequencyHz = 4500.0;
                  moved.focused = true;
                  d->setState (moved);
              });
      } },
};

TEST (BlockSize, dynamicsGiveTheSameOutputInAnyBlockLength)
{
    expectTheSameInAnyBlockLength (dynamicsCases, { { 256 }, { 4800 }, { 17, 3, 300, 255, 1, 40, 513 } });
}
} // namespace
