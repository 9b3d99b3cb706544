/*
 * Runs the scanner host as a real child process and checks what it leaves behind: its exit code,
 * the XML report at the result path and the progress file beside it. Scan tests mostly go through
 * one helper that builds the command line, runs the child and reads both files back; the listing
 * tests and the two tests that kill the child build their own command lines. Other tests call
 * atomic XML writing, switch parsing and module fingerprints directly. The helper reuses one
 * report name, so a test that scans more than once gives each scan its own scratch folder.
 */
#include "platform/ProcessTable.h"
#include "plugins/ModuleFingerprint.h"
#include "plugins/ScanProgressWriter.h"
#include "plugins/ScannerChild.h"
#include "plugins/ScannerClassIds.h"
#include "plugins/ScannerDispatch.h"
#include "plugins/tests/FixturePlugins.h"
#include "plugins/tests/ScannerTestSupport.h"
#include "storage/ModulePaths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <thread>

using rvl::test::ScratchFolder;

namespace
{
// On Linux a plain exit status keeps only its low eight bits, which would leave 5 of this value.
// Both constants are therefore codes the run has already mapped, compared unsigned because their
// top bit is set.
constexpr std::uint32_t accessViolation = 0xC0000005u;
// classifyScannerExitCode turns this same value into ScanOutcome::missingDependency.
constexpr std::uint32_t dllNotFound = 0xC0000135u;

// Both pointers are null when there was nothing to read, so a test has to assert on them before it
// looks inside.
struct ScanRun
{
    rvl::test::ChildRun run;
    std::unique_ptr<juce::XmlElement> report, progress;
};

// Waits for the child to end before it reads either file, so both are in their final state. A
// failed child is no error here: the caller judges the exit code and the null pointers.
ScanRun scan (const ScratchFolder& scratch, const juce::String& target, const juce::String& fixture = {})
{
    // The name is the same on every call. A second scan into the same folder could pick up the
    // first one's report and hide that the child wrote none.
    const auto report = scratch.child ("scan-0123456789abcdef0123456789abcdef.xml");
    juce::StringArray args { "--vst3-scan", target, "--vst3-result", report.getFullPathName(), "--scan-request", "0123456789abcdef0123456789abcdef" };
    // Without a fixture the switch is left out altogether, so the child does an ordinary scan.
    if (fixture.isNotEmpty())
        args.addArray ({ "--scanner-fixture", fixture });
    ScanRun r;
    r.run = rvl::test::runScanner (args);
    r.report = rvl::test::readXml (report);
    // The suffix goes after the whole name, giving "scan-….xml.progress", not in place of ".xml".
    r.progress = rvl::test::readXml (report.getSiblingFile (report.getFileName() + ".progress"));
    return r;
}

// Looks at direct children only and needs the full stage name, so "Instance validation" alone
// would not match "Instance validation: RvlGain".
bool hasStage (const juce::XmlElement& e, const juce::String& name)
{
    for (auto* s : e.getChildWithTagNameIterator ("ScanStage"))
        if (s->getStringAttribute ("name") == name)
            return true;
    return false;
}
} // namespace

