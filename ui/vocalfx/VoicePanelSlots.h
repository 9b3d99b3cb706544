#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rvl
{
/** The place of the EQ target curve in the Tone detail. */
using EqCurveSlot = juce::Component;
} // namespace rvl
