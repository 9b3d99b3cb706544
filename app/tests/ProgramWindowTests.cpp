#include "app/tests/ProgramHarness.h"
#include "tests/support/JackServer.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <sys/stat.h>

/*  The real program on the test display: the boxes it shows, a second start beside a
    running instance, and the orderly quit. Boxes are dismissed as a person would, with
    Return on the box's window. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

constexpr const char* boxTitle = "Ravelinthorpe user data";

/** Where a picture of a box goes, for a person to look at. */
juce::File boxPicture (const juce::String& name)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile ("app-windows/" + name + ".png");
}

/** Starts the program, waits for its box (titled title), checks the box is there, saves its
    picture when named, dismisses it and returns the exit code. */
int runThroughBox (ProgramSandbox& box, const juce::StringArray& arguments, juce::String& errorText, const juce::String& title = boxTitle,
                   const juce::String& picture = {})
{
    auto running = box.start (arguments);
    if (running == nullptr)
        return -100;
    const auto window = test::findWindow (title, running->processId(), 30000);
    if (window == 0)
    {
        const auto code = running->waitForExit (0);
        const auto threads = code == ProgramSandbox::stillRunning ? running->describeThreads() : juce::String();
        running->kill();
        ADD_FAILURE() << "no box titled " << title << (code == ProgramSandbox::stillRunning ? juce::String ("; the program was still running") : "; the program ended with " + juce::String (code))
                      << "\n"
                      << running->errorText() << threads;
        return -101;
    }
    EXPECT_TRUE (running->isRunning()) << "the process must wait for the box";
    if (picture.isNotEmpty())
    {
        juce::Thread::sleep (300); // the box paints after it maps
        EXPECT_TRUE (test::saveWindowPicture (window, boxPicture (picture)));
    }
    EXPECT_TRUE (test::dismissBox (title, running->processId(), 15000));
    const auto code = running->waitForExit (15000);
    errorText = running->errorText();
    return code;
}

TEST (ProgramBoxes, aRefusedStartShowsItsReasonAndEndsWithTwoWhenDismissed)
{
    RVL_REQUIRE_DISPLAY();
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        const char* reason;
    };
    const Case cases[] = {
        { "an import from a relative path", { "--import-legacy-data", "old/Ravelinthorpe" }, "Provide the full path to the previous Ravelinthorpe folder." },
        { "an import from a network path", { "--import-legacy-data", "//server/share" }, "Provide the full path to the previous Ravelinthorpe folder." },
        { "realtime diagnostics into a relative folder", { "--rt-diagnostics", "diag" }, "Realtime diagnostics require a new absolute output directory." },
        { "realtime diagnostics into an existing folder", { "--rt-diagnostics", "/" }, "Realtime diagnostics will not overwrite an existing directory." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProgramSandbox box;
        juce::String errorText;
        EXPECT_EQ (runThroughBox (box, c.arguments, errorText), 2);
        EXPECT_TRUE (errorText.contains (c.reason)) << errorText;
        EXPECT_FALSE (box.dataRoot().getChildFile ("Vst").exists()) << "no engine may have been made";
    }
}

TEST (ProgramBoxes, anImportFromAFullPathRunsAndReportsInItsBox)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const auto old = box.child ("old install");
    ASSERT_TRUE (old.createDirectory());
    ASSERT_TRUE (old.getChildFile ("Ravelinthorpe-settings.xml").replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ravelinthorpe schema=\"2\"/>\n"));
    juce::String errorText;
    EXPECT_EQ (runThroughBox (box, { "--import-legacy-data", old.getFullPathName() }, errorText), 0) << errorText;
    EXPECT_TRUE (box.dataRoot().getChildFile ("Ravelinthorpe-settings.xml").existsAsFile());
    EXPECT_FALSE (box.dataRoot().getChildFile ("Vst").exists()) << "an import makes no engine";

    // Nothing to import is a failure the box reports, with exit code 2.
    EXPECT_EQ (runThroughBox (box, { "--import-legacy-data", box.child ("empty").getFullPathName() }, errorText), 2);
    EXPECT_TRUE (errorText.isNotEmpty());
}

