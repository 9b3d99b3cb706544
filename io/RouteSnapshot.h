#pragma once

#include "platform/ApplicationCapture.h"
#include "platform/PulseContext.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace rvl::platform
{
class DesktopWindows;
}

namespace rvl::io
{
/** One process: identity is (processId, creationTime); creationTime is the start time in
    clock ticks since boot. */
struct ProcessEntry
{
    std::uint32_t processId = 0;
    std::uint32_t parentProcessId = 0;
    std::uint64_t creationTime = 0;
    juce::String imagePath; // exact, case kept
};

/** One playback stream (a sink input) and the endpoint (sink) it plays on. */
struct SessionEntry
{
    std::uint32_t processId = 0;
    juce::String endpointName; // lower-cased description of the sink
    bool audible = false;
    juce::String endpointId; // the sink's name
    juce::String sessionInstanceId; // the sink input's index in decimal
    bool observed = false;
    std::uint32_t sinkInput = 0;
    bool ownConnection = false; // one of this program's own connections (call feed), not its audio device
};

/** One render endpoint (a sink). */
struct EndpointEntry
{
    juce::String endpointId;
    juce::String endpointName;
    bool isVirtual = false;
    juce::String monitorSource;
};

/** One consistent picture of what runs and plays. */
struct RouteSnapshot
{
    std::vector<platform::CaptureTarget> applications; // offered for capture, sorted
    std::vector<ProcessEntry> processes;
    std::vector<SessionEntry> sessions;
    std::vector<juce::String> endpointNames;
    std::vector<EndpointEntry> endpoints;
    bool complete = false; // every query the snapshot needed answered
    std::uint32_t selfProcessId = 0; // this program, whose audio device may play through the server
};

/** What a snapshot is made of, as read from /proc, the display and the sound server;
    a missing sink or sink input list means the server did not answer. */
struct RouteSources
{
    std::vector<ProcessEntry> processes;
    std::vector<int> windowProcesses;
    std::optional<std::vector<platform::PulseSinkInfo>> sinks;
    std::optional<std::vector<platform::PulseSinkInputInfo>> sinkInputs;
    std::uint32_t selfProcessId = 0;
};

/** Builds the snapshot with its application list from the sources. */
RouteSnapshot buildRouteSnapshot (const RouteSources& sources);

/** Reads every process whose executable can be read. [any thread] */
std::vector<ProcessEntry> readProcessEntries();
/** Reads these processes and their ancestors only. [any thread] */
std::vector<ProcessEntry> readProcessEntries (const std::vector<int>& pids);

/** Reads the sources and builds a snapshot; an absent or unready server gives no
    endpoints and sessions and an incomplete snapshot. With `watched`, only the processes
    an application can come from are read (windows, playback streams, this process and the
    watched ones, each with its ancestors), not the whole of /proc; the application list is
    the same. [the server connection's thread] */
RouteSnapshot takeRouteSnapshot (platform::PulseContext* server, platform::DesktopWindows* windows,
                                 const std::vector<std::uint32_t>* watched = nullptr);

/** Whether process x is p or descends from it in the list (creation times must fall in
    order, so a reused id breaks the chain). */
bool isInProcessTree (const std::vector<ProcessEntry>& processes, std::uint32_t x, std::uint32_t p);

/** Whether process x is root (with that start time) or descends from it, read from /proc
    now. [any thread] */
bool isInLiveProcessTree (std::uint32_t x, std::uint32_t root, std::uint64_t rootStart);

/** Whether a lower-cased endpoint name names a virtual cable or mixer. */
bool isVirtualDeviceName (const juce::String& lowerCaseName);

/** The four fields compared exactly. */
bool sameApplication (const platform::CaptureTarget& a, const platform::CaptureTarget& b) noexcept;
} // namespace rvl::io
