/*
 * Drives a capture by calling sample() directly on a real engine, then reads back the files it
 * leaves. Lines go to the partial file while the capture runs, and the final report replaces that
 * file at the end. Appending may finish after the call that caused it, so the tests pump messages
 * until the expected state shows. Three endings are covered: the snapshot limit, an early finish()
 * and a failed append, and after each the engine's instrumentation must be off.
 */
#include "diagnostics/RealtimeDiagnostics.h"
#include "engine/AudioEngine.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/JsonKeys.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
struct RealtimeDiagnosticsTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    // Has to stand before the engine, whose initialiser takes its path; root likewise comes before
    // folder.
    test::EngineFolder vst;
    AudioEngine engine { false, true, "", vst.path(), false };
    juce::File root = juce::File::createTempFile ("rvl-rt");
    juce::File folder = root.getChildFile ("capture");

    // The folder exists before a capture gets it: refusing an existing one is left to
    // checkOutputFolder, which has its own test.
    RealtimeDiagnosticsTest()
    {
        root.createDirectory();
        folder.createDirectory();
    }
    ~RealtimeDiagnosticsTest() override { root.deleteRecursively(); }

    juce::File partial() const { return folder.getChildFile ("realtime.partial.jsonl"); }
    juce::File final() const { return folder.getChildFile ("realtime.json"); }

    // Not the opposite of instrumentationOff(): with only one of the two timers on, both return
    // false, so a half-switched state fails either check.
    bool instrumented() { return engine.getStageTimer().isEnabled() && engine.getVstHost().getProfiler().isEnabled(); }
    bool instrumentationOff() { return ! engine.getStageTimer().isEnabled() && ! engine.getVstHost().getProfiler().isEnabled(); }

    // Keeps the order in which the object stores its properties, so comparing with a list checks
    // the order too. Anything but an object gives an empty list.
    static juce::StringArray keysOf (const juce::var& v)
    {
        juce::StringArray keys;
        if (auto* o = v.getDynamicObject())
            for (const auto& p : o->getProperties())
                keys.add (p.name.toString());
        return keys;
    }
};

TEST_F (RealtimeDiagnosticsTest, theOutputFolderMustBeNewAndAbsolute)
{
    const juce::String absolute = "Realtime diagnostics require a new absolute output directory.";
    const juce::String existing = "Realtime diagnostics will not overwrite an existing directory.";
    const auto plainFile = root.getChildFile ("file");
    plainFile.replaceWithText ("x");
    const auto link = root.getChildFile ("link");
    link.getFullPathName();
    // Called on the target, with the link to create as its argument. The target is never made, so
    // a check that follows the link finds nothing there although the name is taken.
    ASSERT_TRUE (root.getChildFile ("missing-target").createSymbolicLink (link, true));

    struct Case
    {
        juce::String path, error;
    };
    const Case cases[] = {
        { "relative/folder", absolute },
        { "", absolute },
        { "//server/share", absolute },
        { folder.getFullPathName(), existing },
        { plainFile.getFullPathName(), existing },
        { link.getFullPathName(), existing }, // a dangling link still names something
        { root.getChildFile ("new").getFullPathName(), "" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.path);
        const auto r = RealtimeDiagnostics::checkOutputFolder (c.path);
        EXPECT_EQ (r.getErrorMessage(), c.error);
        // An empty expected error marks the case that must be accepted.
        EXPECT_EQ (r.wasOk(), c.error.isEmpty());
    }
}

