#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rvl
{
/** Places of the Voice Color pad and the EQ target curve in the Tone detail. */
using VoiceColorSlot = juce::Component;
using EqCurveSlot = juce::Component;
} // namespace rvl
