/*
 * Checks the call feed without a real sound server, from name rules up to the running worker. The
 * name tests are plain tables of input and expected answer. The reader tests push frames through a
 * tap into its ring and render them on the same thread, so ring fill and resync counts are exact.
 * The state tests run a whole feed on a scripted playback handed in through a factory, then poll
 * its status, because the state changes on another thread.
 */
#include "io/CallFeed.h"
#include "tests/support/AllocationCounter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>
#include <limits>
#include <mutex>
#include <thread>

namespace rvl
{
// Matching looks for a word anywhere in the name: "my virtual sink" counts although the word is in
// the middle, while "Virt ual" fails because the space splits it. An empty name is no cable.
TEST (CallFeedNames, aCableIsAnyNameWithOneOfTheFourWordsInAnyCase)
{
    const struct
    {
        const char* name;
        bool cable;
    } cases[] = { { "CABLE Input (VB-Audio Virtual Cable)", true }, { "cable output", true }, { "VB-AUDIO Point", true }, { "VoiceMeeter Input", true }, { "my virtual sink", true }, { "Speakers (Realtek)", false }, { "Virt ual", false }, { "", false } };
    for (const auto& c : cases)
        EXPECT_EQ (CallFeed::isVirtualCableName (c.name), c.cable) << c.name;
}

// Eight entries go in and six come out: "Speakers" has no cable word and one "CABLE Input" has an
// empty id, so nothing could be opened by it. Both remaining cable inputs lead, whatever their
// case. Numbers compare by value, so sink 2 comes before sink 10, and the lower-case "virtual sink
// 10" still sorts ahead of "Voicemeeter Input".
TEST (CallFeedNames, cableInputComesFirstAndTheRestFollowInNaturalOrderIgnoringCase)
{
    const auto listed = CallFeed::selectVirtualCables ({ { "s10", "virtual sink 10" },
                                                         { "spk", "Speakers" },
                                                         { "s2", "Virtual Sink 2" },
                                                         { "vm", "Voicemeeter Input" },
                                                         { "vb", "CABLE Input (VB-Audio Virtual Cable)" },
                                                         { "", "CABLE Input (no id)" },
                                                         { "cb", "cable input 16ch" },
                                                         { "out", "CABLE Output" } });
    std::vector<juce::String> ids;
    for (const auto& e : listed)
        ids.push_back (e.id);
    EXPECT_EQ (ids, (std::vector<juce::String> { "vb", "cb", "out", "s2", "s10", "vm" }));
    EXPECT_TRUE (CallFeed::selectVirtualCables ({ { "spk", "Speakers" } }).empty());
}

// The whole stem has to match, not a part of it: "zoom" is known but "zoomer" is not, and "Online
// Player" is not taken for LINE. Both path separators work, the extension is dropped and the stem
// keeps its case. An empty result means no call application.
TEST (CallFeedNames, detectCallApplicationGivesTheStemOfAKnownCallApplication)
{
    const struct
    {
        const char* path;
        const char* stem;
    } cases[] = { { "C:\\Users\\a\\Discord.exe", "Discord" }, { "C:\\x\\DiscordCanary.exe", "DiscordCanary" }, { "C:\\x\\ms-teams.exe", "ms-teams" }, { "C:\\x\\LINE.exe", "LINE" }, { "/usr/lib/slack/slack", "slack" }, { "/opt/zoom/zoom", "zoom" }, { "C:\\x\\Spotify.exe", "" }, { "C:\\x\\msedge.exe", "" }, { "C:\\x\\Online Player.exe", "" }, { "/usr/bin/zoomer", "" }, { "", "" } };
    for (const auto& c : cases)
        EXPECT_EQ (detectCallApplication (c.path), c.stem) << c.path;
}

namespace
{
struct ReaderTest : ::testing::Test
{
    CallFeedTap tap;
    // Bound to the tap's ring, so the tap must be declared first.
    CallFeedRing& ring = *tap.getRing();
    CallFeedReader reader;
    std::vector<float> out = std::vector<float> (2 * 4096);

    void SetUp() override
    {
        reader.reset (48000.0, ring);
        tap.attach();
    }

    void push (int frames, float level)
    {
        // Left flips its sign on every frame and right holds steady, yet both have the magnitude
        // `level`, so a peak can be compared with it directly.
        for (int i = 0; i < frames; ++i)
            tap.pushFrame ({ level * (i % 2 == 0 ? 1.0f : -1.0f), level });
    }

