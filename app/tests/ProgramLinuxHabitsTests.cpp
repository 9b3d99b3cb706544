#include "app/tests/ProgramHarness.h"
#include "platform/SharedMemory.h"
#include "tests/support/ObsConsumer.h"

#include <gtest/gtest.h>

#include <csignal>

/*  The real program as a Linux user meets it from a terminal and a desktop session: its
    switch list, a mistyped switch, a start without a display, and a logout's signal while
    the project has changes that are not saved. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;
using test::startWindow;

juce::StringArray linesOf (const juce::String& text)
{
    auto lines = juce::StringArray::fromLines (text.trimEnd());
    lines.removeEmptyStrings();
    return lines;
}

bool waitFor (const std::function<bool()>& condition, int timeoutMs)
{
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    while (! condition())
    {
        if (juce::Time::getMillisecondCounter() >= deadline)
            return false;
        juce::Thread::sleep (50);
    }
    return true;
}

TEST (ProgramSwitchList, helpPrintsEverySwitchTheReadmeListsOneALineAndEndsWithoutAWindowOrAHandOff)
{
    ProgramSandbox box;
    // An instance that a hand-off would reach: its lock and socket are in the runtime folder.
    std::unique_ptr<ProgramSandbox::Running> first;
    if (test::hasDisplay())
    {
        first = startWindow (box);
        ASSERT_NE (first, nullptr);
    }
    for (const auto* help : { "--help", "-h" })
    {
        SCOPED_TRACE (help);
        const auto run = box.run ({ help }, 20000);
        EXPECT_EQ (run.exitCode, 0) << run.errorText;
        EXPECT_EQ (run.errorText, "");
        const auto lines = linesOf (run.outputText);
        for (const auto* name : { "--help, -h", "--vst3-scan", "--vst3-list", "--device-report FILE", "--audio-capabilities SETTINGS FILE",
                                  "--configuration-smoke SETTINGS FILE", "--routing-smoke", "--obs-smoke", "--dsp-smoke",
                                  "--controls-smoke", "--stability-run", "--latency-bench", "--automatic-configuration-smoke",
                                  "--render-previews FOLDER", "--import-legacy-data FOLDER", "--rt-diagnostics FOLDER",
                                  "--ui-probe FOLDER", "--mixer-window-selftest", "--stage4-selftest", "--ui-bench",
                                  "--installer-storage-selftest" })
        {
            int found = 0;
            for (const auto& line : lines)
                found += line.trimStart().startsWith (juce::String (name) + " ") ? 1 : 0;
            EXPECT_EQ (found, 1) << name << " in:\n"
                                 << run.outputText;
        }
        if (first != nullptr)
        {
            EXPECT_EQ (test::findWindows ("Ravelinthorpe", first->processId()).size(), 1) << "a second window";
            EXPECT_TRUE (first->isRunning());
        }
    }
    if (first == nullptr)
        EXPECT_FALSE (box.dataRoot().exists()) << "the list made the user-data folder";
    else
        first->kill();
}

TEST (ProgramSwitchList, aSwitchNoModeKnowsEndsTheStartWithTwoAndOneLineNamingItBeforeAnyHandOff)
{
    ProgramSandbox box;
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        const char* unknown;
    };
    const Case cases[] = {
        { "a mistyped suite", { "--frobnicate-selftest" }, "--frobnicate-selftest" },
        { "after a mode's values", { "--device-report", "report.json", "--verbose" }, "--verbose" },
        { "beside a suite", { "--stage4-selftest", "--report-dir", "/nowhere", "--frobnicate" }, "--frobnicate" },
        { "an import with a stray switch", { "--import-legacy-data", "/x", "--force" }, "--force" },
        { "a switch with its value glued on", { "--rate=48000" }, "--rate=48000" },
    };
    const auto check = [&] (const Case& c)
    {
        SCOPED_TRACE (c.name);
        const auto run = box.run (c.arguments, 20000);
        EXPECT_EQ (run.exitCode, 2) << run.errorText;
        const auto lines = linesOf (run.errorText);
        ASSERT_EQ (lines.size(), 1) << run.errorText;
        EXPECT_TRUE (lines[0].contains (juce::String ("Unknown switch ") + c.unknown + ";")) << lines[0];
        EXPECT_EQ (run.outputText, "");
        EXPECT_FALSE (box.child ("work/report.json").exists());
    };
    for (const auto& c : cases)
        check (c);
    EXPECT_FALSE (box.dataRoot().exists()) << "a refused start made the user-data folder";

    // A value that happens to begin with "--" is still the value: the device report writes it.
    const auto valued = box.run ({ "--device-report", "--odd-name.json" }, 60000);
    EXPECT_EQ (valued.exitCode, 0) << valued.errorText;
    EXPECT_TRUE (box.child ("work/--odd-name.json").existsAsFile());

    // With an instance running, nothing reaches it: its import box would show for a hand-off.
    if (! test::hasDisplay())
        return;
    ProgramSandbox desk;
    auto first = startWindow (desk);
    ASSERT_NE (first, nullptr);
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto run = desk.run (c.arguments, 20000);
        EXPECT_EQ (run.exitCode, 2) << run.errorText;
        EXPECT_EQ (linesOf (run.errorText).size(), 1) << run.errorText;
    }
    juce::Thread::sleep (1000);
    EXPECT_EQ (test::findWindows ("Ravelinthorpe user data", first->processId()).size(), 0) << "the running instance got a line";
    EXPECT_TRUE (first->isRunning());
    first->kill();
}

TEST (ProgramWithoutDisplay, aNormalStartSaysItNeedsADisplayAndEndsWithTwoWhileTheModesWithoutAWindowRun)
{
    ProgramSandbox box;
    box.setEnvironment ("DISPLAY", "");
    const auto help = box.run ({ "--help" }, 15000);
    EXPECT_EQ (help.exitCode, 0) << help.errorText;
    EXPECT_TRUE (help.outputText.contains ("--device-report"));
    const auto run = box.run ({}, 15000);
    EXPECT_EQ (run.exitCode, 2) << run.errorText;
    const auto lines = linesOf (run.errorText);
    ASSERT_EQ (lines.size(), 1) << run.errorText;
    EXPECT_TRUE (lines[0].contains ("needs a display")) << lines[0];
    // Said before anything else of a start: no instance, no engine, no settings.
    juce::StringArray made;
    for (const auto& file : box.dataRoot().findChildFiles (juce::File::findFilesAndDirectories, false))
        made.add (file.getFileName());
    EXPECT_EQ (made, juce::StringArray ("update-check.xml")) << "the test's own file alone";
    EXPECT_EQ (box.runtimeFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
    // And at once: no later than the switch list, which ends at the same point of a start.
    // Each refusal is judged against the list run just before it, in the same seconds, so
    // that the machine's speed of the moment is in both; one pair within the bound is
    // enough. A wait of the program's own is in every pair, a loaded moment seldom in all.
    juce::String pairs;
    bool onePairAtOnce = false;
    auto list = help;
    auto refusal = run;
    for (int pair = 0; pair < 5 && ! onePairAtOnce; ++pair)
    {
        if (pair > 0)
        {
            list = box.run ({ "--help" }, 15000);
            EXPECT_EQ (list.exitCode, 0) << list.errorText;
            refusal = box.run ({}, 15000);
            EXPECT_EQ (refusal.exitCode, 2) << refusal.errorText;
        }
        pairs << juce::roundToInt (refusal.elapsedMs) << " ms after a list of " << juce::roundToInt (list.elapsedMs) << " ms; ";
        onePairAtOnce = refusal.elapsedMs < 2.0 * list.elapsedMs + test::schedulingSlackMs;
    }
    EXPECT_TRUE (onePairAtOnce) << "every refusal took longer than twice its switch list: " << pairs;

    ProgramSandbox elsewhere;
    elsewhere.setEnvironment ("DISPLAY", ":9999"); // no server answers there
    const auto unreachable = elsewhere.run ({}, 15000);
    EXPECT_EQ (unreachable.exitCode, 2) << unreachable.errorText;
    EXPECT_EQ (linesOf (unreachable.errorText).size(), 1) << unreachable.errorText;

    const auto report = box.run ({ "--device-report", "report.json" }, 60000);
    EXPECT_EQ (report.exitCode, 0) << report.errorText;
    EXPECT_TRUE (box.child ("work/report.json").existsAsFile());
}

/** The files a running program keeps in the runtime folder while it runs. */
juce::StringArray runtimeFiles (const ProgramSandbox& box)
{
    juce::StringArray names;
    for (const auto& file : box.runtimeFolder().findChildFiles (juce::File::findFiles, false))
        names.add (file.getFileName());
    return names;
}

