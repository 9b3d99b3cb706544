/*
 * Supplies the fallback EQ bands and evaluates a band's power response from closed formulas in the
 * squared frequency ratio, without designing a filter. The result ignores the band's frequency and
 * enabled flag, so the caller has to handle both.
 */
#include "dsp/VoiceFxRecords.h"

#include <cmath>

namespace rvl::fx2
{
std::array<EqBand, 6> makeDefaultEqBands() noexcept
{
    return { {
        { EqBandType::lowCut12, 85.0, 0.71, 0.0, true },
        { EqBandType::lowShelf, 160.0, 0.71, 0.0, true },
        { EqBandType::bell, 320.0, 1.0, 0.0, true },
        { EqBandType::bell, 3200.0, 0.8, 0.0, true },
        { EqBandType::bell, 6500.0, 1.6, 0.0, true },
        { EqBandType::highShelf, 11000.0, 0.71, 0.0, true },
    } };
}

double EqBand::magnitudeSquared (double x) const noexcept
{
    const auto u = x * x;
    // This is the square root of the linear amplitude gain, so a shelf's plateau and a bell's peak
    // reach a^4 in power: about 3.98 for +6 dB.
    const auto a = std::pow (10.0, gainDb / 40.0);
    const auto qq = q * q;
    const auto oneMinusU = (1.0 - u) * (1.0 - u);

    switch (type)
    {
        case EqBandType::lowCut12:
            // Both low cuts ignore q and give 0.5, about -3 dB, at x = 1.
            return (u * u) / (u * u + 1.0);
        case EqBandType::lowCut24:
        {
            const auto u4 = (u * u) * (u * u);
            return u4 / (u4 + 1.0);
        }
        case EqBandType::lowShelf:
            return a * a * ((a - u) * (a - u) + a * u / qq) / ((1.0 - a * u) * (1.0 - a * u) + a * u / qq);
        case EqBandType::bell:
            return (a * a * u / qq + oneMinusU) / (u / (a * a * qq) + oneMinusU);
        case EqBandType::highShelf:
            return a * a * ((1.0 - a * u) * (1.0 - a * u) + a * u / qq) / ((a - u) * (a - u) + a * u / qq);
        case EqBandType::notch:
            // Exactly 0 at x = 1, so a caller converting to dB must allow for a zero.
            return oneMinusU / (oneMinusU + u / qq);
        case EqBandType::highCut:
            // At x = 1 this equals q * q, so a q above 1 makes a resonant peak.
            return 1.0 / (oneMinusU + u / qq);
        default:
            return 1.0;
    }
}
} // namespace rvl::fx2
