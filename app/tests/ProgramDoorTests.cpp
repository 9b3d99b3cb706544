/*
 * Drives the real program from outside with broken, badly timed or misleading input and judges it
 * by exit code, error text, windows, reports and the files it leaves. A sandbox supplies the data,
 * runtime and work folders, so the paths tested belong to the program started in that box. The
 * hand-over tests speak to the instance socket either as a raw client, which allows malformed
 * bytes, or through a second real start. The signal tests must first wait until the run has made
 * its locks, since a clean-up can be judged only for files seen to exist beforehand.
 */
#include "app/tests/ProgramHarness.h"
#include "platform/FileLock.h"
#include "platform/ProcessSignals.h"
#include "platform/SingleInstance.h"
#include "tests/support/JackServer.h"
#include "tests/support/ObsConsumer.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

/*  What reaches the real program from outside before it has decided anything: its own
    arguments, a later start's hand-off over the instance socket, the settings file of a
    probe, and the signals a desktop session or a terminal sends. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;
using test::startWindow;

constexpr const char* boxTitle = "Ravelinthorpe user data";

// The path depends on the box, so it reaches only a program started in that same box.
juce::File instanceSocket (const ProgramSandbox& box)
{
    return box.runtimeFolder().getChildFile ("Ravelinthorpe.socket");
}

/** A client of the instance socket, or -1; the connect waits (at most 5 s) while the
    instance's queue is full. */
int connectTo (const juce::File& socketFile)
{
    const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    // On Linux the send timeout also bounds a connect on a Unix socket, so it has to be set before
    // the connect. Without it a full queue would block the test for as long as the instance
    // accepts nothing.
    timeval limit { 5, 0 };
    ::setsockopt (fd, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof (limit));
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    // At most one byte less than the field holds is copied, and the zeroed struct supplies the
    // closing NUL. A longer path would be cut and name another file.
    std::strncpy (address.sun_path, socketFile.getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
    if (::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) != 0)
    {
        ::close (fd);
        return -1;
    }
    // The caller owns the descriptor and has to close it.
    return fd;
}

/** Sends bytes as a later start does and returns what the running instance answered
    before it closed the connection (at most timeoutMs). */
