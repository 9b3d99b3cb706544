/*
 * Checks that the media engine follows the audio device: opening a configuration starts it at the
 * opened rate, and four ways of losing the device halt it. The fixture's engine runs over a device
 * type the test can steer, open() goes through applyConfiguration, and the results are read back
 * from getMediaEngine().
 */
#include "engine/AudioEngine.h"
#include "engine/tests/ProvokingDeviceType.h"
#include "tests/support/EngineTestSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
struct EngineMediaTest : ::testing::Test
{
    // Members are destroyed in reverse order, so the engine goes first, while the provocations,
    // the folder and JUCE still exist.
    juce::ScopedJuceInitialiser_GUI gui;
    test::EngineFolder folder;
    test::Provocations provocations;
    std::unique_ptr<AudioEngine> engine;

    void SetUp() override
    {
        engine = test::makeProvokedEngine (folder.path(), provocations, true);
    }

    std::string open (double rate)
    {
        AudioConfigurationRequest r;
        r.inputDeviceName = "Mic";
        r.outputDeviceName = "Phones";
        r.sampleRate = rate;
        return engine->applyConfiguration (r, true, {});
    }
};
} // namespace

TEST_F (EngineMediaTest, everyDevicePreparationPreparesTheMediaEngineAtTheDeviceRate)
{
    auto& media = engine->getMediaEngine();
    EXPECT_FALSE (media.isRunning());
    ASSERT_EQ (open (44100.0), "");
    EXPECT_TRUE (media.isRunning());
    EXPECT_EQ (media.getDeviceRate(), 44100.0);
    // Reopened without a stop in between, so a rate kept from the first preparation would show up
    // as 44100.
    ASSERT_EQ (open (48000.0), "");
    EXPECT_EQ (media.getDeviceRate(), 48000.0);
}

TEST_F (EngineMediaTest, everyStopEventHaltsTheMediaTransport)
{
    struct Case
    {
        const char* name;
        std::function<void (AudioEngine&)> stop;
    };
    const Case cases[] = {
        { "stopAudio", [] (AudioEngine& e)
          {
              e.stopAudio();
          } },
        { "device stopped", [] (AudioEngine& e)
          {
              e.audioDeviceStopped();
          } },
        { "device error", [] (AudioEngine& e)
          {
              e.audioDeviceError ("lost");
          } },
        { "driver restart", [this] (AudioEngine&)
          {
              // openDevice is the device opened at the top of this loop pass; the cast needs it to
              // be set.
              static_cast<test::ProvokingDevice*> (provocations.openDevice)->restartOnItsOwn();
          } },
    };
    for (const auto& c : cases)
    {
        ASSERT_EQ (open (48000.0), "") << c.name;
        auto& media = engine->getMediaEngine();
        ASSERT_TRUE (media.isRunning()) << c.name;
        // Read after opening, so a later increase comes from the stop and not from the
        // preparation.
        const auto generation = media.getMusicGeneration();
        c.stop (*engine);
        EXPECT_FALSE (media.isRunning()) << c.name;
        EXPECT_GT (media.getMusicGeneration(), generation) << c.name;
    }
}
} // namespace rvl