TEST (ScannerChild, validatesARealModuleHeadlessIntoACacheableReportWithItsNativeClassUid)
{
    ScratchFolder scratch;
    // Has to be a named object created before the scan: an unnamed temporary would be gone before
    // the child starts.
    rvl::test::NoDisplay headless;
    const auto bundle = rvl::test::fixtureBundle ("RvlGain");
    const auto r = scan (scratch, bundle.getFullPathName());

    // The assertions stop the test here because the lines below dereference the report.
    ASSERT_EQ (r.run.exitCode, 0u);
    ASSERT_NE (r.report, nullptr);
    const auto& report = *r.report;
    EXPECT_EQ (report.getTagName(), "KNOWNPLUGINS");
    EXPECT_EQ (report.getStringAttribute ("outcome"), "Success");
    EXPECT_FALSE (report.hasAttribute ("failureStage"));
    EXPECT_EQ (report.getStringAttribute ("cacheable"), "1");
    EXPECT_EQ (report.getStringAttribute ("idSource"), "Native factory");
    EXPECT_EQ (report.getStringAttribute ("requestId"), "0123456789abcdef0123456789abcdef");
    EXPECT_EQ (report.getStringAttribute ("scanVersion"), "4");
    EXPECT_EQ (report.getStringAttribute ("stage"), "Report completion");
    // The child computed its value in another process; computing it again here shows that both
    // sides agree on the same bundle.
    EXPECT_EQ (report.getStringAttribute ("fingerprint"), rvl::computeModuleFingerprint (bundle));

    auto* plugin = report.getChildByName ("PLUGIN");
    ASSERT_NE (plugin, nullptr);
    const auto uid = plugin->getStringAttribute ("classUid");
    // The upper case is checked on its own, so the stored form is pinned whatever isClassUidText
    // accepts.
    EXPECT_TRUE (rvl::isClassUidText (uid) && uid == uid.toUpperCase()) << uid;
    juce::PluginDescription d;
    ASSERT_TRUE (d.loadFromXml (*plugin));
    EXPECT_EQ (d.fileOrIdentifier, bundle.getFullPathName());
    EXPECT_EQ (d.numInputChannels, 2);
    EXPECT_EQ (*rvl::classHashOf (uid), d.uniqueId); // the framework's id folds the same class ID
    EXPECT_TRUE (hasStage (report, "Instance validation: RvlGain"));
    EXPECT_TRUE (hasStage (report, "Class IDs: factory enumeration"));

    // The progress file outlives a successful scan and ends on the same stage as the report.
    ASSERT_NE (r.progress, nullptr);
    EXPECT_EQ (r.progress->getStringAttribute ("stage"), "Report completion");
}

TEST (ScannerChild, monoFixtureIsNegotiatedToItsMonoLayout)
{
    ScratchFolder scratch;
    const auto r = scan (scratch, rvl::test::fixtureBundle ("RvlMono").getFullPathName());
    ASSERT_NE (r.report, nullptr);
    EXPECT_EQ (r.report->getStringAttribute ("outcome"), "Success");
    juce::PluginDescription d;
    ASSERT_TRUE (d.loadFromXml (*r.report->getChildByName ("PLUGIN")));
    // RvlGain reports two inputs through the same path, so a fixed stereo default could not pass
    // both tests.
    EXPECT_EQ (d.numInputChannels, 1);
    EXPECT_EQ (d.numOutputChannels, 1);
}

