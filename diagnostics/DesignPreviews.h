#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--render-previews DIR": writes the seven design-preview PNG files into DIR and returns
    the exit code: 0 all written, 2 no folder given, 3 folder not created, 4 an image not
    written (the others are still attempted). `arguments` are the tokens after the switch.
    [message thread] */
int renderDesignPreviews (const juce::StringArray& arguments);
} // namespace rvl
