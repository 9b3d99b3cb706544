/*
 * Exercises the parts of the update check that need no network: reading and comparing version
 * numbers, judging links against a base address, reading a release description from JSON, and
 * storing the state of the check in a small XML file. The base address is process-wide, and link
 * checks and description parsing both depend on it. Tests that need a known base therefore run on
 * a fixture that sets it and puts the old one back.
 */
#include "ui/settings/UpdateCheck.h"

#include "tests/support/EngineTestSupport.h"

#include <gtest/gtest.h>

namespace rvl::update
{
namespace
{
const juce::String base = "https://updates.example.test/rvl/";

struct BaseUrl : ::testing::Test
{
    // Read when the fixture is constructed, which is before SetUp replaces the base, so TearDown
    // can put back what was there.
    juce::String previous = getUpdateBaseUrl();
    void SetUp() override { ASSERT_TRUE (setUpdateBaseUrl (base)); }
    void TearDown() override { setUpdateBaseUrl (previous); }
};

// Makes a description that is valid by itself, with a readable tag and a page link under the base.
// A test adds members and can then put the outcome down to them. The comma is written only when
// something follows, since a trailing one would not be JSON.
juce::String release (const juce::String& members)
{
    return "{ \"tag_name\": \"v1.2\", \"html_url\": \"" + base + "r/1.2\"" + (members.isEmpty() ? "" : ", " + members) + " }";
}
} // namespace

TEST (UpdateVersion, parsesTheThreeNumbersAndRefusesEverythingElse)
{
    struct Case
    {
        const char* text;
        bool valid;
        int major, minor, patch;
    };
    // A leading v of either case, surrounding blanks and a suffix after - or + are accepted, and
    // absent numbers count as 0, so 2 reads as 2.0.0. An empty component, as in 1..2, refuses the
    // whole text. Six digits in a component pass here and seven do not: 000001 is 1, while 1234567
    // is refused.
    const Case cases[] = {
        { "v1.10.0", true, 1, 10, 0 },
        { "2", true, 2, 0, 0 },
        { "1.2.3-beta", true, 1, 2, 3 },
        { "1.2.3+build", true, 1, 2, 3 },
        { "  V1.0  ", true, 1, 0, 0 },
        { "000001.2", true, 1, 2, 0 },
        { "", false },
        { "1.x", false },
        { "1.2.3.4", false },
        { "latest", false },
        { "1..2", false },
        { "1.2.", false },
        { "1234567", false },
        { "v 1.0", false },
        { ".1", false },
        { "vv1", false },
    };
    for (const auto& c : cases)
    {
        const auto v = parseVersion (c.text);
        EXPECT_EQ (v.valid, c.valid) << c.text;
        if (c.valid)
        {
            EXPECT_EQ (juce::String (v.major) + "." + juce::String (v.minor) + "." + juce::String (v.patch),
                       juce::String (c.major) + "." + juce::String (c.minor) + "." + juce::String (c.patch))
                << c.text;
        }
    }
}

TEST (UpdateVersion, aReleaseIsNewerAtItsFirstLargerComponent)
{
    struct Case
    {
        const char *release, *installed;
        int status;
    };
    // Status 3 means newer, 2 means equal or older. Components compare as numbers from the left:
    // 1.10.0 beats 1.9.9 because 10 > 9, though as text it would sort first, and 1.0.1 loses to
    // 2.0.0 at the first component whatever follows.
    const Case cases[] = {
        { "1.10.0", "1.9.9", 3 },
        { "2.0.0", "1.99.99", 3 },
        { "1.0.1", "1.0.0", 3 },
        { "1.0.1", "1.0.1", 2 },
        { "1.0.1", "2.0.0", 2 },
        { "1.0.0", "1.0.1", 2 },
    };
    for (const auto& c : cases)
    {
        ReleaseInfo info;
        info.version = c.release;
        info.pageUrl = "p";
        info.valid = true;
        const auto r = evaluateRelease (info, c.installed);
        EXPECT_EQ (r.status, c.status) << c.release << " against " << c.installed;
        EXPECT_EQ (r.version, c.release);
        EXPECT_TRUE (r.message.isEmpty());
    }
    const auto unreadable = evaluateRelease ({}, "1.0.1");
    EXPECT_EQ (unreadable.status, 4);
    EXPECT_EQ (unreadable.message, "The release information could not be read.");
}

TEST_F (BaseUrl, onlyHttpsLinksUnderTheBaseWithNoUnsafeCharacterAndUnder1024CharactersAreTrusted)
{
    // Pads the base to an exact total length, to test both sides of the limit: 1023 characters
    // pass and 1024 do not.
    const auto longTail = [] (int total)
    {
        return base + juce::String::repeatedString ("a", total - base.length());
    };
    struct Case
    {
        juce::String url;
        bool trusted;
    };
    // A link must start with the base exactly, final slash included. Without the slash, rvl.evil
    // would count as lying under rvl; and because case counts, HTTPS in capitals is refused too.
    const Case cases[] = {
        { base, true },
        { base + "Setup.exe", true },
        { "http://updates.example.test/rvl/", false },
        { "https://updates.example.test/rvl", false },
        { "https://updates.example.test/rvl.evil/x", false },
        { base + "a b", false },
        { base + "a\"b", false },
        { base + "a'b", false },
        { base + "a<b", false },
        { base + "a>b", false },
        { base + "a\\b", false },
        { base + "a\nb", false },
        { base + "a\rb", false },
        { base + "a\tb", false },
        { longTail (1023), true },
        { longTail (1024), false },
        { "HTTPS://updates.example.test/rvl/", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (isTrustedDownloadUrl (c.url), c.trusted) << c.url.substring (0, 80) << " (" << c.url.length() << ")";
}

TEST (UpdateBaseUrl, aBaseThatIsNotHttpsOrDoesNotEndInASlashIsRefusedAndTrustsNothingNew)
{
    const auto previous = getUpdateBaseUrl();
    for (const auto* refused : { "http://updates.example.test/", "https://updates.example.test", "https:///", "https://a b/", "ftp://x/" })
    {
        EXPECT_FALSE (setUpdateBaseUrl (refused)) << refused;
        EXPECT_EQ (getUpdateBaseUrl(), previous);
    }
    // With the default base, a link of a look-alike site is not under it.
    EXPECT_FALSE (isTrustedDownloadUrl (previous.dropLastCharacters (1) + ".evil.example/x"));
}

TEST_F (BaseUrl, theReleaseDescriptionIsRefusedWholeForADraftAPrereleaseABadTagOrAForeignPage)
{
    struct Case
    {
        const char* name;
        juce::String json;
        bool valid;
    };
    const Case cases[] = {
        { "plain release", release (""), true },
        { "draft", release ("\"draft\": true"), false },
        { "prerelease", release ("\"prerelease\": true"), false },
        { "draft false", release ("\"draft\": false, \"prerelease\": false"), true },
        { "bad tag", "{ \"tag_name\": \"latest\", \"html_url\": \"" + base + "r\" }", false },
        { "foreign page", "{ \"tag_name\": \"1.2\", \"html_url\": \"https://elsewhere.test/rvl/r\" }", false },
        { "not an object", "[1, 2]", false },
        { "not JSON", "{ \"tag_name\": ", false },
    };
    for (const auto& c : cases)
        EXPECT_EQ (parseReleaseJson (c.json).valid, c.valid) << c.name;

    // Values are normalised as they are read: the tag v1.2 becomes 1.2.0, and the CR LF pairs in
    // the notes become single LFs.
    const auto info = parseReleaseJson (release ("\"body\": \"one\\r\\ntwo\\r\\n\""));
    EXPECT_EQ (info.version, "1.2.0");
    EXPECT_EQ (info.pageUrl, base + "r/1.2");
    EXPECT_EQ (info.notes, "one\ntwo\n");
    // Long notes are cut, and the description is not refused for them: 5000 characters come back
    // as 4000.
    EXPECT_EQ (parseReleaseJson (release ("\"body\": \"" + juce::String::repeatedString ("x", 5000) + "\"")).notes.length(), 4000);
}

TEST_F (BaseUrl, aDescriptionThatIsNotStrictUtf8IsRefusedWholeAndAPairEscapeIsOneCharacter)
{
    // Inserts the body just after the opening brace, working on bytes in a std::string so that
    // malformed sequences reach the parser unchanged.
    const auto withBody = [] (const std::string& body)
    {
        return release ({}).toStdString().insert (1, "\"body\": \"" + body + "\", ");
    };
    struct Case
    {
        const char* name;
        std::string bytes;
    };
    // A lenient decoder would read C0 A2 as the quote character, 22 hex, and end the string early.
    // ED A0 80 would be U+D800, half of a surrogate pair, and F4 90 80 80 would be U+110000, one
    // past the last code point.
    const Case cases[] = {
        { "an overlong quote", withBody ("a\xc0\xa2") },
        { "an encoded surrogate", withBody ("\xed\xa0\x80") },
        { "a code point above U+10FFFF", withBody ("\xf4\x90\x80\x80") },
        { "a lone surrogate escape", withBody (R"(\ud800)") },
        { "a byte FF", withBody ("\xff") },
    };
    for (const auto& c : cases)
        EXPECT_FALSE (parseReleaseJson (c.bytes.data(), c.bytes.size()).valid) << c.name;

    // The first two escapes combine into one code point: in hex, 10000 + (3D << 10) + 200 = 1F600,
    // the four bytes expected below. The last escape stands alone and takes three bytes.
    const auto plain = withBody (R"(smile \ud83d\ude00 and \u1ea1)");
    const auto info = parseReleaseJson (plain.data(), plain.size());
    ASSERT_TRUE (info.valid);
    EXPECT_EQ (info.notes, juce::String::fromUTF8 ("smile \xf0\x9f\x98\x80 and \xe1\xba\xa1"));
}

TEST_F (BaseUrl, theFirstTrustedExeAssetIsTheInstallerAndLaterAssetsAreNotLookedAt)
{
    const auto assets = [] (const juce::String& list)
    {
        return parseReleaseJson (release ("\"assets\": [" + list + "]"));
    };
    const auto asset = [] (const juce::String& name, const juce::String& url)
    {
        return "{ \"name\": \"" + name + "\", \"browser_download_url\": \"" + url + "\" }";
    };

    // The first asset is no exe and is passed over, the second matches although its name is in
    // capitals, and the third would qualify too but comes later.
    auto info = assets (asset ("notes.txt", base + "notes.txt") + ", " + asset ("SETUP.EXE", base + "Setup-1.2.exe") + ", " + asset ("b.exe", base + "b.exe"));
    EXPECT_EQ (info.installerUrl, base + "Setup-1.2.exe");

    info = assets (asset ("Setup.exe", "https://elsewhere.test/Setup.exe"));
    EXPECT_TRUE (info.valid) << "an installer on another host leaves the description valid";
    EXPECT_TRUE (info.installerUrl.isEmpty());
}

TEST (UpdateState, theStateFileReadsItsThreeItemsAndFallsBackToTheDefaults)
{
    test::EngineFolder folder;
    const auto file = juce::File (folder.path()).getChildFile ("update-check.xml");
    auto state = readCheckState (file);
    EXPECT_TRUE (state.automatic);
    EXPECT_EQ (state.lastCheck, 0);
    EXPECT_TRUE (state.skipped.isEmpty());

    struct Case
    {
        const char* xml;
        bool automatic;
        std::int64_t lastCheck;
        const char* skipped;
    };
    // Items fall back one by one: in the second row yes counts as true despite the blanks, 12abc
    // gives 12, and latest is dropped because it is not a version. A negative time becomes 0.
    // Another root element discards the items, so automatic stays true there although the file
    // says 0.
    const Case cases[] = {
        { "<UpdateCheck version=\"1\" automatic=\"0\" lastCheck=\"1700000000000\" skipped=\"1.2.3\"/>", false, 1700000000000, "1.2.3" },
        { "<UpdateCheck automatic=\"  yes\" lastCheck=\"12abc\" skipped=\"latest\"/>", true, 12, "" },
        { "<UpdateCheck automatic=\"no\" lastCheck=\"-5\"/>", false, 0, "" },
        { "<Other automatic=\"0\" lastCheck=\"9\"/>", true, 0, "" },
        { "not xml", true, 0, "" },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (file.replaceWithText (c.xml));
        state = readCheckState (file);
        EXPECT_EQ (state.automatic, c.automatic) << c.xml;
        EXPECT_EQ (state.lastCheck, c.lastCheck) << c.xml;
        EXPECT_EQ (state.skipped, c.skipped) << c.xml;
    }

    // At the size limit the file is not read at all.
    const juce::String head = "<UpdateCheck automatic=\"0\" lastCheck=\"7\" pad=\"";
    const juce::String tail = "\"/>";
    // The padding brings the file to exactly 16,384 bytes, as each character here is one byte. The
    // file says automatic 0, so reading true shows that the default was used.
    ASSERT_TRUE (file.replaceWithText (head + juce::String::repeatedString ("x", 16384 - head.length() - tail.length()) + tail));
    ASSERT_EQ (file.getSize(), 16384);
    EXPECT_TRUE (readCheckState (file).automatic);
    ASSERT_TRUE (file.replaceWithText (head + juce::String::repeatedString ("x", 16383 - head.length() - tail.length()) + tail));
    EXPECT_FALSE (readCheckState (file).automatic) << "16,383 bytes are read";
}

TEST (UpdateState, aWrittenStateReadsBackWithItsAttributesInOrderAndItsFolderMade)
{
    test::EngineFolder folder;
    const auto file = juce::File (folder.path()).getChildFile ("a/b/update-check.xml");
    CheckState state;
    state.automatic = false;
    state.lastCheck = 1234567890123;
    EXPECT_TRUE (writeCheckState (state, file));
    // The closing slash directly after lastCheck shows that an empty skipped version is left out,
    // not written as an empty attribute.
    EXPECT_TRUE (file.loadFileAsString().contains ("<UpdateCheck version=\"1\" automatic=\"0\" lastCheck=\"1234567890123\"/>"));
    state.skipped = "2.0.0";
    EXPECT_TRUE (writeCheckState (state, file));
    const auto back = readCheckState (file);
    EXPECT_FALSE (back.automatic);
    EXPECT_EQ (back.lastCheck, 1234567890123);
    EXPECT_EQ (back.skipped, "2.0.0");
    EXPECT_TRUE (file.loadFileAsString().startsWith ("<?xml"));

    // A folder that cannot be made: a plain file stands where it should be.
    const auto blocked = juce::File (folder.path()).getChildFile ("plain");
    ASSERT_TRUE (blocked.replaceWithText ("x"));
    EXPECT_FALSE (writeCheckState (state, blocked.getChildFile ("update-check.xml")));
}
} // namespace rvl::update