// Each row is one child run. Exit code, report and progress file are checked separately because
// they can disagree: an unsupported module still exits with 0, and a crash during teardown leaves
// a finished report behind.
TEST (ScannerChild, everyFailureOutcomeNamesItsStageAndExitCode)
{
    struct Case
    {
        const char* name;
        juce::String target;
        // An empty text makes scan() leave out the fixture switch, so the row tests a real scan of
        // its target.
        const char* fixture;
        std::uint32_t exitCode;
        const char* outcome; // nullptr: no report is written
        const char* failureStage; // nullptr: not checked
        const char* progressStage; // nullptr: not checked
    };

    ScratchFolder scratch;
    const auto gain = rvl::test::fixtureBundle ("RvlGain").getFullPathName();
    const auto dll = scratch.child ("plugin.dll");
    dll.replaceWithText ("not a module");
    const auto notABundle = scratch.child ("Folder.vst3");
    // The folder has the right extension but only a Windows binary folder inside, so it has to
    // fail at "Input", before any module is loaded.
    notABundle.getChildFile ("Contents/x86_64-win").createDirectory();
    // The rows "crash" and "teardown" end with the same exit code. The first dies before a report
    // exists, so only its progress file tells the stage; the second dies after writing "Success",
    // so its report must survive the crash.
    const Case cases[] = {
        { "instrument", rvl::test::fixtureBundle ("RvlSynth").getFullPathName(), "", 0, "Unsupported", "Fingerprint after validation", nullptr },
        { "missing dependency", rvl::test::scannerFixture ("RvlNeedsGone.vst3").getFullPathName(), "", 4, "Missing Dependency", "Loader evidence probe", nullptr },
        { "not a module path", dll.getFullPathName(), "", 3, "Other Failure", "Input", nullptr },
        { "relative path", "RvlGain.vst3", "", 3, "Other Failure", "Input", nullptr },
        { "a .vst3 folder that is no bundle", notABundle.getFullPathName(), "", 3, "Other Failure", "Input", nullptr },
        { "crash", gain, "crash", accessViolation, nullptr, nullptr, "Synthetic fixture: crash" },
        { "missing", gain, "missing", dllNotFound, nullptr, nullptr, "Synthetic fixture: missing" },
        { "other", gain, "other", 7, nullptr, nullptr, "Synthetic fixture: other" },
        { "unsupported", gain, "unsupported", 0, "Unsupported", "Synthetic fixture: unsupported", nullptr },
        { "teardown", gain, "teardown", accessViolation, "Success", nullptr, "Report completion" },
    };

    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // A new folder for each row keeps an earlier report from satisfying a row that expects
        // none.
        ScratchFolder run;
        const auto r = scan (run, c.target, c.fixture);
        EXPECT_EQ (r.run.exitCode, c.exitCode);
        if (c.outcome == nullptr)
        {
            EXPECT_EQ (r.report, nullptr);
        }
        else
        {
            // A failed assertion leaves the whole test, not just this row, so the remaining rows
            // would not run.
            ASSERT_NE (r.report, nullptr);
            EXPECT_EQ (r.report->getStringAttribute ("outcome"), c.outcome);
            if (c.failureStage != nullptr)
            {
                EXPECT_EQ (r.report->getStringAttribute ("failureStage"), c.failureStage);
            }
        }
        if (c.progressStage != nullptr)
        {
            ASSERT_NE (r.progress, nullptr);
            EXPECT_EQ (r.progress->getStringAttribute ("stage"), c.progressStage);
        }
    }
}

TEST (ScannerChild, failureDetailsAndLoaderCodeAreReported)
{
    ScratchFolder a, b, c;
    const auto dll = a.child ("x.dll");
    dll.replaceWithText ("x");
    auto r = scan (a, dll.getFullPathName());
    ASSERT_NE (r.report, nullptr);
    // The text ends with the name of the stage that failed, here the same "Input" that the table
    // above expects for a file that is no module path.
    EXPECT_EQ (r.report->getStringAttribute ("detail"), "No complete supported effect report after Input");

    r = scan (b, rvl::test::scannerFixture ("RvlNeedsGone.vst3").getFullPathName());
    ASSERT_NE (r.report, nullptr);
    EXPECT_EQ (r.report->getStringAttribute ("loaderCode"), "126");

    r = scan (c, rvl::test::fixtureBundle ("RvlSynth").getFullPathName());
    ASSERT_NE (r.report, nullptr);
    // An unsupported module still gets its PLUGIN element. The reason stands there as the status
    // and again as the report's detail.
    EXPECT_EQ (r.report->getChildByName ("PLUGIN")->getStringAttribute ("status"), "Unsupported: instrument");
    EXPECT_EQ (r.report->getStringAttribute ("detail"), "Unsupported: instrument");
}

TEST (ScannerChild, withoutAResultPathWritesNothingAndExitsWithTwo)
{
    ScratchFolder scratch;
    const auto r = rvl::test::runScanner ({ "--vst3-scan", rvl::test::fixtureBundle ("RvlGain").getFullPathName() });
    // The same value that dispatchScannerSwitches returns for a scan without a result path.
    EXPECT_EQ (r.exitCode, 2u);
    EXPECT_EQ (scratch.get().getNumberOfChildFiles (juce::File::findFiles), 0);
}

