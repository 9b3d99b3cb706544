/*
 * Runs a legacy-data import from start to end inside a throwaway folder and writes the outcome as
 * one result file. The entry function refuses bad arguments with exit code 2 before it builds an
 * InstallerRun, whose steps share the file paths, texts and presets kept in its fields. Those
 * steps depend on their order: the old installation is seeded, imports are made to fail, one
 * succeeds, the installed data is used and changed, and a later import meets those changes. The
 * last step compares the old files with what was seeded. Each check goes to one log, from which
 * the exit code 0 or 1 is worked out.
 */
#include "selfcheck/InstallerStorageSelfTest.h"

#include "dsp/VocalControls.h"
#include "dsp/VoiceFxCodecs.h"
#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "platform/FileSystem.h"
#include "platform/NoFollowFiles.h"
#include "plugins/VstHost.h"
#include "plugins/VstLibrary.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/SelfTestHarness.h"
#include "selfcheck/SuiteFrame.h"
#include "storage/LegacyDataImport.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/ProjectLegacyFile.h"
#include "storage/ShortcutTable.h"
#include "storage/UserDataLocations.h"
#include "storage/VocalPresetFile.h"
#include "storage/VocalPresetStore.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/ProjectCommands.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/SettingsAndUpdate.h"

#include <cstdio>

/*  Implementation notes
    Every path is below the fixture folder but check 1's, which only resolves the real data
    root and creates nothing. A write-denied folder is a folder of mode 0555: a privileged
    user is never denied, so those two checks fail for root, as they must. The engines are
    made without device types: nothing here may open, scan or connect to a sound system. */

namespace rvl
{
namespace
{
using selftest::CheckLog;

// These texts are both the seeded content and the expected content: later checks compare the old
// files with them again. dark="0" also matters to mainWindows(), which expects the first window to
// start without the dark theme.
const char* const settingsText = "<Ravelinthorpe schema=\"2\" dark=\"0\"/>";
const char* const chainText = "<RavelinthorpeVstChain version=\"1\"/>";
const char* const markerText = "prior crash";
const char* const mediaText = "fixture media stays here";

// Returns 2, the code for a run that was refused, so callers can return the call itself. A run
// that got as far as its checks ends with 0 or 1 instead.
int refuse (const juce::String& text)
{
    std::fprintf (stderr, "--installer-storage-selftest: %s\n", text.toRawUTF8());
    std::fflush (stderr);
    return 2;
}

// The policy is built on the first call and kept for the life of the process, so the returned
// reference stays valid.
const selftest::SuitePolicy& installerStoragePolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--installer-storage-selftest";
        p.takesResultFile = true;
        return p;
    }();
    return policy;
}

/** Whether this user can write into a folder whose mode denies it (root, or a user with the
    capability to override): the checks that deny a write could then never be met. */
bool writeDenialIsOverridden (const juce::File& fixture)
{
    const auto denied = fixture.getChildFile ("write-denial-probe");
    // If the probe folder cannot be made, nothing is known about overriding, and the run goes on.
    // A lasting problem of that kind then shows up as a failed check in failingImports().
    if (platform::createWriteDeniedFolder (denied) != 0)
        return false;
    const char byte = 0;
    const bool written = platform::writeNewFile (denied.getChildFile ("probe"), &byte, 1) == 0;
    // Write permission has to come back before the removal, because an entry cannot be deleted
    // from a folder that denies writing to an ordinary user.
    denied.setReadOnly (false, false);
    platform::removeTreeNoFollow (denied);
    return written;
}

// A file that cannot be read gives an empty block, not an error. Callers that need real content
// must therefore test for existence or size as well.
juce::MemoryBlock bytesOf (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! file.loadFileAsData (bytes))
        return {};
    return bytes;
}

// Two missing files would both read as empty blocks and compare equal, so existence is asked of
// both sides first.
bool identical (const juce::File& a, const juce::File& b)
{
    return a.existsAsFile() && b.existsAsFile() && bytesOf (a) == bytesOf (b);
}

