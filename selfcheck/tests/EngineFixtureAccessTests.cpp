/*
 * Checks the test-only door into the engine: adding a plugin format, copying the voice blocks of
 * the last chunk and faulting a voice effect. Each test builds an engine on a temporary folder and
 * compares what the access reports with what the engine's plugin host, mix or status shows. The
 * marker format and its pass-through effect stand beside the real VST3 format, so the first test
 * can tell which of the two answered for a file.
 */
#include "engine/EngineFixtureAccess.h"

#include "engine/AudioEngine.h"
#include "plugins/VstHostNode.h"
#include "plugins/tests/FixturePlugins.h"
#include "selfcheck/InProcessEffect.h"
#include "selfcheck/OfflineDevice.h"
#include "tests/support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <array>

namespace rvl
{
namespace
{
/** The smallest in-process effect: a pass-through. */
class PassThrough final : public selftest::InProcessEffect
{
public:
    explicit PassThrough (juce::PluginDescription d)
        : InProcessEffect (std::move (d))
    {
        // Two channels in and out, the layout describeMarker promises for the effect.
        setPlayConfigDetails (2, 2, 48000.0, 256);
    }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { }
};

/** A format named like the VST3 one that knows a single marker file. */
class MarkerFormat final : public juce::AudioPluginFormat
{
public:
    explicit MarkerFormat (juce::String path)
        : marker (std::move (path))
    {
    }
    // The same name as the real format, so that name alone cannot decide between the two and the
    // file path has to.
    juce::String getName() const override { return "VST3"; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override { }
    // Claims one exact path; for a real bundle it answers false and the VST3 format gets its turn.
    bool fileMightContainThisPluginType (const juce::String& file) override { return file == marker; }
    juce::String getNameOfPluginFromIdentifier (const juce::String&) override { return "Marker"; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription& d) override { return d.fileOrIdentifier == marker; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }
    void createPluginInstance (const juce::PluginDescription& d, double, int, PluginCreationCallback callback) override
    {
        // Answers before returning, so the node has its instance as soon as addEffect is done.
        callback (std::make_unique<PassThrough> (d), {});
    }

private:
    juce::String marker;
};

// Format name and path are what lead to MarkerFormat: the name fits both formats, the path is the
// one it was built with.
juce::PluginDescription describeMarker (const juce::File& marker)
{
    juce::PluginDescription d;
    d.name = "Marker effect";
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = marker.getFullPathName();
    d.uniqueId = 7;
    d.numInputChannels = d.numOutputChannels = 2;
    return d;
}

// False for an empty chain, for a node whose plugin did not load (a cast of null gives null) and
// for an effect of another class. A false result alone therefore does not prove that a plugin
// loaded.
bool lastIsPassThrough (VstHost& host)
{
    const auto& nodes = host.getChainNodes (0);
    return ! nodes.empty() && dynamic_cast<PassThrough*> (nodes.back()->instance.get()) != nullptr;
}
} // namespace

TEST (EngineFixtureAccess, aSuitesInProcessFormatAnswersForItsOwnFileAndLeavesEveryOtherToTheVst3Format)
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::EngineFolder folder;
    const auto marker = juce::File (folder.path()).getChildFile ("marker.vst3");
    ASSERT_TRUE (marker.replaceWithText ("marker"));

    // Without the format the VST3 format claims the file and cannot load it.
    {
        // Lives in its own scope, so this engine is gone before the next one opens the same
        // folder.
        AudioEngine plain (false, false, "", folder.path(), false);
        // Adding succeeds although nothing can be loaded: the node is kept with an empty instance.
        ASSERT_TRUE (plain.getVstHost().addEffect (0, describeMarker (marker), {}).wasOk());
        EXPECT_EQ (plain.getVstHost().getChainNodes (0).back()->instance, nullptr);
    }

    AudioEngine engine (false, false, "", folder.path(), false);
    // Has to precede addEffect, as the instance is created while the effect is added.
    EngineFixtureAccess::addPluginFormat (engine, std::make_unique<MarkerFormat> (marker.getFullPathName()));
    auto& host = engine.getVstHost();
    ASSERT_TRUE (host.addEffect (0, describeMarker (marker), {}).wasOk());
    EXPECT_TRUE (lastIsPassThrough (host)) << "the in-process format is asked first";

