#include "selfcheck/plugins/PluginLoadSelfTest.h"

#include "engine/AudioConfigurationController.h"
#include "engine/AudioEngine.h"
#include "engine/EngineFixtureAccess.h"
#include "engine/ProjectRestore.h"
#include "platform/ModuleLoader.h"
#include "platform/NativeWindowGeometry.h"
#include "plugins/CrashMarker.h"
#include "plugins/ModulePreopenWorker.h"
#include "plugins/PluginLoadTimeStore.h"
#include "plugins/Vst3ModuleBinary.h"
#include "plugins/VstHost.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/InProcessEffect.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/PresetUiDevice.h"
#include "selfcheck/plugins/PluginSuiteFrame.h"
#include "storage/ProjectExclusiveDocument.h"
#include "storage/ProjectExclusiveFile.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/ProjectCommands.h"

#include <cmath>
#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

/*  Implementation notes
    The suite watches the host create, reuse, keep and discard instances without a real
    plug-in: every plug-in its engines make is a LoadEffect of the in-process LoadFormat,
    for fake module files that no loader would open. The counters are plain integers: the
    effects are made and destroyed on the message thread only.

    The load profile beside it measures real modules and checks nothing. Its warm-up opens
    each module on a task of its own, as the pre-open worker would, and never closes it: the
    second pass is meant to find every module resident. X11 windows carry no owning thread,
    so "onOtherThreads" is always 0. */

namespace rvl
{
namespace
{
int loadEffectsCreated = 0;
int loadEffectsAlive = 0;

const char* const emptyChainText = "<RavelinthorpeVstChain version=\"1\"/>";

/** A plug-in that only keeps its description and state, halves its input and reports 64
    samples of latency. */
class LoadEffect final : public selftest::InProcessEffect
{
public:
    explicit LoadEffect (const juce::PluginDescription& d)
        : InProcessEffect (d)
    {
        ++loadEffectsCreated;
        ++loadEffectsAlive;
        setPlayConfigDetails (2, 2, 48000.0, 256);
        setLatencySamples (64);
    }

    ~LoadEffect() override { --loadEffectsAlive; }

    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        if (! buffer.hasBeenCleared())
            buffer.applyGain (0.5f);
    }
    void getStateInformation (juce::MemoryBlock& dest) override { dest = state; }
    void setStateInformation (const void* data, int size) override { state = juce::MemoryBlock (data, (size_t)juce::jmax (0, size)); }

    const juce::MemoryBlock& getState() const noexcept { return state; }

private:
    juce::MemoryBlock state;
};

/** Makes a LoadEffect for any module file inside one folder, without looking at the file. */
class LoadFormat final : public juce::AudioPluginFormat
{
public:
    explicit LoadFormat (juce::File pluginFolder)
        : folder (std::move (pluginFolder))
    {
    }

