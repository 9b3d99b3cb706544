#include "selfcheck/SuiteFrame.h"

#include "tests/support/JsonKeys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <unistd.h>

namespace rvl
{
namespace
{
struct FrameFolder : ::testing::Test
{
    juce::File root = juce::File::createTempFile ("rvl-frame");
    juce::File folder = root.getChildFile ("reports");

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { root.deleteRecursively(); }

    juce::StringArray tokensFor (const juce::File& f) const { return { "--alpha-selftest", "--report-dir", f.getFullPathName() }; }
};

selftest::SuitePolicy alphaPolicy (selftest::SecondRun secondRun = selftest::SecondRun::refused)
{
    selftest::SuitePolicy p;
    p.suiteSwitch = "--alpha-selftest";
    p.resultFile = "alpha-results.json";
    p.secondRun = secondRun;
    return p;
}

/** The names of everything in a folder, hidden ones included. */
juce::StringArray contents (const juce::File& folder)
{
    juce::StringArray names;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());
    names.sort (false);
    return names;
}

/** Restores the variables a suite run points below its report folder. */
struct SavedVariables
{
    static constexpr const char* names[] = { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DOCUMENTS_DIR", "XDG_MUSIC_DIR" };
    juce::StringArray values;
    juce::Array<bool> present;

    SavedVariables()
    {
        for (const auto* n : names)
        {
            const char* v = std::getenv (n);
            present.add (v != nullptr);
            values.add (v != nullptr ? v : "");
        }
    }
    ~SavedVariables()
    {
        for (int i = 0; i < (int)std::size (names); ++i)
            if (present[i])
                ::setenv (names[i], values[i].toRawUTF8(), 1);
            else
                ::unsetenv (names[i]);
    }
};
} // namespace

TEST_F (FrameFolder, theGateTakesAnEmptyFolderOrItsOwnStampAndRefusesEverythingElse)
{
    using Outcome = selftest::ReportFolderGate::Outcome;
    const auto file = root.getChildFile ("file.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    const auto own = root.getChildFile ("own"), other = root.getChildFile ("other"), user = root.getChildFile ("user"),
               linked = root.getChildFile ("linked"), hidden = root.getChildFile ("hidden");
    for (const auto& f : { own, other, user, linked, hidden })
        ASSERT_TRUE (f.createDirectory());
    ASSERT_TRUE (own.getChildFile (".ravelinthorpe-selftest").replaceWithText ("--alpha-selftest\n"));
    ASSERT_TRUE (own.getChildFile ("alpha-results.json").replaceWithText ("{}"));
    ASSERT_TRUE (other.getChildFile (".ravelinthorpe-selftest").replaceWithText ("--beta-selftest\n"));
    ASSERT_TRUE (user.getChildFile ("settings.xml").replaceWithText ("<mine/>"));
    ASSERT_EQ (::symlink (own.getChildFile (".ravelinthorpe-selftest").getFullPathName().toRawUTF8(),
                          linked.getChildFile (".ravelinthorpe-selftest").getFullPathName().toRawUTF8()),
               0);
    ASSERT_TRUE (hidden.getChildFile (".profile").replaceWithText ("x"));

    struct Case
    {
        const char* name;
        juce::StringArray tokens;
        selftest::SecondRun secondRun;
        Outcome outcome;
        const char* refusalContains;
    };
    const auto refused = selftest::SecondRun::refused, decides = selftest::SecondRun::suiteDecides;
    const Case cases[] = {
        { "an empty folder", tokensFor (folder), refused, Outcome::fresh, "" },
        { "no switch", { "--alpha-selftest" }, refused, Outcome::refused, "needs \"--report-dir\"" },
        { "the switch as last token", { "--alpha-selftest", "--report-dir" }, refused, Outcome::refused, "needs \"--report-dir\"" },
        { "an empty value", { "--report-dir", "", folder.getFullPathName() }, refused, Outcome::refused, "needs \"--report-dir\"" },
        { "the next switch as value", { "--report-dir", "--plugin", folder.getFullPathName() }, refused, Outcome::refused, "does not exist" },
        { "the first occurrence counts", { "--report-dir", file.getFullPathName(), "--report-dir", folder.getFullPathName() }, refused, Outcome::refused, "does not exist" },
        { "a file", tokensFor (file), refused, Outcome::refused, "does not exist or is not a folder" },
        { "a missing folder", tokensFor (root.getChildFile ("missing")), refused, Outcome::refused, "does not exist" },
        { "a user's file", tokensFor (user), decides, Outcome::refused, "holds files this suite did not write" },
        { "a hidden file", tokensFor (hidden), decides, Outcome::refused, "holds files this suite did not write" },
        { "another suite's stamp", tokensFor (other), decides, Outcome::refused, "holds files this suite did not write" },
        { "a stamp that is a link", tokensFor (linked), decides, Outcome::refused, "holds files this suite did not write" },
        { "its own earlier run, refused", tokensFor (own), refused, Outcome::refused, "holds an earlier run of this suite" },
        { "its own earlier run, for the suite", tokensFor (own), decides, Outcome::secondRun, "" },
    };
    for (const auto& c : cases)
    {
        const auto gate = selftest::inspectReportFolder (c.tokens, alphaPolicy (c.secondRun));
        EXPECT_EQ (gate.outcome, c.outcome) << c.name;
        EXPECT_TRUE (gate.refusal.contains (c.refusalContains)) << c.name << ": " << gate.refusal;
        if (c.outcome == Outcome::refused)
        {
            EXPECT_TRUE (gate.refusal.startsWith ("--alpha-selftest")) << c.name;
            EXPECT_FALSE (gate.refusal.containsChar ('\n')) << c.name;
        }
    }
    EXPECT_TRUE (selftest::inspectReportFolder (tokensFor (user), alphaPolicy()).refusal.contains (user.getFullPathName()))
        << "the line names the folder";
    EXPECT_FALSE (root.getChildFile ("missing").exists()) << "a missing report folder is never made";
    EXPECT_TRUE (contents (folder).isEmpty()) << "looking writes nothing";
}

TEST_F (FrameFolder, aRefusedRunWritesNothingAndSaysSoOnOneLine)
{
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("the user's"));
    bool ran = false;
    ::testing::internal::CaptureStderr();
    const int code = selftest::runSuite (alphaPolicy(), tokensFor (folder), [&] (selftest::SuiteRun&)
                                         {
                                             ran = true;
                                             return 0;
                                         });
    const auto error = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ (code, 2);
    EXPECT_FALSE (ran);
    EXPECT_EQ (contents (folder), juce::StringArray ("notes.txt"));
    EXPECT_EQ (folder.getChildFile ("notes.txt").loadFileAsString(), "the user's");
    EXPECT_EQ (juce::String (error).trimEnd().indexOfChar ('\n'), -1) << error;
    EXPECT_TRUE (juce::String (error).contains (folder.getFullPathName())) << error;

    // Further required arguments are refused before the stamp too.
    auto needsPlugin = alphaPolicy();
    needsPlugin.refuseArguments = [] (const juce::StringArray& tokens)
    {
        return juce::File (selftest::argumentValue (tokens, "--plugin")).exists() ? juce::String() : juce::String ("--alpha-selftest needs --plugin");
    };
    const auto empty = root.getChildFile ("empty");
    ASSERT_TRUE (empty.createDirectory());
    ::testing::internal::CaptureStderr();
    EXPECT_EQ (selftest::runSuite (needsPlugin, tokensFor (empty), [] (selftest::SuiteRun&)
                                   {
                                       return 0;
                                   }),
               2);
    EXPECT_EQ (::testing::internal::GetCapturedStderr(), "--alpha-selftest needs --plugin\n");
    EXPECT_TRUE (contents (empty).isEmpty());
}

TEST_F (FrameFolder, aFreshRunIsStampedAndPointsTheUserFoldersBelowItsReportFolder)
{
    SavedVariables saved;
    juce::String seenData, seenDocuments;
    const int code = selftest::runSuite (alphaPolicy (selftest::SecondRun::suiteDecides), tokensFor (folder), [&] (selftest::SuiteRun& run)
                                         {
                                             EXPECT_FALSE (run.isSecondRun());
                                             seenData = std::getenv ("XDG_DATA_HOME");
                                             seenDocuments = std::getenv ("XDG_DOCUMENTS_DIR");
                                             return 0;
                                         });
    EXPECT_EQ (code, 0);
    EXPECT_EQ (folder.getChildFile (".ravelinthorpe-selftest").loadFileAsString(), "--alpha-selftest\n");
    const auto isolated = selftest::isolatedUserFoldersRoot (folder);
    EXPECT_EQ (seenData, isolated.getChildFile ("data").getFullPathName());
    EXPECT_EQ (seenDocuments, isolated.getChildFile ("Documents").getFullPathName());
    for (const auto* name : SavedVariables::names)
        EXPECT_TRUE (juce::File (std::getenv (name)).isAChildOf (folder)) << name;
    EXPECT_EQ (contents (folder), juce::StringArray (".ravelinthorpe-selftest")) << "nothing is made before the suite needs it";

    bool second = false;
    selftest::runSuite (alphaPolicy (selftest::SecondRun::suiteDecides), tokensFor (folder), [&] (selftest::SuiteRun& run)
                        {
                            second = run.isSecondRun();
                            return 0;
                        });
    EXPECT_TRUE (second);
}

TEST_F (FrameFolder, aSuiteThatMakesItsReportFolderMakesOnlyAMissingOneAndStampsIt)
{
    SavedVariables saved;
    auto makes = alphaPolicy (selftest::SecondRun::suiteDecides);
    makes.createsReportFolder = true;
    const auto nested = root.getChildFile ("new").getChildFile ("reports");
    const auto file = root.getChildFile ("file.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    const auto run = [&makes] (const juce::StringArray& tokens, bool& ran)
    {
        ran = false;
        ::testing::internal::CaptureStderr();
        const int code = selftest::runSuite (makes, tokens, [&ran] (selftest::SuiteRun&)
                                             {
                                                 ran = true;
                                                 return 0;
                                             });
        ::testing::internal::GetCapturedStderr();
        return code;
    };

    bool ran = false;
    EXPECT_EQ (selftest::inspectReportFolder (tokensFor (nested), makes).outcome, selftest::ReportFolderGate::Outcome::missing);
    EXPECT_FALSE (nested.exists()) << "looking makes nothing";
    EXPECT_EQ (run (tokensFor (nested), ran), 0);
    EXPECT_TRUE (ran);
    EXPECT_EQ (contents (nested), juce::StringArray (".ravelinthorpe-selftest")) << "made with its parents and stamped";

    struct Case
    {
        const char* name;
        juce::File folder;
    };
    const Case refusals[] = {
        { "a file", file },
        { "a folder below a file", file.getChildFile ("reports") },
    };
    const auto before = contents (root);
    for (const auto& c : refusals)
    {
        EXPECT_EQ (run (tokensFor (c.folder), ran), 2) << c.name;
        EXPECT_FALSE (ran) << c.name;
    }
    EXPECT_EQ (contents (root), before) << "nothing was written";
    EXPECT_EQ (file.loadFileAsString(), "x");

    auto needsPlugin = makes;
    needsPlugin.refuseArguments = [] (const juce::StringArray&)
    {
        return juce::String ("--alpha-selftest needs --plugin");
    };
    const auto unmade = root.getChildFile ("unmade");
    ::testing::internal::CaptureStderr();
    EXPECT_EQ (selftest::runSuite (needsPlugin, tokensFor (unmade), [] (selftest::SuiteRun&)
                                   {
                                       return 0;
                                   }),
               2);
    ::testing::internal::GetCapturedStderr();
    EXPECT_FALSE (unmade.exists()) << "unusable arguments are refused before the folder is made";
}

TEST_F (FrameFolder, aMainWindowsLocationsLieBelowTheIsolatedRootAndExist)
{
    const auto locations = selftest::makeIsolatedUserDataLocations (folder);
    const auto locationsRoot = selftest::isolatedUserFoldersRoot (folder).getChildFile ("locations");
    EXPECT_EQ (locations.installDirectory, locationsRoot.getChildFile ("Install"));
    EXPECT_EQ (locations.dataRoot, locationsRoot.getChildFile ("UserData/Ravelinthorpe"));
    EXPECT_EQ (locations.documentsDirectory, locationsRoot.getChildFile ("Documents"));
    for (const auto& f : { locations.installDirectory, locations.dataRoot, locations.documentsDirectory })
        EXPECT_TRUE (f.isDirectory()) << f.getFullPathName();
    EXPECT_TRUE (ensureUserDataFolder (locations).wasOk()) << "the program accepts them as its folders";

    const auto blocked = locationsRoot.getChildFile ("blocked");
    ASSERT_TRUE (blocked.replaceWithText ("a file where the folder would go"));
    const auto none = selftest::makeIsolatedUserDataLocations (blocked.getParentDirectory().getChildFile ("blocked/x"));
    EXPECT_EQ (none.dataRoot, juce::File()) << "a folder that cannot be made gives empty locations";
}

TEST_F (FrameFolder, aRecordedSnapshotIsAPngWrittenNewAndItsCheckSaysWhetherItWas)
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Component shown;
    shown.setSize (40, 30);
    const auto file = folder.getChildFile ("case-a.png");
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("old bytes ", 4000)));
    selftest::CheckLog log;
    EXPECT_TRUE (selftest::recordComponentSnapshot (log, shown, folder, "case-a", "JUCE snapshot "));
    const auto image = juce::ImageFileFormat::loadFrom (file);
    EXPECT_EQ (image.getWidth(), 40);
    EXPECT_LT (file.getSize(), 20000) << "the old bytes are gone";

    EXPECT_FALSE (selftest::recordComponentSnapshot (log, shown, folder.getChildFile ("missing"), "case-b", "JUCE snapshot "));
    ASSERT_EQ (log.getChecks().size(), 2);
    EXPECT_EQ (log.getChecks()[0]["name"].toString(), "JUCE snapshot case-a");
    EXPECT_TRUE ((bool)log.getChecks()[0]["passed"]);
    EXPECT_EQ (log.getChecks()[1]["name"].toString(), "JUCE snapshot case-b");
    EXPECT_FALSE ((bool)log.getChecks()[1]["passed"]);
}