// Counts direct children only. A folder that does not exist counts as 0, which the rollback check
// accepts as "no preset left".
int presetFileCount (const juce::File& folder) { return folder.getNumberOfChildFiles (juce::File::findFiles, "*.rvlvp"); }

// The state of one run. What seed() stores here is the baseline for later steps, so the steps
// cannot be reordered freely, and an object serves for a single run.
struct InstallerRun
{
    CheckLog log { juce::File(), selftest::ProgressPolicy {}, "detail", selftest::ObservedForm::whenNotEmpty };
    juce::File fixture, install, localAppData, documents, oldExe, oldVst, oldData, effects, bundle;
    // Three targets with the same install and documents folders but different LocalAppData
    // folders: one for the normal import, one that cannot be written to, and one where publishing
    // the archive fails.
    UserDataLocations installed, denied, rollback;
    juce::String libraryText;
    juce::File oldSettings, oldVocal, oldStream, oldMarker, oldCache, media;
    juce::File projects[3];
    // The project files' texts as read back straight after writing, for the comparison in
    // projectsAndOriginals().
    juce::String projectTexts[3];
    UnifiedVocalPreset oldPreset, additional;
    juce::File oldPresetFile;
    juce::MemoryBlock oldPresetBytes;
    // Set by validImports(). run() skips the steps that need installed data while this is false.
    bool validImport = false;

    // Only fixture is set in the initialiser list; the other paths are derived from it in the
    // body, parents before children. The folders themselves are made by seed().
    explicit InstallerRun (juce::File folder)
        : fixture (std::move (folder))
    {
        install = fixture.getChildFile ("Program Files/Ravelinthorpe");
        localAppData = fixture.getChildFile ("LocalAppData");
        documents = fixture.getChildFile ("Documents");
        oldExe = fixture.getChildFile ("old-exe");
        oldVst = oldExe.getChildFile ("Ravelinthorpe-vst");
        oldData = oldExe.getChildFile ("Ravelinthorpe-data");
        effects = fixture.getChildFile ("Effects");
        bundle = effects.getChildFile ("Fixture.vst3");
        oldSettings = oldExe.getChildFile ("Ravelinthorpe-settings.xml");
        oldVocal = oldVst.getChildFile ("vocal.xml");
        oldStream = oldVst.getChildFile ("stream.xml");
        oldMarker = oldVst.getChildFile ("loading-plugin.txt");
        oldCache = oldVst.getChildFile ("scan-cache.xml");
        media = oldExe.getChildFile ("Fixture.wav");
        for (int i = 0; i < 3; ++i)
            projects[i] = oldExe.getChildFile ("legacy-v" + juce::String (i + 1) + ".rvlp");
        installed = makeUserDataLocations (install, localAppData, documents);
        denied = makeUserDataLocations (install, fixture.getChildFile ("deny-subdirectory"), documents);
        rollback = makeUserDataLocations (install, fixture.getChildFile ("rollback"), documents);
    }

    // Takes a path relative to the installed data root, with forward slashes for subfolders, such
    // as "Vst/scan-cache.xml".
    juce::File installedFile (const juce::String& relative) const { return installed.dataRoot.getChildFile (relative); }
    juce::File installedVst() const { return installed.dataRoot.getChildFile ("Vst"); }

    /** Built in memory before the first import, written to the old cache only later. */
    void makeLibraryText()
    {
        juce::XmlElement root ("PluginLibrary");
        root.setAttribute ("version", 2);
        root.createNewChildElement ("Folder")->setAttribute ("path", effects.getFullPathName());
        auto* entry = root.createNewChildElement ("Entry");
        entry->setAttribute ("classUid", "00112233445566778899AABBCCDDEEFF");
        juce::PluginDescription d;
        d.name = "Fixture";
        d.pluginFormatName = "VST3";
        d.fileOrIdentifier = bundle.getFullPathName();
        // Read from the bundle on disk, so seed() has to create the bundle folder before it calls
        // this method.
        d.lastFileModTime = bundle.getLastModificationTime();
        d.uniqueId = 123;
        d.numInputChannels = 2;
        d.numOutputChannels = 2;
        // createXml() returns an owning pointer; release() hands the element to entry, which
        // deletes it with the rest of the tree.
        entry->addChildElement (d.createXml().release());
        libraryText = root.toString();
    }

