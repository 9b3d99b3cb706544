/*
 * Checks when a changed state is written, delayed, retried or held back. Each save asks the target
 * for its refusal, status and snapshot and answers with a result code, while FakeTarget plays the
 * owner and records writes, log lines and shown messages. The fixture's now is both the time
 * passed to save and the clock the policy reads, so no test has to sleep. The policy remembers
 * saved states, waits and failed attempts between calls, so the order of steps within a test
 * matters.
 */
#include "ui/main/SettingsSavePolicy.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
/** A scripted owner: the test sets the state; writes are recorded and answered by a script. */
struct FakeTarget : SettingsSaveTarget
{
    // Zero lets a save go on; the refusal test sets 1, 2 and 3 and expects save to return the same
    // number.
    int refusal = 0;
    AudioConfigurationStatus status;
    SettingsSnapshot snapshot;
    bool projectPending = false;
    std::vector<juce::Result> writeResults; // consumed front first; empty = success
    std::vector<double> writeTimes;
    std::vector<juce::String> logs, shown;
    // Must point at the test's time before the first write, since writeSettings dereferences it
    // unchecked. The fixture's constructor sets it.
    double* clock = nullptr;
    // Moves the clock forward within a write, which makes the write look slow.
    double writeTakesMs = 0.0;
    // Runs inside a write, after the snapshot being written was taken, to imitate a change that
    // arrives at that moment.
    std::function<void()> duringWrite;

    int getSaveRefusal() const override { return refusal; }
    AudioConfigurationStatus fetchStatus() override { return status; }
    // Puts the status's sequence on the copy, so a new device request makes the snapshot differ
    // even when the scripted fields stay the same.
    SettingsSnapshot makeSnapshot (const AudioConfigurationStatus& s) override
    {
        auto copy = snapshot;
        copy.requestSequence = s.sequence;
        return copy;
    }
    bool isProjectPending() const override { return projectPending; }
    juce::Result writeSettings (const AudioConfigurationStatus&, const SettingsSnapshot&) override
    {
        // Taken before the clock moves on, so writeTimes holds the start of each attempt and not
        // its end.
        writeTimes.push_back (*clock);
        *clock += writeTakesMs;
        if (duringWrite)
            duringWrite();
        if (writeResults.empty())
            return juce::Result::ok();
        auto r = writeResults.front();
        writeResults.erase (writeResults.begin());
        return r;
    }
    void logMessage (const juce::String& m) override { logs.push_back (m); }
    void showSaveFailure (const juce::String& m) override { shown.push_back (m); }
};

struct SettingsSavePolicyTest : ::testing::Test
{
    // The order of these members matters: the policy is built from target and reads now through
    // the lambda, so both are declared before it and destroyed after it.
    double now = 0.0;
    FakeTarget target;
    SettingsSavePolicy policy { target, [this]
                                {
                                    return now;
                                } };

    SettingsSavePolicyTest() { target.clock = &now; }

    // Plays one periodic check. The status is passed as a copy, like one taken earlier in the
    // tick, so it can differ from what fetchStatus returns by the time of the write.
    int tick (double at)
    {
        now = at;
        auto status = target.status;
        return policy.save (now, false, &status);
    }

    // A new policy writes on its first save whatever the state is. Tests about later changes get
    // that write out of the way and forget its time. A failed ASSERT here leaves only this helper,
    // not the calling test.
    void settleFirstWrite()
    {
        ASSERT_EQ (tick (0.0), SettingsSavePolicy::written);
        target.writeTimes.clear();
    }

    static juce::Result diskFull() { return juce::Result::fail ("No space left on device"); }
};
} // namespace

TEST_F (SettingsSavePolicyTest, theFirstTickWritesAtOnceAndAnUnchangedStateWritesNothing)
{
    EXPECT_EQ (tick (0.0), SettingsSavePolicy::written);
    EXPECT_EQ (tick (33.0), SettingsSavePolicy::unchanged);
    // Time alone causes no write: five seconds later the snapshot still equals the saved one.
    EXPECT_EQ (tick (5000.0), SettingsSavePolicy::unchanged);
    EXPECT_EQ (target.writeTimes.size(), 1u);
}