TEST (ProgramBoxes, theImportBoxesSpeakTheLanguageOfTheSettings)
{
    RVL_REQUIRE_DISPLAY();
    const auto vietnameseTitle = juce::String::fromUTF8 ("D\xe1\xbb\xaf li\xe1\xbb\x87u ng\xc6\xb0\xe1\xbb\x9di d\xc3\xb9ng Ravelinthorpe");
    const auto settingsIn = [] (const juce::File& folder, const char* language)
    {
        return folder.createDirectory().wasOk()
               && folder.getChildFile ("Ravelinthorpe-settings.xml").replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ravelinthorpe schema=\"2\" language=\"" + juce::String (language) + "\"/>\n");
    };

    // A first import brings the old settings, whose language the box then speaks.
    {
        ProgramSandbox box;
        const auto old = box.child ("old install");
        ASSERT_TRUE (settingsIn (old, "vi"));
        juce::String errorText;
        EXPECT_EQ (runThroughBox (box, { "--import-legacy-data", old.getFullPathName() }, errorText, vietnameseTitle, "import-done-vi"), 0) << errorText;
        EXPECT_TRUE (box.dataRoot().getChildFile ("Ravelinthorpe-settings.xml").existsAsFile());
    }

    // The installed settings speak Vietnamese: a refusal is Vietnamese in its box and stays
    // English on the terminal; the running instance answers a later import in Vietnamese.
    ProgramSandbox box;
    ASSERT_TRUE (settingsIn (box.dataRoot(), "vi"));
    juce::String errorText;
    EXPECT_EQ (runThroughBox (box, { "--import-legacy-data", "old/Ravelinthorpe" }, errorText, vietnameseTitle, "import-refused-vi"), 2);
    EXPECT_TRUE (errorText.contains ("Provide the full path to the previous Ravelinthorpe folder.")) << errorText;

    auto first = box.start ({});
    ASSERT_NE (first, nullptr);
    ASSERT_NE (test::findWindow ("Ravelinthorpe", first->processId(), 30000), 0ul) << first->errorText();
    const auto import = box.run ({ "--import-legacy-data", "/x" }, 30000);
    EXPECT_EQ (import.exitCode, 0) << import.errorText;
    const auto answer = test::findWindow (vietnameseTitle, first->processId(), 30000);
    ASSERT_NE (answer, 0ul) << "no Vietnamese box from the running instance: " << first->errorText();
    juce::Thread::sleep (300);
    EXPECT_TRUE (test::saveWindowPicture (answer, boxPicture ("import-while-running-vi")));
    EXPECT_TRUE (test::dismissBox (vietnameseTitle, first->processId(), 15000));
    first->kill();

    // English settings keep the English box.
    ProgramSandbox english;
    ASSERT_TRUE (settingsIn (english.dataRoot(), "en"));
    EXPECT_EQ (runThroughBox (english, { "--import-legacy-data", "old/Ravelinthorpe" }, errorText, boxTitle, "import-refused-en"), 2);
}

// The framework unloads the X client libraries it opened at its shutdown; what Xlib keeps
// for the process would then outlive its code, and a sanitizer build's leak checker could
// no longer tell whose it is. The program holds them for its life. The loader's own trace
// shows every unload.
TEST (ProgramBoxes, theXClientLibrariesStayLoadedUntilTheProcessEnds)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const auto trace = box.child ("loader");
    box.setEnvironment ("LD_DEBUG", "files");
    box.setEnvironment ("LD_DEBUG_OUTPUT", trace.getFullPathName());
    juce::String errorText;
    EXPECT_EQ (runThroughBox (box, { "--import-legacy-data", "old/Ravelinthorpe" }, errorText), 2);

    juce::String seen;
    for (const auto& file : box.child ({}).findChildFiles (juce::File::findFiles, false, "loader.*"))
        seen << file.loadFileAsString();
    EXPECT_TRUE (seen.contains ("libX11.so.6")) << "the trace shows the X client library";
    for (const auto& line : juce::StringArray::fromLines (seen))
    {
        if (! line.contains ("destroying link map"))
            continue;
        for (const auto* library : { "/libX11.so", "/libxcb.so", "/libXext.so", "/libXcursor.so", "/libXrandr.so", "/libXinerama.so" })
        {
            EXPECT_FALSE (line.contains (library)) << line;
        }
    }
}

TEST (ProgramBoxes, aDiagnosticRunRefusesADataFolderSomeoneElseCouldHavePlanted)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const auto planted = box.temporaryFolder().getChildFile ("Ravelinthorpe-diagnostics");
    ASSERT_TRUE (planted.createDirectory());
    ASSERT_EQ (::chmod (planted.getFullPathName().toRawUTF8(), 0777), 0);
    juce::String errorText;
    EXPECT_EQ (runThroughBox (box, { "--device-report", "report.json" }, errorText), 2);
    EXPECT_TRUE (errorText.contains ("is not a private folder of this user")) << errorText;
    EXPECT_FALSE (box.child ("work/report.json").exists());
    EXPECT_EQ (planted.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
}