    // The base for all three project fixtures: version 1 is saved as it is, while versions 2 and 3
    // start as copies of it.
    ProjectDocument makeProjectV1() const
    {
        ProjectDocument d;
        d.vocalChainXml = chainText;
        d.streamChainXml = chainText;
        const VocalControls defaults;
        d.vocalSettings = defaults.vocalSettings.load();
        d.vocalDetailSettings = defaults.vocalDetailSettings.load();
        MediaItem item;
        item.name = "Fixture media";
        // The path is absolute in memory. projectsAndOriginals() expects the saved file to hold
        // just "Fixture.wav" and the loaded document to have the full path again.
        item.path = media.getFullPathName();
        d.media.playlist = { item };
        // The shortcuts are derived from d.media, so the playlist must be filled in before this
        // call.
        d.shortcuts = makeDefaultShortcuts (d.media);
        return d;
    }

    // The source is the same old folder each time; only the target differs. ok is overwritten on
    // each call, the returned message is empty on success, and report may be null when the caller
    // has no use for it.
    juce::String import (const UserDataLocations& target, LegacyImportReport* report, bool& ok)
    {
        const auto r = importLegacyUserData (oldExe, target, report);
        ok = r.wasOk();
        return r.getErrorMessage();
    }

    // Builds the old installation and records the baselines. The installed data root is
    // deliberately left uncreated, because the first imports are checked for leaving it absent.
    void seed()
    {
        log.record ("Production resolver uses Windows LocalAppData", [this]
                    {
                        // This check reads the real locations and compares them with the
                        // platform's own answer. The test against an empty File keeps an
                        // unresolved folder from counting as a match.
                        UserDataLocations real;
                        juce::File folder;
                        return locateUserData (real).wasOk() && getKnownFolder (platform::KnownFolder::localAppData, "Local AppData", folder).wasOk()
                               && folder != juce::File() && real.dataRoot == folder.getChildFile ("Ravelinthorpe");
                    }());

        log.record ("Installed locations use isolated LocalAppData",
                    installed.dataRoot == localAppData.getChildFile ("Ravelinthorpe")
                        && installedFile ("Ravelinthorpe-settings.xml").getParentDirectory() == installed.dataRoot
                        && getUserPresetFolder (installed) == installed.dataRoot.getChildFile ("VocalPresets/User")
                        && installedFile ("Vst/scan-cache.xml").getParentDirectory() == installedVst());

        bool made = true;
        // createDirectory() stands to the left of && so that the remaining folders are still
        // attempted after one has failed. It also makes missing parents: oldVst brings old-exe
        // with it, and bundle brings Effects.
        for (const auto& folder : { install, oldVst, documents, bundle })
            made = folder.createDirectory().wasOk() && made;
        log.record ("Fixture roots created", made);

        VocalPresetStore oldStore (oldData);
        auto created = duplicateVocalPreset (oldStore, oldStore.getFactoryPresets().front(), "Legacy user preset", oldPreset);
        // created carries the first failure of the two steps. If the preset was not made,
        // oldPresetFile stays empty, its bytes are empty too, and the size test below fails the
        // check.
        if (created.wasOk())
            created = oldStore.userPresetFile (oldPreset.id, oldPresetFile);
        oldPresetBytes = bytesOf (oldPresetFile);
        log.record ("Legacy schema 1 user preset created", created.wasOk() && oldPreset.schema == 1 && oldPresetBytes.getSize() > 0,
                    created.getErrorMessage());

        log.record ("Legacy settings, defaults and crash marker seeded", oldSettings.replaceWithText (settingsText)
                                                                             && oldVocal.replaceWithText (chainText)
                                                                             && oldStream.replaceWithText (chainText)
                                                                             && oldMarker.replaceWithText (markerText));
        log.record ("Media sentinel created", media.replaceWithText (mediaText));

        const auto v1 = makeProjectV1();
        auto v2 = v1;
        StudioEqBand band;
        band.frequencyHz = 205.0;
        band.q = 0.83;
        band.gainDb = 4.2;
        // The bit is set on top of the encoded band. The ull suffix is needed because a shift by
        // 63 places does not fit a 32-bit int.
        v2.voiceFx.words[VoiceFxParameters::studioEq] = encodeEqBandWord (band) | (1ull << 63);
        ExclusiveProjectDocument v3;
        // Assigns through the base class, so just the ProjectDocument part of v3 is replaced.
        // Members that v3 adds, such as preset, are untouched and are set separately.
        static_cast<ProjectDocument&> (v3) = v1;
        v3.preset = makeFactoryPresets().front();
        bool written = saveLegacyProject (projects[0], v1, false).wasOk() && saveLegacyProject (projects[1], v2, false).wasOk()
                       && saveExclusiveProjectAsNew (projects[2], v3).wasOk();
        // Read only after all three saves, so that the baseline is what is really on disk.
        for (int i = 0; i < 3; ++i)
            projectTexts[i] = projects[i].loadFileAsString();
        log.record ("Project v1/v2/v3 fixtures written", written);

        makeLibraryText();
        // The cache is the one unacceptable file at this point, so the first import has to fail on
        // it. The usable text waits in libraryText until failingImports() writes it.
        log.record ("Incompatible cache fixture staged after settings", oldCache.replaceWithText ("<PluginLibrary version=\"99\"/>"));
    }