TEST (ScannerChild, malformedAndStaleFixturesWriteReportsTheParentMustRefuse)
{
    ScratchFolder a, b;
    const auto gain = rvl::test::fixtureBundle ("RvlGain").getFullPathName();
    auto r = scan (a, gain, "malformed");
    // The exit code is 0 for both fixtures, so it can't tell the parent that the report is
    // unusable. Only the tag name and the request ID in the report show it.
    EXPECT_EQ (r.run.exitCode, 0u);
    ASSERT_NE (r.report, nullptr);
    EXPECT_EQ (r.report->getTagName(), "invalid");

    r = scan (b, gain, "stale");
    EXPECT_EQ (r.run.exitCode, 0u);
    ASSERT_NE (r.report, nullptr);
    // scan() sent 0123456789abcdef0123456789abcdef, so a parent comparing the two IDs sees that
    // this report answers another request.
    EXPECT_EQ (r.report->getStringAttribute ("requestId"), "stale-request");
}

TEST (ScannerChild, aStaleManifestFallsBackToNativeDiscovery)
{
    ScratchFolder scratch;
    // The test writes a manifest into the bundle, so it works on a copy and leaves the shared
    // fixture as it was.
    const auto bundle = rvl::test::copyBundle (rvl::test::fixtureBundle ("RvlGain"), scratch.get(), "RvlGainCopy");

    // First the true class list, then one the factory lacks.
    ScratchFolder first;
    auto r = scan (first, bundle.getFullPathName());
    ASSERT_NE (r.report, nullptr);
    // The ID is taken from a scan without the manifest this test writes, which makes the manifest
    // below agree with the factory by construction.
    const auto uid = r.report->getChildByName ("PLUGIN")->getStringAttribute ("classUid");

    const auto manifest = bundle.getChildFile ("Contents/Resources/moduleinfo.json");
    manifest.getParentDirectory().createDirectory();
    // Each raw string ends just after or starts just before a JSON quote, so the ID lands between
    // quotes: "CID": "<uid>".
    manifest.replaceWithText (R"({ "Classes": [ { "CID": ")" + uid + R"(", "Category": "Audio Module Class", "Name": "RvlGain" } ] })");
    ScratchFolder good;
    r = scan (good, bundle.getFullPathName());
    ASSERT_NE (r.report, nullptr);
    EXPECT_EQ (r.report->getStringAttribute ("idSource"), "JUCE moduleinfo; native factory confirmed");

    // The first class is still right and only the second is unknown to the factory. One wrong
    // entry is enough to drop the manifest as the source of the IDs.
    manifest.replaceWithText (R"({ "Classes": [ { "CID": ")" + uid + R"(", "Category": "Audio Module Class" },
                                  { "CID": "00112233445566778899AABBCCDDEEFF", "Category": "Audio Module Class" } ] })");
    ScratchFolder stale;
    r = scan (stale, bundle.getFullPathName());
    ASSERT_NE (r.report, nullptr);
    // A stale manifest costs the module nothing: it still validates, and the fallback shows only
    // in idSource and in the extra stage.
    EXPECT_EQ (r.report->getStringAttribute ("outcome"), "Success");
    EXPECT_EQ (r.report->getStringAttribute ("idSource"), "Native factory");
    EXPECT_TRUE (hasStage (*r.report, "JUCE native discovery: stale manifest fallback"));
}