    juce::String getName() const override { return "VST3"; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override { }
    bool fileMightContainThisPluginType (const juce::String& fileOrIdentifier) override { return isInside (fileOrIdentifier); }
    juce::String getNameOfPluginFromIdentifier (const juce::String&) override { return "Fixture"; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription& d) override { return isInside (d.fileOrIdentifier); }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

protected:
    void createPluginInstance (const juce::PluginDescription& d, double, int, PluginCreationCallback callback) override
    {
        callback (std::make_unique<LoadEffect> (d), {});
    }

private:
    bool isInside (const juce::String& path) const
    {
        return juce::File::isAbsolutePath (path) && juce::File (path).isAChildOf (folder);
    }

    juce::File folder;
};

// Fixture builders ------------------------------------------------------------------------

juce::File fixtureModuleFile (const juce::File& plugins, const juce::String& name)
{
    return plugins.getChildFile (name + ".vst3");
}

juce::File writeFixtureModule (const juce::File& plugins, const juce::String& name)
{
    const auto file = fixtureModuleFile (plugins, name);
    if (! file.replaceWithText ("not a module", false, false, nullptr))
        throw std::runtime_error (("Cannot write " + file.getFullPathName()).toStdString());
    return file;
}

juce::File pluginsFolder;

juce::PluginDescription makeFixtureDescription (const juce::String& name)
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = "VST3";
    d.fileOrIdentifier = fixtureModuleFile (pluginsFolder, name).getFullPathName();
    d.manufacturerName = "Fixture";
    d.category = "Fx";
    d.version = "1";
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    d.uniqueId = d.deprecatedUid = name.hashCode() | 1;
    return d;
}

juce::MemoryBlock makeFixtureState (const juce::String& text)
{
    juce::XmlElement root ("VST3PluginState");
    juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    root.createNewChildElement ("IComponent")->addTextElement (bytes.toBase64Encoding());
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (root, state);
    return state;
}

PluginRow makeFixtureRow (const juce::String& name, const juce::String& stateText)
{
    PluginRow row;
    row.classUid = {};
    row.description = makeFixtureDescription (name);
    row.state = makeFixtureState (stateText);
    row.bypassed = false;
    row.streamOnly = false;
    return row;
}

std::unique_ptr<PreparedProjectDocument> makeFixtureProject (std::vector<PluginRow> rows)
{
    auto document = makeNewVocalPresetDocument ({});
    document.vocalChainXml = emptyChainText;
    document.streamChainXml = emptyChainText;
    document.shortcuts.clear();
    UnifiedVocalPreset preset;
    preset.name = "Fixture";
    Vst3Payload payload;
    payload.rows = std::move (rows);
    preset.payload = VocalProcessingPayload (std::move (payload));
    document.preset = std::move (preset);
    auto prepared = std::make_unique<PreparedProjectDocument>();
    prepared->document = std::move (document);
    return prepared;
}

ExclusiveProjectDocument& exclusiveOf (PreparedProjectDocument& prepared)
{
    return std::get<ExclusiveProjectDocument> (prepared.document);
}

std::unique_ptr<AudioEngine> makeHostEngine (const juce::File& report, const juce::String& name)
{
    // No device types at all: nothing of this suite can open an audio device.
    auto engine = makeSuiteEngine (false, report.getChildFile (name), false);
    // The host asks this format first for every description inside the plugins folder.
    EngineFixtureAccess::addPluginFormat (*engine, std::make_unique<LoadFormat> (pluginsFolder));
    return engine;
}

int runStagedLoad (VstHost& host)
{
    int steps = 0;
    for (auto progress = host.getStagedLoadProgress(); progress.done < progress.total && steps < 50;
         progress = host.getStagedLoadProgress())
    {
        host.loadNextStagedEffect();
        ++steps;
    }
    return steps;
}

const juce::MemoryBlock* fixtureStateOf (const selftest::EffectView& view)
{
    if (const auto* effect = dynamic_cast<const LoadEffect*> (view.instance.get()))
        return &effect->getState();
    return nullptr;
}

bool hasFixtureState (const selftest::EffectView& view, const juce::String& text)
{
    const auto* state = fixtureStateOf (view);
    return state != nullptr && *state == makeFixtureState (text);
}

bool workerIdle (const ModulePreopenWorker& worker) { return ! worker.isRunning(); }

bool holdsModule (const ModulePreopenWorker& worker, const juce::String& path)
{
    for (const auto& m : worker.getLoadedModules())
        if (m.path == path)
            return true;
    return false;
}

/** Tests every 2 ms until the worker is idle or the deadline (a millisecond counter) has passed. */
bool waitIdle (const ModulePreopenWorker& worker, double deadline)
{
    while (! workerIdle (worker))
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return workerIdle (worker);
        juce::Thread::sleep (2);
    }
    return true;
}

const selftest::SuitePolicy& loadPolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        auto p = selftest::makePluginSuitePolicy ("--plugin-load-selftest", "plugin-load-results.json");
        p.options = { { "--plugin", true } };
        p.secondRun = selftest::SecondRun::suiteDecides; // fails at the first run's load times
        p.observedForm = selftest::ObservedForm::never;
        p.exceptions.form = selftest::ExceptionPolicy::Form::resultKey;
        p.exceptions.text = "failure";
        return p;
    }();
    return policy;
}

class PluginLoadSuite
{
public:
    PluginLoadSuite (selftest::SuiteRun& r, const juce::StringArray& tokens)
        : run (r)
        , log (r.getLog())
        , report (r.getReportFolder())
        , plugin (selftest::optionValue (tokens, "--plugin"))
    {
        pluginsFolder = report.getChildFile ("plugins");
    }

    void runAll()
    {
        // Each scenario's objects are gone before the next starts: the alive counter is read.
        loadTimeRecord();
        preopenMarker();
        preopening();
        preloadAndReuse();
        mismatchedPreload();
        missingPlugin();
        interruptedLoad();
        mainWindow();
    }

private:
    void check (const juce::String& name, bool passed) { log.record (name, passed); }
    void require (const juce::String& name, bool passed) { log.require (name, passed); }
    juce::File file (const juce::String& name) const { return report.getChildFile (name); }
    juce::String pathOf (const juce::String& module) const { return fixtureModuleFile (pluginsFolder, module).getFullPathName(); }

