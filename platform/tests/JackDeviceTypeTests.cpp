#include "platform/AudioDeviceTypes.h"
#include "platform/MessageThreadWait.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/JackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace
{
using namespace rvl;

/** A JACK device "system" with two ports each way that shows the sets it was opened
    with; the fakes below differ only in their open. */
class StubJackDevice : public juce::AudioIODevice
{
public:
    StubJackDevice()
        : juce::AudioIODevice ("system", "JACK")
    {
    }

    juce::StringArray getOutputChannelNames() override { return { "playback_1", "playback_2" }; }
    juce::StringArray getInputChannelNames() override { return { "capture_1", "capture_2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
    int getDefaultBufferSize() override { return 256; }
    void close() override { isOpenNow = false; }
    bool isOpen() override { return isOpenNow; }
    void start (juce::AudioIODeviceCallback*) override { }
    void stop() override { }
    bool isPlaying() override { return false; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return 48000.0; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOut; }
    juce::BigInteger getActiveInputChannels() const override { return activeIn; }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

protected:
    juce::BigInteger activeIn, activeOut;
    bool isOpenNow = false;
};

/** Counts the device-list notifications that arrive while the message thread may run
    beside them. */
struct NotificationProbe final : juce::AudioIODeviceType::Listener
{
    std::atomic<int> calls { 0 }, unheld { 0 };

    void audioDeviceListChanged() override
    {
        ++calls;
        auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        if (manager == nullptr || ! manager->currentThreadHasLockedMessageManager())
            ++unheld;
    }
};

// Regression: JUCE's JACK device re-read its ports and called the type's listeners on the
// opening thread while the message thread did the same after JACK's port notifications;
// the overlap corrupted the listener list, and the engine crashed at teardown.
TEST (JackDeviceType, aDeviceOpenedOffTheMessageThreadNotifiesOnlyWhileTheMessageThreadIsHeld)
{
    RVL_REQUIRE_JACKD();
    juce::ScopedJuceInitialiser_GUI gui;
    test::JackServer server;
    ASSERT_TRUE (server.start()) << "jackd did not start";

    auto type = platform::createBackendDeviceType (2);
    ASSERT_NE (type, nullptr);
    type->scanForDevices();
    NotificationProbe probe;
    type->addListener (&probe);

    for (int round = 0; round < 3; ++round)
    {
        std::atomic<bool> done { false };
        juce::String error;
        std::thread worker ([&]
                            {
                                std::unique_ptr<juce::AudioIODevice> device (type->createDevice ("system", "system"));
                                if (device == nullptr)
                                    error = "no device";
                                else
                                {
                                    juce::BigInteger inputs, outputs;
                                    inputs.setBit (0);
                                    outputs.setRange (0, 2, true);
                                    error = device->open (inputs, outputs, 48000.0, 256);
                                    device->close();
                                    device.reset();
                                }
                                done = true;
                            });
        // The message thread keeps answering, as it does in the program.
        test::pumpUntil ([&]
                         {
                             return done.load();
                         },
                         10000);
        worker.join();
        EXPECT_TRUE (error.isEmpty()) << error.toStdString();
    }
    test::pumpFor (100); // late port notifications of the closed devices are cancelled, not delivered
    type->removeListener (&probe);

    EXPECT_GT (probe.calls.load(), 0);
    EXPECT_EQ (probe.unheld.load(), 0);
}
} // namespace

namespace
{
using namespace rvl;

/** Shows the channels it connected only from its nth open on, as JUCE's JACK device does
    when the server publishes the connections after the device has read them. */
class LateChannelsDevice final : public StubJackDevice
{
public:
    LateChannelsDevice (int& openCount, int firstShowingOpen)
        : opens (openCount)
        , showFrom (firstShowingOpen)
    {
    }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double, int) override
    {
        ++opens;
        activeIn = opens >= showFrom ? inputs : juce::BigInteger();
        activeOut = opens >= showFrom ? outputs : outputs & juce::BigInteger (1); // the last port read too early
        isOpenNow = true;
        return {};
    }

private:
    int& opens;
    int showFrom;
};

class LateChannelsType final : public juce::AudioIODeviceType
{
public:
    explicit LateChannelsType (int firstShowingOpen)
        : juce::AudioIODeviceType ("JACK")
        , showFrom (firstShowingOpen)
    {
    }

    void scanForDevices() override { ++scans; }
    juce::StringArray getDeviceNames (bool) const override { return { "system" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return 0; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return new LateChannelsDevice (opens, showFrom); }

    int opens = 0, scans = 0;

private:
    int showFrom;
};

// Regression: on the message thread (where the smoke runs open their device) the wait for
// the connected ports could never see them, and the open failed with "Driver did not
// accept the selected audio channels" while every port was connected.
TEST (JackDeviceType, anOpenOnTheMessageThreadReadsThePortsAgainUntilTheConnectedOnesShow)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    struct Case
    {
        const char* name;
        int firstShowingOpen;
        bool shows;
        int minimumOpens, maximumOpens;
    };
    const Case cases[] = {
        { "the ports show at the first open", 1, true, 1, 1 },
        { "a read before the server's cycle is taken again", 3, true, 3, 3 },
        { "ports that never show end the wait after its time", 1000000, false, 2, 100 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* late = new LateChannelsType (c.firstShowingOpen);
        const auto type = platform::wrapBackendDeviceType (late, 2);
        ASSERT_NE (type, nullptr);
        std::unique_ptr<juce::AudioIODevice> device (type->createDevice ("system", "system"));
        ASSERT_NE (device, nullptr);
        juce::BigInteger inputs, outputs;
        inputs.setBit (0);
        outputs.setRange (0, 2, true);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        EXPECT_TRUE (device->open (inputs, outputs, 48000.0, 256).isEmpty());
        const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;
        EXPECT_EQ (device->getActiveInputChannels() == inputs && device->getActiveOutputChannels() == outputs, c.shows);
        EXPECT_GE (late->opens, c.minimumOpens);
        EXPECT_LE (late->opens, c.maximumOpens);
        EXPECT_LT (elapsedMs, 6000.0);
    }
}
} // namespace

namespace
{
using namespace rvl;

/** Shows its ports at once and remembers whether its open ran with the message thread held. */
class HoldProbeDevice final : public StubJackDevice
{
public:
    explicit HoldProbeDevice (std::atomic<int>& heldOpens)
        : held (heldOpens)
    {
    }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double, int) override
    {
        auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        if (manager != nullptr && manager->currentThreadHasLockedMessageManager())
            ++held;
        activeIn = inputs;
        activeOut = outputs;
        isOpenNow = true;
        return {};
    }

private:
    std::atomic<int>& held;
};

class HoldProbeType final : public juce::AudioIODeviceType
{
public:
    HoldProbeType()
        : juce::AudioIODeviceType ("JACK")
    {
    }

    void scanForDevices() override { }
    juce::StringArray getDeviceNames (bool) const override { return { "system" }; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return 0; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override { return new HoldProbeDevice (heldOpens); }

    std::atomic<int> heldOpens { 0 };
};

// Regression: an open off the message thread waited 500 ms for the message thread and then
// went on without it, so a message thread that was only busy ran the framework's own port
// pass over the same device meanwhile. A busy one is now waited for; one that is blocked
// waiting for the opener (a marked wait) is not, and an unmarked block ends the wait late.
TEST (JackDeviceType, anOpenOffTheMessageThreadWaitsForABusyMessageThreadButNotForOneBlockedOnTheOpener)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ASSERT_TRUE (juce::MessageManager::getInstance()->isThisTheMessageThread());
    enum class Meanwhile
    {
        answers,
        busy,
        waitsMarked,
        waitsUnmarked
    };
    struct Case
    {
        const char* name;
        Meanwhile messageThread;
        bool held;
        double minimumMs, maximumMs;
    };
    const Case cases[] = {
        { "a message thread that answers is held", Meanwhile::answers, true, 0.0, 4000.0 },
        { "a busy message thread is waited for beyond half a second", Meanwhile::busy, true, 1400.0, 4500.0 },
        { "a message thread waiting on the opener's lock is not waited for", Meanwhile::waitsMarked, false, 0.0, 2500.0 },
        { "an unmarked block is given up after the limit", Meanwhile::waitsUnmarked, false, 4900.0, 15000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* probe = new HoldProbeType();
        const auto type = platform::wrapBackendDeviceType (probe, 2);
        ASSERT_NE (type, nullptr);
        std::mutex openerLock;
        std::atomic<bool> holdsLock { false }, done { false };
        std::atomic<double> openMs { -1.0 };
        juce::String error;
        std::thread opener ([&]
                            {
                                std::unique_lock<std::mutex> hold (openerLock);
                                holdsLock = true;
                                std::unique_ptr<juce::AudioIODevice> device (type->createDevice ("system", "system"));
                                juce::BigInteger inputs, outputs;
                                inputs.setBit (0);
                                outputs.setRange (0, 2, true);
                                const auto started = juce::Time::getMillisecondCounterHiRes();
                                error = device->open (inputs, outputs, 48000.0, 256);
                                openMs = juce::Time::getMillisecondCounterHiRes() - started;
                                hold.unlock();
                                device->close();
                                device.reset();
                                done = true;
                            });
        while (! holdsLock.load())
            std::this_thread::yield();
        // Until the open is over the message thread dispatches nothing.
        if (c.messageThread == Meanwhile::busy)
            std::this_thread::sleep_for (std::chrono::milliseconds (1500));
        if (c.messageThread == Meanwhile::waitsMarked)
        {
            const platform::MarkedLock<std::mutex> wait (openerLock);
        }
        if (c.messageThread == Meanwhile::waitsUnmarked)
        {
            const std::lock_guard<std::mutex> wait (openerLock);
        }
        EXPECT_TRUE (test::pumpUntil ([&]
                                      {
                                          return done.load();
                                      },
                                      30000));
        opener.join();
        EXPECT_TRUE (error.isEmpty()) << error.toStdString();
        EXPECT_EQ (probe->heldOpens.load() > 0, c.held);
        EXPECT_GE (openMs.load(), c.minimumMs);
        EXPECT_LE (openMs.load(), c.maximumMs);
    }
}
} // namespace

namespace
{
// Each JACK scan opens and closes a client, and every close risks the client library's
// deadlock; the engine scans several times within one open of a device.
TEST (JackDeviceType, theScansOfOneBurstShareOneClientAndALaterScanLooksAgain)
{
    struct Case
    {
        const char* name;
        int backend, scansInBurst, expectedAfterBurst;
    };
    const Case cases[] = {
        { "a burst of JACK scans", 2, 5, 1 },
        { "the sound server's devices are scanned every time", 0, 5, 5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto* fake = new LateChannelsType (1);
        const auto type = platform::wrapBackendDeviceType (fake, c.backend);
        for (int i = 0; i < c.scansInBurst; ++i)
            type->scanForDevices();
        EXPECT_EQ (fake->scans, c.expectedAfterBurst);
        std::this_thread::sleep_for (std::chrono::milliseconds (250));
        type->scanForDevices();
        EXPECT_EQ (fake->scans, c.expectedAfterBurst + 1) << "a scan after the burst finds what changed";
    }
}
} // namespace

#include "platform/CurrentProcess.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <mutex>

namespace
{
using namespace rvl;

/** A listening socket where the client library looks for a server of a unique name, set as
    this process's JACK server for the fixture's life: what a running server shows to a scan. */
class ListeningServerSocket
{
public:
    explicit ListeningServerSocket (bool listening)
        : name ("rvl-scan-test-" + juce::String (platform::currentProcessId()) + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt()))
    {
        platform::setEnvironmentVariable ("JACK_DEFAULT_SERVER", name.toRawUTF8());
        path = "/dev/shm/jack_" + name.toStdString() + "_" + std::to_string (::getuid()) + "_0";
        if (! listening)
            return;
        fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address {};
        address.sun_family = AF_UNIX;
        std::snprintf (address.sun_path, sizeof (address.sun_path), "%s", path.c_str());
        bound = fd >= 0 && ::bind (fd, reinterpret_cast<const sockaddr*> (&address), sizeof (address)) == 0 && ::listen (fd, 1) == 0;
    }
    ~ListeningServerSocket()
    {
        if (fd >= 0)
            ::close (fd);
        ::unlink (path.c_str());
        platform::setEnvironmentVariable ("JACK_DEFAULT_SERVER", "");
    }
    bool bound = false;

private:
    juce::String name;
    std::string path;
    int fd = -1;
};

/** The state a scripted JACK type shares with the test. */
struct ScanScript
{
    std::mutex mutex;
    int scans = 0, devicesMade = 0;
    int firstFindingScan = 1; // scans before it find nothing, as a client open that failed
    int clientlessDevices = 0; // devices made first whose client did not open
    std::atomic<int> devicesDestroyed { 0 };
};

class ScriptedDevice final : public StubJackDevice
{
public:
    ScriptedDevice (bool client, std::shared_ptr<ScanScript> s)
        : hasClient (client)
        , script (std::move (s))
    {
    }
    ~ScriptedDevice() override { ++script->devicesDestroyed; }
    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double, int) override
    {
        if (! hasClient)
            return "No JACK client running"; // what JUCE's device says when its client did not open
        activeIn = inputs;
        activeOut = outputs;
        return {};
    }
    bool isOpen() override { return hasClient; }
    int getXRunCount() const noexcept override { return hasClient ? 0 : -1; }

private:
    bool hasClient;
    std::shared_ptr<ScanScript> script;
};

class ScriptedType final : public juce::AudioIODeviceType
{
public:
    explicit ScriptedType (std::shared_ptr<ScanScript> s)
        : juce::AudioIODeviceType ("JACK")
        , script (std::move (s))
    {
    }

    void scanForDevices() override
    {
        std::lock_guard<std::mutex> guard (script->mutex);
        const auto scan = ++script->scans;
        names.clear();
        if (scan >= script->firstFindingScan)
            names.add ("system");
    }
    juce::StringArray getDeviceNames (bool) const override { return names; }
    int getDefaultDeviceIndex (bool) const override { return 0; }
    int getIndexOfDevice (juce::AudioIODevice*, bool) const override { return 0; }
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice (const juce::String&, const juce::String&) override
    {
        std::lock_guard<std::mutex> guard (script->mutex);
        return new ScriptedDevice (++script->devicesMade > script->clientlessDevices, script);
    }

private:
    std::shared_ptr<ScanScript> script;
    juce::StringArray names;
};

// Regression: under load the client library fails a scan's client open while the server
// runs, and the program then said "Selected device unavailable".
TEST (JackDeviceType, aScanWhoseClientDidNotOpenIsTriedAgainWithinItsWindowAndNoServerIsNotWaitedFor)
{
    struct Case
    {
        const char* name;
        bool serverListening;
        int firstFindingScan;
        bool found;
        int minimumScans, maximumScans;
        double maximumMs;
    };
    const Case cases[] = {
        { "a scan that finds the server is not repeated", true, 1, true, 1, 1, 1000.0 },
        { "scans whose client did not open are tried again", true, 3, true, 3, 3, 3000.0 },
        { "no server listening: one scan, at once", false, 1000, false, 1, 1, 1000.0 },
        { "a server that never lets a scan in ends the tries after their window", true, 1000, false, 4, 12, 9000.0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ListeningServerSocket server (c.serverListening);
        ASSERT_EQ (server.bound, c.serverListening);
        auto script = std::make_shared<ScanScript>();
        script->firstFindingScan = c.firstFindingScan;
        const auto type = platform::wrapBackendDeviceType (new ScriptedType (script), 2);
        ASSERT_NE (type, nullptr);

        const auto started = juce::Time::getMillisecondCounterHiRes();
        type->scanForDevices();
        const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;

        EXPECT_EQ (type->getDeviceNames (true).contains ("system"), c.found);
        EXPECT_EQ (type->getDeviceNames (false).contains ("system"), c.found);
        std::lock_guard<std::mutex> guard (script->mutex);
        EXPECT_GE (script->scans, c.minimumScans);
        EXPECT_LE (script->scans, c.maximumScans);
        EXPECT_LT (elapsedMs, c.maximumMs);
    }
}

TEST (JackDeviceType, aDeviceWhoseClientDidNotOpenIsMadeAgainUntilItOpensOrTheTriesEnd)
{
    juce::ScopedJuceInitialiser_GUI gui;
    struct Case
    {
        const char* name;
        int clientlessDevices;
        bool opens;
        int devicesMade;
    };
    const Case cases[] = {
        { "a device with its client opens at once", 0, true, 1 },
        { "two devices without a client, then one that opens", 2, true, 3 },
        { "no client ever: the open fails with the library's error", 1000, false, 0 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        auto script = std::make_shared<ScanScript>();
        script->clientlessDevices = c.clientlessDevices;
        const auto type = platform::wrapBackendDeviceType (new ScriptedType (script), 2);
        type->scanForDevices();
        std::unique_ptr<juce::AudioIODevice> device (type->createDevice ("system", "system"));
        ASSERT_NE (device, nullptr);
        juce::BigInteger inputs, outputs;
        inputs.setBit (0);
        outputs.setRange (0, 2, true);
        const auto started = juce::Time::getMillisecondCounterHiRes();
        const auto error = device->open (inputs, outputs, 48000.0, 256);
        const auto elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;
        EXPECT_EQ (error.isEmpty(), c.opens) << error;
        std::lock_guard<std::mutex> guard (script->mutex);
        if (c.opens)
        {
            EXPECT_EQ (script->devicesMade, c.devicesMade);
        }
        else
        {
            EXPECT_EQ (error, "No JACK client running");
            EXPECT_GE (script->devicesMade, 4) << "tried again with growing pauses";
        }
        EXPECT_LT (elapsedMs, 9000.0);
    }
}

// Regression: a device made again replaced the wrapped one while the real-time diagnostics
// and the performance report asked the wrapper for its figures on their own threads; the
// replaced device was deleted under them.
TEST (JackDeviceType, aDeviceMadeAgainDuringAnOpenLeavesTheOneReplacedAliveForCallersOnOtherThreads)
{
    juce::ScopedJuceInitialiser_GUI gui;
    auto script = std::make_shared<ScanScript>();
    script->clientlessDevices = 3;
    const auto type = platform::wrapBackendDeviceType (new ScriptedType (script), 2);
    type->scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (type->createDevice ("system", "system"));
    ASSERT_NE (device, nullptr);

    std::atomic<bool> opening { true };
    std::atomic<int> reads { 0 };
    std::thread reader ([&]
                        {
                            while (opening.load())
                            {
                                device->getXRunCount();
                                ++reads;
                                std::this_thread::yield();
                            }
                        });
    while (reads.load() == 0)
        std::this_thread::yield();
    juce::BigInteger inputs, outputs;
    inputs.setBit (0);
    outputs.setRange (0, 2, true);
    const auto error = device->open (inputs, outputs, 48000.0, 256);
    opening = false;
    reader.join();

    EXPECT_TRUE (error.isEmpty()) << error;
    EXPECT_EQ (device->getXRunCount(), 0) << "calls reach the device that opened";
    EXPECT_EQ (script->devicesDestroyed.load(), 0) << "a replaced device was deleted while callers may be inside it";
    device.reset();
    EXPECT_EQ (script->devicesDestroyed.load(), 4) << "every device made goes with the wrapper";
}
} // namespace