TEST_F (SettingsSavePolicyTest, refusalsComeFirstAndNeverWrite)
{
    for (int refusal : { 1, 2, 3 })
    {
        target.refusal = refusal;
        EXPECT_EQ (tick (0.0), refusal);
        // Closing does not override a refusal; the same code comes back.
        EXPECT_EQ (policy.save (0.0, true, nullptr), refusal);
    }
    EXPECT_TRUE (target.writeTimes.empty());
    EXPECT_EQ (policy.getRevision(), 0u); // not even captured
}

TEST_F (SettingsSavePolicyTest, immediateChangesWriteAtOnceAndContinuousOnesAfter700QuietMilliseconds)
{
    settleFirstWrite();

    struct Step
    {
        double at;
        std::function<void (SettingsSnapshot&)> change;
        int expected;
    };
    // The changes at 100, 500 and 1000 each restart the 700 ms wait, so it ends at 1700 and the
    // tick at 1699 still waits. The voice change at 1800 alone would wait until 2500, but the
    // theme change at 1900 writes both together.
    const Step steps[] = {
        { 100.0, [] (SettingsSnapshot& s)
          {
              s.monitorProtection = true;
          },
          SettingsSavePolicy::debouncing },
        { 500.0, [] (SettingsSnapshot& s)
          {
              s.voice = SettingsVoiceWords { 1, 2, 3, {} };
          },
          SettingsSavePolicy::debouncing },
        { 1000.0, [] (SettingsSnapshot& s)
          {
              // A new publication version counts as a change even with the same words, and it
              // restarts the wait.
              s.voice->publicationVersion = 4;
          },
          SettingsSavePolicy::debouncing },
        { 1699.0, {}, SettingsSavePolicy::debouncing }, // 700 ms after the last drag step, not the first
        { 1700.0, {}, SettingsSavePolicy::written },
        { 1800.0, [] (SettingsSnapshot& s)
          {
              s.voice->simpleWord = 9;
          },
          SettingsSavePolicy::debouncing },
        { 1900.0, [] (SettingsSnapshot& s)
          {
              s.dark = false;
          },
          SettingsSavePolicy::written }, // theme: at once
        { 2000.0, {}, SettingsSavePolicy::unchanged },
    };
    for (const auto& step : steps)
    {
        // A step without a change only lets time pass.
        if (step.change)
            step.change (target.snapshot);
        EXPECT_EQ (tick (step.at), step.expected) << "at " << step.at;
    }
    // The second write took the waiting voice change along, so nothing is left over for a third.
    EXPECT_EQ (target.writeTimes, (std::vector<double> { 1700.0, 1900.0 }));
}

// The changes pile up in one snapshot and come 10 ms apart, far below the 700 ms wait. A field
// treated as continuous would therefore answer debouncing instead of written.
TEST_F (SettingsSavePolicyTest, everyNonContinuousFieldIsAnImmediateChange)
{
    const std::function<void (SettingsSnapshot&)> changes[] = {
        [] (SettingsSnapshot& s)
        {
            s.lastProject = "/a.rvlp";
        },
        [] (SettingsSnapshot& s)
        {
            s.dark = ! s.dark;
        },
        [] (SettingsSnapshot& s)
        {
            s.musicMonitorDirect = ! s.musicMonitorDirect;
        },
        [] (SettingsSnapshot& s)
        {
            s.recordingFolder = "/rec";
        },
        [] (SettingsSnapshot& s)
        {
            s.callEndpoint = "CABLE Input";
        },
        [] (SettingsSnapshot& s)
        {
            s.callCarriesMusic = ! s.callCarriesMusic;
        },
        [] (SettingsSnapshot& s)
        {
            s.setupCollapsed = true;
        },
        [] (SettingsSnapshot& s)
        {
            s.effectsCollapsed = ! s.effectsCollapsed;
        },
        [] (SettingsSnapshot& s)
        {
            s.motion = ! s.motion;
        },
        [] (SettingsSnapshot& s)
        {
            s.vietnamese = ! s.vietnamese;
        },
        [] (SettingsSnapshot& s)
        {
            s.micMutedByUser = ! s.micMutedByUser;
        },
        [this] (SettingsSnapshot&)
        {
            // This change comes through the status: makeSnapshot copies the sequence, which is
            // enough to make the snapshot differ.
            ++target.status.sequence;
        },
    };
    settleFirstWrite();
    double at = 0.0;
    for (size_t i = 0; i < std::size (changes); ++i)
    {
        changes[i](target.snapshot);
        EXPECT_EQ (tick (at += 10.0), SettingsSavePolicy::written) << "change " << i;
    }
}

