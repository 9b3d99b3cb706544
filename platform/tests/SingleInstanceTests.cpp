/*
 * Runs SingleInstance objects against one temporary folder: the first claim holds the lock and
 * listens on a socket, and later claims pass it their command line. The first one answers from the
 * message loop of the test's own thread, so a later claim that needs its answer runs on another
 * thread while that loop is pumped. Raw sockets play the peers that are idle, slow, gone or too
 * long-winded. What the receiver was given collects in one list, which a test reads only after the
 * loop has had its turn.
 */
#include "platform/FileLock.h"
#include "platform/SingleInstance.h"
#include "tests/support/EngineTestSupport.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <future>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

namespace rvl::platform
{
namespace
{
struct SingleInstanceTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI framework;
    juce::TemporaryFile folderName;
    // Built from folderName, so it must stay declared after it. The name is only reserved here;
    // SetUp makes the directory.
    juce::File folder = folderName.getFile();
    std::vector<std::string> received;
    // What the receiver returns: false leaves the peer unanswered, and the later start ends as
    // notTaken.
    bool takes = true;

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    // Runs after the test body's own instances are destroyed, so nothing is listening in the
    // folder any more.
    void TearDown() override { folder.deleteRecursively (false); }

    SingleInstance::Receiver collect()
    {
        // Holds a pointer to the fixture, so an instance given this receiver must not outlive it.
        // The string is built from pointer and length, which keeps zero bytes and needs no
        // terminator.
        return [this] (const void* data, size_t numBytes)
        {
            received.emplace_back (static_cast<const char*> (data), numBytes);
            return takes;
        };
    }

    bool hasReceived (const std::string& text) const { return std::find (received.begin(), received.end(), text) != received.end(); }

    /** A later start, on a thread of its own: it waits for the answer that only this
        (message) thread can give, so the loop runs here meanwhile. */
    SingleInstance::Outcome handOver (const juce::String& text, int timeoutMs = 3000, int answerTimeoutMs = 5000, juce::String* error = nullptr)
    {
        auto later = std::async (std::launch::async, [this, text, timeoutMs, answerTimeoutMs]
                                 {
                                     SingleInstance second (folder, "Test");
                                     // The empty receiver will do because this claim is meant to
                                     // find the lock held. The error is read on this thread too,
                                     // before the instance goes out of scope.
                                     const auto outcome = second.claimOrHandOver (text, {}, timeoutMs, answerTimeoutMs);
                                     return std::make_pair (outcome, second.getError());
                                 });
        // The limit lies 5 s beyond both of the claim's own waits (3000 + 5000 + 5000 = 13000 ms
        // by default), so the claim should time out first. The get() below blocks without running
        // the loop.
        test::pumpUntil ([&]
                         {
                             return later.wait_for (std::chrono::seconds (0)) == std::future_status::ready;
                         },
                         timeoutMs + answerTimeoutMs + 5000);
        const auto [outcome, message] = later.get();
        if (error != nullptr)
            *error = message;
        return outcome;
    }

