/*
 * Replaces real VST3 modules with a fake format that turns a path inside one folder into a small
 * effect keeping whatever state it is given. A test sets pluginsFolder first, then builds rows and
 * projects whose descriptions point into that folder, and makes an engine whose host has the fake
 * format added. Loaded effects are judged by two global counters and by comparing their stored
 * bytes with a freshly built fixture state. The suite class ties the test stages to one shared log
 * and report folder.
 */
#pragma once

// The plug-in load suite's fixtures, class and helpers, shared by its PluginLoadSelfTest*.cpp files.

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
#include "ui/main/ProjectSession.h"

#include <cmath>
#include <future>
#include <memory>
#include <stdexcept>
#include <vector>

namespace rvl::pluginload
{
// Raised by the LoadEffect constructor and not lowered by its destructor, so created minus alive
// is the number destroyed: 3 created and 1 alive means 2 are gone. Plain ints, so effects must not
// be made or destroyed on two threads at the same time.
inline int loadEffectsCreated = 0;
inline int loadEffectsAlive = 0;

inline const char* const emptyChainText = "<RavelinthorpeVstChain version=\"1\"/>";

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
        // A buffer marked as cleared is skipped, since gain on silence changes nothing. Otherwise
        // a sample of 0.5 leaves as 0.25, which shows that the effect ran.
        if (! buffer.hasBeenCleared())
            buffer.applyGain (0.5f);
    }
    void getStateInformation (juce::MemoryBlock& dest) override { dest = state; }
    // The bytes are copied, so the caller's data may go away after the call. A negative size
    // becomes 0 before the cast, which would otherwise turn it into a huge unsigned length.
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

    // Must equal the pluginFormatName set in makeFixtureDescription, because JUCE matches a
    // description to a format by this name.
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
        // The callback runs before this method returns, with an empty error text for success. The
        // requested sample rate and block size are ignored: the effect's constructor sets its own.
        callback (std::make_unique<LoadEffect> (d), {});
    }

private:
    bool isInside (const juce::String& path) const
    {
        // The test for an absolute path comes first because juce::File expects one, and an
        // identifier need not be a path at all. Files at any depth below the folder count as
        // inside, the folder itself does not.
        return juce::File::isAbsolutePath (path) && juce::File (path).isAChildOf (folder);
    }

    juce::File folder;
};

// Fixture builders ------------------------------------------------------------------------
inline juce::File fixtureModuleFile (const juce::File& plugins, const juce::String& name)
{
    return plugins.getChildFile (name + ".vst3");
}

// Leaves a file that exists but cannot be loaded as a module. That is enough for LoadFormat, which
// looks at the path alone. A failed write throws, so a test does not go on with a module that is
// not there.
inline juce::File writeFixtureModule (const juce::File& plugins, const juce::String& name)
{
    const auto file = fixtureModuleFile (plugins, name);
    if (! file.replaceWithText ("not a module", false, false, nullptr))
        throw std::runtime_error (("Cannot write " + file.getFullPathName()).toStdString());
    return file;
}

// Set this before building a description, a path or an engine. LoadFormat copies the folder when
// makeHostEngine creates it, so a later change reaches new descriptions but not engines already
// built, which would then refuse those paths.
inline juce::File pluginsFolder;

inline juce::PluginDescription makeFixtureDescription (const juce::String& name)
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
    // The id depends on the name alone, so one name gives the same id in every run. Setting the
    // lowest bit keeps it from being 0; the price is that hashes 6 and 7 both give 7.
    d.uniqueId = d.deprecatedUid = name.hashCode() | 1;
    return d;
}

inline juce::MemoryBlock makeFixtureState (const juce::String& text)
{
    // Builds the layout JUCE uses for VST3 state: the text's UTF-8 bytes go as base64 into an
    // IComponent element, and the XML is packed into JUCE's binary form. Equal texts give equal
    // bytes, which hasFixtureState depends on.
    juce::XmlElement root ("VST3PluginState");
    juce::MemoryBlock bytes (text.toRawUTF8(), text.getNumBytesAsUTF8());
    root.createNewChildElement ("IComponent")->addTextElement (bytes.toBase64Encoding());
    juce::MemoryBlock state;
    juce::AudioProcessor::copyXmlToBinary (root, state);
    return state;
}

inline PluginRow makeFixtureRow (const juce::String& name, const juce::String& stateText)
{
    PluginRow row;
    row.classUid = {};
    row.description = makeFixtureDescription (name);
    row.state = makeFixtureState (stateText);
    row.bypassed = false;
    row.streamOnly = false;
    return row;
}