TEST (ProgramInstances, aSecondStartHandsItsCommandLineToTheRunningInstance)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    auto first = box.start ({});
    ASSERT_NE (first, nullptr);
    ASSERT_NE (test::findWindow ("Ravelinthorpe", first->processId(), 30000), 0ul) << first->isRunning() << first->errorText();

    // A second normal start would keep running with its own window; this one ends at once.
    const auto plain = box.run ({}, 30000);
    EXPECT_EQ (plain.exitCode, 0) << plain.errorText;
    EXPECT_LT (plain.elapsedMs, 10000.0);
    EXPECT_EQ (test::findWindows ("Ravelinthorpe", first->processId()).size(), 1) << "the running instance opened another window";

    // A smoke run without a session is single-instance: handed over, so it writes nothing.
    box.child ("work/settings.xml").replaceWithText ("<Ravelinthorpe/>");
    const auto smoke = box.run ({ "--dsp-smoke", "settings.xml", "0", "smoke.json" }, 30000);
    EXPECT_EQ (smoke.exitCode, 0) << smoke.errorText;
    EXPECT_FALSE (box.child ("work/smoke.json").exists());

    // A suite runs beside the running instance: it refuses its missing folder itself.
    const auto suite = box.run ({ "--stage4-selftest" }, 30000);
    EXPECT_EQ (suite.exitCode, 2) << suite.errorText;
    EXPECT_TRUE (suite.errorText.contains ("--report-dir")) << suite.errorText;

    const auto import = box.run ({ "--import-legacy-data", "/x" }, 30000);
    EXPECT_EQ (import.exitCode, 0) << import.errorText;
    const auto alert = test::findWindow (boxTitle, first->processId(), 30000);
    ASSERT_NE (alert, 0ul) << "the running instance did not answer the import: " << first->errorText();
    EXPECT_TRUE (test::dismissBox (boxTitle, first->processId(), 15000)) << "the box stayed";
    EXPECT_TRUE (first->isRunning()) << "dismissing the box must not end the running instance";

    first->kill();
}

TEST (ProgramInstances, aKilledInstanceDoesNotBlockTheNextStart)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    auto first = box.start ({});
    ASSERT_NE (first, nullptr);
    ASSERT_NE (test::findWindow ("Ravelinthorpe", first->processId(), 30000), 0ul);
    first->kill();
    ASSERT_EQ (first->waitForExit (5000), 1);
    EXPECT_TRUE (box.runtimeFolder().getChildFile ("Ravelinthorpe.socket").exists()) << "a killed instance leaves its socket";

    auto next = box.start ({});
    ASSERT_NE (next, nullptr);
    EXPECT_NE (test::findWindow ("Ravelinthorpe", next->processId(), 30000), 0ul) << next->errorText();
    EXPECT_TRUE (next->isRunning());
    const auto handed = box.run ({}, 30000);
    EXPECT_EQ (handed.exitCode, 0) << "the new instance takes hand-overs";
    EXPECT_LT (handed.elapsedMs, 10000.0);
    next->kill();
}

TEST (ProgramInstances, aKilledWindowLeavesNoImageMemoryInTheKernelOnceTheTestIsDone)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    auto program = box.start ({});
    ASSERT_NE (program, nullptr);
    ASSERT_NE (test::findWindow ("Ravelinthorpe", program->processId(), 30000), 0ul) << program->errorText();
    const auto pid = program->processId();
    // The first paint makes the window's image.
    for (int i = 0; i < 400 && test::sharedSegmentsMadeBy (pid).isEmpty() && program->isRunning(); ++i)
        juce::Thread::sleep (50);
    ASSERT_TRUE (program->isRunning()) << program->errorText();
    if (test::sharedSegmentsMadeBy (pid).isEmpty())
        GTEST_SKIP() << "the display shares no window images (no MIT-SHM)";
    program->kill();
    ASSERT_EQ (program->waitForExit (5000), 1);
    EXPECT_FALSE (test::sharedSegmentsMadeBy (pid).isEmpty()) << "a killed program's window image stays until it is removed";
    program.reset();
    EXPECT_TRUE (test::sharedSegmentsMadeBy (pid).isEmpty());
}