    // Breaks one thing at a time and expects each import to publish nothing. Each attempt has to
    // leave the data root absent, since the next one, and validImports() after it, rely on a
    // destination that does not exist yet.
    void failingImports()
    {
        bool ok = false;
        const auto message = import (installed, nullptr, ok);
        // Beyond the missing data root, LocalAppData may hold no folder at all, so a leftover
        // staging folder beside the target would fail this too. The message must name the file at
        // fault.
        log.record ("Failed migration leaves target unpublished and original intact",
                    ! ok && message.contains ("scan-cache.xml") && ! installed.dataRoot.exists()
                        && oldSettings.loadFileAsString() == settingsText
                        && localAppData.getNumberOfChildFiles (juce::File::findDirectories) == 0,
                    message);

        // Repairs the cache in the same step that breaks the vocal chain, so the next refusal
        // cannot be put down to the cache.
        log.record ("Unsupported legacy chain fixture",
                    oldCache.replaceWithText (libraryText) && oldVocal.replaceWithText ("<RavelinthorpeVstChain version=\"99\"/>"));
        import (installed, nullptr, ok);
        log.record ("Incompatible chain blocks publish", ! ok && ! installed.dataRoot.exists());
        // From here on all the old files are acceptable, which validImports() depends on.
        log.record ("Valid legacy defaults restored for retry", oldVocal.replaceWithText (chainText));

        // The denied folder is the parent in which the data root would be created, so neither an
        // import nor ensureUserDataFolder() can make anything there.
        const bool deniedMade = platform::createWriteDeniedFolder (fixture.getChildFile ("deny-subdirectory")) == 0;
        bool deniedOk = false;
        const auto deniedMessage = deniedMade ? import (denied, nullptr, deniedOk) : juce::String ("ACL fixture creation failed");
        const bool ensureRefused = ensureUserDataFolder (denied).failed();
        log.record ("Windows ACL write denial reports a clear error",
                    deniedMade && ensureRefused && ! deniedOk && deniedMessage.contains ("writable import staging")
                        && ! denied.dataRoot.exists(),
                    deniedMessage);
    }

