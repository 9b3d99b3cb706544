#pragma once

#include <juce_core/juce_core.h>

#include <algorithm>
#include <string>

namespace rvl::test
{
/** The keys of a JSON object in their written order; empty for anything else. */
inline juce::StringArray keysOf (const juce::var& object)
{
    juce::StringArray keys;
    if (auto* o = object.getDynamicObject())
        for (const auto& p : o->getProperties())
            keys.add (p.name.toString());
    return keys;
}

/** The most digits after a decimal point in any number of a JSON text (strings skipped). */
inline int mostJsonDecimals (const juce::String& json)
{
    const std::string text (json.toRawUTF8());
    const auto isDigit = [] (char c)
    {
        return c >= '0' && c <= '9';
    };
    int most = 0;
    bool inString = false;
    for (size_t i = 0; i < text.size(); ++i)
    {
        const char c = text[i];
        if (inString)
        {
            if (c == '\\')
                ++i;
            else if (c == '"')
                inString = false;
        }
        else if (c == '"')
        {
            inString = true;
        }
        else if (c == '.' && i > 0 && isDigit (text[i - 1]))
        {
            int digits = 0;
            while (i + 1 < text.size() && isDigit (text[i + 1]))
                ++digits, ++i;
            most = std::max (most, digits);
        }
    }
    return most;
}
} // namespace rvl::test
