#include "platform/AudioDeviceTypes.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/JackServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace
{
using namespace rvl;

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
class LateChannelsDevice final : public juce::AudioIODevice
{
public:
    LateChannelsDevice (int& openCount, int firstShowingOpen)
        : juce::AudioIODevice ("system", "JACK")
        , opens (openCount)
        , showFrom (firstShowingOpen)
    {
    }

    juce::StringArray getOutputChannelNames() override { return { "playback_1", "playback_2" }; }
    juce::StringArray getInputChannelNames() override { return { "capture_1", "capture_2" }; }
    juce::Array<double> getAvailableSampleRates() override { return { 48000.0 }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
    int getDefaultBufferSize() override { return 256; }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double, int) override
    {
        ++opens;
        activeIn = opens >= showFrom ? inputs : juce::BigInteger();
        activeOut = opens >= showFrom ? outputs : outputs & juce::BigInteger (1); // the last port read too early
        isOpenNow = true;
        return {};
    }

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

private:
    int& opens;
    int showFrom;
    juce::BigInteger activeIn, activeOut;
    bool isOpenNow = false;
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
        EXPECT_LT (elapsedMs, 3000.0);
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