    // The first import that should succeed, followed at once by a second one into the same place.
    // It decides through validImport whether the installed data can be used by later steps.
    void validImports()
    {
        const auto message = import (installed, nullptr, validImport);
        // Starting from the import's own result means a failed import fails this check, whatever
        // the file comparisons say.
        bool same = validImport;
        for (const auto& [installedPath, old] : { std::pair { "Ravelinthorpe-settings.xml", oldSettings },
                                                  std::pair { "Vst/scan-cache.xml", oldCache },
                                                  std::pair { "Vst/vocal.xml", oldVocal },
                                                  std::pair { "Vst/stream.xml", oldStream } })
            same = same && identical (installedFile (installedPath), old);
        // The preset keeps its file name on the way, so the old name finds the installed copy.
        same = same && identical (getUserPresetFolder (installed).getChildFile (oldPresetFile.getFileName()), oldPresetFile);
        log.record ("Valid import publishes all selected data", same, message);

        LegacyImportReport report;
        bool again = false;
        import (installed, &report, again);
        // A repeated import counts as a success that changes nothing: one conflict is reported,
        // the imported list is empty, and there is still one preset file.
        log.record ("Existing destination refuses overwrite and preset merge",
                    again && report.conflicts.size() == 1 && report.imported.isEmpty()
                        && identical (installedFile ("Ravelinthorpe-settings.xml"), oldSettings)
                        && presetFileCount (getUserPresetFolder (installed)) == 1);

        // The old crash marker must not arrive in the installed folder, where the host keeps its
        // own marker under the same name, as legacyDefaults() checks.
        log.record ("Old recovery marker remains separate from installed recovery",
                    oldMarker.existsAsFile() && ! installedFile ("Vst/loading-plugin.txt").exists());
        log.record ("No project, media or plugin relocated", ! installedFile ("Fixture.wav").exists()
                                                                 && ! installedFile ("legacy-v1.rvlp").exists()
                                                                 && media.loadFileAsString() == mediaText && bundle.isDirectory());
    }

    // Uses the imported data through the ordinary store and library classes. It adds a preset and
    // marks a favourite, so the installed folder differs from the old one from here on.
    void presetsAndLibrary()
    {
        VocalPresetStore store (installed.dataRoot);
        UnifiedVocalPreset loaded, created, renamed, again;
        const bool loadedOk = store.loadUserPreset (oldPreset.id, loaded).wasOk() && loaded.schema == 1;
        auto result = duplicateVocalPreset (store, store.getFactoryPresets().front(), "Installed user preset", created);
        // The rename is given the revision it starts from. The check then loads the preset again
        // by its id and expects the new name with revision 2.
        if (result.wasOk())
            result = renameVocalPreset (store, created.id, created.revision, "Renamed preset", renamed);
        const bool reloaded = result.wasOk() && store.loadUserPreset (created.id, again).wasOk() && again.name == "Renamed preset"
                              && again.revision == 2;
        log.record ("Installed preset create/save/load and old schema round-trip", loadedOk && reloaded);

        const auto cache = installedFile ("Vst/scan-cache.xml");
        {
            // This library's scope ends before reopened is made from the same cache file, so the
            // favourite has to come from the file and not from a live object.
            VstLibrary library (cache, false);
            const auto found = library.search ("Fixture", "All", false);
            if (! found.empty())
                library.setFavorite (found.front().key, true);
        }
        VstLibrary reopened (cache, false);
        const auto favorites = reopened.search ("Fixture", "Favorites", false);
        log.record ("Installed VST cache reads and persists favorites",
                    favorites.size() == 1 && favorites.front().description.fileOrIdentifier == bundle.getFullPathName()
                        && reopened.getCustomFolders().contains (effects.getFullPathName()));
    }

    // Loads and saves the default chains through a host rooted in the installed folder, then
    // compares the old chain files with their seeded text to show that the save did not reach
    // them.
    void legacyDefaults()
    {
        VstHost host (installedVst().getFullPathName());
        host.loadLegacyDefaultChains();
        const bool saved = host.saveLegacyDefaultChains().wasOk();
        log.record ("Legacy defaults use installed storage only", saved && oldVocal.loadFileAsString() == chainText
                                                                      && oldStream.loadFileAsString() == chainText
                                                                      && host.getLoadingMarkerFile() == installedFile ("Vst/loading-plugin.txt"));
    }

