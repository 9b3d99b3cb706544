#pragma once

#include <juce_core/juce_core.h>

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
} // namespace rvl::test
