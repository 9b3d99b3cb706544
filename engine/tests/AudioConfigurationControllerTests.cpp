/*
 * Drives an AudioConfigurationController through its public calls and checks what it publishes,
 * with an in-memory host in place of real devices. A test posts a request, the controller works on
 * it away from the test's thread, and the test polls getStatus until busy clears or an expected
 * text appears. The host records what was asked of it and can be scripted to fail, to be slow or
 * to lose its device. That record is shared between threads, so tests take the host's mutex to
 * read or change it, and they finish their status reads before taking it.
 */
#include "engine/AudioConfigurationController.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>

namespace rvl
{
namespace
{
using Clock = std::chrono::steady_clock;

/** A host with one fake device "Mic"/"Out" (backend 0) and driver "Box" (backend 2). */
struct FakeHost final : AudioConfigurationHost
{
    // One applyConfiguration call as it arrived. It is stored before the outcome is decided, so
    // applies.size() counts attempts, including superseded and refused ones.
    struct Apply
    {
        AudioConfigurationRequest request;
        bool start = false;
    };

    // Guards the plain members of this host, current included. The two atomics stay outside it
    // because listDevices and the start of applyConfiguration read them without the lock.
    std::mutex m;
    std::vector<Apply> applies;
    int holds = 0, stops = 0, goLives = 0, panels = 0;
    // Follows the last apply that succeeded: true if that apply asked for a start. A failed apply
    // or stopAudio clears it, and a test clears it by hand to imitate a lost device.
    bool open = false;
    // Works once: the apply that fails also resets it, so a fallback to the earlier setup straight
    // afterwards can succeed.
    bool failNextApply = false;
    std::string engineStatus = "Connected.";
    std::int64_t callbacks = 0, xruns = 0; // callbacks move on every report while open
    std::atomic<int> asioDrivers { 1 };
    std::atomic<int> applyDelayMs { 0 };
    AudioConfigurationRequest current;

