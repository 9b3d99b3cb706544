/*
 * Exercises the helpers shared by the self-test suites: the check log and its files, argument
 * lookup, message pumping, pictures, the fixture WAV, settling a MainComponent and the isolated
 * folder of a run. Most tests are tables of cases, where the expected column states the rule and
 * the case name appears in a failure. Files go to a temporary folder that lives for one test.
 * Waits are bounded by time or by a number of ticks, so a helper that never settles fails its test
 * instead of hanging it.
 */
#include "platform/LocalPathText.h"
#include "selfcheck/SelfTestHarness.h"

#include "engine/AudioEngine.h"
#include "platform/X11Display.h"
#include "selfcheck/OfflineDevice.h"
#include "storage/ProjectExclusiveDocument.h"
#include "tests/support/JsonKeys.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/ProjectCommands.h"
#include "ui/main/ProjectSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <tuple>
#include <unistd.h>

namespace rvl
{
namespace
{
// The report helpers expect a folder that exists, and createTempFile gives only a name, so SetUp
// creates it and TearDown removes it with all it holds.
struct HarnessFolder : ::testing::Test
{
    juce::File folder = juce::File::createTempFile ("rvl-harness");

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }
};

using test::keysOf;
} // namespace

// A failure decides the verdict but does not stop the log: the third check is still stored and
// written, and hasPassed stays false after it.
TEST_F (HarnessFolder, theCheckLogKeepsEveryCheckInOrderAndFailsTheRunOnOneFailure)
{
    const auto progress = folder.getChildFile ("progress.jsonl");
    selftest::CheckLog log (progress);
    log.record ("first", true);
    log.record ("second", false, "content=3, view=2");
    log.record ("third", true, {});

    EXPECT_FALSE (log.hasPassed());
    ASSERT_EQ (log.getChecks().size(), 3);
    EXPECT_EQ (keysOf (log.getChecks()[0]), (juce::StringArray { "name", "passed" })) << "no observed key for an empty observation";
    EXPECT_EQ (keysOf (log.getChecks()[1]), (juce::StringArray { "name", "passed", "observed" }));
    EXPECT_EQ (log.getChecks()[1]["observed"].toString(), "content=3, view=2");
    EXPECT_TRUE ((bool)log.getChecks()[2]["passed"]) << "a check after a failure still runs and is kept";

    const auto lines = progress.loadFileAsString();
    // CR LF pairs become bars, which keeps the expected text readable. A lone line feed would not
    // be replaced and would make the comparison fail.
    EXPECT_EQ (lines.replace ("\r\n", "|"),
               "{\"name\": \"first\", \"passed\": true}|{\"name\": \"second\", \"passed\": false, \"observed\": \"content=3, view=2\"}|"
               "{\"name\": \"third\", \"passed\": true}|");
}

TEST_F (HarnessFolder, eachProgressFormWritesOneCrlfLinePerCheckAndKeepsOrStartsFresh)
{
    using Form = selftest::ProgressPolicy::Form;
    struct Case
    {
        const char* name;
        // The members are the form, the file name and whether the file starts fresh. With false,
        // the planted "old" line survives; with true, it is gone.
        selftest::ProgressPolicy progress;
        const char* key;
        juce::String expected; // after an earlier line "old|"
    };
    const Case cases[] = {
        { "JSON lines, appended", { Form::jsonLine, "progress.jsonl", false }, "observed", "old|{\"name\": \"Mic Mute settles\", \"passed\": true}|{\"name\": \"Fault\", \"passed\": false, \"observed\": \"peak=0.5\"}|" },
        { "JSON lines with detail", { Form::jsonLine, "progress.jsonl", false }, "detail", "old|{\"name\": \"Mic Mute settles\", \"passed\": true}|{\"name\": \"Fault\", \"passed\": false, \"detail\": \"peak=0.5\"}|" },
        { "text lines started fresh", { Form::textLine, "live-voice-progress.txt", true }, "observed", "Mic Mute settles|Fault FAILED|" },
        { "no progress file", { Form::none, "progress.jsonl", false }, "observed", "old|" },
    };
    for (const auto& c : cases)
    {
        const auto file = folder.getChildFile (c.progress.fileName);
        // The earlier line is planted for the form without progress as well. That policy also
        // names a file, which must stay exactly as it was.
        ASSERT_TRUE (file.replaceWithText ("old\r\n"));
        selftest::CheckLog log (folder, c.progress, c.key);
        log.record ("Mic Mute settles", true, {});
        log.record ("Fault", false, "peak=0.5");
        EXPECT_EQ (file.loadFileAsString().replace ("\r\n", "|"), c.expected) << c.name;
        EXPECT_FALSE (file.loadFileAsString().replace ("\r\n", "").containsChar ('\n')) << c.name;
        // The log kept in memory uses the case's key too, even where the progress form is text or
        // none. An empty observation leaves the key out in all of them.
        EXPECT_EQ (test::keysOf (log.getChecks()[1]), (juce::StringArray { "name", "passed", c.key })) << c.name;
        EXPECT_EQ (test::keysOf (log.getChecks()[0]), (juce::StringArray { "name", "passed" })) << c.name;
        file.deleteFile();
    }
}