    /** A connected client of the named socket; the loop runs while the queue is full. */
    int connectTo (const juce::File& socketFile)
    {
        // Non-blocking, because a connect that waited on a full queue would stop the very thread
        // whose loop has to empty it. The caller closes the descriptor.
        const int fd = ::socket (AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        // Copying one byte less than the array holds keeps the final zero from the initialisation
        // as terminator.
        std::strncpy (address.sun_path, socketFile.getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
        test::pumpUntil ([&]
                         {
                             return ::connect (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)) == 0 || errno == EISCONN;
                         },
                         2000);
        return fd;
    }
};

TEST_F (SingleInstanceTest, theFirstClaimListensAndALaterOneHandsItsCommandLineOver)
{
    SingleInstance first (folder, "Test");
    ASSERT_EQ (first.claimOrHandOver ("first", collect()), SingleInstance::Outcome::first) << first.getError();

    struct stat info
    {
    };
    // lstat does not follow links, so a symbolic link to a socket would fail the next check.
    ASSERT_EQ (::lstat (first.getSocketFile().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISSOCK (info.st_mode));
    EXPECT_EQ (info.st_mode & 0777, 0600u) << "only this user may connect";

    const juce::String text = juce::String::fromUTF8 ("--import-legacy-data \"/x y\" \xc3\xa9");
    EXPECT_EQ (handOver (text), SingleInstance::Outcome::handedOver);
    // No pumping is needed before this: handedOver already means the receiver has run.
    ASSERT_EQ (received.size(), 1u) << "the answer comes after the command line was taken";
    EXPECT_EQ (received[0], text.toStdString());
}

TEST_F (SingleInstanceTest, theRunningInstanceGetsThePeersBytesAsTheyCameAndAnswersOnlyWhatItTook)
{
    SingleInstance first (folder, "Test");
    ASSERT_EQ (first.claimOrHandOver ("first", collect()), SingleInstance::Outcome::first);

    // Bytes that are not UTF-8 text reach the receiver unchanged: judging them is its business.
    const int peer = connectTo (first.getSocketFile());
    // 0x8a is a continuation byte and cannot begin a UTF-8 character. The shutdown that follows
    // marks the end of the command line while leaving this side open for reading.
    ASSERT_EQ (::write (peer, "\x8a\xdb", 2), 2);
    ::shutdown (peer, SHUT_WR);
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return ! received.empty();
                                  },
                                  2000));
    EXPECT_EQ (received[0], std::string ("\x8a\xdb"));
    ::close (peer);

    // A command line the receiver does not take is not answered, and the later start says so.
    takes = false;
    juce::String error;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (handOver ("refused", 3000, 5000, &error), SingleInstance::Outcome::notTaken);
    // Well under the 5000 ms answer timeout, so a pass shows that the closed connection ended the
    // wait and not the clock.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - started, 2000.0) << "a closed connection needs no waiting";
    EXPECT_TRUE (hasReceived ("refused"));
    EXPECT_TRUE (error.contains ("no answer")) << error;
}

