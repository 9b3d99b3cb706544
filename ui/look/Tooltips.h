#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rvl
{
/** A tooltip window that takes its tip away once the mouse is over another window. The
    framework's window placed inside a component looks at the mouse only while it is over
    that component's own window, so its tip stayed on screen after the mouse went to the
    mixer or another dialog. [message thread] */
class Tooltips : public juce::TooltipWindow
{
public:
    Tooltips (juce::Component* parent, int delayMs);
    ~Tooltips() override;

    void visibilityChanged() override;

private:
    struct Watch : juce::Timer
    {
        explicit Watch (Tooltips& t)
            : owner (t)
        {
        }
        void timerCallback() override;
        Tooltips& owner;
    } watch { *this };
};
} // namespace rvl
