// What a listing child reads on a warm run: the digests of files unchanged since an
// earlier child hashed them, and how a listing cut by its deadline reports itself.
#include "plugins/ModuleFingerprint.h"
#include "plugins/tests/FixturePlugins.h"
#include "plugins/tests/ScannerTestSupport.h"

#include <gtest/gtest.h>

namespace
{
struct Listing
{
    rvl::test::ScratchFolder scratch;
    juce::File plugins = scratch.child ("plugins");
    juce::File data = scratch.child ("data");
    int runs = 0;

    Listing() { data.createDirectory(); }

    std::unique_ptr<juce::XmlElement> list()
    {
        const auto report = data.getChildFile ("list-" + juce::String (++runs) + ".xml");
        const auto run = rvl::test::runScanner ({ "--vst3-list", plugins.getFullPathName(), "--vst3-result", report.getFullPathName(),
                                                  "--scan-request", "r" + juce::String (runs) });
        EXPECT_EQ (run.exitCode, 0u);
        return rvl::test::readXml (report);
    }

    static juce::String fingerprintOf (const juce::XmlElement& report, const juce::String& bundle)
    {
        for (auto* f : report.getChildWithTagNameIterator ("File"))
            if (f->getStringAttribute ("path").endsWith ("/" + bundle))
                return f->getStringAttribute ("fingerprint");
        return "not listed";
    }

    // Replaces the stored digest of one file, so that a listing that takes it from the
    // store, rather than reading the file, shows it in its fingerprint.
    void forgeStoredDigest (const juce::File& file)
    {
        const auto store = rvl::fingerprintDigestStoreFor (data.getChildFile ("x.xml"));
        auto xml = juce::parseXML (store);
        ASSERT_NE (xml, nullptr) << "no digest store after a listing";
        bool found = false;
        for (auto* e : xml->getChildWithTagNameIterator ("File"))
            if (e->getStringAttribute ("path") == file.getFullPathName())
            {
                e->setAttribute ("sha256", juce::String::repeatedString ("0", 64));
                found = true;
            }
        ASSERT_TRUE (found) << store.loadFileAsString();
        ASSERT_TRUE (xml->writeTo (store));
    }
};
} // namespace

TEST (ListingDigests, aWarmListingTakesTheDigestsOfUnchangedFilesAndRereadsEveryChangedOne)
{
    Listing t;
    const auto bundle = rvl::test::copyBundle (rvl::test::fixtureBundle ("RvlGain"), t.plugins, "Gain");
    const auto so = bundle.getChildFile ("Contents/x86_64-linux/Gain.so");

    const auto first = t.list();
    ASSERT_NE (first, nullptr);
    const auto real = Listing::fingerprintOf (*first, "Gain.vst3");
    ASSERT_EQ (real.length(), 64);

    // Unchanged: the stored digest is taken as it stands, the file is not read again.
    t.forgeStoredDigest (so);
    const auto warm = t.list();
    ASSERT_NE (warm, nullptr);
    EXPECT_NE (Listing::fingerprintOf (*warm, "Gain.vst3"), real);

    // Changed, even with its old modification time put back: read and hashed afresh.
    struct Change
    {
        const char* name;
        bool keepModificationTime;
    };
    for (const auto& change : { Change { "appended", false }, Change { "appended, time restored", true } })
    {
        t.forgeStoredDigest (so);
        const auto time = so.getLastModificationTime();
        ASSERT_TRUE (so.appendText ("x"));
        if (change.keepModificationTime)
        {
            ASSERT_TRUE (so.setLastModificationTime (time));
        }
        const auto after = t.list();
        ASSERT_NE (after, nullptr);
        EXPECT_EQ (Listing::fingerprintOf (*after, "Gain.vst3"), rvl::computeModuleFingerprint (bundle)) << change.name;
    }
}

TEST (ListingDigests, aListingCutByItsDeadlineSaysWhereTheNextChildGoesOnEvenWithNoFolderWaiting)
{
    // Sparse files: half a gigabyte per module to hash, no disk space taken. Two dozen of
    // them side by side take longer to fingerprint than the listing's 4000 ms even at
    // several gigabytes per second.
    Listing t;
    constexpr int modules = 24;
    for (int i = 0; i < modules; ++i)
    {
        const auto bundle = t.plugins.getChildFile ("Big" + juce::String (i) + ".vst3");
        for (const auto& name : { "Contents/x86_64-linux/Big" + juce::String (i) + ".so", juce::String ("Contents/Resources/data.bin") })
        {
            const auto file = bundle.getChildFile (name);
            ASSERT_TRUE (file.getParentDirectory().createDirectory().wasOk());
            juce::FileOutputStream out (file);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (out.setPosition (((juce::int64)255 << 20) + i));
            ASSERT_TRUE (out.writeByte (1));
        }
    }

    const auto report = t.list();
    ASSERT_NE (report, nullptr);
    int files = 0;
    for ([[maybe_unused]] auto* f : report->getChildWithTagNameIterator ("File"))
        ++files;
    ASSERT_LT (files, modules) << "the deadline did not cut this listing; the test needs larger modules";
    // Not a complete listing: the next child of it starts after the modules this one took.
    EXPECT_EQ (report->getIntAttribute ("moreCandidates"), 1);
    EXPECT_EQ (report->getIntAttribute ("nextFrom"), files);
    EXPECT_EQ (report->getIntAttribute ("limited"), 0);
}
