/*
 * Drives the engine through opening, probing, losing and reopening audio devices with a simulated
 * driver whose faults are set by the tests. A test changes the shared provocations, calls the
 * engine, and then compares the returned sentence, the device state and the microphone state.
 * Opening leaves the microphone held (2) or keeps the user's mute (1); going live (0) is a
 * separate step. A driver's own restart is acted on at the next connection check, so tests call
 * that check themselves.
 */
#include "engine/AudioEngine.h"
#include "engine/tests/ProvokingDeviceType.h"
#include "tests/support/EngineTestSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
struct LifecycleTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::EngineFolder folder;
    // Declared before the engine, so it is destroyed after it: the device types made for the
    // engine keep working with this object.
    test::Provocations provocations;
    test::ProvokingDeviceType* sharedType = nullptr;
    std::unique_ptr<AudioEngine> engine;

    void SetUp() override
    {
        // The engine asks this factory for a type per backend number and owns what it returns.
        // Backend 1 yields none, as on a platform without it, and the type for backend 0 is also
        // remembered as a plain pointer for announcing list changes.
        engine = std::make_unique<AudioEngine> (false, true, "", folder.path(), false, [this] (int backend) -> std::unique_ptr<juce::AudioIODeviceType>
                                                {
                                                    if (backend == 1)
                                                        return nullptr;
                                                    auto type = std::make_unique<test::ProvokingDeviceType> (backend, provocations);
                                                    if (backend == 0)
                                                        sharedType = type.get();
                                                    return type;
                                                });
    }

    // A rate of 0 leaves the choice to the device; the successful open below records 48000 Hz and
    // 256 frames for it.
    static AudioConfigurationRequest shared (double rate = 0.0, int outputChannel = 0)
    {
        AudioConfigurationRequest r;
        r.inputDeviceName = "Mic";
        r.outputDeviceName = "Phones";
        r.sampleRate = rate;
        r.outputChannel = outputChannel;
        return r;
    }

    static AudioConfigurationRequest box()
    {
        AudioConfigurationRequest r;
        r.backend = 2;
        // Both directions carry the same name, because this backend refuses two different
        // interfaces.
        r.inputDeviceName = r.outputDeviceName = "Box";
        return r;
    }

    // An empty string means success; otherwise the text is the sentence shown to the user.
    std::string open (const AudioConfigurationRequest& r) { return engine->applyConfiguration (r, true, {}); }
};
} // namespace

TEST_F (LifecycleTest, theDeviceLayerOffersOnlyTheBackendsThePlatformHas)
{
    EXPECT_NE (engine->getDeviceType (0), nullptr);
    EXPECT_EQ (engine->getDeviceType (1), nullptr);
    EXPECT_NE (engine->getDeviceType (2), nullptr);
    // An unknown number falls back to backend 0 instead of giving no type.
    EXPECT_EQ (engine->getDeviceType (7), engine->getDeviceType (0));
    EXPECT_TRUE (engine->getDeviceNames (1, true).isEmpty());
    EXPECT_EQ (engine->getDeviceNames (2, true), juce::StringArray ({ "Box" }));
    EXPECT_EQ (engine->getInputDeviceNames(), juce::StringArray ({ "Mic", "Line" }));

    const auto defaults = engine->getDefaultRequest (2);
    // On this backend nothing is chosen for the user, though "Box" is listed: the name is empty
    // and the channel is -1. Backend 0 does come with a default device.
    EXPECT_TRUE (defaults.inputDeviceName.empty());
    EXPECT_EQ (defaults.inputChannel, -1);
    EXPECT_EQ (engine->getDefaultRequest (0).outputDeviceName, "Phones");
}

TEST_F (LifecycleTest, aChangedDeviceListOnlyRaisesTheSharedFlag)
{
    ASSERT_EQ (open (shared()), "");
    auto* device = engine->getDeviceManager().getCurrentAudioDevice();
    sharedType->announceListChange();
    // The notification sets a flag and leaves the rest alone: the same device object stays open
    // and goes on playing.
    EXPECT_TRUE (engine->getDeviceManager().deviceListChanged->load());
    EXPECT_EQ (engine->getDeviceManager().getCurrentAudioDevice(), device);
    EXPECT_TRUE (device->isPlaying());
}