    // An engine and the main component that was given a plain pointer to it, so the component has
    // to go first. close() does this explicitly, and the member order gives the same result on
    // destruction, as members are destroyed in reverse.
    struct Window
    {
        std::unique_ptr<AudioEngine> engine;
        std::unique_ptr<MainComponent> main;

        void close()
        {
            main.reset();
            engine.reset();
        }
    };

    Window openWindow() const
    {
        Window w;
        w.engine = makeSuiteEngine (false, installedVst(), false);
        w.main = std::make_unique<MainComponent> (w.engine.get(), false, juce::File(), true, installed);
        // Stops the component's periodic callbacks, so that they cannot change state between the
        // checks.
        w.main->stopTimer();
        // The start-up device request settles (to no device) before anything is read or saved.
        selftest::settleMainComponent (*w.main);
        return w;
    }

    // Dereferences the engine, so it must be called before close().
    static bool stoppedAndHeld (const Window& w)
    {
        return ! w.engine->isDeviceOpen() && isStatusHeld (w.engine->getStatus());
    }

    // Opens two windows one after the other on the installed data. The theme goes from light, as
    // imported, to dark, and the second window has to find the change in the settings file.
    void mainWindows()
    {
        auto first = openWindow();
        log.record ("Installed startup reads settings, stays stopped and muted",
                    ! first.main->isDarkTheme() && stoppedAndHeld (first)
                        && first.main->getSettingsAndUpdate().getSettingsFile() == installedFile ("Ravelinthorpe-settings.xml"));

        // Taken before a recent project is remembered, because that changes the answer: first
        // Documents/Untitled.rvlp, then old-exe/Untitled.rvlp, the folder of projects[0].
        const bool documentsFirst = first.main->getProjectSession().getDefaultSaveFile() == documents.getChildFile ("Untitled.rvlp");
        rememberRecentProject (first.main->getProjectSession().getProjectState().recentProjects, projects[0]);
        log.record ("Save As uses Documents, then last project folder",
                    documentsFirst && first.main->getProjectSession().getDefaultSaveFile() == oldExe.getChildFile ("Untitled.rvlp"));

        first.main->setDarkTheme (true);
        // The save of a window about to close: written at once, not after the debounce.
        first.main->getSettingsAndUpdate().saveSettings (juce::Time::getMillisecondCounterHiRes(), true, nullptr);
        // The first window is gone before the second opens, so the dark theme can reach the second
        // one only through what was saved.
        first.close();
        auto second = openWindow();
        log.record ("Settings round-trip reads saved theme on restart", second.main->isDarkTheme() && stoppedAndHeld (second));
        second.close();
    }

