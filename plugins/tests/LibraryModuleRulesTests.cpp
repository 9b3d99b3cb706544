// Which modules a run takes and how the next one goes on: 64 validations a run, cache hits
// free, listings continued where they stopped; and the one rule for symbolic links that
// listing, validation and loading share.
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

namespace
{
int validations (const rvl::VstLibrary& lib)
{
    int n = 0;
    for (const auto& s : lib.getScanJournal())
        n += s["kind"].toString() == "validation" && ! (bool)s["cacheHit"] ? 1 : 0;
    return n;
}

/** A scanner whose validation answers at once with a complete, cacheable success for one
    effect per module (class and name from the digits of the module's name), with the
    fingerprint the real child's listing gives the module, taken here beforehand; listings
    are the real child's. */
juce::File writeQuickValidator (const juce::File& folder, const juce::Array<juce::File>& modules)
{
    folder.createDirectory();
    juce::String table;
    for (const auto& module : modules)
        table << module.getFullPathName() << "\t" << rvl::computeModuleFingerprint (module) << "\n";
    const auto fingerprints = folder.getChildFile ("fingerprints.txt");
    fingerprints.replaceWithText (table, false, false, "\n");
    const auto host = "'" + rvl::test::scannerHost().getFullPathName() + "'";
    const auto script = folder.getChildFile ("quick-validator.sh");
    script.replaceWithText ("#!/bin/sh\n"
                            "if [ \"$1\" = --vst3-list ]; then exec "
                                + host + " \"$@\"; fi\n"
                                         "module=\"$2\"; report=\"$4\"; request=\"$6\"\n"
                                         "n=$(basename \"$module\" .vst3 | tr -dc 0-9)\n"
                                         "fp=$(awk -F '\\t' -v m=\"$module\" '$1 == m { print $2 }' '"
                                + fingerprints.getFullPathName()
                                + "')\n"
                                  "hex=$(printf '%x' $((n + 1))); uid=$(printf '%032X' $((n + 1)))\n"
                                  "printf '<?xml version=\"1.0\" encoding=\"UTF-8\"?>\\n<KNOWNPLUGINS outcome=\"Success\" idSource=\"Native factory\" "
                                  "cacheable=\"1\" fingerprint=\"%s\" scanVersion=\"4\" requestId=\"%s\" module=\"%s\" stage=\"Report completion\" "
                                  "elapsedMs=\"1.0\"><PLUGIN name=\"Effect%s\" format=\"VST3\" category=\"Fx\" manufacturer=\"Maker\" version=\"1.0\" "
                                  "file=\"%s\" uniqueId=\"%s\" isInstrument=\"0\" fileTime=\"0\" infoUpdateTime=\"0\" numInputs=\"2\" numOutputs=\"2\" "
                                  "isShell=\"0\" hasARAExtension=\"0\" uid=\"%s\" classUid=\"%s\"/></KNOWNPLUGINS>\\n' "
                                  "\"$fp\" \"$request\" \"$module\" \"$n\" \"$module\" \"$hex\" \"$hex\" \"$uid\" > \"$report.part\" && mv \"$report.part\" \"$report\"\n",
                            false, false, "\n");
    script.setExecutePermission (true);
    return script;
}
} // namespace