TEST_F (LifecycleTest, theProbeReadsTheDeviceAndFiltersRatesToTheSupportedRange)
{
    // 384 kHz lies above the 192 kHz limit and must be missing from the result, although the
    // driver offers it.
    provocations.rates = { 8000.0, 44100.0, 48000.0, 384000.0 };
    const auto caps = engine->probeCapabilities (shared());
    EXPECT_EQ (caps.error, "");
    EXPECT_EQ (caps.rates, (std::vector<double> { 8000.0, 44100.0, 48000.0 }));
    EXPECT_EQ (caps.inputChannels, 2);
    EXPECT_EQ (caps.outputChannels, 4);
    EXPECT_EQ (caps.defaultBuffer, 256);

    struct Case
    {
        const char* name;
        AudioConfigurationRequest request;
        const char* error;
    };
    auto differentAsio = box();
    differentAsio.outputDeviceName = "Other";
    auto missing = shared();
    missing.inputDeviceName = "Headset";
    auto lowLatency = shared();
    lowLatency.backend = 1;
    // Each request breaks one condition, so each sentence can be tied to its cause: two interface
    // names, a backend without a type, and a device that is not listed.
    const Case cases[] = {
        { "ASIO names differ", differentAsio, "ASIO requires one interface for input and output." },
        { "no type", lowLatency, "Audio backend unavailable." },
        { "not listed", missing, "Selected device unavailable. Refresh the device list." },
    };
    for (const auto& c : cases)
        EXPECT_EQ (engine->probeCapabilities (c.request).error, c.error) << c.name;
}

TEST_F (LifecycleTest, whileADriverIsOpenNoSecondDriverInstanceIsProbed)
{
    auto request = box();
    request.inputChannel = request.outputChannel = 0;
    ASSERT_EQ (open (request), "");
    // The open device can answer for itself. A request for another device is turned down while
    // this one is open, even on a different backend.
    EXPECT_EQ (engine->probeCapabilities (request).error, ""); // the open device itself
    EXPECT_EQ (engine->probeCapabilities (shared()).error, "The selected interface is being reconfigured.");
}

TEST_F (LifecycleTest, aSuccessfulOpenConnectsHeldAndRecordsTheActualFormat)
{
    ASSERT_EQ (open (shared()), "");
    EXPECT_EQ (engine->getStatusText(), "Connected.");
    EXPECT_EQ (engine->getMicrophoneState(), 2);
    EXPECT_TRUE (engine->getLiveReadiness());
    // The request had left rate and buffer open; what is stored is the format the device really
    // runs at, so a later fallback can ask for exactly that.
    EXPECT_EQ (engine->getLastWorkingRequest().sampleRate, 48000.0);
    EXPECT_EQ (engine->getLastWorkingRequest().bufferSize, 256);
    EXPECT_TRUE (engine->goLive());
}

TEST_F (LifecycleTest, aDriverThatRunsAtAnotherRateIsRefused)
{
    provocations.openedRate = 44100.0;
    EXPECT_EQ (open (shared (48000.0)), "Driver did not accept the requested sample rate or buffer. Mic stays muted.");
    EXPECT_FALSE (engine->isDeviceOpen());
    // The comparison has a tolerance: 48000.4 passes for 48000, while 44100 does not.
    provocations.openedRate = 48000.4;
    EXPECT_EQ (open (shared (48000.0)), "");
}

TEST_F (LifecycleTest, aDriverThatDropsAChannelIsRefused)
{
    provocations.refuseSecondOutput = true;
    EXPECT_EQ (open (shared()), "Driver did not accept the selected audio channels. Mic stays muted.");
    EXPECT_FALSE (engine->isDeviceOpen());
    EXPECT_TRUE (isGateClosed (engine->getCallbackGate()));
    // The last output channel alone is a valid shared "pair".
    EXPECT_EQ (open (shared (0.0, 3)), "");
}