// ~/.vst3 is named like a module but is the user's plug-in folder: listing it, or a folder
// that holds one, lists the bundles inside and never the folder itself.
TEST (ScannerChild, aFolderNamedLikeAModuleIsListedIntoUnlessItIsABundle)
{
    ScratchFolder home;
    // The whole name is ".vst3", so a check of the ending alone would take the folder for a
    // module.
    const auto userFolder = home.child (".vst3");
    rvl::test::makeBundleFolder (userFolder, "Echo");
    rvl::test::makeBundleFolder (userFolder.getChildFile ("Maker"), "Delay");
    const auto otherPlatform = userFolder.getChildFile ("Win.vst3");
    otherPlatform.getChildFile ("Contents/x86_64-win").createDirectory();
    // Shared.vst3 has no Contents folder of its own, so it counts as a plain folder and Inner must
    // be found inside it.
    rvl::test::makeBundleFolder (userFolder.getChildFile ("Shared.vst3"), "Inner");
    // The binary is called Other.so inside Wrong.vst3. No row expects this folder, so a Linux
    // binary folder alone doesn't make a bundle.
    userFolder.getChildFile ("Wrong.vst3/Contents/x86_64-linux/Other.so").create();

    struct Case
    {
        const char* name;
        juce::File target;
        // Must be written in sorted order, since the listed paths are sorted before the
        // comparison.
        juce::StringArray expected; // relative to the home folder
    };
    const Case cases[] = {
        { "the user's folder itself", userFolder, { ".vst3/Echo.vst3", ".vst3/Maker/Delay.vst3", ".vst3/Shared.vst3/Inner.vst3" } },
        { "the folder that holds it", home.get(), { ".vst3/Echo.vst3", ".vst3/Maker/Delay.vst3", ".vst3/Shared.vst3/Inner.vst3" } },
        { "a bundle", userFolder.getChildFile ("Echo.vst3"), { ".vst3/Echo.vst3" } },
        { "a bundle of another platform", otherPlatform, {} },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScratchFolder out;
        const auto report = out.child ("list-1.xml");
        const auto run = rvl::test::runScanner ({ "--vst3-list", c.target.getFullPathName(), "--vst3-result", report.getFullPathName(),
                                                  "--scan-request", "r1", "--scan-no-fingerprints" });
        // Finding nothing is a success too: the bundle of another platform gives exit code 0 and a
        // report with no File elements.
        EXPECT_EQ (run.exitCode, 0u);
        const auto xml = rvl::test::readXml (report);
        ASSERT_NE (xml, nullptr);
        juce::StringArray listed;
        for (auto* f : xml->getChildWithTagNameIterator ("File"))
            listed.add (juce::File (f->getStringAttribute ("path")).getRelativePathFrom (home.get()));
        // The order in which a folder's entries are read is not fixed, so the list is sorted to
        // make the comparison stable.
        listed.sort (false);
        EXPECT_EQ (listed, c.expected);
        EXPECT_EQ (xml->getStringAttribute ("limited"), "0");
    }
}

TEST (ScannerChild, listModeKeepsItsCandidateAndDepthLimits)
{
    ScratchFolder wide, deep;
    for (int i = 0; i < 70; ++i)
        rvl::test::makeBundleFolder (wide.get(), "B" + juce::String (i));
    auto deepest = deep.get();
    // Builds the chain level0/level1/…/level5, each folder inside the one before.
    for (int i = 0; i < 6; ++i)
        deepest = deepest.getChildFile ("level" + juce::String (i));
    deepest.createDirectory();
    // Lies one folder down, within reach of the walk. It is the single file the deep case expects,
    // showing that hitting the depth limit keeps what was already found.
    rvl::test::makeBundleFolder (deep.child ("level0"), "Shallow");

    struct Case
    {
        const char* name;
        // A reference, because the scratch folders belong to the test and outlive the table.
        const ScratchFolder& folder;
        int files;
        const char* limited;
    };
    // The two limits are reported differently. Of 70 bundles 64 are listed and "limited" stays
    // "0"; only the walk that stops at its depth sets it to "1".
    const Case cases[] = { { "70 side by side", wide, 64, "0" }, { "six folders deep", deep, 1, "1" } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ScratchFolder out;
        const auto report = out.child ("list-1.xml");
        const auto run = rvl::test::runScanner ({ "--vst3-list", c.folder.get().getFullPathName(), "--vst3-result", report.getFullPathName(),
                                                  "--scan-request", "r1", "--scan-no-fingerprints" });
        EXPECT_EQ (run.exitCode, 0u);
        const auto xml = rvl::test::readXml (report);
        ASSERT_NE (xml, nullptr);
        EXPECT_EQ (xml->getTagName(), "Candidates");
        int files = 0;
        for (auto* f : xml->getChildWithTagNameIterator ("File"))
        {
            ++files;
            // --scan-no-fingerprints was passed. An absent attribute also reads as an empty text,
            // so either form passes.
            EXPECT_EQ (f->getStringAttribute ("fingerprint"), "");
        }
        EXPECT_EQ (files, c.files);
        EXPECT_EQ (xml->getStringAttribute ("limited"), c.limited);
    }
}

