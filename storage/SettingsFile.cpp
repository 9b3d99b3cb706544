/*
 * Loads the settings root element in two stages: a bounded read of the file into text, then
 * parseSettingsXml on that text, which can also be called without a file.
 */
#include "storage/SettingsFile.h"
#include "storage/StateFile.h"
#include "storage/StrictXml.h"
#include "storage/TextTests.h"

namespace rvl
{
juce::Result loadSettingsXml (const juce::File& settingsFile, std::unique_ptr<juce::XmlElement>& root)
{
    juce::String text;
    if (auto r = readStateFile (settingsFile, settingsFileLimit, text); r.failed())
        return r;
    return parseSettingsXml (text, root);
}

juce::Result parseSettingsXml (const juce::String& text, std::unique_ptr<juce::XmlElement>& root)
{
    std::unique_ptr<juce::XmlElement> parsed;
    if (auto r = parseStrictXml (text, (std::uint64_t)settingsFileLimit, parsed); r.failed())
        return r;

    const auto schema = parsed->getStringAttribute ("schema", "1");
    // The tag name is matched without regard to case, but the schema text must match exactly, so
    // "2.0" is refused.
    if (! parsed->getTagName().equalsIgnoreCase ("Ravelinthorpe") || ! hasNoChildElements (*parsed) || (schema != "1" && schema != "2"))
        return juce::Result::fail ("Unsupported Ravelinthorpe settings file.");

    root = std::move (parsed);
    return juce::Result::ok();
}
} // namespace rvl
