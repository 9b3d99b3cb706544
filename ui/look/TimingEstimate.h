#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** How late the user hears their voice and how late it reaches the Stream, as the device
    and the plug-ins report it (nothing is measured). Milliseconds. */
struct TimingEstimate
{
    bool running = false;
    double inputMs = 0.0, outputMs = 0.0;
    double processingMs = 0.0; // the Voice plug-in chain
    double headphoneMs = 0.0; // plug-in delay heard in the headphones
    double streamMs = 0.0; // the Stream plug-in chain plus 1 ms

    double youHearMs() const noexcept { return inputMs + headphoneMs + outputMs; }
    double streamTotalMs() const noexcept { return inputMs + processingMs + streamMs; }

    /** The latency label: "Latency: audio off", or "You hear ≈ N ms" and, wide, the Stream. */
    juce::String describe (bool wide) const;
};

/** Milliseconds of a sample count; a rate of 0 counts as 1 Hz. */
double samplesToMs (double samples, double sampleRate) noexcept;

/** Nearest whole number, a half to the even neighbour. */
long long roundHalfToEven (double value) noexcept;
} // namespace rvl
