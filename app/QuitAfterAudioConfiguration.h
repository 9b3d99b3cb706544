#pragma once

#include <juce_events/juce_events.h>

#include <functional>

namespace rvl
{
class AudioConfigurationController;

/** Polls a stopping configuration controller every 15 ms and runs the quit action once
    its worker has finished; there is no time limit. [message thread] */
class QuitAfterAudioConfiguration final : private juce::Timer
{
public:
    static constexpr int pollMs = 15;

    /** Stops the controller and starts polling it. */
    void begin (AudioConfigurationController& controller, std::function<void()> quitAction);

    bool isWaiting() const noexcept { return controller != nullptr; }

private:
    void timerCallback() override;

    AudioConfigurationController* controller = nullptr;
    std::function<void()> quit;
};
} // namespace rvl
