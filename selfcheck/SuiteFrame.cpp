/*
 * Runs one self-test suite inside a report folder it has claimed. runSuite has the folder judged,
 * rejects bad options, clears an earlier run's files, stamps the folder and points the user
 * folders into it; only then does it hand a SuiteRun to the suite's body. The body runs its phases
 * through that object, whose check log decides the result file, the exit code and the one line
 * that explains a failure. The stamp file links one run to the next: its first line names the
 * suite, and the listing written at the end tells the next run which files it may remove.
 */
#include "selfcheck/SuiteFrame.h"

#include "platform/CurrentProcess.h"
#include "platform/FileSystem.h"
#include "platform/LocalPathText.h"
#include "platform/NewFileStream.h"
#include "platform/NoFollowFiles.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <stdexcept>

/*  Implementation notes
    The suites write fixed names ("settings.xml", "roundtrip.rvlp") straight into their
    report folder, so a folder that holds anything the suite did not write itself is refused
    before a byte is written: a user who names a real folder loses nothing. The stamp is the
    one sign of a suite's own earlier run; it is written new, so two runs that race for one
    folder cannot both take it, and when the run ends it lists what the run left, so that a
    second run removes those files and never one a person put beside them. A link below the
    folder is refused outright: following it would write or remove outside the folder. */

namespace rvl::selftest
{
// Changing this name makes folders stamped under the old one count as foreign: the old stamp would
// be listed as an ordinary file and no valid stamp would be found.
const char* const reportFolderStampName = ".ravelinthorpe-selftest";

void printSuiteLine (const juce::String& text)
{
    // The text goes through "%s" so that a percent sign in a path is printed as it stands.
    std::fprintf (stderr, "%s\n", text.toRawUTF8());
    std::fflush (stderr);
}

juce::String refuseUnknownOptions (const juce::StringArray& tokens, const SuitePolicy& policy)
{
    // Walks the tokens and steps over the value of each option that takes one, so a value that
    // itself begins with "--" is not mistaken for an option. Tokens without the two dashes are
    // passed over, and the first unknown option ends the walk.
    for (int i = 0; i < tokens.size(); ++i)
    {
        const auto& token = tokens[i];
        if (token == policy.suiteSwitch)
        {
            // In this form the token after the switch is the result file's path, not an option.
            if (policy.takesResultFile)
                ++i;
            continue;
        }
        if (! token.startsWith ("--"))
            continue;
        // A suite that takes a result file has no report folder, so there "--report-dir" is
        // refused like any other unknown option.
        if (! policy.takesResultFile && token == "--report-dir")
        {
            ++i;
            continue;
        }
        const auto known = std::find_if (policy.options.begin(), policy.options.end(), [&] (const SuiteOption& o)
                                         {
                                             return token == o.name;
                                         });
        if (known != policy.options.end())
        {
            if (known->takesValue)
                ++i;
            continue;
        }
        // With the start-up suite's policy a mistyped "--profil" gives "--startup-selftest does
        // not take the option --profil (it takes --report-dir, --profile, --restart-only)."
        juce::StringArray taken;
        if (! policy.takesResultFile)
            taken.add ("--report-dir");
        for (const auto& o : policy.options)
            taken.add (o.name);
        return policy.suiteSwitch + " does not take the option " + token
               + (taken.isEmpty() ? juce::String (" (it takes no option).") : " (it takes " + taken.joinIntoString (", ") + ").");
    }
    return {};
}

namespace
{
void printLine (const juce::String& text) { printSuiteLine (text); }

/** A progress file whose lines of earlier runs stay in front survives the removal. */
bool keepsEarlierLines (const SuitePolicy& policy, const juce::File& child)
{
    const auto& progress = policy.progress;
    // The file must also be a regular one: a folder or link with the progress file's name is
    // removed with the rest.
    return progress.form != ProgressPolicy::Form::none && ! progress.startFresh && progress.fileName.isNotEmpty()
           && child.getFileName() == progress.fileName && platform::isRegularFileNoFollow (child);
}

// Appends paths relative to the report folder, a folder with a trailing slash and ahead of its
// contents, such as "isolated-user-folders/" and then "isolated-user-folders/tmp/". The slash
// keeps a file from matching a folder of the same name in the stamp.
void listBelow (const juce::File& folder, const juce::String& prefix, juce::StringArray& out, bool& linkFound)
{
    for (const auto& child : folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
    {
        const auto name = child.getFileName();
        const auto status = platform::statNoFollow (child);
        // Only the stamp at the top level is left out of the list; a file of that name further
        // down is listed like any other. A stamp that is a link or not a regular file still raises
        // linkFound.
        if (prefix.isEmpty() && name == reportFolderStampName)
        {
            linkFound = linkFound || ! status.isRegular || status.isSymlink;
            continue;
        }
        // A link to a folder must not get in here, or the walk would leave the report folder; it
        // falls to the other branch and is reported as a link.
        if (status.isDirectory && ! status.isSymlink)
        {
            out.add (prefix + name + "/");
            listBelow (child, prefix + name + "/", out, linkFound);
        }
        else
        {
            if (! status.isRegular || status.isSymlink)
                linkFound = true;
            out.add (prefix + name);
        }
    }
}

ReportFolderGate refuse (const juce::String& text)
{
    // Sets only the text. The outcome keeps the gate's default, which runSuite has to see as
    // refused for the text to be printed.
    ReportFolderGate gate;
    gate.refusal = text;
    return gate;
}

/** The stamp's lines: the suite switch, then the paths its run left; empty for no stamp, a
    link or anything else. */
juce::StringArray readStamp (const juce::File& folder)
{
    const auto stamp = folder.getChildFile (reportFolderStampName);
    juce::MemoryBlock bytes;
    const auto read = platform::readRegularFileBounded (stamp, 64 * 1024 * 1024, bytes);
    // An unreadable stamp gives the same empty list as a missing one, so inspectReportFolder does
    // not take the folder for the suite's own.
    if (! read.opened || read.readFailed)
        return {};
    juce::StringArray lines;
    lines.addLines (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int)bytes.getSize()));
    // Drops only lines with no characters at all. Path lines are neither trimmed nor dropped when
    // blank, because a file name may consist of or end in spaces and has to match exactly; only
    // the switch line is trimmed.
    lines.removeEmptyStrings (false);
    if (! lines.isEmpty())
        lines.set (0, lines[0].trim());
    return lines;
}
} // namespace

