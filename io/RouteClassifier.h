#pragma once

#include "io/RouteSnapshot.h"

#include <cstdint>

namespace rvl::io
{
/** The device the mixer plays on. A device that plays through the sound server (the ALSA
    "default" or "pulse" PCM) has a playback stream of this program, whose sink is the
    answer; any other device is known only by its name. */
struct MixerOutput
{
    juce::String name; // lower-cased
    juce::String endpointId; // the sink, when the mixer's own stream shows it
    bool onSeveral = false; // the mixer's streams play on more than one sink
};

/** The mixer's output in the snapshot, for an output device of that (lower-cased) name.
    ALSA re-creates the device's stream after every xrun, so for a moment it may be missing:
    then the sink it was last seen on (lastSeen, for the same device) holds while it exists. */
MixerOutput findMixerOutput (const RouteSnapshot& snapshot, const juce::String& outputName, const MixerOutput* lastSeen = nullptr);

/** A route class with the reason a class 1 was given. */
struct RouteVerdict
{
    int routeClass = platform::routeUnavailable;
    int doubt = platform::doubtNone;
};

/** Which class holds for the captured process tree against the mixer's output; an
    incomplete snapshot never gives class 3. */
RouteVerdict judgeMusicRoute (const RouteSnapshot& snapshot, std::uint32_t capturedPid, const MixerOutput& output, bool asio);

/** The class alone, for an output found by its (lower-cased) name. */
int classifyMusicRoute (const RouteSnapshot& snapshot, std::uint32_t capturedPid, const juce::String& outputName, bool asio);

/** A 64-bit hash of everything the classification of this tree depends on. */
std::uint64_t computeRouteFingerprint (const RouteSnapshot& snapshot, std::uint32_t capturedPid);

juce::String routeClassText (int routeClass);

/** The route diagnostic: the class, the ASIO note, the endpoints the tree plays on. */
juce::String describeMusicRoute (const RouteSnapshot& snapshot, std::uint32_t capturedPid, int routeClass, bool asio);
} // namespace rvl::io
