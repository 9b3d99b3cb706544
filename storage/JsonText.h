#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** The JSON text of a value as our reports and result files write it: the framework's layout
    (keys in insertion order, two-space indent, ", " between items on one line), CR LF line
    ends in the multi-line form, no line end after the last character, characters beyond
    ASCII as UTF-8 (no byte-order mark), and every double with at most 15 decimals. JUCE 7's writer ignores its decimal-places argument for doubles and
    writes up to 20 digits. A non-finite double, a void and an undefined value are null. */
juce::String toJsonText (const juce::var& value, bool allOnOneLine);

/** One double as toJsonText writes it: the shortest text that reads back as the same
    double, cut to 15 decimals, in fixed notation with at least one decimal ("1.0", "0.25",
    "-0.000001", "53.33333333333333"), scientific from 1e15 up ("9.007199254740992e+15");
    "null" when it is not finite. */
juce::String formatJsonNumber (double value);
} // namespace rvl