TEST (LibraryModuleRules, aQuietRunValidatesAtMost64AndLeavesTheRestToTheNextRunWhereItStopped)
{
    struct Case
    {
        const char* name;
        std::vector<int> bundlesPerFolder;
        std::vector<int> validationsPerRun;
        const char* firstStatusEnd;
    };
    const Case cases[] = {
        { "70 side by side", { 70 }, { 64, 6 }, " unavailable scans. 6 modules left to index." },
        { "40 and 30 in two folders", { 40, 30 }, { 64, 6 }, " unavailable scans. 6 modules left to index." },
        { "64 and then a folder", { 64, 3 }, { 64, 3 }, " unavailable scans. More folders left to index." },
        { "exactly 64", { 64 }, { 64 }, " unavailable scans" },
    };
    for (const auto& c : cases)
    {
        rvl::test::LibraryFixture t;
        juce::StringArray folders;
        int total = 0;
        for (size_t f = 0; f < c.bundlesPerFolder.size(); ++f)
        {
            const auto folder = t.scratch.child ("folder" + juce::String ((int)f));
            for (int i = 0; i < c.bundlesPerFolder[f]; ++i)
                rvl::test::makeBundleFolder (folder, "M" + juce::String ((int)f) + "x" + juce::String (i));
            folders.add (folder.getFullPathName());
            total += c.bundlesPerFolder[f];
        }
        const auto scanner = rvl::test::writeUnloadableModuleScanner (t.scratch.child ("tools"));
        auto lib = t.open();
        lib->setScannerExecutable (scanner);
        lib->setRunAllowance (600000.0); // only the 64 validations end these quiet runs
        lib->startIndexing (folders, false, 5000, 1);
        ASSERT_TRUE (rvl::test::runIndexingToEnd (*lib)) << c.name;
        EXPECT_EQ (validations (*lib), c.validationsPerRun[0]) << c.name;
        const bool partial = c.validationsPerRun.size() > 1;
        EXPECT_TRUE (lib->getStatusText().startsWith (partial ? "Indexing limit reached; partial library kept. " : "Library ready: "))
            << c.name << ": " << lib->getStatusText();
        EXPECT_TRUE (lib->getStatusText().endsWith (c.firstStatusEnd)) << c.name << ": " << lib->getStatusText();

        // The next start's quiet run takes up only what was left (a refresh does the same).
        for (size_t run = 1; run < c.validationsPerRun.size(); ++run)
        {
            lib.reset();
            lib = t.open (true);
            lib->setScannerExecutable (scanner);
            lib->setDefaultFolders (folders);
            lib->setRunAllowance (600000.0);
            lib->timerCallback();
            EXPECT_TRUE (lib->isIndexing() && lib->isTimeLimited()) << c.name << ": the first tick goes on";
            ASSERT_TRUE (rvl::test::runIndexingToEnd (*lib)) << c.name;
            EXPECT_EQ (validations (*lib), c.validationsPerRun[run]) << c.name << ", run " << (int)run + 1;
        }
        EXPECT_TRUE (lib->getStatusText().startsWith ("Library ready: ")) << c.name << ": " << lib->getStatusText();
        EXPECT_TRUE (lib->getResumeFolder().isEmpty()) << c.name;
        EXPECT_EQ ((int)lib->getScanRecords().size(), total) << c.name;
    }
}

TEST (LibraryModuleRules, aRunWhileTheUserWaitsGoesOnAtOnceUntilTheLibraryIsComplete)
{
    rvl::test::LibraryFixture t;
    const auto folder = t.scratch.child ("plugins");
    for (int i = 0; i < 70; ++i)
        rvl::test::makeBundleFolder (folder, "M" + juce::String (i));
    auto lib = t.open();
    // The real child's answer for these bundles, given at once: 70 real children of a sanitizer
    // build took 4 s each on a loaded machine, and only the run's course is tested here.
    lib->setScannerExecutable (rvl::test::writeUnloadableModuleScanner (t.scratch.child ("tools")));
    lib->startIndexing ({ folder.getFullPathName() }, false, 5000, 0);
    ASSERT_TRUE (rvl::test::runIndexingToEnd (*lib));
    EXPECT_EQ (lib->getIndexingRunCount(), 1u) << "its second part belongs to the same run";
    EXPECT_EQ (validations (*lib), 70) << "one journal for the whole run";
    EXPECT_EQ ((int)lib->getScanRecords().size(), 70);
    EXPECT_EQ (lib->getStatusText(), "Library ready: 70 effects; 0 cached; 70 unavailable scans");
    EXPECT_TRUE (lib->getResumeFolder().isEmpty());
}

