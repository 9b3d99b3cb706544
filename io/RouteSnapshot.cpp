/*
 * Turns lists of processes, windows, sinks and streams into one snapshot of what plays and which
 * applications can be offered for capture. takeRouteSnapshot gathers the sources and hands them to
 * buildRouteSnapshot, which works on that data alone. There addSessions fills the endpoints and
 * sessions and adds the playing processes to those with windows, and each such candidate is traced
 * up its parents to the process to offer. The lookups use a ProcessIndex of pointers into a
 * process vector, so that vector must outlive the index and stay unchanged meanwhile.
 */
#include "io/RouteSnapshot.h"

#include "platform/CurrentProcess.h"
#include "platform/DesktopWindows.h"
#include "platform/ProcessImage.h"
#include "platform/ProcessTable.h"

#include <algorithm>
#include <set>
#include <unordered_map>

namespace rvl::io
{
namespace
{
// A separator that does not occur gives -1, so a bare name starts at 0 and comes back whole. In
// "/usr/bin/pacat" the last slash is at 8 and the name starts at 9.
juce::String fileNameOf (const juce::String& path)
{
    return path.substring (juce::jmax (path.lastIndexOfChar ('/'), path.lastIndexOfChar ('\\')) + 1);
}

juce::String displayNameOf (const juce::String& path)
{
    auto name = fileNameOf (path);
    // The length test keeps a file called just ".exe" from ending up with an empty name; "a.exe"
    // becomes "a".
    if (name.length() >= 5 && name.endsWithIgnoreCase (".exe"))
        name = name.dropLastCharacters (4);
    return name;
}

// Expects the file name with its extension, unlike isSystemName, which is given the name after
// displayNameOf has cut it.
bool isShellHost (const juce::String& fileName)
{
    for (auto host : { "explorer.exe", "svchost.exe", "applicationframehost.exe" })
        if (fileName.equalsIgnoreCase (host))
            return true;
    return false;
}

bool isSystemName (const juce::String& name)
{
    for (auto system : { "explorer", "svchost", "audiodg", "dwm", "applicationframehost", "systemsettings", "textinputhost",
                         "shellexperiencehost", "startmenuexperiencehost", "searchhost" })
        if (name.equalsIgnoreCase (system))
            return true;
    return false;
}

using ProcessIndex = std::unordered_map<std::uint32_t, const ProcessEntry*>;

ProcessIndex indexOf (const std::vector<ProcessEntry>& processes)
{
    ProcessIndex index;
    index.reserve (processes.size());
    // If an id occurs twice, emplace keeps the first entry.
    for (const auto& p : processes)
        index.emplace (p.processId, &p);
    return index;
}

const ProcessEntry* find (const ProcessIndex& index, std::uint32_t pid)
{
    const auto found = index.find (pid);
    return found != index.end() ? found->second : nullptr;
}

bool inTree (const ProcessIndex& index, std::uint32_t x, std::uint32_t p)
{
    // Entries with equal creation times could name each other as parents, so the number of steps
    // is bounded by the size of the index.
    for (std::size_t step = 0; step <= index.size(); ++step)
    {
        // Compared before any lookup, so x equal to p counts as in the tree even when the id is
        // not in the list.
        if (x == p)
            return true;
        const auto* entry = find (index, x);
        if (entry == nullptr || entry->parentProcessId == 0 || entry->parentProcessId == x)
            return false;
        const auto* parent = find (index, entry->parentProcessId);
        // A parent cannot be younger than its child: if the child started at 300 and the process
        // now holding the parent id at 500, that id was reused. Equal times pass, as clock ticks
        // are coarse.
        if (parent == nullptr || parent->creationTime > entry->creationTime)
            return false;
        x = parent->processId;
    }
    return false;
}

void addSessions (const RouteSources& sources, RouteSnapshot& snapshot, std::set<std::uint32_t>& candidates)
{
    // Needs both lists; with only the sinks known, no endpoints are added either.
    if (! sources.sinks.has_value() || ! sources.sinkInputs.has_value())
        return;
    std::unordered_map<std::uint32_t, const platform::PulseSinkInfo*> sinkByIndex;
    for (const auto& sink : *sources.sinks)
    {
        sinkByIndex.emplace (sink.index, &sink);
        const auto name = sink.description.toLowerCase();
        snapshot.endpointNames.push_back (name);
        snapshot.endpoints.push_back ({ sink.name, name, isVirtualDeviceName (name), sink.monitorSource });
    }
    for (const auto& input : *sources.sinkInputs)
    {
        // A stream without a process id cannot be tied to an application; it is skipped and the
        // snapshot still counts as complete.
        if (input.processId == 0)
            continue;
        const auto found = sinkByIndex.find (input.sinkIndex);
        if (found == sinkByIndex.end())
        {
            snapshot.complete = false; // the stream's sink went away between the two lists
            continue;
        }
        const auto& sink = *found->second;
        SessionEntry session;
        session.processId = input.processId;
        session.endpointName = sink.description.toLowerCase();
        session.endpointId = sink.name;
        session.sessionInstanceId = juce::String (input.index);
        session.sinkInput = input.index;
        // Audible needs both stages open: a stream at full volume on a muted sink is not audible.
        session.audible = ! input.muted && input.volume > 0.0 && ! sink.muted && sink.volume > 0.0;
        session.observed = input.hasVolume && session.sessionInstanceId.isNotEmpty();
        session.ownConnection = input.ownConnection;
        // A set, so a process with several streams becomes one candidate while each stream keeps
        // its own session.
        candidates.insert (input.processId);
        snapshot.sessions.push_back (std::move (session));
    }
}
} // namespace

bool isInProcessTree (const std::vector<ProcessEntry>& processes, std::uint32_t x, std::uint32_t p)
{
    return inTree (indexOf (processes), x, p);
}

bool isInLiveProcessTree (std::uint32_t x, std::uint32_t root, std::uint64_t rootStart)
{
    // Each step reads one process afresh, so a process that ends during the walk breaks the chain
    // and the answer is false.
    auto info = platform::readProcess ((int)x);
    for (int step = 0; step < 4096 && info.has_value(); ++step)
    {
        // The id alone is not enough: if root has ended and its id went to another process, the
        // start time differs and the answer is false.
        if ((std::uint32_t)info->pid == root)
            return info->startTime == rootStart;
        if (info->parentPid <= 0 || info->parentPid == info->pid)
            return false;
        auto parent = platform::readProcess (info->parentPid);
        if (! parent.has_value() || parent->startTime > info->startTime)
            return false;
        info = parent;
    }
    return false;
}

bool isVirtualDeviceName (const juce::String& name)
{
    // The search is case-sensitive, which is why addSessions lower-cases the description before it
    // asks.
    for (auto word : { "voicemeeter", "virtual", "vb-audio", "cable", "sonar", "elgato", "steelseries" })
        if (name.contains (word))
            return true;
    return false;
}

bool sameApplication (const platform::CaptureTarget& a, const platform::CaptureTarget& b) noexcept
{
    return a.processId == b.processId && a.startTime == b.startTime && a.executablePath == b.executablePath
           && a.displayName == b.displayName;
}

RouteSnapshot buildRouteSnapshot (const RouteSources& sources)
{
    RouteSnapshot snapshot;
    snapshot.processes = sources.processes;
    // addSessions can still turn this to false, but nothing later turns it back to true.
    snapshot.complete = sources.sinks.has_value() && sources.sinkInputs.has_value();
    snapshot.selfProcessId = sources.selfProcessId;
    const auto index = indexOf (snapshot.processes);

    std::set<std::uint32_t> withWindow;
    // The sign is tested before the cast, as a negative id would turn into a large unsigned one.
    for (const auto pid : sources.windowProcesses)
        if (pid > 0 && (std::uint32_t)pid != sources.selfProcessId)
            withWindow.insert ((std::uint32_t)pid);
    // A copy, because the parent walk below must still tell processes with a window from those
    // that only play.
    auto candidates = withWindow;
    addSessions (sources, snapshot, candidates);

    // The application names the streams give, by the process that plays them.
    std::unordered_map<std::uint32_t, juce::String> streamNames;
    // The first usable name of a process wins, since emplace ignores later ones.
    if (sources.sinkInputs.has_value())
        for (const auto& input : *sources.sinkInputs)
            if (input.processId != 0 && ! input.ownConnection && input.applicationName.trim().isNotEmpty())
                streamNames.emplace (input.processId, input.applicationName.trim().substring (0, 128));

    std::set<std::uint32_t> added;
    for (const auto g : candidates)
    {
        const auto* p = find (index, g);
        if (p == nullptr)
            continue;
        // Helpers of one program and a windowless player started by a windowed one are
        // offered under the process the user knows.
        for (std::size_t step = 0; step < index.size(); ++step)
        {
            // Stopping below this program keeps a process it started from being folded into it and
            // then left out.
            if (p->parentProcessId == 0 || p->parentProcessId == p->processId || p->parentProcessId == sources.selfProcessId)
                break;
            const auto* q = find (index, p->parentProcessId);
            if (q == nullptr || q->creationTime > p->creationTime)
                break;
            // The same executable means the same program, so the walk goes on: with 30 started by
            // 20 and 20 by 10, all of one image, the candidate 30 is offered as 10.
            if (q->imagePath == p->imagePath)
            {
                p = q;
                continue;
            }
            // Crossing to a different executable is allowed once, and just for a candidate that
            // has no window at either end of the walk so far. A windowless player 42 started by a
            // windowed program 40 is offered as 40, but one started by explorer.exe stays itself.
            if (withWindow.count (g) == 0 && withWindow.count (p->processId) == 0 && withWindow.count (q->processId) != 0
                && ! isShellHost (fileNameOf (q->imagePath)))
                p = q;
            break;
        }

        // Leaves out this program and its ancestors, whose trees contain it, and processes that an
        // earlier candidate already led to.
        if (p->processId == sources.selfProcessId || inTree (index, sources.selfProcessId, p->processId)
            || added.count (p->processId) != 0)
            continue;
        const auto name = displayNameOf (p->imagePath);
        if (isSystemName (name))
            continue;
        added.insert (p->processId);
        juce::String streamName;
        // The name given by the candidate's own stream goes before that of the process it is
        // offered under.
        for (const auto pid : { g, p->processId })
            if (const auto found = streamNames.find (pid); found != streamNames.end() && streamName.isEmpty())
                streamName = found->second;
        if (streamName.equalsIgnoreCase (name))
            streamName = {};
        snapshot.applications.push_back ({ p->processId, p->creationTime, p->imagePath, name, streamName });
    }

    // Names are compared by case; for equal names the older process comes first, and full ties
    // keep the ascending id order of the candidates.
    std::stable_sort (snapshot.applications.begin(), snapshot.applications.end(),
                      [] (const platform::CaptureTarget& a, const platform::CaptureTarget& b)
                      {
                          const auto order = a.displayName.compare (b.displayName);
                          return order != 0 ? order < 0 : a.startTime < b.startTime;
                      });
    return snapshot;
}

namespace
{
// Takes the images by value so their paths can be moved out; a negative parent id becomes 0, which
// the walks read as no parent.
std::vector<ProcessEntry> toEntries (std::vector<platform::ProcessImage> images)
{
    std::vector<ProcessEntry> entries;
    entries.reserve (images.size());
    for (auto& image : images)
        entries.push_back ({ (std::uint32_t)image.pid, (std::uint32_t)juce::jmax (0, image.parentPid), image.startTime,
                             std::move (image.executablePath) });
    return entries;
}
} // namespace

std::vector<ProcessEntry> readProcessEntries() { return toEntries (platform::listProcessImages()); }

std::vector<ProcessEntry> readProcessEntries (const std::vector<int>& pids) { return toEntries (platform::listProcessImages (pids)); }

RouteSnapshot takeRouteSnapshot (platform::PulseContext* server, platform::DesktopWindows* windows,
                                 const std::vector<std::uint32_t>* watched)
{
    RouteSources sources;
    sources.selfProcessId = (std::uint32_t)platform::currentProcessId();
    if (windows != nullptr)
        sources.windowProcesses = windows->listWindowProcesses();
    // Without a ready server both lists stay empty optionals, which buildRouteSnapshot reports as
    // an incomplete snapshot.
    if (server != nullptr && server->isReady())
    {
        sources.sinks = server->listSinks();
        if (sources.sinks.has_value())
            sources.sinkInputs = server->listSinkInputs();
    }
    if (watched == nullptr)
        sources.processes = readProcessEntries();
    else
    {
        // Applications come only from windows and streams; processes and ancestors enough.
        std::vector<int> pids { (int)sources.selfProcessId };
        for (const auto pid : *watched)
            pids.push_back ((int)pid);
        for (const auto pid : sources.windowProcesses)
            pids.push_back (pid);
        if (sources.sinkInputs.has_value())
            for (const auto& input : *sources.sinkInputs)
                pids.push_back ((int)input.processId);
        sources.processes = readProcessEntries (pids);
    }
    return buildRouteSnapshot (sources);
}
} // namespace rvl::io