// require records the check first and throws afterwards, so the failed one is in the log when the
// exception arrives. That is why two checks are found below, the second with its observation.
TEST (SelfTestHarness, aFailedRequiredCheckIsRecordedAndThrowsItsName)
{
    selftest::CheckLog log;
    EXPECT_NO_THROW (log.require ("window appeared", true));
    // Caught by hand and not with EXPECT_THROW, because the text matters as well: it is the bare
    // name of the check, without the observation.
    try
    {
        log.require ("native call succeeded", false, "errno 3");
        FAIL() << "a failed required check must end the phases";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "native call succeeded");
    }
    EXPECT_EQ (log.getChecks().size(), 2);
    EXPECT_FALSE (log.hasPassed());
    EXPECT_EQ (log.findCheck ("native call succeeded")["observed"].toString(), "errno 3");
}

TEST_F (HarnessFolder, theReportFolderMustAlreadyExist)
{
    // Serves the case in which the path exists but is not a folder.
    const auto file = folder.getChildFile ("file.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    const auto path = folder.getFullPathName();
    struct Case
    {
        const char* name;
        juce::StringArray tokens;
        bool accepted;
    };
    // Refusals come from the path as much as from the switch. In the last case the first switch
    // names a folder that does not exist, and the valid second one is not tried as a fallback.
    const Case cases[] = {
        { "an existing folder", { "--suite", "--report-dir", path }, true },
        { "the switch as last token", { "--suite", "--report-dir" }, false },
        { "no switch", { "--suite", path }, false },
        { "an empty value", { "--report-dir", "", path }, false },
        { "a file", { "--report-dir", file.getFullPathName() }, false },
        { "a missing folder", { "--report-dir", folder.getChildFile ("missing").getFullPathName() }, false },
        { "the first switch counts", { "--report-dir", "/nonexistent-rvl", "--report-dir", path }, false },
    };
    for (const auto& c : cases)
    {
        const auto found = selftest::findReportFolder (c.tokens);
        EXPECT_EQ (found.has_value(), c.accepted) << c.name;
        // Reading an empty optional is undefined, so the folder is compared only when one was
        // found. The line above has already reported a mismatch.
        if (found.has_value())
        {
            EXPECT_EQ (*found, folder) << c.name;
        }
    }
    EXPECT_FALSE (folder.getChildFile ("missing").exists()) << "a missing report folder is never made";
    // A switch in last place has no value and gives an empty string, the same as for an absent
    // one.
    EXPECT_EQ (selftest::argumentAfter ({ "--a", "1", "--b" }, "--b"), "");
    EXPECT_EQ (selftest::argumentAfter ({ "--a", "1", "--b" }, "--a"), "1");

    const auto here = juce::File::getCurrentWorkingDirectory();
    EXPECT_EQ (selftest::absolutePathArgument ({ "--plugin", "fx/Effect.vst3" }, "--plugin"), here.getChildFile ("fx/Effect.vst3").getFullPathName());
    // The quotes are removed before the path is examined. Left in place, the leading quote would
    // make this absolute path look relative.
    EXPECT_EQ (selftest::absolutePathArgument ({ "--plugin", "\"/opt/My Effect.vst3\"" }, "--plugin"), "/opt/My Effect.vst3");
    EXPECT_EQ (selftest::absolutePathArgument ({ "--plugin" }, "--plugin"), "") << "absent stays empty";
}

// The drive letter is dropped and backslashes become slashes, but only when a root follows the
// colon: "D:\a\b.exe" turns into "/a/b.exe", while "c:fixture.exe" is returned untouched. Paths
// that already start with a slash, and the empty one, pass through.
TEST (SelfTestHarness, fixtureExecutablesWrittenLikeWindowsPathsBecomeAbsoluteIdentities)
{
    struct Case
    {
        const char* given;
        const char* expected;
    };
    const Case cases[] = {
        { "c:\\ravelinthorpe-fixtures\\player.exe", "/ravelinthorpe-fixtures/player.exe" },
        { "c:\\fixture3.exe", "/fixture3.exe" },
        { "D:\\a\\b.exe", "/a/b.exe" },
        { "/usr/bin/player", "/usr/bin/player" },
        { "c:fixture.exe", "c:fixture.exe" }, // no root given: left as it is
        { "", "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (selftest::fixtureExecutablePath (c.given), juce::String (c.expected)) << c.given;
    // The converted text must also satisfy the program's own test for an absolute local path, not
    // just look like one.
    EXPECT_TRUE (isLocalAbsolutePathText (selftest::fixtureExecutablePath ("c:\\fixture0.exe"), true));
}

// Relative paths are joined to the working folder with their blanks kept and their quotes removed.
// A missing value stays empty and does not become the working folder, so callers can still see
// that nothing was given.
TEST (SelfTestHarness, anAbsolutePathArgumentComesFromTheWorkingFolderAndKeepsAnAbsoluteOne)
{
    const auto here = juce::File::getCurrentWorkingDirectory();
    struct Case
    {
        const char* name;
        juce::StringArray tokens;
        juce::String expected;
    };
    const Case cases[] = {
        { "relative", { "--plugin", "fixtures/Test Effect.vst3" }, here.getChildFile ("fixtures/Test Effect.vst3").getFullPathName() },
        { "quoted relative", { "--plugin", "\"Test Effect.vst3\"" }, here.getChildFile ("Test Effect.vst3").getFullPathName() },
        { "absolute", { "--plugin", "/opt/x.vst3" }, "/opt/x.vst3" },
        { "absent", { "--report-dir", "/tmp" }, "" },
        { "last token", { "--plugin" }, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (selftest::absolutePathArgument (c.tokens, "--plugin"), c.expected) << c.name;
}

TEST_F (HarnessFolder, resultsAreMultiLineJsonWithCrlfAndReplaceTheLastRun)
{
    // The var created from this pointer below shares ownership of the object by reference count,
    // so nothing here deletes it.
    auto* first = new juce::DynamicObject();
    first->setProperty ("passed", false);
    first->setProperty ("checks", juce::Array<juce::var> {});
    // More digits than a double can hold, to show further down how far the written number is cut.
    first->setProperty ("ratio", 0.1234567890123456789);
    const juce::var firstRun (first);
    ASSERT_TRUE (selftest::writeResults (folder, "suite-results.json", firstRun));

    auto* second = new juce::DynamicObject();
    second->setProperty ("passed", true);
    second->setProperty ("checks", juce::Array<juce::var> {});
    const juce::var secondRun (second);
    // The second document is shorter than the first. If it were written over the old bytes without
    // truncating the file, "ratio" would still be found in the tail.
    ASSERT_TRUE (selftest::writeResults (folder, "suite-results.json", secondRun));

    const auto text = folder.getChildFile ("suite-results.json").loadFileAsString();
    EXPECT_TRUE (text.startsWith ("{\r\n")) << text;
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "a line ends without CR";
    EXPECT_FALSE (text.contains ("ratio")) << "the second run replaces the first";
    const auto parsed = juce::JSON::parse (text);
    // Parsing shows that the text is valid JSON, and the key order shows that properties are
    // written in the order they were set.
    EXPECT_EQ (keysOf (parsed), (juce::StringArray { "passed", "checks" }));

    EXPECT_TRUE (selftest::writeResults (folder, "ratio.json", firstRun));
    // ratio is the last property, so no comma follows it and the number ends at the carriage
    // return.
    const auto number = folder.getChildFile ("ratio.json").loadFileAsString().fromFirstOccurrenceOf ("\"ratio\": ", false, false).upToFirstOccurrenceOf ("\r", false, false);
    EXPECT_TRUE (number.startsWith ("0.12345678901")) << number;
    // At most 15 places may follow the point, though the literal had 19.
    EXPECT_LE (number.fromFirstOccurrenceOf (".", false, false).length(), 15) << number;
    // The folder must exist beforehand; a write into a missing one is reported as false.
    EXPECT_FALSE (selftest::writeResults (folder.getChildFile ("missing"), "x-results.json", secondRun));
}

// The index is the count times p over 100, rounded down and held at the last element. For 20
// values p95 gives 19, the value 20, and p50 gives 10, the value 11. One value at p100 would give
// index 1 and is held at 0. No values give 0.
TEST (SelfTestHarness, percentileTakesTheSortedElementAtTheFlooredIndex)
{
    // Filled from 20 down to 1, so the expected values come out only if percentile sorts its
    // input.
    std::vector<double> twenty;
    for (int i = 20; i >= 1; --i)
        twenty.push_back (i);
    struct Case
    {
        std::vector<double> values;
        unsigned p;
        double expected;
    };
    const Case cases[] = {
        { { 7.0 }, 0, 7.0 },
        { { 7.0 }, 50, 7.0 },
        { { 7.0 }, 95, 7.0 },
        { { 7.0 }, 100, 7.0 },
        { twenty, 95, 20.0 },
        { twenty, 50, 11.0 },
        { twenty, 0, 1.0 },
        { { 3.0, 1.0, 2.0, 4.0 }, 50, 3.0 },
        { {}, 50, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (selftest::percentile (c.values, c.p), c.expected) << c.values.size() << " values, p" << c.p;
}

TEST (SelfTestHarness, aZeroLengthPumpRunsOneRoundOfItsPolicy)
{
    // Counted in what a round does, not in time: when the framework's timer thread counts a
    // timer down, and how long a round sleeps, is the machine's.
    juce::ScopedJuceInitialiser_GUI gui;
    // timerCallback runs on the message thread, here the thread of the test itself, so the plain
    // int needs no lock.
    struct Ticker : juce::Timer
    {
        int count = 0;
        void timerCallback() override { ++count; }
    };
    struct Case
    {
        const char* name;
        selftest::PumpPolicy pump;
        int delivered; // of three messages posted: one dispatch serves the whole queue
        bool firesTimer;
    };
    // The expected columns show what the policy's members do: with the first number at 0 no
    // message is dispatched, and the final flag runs due timers without any dispatch. The third
    // case has neither, so its round does nothing but sleep.
    const Case cases[] = {
        { "messages only", { 100, 1, false }, 3, false },
        { "due timers only", { 0, 2, true }, 0, true },
        { "neither", { 0, 1, false }, 0, false },
    };
    {
        // The timer thread starts on a message of its own, which a test before this one in
        // the same process may have left unserved; a round with due timers posts it again.
        Ticker warm;
        warm.startTimer (1);
        ASSERT_TRUE (selftest::pumpMessagesUntil ([&warm]
                                                  {
                                                      return warm.count > 0;
                                                  },
                                                  20000, { 100, 1, true }));
    }
    for (const auto& c : cases)
    {
        int delivered = 0;
        Ticker ticker;
        ticker.startTimer (1);
        // Queued before the round starts, so what delivered shows afterwards depends on the policy
        // alone and not on timing.
        for (int i = 0; i < 3; ++i)
            juce::MessageManager::callAsync ([&delivered]
                                             {
                                                 ++delivered;
                                             });
        const auto start = juce::Time::getMillisecondCounterHiRes();
        selftest::pumpMessages (0, c.pump);
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        EXPECT_GE (elapsed, (double)c.pump.sleepMs - 0.1) << c.name << ": the round sleeps";
        // Only a pump that goes on past its length (or forever) comes near this bound.
        EXPECT_LT (elapsed, 5000.0) << c.name << ": one round only";
        EXPECT_EQ (delivered, c.delivered) << c.name;
        if (c.firesTimer)
        {
            // Zero-length pumps, one after another, until the timer thread has counted it
            // down: a due timer runs in the round, and no message is dispatched on the way.
            const auto limit = juce::Time::getMillisecondCounterHiRes() + 20000.0;
            // A single round may come before the timer is due, so rounds are repeated until it
            // fires. The limit of 20 seconds turns a timer that never fires into a failure.
            while (ticker.count == 0 && juce::Time::getMillisecondCounterHiRes() < limit)
                selftest::pumpMessages (0, c.pump);
            EXPECT_GE (ticker.count, 1) << c.name;
            EXPECT_EQ (delivered, 0) << c.name << ": a round of due timers dispatched messages";
        }
        else if (c.delivered == 0)
        {
            // The timer thread posts its own message, which only a dispatch serves.
            for (int i = 0; i < 20; ++i)
                selftest::pumpMessages (0, c.pump);
            // Twenty rounds with their sleeps last longer than the 1 ms interval, so the timer was
            // due. It has not fired because its message is still waiting in the queue.
            EXPECT_EQ (ticker.count, 0) << c.name;
            EXPECT_EQ (delivered, 0) << c.name;
        }
        // Stopped before the final pump, which does dispatch messages, so the ticker no longer
        // fires while the queue is emptied.
        ticker.stopTimer();
        // The queued callbacks refer to this iteration's delivered. They must be served before it
        // goes out of scope, or a later pump would write through a dangling reference.
        selftest::pumpMessagesUntil ([&delivered]
                                     {
                                         return delivered == 3;
                                     },
                                     20000); // what the case left behind
        EXPECT_EQ (delivered, 3) << c.name << ": a later pump serves what the round left";
    }

    // Longer pumps keep serving timers, and last their time.
    Ticker ticker;
    ticker.startTimer (10);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    selftest::pumpMessages (120);
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - start, 120.0) << "the pump lasts its time";
    // The timer thread may be late on a busy machine, so up to 1000 further pumps of 20 ms are
    // allowed and the loop ends at the third tick.
    for (int i = 0; i < 1000 && ticker.count < 3; ++i)
        selftest::pumpMessages (20);
    EXPECT_GE (ticker.count, 3) << "timers run inside the pump";

    bool flag = false;
    juce::MessageManager::callAsync ([&flag]
                                     {
                                         flag = true;
                                     });
    // The condition is fulfilled by a message that the wait itself has to dispatch. A wait that
    // only slept would run to its limit and return false.
    EXPECT_TRUE (selftest::pumpMessagesUntil ([&flag]
                                              {
                                                  return flag;
                                              },
                                              2000));
    const auto waitStart = juce::Time::getMillisecondCounterHiRes();
    // A condition that is never met gives false, and no earlier than the 50 ms it was allowed.
    EXPECT_FALSE (selftest::pumpMessagesUntil ([]
                                               {
                                                   return false;
                                               },
                                               50));
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - waitStart, 50.0) << "the wait ends at its limit";
}

TEST_F (HarnessFolder, capturedPixelsBecomeTheirRgbImageAndAPngReplacesALongerFile)
{
    platform::CapturedPixels pixels;
    pixels.width = 2;
    pixels.height = 1;
    // Three bytes a pixel in the order red, green, blue: six bytes for a picture of 2 by 1.
    // Unequal values reveal a swapped channel or pixel.
    pixels.rgb = { 10, 20, 30, 200, 100, 0 };
    const auto image = selftest::imageFromPixels (pixels);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getFormat(), juce::Image::RGB);
    EXPECT_EQ (image.getPixelAt (0, 0), juce::Colour (10, 20, 30));
    EXPECT_EQ (image.getPixelAt (1, 0), juce::Colour (200, 100, 0));
    EXPECT_FALSE (selftest::imageFromPixels ({}).isValid()) << "an empty capture is a null image";

    const auto file = folder.getChildFile ("picture.png");
    // The older file is far longer than the PNG of two pixels, so the writer has to cut it down
    // and not merely overwrite its beginning.
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("x", 50000))) << "an older, longer file";
    ASSERT_TRUE (selftest::writePngImage (image, file));
    const auto read = juce::ImageFileFormat::loadFrom (file);
    ASSERT_TRUE (read.isValid()) << "the older file's tail would spoil the PNG";
    EXPECT_EQ (read.getPixelAt (1, 0), juce::Colour (200, 100, 0));
    // A null image is refused before a file is made, so a failed capture leaves no empty picture
    // behind.
    EXPECT_FALSE (selftest::writePngImage ({}, folder.getChildFile ("none.png")));
    EXPECT_FALSE (folder.getChildFile ("none.png").exists());
}

// The condition is tested after each tick, and a pump follows only if it does not hold yet.
// Settling on the third tick takes 3 ticks and 2 pumps, while 5 ticks without success take 5 of
// each. With no tick allowed the outcome is unsettled at once, even if one tick would have been
// enough.
TEST (SelfTestHarness, aTickWaitCountsTicksAndPumpsOnlyBetweenUnsettledOnes)
{
    juce::ScopedJuceInitialiser_GUI gui;
    struct Case
    {
        const char* name;
        int settlesAfter, maxTicks;
        bool settled;
        int ticks, pumps;
    };
    const Case cases[] = {
        { "settled by the first tick", 1, 1500, true, 1, 0 },
        { "settled by the third tick", 3, 1500, true, 3, 2 },
        { "settled on the last allowed tick", 5, 5, true, 5, 4 },
        { "never settled within the limit", 7, 5, false, 5, 5 },
        { "no tick allowed", 1, 0, false, 0, 0 },
    };
    for (const auto& c : cases)
    {
        int ticks = 0, pumps = 0;
        const auto outcome = selftest::tickUntilSettled (
            [&]
            {
                ++ticks;
                // Each tick posts one message, and only a pump serves it. The number of messages
                // served therefore tells how often the wait has pumped.
                juce::MessageManager::callAsync ([&pumps]
                                                 {
                                                     ++pumps;
                                                 });
            },
            [&]
            {
                return ticks >= c.settlesAfter;
            },
            c.maxTicks, 0.0);
        EXPECT_EQ (outcome.settled, c.settled) << c.name;
        EXPECT_EQ (outcome.ticks, c.ticks) << c.name;
        EXPECT_EQ (ticks, c.ticks) << c.name;
        EXPECT_EQ (pumps, c.pumps) << c.name << ": a pump follows each unsettled tick only";
        // A wait that settles does not pump after its last tick, so one message still refers to
        // pumps. It is served here, before that variable goes away.
        selftest::pumpMessages (5); // the last tick's message
    }
}

TEST (SelfTestHarness, theVisibleWalkVisitsShownChildrenDepthFirstAndSkipsHiddenBranches)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // root is declared first and so destroyed last. The children go before it and take themselves
    // off their parents as they do.
    juce::Component root, a, a1, a2, b, b1, c, c1;
    for (auto [parent, child, name, shown] : { std::tuple { &root, &a, "a", true }, std::tuple { &a, &a1, "a1", true },
                                               std::tuple { &a, &a2, "a2", false }, std::tuple { &root, &b, "b", false },
                                               std::tuple { &b, &b1, "b1", true }, std::tuple { &root, &c, "c", true },
                                               std::tuple { &c, &c1, "c1", true } })
    {
        child->setName (name);
        // addChildComponent leaves the visibility alone, so the line after it decides what is
        // shown.
        parent->addChildComponent (*child);
        child->setVisible (shown);
    }
    root.setVisible (false); // the root's own visibility does not matter
    juce::StringArray visited;
    selftest::forEachVisibleDescendant (root, [&visited] (juce::Component& child)
                                        {
                                            visited.add (child.getName());
                                        });
    // a2 is hidden and missing. b1 is marked visible but missing too, because its parent b is
    // hidden and the walk does not enter it. A parent comes before its children.
    EXPECT_EQ (visited.joinIntoString (" "), "a a1 c c1");
}

// Reads the file back byte by byte against the canonical WAV header of 44 bytes and then compares
// every sample. The case without frames must still give a complete header with a data size of 0.
TEST_F (HarnessFolder, theFixtureWavIsTheSixteenBitSineOfItsFormatWrittenNew)
{
    const auto file = folder.getChildFile ("fixture.wav");
    // 5000 bytes are more than the largest case writes, which is 44 + 480 x 2 x 2 = 1964, so
    // leftover bytes would show in the size check.
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("x", 5000))) << "an older, longer file";
    struct Case
    {
        int rate, frames;
        bool stereo;
    };
    const Case cases[] = { { 48000, 480, true }, { 44100, 3, false }, { 48000, 0, true } };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (selftest::writeFixtureWav (file, c.rate, c.frames, c.stereo));
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        const int channels = c.stereo ? 2 : 1;
        const auto dataBytes = (unsigned)(c.frames * channels * 2);
        ASSERT_EQ (bytes.getSize(), 44u + dataBytes) << c.rate << " " << c.frames;
        const auto* b = static_cast<const unsigned char*> (bytes.getData());
        // WAV numbers are little-endian. Putting them together from single bytes gives the same
        // result whatever the byte order or alignment rules of the machine.
        const auto u32 = [b] (int at)
        {
            return (unsigned)b[at] | ((unsigned)b[at + 1] << 8) | ((unsigned)b[at + 2] << 16) | ((unsigned)b[at + 3] << 24);
        };
        const auto u16 = [b] (int at)
        {
            return (unsigned)b[at] | ((unsigned)b[at + 1] << 8);
        };
        EXPECT_EQ (juce::String::fromUTF8 ((const char*)b, 4), "RIFF");
        // The RIFF size leaves out its own eight leading bytes, so it is the whole file less 8: 44
        // + data - 8.
        EXPECT_EQ (u32 (4), dataBytes + 36);
        EXPECT_EQ (juce::String::fromUTF8 ((const char*)b + 8, 8), "WAVEfmt ");
        EXPECT_EQ (u32 (16), 16u);
        EXPECT_EQ (u16 (20), 1u);
        EXPECT_EQ (u16 (22), (unsigned)channels);
        EXPECT_EQ (u32 (24), (unsigned)c.rate);
        // Bytes per second: two channels at 48000 Hz with two bytes a sample make 192000. The
        // block size checked next is the same product without the rate.
        EXPECT_EQ (u32 (28), (unsigned)(channels * c.rate * 2));
        EXPECT_EQ (u16 (32), (unsigned)(channels * 2));
        EXPECT_EQ (u16 (34), 16u);
        EXPECT_EQ (juce::String::fromUTF8 ((const char*)b + 36, 4), "data");
        EXPECT_EQ (u32 (40), dataBytes);
        for (int i = 0; i < c.frames; ++i)
            for (int ch = 0; ch < channels; ++ch)
            {
                // The cast drops the fraction toward zero, and the writer has to do the same,
                // since rounding would be off by one in many samples. The value depends on the
                // frame alone, so both channels carry the same one.
                const auto expected = (std::int16_t) (std::sin ((double)i * 2764.601535159018 / (double)c.rate) * 6553.0);
                EXPECT_EQ ((std::int16_t)u16 (44 + 2 * (i * channels + ch)), expected) << "frame " << i;
            }
    }
    // Truncation toward zero: sample 1 at 48 kHz is 6553 x sin(0.0576) = 377.2...
    ASSERT_TRUE (selftest::writeFixtureWav (file, 48000, 2, false));
    juce::MemoryBlock bytes;
    file.loadFileAsData (bytes);
    // Byte 46 is the low byte of sample 1, after the 44 of the header and the 2 of sample 0. 377
    // is 256 + 121, so 121 is expected.
    EXPECT_EQ (static_cast<const unsigned char*> (bytes.getData())[46], 377 & 0xff);
    // The parent folder does not exist, and the writer reports that instead of creating it.
    EXPECT_FALSE (selftest::writeFixtureWav (folder.getChildFile ("missing/fixture.wav"), 48000, 10, true));
}

