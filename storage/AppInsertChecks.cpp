/*
 * Checks a bank of insert owners in three passes, from cheap to costly: entry count and
 * identities, then the summed chain size, then parsing each chain and testing the state of each
 * row. The first failure ends the check, so chains are parsed only when the bank's count and total
 * size are within their limits.
 */
#include "storage/AppInsertChecks.h"

#include "platform/LocalPathText.h"
#include "storage/ChainTextChecks.h"
#include "storage/ProjectVstChain.h"

namespace rvl
{
namespace
{
bool hasLineBreak (const juce::String& text)
{
    return text.containsChar ('\r') || text.containsChar ('\n');
}
} // namespace

bool isValidAppInsertIdentity (const juce::String& identity)
{
    return identity.isNotEmpty() && identity.length() <= 2048 && isLocalAbsolutePathText (identity, true);
}

bool isValidAppInsertName (const juce::String& name)
{
    return name.length() <= 128 && ! hasLineBreak (name);
}

bool isSameAppInsertIdentity (const juce::String& a, const juce::String& b)
{
    return a == b;
}

juce::Result validateAppInsertBank (const AppInsertOwnerBank& owners)
{
    if (owners.size() > 32)
        return juce::Result::fail ("Maximum 32 remembered app insert owners; nothing evicted");

    for (size_t i = 0; i < owners.size(); ++i)
    {
        const auto& owner = owners[i];
        bool duplicate = false;
        // Each path is compared with the earlier ones only; 32 owners need at most 496 comparisons
        // (32 * 31 / 2).
        for (size_t j = 0; j < i && ! duplicate; ++j)
            duplicate = isSameAppInsertIdentity (owners[j].path, owner.path);
        if (! isValidAppInsertIdentity (owner.path) || ! isValidAppInsertName (owner.name) || duplicate)
            return juce::Result::fail ("Invalid/duplicate app insert identity");
    }

    std::uint64_t totalBytes = 0;
    for (const auto& owner : owners)
    {
        totalBytes += owner.chainXml.getNumBytesAsUTF8();
        // Tested after each addition: a total of exactly 16777216 bytes passes, one more fails.
        if (totalBytes > 16777216)
            return juce::Result::fail ("App insert bank exceeds 16 MiB; no state truncated");
    }

    for (const auto& owner : owners)
    {
        Vst3Payload chain;
        if (auto r = readLegacyVstChain (owner.chainXml, chain); r.failed())
            return r;

        // An empty state passes, so a row without saved state is valid.
        for (const auto& row : chain.rows)
            if (! isValidVst3HostState (row.state))
                return juce::Result::fail ("Invalid app VST3 host state");
    }

    return juce::Result::ok();
}
} // namespace rvl