juce::StringArray listReportFolder (const juce::File& folder, bool& linkFound)
{
    juce::StringArray paths;
    linkFound = false;
    listBelow (folder, {}, paths, linkFound);
    // Directory order is not fixed, so without the sort recordReportFolder could see a change
    // where there was none.
    paths.sort (false);
    return paths;
}

juce::Result recordReportFolder (const juce::File& folder, const SuitePolicy& policy)
{
    // The link flag is not used here: a link the run left is listed like a file, and the next
    // inspection refuses the folder because of it. A path with a line break is left out, since the
    // stamp holds one path per line; the next run then finds it unlisted and refuses the folder
    // too.
    bool linkFound = false;
    juce::String text = policy.suiteSwitch + "\n";
    for (const auto& path : listReportFolder (folder, linkFound))
        if (! path.containsAnyOf ("\r\n"))
            text << path << "\n";
    // The new text is split by the same calls that readStamp uses, so the two lists compare line
    // for line.
    juce::StringArray now;
    now.addLines (text);
    now.removeEmptyStrings (false);
    if (readStamp (folder) == now)
        return juce::Result::ok(); // a run that changed nothing leaves the folder as it was
    const auto bytes = text.toStdString();
    const auto outcome = platform::replaceFileAtomically (folder.getChildFile (reportFolderStampName), bytes.data(), bytes.size(), true);
    if (outcome.stage != platform::AtomicWriteOutcome::Stage::done)
        return juce::Result::fail (policy.suiteSwitch + ": cannot list the run's files in " + folder.getFullPathName() + " (errno "
                                   + juce::String (outcome.errorCode) + ").");
    return juce::Result::ok();
}

