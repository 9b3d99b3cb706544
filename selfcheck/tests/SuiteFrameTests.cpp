/*
 * Exercises the frame that runs a self-test suite against a report folder: the gate that
 * classifies the folder, the stamp listing what a run left, the redirected user folders, exception
 * handling, the result file and the exit codes. The FrameFolder fixture gives a test a new root
 * with an empty report folder inside it, and alphaPolicy gives it a policy to adjust. Many tests
 * pass runSuite a lambda as the suite's body, then compare the exit code, standard error and the
 * folder on disk; others call the gate, SuiteRun or writeResults directly. A run that goes ahead
 * changes environment variables of the whole process, so those tests create a SavedVariables
 * before it.
 */
#include "selfcheck/SuiteFrame.h"

#include "platform/PulseContext.h"

#include "tests/support/JsonKeys.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <stdexcept>
#include <unistd.h>

namespace rvl
{
namespace
{
// GoogleTest builds a new fixture object for each test, so the tests do not see one another's
// folders.
struct FrameFolder : ::testing::Test
{
    // createTempFile picks an unused name and creates nothing on disk; createDirectory in SetUp
    // then makes root along with folder. root must stay declared before folder, whose initialiser
    // reads it.
    juce::File root = juce::File::createTempFile ("rvl-frame");
    juce::File folder = root.getChildFile ("reports");

    // A fatal failure here makes GoogleTest skip the test body, so a body can rely on folder
    // existing and being empty.
    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    // deleteRecursively does not follow links by default. That matters because the tests plant
    // links in here, one of them pointing back at root itself.
    void TearDown() override { root.deleteRecursively(); }

    // The command line of a plain run: the suite's switch, then the report folder as the token
    // after --report-dir.
    juce::StringArray tokensFor (const juce::File& f) const { return { "--alpha-selftest", "--report-dir", f.getFullPathName() }; }
};

// Returns a policy by value, so a test can change its copy freely. With replaced, the leftovers of
// an earlier run are removed before the body starts; with suiteDecides they stay and the body
// learns of them through isSecondRun. The exit codes keep their defaults unless a test sets them.
selftest::SuitePolicy alphaPolicy (selftest::SecondRun secondRun = selftest::SecondRun::replaced)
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
    // The false keeps the search to the top level: a change inside a subfolder does not show in
    // the result, only the subfolder's own name does.
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, false))
        names.add (f.getFileName());
    // Directory order is not fixed, so the names are sorted, case-sensitively, to allow direct
    // comparison with a literal list. A leading dot sorts before letters, which puts the stamp
    // first.
    names.sort (false);
    return names;
}

/** Restores the variables a suite run points below its report folder. */
struct SavedVariables
{
    // The fresh-run test also walks this list and expects each variable to point below the report
    // folder, so a variable added here must be one the frame redirects.
    static constexpr const char* names[] = { "XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_STATE_HOME", "XDG_DOCUMENTS_DIR", "XDG_MUSIC_DIR", "TMPDIR" };
    juce::StringArray values;
    // Runs parallel to names and values. It tells an unset variable from one set to an empty text,
    // which values alone could not.
    juce::Array<bool> present;

    SavedVariables()
    {
        for (const auto* n : names)
        {
            // The pointer from getenv may go stale once the variable is changed, so the text is
            // copied into values at once.
            const char* v = std::getenv (n);
            present.add (v != nullptr);
            values.add (v != nullptr ? v : "");
        }
    }
    // Runs when the test body ends, before TearDown deletes root. Without it, TMPDIR and the XDG
    // variables would go on naming deleted folders in the tests that follow.
    ~SavedVariables()
    {
        for (int i = 0; i < (int)std::size (names); ++i)
            if (present[i])
                ::setenv (names[i], values[i].toRawUTF8(), 1);
            else
                ::unsetenv (names[i]);
    }
};
/** One variable set to value (unset for null) until the end of the scope. */
struct VariableAs
{
    // Kept as a bare pointer and used again in the destructor, so the name must outlive the
    // object; the callers pass string literals.
    const char* name;
    // After construction this serves just as a flag for whether the variable was set. Its text may
    // be overwritten by setenv, so the restored value comes from oldValue. It must stay declared
    // before oldValue, whose initialiser reads it.
    const char* old;
    juce::String oldValue;
    VariableAs (const char* n, const char* value)
        : name (n)
        , old (std::getenv (n))
        , oldValue (old != nullptr ? old : "")
    {
        if (value != nullptr)
            ::setenv (name, value, 1);
        else
            ::unsetenv (name);
    }
    // Objects in one scope are destroyed in reverse order, so nested changes to the same variable
    // unwind to the value that was there first.
    ~VariableAs()
    {
        if (old != nullptr)
            ::setenv (name, oldValue.toRawUTF8(), 1);
        else
            ::unsetenv (name);
    }
};
} // namespace