TEST_F (LifecycleTest, anErrorBeforeOrAfterTheStartCheckFailsTheOpenWithItsSentence)
{
    // The two faults strike at different moments, during the start itself and between the engine's
    // two checks, and each has its own sentence. Both must end with the device closed and the
    // microphone held.
    provocations.errorDuringStart = true;
    EXPECT_EQ (open (shared()), "Could not start audio. Check your microphone and headphones, then reconnect. Mic stays muted.");
    provocations.errorDuringStart = false;
    provocations.errorBetweenChecks = true;
    EXPECT_EQ (open (shared()), "Audio disconnected while starting. Check your devices and reconnect. Mic stays muted.");
    EXPECT_FALSE (engine->isDeviceOpen());
    EXPECT_EQ (engine->getMicrophoneState(), 2);
}

TEST_F (LifecycleTest, theUsersMuteDuringAnOpenSurvivesIt)
{
    engine->setUserMuted();
    ASSERT_EQ (open (shared()), "");
    // A successful open normally leaves state 2; here the user's mute, state 1, has to outlast it.
    EXPECT_EQ (engine->getMicrophoneState(), 1);
    // The revision is read just now and so is current; the refusal comes from the mute.
    EXPECT_FALSE (engine->goLiveChecked (engine->getVocalModeAndRevision()));
}

TEST_F (LifecycleTest, aRestartByTheDriverIsPreparedButTheNextCheckCloses)
{
    ASSERT_EQ (open (shared()), "");
    static_cast<test::ProvokingDevice*> (provocations.openDevice)->restartOnItsOwn();
    // The restart leaves the device open but the engine stopped, so going live fails. Closing
    // waits for the connection check that follows.
    EXPECT_TRUE (engine->isStopped());
    EXPECT_FALSE (engine->goLive());
    engine->checkDeviceConnection();
    EXPECT_FALSE (engine->isDeviceOpen());
    EXPECT_EQ (engine->getStatusText(), "Audio disconnected. Check your devices, then reconnect. Mic stays muted.");
}