// Only reads, so a refusal leaves the folder untouched. The verdicts come in a fixed order:
// missing, not a folder, holds a link, fresh, foreign files, and last the suite's own earlier run.
ReportFolderGate inspectReportFolder (const juce::StringArray& tokens, const SuitePolicy& policy)
{
    const auto value = pathArgument (tokens, "--report-dir");
    if (value.isEmpty())
        return refuse (policy.suiteSwitch + " needs \"--report-dir\" followed by an existing, empty folder.");

    // juce::File expects an absolute path, so a relative one is resolved against the working
    // directory first.
    const auto folder = isAbsoluteLocalPath (value) ? juce::File (value) : juce::File::getCurrentWorkingDirectory().getChildFile (value);
    const auto path = folder.getFullPathName();
    ReportFolderGate gate;
    gate.folder = folder;
    if (policy.createsReportFolder && ! platform::existsNoFollow (folder))
    {
        gate.outcome = ReportFolderGate::Outcome::missing;
        return gate;
    }
    if (! folder.isDirectory())
        return refuse (policy.suiteSwitch + ": the report folder " + path + " does not exist or is not a folder.");

    bool linkFound = false;
    const auto present = listReportFolder (folder, linkFound);
    // Comes before the stamp is consulted, so even a link that the suite's own listing names leads
    // to a refusal.
    if (linkFound)
        return refuse (policy.suiteSwitch + ": the report folder " + path
                       + " holds a link or a special file, which this suite does not follow; give it an empty folder.");
    // The list leaves the stamp out, so an empty list alone does not prove an empty folder; the
    // stamp is asked for separately.
    if (present.isEmpty() && ! platform::existsNoFollow (folder.getChildFile (reportFolderStampName)))
    {
        gate.outcome = ReportFolderGate::Outcome::fresh;
        return gate;
    }
    const auto stamp = readStamp (folder);
    const bool own = ! stamp.isEmpty() && stamp[0] == policy.suiteSwitch;
    // The first line is the switch, not a path, and is skipped when it matches. Otherwise the set
    // does not matter, because the test below already ends at the failed match.
    const std::set<juce::String> listed (stamp.begin() + (own ? 1 : 0), stamp.end());
    // Each path present must be listed, but a listed path may be gone. If the stamp names
    // "progress.jsonl" and "startup-results.json", deleting one of them is accepted, while adding
    // "notes.txt" gets the folder refused.
    if (! own || std::any_of (present.begin(), present.end(), [&] (const juce::String& p)
                              {
                                  return listed.count (p) == 0;
                              }))
        return refuse (policy.suiteSwitch + ": the report folder " + path
                       + " holds files this suite did not write; give it an empty folder.");
    // An earlier run is cleared by runSuite before the body starts; a second run keeps its files
    // and its stamp for the suite to use.
    gate.outcome = policy.secondRun == SecondRun::suiteDecides ? ReportFolderGate::Outcome::secondRun : ReportFolderGate::Outcome::earlierRun;
    return gate;
}

// The stamp holds just the switch until recordReportFolder replaces it. A process killed in
// between leaves files that no line lists, and the next run refuses the folder.
juce::Result stampReportFolder (const juce::File& folder, const SuitePolicy& policy)
{
    int error = 0;
    auto out = platform::NewFileOutputStream::create (folder.getChildFile (reportFolderStampName), 256, error);
    if (out == nullptr)
        return juce::Result::fail (policy.suiteSwitch + ": cannot write into the report folder " + folder.getFullPathName() + " (errno "
                                   + juce::String (error) + ").");
    out->writeText (policy.suiteSwitch + "\n", false, false, nullptr);
    // The stream buffers, so a full disk may show only once the text is flushed; the error is read
    // after that.
    out->flush();
    if (out->getError() != 0)
        return juce::Result::fail (policy.suiteSwitch + ": cannot write into the report folder " + folder.getFullPathName() + " (errno "
                                   + juce::String (out->getError()) + ").");
    return juce::Result::ok();
}