    // Returns the highest magnitude over both channels of the block. `out` holds 4096 stereo
    // frames, which is the largest block a test may ask for.
    float render (int frames)
    {
        reader.render (ring, out.data(), frames);
        float peak = 0.0f;
        for (int i = 0; i < 2 * frames; ++i)
            peak = std::max (peak, std::abs (out[(size_t)i]));
        return peak;
    }
};
} // namespace

TEST_F (ReaderTest, aBacklogOf10000FramesIsCutTo1536WithOneResync)
{
    push (10000, 0.1f);
    // A render of no frames still trims the backlog: 10000 - 1536 = 8464 frames go, and the ring
    // can be checked before any output uses it up.
    render (0);
    EXPECT_EQ (ring.available(), 1536u);
    EXPECT_EQ (reader.getResyncs(), 1u);
    render (256);
    EXPECT_EQ (reader.getResyncs(), 1u);
}

TEST_F (ReaderTest, aRingTheEngineOverflowedIsDiscardedAndCountedAsAResync)
{
    push ((int)callFeedFrames + 10, 0.1f); // the engine dropped ten frames
    render (64);
    EXPECT_EQ (reader.getResyncs(), 1u);
    // Unlike a plain backlog, which is cut to 1536 frames, an overflowed ring is emptied
    // completely, since the frames in it no longer join up with what the engine pushes next.
    EXPECT_EQ (ring.available(), 0u);
}

TEST_F (ReaderTest, aFullScaleInputLeavesTheCableAtMost0891AndTheLevelFadesIn)
{
    push (30000, 1.0f);
    render (0); // back to the 1,536 target
    float first = render (32);
    EXPECT_LT (first, 0.1f) << "the feed fades in";
    float peak = 0.0f;
    // Each round pushes as much as it renders, so the ring stays near its target for 25600 frames,
    // about half a second. That outlasts the fade, and the lower bound below then shows that the
    // limiter holds the peak near the ceiling instead of muting it.
    for (int b = 0; b < 100; ++b)
    {
        push (256, 1.0f);
        peak = std::max (peak, render (256));
    }
    EXPECT_LE (peak, CallFeedReader::ceiling + 1.0e-6f);
    EXPECT_GT (peak, 0.85f);
    EXPECT_LE (reader.getLastPeak(), CallFeedReader::ceiling + 1.0e-6f);
}

TEST_F (ReaderTest, invalidSamplesBecomeSilenceAndAnEmptyRingDecaysWithoutAllocating)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (int i = 0; i < 3000; ++i)
        tap.pushFrame ({ nan, std::numeric_limits<float>::infinity() });
    // Opened after the pushes, so the count covers the renders and the checks between them.
    test::AllocationScope scope;
    render (1024);
    for (int i = 0; i < 2048; ++i)
        EXPECT_TRUE (std::isfinite (out[(size_t)i]));
    // At most 3000 - 1024 = 1976 frames are left, so a block of 4096 must run out part way.
    render (4096); // runs dry
    EXPECT_GE (reader.getUnderruns(), 1u);
    EXPECT_EQ (scope.realtimeFaults(), 0u);
}

TEST (CallFeedStates, startWithoutACableAsksForOneAndStartsNoThreadStopReturnsToOff)
{
    CallFeedTap tap;
    CallFeed feed (tap);
    EXPECT_EQ (feed.getStatus().state, CallFeedStatus::off);
    feed.start ({});
    EXPECT_EQ (feed.getStatus().state, CallFeedStatus::noCable);
    EXPECT_EQ (feed.getStatus().message, "Choose a virtual cable first.");
    EXPECT_FALSE (tap.isActive());
    feed.stop();
    EXPECT_EQ (feed.getStatus().state, CallFeedStatus::off);
    EXPECT_EQ (feed.getStatus().message, "");
}
} // namespace rvl

namespace rvl
{
namespace
{
using Outcome = platform::SinkPlayback::Outcome;

/** A sound server that answers as told; waits block until interrupted. */
class ScriptedPlayback final : public platform::SinkPlayback
{
public:
    Outcome opened = Outcome::ok, started = Outcome::ok;
    // Owned by the test and must be set before open(), which counts through it. It outlives each
    // playback, so it adds up the opens across all of them.
    std::atomic<int>* opens = nullptr;

