#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** The English caption of a main-window control by id (0 to 21); empty for any other id. */
juce::String uiLabel (int id);

/** A device chooser's text for one input channel: "DEVICE - Input N: NAME"; empty when index
    is outside the list. */
juce::String inputChannelLabel (const juce::String& deviceName, const juce::StringArray& channelNames, int index);

/** A device chooser's text for the output pair starting at index: "DEVICE - Output N-M: A / B",
    or a single channel when index is the last one; empty when index is outside the list. */
juce::String outputChannelLabel (const juce::String& deviceName, const juce::StringArray& channelNames, int index);
} // namespace rvl
