#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace rvl
{
/** Splits a command line at blanks, newlines, carriage returns and tabs; a double-quoted
    string stays one token, quotes included. */
juce::StringArray tokeniseCommandLine (const juce::String& commandLine);

/** A command line as every step after the door reads it: UTF-8 text, split once. The door
    is the process's own arguments (checked in the entry) and a later start's hand-off
    (checked by decodeCommandLineText); nothing after it looks at the raw text again. */
struct CommandLine
{
    juce::String text; // the line as a running instance is handed it
    juce::StringArray tokens;

    /** Splits text that was made from checked bytes. */
    static CommandLine fromText (const juce::String& text);

    /** Whether name is one of the tokens: a whole token, exactly, case-sensitively. */
    bool has (const juce::String& name) const { return tokens.contains (name, false); }
};

/** Bytes from outside the process as text: nothing unless they are strict UTF-8 without
    NUL. [any thread] */
std::optional<juce::String> decodeCommandLineText (const void* data, size_t numBytes);

/** The number (1-based) of the first of the process's arguments that is not strict UTF-8
    text, 0 when every one is. Read before the framework makes a string of any of them. */
int findArgumentNotUtf8 (int argc, const char* const* argv) noexcept;

/** One enclosing pair of quotes removed: a leading double or single quote is dropped, and
    a trailing one when present. */
juce::String unquoteValue (const juce::String& value);

/** The token after the first token equal to name, unquoted; empty when name is absent or
    last. The value is not checked to be something other than another switch. */
juce::String getOptionValue (const juce::StringArray& tokens, const juce::String& name);

/** The tokens that follow the first token equal to name (none when it is absent). */
juce::StringArray tokensAfter (const juce::StringArray& tokens, const juce::String& name);

/** The decimal number a value begins with (after blanks: a sign, digits, a fraction, an
    exponent; what follows is ignored), as the framework's reader takes one, but 0 when there
    is none or it is beyond the double range: the framework's reader overflows on exponents
    such as "8e8000080000". */
double readNumberValue (const juce::String& value);

/** Whether any token begins with "--". */
bool hasDashedToken (const juce::StringArray& tokens);

/** Whether the start may run beside a running instance: one of its tokens is a suite or
    scanner switch or "--render-previews", or a diagnostic run's switch together with
    "--diagnostic-session". Only whole tokens count, so a path that merely contains a
    switch's name exempts nothing. */
bool runsBesideRunningInstance (const CommandLine& commandLine);
} // namespace rvl