TEST_F (FrameFolder, eachHandlerFormEndsThePhasesInItsOwnWay)
{
    using Form = selftest::ExceptionPolicy::Form;
    struct Case
    {
        const char* name;
        selftest::ExceptionPolicy handling;
        bool standard;
        juce::String lastName, lastObserved, handlerText;
    };
    const Case cases[] = {
        { "realtime, a failed require", { Form::resultKey, "error", "Unknown native test exception" }, true, "Local VST3 fixture discovered", "", "Local VST3 fixture discovered" },
        { "realtime, another object", { Form::resultKey, "error", "Unknown native test exception" }, false, "first", "", "Unknown native test exception" },
        { "exclusive voice", { Form::prefixedRecord, "Unexpected exception: ", "Unexpected nonstandard exception" }, true, "Unexpected exception: Local VST3 fixture discovered", "", "" },
        { "exclusive voice, another object", { Form::prefixedRecord, "Unexpected exception: ", "Unexpected nonstandard exception" }, false, "Unexpected nonstandard exception", "", "" },
        { "effects UI", { Form::prefixedRecord, "Exception: ", "Unexpected exception" }, true, "Exception: Local VST3 fixture discovered", "", "" },
        { "send layout", { Form::namedRecord, "Focused suite completes", "Unknown exception" }, true, "Focused suite completes", "Local VST3 fixture discovered", "" },
        { "send layout, another object", { Form::namedRecord, "Focused suite completes", "Unknown exception" }, false, "Focused suite completes", "Unknown exception", "" },
    };
    for (const auto& c : cases)
    {
        auto policy = alphaPolicy();
        policy.exceptions = c.handling;
        selftest::SuiteRun run (policy, folder, false);
        bool after = false;
        const bool completed = run.runPhases ([&]
                                              {
                                                  run.getLog().record ("first", true);
                                                  if (! c.standard)
                                                      throw 7;
                                                  selftest::requireCheck (run.getLog(), "Local VST3 fixture discovered", false);
                                                  after = true;
                                              });
        EXPECT_FALSE (completed) << c.name;
        EXPECT_FALSE (after) << c.name << ": the phases end at the throw";
        EXPECT_FALSE (run.getLog().hasPassed()) << c.name;
        const auto& checks = run.getLog().getChecks();
        EXPECT_EQ (checks.getLast()["name"].toString(), c.lastName) << c.name;
        EXPECT_EQ (checks.getLast()["observed"].toString(), c.lastObserved) << c.name;
        EXPECT_EQ (run.getHandlerText(), c.handlerText) << c.name;

        auto results = run.startResults();
        results.getDynamicObject()->setProperty ("checks", checks);
        EXPECT_EQ (run.finish (results), policy.failedCheckExitCode) << c.name;
        EXPECT_FALSE ((bool)juce::JSON::parse (folder.getChildFile ("alpha-results.json"))["passed"]) << c.name;
    }

    const auto cleanPolicy = alphaPolicy(); // the run keeps a reference to its policy
    selftest::SuiteRun clean (cleanPolicy, folder, false);
    EXPECT_TRUE (clean.runPhases ([] {}));
    EXPECT_EQ (clean.getLog().getChecks().size(), 0) << "a run without an exception records no handler check";
}

