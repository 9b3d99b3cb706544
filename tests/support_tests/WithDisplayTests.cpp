#include "tests/support/DisplayGuard.h"
#include "tests/support/SourceFile.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <sys/wait.h>

namespace
{
const juce::File withDisplay = rvl::test::sourceFile (__FILE__).getParentDirectory().getParentDirectory().getSiblingFile ("scripts").getChildFile ("with-display");

// A folder holding a stand-in "Xvfb" with the given body, first on PATH for the script.
struct FakeServer
{
    explicit FakeServer (const juce::String& body)
    {
        folder.createDirectory();
        auto server = folder.getChildFile ("Xvfb");
        server.replaceWithText ("#!/usr/bin/env bash\n" + body + "\n", false, false, "\n");
        server.setExecutePermission (true);
    }
    ~FakeServer() { folder.deleteRecursively(); }

    // Runs with-display on `command`; its exit code and the seconds it took.
    std::pair<int, double> run (const juce::String& command) const
    {
        const auto line = "PATH='" + folder.getFullPathName() + "':\"$PATH\" '" + withDisplay.getFullPathName() + "' sh -c '" + command
                          + "' >/dev/null 2>&1";
        const auto start = std::chrono::steady_clock::now();
        const int status = std::system (line.toRawUTF8());
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        return { WIFEXITED (status) ? WEXITSTATUS (status) : -1, took.count() };
    }

    juce::File folder = juce::File::createTempFile ("rvl-fake-x");
};
} // namespace

// A server that misses SIGTERM must not hold a finished test open until ctest's timeout.
TEST (WithDisplay, aServerThatIgnoresTheStopSignalIsKilledAndTheCommandsCodeKept)
{
    ASSERT_TRUE (withDisplay.existsAsFile());
    FakeServer server ("trap '' TERM\necho 77 >&9\nexec 9>&-\nwhile true; do sleep 1; done");
    const auto [code, seconds] = server.run ("test \"$DISPLAY\" = :77 && exit 4");
    EXPECT_EQ (code, 4);
    EXPECT_LT (seconds, 20.0);
}

TEST (WithDisplay, aServerThatDiesAtStartIsAnErrorAtOnce)
{
    FakeServer server ("exit 3");
    const auto [code, seconds] = server.run ("exit 0");
    EXPECT_EQ (code, 1);
    EXPECT_LT (seconds, 10.0);
}

// The name of the server it started goes beside DISPLAY, for the test process to keep it.
TEST (WithDisplay, tellsTheCommandWhichServerIsItsOwn)
{
    FakeServer server ("echo 78 >&9\nexec 9>&-\nwhile true; do sleep 1; done");
    EXPECT_EQ (server.run ("test \"$RVL_PRIVATE_DISPLAY\" = :78 && test \"$DISPLAY\" = :78 && exit 5").first, 5);
}

// Without an X server to start, running the command anyway would hand it ":0".
TEST (WithDisplay, withoutXvfbTheCommandIsNotRunAndTheRunFails)
{
    const auto folder = juce::File::createTempFile ("rvl-no-x");
    ASSERT_TRUE (folder.createDirectory());
    ASSERT_TRUE (juce::File ("/bin/bash").createSymbolicLink (folder.getChildFile ("bash"), false));
    const auto marker = folder.getChildFile ("ran");
    const auto line = "PATH='" + folder.getFullPathName() + "' '" + withDisplay.getFullPathName() + "' /bin/sh -c 'echo >\"$0\"' '"
                      + marker.getFullPathName() + "' >/dev/null 2>&1";
    const int status = std::system (line.toRawUTF8());
    EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) == 1) << status;
    EXPECT_FALSE (marker.exists());
    folder.deleteRecursively();
}

TEST (DisplayGuard, onlyTheServerWithDisplayStartedIsKept)
{
    const struct
    {
        const char *display, *given;
        bool kept;
    } cases[] = {
        { ":5", ":5", true }, // started by with-display
        { ":0", nullptr, false }, // a desktop's or another test's server
        { ":0", ":5", false }, // changed after with-display
        { "", "", false },
        { nullptr, nullptr, false }, // the framework would open ":0.0"
    };
    for (const auto& c : cases)
        EXPECT_EQ (rvl::test::isPrivateDisplay (c.display, c.given), c.kept) << (c.display != nullptr ? c.display : "unset");

    // This process: its own server under with-display, else the name no client opens.
    const char* display = std::getenv ("DISPLAY");
    ASSERT_NE (display, nullptr);
    if (! rvl::test::isPrivateDisplay (display, std::getenv (rvl::test::privateDisplayVariable)))
    {
        EXPECT_STREQ (display, rvl::test::noDisplay);
    }
    if (juce::File ("/usr/bin/xprop").existsAsFile())
    {
        const auto line = juce::String ("/usr/bin/xprop -display '") + rvl::test::noDisplay + "' -root >/dev/null 2>&1";
        const int status = std::system (line.toRawUTF8());
        EXPECT_TRUE (WIFEXITED (status) && WEXITSTATUS (status) != 0) << "an X client refuses the name";
    }
}
