#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace rvl::platform
{
/** Bytes an unprivileged writer may still use on the volume that holds path (statvfs:
    available blocks times the fragment size); 0 when the volume cannot be queried.
    [any thread] */
std::int64_t bytesFreeOnVolume (const juce::File& path);
} // namespace rvl::platform