    static bool eligible (const PluginLoadTimeStore& store, const juce::String& path)
    {
        const auto record = store.find (path);
        return record && record->ms >= PluginLoadTimeStore::slowLoadMs && ! record->blocked;
    }

    static double recordedMs (const PluginLoadTimeStore& store, const juce::String& path)
    {
        const auto record = store.find (path);
        return record ? record->ms : -1.0;
    }

    void loadTimeRecord()
    {
        require ("Fixture folder", pluginsFolder.createDirectory().wasOk());
        for (const auto* name : { "A", "B", "C" })
            writeFixtureModule (pluginsFolder, name);
        const auto a = pathOf ("A");
        const auto times = file ("times.xml");

        auto store = std::make_unique<PluginLoadTimeStore> (times);
        store->recordLoadTime (a, 20);
        check ("A quick plugin is not recorded", ! times.exists() && ! eligible (*store, a));
        store->recordLoadTime (a, 9400);
        check ("A slow plugin is recorded", eligible (*store, a) && recordedMs (*store, a) == 9400.0);
        store->recordLoadTime (a, 500);
        check ("A quick second creation keeps the record", recordedMs (*store, a) == 9400.0);

        store.reset();
        store = std::make_unique<PluginLoadTimeStore> (times);
        check ("The record survives a restart", eligible (*store, a));
        store->markBlocked (a);
        check ("A blocked module is never opened early", ! eligible (*store, a) && recordedMs (*store, a) == 9400.0);
        store->recordLoadTime (a, 8000);
        check ("A new measurement keeps the block", ! eligible (*store, a));
        store = std::make_unique<PluginLoadTimeStore> (times);
        check ("The block survives a restart", ! eligible (*store, a));

        if (! fixtureModuleFile (pluginsFolder, "A").replaceWithText ("an updated module", false, false, nullptr))
            throw std::runtime_error ("Cannot rewrite A.vst3");
        const auto updated = store->find (a);
        check ("An updated file starts over", ! eligible (*store, a) && (! updated || updated->ms == 0.0));
        store->recordLoadTime (a, 3000);
        check ("An updated file may be recorded again", eligible (*store, a));

        const auto broken = file ("broken.xml");
        if (! broken.replaceWithText ("<PluginLoadTimes><Module path=", false, false, nullptr))
            throw std::runtime_error ("Cannot write broken.xml");
        const PluginLoadTimeStore damaged (broken);
        check ("A damaged record is ignored", ! eligible (damaged, a));
    }

    void preopenMarker()
    {
        const auto a = pathOf ("A");
        const auto marker = file ("opening.txt");
        if (! marker.replaceWithText (a, false, false, nullptr))
            throw std::runtime_error ("Cannot write opening.txt");
        auto store = std::make_unique<PluginLoadTimeStore> (file ("times.xml"));
        auto worker = std::make_unique<ModulePreopenWorker> (marker, *store);
        check ("An opening that never finished blocks that module", ! eligible (*store, a) && ! marker.exists());
        worker->start ({ a });
        check ("A blocked module starts no worker", workerIdle (*worker));
        worker->stop();
        worker.reset();
        store.reset();
    }

    void preopening()
    {
        const auto b = pathOf ("B");
        const auto c = pathOf ("C");
        const auto marker = file ("opening2.txt");
        auto store = std::make_unique<PluginLoadTimeStore> (file ("times2.xml"));
        store->recordLoadTime (b, 5000);
        auto worker = std::make_unique<ModulePreopenWorker> (marker, *store);

        const auto started = juce::Time::getMillisecondCounterHiRes();
        worker->start ({ c, b });
        const auto deadline = started + 5000.0;
        const bool idle = waitIdle (*worker, deadline);
        check ("A file that is not a module is skipped safely",
               idle && ! holdsModule (*worker, b) && ! marker.exists() && eligible (*store, b));
        worker->stop();
        worker->stop();
        check ("Release can be repeated", workerIdle (*worker));

        if (plugin.isNotEmpty())
        {
            platform::LoadedModule resident;
            const bool loaded = resident.openResident (findVst3ModuleBinary (plugin));
            check ("A module that is not loaded is not eligible", ! loaded || ! isPlainVst3Module (resident));
            resident.close();

            store->recordLoadTime (plugin, 5000);
            worker->start ({ plugin });
            const bool pluginIdle = waitIdle (*worker, deadline + 10000.0);
            check ("A module with InitDll is left to the host", pluginIdle && ! holdsModule (*worker, plugin));
        }
        worker.reset();
        store.reset();
    }

