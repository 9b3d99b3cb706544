/*
 * Checks validateAppInsertBank by the message it returns: an empty one means the bank is accepted,
 * otherwise the exact text is compared. The first test runs a table of small banks, good and bad,
 * built around one valid chain. The second uses large chain texts to find the edge of the combined
 * size limit. The banks are built in memory, and the tests share no state.
 */
#include "plugins/tests/ChainFixtures.h"
#include "storage/AppInsertChecks.h"

#include <gtest/gtest.h>

#include <functional>

namespace
{
using namespace rvl;
using namespace rvl::test;

TEST (AppInsertChecks, bankRulesInTheirOrder)
{
    const auto chain = makeChainText ({ FixtureEffect {} });
    const auto owner = [&chain] (const juce::String& path)
    {
        return AppInsertOwner { path, "App", chain };
    };
    // Eleven plain bytes still make a well-formed chain, so the refusal comes from the host-state
    // check and not from the chain check.
    FixtureEffect foreign;
    foreign.state = juce::MemoryBlock ("plain bytes", 11);

    struct Case
    {
        const char* name;
        AppInsertOwnerBank bank;
        juce::String expected;
    };
    AppInsertOwnerBank full;
    // The paths a0 to a32 are distinct, so 33 owners fail on the count alone; dropping the last
    // gives 32, the largest bank accepted.
    for (int i = 0; i < 33; ++i)
        full.push_back (owner ("/opt/a" + juce::String (i)));
    auto thirtyTwo = full;
    thirtyTwo.pop_back();

    const std::vector<Case> cases = {
        { "empty bank", {}, "" },
        { "32 owners", thirtyTwo, "" },
        { "33 owners", full, "Maximum 32 remembered app insert owners; nothing evicted" },
        { "empty path", { owner ("") }, "Invalid/duplicate app insert identity" },
        { "relative path", { owner ("bin/app") }, "Invalid/duplicate app insert identity" },
        { "network path", { owner ("//host/app") }, "Invalid/duplicate app insert identity" },
        { "carriage return in the name", { { "/usr/bin/a", "A\rB", chain } }, "Invalid/duplicate app insert identity" },
        { "the same application twice", { owner ("/usr/bin/a"), owner ("/usr/bin/a") }, "Invalid/duplicate app insert identity" },
        { "names differing in case are different files here", { owner ("/usr/bin/a"), owner ("/usr/bin/A") }, "" },
        { "broken chain", { { "/usr/bin/a", "A", "<RavelinthorpeVstChain version=\"2\"/>" } }, "Invalid legacy chain" },
        { "state that is no host state", { { "/usr/bin/a", "A", makeChainText ({ foreign }) } }, "Invalid app VST3 host state" },
    };

    for (const auto& c : cases)
        EXPECT_EQ (validateAppInsertBank (c.bank).getErrorMessage(), c.expected) << c.name;
}

TEST (AppInsertChecks, chainTextsTogetherMayNotPassSixteenMebibytes)
{
    FixtureEffect big;
    big.state = makeHostState ("<VST3PluginState/>");
    const auto chain = makeChainText (std::vector<FixtureEffect> (1, big));
    // Padding beyond the XML keeps each text small enough for the chain gate.
    const auto padded = chain + juce::String::repeatedString (" ", 8388608 - (int)chain.getNumBytesAsUTF8());
    // Two texts of 8388608 bytes add up to exactly 16777216, which is still allowed; the small
    // third chain then goes past it.
    AppInsertOwnerBank bank { { "/usr/bin/a", "A", padded }, { "/usr/bin/b", "B", padded } };
    EXPECT_TRUE (validateAppInsertBank (bank).wasOk());
    bank.push_back ({ "/usr/bin/c", "C", chain });
    EXPECT_EQ (validateAppInsertBank (bank).getErrorMessage(), "App insert bank exceeds 16 MiB; no state truncated");
}
} // namespace
