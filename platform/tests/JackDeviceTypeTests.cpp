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
