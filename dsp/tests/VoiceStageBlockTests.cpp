// The de-essers, the air stage and the warmth stage work a block in passes (detectors and control updates
// first, then the audio path) while a block of one sample is the plain per-sample case. So
// the same voice in blocks of one and in blocks of other lengths must give the same output
// to rounding: a pass that carries a glide, an envelope or a filter state across a block's
// end the wrong way shows as a difference.

#include "dsp/AirStage.h"
#include "dsp/CustomDeEsser.h"
#include "dsp/SimpleDeEsser.h"
#include "dsp/WarmthStage.h"
#include "dsp/tests/SignalHelpers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <vector>

namespace
{
using namespace rvl;
using namespace rvl::test;

constexpr double fs = 48000.0;
constexpr int total = 3 * 48000;

/** A low tone under bursts of hiss, with gaps: the detectors open, release and go quiet. */
std::vector<float> sibilantBursts()
{
    auto x = sine (180.0, fs, total, 0.2f);
    const auto hiss = noise (total, 0.15f, 4242);
    for (int k = 0; k < total; ++k)
    {
        const int phase = (k / 6000) % 4;
        if (phase == 1)
            x[(size_t)k] += hiss[(size_t)k];
        else if (phase == 3)
            x[(size_t)k] = 0.0f;
    }
    return x;
}

/** In place over count samples; at is where the block starts in the signal. */
using Stage = std::function<void (float* x, int at, int count)>;

std::vector<float> render (const Stage& stage, std::vector<float> x, const std::vector<int>& lengths)
{
    int at = 0;
    for (size_t i = 0; at < total; ++i)
    {
        const int n = std::min (lengths[i % lengths.size()], total - at);
        stage (x.data() + at, at, n);
        at += n;
    }
    return x;
}

/** Splits blocks at the signal's middle, where a case changes its settings. */
template <typename Process, typename Change>
Stage changingHalfway (Process process, Change change)
{
    return [process, change] (float* x, int at, int n) mutable
    {
        const int before = std::clamp (total / 2 - at, 0, n);
        if (before > 0)
            process (x, before);
        if (at + before == total / 2)
            change();
        if (n > before)
            process (x + before, n - before);
    };
}

struct Case
{
    const char* name;
    std::function<Stage()> make;
};

const Case cases[] = {
    { "custom de-esser, shape and frequency moving", []
      {
          auto d = std::make_shared<CustomDeEsser>();
          fx2::DeEssState s;
          s.enabled = true;
          s.sensitivityPercent = 70.0;
          d->prepare (fs, s);
          return changingHalfway ([d] (float* x, int n)
                                  {
                                      std::vector<float> removed ((size_t)n);
                                      d->process (x, n, removed.data());
                                  },
                                  [d, s]() mutable
                                  {
                                      s.focused = true;
                                      s.frequencyHz = 5200.0;
                                      d->setState (s);
                                  });
      } },
    { "simple de-esser", []
      {
          auto d = std::make_shared<SimpleDeEsser>();
          d->prepare (fs);
          d->setAmount (0.7f);
          return Stage ([d] (float* x, int, int n)
                        {
                            std::vector<float> right (x, x + n);
                            d->process (x, right.data(), n);
                            for (int k = 0; k < n; ++k)
                                ASSERT_EQ (x[k], right[(size_t)k]);
                        });
      } },
    { "air with sparkle, settings moving", []
      {
          auto a = std::make_shared<AirStage>();
          fx2::AirState s;
          s.enabled = true;
          s.midAirPercent = s.highAirPercent = s.sparklePercent = 100.0;
          a->prepare (fs, s);
          return changingHalfway ([a] (float* x, int n)
                                  {
                                      a->process (x, n);
                                  },
                                  [a, s]() mutable
                                  {
                                      s.sparklePercent = 40.0;
                                      s.midFrequencyHz = 3500.0;
                                      a->setSettings (s);
                                  });
      } },
    { "warmth, body and focus moving", []
      {
          auto w = std::make_shared<WarmthStage>();
          fx2::WarmthState s;
          s.enabled = true;
          s.warmthPercent = 70.0;
          s.bodyPercent = 40.0;
          w->prepare (fs, s);
          return changingHalfway ([w] (float* x, int n)
                                  {
                                      w->process (x, n);
                                  },
                                  [w, s]() mutable
                                  {
                                      s.bodyPercent = -30.0;
                                      s.focusHz = 1800.0;
                                      w->setTargets (s);
                                  });
      } },
};

TEST (VoiceStageBlocks, everyBlockLengthGivesTheOutputOfSingleSamples)
{
    const auto in = sibilantBursts();
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto single = render (c.make(), in, { 1 });
        const auto mixed = render (c.make(), in, { 256, 7, 100, 1, 33, 64, 255 });
        float peak = 0.0f, worst = 0.0f, changed = 0.0f;
        for (size_t k = 0; k < single.size(); ++k)
        {
            peak = std::max (peak, std::abs (single[k]));
            worst = std::max (worst, std::abs (single[k] - mixed[k]));
            changed = std::max (changed, std::abs (single[k] - in[k]));
        }
        ASSERT_GT (changed, 1e-3f) << "the stage did nothing to the signal";
        EXPECT_LE (toDb ((double)worst / (double)peak), -120.0);
    }
}
} // namespace
