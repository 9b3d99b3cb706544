/*
 * Shared support for tests that run the program's self-test suites as separate processes inside a
 * sandbox. It prepares folders, runs the program with good or refused arguments, and judges the
 * result by exit code, error text, results file and folder state. Most "nothing was written"
 * checks compare a listing taken before a run with one taken after it, so set-up has to be
 * complete before the first listing. Leftover processes are found through /proc, which ties this
 * code to Linux. Many helpers report through gtest expectations and carry on, so callers still
 * have to look at what they return.
 */
#include "app/tests/SuiteProgramSupport.h"

#include "plugins/tests/FixturePlugins.h"
#include "tests/support/JsonKeys.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace rvl::test
{
// The random part of the name gives each instance its own folder, so tests running at the same
// time do not write into or delete each other's reports.
BuildReportFolder::BuildReportFolder (const juce::String& name)
    : folder (ProgramSandbox::program().getSiblingFile ("selftest-reports").getChildFile (name + "-" + juce::Uuid().toString()))
{
    // Tests started together race to make the shared parent; the loser finds it made.
    auto made = folder.createDirectory();
    if (made.failed())
        made = folder.createDirectory();
    EXPECT_TRUE (made.wasOk()) << folder.getFullPathName() << ": " << made.getErrorMessage();
}

BuildReportFolder::~BuildReportFolder()
{
    // A failed test keeps its folder as evidence and prints the path; otherwise the folder goes
    // away with this object.
    if (kept || ::testing::Test::HasFailure())
        std::printf ("report folder kept: %s\n", folder.getFullPathName().toRawUTF8());
    else
        folder.deleteRecursively (false);
}

// One line for each entry below the folder: relative path, size and modification time in
// milliseconds. File contents are not compared, so a rewrite of the same length shows only through
// its time.
juce::StringArray describeTree (const juce::File& folder)
{
    juce::StringArray lines;
    for (const auto& f : folder.findChildFiles (juce::File::findFilesAndDirectories, true))
        lines.add (f.getRelativePathFrom (folder) + " " + juce::String (f.getSize()) + " "
                   + juce::String (f.getLastModificationTime().toMilliseconds()));
    // Directory order is not fixed; sorting makes two listings of an unchanged tree equal.
    lines.sort (false);
    return lines;
}

// Must be constructed after the sandbox exists and before the run under test, because its listings
// are the state that later changes are measured against.
SentinelHome::SentinelHome (const ProgramSandbox& box)
{
    // Points the user's document and music folders into the sandbox home, where the listings below
    // can see writes to them.
    box.child ("config/user-dirs.dirs")
        .replaceWithText ("XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\nXDG_MUSIC_DIR=\"$HOME/Music\"\n");
    box.child ("home/Documents").createDirectory();
    box.child ("home/Music").createDirectory();
    box.temporaryFolder().createDirectory();
    // The folder list and the listings are filled together, so the same index in both belongs to
    // one folder. This comes after the set-up above, which would otherwise count as a change.
    for (const auto* name : { "home", "data", "config", "tmp" })
    {
        folders.add (box.child (name));
        before.add (describeTree (box.child (name)));
    }
}

// Returns empty text when nothing differs, so a test can compare it with "" and get the old and
// new listings in the failure message.
juce::String SentinelHome::changes() const
{
    juce::String text;
    for (int i = 0; i < folders.size(); ++i)
    {
        const auto now = describeTree (folders[i]);
        if (now != before[i])
            text << folders[i].getFileName() << ": was [" << before[i].joinIntoString (", ") << "], is [" << now.joinIntoString (", ")
                 << "]\n";
    }
    return text;
}

// Runs the suite with seven unusable report folder arguments and expects each to end with code 2,
// one line of error text and an untouched work folder. The further arguments are those the suite
// needs besides its switch and folder.
void expectReportFoldersRefused (ProgramSandbox& box, const juce::String& suiteSwitch, const juce::StringArray& further)
{
    // A fresh name for each call lets one sandbox be used for several suites in turn.
    const auto work = box.child ("refused-" + juce::Uuid().toString());
    ASSERT_TRUE (work.createDirectory());
    const auto file = work.getChildFile ("file.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    const auto users = work.getChildFile ("users"), other = work.getChildFile ("other");
    ASSERT_TRUE (users.createDirectory() && other.createDirectory());
    ASSERT_TRUE (users.getChildFile ("progress.jsonl").replaceWithText ("the user's own notes\n"));
    // The marker file names the suite that owns a folder. This case needs the suite under test to
    // have a different switch from the one written here.
    ASSERT_TRUE (other.getChildFile (".ravelinthorpe-selftest").replaceWithText ("--mixer-window-selftest\n"));

    const auto with = [&suiteSwitch, &further] (const juce::StringArray& folderPart)
    {
        juce::StringArray arguments { suiteSwitch };
        arguments.addArray (folderPart);
        arguments.addArray (further);
        return arguments;
    };
    // Here the further arguments come first, so that --report-dir really is the final token and
    // has no value after it.
    auto last = further;
    last.addArray ({ suiteSwitch, "--report-dir" });
    // Something that looks like a switch must stand where the folder belongs. With further
    // arguments "--plugin x" the result is "--report-dir --plugin x"; with none, a --plugin pair
    // is supplied.
    const auto nextSwitch = further.isEmpty() ? juce::StringArray { suiteSwitch, "--report-dir", "--plugin", file.getFullPathName() }
                                              : with ({ "--report-dir" });
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
    };
    const Case cases[] = {
        { "a folder holding a user's file", with ({ "--report-dir", users.getFullPathName() }) },
        { "another suite's folder", with ({ "--report-dir", other.getFullPathName() }) },
        { "no report folder", with ({}) },
        { "the switch as last token", last },
        { "the next switch as value", nextSwitch },
        { "a file", with ({ "--report-dir", file.getFullPathName() }) },
        { "a missing folder", with ({ "--report-dir", work.getChildFile ("missing").getFullPathName() }) },
    };
    // One listing serves all cases, as each refusal has to leave the tree exactly as it was.
    const auto before = describeTree (work);
    for (const auto& c : cases)
    {
        const auto run = box.run (c.arguments);
        EXPECT_EQ (run.exitCode, 2) << c.name << ": " << run.errorText;
        EXPECT_EQ (describeTree (work), before) << c.name << ": something was written";
        // The closing line end is trimmed first, so any newline still found means a second line.
        EXPECT_EQ (run.errorText.trimEnd().indexOfChar ('\n'), -1) << c.name << ": one line: " << run.errorText;
    }
    EXPECT_TRUE (box.run (cases[0].arguments).errorText.contains (users.getFullPathName())) << "the refusal names the folder";
    // Holds only for a sandbox in which nothing has created the data folder earlier.
    EXPECT_FALSE (box.dataRoot().exists()) << "the suite touched the user's data folder";
}

// Reads a results file and checks its form on the way: an object from the first byte, CR LF line
// ends, and exactly the given top-level keys in the given order. A missing file returns an empty
// value without a failure, so the caller has to test for an object.
juce::var readSuiteResults (const juce::File& file, const juce::StringArray& keys)
{
    if (! file.existsAsFile())
        return {};
    juce::MemoryBlock bytes;
    EXPECT_TRUE (file.loadFileAsData (bytes));
    const auto text = juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int)bytes.getSize());
    EXPECT_GT (bytes.getSize(), 3u);
    EXPECT_EQ (static_cast<const char*> (bytes.getData())[0], '{') << "a byte-order mark or no object";
    // Every CR LF pair is taken out first; a newline that remains had no CR before it.
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "a line ends without CR";
    const auto parsed = juce::JSON::parse (text);
    EXPECT_TRUE (parsed.isObject()) << text;
    juce::StringArray found;
    if (auto* o = parsed.getDynamicObject())
        for (const auto& p : o->getProperties())
            found.add (p.name.toString());
    EXPECT_EQ (found, keys) << text;
    return parsed;
}

