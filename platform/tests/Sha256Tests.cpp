/*
 * Feeds byte strings to the incremental Sha256 in chunks and compares the hex digests with fixed
 * values and with JUCE's own SHA-256. Data and chunk sizes are chosen so that chunk borders fall
 * both on and inside the hash's 64-byte blocks. The last test holds a hash object to a single use:
 * once finished, it takes no more input and gives no second digest.
 */
#include "platform/Sha256.h"

#include <gtest/gtest.h>
#include <juce_cryptography/juce_cryptography.h>

#include <cstring>
#include <random>

namespace
{
// Failures come back as words that can never equal a 64-digit digest, so the caller's comparison
// reports them. The chunk must be above zero or the loop would not advance; empty data skips
// update altogether.
juce::String digestOf (const std::vector<std::uint8_t>& data, size_t chunk)
{
    rvl::platform::Sha256 hash;
    for (size_t i = 0; i < data.size(); i += chunk)
        if (! hash.update (data.data() + i, std::min (chunk, data.size() - i)))
            return "update failed";
    const auto digest = hash.finish();
    return digest.has_value() ? juce::String::toHexString (digest->data(), 32, 0) : juce::String ("finish failed");
}
} // namespace

TEST (Sha256, knownDigests)
{
    struct Case
    {
        const char* text;
        const char* digest;
    };
    constexpr Case cases[] = {
        { "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855" },
        { "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad" },
        { "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1" },
    };
    for (const auto& c : cases)
    {
        const std::vector<std::uint8_t> data (c.text, c.text + std::strlen (c.text));
        EXPECT_EQ (digestOf (data, 7), c.digest) << c.text;
    }
}

TEST (Sha256, agreesWithTheFrameworkHashOnEveryLengthAroundABlockAndInAnyChunking)
{
    std::mt19937 random (42);
    // SHA-256 padding takes at least 9 bytes, so 55 bytes still fit one 64-byte block while 56
    // spill into a second; 119 and 120 are the same border one block later.
    for (const size_t length : { 1u, 55u, 56u, 63u, 64u, 65u, 119u, 120u, 128u, 1000u, 65536u, 200003u })
    {
        std::vector<std::uint8_t> data (length);
        for (auto& b : data)
            b = (std::uint8_t)random();
        const auto expected = juce::SHA256 (data.data(), data.size()).toHexString();
        for (const size_t chunk : { 1u, 13u, 64u, 65536u })
            EXPECT_EQ (digestOf (data, chunk), expected) << length << "/" << chunk;
    }
}

TEST (Sha256, aFinishedHashRefusesMoreInput)
{
    rvl::platform::Sha256 hash;
    ASSERT_TRUE (hash.finish().has_value());
    EXPECT_FALSE (hash.update ("x", 1));
    EXPECT_FALSE (hash.finish().has_value());
}
