/*
 * Checks how the end of another process is detected, using forked children that sleep until the
 * test kills them. Each child is looked at in three states: running, killed but not yet reaped,
 * and reaped by waitpid. The tests do the reaping themselves, so they decide how long the zombie
 * state lasts.
 */
#include "platform/ProcessExitWatch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>

namespace
{
/** A child of this test that sleeps until it is killed. */
pid_t startSleeper()
{
    const pid_t pid = ::fork();
    // The child must not return into the test runner, or two processes would go on running the
    // tests. _exit also skips the exit handlers and stream buffers copied from the parent.
    if (pid == 0)
    {
        ::pause();
        ::_exit (0);
    }
    return pid;
}
} // namespace

TEST (ProcessExitWatch, aRunningProcessHasNotEndedAndAKilledOneHasThoughItIsNotReaped)
{
    const pid_t pid = startSleeper();
    ASSERT_GT (pid, 0);
    EXPECT_FALSE (rvl::platform::hasProcessEnded (pid, 50)) << "it runs";

    ASSERT_EQ (::kill (pid, SIGKILL), 0);
    // A zombie still takes a signal of 0; the watch must count it as ended all the same.
    EXPECT_TRUE (rvl::platform::hasProcessEnded (pid, 5000));
    // Shows that the child had not been reaped when it was reported as ended.
    EXPECT_EQ (::kill (pid, 0), 0) << "still a zombie here";

    int status = 0;
    ASSERT_EQ (::waitpid (pid, &status, 0), pid);
    EXPECT_TRUE (rvl::platform::hasProcessEnded (pid, 0)) << "a reaped process is gone";
}

TEST (ProcessExitWatch, noProcessIdNamesAProcessThatEnded)
{
    EXPECT_FALSE (rvl::platform::hasProcessEnded (0, 0)) << "an unread id file gives 0: not evidence of an end";
    EXPECT_FALSE (rvl::platform::hasProcessEnded (-1, 0));
}

TEST (WatchedProcess, watchesOneProcessFromItsOpeningToItsEndAndNeverAnother)
{
    const pid_t pid = startSleeper();
    ASSERT_GT (pid, 0);
    rvl::platform::WatchedProcess watched (pid);
    ASSERT_TRUE (watched.isOpen());
    EXPECT_EQ (watched.getProcessId(), pid);
    EXPECT_TRUE (watched.isRunning());
    EXPECT_FALSE (watched.waitForEnd (50));

    ASSERT_EQ (::kill (pid, SIGKILL), 0);
    EXPECT_TRUE (watched.waitForEnd (5000)) << "a zombie has ended";
    EXPECT_FALSE (watched.isRunning());

    int status = 0;
    ASSERT_EQ (::waitpid (pid, &status, 0), pid);
    // The object goes on answering for the process it opened, while opening the same id afresh
    // fails just below.
    EXPECT_TRUE (watched.waitForEnd (0)) << "the watch outlives the reaping";
    EXPECT_FALSE (rvl::platform::WatchedProcess (pid).isOpen()) << "a reaped process cannot be opened again";

    auto moved = std::move (watched);
    // Moving hands the watch over: the source is left closed and the target still knows that the
    // process ended.
    EXPECT_FALSE (watched.isOpen());
    EXPECT_TRUE (moved.waitForEnd (0));
}

TEST (WatchedProcess, anUnreadIdOpensNothingAndIsNeitherRunningNorEnded)
{
    for (const int id : { 0, -1 })
    {
        const rvl::platform::WatchedProcess watched (id);
        EXPECT_FALSE (watched.isOpen());
        EXPECT_FALSE (watched.isRunning());
        EXPECT_FALSE (watched.waitForEnd (0));
    }
}
