#pragma once

#include <juce_core/juce_core.h>

#include <functional>

namespace rvl
{
/** The voice effects suite's last section: the App Music checkboxes and the mixer layouts of
    a real main window (pictures beside the result file), Listen on an offline engine, and two
    captured applications with their routes. record takes each check as it is decided.
    Returns the route evidence of the two applications, or a void var when they could not be
    prepared. [message thread] */
juce::var checkMixerAndListen (const juce::File& work, const juce::File& pictures,
                               const std::function<void (const juce::String&, bool)>& record);

/** The names of the pictures checkMixerAndListen writes. */
juce::StringArray mixerPictureNames();
} // namespace rvl
