#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** A text the engine wrote with the backend and facility names it keeps in files and
    comparisons, as a Linux user reads it: the Linux backend names, "JACK server" for the
    ASIO driver, "device panel" for its driver panel and "error <n>: <strerror>" for an
    HRESULT figure. Other texts pass as they are. */
juce::String shownOnLinux (const juce::String& text);
} // namespace rvl
