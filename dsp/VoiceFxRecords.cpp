#include "dsp/VoiceFxRecords.h"

#include <cmath>

namespace rvl::fx2
{
std::array<EqBand, 6> makeDefaultEqBands() noexcept
{
    return { {
        { 0, 85.0, 0.71, 0.0, true },
        { 2, 160.0, 0.71, 0.0, true },
        { 3, 320.0, 1.0, 0.0, true },
        { 3, 3200.0, 0.8, 0.0, true },
        { 3, 6500.0, 1.6, 0.0, true },
        { 4, 11000.0, 0.71, 0.0, true },
    } };
}

double EqBand::magnitudeSquared (double x) const noexcept
{
    const auto u = x * x;
    const auto a = std::pow (10.0, gainDb / 40.0);
    const auto qq = q * q;
    const auto oneMinusU = (1.0 - u) * (1.0 - u);

    switch (type)
    {
        case 0:
            return (u * u) / (u * u + 1.0);
        case 1:
        {
            const auto u4 = (u * u) * (u * u);
            return u4 / (u4 + 1.0);
        }
        case 2:
            return a * a * ((a - u) * (a - u) + a * u / qq) / ((1.0 - a * u) * (1.0 - a * u) + a * u / qq);
        case 3:
            return (a * a * u / qq + oneMinusU) / (u / (a * a * qq) + oneMinusU);
        case 4:
            return a * a * ((1.0 - a * u) * (1.0 - a * u) + a * u / qq) / ((a - u) * (a - u) + a * u / qq);
        case 5:
            return oneMinusU / (oneMinusU + u / qq);
        case 6:
            return 1.0 / (oneMinusU + u / qq);
        default:
            return 1.0;
    }
}
} // namespace rvl::fx2