    void preloadAndReuse()
    {
        auto engine = makeHostEngine (report, "host-preload");
        auto& host = engine->getVstHost();
        auto project = makeFixtureProject ({ makeFixtureRow ("A", "one"), makeFixtureRow ("B", "two"), makeFixtureRow ("A", "three") });

        loadEffectsCreated = 0;
        collectProjectPluginFiles (*engine, *project);
        const auto planned = host.getStagedLoadProgress();
        check ("Three plugins are planned in order", planned.total == 3 && planned.done == 0 && planned.currentName == "A");
        host.loadNextStagedEffect();
        check ("One plugin is created per step", loadEffectsCreated == 1);
        const auto steps = runStagedLoad (host);
        check ("The rest follow", steps == 2 && loadEffectsCreated == 3 && host.getPreloadedNodes().size() == 3
                                      && selftest::viewChain (host, voiceChain).empty());

        const auto restored = engine->restoreProject (*project);
        require ("Project opens: " + restored.getErrorMessage(), restored.wasOk());
        check ("Every plugin is reused, none is created twice", loadEffectsCreated == 3 && host.getPreloadedNodes().empty());
        auto voice = selftest::viewChain (host, voiceChain);
        check ("Two copies keep their own state", voice.size() == 3 && hasFixtureState (voice[0], "one")
                                                      && hasFixtureState (voice[1], "two") && hasFixtureState (voice[2], "three"));
        check ("Latency is taken over", ! voice.empty() && voice[0].node->latency.load() == 64);

        bool announced = false;
        if (! voice.empty() && voice[0].instance != nullptr)
        {
            const auto before = host.getChainToken (voiceChain).revision;
            voice[0].instance->updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
            announced = voice[0].node->stateChangeCount.load() == 1 && host.getChainToken (voiceChain).revision >= before;
        }
        check ("Plugin notifications reach the live row", announced);
        voice.clear(); // the views share the instances

        host.cancelStagedLoad();
        check ("Nothing is left over", loadEffectsAlive == 3);
        project.reset();
        engine.reset();
        check ("Plugins go with the engine", loadEffectsAlive == 0);
    }

    void mismatchedPreload()
    {
        auto engine = makeHostEngine (report, "host-mismatch");
        auto& host = engine->getVstHost();
        auto one = makeFixtureProject ({ makeFixtureRow ("A", "one") });
        auto two = makeFixtureProject ({ makeFixtureRow ("A", "other") });

        loadEffectsCreated = 0;
        collectProjectPluginFiles (*engine, *one);
        runStagedLoad (host);
        require ("A different project opens", engine->restoreProject (*two).wasOk());
        const auto voice = selftest::viewChain (host, voiceChain);
        check ("A preloaded plugin with another state is not reused",
               loadEffectsCreated == 2 && host.getPreloadedNodes().size() == 1 && ! voice.empty() && hasFixtureState (voice[0], "other"));
        host.cancelStagedLoad();
        check ("An unclaimed plugin is discarded", loadEffectsAlive == 1);

        collectProjectPluginFiles (*engine, *one);
        runStagedLoad (host);
        host.prepareToPlay (44100.0, 256);
        collectProjectPluginFiles (*engine, *one);
        host.loadNextStagedEffect();
        check ("A device rate change starts the preload over", host.getPreloadedNodes().size() == 1);
        host.cancelStagedLoad();
        one.reset();
        two.reset();
        engine.reset();
    }

