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

/** The saved state of the crash fixture's bundle (or of a copy of it) set to kill the
    process that restores it; taking it restores nothing. [message thread] */
juce::MemoryBlock crashOnRestoreState (const juce::File& bundle);

/** A Stream chain text as a project holds it: the gain fixture, then the crash fixture
    with that state. [message thread] */
juce::String crashingStreamChainText();
} // namespace rvl::test