std::string handOverBytes (const juce::File& socketFile, const std::string& bytes, int timeoutMs = 5000)
{
    const int fd = connectTo (socketFile);
    // A text of its own, because an empty answer means a dropped hand-off; a failed connect must
    // not pass for one.
    if (fd < 0)
        return "(no connection)";
    ::send (fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    ::shutdown (fd, SHUT_WR);
    // With the write side shut, the instance reads an end of input after the bytes, while the
    // answer can still come back on the same connection.
    std::string answer;
    const auto deadline = juce::Time::getMillisecondCounter() + (juce::uint32)timeoutMs;
    for (;;)
    {
        pollfd p { fd, POLLIN, 0 };
        const auto now = juce::Time::getMillisecondCounter();
        // The deadline is compared first because the counter is unsigned: past the deadline, the
        // subtraction would wrap instead of going negative.
        if (now >= deadline || ::poll (&p, 1, (int)(deadline - now)) <= 0)
        {
            // Appended to what has already arrived, so a connection left open differs both from a
            // silent close and from a complete answer.
            answer += "(still open)";
            break;
        }
        char buffer[64];
        const auto got = ::read (fd, buffer, sizeof (buffer));
        // Zero is the peer's orderly close. A read error such as a reset ends the loop in the same
        // way, and the bytes received so far are kept.
        if (got <= 0)
            break;
        answer.append (buffer, (size_t)got);
    }
    ::close (fd);
    return answer;
}

TEST (ProgramDoor, aStartWhoseArgumentsAreNotUtf8EndsWithTwoAndOneLineBeforeAnythingElse)
{
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        const char* bytes;
    };
    // The backslashes are doubled, so these strings hold octal escapes as plain ASCII text, not
    // the bytes themselves. The broken argument comes after the listed ones, so its position
    // varies from first to third.
    const Case cases[] = {
        { "a continuation byte and a lead byte alone", {}, "\\212\\333" },
        { "an import from a folder named in another encoding", { "--import-legacy-data" }, "/home/ana/\\351t\\351" },
        { "an overlong slash in a report path", { "--device-report" }, "/tmp/r\\300\\257.json" },
        { "a surrogate after a suite switch", { "--stage4-selftest", "--report-dir" }, "\\355\\240\\200" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ProgramSandbox box;
        auto program = box.startWithRawArgument (c.arguments, c.bytes);
        ASSERT_NE (program, nullptr);
        const auto code = program->waitForExit (20000);
        const auto errorText = program->errorText();
        EXPECT_EQ (code, 2) << errorText;
        // Comparing the whole list of lines proves that there is exactly one. The number counts
        // from one: with two arguments before the broken one, the message has to say "Argument 3".
        EXPECT_EQ (juce::StringArray::fromLines (errorText.trimEnd()),
                   juce::StringArray ("Argument " + juce::String (c.arguments.size() + 1) + " of the command line is not UTF-8 text; Ravelinthorpe did not start."));
        // Neither a plug-in folder nor a lock or socket may exist: the refusal has to come before
        // the engine and before the instance check.
        EXPECT_FALSE (box.dataRoot().getChildFile ("Vst").exists()) << "an engine was made";
        EXPECT_EQ (box.runtimeFolder().getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);
        // A program that outlived the limit is ended here so that it does not run on beside the
        // next case.
        if (code == ProgramSandbox::stillRunning)
            program->kill();
    }
}

TEST (ProgramHandOver, aHandOverOfInvalidUtf8IsDroppedAndTheInstanceRunsOn)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    auto first = startWindow (box);
    ASSERT_NE (first, nullptr);

    struct Case
    {
        const char* name;
        // A std::string keeps its length, which the case with a NUL needs: 20 characters of
        // switch, the NUL and "/x" make 23. Built from the literal alone it would end after 20 and
        // be valid text.
        std::string bytes;
    };
    const Case cases[] = {
        { "two bytes: a continuation byte and a lead byte", "\x8a\xdb" },
        { "thirty bytes of broken sequences among quotes", "\"\xdb\"\xdb \xe2\"\xf0\x9f\" \xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb\xdb" },
        { "an overlong quote", "--import-legacy-data \xc0\xa2/x\xc0\xa2" },
        { "a surrogate", "--import-legacy-data /\xed\xa0\x80" },
        { "a NUL inside", std::string ("--import-legacy-data\0/x", 23) },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Empty means that the instance closed the connection without a byte; both a refused
        // connection and one left open would give a text in brackets.
        EXPECT_EQ (handOverBytes (instanceSocket (box), c.bytes), "") << "a dropped hand-off is not answered";
        EXPECT_TRUE (first->isRunning()) << first->errorText();
    }
    // Several cases begin with the import switch, so a box here would mean that broken text had
    // been repaired or cut and then obeyed.
    EXPECT_EQ (test::findWindows (boxTitle, first->processId()).size(), 0) << "a dropped import was acted on";
    int dropped = 0;
    for (const auto& line : juce::StringArray::fromLines (first->errorText()))
        dropped += line == "A later start's command line was dropped: it is not UTF-8 text." ? 1 : 0;
    // One line for each case, five in all: a drop without a message fails as much as one reported
    // twice.
    EXPECT_EQ (dropped, (int)std::size (cases)) << first->errorText();

    // The instance still takes what a real later start sends.
    EXPECT_EQ (handOverBytes (instanceSocket (box), "--import-legacy-data /x"), std::string (platform::SingleInstance::answer));
    EXPECT_NE (test::findWindow (boxTitle, first->processId(), 30000), 0ul) << first->errorText();
    EXPECT_TRUE (test::dismissBox (boxTitle, first->processId(), 15000));
    EXPECT_TRUE (first->isRunning());
    first->kill();
}