juce::File isolatedUserFoldersRoot (const juce::File& reportFolder) { return reportFolder.getChildFile ("isolated-user-folders"); }

UserDataLocations makeIsolatedUserDataLocations (const juce::File& reportFolder)
{
    const auto root = isolatedUserFoldersRoot (reportFolder).getChildFile ("locations");
    const auto locations = makeUserDataLocations (root.getChildFile ("Install"), root.getChildFile ("UserData"), root.getChildFile ("Documents"));
    // If one folder cannot be made, the caller gets empty locations instead of a partly usable
    // set, and has to test for that.
    for (const auto& folder : { locations.installDirectory, locations.dataRoot, locations.documentsDirectory })
        if (folder.createDirectory().failed())
            return {};
    return locations;
}

bool recordComponentSnapshot (CheckLog& log, juce::Component& component, const juce::File& folder, const juce::String& name,
                              const juce::String& checkPrefix)
{
    // The prefix goes into the check's name only: name "main" with prefix "snapshot " writes
    // "main.png" and records "snapshot main".
    const bool written = writeComponentSnapshot (component, folder.getChildFile (name + ".png"), 1.0f);
    log.record (checkPrefix + name, written);
    return written;
}

// Changes the environment of the whole process, so it has to run before anything looks up a user
// folder; runSuite calls it ahead of the body. It only sets the variables and makes no folder.
void isolateUserFolders (const juce::File& reportFolder)
{
    const auto root = isolatedUserFoldersRoot (reportFolder);
    const struct
    {
        const char* variable;
        const char* child;
    } folders[] = {
        { "XDG_DATA_HOME", "data" },
        { "XDG_CONFIG_HOME", "config" },
        { "XDG_STATE_HOME", "state" },
        { "XDG_DOCUMENTS_DIR", "Documents" },
        { "XDG_MUSIC_DIR", "Music" },
        { "TMPDIR", "tmp" },
    };
    for (const auto& f : folders)
        platform::setEnvironmentVariable (f.variable, root.getChildFile (f.child).getFullPathName().toRawUTF8());
    // Without XDG_RUNTIME_DIR the sound server's client library makes its runtime folder in
    // the temporary folder and links it from its config folder: the link would stand in the
    // report folder and the next run would refuse it. Named here it is a plain folder.
    if (std::getenv ("XDG_RUNTIME_DIR") == nullptr && std::getenv ("PULSE_RUNTIME_PATH") == nullptr)
        platform::setEnvironmentVariable ("PULSE_RUNTIME_PATH", root.getChildFile ("tmp").getChildFile ("pulse-runtime").getFullPathName().toRawUTF8());
}

// The log is built from the member reportFolder, since the parameter has been moved from by then.
// This needs reportFolder to be declared before log in the class.
SuiteRun::SuiteRun (const SuitePolicy& p, juce::File folder, bool second)
    : policy (p)
    , reportFolder (std::move (folder))
    , secondRun (second)
    , log (reportFolder, p.progress, p.observationKey, p.observedForm, p.leadingSection)
{
}