    // Imports again after the installed data has been used. It also drives an import that fails
    // late, into the rollback target.
    void laterImports()
    {
        const juce::String watched[] = { "Ravelinthorpe-settings.xml", "Vst/scan-cache.xml", "Vst/vocal.xml", "Vst/stream.xml" };
        juce::String remembered[4];
        // The baseline is taken from the installed files, not the old ones: the saved theme and
        // the favourite have made them differ by now.
        for (int i = 0; i < 4; ++i)
            remembered[i] = installedFile (watched[i]).loadFileAsString();

        VocalPresetStore store (installed.dataRoot);
        UnifiedVocalPreset edited;
        // Renaming the installed copy gives the same id different content on the two sides, which
        // makes the conflict. The preset added to the old store below has a new id and is the one
        // to be imported.
        const bool renamed = renameVocalPreset (store, oldPreset.id, oldPreset.revision, "Installed edit", edited).wasOk();
        VocalPresetStore oldStore (oldData);
        const bool added = duplicateVocalPreset (oldStore, oldStore.getFactoryPresets().front(), "Additional legacy preset", additional).wasOk();
        log.record ("Post-startup import fixtures include an edited conflict and a new UUID", renamed && added);

        LegacyImportReport report;
        bool ok = false;
        const auto message = import (installed, &report, ok);
        VocalPresetStore after (installed.dataRoot);
        UnifiedVocalPreset loadedA, loadedP;
        // The expected report is 1 imported, 1 conflict and 4 archived only. The conflicting
        // preset must still carry the name "Installed edit", so the import may not overwrite it.
        log.record ("Post-startup import makes only the new preset available",
                    ok && report.imported.size() == 1 && report.conflicts.size() == 1 && report.archivedOnly.size() == 4
                        && after.loadUserPreset (additional.id, loadedA).wasOk() && loadedA.name == additional.name
                        && after.loadUserPreset (oldPreset.id, loadedP).wasOk() && loadedP.name == "Installed edit",
                    message);

        bool unchanged = true;
        for (int i = 0; i < 4; ++i)
            unchanged = unchanged && installedFile (watched[i]).loadFileAsString() == remembered[i];
        log.record ("Post-startup import leaves active settings, cache and both chains unchanged", unchanged);

        const auto receipt = report.archiveFolder.getChildFile ("Import-report.txt").loadFileAsString();
        // The archive has to hold the old version of the conflicting preset byte for byte, while
        // the installed copy keeps its edit. The crash marker is left out of the archive as well.
        log.record ("Import receipt identifies conflicts, archived data and SHA-256",
                    ok && report.archiveFolder != juce::File() && receipt.contains ("SHA-256") && receipt.contains (oldPreset.id)
                        && receipt.contains (additional.id)
                        && identical (report.archiveFolder.getChildFile ("VocalPresets/User").getChildFile (oldPresetFile.getFileName()),
                                      oldPresetFile)
                        && ! report.archiveFolder.getChildFile ("Vst/loading-plugin.txt").exists());

        const auto archives = rollback.dataRoot.getChildFile ("LegacyImports");
        // The data root is made first and its archive folder then denies writing, so the import
        // can publish presets and fails afterwards, at the archive.
        const bool fixtureMade = ensureUserDataFolder (rollback).wasOk() && platform::createWriteDeniedFolder (archives) == 0;
        // Starts as true so that an import skipped for lack of a fixture cannot look like the
        // expected failure.
        bool rolledBackOk = true;
        const auto rollbackMessage = fixtureMade ? import (rollback, nullptr, rolledBackOk) : juce::String ("Rollback fixture creation failed");
        log.record ("Archive publication failure rolls back already published presets",
                    fixtureMade && ! rolledBackOk && rollbackMessage.contains ("New presets were rolled back")
                        && presetFileCount (getUserPresetFolder (rollback)) == 0
                        && archives.getNumberOfChildFiles (juce::File::findFilesAndDirectories) == 0 && oldPresetFile.existsAsFile(),
                    rollbackMessage);
    }

    // Needs the old folder alone, so it also runs when no import succeeded.
    void projectsAndOriginals()
    {
        for (const auto& file : projects)
        {
            PreparedProjectDocument prepared;
            const auto loaded = loadProjectFile (file, prepared);
            // Points into prepared, so it is valid for this pass of the loop. It stays null if
            // neither document type is held, which fails the check.
            const ProjectDocument* document = nullptr;
            if (const auto* legacy = std::get_if<ProjectDocument> (&prepared.document))
                document = legacy;
            else if (const auto* exclusive = std::get_if<ExclusiveProjectDocument> (&prepared.document))
                document = exclusive;
            // "Fixture.wav" in the file has to load as the full path beside the project. The check
            // is recorded once per project under the same name, so the file name in the detail
            // tells them apart.
            log.record ("Existing project loads with relative media in original folder",
                        loaded.wasOk() && document != nullptr && ! document->media.playlist.empty()
                            && document->media.playlist.front().path == media.getFullPathName()
                            && file.loadFileAsString().contains ("path=\"Fixture.wav\""),
                        file.getFileName() + " " + loaded.getErrorMessage());
        }

        bool projectsKept = true;
        for (int i = 0; i < 3; ++i)
            projectsKept = projectsKept && projects[i].loadFileAsString() == projectTexts[i];
        // The cache is compared with libraryText, the repaired content, and not with the version
        // 99 text that seed() staged first.
        log.record ("Original settings, preset, cache, marker and projects unchanged",
                    oldSettings.loadFileAsString() == settingsText && bytesOf (oldPresetFile) == oldPresetBytes
                        && oldCache.loadFileAsString() == libraryText && oldMarker.loadFileAsString() == markerText && projectsKept);

        // seed() created this folder empty, and the search is recursive, so a single file or
        // folder at any depth fails the check.
        log.record ("Install directory has no runtime writes", install.findChildFiles (juce::File::findFilesAndDirectories, true, "*").isEmpty());
    }

