#pragma once

#include "plugins/VstHost.h"
#include "plugins/VstHostNode.h"
#include "plugins/tests/FixturePlugins.h"

#include <gtest/gtest.h>

#include <vector>

namespace rvl::test
{
/** A message thread, a private data folder and a host prepared at 48 kHz. */
class HostTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        folder = juce::File::createTempFile ("rvl-vst-host");
        ASSERT_TRUE (folder.createDirectory().wasOk());
        host = std::make_unique<VstHost> (folder.getChildFile ("Vst").getFullPathName());
    }

    void TearDown() override
    {
        host.reset();
        folder.deleteRecursively();
    }

    /** Adds a fixture to a chain; fails the test when the operation fails. */
    void add (int chain, const juce::String& fixture)
    {
        const auto result = host->addEffect (chain, describeFixture (fixture), {});
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
    }

    /** Prepares at 48 kHz on this (the message) thread and releases the Voice hold. */
    void prepareAndRelease (double rate = 48000.0)
    {
        host->setVoiceHold (true);
        ASSERT_TRUE (host->prepareToPlay (rate, 256));
        host->setVoiceHold (false);
    }

    ChainSnapshot snapshot (int chain)
    {
        ChainSnapshot s;
        EXPECT_TRUE (host->getChainSnapshot (chain, s));
        return s;
    }

    EffectToken effectToken (int chain, int index)
    {
        const auto s = snapshot (chain);
        return { s.token.chain, s.token.appOwner, s.token.revision, index, s.effects.at ((size_t)index).nodeSerial };
    }

    VstHost::Node& node (int chain, int index) { return *host->getChainNodes (chain).at ((size_t)index); }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::File folder;
    std::unique_ptr<VstHost> host;
};

/** Two channels of samples rendered in blocks through a host chain. */
struct StereoSignal
{
    std::vector<float> left, right;

    static StereoSignal constant (int frames, float l, float r)
    {
        return { std::vector<float> ((size_t)frames, l), std::vector<float> ((size_t)frames, r) };
    }
};
} // namespace rvl::test