    bool beginWorkerThread() override { return true; }
    void endWorkerThread() override { }
    void holdAudio() override
    {
        std::lock_guard<std::mutex> l (m);
        ++holds;
    }
    AudioDeviceNames listDevices (int) override
    {
        AudioDeviceNames names;
        names.inputs = { "Mic" };
        names.outputs = { "Out" };
        // One driver gives { "Box" }, two give { "Box", "Other" } and zero gives an empty list, so
        // a test switches between a single candidate and a real choice by changing the count.
        for (int i = 0; i < asioDrivers.load(); ++i)
            names.asioDrivers.push_back (i == 0 ? "Box" : "Other");
        return names;
    }
    AudioConfigurationRequest getDefaultRequest (int backend) override
    {
        AudioConfigurationRequest r;
        r.backend = backend;
        r.inputDeviceName = "Mic";
        r.outputDeviceName = "Out";
        return r;
    }
    // The answer ignores the request, so both backends see two inputs, four outputs, 48 kHz and
    // 256 frames.
    DeviceCapabilities probeCapabilities (const AudioConfigurationRequest&) override
    {
        DeviceCapabilities caps;
        caps.rates = { 48000.0 };
        caps.buffers = { 256 };
        caps.inputChannels = 2;
        caps.outputChannels = 4;
        return caps;
    }
    std::string applyConfiguration (const AudioConfigurationRequest& r, bool start, std::function<bool()> stillCurrent) override
    {
        // The delay comes before the lock and before the call is recorded. While it lasts a test
        // can still take m, and applyCount() does not yet include this call.
        std::this_thread::sleep_for (std::chrono::milliseconds (applyDelayMs.load()));
        std::lock_guard<std::mutex> l (m);
        applies.push_back ({ r, start });
        // Asked after the delay, so a post or stop that arrived during it is noticed. The early
        // return leaves open and current untouched. An empty function counts as still current.
        if (stillCurrent && ! stillCurrent())
            return "Audio selection superseded.";
        if (failNextApply)
        {
            failNextApply = false;
            // A refusal closes the device but keeps current, so getCurrentRequest still answers
            // with the last accepted setup.
            open = false;
            return "Driver did not accept the selected audio channels. Mic stays muted.";
        }
        // An accepted request with start false closes a device that was open.
        open = start;
        current = r;
        // An empty string is the success result; other texts are sentences for the user.
        return {};
    }
    void stopAudio() override
    {
        std::lock_guard<std::mutex> l (m);
        ++stops;
        open = false;
    }
    AudioConfigurationRequest getCurrentRequest() override
    {
        std::lock_guard<std::mutex> l (m);
        return current;
    }
    AudioRuntimeReport reportRuntime() override
    {
        std::lock_guard<std::mutex> l (m);
        AudioRuntimeReport report;
        report.deviceOpen = open;
        report.engineStatus = engineStatus;
        // Moves by one per report while the device is open and keeps its value while closed, so a
        // test can use the difference between two readings as a count of reports.
        report.callbackCount = open ? ++callbacks : callbacks;
        report.xrunCount = (int)xruns;
        return report;
    }
    bool showDriverPanel() override
    {
        std::lock_guard<std::mutex> l (m);
        ++panels;
        return true;
    }
    bool goLive (const VocalModeRevision&) override
    {
        std::lock_guard<std::mutex> l (m);
        ++goLives;
        return true;
    }
};

// Leaves backend, rate, buffer and input channel at their defaults. The output channel is the mark
// by which a test tells one post from another.
AudioConfigurationRequest deviceRequest (int outputChannel = 0)
{
    AudioConfigurationRequest r;
    r.inputDeviceName = "Mic";
    r.outputDeviceName = "Out";
    r.outputChannel = outputChannel;
    return r;
}

// Polls about every 2 ms on the calling thread. The last evaluation after the deadline catches a
// condition that became true during the final sleep, so a slow machine does not fail a test that
// has in fact succeeded.
template <typename Predicate>
bool waitFor (Predicate p, int timeoutMs = 3000)
{
    const auto deadline = Clock::now() + std::chrono::milliseconds (timeoutMs);
    while (Clock::now() < deadline)
    {
        if (p())
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return p();
}

struct ControllerFixture : ::testing::Test
{
    // Borrowed: make() hands ownership to the controller, so this is null before make() and must
    // not be used once the controller is gone.
    FakeHost* host = nullptr;
    std::unique_ptr<AudioConfigurationController> controller;

    // The clock the debounce runs on in a test that moves it itself; every reading is counted.
    std::atomic<std::int64_t> clockNs { 1000000000LL };
    std::atomic<int> clockReadings { 0 };

    // One millisecond is 1,000,000 ns, so advanceClock (50) adds 50,000,000. Nothing else moves
    // this clock, so a debounce running on it cannot end by itself.
    void advanceClock (int ms) { clockNs += ms * 1000000LL; }

    // Must run before a test touches host or controller. It returns after the initial refresh has
    // finished, so what a test posts next is not mixed with start-up work. With ownClock the
    // controller reads the fixture's clock through a lambda that counts the readings.
    void make (int debounceMs = 120, bool ownClock = false)
    {
        auto owned = std::make_unique<FakeHost>();
        host = owned.get();
        AudioConfigurationController::DebounceClock clock;
        if (ownClock)
            clock = [this]
            {
                ++clockReadings;
                return clockNs.load();
            };
        controller = std::make_unique<AudioConfigurationController> (std::move (owned), AudioConfigurationRequest {}, debounceMs, clock);
        if (ownClock)
            advanceClock (debounceMs); // the first refresh waits for the debounce too
        ASSERT_TRUE (waitFor ([&]
                              {
                                  return ! controller->getStatus().busy;
                              }));
    }

    size_t applyCount()
    {
        // The lock is released on return, so a predicate may call this and then getStatus()
        // without holding m while it waits for the controller.
        std::lock_guard<std::mutex> l (host->m);
        return host->applies.size();
    }
};
} // namespace

TEST_F (ControllerFixture, theInitialRefreshAsksForDevicesWithoutOpeningOrHolding)
{
    // make() has already waited for the refresh, so the zero counts below describe finished work
    // and not work still to come.
    make();
    const auto status = controller->getStatus();
    EXPECT_EQ (status.text, "Choose your microphone and headphones. Audio stays stopped; mic muted.");
    EXPECT_FALSE (status.audioRequested);
    EXPECT_EQ (applyCount(), 0u);
    std::lock_guard<std::mutex> l (host->m);
    EXPECT_EQ (host->holds, 0);
}

TEST_F (ControllerFixture, threeQuickPostsApplyOnlyTheLastOneAfterTheDebounce)
{
    // On the controller's own clock the posts are 50 ms apart however slow the machine is.
    make (120, true);
    // On the test's clock the posts fall at 0, 50 and 100 ms. Each one restarts the 120 ms
    // debounce, so the apply is due at 220 ms. A debounce counted from the first post would have
    // fired at 120 ms.
    std::int64_t sequences[3] {};
    for (int i = 0; i < 3; ++i)
    {
        sequences[i] = controller->configure (deviceRequest (i), AudioConfigurationController::startAudio);
        EXPECT_TRUE (controller->getStatus().busy);
        if (i < 2)
            advanceClock (50);
    }

    // A millisecond before the debounce ends: once the worker has read the clock twice it
    // has looked at that moment at least once, and has applied nothing.
    advanceClock (119);
    // The lambda raises the count before it loads the time, so one more reading does not show that
    // the worker has acted on the value. A second one shows that it came round again. The
    // applyCount() arm ends the wait at once if something was applied too early, and the check
    // below then reports it.
    const auto readings = clockReadings.load();
    ASSERT_TRUE (waitFor ([&]
                          {
                              return clockReadings.load() >= readings + 2 || applyCount() != 0;
                          },
                          10000));
    EXPECT_EQ (applyCount(), 0u);
    EXPECT_TRUE (controller->getStatus().busy);

    // Moves the clock from 219 to 220 ms, the moment at which the third post has been quiet for
    // the whole debounce.
    advanceClock (1);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return ! controller->getStatus().busy;
                          },
                          10000));

    // The controller calls the host under its own mutex: read its status first.
    const auto status = controller->getStatus();
    std::lock_guard<std::mutex> l (host->m);
    ASSERT_EQ (host->applies.size(), 1u);
    // The posts used their loop index as channel, so 2 identifies the third one.
    EXPECT_EQ (host->applies[0].request.outputChannel, 2);
    EXPECT_TRUE (host->applies[0].start);
    EXPECT_EQ (host->holds, 3); // each post held the microphone at once
    EXPECT_EQ (status.sequence, sequences[2]);
    EXPECT_EQ (status.text, "Connected.");
    EXPECT_TRUE (status.succeeded);
}