TEST_F (LifecycleTest, aLostDeviceIsNamedInTheStatusByWhatIsNoLongerListed)
{
    struct Case
    {
        const char* name;
        juce::StringArray unplugged;
        const char* text;
    };
    const Case cases[] = {
        { "the microphone is gone", { "Mic" }, "Microphone disconnected. Connect it, then reconnect. Mic stays muted." },
        { "the headphones are gone", { "Phones" }, "Headphones disconnected. Connect them, then reconnect. Mic stays muted." },
        { "both are gone: the microphone is named", { "Mic", "Phones" }, "Microphone disconnected. Connect it, then reconnect. Mic stays muted." },
        { "both are still listed", {}, "Audio disconnected. Check your devices, then reconnect. Mic stays muted." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The last case's unplugged devices have to be listed again, or this case's open would
        // fail before anything could be lost.
        provocations.unplugged.clear();
        ASSERT_EQ (open (shared()), "");
        static_cast<test::ProvokingDevice*> (provocations.openDevice)->restartOnItsOwn();
        // Removed after the open and the restart, and announced before the check, so the check
        // finds a dead device and a current list. With both names gone the microphone is the one
        // reported.
        provocations.unplugged = c.unplugged;
        sharedType->announceListChange();
        engine->checkDeviceConnection();
        EXPECT_FALSE (engine->isDeviceOpen());
        EXPECT_EQ (engine->getStatusText(), c.text);
        EXPECT_EQ (engine->getMicrophoneState(), 2);
    }
}

// 8 kHz and 192 kHz are the device rates the engine runs at; one hertz outside is refused,
// both where the driver's rates are offered and where a running device is prepared.
TEST_F (LifecycleTest, theDeviceRatesFrom8To192KilohertzAreOfferedAndRunAtTheirOwnRate)
{
    provocations.rates = { 7999.0, 8000.0, 192000.0, 192001.0 };
    const auto caps = engine->probeCapabilities (shared());
    EXPECT_EQ (caps.rates, (std::vector<double> { 8000.0, 192000.0 }));

    struct Case
    {
        double rate;
        bool runs;
    };
    for (const auto c : { Case { 8000.0, true }, Case { 192000.0, true }, Case { 7999.0, false }, Case { 192001.0, false } })
    {
        SCOPED_TRACE (c.rate);
        // The offered list stays harmless so that the refusal must come from the rate the device
        // actually runs at. The request names no rate, so it cannot fail as a mismatch with the
        // request either.
        provocations.rates = { 48000.0 };
        provocations.openedRate = c.rate; // the driver runs at this rate whatever was asked
        const auto error = open (shared());
        EXPECT_EQ (error.empty(), c.runs) << error;
        EXPECT_EQ (engine->isDeviceOpen() && ! engine->isStopped(), c.runs);
        if (c.runs)
        {
            EXPECT_EQ (engine->getSampleRate(), (std::uint32_t)c.rate);
            // The voice processing has to run at the device's own rate; at 8000 Hz it must not
            // stay designed for 48000.
            EXPECT_EQ (engine->getVocalProcessor().getState().getSampleRate(), c.rate) << "the voice is designed at the device's rate";
        }
        engine->stopAudio();
    }
}

TEST_F (LifecycleTest, aFailedOpenWithFallbackReopensTheLastWorkingSetup)
{
    ASSERT_EQ (open (shared()), "");
    const auto working = engine->getCurrentRequest();
    provocations.openedRate = 48000.0; // the driver ignores a request for 44.1 kHz
    // The new request fails as 48000 is not 44100, but the stored setup asks for 48000 and opens.
    // The result joins both sentences, so the caller learns of the failure as well as the
    // recovery.
    EXPECT_EQ (engine->applyWithFallback (shared (44100.0, 2), true, {}),
               "Driver did not accept the requested sample rate or buffer. Mic stays muted. Previous working setup restored. Mic stays muted.");
    EXPECT_TRUE (engine->isDeviceOpen());
    EXPECT_EQ (engine->getCurrentRequest(), engine->getLastWorkingRequest());

    // With the device closed the fallback only selects.
    engine->stopAudio();
    EXPECT_EQ (engine->applyWithFallback (shared (44100.0, 2), true, {}),
               "Driver did not accept the requested sample rate or buffer. Mic stays muted. Previous working setup selected. Audio stopped; mic stays muted.");
    EXPECT_FALSE (engine->isDeviceOpen());
    EXPECT_EQ (engine->getCurrentRequest().inputDeviceName, working.inputDeviceName);
    EXPECT_EQ (engine->getMicrophoneState(), 2);
}

TEST_F (LifecycleTest, aSelectionWithoutOpeningKeepsAudioStopped)
{
    // The false argument selects the setup without opening the device.
    EXPECT_EQ (engine->applyConfiguration (shared(), false, {}), "");
    EXPECT_EQ (engine->getStatusText(), "Device selected. Audio stays stopped; mic muted.");
    EXPECT_FALSE (engine->isDeviceOpen());
    // The callback is asked whether this request still counts. Answering false abandons it with
    // its own sentence; the empty callback used elsewhere lets the request through.
    EXPECT_EQ (engine->applyConfiguration (shared(), false, []
                                           {
                                               return false;
                                           }),
               "Audio selection superseded.");
}

TEST_F (LifecycleTest, theDriverPanelHoldsTheMicrophoneOnlyOnTheDriverBackend)
{
    provocations.controlPanel = true;
    ASSERT_EQ (open (shared()), "");
    ASSERT_TRUE (engine->goLive());
    // The simulated device has a panel, yet on backend 0 the call is refused and the live
    // microphone, state 0, is left alone.
    EXPECT_FALSE (engine->showDriverPanel());
    EXPECT_EQ (engine->getMicrophoneState(), 0);

    auto request = box();
    request.inputChannel = request.outputChannel = 0;
    ASSERT_EQ (open (request), "");
    // Opening the other device held the microphone again, so it must go live once more; otherwise
    // the held state after the panel would prove nothing.
    ASSERT_TRUE (engine->goLive());
    EXPECT_TRUE (engine->showDriverPanel());
    EXPECT_EQ (provocations.panelsShown, 1);
    EXPECT_EQ (engine->getMicrophoneState(), 2);
}
} // namespace rvl