    std::vector<platform::SoundSink> listSinks() override { return {}; }
    Outcome open (const juce::String&, int, int& bufferFrames) override
    {
        // Counted before the outcome is returned, so failed opens count too.
        ++*opens;
        bufferFrames = 1920;
        return opened;
    }
    Outcome start() override { return started; }
    Outcome waitWritable (int timeoutMs, int& frames) override
    {
        frames = 0;
        std::unique_lock lock (mutex);
        // The flag is tested before sleeping, so an interrupt that came earlier ends the wait at
        // once. A timeout gives ok with no writable frames.
        wake.wait_for (lock, std::chrono::milliseconds (timeoutMs), [this]
                       {
                           return interrupted;
                       });
        return interrupted ? Outcome::interrupted : Outcome::ok;
    }
    Outcome write (const float*, int) override { return Outcome::ok; }
    void close() override { }
    void interrupt() override
    {
        // Setting the flag under the mutex keeps it from slipping in between the waiter's test and
        // its sleep, where the wake-up would be lost.
        const std::lock_guard lock (mutex);
        interrupted = true;
        wake.notify_all();
    }
    void resetInterrupt() override
    {
        const std::lock_guard lock (mutex);
        interrupted = false;
    }

private:
    std::mutex mutex;
    std::condition_variable wake;
    bool interrupted = false;
};

// Polls for about 3 s (300 times 10 ms) and asks once more at the end, so the predicate must be
// safe to call repeatedly.
template <typename Predicate>
bool eventually (Predicate p)
{
    for (int i = 0; i < 300 && ! p(); ++i)
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    return p();
}
} // namespace

// The first three cases fail in open(), the last one opens and then fails in start(). Both routes
// must end in the same retrying state with the tap inactive.
TEST (CallFeedStates, eachFailedOpenIsRetriedWithItsOwnTextAndStopEndsEveryWaitAtOnce)
{
    const struct
    {
        Outcome open, start;
        const char* message;
    } cases[] = {
        { Outcome::notConnected, Outcome::ok, "The cable is not connected. Trying again." },
        { Outcome::cannotOpen, Outcome::ok, "The cable could not be opened. Trying again." },
        { Outcome::cannotInitialise, Outcome::ok, "Another app is using the cable exclusively. Trying again." },
        { Outcome::ok, Outcome::refusedStart, "The cable refused to start. Trying again." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.message);
        CallFeedTap tap;
        std::atomic<int> opens { 0 };
        CallFeed feed (tap, [&]
                       {
                           auto p = std::make_unique<ScriptedPlayback>();
                           p->opened = c.open;
                           p->started = c.start;
                           p->opens = &opens;
                           return p;
                       });
        feed.start ({ "cable", "CABLE Input" });
        ASSERT_TRUE (eventually ([&]
                                 {
                                     return feed.getStatus().state == CallFeedStatus::retrying;
                                 }));
        EXPECT_EQ (feed.getStatus().message, c.message);
        EXPECT_FALSE (tap.isActive());
        std::this_thread::sleep_for (std::chrono::milliseconds (100));
        EXPECT_EQ (opens.load(), 1) << "the next try waits two seconds";

        const auto before = std::chrono::steady_clock::now();
        feed.stop();
        // Far below the two-second pause, so the stop must have cut the pause short.
        EXPECT_LT (std::chrono::steady_clock::now() - before, std::chrono::milliseconds (300));
        EXPECT_EQ (feed.getStatus().state, CallFeedStatus::off);
    }
}

TEST (CallFeedStates, aSendingFeedStopsAtOnceAndAFormatChangeReopensAfterTheShortPause)
{
    CallFeedTap tap;
    std::atomic<int> opens { 0 };
    CallFeed feed (tap, [&]
                   {
                       auto p = std::make_unique<ScriptedPlayback>();
                       p->opens = &opens;
                       return p;
                   });
    feed.start ({ "cable", "CABLE Input" });
    ASSERT_TRUE (eventually ([&]
                             {
                                 return feed.getStatus().state == CallFeedStatus::sending;
                             }));
    EXPECT_TRUE (tap.isActive());
    EXPECT_EQ (opens.load(), 1);

    tap.setSampleRate (96000);
    // Both conditions are needed: the state alone could still be that of the first session, and
    // the second open is counted before that session is sending.
    ASSERT_TRUE (eventually ([&]
                             {
                                 return opens.load() == 2 && feed.getStatus().state == CallFeedStatus::sending;
                             }));
    const auto before = std::chrono::steady_clock::now();
    feed.stop(); // the worker sits in a 500 ms wait for the cable
    EXPECT_LT (std::chrono::steady_clock::now() - before, std::chrono::milliseconds (300));
    EXPECT_FALSE (tap.isActive());
}
} // namespace rvl
