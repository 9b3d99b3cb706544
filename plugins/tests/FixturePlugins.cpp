#include "plugins/tests/FixturePlugins.h"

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
    return found.isEmpty() ? juce::PluginDescription {} : *found.getFirst();
}

juce::PluginDescription describeMissingModule (const juce::File& where)
{
    auto description = describeFixture ("RvlGain");
    description.name = "RvlGone";
    description.fileOrIdentifier = where.getChildFile ("RvlGone.vst3").getFullPathName();
    return description;
}
} // namespace rvl::test
