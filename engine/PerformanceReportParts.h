#pragma once

#include "engine/HeadphoneProtection.h"
#include "engine/RmsMeter.h"

#include <juce_core/juce_core.h>

namespace rvl
{
/** Adds {"peak", "rms", "clip"} under the name. [message thread] */
void describePeakReading (juce::DynamicObject& object, const juce::String& name, const RmsReading& reading);

/** The "headphoneProtection" object of the performance report. [message thread] */
juce::var describeHeadphoneProtection (const HeadphoneProtectionFigures& figures);
} // namespace rvl