TEST (ScannerChild, aHungChildIsKilledWithinItsDeadline)
{
    ScratchFolder scratch;
    const auto report = scratch.child ("scan-h.xml");
    const auto pidFile = scratch.child ("hang.pid");
    // Driven directly, because the test has to act while the child is still running.
    rvl::ScannerProcess process;
    ASSERT_TRUE (process.launch ({ rvl::test::scannerHost().getFullPathName(), "--vst3-scan", "/nowhere.vst3", "--vst3-result",
                                   report.getFullPathName(), "--scanner-fixture", "hang", "--scanner-pid-file", pidFile.getFullPathName() }));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // The pid file is the sign that the child has started and reached its fixture. The minute is
    // only an upper bound; the loop ends as soon as the file appears.
    while (! pidFile.existsAsFile() && juce::Time::getMillisecondCounterHiRes() - start < 60000)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    ASSERT_TRUE (pidFile.existsAsFile());
    // Gives a child that would end by itself the time to do so, so that the next check means it
    // really hangs.
    std::this_thread::sleep_for (std::chrono::milliseconds (300));
    EXPECT_TRUE (process.isRunning());
    EXPECT_EQ (pidFile.loadFileAsString().getIntValue(), process.processId());

    const auto killStart = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (process.terminate());
    // The time covers the whole terminate() call, so asking the child to end and waiting for it
    // must fit into one second together.
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - killStart, 1000.0);
    EXPECT_EQ (process.exitCode(), 1u); // a child we ended reports 1
    // On Linux an ended child stays in the process table until its parent reaps it, so an empty
    // result means that was done as well.
    EXPECT_FALSE (rvl::platform::readProcess (process.processId()).has_value());
}

TEST (ScannerChild, terminatingTheDescendantsFixtureEndsItsGrandchildToo)
{
    ScratchFolder scratch;
    const auto report = scratch.child ("scan-d.xml");
    // No pid file switch is passed below; the name is the report's path with ".pid" added.
    const auto pidFile = scratch.child ("scan-d.xml.pid");
    rvl::ScannerProcess process;
    ASSERT_TRUE (process.launch ({ rvl::test::scannerHost().getFullPathName(), "--vst3-scan", "/nowhere.vst3", "--vst3-result",
                                   report.getFullPathName(), "--scanner-fixture", "descendants" }));
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Waits for a number rather than for the file, which can exist before its text is written. A
    // missing or empty file reads as 0 and keeps the loop going.
    while (pidFile.loadFileAsString().getIntValue() <= 0 && juce::Time::getMillisecondCounterHiRes() - start < 60000)
        std::this_thread::sleep_for (std::chrono::milliseconds (5));

    const auto grandchildPid = pidFile.loadFileAsString().getIntValue();
    ASSERT_GT (grandchildPid, 0);
    ASSERT_NE (grandchildPid, process.processId());
    // Has to be read while the grandchild lives: its start time is needed after the kill.
    const auto grandchild = rvl::platform::readProcess (grandchildPid);
    ASSERT_TRUE (grandchild.has_value());
    EXPECT_EQ (grandchild->parentPid, process.processId());
    // The grandchild shares the group led by the child, so a signal to that group reaches both.
    EXPECT_EQ (grandchild->processGroup, process.processId());
    EXPECT_TRUE (rvl::platform::isProcessAlive (grandchildPid, grandchild->startTime));

    const auto killStart = juce::Time::getMillisecondCounterHiRes();
    EXPECT_TRUE (process.terminate());
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - killStart, 1000.0);
    // The pid is checked together with the start time, because the system may give a freed pid to
    // an unrelated process.
    EXPECT_FALSE (rvl::platform::isProcessAlive (grandchildPid, grandchild->startTime));
}