TEST_F (ControllerFixture, aFailedOpenFallsBackToTheLastWorkingSetup)
{
    // A 10 ms debounce on real time keeps the test short; it waits for outcomes and does not
    // measure the delay.
    make (10);
    controller->configure (deviceRequest (0), AudioConfigurationController::startAudio);
    // Channel 0 has to be running before the failure is armed, because this is the setup that the
    // controller must fall back to.
    ASSERT_TRUE (waitFor ([&]
                          {
                              return controller->getStatus().text == "Connected.";
                          }));

    {
        std::lock_guard<std::mutex> l (host->m);
        // Set under the lock because applyConfiguration reads it on another thread.
        host->failNextApply = true;
    }
    controller->configure (deviceRequest (2), AudioConfigurationController::startAudio);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return ! controller->getStatus().busy;
                          }));
    const auto status = controller->getStatus();
    // The first two sentences are the host's refusal word for word; the controller appends the
    // rest once the old setup is back.
    EXPECT_EQ (status.text, "Driver did not accept the selected audio channels. Mic stays muted. Previous working setup restored; mic muted.");
    EXPECT_TRUE (status.restored);
    EXPECT_FALSE (status.succeeded);
    EXPECT_EQ (status.requested.outputChannel, 0); // the status shows what is in force
    EXPECT_TRUE (status.audioRequested);
}

TEST_F (ControllerFixture, aGoLiveRequestIsAcceptedOnceAndOnlyForTheCurrentSequence)
{
    make (10);
    // Taken before the next post moves the sequence on, so the restore below carries a number that
    // is out of date.
    const auto stale = controller->getStatus().sequence;
    controller->configure (deviceRequest(), AudioConfigurationController::keepRunState);
    controller->restoreAndWait (deviceRequest(), {}, stale); // someone posted meanwhile
    ASSERT_TRUE (waitFor ([&]
                          {
                              return ! controller->getStatus().busy;
                          }));
    {
        std::lock_guard<std::mutex> l (host->m);
        EXPECT_EQ (host->goLives, 0);
    }

    // The sequence is read immediately before the call and nothing else is posting, so this
    // request is current and goes live.
    controller->restoreAndWait (deviceRequest(), {}, controller->getStatus().sequence);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return ! controller->getStatus().busy;
                          }));
    EXPECT_FALSE (controller->getStatus().runtime.micHeld);
    // A repeat with a current sequence must not reach the host's goLive a second time, which is
    // why the final count is 1 and not 2.
    controller->restoreAndWait (deviceRequest(), {}, controller->getStatus().sequence);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return ! controller->getStatus().busy;
                          }));
    std::lock_guard<std::mutex> l (host->m);
    EXPECT_EQ (host->goLives, 1);
}