TEST (ProgramHandOver, aHandOverUnderALoadOfIdleConnectionsStillReachesTheRunningInstance)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    auto first = startWindow (box);
    ASSERT_NE (first, nullptr);

    // These clients connect and then send nothing, so an instance that waited for one of them to
    // finish would not get to the real hand-off behind them.
    std::vector<int> idle;
    for (int i = 0; i < 40; ++i)
        if (const int fd = connectTo (instanceSocket (box)); fd >= 0)
            idle.push_back (fd);
    EXPECT_EQ (idle.size(), 40u);
    // Gives the instance time to take up the idle connections before the real start arrives.
    juce::Thread::sleep (200);

    const auto import = box.run ({ "--import-legacy-data", "/x" }, 30000);
    EXPECT_EQ (import.exitCode, 0) << import.errorText;
    // The box is looked for under the first program's process id: exit code 0 of the later start
    // alone would not show who acted on the import.
    EXPECT_NE (test::findWindow (boxTitle, first->processId(), 30000), 0ul) << "the running instance never showed its box";
    EXPECT_TRUE (test::dismissBox (boxTitle, first->processId(), 15000));
    // Closed only now, so that the load lasts through the whole hand-off.
    for (const int fd : idle)
        ::close (fd);
    first->kill();
}

TEST (ProgramHandOver, aStartThatTheRunningInstanceDoesNotAnswerSaysSoAndEndsWithTwo)
{
    // The lock is held and the socket takes connections into its queue, but nobody reads.
    ProgramSandbox box;
    // Held by the test's own process until the test ends, so the start finds the instance lock
    // taken and has to try a hand-off.
    platform::FileLock held;
    ASSERT_EQ (held.tryAcquire (box.runtimeFolder().getChildFile ("Ravelinthorpe.lock")), platform::FileLock::Outcome::acquired);
    const int listener = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, instanceSocket (box).getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
    ASSERT_EQ (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    // The kernel completes connections into this queue without an accept, so the start can connect
    // and send, and then waits for an answer that does not come.
    ASSERT_EQ (::listen (listener, 8), 0);

    const auto run = box.run ({ "--import-legacy-data", "/x" }, 30000);
    EXPECT_EQ (run.exitCode, 2) << run.errorText;
    EXPECT_TRUE (run.errorText.contains ("The running Ravelinthorpe did not take this command line")) << run.errorText;
    // Well below the 30 s limit of the run, so the start has to give up by itself.
    EXPECT_LT (run.elapsedMs, 15000.0);
    EXPECT_FALSE (box.dataRoot().exists()) << "the start went on as an instance of its own";
    ::close (listener);
}

TEST (ProgramHandOver, aNormalStartWhosePathOnlyContainsASwitchNameIsHandedOver)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    auto first = startWindow (box);
    ASSERT_NE (first, nullptr);

    // Each path is one argument with a switch name inside it: after other letters, after a space
    // and after a slash. Matching by substring would choose that mode, and the start would not be
    // handed over.
    for (const auto* path : { "/home/ana/shows/a--vst3-list.rvlp", "/home/ana/my --render-previews set.rvlp", "/x/--stage4-selftest.rvlp" })
    {
        SCOPED_TRACE (path);
        const auto run = box.run ({ path }, 15000);
        EXPECT_EQ (run.exitCode, 0) << "it ran as a second instance: " << run.errorText;
        EXPECT_LT (run.elapsedMs, 10000.0);
    }
    EXPECT_EQ (test::findWindows ("Ravelinthorpe", first->processId()).size(), 1);
    first->kill();
}

