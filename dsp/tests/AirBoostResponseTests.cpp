/*
 * Compares the gain that airBoostDb predicts with the gain AirStage really applies to a sine, at
 * two sample rates and six frequencies. Each pair gets a fresh stage, so nothing carries over
 * between them.
 */
#include "dsp/AirStage.h"
#include "dsp/tests/SignalHelpers.h"

#include <gtest/gtest.h>

namespace rvl
{
TEST (AirBoostResponse, theBoostHelperIsTheStagesSteadyResponseAtEveryRate)
{
    // Sparkle and the S guard off: a steady sine opens the boosts fully, so the stage's gain
    // is its bell and shelf alone.
    fx2::AirState s;
    s.midAirPercent = 70;
    s.highAirPercent = 90;
    s.sparklePercent = 0;
    s.sGuardPercent = 0;
    s.midFrequencyHz = 6000;
    s.highFrequencyHz = 12000;
    s.enabled = true;
    for (const double rate : { 44100.0, 96000.0 })
        for (const double hz : { 1200.0, 4000.0, 6000.0, 9000.0, 12000.0, 18000.0 })
        {
            AirStage stage;
            stage.prepare (rate, s);
            // Only the last 0.2 s is measured, after the boosts have opened: at 44.1 kHz, samples
            // 13230 to 22050.
            const int total = (int)(0.5 * rate), settled = (int)(0.3 * rate);
            auto x = test::sine (hz, rate, total);
            const auto in = x;
            for (int pos = 0; pos < total; pos += 256)
                stage.process (x.data() + pos, std::min (256, total - pos));
            const double measured = test::toDb (test::rms (x.data() + settled, total - settled) / test::rms (in.data() + settled, total - settled));
            // The percentages become peak gains here: 0.12 * 70 = 8.4 dB and 0.18 * 90 = 16.2 dB.
            const double predicted = airBoostDb (s.midFrequencyHz, s.highFrequencyHz, 0.12 * s.midAirPercent, 0.18 * s.highAirPercent, hz, rate);
            EXPECT_NEAR (measured, predicted, 0.3) << hz << " Hz at " << rate;
        }
}
} // namespace rvl