    int run (const juce::File& output)
    {
        seed();
        failingImports();
        validImports();
        // Skipping these steps cannot turn into a pass: validImports() has already recorded a
        // failed check when validImport is false.
        if (validImport)
        {
            presetsAndLibrary();
            legacyDefaults();
            mainWindows();
            laterImports();
        }
        projectsAndOriginals();

        // A reference-counted object; the juce::var made for writeResults() below takes it over
        // and frees it.
        auto* results = new juce::DynamicObject();
        const int failures = log.getChecks().size() - log.countPassed();
        results->setProperty ("passed", failures == 0);
        results->setProperty ("failures", failures);
        results->setProperty ("count", log.getChecks().size());
        results->setProperty ("checks", log.getChecks());
        selftest::ResultForm form;
        form.replaceExisting = false;
        const bool written = selftest::writeResults (output.getParentDirectory(), output.getFileName(), juce::var (results), form);
        // Success needs both parts: if all checks pass but the results cannot be written, the run
        // still ends with 1.
        if (written && failures == 0)
            return 0;
        // Stays empty when writing the results was the sole failure; the message below then says
        // that every check passed.
        juce::String first;
        for (const auto& check : log.getChecks())
            if (! (bool)check["passed"])
            {
                first = check["name"].toString();
                break;
            }
        selftest::printSuiteLine ("--installer-storage-selftest ended with 1: "
                                  + (failures > 0 ? juce::String (failures) + " of " + juce::String (log.getChecks().size())
                                                        + " checks failed, the first \"" + first + "\""
                                                  : juce::String ("every check passed"))
                                  + (written ? "; the results are in " + output.getFullPathName() + "."
                                             : "; the results could not be written to " + output.getFullPathName() + "."));
        return 1;
    }
};
} // namespace

// Goes from the cheapest test to the first write: options, path form and a free result path are
// settled before any folder is created, so those refusals leave nothing behind.
int runInstallerStorageSelfTest (const juce::StringArray& tokens)
{
    if (const auto unknown = selftest::refuseUnknownOptions (tokens, installerStoragePolicy()); unknown.isNotEmpty())
    {
        selftest::printSuiteLine (unknown);
        return 2;
    }
    const auto path = selftest::pathArgument (tokens, "--installer-storage-selftest");
    if (path.isEmpty())
        return refuse ("needs the path of a new result file.");
    // Tested before the File is made, because juce::File expects an absolute path.
    if (! juce::File::isAbsolutePath (path))
        return refuse ("the result file " + path + " is not an absolute path.");
    const juce::File output (path);
    if (platform::existsNoFollow (output))
        return refuse ("the result file " + path + " exists already.");
    // The fixture lies beside the result file, and its random name keeps runs that share a folder
    // apart.
    const auto fixture = output.getSiblingFile ("installer-fixture-" + juce::Uuid().toString());
    if (platform::existsNoFollow (fixture) || fixture.createDirectory().failed())
        return refuse ("cannot make the fixture folder " + fixture.getFullPathName() + ".");
    // Asked before any seeding, so a user who cannot be denied gets a clear refusal instead of
    // failed checks. The fixture folder is removed on this way out, while a run that goes ahead
    // leaves it in place.
    if (writeDenialIsOverridden (fixture))
    {
        platform::removeTreeNoFollow (fixture);
        return refuse ("needs an ordinary user: this one can write into folders that deny it (root), so its write-denial checks cannot hold.");
    }

    InstallerRun run (fixture);
    return run.run (output);
}
} // namespace rvl
