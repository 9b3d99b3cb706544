#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <sys/wait.h>

namespace
{
const juce::File withDisplay = juce::File (__FILE__).getParentDirectory().getParentDirectory().getSiblingFile ("scripts").getChildFile ("with-display");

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
