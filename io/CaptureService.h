#pragma once

#include "io/CaptureMixer.h"
#include "io/RouteSignal.h"
#include "io/RouteSnapshot.h"
#include "platform/ApplicationCapture.h"
#include "platform/PulseCapture.h"

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace rvl::io
{
/** The two threads behind one capture lane. The capture thread resolves the target to a
    running process, claims its process tree and records what each of the tree's playback
    streams plays (a record stream of that stream alone, never of the whole sink), summed
    into the sink at 48 kHz. The route monitor thread takes (lane 0) or copies (other lanes)
    the route snapshot, classifies where the tree plays against the mixer's output and
    writes the class into the route word. A lane with an owner shares the owner's snapshot
    and claims. Without a sound server the capture reports "not supported" (status 5). */
class CaptureService final : public platform::ApplicationCapture, public platform::PulseFrameReceiver
{
public:
    /** owner: lane 0's service, null for lane 0; it must outlive this one. routeWord: the
        word to keep (the sink's), or null for a word of the service's own. */
    CaptureService (platform::ApplicationCaptureSink& sink, bool startThreads, CaptureService* owner,
                    std::atomic<std::uint64_t>* routeWord);
    ~CaptureService() override;

    void setTarget (const platform::CaptureTarget& target) override;
    void setRouteContext (bool running, const juce::String& outputDeviceName, bool asio) override;

    RouteSignal& getRouteSignal() noexcept { return *routeSignal; }
    std::vector<platform::CaptureTarget> copyAppSnapshot() const;
    RouteSnapshot copySnapshot() const;
    juce::String getDiagnosticText() const;
    int getStatus() const noexcept { return status.load(); }
    std::int32_t getLastError() const noexcept { return lastError.load(); }
    std::uint32_t getCapturedProcessId() const noexcept { return capturedPid.load(); }
    bool isCapturing() const noexcept { return capturing.load(); }
    /** Why the last published route class is 1 (platform::CaptureRouteDoubt). */
    int getRouteDoubt() const noexcept { return routeDoubt.load(); }
    std::uint64_t getDiscontinuityCount() const noexcept { return discontinuities.load(); }
    /** Frames that reached the sink since construction. */
    std::uint64_t getFramesDelivered() const noexcept { return framesDelivered.load(); }

    // Monitor stream data [capture thread]
    void pulseFrames (std::uint32_t sinkInput, const float* interleaved, int numFrames) noexcept override;
    void pulseDiscontinuity (std::uint32_t sinkInput) noexcept override;

    CaptureService (const CaptureService&) = delete;
    CaptureService& operator= (const CaptureService&) = delete;

private:
    struct Request
    {
        platform::CaptureTarget target;
        bool running = false, asio = false, contextKnown = false;
        juce::String outputName;
        std::uint64_t sequence = 0;
    };
    struct Claim
    {
        const CaptureService* service = nullptr;
        platform::CaptureTarget application;
    };
    struct Watch
    {
        std::uint32_t pid = 0, self = 0;
        std::uint32_t outputSink = ~std::uint32_t { 0 }; // the sink the mixer plays on, when known
        std::uint64_t start = 0;
        std::vector<std::uint32_t> sinkInputs, sinks;
        std::vector<platform::PulseSinkInfo> sinkStates; // the watched sinks as this pass saw them
    };

    Request copyRequest() const;
    std::uint64_t currentSequence() const;
    void setStatus (int code, std::int32_t error, bool force = false);

    // Capture thread
    void runCapture();
    int openCapture (const platform::CaptureTarget& process);
    int refreshStreams();
    void releaseCapture();
    bool claim (const platform::CaptureTarget& process);
    void dropClaim();
    CaptureService& claimsOwner() noexcept { return owner != nullptr ? *owner : *this; }

    // Route monitor thread
    void runMonitor();
    void handleEvents (platform::PulseContext& server, const Watch& watch);
    /** The captured processes of every lane, read with the windows and streams. */
    const std::vector<std::uint32_t>& watchedProcesses (std::uint32_t pid);

    platform::ApplicationCaptureSink& sink;
    CaptureService* owner;
    std::shared_ptr<RouteSignal> routeSignal;
    std::atomic<bool> stopping { false };
    WakeEvent wake;

    mutable std::mutex requestMutex;
    Request request;

    mutable std::mutex publicationMutex;
    RouteSnapshot published;
    std::vector<Claim> claims; // used in the owner's service only
    juce::String diagnosticText;
    std::vector<std::uint32_t> watched; // the monitor thread's

    std::mutex statusMutex;
    int reportedStatus = -1;
    std::int32_t reportedError = 0;
    std::atomic<int> status { 0 };
    std::atomic<std::int32_t> lastError { 0 };
    std::atomic<std::uint32_t> capturedPid { 0 };
    std::atomic<bool> capturing { false };
    std::atomic<int> routeDoubt { 0 };
    std::atomic<std::uint64_t> captureGeneration { 0 };
    std::atomic<std::uint64_t> discontinuities { 0 };
    std::atomic<std::uint64_t> framesDelivered { 0 };

    // The capture thread's own
    std::unique_ptr<platform::PulseContext> captureServer, monitorServer;
    struct Stream
    {
        std::unique_ptr<platform::PulseMonitorStream> monitor;
        std::uint64_t openedMs = 0, patienceMs = 0;
    };
    std::map<std::uint32_t, Stream> streams;
    std::unique_ptr<CaptureMixer> mixer;
    std::uint64_t capturedStart = 0;

    std::thread monitorThread, captureThread;
};

/** The capture of this system for one lane: owner is lane 0's capture (null for lane 0). */
std::unique_ptr<platform::ApplicationCapture> createApplicationCapture (platform::ApplicationCaptureSink& sink, bool startThreads,
                                                                        platform::ApplicationCapture* owner,
                                                                        std::atomic<std::uint64_t>* routeWord);
} // namespace rvl::io
