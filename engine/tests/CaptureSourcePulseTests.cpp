/*
 * Runs two capture lanes against a sound server and a real player process, and follows one lane
 * from choosing its target to hearing the tone, losing its permission and keeping it lost after a
 * route change. The second lane is built on the first: it shows the first lane's list of
 * applications and is refused the application that the first one captures. Status changes arrive
 * asynchronously, so the test polls with a time limit before it checks a state.
 */
#include "engine/CaptureSource.h"
#include "io/tests/CaptureFixture.h"

namespace rvl
{
namespace
{
using test::waitUntil;

struct CaptureSourcePulseTest : test::CaptureFixture
{
    std::unique_ptr<CaptureSource> music, second;

    void TearDown() override
    {
        // The second lane was given a pointer to the first, so it has to go before it, and both go
        // before the base fixture is torn down.
        second.reset();
        music.reset();
        CaptureFixture::TearDown();
    }

    static CaptureStatus statusOf (const CaptureSource& source)
    {
        CaptureStatus status;
        source.getStatus (status);
        return status;
    }

    std::vector<float> collect (CaptureSource& source, int ms)
    {
        // Drops older frames, so the result holds what arrived from here on. The ring is drained
        // by this thread, so nothing else may read it meanwhile.
        source.getRing().skip();
        std::this_thread::sleep_for (std::chrono::milliseconds (ms));
        std::vector<float> left;
        StereoFrame frame;
        while (source.getRing().pop (frame))
            left.push_back (frame.left);
        return left;
    }
};

TEST_F (CaptureSourcePulseTest, theEnginesSourceCapturesThroughTheSystemsCaptureAndKeepsItsHoldState)
{
    auto& player = play ("other_out", 440);
    music = std::make_unique<CaptureSource> (nullptr, true);
    // The pointer to the first lane makes this one a further lane.
    second = std::make_unique<CaptureSource> (music.get(), true);
    music->setRouteContext (true, "mixer out", false);
    second->setRouteContext (true, "mixer out", false);

    MusicApplication application;
    application.executablePath = playerPath;
    music->setTarget (application);
    ASSERT_TRUE (waitUntil ([&]
                            {
                                return statusOf (*music).statusCode == platform::captureRunning;
                            },
                            5000))
        << statusOf (*music).statusCode;
    EXPECT_EQ (statusOf (*music).targetProcessId, (std::uint32_t)player.processId()) << "the process it captures";
    // A running capture may still deliver silence at first, so 200 ms pieces are tried until the
    // tone is strong enough. The frequency is then measured on a fresh 500 ms piece.
    ASSERT_TRUE (waitUntil ([&]
                            {
                                return test::toneAmplitude (collect (*music, 200), 440.0) > 0.4;
                            },
                            3000));
    EXPECT_NEAR (test::measuredFrequency (collect (*music, 500)), 440.0, 2.0);

    ASSERT_TRUE (waitUntil ([&]
                            {
                                return statusOf (*music).usable;
                            },
                            3000))
        << statusOf (*music).routeClass;
    EXPECT_TRUE (music->getDiagnosticText().contains ("other out"));
    const auto offered = second->copyAppSnapshot();
    EXPECT_TRUE (std::any_of (offered.begin(), offered.end(), [&] (const MusicApplication& a)
                              {
                                  return a.processId == (std::uint32_t)player.processId() && a.displayName == "pacat";
                              }))
        << "further lanes offer lane 0's list";

    // The engine holds captured music off; route changes that follow never undo that.
    auto& word = music->getRouteWord();
    auto old = word.load();
    // Adds 16, clears bit 8 and sets bit 4 in one atomic step; adding 16 leaves the four lowest
    // bits alone. From 24 this gives 40, then 32, then 36. If another thread changed the word in
    // between, the exchange fails, reloads old and tries again, so no update is overwritten.
    while (! word.compare_exchange_weak (old, ((old + 16) & ~std::uint64_t { 8 }) | 4))
    {
    }
    server.pactl ({ "move-sink-input", juce::String (sinkInputOf (player.processId())), "mixer_out" });
    // Moving the player to the mixer's output changes the route class. Waiting for that proves the
    // change was processed before the hold is checked.
    ASSERT_TRUE (waitUntil ([&]
                            {
                                return statusOf (*music).routeClass == platform::routeDirectPlayback;
                            },
                            2000));
    EXPECT_EQ (statusOf (*music).holdState, routeword::holdMusicHeld);
    EXPECT_FALSE (statusOf (*music).usable);

    // Lane 1 may not take the application lane 0 captures.
    second->setTarget (application);
    // The player is still running, so the refusal comes from the first lane's claim on it and not
    // from a missing process.
    ASSERT_TRUE (waitUntil ([&]
                            {
                                return statusOf (*second).statusCode == platform::captureTargetNotFound;
                            },
                            3000));
}
} // namespace
} // namespace rvl
