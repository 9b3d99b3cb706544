#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

namespace rvl
{
/** A plain child area of the main window that paints through its owner's callback. */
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

/** Stands in for a panel whose own window part is not built yet: it takes its place in the
    layout and paints nothing. */
class PanelPlaceholder : public juce::Component
{
public:
    explicit PanelPlaceholder (const juce::String& name)
    {
        setName (name);
        setInterceptsMouseClicks (false, false);
    }
};
} // namespace rvl
