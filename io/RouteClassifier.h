#pragma once

#include "io/RouteSnapshot.h"

#include <cstdint>

namespace rvl::io
{
/** Which class holds for the captured process tree against the mixer's output (its name
    lower-cased); an incomplete snapshot never gives class 3. */
int classifyMusicRoute (const RouteSnapshot& snapshot, std::uint32_t capturedPid, const juce::String& outputName, bool asio);

/** A 64-bit hash of everything the classification of this tree depends on. */
std::uint64_t computeRouteFingerprint (const RouteSnapshot& snapshot, std::uint32_t capturedPid);

juce::String routeClassText (int routeClass);

/** The route diagnostic: the class, the ASIO note, the endpoints the tree plays on. */
juce::String describeMusicRoute (const RouteSnapshot& snapshot, std::uint32_t capturedPid, int routeClass, bool asio);
} // namespace rvl::io