TEST_F (SingleInstanceTest, aHandOverThatNobodyAnswersIsNotTakenEvenThoughItsBytesWereWritten)
{
    // A holder of the lock whose socket accepts into its queue but never reads.
    FileLock held;
    // With the lock taken, the claim below cannot become first and has to try the socket. Both
    // file names must match those SingleInstance derives from "Test".
    ASSERT_EQ (held.tryAcquire (folder.getChildFile ("Test.lock")), FileLock::Outcome::acquired);
    const int listener = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, folder.getChildFile ("Test.socket").getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
    ASSERT_EQ (::bind (listener, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    ASSERT_EQ (::listen (listener, 8), 0);

    SingleInstance later (folder, "Test");
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // Called directly on the test's thread, since no answer from this loop is expected. The
    // connection succeeds through the listen queue, so the 300 ms answer timeout is the one that
    // ends it.
    EXPECT_EQ (later.claimOrHandOver ("--import-legacy-data /x", {}, 1000, 300), SingleInstance::Outcome::notTaken);
    const auto tookMs = juce::Time::getMillisecondCounterHiRes() - started;
    EXPECT_GE (tookMs, 250.0);
    EXPECT_LT (tookMs, 2000.0) << "the wait for the answer is bounded";
    EXPECT_TRUE (later.getError().contains ("no answer within 300 ms")) << later.getError();
    ::close (listener);
}

TEST_F (SingleInstanceTest, manyIdleConnectionsPushOutTheOldestAndNeverTheNewestStart)
{
    SingleInstance first (folder, "Test");
    ASSERT_EQ (first.claimOrHandOver ("first", collect()), SingleInstance::Outcome::first);

    std::vector<int> idle;
    for (int i = 0; i < 40; ++i)
        idle.push_back (connectTo (first.getSocketFile()));
    // Lets the instance accept the connections still queued before the real hand-over competes
    // with them.
    test::pumpFor (50);

    EXPECT_EQ (handOver ("--import-legacy-data /x"), SingleInstance::Outcome::handedOver);
    EXPECT_TRUE (hasReceived ("--import-legacy-data /x"));

    // The ones pushed out were the oldest: the earliest connections see their end.
    char byte = 0;
    // A result of 0 is the end of the stream, so the instance closed this one; -1 on the newest
    // means there is nothing to read yet and the connection is still open.
    EXPECT_EQ (::recv (idle.front(), &byte, 1, MSG_DONTWAIT), 0) << "the oldest idle peer is still held";
    EXPECT_EQ (::recv (idle.back(), &byte, 1, MSG_DONTWAIT), -1) << "the newest idle peer was dropped";
    for (const int fd : idle)
        ::close (fd);
}

TEST_F (SingleInstanceTest, aCommandLineOverTheLimitIsDroppedUnansweredAndTheNextOneStillCounts)
{
    SingleInstance first (folder, "Test");
    ASSERT_EQ (first.claimOrHandOver ("first", collect()), SingleInstance::Outcome::first);
    const int peer = connectTo (first.getSocketFile());
    const std::string tooLong ((size_t)SingleInstance::maxCommandLineBytes + 1, 'a');
    size_t sent = 0;
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      // The instance may close the connection in the middle of the
                                      // sending; without MSG_NOSIGNAL that would raise SIGPIPE and
                                      // end the test process.
                                      const auto n = ::send (peer, tooLong.data() + sent, tooLong.size() - sent, MSG_NOSIGNAL | MSG_DONTWAIT);
                                      sent += n > 0 ? (size_t)n : 0;
                                      // EAGAIN only means the socket buffer is full, so the loop
                                      // runs on to drain it. Another error means the peer has
                                      // dropped the connection, which is as good an end here as
                                      // having sent everything.
                                      return sent == tooLong.size() || (n < 0 && errno != EAGAIN);
                                  },
                                  2000));
    ::shutdown (peer, SHUT_WR);
    test::pumpFor (100);
    char byte = 0;
    // Both 0 (closed) and -1 (reset, or nothing to read) pass; only a received byte would be an
    // answer.
    EXPECT_LE (::recv (peer, &byte, 1, MSG_DONTWAIT), 0) << "a dropped command line was answered";
    EXPECT_TRUE (received.empty());
    ::close (peer);

    // Exactly at the limit is still accepted. The letters are ASCII, so the byte count survives
    // the way through juce::String.
    const std::string longest ((size_t)SingleInstance::maxCommandLineBytes, 'b');
    EXPECT_EQ (handOver (juce::String (longest)), SingleInstance::Outcome::handedOver);
    ASSERT_EQ (received.size(), 1u);
    EXPECT_EQ (received[0].size(), longest.size());
}

TEST_F (SingleInstanceTest, aLaterStartThatGaveUpWaitingBeforeItWasReadIsNotActedOn)
{
    SingleInstance first (folder, "Test");
    ASSERT_EQ (first.claimOrHandOver ("first", collect()), SingleInstance::Outcome::first);
    const int gone = connectTo (first.getSocketFile());
    // The text is complete and valid, and the loop is not pumped between this write and the close.
    // The instance therefore reads a whole command line whose sender can no longer be answered,
    // and must not pass it on.
    ASSERT_EQ (::write (gone, "--import-legacy-data /x", 23), 23);
    ::shutdown (gone, SHUT_WR);
    ::close (gone);
    test::pumpFor (100);
    EXPECT_TRUE (received.empty()) << "the later start said nothing was done";
}

