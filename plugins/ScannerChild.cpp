/*  Implementation notes

    Everything runs on the child's main thread in a fixed order of stages, and every stage
    rewrites the progress file first: when a plug-in crashes or hangs, the last progress
    file is all the parent has, so a stage is entered before the work it names.

    The framework's VST3 discovery on Linux always loads the bundle (it has no manifest
    reader), so discovery runs on the bundle folder. A "moduleinfo.json" manifest still
    decides what the first discovery claims, as a manifest-based discovery would: the
    classes it names, taken from the loaded factory where present. A manifest that names a
    class the factory lacks, or misses one it has, fails the native confirmation and leads
    to the stale-manifest fallback.
*/

#include "plugins/ScannerChild.h"

#include "platform/ChildProcess.h"
#include "platform/CurrentProcess.h"
#include "platform/ModuleLoader.h"
#include "platform/TrustedLinks.h"
#include "plugins/EffectLayout.h"
#include "plugins/ModuleFingerprint.h"
#include "plugins/ScanReport.h"
#include "plugins/ScannerClassIds.h"
#include "storage/ModulePaths.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <optional>
#include <set>
#include <vector>

namespace rvl
{
namespace
{
constexpr int listDeadlineMs = 4000;
constexpr int maxVisits = 2048;
constexpr int maxCandidates = 64;
constexpr int maxPushDepth = 3;
constexpr int maxStack = 128;
constexpr juce::int64 maxReportBytes = 262144;
constexpr int maxSkippedReported = 64;

juce::File sibling (const juce::File& report, const juce::String& suffix)
{
    return report.getSiblingFile (report.getFileName() + suffix);
}

// ---- list mode ------------------------------------------------------------------

// A ".vst3" name makes a module only of a file or of a real bundle: the user's ~/.vst3 and
// a bundle of another platform are folders, walked like any other. An unreadable folder
// stays a candidate, so the parent journals why it was not examined. Links are resolved
// before this is asked.
bool isModuleCandidate (const juce::File& f, bool isFolder)
{
    return f.getFileName().endsWithIgnoreCase (".vst3") && (! isFolder || ! f.hasReadAccess() || isVst3BundleFolder (f));
}

struct Walk
{
    juce::XmlElement& report;
    bool fingerprints;
    double deadline;
    int from = 0; // modules an earlier child of the same listing took: passed over
    int met = 0; // modules met so far in walk order, refused ones included
    int candidates = 0;
    int skipped = 0;
    int visits = 0;
    int nextFrom = 0;
    int moreCount = 0;
    bool limited = false;
    bool moreCandidates = false;
    bool outOfTime = false;
    std::set<juce::String> listed;
    std::set<juce::String> walkedFolders;

    // A walk stopped by its deadline has not seen everything: the next child of this
    // listing goes on from where it stopped, or the modules it did not reach would
    // silently stay unindexed. Past the cap the walk only counts what that child will take.
    bool mustStop()
    {
        if (juce::Time::getMillisecondCounterHiRes() < deadline)
            return false;
        outOfTime = true;
        return true;
    }

    // True for a module this child examines: not one an earlier child took, not past the cap.
    bool takeTurn()
    {
        if (++met <= from)
            return false;
        if (moreCandidates || candidates >= maxCandidates)
        {
            if (! moreCandidates)
                nextFrom = met - 1;
            moreCandidates = true;
            ++moreCount;
            return false;
        }
        return true;
    }

    void refuse (const juce::File& key, const juce::String& detail)
    {
        if (skipped++ < maxSkippedReported)
        {
            auto* entry = report.createNewChildElement ("Skipped");
            entry->setAttribute ("path", key.getFullPathName());
            entry->setAttribute ("detail", detail);
            entry->setAttribute ("order", met - 1);
        }
    }

