/*
 * Supplies the tests with descriptions and saved states of the fixture plug-ins, by scanning their
 * bundles through JUCE's VST3 format. The helpers return values, so they report trouble with
 * EXPECT and still hand back something, possibly an empty description or state.
 */
#include "plugins/tests/FixturePlugins.h"

#include "plugins/VstHost.h"
#include "plugins/VstHostNode.h"

#include <gtest/gtest.h>

namespace rvl::test
{
juce::File fixtureBundle (const juce::String& name)
{
    return juce::File (RVL_FIXTURE_PLUGIN_DIR).getChildFile (name + ".vst3");
}

juce::PluginDescription describeFixture (const juce::String& name)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, fixtureBundle (name).getFullPathName());
    EXPECT_EQ (found.size(), 1) << "fixture " << name << " at " << fixtureBundle (name).getFullPathName();
    if (const auto* first = found.getFirst())
        return *first;
    return {};
}

// Starts from a real description and replaces only name and path, so that nothing but the module
// itself is missing.
juce::PluginDescription describeMissingModule (const juce::File& where)
{
    auto description = describeFixture ("RvlGain");
    description.name = "RvlGone";
    description.fileOrIdentifier = where.getChildFile ("RvlGone.vst3").getFullPathName();
    return description;
}

// Creates the plug-in and saves it with parameter 0 at 1.0, but never restores that state, since
// restoring is what ends the process.
juce::MemoryBlock crashOnRestoreState (const juce::File& bundle)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> found;
    format.findAllTypesForFile (found, bundle.getFullPathName());
    juce::MemoryBlock state;
    juce::String error;
    if (found.size() == 1)
        if (auto instance = format.createInstanceFromDescription (*found[0], 48000.0, 256, error))
        {
            instance->getParameters()[0]->setValueNotifyingHost (1.0f);
            instance->getStateInformation (state);
        }
    EXPECT_FALSE (state.isEmpty()) << bundle.getFullPathName() << " " << error;
    return state;
}

juce::String crashingStreamChainText()
{
    const auto folder = juce::File::createTempFile ("rvl-crash-chain");
    juce::String text;
    {
        // The inner scope destroys the host before its folder is deleted.
        VstHost host (folder.getFullPathName());
        EXPECT_TRUE (host.addEffect (streamChain, describeFixture ("RvlGain"), {}).wasOk());
        EXPECT_TRUE (host.addEffect (streamChain, describeFixture ("RvlCrash"), {}).wasOk());
        // Index 1 is the crash fixture, added after the gain; its parameter must be set before the
        // chain is serialised.
        host.getChainNodes (streamChain)[1]->instance->getParameters()[0]->setValueNotifyingHost (1.0f);
        EXPECT_TRUE (host.serialiseChain (streamChain, text).wasOk());
    }
    folder.deleteRecursively();
    return text;
}
} // namespace rvl::test