// Gives the failed checks as "name (observed); " for use in failure messages. A check without a
// "passed" entry converts to false and is listed too.
juce::String failedChecks (const juce::var& results)
{
    juce::String text;
    if (auto* checks = results["checks"].getArray())
        for (const auto& c : *checks)
            if (! (bool)c["passed"])
                text << c["name"].toString() << " (" << c["observed"].toString() << "); ";
    return text;
}

juce::StringArray failedCheckNames (const juce::var& results)
{
    juce::StringArray names;
    if (const auto* checks = results["checks"].getArray())
        for (const auto& c : *checks)
            if (! (bool)c["passed"])
                names.add (c["name"].toString());
    return names;
}

// Expects the folder to hold the files of a first run. Those are dated back to 2001, so after the
// second run any file still carrying that year was neither replaced nor removed.
ProgramSandbox::Run expectSecondRunStartsAfresh (ProgramSandbox& box, const juce::StringArray& arguments, const juce::File& folder, int limitMs)
{
    // Months count from 0 here, so this is 1 January 2001 in local time, clearly below the 2002
    // limit used further down.
    const juce::Time old (2001, 0, 1, 0, 0);
    int aged = 0;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        aged += f.setLastModificationTime (old) ? 1 : 0;
    // Without at least two files dated back, the search for leftovers could pass without proving
    // anything.
    EXPECT_GT (aged, 1) << "the first run left its files";
    const auto second = box.run (arguments, limitMs);
    juce::StringArray left;
    for (const auto& f : folder.findChildFiles (juce::File::findFiles, true, "*", juce::File::FollowSymlinks::no))
        if (f.getLastModificationTime().getYear() < 2002)
            left.add (f.getRelativePathFrom (folder));
    EXPECT_EQ (left.joinIntoString (", "), "") << "files of the first run stand beside the second's";
    return second;
}

