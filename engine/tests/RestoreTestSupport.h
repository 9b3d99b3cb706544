/*
 * Builds chains of fixture plugins as chain text or payload rows, and copies engine state into
 * values that compare with ==. A test can take one EnginePicture before a restore and another
 * after it; equality then covers chain nodes, generations, voice settings, effects, Return lanes
 * and application lane owners. The reads use EXPECT checks, so a failed read fails the running
 * test yet still returns a result.
 */
#pragma once

#include "dsp/PublishedVoiceFx.h"
#include "engine/AudioEngine.h"
#include "plugins/VstHostNode.h"
#include "plugins/tests/ChainFixtures.h"
#include "plugins/tests/FixturePlugins.h"
#include "storage/VocalProcessingPayload.h"

#include <gtest/gtest.h>

#include <vector>

namespace rvl::test
{
inline const juce::String appA ("/usr/bin/player-a"), appB ("/usr/bin/player-b");

// Effects keep the order of the list, repeats included, each with an empty state.
inline juce::String fixtureChain (std::initializer_list<const char*> fixtures)
{
    std::vector<FixtureEffect> effects;
    for (const auto* name : fixtures)
    {
        FixtureEffect e;
        e.description = describeFixture (name);
        e.state = {};
        effects.push_back (e);
    }
    return makeChainText (effects);
}

// Sets nothing but the description in each row; the other row fields keep their defaults.
inline Vst3Payload fixturePayload (std::initializer_list<const char*> fixtures)
{
    Vst3Payload payload;
    for (const auto* name : fixtures)
    {
        PluginRow row;
        row.description = describeFixture (name);
        payload.rows.push_back (row);
    }
    return payload;
}

// The load state is part of the text: an effect "X" that did not load reads "X (unloaded)", so one
// list comparison checks order, names and loading.
inline std::vector<juce::String> effectNames (VstHost& host, int chain)
{
    ChainSnapshot s;
    EXPECT_TRUE (host.getChainSnapshot (chain, s));
    std::vector<juce::String> names;
    for (const auto& e : s.effects)
        names.push_back (e.name + (e.loaded ? "" : " (unloaded)"));
    return names;
}

/** One Return lane's controls as a restore leaves them. */
struct LaneControls
{
    int present, enabled, idle, suspended;
    float vocal, stream, headphones, bgm, sounds, mix;
    bool vocalMuted, bgmMuted, soundsMuted;

    static LaneControls of (ReturnLane& lane)
    {
        // The values must follow the declaration order of the members: four ints, six floats,
        // three bools. Two swapped floats would still compile. Level and mute of one send come
        // from separate loads, so a write in between could mix old and new.
        return { lane.present.load(), lane.enabled.load(), lane.idle.load(), lane.suspended.load(),
                 lane.vocalSend.load().level, lane.streamLevel.load().level, lane.headphonesLevel.load().level,
                 lane.musicSend.load().level, lane.padsSend.load().level, lane.returnLevel.load().level,
                 lane.vocalSend.load().muted, lane.musicSend.load().muted, lane.padsSend.load().muted };
    }
    // Floats compare exactly, which suits copied values: the slightest drift in a level counts as
    // a change.
    bool operator== (const LaneControls&) const = default;
};

/** What a refused restore must leave as it was. */
struct EnginePicture
{
    std::vector<std::vector<std::uint64_t>> serials;
    std::uint64_t hostGeneration = 0, modeGeneration = 0, settings = 0, details = 0;
    std::int32_t mode = 0;
    VoiceFxParameters fx;
    std::vector<LaneControls> lanes;
    AppInsertOwnerBank bank;
    std::vector<juce::String> owners;

    static EnginePicture of (AudioEngine& engine)
    {
        EnginePicture p;
        auto& host = engine.getVstHost();
        for (int chain = 0; chain < numVstChains; ++chain)
        {
            std::vector<std::uint64_t> serials;
            for (const auto& node : host.getChainNodes (chain))
                serials.push_back (node->serial);
            // An empty chain still adds its empty list, so the outer index stays the chain number.
            p.serials.push_back (serials);
        }
        p.hostGeneration = host.getGeneration();
        const auto mode = engine.getVocalProcessingMode();
        p.mode = mode.mode;
        p.modeGeneration = mode.generation;
        auto& controls = engine.getVocalProcessor().controls;
        p.settings = controls.vocalSettings.load();
        p.details = controls.vocalDetailSettings.load();
        readPublishedVoiceFx (controls.published, p.fx);
        for (int i = 0; i < 4; ++i)
            p.lanes.push_back (LaneControls::of (engine.getReturnLane (i)));
        // An ASSERT would not compile here, because it returns void from a function that returns a
        // value.
        EXPECT_TRUE (host.copyAppInsertBank (p.bank));
        for (int lane = 0; lane < numAppLanes; ++lane)
        {
            juce::String identity, name;
            EXPECT_TRUE (host.getAppLaneOwner (lane, identity, name));
            p.owners.push_back (identity + "|" + name);
        }
        return p;
    }
    // Written out by hand, so a new member goes unchecked until it is added here.
    bool operator== (const EnginePicture& o) const
    {
        return serials == o.serials && hostGeneration == o.hostGeneration && modeGeneration == o.modeGeneration
               && mode == o.mode && settings == o.settings && details == o.details && fx == o.fx && lanes == o.lanes
               && bank == o.bank && owners == o.owners;
    }
};

} // namespace rvl::test