/** The shares of the picture's pixels (every fourth one each way) that are not black, and
    that are light. */
struct Shares
{
    double drawn = 0.0, light = 0.0;
};

Shares sharesOf (const juce::Image& image)
{
    int drawn = 0, light = 0, all = 0;
    for (int y = 0; y < image.getHeight(); y += 4)
        for (int x = 0; x < image.getWidth(); x += 4)
        {
            ++all;
            const auto pixel = image.getPixelAt (x, y);
            drawn += (pixel.getRed() | pixel.getGreen() | pixel.getBlue()) != 0 ? 1 : 0;
            light += pixel.getPerceivedBrightness() > 0.7f ? 1 : 0;
        }
    return all > 0 ? Shares { (double)drawn / all, (double)light / all } : Shares {};
}

TEST (ProgramWindowPixels, everyStartsFirstPaintOnTheScreenDrawsTheWholeWindow)
{
    // One start in a few once left the window black: its first paint never reached the
    // screen, and what came later drew only a text or a meter. Ten starts in the light
    // palette, each window read from the server as a person would see it, from its mapping
    // on until something is drawn in it: that first picture must show the window drawn. A
    // thread checker's build on a loaded machine takes seconds for its first paint, so the
    // picture is awaited (a minute at most) rather than taken at a fixed time.
    RVL_REQUIRE_DISPLAY();
    const test::DesktopAtoms atoms;
    for (int start = 0; start < 10; ++start)
    {
        ProgramSandbox box;
        ASSERT_TRUE (box.dataRoot().createDirectory());
        ASSERT_TRUE (box.dataRoot().getChildFile ("Ravelinthorpe-settings.xml").replaceWithText ("<Ravelinthorpe dark=\"0\"/>"));
        auto program = box.start ({});
        ASSERT_NE (program, nullptr);
        const auto window = test::findWindow ("Ravelinthorpe", program->processId(), 30000);
        ASSERT_NE (window, 0ul) << program->errorText();
        const auto mapped = juce::Time::getMillisecondCounterHiRes();
        juce::Image picture;
        Shares shares;
        while (juce::Time::getMillisecondCounterHiRes() - mapped < 60000.0)
        {
            picture = test::windowPicture (window);
            ASSERT_TRUE (picture.isValid()) << "start " << start << ": the window could not be read";
            shares = sharesOf (picture);
            if (shares.drawn > 0.0)
                break;
            juce::Thread::sleep (20);
        }
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("app-windows/start-" + juce::String (start) + ".png");
        EXPECT_TRUE (test::savePicture (picture, file));
        EXPECT_GT (shares.light, 0.5) << "start " << start << ": the first picture with anything drawn, "
                                      << juce::roundToInt (juce::Time::getMillisecondCounterHiRes() - mapped)
                                      << " ms after the window mapped, does not show the window drawn: see " << file.getFullPathName();
        ASSERT_TRUE (test::requestWindowClose (window));
        EXPECT_EQ (program->waitForExit (15000), 0) << program->errorText();
    }
}

/** The JACK client ports of the test's server, through the server's own lister. */
juce::StringArray jackPorts()
{
    juce::ChildProcess lister;
    if (! lister.start (juce::StringArray { "jack_lsp" }))
        return {};
    return juce::StringArray::fromLines (lister.readAllProcessOutput().trim());
}

/** Whether the program's client shows on the test's server within 60 s; when it does not,
    what the program said and where each of its threads waits. One reading decides: the
    server's list between two readings may be one without ours. */
::testing::AssertionResult programOpensTheServer (ProgramSandbox::Running& program)
{
    const auto deadline = juce::Time::getMillisecondCounter() + 60000;
    auto ports = jackPorts();
    while (ports.size() <= 4 && juce::Time::getMillisecondCounter() < deadline)
    {
        juce::Thread::sleep (50);
        ports = jackPorts();
    }
    if (ports.size() > 4)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the program never opened the server: " << ports.joinIntoString (", ")
                                         << "\nIt said: " << program.errorText() << "\nIts threads:\n"
                                         << program.describeThreads();
}

