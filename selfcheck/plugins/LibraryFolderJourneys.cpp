#include "selfcheck/plugins/LibraryJourneys.h"
#include "selfcheck/plugins/PluginSuiteFrame.h"
#include "storage/AtomicFile.h"
#include "storage/ModulePaths.h"
#include "ui/rack/PluginBrowser.h"

/*  Implementation notes
    Each journey works on libraries of its own, on cache files of their own below the
    report folder, never on the rack's. In this build the fixture module's folder holds the
    project's other fixture bundles too, so the overlapping-roots run validates each of them
    once; its checks count the fixture's own module and its class, and its wait for the run
    is 9000 ms per module. */

namespace rvl::library
{
namespace
{
class Journeys
{
public:
    Journeys (selftest::SuiteRun& suiteRun, const juce::File& fixtureModule, const VstLibrary::Entry& fixture)
        : run (suiteRun)
        , log (suiteRun.getLog())
        , folder (suiteRun.getReportFolder())
        , module (fixtureModule)
        , first (fixture)
    {
    }

    void customFolders();
    void duplicates();

private:
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    /** The results that are the fixture's own class. */
    int fixtureResults (const std::vector<VstLibrary::Entry>& results) const
    {
        int n = 0;
        for (const auto& e : results)
            n += e.key == first.key ? 1 : 0;
        return n;
    }