TEST_F (ControllerFixture, aLaterPostCancelsAPendingGoLive)
{
    // The two posts below must both arrive within 60 ms of real time, so that the go-live is still
    // pending when the second one replaces it.
    make (60);
    controller->restoreAndWait (deviceRequest(), {}, controller->getStatus().sequence);
    controller->configure (deviceRequest(), AudioConfigurationController::startAudio);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return ! controller->getStatus().busy;
                          }));
    std::lock_guard<std::mutex> l (host->m);
    EXPECT_EQ (host->goLives, 0);
    // A single apply shows that the two posts were merged and that the restore was not carried out
    // first.
    EXPECT_EQ (host->applies.size(), 1u);
}

TEST_F (ControllerFixture, selectingTheDriverBackendWithOneDriverChoosesItAndDerivesTheChannels)
{
    make (10);
    // No device name is given. With "Box" as the sole driver the controller can fill it in, but it
    // still has to ask for the channels.
    controller->selectBackend (2);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return ! controller->getStatus().busy;
                          }));
    auto status = controller->getStatus();
    EXPECT_EQ (status.requested.inputDeviceName, "Box");
    // Two inputs and four outputs: neither channel can be derived.
    EXPECT_TRUE (status.channelPrompt);
    EXPECT_EQ (status.text, "Choose a microphone channel and headphone pair in the main mixer. Audio stopped; mic muted.");

    // With two drivers there is no obvious choice, so the same call now asks for a driver instead
    // of channels. The count is atomic and needs no lock.
    host->asioDrivers = 2;
    controller->selectBackend (2);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return ! controller->getStatus().busy;
                          }));
    EXPECT_EQ (controller->getStatus().text, "Choose an ASIO driver. Audio stays stopped; mic muted.");
}

TEST_F (ControllerFixture, aRememberedDriverComesBackWithItsRateBufferAndChannels)
{
    make (10);
    AudioConfigurationRequest box;
    box.backend = 2;
    // Both names must match, since validation refuses a driver backend request whose input and
    // output differ.
    box.inputDeviceName = box.outputDeviceName = "Box";
    box.sampleRate = 48000.0;
    box.bufferSize = 256;
    box.inputChannel = 1;
    box.outputChannel = 2;
    controller->configure (box, AudioConfigurationController::startAudio);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return controller->getStatus().text == "Connected.";
                          }));

    controller->configure (deviceRequest(), AudioConfigurationController::startAudio);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return ! controller->getStatus().busy;
                          }));
    // The running setup is on backend 0 at this point, so choosing "Box" by name also has to
    // switch the backend. The whole remembered request comes back, rate and buffer included.
    controller->selectDeviceByName ("Box");
    ASSERT_TRUE (waitFor ([&]
                          {
                              return ! controller->getStatus().busy;
                          }));
    EXPECT_EQ (controller->getStatus().requested, box);

    controller->selectBackend (0);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return ! controller->getStatus().busy;
                          }));
    // Returning through the backend list restores less than choosing by name: channels 1 and 2 are
    // kept, while rate and buffer come back as 0 instead of 48000 and 256.
    controller->selectBackend (2);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return ! controller->getStatus().busy;
                          }));
    const auto restored = controller->getStatus().requested;
    EXPECT_EQ (restored.inputChannel, 1);
    EXPECT_EQ (restored.outputChannel, 2);
    EXPECT_EQ (restored.sampleRate, 0.0);
    EXPECT_EQ (restored.bufferSize, 0);
}

TEST_F (ControllerFixture, refreshingAnUnchangedRunningSetupNeitherStopsNorReopens)
{
    make (10);
    controller->configure (deviceRequest(), AudioConfigurationController::startAudio);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return controller->getStatus().text == "Connected.";
                          }));
    // Opening the device may itself have called stopAudio, so the test compares with a count taken
    // beforehand and not with zero.
    int stopsBefore;
    {
        std::lock_guard<std::mutex> l (host->m);
        stopsBefore = host->stops;
    }
    controller->refresh();
    ASSERT_TRUE (waitFor ([&]
                          {
                              return ! controller->getStatus().busy;
                          }));
    EXPECT_EQ (controller->getStatus().text, "Audio devices refreshed.");
    std::lock_guard<std::mutex> l (host->m);
    EXPECT_EQ (host->stops, stopsBefore);
    EXPECT_EQ (host->applies.size(), 1u);
    EXPECT_TRUE (host->open);
}