// A picture counts as blank when sampled grid points show nothing, not when all pixels are equal.
// The 9 by 9 mark covers x and y from 1 to 9 and is missed, while one pixel at (22, 11) is enough.
TEST_F (HarnessFolder, aSnapshotThatMustNotBeBlankLeavesABlankPictureEmptyAndAnEmptyComponentUntouched)
{
    juce::ScopedJuceInitialiser_GUI gui;
    struct Painted : juce::Component
    {
        juce::Rectangle<int> mark;
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colours::black);
            g.setColour (juce::Colours::white);
            g.fillRect (mark);
        }
    } painted;
    painted.setSize (60, 40);
    struct Case
    {
        const char* name;
        juce::Rectangle<int> mark;
        bool written;
    };
    const Case cases[] = {
        { "all black", {}, false },
        { "a mark between the grid's points", { 1, 1, 9, 9 }, false },
        { "a mark on one grid point", { 22, 11, 1, 1 }, true },
    };
    for (const auto& c : cases)
    {
        painted.mark = c.mark;
        const auto file = folder.getChildFile (juce::String (c.name).replaceCharacter (' ', '-') + ".png");
        // Old bytes are planted so that a blank result can be seen to clear the file. Leaving them
        // would let a picture from an earlier run pass for the current one.
        ASSERT_TRUE (file.replaceWithText ("stale bytes of an earlier run"));
        EXPECT_EQ (selftest::writeComponentSnapshotUnlessBlank (painted, file), c.written) << c.name;
        if (c.written)
            EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file).isValid()) << c.name;
        else
            EXPECT_EQ (file.getSize(), 0) << c.name << ": a blank picture leaves the file empty";
    }

    // A component without a size gives an invalid snapshot. This ends before the file is touched,
    // unlike the blank picture, which leaves an empty file.
    juce::Component empty;
    const auto untouched = folder.getChildFile ("empty.png");
    EXPECT_FALSE (selftest::writeComponentSnapshotUnlessBlank (empty, untouched));
    EXPECT_FALSE (untouched.exists()) << "an invalid snapshot writes no file";
}