    void missingPlugin()
    {
        auto engine = makeHostEngine (report, "host-missing");
        auto& host = engine->getVstHost();
        auto project = makeFixtureProject ({ makeFixtureRow ("A", "one"), makeFixtureRow ("Gone", "precious") });
        const auto gone = fixtureModuleFile (pluginsFolder, "Gone");

        collectProjectPluginFiles (*engine, *project);
        runStagedLoad (host);
        const auto restored = engine->restoreProject (*project);
        require ("A project with a missing plugin opens: " + restored.getErrorMessage(), restored.wasOk());
        auto voice = selftest::viewChain (host, voiceChain);
        check ("The missing row keeps its place and state",
               voice.size() == 2 && voice[0].instance != nullptr && voice[1].instance == nullptr
                   && voice[1].state == makeFixtureState ("precious") && voice[1].node->statusText.contains ("Missing"));

        VocalProcessingPayload captured;
        require ("Capture", engine->captureActiveVocalPayload (captured).wasOk());
        check ("Saving keeps the missing state",
               captured.isVst3() && captured.vst3().rows.size() == 2 && captured.vst3().rows[1].state == makeFixtureState ("precious"));

        // The attach records the completed device opening: its epoch is the status word's.
        require ("Offline start", attachPresetUiDevice (*engine));
        check ("The microphone cannot open through a missing plugin", ! engine->goLive() && isStatusHeld (engine->getStatus()));
        require ("Bypass the missing plugin", host.setEffectBypassed (voiceChain, 1, true).wasOk());
        check ("Bypassing it releases the microphone", engine->goLive() && ! isStatusHeld (engine->getStatus()));

        engine->getStatusWord().fetch_or (statusSafetyHold);
        writeFixtureModule (pluginsFolder, "Gone");
        require ("Retry", host.retryUnavailableEffects (voiceChain).wasOk());
        voice = selftest::viewChain (host, voiceChain);
        check ("Retry restores the plugin with its state", voice.size() == 2 && hasFixtureState (voice[1], "precious"));

        engine->audioDeviceStopped();
        gone.deleteFile();
        project.reset();
        engine.reset();
    }

    void interruptedLoad()
    {
        auto engine = makeHostEngine (report, "host-crash");
        auto& host = engine->getVstHost();
        const auto marker = host.getDataFolder().getChildFile ("loading-plugin.txt");
        if (! host.getDataFolder().createDirectory().wasOk() || ! marker.replaceWithText (pathOf ("B"), false, false, nullptr))
            throw std::runtime_error ("Cannot write loading-plugin.txt");

        auto project = makeFixtureProject ({ makeFixtureRow ("A", "one"), makeFixtureRow ("B", "two"), makeFixtureRow ("C", "three") });
        loadEffectsCreated = 0;
        collectProjectPluginFiles (*engine, *project);
        check ("Nothing is preloaded after an interrupted load", host.getStagedLoadProgress().total == 0);
        require ("Project opens after an interrupted load", engine->restoreProject (*project).wasOk());
        // The host holds a module whose load killed a run off, unloaded, until the user turns
        // its row on; Retry passes over it.
        auto voice = selftest::viewChain (host, voiceChain);
        check ("Only the interrupted plugin is skipped",
               voice.size() == 3 && voice[0].instance != nullptr && voice[1].instance == nullptr && voice[2].instance != nullptr
                   && voice[1].bypassed && voice[1].node->heldAfterCrash && voice[1].node->statusText == heldAfterCrashText
                   && ! voice[0].bypassed && ! voice[2].bypassed && loadEffectsCreated == 2);
        require ("Retry after an interrupted load", host.retryUnavailableEffects (voiceChain).wasOk());
        // The request the hold names: turning the row on.
        const bool turnedOn = host.setEffectBypassed (voiceChain, 1, false).wasOk();
        voice = selftest::viewChain (host, voiceChain);
        check ("Retry loads it on request", turnedOn && voice.size() == 3 && voice[1].instance != nullptr && ! voice[1].bypassed
                                                && ! voice[1].node->heldAfterCrash && loadEffectsCreated == 3 && ! marker.exists());
        project.reset();
        engine.reset();
    }

    /** One tick of the window with its timer stopped, as its own timer would give it. */
    static void tick (MainComponent& main)
    {
        main.timerCallback();
        juce::Thread::sleep (2);
    }

    static bool anyContains (const juce::StringArray& texts, const juce::String& text)
    {
        for (const auto& t : texts)
            if (t.contains (text))
                return true;
        return false;
    }

    static bool projectQueued (MainComponent& main) { return main.getProjectState().pendingProject != nullptr; }

