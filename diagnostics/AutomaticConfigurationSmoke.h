#pragma once

#include "storage/AudioConfigurationRequest.h"

#include <juce_events/juce_events.h>

#include <cstdint>
#include <functional>
#include <memory>

namespace rvl
{
class AudioConfigurationController;
struct AudioConfigurationStatus;
class AudioEngine;

/** Proves on the real device that automatic configuration through a configuration
    controller behaves as the Audio settings page relies on: thirteen steps, each taken
    once the controller is idle and 450 ms after the previous one, with named checks and a
    trace, one JSON report and one call of onFinished. The first failed check ends the run.
    [message thread] */
class AutomaticConfigurationSmoke final : private juce::Timer
{
public:
    static constexpr int tickMs = 20;
    static constexpr double stepGapMs = 450.0;
    static constexpr double budgetMs = 90000.0;
    static constexpr double faultWaitMs = 5000.0;

    AutomaticConfigurationSmoke (AudioEngine& engine, const AudioConfigurationRequest& request, const juce::File& reportFile,
                                 bool requireObs, int musicPid, std::function<void (bool)> onFinished);
    ~AutomaticConfigurationSmoke() override;

    AudioConfigurationController& getController() noexcept { return *controller; }
    bool isFinished() const noexcept { return finished; }

    AutomaticConfigurationSmoke (const AutomaticConfigurationSmoke&) = delete;
    AutomaticConfigurationSmoke& operator= (const AutomaticConfigurationSmoke&) = delete;

private:
    void timerCallback() override;
    bool recordCheck (bool passed, const juce::String& name);
    void runStep (const AudioConfigurationStatus& status, double now);
    void appendTrace (const AudioConfigurationStatus& status);
    bool masksMatch (const AudioConfigurationStatus& status) const;
    bool held() const;
    bool tapInactive() const;
    std::uint64_t epoch() const;
    bool obsReceiving() const;
    void writeReport();

    AudioEngine& engine;
    AudioConfigurationRequest request, alternative;
    juce::File reportFile;
    bool requireObs;
    int musicPid;
    std::function<void (bool)> onFinished;

    bool passed = true, finished = false, musicSelected = false;
    int step = 0;
    std::unique_ptr<AudioConfigurationController> controller;
    double startMs = 0.0, lastTickMs = 0.0, largestIntervalMs = 0.0;
    int tickCount = 0;
    double nextDueMs = 0.0, faultWaitStartMs = 0.0;
    std::uint64_t firstEpoch = 0;
    std::int64_t lastRapidSequence = 0;
    juce::Array<juce::var> checks, trace;
};
} // namespace rvl