TEST (ProgramQuitOnJack, aCloseRequestEndsTheProgramWithZeroOnceTheDeviceWorkerHasSettled)
{
    RVL_REQUIRE_DISPLAY();
    RVL_REQUIRE_JACKD();
    test::JackServer server;
    ASSERT_TRUE (server.start());
    const test::DesktopAtoms atoms;

    // The saved devices are the JACK server's, so the window's worker opens them at start.
    ProgramSandbox box;
#if defined(__SANITIZE_ADDRESS__)
    // The close is timed, and the leak checker's scan at the exit is not the program's own
    // time: at load 45 that scan alone takes seconds. The other program tests keep it.
    const auto asanOptions = juce::SystemStats::getEnvironmentVariable ("ASAN_OPTIONS", {});
    box.setEnvironment ("ASAN_OPTIONS", asanOptions + (asanOptions.isEmpty() ? "" : ":") + "detect_leaks=0");
#endif
    const auto settings = box.dataRoot().getChildFile ("Ravelinthorpe-settings.xml");
    ASSERT_TRUE (box.dataRoot().createDirectory());
    ASSERT_TRUE (settings.replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ravelinthorpe schema=\"2\" audioBackend=\"asio\" "
                                           "microphone=\"system\" headphones=\"system\" inputChannel=\"0\" outputChannel=\"0\"/>\n"));

    auto program = box.start ({});
    ASSERT_NE (program, nullptr);
    auto window = test::findWindow ("Ravelinthorpe", program->processId(), 30000);
    ASSERT_NE (window, 0ul) << program->errorText();

    ASSERT_TRUE (programOpensTheServer (*program));
    window = test::findWindow ("Ravelinthorpe", program->processId(), 5000);
    ASSERT_NE (window, 0ul) << "the window went away: " << program->errorText();

    EXPECT_TRUE (test::saveWindowPicture (window, juce::File::getCurrentWorkingDirectory().getChildFile ("app-windows/start-window.png")));

    // Two requests: the second arrives while the first is being handled and changes nothing.
    ASSERT_TRUE (test::requestWindowClose (window));
    ASSERT_TRUE (test::requestWindowClose (window));
    const auto asked = juce::Time::getMillisecondCounterHiRes();
    const auto code = program->waitForExit (10000);
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - asked;
    EXPECT_EQ (code, 0) << program->errorText();
    EXPECT_LT (tookMs, 2000.0);
    EXPECT_EQ (jackPorts().size(), 4) << "the program's client outlived it";
    EXPECT_FALSE (box.runtimeFolder().getChildFile ("Ravelinthorpe.socket").exists()) << "the instance socket outlived the program";
}

TEST (ProgramThreadNames, everyThreadOfTheProgramRunningOnJackSaysWhoseItIs)
{
    // A thread made by a library on one of ours carries that thread's name until someone
    // names it; top -H would then show JACK's time as the device worker's.
    RVL_REQUIRE_DISPLAY();
    RVL_REQUIRE_JACKD();
    test::JackServer server;
    ASSERT_TRUE (server.start());
    const test::DesktopAtoms atoms;
    ProgramSandbox box;
    ASSERT_TRUE (box.dataRoot().createDirectory());
    ASSERT_TRUE (box.dataRoot().getChildFile ("Ravelinthorpe-settings.xml").replaceWithText ("<Ravelinthorpe audioBackend=\"asio\" microphone=\"system\" headphones=\"system\" "
                                                                                             "inputChannel=\"0\" outputChannel=\"0\"/>"));
    auto program = box.start ({});
    ASSERT_NE (program, nullptr);
    const auto window = test::findWindow ("Ravelinthorpe", program->processId(), 30000);
    ASSERT_NE (window, 0ul) << program->errorText();
    ASSERT_TRUE (programOpensTheServer (*program));
    // The callback thread names itself at its first callback, which a busy machine may delay.
    // Every device post lists the JACK devices through a client of its own that lives for
    // the scan alone; its thread carries the worker's name while the scan runs and ends with
    // it. A reading during a scan is passed over: a thread that inherited the name and stays
    // is in every reading.
    juce::StringArray names, all;
    for (const auto until = juce::Time::getMillisecondCounter() + 20000; juce::Time::getMillisecondCounter() < until;
         juce::Thread::sleep (100))
    {
        names.clear();
        all.clear();
        std::vector<std::pair<int, juce::String>> others;
        for (const auto& task : juce::RangedDirectoryIterator (juce::File ("/proc/" + juce::String (program->processId()) + "/task"),
                                                               false, "*", juce::File::findDirectories))
        {
            const auto name = task.getFile().getChildFile ("comm").loadFileAsString().trim();
            const auto tid = task.getFile().getFileName().getIntValue();
            const bool mainThread = tid == program->processId();
            all.add (name + (mainThread ? " (main)" : ""));
            if (! mainThread)
                others.emplace_back (tid, name);
        }
        std::sort (others.begin(), others.end());
#if defined(__SANITIZE_THREAD__)
        // The thread checker starts a background thread of its own before main, which carries
        // the program's name; one such thread is the checker's, not ours. (Thread ids wrap on
        // a busy machine, so the lowest is not always the first.)
        const auto checker = std::find_if (others.begin(), others.end(), [] (const auto& other)
                                           {
                                               return other.second == "Ravelinthorpe";
                                           });
        if (checker != others.end())
            others.erase (checker);
#endif
        for (const auto& other : others)
            names.add (other.second);
        if (names.contains ("rvl-audio") && names.contains ("rvl-jack") && std::count (names.begin(), names.end(), juce::String ("rvl-config")) == 1)
            break;
    }
    EXPECT_TRUE (names.contains ("rvl-audio")) << all.joinIntoString (", ");
    EXPECT_TRUE (names.contains ("rvl-jack")) << all.joinIntoString (", ");
    for (const auto& name : names)
    {
        // Ours say so; the framework's own (its timer thread) carry its names.
        EXPECT_TRUE (name.startsWith ("rvl-") || name.startsWith ("JUCE")) << name << " in " << all.joinIntoString (", ");
        EXPECT_NE (name, "Ravelinthorpe") << "a thread that inherited the program's name: " << all.joinIntoString (", ");
    }
    EXPECT_EQ (std::count (names.begin(), names.end(), juce::String ("rvl-config")), 1)
        << "threads that inherited the device worker's name: " << all.joinIntoString (", ");

    ASSERT_TRUE (test::requestWindowClose (window));
    EXPECT_EQ (program->waitForExit (15000), 0) << program->errorText();
}
} // namespace
} // namespace rvl