// Goes from a component without a window, which gives a null image, to one shown on the desktop,
// whose pixels are read back from the native window.
TEST (SelfTestHarness, aNativeCaptureReadsTheShownWindowsPixelsAndIsEmptyWithoutAWindow)
{
    juce::ScopedJuceInitialiser_GUI gui;
    if (! platform::prepareXDisplayForWindows())
        GTEST_SKIP() << "no X display; scripts/run-tests gives one";
    struct Painted : juce::Component
    {
        void paint (juce::Graphics& g) override
        {
            g.fillAll (juce::Colour (0xff204080));
            g.setColour (juce::Colour (0xffe0c010));
            g.fillRect (0, 0, 20, 10);
        }
    } painted;
    painted.setSize (160, 90);
    EXPECT_FALSE (selftest::captureNativeClient (painted).isValid()) << "no peer";

    painted.setOpaque (true);
    painted.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    painted.setVisible (true);
    painted.setTopLeftPosition (40, 40);
    juce::Image image;
    // The window is mapped and painted only while messages are pumped, so it is repainted and
    // captured again until the background colour arrives. (100, 60) is outside the mark, also at
    // scale 2, where it is (50, 30) in component units.
    selftest::pumpMessagesUntil ([&]
                                 {
                                     painted.repaint();
                                     selftest::pumpMessages (20);
                                     image = selftest::captureNativeClient (painted);
                                     return image.isValid() && image.getPixelAt (100, 60) == juce::Colour (0xff204080);
                                 },
                                 5000);
    // The result of the wait is not looked at. A timeout shows up here or in the pixel checks
    // below.
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getFormat(), juce::Image::RGB);
    // Captured pixels are physical ones, so positions in the component are multiplied by this
    // before they are looked up.
    const auto scale = (int)std::lround (painted.getPeer()->getPlatformScaleFactor());
    EXPECT_EQ (image.getWidth(), 160 * scale);
    EXPECT_EQ (image.getPixelAt (100 * scale, 60 * scale), juce::Colour (0xff204080));
    EXPECT_EQ (image.getPixelAt (5 * scale, 5 * scale), juce::Colour (0xffe0c010)) << "red, green and blue in their places";
    painted.removeFromDesktop();
}

