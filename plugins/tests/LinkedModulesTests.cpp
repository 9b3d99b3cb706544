// Symbolic links as Linux users install plug-ins (a linked ~/.vst3, bundles linked in from
// other folders, linked folders, bundles made of links): followed where no one but the user
// or root could redirect them, and then listed, validated, keyed and loaded once, at the
// real path; refused anywhere else with the journal's texts, and never loaded.
#include "plugins/ModuleFingerprint.h"
#include "plugins/Vst3ModuleBinary.h"
#include "plugins/tests/FixturePlugins.h"
#include "plugins/tests/HostTestSupport.h"
#include "plugins/tests/LibraryTestSupport.h"
#include "tests/support/TrustedScratch.h"

#include <gtest/gtest.h>

namespace
{
using rvl::test::copyGainAsAnotherEffect;

juce::StringArray validatedModules (const rvl::VstLibrary& lib)
{
    juce::StringArray modules;
    for (const auto& s : lib.getScanJournal())
        if (s["kind"].toString() == "validation" && ! (bool)s["cacheHit"])
            modules.add (s["module"].toString());
    modules.sort (false);
    return modules;
}

juce::StringArray refusals (const rvl::VstLibrary& lib)
{
    juce::StringArray details;
    for (const auto& s : lib.getScanJournal())
        if (s["detail"].toString().startsWith ("Symbolic link in module: "))
            details.add (s["detail"].toString());
    details.sort (false);
    return details;
}

juce::StringArray paths (std::initializer_list<juce::File> files)
{
    juce::StringArray out;
    for (const auto& f : files)
        out.add (f.getFullPathName());
    out.sort (false);
    return out;
}

class LinkedModules : public rvl::test::HostTest
{
protected:
    bool loads (const juce::PluginDescription& description, juce::String& status)
    {
        const auto before = snapshot (rvl::streamChain).effects.size();
        if (host->addEffect (rvl::streamChain, description, {}).failed())
            return false;
        const auto s = snapshot (rvl::streamChain);
        if (s.effects.size() != before + 1)
            return false;
        status = s.effects.back().statusText;
        return s.effects.back().loaded;
    }

    rvl::test::TrustedScratch scratch;
    rvl::test::LibraryFixture library;
};
} // namespace

TEST_F (LinkedModules, linkedFoldersBundlesAndBundlesOfLinksAreValidatedAndLoadedOnceAtTheirRealPaths)
{
    if (scratch.get() == juce::File())
        GTEST_SKIP() << rvl::test::TrustedScratch::whyNot;

    // ~/.vst3 is a link to a folder on another disk.
    const auto disk = scratch.folderWithMode ("disk/vst3", 0755);
    const auto home = scratch.folderWithMode ("home", 0755);
    const auto dotVst3 = home.getChildFile (".vst3");
    ASSERT_TRUE (disk.createSymbolicLink (dotVst3, false));
    const auto a = copyGainAsAnotherEffect (disk, "LinkA", "LnkA");
    // A bundle linked in from a package folder.
    const auto package = scratch.folderWithMode ("usr/lib/vst3", 0755);
    const auto b = copyGainAsAnotherEffect (package, "LinkB", "LnkB");
    ASSERT_TRUE (b.createSymbolicLink (disk.getChildFile ("LinkB.vst3"), false));
    // A linked folder of more bundles.
    const auto more = scratch.folderWithMode ("more", 0755);
    const auto c = copyGainAsAnotherEffect (more, "LinkC", "LnkC");
    ASSERT_TRUE (more.createSymbolicLink (disk.getChildFile ("more"), false));
    // A bundle made of links, as bridge tools make them: its binary lies elsewhere.
    const auto d = copyGainAsAnotherEffect (disk, "LinkD", "LnkD");
    const auto bridged = scratch.folderWithMode ("bridge", 0755).getChildFile ("LinkD-bridged.so");
    const auto binary = d.getChildFile ("Contents/x86_64-linux/LinkD.so");
    ASSERT_TRUE (binary.moveFileTo (bridged));
    ASSERT_TRUE (bridged.createSymbolicLink (binary, false));

    auto lib = library.open();
    // LinkB is reached twice: through the link in ~/.vst3 and in its own folder.
    const juce::StringArray folders { dotVst3.getFullPathName(), package.getFullPathName() };
    lib->startIndexing (folders, false, 5000, 0);
    ASSERT_TRUE (rvl::test::runIndexingToEnd (*lib));

    EXPECT_EQ (validatedModules (*lib), paths ({ a, b, c, d }));
    EXPECT_TRUE (refusals (*lib).isEmpty()) << refusals (*lib).joinIntoString ("\n");
    EXPECT_EQ (lib->getStatusText(), "Library ready: 4 effects; 0 cached; 0 unavailable scans");
    juce::StringArray keyed;
    for (const auto& e : lib->getEntries())
    {
        keyed.add (e.description.fileOrIdentifier);
        EXPECT_TRUE (e.available) << e.description.fileOrIdentifier << ": " << e.status;
        EXPECT_TRUE (e.copies.empty()) << e.description.fileOrIdentifier;
        EXPECT_EQ (lib->getScanRecords().count (e.description.fileOrIdentifier), 1u);
    }
    keyed.sort (false);
    EXPECT_EQ (keyed, paths ({ a, b, c, d }));
    EXPECT_EQ (rvl::findVst3ModuleBinary (dotVst3.getChildFile ("LinkD.vst3").getFullPathName()), bridged);

    // Each loads, and so does a chain that names a module by its linked path.
    for (const auto& e : lib->getEntries())
    {
        juce::String status;
        EXPECT_TRUE (loads (e.description, status)) << e.description.fileOrIdentifier << ": " << status;
    }
    auto throughLink = lib->getEntries()[0].description;
    throughLink.fileOrIdentifier = dotVst3.getChildFile (juce::File (throughLink.fileOrIdentifier).getFileName()).getFullPathName();
    juce::String status;
    EXPECT_TRUE (loads (throughLink, status)) << throughLink.fileOrIdentifier << ": " << status;

    // The next start validates nothing: fingerprints taken through links stay the same.
    lib.reset();
    auto again = library.open();
    again->startIndexing (folders, false, 5000, 0);
    ASSERT_TRUE (rvl::test::runIndexingToEnd (*again));
    EXPECT_TRUE (validatedModules (*again).isEmpty()) << validatedModules (*again).joinIntoString ("\n");
    EXPECT_EQ (again->getStatusText(), "Library ready: 4 effects; 4 cached; 0 unavailable scans");
}

