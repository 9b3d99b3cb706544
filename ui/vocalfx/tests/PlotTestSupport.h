#pragma once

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
} // namespace rvl::test
