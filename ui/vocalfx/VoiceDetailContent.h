#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace rvl
{
/** A plain component whose owner paints it. [message thread] */
class VoiceDetailContent : public juce::Component
{
public:
    std::function<void (juce::Graphics&)> paintCallback;

    void paint (juce::Graphics& g) override
    {
        if (paintCallback)
            paintCallback (g);
    }
};
} // namespace rvl