    void mainWindow()
    {
        auto engine = makeHostEngine (report, "host-ui");
        auto& host = engine->getVstHost();
        auto main = std::make_unique<MainComponent> (engine.get(), false, file ("settings.xml"), false,
                                                     selftest::makeIsolatedUserDataLocations (report));
        main->stopTimer();
        main->setSize (1280, 800);
        for (int i = 0; i < 1500 && main->getStatusCopy().busy; ++i)
            tick (*main);
        require ("Idle", ! main->getStatusCopy().busy);

        auto one = makeFixtureProject ({ makeFixtureRow ("A", "one"), makeFixtureRow ("B", "two") });
        auto& base = exclusiveOf (*one);
        if (auto* controller = main->getController())
            base.device = controller->getRequestedConfiguration();
        base.media = engine->getMediaEngine().getLibrary();
        base.shortcuts = main->getShortcuts();

        // The rest of the window's journey runs in a handler of its own: the alive count at
        // its end is read after the window, the projects and the engine are gone.
        std::unique_ptr<PreparedProjectDocument> two;
        const auto journey = [&]
        {
            loadEffectsCreated = 0;
            juce::StringArray seen;
            main->openProjectDocument (*one, file ("ui.rvlp"), true, false);
            require ("Project is queued: " + main->getStatusText(), projectQueued (*main));

            bool seenDisabled = false;
            for (int i = 0; i < 1500; ++i)
            {
                seen.addIfNotAlreadyThere (main->getStatusText());
                seenDisabled = seenDisabled || ! main->isEnabled();
                if (! projectQueued (*main))
                    break;
                tick (*main);
            }
            seen.addIfNotAlreadyThere (main->getStatusText());
            seenDisabled = seenDisabled || ! main->isEnabled();

            check ("Progress names each plugin",
                   ! projectQueued (*main) && anyContains (seen, "Loading effect 1 of 2: A") && anyContains (seen, "Loading effect 2 of 2: B"));
            check ("Edits wait while it loads", seenDisabled && main->isEnabled());
            check ("The project arrives once", selftest::viewChain (host, voiceChain).size() == 2 && loadEffectsCreated == 2
                                                   && host.getPreloadedNodes().empty());
            // The status line leads with the microphone's state ("Mic safety-held. "); the
            // notice is the message it shows after that.
            check ("Restored notice", main->getHeldStatusMessage().startsWith ("Project restored. ")
                                          && main->getStatusText().contains ("Project restored. "));

            two = makeFixtureProject ({ makeFixtureRow ("A", "one"), makeFixtureRow ("Gone", "precious") });
            auto& second = exclusiveOf (*two);
            static_cast<ProjectDocument&> (second) = static_cast<const ProjectDocument&> (exclusiveOf (*one));
            main->openProjectDocument (*two, file ("ui2.rvlp"), true, false);
            for (int i = 0; i < 1500 && projectQueued (*main); ++i)
                tick (*main);
            check ("A missing plugin is named", ! projectQueued (*main) && main->getStatusText().contains ("without Gone") && main->isEnabled());
            check ("It is listed as unavailable", main->describeUnavailableVocalPlugins() == "Gone");
        };

        std::exception_ptr ended;
        try
        {
            journey();
        }
        catch (...)
        {
            ended = std::current_exception();
        }
        one.reset();
        two.reset();
        main.reset();
        engine.reset();
        if (ended != nullptr)
            std::rethrow_exception (ended);
        check ("No plugin is left behind", loadEffectsAlive == 0);
    }

    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File report;
    juce::String plugin;
};

// The load profile -------------------------------------------------------------------------

double msSince (double start) { return juce::Time::getMillisecondCounterHiRes() - start; }

/** The "file" of the root's first "Effect" child and its following "Effect" siblings that
    hold a "PLUGIN", each text once; unparsable text adds nothing. */
void addChainModuleFiles (juce::StringArray& list, const juce::String& chainXmlText)
{
    const auto root = juce::XmlDocument::parse (chainXmlText);
    if (root == nullptr)
        return;
    for (auto* effect = root->getChildByName ("Effect"); effect != nullptr; effect = effect->getNextElementWithTagName ("Effect"))
        if (const auto* plugin = effect->getChildByName ("PLUGIN"))
            list.addIfNotAlreadyThere (plugin->getStringAttribute ("file"));
}

void addPayloadModuleFiles (juce::StringArray& list, const VocalProcessingPayload& payload)
{
    if (payload.isVst3())
        for (const auto& row : payload.vst3().rows)
            list.addIfNotAlreadyThere (row.description.fileOrIdentifier);
}

/** Modules the warm-up opened: loaded for the rest of the process, on purpose. */
std::vector<std::unique_ptr<platform::LoadedModule>>& residentModules()
{
    static auto* modules = new std::vector<std::unique_ptr<platform::LoadedModule>>();
    return *modules;
}

