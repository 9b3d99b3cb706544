#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "RVL_HEAVY_PLUGIN_THREAD": "off" 0, "all" 2, anything else 1 (auto); blanks and
    letter case are ignored. */
int parseHeavyPluginMode (const juce::String& text);

/** "RVL_HEAVY_PLUGIN_BLOCKS": the leading decimal digits; 0 or less (or no digits) gives
    2, 4 or more gives 3. */
int parseHeavyPluginBlocks (const juce::String& text);
} // namespace rvl