// Builds one folder per situation, then runs the gate over a table of command lines. The gate only
// looks, so several rows can share a folder and their order does not matter.
TEST_F (FrameFolder, theGateTakesAnEmptyFolderOrItsOwnStampAndRefusesEverythingElse)
{
    using Outcome = selftest::ReportFolderGate::Outcome;
    const auto file = root.getChildFile ("file.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    const auto own = root.getChildFile ("own"), other = root.getChildFile ("other"), user = root.getChildFile ("user"),
               linked = root.getChildFile ("linked"), hidden = root.getChildFile ("hidden"), ownPlus = root.getChildFile ("own-plus"),
               unlisted = root.getChildFile ("unlisted"), linkBelow = root.getChildFile ("link-below");
    for (const auto& f : { own, other, user, linked, hidden, ownPlus, unlisted, linkBelow })
        ASSERT_TRUE (f.createDirectory());
    // These three carry the suite's own valid stamp and a result file. own stays a proper earlier
    // run, while ownPlus and linkBelow each get one thing below that must spoil it.
    for (const auto& f : { own, ownPlus, linkBelow })
    {
        // The stamp's first line is the switch of the suite that wrote it; the lines after it are
        // paths relative to the report folder, with a slash ending those that are folders.
        ASSERT_TRUE (f.getChildFile (".ravelinthorpe-selftest").replaceWithText ("--alpha-selftest\nalpha-results.json\nfixtures/\nfixtures/a.txt\n"));
        ASSERT_TRUE (f.getChildFile ("alpha-results.json").replaceWithText ("{}"));
    }
    for (const auto& f : { own, ownPlus })
        ASSERT_TRUE (f.getChildFile ("fixtures").getChildFile ("a.txt").create());
    // The stamp lists fixtures/ and fixtures/a.txt but not this file: listing a folder does not
    // cover what else lies in it.
    ASSERT_TRUE (ownPlus.getChildFile ("fixtures").getChildFile ("notes.txt").replaceWithText ("the user's"));
    // The link stands where the stamp lists a real folder, and it leads to root, which holds
    // linkBelow itself. Following it would lead out of the report folder and round in a circle.
    ASSERT_EQ (::symlink (root.getFullPathName().toRawUTF8(), linkBelow.getChildFile ("fixtures").getFullPathName().toRawUTF8()), 0);
    // Right switch, but no paths: even the policy's own result file name does not count as the
    // suite's when the stamp leaves it out.
    ASSERT_TRUE (unlisted.getChildFile (".ravelinthorpe-selftest").replaceWithText ("--alpha-selftest\n"));
    ASSERT_TRUE (unlisted.getChildFile ("alpha-results.json").replaceWithText ("{}"));
    // Differs from the suite's own stamp in its first line, so it belongs to a different suite.
    ASSERT_TRUE (other.getChildFile (".ravelinthorpe-selftest").replaceWithText ("--beta-selftest\n"));
    ASSERT_TRUE (user.getChildFile ("settings.xml").replaceWithText ("<mine/>"));
    // The link leads to a valid stamp, so reading its text would find nothing wrong; the row can
    // pass only if the gate notices the link itself.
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
    // Here refused is a short name for SecondRun::replaced, not for the outcome of the same name.
    // The outcome a row expects stands in the column after it.
    const auto refused = selftest::SecondRun::replaced, decides = selftest::SecondRun::suiteDecides;
    // The token after --report-dir is taken as it stands: "--plugin" becomes a folder name that
    // does not exist, not a missing value. With two occurrences the first wins, so the row that
    // names file.txt and then a good folder is refused. The rows with foreign files use
    // suiteDecides to show that leaving a second run to the suite does not loosen the gate. own
    // gives earlierRun or secondRun depending on the policy alone.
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
        { "a stamp that is a link", tokensFor (linked), decides, Outcome::refused, "holds a link" },
        { "a linked subfolder", tokensFor (linkBelow), refused, Outcome::refused, "holds a link" },
        { "a file its stamp does not list", tokensFor (unlisted), refused, Outcome::refused, "holds files this suite did not write" },
        { "its own earlier run and a user's file", tokensFor (ownPlus), refused, Outcome::refused, "holds files this suite did not write" },
        { "its own earlier run, replaced", tokensFor (own), refused, Outcome::earlierRun, "" },
        { "its own earlier run, for the suite", tokensFor (own), decides, Outcome::secondRun, "" },
    };
    for (const auto& c : cases)
    {
        const auto gate = selftest::inspectReportFolder (c.tokens, alphaPolicy (c.secondRun));
        EXPECT_EQ (gate.outcome, c.outcome) << c.name;
        EXPECT_TRUE (gate.refusal.contains (c.refusalContains)) << c.name << ": " << gate.refusal;
        // A refusal goes to standard error as it is, so it must name the suite and fit on one
        // line.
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

// Covers two reasons for refusal, a foreign file in the folder and unusable arguments, and expects
// exit code 2 and an untouched folder from both.
TEST_F (FrameFolder, aRefusedRunWritesNothingAndSaysSoOnOneLine)
{
    ASSERT_TRUE (folder.getChildFile ("notes.txt").replaceWithText ("the user's"));
    bool ran = false;
    ::testing::internal::CaptureStderr();
    // GoogleTest allows one stderr capture at a time, so the capture begun above must be fetched
    // before another starts.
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
    // trimEnd drops the closing line end, so a line end still found would mean a second line.
    EXPECT_EQ (juce::String (error).trimEnd().indexOfChar ('\n'), -1) << error;
    EXPECT_TRUE (juce::String (error).contains (folder.getFullPathName())) << error;

    // Further required arguments are refused before the stamp too.
    auto needsPlugin = alphaPolicy();
    // The hook returns an empty string to accept the arguments and the refusal line otherwise.
    // runSuite prints that line with a line end added and returns 2. tokensFor gives no --plugin,
    // so the hook refuses here.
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
    // Not even a stamp: the hook runs before the first write.
    EXPECT_TRUE (contents (empty).isEmpty());
}

TEST_F (FrameFolder, aFreshRunIsStampedAndPointsTheUserFoldersBelowItsReportFolder)
{
    // Must come before the first run, or it would save values that are already redirected.
    SavedVariables saved;
    juce::String seenData, seenDocuments;
    const int code = selftest::runSuite (alphaPolicy (selftest::SecondRun::suiteDecides), tokensFor (folder), [&] (selftest::SuiteRun& run)
                                         {
                                             EXPECT_FALSE (run.isSecondRun());
                                             // Read and copied inside the body, because what
                                             // counts is the environment the suite itself sees.
                                             seenData = std::getenv ("XDG_DATA_HOME");
                                             seenDocuments = std::getenv ("XDG_DOCUMENTS_DIR");
                                             return 0;
                                         });
    EXPECT_EQ (code, 0);
    // The body made nothing, so the stamp lists just the two folders the frame made, parent before
    // child.
    EXPECT_EQ (folder.getChildFile (".ravelinthorpe-selftest").loadFileAsString(),
               "--alpha-selftest\nisolated-user-folders/\nisolated-user-folders/tmp/\n");
    const auto isolated = selftest::isolatedUserFoldersRoot (folder);
    EXPECT_EQ (seenData, isolated.getChildFile ("data").getFullPathName());
    EXPECT_EQ (seenDocuments, isolated.getChildFile ("Documents").getFullPathName());
    // runSuite leaves the variables redirected after it returns, which is why they can still be
    // examined here and why SavedVariables is needed.
    for (const auto* name : SavedVariables::names)
        EXPECT_TRUE (juce::File (std::getenv (name)).isAChildOf (folder)) << name;
    EXPECT_EQ (contents (folder), juce::StringArray ({ ".ravelinthorpe-selftest", "isolated-user-folders" }))
        << "nothing but the temporary folder is made before the suite needs it";
    // The data and Documents folders are named by the variables but do not exist yet; a temporary
    // folder has to exist before a program uses it, and it is the one made up front.
    EXPECT_TRUE (isolated.getChildFile ("tmp").isDirectory());

    bool second = false;
    // The folder now holds the first run's stamp and leftovers. Under suiteDecides nothing is
    // removed, and the body is told that it is a second run.
    selftest::runSuite (alphaPolicy (selftest::SecondRun::suiteDecides), tokensFor (folder), [&] (selftest::SuiteRun& run)
                        {
                            second = run.isSecondRun();
                            return 0;
                        });
    EXPECT_TRUE (second);
}

TEST_F (FrameFolder, withoutARuntimeFolderTheSoundServersClientLeavesNoLinkAndTheSecondRunRunsAfresh)
{
    // As a person's shell without a login session starts it: the client library falls back
    // on its config and temporary folders, both below the report folder.
    SavedVariables saved;
    // With these unset, the machine's own session cannot supply a runtime folder or server, so the
    // library has to take the fallback under test.
    const VariableAs runtime ("XDG_RUNTIME_DIR", nullptr), pulseRuntime ("PULSE_RUNTIME_PATH", nullptr), server ("PULSE_SERVER", nullptr);
    const auto policy = alphaPolicy (selftest::SecondRun::replaced);
    juce::String seen;
    bool wrote = false;
    // Serves as the body of both runs. It notes the runtime path before connecting, so seen holds
    // what the frame set up for the client library.
    const auto askTheServer = [&] (selftest::SuiteRun& run)
    {
        const char* path = std::getenv ("PULSE_RUNTIME_PATH");
        seen = path != nullptr ? path : "";
        platform::PulseContext context ("rvl-frame-test");
        context.connect (2000); // no server need answer: the library makes its folders on the way
        // Writes the marker in the first run alone. If the second run wrote it too, the check that
        // the file has gone could not tell a fresh start from a kept folder.
        if (! wrote)
            wrote = run.getReportFolder().getChildFile ("first-run.txt").replaceWithText ("first");
        return 0;
    };
    ASSERT_EQ (selftest::runSuite (policy, tokensFor (folder), askTheServer), 0);
    const auto isolated = selftest::isolatedUserFoldersRoot (folder);
    // With no runtime folder in the environment, the frame points PULSE_RUNTIME_PATH at one below
    // its own temporary folder. Left to itself, PulseAudio's client puts a link to its runtime
    // folder into its config folder, and the gate refuses a report folder that holds a link.
    EXPECT_EQ (seen, isolated.getChildFile ("tmp/pulse-runtime").getFullPathName());
    EXPECT_TRUE (isolated.getChildFile ("tmp/pulse-runtime").isDirectory()) << "the client library did not ask for its runtime folder";
    // Starts as true, so the check below passes only if listReportFolder really sets it to false.
    bool linkFound = true;
    const auto left = selftest::listReportFolder (folder, linkFound);
    EXPECT_FALSE (linkFound) << left.joinIntoString (", ");
    ASSERT_TRUE (wrote);
    // Passes only if the first run's stamp covers what the client library left as well as the
    // marker; one unlisted file or a link would give 2.
    const int second = selftest::runSuite (policy, tokensFor (folder), askTheServer);
    EXPECT_EQ (second, 0) << "the second run refused the first run's own leftovers";
    EXPECT_FALSE (folder.getChildFile ("first-run.txt").exists()) << "the second run did not start afresh";

    // A runtime folder the environment names is the library's: the run leaves it alone.
    struct Case
    {
        const char* name;
        const char* runtimeFolder;
        const char* pulsePath;
    };
    // Held in a named variable because the rows below keep raw pointers into its text. The folder
    // itself is not created; the path alone is of interest.
    const auto elsewhere = root.getChildFile ("elsewhere").getFullPathName();
    const Case cases[] = {
        { "XDG_RUNTIME_DIR", elsewhere.toRawUTF8(), nullptr },
        { "PULSE_RUNTIME_PATH", nullptr, elsewhere.toRawUTF8() },
    };
    for (const auto& c : cases)
    {
        // Both are set before isolateUserFolders reads the environment and restored at the end of
        // each pass, so one row does not affect the next.
        const VariableAs r ("XDG_RUNTIME_DIR", c.runtimeFolder), p ("PULSE_RUNTIME_PATH", c.pulsePath);
        selftest::isolateUserFolders (folder);
        const char* now = std::getenv ("PULSE_RUNTIME_PATH");
        // In the first row PULSE_RUNTIME_PATH must stay unset although the frame could have
        // supplied one; in the second it must keep the path given. Unset is compared as empty
        // text, since a null pointer cannot be compared as a string.
        EXPECT_EQ (juce::String (now != nullptr ? now : ""), juce::String (c.pulsePath != nullptr ? c.pulsePath : "")) << c.name;
    }
}

// createsReportFolder turns a missing folder from a refusal into Outcome::missing, which lets
// runSuite make it. It does not excuse a path that cannot become a folder.
TEST_F (FrameFolder, aSuiteThatMakesItsReportFolderMakesOnlyAMissingOneAndStampsIt)
{
    SavedVariables saved;
    auto makes = alphaPolicy (selftest::SecondRun::suiteDecides);
    makes.createsReportFolder = true;
    // Two levels are missing, new and reports, so the run has to make the parent as well.
    const auto nested = root.getChildFile ("new").getChildFile ("reports");
    const auto file = root.getChildFile ("file.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    // Resets ran on each call, so a value from an earlier run cannot leak into the next check. The
    // captured error text is dropped; fetching it is still needed to end the capture.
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
    // The same situation gives refused in the gate test, where the policy does not make its
    // folder.
    EXPECT_EQ (selftest::inspectReportFolder (tokensFor (nested), makes).outcome, selftest::ReportFolderGate::Outcome::missing);
    EXPECT_FALSE (nested.exists()) << "looking makes nothing";
    EXPECT_EQ (run (tokensFor (nested), ran), 0);
    EXPECT_TRUE (ran);
    EXPECT_EQ (contents (nested), juce::StringArray ({ ".ravelinthorpe-selftest", "isolated-user-folders" })) << "made with its parents and stamped";

    struct Case
    {
        const char* name;
        juce::File folder;
    };
    // The second path does not exist either, but its parent is a regular file, so it cannot be
    // made and must be refused instead of counting as missing.
    const Case refusals[] = {
        { "a file", file },
        { "a folder below a file", file.getChildFile ("reports") },
    };
    // Taken after the successful run, so the new folder it made is part of the comparison.
    const auto before = contents (root);
    for (const auto& c : refusals)
    {
        EXPECT_EQ (run (tokensFor (c.folder), ran), 2) << c.name;
        EXPECT_FALSE (ran) << c.name;
    }
    EXPECT_EQ (contents (root), before) << "nothing was written";
    EXPECT_EQ (file.loadFileAsString(), "x");

    auto needsPlugin = makes;
    // Refuses whatever the arguments are, so the folder's absence afterwards shows that the hook
    // is asked before the folder is made.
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

// Checks the folders handed to a main window under test: they lie in a locations folder below the
// isolated root and already exist when the call returns.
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

    // A regular file in the place of a folder makes the path blocked/x impossible to create.
    const auto blocked = locationsRoot.getChildFile ("blocked");
    ASSERT_TRUE (blocked.replaceWithText ("a file where the folder would go"));
    const auto none = selftest::makeIsolatedUserDataLocations (blocked.getParentDirectory().getChildFile ("blocked/x"));
    // Failure is reported through empty File values, not through an exception, so a caller has to
    // look at the paths before using them.
    EXPECT_EQ (none.dataRoot, juce::File()) << "a folder that cannot be made gives empty locations";
}

// Takes one snapshot over an existing file and one into a missing folder, and expects a log entry
// for both.
TEST_F (FrameFolder, aRecordedSnapshotIsAPngWrittenNewAndItsCheckSaysWhetherItWas)
{
    // Declared before the component so that it is destroyed after it; JUCE components need the GUI
    // to be initialised for their whole life.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::Component shown;
    shown.setSize (40, 30);
    const auto file = folder.getChildFile ("case-a.png");
    // Ten characters 4000 times make 40000 bytes, twice the limit checked below. Appending to the
    // file, or overwriting only its start, would leave it too large, as a JUCE output stream does
    // not empty an existing file by itself.
    ASSERT_TRUE (file.replaceWithText (juce::String::repeatedString ("old bytes ", 4000)));
    selftest::CheckLog log;
    EXPECT_TRUE (selftest::recordComponentSnapshot (log, shown, folder, "case-a", "JUCE snapshot "));
    const auto image = juce::ImageFileFormat::loadFrom (file);
    // The image is as wide as the component, 40 pixels, so the snapshot is taken at a scale of
    // one.
    EXPECT_EQ (image.getWidth(), 40);
    EXPECT_LT (file.getSize(), 20000) << "the old bytes are gone";

    EXPECT_FALSE (selftest::recordComponentSnapshot (log, shown, folder.getChildFile ("missing"), "case-b", "JUCE snapshot "));
    // Fatal on a mismatch, because the lines below index both entries. An entry's name is the
    // given prefix followed by the case name.
    ASSERT_EQ (log.getChecks().size(), 2);
    EXPECT_EQ (log.getChecks()[0]["name"].toString(), "JUCE snapshot case-a");
    EXPECT_TRUE ((bool)log.getChecks()[0]["passed"]);
    EXPECT_EQ (log.getChecks()[1]["name"].toString(), "JUCE snapshot case-b");
    EXPECT_FALSE ((bool)log.getChecks()[1]["passed"]);
}

// Runs phases that throw under each of the three handler forms and follows the failure through the
// log, the handler text, the exit code and the result file.
TEST_F (FrameFolder, eachHandlerFormEndsThePhasesInItsOwnWay)
{
    using Form = selftest::ExceptionPolicy::Form;
    struct Case
    {
        const char* name;
        selftest::ExceptionPolicy handling;
        // True ends the phases through a failed requireCheck, whose exception carries a message;
        // false throws an int, which has none, so the handler falls back on the policy's last
        // string.
        bool standard;
        juce::String lastName, lastObserved, handlerText;
    };
    // resultKey adds no check and keeps the message as handler text. prefixedRecord adds a check
    // named with the prefix and the message, or with the fallback text alone. namedRecord adds a
    // check with a fixed name and puts the message into observed. In the first row the last check
    // is still "Local VST3 fixture discovered", because requireCheck records its failure before it
    // throws; in the second it is "first", as throwing 7 records nothing.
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
        // Declared before run, which refers to it for as long as it lives; a temporary passed to
        // SuiteRun would leave it dangling.
        auto policy = alphaPolicy();
        policy.exceptions = c.handling;
        selftest::SuiteRun run (policy, folder, false);
        bool after = false;
        // runPhases catches what the phases throw and returns false, so the test goes on and can
        // still write results.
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
        // In the row with resultKey and a thrown int, the one recorded check passed, so the log
        // must fail because of the exception itself and not because of a check.
        EXPECT_FALSE (run.getLog().hasPassed()) << c.name;
        const auto& checks = run.getLog().getChecks();
        EXPECT_EQ (checks.getLast()["name"].toString(), c.lastName) << c.name;
        EXPECT_EQ (checks.getLast()["observed"].toString(), c.lastObserved) << c.name;
        EXPECT_EQ (run.getHandlerText(), c.handlerText) << c.name;

        // The same order a suite follows: startResults gives the object, the suite adds its own
        // properties, and finish writes the file and turns the outcome into an exit code.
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

// Crosses passing and failing checks with a result file that can and cannot be written, under
// several pairs of exit codes.
TEST_F (FrameFolder, theExitCodeFollowsTheChecksAndTheWriteAsThePolicySays)
{
    struct Case
    {
        const char* name;
        int failedCheck, failedWrite;
        bool checkPasses, writable;
        int expected;
    };
    // A failed write outranks a failed check: with codes 1 and 2 and both failing, the result is
    // 2. A write code of -1 takes the write out of the decision, so the same failure gives 0 when
    // the checks passed and 1 when they did not.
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
        // The row before may have left a file or, if it was an unwritable one, a folder of this
        // name; either has to go.
        target.deleteRecursively();
        if (! c.writable)
        {
            ASSERT_TRUE (target.createDirectory()); // nothing replaces a folder
        }
        selftest::SuiteRun run (policy, folder, false);
        run.getLog().record ("only", c.checkPasses);
        auto results = run.startResults();
        results.getDynamicObject()->setProperty ("checks", run.getLog().getChecks());
        // Stands for a property that a suite adds on its own, to see where it lands in the file.
        results.getDynamicObject()->setProperty ("physicalAudio", false);
        EXPECT_EQ (run.finish (results), c.expected) << c.name;
        if (c.writable)
        {
            const auto parsed = juce::JSON::parse (target);
            // The comparison depends on order: passed comes first although the body does not set
            // it, and the suite's properties follow in the order they were added.
            EXPECT_EQ (test::keysOf (parsed), (juce::StringArray { "passed", "checks", "physicalAudio" })) << c.name;
            EXPECT_EQ ((bool)parsed["passed"], c.checkPasses) << c.name;
        }
    }
}

TEST_F (FrameFolder, resultFormsAreMultiLineOrOneLineWithCrlfAndNoLineEndAfterTheLastBrace)
{
    struct Case
    {
        const char* name;
        // Its one flag asks for the single-line form, so { true } gives everything on one line.
        selftest::ResultForm form;
        bool multiLine;
    };
    const Case cases[] = {
        { "multi-line", { false }, true },
        { "one line", { true }, false },
    };
    auto* object = new juce::DynamicObject();
    object->setProperty ("passed", true);
    object->setProperty ("checks", juce::Array<juce::var> {});
    // Two thirds has no finite decimal form, so it shows the rounding: the text must hold
    // 0.666666666666667, which is 15 decimals.
    object->setProperty ("ratio", 2.0 / 3.0);
    // The var takes a counted reference to the object and frees it at the end of the test; there
    // is nothing to delete by hand.
    const juce::var results (object);
    for (const auto& c : cases)
    {
        ASSERT_TRUE (selftest::writeResults (folder, "x-results.json", results, c.form)) << c.name;
        // The raw bytes are loaded so that the line ends and the very first byte are seen just as
        // written.
        juce::MemoryBlock bytes;
        ASSERT_TRUE (folder.getChildFile ("x-results.json").loadFileAsData (bytes));
        const auto text = bytes.toString();
        EXPECT_EQ (text[0], '{') << c.name << ": no byte-order mark";
        EXPECT_EQ (text.contains ("\r\n  \"passed\": true"), c.multiLine) << c.name;
        // Once the CRLF pairs are taken out, a line feed that remains would be a bare one.
        EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << c.name;
        EXPECT_TRUE (text.endsWithChar ('}')) << c.name << ": a line end after the last brace";
        EXPECT_TRUE (text.contains ("0.666666666666667")) << c.name;
        EXPECT_LE (test::mostJsonDecimals (text), 15) << c.name;
    }
}

TEST_F (FrameFolder, anOptionTheSuiteDoesNotTakeEndsItWithTwoAndOneLineBeforeAnythingIsWritten)
{
    auto policy = alphaPolicy();
    // The flag says whether the option takes a value. With true, the token after --plugin belongs
    // to it, whatever it looks like; --layout-baseline stands alone.
    policy.options = { { "--plugin", true }, { "--layout-baseline", false } };
    auto filePolicy = alphaPolicy();
    // Such a suite takes a result file right after its switch instead of a report folder, so
    // --report-dir becomes an unknown option for it.
    filePolicy.takesResultFile = true;
    const auto dir = folder.getFullPathName();
    struct Case
    {
        const char* name;
        // A reference, so policy and filePolicy have to outlive the table.
        const selftest::SuitePolicy& policy;
        juce::StringArray tokens;
        const char* refused; // the option the line names; null when the run goes ahead
    };
    // "--odd.vst3" passes because it is the value of --plugin, and "--x.json" because it stands
    // where the result file belongs. Known options are matched by their whole name:
    // "--layout-basline" is refused though it is one letter short of a known one.
    const Case cases[] = {
        { "its own options", policy, { "--alpha-selftest", "--report-dir", dir, "--plugin", "x.vst3", "--layout-baseline" }, nullptr },
        { "a value that looks like an option", policy, { "--alpha-selftest", "--plugin", "--odd.vst3", "--report-dir", dir }, nullptr },
        { "an unknown option", policy, { "--alpha-selftest", "--report-dir", dir, "--bogus-option" }, "--bogus-option" },
        { "a typo", policy, { "--alpha-selftest", "--layout-basline", "--report-dir", dir }, "--layout-basline" },
        { "an option of another suite", policy, { "--alpha-selftest", "--report-dir", dir, "--restart-only" }, "--restart-only" },
        { "a lone double dash", policy, { "--alpha-selftest", "--report-dir", dir, "--" }, "--" },
        { "a result file that looks like an option", filePolicy, { "--alpha-selftest", "--x.json" }, nullptr },
        { "a report folder for a suite that takes a file", filePolicy, { "--alpha-selftest", "/tmp/x.json", "--report-dir", dir }, "--report-dir" },
    };
    for (const auto& c : cases)
    {
        const auto line = selftest::refuseUnknownOptions (c.tokens, c.policy);
        if (c.refused == nullptr)
        {
            EXPECT_EQ (line, "") << c.name;
            continue;
        }
        EXPECT_TRUE (line.startsWith ("--alpha-selftest")) << c.name << ": " << line;
        // The spaces on both sides demand the option as a separate word. Without them the lone
        // "--" would be found inside "--alpha-selftest" and the row would prove nothing.
        EXPECT_TRUE (line.contains (juce::String (" ") + c.refused + " ")) << c.name << ": " << line;
        EXPECT_FALSE (line.containsChar ('\n')) << c.name;
    }

    bool ran = false;
    ::testing::internal::CaptureStderr();
    // The same refusal through runSuite: the folder would be accepted, so the unknown option is
    // the one reason for the 2.
    EXPECT_EQ (selftest::runSuite (policy, { "--alpha-selftest", "--report-dir", dir, "--bogus-option" }, [&ran] (selftest::SuiteRun&)
                                   {
                                       ran = true;
                                       return 0;
                                   }),
               2);
    const auto said = juce::String (::testing::internal::GetCapturedStderr());
    EXPECT_FALSE (ran);
    EXPECT_TRUE (said.startsWith ("--alpha-selftest does not take the option --bogus-option")) << said;
    // The first line end is also the last character, so there is exactly one line and it is
    // finished.
    EXPECT_EQ (said.indexOfChar ('\n'), said.length() - 1) << "one line";
    EXPECT_TRUE (contents (folder).isEmpty()) << "refused before anything is written";
}

// Follows one report folder through two good runs and then two refused ones, one for a foreign
// file and one for a link.
TEST_F (FrameFolder, aSecondRunRemovesWhatTheFirstLeftButAnAppendedProgressFileAndRefusesAnythingElse)
{
    SavedVariables saved;
    auto policy = alphaPolicy();
    policy.progress = { selftest::ProgressPolicy::Form::jsonLine, "progress.jsonl", false };
    // Builds a suite body that leaves one picture of the given name. The returned lambda copies
    // the name, so it does not depend on the argument still existing when runSuite calls it.
    const auto body = [this] (const juce::String& picture)
    {
        return [this, picture] (selftest::SuiteRun& run)
        {
            EXPECT_TRUE (folder.getChildFile ("pictures").createDirectory().wasOk());
            EXPECT_TRUE (folder.getChildFile ("pictures").getChildFile (picture).replaceWithText ("png"));
            run.getLog().record ("only", true);
            auto results = run.startResults();
            results.getDynamicObject()->setProperty ("checks", run.getLog().getChecks());
            return run.finish (results);
        };
    };
    ASSERT_EQ (selftest::runSuite (policy, tokensFor (folder), body ("first.png")), 0);
    juce::StringArray stamp;
    stamp.addLines (folder.getChildFile (".ravelinthorpe-selftest").loadFileAsString());
    stamp.removeEmptyStrings();
    // The body did not report its picture to the frame, yet the stamp lists it, along with the
    // result and progress files. The stamp does not list itself.
    EXPECT_EQ (stamp.joinIntoString ("|"), "--alpha-selftest|alpha-results.json|isolated-user-folders/|isolated-user-folders/tmp/|pictures/|pictures/first.png|progress.jsonl")
        << "the stamp lists what the run left";

    ASSERT_EQ (selftest::runSuite (policy, tokensFor (folder), body ("second.png")), 0);
    EXPECT_FALSE (folder.getChildFile ("pictures/first.png").exists()) << "the first run's picture is gone";
    EXPECT_TRUE (folder.getChildFile ("pictures/second.png").existsAsFile());
    juce::StringArray progress;
    progress.addLines (folder.getChildFile ("progress.jsonl").loadFileAsString().trimEnd());
    // One recorded check makes one line, so two runs leave two. Had the progress file been removed
    // like the other leftovers, there would be one.
    EXPECT_EQ (progress.size(), 2) << "the progress file keeps the first run's line in front";

    // A user's file beside them, or a link where a folder of the run stood: refused, untouched.
    const auto outside = root.getChildFile ("outside");
    // create makes the missing parent folder too. The file stands for something beyond the report
    // folder that a run must not reach through a link.
    ASSERT_TRUE (outside.getChildFile ("kept.txt").create());
    const auto note = folder.getChildFile ("pictures/notes.txt");
    ASSERT_TRUE (note.replaceWithText ("the user's"));
    // Top-level names only. The link made later bears the name of the pictures folder it replaces,
    // so this list still has to match at the end.
    const auto before = contents (folder);
    bool ran = false;
    // Returns the exit code and the error line. It does not reset ran, so the single check at the
    // end covers both calls.
    const auto refusedRun = [&]
    {
        ::testing::internal::CaptureStderr();
        const int code = selftest::runSuite (policy, tokensFor (folder), [&ran] (selftest::SuiteRun&)
                                             {
                                                 ran = true;
                                                 return 0;
                                             });
        return std::make_pair (code, juce::String (::testing::internal::GetCapturedStderr()));
    };
    const auto [noteCode, noteLine] = refusedRun();
    EXPECT_EQ (noteCode, 2);
    EXPECT_TRUE (noteLine.contains ("holds files this suite did not write")) << noteLine;
    EXPECT_EQ (note.loadFileAsString(), "the user's");
    EXPECT_TRUE (folder.getChildFile ("pictures/second.png").existsAsFile());
    // The foreign file goes, so that the link is the sole reason for the next refusal.
    ASSERT_TRUE (note.deleteFile());

    ASSERT_TRUE (folder.getChildFile ("pictures").deleteRecursively());
    // pictures/ is listed in the stamp, so by name alone the link would pass for the suite's own
    // folder.
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), folder.getChildFile ("pictures").getFullPathName().toRawUTF8()), 0);
    const auto [linkCode, linkLine] = refusedRun();
    EXPECT_EQ (linkCode, 2);
    EXPECT_TRUE (linkLine.contains ("holds a link")) << linkLine;
    EXPECT_EQ (contents (outside), juce::StringArray ("kept.txt")) << "nothing written or removed through the link";
    EXPECT_EQ (contents (folder), before);
    EXPECT_FALSE (ran);
}

