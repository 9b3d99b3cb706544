/*
 * Writes manifests of different shapes into a fresh bundle folder and checks which class IDs
 * readModuleInfoClassIds finds. The well-formed ones must yield one entry, found under the hash of
 * cid. A manifest with one broken spot must yield nothing, although its first class is intact.
 */
#include "plugins/ScannerClassIds.h"
#include "plugins/tests/ScannerTestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace
{
using rvl::test::ScratchFolder;

const std::string cid = "B9F9ADE1CD9C4B6DA57E61E3123535FD";

/** A manifest as plug-in makers' tools write it: JSON5 with trailing commas. */
std::string manifest (const std::string& classesTail = {})
{
    // classesTail lands after the comma that closes the first class and before the closing
    // bracket, so a case adds its text as a further element of "Classes".
    return "{\n  \"Name\": \"Gain\",\n  \"Factory Info\": {\n    \"Flags\": { \"Unicode\": true, },\n  },\n"
           "  \"Classes\": [\n    {\n      \"CID\": \""
           + cid + "\",\n      \"Category\": \"Audio Module Class\",\n      \"Name\": \"Gain\",\n    },\n" + classesTail + "  ],\n}\n";
}

TEST (ScannerClassIds, aManifestWithTrailingCommasIsReadAndAHostileOneReadsAsNone)
{
    struct Case
    {
        const char* name;
        std::string bytes;
        bool read;
    };
    // 18446744073709551617 is 2^64 + 1. The bytes C0 A2 are a two-byte form of the quote 0x22,
    // which UTF-8 forbids; a lenient decoder would end the string there.
    const Case cases[] = {
        { "as the makers' tools write it", manifest(), true },
        { "strict JSON", "{\"Classes\":[{\"CID\":\"" + cid + "\",\"Category\":\"Audio Module Class\"}]}", true },
        { "100,000 open brackets in a class", manifest (std::string (100000, '[')), false },
        { "a number too large for 64 bits", manifest ("    { \"Version\": 18446744073709551617 },\n"), false },
        { "an overlong quote", manifest ("    { \"Name\": \"x\xc0\xa2 },\n"), false },
        { "a lone surrogate escape", manifest ("    { \"Name\": \"\\udc00\" },\n"), false },
    };
    for (const auto& c : cases)
    {
        ScratchFolder scratch;
        const auto file = scratch.child ("Gain.vst3/Contents/Resources/moduleinfo.json");
        ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
        ASSERT_TRUE (file.replaceWithData (c.bytes.data(), c.bytes.size()));

        const auto classes = rvl::readModuleInfoClassIds (scratch.child ("Gain.vst3"));
        const auto hash = rvl::classHashOf (cid);
        // The hash is dereferenced below, so a missing one must end the test here.
        ASSERT_TRUE (hash.has_value());
        if (! c.read)
        {
            EXPECT_TRUE (classes.empty()) << c.name;
            continue;
        }
        ASSERT_EQ (classes.size(), 1u) << c.name;
        EXPECT_EQ (classes.at (*hash), juce::StringArray (cid)) << c.name;
    }
}
} // namespace
