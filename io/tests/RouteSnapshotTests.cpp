/*
 * Checks how a RouteSnapshot is built from raw sources: the process list, the processes with
 * windows, and the sound server's sinks and streams. Most tests fill a RouteSources by hand, pass
 * it to buildRouteSnapshot and look at the applications, endpoints and sessions that come out. The
 * process tree tests cover the parent links that this relies on, first on a made-up list and then
 * on the running system. Throughout, a parent link counts only if the parent wasn't created after
 * the child, because process ids are reused.
 */
#include "io/RouteSnapshot.h"
#include "platform/ChildProcess.h"
#include "platform/CurrentProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <thread>

namespace rvl::io
{
namespace
{
/** init (1) started the shell (50) that started this program (100). */
RouteSources baseSources()
{
    RouteSources sources;
    sources.selfProcessId = 100;
    sources.processes = { { 1, 0, 1, "/sbin/init" }, { 50, 1, 10, "/usr/bin/bash" }, { 100, 50, 20, "/opt/rvl/ravelinthorpe" } };
    sources.sinks = std::vector<platform::PulseSinkInfo> { { 0, "mixer_out", "Mixer Out", "mixer_out.monitor", false, 1.0 } };
    // An empty list means the server answered and nothing is playing. That differs from no list at
    // all, which makes the snapshot incomplete.
    sources.sinkInputs = std::vector<platform::PulseSinkInputInfo> {};
    return sources;
}

// Adds a stream on sink 0, the "Mixer Out" of baseSources(). The list of streams must exist, since
// it is dereferenced here without a test.
void addSession (RouteSources& sources, std::uint32_t pid, std::uint32_t index)
{
    platform::PulseSinkInputInfo input;
    input.index = index;
    input.sinkIndex = 0;
    input.processId = pid;
    input.hasVolume = true;
    sources.sinkInputs->push_back (input);
}

// Writes the applications as name@id in the order of the snapshot, so comparing the text also
// checks the sorting.
juce::String listed (const RouteSnapshot& snapshot)
{
    juce::StringArray names;
    for (const auto& app : snapshot.applications)
        names.add (app.displayName + "@" + juce::String (app.processId));
    return names.joinIntoString (" ");
}

TEST (ApplicationList, offersEachPlayingOrWindowedProcessUnderTheProcessAUserKnows)
{
    struct Case
    {
        const char* name;
        std::vector<ProcessEntry> processes;
        std::vector<int> windows;
        std::vector<std::uint32_t> sessions;
        const char* expected;
    };
    // A process with a window or a stream is a candidate, and the entry may then move up to a
    // parent. Helper 201 plays but has no window, so its windowed parent 200 stands for it.
    // Processes 302 and 301 run the same program as 300 and join it. In the reused id row, 200 was
    // created at 90 and 201 at 31, so 200 can't be the parent and 201 stands for itself. In the
    // last row the two mpv entries are ordered by start time, 40 before 60.
    const Case cases[] = {
        { "a windowless helper with audio is offered under its windowed parent",
          { { 200, 1, 30, "/usr/bin/browser" }, { 201, 200, 31, "/usr/lib/browser/helper" } },
          { 200 },
          { 201 },
          "browser@200" },
        { "a shell host parent does not take its child's place",
          { { 200, 1, 30, "/usr/bin/explorer.exe" }, { 201, 200, 31, "/usr/bin/player" } },
          { 200 },
          { 201 },
          "player@201" },
        { "one program's processes appear once, under the topmost",
          { { 300, 1, 30, "/usr/bin/browser" }, { 301, 300, 31, "/usr/bin/browser" }, { 302, 301, 32, "/usr/bin/browser" } },
          { 300 },
          { 302, 301 },
          "browser@300" },
        { "a parent created after its child is a reused id, not a parent",
          { { 200, 1, 90, "/usr/bin/browser" }, { 201, 200, 31, "/usr/bin/browser" } },
          {},
          { 201 },
          "browser@201" },
        { "this program and its ancestors are never offered",
          {},
          { 100 },
          { 50 },
          "" },
        { "system process names are never offered",
          { { 400, 1, 30, "/usr/bin/audiodg.exe" }, { 401, 1, 31, "/usr/bin/dwm" } },
          { 400 },
          { 401 },
          "" },
        { "an unreadable process is left out",
          {},
          { 999 },
          {},
          "" },
        { "sorted by name, equal names by start time",
          { { 500, 1, 70, "/usr/bin/zeta" }, { 501, 1, 60, "/opt/b/mpv" }, { 502, 1, 40, "/opt/a/mpv" }, { 503, 1, 50, "/usr/bin/mp" } },
          { 500, 501, 502, 503 },
          {},
          "mp@503 mpv@502 mpv@501 zeta@500" },
    };
    for (const auto& c : cases)
    {
        auto sources = baseSources();
        // The row's processes join init, the shell and this program, which remain in the list for
        // every case.
        sources.processes.insert (sources.processes.end(), c.processes.begin(), c.processes.end());
        sources.windowProcesses = c.windows;
        for (size_t k = 0; k < c.sessions.size(); ++k)
            addSession (sources, c.sessions[k], (std::uint32_t)k);
        EXPECT_EQ (listed (buildRouteSnapshot (sources)), c.expected) << c.name;
    }
}

TEST (ApplicationList, aStreamsApplicationNameIsCarriedBesideTheExecutablesWhereItSaysMore)
{
    struct Case
    {
        const char* name;
        const char* applicationName; // of the stream of process 201
        bool ownConnection;
        const char* expected; // the stream name the entry of process 201 carries
    };
    // A stream's name is kept only if it adds something: blanks count as no name, and "PAPLAY"
    // equals the executable's name when case is ignored. A stream of this program's own
    // connections gives no name, though process 201 is still offered.
    const Case cases[] = {
        { "a player that names itself", "Tone Player", false, "Tone Player" },
        { "no name", "", false, "" },
        { "blanks only", "   ", false, "" },
        { "the executable's own name in another case", "PAPLAY", false, "" },
        { "one of this program's own connections", "Tone Player", true, "" },
    };
    for (const auto& c : cases)
    {
        auto sources = baseSources();
        sources.processes.push_back ({ 201, 1, 31, "/usr/bin/paplay" });
        // Runs the same executable, but both processes are children of init, so neither absorbs
        // the other and two entries remain. Equal names sort by start time, 31 before 32, which
        // fixes the indexes used below.
        sources.processes.push_back ({ 202, 1, 32, "/usr/bin/paplay" });
        addSession (sources, 201, 0);
        sources.sinkInputs->back().applicationName = c.applicationName;
        sources.sinkInputs->back().ownConnection = c.ownConnection;
        addSession (sources, 202, 1);
        // A name on the other process's stream shows that names stay with their own process and
        // don't spread through the shared executable.
        sources.sinkInputs->back().applicationName = "Alarm";
        const auto snapshot = buildRouteSnapshot (sources);
        ASSERT_EQ (snapshot.applications.size(), 2u) << c.name;
        EXPECT_EQ (snapshot.applications[0].processId, 201u);
        EXPECT_EQ (snapshot.applications[0].displayName, "paplay") << c.name << ": the identity stays the executable's";
        EXPECT_EQ (snapshot.applications[0].streamName, c.expected) << c.name;
        EXPECT_EQ (snapshot.applications[1].streamName, "Alarm") << c.name;
    }
}

TEST (ApplicationList, keepsThePathsCaseAndDropsOnlyAnExeEnding)
{
    auto sources = baseSources();
    sources.processes.push_back ({ 200, 1, 30, "/Opt/Players/Music.EXE" });
    sources.processes.push_back ({ 201, 1, 31, "/opt/.exe" });
    sources.windowProcesses = { 200, 201 };
    const auto snapshot = buildRouteSnapshot (sources);
    ASSERT_EQ (snapshot.applications.size(), 2u);
    // ".exe" sorts before "Music", so process 201 comes first although it was added second.
    // Removing the ending here would leave an empty name.
    EXPECT_EQ (snapshot.applications[0].displayName, ".exe") << "a name of four characters keeps its ending";
    EXPECT_EQ (snapshot.applications[1].executablePath, "/Opt/Players/Music.EXE");
    // The ending is dropped whatever its case, while the path above it keeps its original
    // spelling.
    EXPECT_EQ (snapshot.applications[1].displayName, "Music");
    EXPECT_EQ (snapshot.applications[1].startTime, 30u);
}

TEST (RouteSnapshotSources, endpointsAndSessionsComeFromTheServerAndItsAbsenceMakesTheSnapshotIncomplete)
{
    auto sources = baseSources();
    // A sink with an empty description still takes its place in the endpoint names.
    sources.sinks->push_back ({ 1, "nameless", "", "nameless.monitor", false, 1.0 });
    sources.processes.push_back ({ 200, 1, 30, "/usr/bin/player" });
    platform::PulseSinkInputInfo input;
    input.index = 7;
    input.sinkIndex = 1;
    input.processId = 200;
    input.hasVolume = true;
    input.volume = 0.0;
    sources.sinkInputs->push_back (input);
    // push_back stored a copy, so the same object can be altered for the second stream without
    // touching the first.
    input.index = 8;
    input.processId = 0; // a stream that did not say whose it is
    sources.sinkInputs->push_back (input);

    auto snapshot = buildRouteSnapshot (sources);
    // A stream without a process id gives no session, but it doesn't make the snapshot incomplete.
    EXPECT_TRUE (snapshot.complete);
    EXPECT_EQ (snapshot.endpointNames, (std::vector<juce::String> { "mixer out", "" })) << "a sink without a description still counts";
    ASSERT_EQ (snapshot.sessions.size(), 1u);
    EXPECT_EQ (snapshot.sessions[0].endpointId, "nameless");
    // The instance id is the stream's index on the server, written as text.
    EXPECT_EQ (snapshot.sessions[0].sessionInstanceId, "7");
    EXPECT_FALSE (snapshot.sessions[0].audible) << "volume 0";
    EXPECT_TRUE (snapshot.sessions[0].observed);
    // The player is offered although its only stream is at volume 0; having a stream is enough.
    EXPECT_EQ (listed (snapshot), "player@200");

    // The first stream now points to sink 9, which isn't in the list. Its session is dropped and
    // the snapshot says that it is incomplete.
    sources.sinkInputs->front().sinkIndex = 9; // its sink went away between the two lists
    snapshot = buildRouteSnapshot (sources);
    EXPECT_FALSE (snapshot.complete);
    EXPECT_TRUE (snapshot.sessions.empty());

    sources.sinks.reset();
    // Without a server there are no streams to offer the player, so it needs a window to stay in
    // the list.
    sources.windowProcesses = { 200 };
    snapshot = buildRouteSnapshot (sources);
    EXPECT_FALSE (snapshot.complete);
    EXPECT_TRUE (snapshot.endpoints.empty());
    EXPECT_EQ (listed (snapshot), "player@200") << "windows are still offered without a server";
}

TEST (ProcessTree, followsParentsInCreationOrderOnly)
{
    // Process 13 names 14 as its parent, but 14 was created later, at 9 against 8. Processes 20
    // and 21 name each other and share a creation time, so the time check alone doesn't break that
    // loop.
    const std::vector<ProcessEntry> processes = { { 1, 0, 1, "/sbin/init" }, { 10, 1, 5, "/a" }, { 11, 10, 6, "/b" }, { 12, 11, 7, "/c" }, { 13, 14, 8, "/d" }, { 14, 1, 9, "/e" }, { 20, 21, 3, "/f" }, { 21, 20, 3, "/g" } };
    struct Case
    {
        std::uint32_t x, p;
        bool member;
    };
    // Each row asks whether x belongs to the tree of p. From 12 the walk goes over 11 to 10, a
    // process belongs to its own tree, and the relation doesn't hold downwards from 10 to 12. The
    // last row enters the loop of 20 and 21 and must still come to an end with false.
    const Case cases[] = { { 12, 10, true }, { 10, 10, true }, { 10, 12, false }, { 12, 1, true }, { 13, 14, false }, { 99, 1, false }, { 20, 99, false } };
    for (const auto& c : cases)
        EXPECT_EQ (isInProcessTree (processes, c.x, c.p), c.member) << c.x << " in " << c.p;
}

TEST (ProcessTree, readsTheLiveTreeWithStartTimes)
{
    const auto self = readProcessEntries();
    const auto me = (std::uint32_t)platform::currentProcessId();
    const auto entry = std::find_if (self.begin(), self.end(), [me] (const ProcessEntry& p)
                                     {
                                         return p.processId == me;
                                     });
    ASSERT_NE (entry, self.end());
    EXPECT_TRUE (juce::File (entry->imagePath).existsAsFile());
    // The root is identified by its id and its start time together, so a root that ended and whose
    // id was given to another process doesn't match.
    EXPECT_TRUE (isInLiveProcessTree (me, me, entry->creationTime));
    EXPECT_FALSE (isInLiveProcessTree (me, me, entry->creationTime + 1)) << "another process that had this id";
    // The lambda is called on the spot to find the parent's start time in the list read above; it
    // gives 0 if the parent isn't there.
    EXPECT_TRUE (isInLiveProcessTree (me, entry->parentProcessId, [&]
                                      {
                                          for (const auto& p : self)
                                              if (p.processId == entry->parentProcessId)
                                                  return p.creationTime;
                                          return std::uint64_t { 0 };
                                      }()));
}

TEST (ProcessTree, aTargetedReadHoldsTheGivenProcessesAndTheirAncestorsAsTheFullScanSawThem)
{
    // A child of this process, and a process that has just ended.
    platform::ChildProcess child, ended;
    // Sleeps for 30 seconds, so the child is still running during both reads below.
    ASSERT_TRUE (child.launch ({ "/bin/sleep", "30" }, { false, true, false, false }));
    ASSERT_TRUE (ended.launch ({ "/bin/true" }, { false, true, false, false }));
    // Waits at most 5 seconds, 500 times 10 ms, for the short process to end.
    for (int i = 0; i < 500 && ended.isRunning(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    ASSERT_TRUE (ended.hasExited());
    const auto childPid = child.processId(), endedPid = ended.processId();
    const auto me = platform::currentProcessId();

    const auto full = readProcessEntries();
    // The child's id is given twice on purpose: it must still appear once in the result, which the
    // size check at the end proves.
    const auto read = readProcessEntries ({ childPid, endedPid, childPid });
    const auto find = [] (const std::vector<ProcessEntry>& list, std::uint32_t pid)
    {
        return std::find_if (list.begin(), list.end(), [pid] (const ProcessEntry& p)
                             {
                                 return p.processId == pid;
                             });
    };
    ASSERT_NE (find (read, (std::uint32_t)childPid), read.end());
    EXPECT_EQ (find (read, (std::uint32_t)endedPid), read.end()) << "gone (or a zombie)";
    // Every ancestor up to the first one that may not be read, each once.
    std::set<std::uint32_t> seen;
    // Climbs from the child along the parents in the full scan until id 0 or a process that the
    // scan doesn't hold, and requires the same entry in the targeted read at each step.
    for (auto pid = (std::uint32_t)childPid; pid != 0;)
    {
        const auto inFull = find (full, pid);
        if (inFull == full.end())
            break;
        const auto inRead = find (read, pid);
        ASSERT_NE (inRead, read.end()) << pid;
        EXPECT_EQ (inRead->parentProcessId, inFull->parentProcessId);
        EXPECT_EQ (inRead->creationTime, inFull->creationTime);
        EXPECT_EQ (inRead->imagePath, inFull->imagePath);
        seen.insert (pid);
        pid = inFull->parentProcessId;
    }
    EXPECT_TRUE (seen.count ((std::uint32_t)me) == 1) << "this process is the child's parent";
    // Every id in seen was found in the targeted read, so equal sizes mean that it holds no other
    // process and no duplicate.
    EXPECT_EQ (seen.size(), read.size()) << "nothing but the chain, each process once";
    EXPECT_TRUE (isInProcessTree (read, (std::uint32_t)childPid, (std::uint32_t)me));
    child.terminate();
}

TEST (VirtualDeviceNames, matchTheKnownCableAndMixerWords)
{
    // The names are in lower case, the form in which a snapshot stores them: "Mixer Out" became
    // "mixer out" above. The known word may stand anywhere in the name.
    for (auto name : { "cable input (vb-audio virtual cable)", "voicemeeter in", "elgato wave link", "steelseries sonar", "my virtual sink" })
        EXPECT_TRUE (isVirtualDeviceName (name)) << name;
    // An empty name isn't virtual, so a sink without a description counts as an ordinary one.
    for (auto name : { "mixer out", "built-in audio analog stereo", "" })
        EXPECT_FALSE (isVirtualDeviceName (name)) << name;
}
} // namespace
} // namespace rvl::io