TEST (ProgramSignals, aQuitSignalWithUnsavedChangesAsksNothingKeepsTheProjectFileAndEndsInOrder)
{
    RVL_REQUIRE_DISPLAY();
    test::DesktopAtoms atoms;
    ProgramSandbox box;
    const auto project = box.child ("home/show.rvlp");
    {
        juce::ChildProcess tool;
        ASSERT_TRUE (tool.start (juce::StringArray { RVL_FIXTURE_PROJECT_TOOL, "--legacy", project.getFullPathName() }));
        ASSERT_TRUE (tool.waitForProcessToFinish (60000));
        ASSERT_EQ (tool.getExitCode(), 0u);
    }
    juce::MemoryBlock before;
    ASSERT_TRUE (project.loadFileAsData (before));
    box.dataRoot().createDirectory();
    const auto settings = box.dataRoot().getChildFile ("Ravelinthorpe-settings.xml");

    // A run on the show, on a bridge section of its own (so that no other program running
    // beside it holds its lock), up once the engine has its section.
    struct Up
    {
        std::unique_ptr<ProgramSandbox::Running> program;
        juce::File producerLock;
        unsigned long window = 0;
    };
    const auto startOnTheShow = [&]
    {
        settings.replaceWithText ("<Ravelinthorpe lastProject=\"" + project.getFullPathName() + "\"/>");
        Up up;
        const auto session = "unsaved-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
        up.producerLock = juce::File (platform::SharedMemorySection::namespacePath (
            test::ObsConsumer::sectionName ((".test." + session).toStdString()) + ".producer"));
        up.program = startWindow (box, { "--diagnostic-session", session });
        if (up.program == nullptr)
            return up;
        up.window = test::findWindow ("Ravelinthorpe", up.program->processId(), 30000);
        if (! waitFor ([&]
                       {
                           return up.producerLock.existsAsFile();
                       },
                       20000))
            ADD_FAILURE() << "no bridge section: " << up.producerLock.getFullPathName();
        return up;
    };

    for (const int signalNumber : { SIGTERM, SIGINT, SIGHUP })
    {
        SCOPED_TRACE (::strsignal (signalNumber));

        // The measure of the signal's quit: the same show closed without an edit, so without
        // a question, in the same seconds, so that the machine's speed now is in both.
        auto closed = startOnTheShow();
        ASSERT_NE (closed.program, nullptr);
        juce::Thread::sleep (3500); // where the signal below comes in its run
        const auto closeSent = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE (test::requestWindowClose (closed.window));
        ASSERT_EQ (closed.program->waitForExit (30000), 0) << closed.program->errorText();
        [[maybe_unused]] const auto closeMs = juce::Time::getMillisecondCounterHiRes() - closeSent;

        auto up = startOnTheShow();
        ASSERT_NE (up.program, nullptr);
        auto& program = up.program;
        const auto window = up.window;
        const auto& producerLock = up.producerLock;

        // An edit (a click on Master's Mute, at its place in the window's opening size),
        // proved unsaved: a close asks first and the program stays.
        juce::Thread::sleep (1500);
        juce::ChildProcess click;
        ASSERT_TRUE (click.start (juce::StringArray { "xdotool", "mousemove", "--window", juce::String ((juce::int64)window), "580", "894",
                                                      "click", "1" },
                                  0));
        ASSERT_TRUE (click.waitForProcessToFinish (5000));
        juce::Thread::sleep (500);
        ASSERT_TRUE (test::requestWindowClose (window));
        juce::Thread::sleep (1500);
        ASSERT_TRUE (program->isRunning()) << "no question was asked: the edit did not count, " << program->errorText();

        const auto sent = juce::Time::getMillisecondCounterHiRes();
        ASSERT_EQ (::kill (program->processId(), signalNumber), 0);
        const auto code = program->waitForExit (10000);
        [[maybe_unused]] const auto tookMs = juce::Time::getMillisecondCounterHiRes() - sent;
        EXPECT_EQ (code, 0) << program->errorText();
#if ! defined(__SANITIZE_THREAD__) // the thread checker's instrumented quits are not timed
        // Nothing is asked and nothing waits for an answer: the quit is a close's.
        EXPECT_LT (tookMs, 2.0 * closeMs + test::schedulingSlackMs) << "a close of the same show ended in " << closeMs << " ms";
#endif
        EXPECT_EQ (runtimeFiles (box), juce::StringArray()) << "left in the runtime folder";
        EXPECT_FALSE (producerLock.exists()) << "the producer lock outlived the program";
        juce::MemoryBlock after;
        ASSERT_TRUE (project.loadFileAsData (after));
        EXPECT_TRUE (after == before) << "the project file was written";
        EXPECT_TRUE (settings.loadFileAsString().contains ("musicMonitorMode")) << "the settings were not saved";
        if (code == ProgramSandbox::stillRunning)
            program->kill();
    }
}
TEST (ProgramQuietTerminal, aNormalStartWithoutAJackServerWritesNothingToStandardErrorOnEitherBackend)
{
    RVL_REQUIRE_DISPLAY();
    test::DesktopAtoms atoms;
    struct Case
    {
        const char* name;
        const char* settings;
    };
    const Case cases[] = {
        { "the sound-server backend", nullptr },
        { "the JACK backend", "<Ravelinthorpe audioBackend=\"asio\" microphone=\"system\" headphones=\"system\"/>" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProgramSandbox box;
        box.setEnvironment ("JACK_DEFAULT_SERVER", "rvl-none-" + juce::Uuid().toString());
        if (c.settings != nullptr)
        {
            box.dataRoot().createDirectory();
            box.dataRoot().getChildFile ("Ravelinthorpe-settings.xml").replaceWithText (c.settings);
        }
        auto program = startWindow (box);
        ASSERT_NE (program, nullptr);
        // Long enough for the start-up's device scans and its first configuration.
        juce::Thread::sleep (6000);
        if (const auto window = test::findWindow ("Ravelinthorpe", program->processId(), 1000); window != 0)
            test::saveWindowPicture (window, juce::File::getCurrentWorkingDirectory().getChildFile (juce::String ("app-windows/quiet-") + (c.settings != nullptr ? "jack" : "server") + ".png"));
        ASSERT_EQ (::kill (program->processId(), SIGTERM), 0);
        EXPECT_EQ (program->waitForExit (15000), 0);
        EXPECT_EQ (program->errorText(), "");
        EXPECT_EQ (program->outputText(), "");
        if (program->isRunning())
            program->kill();
    }
}
} // namespace
} // namespace rvl
