/*
 * Cuts a command line into tokens and answers the start-up's questions about them. The raw bytes
 * or arguments are checked for strict UTF-8 first, and fromText then splits the text once. The
 * lookups compare whole tokens and take values by position, so they depend on quotes still being
 * attached and on empty tokens being gone.
 */
#include "app/CommandLine.h"

#include "app/SuiteTable.h"
#include "storage/NumberText.h"
#include "storage/StateFile.h"

#include <cmath>
#include <cstring>
#include <limits>

namespace rvl
{
juce::StringArray tokeniseCommandLine (const juce::String& commandLine)
{
    juce::StringArray tokens;
    tokens.addTokens (commandLine, " \n\r\t", "\"");
    // Runs of blanks leave empty tokens, which would shift the positional values. A quoted empty
    // value survives, since its two quote characters are still there.
    tokens.removeEmptyStrings (false);
    return tokens;
}

CommandLine CommandLine::fromText (const juce::String& text)
{
    return { text, tokeniseCommandLine (text) };
}

std::optional<juce::String> decodeCommandLineText (const void* data, size_t numBytes)
{
    // An empty line is valid text, not a failure, and data may be null here.
    if (numBytes == 0)
        return juce::String();
    // The framework's decoder trusts its input and reads past a sequence that is cut off.
    if (numBytes > (size_t)std::numeric_limits<int>::max() || std::memchr (data, 0, numBytes) != nullptr || ! isStrictUtf8 (data, numBytes))
        return std::nullopt;
    // The limit above keeps this cast from overflowing.
    return juce::String::fromUTF8 (static_cast<const char*> (data), (int)numBytes);
}

int findArgumentNotUtf8 (int argc, const char* const* argv) noexcept
{
    // Starts at 1 to skip the program name, which leaves 0 free to mean that none was found.
    for (int i = 1; i < argc; ++i)
        if (argv[i] != nullptr && ! isStrictUtf8 (argv[i], std::strlen (argv[i])))
            return i;
    return 0;
}

juce::String unquoteValue (const juce::String& value)
{
    auto text = value;
    if (text.startsWithChar ('"') || text.startsWithChar ('\''))
    {
        text = text.substring (1);
        // The closing quote need not match the opening one. A lone quote is already empty here and
        // gives an empty value.
        if (text.endsWithChar ('"') || text.endsWithChar ('\''))
            text = text.dropLastCharacters (1);
    }
    return text;
}

juce::String getOptionValue (const juce::StringArray& tokens, const juce::String& name)
{
    const int index = tokens.indexOf (name, false);
    if (index < 0 || index + 1 >= tokens.size())
        return {};
    return unquoteValue (tokens[index + 1]);
}

juce::StringArray tokensAfter (const juce::StringArray& tokens, const juce::String& name)
{
    juce::StringArray after;
    const int index = tokens.indexOf (name, false);
    if (index >= 0)
        for (int i = index + 1; i < tokens.size(); ++i)
            after.add (tokens[i]);
    return after;
}

double readNumberValue (const juce::String& value)
{
    // One walk over the characters: a value of a hand-off can be long.
    const auto begin = value.getCharPointer().findEndOfWhitespace();
    auto p = begin;
    const auto skipDigits = [] (juce::CharPointer_UTF8& q)
    {
        while (juce::CharacterFunctions::isDigit (*q))
            ++q;
    };
    if (*p == '-' || *p == '+')
        ++p;
    skipDigits (p);
    if (*p == '.')
        skipDigits (++p);
    if (*p == 'e' || *p == 'E')
    {
        // Walks a copy, so an e without digits is left out: "1.5e+" is read as 1.5, and "48000Hz"
        // as 48000.
        auto exponent = p + 1;
        if (*exponent == '-' || *exponent == '+')
            ++exponent;
        if (juce::CharacterFunctions::isDigit (*exponent))
        {
            skipDigits (exponent);
            p = exponent;
        }
    }
    const auto number = parseNumberText (juce::String (begin, p));
    // No number and an infinite one both become 0, so callers never see infinity or NaN.
    return number.has_value() && std::isfinite (*number) ? *number : 0.0;
}

bool hasDashedToken (const juce::StringArray& tokens)
{
    for (const auto& token : tokens)
        if (token.startsWith ("--"))
            return true;
    return false;
}

bool runsBesideRunningInstance (const CommandLine& commandLine)
{
    if (findSuiteRow (commandLine.tokens) != nullptr || commandLine.has ("--render-previews"))
        return true;

    // The runs below count only together with this switch: "--dsp-smoke" alone returns false.
    if (! commandLine.has ("--diagnostic-session"))
        return false;
    for (const auto* smoke : { "--dsp-smoke", "--ui-configuration-smoke", "--automatic-configuration-smoke", "--controls-smoke",
                               "--stability-run", "--latency-bench", "--configuration-smoke" })
        if (commandLine.has (smoke))
            return true;
    return false;
}

} // namespace rvl