// Runs bodies that end in different ways and compares the exit code and the one line that explains
// it.
TEST_F (FrameFolder, everyEndingButAPassSaysWhyOnOneLine)
{
    SavedVariables saved;
    struct Case
    {
        const char* name;
        // Returns the suite's exit code, either from finish or, when the body stops early, a
        // number of its own.
        std::function<int (selftest::SuiteRun&)> body;
        int code;
        const char* says; // empty: nothing on standard error
    };
    const auto finishWith = [] (selftest::SuiteRun& run)
    {
        auto results = run.startResults();
        results.getDynamicObject()->setProperty ("checks", run.getLog().getChecks());
        return run.finish (results);
    };
    // With a passing and b and c failing, the line counts 2 of 3 and names b, the first to fail. A
    // body that returns without calling finish writes no result file, so the line gives its last
    // check instead, even one that passed, or says that there was none. A reason given through
    // sayWhy replaces the composed line.
    const Case cases[] = {
        { "a pass",
          [&] (selftest::SuiteRun& run)
          {
              run.getLog().record ("a", true);
              return finishWith (run);
          },
          0, "" },
        { "failed checks",
          [&] (selftest::SuiteRun& run)
          {
              run.getLog().record ("a", true);
              run.getLog().record ("b", false);
              run.getLog().record ("c", false);
              return finishWith (run);
          },
          1, "--alpha-selftest ended with 1: 2 of 3 checks failed, the first \"b\"; the results are in " },
        { "a stop after a check",
          [] (selftest::SuiteRun& run)
          {
              run.getLog().record ("Prepare fixture", true);
              return 3;
          },
          3, "--alpha-selftest ended with 3: stopped after its check \"Prepare fixture\"; no result file was written (" },
        { "a stop before any check", [] (selftest::SuiteRun&)
          {
              return 5;
          },
          5, "--alpha-selftest ended with 5: stopped before its first check" },
        { "the suite's own reason", [] (selftest::SuiteRun& run)
          {
              run.sayWhy ("--alpha-selftest: the fixture module has no class.");
              return 3;
          },
          3, "--alpha-selftest: the fixture module has no class.\n" },
    };
    for (const auto& c : cases)
    {
        // A folder of its own for each row, so no run meets the stamp or the results of the one
        // before.
        const auto f = root.getChildFile (juce::String ("case-") + c.name);
        ASSERT_TRUE (f.createDirectory());
        ::testing::internal::CaptureStderr();
        EXPECT_EQ (selftest::runSuite (alphaPolicy(), tokensFor (f), c.body), c.code) << c.name;
        const auto said = juce::String (::testing::internal::GetCapturedStderr());
        // Only the beginning is compared, since some lines go on with a path that differs on each
        // run.
        EXPECT_TRUE (said.startsWith (c.says)) << c.name << ": " << said;
        if (c.code != 0)
            EXPECT_EQ (said.indexOfChar ('\n'), said.length() - 1) << c.name << ": one line";
        else
            EXPECT_EQ (said, "") << c.name;
    }
}
} // namespace rvl