// While both are pending the project is the reason returned, although the device request is still
// busy. Of the four calls only the two closing ones write a log line; the ticks wait silently.
TEST_F (SettingsSavePolicyTest, aPendingRequestOrProjectHoldsTheWriteAndClosingSaysWhy)
{
    target.status.busy = true;
    EXPECT_EQ (tick (0.0), SettingsSavePolicy::requestPending);
    EXPECT_EQ (policy.save (10.0, true, nullptr), SettingsSavePolicy::requestPending);
    target.projectPending = true;
    EXPECT_EQ (tick (20.0), SettingsSavePolicy::projectPending);
    EXPECT_EQ (policy.save (30.0, true, nullptr), SettingsSavePolicy::projectPending);
    EXPECT_EQ (target.logs, (std::vector<juce::String> { "Settings not saved on close: audio device request did not settle.",
                                                         "Settings not saved on close: project is still pending." }));
    EXPECT_TRUE (target.writeTimes.empty());

    target.status.busy = false;
    target.projectPending = false;
    EXPECT_EQ (tick (40.0), SettingsSavePolicy::written); // settled: the first snapshot is written now
}

TEST_F (SettingsSavePolicyTest, theTicksStatusIsCheckedAgainBeforeWriting)
{
    // This copy says the device is settled while the target is already busy. Trusting it would
    // save in the middle of a request, so the policy has to ask the target again before it writes.
    auto settled = target.status;
    target.status.busy = true; // the request was posted after the tick took its copy
    EXPECT_EQ (policy.save (0.0, false, &settled), SettingsSavePolicy::requestPending);
    EXPECT_TRUE (target.writeTimes.empty());

    // Without a status (a handler right after its change) the policy fetches one itself.
    target.status.busy = false;
    EXPECT_EQ (policy.save (10.0, false, nullptr), SettingsSavePolicy::written);
}

// The waits of 1, 2 and 4 seconds put the attempts at 0, 1000, 3000 and 7000. At 11000 another 4
// seconds have passed, but the four attempts are used up and the answer changes from backingOff to
// attemptsUsed.
TEST_F (SettingsSavePolicyTest, failedWritesBackOffOneTwoFourFourSecondsAndStopAfterFourAttempts)
{
    target.writeResults = { diskFull(), diskFull(), diskFull(), diskFull(), diskFull(), diskFull(), diskFull(),
                            diskFull() };
    EXPECT_EQ (tick (0.0), SettingsSavePolicy::writeFailed);
    EXPECT_EQ (tick (999.0), SettingsSavePolicy::backingOff);
    EXPECT_EQ (tick (1000.0), SettingsSavePolicy::writeFailed);
    EXPECT_EQ (tick (2999.0), SettingsSavePolicy::backingOff);
    EXPECT_EQ (tick (3000.0), SettingsSavePolicy::writeFailed);
    EXPECT_EQ (tick (6999.0), SettingsSavePolicy::backingOff);
    EXPECT_EQ (tick (7000.0), SettingsSavePolicy::writeFailed);
    EXPECT_EQ (tick (11000.0), SettingsSavePolicy::attemptsUsed);
    EXPECT_EQ (tick (60000.0), SettingsSavePolicy::attemptsUsed);
    EXPECT_EQ (target.writeTimes, (std::vector<double> { 0.0, 1000.0, 3000.0, 7000.0 }));

    // A later change allows four more attempts, still 4 s apart.
    target.writeTimes.clear();
    // A change resets the count of attempts but not the length of the wait. The write at 61000
    // goes out at once because the last wait is long over, and the next one has to wait until
    // 65000, not 62000.
    target.snapshot.dark = false;
    EXPECT_EQ (tick (61000.0), SettingsSavePolicy::writeFailed);
    EXPECT_EQ (tick (64999.0), SettingsSavePolicy::backingOff);
    EXPECT_EQ (tick (65000.0), SettingsSavePolicy::writeFailed);
    EXPECT_EQ (tick (69000.0), SettingsSavePolicy::writeFailed);
    EXPECT_EQ (tick (73000.0), SettingsSavePolicy::writeFailed);
    EXPECT_EQ (tick (77000.0), SettingsSavePolicy::attemptsUsed);
    EXPECT_EQ (target.writeTimes, (std::vector<double> { 61000.0, 65000.0, 69000.0, 73000.0 }));

    // A success ends the back-off: the next change writes at once.
    EXPECT_EQ (policy.save (78000.0, true, nullptr), SettingsSavePolicy::written);
    target.snapshot.dark = true;
    EXPECT_EQ (tick (78100.0), SettingsSavePolicy::written);
}