// Adds one foreign file to a folder from an earlier run and expects the same arguments to be
// refused now, with the folder named and nothing changed.
void expectSecondRunBesideAUsersFileRefused (ProgramSandbox& box, const juce::StringArray& arguments, const juce::File& folder, int limitMs)
{
    const auto note = folder.getChildFile ("notes.txt");
    ASSERT_TRUE (note.replaceWithText ("the user's"));
    // Listed after the note is added, so the note itself does not count as a change.
    const auto before = describeTree (folder);
    const auto second = box.run (arguments, limitMs);
    EXPECT_EQ (second.exitCode, 2) << second.errorText;
    EXPECT_TRUE (second.errorText.contains (folder.getFullPathName())) << second.errorText;
    EXPECT_EQ (second.errorText.trimEnd().indexOfChar ('\n'), -1) << "one line: " << second.errorText;
    EXPECT_EQ (describeTree (folder), before) << "the second run wrote into the folder";
    EXPECT_EQ (note.loadFileAsString(), "the user's");
    // Takes the note away again so that the folder is left without the foreign file.
    note.deleteFile();
}

juce::StringArray checkNamesOf (const juce::var& results, bool failedOnly)
{
    juce::StringArray names;
    if (auto* checks = results["checks"].getArray())
        for (const auto& c : *checks)
            if (! failedOnly || ! (bool)c["passed"])
                names.add (c["name"].toString());
    return names;
}

// Returns the first check of that name, or an empty value if there is none.
juce::var checkNamed (const juce::var& results, const juce::String& name)
{
    if (auto* checks = results["checks"].getArray())
        for (const auto& c : *checks)
            if (c["name"].toString() == name)
                return c;
    return {};
}

juce::StringArray checkNames (const juce::var& results)
{
    juce::StringArray names;
    if (auto* checks = results["checks"].getArray())
        for (const auto& c : *checks)
            names.add (c["name"].toString());
    return names;
}

// Stricter than looking for failed checks: the overall flag and each check's flag must be real
// booleans and true. A file with "passed": true but an empty list of checks does not pass.
bool everyCheckPassed (const juce::var& results)
{
    auto* checks = results["checks"].getArray();
    if (! results["passed"].isBool() || ! (bool)results["passed"] || checks == nullptr || checks->isEmpty())
        return false;
    for (const auto& c : *checks)
        if (! c["passed"].isBool() || ! (bool)c["passed"])
            return false;
    return true;
}

// Reads until the end instead of asking for the size first, because /proc files report a size of
// 0. A file that cannot be opened gives empty bytes, which callers treat like a process that has
// gone.
std::string readProcFile (const juce::File& file)
{
    std::string bytes;
    const int fd = ::open (file.getFullPathName().toRawUTF8(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    char chunk[4096];
    for (;;)
    {
        const auto got = ::read (fd, chunk, sizeof (chunk));
        // A signal can interrupt a read before any data arrives; that is not the end of the file,
        // so the read is repeated.
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        bytes.append (chunk, (size_t)got);
    }
    ::close (fd);
    return bytes;
}

// Finds other processes whose command line contains the text. The calling process is left out, as
// its own arguments could contain it too.
std::vector<std::pair<int, juce::String>> processesNaming (const juce::String& text)
{
    std::vector<std::pair<int, juce::String>> found;
    const auto self = juce::String (::getpid());
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        const auto pid = entry.getFileName();
        if (! pid.containsOnly ("0123456789") || pid == self)
            continue;
        // A process that ends while it is read reads as empty.
        auto bytes = readProcFile (entry.getChildFile ("cmdline"));
        // Arguments are separated by NUL, which would end the string after the first one; spaces
        // keep the whole line searchable.
        std::replace (bytes.begin(), bytes.end(), '\0', ' ');
        const auto line = juce::String::fromUTF8 (bytes.data(), (int)bytes.size());
        if (line.contains (text))
            found.emplace_back (pid.getIntValue(), line.trim());
    }
    return found;
}

// Call this after the run has ended. It looks for writes to the home folders and for processes
// that still name the report folder.
void expectNothingLeft (const BuildReportFolder& folder, const SentinelHome& home)
{
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";
    auto left = processesNaming (folder.path());
    // A child may need a moment to go away, so it gets up to 100 rounds of 10 ms, about one
    // second, before it counts as left over.
    for (int i = 0; i < 100 && ! left.empty(); ++i)
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
        left = processesNaming (folder.path());
    }
    for (const auto& [pid, line] : left)
    {
        // The process is reported and then killed, so that it does not go on running beside later
        // tests.
        ADD_FAILURE() << "outlived the run: " << pid << ": " << line;
        ::kill (pid, SIGKILL);
    }
}

