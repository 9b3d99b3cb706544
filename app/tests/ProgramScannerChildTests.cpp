#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"

#include <juce_core/juce_core.h>

#include <gtest/gtest.h>

/*  The scanner child is started once per module of a scan: it shows nothing, starts no
    other program (the desktop's set-up would fork gsettings in every child) and loads no
    network or sound-server client (libcurl and libpulse bring trees of dozens of libraries,
    whose loading was most of a child's start-up). */

namespace rvl
{
namespace
{
TEST (ProgramScannerChild, listsAndScansWithoutStartingAnyOtherProgramOrLoadingANetworkOrSoundServerClient)
{
    if (! juce::File ("/usr/bin/strace").existsAsFile())
        GTEST_SKIP() << "strace is not installed; scripts/install-deps installs it";
    test::ProgramSandbox box;
    const auto bundle = test::testEffectBundle();
    ASSERT_TRUE (bundle.isDirectory());

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        const char* resultHolds;
        juce::StringArray notLoaded; // beside the network and sound-server clients
    };
    // A scan keeps the X client libraries (and so libxcb) loaded on purpose, for the
    // effects it creates; a listing creates none.
    const Case cases[] = {
        { "a listing", { "--vst3-list", bundle.getParentDirectory().getFullPathName() }, "<File path=", { "/libmpg123", "/libxcb" } },
        { "a scan of the test effect", { "--vst3-scan", bundle.getFullPathName() }, "outcome=\"Success\"", { "/libmpg123" } },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto trace = box.child ("work/trace.txt");
        const auto result = box.child ("work/result.xml");
        result.deleteFile();
        box.child ("work").createDirectory();
        // The leak checker of a sanitizer build refuses to run under a tracer, so a traced
        // child does without it (env starts strace, outside the trace).
        const juce::String asanOptions = juce::SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {});
        juce::StringArray args { "/usr/bin/env", "ASAN_OPTIONS=" + asanOptions + (asanOptions.isEmpty() ? "" : ":") + "detect_leaks=0",
                                 "/usr/bin/strace", "-f", "-qq", "-e", "trace=execve,openat", "-o", trace.getFullPathName(),
                                 test::ProgramSandbox::program().getFullPathName() };
        args.addArray (c.arguments);
        args.addArray ({ "--vst3-result", result.getFullPathName() });
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (args, 0));
        ASSERT_TRUE (child.waitForProcessToFinish (60000));
        EXPECT_EQ (child.getExitCode(), 0u);
        EXPECT_TRUE (result.loadFileAsString().contains (c.resultHolds)) << result.loadFileAsString();

        juce::StringArray started, loaded;
        for (const auto& line : juce::StringArray::fromLines (trace.loadFileAsString()))
        {
            if (line.contains ("= -1"))
                continue;
            if (line.contains ("execve("))
                started.add (line.fromFirstOccurrenceOf ("execve(\"", false, false).upToFirstOccurrenceOf ("\"", false, false));
            else if (line.contains ("openat(") && line.contains (".so"))
                loaded.add (line.fromFirstOccurrenceOf (", \"", false, false).upToFirstOccurrenceOf ("\"", false, false));
        }
        EXPECT_EQ (started, juce::StringArray (test::ProgramSandbox::program().getFullPathName())) << started.joinIntoString ("\n");
        // The trace does see the libraries the loader opens.
        EXPECT_TRUE (loaded.joinIntoString ("\n").contains ("/libc.so.6")) << loaded.joinIntoString ("\n");
        auto notLoaded = c.notLoaded;
        notLoaded.addArray ({ "/libcurl.so", "/libssl.so", "/libgnutls.so", "/libkrb5.so", "/libldap", "/libpulse", "/libdbus" });
        for (const auto& client : notLoaded)
            EXPECT_FALSE (loaded.joinIntoString ("\n").contains (client)) << client << " in\n"
                                                                          << loaded.joinIntoString ("\n");
    }
}
} // namespace
} // namespace rvl
