#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace rvl
{
/** A component that paints through a function (the main window's section cards). Kept token
    for token the same as the main window's stand-in of the same name until that one goes. */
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