juce::var warmModules (const ExclusiveProjectDocument& project)
{
    juce::StringArray paths;
    addPayloadModuleFiles (paths, project.preset.payload);
    if (project.inactivePayload.has_value())
        addPayloadModuleFiles (paths, *project.inactivePayload);
    addChainModuleFiles (paths, project.streamChainXml);
    for (const auto& shared : project.sharedReturns)
        addChainModuleFiles (paths, shared.chainXml);
    for (const auto& owner : project.appInsertOwners)
        addChainModuleFiles (paths, owner.chainXml);

    juce::Array<juce::var> modules;
    for (const auto& path : paths)
    {
        // A bundle folder opens through its Linux binary, as the host's own loader does.
        const auto binary = findVst3ModuleBinary (path);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto task = std::async (std::launch::async, [binary]
                                {
                                    auto module = std::make_unique<platform::LoadedModule>();
                                    if (binary == juce::File() || ! module->open (binary))
                                        module.reset();
                                    return module;
                                });
        auto module = task.get();
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("file", binary.getFileName());
        entry->setProperty ("ok", module != nullptr);
        entry->setProperty ("ms", msSince (start));
        modules.add (juce::var (entry));
        if (module != nullptr)
            residentModules().push_back (std::move (module));
    }
    return modules;
}

/** Every node of every chain in chain and row order. */
juce::var describePlugins (VstHost& host)
{
    juce::Array<juce::var> plugins;
    for (int chain = 0; chain < numVstChains; ++chain)
        for (const auto& view : selftest::viewChain (host, chain))
        {
            auto* p = new juce::DynamicObject();
            p->setProperty ("chain", chain);
            p->setProperty ("name", view.description.name);
            p->setProperty ("loaded", view.instance != nullptr);
            p->setProperty ("error", view.node->statusText);
            p->setProperty ("createMs", view.node->createMs);
            p->setProperty ("stateMs", view.node->restoreMs);
            p->setProperty ("prepareMs", view.node->prepareMs);
            plugins.add (juce::var (p));
        }
    return plugins;
}

/** 900 blocks of a 220 Hz tone with a 0.7 Hz tremolo and a little noise through the Voice
    chain; the left output is written as raw little-endian floats. */
void renderVoiceChain (VstHost& host, const juce::File& target)
{
    constexpr int blocks = 900, frames = 256;
    constexpr double a = 6.283185 * 0.7, b = 6.283185 * 220.0;
    std::uint32_t u = 7;
    std::vector<float> left (frames), right (frames);
    juce::MemoryOutputStream out;
    for (int i = 0; i < blocks; ++i)
    {
        for (int j = 0; j < frames; ++j)
        {
            const auto k = (double)(frames * i + j);
            const double t = k / 48000.0;
            u = u * 1664525u + 1013904223u;
            const double sample = (0.5 + 0.5 * std::sin (a * t)) * 0.2 * std::sin (b * t) + 0.002 * ((double)u * std::ldexp (1.0, -31) - 1.0);
            left[(size_t)j] = right[(size_t)j] = (float)sample;
        }
        host.processChain (voiceChain, left.data(), right.data(), frames);
        for (const auto sample : left)
            out.writeFloat (sample); // little-endian, as the stream always writes
    }
    target.replaceWithData (out.getData(), out.getDataSize());
}

juce::var openEditors (VstHost& host)
{
    juce::Array<juce::var> editors;
    platform::NativeWindowGeometry windows;
    for (const auto& view : selftest::viewChain (host, voiceChain))
    {
        if (view.instance == nullptr || ! view.instance->hasEditor())
            continue;
        auto* e = new juce::DynamicObject();
        e->setProperty ("name", view.description.name);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto* editor = view.instance->createEditorIfNeeded();
        e->setProperty ("created", editor != nullptr);
        if (editor != nullptr)
        {
            editor->setTopLeftPosition (60, 60);
            editor->addToDesktop (0, nullptr);
            editor->setVisible (true);
            selftest::pumpMessages (1500.0, { 1 << 20, 2, false });
            const auto* peer = editor->getPeer();
            const int children = peer != nullptr ? windows.countDescendants ((std::uintptr_t)peer->getNativeHandle()) : 0;
            e->setProperty ("size", juce::String (editor->getWidth()) + "x" + juce::String (editor->getHeight()));
            e->setProperty ("childWindows", children);
            e->setProperty ("onOtherThreads", 0);
            e->setProperty ("ms", msSince (start));
            delete editor;
        }
        editors.add (juce::var (e));
    }
    return editors;
}

const selftest::SuitePolicy& profilePolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        auto p = selftest::makePluginSuitePolicy ("--plugin-load-profile", "plugin-load-profile.json");
        p.options = { { "--vendor-project", true }, { "--warm-modules", false }, { "--preload", false }, { "--render", false }, { "--editor", false } };
        p.observedForm = selftest::ObservedForm::never;
        return p;
    }();
    return policy;
}

bool flagGiven (const juce::StringArray& tokens, const char* flag) { return tokens.contains (flag); }

