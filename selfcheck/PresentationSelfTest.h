#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--presentation-selftest --report-dir FOLDER": how the interface reads rather than what it
    does. The type scale and the embedded face, fader texts and the shared taper, the meter's
    clip mark and peak number, the main window in both languages, themes and three sizes, its
    folds and the Live lock, the effects editor docked and in its own window, every settings
    page at two sizes, key capture, and a closing check that no text was cut off in any of
    the 121 pictures it writes into the folder. Writes "presentation-results.json"; returns 2
    for an unusable report folder, 0 when the results were written and every check passed,
    else 6. [message thread] */
int runPresentationSelfTest (const juce::StringArray& tokens);

/** A cut text's key: the text, "  (", the width it needed, " > ", the width it had and ")",
    the widths with at most six significant digits and no trailing zeros. */
juce::String cutTextKey (const juce::String& text, float needed, float available);
} // namespace rvl