TEST_F (RealtimeDiagnosticsTest, theHundredAndTwentiethSampleEndsTheCaptureAndWritesTheWholeFile)
{
    {
        RealtimeDiagnostics capture (engine, folder);
        EXPECT_TRUE (instrumented());
        int trueCount = capture.sample() ? 1 : 0;
        EXPECT_FALSE (capture.waitForFinalReport (50)) << "nothing final before the capture completes";
        // Starts at 1 because one sample was taken above. Of the 120 calls the last returns false
        // as it ends the capture, which leaves 119 true ones.
        for (int i = 1; i < RealtimeDiagnostics::snapshotLimit; ++i)
            trueCount += capture.sample() ? 1 : 0;
        EXPECT_EQ (trueCount, RealtimeDiagnostics::snapshotLimit - 1);
        EXPECT_FALSE (capture.sample()) << "a finished capture stays finished";
        EXPECT_TRUE (instrumentationOff());
        EXPECT_TRUE (capture.waitForFinalReport (30000));
        EXPECT_TRUE (final().existsAsFile()) << "reported only once it is there";
        // The partial file may go a little after the final one appears, so both conditions are
        // polled together.
        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          return final().existsAsFile() && ! partial().exists();
                                      },
                                      10000));
    }

    const auto text = final().loadFileAsString();
    const auto parsed = juce::JSON::parse (text);
    EXPECT_EQ (keysOf (parsed), (juce::StringArray { "schema", "complete", "snapshotLimit", "physicalLatencyVerified", "audioRecorded",
                                                     "pluginTimingSemantics", "scope", "snapshots" }));
    EXPECT_TRUE ((bool)parsed["complete"]);
    EXPECT_EQ ((int)parsed["schema"], 2);
    const auto* snapshots = parsed["snapshots"].getArray();
    ASSERT_NE (snapshots, nullptr);
    ASSERT_EQ (snapshots->size(), 120);
    EXPECT_TRUE (snapshots->getFirst().hasProperty ("elapsedMs"));
    // The first sample has no earlier one whose cost it could report.
    EXPECT_EQ ((double)snapshots->getFirst()["previousSampleMessageThreadMs"], 0.0);
    EXPECT_GE ((double)snapshots->getLast()["elapsedMs"], (double)snapshots->getFirst()["elapsedMs"]);

    // One snapshot a line, two-space header, line feeds only.
    EXPECT_FALSE (text.containsChar ('\r'));
    EXPECT_TRUE (text.startsWith ("{\n  \"schema\": 2,\n"));
    EXPECT_TRUE (text.endsWith ("\n  ]\n}\n"));
    // The 9 are the opening brace, seven plain properties and the line that opens the snapshots
    // array; with 120 snapshots and 2 closing lines that makes 131. trimEnd() takes off the last
    // line feed so that it cannot count as a line.
    EXPECT_EQ (juce::StringArray::fromLines (text.trimEnd()).size(), 9 + 120 + 2) << "header, snapshots and the two closing lines";
    EXPECT_LE (test::mostJsonDecimals (text), 15) << "the framework's writer gives up to 20 digits";
    // Without a single decimal in the text the limit above would prove nothing.
    EXPECT_GT (test::mostJsonDecimals (text), 0);
}

TEST_F (RealtimeDiagnosticsTest, anEarlyEndStillWritesACompleteFileOnceAndVoidRecordsAddNoLine)
{
    RealtimeDiagnostics capture (engine, folder);
    for (int i = 0; i < 3; ++i)
        ASSERT_TRUE (capture.sample());
    // A void record must leave no trace: the count below is three samples and one object, 4 lines
    // and not 5.
    capture.enqueue ({}, false);

    juce::DynamicObject::Ptr extra (new juce::DynamicObject());
    extra->setProperty ("caller", "record");
    capture.enqueue (juce::var (extra.get()), false);
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return juce::StringArray::fromLines (partial().loadFileAsString().trimEnd()).size() == 4;
                                  },
                                  5000))
        << "every line reaches the partial file while the capture runs";

    // No messages are pumped between this call and the checks, so the final file has to be
    // complete when finish() returns.
    capture.finish();
    EXPECT_TRUE (instrumentationOff());
    EXPECT_FALSE (partial().exists());
    const auto parsed = juce::JSON::parse (final());
    EXPECT_TRUE ((bool)parsed["complete"]);
    ASSERT_EQ (parsed["snapshots"].size(), 4);
    // Index 3 is the last place: records keep the order in which they were queued.
    EXPECT_EQ (parsed["snapshots"][3]["caller"].toString(), "record");

    // A second finish writes nothing more.
    ASSERT_TRUE (final().deleteFile());
    capture.finish();
    // Gives a late write from another thread time to appear before its absence is checked.
    juce::Thread::sleep (100);
    EXPECT_FALSE (final().exists());
    EXPECT_FALSE (capture.sample());
}

TEST_F (RealtimeDiagnosticsTest, aFailedAppendEndsTheCaptureAtTheNextSampleAndKeepsWhatWasCollected)
{
    // A folder where the partial file should be: no line can be appended, and the final
    // report cannot remove it.
    ASSERT_TRUE (partial().getChildFile ("blocker").create());

    RealtimeDiagnostics capture (engine, folder);
    // Still true, as the failed append only counts from the next sample on.
    EXPECT_TRUE (capture.sample());
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return ! capture.lastWriteSucceeded();
                                  },
                                  5000));
    EXPECT_FALSE (capture.sample());
    EXPECT_TRUE (instrumentationOff());
    capture.finish();

    const auto parsed = juce::JSON::parse (final());
    // One and not two: the sample that returned false added no snapshot.
    EXPECT_EQ (parsed["snapshots"].size(), 1) << "the lines collected still reach the final file";
    EXPECT_TRUE (partial().isDirectory());
    EXPECT_FALSE (capture.lastWriteSucceeded()) << "a partial file that cannot go is a failed final report";
}
} // namespace
} // namespace rvl