namespace rvl
{
namespace
{
/** Whether any descriptor of the process is a Unix socket whose peer is an X server's. */
bool holdsDisplayConnection (int processId)
{
    // The server's end carries the X socket's name; its peer column is the client's inode.
    juce::ChildProcess ss;
    if (! ss.start (juce::StringArray { "ss", "-xn" }))
        return false;
    juce::StringArray clientInodes;
    for (const auto& line : juce::StringArray::fromLines (ss.readAllProcessOutput()))
        if (line.contains (".X11-unix"))
        {
            juce::StringArray fields;
            fields.addTokens (line, " ", {});
            fields.removeEmptyStrings();
            clientInodes.add (fields[fields.size() - 1]);
        }
    const juce::File descriptors ("/proc/" + juce::String (processId) + "/fd");
    for (int fd = 0; fd < 1024; ++fd)
    {
        const auto entry = descriptors.getChildFile (juce::String (fd));
        if (! entry.isSymbolicLink())
            continue;
        const auto link = entry.getLinkedTarget().getFileName();
        if (clientInodes.contains (link.fromFirstOccurrenceOf ("socket:[", false, false).upToFirstOccurrenceOf ("]", false, false)))
            return true;
    }
    return false;
}

TEST (ProgramScannerChild, examinesEffectsWithoutAnyDisplayConnection)
{
    RVL_REQUIRE_DISPLAY();
    test::ProgramSandbox box;
    const auto pidFile = box.child ("work/child.pid");
    auto child = box.start ({ "--vst3-scan", box.child ("work/Some.vst3").getFullPathName(), "--vst3-result",
                              box.child ("work/report.xml").getFullPathName(), "--scanner-fixture", "hang", "--scanner-pid-file",
                              pidFile.getFullPathName() });
    ASSERT_NE (child, nullptr);
    const auto deadline = juce::Time::getMillisecondCounter() + 10000;
    while (! pidFile.existsAsFile() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (10);
    ASSERT_TRUE (pidFile.existsAsFile()) << child->errorText();
    ASSERT_EQ (pidFile.loadFileAsString().getIntValue(), child->processId());

    // The same check sees the connection of a normal start, so it can fail.
    auto normal = box.start ({});
    ASSERT_NE (normal, nullptr);
    ASSERT_NE (test::findWindow ("Ravelinthorpe", normal->processId(), 30000), 0ul);
    EXPECT_TRUE (holdsDisplayConnection (normal->processId()));
    EXPECT_FALSE (holdsDisplayConnection (child->processId())) << "a scanner child reached the display";
    normal->kill();
    child->kill();
}
} // namespace
} // namespace rvl
