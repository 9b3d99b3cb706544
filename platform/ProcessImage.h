#pragma once

#include <juce_core/juce_core.h>

namespace rvl::platform
{
/** The absolute path of the process's executable (/proc/PID/exe); empty when the process
    is gone or may not be read. Paths are case-sensitive and never changed in case. */
juce::String readExecutablePath (int pid);
} // namespace rvl::platform
