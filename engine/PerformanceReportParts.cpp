/*
 * Turns meter readings and headphone-protection figures into the nested JUCE objects of the
 * performance report, one attached to a parent the caller supplies and one returned as a var for
 * the caller to place.
 */
#include "engine/PerformanceReportParts.h"

#include "engine/PerformanceHistogram.h"

namespace rvl
{
void describePeakReading (juce::DynamicObject& object, const juce::String& name, const RmsReading& reading)
{
    // A DynamicObject is reference counted, so the bare pointer is owned once the var below wraps
    // it.
    auto* level = new juce::DynamicObject();
    level->setProperty ("peak", (double)reading.peak);
    level->setProperty ("rms", (double)reading.rms);
    level->setProperty ("clip", reading.clip);
    object.setProperty (name, juce::var (level));
}

juce::var describeHeadphoneProtection (const HeadphoneProtectionFigures& f)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("enabled", f.enabled);
    o->setProperty ("stagePeak", (double)f.stagePeak);
    o->setProperty ("sumPeak", (double)f.sumPeak);
    o->setProperty ("outputPeak", (double)f.outputPeak);
    // Reported as positive decibels: a gain of 0.5 gives about 6.02, and 0 gives 240 instead of
    // infinity.
    o->setProperty ("reductionDb", gainReductionDb ((double)f.effectiveGain));
    o->setProperty ("overloadFrames", (juce::int64)f.overloadFrames);
    o->setProperty ("legacyWouldClipFrames", (juce::int64)f.legacyWouldClipFrames);
    o->setProperty ("hardClipFrames", (juce::int64)f.hardClipFrames);
    o->setProperty ("hardClippedChannelSamples", (juce::int64)f.hardClippedChannelSamples);
    o->setProperty ("counterSemantics", "Legacy clipping contribution during mode fade included; frames and per-channel samples counted once per time index");
    o->setProperty ("algorithmicDelaySamples", 0);
    return juce::var (o);
}
} // namespace rvl
