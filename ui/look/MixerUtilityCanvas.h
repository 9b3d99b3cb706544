#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace rvl
{
/** A component that paints through a function (the main window's section cards). */
class MixerUtilityCanvas : public juce::Component
{
public:
    std::function<void (juce::Graphics&)> onPaint;

    void paint (juce::Graphics& g) override
    {
        if (onPaint)
            onPaint (g);
    }
};
} // namespace rvl
