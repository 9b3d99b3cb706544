#pragma once

#include "engine/AudioEngine.h"
#include "engine/tests/ScriptedCapture.h"
#include "selfcheck/PresetUiDevice.h"
#include "tests/support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <array>
#include <memory>

namespace rvl::test
{
/** The keys of a JSON object, in their order. */
inline juce::StringArray keysOf (const juce::var& value)
{
    juce::StringArray keys;
    if (auto* object = value.getDynamicObject())
        for (const auto& property : object->getProperties())
            keys.add (property.name.toString());
    return keys;
}

/** An engine with the synthetic microphone whose applications come from scripted
    captures; blocks are rendered on the test's thread once the fixture device is attached. */
struct ScriptedEngineTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    EngineFolder folder;
    ScriptedCaptures captures;
    std::unique_ptr<AudioEngine> engine;
    std::array<float, 256> left {}, right {};

    void SetUp() override
    {
        engine = std::make_unique<AudioEngine> (false, true, "", folder.path(), false, DeviceTypeFactory {}, captures.factory());
    }

    void render (int blocks)
    {
        for (int b = 0; b < blocks; ++b)
            renderFixtureBlock (*engine, left.data(), right.data());
    }
};
} // namespace rvl::test