TEST (ScannerChild, listingOneModulePathListsItAloneWithItsFingerprint)
{
    ScratchFolder out;
    const auto bundle = rvl::test::fixtureBundle ("RvlMono");
    const auto report = out.child ("list-2.xml");
    const auto run = rvl::test::runScanner ({ "--vst3-list", bundle.getFullPathName(), "--vst3-result", report.getFullPathName(), "--scan-request", "r2" });
    EXPECT_EQ (run.exitCode, 0u);
    const auto xml = rvl::test::readXml (report);
    ASSERT_NE (xml, nullptr);
    int files = 0;
    for (auto* f : xml->getChildWithTagNameIterator ("File"))
        files += f != nullptr ? 1 : 0;
    // Asserted, since the lines below dereference the first File element.
    ASSERT_EQ (files, 1);
    EXPECT_EQ (xml->getChildByName ("File")->getStringAttribute ("path"), bundle.getFullPathName());
    EXPECT_EQ (xml->getChildByName ("File")->getStringAttribute ("fingerprint"), rvl::computeModuleFingerprint (bundle));
}

TEST (ScannerChild, anAtomicXmlWriteLeavesExactlyTheElementsTextAndNoTemporaryFile)
{
    ScratchFolder scratch;
    const auto target = scratch.child ("scan-1.xml");
    // The old text must be gone after the first write, which shows that an existing file is
    // replaced and not appended to.
    target.replaceWithText ("old");

    // Small and larger than a stream buffer: both must reach the file whole.
    for (const int children : { 1, 2000 })
    {
        juce::XmlElement e ("KNOWNPLUGINS");
        for (int i = 0; i < children; ++i)
            e.createNewChildElement ("PLUGIN")->setAttribute ("name", "Effect " + juce::String (i));
        ASSERT_TRUE (rvl::writeXmlAtomically (target, e));
        EXPECT_EQ (target.loadFileAsString(), e.toString());
        // Only the target may remain; a temporary file left beside it would make the count 2.
        EXPECT_EQ (scratch.get().getNumberOfChildFiles (juce::File::findFiles), 1);
    }

    const auto missing = scratch.child ("gone/scan-2.xml");
    // The parent folder "gone" doesn't exist. The write has to report failure and must not create
    // the file.
    EXPECT_FALSE (rvl::writeXmlAtomically (missing, juce::XmlElement ("KNOWNPLUGINS")));
    EXPECT_FALSE (missing.exists());
}

TEST (ScannerDispatch, onlyTheExactScannerSwitchesDispatchToTheChild)
{
    EXPECT_TRUE (rvl::isScannerCommandLine ({ "--vst3-scan", "/x.vst3" }));
    // The switch counts at any position, not only as the first argument.
    EXPECT_TRUE (rvl::isScannerCommandLine ({ "--backend", "2", "--vst3-list" }));
    EXPECT_FALSE (rvl::isScannerCommandLine ({ "--VST3-SCAN", "/x.vst3" }));
    // A longer word that merely begins with a switch is not one.
    EXPECT_FALSE (rvl::isScannerCommandLine ({ "--vst3-scanner" }));
    // No value means that the arguments were not for the scanner, as opposed to a scanner run that
    // returned an exit code.
    EXPECT_FALSE (rvl::dispatchScannerSwitches ({ "--buffer", "256" }).has_value());
    EXPECT_EQ (rvl::dispatchScannerSwitches ({ "--vst3-scan", "/x.vst3" }), 2); // no result path: nothing written

    // One pair of enclosing quotes is removed and the space inside the path is kept. Single quotes
    // are treated the same way below.
    EXPECT_EQ (rvl::scannerSwitchValue ({ "--vst3-result", "\"/a b/r.xml\"" }, "--vst3-result"), "/a b/r.xml");
    EXPECT_EQ (rvl::scannerSwitchValue ({ "--vst3-result", "'/r.xml'" }, "--vst3-result"), "/r.xml");
    // A switch at the end of the line has no value to read and gives an empty text.
    EXPECT_EQ (rvl::scannerSwitchValue ({ "--vst3-result" }, "--vst3-result"), "");
}

