/*
 * Delays a quit action until the stopped controller reports that it has finished, looking again on
 * each timer tick.
 */
#include "app/QuitAfterAudioConfiguration.h"

#include "engine/AudioConfigurationController.h"

namespace rvl
{
void QuitAfterAudioConfiguration::begin (AudioConfigurationController& c, std::function<void()> quitAction)
{
    controller = &c;
    quit = std::move (quitAction);
    controller->stop();
    startTimer (pollMs);
}

void QuitAfterAudioConfiguration::timerCallback()
{
    if (controller == nullptr || ! controller->isFinished())
        return;
    stopTimer();
    controller = nullptr;
    // Moved out and cleared before the call, so the action may call begin again.
    auto action = std::move (quit);
    quit = nullptr;
    if (action)
        action();
}
} // namespace rvl
