// The main window itself: when the settings are saved.

#pragma once

#include "engine/AudioConfigurationController.h"
#include "ui/main/SettingsSnapshot.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <optional>

namespace rvl
{
/** What the save policy asks of its owner (the main component; tests fake it). */
class SettingsSaveTarget
{
public:
    virtual ~SettingsSaveTarget() = default;

    /** 0 when saving is possible, else the refusal code 1 (design preview), 2 (no engine or
        no controller) or 3 (a settings problem is set). */
    virtual int getSaveRefusal() const = 0;
    virtual AudioConfigurationStatus fetchStatus() = 0;
    virtual SettingsSnapshot makeSnapshot (const AudioConfigurationStatus&) = 0;
    virtual bool isProjectPending() const = 0;
    virtual juce::Result writeSettings (const AudioConfigurationStatus&, const SettingsSnapshot&) = 0;
    virtual void logMessage (const juce::String&) = 0;
    /** A failed write's message, for the status line when the last device apply succeeded. */
    virtual void showSaveFailure (const juce::String&) = 0;
};

/** When to write the settings file: immediate changes at once, continuous controls after
    700 ms of quiet, never while a device request or a project is settling, backing off
    1, 2, 4, 4 s after failures and giving up after four attempts per change. Times are
    milliseconds of the injected clock. [message thread] */
class SettingsSavePolicy
{
public:
    enum Result
    {
        unchanged = 0,
        designPreview = 1,
        noEngine = 2,
        settingsProblem = 3,
        requestPending = 4,
        projectPending = 5,
        debouncing = 6,
        backingOff = 7,
        attemptsUsed = 8,
        writeInFlight = 9,
        written = 10,
        writeFailed = 11
    };

    static constexpr double debounceMs = 700.0;
    static constexpr int maxAttempts = 4;

    using Clock = std::function<double()>;

    SettingsSavePolicy (SettingsSaveTarget& target, Clock clock);

    /** Builds the snapshot from the status and classifies the change. */
    void capture (const AudioConfigurationStatus& status, double nowMs);

    /** Runs the policy once. Without a status the target's current one is fetched. */
    int save (double nowMs, bool closing, const AudioConfigurationStatus* status);

    std::uint64_t getRevision() const noexcept { return revision; }
    std::uint64_t getSavedRevision() const noexcept { return savedRevision; }
    int getAttempts() const noexcept { return attempts; }
    const juce::String& getLastError() const noexcept { return lastError; }

private:
    int gate (double nowMs) const;

    SettingsSaveTarget& target;
    Clock clock;
    std::uint64_t revision = 0, savedRevision = 0, immediateRevision = 0, inFlightRevision = 0;
    int attempts = 0, failures = 0;
    double debounceDue = 0.0, retryAfter = 0.0;
    std::optional<SettingsSnapshot> last;
    juce::String lastError;
};
} // namespace rvl