TEST (ModuleFingerprint, aRewriteThatKeepsSizeAndTimeStillChangesTheFingerprint)
{
    ScratchFolder scratch;
    const auto bundle = rvl::test::copyBundle (rvl::test::fixtureBundle ("RvlGain"), scratch.get(), "Rewritten");
    // The binary carries the name of the copy, not that of the fixture it was copied from.
    const auto so = bundle.getChildFile ("Contents/x86_64-linux/Rewritten.so");
    const auto original = rvl::computeModuleFingerprint (bundle);
    ASSERT_EQ (original.length(), 64);
    // Two calls on untouched files must agree, otherwise the difference found below would prove
    // nothing.
    EXPECT_EQ (rvl::computeModuleFingerprint (bundle), original);

    // One byte changed in place, the modification time put back: only the bytes differ.
    const auto time = so.getLastModificationTime();
    // XOR with the same value undoes itself, so a second call puts the original byte back.
    const auto flipByteAt100 = [&]
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (so.loadFileAsData (bytes));
        // Opening an existing file this way doesn't empty it. Moving to offset 100 and writing one
        // byte therefore keeps the size.
        juce::FileOutputStream out (so);
        ASSERT_TRUE (out.openedOk());
        out.setPosition (100);
        out.writeByte ((char)(static_cast<const char*> (bytes.getData())[100] ^ 0x5a));
        out.flush();
    };
    flipByteAt100();
    // Comes after the lambda has returned and closed its stream, because writing the file sets a
    // new modification time.
    ASSERT_TRUE (so.setLastModificationTime (time));
    const auto changed = rvl::computeModuleFingerprint (bundle);
    EXPECT_EQ (changed.length(), 64);
    EXPECT_NE (changed, original);

    flipByteAt100();
    ASSERT_TRUE (so.setLastModificationTime (time));
    // With the byte restored the first fingerprint comes back, so the two rewrites in between
    // leave no trace in it.
    EXPECT_EQ (rvl::computeModuleFingerprint (bundle), original);
}

TEST (ScannerChild, aNamedPipeCalledLikeAModuleIsNeverOpened)
{
    ScratchFolder scratch;
    const auto folder = scratch.child ("plugins");
    folder.createDirectory();
    const auto pipe = folder.getChildFile ("Pipe.vst3");
    // Opening a pipe for reading blocks until something opens it for writing. Nothing here does,
    // so a scanner that simply opened it would hang.
    ASSERT_EQ (::mkfifo (pipe.getFullPathName().toRawUTF8(), 0600), 0);
    const auto gain = rvl::test::copyBundle (rvl::test::fixtureBundle ("RvlGain"), folder, "Gain");

    // A listing with fingerprints lists both and ends on its own.
    const auto list = scratch.child ("list-1.xml");
    // The time limit turns such a hang into a failed check instead of a test that never ends.
    const auto listed = rvl::test::runScanner ({ "--vst3-list", folder.getFullPathName(), "--vst3-result", list.getFullPathName(), "--scan-request", "r1" }, 20000);
    EXPECT_FALSE (listed.timedOut);
    EXPECT_EQ (listed.exitCode, 0u);
    const auto xml = rvl::test::readXml (list);
    ASSERT_NE (xml, nullptr);
    juce::StringArray found;
    for (auto* f : xml->getChildWithTagNameIterator ("File"))
        found.add (juce::File (f->getStringAttribute ("path")).getFileName() + "=" + juce::String (f->getStringAttribute ("fingerprint").length()));
    found.sort (false);
    // Each entry is the file name and the length of its fingerprint: 64 characters for the real
    // bundle, 0 for the pipe, which is still listed.
    EXPECT_EQ (found.joinIntoString (","), "Gain.vst3=64,Pipe.vst3=0");

    // Validating it fails at once: the loader refuses it as no loadable object.
    const auto r = scan (scratch, pipe.getFullPathName());
    EXPECT_FALSE (r.run.timedOut);
    // The same exit code as for the missing dependency in the table above, yet the outcome
    // differs. The exit code alone doesn't decide it; the loader code is 193 here and 126 there.
    EXPECT_EQ (r.run.exitCode, 4u);
    ASSERT_NE (r.report, nullptr);
    EXPECT_EQ (r.report->getStringAttribute ("outcome"), "Other Failure");
    EXPECT_EQ (r.report->getStringAttribute ("loaderCode"), "193");
    // The attribute is absent altogether, not present and empty.
    EXPECT_FALSE (r.report->hasAttribute ("fingerprint"));
}
