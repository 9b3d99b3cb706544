// How the library supervises its scanner children as processes: what a child may gain,
// what it leaves behind, and how soon its end is acted on.
#include "platform/CurrentProcess.h"
#include "platform/ProcessTable.h"
#include "plugins/tests/FixturePlugins.h"
#include "plugins/tests/LibraryTestSupport.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <thread>

namespace juce
{
// One turn of the framework's message loop: every ready descriptor's callback, the
// message queue's included.
bool dispatchNextMessageOnSystemQueue (bool returnIfNoPendingMessages);
} // namespace juce

namespace
{
std::vector<rvl::platform::ProcessInfo> ownChildren()
{
    std::vector<rvl::platform::ProcessInfo> result;
    for (const auto& p : rvl::platform::listProcesses())
        if (p.parentPid == rvl::platform::currentProcessId())
            result.push_back (p);
    return result;
}

/** Whether a child of ours has ended and waits to be reaped, without reaping it. Its zombie
    state alone says less: the first thread shows it while the others still tear the process
    down (long for an instrumented child), and until the last one is gone its end descriptor
    is not readable. */
bool waitsToBeReaped (const rvl::platform::ProcessInfo& p)
{
    siginfo_t info {};
    return p.state == 'Z' && ::waitid (P_PID, (id_t)p.pid, &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == p.pid;
}

bool isListed (const std::vector<rvl::platform::ProcessInfo>& list, const rvl::platform::ProcessInfo& p)
{
    return std::any_of (list.begin(), list.end(), [&] (const auto& q)
                        {
                            return q.pid == p.pid && q.startTime == p.startTime;
                        });
}

struct ScopedEnvironment
{
    const char* name;
    ScopedEnvironment (const char* n, const juce::String& value)
        : name (n)
    {
        rvl::platform::setEnvironmentVariable (name, value.toRawUTF8());
    }
    ~ScopedEnvironment() { rvl::platform::setEnvironmentVariable (name, nullptr); }
};
} // namespace

TEST (ScannerSupervision, aScannerChildCannotGainPrivilegesAtExec)
{
    rvl::test::ScratchFolder scratch;
    const auto out = scratch.child ("status");
    rvl::ScannerProcess child;
    ASSERT_TRUE (child.launch ({ "/bin/sh", "-c", "grep NoNewPrivs /proc/self/status > \"$0\"", out.getFullPathName() }));
    while (child.isRunning())
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    EXPECT_EQ (out.loadFileAsString().removeCharacters (" \t\r\n"), "NoNewPrivs:1");
}

TEST (ScannerSupervision, aDaemonForkedByAModuleFactoryDoesNotOutliveTheScan)
{
    rvl::test::LibraryFixture t;
    const auto plugins = t.scratch.child ("plugins");
    rvl::test::copyBundle (rvl::test::scannerFixture ("RvlForksDaemon.vst3"), plugins, "RvlForksDaemon");
    const auto pidFile = t.scratch.child ("daemon.pid");
    const ScopedEnvironment environment ("RVL_FIXTURE_DAEMON_PID_FILE", pidFile.getFullPathName());
    const auto before = ownChildren();

    auto lib = t.open();
    lib->startIndexing ({ plugins.getFullPathName() }, false, 5000, 0);
    ASSERT_TRUE (rvl::test::runIndexingToEnd (*lib));

    // The factory ran: the daemon was started (it writes its pid unless it was ended first).
    const auto& record = lib->getScanRecords().at (plugins.getChildFile ("RvlForksDaemon.vst3").getFullPathName());
    EXPECT_EQ (record.outcome, "Other Failure");
    for (const auto& file : { pidFile, pidFile.getSiblingFile ("daemon.pid.inner") })
        if (const auto pid = file.loadFileAsString().trim().getIntValue(); pid > 0)
        {
            EXPECT_FALSE (rvl::platform::readProcess (pid).has_value()) << file.getFileName() << " pid " << pid << " is still there";
        }

    // Nothing re-parented to this program is left, alive or as a zombie.
    for (const auto& p : ownChildren())
        EXPECT_TRUE (isListed (before, p)) << "left behind: pid " << p.pid << " " << p.name << " state " << p.state;
}

TEST (ScannerSupervision, theNextChildStartsInTheSameLoopTurnAsThePreviousChildsExit)
{
    rvl::test::LibraryFixture t;
    const auto plugins = t.scratch.child ("plugins");
    for (const auto* name : { "RvlGain", "RvlMono", "RvlSynth" })
        rvl::test::copyBundle (rvl::test::fixtureBundle (name), plugins, name);
    for (const auto* code : { "Fg01", "Fg02", "Fg03", "Fg04" })
        rvl::test::copyGainAsAnotherEffect (plugins, juce::String ("Gain") + code, code);
    auto lib = t.open();
    lib->startIndexing ({ plugins.getFullPathName() }, false, 5000, 0);

    // Between turns, a child of ours that has ended is not yet handled:
    // the very next turn must record its step and start the next child (or end the run),
    // with no wait for the 100 ms tick.
    int endsSeen = 0;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (lib->isIndexing() && juce::Time::getMillisecondCounterHiRes() - start < 120000)
    {
        const auto children = ownChildren();
        const bool ended = std::any_of (children.begin(), children.end(), waitsToBeReaped);
        const auto steps = lib->getScanJournal().size();

        if (! juce::dispatchNextMessageOnSystemQueue (true))
            std::this_thread::sleep_for (std::chrono::milliseconds (2));

        if (! ended)
            continue;
        ++endsSeen;
        EXPECT_EQ (lib->getScanJournal().size(), steps + 1) << "a child's end waited for a later turn";
        if (lib->isIndexing())
        {
            // A child this turn started is new in the list, running or, when this thread
            // was kept waiting that long on a loaded machine, already ended.
            const auto after = ownChildren();
            EXPECT_TRUE (std::any_of (after.begin(), after.end(), [&children] (const auto& p)
                                      {
                                          return ! isListed (children, p);
                                      }))
                << "no next child was started in the turn that handled the end";
        }
    }
    EXPECT_FALSE (lib->isIndexing());
    // Of one listing and seven validations, an end falls between turns often enough to be seen.
    EXPECT_GE (endsSeen, 1);
    EXPECT_EQ (lib->getStatusText(), "Library ready: 7 effects; 0 cached; 1 unavailable scans");
}
