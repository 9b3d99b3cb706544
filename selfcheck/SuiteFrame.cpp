#include "selfcheck/SuiteFrame.h"

#include "platform/CurrentProcess.h"
#include "platform/FileSystem.h"
#include "platform/LocalPathText.h"
#include "platform/NewFileStream.h"

#include <cstdio>
#include <stdexcept>

/*  Implementation notes
    The suites write fixed names ("settings.xml", "roundtrip.rvlp") straight into their
    report folder, so a folder that holds anything the suite did not write itself is refused
    before a byte is written: a user who names a real folder loses nothing. The stamp is the
    one sign of a suite's own earlier run; it is written new, so two runs that race for one
    folder cannot both take it. */

namespace rvl::selftest
{
const char* const reportFolderStampName = ".ravelinthorpe-selftest";

namespace
{
void printLine (const juce::String& text)
{
    std::fprintf (stderr, "%s\n", text.toRawUTF8());
    std::fflush (stderr);
}

ReportFolderGate refuse (const juce::String& text)
{
    ReportFolderGate gate;
    gate.refusal = text;
    return gate;
}

/** The suite switch the folder's stamp names; empty for no stamp, a link or anything else. */
juce::String readStamp (const juce::File& folder)
{
    const auto stamp = folder.getChildFile (reportFolderStampName);
    juce::MemoryBlock bytes;
    const auto read = platform::readRegularFileBounded (stamp, 4096, bytes);
    if (! read.opened || read.readFailed)
        return {};
    return juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int)bytes.getSize()).trim();
}
} // namespace

ReportFolderGate inspectReportFolder (const juce::StringArray& tokens, const SuitePolicy& policy)
{
    const auto value = pathArgument (tokens, "--report-dir");
    if (value.isEmpty())
        return refuse (policy.suiteSwitch + " needs \"--report-dir\" followed by an existing, empty folder.");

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

    if (folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0)
    {
        gate.outcome = ReportFolderGate::Outcome::fresh;
        return gate;
    }
    if (readStamp (folder) != policy.suiteSwitch)
        return refuse (policy.suiteSwitch + ": the report folder " + path
                       + " holds files this suite did not write; give it an empty folder.");
    if (policy.secondRun == SecondRun::refused)
        return refuse (policy.suiteSwitch + ": the report folder " + path
                       + " holds an earlier run of this suite; give it an empty folder.");
    gate.outcome = ReportFolderGate::Outcome::secondRun;
    return gate;
}

juce::Result stampReportFolder (const juce::File& folder, const SuitePolicy& policy)
{
    int error = 0;
    auto out = platform::NewFileOutputStream::create (folder.getChildFile (reportFolderStampName), 256, error);
    if (out == nullptr)
        return juce::Result::fail (policy.suiteSwitch + ": cannot write into the report folder " + folder.getFullPathName() + " (errno "
                                   + juce::String (error) + ").");
    out->writeText (policy.suiteSwitch + "\n", false, false, nullptr);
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
    for (const auto& folder : { locations.installDirectory, locations.dataRoot, locations.documentsDirectory })
        if (folder.createDirectory().failed())
            return {};
    return locations;
}

bool recordComponentSnapshot (CheckLog& log, juce::Component& component, const juce::File& folder, const juce::String& name,
                              const juce::String& checkPrefix)
{
    const bool written = writeComponentSnapshot (component, folder.getChildFile (name + ".png"), 1.0f);
    log.record (checkPrefix + name, written);
    return written;
}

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
    };
    for (const auto& f : folders)
        platform::setEnvironmentVariable (f.variable, root.getChildFile (f.child).getFullPathName().toRawUTF8());
}

SuiteRun::SuiteRun (const SuitePolicy& p, juce::File folder, bool second)
    : policy (p)
    , reportFolder (std::move (folder))
    , secondRun (second)
    , log (reportFolder, p.progress, p.observationKey, p.observedForm, p.leadingSection)
{
}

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
        case ExceptionPolicy::Form::resultKey:
            handlerText = standard ? text : handling.nonstandard;
            exceptionEnded = true;
            log.markFailed();
            break;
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
    auto* results = new juce::DynamicObject();
    results->setProperty ("passed", false);
    return juce::var (results);
}

int SuiteRun::finish (const juce::var& results)
{
    const bool passed = log.hasPassed() && ! exceptionEnded;
    if (auto* object = results.getDynamicObject())
    {
        if (policy.passedAsCount)
            object->setProperty ("passed", log.countPassed());
        else
            object->setProperty ("passed", passed);
    }
    const bool written = writeResults (reportFolder, policy.resultFile, results, policy.results);
    if (! written && policy.failedWriteExitCode >= 0)
        return policy.failedWriteExitCode;
    return passed ? 0 : policy.failedCheckExitCode;
}

int runSuite (const SuitePolicy& policy, const juce::StringArray& tokens, const std::function<int (SuiteRun&)>& body)
{
    const auto gate = inspectReportFolder (tokens, policy);
    if (gate.outcome == ReportFolderGate::Outcome::refused)
    {
        printLine (gate.refusal);
        return 2;
    }
    if (policy.refuseArguments != nullptr)
        if (const auto refusal = policy.refuseArguments (tokens); refusal.isNotEmpty())
        {
            printLine (refusal);
            return 2;
        }
    if (gate.outcome == ReportFolderGate::Outcome::missing)
        if (const int error = platform::createFolderTree (gate.folder); error != 0)
        {
            printLine (policy.suiteSwitch + ": cannot make the report folder " + gate.folder.getFullPathName() + " (errno "
                       + juce::String (error) + ").");
            return 2;
        }
    if (gate.outcome != ReportFolderGate::Outcome::secondRun)
        if (const auto stamped = stampReportFolder (gate.folder, policy); stamped.failed())
        {
            printLine (stamped.getErrorMessage());
            return 2;
        }

    isolateUserFolders (gate.folder);
    SuiteRun run (policy, gate.folder, gate.outcome == ReportFolderGate::Outcome::secondRun);
    return body (run);
}
} // namespace rvl::selftest