TEST_F (HarnessFolder, aSettledMainComponentHasNoDeviceRequestLeftFromTheProjectItAppliedInItsLastTick)
{
    // MainComponent gets only a raw pointer to the engine. Both the engine and the isolated root
    // are declared before it, so they outlive it.
    auto engine = makeSuiteEngine (true, folder.getChildFile ("vst"), false);
    selftest::IsolatedRoot user;
    ASSERT_TRUE (user.create (folder, "settle-"));
    MainComponent main (engine.get(), false, folder.getChildFile ("settings.xml"), false,
                        { user.getInstall(), user.getUserData(), user.getDocuments() });
    // With the component's own timer stopped, no tick of its own comes between those that
    // settleMainComponent makes and counts.
    main.stopTimer();
    // Settling once first clears what the start left pending, so the second call measures the
    // opened project alone.
    ASSERT_TRUE (selftest::settleMainComponent (main).settled);

    // Applying the project posts the project's device request from inside the tick.
    PreparedProjectDocument document;
    document.document = makeNewProjectDocument (main.getController()->getRequestedConfiguration());
    main.getProjectSession().openProjectDocument (std::move (document), {}, true, false);
    // Opening only leaves the project pending, and a later tick applies it. Without this check the
    // test could pass with nothing left to settle.
    ASSERT_NE (main.getProjectSession().getProjectState().pendingProject, nullptr);
    const auto outcome = selftest::settleMainComponent (main);
    EXPECT_TRUE (outcome.settled);
    EXPECT_EQ (main.getProjectSession().getProjectState().pendingProject, nullptr);
    EXPECT_FALSE (main.getController()->getStatus().busy) << "settled on the tick's stale copy";
    // The tick that applies the project also posts its device request, so that tick cannot be the
    // last. One more has to see the request finished.
    EXPECT_GT (outcome.ticks, 1);
}

