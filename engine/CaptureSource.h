#pragma once

#include "dsp/StereoFrameRing.h"
#include "platform/ApplicationCapture.h"
#include "platform/ProcessTable.h"

#include <juce_core/juce_core.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

namespace rvl
{
namespace io
{
class CaptureService;
}

/** One selected application: process, creation time, executable and name; an empty
    path means no application. */
struct MusicApplication
{
    std::uint32_t processId = 0;
    std::uint64_t creationTime = 0;
    juce::String executablePath;
    juce::String displayName;
    juce::String streamName; // the sound server's name of its application, shown beside displayName; never compared

    bool isEmpty() const noexcept { return executablePath.isEmpty(); }
    /** The same running process: both paths set and equal, same process id and start time. */
    bool isSameInstance (const MusicApplication& other) const noexcept
    {
        // The process id first: the window asks this for every slot on every tick, and the
        // paths are long texts.
        return processId == other.processId && executablePath.isNotEmpty() && executablePath == other.executablePath
               && creationTime == other.creationTime;
    }
    bool operator== (const MusicApplication& other) const noexcept
    {
        return processId == other.processId && creationTime == other.creationTime && executablePath == other.executablePath
               && displayName == other.displayName;
    }
};

/** A lane's capture as the main window sees it. */
struct CaptureStatus
{
    int statusCode = 0;
    std::int32_t hresult = 0;
    std::uint32_t targetProcessId = 0;
    bool usable = false;
    std::uint64_t routeWord = 0;
    int routeClass = 0;
    int holdState = 0;
    bool acknowledged = false;
    int routeDoubt = 0; // why a class 1 route was left unverified (platform::CaptureRouteDoubt)
};

/** The route word: bits 0-1 the route class, bits 2-3 the hold state, bits 4-63 a
    change counter advanced by 16 per change. */
namespace routeword
{
constexpr std::uint64_t classMask = 0x3;
constexpr std::uint64_t holdMask = 0xC;
constexpr std::uint64_t holdShift = 2;
constexpr std::uint64_t oneChange = 16;
constexpr int holdAutomatic = 0;
constexpr int holdMusicHeld = 1;
constexpr int holdUnverifiedAccepted = 2;

constexpr int routeClassOf (std::uint64_t word) noexcept { return (int)(word & classMask); }
constexpr int holdStateOf (std::uint64_t word) noexcept { return (int)((word & holdMask) >> holdShift); }
} // namespace routeword

/** One capture lane's source: the 32,768-frame ring the capture fills at 48 kHz, the
    capturing flag and generation, the route word the route monitor keeps, and the status
    the main window shows. It drives the platform's capture and hears its reports. The
    audio thread reads the ring and the atomic words only. */
class CaptureSource final : public platform::ApplicationCaptureSink
{
public:
    /** owner: lane 0's source, whose process snapshot this one shares; null for lane 0.
        factory: the platform capture to drive (the platform's own when empty). [message thread] */
    CaptureSource (CaptureSource* owner, bool captureThreads, const platform::ApplicationCaptureFactory& factory = {});
    ~CaptureSource() override;

    /** The capture ring; the engine is its only consumer. */
    CaptureRing& getRing() noexcept { return *ring; }
    bool isCapturing() const noexcept { return capturing.load(); }
    std::uint64_t getGeneration() const noexcept { return generation.load(); }
    std::atomic<std::uint64_t>& getRouteWord() noexcept { return routeWord; }
    std::atomic<std::uint64_t>& getAcknowledgedWord() noexcept { return acknowledgedWord; }
    /** Written by the audio callback for lanes 1-3: captured music is heard in the headphones. */
    std::atomic<bool>& getHeadphoneMusicConfirmed() noexcept { return headphoneMusicConfirmed; }

    /** New target: new request, route unknown, capturing off, new generation. [message thread] */
    void setTarget (const MusicApplication& application);
    /** Passes the engine's running state and output device on; a change marks the route
        unknown. [message thread] */
    void setRouteContext (bool running, const juce::String& outputDeviceName, bool isAsio);

    void getStatus (CaptureStatus& out) const;
    /** Capturing, not held, and a separate route or an acknowledged unverified one. [any thread] */
    bool isMusicRouteUsable() const noexcept;
    /** Same executable, or one process an ancestor of the other in the last process snapshot. */
    bool isSameApplication (const MusicApplication& a, const MusicApplication& b) const;
    /** The same question against lane 0's last route snapshot, which reads no /proc: for
        the window, whose thread must not walk the process table. [any thread] */
    bool isSameMonitoredApplication (const MusicApplication& a, const MusicApplication& b) const;
    juce::String getDiagnosticText() const;
    /** The running applications offered for capture, from lane 0's last route snapshot. [any thread] */
    std::vector<MusicApplication> copyAppSnapshot() const;
    /** Takes a new process snapshot for the lanes that share it: a walk of the whole of
        /proc, or on the message thread the route monitor's last list. [any thread] */
    void refreshProcessSnapshot() { snapshotOwner().takeProcessSnapshot(); }

    // Reports of the platform capture --------------------------------------------------
    void captureStreamStarted() noexcept override;
    void captureFrames (const float* interleaved, int numFrames) noexcept override;
    void captureStreamStopped() noexcept override;
    void captureStatusChanged (int statusCode, std::int32_t errorCode) override;
    void routeClassified (int routeClass, const juce::String& diagnostic) override;

    CaptureSource (const CaptureSource&) = delete;
    CaptureSource& operator= (const CaptureSource&) = delete;

private:
    friend class EngineFixtureAccess;

    void setRouteClass (int routeClass) noexcept;
    void takeProcessSnapshot();
    CaptureSource& snapshotOwner() noexcept { return owner != nullptr ? *owner : *this; }
    const CaptureSource& snapshotOwner() const noexcept { return owner != nullptr ? *owner : *this; }

    CaptureSource* owner;
    std::unique_ptr<CaptureRing> ring;
    std::atomic<bool> capturing { false };
    std::atomic<std::uint64_t> generation { 0 };
    std::atomic<std::uint64_t> routeWord { 0 };
    std::atomic<std::uint64_t> acknowledgedWord { 0 };
    std::atomic<bool> headphoneMusicConfirmed { false };
    std::atomic<std::uint64_t> requestSequence { 0 };

    mutable std::mutex statusMutex;
    int statusCode = 0;
    std::int32_t errorCode = 0;
    MusicApplication target;
    juce::String diagnosticText;
    bool contextKnown = false, contextRunning = false, contextAsio = false;
    juce::String contextDevice;

    mutable std::mutex snapshotMutex;
    std::vector<platform::ProcessInfo> processSnapshot;

    std::unique_ptr<platform::ApplicationCapture> capture; // last: it reports into the members above
    io::CaptureService* service = nullptr; // the capture when it is the system's own
};
} // namespace rvl
