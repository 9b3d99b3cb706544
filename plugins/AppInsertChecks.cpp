/*
 * Decides whether a whole bank of app insert owners is acceptable, in three passes: identities,
 * then the summed size of the chain texts, then the parsing of each chain. The first failure ends
 * the check, so no chain is parsed until the identities and the total size have passed.
 */
#include "plugins/AppInsertChecks.h"

#include "platform/LocalPathText.h"
#include "plugins/ChainTextChecks.h"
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

juce::Result validateAppInsertBank (const AppInsertOwnerBank& owners)
{
    if (owners.size() > 32)
        return juce::Result::fail ("Maximum 32 remembered app insert owners; nothing evicted");

    juce::StringArray identities;
    for (const auto& owner : owners)
    {
        // An application is identified by its executable's path, compared exactly here.
        if (owner.path.isEmpty() || owner.path.length() > 2048 || ! isLocalAbsolutePathText (owner.path, true)
            || owner.name.length() > 128 || hasLineBreak (owner.name) || identities.contains (owner.path, false))
            return juce::Result::fail ("Invalid/duplicate app insert identity");
        identities.add (owner.path);
    }

    std::uint64_t totalBytes = 0;
    for (const auto& owner : owners)
    {
        totalBytes += owner.chainXml.getNumBytesAsUTF8();
        // The 64-bit sum is tested after each owner; a total of exactly 16,777,216 bytes still
        // passes.
        if (totalBytes > 16777216)
            return juce::Result::fail ("App insert bank exceeds 16 MiB; no state truncated");
    }

    for (const auto& owner : owners)
    {
        Vst3Payload chain;
        if (auto r = readLegacyVstChain (owner.chainXml, chain); r.failed())
            return r;

        // A row with an empty state passes, because isValidVst3HostState accepts zero bytes.
        for (const auto& row : chain.rows)
            if (! isValidVst3HostState (row.state))
                return juce::Result::fail ("Invalid app VST3 host state");
    }

    return juce::Result::ok();
}
} // namespace rvl