// Returns true when the phases ran to their end, even if checks failed on the way; false means an
// exception cut them short. With the form "none" the exception passes on to the caller.
bool SuiteRun::runPhases (const std::function<void()>& phases)
{
    if (policy.exceptions.form == ExceptionPolicy::Form::none)
    {
        phases();
        return true;
    }
    juce::String text;
    bool standard = true;
    try
    {
        phases();
        return true;
    }
    catch (const std::exception& e)
    {
        text = juce::String::fromUTF8 (e.what());
    }
    catch (...)
    {
        standard = false;
    }

    const auto& handling = policy.exceptions;
    switch (handling.form)
    {
        // Adds no check. The text is kept for describeEnding, and exceptionEnded makes finish
        // report a failure.
        case ExceptionPolicy::Form::resultKey:
            handlerText = standard ? text : handling.nonstandard;
            exceptionEnded = true;
            log.markFailed();
            break;
        // Here the exception's text becomes part of the check's name; the named form below keeps a
        // fixed name and passes the text as the observation.
        case ExceptionPolicy::Form::prefixedRecord:
            log.record (standard ? handling.text + text : handling.nonstandard, false);
            break;
        case ExceptionPolicy::Form::namedRecord:
            log.record (handling.text, false, standard ? text : handling.nonstandard);
            break;
        case ExceptionPolicy::Form::none:
            break;
    }
    return false;
}

juce::var SuiteRun::startResults() const
{
    // The var shares ownership of the object through its reference count, so nothing deletes it by
    // hand. Starting at false means results written before finish read as failed.
    auto* results = new juce::DynamicObject();
    results->setProperty ("passed", false);
    return juce::var (results);
}

int SuiteRun::finish (const juce::var& results)
{
    const bool passed = log.hasPassed() && ! exceptionEnded;
    // The var is const but refers to a shared object, so the caller's results change as well.
    if (auto* object = results.getDynamicObject())
    {
        if (policy.passedAsCount)
            object->setProperty ("passed", log.countPassed());
        else
            object->setProperty ("passed", passed);
    }
    const bool written = writeResults (reportFolder, policy.resultFile, results, policy.results);
    // A failed write decides the code only if the policy gives it one of zero or more. With the
    // start-up policy (-1 for the write, 1 for a check) a passing run whose write failed still
    // returns 0, and a failing run returns 1 either way.
    const int code = ! written && policy.failedWriteExitCode >= 0 ? policy.failedWriteExitCode : passed ? 0
                                                                                                        : policy.failedCheckExitCode;
    if (code != 0 && ! written)
    {
        // Its line says the result is not this run's, not where the results are.
        const auto file = reportFolder.getChildFile (policy.resultFile);
        sayWhy (policy.suiteSwitch + " ended with " + juce::String (code) + ": cannot write " + file.getFullPathName()
                + (platform::isRegularFileNoFollow (file) ? " (an earlier result there is kept)." : "."));
    }
    // Has no effect if the failed write was reported above, because sayWhy prints only the first
    // reason of a run.
    if (code != 0)
        sayWhy (describeEnding (code));
    return code;
}

void SuiteRun::sayWhy (const juce::String& reason)
{
    if (saidWhy)
        return;
    saidWhy = true;
    printLine (reason);
}

juce::String SuiteRun::describeEnding (int code) const
{
    int failed = 0;
    juce::String firstFailed, last;
    for (const auto& check : log.getChecks())
    {
        last = check["name"].toString();
        // The counter goes up only for failed checks, and the name is taken while it is still 0.
        // Checks A passed, B failed, C failed give "2 of 3 checks failed, the first "B"".
        if (! (bool)check["passed"] && failed++ == 0)
            firstFailed = last;
    }
    const auto total = log.getChecks().size();
    auto line = policy.suiteSwitch + " ended with " + juce::String (code) + ": ";
    // The most telling cause comes first: failed checks, then the kept exception text, then the
    // last check reached. The last two endings serve a body that returns a nonzero code without a
    // failed check.
    if (failed > 0)
    {
        line << failed << " of " << total << (total == 1 ? " check" : " checks") << " failed, the first \"" << firstFailed << "\"";
        if (const auto why = policy.explainFailure != nullptr ? policy.explainFailure (firstFailed) : juce::String(); why.isNotEmpty())
            line << " (" << why << ")";
    }
    else if (handlerText.isNotEmpty())
        line << "stopped by \"" << handlerText << "\"";
    else if (total > 0)
        line << "stopped after its check \"" << last << "\"";
    else
        line << "stopped before its first check";
    // This only shows that a result file exists, not that this run wrote it, which is why finish
    // reports a failed write before it asks for this line.
    const auto resultFile = reportFolder.getChildFile (policy.resultFile);
    if (platform::isRegularFileNoFollow (resultFile))
        line << "; the results are in " << resultFile.getFullPathName() << ".";
    else
        line << "; no result file was written (" << resultFile.getFullPathName() << ").";
    return line;
}