inline std::unique_ptr<PreparedProjectDocument> makeFixtureProject (std::vector<PluginRow> rows)
{
    auto document = makeNewVocalPresetDocument ({});
    // Both chains and the shortcuts are emptied, so the rows handed in are the plug-ins this
    // project brings.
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

inline ExclusiveProjectDocument& exclusiveOf (PreparedProjectDocument& prepared)
{
    // std::get throws std::bad_variant_access if the prepared project holds another kind of
    // document. The reference points into prepared and ends with it.
    return std::get<ExclusiveProjectDocument> (prepared.document);
}

inline std::unique_ptr<AudioEngine> makeHostEngine (const juce::File& report, const juce::String& name)
{
    // No device types at all: nothing of this suite can open an audio device.
    auto engine = makeSuiteEngine (false, report.getChildFile (name), false);
    // The host asks this format first for every description inside the plugins folder.
    EngineFixtureAccess::addPluginFormat (*engine, std::make_unique<LoadFormat> (pluginsFolder));
    return engine;
}

inline int runStagedLoad (VstHost& host)
{
    int steps = 0;
    // Progress is read again after each step. The limit of 50 ends the loop even if done never
    // reaches total, so a result of 50 can mean a stuck load, while nothing staged gives 0.
    for (auto progress = host.getStagedLoadProgress(); progress.done < progress.total && steps < 50;
         progress = host.getStagedLoadProgress())
    {
        host.loadNextStagedEffect();
        ++steps;
    }
    return steps;
}

inline const juce::MemoryBlock* fixtureStateOf (const selftest::EffectView& view)
{
    // Gives null both for a view without an instance and for an instance of another class. The
    // returned pointer points into the effect and must not outlive it.
    if (const auto* effect = dynamic_cast<const LoadEffect*> (view.instance.get()))
        return &effect->getState();
    return nullptr;
}

inline bool hasFixtureState (const selftest::EffectView& view, const juce::String& text)
{
    const auto* state = fixtureStateOf (view);
    // An effect that was never given a state does not match even for an empty text, because the
    // fixture state still contains the XML around it.
    return state != nullptr && *state == makeFixtureState (text);
}

inline bool workerIdle (const ModulePreopenWorker& worker) { return ! worker.isRunning(); }

inline bool holdsModule (const ModulePreopenWorker& worker, const juce::String& path)
{
    // Paths are compared as exact strings, so pass the spelling that getFullPathName gives, as
    // pathOf does.
    for (const auto& m : worker.getLoadedModules())
        if (m.path == path)
            return true;
    return false;
}

/** Tests every 2 ms until the worker is idle or the deadline (a millisecond counter) has passed. */
inline bool waitIdle (const ModulePreopenWorker& worker, double deadline)
{
    // The deadline is a point on the counter's scale, not a duration: for a wait of two seconds
    // pass the current reading plus 2000. After it has passed the worker is asked once more, so
    // one that finished in the meantime still counts as idle.
    while (! workerIdle (worker))
    {
        if (juce::Time::getMillisecondCounterHiRes() > deadline)
            return workerIdle (worker);
        juce::Thread::sleep (2);
    }
    return true;
}

class PluginLoadSuite
{
public:
    PluginLoadSuite (selftest::SuiteRun& r, const juce::StringArray& tokens);

    void runAll();

private:
    void check (const juce::String& name, bool passed) { log.record (name, passed); }
    void require (const juce::String& name, bool passed) { log.require (name, passed); }
    juce::File file (const juce::String& name) const { return report.getChildFile (name); }
    juce::String pathOf (const juce::String& module) const { return fixtureModuleFile (pluginsFolder, module).getFullPathName(); }

    static bool eligible (const PluginLoadTimeStore& store, const juce::String& path);

    static double recordedMs (const PluginLoadTimeStore& store, const juce::String& path);

    void loadTimeRecord();

    void preopenMarker();

    void preopening();

    void preloadAndReuse();

    void mismatchedPreload();

    void missingPlugin();

    void interruptedLoad();

    /** One tick of the window with its timer stopped, as its own timer would give it. */
    static void tick (MainComponent& main);

    static bool anyContains (const juce::StringArray& texts, const juce::String& text);

    static bool projectQueued (MainComponent& main) { return main.getProjectSession().getProjectState().pendingProject != nullptr; }

    void mainWindow();

    // The references are borrowed, so the suite must not outlive the run it was built with.
    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File report;
    juce::String plugin;
};
} // namespace rvl::pluginload