TEST_F (FrameFolder, theExitCodeFollowsTheChecksAndTheWriteAsThePolicySays)
{
    struct Case
    {
        const char* name;
        int failedCheck, failedWrite;
        bool checkPasses, writable;
        int expected;
    };
    const Case cases[] = {
        { "passed and written", 6, 6, true, true, 0 },
        { "a failed check", 6, 6, false, true, 6 },
        { "a failed check, exit 1", 1, 2, false, true, 1 },
        { "an unwritten result", 6, 6, true, false, 6 },
        { "an unwritten result, exit 2", 1, 2, false, false, 2 },
        { "an unwritten result that does not count", 1, -1, true, false, 0 },
        { "an unwritten result that does not count, a failed check", 1, -1, false, false, 1 },
    };
    for (const auto& c : cases)
    {
        auto policy = alphaPolicy();
        policy.failedCheckExitCode = c.failedCheck;
        policy.failedWriteExitCode = c.failedWrite;
        const auto target = folder.getChildFile ("alpha-results.json");
        target.deleteRecursively();
        if (! c.writable)
        {
            ASSERT_TRUE (target.createDirectory()); // nothing replaces a folder
        }
        selftest::SuiteRun run (policy, folder, false);
        run.getLog().record ("only", c.checkPasses);
        auto results = run.startResults();
        results.getDynamicObject()->setProperty ("checks", run.getLog().getChecks());
        results.getDynamicObject()->setProperty ("physicalAudio", false);
        EXPECT_EQ (run.finish (results), c.expected) << c.name;
        if (c.writable)
        {
            const auto parsed = juce::JSON::parse (target);
            EXPECT_EQ (test::keysOf (parsed), (juce::StringArray { "passed", "checks", "physicalAudio" })) << c.name;
            EXPECT_EQ ((bool)parsed["passed"], c.checkPasses) << c.name;
        }
    }
}