TEST_F (HarnessFolder, anIsolatedRootIsANewUuidFolderWithItsThreeChildrenAndGoesAway)
{
    selftest::IsolatedRoot root;
    ASSERT_TRUE (root.create (folder, "mixer-window-"));
    EXPECT_EQ (root.getRoot().getParentDirectory(), folder);
    const auto name = root.getRoot().getFileName();
    ASSERT_TRUE (name.startsWith ("mixer-window-"));
    // A UUID written with dashes has 36 characters, 32 hexadecimal digits and 4 dashes. The check
    // after it makes sure that they also parse as a UUID.
    EXPECT_EQ (name.fromFirstOccurrenceOf ("mixer-window-", false, false).length(), 36);
    EXPECT_FALSE (juce::Uuid (name.fromFirstOccurrenceOf ("mixer-window-", false, false)).isNull());
    for (const auto& child : { root.getInstall(), root.getUserData(), root.getDocuments() })
        EXPECT_TRUE (child.isDirectory()) << child.getFullPathName();

    selftest::IsolatedRoot second;
    ASSERT_TRUE (second.create (folder, "mixer-window-"));
    EXPECT_NE (second.getRoot(), root.getRoot()) << "every run makes its own root";

    // Puts a file below the root, so that remove has to delete a tree with content and not just
    // empty folders.
    ASSERT_TRUE (root.getUserData().getChildFile ("Ravelinthorpe-settings.xml").replaceWithText ("<x/>"));
    EXPECT_TRUE (root.remove());
    EXPECT_FALSE (root.getRoot().exists());
    EXPECT_TRUE (root.remove()) << "removing what is gone is done";
    EXPECT_TRUE (second.getRoot().isDirectory()) << "only the run's own root goes";
}