    ASSERT_TRUE (host.addEffect (0, test::describeFixture ("RvlGain"), {}).wasOk());
    const auto& gain = *host.getChainNodes (0).back();
    // Checked first because lastIsPassThrough would also be false for a bundle that failed to
    // load.
    ASSERT_NE (gain.instance, nullptr) << gain.statusText;
    EXPECT_FALSE (lastIsPassThrough (host)) << "a real bundle still loads through the VST3 format";
    EXPECT_EQ (gain.instance->getName(), "RvlGain");
}

TEST (EngineFixtureAccess, theVoiceBlocksOfTheLastChunkAreCopiedAsTheMixReadThem)
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::EngineFolder folder;
    AudioEngine engine (false, false, "", folder.path(), false);
    // Clears the safety hold; with the microphone held there would be no live voice to look for.
    ASSERT_TRUE (attachOfflineDevice (engine, 48000.0, true));
    std::array<float, 256> input {}, left {}, right {};
    for (size_t i = 0; i < input.size(); ++i)
        input[i] = 0.1f * (float)std::sin (0.05 * (double)i);
    // 40 blocks of 256 are 10240 samples, about 213 ms at 48 kHz, which gives the voice time to
    // come up before the last block is examined.
    for (int block = 0; block < 40; ++block)
        renderOfflineBlock (engine, input.data(), left.data(), right.data(), 256);

    // Interleaved stereo: frame j has its left sample at 2j and its right at 2j + 1, so 256 frames
    // need 512 floats.
    std::array<float, 512> stream {}, phones {};
    EngineFixtureAccess::copyVoiceBlocks (engine, stream.data(), phones.data());
    float phonesPeak = 0.0f;
    for (int j = 0; j < 256; ++j)
    {
        // Exact equality is right here, since both sides read the same stored sample and no
        // arithmetic lies between them.
        EXPECT_EQ (stream[(size_t)(2 * j)], EngineFixtureAccess::streamVoiceLeft (engine, j)) << j;
        phonesPeak = std::max ({ phonesPeak, std::abs (phones[(size_t)(2 * j)]), std::abs (phones[(size_t)(2 * j + 1)]) });
    }
    // Keeps the test from passing on silence, where a copy of nothing but zeros would agree as
    // well.
    EXPECT_GT (phonesPeak, 1.0e-3f) << "the live voice reaches the headphone block";
}
} // namespace rvl

namespace rvl
{
TEST (EngineFixtureAccess, aPlantedVoiceFaultIsReportedAsARenderReportsItWhileTheVoiceIsHeld)
{
    juce::ScopedJuceInitialiser_GUI gui;
    test::EngineFolder folder;
    AudioEngine engine (false, false, "", folder.path(), false);
    auto& host = engine.getVstHost();
    EXPECT_FALSE (EngineFixtureAccess::faultFirstVoiceEffect (engine)) << "an empty Voice chain has nothing to fault";
    EXPECT_FALSE (host.hasFaultedVocalEffect());

    // Two equal effects, so that the checks below can show the fault landing on the front one and
    // not on the whole chain.
    ASSERT_TRUE (host.addEffect (0, test::describeFixture ("RvlGain"), {}).wasOk());
    ASSERT_TRUE (host.addEffect (0, test::describeFixture ("RvlGain"), {}).wasOk());
    // No device is attached and nothing is rendered: the fault has to reach the host and the
    // status word without a callback.
    ASSERT_TRUE (engine.getMicrophone().isHeld());
    EXPECT_TRUE (EngineFixtureAccess::faultFirstVoiceEffect (engine));
    EXPECT_TRUE (host.getChainNodes (0).front()->faulted.load());
    EXPECT_FALSE (host.getChainNodes (0).back()->faulted.load()) << "only the first effect";
    EXPECT_TRUE (host.hasFaultedVocalEffect());
    EXPECT_NE (engine.getStatus() & statusFault, 0u) << "the engine hears the fault outside the built-in mode";
}
} // namespace rvl