TEST_F (FrameFolder, resultFormsAreMultiLineOrOneLineWithCrlfAndTheirOwnLastLineEnd)
{
    struct Case
    {
        const char* name;
        selftest::ResultForm form;
        bool multiLine, endsWithCrlf;
    };
    const Case cases[] = {
        { "subsystem 13", { false, true }, true, true },
        { "subsystem 14", { false, false }, true, false },
        { "one line", { true, false }, false, false },
    };
    auto* object = new juce::DynamicObject();
    object->setProperty ("passed", true);
    object->setProperty ("checks", juce::Array<juce::var> {});
    object->setProperty ("ratio", 2.0 / 3.0);
    const juce::var results (object);
    for (const auto& c : cases)
    {
        ASSERT_TRUE (selftest::writeResults (folder, "x-results.json", results, c.form)) << c.name;
        juce::MemoryBlock bytes;
        ASSERT_TRUE (folder.getChildFile ("x-results.json").loadFileAsData (bytes));
        const auto text = bytes.toString();
        EXPECT_EQ (text[0], '{') << c.name << ": no byte-order mark";
        EXPECT_EQ (text.contains ("\r\n  \"passed\": true"), c.multiLine) << c.name;
        EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << c.name;
        EXPECT_EQ (text.endsWith ("}\r\n"), c.endsWithCrlf) << c.name;
        EXPECT_TRUE (text.contains ("0.666666666666667")) << c.name;
        EXPECT_LE (test::mostJsonDecimals (text), 15) << c.name;
    }
}
} // namespace rvl