// Each refusal or setup failure before the body returns 2. The folder and all arguments are judged
// before the first change on disk, so a mistyped option neither clears an earlier run nor creates
// a folder.
int runSuite (const SuitePolicy& policy, const juce::StringArray& tokens, const std::function<int (SuiteRun&)>& body)
{
    const auto gate = inspectReportFolder (tokens, policy);
    if (gate.outcome == ReportFolderGate::Outcome::refused)
    {
        printLine (gate.refusal);
        return 2;
    }
    // Before the further arguments, so that a mistyped option is named, not found missing.
    if (const auto unknown = refuseUnknownOptions (tokens, policy); unknown.isNotEmpty())
    {
        printLine (unknown);
        return 2;
    }
    if (policy.refuseArguments != nullptr)
        if (const auto refusal = policy.refuseArguments (tokens); refusal.isNotEmpty())
        {
            printLine (refusal);
            return 2;
        }
    // The old stamp is removed here too, hidden name or not; stampReportFolder needs it gone
    // because it creates the file new. A progress file that keeps its earlier lines stays.
    if (gate.outcome == ReportFolderGate::Outcome::earlierRun)
        for (const auto& child : gate.folder.findChildFiles (juce::File::findFilesAndDirectories, false, "*", juce::File::FollowSymlinks::no))
            if (! keepsEarlierLines (policy, child) && ! platform::removeTreeNoFollow (child))
            {
                printLine (policy.suiteSwitch + ": cannot remove the earlier run's " + child.getFullPathName() + ".");
                return 2;
            }
    if (gate.outcome == ReportFolderGate::Outcome::missing)
        if (const int error = platform::createFolderTree (gate.folder); error != 0)
        {
            printLine (policy.suiteSwitch + ": cannot make the report folder " + gate.folder.getFullPathName() + " (errno "
                       + juce::String (error) + ").");
            return 2;
        }
    // A second run already has its stamp, and creating it anew would fail.
    if (gate.outcome != ReportFolderGate::Outcome::secondRun)
        if (const auto stamped = stampReportFolder (gate.folder, policy); stamped.failed())
        {
            printLine (stamped.getErrorMessage());
            return 2;
        }

    // Temporary files and folders of the run (a plug-in host's diagnostics folder) stay in
    // the report folder too.
    if (const int error = platform::createFolderTree (isolatedUserFoldersRoot (gate.folder).getChildFile ("tmp")); error != 0)
    {
        printLine (policy.suiteSwitch + ": cannot make the temporary folder in " + gate.folder.getFullPathName() + " (errno "
                   + juce::String (error) + ").");
        return 2;
    }
    isolateUserFolders (gate.folder);
    SuiteRun run (policy, gate.folder, gate.outcome == ReportFolderGate::Outcome::secondRun);
    // Listed however the run ends, an escaping exception included.
    struct Listing
    {
        const juce::File& folder;
        const SuitePolicy& policy;
        ~Listing()
        {
            // A failed listing is printed but does not change the exit code.
            if (const auto listed = recordReportFolder (folder, policy); listed.failed())
                printLine (listed.getErrorMessage());
        }
    } listing { gate.folder, policy };
    const int code = body (run);
    // Covers a body that returns a nonzero code without going through finish, so that a failed run
    // still gets its line.
    if (code != 0 && ! run.hasSaidWhy())
        run.sayWhy (run.describeEnding (code));
    return code;
}
} // namespace rvl::selftest
