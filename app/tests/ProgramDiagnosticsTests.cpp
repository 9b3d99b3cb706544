#include "app/tests/ProgramHarness.h"

#include <gtest/gtest.h>

/*  The opt-in diagnostics of a normal start, on the real program and its window. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

TEST (ProgramRealtimeDiagnostics, aTenSecondRunLeavesACompleteFileWithOneSnapshotASecond)
{
    RVL_REQUIRE_DISPLAY();
    const test::DesktopAtoms atoms;
    ProgramSandbox box;
    const auto folder = box.child ("work/captures/rt");
    auto program = box.start ({ "--rt-diagnostics", folder.getFullPathName() });
    ASSERT_NE (program, nullptr);
    const auto window = test::findWindow ("Ravelinthorpe", program->processId(), 30000);
    ASSERT_NE (window, 0ul) << program->errorText();
    const auto started = juce::Time::getMillisecondCounterHiRes();

    EXPECT_TRUE (folder.isDirectory()) << "the capture's folder is made at start";
    juce::Thread::sleep (10000);
    EXPECT_TRUE (folder.getChildFile ("realtime.partial.jsonl").existsAsFile()) << "lines are written while the capture runs";
    ASSERT_TRUE (test::requestWindowClose (window));
    EXPECT_EQ (program->waitForExit (15000), 0) << program->errorText();
    const auto ranSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    const auto report = juce::JSON::parse (folder.getChildFile ("realtime.json"));
    EXPECT_TRUE ((bool)report["complete"]);
    const int snapshots = report["snapshots"].size();
#if defined(__SANITIZE_THREAD__)
    // The snapshots come on the message thread, which the thread checker's instrumented
    // window holds for seconds at a time: there they are only counted and spaced.
    EXPECT_GE (snapshots, 2);
#else
    EXPECT_GE (snapshots, 9);
#endif
    EXPECT_LE (snapshots, (int)ranSeconds + 1);
    // Never more than one a second, however late the message thread came to them.
    for (int i = 1; i < snapshots; ++i)
        EXPECT_GE ((double)report["snapshots"][i]["elapsedMs"] - (double)report["snapshots"][i - 1]["elapsedMs"], 900.0) << "snapshot " << i;
    EXPECT_FALSE (folder.getChildFile ("realtime.partial.jsonl").exists());
    EXPECT_TRUE (report["snapshots"][0].hasProperty ("previousSampleMessageThreadMs"));
}

/** The rows of a probe's file written so far, header first. */
juce::StringArray probeRows (const juce::File& folder)
{
    return juce::StringArray::fromLines (folder.getChildFile ("ui-probe.csv").loadFileAsString().trimEnd());
}

TEST (ProgramUiProbe, writesOneRowASecondOfTheShownMainWindow)
{
    RVL_REQUIRE_DISPLAY();
    const test::DesktopAtoms atoms;
    ProgramSandbox box;
    const auto folder = box.child ("work/probe");
    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto program = box.start ({ "--ui-probe", folder.getFullPathName() });
    ASSERT_NE (program, nullptr);
    const auto window = test::findWindow ("Ravelinthorpe", program->processId(), 30000);
    ASSERT_NE (window, 0ul) << program->errorText();

    // The pace is judged in a whole second in which the message thread was free to keep it:
    // no message posted to it waited as long as a tick's period, so no tick can have been
    // held back. The start's own work, and a loaded machine's, can hold the thread for
    // seconds, so the window is watched until such a second comes.
#if defined(__SANITIZE_THREAD__)
    // The thread checker's window keeps neither the pace nor a free second: there the tick
    // is only counted.
    constexpr int leastTicks = 1;
    const auto isFree = [] (const juce::StringArray& row)
    {
        return row.size() == 21 && row[11].getIntValue() >= leastTicks;
    };
#else
    constexpr int leastTicks = 20;
    constexpr double tickPeriodMs = 1000.0 / 30.0;
    const auto isFree = [] (const juce::StringArray& row)
    {
        return row.size() == 21 && row[20].getDoubleValue() < tickPeriodMs;
    };
#endif
    juce::StringArray best;
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    for (int seen = 1; best.isEmpty() && juce::Time::getMillisecondCounter() < deadline && program->isRunning();)
    {
        const auto rows = probeRows (folder);
        // The first row also holds the start's own paints; the rows after it are whole seconds.
        for (; seen < rows.size(); ++seen)
            if (const auto row = juce::StringArray::fromTokens (rows[seen], ",", ""); seen > 1 && isFree (row))
                best = row;
        juce::Thread::sleep (100);
    }
    ASSERT_TRUE (test::requestWindowClose (window));
    EXPECT_EQ (program->waitForExit (15000), 0) << program->errorText();
    const auto ranSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;

    const auto rows = probeRows (folder);
    ASSERT_GE (rows.size(), 4) << rows.joinIntoString ("\n");
    EXPECT_LE (rows.size(), (int)ranSeconds + 2) << "more than one row a second\n"
                                                 << rows.joinIntoString ("\n");
    EXPECT_EQ (rows[0], "utcMs,seconds,width,height,showing,paints,paintP50Ms,paintP95Ms,paintMaxMs,paintTotalMs,paintedMpx,"
                        "mainTimerCalls,mainTimerTotalMs,mainTimerMaxMs,meterCalls,meterTotalMs,meterMaxMs,dispatchSamples,"
                        "dispatchP50Ms,dispatchP99Ms,dispatchMaxMs");
    ASSERT_EQ (best.size(), 21) << "no whole second in which the message thread was free\n"
                                << rows.joinIntoString ("\n");
    EXPECT_GT (best[2].getIntValue(), 0);
    EXPECT_EQ (best[4], "1") << "the main window's content is showing";
    EXPECT_GT (best[17].getIntValue(), 0) << "the dispatch is sampled";
    EXPECT_GE (best[11].getIntValue(), leastTicks) << "the 30 Hz tick is timed\n"
                                                   << rows.joinIntoString ("\n");
}
} // namespace
} // namespace rvl
