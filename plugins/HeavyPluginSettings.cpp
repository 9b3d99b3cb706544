#include "plugins/HeavyPluginSettings.h"

namespace rvl
{
int parseHeavyPluginMode (const juce::String& text)
{
    const auto word = text.trim().toLowerCase();
    if (word == "off")
        return 0;
    if (word == "all")
        return 2;
    return 1;
}

int parseHeavyPluginBlocks (const juce::String& text)
{
    auto rest = text.trim();
    const bool negative = rest.startsWithChar ('-');
    if (negative || rest.startsWithChar ('+'))
        rest = rest.substring (1);
    // Leading zeros carry no value; more than one significant digit is at least 10.
    const auto digits = rest.initialSectionContainingOnly ("0123456789").trimCharactersAtStart ("0");
    if (negative || digits.isEmpty())
        return 2;
    if (digits.length() > 1)
        return 3;
    return juce::jmin (digits.getIntValue(), 3);
}
} // namespace rvl