// Three ways in which the tree can change between create and remove. A link is deleted as a link,
// and a root that is no longer the folder this object made is refused and left in place.
TEST_F (HarnessFolder, removingTheRootNeverFollowsALinkOrTakesAFolderSwappedIn)
{
    const auto outside = folder.getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory());
    const auto kept = outside.getChildFile ("kept.txt");
    ASSERT_TRUE (kept.replaceWithText ("keep"));

    // A link inside the root: the link goes, what it names stays.
    selftest::IsolatedRoot linked;
    ASSERT_TRUE (linked.create (folder, "mixer-window-"));
    // The link sits in the user data folder and names a folder beside the root. A removal that
    // entered it would delete kept.txt.
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), linked.getUserData().getChildFile ("link").getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE (linked.remove());
    EXPECT_FALSE (linked.getRoot().exists());
    EXPECT_TRUE (kept.existsAsFile());

    // The root itself replaced by a link to another folder: refused, nothing deleted.
    selftest::IsolatedRoot swapped;
    ASSERT_TRUE (swapped.create (folder, "mixer-window-"));
    // The real root is renamed, which frees its name for the link made next. The path the object
    // holds now leads to the outside folder.
    ASSERT_TRUE (swapped.getRoot().moveFileTo (folder.getChildFile ("swapped-away")));
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), swapped.getRoot().getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE (swapped.remove());
    EXPECT_TRUE (kept.existsAsFile());
    // The refusal must leave the link itself as well, not only the folder behind it.
    EXPECT_TRUE (swapped.getRoot().isSymbolicLink());

    // The root replaced by another real folder of the same name: not the run's, kept.
    selftest::IsolatedRoot replaced;
    ASSERT_TRUE (replaced.create (folder, "mixer-window-"));
    // The original stays until the new one exists, so the new folder cannot reuse its inode.
    const auto moved = folder.getChildFile ("moved-away");
    ASSERT_TRUE (replaced.getRoot().moveFileTo (moved));
    // createDirectory also makes missing parents, so this one call brings back a folder under the
    // root's old name, with content that does not belong to the run.
    ASSERT_TRUE (replaced.getRoot().getChildFile ("someone-else").createDirectory());
    EXPECT_FALSE (replaced.remove());
    EXPECT_TRUE (replaced.getRoot().getChildFile ("someone-else").isDirectory());
}
} // namespace rvl