TEST (LibraryModuleRules, aFolderOf200EffectsIsIndexedWholeWithinThreeRunsAndARestartValidatesNothing)
{
    enum class Run
    {
        start, // a start of a library that indexes by itself: a quiet run from its first tick
        waited, // Refresh library, the user waiting for it (the program's libraries)
    };
    struct Case
    {
        const char* name;
        std::vector<Run> runs;
        std::vector<int> validationsPerRun;
        std::vector<const char*> statusEnds;
    };
    const Case cases[] = {
        { "two starts, then the user's refresh",
          { Run::start, Run::start, Run::waited },
          { 64, 64, 72 },
          { "64 effects; 0 cached; 0 unavailable scans. 136 modules left to index.", "128 effects; 0 cached; 0 unavailable scans. 72 modules left to index.",
            "Library ready: 200 effects; 0 cached; 0 unavailable scans" } },
        { "the user's refresh first", { Run::waited }, { 200 }, { "Library ready: 200 effects; 0 cached; 0 unavailable scans" } },
    };
    for (const auto& c : cases)
    {
        rvl::test::LibraryFixture t;
        const auto folder = t.scratch.child ("plugins");
        juce::Array<juce::File> modules;
        for (int i = 0; i < 200; ++i)
            modules.add (rvl::test::makeBundleFolder (folder, "M" + juce::String (i)));
        const auto validator = writeQuickValidator (t.scratch.child ("tools"), modules);
        const bool indexesByItself = c.runs[0] == Run::start;
        const auto open = [&]
        {
            auto lib = t.open (indexesByItself);
            lib->stopTick();
            lib->setScannerExecutable (validator);
            lib->setDefaultFolders ({ folder.getFullPathName() });
            lib->setRunAllowance (600000.0); // only the 64 validations end the quiet runs
            // A busy machine must not time out the listing either: with fingerprints of 200
            // modules, the thread checker's listing child takes longer than 5 s at load.
            lib->setListingAllowance (600000.0);
            return lib;
        };

        int indexed = 0;
        for (size_t run = 0; run < c.runs.size(); ++run)
        {
            const auto where = juce::String (c.name) + ", run " + juce::String ((int)run + 1);
            auto lib = open();
            if (c.runs[run] == Run::start)
            {
                lib->timerCallback(); // the first tick
                EXPECT_TRUE (lib->isIndexing() && lib->isTimeLimited()) << where;
                lib->setModuleAllowance (600000); // a busy machine must not time the validations out
            }
            else
                lib->refreshLibrary (false);
            ASSERT_TRUE (rvl::test::runIndexingToEnd (*lib)) << where;
            EXPECT_EQ (lib->getIndexingRunCount(), 1u) << where;

            // Only what the runs before left: no module is validated twice.
            EXPECT_EQ (validations (*lib), c.validationsPerRun[run]) << where;
            indexed += c.validationsPerRun[run];
            EXPECT_EQ ((int)lib->getEntries().size(), indexed) << where;
            EXPECT_EQ ((int)lib->getScanRecords().size(), indexed) << where;
            EXPECT_TRUE (lib->getStatusText().endsWith (c.statusEnds[run])) << where << ": " << lib->getStatusText();
        }
        EXPECT_EQ (indexed, 200) << c.name;

        // A restart starts nothing; a quiet refresh lists all 200 and validates none.
        auto restarted = open();
        restarted->timerCallback();
        EXPECT_FALSE (restarted->isIndexing()) << c.name;
        restarted->refreshLibrary (true);
        ASSERT_TRUE (rvl::test::runIndexingToEnd (*restarted)) << c.name;
        EXPECT_EQ (validations (*restarted), 0) << c.name;
        EXPECT_EQ (restarted->getStatusText(), "Library ready: 200 effects; 200 cached; 0 unavailable scans") << c.name;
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
    EXPECT_EQ (rvl::resolveModuleLinks (inner).refusedLink, binary.getFullPathName());
    EXPECT_TRUE (rvl::resolveModuleLinks (plugins.getChildFile ("RvlMono.vst3")).refusedLink.isEmpty());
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
