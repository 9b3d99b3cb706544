#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rvl::uiprefs
{
/** The process-wide motion preference (settings key "motion"), on by default; every animated
    transition asks it first. [message thread] */
bool motionEnabled();
void setMotionEnabled (bool on);

/** A 110 ms fade-in of one component at 60 Hz. It owns itself and deletes itself when the
    fade ends or the component goes away; one still running when the program ends goes with
    the framework's shutdown. [message thread] */
class Fade : private juce::Timer, private juce::DeletedAtShutdown
{
public:
    /** Fades currently running (for tests). */
    static int running();

private:
    friend void fadeIn (juce::Component&);
    explicit Fade (juce::Component& component);
    ~Fade() override;
    void timerCallback() override;

    juce::Component::SafePointer<juce::Component> component;
    const double startMs;
};

/** Shows a component with a fade-in when motion is allowed and the component is showing,
    at full opacity at once otherwise. */
void fadeIn (juce::Component& component);
} // namespace rvl::uiprefs
