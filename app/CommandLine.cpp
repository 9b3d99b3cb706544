#include "app/CommandLine.h"

#include "app/SuiteTable.h"

namespace rvl
{
juce::StringArray tokeniseCommandLine (const juce::String& commandLine)
{
    juce::StringArray tokens;
    tokens.addTokens (commandLine, " \n\r\t", "\"");
    tokens.removeEmptyStrings (false);
    return tokens;
}

juce::String unquoteValue (const juce::String& value)
{
    auto text = value;
    if (text.startsWithChar ('"') || text.startsWithChar ('\''))
    {
        text = text.substring (1);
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

bool hasDashedToken (const juce::StringArray& tokens)
{
    for (const auto& token : tokens)
        if (token.startsWith ("--"))
            return true;
    return false;
}

bool runsBesideRunningInstance (const juce::String& rawCommandLine)
{
    for (const auto& row : getSuiteTable())
        if (rawCommandLine.contains (row.switchName))
            return true;
    if (rawCommandLine.contains ("--render-previews"))
        return true;

    if (! rawCommandLine.contains ("--diagnostic-session"))
        return false;
    for (const auto* smoke : { "--dsp-smoke", "--ui-configuration-smoke", "--automatic-configuration-smoke", "--controls-smoke",
                               "--stability-run", "--latency-bench", "--configuration-smoke" })
        if (rawCommandLine.contains (smoke))
            return true;
    return false;
}
} // namespace rvl
