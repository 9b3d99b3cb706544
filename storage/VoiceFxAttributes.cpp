/*
 * Stores the extended words of a voice-effect block as XML attributes and reads them back. One
 * table ties each group's attribute to a run of words; writing, reading and the name checks all
 * use it, so they stay in step. Version, colour and noise have attributes of their own outside the
 * table.
 */
#include "storage/VoiceFxAttributes.h"
#include "storage/PresetXmlIds.h"
#include "storage/TextTests.h"

#include <array>

namespace rvl
{
namespace
{
// A run of numWords words starting at firstWord, written as one attribute. The first word also
// tells whether the group is set: zero means it is not.
struct Group
{
    const char* attribute;
    size_t firstWord;
    size_t numWords;
};

// In the order they are written and read.
constexpr std::array<Group, 8> groups { {
    { presetxml::voiceEq, VoiceFxParameters::voiceEq, 7 },
    { presetxml::voiceComp, VoiceFxParameters::voiceComp, 2 },
    { presetxml::voiceDeEss, VoiceFxParameters::voiceDeEss, 1 },
    { presetxml::voiceDenoise, VoiceFxParameters::voiceDenoise, 4 },
    { presetxml::voiceWarmth, VoiceFxParameters::voiceWarmth, 1 },
    { presetxml::voiceAir, VoiceFxParameters::voiceAir, 1 },
    { presetxml::voiceReverb, VoiceFxParameters::voiceReverb, 2 },
    { presetxml::voiceDelay, VoiceFxParameters::voiceDelay, 2 },
} };

juce::StringArray allAttributeNames()
{
    juce::StringArray names { presetxml::voiceFxVersion, presetxml::voiceColor, presetxml::voiceNoise };
    for (const auto& g : groups)
        names.add (g.attribute);
    return names;
}

bool parseWordAttribute (const juce::XmlElement& element, const char* name, std::uint64_t& word)
{
    return element.hasAttribute (name) && parseHexU64 (element.getStringAttribute (name), word);
}
} // namespace

// Only these words decide. Others in the range, such as 15 or 24, don't count as a group on their
// own.
bool hasExtendedVoiceFxGroup (const VoiceFxParameters& block) noexcept
{
    for (auto w : { 5, 6, 7, 14, 16, 17, 21, 22, 23, 25 })
        if (block.words[(size_t)w] != 0)
            return true;
    return false;
}

void writeVoiceFxAttributes (juce::XmlElement& element, const VoiceFxParameters& block)
{
    // An element left bare here would fail readVoiceFxAttributes, which requires a version.
    if (! hasExtendedVoiceFxGroup (block))
        return;

    element.setAttribute (presetxml::voiceFxVersion, juce::String (block.voiceFxVersion()));
    element.setAttribute (presetxml::voiceColor, toHexWord (block.words[VoiceFxParameters::voiceColor]));
    element.setAttribute (presetxml::voiceNoise, toHexWord (block.words[VoiceFxParameters::voiceNoise]));
    for (const auto& g : groups)
    {
        // An unset group is left out altogether; the reader refuses one whose first word is zero.
        if (block.words[g.firstWord] == 0)
            continue;
        juce::StringArray parts;
        for (size_t i = 0; i < g.numWords; ++i)
            parts.add (toHexWord (block.words[g.firstWord + i]));
        element.setAttribute (g.attribute, parts.joinIntoString ("-"));
    }
}

bool readVoiceFxAttributes (const juce::XmlElement& element, VoiceFxParameters& block)
{
    // Parsing fills a copy, so a failure halfway leaves the caller's block unchanged. Groups
    // without an attribute keep the words the caller passed in.
    auto candidate = block;
    const auto version = element.getStringAttribute (presetxml::voiceFxVersion);
    bool versionKnown = false;
    // Compared as text, so "01" or "3 " is refused although it would parse as a number.
    for (int v = 1; v <= 12; ++v)
        versionKnown = versionKnown || version == juce::String (v);
    if (! versionKnown)
        return false;

    for (const auto& g : groups)
    {
        if (! element.hasAttribute (g.attribute))
            continue;
        // Split by hand: StringArray::fromTokens would merge empty parts away.
        const auto text = element.getStringAttribute (g.attribute);
        juce::StringArray parts;
        int start = 0;
        // Empty parts are kept: "A--B" gives "A", "" and "B", three parts, so a two-word group
        // refuses it. Text without a dash gives one part.
        for (;;)
        {
            const auto dash = text.indexOfChar (start, '-');
            parts.add (text.substring (start, dash < 0 ? text.length() : dash));
            if (dash < 0)
                break;
            start = dash + 1;
        }
        if ((size_t)parts.size() != g.numWords)
            return false;
        for (size_t i = 0; i < g.numWords; ++i)
            if (! parseHexU64 (parts[(int)i], candidate.words[g.firstWord + i]))
                return false;
        if (candidate.words[g.firstWord] == 0)
            return false;
    }

    if (! parseWordAttribute (element, presetxml::voiceColor, candidate.words[VoiceFxParameters::voiceColor])
        || ! parseWordAttribute (element, presetxml::voiceNoise, candidate.words[VoiceFxParameters::voiceNoise]))
        return false;

    if (! hasExtendedVoiceFxGroup (candidate) || ! candidate.isCanonical())
        return false;
    // The version must be the one the block itself yields: if the words make it 4, an attribute of
    // "5" is refused.
    if (version != juce::String (candidate.voiceFxVersion()))
        return false;

    block = candidate;
    return true;
}

bool hasVoiceFxAttributes (const juce::XmlElement& element)
{
    for (const auto& name : allAttributeNames())
        if (element.hasAttribute (name))
            return true;
    return false;
}

// Group attributes may be absent, since unset groups aren't written. Names are compared with case,
// so a known name in other capitals counts as foreign and fails the test.
bool hasExactVoiceFxAttributeSet (const juce::XmlElement& element, const juce::StringArray& requiredNames)
{
    for (const auto& name : requiredNames)
        if (! element.hasAttribute (name))
            return false;
    for (auto name : { presetxml::voiceFxVersion, presetxml::voiceColor, presetxml::voiceNoise })
        if (! element.hasAttribute (name))
            return false;

    const auto optional = allAttributeNames();
    for (int i = 0; i < element.getNumAttributes(); ++i)
    {
        const auto name = element.getAttributeName (i);
        if (! requiredNames.contains (name, false) && ! optional.contains (name, false))
            return false;
    }
    return true;
}
} // namespace rvl
