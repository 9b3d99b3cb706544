/*
 * Makes breaches of the thread rules visible by installing a handler that adds them to a list,
 * then runs an operation where it is permitted and where it is not. The permitted run must leave
 * the list empty; the forbidden one must add an entry with the function's name and the rule.
 */
#include "dsp/ThreadRole.h"

#include "storage/AtomicFile.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <thread>

namespace rvl
{
namespace
{
// Each thread has its own list, so a breach on a worker does not show in the test thread's list
// and has to be copied out by the worker itself.
thread_local juce::StringArray breaches;
void recordBreach (const char* rule, const char* function) { breaches.add (juce::String (function) + ": " + rule); }

struct RecordedBreaches
{
    RecordedBreaches()
    {
        breaches.clear();
        setThreadRoleHandler (recordBreach);
    }
    ~RecordedBreaches() { setThreadRoleHandler (nullptr); }
};

void messageThreadOnly() { RVL_ASSERT_MESSAGE_THREAD(); }
} // namespace

// The checks must be compiled into the builds the tests run, or every tag is only a comment.
TEST (ThreadRole, aFileWriteOnTheAudioThreadIsReportedAndOneElsewhereIsNot)
{
    ASSERT_EQ (RVL_CHECK_THREADS, 1);
    const RecordedBreaches recorded;
    const auto file = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-thread-role-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()));
    EXPECT_TRUE (writeFileAtomically (file, "a", true).wasOk());
    EXPECT_TRUE (breaches.isEmpty());
    {
        // The scope marks this very thread as the audio thread until the brace closes, so the
        // deletion below is outside it.
        const AudioThreadScope audio;
        writeFileAtomically (file, "b", true);
    }
    file.deleteFile();
    ASSERT_EQ (breaches.size(), 1);
    EXPECT_EQ (breaches[0], "writeFileAtomically: never on the audio thread");
}

TEST (ThreadRole, aMessageThreadOperationCalledFromAnotherThreadIsReported)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const RecordedBreaches recorded;
    messageThreadOnly();
    EXPECT_TRUE (breaches.isEmpty()) << "the test's thread is the message thread";
    juce::StringArray fromWorker;
    std::thread worker ([&]
                        {
                            const RecordedBreaches inWorker;
                            messageThreadOnly();
                            fromWorker = breaches;
                        });
    worker.join();
    EXPECT_EQ (fromWorker, juce::StringArray ("messageThreadOnly: message thread only"));
}
} // namespace rvl
