/*
 * Converts sample counts to milliseconds and words the latency label, rounding each total once
 * after its parts are summed.
 */
#include "ui/look/TimingEstimate.h"

#include "ui/look/Translation.h"

#include <cmath>

namespace rvl
{
long long roundHalfToEven (double value) noexcept
{
    // Infinity and NaN have no integer value, so they become 0 before the cast.
    if (! std::isfinite (value))
        return 0;
    const double floor = std::floor (value);
    const double diff = value - floor;
    auto n = (long long)floor;
    // A tie moves up only from an odd floor: 2.5 stays 2, 3.5 becomes 4, and -2.5 (floor -3)
    // becomes -2.
    if (diff > 0.5 || (diff == 0.5 && (n % 2) != 0))
        ++n;
    return n;
}

double samplesToMs (double samples, double sampleRate) noexcept
{
    return samples * 1000.0 / std::max (1.0, sampleRate);
}

juce::String TimingEstimate::describe (bool wide) const
{
    if (! running)
        return "Latency: audio off";
    const juce::String approx (juce::CharPointer_UTF8 ("\xe2\x89\x88 "));
    auto text = trWith ("You hear {time}", { { "time", approx + juce::String (roundHalfToEven (youHearMs())) + " ms" } });
    if (wide)
        text << juce::String (juce::CharPointer_UTF8 ("  \xc2\xb7  Stream ")) << approx
             << juce::String (roundHalfToEven (streamTotalMs())) << " ms";
    return text;
}
} // namespace rvl