    juce::PluginDescription alternate() const
    {
        auto d = first.description;
        d.fileOrIdentifier = file ("Alternate.vst3").getFullPathName();
        d.numInputChannels = d.numOutputChannels = 2;
        return d;
    }

    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File folder, module;
    VstLibrary::Entry first;
};

void Journeys::customFolders()
{
    // A second run into the folder starts from no cache, as the first did.
    const auto cache = file ("multi-folders.xml");
    cache.deleteFile();
    auto lib = std::make_unique<VstLibrary> (cache, false);
    auto browser = std::make_unique<PluginBrowser> (*lib, true, "Vocal", std::function<void (VstLibrary::Entry)> {});
    const auto a = file ("Folder-A"), b = file ("Folder-B");
    a.createDirectory();
    b.createDirectory();

    // The same folder chosen twice is one; Linux names that differ by case would be two.
    browser->addFolders ({ a, b, a });
    log.record ("Multi-folder chooser handler remembers all unique folders",
                lib->getCustomFolders().size() == 2 && browser->getLastActionText().isEmpty() && lib->isIndexing(),
                lib->getCustomFolders().joinIntoString (", "));
    log.record ("Folder removal rejected during indexing", lib->removeCustomFolder (a.getFullPathName()).failed());
    lib->cancelIndexing();

    {
        VstLibrary reopened (cache, false);
        log.record ("All selected folders persist across reopening",
                    reopened.getCustomFolders().size() == 2 && reopened.getIndexingRunCount() == 0);
    }

    const auto runs = lib->getIndexingRunCount();
    browser->addFolders ({ a, b });
    log.record ("Adding existing folders neither duplicates nor rescans",
                lib->getCustomFolders().size() == 2 && lib->getIndexingRunCount() == runs && ! lib->isIndexing());

    juce::Array<juce::File> extras;
    for (int i = 0; i < 7; ++i)
    {
        extras.add (file ("Extra-" + juce::String (i)));
        extras.getReference (i).createDirectory();
    }
    browser->addFolders (extras);
    log.record ("Folder limit rejects whole selection with visible error",
                lib->getCustomFolders().size() == 2 && browser->getLastActionText().contains ("8 custom folders") && ! lib->isIndexing(),
                browser->getLastActionText());

    const auto removed = lib->removeCustomFolder (a.getFullPathName());
    log.record ("Removing configured folder keeps files and library",
                removed.wasOk() && lib->getCustomFolders().size() == 1 && a.isDirectory());

    const auto bundle = getModuleBundleRoot (module);
    browser->addFolders ({ b, bundle.getParentDirectory(), bundle.getChildFile ("Contents") });
    const auto validationsOfTheFixture = [&]
    {
        int n = 0;
        for (const auto& step : lib->getScanJournal())
            n += step["kind"].toString() == "validation" && step["module"].toString() == bundle.getFullPathName() ? 1 : 0;
        return n;
    };
    // The build keeps every fixture bundle beside the test effect, so the run would validate
    // each of them; the rest is cancelled once the fixture's own validation is in. A user who
    // waits waits for a module that takes longer than usual: on a loaded machine a scanner
    // child of the checked build took more than 9 s over the first of them.
    indexUntilDone (run, *lib, 30000.0, true, [&]
                    {
                        return validationsOfTheFixture() > 0;
                    });
    const int validations = validationsOfTheFixture();
    const auto records = lib->getScanRecords().count (getModuleKey (bundle.getFullPathName()));
    const auto found = fixtureResults (search (*lib, "Ravelinthorpe"));
    log.record ("Overlapping roots scan the same module once", validations == 1 && records == 1 && found == 1,
                "validations=" + juce::String (validations) + ", records=" + juce::String ((int)records) + ", results=" + juce::String (found)
                    + ", modules in run=" + juce::String (lib->getModulesProcessed()));

    // The other fixture bundles are listed too: the fixture's name picks its one result.
    browser->getSearchBox().setText (first.description.name, true);
    run.pump (40);
    browser->timerCallback();
    auto* folders = browser->findButton ("Folders...");
    juce::StringArray shown;
    for (const auto& e : browser->getResults())
        shown.add (e.description.name + " (" + e.status + ")");
    log.record ("Browser exposes remembered folders and unique result",
                folders != nullptr && folders->getButtonText().contains ("3") && browser->getResults().size() == 1,
                (folders != nullptr ? folders->getButtonText() : juce::String ("no folders button")) + "; " + shown.joinIntoString ("; "));
    log.record ("Multi-folder browser screenshot", selftest::saveComponentPng (*browser, file ("library-multiple-folders.png")));
    browser.reset();
    lib.reset();
}

void Journeys::duplicates()
{
    const auto cache = file ("duplicates.xml");
    cache.deleteFile();
    VstLibrary lib (cache, false);
    importDescription (lib, first.description, first.classUid);
    lib.setFavorite (first.key, true);
    lib.markRecentlyUsed (first.key);

    const auto entry = [&lib]() -> const VstLibrary::Entry*
    {
        return lib.getEntries().empty() ? nullptr : &lib.getEntries()[0];
    };
    file ("Alternate.vst3").createDirectory();
    importDescription (lib, alternate(), first.classUid.toLowerCase());
    const auto* deduplicated = entry();
    log.record ("Same class in another folder appears once case-insensitively",
                lib.getEntries().size() == 1 && search (lib, "Ravelinthorpe").size() == 1 && deduplicated != nullptr && deduplicated->copies.size() == 1);
    log.record ("Duplicate keeps preferred installed location and metadata",
                deduplicated != nullptr && deduplicated->description.fileOrIdentifier == first.description.fileOrIdentifier && deduplicated->favorite
                    && deduplicated->recent > 0);

    importDescription (lib, alternate(), first.classUid);
    const auto* rediscovered = entry();
    log.record ("Repeated discovery does not multiply fallback paths", rediscovered != nullptr && rediscovered->copies.size() == 1);

    // The bundle named by its module file inside it, in other letter cases.
    auto inner = first.description;
    const auto bundle = getModuleBundleRoot (module);
    inner.fileOrIdentifier = bundle.getFullPathName() + "/contents/X86_64-LINUX/" + bundle.getFileNameWithoutExtension().toUpperCase() + ".SO";
    importDescription (lib, inner, first.classUid);
    const auto* aliased = entry();
    log.record ("Windows case and bundle-inner aliases do not add another copy",
                lib.getEntries().size() == 1 && aliased != nullptr && aliased->copies.size() == 1);

    auto other = alternate();
    other.uniqueId += 27;
    importDescription (lib, other, "AAAABBBBCCCCDDDD0000111122223333");
    log.record ("Identical names with different class IDs remain separate", search (lib, "Ravelinthorpe").size() == 2);

    lib.saveCache();
    {
        VstLibrary reopened (cache, false);
        const auto& entries = reopened.getEntries();
        log.record ("Unique class and fallback paths survive cache restart", entries.size() == 2 && entries[0].copies.size() == 1
                                                                                 && entries[0].favorite
                                                                                 && reopened.getIndexingRunCount() == 0);
    }

    if (auto* e = entry())
    {
        auto moved = *e;
        moved.description.fileOrIdentifier = file ("Absent-preferred.vst3").getFullPathName();
        lib.updateEntryStatus (moved);
        log.record ("Missing preferred module selects existing cached alternate",
                    moved.available && moved.description.fileOrIdentifier == file ("Alternate.vst3").getFullPathName() && moved.favorite,
                    moved.status);
    }

    juce::XmlElement old ("PluginLibrary");
    old.setAttribute ("version", 2);
    for (const auto& [description, favourite] : { std::pair { first.description, 0 }, std::pair { alternate(), 1 } })
    {
        auto* row = old.createNewChildElement ("Entry");
        row->setAttribute ("classUid", first.classUid);
        row->setAttribute ("favorite", favourite);
        row->addChildElement (description.createXml().release());
    }
    const bool written = writeFileAtomically (file ("old-duplicates.xml"), old.toString(), true).wasOk();
    VstLibrary merged (file ("old-duplicates.xml"), false);
    const auto& entries = merged.getEntries();
    log.record ("Old cache duplicate entries merge without losing favorites",
                written && entries.size() == 1 && entries[0].copies.size() == 1 && entries[0].favorite);
}
} // namespace

void runFolderAndDuplicateJourneys (selftest::SuiteRun& run, const juce::File& module, const VstLibrary::Entry& first)
{
    Journeys journeys (run, module, first);
    journeys.customFolders();
    journeys.duplicates();
}
} // namespace rvl::library
