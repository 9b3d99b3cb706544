#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** Splits a command line at blanks, newlines, carriage returns and tabs; a double-quoted
    string stays one token, quotes included. */
juce::StringArray tokeniseCommandLine (const juce::String& commandLine);

/** One enclosing pair of quotes removed: a leading double or single quote is dropped, and
    a trailing one when present. */
juce::String unquoteValue (const juce::String& value);

/** The token after the first token equal to name, unquoted; empty when name is absent or
    last. The value is not checked to be something other than another switch. */
juce::String getOptionValue (const juce::StringArray& tokens, const juce::String& name);

/** The tokens that follow the first token equal to name (none when it is absent). */
juce::StringArray tokensAfter (const juce::StringArray& tokens, const juce::String& name);

/** Whether any token begins with "--". */
bool hasDashedToken (const juce::StringArray& tokens);

/** Whether the raw command line may run beside a running instance: it contains a suite
    or scanner switch or "--render-previews", or a diagnostic run's switch together with
    "--diagnostic-session". Substrings of the raw text count, case-sensitively. */
bool runsBesideRunningInstance (const juce::String& rawCommandLine);
} // namespace rvl