TEST_F (SingleInstanceTest, aReleasedOrStaleInstanceLeavesTheNextClaimFirst)
{
    {
        // The scope ends the instance, which releases its lock and socket.
        SingleInstance gone (folder, "Test");
        ASSERT_EQ (gone.claimOrHandOver ("a", collect()), SingleInstance::Outcome::first);
    }
    EXPECT_FALSE (folder.getChildFile ("Test.socket").exists()) << "release removes the socket";

    // A killed instance leaves its socket behind; the lock is what counts.
    const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = folder.getChildFile ("Test.socket").getFullPathName();
    std::strncpy (address.sun_path, path.toRawUTF8(), sizeof (address.sun_path) - 1);
    // Closing a bound Unix socket leaves its path in place, and a path that exists makes a new
    // bind fail. The next claim, which finds the lock free, has to clear it away first.
    ASSERT_EQ (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    ::close (fd);

    SingleInstance next (folder, "Test");
    ASSERT_EQ (next.claimOrHandOver ("b", collect()), SingleInstance::Outcome::first) << next.getError();
    EXPECT_EQ (handOver ("c"), SingleInstance::Outcome::handedOver);
    EXPECT_TRUE (hasReceived ("c"));
}

TEST_F (SingleInstanceTest, aPeerThatIsSlowToFinishHoldsUpNeitherTheLoopNorALaterStart)
{
    SingleInstance first (folder, "Test");
    ASSERT_EQ (first.claimOrHandOver ("first", collect()), SingleInstance::Outcome::first);

    const int slow = connectTo (first.getSocketFile());
    ASSERT_EQ (::write (slow, "--import-", 9), 9);
    // Gives the instance time to read the first half, so that the quick start arrives while this
    // one is unfinished.
    test::pumpFor (50);

    EXPECT_EQ (handOver ("quick"), SingleInstance::Outcome::handedOver);
    EXPECT_TRUE (hasReceived ("quick"));
    EXPECT_FALSE (hasReceived ("--import-")) << "half a command line was delivered";

    ASSERT_EQ (::write (slow, "legacy-data /x", 14), 14);
    ::shutdown (slow, SHUT_WR);
    EXPECT_TRUE (test::pumpUntil ([&]
                                  {
                                      return hasReceived ("--import-legacy-data /x");
                                  },
                                  2000));
    // Zeroed so that the answer, which is sent without a terminator, can be compared as a C
    // string.
    char answer[16] {};
    EXPECT_EQ (::recv (slow, answer, sizeof (answer), 0), (ssize_t)std::strlen (SingleInstance::answer));
    EXPECT_STREQ (answer, SingleInstance::answer);
    ::close (slow);
}

TEST_F (SingleInstanceTest, somethingElseInTheSocketsPlaceIsNeverRemoved)
{
    const auto squatter = folder.getChildFile ("Test.socket");
    ASSERT_TRUE (squatter.replaceWithText ("keep me"));
    SingleInstance first (folder, "Test");
    // The lock is free, so only the plain file in the socket's place stands in the way; the claim
    // gives up rather than delete it.
    EXPECT_EQ (first.claimOrHandOver ("a", collect()), SingleInstance::Outcome::unavailable);
    EXPECT_TRUE (first.getError().contains ("not our socket")) << first.getError();
    EXPECT_EQ (squatter.loadFileAsString(), "keep me");
}

TEST_F (SingleInstanceTest, aLockHeldWithoutASocketEndsTheLaterStartAfterItsWait)
{
    SingleInstance first (folder, "Test");
    ASSERT_EQ (first.claimOrHandOver ("a", collect()), SingleInstance::Outcome::first);
    ::unlink (first.getSocketFile().getFullPathName().toRawUTF8());

    SingleInstance second (folder, "Test");
    const auto started = juce::Time::getMillisecondCounterHiRes();
    // The lock is still held but there is no socket to connect to, so nothing could be sent. That
    // gives unavailable, where a command line that was sent but not answered gives notTaken.
    EXPECT_EQ (second.claimOrHandOver ("b", {}, 300), SingleInstance::Outcome::unavailable);
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, 250.0);
    EXPECT_TRUE (received.empty());
}
} // namespace
} // namespace rvl::platform
