/*
 * Exercises the gate that a settings file passes before its XML is used. Each case writes a file
 * to a temporary folder, loads it through loadSettingsXml and compares the message, with an empty
 * one standing for success. A refused load must leave the caller's previous root in place, and no
 * load may alter the file. The second test finds the size limit to the byte.
 */
#include "storage/SettingsFile.h"
#include "storage/tests/TempFolder.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl;

TEST (SettingsFile, gateAcceptsOneRavelinthorpeElementOfSchemaOneOrTwo)
{
    struct Case
    {
        const char* name;
        juce::String text;
        const char* expected;
    };
    // A missing schema is accepted, but an empty one or "01" is refused: absence has a meaning,
    // while a value that is present must be written exactly. White space between the tags is
    // tolerated; other text and child elements are not.
    const Case cases[] = {
        { "schema 2", "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<Ravelinthorpe schema=\"2\" language=\"vi\"/>", "" },
        { "schema missing reads as 1", "<Ravelinthorpe micMuted=\"1\"/>", "" },
        { "name in other case", "<RAVELINTHORPE schema=\"1\"/>", "" },
        { "schema 3", "<Ravelinthorpe schema=\"3\"/>", "Unsupported Ravelinthorpe settings file." },
        { "schema empty", "<Ravelinthorpe schema=\"\"/>", "Unsupported Ravelinthorpe settings file." },
        { "schema 01", "<Ravelinthorpe schema=\"01\"/>", "Unsupported Ravelinthorpe settings file." },
        { "child element", "<Ravelinthorpe schema=\"1\"><x/></Ravelinthorpe>", "Unsupported Ravelinthorpe settings file." },
        { "text content", "<Ravelinthorpe schema=\"1\">text</Ravelinthorpe>", "Unsupported Ravelinthorpe settings file." },
        { "blank text content", "<Ravelinthorpe schema=\"1\">\r\n  </Ravelinthorpe>", "" },
        { "other root", "<Settings schema=\"1\"/>", "Unsupported Ravelinthorpe settings file." },
        { "doctype", "<!DOCTYPE x><Ravelinthorpe/>", "Unsupported XML markup" },
        { "not XML", "schema=1", "Unexpected text outside XML root" },
    };
    test::TempFolder temp;
    for (const auto& c : cases)
    {
        const auto file = temp.writeText ("Ravelinthorpe-settings.xml", c.text);
        // A recognisable stand-by element, so that a failed load which reset or replaced the
        // pointer is noticed.
        auto root = std::make_unique<juce::XmlElement> ("previous");
        const auto result = loadSettingsXml (file, root);
        EXPECT_EQ (result.getErrorMessage(), juce::String (c.expected)) << c.name;
        if (result.failed())
        {
            EXPECT_EQ (root->getTagName(), "previous") << c.name;
        }
        EXPECT_EQ (file.loadFileAsString(), c.text) << c.name << ": the gate never changes the file";
    }
}

TEST (SettingsFile, limitIs128KiB)
{
    test::TempFolder temp;
    const juce::String head = "<Ravelinthorpe schema=\"2\" pad=\"";
    const juce::String tail = "\"/>";
    // Head and tail take 31 and 3 characters, which leaves 131072 - 34 = 131038 for the padding.
    // All of it is ASCII, so characters and bytes agree.
    const auto padding = (int)settingsFileLimit - head.length() - tail.length();
    const auto file = temp.child ("Ravelinthorpe-settings.xml");

    file.replaceWithText (head + juce::String::repeatedString ("x", padding) + tail);
    // Confirms the size on disk first; otherwise a wrong padding sum could make the load pass
    // without touching the limit.
    ASSERT_EQ (file.getSize(), 131072);
    std::unique_ptr<juce::XmlElement> root;
    EXPECT_TRUE (loadSettingsXml (file, root).wasOk());

    // One more character of padding keeps the XML well formed, so size is the sole ground for
    // refusal.
    file.replaceWithText (head + juce::String::repeatedString ("x", padding + 1) + tail);
    ASSERT_EQ (file.getSize(), 131073);
    EXPECT_EQ (loadSettingsXml (file, root).getErrorMessage(), "Missing, empty or oversized state file");
}
} // namespace