int runProfile (const juce::File& report, const juce::StringArray& tokens)
{
    const bool warm = flagGiven (tokens, "--warm-modules"), preload = flagGiven (tokens, "--preload");
    const bool render = flagGiven (tokens, "--render"), editor = flagGiven (tokens, "--editor");
    auto* results = new juce::DynamicObject();
    const juce::var document (results);
    std::vector<std::unique_ptr<AudioEngine>> engines;
    juce::String failure;
    bool failed = false;

    try
    {
        PreparedProjectDocument project;
        const auto read = loadProjectFile (selftest::optionFile (tokens, "--vendor-project"), project);
        if (read.failed())
            throw std::runtime_error (read.getErrorMessage().toStdString());
        const auto* exclusive = std::get_if<ExclusiveProjectDocument> (&project.document);
        if (exclusive == nullptr)
            throw std::runtime_error ("not an exclusive project");

        juce::Array<juce::var> passes;
        for (int n = 0; n < 2; ++n)
        {
            engines.push_back (makeSuiteEngine (false, report.getChildFile ("host-" + juce::String (n)), false));
            auto& engine = *engines.back();
            auto& host = engine.getVstHost();
            auto* pass = new juce::DynamicObject();
            const juce::var passVar (pass);

            if (n == 0 && warm)
                pass->setProperty ("backgroundModules", warmModules (*exclusive));

            if (preload)
            {
                const auto t0 = juce::Time::getMillisecondCounterHiRes();
                double openingMs = 0.0;
                juce::Array<juce::var> steps;
                collectProjectPluginFiles (engine, project);
                for (auto progress = host.getStagedLoadProgress(); progress.done < progress.total; progress = host.getStagedLoadProgress())
                {
                    if (progress.preopenRunning)
                    {
                        openingMs = msSince (t0);
                        juce::Thread::sleep (5);
                        continue;
                    }
                    const auto start = juce::Time::getMillisecondCounterHiRes();
                    host.loadNextStagedEffect();
                    auto* step = new juce::DynamicObject();
                    step->setProperty ("name", progress.currentName);
                    step->setProperty ("ms", msSince (start));
                    steps.add (juce::var (step));
                }
                pass->setProperty ("openingMs", openingMs);
                pass->setProperty ("steps", steps);
            }

            const auto start = juce::Time::getMillisecondCounterHiRes();
            const auto restored = engine.restoreProject (project);
            host.cancelStagedLoad();
            pass->setProperty ("restoreMs", msSince (start));
            pass->setProperty ("error", restored.wasOk() ? juce::String() : restored.getErrorMessage());
            pass->setProperty ("plugins", describePlugins (host));

            if (n == 0 && render && restored.wasOk())
            {
                pass->setProperty ("prepared", host.prepareToPlay (48000.0, 256));
                host.setVoiceHold (false);
                renderVoiceChain (host, report.getChildFile ("render.f32"));
            }
            if (n == 0 && editor && restored.wasOk())
                pass->setProperty ("editors", openEditors (host));
            passes.add (passVar);
        }
        results->setProperty ("passes", passes);

        const auto start = juce::Time::getMillisecondCounterHiRes();
        for (auto& engine : engines) // in the order they were made
            engine.reset();
        results->setProperty ("destroyMs", msSince (start));
    }
    catch (const std::exception& e)
    {
        failed = true;
        failure = juce::String::fromUTF8 (e.what());
    }

    if (failed)
    {
        for (auto& engine : engines)
            engine.reset();
        results->setProperty ("failure", failure);
    }
    selftest::writeResults (report, "plugin-load-profile.json", document, profilePolicy().results);
    return failed ? 1 : 0;
}
} // namespace

int runPluginLoadSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (loadPolicy(), tokens, [&] (selftest::SuiteRun& run)
                               {
                                   PluginLoadSuite suite (run, tokens);
                                   run.runPhases ([&suite]
                                                  {
                                                      suite.runAll();
                                                  });
                                   auto results = run.startResults();
                                   auto* object = results.getDynamicObject();
                                   object->setProperty ("failure", run.getHandlerText());
                                   object->setProperty ("checks", juce::var (run.getLog().getChecks()));
                                   return run.finish (results);
                               });
}
int runPluginLoadProfile (const juce::StringArray& tokens)
{
    return selftest::runSuite (profilePolicy(), tokens, [&] (selftest::SuiteRun& run)
                               {
                                   return runProfile (run.getReportFolder(), tokens);
                               });
}
} // namespace rvl