    void addCandidate (const juce::File& found)
    {
        const auto key = getModuleBundleRoot (found);
        if (! isLocalAbsolutePath (key.getFullPathName()) || ! takeTurn())
            return;
        // The one rule for links: a module reached through, or holding, a link that someone
        // else could redirect is neither listed, validated nor loaded, and the parent
        // journals why. Any other is listed at its real path, once however it was reached.
        const auto links = resolveModuleLinks (key);
        if (links.refusedLink.isNotEmpty())
            return refuse (key, "Symbolic link in module: " + links.refusedLink);
        if (links.real.exists() && ! links.real.hasReadAccess())
            return refuse (key, "Module cannot be read");
        if (! listed.insert (links.real.getFullPathName()).second)
            return;
        auto* file = report.createNewChildElement ("File");
        file->setAttribute ("path", links.real.getFullPathName());
        file->setAttribute ("fingerprint", fingerprints ? computeModuleFingerprint (links.real) : juce::String());
        file->setAttribute ("order", met - 1);
        ++candidates;
    }

    // An entry as the walk takes it: a link resolved by the rule, else the entry itself;
    // none for a dangling or refused link (a refused one that would name a module or a
    // folder is journalled).
    std::optional<juce::File> follow (const juce::File& entry)
    {
        if (! platform::isSymbolicLink (entry))
            return entry;
        const auto links = platform::resolveTrustedLinks (entry);
        if (links.isRefused())
        {
            if ((entry.getFileName().endsWithIgnoreCase (".vst3") || entry.isDirectory()) && takeTurn())
                refuse (getModuleBundleRoot (entry), "Symbolic link in module: " + links.refusedLink);
            return std::nullopt;
        }
        if (! links.exists)
            return std::nullopt;
        return links.real;
    }
};

void walkFolders (Walk& walk, const juce::File& root)
{
    struct Item
    {
        juce::File folder;
        int depth;
    };
    std::vector<Item> stack { { root, 0 } };
    walk.walkedFolders.insert (root.getFullPathName());

    while (! stack.empty())
    {
        if (walk.visits >= maxVisits || walk.mustStop())
            break;

        const auto item = stack.back();
        stack.pop_back();
        if (! item.folder.isDirectory() || ! item.folder.hasReadAccess())
            continue;

        // In name order, so that the next child of a listing meets the modules in the order
        // this one did and can go on where it stopped.
        std::vector<juce::File> names;
        bool cut = false;
        for (const auto& entry : juce::RangedDirectoryIterator (item.folder, false, "*", juce::File::findFilesAndDirectories))
        {
            if (walk.visits + (int)names.size() >= maxVisits)
            {
                cut = true;
                break;
            }
            names.push_back (entry.getFile());
        }
        std::sort (names.begin(), names.end(), [] (const juce::File& a, const juce::File& b)
                   {
                       return a.getFileName() < b.getFileName();
                   });

        for (const auto& name : names)
        {
            ++walk.visits;
            const auto followed = walk.follow (name);
            if (followed.has_value())
            {
                const auto& f = *followed;
                const bool isFolder = f.isDirectory();
                if (isModuleCandidate (f, isFolder))
                    walk.addCandidate (f);
                else if (isFolder && f.hasReadAccess() && ! f.hasFileExtension ("lv2")
                         && walk.walkedFolders.insert (f.getFullPathName()).second)
                {
                    if (item.depth > maxPushDepth || (int)stack.size() >= maxStack)
                        walk.limited = walk.limited || ! walk.moreCandidates;
                    else
                        stack.push_back ({ f, item.depth + 1 });
                }
            }

            if (walk.mustStop())
            {
                cut = false;
                stack.clear();
                break;
            }
        }
        if (cut && ! walk.moreCandidates)
            walk.limited = true;
    }

    if (! stack.empty() && ! walk.moreCandidates && ! walk.outOfTime)
        walk.limited = true;
}

int runListMode (const juce::String& target, bool fingerprints, int from, const juce::File& reportFile, ScanProgressWriter& progress)
{
    progress.setStage ("Discovery filesystem and fingerprints");
    juce::XmlElement report ("Candidates");
    report.setAttribute ("limited", 0);
    Walk walk { report, fingerprints, juce::Time::getMillisecondCounterHiRes() + listDeadlineMs };
    walk.from = juce::jmax (0, from);

    const auto given = fileFromPathText (target);
    if (target.isNotEmpty())
    {
        const auto links = platform::resolveTrustedLinks (given);
        if (links.isRefused())
        {
            if (walk.takeTurn())
                walk.refuse (getModuleBundleRoot (given), "Symbolic link in module: " + links.refusedLink);
        }
        else if (target.endsWithIgnoreCase (".vst3") && isModuleCandidate (links.real, links.real.isDirectory()))
            walk.addCandidate (links.real);
        else
            walkFolders (walk, links.real);
    }

    if (walk.outOfTime && ! walk.moreCandidates)
    {
        walk.moreCandidates = true;
        walk.nextFrom = walk.met;
    }
    report.setAttribute ("limited", walk.limited ? 1 : 0);
    if (walk.moreCandidates)
    {
        report.setAttribute ("moreCandidates", 1);
        report.setAttribute ("nextFrom", walk.nextFrom);
        report.setAttribute ("moreCount", walk.moreCount);
    }
    progress.setStage ("Report completion");
    progress.writeAttributes (report);
    progress.appendStages (report);
    return writeXmlAtomically (reportFile, report) ? scannerExit::written : scannerExit::notWritten;
}

// ---- fixtures -------------------------------------------------------------------

void writeText (const juce::File& file, const juce::String& text)
{
    juce::TemporaryFile temp (file);
    if (temp.getFile().replaceWithText (text, false, false, nullptr))
        temp.overwriteTargetFileWithTemporary();
}

std::optional<int> runFixture (const juce::StringArray& args, const juce::String& name, const juce::String& target,
                               const juce::File& reportFile, ScanProgressWriter& progress, ScanReport& report)
{
    static const juce::StringArray known { "crash", "hang", "wait", "descendants", "missing", "malformed",
                                           "teardown", "unsupported", "other", "stale" };
    if (! known.contains (name))
        return std::nullopt;

    progress.setStage ("Synthetic fixture: " + name);
    writeText (sibling (reportFile, ".rootpid"), juce::String (platform::currentProcessId()));

    if (name == "crash")
        platform::crashWithAccessViolation();

    if (name == "hang" || name == "wait")
    {
        if (const auto pidFile = scannerSwitchValue (args, "--scanner-pid-file"); pidFile.isNotEmpty())
            writeText (fileFromPathText (pidFile), juce::String (platform::currentProcessId()));
        platform::sleepForever();
    }

    if (name == "descendants")
    {
        const juce::StringArray grandchild { juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
                                             "--vst3-scan", target,
                                             "--vst3-result", reportFile.getFullPathName() + ".desc",
                                             "--scanner-fixture", "wait",
                                             "--scanner-pid-file", sibling (reportFile, ".pid").getFullPathName() };
        // A plain child: it stays in our process group and does not die with us, so
        // only the parent's termination of the whole group ends it.
        static platform::ChildProcess process;
        process.launch (grandchild, { false, false });
        platform::sleepForever();
    }

    if (name == "missing")
        return scannerExit::missingLibrary;

    if (name == "malformed")
    {
        juce::TemporaryFile temp (reportFile);
        const bool ok = temp.getFile().replaceWithText ("<invalid/>", false, false, nullptr) && temp.overwriteTargetFileWithTemporary();
        return ok ? scannerExit::written : scannerExit::notWritten;
    }

    if (name == "teardown")
    {
        report.finish ("Success", 0);
        platform::crashWithAccessViolation();
    }

    if (name == "unsupported")
        return report.finish ("Unsupported", 0);

    if (name == "other")
        return scannerExit::otherFixture;

    // "stale": a complete report that answers another request.
    const auto code = report.finish ("Success", 0);
    const auto size = reportFile.getSize();
    if (size >= 1 && size <= maxReportBytes)
    {
        const auto text = reportFile.loadFileAsString();
        if (! text.contains ("<!DOCTYPE") && ! text.contains ("<!ENTITY"))
            if (auto xml = juce::parseXML (text))
            {
                xml->setAttribute ("requestId", "stale-request");
                writeXmlAtomically (reportFile, *xml);
            }
    }
    return code;
}

// ---- scan mode ------------------------------------------------------------------

juce::String name80 (const juce::PluginDescription& d)
{
    return d.name.substring (0, 80);
}

// What a manifest-based discovery would claim: the manifest's classes, as the loaded
// factory describes them where it has them.
void applyManifest (juce::OwnedArray<juce::PluginDescription>& found, const ClassIdMap& manifest, const juce::File& bundle)
{
    juce::OwnedArray<juce::PluginDescription> claimed;
    for (const auto& [hash, ids] : manifest)
    {
        const juce::PluginDescription* match = nullptr;
        for (const auto* d : found)
            if (d->uniqueId == hash)
                match = d;
        auto* d = claimed.add (match != nullptr ? new juce::PluginDescription (*match) : new juce::PluginDescription());
        if (match == nullptr)
        {
            d->name = ids[0];
            d->pluginFormatName = "VST3";
            d->fileOrIdentifier = bundle.getFullPathName();
            d->uniqueId = d->deprecatedUid = hash;
        }
    }
    found.swapWith (claimed);
}

void discover (juce::OwnedArray<juce::PluginDescription>& found, const juce::File& target)
{
    found.clear();
    juce::VST3PluginFormat format;
    format.findAllTypesForFile (found, target.getFullPathName());
}

int runScanMode (const juce::String& targetText, ScanProgressWriter& progress, ScanReport& report)
{
    auto& xml = report.element();
    const auto given = fileFromPathText (targetText);
    if (! isLocalAbsolutePath (targetText) || ! given.hasFileExtension ("vst3"))
        return report.finish ("Other Failure", scannerExit::notAModule);
    // What is validated, described and hashed is the module at its real path.
    const auto links = resolveModuleLinks (given);
    const auto target = links.real;
    if (links.refusedLink.isNotEmpty() || ! target.hasFileExtension ("vst3") || ! target.exists()
        || (target.isDirectory() && ! isVst3BundleFolder (target)))
        return report.finish ("Other Failure", scannerExit::notAModule);

    progress.setStage ("Fingerprint before validation");
    const auto before = computeModuleFingerprint (target);

    progress.setStage ("Metadata read");
    const auto manifest = target.isDirectory() ? readModuleInfoClassIds (target) : ClassIdMap {};
    bool usesManifest = ! manifest.empty();

    progress.setStage ("JUCE discovery (module/factory/description)");
    juce::OwnedArray<juce::PluginDescription> found;
    discover (found, target);
    if (usesManifest && ! found.isEmpty())
        applyManifest (found, manifest, target);

    if (found.isEmpty())
    {
        progress.setStage ("Loader evidence probe");
        const auto probe = findModuleFileForProbe (target);
        if (probe.existsAsFile())
        {
            platform::LoadedModule module;
            if (! module.open (probe))
            {
                xml.setAttribute ("loaderCode", module.loaderCode());
                if (module.loaderCode() == platform::LoadedModule::missingDependency)
                    return report.finish ("Missing Dependency", scannerExit::notWritten);
            }
        }
        return report.finish ("Other Failure", scannerExit::notWritten);
    }

    juce::XmlElement ids ("Ids");
    if (! confirmClassIds (found, target, progress, ids))
    {
        if (! usesManifest)
            return report.finish ("Other Failure", scannerExit::notWritten);
        usesManifest = false;
        progress.setStage ("JUCE native discovery: stale manifest fallback");
        discover (found, target);
        if (found.isEmpty() || ! confirmClassIds (found, target, progress, ids))
            return report.finish ("Other Failure", scannerExit::notWritten);
    }

    juce::HashMap<int, juce::String> confirmed;
    for (auto* p : ids.getChildWithTagNameIterator ("PLUGIN"))
    {
        juce::PluginDescription d;
        if (d.loadFromXml (*p))
            confirmed.set (d.uniqueId, p->getStringAttribute ("classUid"));
    }

    bool failed = false, unsupported = false;
    juce::VST3PluginFormat format;
    for (auto* d : found)
    {
        d->fileOrIdentifier = target.getFullPathName();
        d->lastFileModTime = target.getLastModificationTime();
        juce::String status;

        if (d->isInstrument)
        {
            status = "Unsupported: instrument";
            unsupported = true;
        }
        else
        {
            progress.setStage ("Instance validation: " + name80 (*d));
            juce::String error;
            auto instance = format.createInstanceFromDescription (*d, 48000.0, 256, error);
            if (instance != nullptr)
            {
                progress.setStage ("Channel negotiation: " + name80 (*d));
                const auto layout = chooseEffectLayout (*instance, d->numInputChannels);
                if (layout.ok)
                {
                    d->numInputChannels = layout.numInputs;
                    d->numOutputChannels = layout.numOutputs;
                }
                else
                {
                    status = "Unsupported: no supported mono/stereo layout";
                    unsupported = true;
                }
                progress.setStage ("Instance teardown: " + name80 (*d));
                instance.reset();
            }
            else
            {
                status = "Scan failed: " + error.substring (0, 200);
                failed = true;
            }
        }

        auto plugin = d->createXml();
        plugin->setAttribute ("classUid", confirmed[d->uniqueId]);
        if (status.isNotEmpty())
            plugin->setAttribute ("status", status);
        xml.addChildElement (plugin.release());
    }

    xml.setAttribute ("idSource", usesManifest ? "JUCE moduleinfo; native factory confirmed" : "Native factory");

    progress.setStage ("Fingerprint after validation");
    const auto after = computeModuleFingerprint (target);
    const bool haveFingerprint = before.isNotEmpty() && before == after;
    if (haveFingerprint)
        xml.setAttribute ("fingerprint", before);

    const juce::String outcome = failed ? "Other Failure" : (unsupported ? "Unsupported" : "Success");
    xml.setAttribute ("cacheable", outcome == "Success" && haveFingerprint ? 1 : 0);
    return report.finish (outcome, scannerExit::written);
}
} // namespace

juce::String scannerSwitchValue (const juce::StringArray& arguments, const juce::String& name)
{
    const auto index = arguments.indexOf (name, false);
    if (index < 0 || index + 1 >= arguments.size())
        return {};
    auto value = arguments[index + 1];
    if (value.length() >= 2 && ((value.startsWithChar ('"') && value.endsWithChar ('"')) || (value.startsWithChar ('\'') && value.endsWithChar ('\''))))
        value = value.substring (1, value.length() - 1);
    return value;
}

int runScannerChild (const juce::StringArray& arguments)
{
    const auto resultPath = scannerSwitchValue (arguments, "--vst3-result");
    if (resultPath.isEmpty())
        return scannerExit::noResultPath;

    // Examined effects get no display: nothing they do at load or in their constructor
    // can open a window or a dialog, and none pays for display connections.
    platform::detachFromDisplays();
    const bool listMode = arguments.contains ("--vst3-list", false);
    // Only effects need the framework's message loop; a listing only reads files, so it
    // starts without one.
    std::optional<juce::ScopedJuceInitialiser_GUI> framework;
    if (! listMode)
        framework.emplace();
    const auto requestId = scannerSwitchValue (arguments, "--scan-request");
    platform::lowerCurrentProcessToIdlePriority();

    const auto target = scannerSwitchValue (arguments, listMode ? "--vst3-list" : "--vst3-scan");
    const auto reportFile = fileFromPathText (resultPath);

    ScanProgressWriter progress (sibling (reportFile, ".progress"), requestId, fileFromPathText (target).getFullPathName());
    progress.setStage ("Input");

    // Files hashed by an earlier child and unchanged since are not read again.
    const auto digests = fingerprintDigestStoreFor (reportFile);
    loadFingerprintDigests (digests);

    if (listMode)
    {
        const auto from = scannerSwitchValue (arguments, "--scan-list-from");
        const auto code = runListMode (target, ! arguments.contains ("--scan-no-fingerprints", false),
                                       from.containsOnly ("0123456789") && from.length() <= 6 ? from.getIntValue() : 0, reportFile, progress);
        saveFingerprintDigests (digests);
        return code;
    }

    ScanReport report (reportFile, progress);
    if (const auto fixture = scannerSwitchValue (arguments, "--scanner-fixture"); fixture.isNotEmpty())
        if (const auto code = runFixture (arguments, fixture, target, reportFile, progress, report))
            return *code;

    // Discovery and validation each create an effect and destroy it again.
    platform::keepDisplayClientLibrariesLoaded();
    const auto code = runScanMode (target, progress, report);
    saveFingerprintDigests (digests);
    return code;
}
} // namespace rvl
