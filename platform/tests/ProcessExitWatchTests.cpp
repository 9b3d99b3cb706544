#include "platform/ProcessExitWatch.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
/** A child of this test that sleeps until it is killed. */
pid_t startSleeper()
{
    const pid_t pid = ::fork();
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
