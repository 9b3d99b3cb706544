// Which modules a run takes and how it says what it left out: the limit of 64 modules,
// and the one rule for symbolic links that listing, validation and loading share.
#include "plugins/ModuleFingerprint.h"
#include "plugins/Vst3ModuleBinary.h"
#include "plugins/tests/FixturePlugins.h"
#include "plugins/tests/HostTestSupport.h"
#include "plugins/tests/LibraryTestSupport.h"

#include <gtest/gtest.h>

namespace
{
bool makeLink (const juce::File& link, const juce::File& target)
{
    return target.createSymbolicLink (link, true);
}
} // namespace

TEST (LibraryModuleRules, aRunThatLeavesModulesOutEndsWithTheLimitStateNotReady)
{
    struct Case
    {
        const char* name;
        std::vector<int> bundlesPerFolder;
        int validations;
        const char* statusPrefix;
    };
    const Case cases[] = {
        { "70 side by side", { 70 }, 64, "Indexing limit reached; partial library kept. " },
        { "40 and 30 in two folders", { 40, 30 }, 64, "Indexing limit reached; partial library kept. " },
        { "exactly 64", { 64 }, 64, "Library ready: " },
    };
    for (const auto& c : cases)
    {
        rvl::test::LibraryFixture t;
        juce::StringArray folders;
        for (size_t f = 0; f < c.bundlesPerFolder.size(); ++f)
        {
            const auto folder = t.scratch.child ("folder" + juce::String ((int)f));
            for (int i = 0; i < c.bundlesPerFolder[f]; ++i)
                rvl::test::makeBundleFolder (folder, "M" + juce::String ((int)f) + "x" + juce::String (i));
            folders.add (folder.getFullPathName());
        }
        auto lib = t.open();
        lib->startIndexing (folders, false, 5000, 0);
        ASSERT_TRUE (rvl::test::runIndexingToEnd (*lib)) << c.name;
        int validations = 0;
        for (const auto& s : lib->getScanJournal())
            validations += s["kind"].toString() == "validation" ? 1 : 0;
        EXPECT_EQ (validations, c.validations) << c.name;
        EXPECT_TRUE (lib->getStatusText().startsWith (c.statusPrefix)) << c.name << ": " << lib->getStatusText();
    }
}

TEST (LibraryModuleRules, aModuleThatIsOrHoldsASymbolicLinkIsJournalledAndNeverValidatedOrLoaded)
{
    rvl::test::LibraryFixture t;
    const auto plugins = t.scratch.child ("plugins");
    const auto elsewhere = t.scratch.child ("elsewhere");
    elsewhere.createDirectory();
    rvl::test::copyBundle (rvl::test::fixtureBundle ("RvlMono"), plugins, "RvlMono");

    // A bundle whose binary is a link to code outside it.
    const auto inner = rvl::test::copyBundle (rvl::test::fixtureBundle ("RvlGain"), plugins, "Inner");
    const auto binary = inner.getChildFile ("Contents/x86_64-linux/Inner.so");
    ASSERT_TRUE (binary.moveFileTo (elsewhere.getChildFile ("Inner.so")));
    ASSERT_TRUE (makeLink (binary, elsewhere.getChildFile ("Inner.so")));
    // Two bundles that are links to each other.
    ASSERT_TRUE (makeLink (plugins.getChildFile ("A.vst3"), plugins.getChildFile ("B.vst3")));
    ASSERT_TRUE (makeLink (plugins.getChildFile ("B.vst3"), plugins.getChildFile ("A.vst3")));

    auto lib = t.open();
    lib->startIndexing ({ plugins.getFullPathName() }, false, 5000, 0);
    ASSERT_TRUE (rvl::test::runIndexingToEnd (*lib));

    juce::StringArray refused, validated;
    for (const auto& s : lib->getScanJournal())
    {
        const auto name = juce::File (s["module"].toString()).getFileName();
        if (s["kind"].toString() == "validation")
            validated.add (name);
        else if (s["detail"].toString().startsWith ("Symbolic link in module: "))
            refused.add (name);
    }
    refused.sort (false);
    EXPECT_EQ (refused.joinIntoString (","), "A.vst3,B.vst3,Inner.vst3");
    EXPECT_EQ (validated.joinIntoString (","), "RvlMono.vst3");
    ASSERT_EQ (lib->getEntries().size(), 1u);
    EXPECT_EQ (lib->getEntries()[0].description.name, "RvlMono");
    EXPECT_EQ (lib->getStatusText(), "Library ready: 1 effects; 0 cached; 3 unavailable scans");

    // Asked for directly, the scanner child refuses it as no module path.
    const auto report = t.scratch.child ("direct/scan.xml");
    report.getParentDirectory().createDirectory();
    const auto run = rvl::test::runScanner ({ "--vst3-scan", inner.getFullPathName(), "--vst3-result", report.getFullPathName(), "--scan-request", "r" });
    EXPECT_EQ (run.exitCode, 3u);

    // And no loader finds code in it.
    EXPECT_EQ (rvl::findVst3ModuleBinary (inner.getFullPathName()), juce::File());
    EXPECT_EQ (rvl::findSymbolicLinkInModule (inner), binary.getFullPathName());
    EXPECT_TRUE (rvl::findSymbolicLinkInModule (plugins.getChildFile ("RvlMono.vst3")).isEmpty());
}

namespace
{
class LinkedModuleHost : public rvl::test::HostTest
{
};
} // namespace

TEST_F (LinkedModuleHost, anEffectWhoseModuleHoldsASymbolicLinkIsNotLoaded)
{
    const auto inner = rvl::test::copyBundle (rvl::test::fixtureBundle ("RvlGain"), folder.getChildFile ("plugins"), "Inner");
    const auto binary = inner.getChildFile ("Contents/x86_64-linux/Inner.so");
    ASSERT_TRUE (binary.moveFileTo (folder.getChildFile ("Inner.so")));
    ASSERT_TRUE (folder.getChildFile ("Inner.so").createSymbolicLink (binary, true));

    auto description = rvl::test::describeFixture ("RvlGain");
    description.fileOrIdentifier = inner.getFullPathName();
    ASSERT_TRUE (host->addEffect (rvl::streamChain, description, {}).wasOk());
    const auto s = snapshot (rvl::streamChain);
    ASSERT_EQ (s.effects.size(), 1u);
    EXPECT_FALSE (s.effects[0].loaded);
    EXPECT_EQ (s.effects[0].statusText, "Plugin module holds a symbolic link; not loaded");
}
