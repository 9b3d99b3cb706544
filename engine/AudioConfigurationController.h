#pragma once

#include "engine/AudioConfigurationHost.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace rvl
{
/** The published state of device configuration, copied out under the controller mutex. */
struct AudioConfigurationStatus
{
    AudioConfigurationRequest requested;
    AudioConfigurationRequest applied;
    DeviceCapabilities capabilities;
    AudioDeviceNames deviceNames;
    AudioRuntimeReport runtime;
    std::uint64_t revision = 0;
    std::uint64_t requestRevision = 0;
    /** +1 at every publication that changes what a reader can show: every post and apply,
        an idle report only when it differs from the last in more than its callback count. */
    std::uint64_t shownRevision = 0;
    std::int64_t sequence = 0;
    bool busy = false;
    bool audioRequested = false;
    bool channelPrompt = false;
    bool valid = false;
    bool succeeded = true;
    bool restored = false;
    std::string text = "Choose your microphone and headphones.";
};

/** The device reconfiguration worker. Posts return at once with a sequence number and
    hold the microphone; the worker applies only the newest request once no post has
    arrived for the debounce time, falls back to the last setup that worked and publishes
    one status sentence. Idle, it refreshes the runtime report about every 100 ms.
    All public operations may be called from any thread. */
class AudioConfigurationController
{
public:
    enum RunMode
    {
        keepRunState = 0,
        startAudio = 1,
        stopAudioRun = 2
    };

    /** The name of the worker thread, which the threads a driver library makes on it inherit. */
    static constexpr const char* workerThreadName = "rvl-config";

    /** Nanoseconds of a clock that never goes back; the debounce is measured on it. */
    using DebounceClock = std::function<std::int64_t()>;

    /** clock: the steady clock when empty; a test passes one it moves itself, so that posts
        are as far apart as it means however busy the machine is. */
    AudioConfigurationController (std::unique_ptr<AudioConfigurationHost> host,
                                  AudioConfigurationRequest initialRequest, int debounceMs, DebounceClock clock = {});
    ~AudioConfigurationController();

    std::int64_t configure (AudioConfigurationRequest request, int runMode);
    void refresh();
    void selectDeviceByName (const std::string& asioDriver);
    void selectBackend (int backend);
    void openDriverPanel();
    std::int64_t restore (AudioConfigurationRequest request);
    void restoreAndWait (AudioConfigurationRequest request, VocalModeRevision liveRecord, std::int64_t expectedSequence);
    void markClosing();
    void stop();
    bool isFinished();
    void enqueueTask (std::function<void()> task);

    AudioConfigurationStatus getStatus() const;
    /** The status's shownRevision, without copying the status: a copy with this value is
        current in all but the runtime's callback count. */
    std::uint64_t getShownRevision() const noexcept { return publishedShownRevision.load (std::memory_order_acquire); }
    AudioConfigurationRequest getRequestedConfiguration() const;

    AudioConfigurationController (const AudioConfigurationController&) = delete;
    AudioConfigurationController& operator= (const AudioConfigurationController&) = delete;

private:
    struct Pending
    {
        AudioConfigurationRequest request;
        std::int64_t sequence = 0;
        bool start = false;
        bool refresh = false;
        bool driverPanel = false;
        bool restore = false;
        std::int64_t dueTimeNs = 0;
        VocalModeRevision liveRecord;
        bool wantLive = false;
    };

    std::int64_t post (AudioConfigurationRequest request, int runMode, bool refresh, bool driverPanel, bool restore,
                       VocalModeRevision liveRecord, bool wantLive, std::int64_t expectedSequence);
    void run();
    void apply (Pending p);
    void idleCycle();
    bool isSuperseded (std::int64_t s) const noexcept;
    /** A publication; shown: it changed what a reader can show. [under the mutex] */
    void publish (bool shown) noexcept;

    bool liveLatched = false;
    std::int64_t liveSequence = 0;
    std::unique_ptr<AudioConfigurationHost> host;
    int debounceMs;
    DebounceClock debounceClock;
    mutable std::mutex mutex;
    std::condition_variable wake;
    AudioConfigurationStatus status;
    std::optional<Pending> pending;
    std::vector<std::function<void()>> tasks;
    std::map<int, AudioConfigurationRequest> rememberedByBackend;
    std::map<std::string, AudioConfigurationRequest> rememberedByAsioDriver;
    AudioConfigurationRequest appliedRequest;
    AudioConfigurationRequest lastWorkingRequest;
    bool hasLastWorking = false;
    bool restorePending = false;
    std::atomic<std::int64_t> sequence { 0 };
    std::atomic<std::uint64_t> publishedShownRevision { 0 };
    std::atomic<bool> stopping { false };
    std::atomic<bool> workerDone { false };
    std::thread worker;
};
} // namespace rvl