TEST_F (LinkedModules, linksSomeoneElseCouldRedirectAreRefusedWithTheJournalTextsAndNeverLoaded)
{
    if (scratch.get() == juce::File())
        GTEST_SKIP() << rvl::test::TrustedScratch::whyNot;

    const auto plugins = scratch.folderWithMode ("plugins", 0755);
    const auto fine = copyGainAsAnotherEffect (plugins, "LinkOk", "LnkO");
    // A bundle in a folder anyone can write, linked into the plug-in folder.
    const auto open = scratch.folderWithMode ("open", 0777);
    const auto e = copyGainAsAnotherEffect (open, "LinkE", "LnkE");
    const auto eLink = plugins.getChildFile ("LinkE.vst3");
    ASSERT_TRUE (e.createSymbolicLink (eLink, false));
    // A linked folder anyone can write.
    const auto openFolder = scratch.folderWithMode ("open2", 0777);
    copyGainAsAnotherEffect (openFolder, "LinkF", "LnkF");
    const auto fLink = plugins.getChildFile ("extra");
    ASSERT_TRUE (openFolder.createSymbolicLink (fLink, false));

    juce::StringArray expected { "Symbolic link in module: " + eLink.getFullPathName(), "Symbolic link in module: " + fLink.getFullPathName() };
    juce::File gLink, hLink;
    const bool root = ::geteuid() == 0;
    if (root)
    {
        // A bundle in a folder another user owns, and a link another user owns.
        const auto theirs = scratch.folderWithMode ("theirs", 0755);
        const auto g = copyGainAsAnotherEffect (theirs, "LinkG", "LnkG");
        ASSERT_TRUE (rvl::test::giveToAnotherUser (theirs));
        gLink = plugins.getChildFile ("LinkG.vst3");
        ASSERT_TRUE (g.createSymbolicLink (gLink, false));
        const auto h = copyGainAsAnotherEffect (scratch.folderWithMode ("mine", 0755), "LinkH", "LnkH");
        hLink = plugins.getChildFile ("LinkH.vst3");
        ASSERT_TRUE (h.createSymbolicLink (hLink, false));
        ASSERT_TRUE (rvl::test::giveToAnotherUser (hLink));
        expected.add ("Symbolic link in module: " + gLink.getFullPathName());
        expected.add ("Symbolic link in module: " + hLink.getFullPathName());
    }
    expected.sort (false);

    auto lib = library.open();
    lib->startIndexing ({ plugins.getFullPathName() }, false, 5000, 0);
    ASSERT_TRUE (rvl::test::runIndexingToEnd (*lib));
    EXPECT_EQ (refusals (*lib), expected);
    EXPECT_EQ (validatedModules (*lib), paths ({ fine }));
    ASSERT_EQ (lib->getEntries().size(), 1u);
    EXPECT_EQ (lib->getStatusText(), "Library ready: 1 effects; 0 cached; " + juce::String (expected.size()) + " unavailable scans");

    // Asked for directly, the scanner child refuses them as no module path, and no loader
    // finds code in them.
    for (const auto& refused : { eLink, gLink, hLink })
    {
        if (refused == juce::File())
            continue;
        const auto report = library.scratch.child ("direct/scan.xml");
        report.getParentDirectory().createDirectory();
        const auto run = rvl::test::runScanner ({ "--vst3-scan", refused.getFullPathName(), "--vst3-result", report.getFullPathName(), "--scan-request", "r" });
        EXPECT_EQ (run.exitCode, 3u) << refused.getFullPathName();
        EXPECT_EQ (rvl::findVst3ModuleBinary (refused.getFullPathName()), juce::File()) << refused.getFullPathName();
        auto description = rvl::test::describeFixture ("RvlGain");
        description.fileOrIdentifier = refused.getFullPathName();
        juce::String status;
        EXPECT_FALSE (loads (description, status)) << refused.getFullPathName();
        EXPECT_EQ (status, "Plugin module holds a symbolic link; not loaded");
    }
    if (! root)
        GTEST_SKIP() << "the links and folders of another user need root to make; the rest was checked";
}