TEST (ProgramSmokeSettings, aSettingsFileThatIsNoRegularFileOrNotStrictXmlEndsTheModeAtOnce)
{
    ProgramSandbox box;
    const auto work = box.child ("work");
    // Opening a FIFO for reading blocks until a writer comes, and here none does. A mode that
    // opened the file before looking at its kind would hang until the run's limit.
    ASSERT_EQ (::mkfifo (work.getChildFile ("fifo.xml").getFullPathName().toRawUTF8(), 0600), 0);
    // 36 bytes whose document type the framework's parser would read from a file without end.
    work.getChildFile ("endless.xml").replaceWithText ("<!DOCTYPE a SYSTEM \"/dev/zero\"><a/>\n");
    // An array, so that sizeof counts its bytes; the closing NUL is left out of the file. One
    // value holds a lone lead byte, the other a three-byte sequence cut after two.
    const char broken[] = "<Ravelinthorpe microphone=\"\xdb\" headphones=\"\xe2\x80\"/>";
    work.getChildFile ("broken.xml").replaceWithData (broken, sizeof (broken) - 1);

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        int exitCode;
        bool smokeReport;
    };
    // The first three modes end with 6 and give the reason in a report; the other three end with 2
    // and are judged by code and time alone.
    const Case cases[] = {
        { "a routing smoke on a FIFO", { "--routing-smoke", "fifo.xml", "42", "smoke.json" }, 6, true },
        { "a DSP smoke on an endless document type", { "--dsp-smoke", "endless.xml", "42", "smoke.json" }, 6, true },
        { "a stability run on invalid UTF-8", { "--stability-run", "broken.xml", "42", "smoke.json", "10" }, 6, true },
        { "the capabilities probe on a FIFO", { "--audio-capabilities", "fifo.xml", "caps.json" }, 2, false },
        { "the configuration smoke on an endless document type", { "--configuration-smoke", "endless.xml", "caps.json" }, 2, false },
        { "the automatic configuration smoke on invalid UTF-8", { "--automatic-configuration-smoke", "broken.xml", "auto.json" }, 2, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        const auto report = work.getChildFile ("smoke.json");
        // Several cases share this report name, so a report left by an earlier case could
        // otherwise satisfy the check on the reason.
        report.deleteFile();
        const auto run = box.run (c.arguments, 20000);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.errorText;
        EXPECT_LT (run.elapsedMs, 10000.0);
        if (c.smokeReport)
        {
            EXPECT_EQ (juce::JSON::parse (report)["reason"].toString(), "Invalid smoke-test arguments/settings.");
        }
    }
}

/** The files a running program keeps in the runtime folder while it runs. */
juce::StringArray runtimeFiles (const ProgramSandbox& box)
{
    juce::StringArray names;
    for (const auto& file : box.runtimeFolder().findChildFiles (juce::File::findFiles, false))
        names.add (file.getFileName());
    names.sort (false);
    return names;
}

/** A normal run on a bridge section of its own (so that no other program running beside
    it holds its lock), up once the engine has its section: the socket, the instance lock
    and the producer lock beside the section. */
struct UpRun
{
    std::unique_ptr<ProgramSandbox::Running> program;
    juce::File producerLock;
};

UpRun startUntilUp (ProgramSandbox& box)
{
    UpRun run;
    // A random name for each run keeps its section and producer lock apart from those of other
    // runs.
    const auto session = "signal-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64());
    // Rebuilt here from the session name passed below; both must stay in step with the program's
    // own naming, or the wait runs to its deadline.
    run.producerLock = juce::File (platform::SharedMemorySection::namespacePath (test::ObsConsumer::sectionName ((".test." + session).toStdString()) + ".producer"));
    run.program = startWindow (box, { "--diagnostic-session", session });
    if (run.program == nullptr)
        return run;
    const auto deadline = juce::Time::getMillisecondCounter() + 20000;
    // The wait ends quietly after 20 s, so callers have to check for themselves that the lock
    // exists.
    while (! run.producerLock.existsAsFile() && juce::Time::getMillisecondCounter() < deadline)
        juce::Thread::sleep (50);
    return run;
}

