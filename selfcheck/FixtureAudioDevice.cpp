/*
 * Passes JUCE the type name "Fixture" and keeps the rate reported later.
 */
#include "selfcheck/FixtureAudioDevice.h"

namespace rvl
{
FixtureAudioDevice::FixtureAudioDevice (const juce::String& deviceName, double sampleRate)
    : juce::AudioIODevice (deviceName, "Fixture")
    , rate (sampleRate)
{
}
} // namespace rvl
