/*
 * Checks the fixture bundles on their own, without the host: their layout and description, their
 * exported symbols, and the behaviour that other tests build on. A table of fixtures drives the
 * first two tests, and create() makes the instances for the rest. The tests that load a plug-in
 * first start JUCE's message system with a ScopedJuceInitialiser_GUI, which has to outlive the
 * instances.
 */
#include "plugins/tests/FixturePlugins.h"

#include <gtest/gtest.h>

#include <stdexcept>

// The fixture bundles must load through JUCE's VST3 format exactly as a user's
// plug-ins do; every hosting test below depends on them.
namespace
{
// What a bundle must report about itself; name is the bundle, the module file and the plug-in's
// name at once.
struct FixtureCase
{
    const char* name;
    bool instrument;
    int inputs, outputs;
};

// A new fixture needs a row here to be covered by the layout and export tests. The channel counts
// are those of the description, such as 1 in and 2 out for RvlMonoToStereo.
constexpr FixtureCase fixtures[] = {
    { "RvlGain", false, 2, 2 },
    { "RvlLatency", false, 2, 2 },
    { "RvlThrowing", false, 2, 2 },
    { "RvlMono", false, 1, 1 },
    { "RvlMonoToStereo", false, 1, 2 },
    { "RvlSynth", true, 0, 2 },
    { "RvlSlowStart", false, 2, 2 },
    { "RvlSingleton", false, 2, 2 },
    { "RvlParams", false, 2, 2 },
    { "RvlStall", false, 2, 2 },
    { "RvlCrash", false, 2, 2 },
    { "RvlWithEditor", false, 2, 2 },
    { "RvlFailPrepare", false, 2, 2 },
    { "Ravelinthorpe Test Effect", false, 2, 2 },
    { "Clear", false, 2, 2 },
};

// Returns null and fills error when loading fails. An exception from the plug-in passes through,
// which the singleton test relies on.
std::unique_ptr<juce::AudioPluginInstance> create (const juce::PluginDescription& description, juce::String& error)
{
    juce::VST3PluginFormat format;
    return format.createInstanceFromDescription (description, 48000.0, 256, error);
}
} // namespace

TEST (FixturePlugins, everyBundleIsALinuxVst3ModuleThatDescribesItself)
{
    juce::ScopedJuceInitialiser_GUI gui;
    for (const auto& f : fixtures)
    {
        SCOPED_TRACE (f.name);
        const auto bundle = rvl::test::fixtureBundle (f.name);
        EXPECT_TRUE (bundle.getChildFile ("Contents/x86_64-linux").getChildFile (juce::String (f.name) + ".so").existsAsFile());
        const auto description = rvl::test::describeFixture (f.name);
        EXPECT_EQ (description.name, f.name);
        EXPECT_EQ (description.pluginFormatName, "VST3");
        EXPECT_EQ (description.isInstrument, f.instrument);
        EXPECT_EQ (description.numInputChannels, f.inputs);
        EXPECT_EQ (description.numOutputChannels, f.outputs);
    }
}

// Built with hidden visibility and a version script: a fixture's module carries its own
// copy of the framework and offers the host nothing but the module entry points.
TEST (FixturePlugins, everyModuleExportsOnlyItsEntryPoints)
{
    if (! juce::File ("/usr/bin/nm").existsAsFile())
        GTEST_SKIP() << "nm missing";
    for (const auto& f : fixtures)
    {
        SCOPED_TRACE (f.name);
        const auto module = rvl::test::fixtureBundle (f.name).getChildFile ("Contents/x86_64-linux").getChildFile (juce::String (f.name) + ".so");
        juce::ChildProcess nm;
        // The options list the dynamic symbols that the module itself defines. Each output line
        // ends with the symbol's name, so the text after the last space is kept.
        ASSERT_TRUE (nm.start (juce::StringArray { "/usr/bin/nm", "-D", "--defined-only", module.getFullPathName() }));
        juce::StringArray exported;
        for (const auto& line : juce::StringArray::fromLines (nm.readAllProcessOutput()))
            if (line.isNotEmpty())
                exported.add (line.fromLastOccurrenceOf (" ", false, false));
        // Sorted because the comparison below depends on order, and its expected names are in
        // alphabetical order.
        exported.sort (false);
        EXPECT_EQ (exported, juce::StringArray ({ "GetPluginFactory", "ModuleEntry", "ModuleExit" }));
    }
}

TEST (FixturePlugins, gainFixtureHalvesItsInputAndKeepsItsStateAcrossInstances)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::String error;
    auto instance = create (rvl::test::describeFixture ("RvlGain"), error);
    ASSERT_NE (instance, nullptr) << error;
    instance->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    // One sample per channel at different positions: 0.8 must become 0.4 on the left and -0.4 must
    // become -0.2 on the right, which is the default gain of 0.5.
    buffer.setSample (0, 10, 0.8f);
    buffer.setSample (1, 20, -0.4f);
    juce::MidiBuffer midi;
    instance->processBlock (buffer, midi);
    EXPECT_NEAR (buffer.getSample (0, 10), 0.4f, 1.0e-6f);
    EXPECT_NEAR (buffer.getSample (1, 20), -0.2f, 1.0e-6f);

    instance->getParameters()[0]->setValueNotifyingHost (1.0f); // gain 2
    juce::MemoryBlock state;
    instance->getStateInformation (state);

    auto second = create (rvl::test::describeFixture ("RvlGain"), error);
    ASSERT_NE (second, nullptr) << error;
    second->setStateInformation (state.getData(), (int)state.getSize());
    // A new instance starts at gain 0.5, so reading 1.0 here shows that the value came from the
    // restored state.
    EXPECT_NEAR (second->getParameters()[0]->getValue(), 1.0f, 1.0e-6f);
}

TEST (FixturePlugins, throwingFixtureThrowsThroughTheHostWrapper)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::String error;
    auto instance = create (rvl::test::describeFixture ("RvlThrowing"), error);
    ASSERT_NE (instance, nullptr) << error;
    instance->prepareToPlay (48000.0, 256);
    juce::AudioBuffer<float> buffer (2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    // The exception has to cross JUCE's wrapper unchanged, because the host's fault handling can
    // be tested only if it arrives there.
    EXPECT_ANY_THROW (instance->processBlock (buffer, midi));
}

TEST (FixturePlugins, singletonFixtureRefusesASecondLiveInstance)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto description = rvl::test::describeFixture ("RvlSingleton");
    juce::String error;
    auto first = create (description, error);
    ASSERT_NE (first, nullptr) << error;
    // The refusal is an exception, not a null pointer with an error text. It depends on the first
    // instance being alive: after the reset the same call succeeds.
    EXPECT_ANY_THROW (create (description, error));
    first.reset();
    EXPECT_NE (create (description, error), nullptr) << error;
}
