#pragma once

#include "ui/settings/UpdateCheck.h"

#include <atomic>
#include <functional>
#include <memory>

namespace rvl::update
{
/** The update check the main window owns: one check at a time on a detached worker, its
    result delivered on the message thread unless the service is gone by then.
    [message thread] */
class Service
{
public:
    /** The liveness flag a worker's posted result carries back. */
    struct Shared
    {
        std::atomic<bool> alive { true };
    };

    using ResultCallback = std::function<void (Result&, bool manual)>;
    /** Runs one fetch; the real one is fetchLatestRelease. Tests replace it. [worker thread] */
    using Fetcher = std::function<Result (const juce::String& releaseUrl)>;

    Service (juce::File stateFile, juce::String releaseUrl, Fetcher fetcher = fetchLatestRelease);
    ~Service();

    /** Starts a check unless one runs (then onResult is dropped uncalled). */
    void checkNow (bool manual, ResultCallback onResult);

    /** Stores a worker's result and calls onResult, unless the service that started the
        check has been destroyed. */
    static void deliverResult (std::shared_ptr<Shared> shared, Service* service, Result result, bool manual, ResultCallback onResult);

    juce::File stateFile;
    juce::String releaseUrl;
    CheckState state;
    Result result;
    std::atomic<bool>* alive = nullptr;
    std::shared_ptr<Shared> shared;

    /** Worker threads started by this process's services (for tests). */
    static int threadsStarted() noexcept;

    Service (const Service&) = delete;
    Service& operator= (const Service&) = delete;

private:
    Fetcher fetcher;
};
} // namespace rvl::update