TEST_F (ControllerFixture, aDeviceLostWhileIdleShowsTheEngineSentenceWithinAboutOneIdleCycle)
{
    make (10);
    controller->configure (deviceRequest(), AudioConfigurationController::startAudio);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return controller->getStatus().text == "Connected.";
                          }));
    // Waits until a report with the device open has been published, so that what follows is a
    // change from open to closed.
    ASSERT_TRUE (waitFor ([&]
                          {
                              return controller->getStatus().runtime.deviceOpen;
                          }));
    const auto lost = Clock::now();
    {
        // Both fields change under one lock, so no report can combine a closed device with the old
        // "Connected." text.
        std::lock_guard<std::mutex> l (host->m);
        host->open = false;
        host->engineStatus = "Microphone disconnected. Connect it, then reconnect. Mic stays muted.";
    }
    ASSERT_TRUE (waitFor ([&]
                          {
                              return ! controller->getStatus().audioRequested;
                          }));
    // The time includes up to about 2 ms of waitFor's own polling, which the 250 ms limit easily
    // absorbs.
    const auto noticedMs = std::chrono::duration<double, std::milli> (Clock::now() - lost).count();
    EXPECT_LT (noticedMs, 250.0);
    EXPECT_EQ (controller->getStatus().text, "Microphone disconnected. Connect it, then reconnect. Mic stays muted.");
}

TEST_F (ControllerFixture, stopDuringAnApplyPublishesNothingAndLeavesTheDeviceClosed)
{
    make (10);
    // With a 10 ms debounce the apply starts after about 10 ms and sleeps until about 210 ms. The
    // 60 ms pause below therefore puts stop() in the middle of it.
    host->applyDelayMs = 200;
    controller->configure (deviceRequest(), AudioConfigurationController::startAudio);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return applyCount() == 0 && controller->getStatus().busy;
                          }));
    std::this_thread::sleep_for (std::chrono::milliseconds (60));
    const auto revision = controller->getStatus().revision;
    controller->stop();
    // A post after stop() is refused, and 0 is the sequence returned for a refusal.
    EXPECT_EQ (controller->configure (deviceRequest(), AudioConfigurationController::startAudio), 0);
    ASSERT_TRUE (waitFor ([&]
                          {
                              return controller->isFinished();
                          }));
    // The interrupted apply must end without publishing its result, so the revision read before
    // stop() still holds.
    EXPECT_EQ (controller->getStatus().revision, revision);
    std::lock_guard<std::mutex> l (host->m);
    EXPECT_FALSE (host->open);
}

TEST_F (ControllerFixture, idlePassesMoveTheShownRevisionOnlyWhenWhatTheyReportChanged)
{
    make (10);
    controller->configure (deviceRequest(), AudioConfigurationController::startAudio);
    ASSERT_TRUE (waitFor ([&]
                          {
                              const auto s = controller->getStatus();
                              return ! s.busy && s.runtime.deviceOpen && s.runtime.callbackCount > 0;
                          }));
    const auto first = controller->getStatus();
    const auto shown = controller->getShownRevision();
    EXPECT_EQ (first.shownRevision, shown);
    // The fake adds one callback per report, so three more callbacks mean that at least three
    // further reports were taken.
    ASSERT_TRUE (waitFor ([&]
                          {
                              return controller->getStatus().runtime.callbackCount >= first.runtime.callbackCount + 3;
                          }));
    // Every idle report is a publication; with only the callback count moving it shows nothing new.
    const auto counted = controller->getStatus();
    EXPECT_GE (counted.revision, first.revision + 3);
    EXPECT_EQ (counted.shownRevision, shown);
    EXPECT_EQ (controller->getShownRevision(), shown);

    // Each thing a reader shows moves it: a new count of dropouts, the engine's own words.
    const std::function<void (FakeHost&)> changes[] = { [] (FakeHost& h)
                                                        {
                                                            h.xruns = 2;
                                                        },
                                                        [] (FakeHost& h)
                                                        {
                                                            h.engineStatus = "Connected again.";
                                                        } };
    // Holds the last shown revision and moves on with each change, so both changes are checked for
    // a step of exactly one even though idle reports continue in between.
    auto before = shown;
    for (const auto& change : changes)
    {
        {
            std::lock_guard<std::mutex> l (host->m);
            // Runs with m held, so a change must write the fields directly and must not call a
            // host method that locks m again.
            change (*host);
        }
        ASSERT_TRUE (waitFor ([&]
                              {
                                  return controller->getShownRevision() != before;
                              }));
        const auto s = controller->getStatus();
        EXPECT_EQ (s.shownRevision, controller->getShownRevision());
        EXPECT_EQ (s.shownRevision, before + 1);
        before = s.shownRevision;
    }
    const auto s = controller->getStatus();
    EXPECT_EQ (s.runtime.xrunCount, 2);
    EXPECT_EQ (s.runtime.engineStatus, "Connected again.");
}
} // namespace rvl
