/*
 * Composes the captions of controls and of device channels in English, turning zero-based indices
 * into the one-based numbers shown to the user.
 */
#include "ui/look/UiLabels.h"

namespace rvl
{
juce::String uiLabel (int id)
{
    // The position in this array is the id, so inserting or reordering entries changes the caption
    // of every id behind them.
    static const char* const labels[] = { "Microphone", "Music", "Headphones", "Mute microphone", "Unmute microphone",
                                          "Start audio", "Stop audio", "Settings", "Light theme", "Mic gain",
                                          "Voice you hear", "Open", "Save", "Refresh", "Check mic", "Finish check",
                                          "Reconnect audio", "Add", "Play", "Stop", "Loop", "Stop all sounds" };
    if (id < 0 || id >= (int)std::size (labels))
        return {};
    return labels[id];
}

juce::String inputChannelLabel (const juce::String& deviceName, const juce::StringArray& channelNames, int index)
{
    if (! juce::isPositiveAndBelow (index, channelNames.size()))
        return {};
    return deviceName + " - Input " + juce::String (index + 1) + ": " + channelNames[index];
}

juce::String outputChannelLabel (const juce::String& deviceName, const juce::StringArray& channelNames, int index)
{
    if (! juce::isPositiveAndBelow (index, channelNames.size()))
        return {};
    // With index 2 and four channels the text reads "Output 3-4" and joins both names; with three
    // channels it reads "Output 3" and has one name.
    const bool pair = index + 1 < channelNames.size();
    auto text = deviceName + " - Output " + juce::String (index + 1);
    if (pair)
        text << "-" << juce::String (index + 2);
    text << ": " << channelNames[index];
    if (pair)
        text << " / " << channelNames[index + 1];
    return text;
}
} // namespace rvl