TEST (ProgramSignals, aQuitSignalEndsANormalRunInOrderWithZeroAndLeavesNothingInTheRuntimeFolder)
{
    RVL_REQUIRE_DISPLAY();
    const test::DesktopAtoms atoms;
    for (const int signalNumber : { SIGTERM, SIGINT, SIGHUP })
    {
        SCOPED_TRACE (::strsignal (signalNumber));
        ProgramSandbox box;

        // The measure of the signal's quit: the same run ended by a close of its window, in
        // the same seconds, so that the machine's speed now is in both.
        auto closed = startUntilUp (box);
        ASSERT_NE (closed.program, nullptr);
        ASSERT_TRUE (closed.producerLock.existsAsFile()) << closed.producerLock.getFullPathName();
        const auto window = test::findWindow ("Ravelinthorpe", closed.program->processId(), 1000);
        const auto closeSent = juce::Time::getMillisecondCounterHiRes();
        ASSERT_TRUE (test::requestWindowClose (window));
        ASSERT_EQ (closed.program->waitForExit (30000), 0) << closed.program->errorText();
        [[maybe_unused]] const auto closeMs = juce::Time::getMillisecondCounterHiRes() - closeSent;

        auto signalled = startUntilUp (box);
        ASSERT_NE (signalled.program, nullptr);
        auto& program = signalled.program;
        // Taken before the signal: an empty folder afterwards proves a clean-up only if the files
        // were there first.
        const auto held = runtimeFiles (box);
        ASSERT_TRUE (instanceSocket (box).exists() && held.contains ("Ravelinthorpe.lock")) << held.joinIntoString (", ");
        ASSERT_TRUE (signalled.producerLock.existsAsFile()) << signalled.producerLock.getFullPathName();

        const auto sent = juce::Time::getMillisecondCounterHiRes();
        ASSERT_EQ (::kill (program->processId(), signalNumber), 0);
        const auto code = program->waitForExit (10000);
        // Compared with twice the close time plus a fixed slack: if the close took 400 ms, the
        // signal may take 800 ms and the slack. Unused under the thread checker, where that
        // comparison is compiled out.
        [[maybe_unused]] const auto tookMs = juce::Time::getMillisecondCounterHiRes() - sent;
        EXPECT_EQ (code, 0) << program->errorText();
#if ! defined(__SANITIZE_THREAD__) // the thread checker's instrumented quits are not timed
        // A signal's quit is a close's: it waits out nothing of its own on the way.
        EXPECT_LT (tookMs, 2.0 * closeMs + test::schedulingSlackMs) << "a close of the same run ended in " << closeMs << " ms";
#endif
        EXPECT_EQ (runtimeFiles (box), juce::StringArray()) << "left in the runtime folder";
        EXPECT_FALSE (instanceSocket (box).exists()) << "the instance socket outlived the program";
        EXPECT_FALSE (signalled.producerLock.exists()) << "the producer lock outlived the program";
        if (code == ProgramSandbox::stillRunning)
            program->kill();
    }
}

TEST (ProgramSignalsOnJack, aQuitSignalCutsASmokeRunShortAsAFailure)
{
    RVL_REQUIRE_JACKD();
    test::JackServer server;
    ASSERT_TRUE (server.start());
    ProgramSandbox box;
    box.child ("work/settings.xml").replaceWithText ("<Ravelinthorpe microphone=\"Ignored\" headphones=\"Ignored\"/>");
    auto program = box.start ({ "--latency-bench", "settings.xml", juce::String (::getpid()), "bench.json", "10", "--backend", "asio",
                                "--asio-device", "system", "--diagnostic-session", "signal" });
    ASSERT_NE (program, nullptr);
    juce::Thread::sleep (3000);
    // The run must still be under way, or its exit code would say nothing about the signal.
    ASSERT_TRUE (program->isRunning()) << program->errorText();
    ASSERT_TRUE (platform::askProcessToExit (program->processId()));
    const auto code = program->waitForExit (15000);
    // Unlike a normal run, which ends with 0 on a quit signal, a measurement cut short has to
    // count as failed.
    EXPECT_EQ (code, 6) << program->errorText();
    EXPECT_FALSE ((bool)juce::JSON::parse (box.child ("work/bench.json"))["passed"]);
    if (code == ProgramSandbox::stillRunning)
        program->kill();
}
} // namespace
} // namespace rvl
