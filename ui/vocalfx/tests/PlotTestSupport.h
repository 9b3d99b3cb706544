#pragma once

#include "dsp/StateVariableSection.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <vector>

namespace rvl::test
{
/** A mouse event on the component at a point, pressed at another (the drag's start). */
inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at, juce::Point<float> pressedAt)
{
    return juce::MouseEvent (juce::Desktop::getInstance().getMainMouseSource(), at, juce::ModifierKeys::leftButtonModifier, 1.0f,
                             0.0f, 0.0f, 0.0f, 0.0f, &c, &c, juce::Time(), pressedAt, juce::Time(), 1, at != pressedAt);
}

inline juce::MouseEvent mouseAt (juce::Component& c, juce::Point<float> at) { return mouseAt (c, at, at); }

/** The points of a path's line segments in order. */
inline std::vector<juce::Point<float>> pathPoints (const juce::Path& path)
{
    std::vector<juce::Point<float>> points;
    for (juce::Path::Iterator i (path); i.next();)
        if (i.elementType == juce::Path::Iterator::startNewSubPath || i.elementType == juce::Path::Iterator::lineTo)
            points.emplace_back (i.x1, i.y1);
    return points;
}

/** RMS in dB of a stretch of samples. */
inline double rmsDb (const float* x, int count)
{
    double sum = 0.0;
    for (int k = 0; k < count; ++k)
        sum += (double)x[k] * (double)x[k];
    return 10.0 * std::log10 (sum / std::max (count, 1) + 1e-30);
}
/** The decay in seconds of one band of an impulse response: the Schroeder curve's fall from
    -5 to -25 dB, times three, through a narrow band-pass at the frequency. */
inline double measuredDecaySeconds (const std::vector<float>& response, double hz, double rate)
{
    const double k = 0.35;
    SvfSection a, b;
    a.c = SvfCoefficients::make (SvfCoefficients::warp (hz, rate), k, 0.0, k, 0.0);
    b.c = a.c;
    std::vector<double> energy (response.size());
    for (size_t i = 0; i < response.size(); ++i)
    {
        const double y = b.process (a.process ((double)response[i]));
        energy[i] = y * y;
    }
    for (size_t i = energy.size() - 1; i > 0; --i)
        energy[i - 1] += energy[i];
    double t5 = -1.0, t25 = -1.0;
    for (size_t i = 0; i < energy.size(); ++i)
    {
        const double db = 10.0 * std::log10 (energy[i] / energy[0] + 1e-30);
        if (t5 < 0.0 && db <= -5.0)
            t5 = (double)i / rate;
        if (t25 < 0.0 && db <= -25.0)
            t25 = (double)i / rate;
    }
    return (t25 - t5) * 3.0;
}
} // namespace rvl::test
