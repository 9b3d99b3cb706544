/*
 * Fades components in on a timer. fadeIn sets full opacity at once if motion is off or the
 * component is hidden; otherwise it starts from zero and creates a Fade that raises alpha by
 * elapsed time, so late ticks do not lengthen the fade.
 */
#include "ui/look/UiPrefs.h"

#include "platform/DesktopSettings.h"

#include <atomic>

namespace rvl::uiprefs
{
namespace
{
std::atomic<bool> motion { true };
std::atomic<int> fades { 0 };
constexpr double fadeMs = 110.0;
} // namespace

bool motionEnabled() { return motion.load(); }
void setMotionEnabled (bool on) { motion = on; }

int Fade::running() { return fades.load(); }

Fade::Fade (juce::Component& c)
    : component (&c)
    , startMs (juce::Time::getMillisecondCounterHiRes())
{
    ++fades;
    startTimerHz (60);
}

Fade::~Fade()
{
    --fades;
}

void Fade::timerCallback()
{
    const double t = (juce::Time::getMillisecondCounterHiRes() - startMs) / fadeMs;
    if (component != nullptr)
        component->setAlpha ((float)juce::jmin (t, 1.0));
    if (component == nullptr || t >= 1.0)
    {
        stopTimer();
        // Must stay the last statement, since no member may be touched afterwards.
        delete this;
    }
}

void fadeIn (juce::Component& component)
{
    if (! motionEnabled() || ! platform::clientAreaAnimationsEnabled() || ! component.isShowing())
    {
        component.setAlpha (1.0f);
        return;
    }
    component.setAlpha (0.0f);
    new Fade (component);
}
} // namespace rvl::uiprefs
