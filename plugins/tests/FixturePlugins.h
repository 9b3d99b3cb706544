#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace rvl::test
{
/** The bundle folder "NAME.vst3" of a fixture plug-in built beside the tests. */
juce::File fixtureBundle (const juce::String& name);

/** The description of a fixture plug-in as JUCE's VST3 format reports it; fails the
    test when the bundle does not describe exactly one plug-in. [message thread] */
juce::PluginDescription describeFixture (const juce::String& name);

/** A description of a plug-in whose module is gone, for the missing-module paths. */
juce::PluginDescription describeMissingModule (const juce::File& where);
} // namespace rvl::test