// The write starts at 0 and ends at 1500, and the wait of 1000 makes 2500 the first time for a
// retry. The policy therefore has to read its clock again after the write; counting from the time
// passed to save would allow a retry at 1000.
TEST_F (SettingsSavePolicyTest, theBackOffCountsFromTheEndOfASlowWrite)
{
    target.writeTakesMs = 1500.0;
    target.writeResults = { diskFull() };
    EXPECT_EQ (tick (0.0), SettingsSavePolicy::writeFailed);
    EXPECT_EQ (tick (2499.0), SettingsSavePolicy::backingOff);
    EXPECT_EQ (tick (2500.0), SettingsSavePolicy::written);
}

TEST_F (SettingsSavePolicyTest, closingWritesAtOnceDespiteDebounceBackOffAndTheAttemptLimit)
{
    target.writeResults = { diskFull(), diskFull(), diskFull(), diskFull() };
    // Uses up the four attempts, the last one at 7000, which leaves a wait until 11000.
    for (double at : { 0.0, 1000.0, 3000.0, 7000.0 })
        ASSERT_EQ (tick (at), SettingsSavePolicy::writeFailed);
    target.snapshot.monitorProtection = true; // debounced and attempts reset, but backing off
    EXPECT_EQ (tick (7100.0), SettingsSavePolicy::backingOff);
    now = 7200.0;
    // At 7200 the new change is still within its quiet time and the back-off is running; closing
    // passes over both.
    EXPECT_EQ (policy.save (now, true, nullptr), SettingsSavePolicy::written);
    EXPECT_EQ (target.writeTimes.back(), 7200.0);
}

// The policy has to remember the snapshot it handed to the write, not the state found afterwards.
// Otherwise the new project path would count as saved and the tick at 33 would answer unchanged.
TEST_F (SettingsSavePolicyTest, aChangeMadeDuringTheWriteIsWrittenByTheNextTick)
{
    target.duringWrite = [this]
    {
        target.snapshot.lastProject = "/changed.rvlp";
    };
    EXPECT_EQ (tick (0.0), SettingsSavePolicy::written);
    target.duringWrite = nullptr;
    EXPECT_EQ (tick (33.0), SettingsSavePolicy::written);
    EXPECT_EQ (tick (66.0), SettingsSavePolicy::unchanged);
}

TEST_F (SettingsSavePolicyTest, aFailureIsLoggedOnceShownWhileDevicesWorkAndClearedBySuccess)
{
    target.writeResults = { diskFull(), diskFull(), juce::Result::fail ("Read-only file system") };
    const juce::String full = "Could not save Ravelinthorpe settings: No space left on device";

    EXPECT_EQ (tick (0.0), SettingsSavePolicy::writeFailed);
    EXPECT_EQ (policy.getLastError(), full);
    target.status.succeeded = false; // the last device apply failed: its text keeps the status line
    // The same text fails a second time, so the log does not grow, and with succeeded false
    // nothing is shown either.
    EXPECT_EQ (tick (1000.0), SettingsSavePolicy::writeFailed);
    EXPECT_EQ (target.logs, (std::vector<juce::String> { full }));
    EXPECT_EQ (target.shown, (std::vector<juce::String> { full }));

    // The wait after the failure at 1000 is still running, yet closing tries again and meets the
    // third scripted result.
    EXPECT_EQ (policy.save (1100.0, true, nullptr), SettingsSavePolicy::writeFailed);
    EXPECT_EQ (target.logs.size(), 2u); // closing always logs
    EXPECT_EQ (target.logs.back(), "Could not save Ravelinthorpe settings: Read-only file system");

    // The scripted results are used up, so this write succeeds and has to clear the stored error.
    EXPECT_EQ (policy.save (1200.0, true, nullptr), SettingsSavePolicy::written);
    EXPECT_TRUE (policy.getLastError().isEmpty());
}
} // namespace rvl