namespace
{
/** A /proc file of NUL-separated strings. */
juce::StringArray readProcStrings (const juce::File& file)
{
    const auto bytes = readProcFile (file);
    juce::StringArray strings;
    size_t from = 0;
    while (from < bytes.size())
    {
        // A final string without a closing NUL makes find return npos, which is cut to the size
        // here. For the bytes "a", NUL, NUL, "b" the loop adds "a", skips the empty piece and adds
        // "b".
        const auto end = std::min (bytes.find ('\0', from), bytes.size());
        if (end > from)
            strings.add (juce::String::fromUTF8 (bytes.data() + from, (int)(end - from)));
        from = end + 1;
    }
    return strings;
}
} // namespace

// Lists scanner processes belonging to this sandbox. The HOME entry in their environment must
// match it exactly, so scanners started by tests in other sandboxes are not counted.
juce::StringArray scannerChildrenLeft (const ProgramSandbox& box)
{
    const auto home = "HOME=" + box.child ("home").getFullPathName();
    juce::StringArray left;
    for (const auto& entry : juce::File ("/proc").findChildFiles (juce::File::findDirectories, false))
    {
        if (! entry.getFileName().containsOnly ("0123456789"))
            continue;
        const auto arguments = readProcStrings (entry.getChildFile ("cmdline"));
        if (arguments.contains ("--vst3-scan") && readProcStrings (entry.getChildFile ("environ")).contains (home))
            left.add (entry.getFileName() + ": " + arguments.joinIntoString (" "));
    }
    return left;
}
// Goes further than the similar check above by also expecting the refusal to name the folder or
// file wherever a path was given. The work folder has a fixed name here.
void expectUnusableReportFoldersRefused (ProgramSandbox& box, const juce::String& suiteSwitch, const juce::StringArray& further)
{
    const auto work = box.child ("refusals");
    ASSERT_TRUE (work.createDirectory());
    const auto file = work.getChildFile ("file.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    const auto users = work.getChildFile ("users"), other = work.getChildFile ("other");
    ASSERT_TRUE (users.createDirectory() && other.createDirectory());
    ASSERT_TRUE (users.getChildFile ("settings.xml").replaceWithText ("the user's own settings\n"));
    ASSERT_TRUE (other.getChildFile (".ravelinthorpe-selftest").replaceWithText ("--realtime-selftest\n"));

    const auto with = [&] (juce::StringArray tokens)
    {
        tokens.addArray (further);
        return tokens;
    };
    struct Case
    {
        const char* name;
        juce::StringArray arguments;
        juce::String named;
    };
    const Case cases[] = {
        { "a folder holding a user's file", with ({ suiteSwitch, "--report-dir", users.getFullPathName() }), users.getFullPathName() },
        { "another suite's folder", with ({ suiteSwitch, "--report-dir", other.getFullPathName() }), other.getFullPathName() },
        { "no report folder", with ({ suiteSwitch }), {} },
        { "the option as last token", [&]
          {
              auto t = with ({ suiteSwitch });
              t.add ("--report-dir");
              return t;
          }(),
          {} },
        { "the next option as value", with ({ suiteSwitch, "--report-dir", "--layout-baseline" }), {} },
        { "a file", with ({ suiteSwitch, "--report-dir", file.getFullPathName() }), file.getFullPathName() },
        { "a missing folder", with ({ suiteSwitch, "--report-dir", work.getChildFile ("missing").getFullPathName() }), work.getChildFile ("missing").getFullPathName() },
    };
    const auto before = describeTree (work);
    for (const auto& c : cases)
    {
        const auto run = box.run (c.arguments);
        EXPECT_EQ (run.exitCode, 2) << c.name << ": " << run.errorText;
        EXPECT_EQ (describeTree (work), before) << c.name << ": something was written";
        EXPECT_EQ (run.errorText.trimEnd().indexOfChar ('\n'), -1) << c.name << ": one line: " << run.errorText;
        // Cases without a path have an empty text here, which skips the search.
        EXPECT_TRUE (c.named.isEmpty() || run.errorText.contains (c.named)) << c.name << ": the refusal names the folder";
    }
    EXPECT_FALSE (box.dataRoot().exists()) << "the suite touched the user's data folder";
}

// Prints the run time and returns the highest settle count found in the output. A line such as
// "Main settled after 12 ticks" gives 12; output without such a line gives 0.
int reportWallTimeAndSettleTicks (const juce::String& what, const ProgramSandbox::Run& run)
{
    std::printf ("%s wall time: %.0f ms\n", what.toRawUTF8(), run.elapsedMs);
    int most = 0;
    juce::StringArray lines;
    lines.addLines (run.outputText);
    for (const auto& line : lines)
        if (line.contains (" settled after "))
        {
            std::printf ("%s\n", line.toRawUTF8());
            most = juce::jmax (most, line.fromFirstOccurrenceOf (" settled after ", false, false).getIntValue());
        }
    std::fflush (stdout);
    return most;
}

// Checks a run that should have passed: results file, exit code, every check, settle count and
// text layout. The run must be complete, and the keys must be in file order.
juce::var expectPassingSuiteRun (const juce::String& what, const ProgramSandbox::Run& run, const juce::File& resultFile,
                                 const juce::StringArray& keys)
{
    const int ticks = reportWallTimeAndSettleTicks (what, run);
    const auto results = readSuiteResults (resultFile, keys);
    // Stops here when there is no object to judge, and adds the error text, which is the best hint
    // at why the run wrote nothing.
    if (! results.isObject())
    {
        ADD_FAILURE() << what << ": no results file: " << run.errorText;
        return results;
    }
    EXPECT_EQ (run.exitCode, 0) << failedChecks (results) << run.errorText;
    EXPECT_TRUE (everyCheckPassed (results)) << failedChecks (results);
    // A count of 0 means that no settle line was printed, so this also catches a run that stopped
    // reporting them.
    EXPECT_GT (ticks, 0);
    EXPECT_LE (ticks, 1500);
    const auto text = resultFile.loadFileAsString();
    EXPECT_TRUE (text.startsWith ("{\r\n  \"passed\": true,\r\n")) << "multi-line, CR LF";
    EXPECT_LE (mostJsonDecimals (text), 15);
    return results;
}

// Lets a test notice a check that is missing or was recorded twice, which a search for the first
// match would hide.
int countChecksNamed (const juce::var& results, const juce::String& name)
{
    int n = 0;
    if (const auto* checks = results["checks"].getArray())
        for (const auto& c : *checks)
            n += c["name"].toString() == name ? 1 : 0;
    return n;
}

juce::File testEffectBundle() { return fixtureBundle ("Ravelinthorpe Test Effect"); }

// Starts the program behind another command, given as the leading arguments. The child process
// class takes no environment, so /usr/bin/env sets the sandbox folders; other variables are
// inherited.
ProgramSandbox::Run runThroughWrapper (const ProgramSandbox& box, const juce::StringArray& wrapper, const juce::StringArray& arguments,
                                       int timeoutMs)
{
    auto argv = wrapper;
    argv.addArray ({ "/usr/bin/env", "HOME=" + box.child ("home").getFullPathName(), "XDG_DATA_HOME=" + box.child ("data").getFullPathName(),
                     "XDG_CONFIG_HOME=" + box.child ("config").getFullPathName(),
                     "XDG_RUNTIME_DIR=" + box.runtimeFolder().getFullPathName(),
                     "TMPDIR=" + box.temporaryFolder().getFullPathName(), ProgramSandbox::program().getFullPathName() });
    argv.addArray (arguments);
    ProgramSandbox::Run run;
    juce::ChildProcess child;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // A failed start returns the result in its default state, without a time or any text.
    if (! child.start (argv))
        return run;
    // The suites say little: their output fits the pipe until the end.
    const bool ended = child.waitForProcessToFinish (timeoutMs);
    run.elapsedMs = juce::Time::getMillisecondCounterHiRes() - start;
    // Killing comes before reading, because reading goes on until the output closes and would wait
    // for a child that is still running.
    if (! ended)
        child.kill();
    // The child process class collects standard output and standard error together by default, so
    // this text holds both.
    run.errorText = child.readAllProcessOutput();
    // A run that hit the time limit gets -1 in place of an exit code.
    run.exitCode = ended ? (int)child.getExitCode() : -1;
    return run;
}
} // namespace rvl::test
