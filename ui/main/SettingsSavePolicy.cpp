// The main window itself: when the settings are saved.

#include "ui/main/SettingsSavePolicy.h"

namespace rvl
{
SettingsSavePolicy::SettingsSavePolicy (SettingsSaveTarget& t, Clock c)
    : target (t)
    , clock (std::move (c))
{
}

void SettingsSavePolicy::capture (const AudioConfigurationStatus& status, double nowMs)
{
    auto snapshot = target.makeSnapshot (status);
    if (last.has_value() && last->sameButContinuous (snapshot))
    {
        if (! (*last == snapshot))
        {
            ++revision;
            debounceDue = nowMs + debounceMs;
            attempts = 0;
        }
    }
    else
    {
        ++revision;
        immediateRevision = revision;
        attempts = 0;
    }
    last = std::move (snapshot);
}

int SettingsSavePolicy::gate (double nowMs) const
{
    if (attempts >= maxAttempts)
        return attemptsUsed;
    if (nowMs < retryAfter)
        return backingOff;
    if (savedRevision >= immediateRevision && nowMs < debounceDue)
        return debouncing;
    return -1;
}

int SettingsSavePolicy::save (double nowMs, bool closing, const AudioConfigurationStatus* given)
{
    if (const auto refusal = target.getSaveRefusal(); refusal != 0)
        return refusal;

    // The tick's own status is read in place: it is a large copy and the tick runs 30 times a
    // second. One is fetched only when none is given, and again before a write.
    std::optional<AudioConfigurationStatus> fetched;
    if (given == nullptr)
        fetched = target.fetchStatus();
    const AudioConfigurationStatus* status = given != nullptr ? given : &*fetched;
    capture (*status, nowMs);
    if (savedRevision == revision)
        return unchanged;

    if (target.isProjectPending() || status->busy)
    {
        const bool project = target.isProjectPending();
        if (closing)
            target.logMessage (project ? "Settings not saved on close: project is still pending."
                                       : "Settings not saved on close: audio device request did not settle.");
        return project ? projectPending : requestPending;
    }

    if (inFlightRevision != 0)
        return writeInFlight;
    if (savedRevision == revision)
        return unchanged;
    if (! closing)
        if (const auto code = gate (nowMs); code >= 0)
            return code;

    if (given != nullptr)
    {
        // The tick's status may be a frame old; the write describes the device as it is now.
        fetched = target.fetchStatus();
        status = &*fetched;
        capture (*status, nowMs);
        if (status->busy)
            return requestPending;
        if (inFlightRevision != 0)
            return writeInFlight;
        if (savedRevision == revision)
            return unchanged;
        if (! closing)
            if (const auto code = gate (nowMs); code >= 0)
                return code;
    }

    ++attempts;
    const auto writing = revision;
    inFlightRevision = writing;
    const auto started = clock();
    const auto result = target.writeSettings (*status, *last);
    nowMs += clock() - started;

    if (inFlightRevision == writing)
    {
        inFlightRevision = 0;
        if (result.wasOk())
        {
            savedRevision = writing;
            failures = 0;
            retryAfter = 0.0;
        }
        else
        {
            retryAfter = nowMs + 1000.0 * (double)(1 << failures);
            failures = juce::jmin (failures + 1, 2);
        }
    }

    // A change made while the file was written gets a revision of its own.
    capture (target.fetchStatus(), nowMs);

    if (result.failed())
    {
        const auto message = "Could not save Ravelinthorpe settings: " + result.getErrorMessage();
        if (closing || message != lastError)
            target.logMessage (message);
        lastError = message;
        if (status->succeeded)
            target.showSaveFailure (message);
        return writeFailed;
    }
    lastError.clear();
    return written;
}
} // namespace rvl
