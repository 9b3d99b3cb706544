#pragma once

// The startup suite's host, fixtures, class and helpers, shared by its StartupSelfTest*.cpp files.

#include "selfcheck/StartupSelfTest.h"

#include "dsp/VocalControls.h"
#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "platform/CurrentProcess.h"
#include "platform/NoFollowFiles.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/PresetUiDevice.h"
#include "selfcheck/SuiteFrame.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/ProjectLegacyFile.h"
#include "storage/SettingsFile.h"
#include "storage/UserDataLocations.h"
#include "ui/look/Palette.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/MediaPanel.h"
#include "ui/main/SettingsAndUpdate.h"
#include "ui/settings/SettingsView.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <stdexcept>

namespace rvl::startupsuite
{
inline const juce::String startupScope = "Production MainComponent startup/project/UI and AudioConfigurationService with injected offline "
                                         "device host; not physical driver acceptance.";

/** The longest path the suite writes below its report folder: the temporary sibling of
    "corrupt-project-settings.xml" (a dot, the name, ".tmp-" and 12 digits). */
constexpr int longestOwnPathBytes = 46;

/** A report folder whose path leaves too little room below PATH_MAX for the suite's own files
    would fail its checks one write after another; it is refused before anything is written. */
inline juce::String refuseLongReportFolder (const juce::StringArray& tokens)
{
    const auto folder = juce::File (selftest::absolutePathArgument (tokens, "--report-dir")).getFullPathName();
    if ((int)folder.getNumBytesAsUTF8() + 1 + longestOwnPathBytes < PATH_MAX)
        return {};
    return "--startup-selftest: the report folder " + folder + " is too long for the files the suite writes below it; give it a shorter path.";
}

inline const selftest::SuitePolicy& startupPolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--startup-selftest";
        p.options = { { "--profile", true }, { "--restart-only", false } };
        p.resultFile = "startup-results.json";
        p.pump = { 100, 2, true };
        p.progress = { selftest::ProgressPolicy::Form::jsonLine, "progress.jsonl", false };
        p.exceptions = { selftest::ExceptionPolicy::Form::resultKey, "error", "Unexpected nonstandard exception" };
        p.results = { true };
        p.failedCheckExitCode = 1;
        p.failedWriteExitCode = -1; // the write's result is ignored
        p.refuseArguments = refuseLongReportFolder;
        return p;
    }();
    return policy;
}

// The fixture device host -------------------------------------------------------------

/** The device host a start-up main component gets in place of the production one: a fixed
    catalogue of fake endpoints and ASIO drivers, fixed capabilities, opens that attach the
    offline fixture device, counters of what the controller asked and four injected faults.
    [worker, but holdAudio on the posting thread; counters read on the message thread] */
class StartupHost final : public AudioConfigurationHost
{
public:
    explicit StartupHost (AudioEngine* e)
        : engine (e)
    {
    }

    std::atomic<std::int32_t> openCount { 0 };
    std::atomic<std::int32_t> defaultLookups { 0 };
    std::atomic<std::int32_t> holdCount { 0 };
    std::atomic<bool> failOpen { false };
    std::atomic<bool> disconnectOnReport { false };
    bool allUnavailable = false;
    std::atomic<bool> noDefaults { false };
    AudioConfigurationRequest currentRequest {};
    std::function<void()> onOpen; // installed before the main component exists

    bool beginWorkerThread() override { return true; }
    void endWorkerThread() override { }

    void holdAudio() override
    {
        engine->invalidateCaptureLanes();
        engine->holdForReconfiguration();
        holdCount.fetch_add (1);
    }

    AudioDeviceNames listDevices (int backend) override
    {
        AudioDeviceNames names;
        names.asioDrivers = { "Driver A", "Driver B" };
        names.inputs = backend == 2 ? names.asioDrivers : std::vector<std::string> { "Mic A", "Mic B" };
        names.outputs = backend == 2 ? names.asioDrivers : std::vector<std::string> { "Phones A", "Phones B" };
        return names;
    }

    AudioConfigurationRequest getDefaultRequest (int backend) override
    {
        defaultLookups.fetch_add (1);
        AudioConfigurationRequest request;
        request.backend = backend;
        request.sampleRate = 0.0;
        request.bufferSize = 0;
        request.inputChannel = request.outputChannel = 0;
        if (! noDefaults.load())
        {
            request.inputDeviceName = "Mic B";
            request.outputDeviceName = "Phones B";
        }
        return request;
    }

    DeviceCapabilities probeCapabilities (const AudioConfigurationRequest& request) override
    {
        const bool asio = request.backend == 2;
        DeviceCapabilities caps;
        caps.rates = { 44100.0, 48000.0 };
        caps.buffers = { 128, 256 };
        caps.defaultBuffer = 256;
        caps.inputChannels = asio ? 4 : 2;
        caps.outputChannels = asio ? 6 : 2;
        for (int i = 1; i <= caps.inputChannels; ++i)
            caps.inputChannelNames.push_back ("Input " + std::to_string (i));
        for (int i = 1; i <= caps.outputChannels; ++i)
            caps.outputChannelNames.push_back ("Output " + std::to_string (i));
        caps.driverPanel = false;

        const auto row = listDevices (request.backend);
        const auto listed = [] (const std::vector<std::string>& names, const std::string& name)
        {
            return std::find (names.begin(), names.end(), name) != names.end();
        };
        if (allUnavailable || ! listed (row.inputs, request.inputDeviceName) || ! listed (row.outputs, request.outputDeviceName))
            caps.error = "Selected device unavailable.";
        return caps;
    }

    std::string applyConfiguration (const AudioConfigurationRequest& request, bool start, std::function<bool()> stillCurrent) override
    {
        if (stillCurrent && ! stillCurrent())
            return "Superseded";
        if (start && failOpen.load())
            return "Injected startup open failure.";
        currentRequest = request;
        if (! start)
            return {};
        if (onOpen)
            onOpen();
        openCount.fetch_add (1);
        if (! attachPresetUiDevice (*engine) || ! engine->isDeviceOpen())
            return "Offline fixture refused start";
        return {};
    }

    void stopAudio() override { engine->stopAudio(); }

    AudioConfigurationRequest getCurrentRequest() override { return currentRequest; }

    AudioRuntimeReport reportRuntime() override
    {
        // The loss is taken only by a report that finds audio running.
        if (engine->isDeviceOpen() && disconnectOnReport.exchange (false))
            engine->stopAudio();
        AudioRuntimeReport report;
        report.deviceOpen = engine->isDeviceOpen();
        report.micHeld = isStatusHeld (engine->getStatus());
        report.sampleRate = 48000.0;
        report.actualBuffer = 256;
        report.engineStatus = "Offline device stopped";
        return report;
    }

    bool showDriverPanel() override { return false; }

    bool goLive (const VocalModeRevision&) override { return false; }

private:
    AudioEngine* engine;
};

// Small readers ---------------------------------------------------------------------------
inline bool isHeld (AudioEngine& engine) { return isStatusHeld (engine.getStatus()); }
inline bool isRunning (AudioEngine& engine) { return engine.isDeviceOpen(); }
inline bool isListening (AudioEngine& engine) { return engine.getStreamMixer().getListenToStream(); }

/** The first button whose text is exactly text, the component itself first, then its
    children depth first in child order, whatever their visibility. */
inline juce::Button* findButton (juce::Component* component, const juce::String& text)
{
    if (component == nullptr)
        return nullptr;
    if (auto* button = dynamic_cast<juce::Button*> (component); button != nullptr && button->getButtonText() == text)
        return button;
    for (auto* child : component->getChildren())
        if (auto* found = findButton (child, text))
            return found;
    return nullptr;
}

inline bool findsNone (juce::Component* component, std::initializer_list<const char*> texts)
{
    for (const auto* text : texts)
        if (findButton (component, text) != nullptr)
            return false;
    return true;
}

inline bool sameRequest (const AudioConfigurationRequest& a, const AudioConfigurationRequest& b)
{
    return a.backend == b.backend && a.inputDeviceName == b.inputDeviceName && a.outputDeviceName == b.outputDeviceName
           && a.sampleRate == b.sampleRate && a.bufferSize == b.bufferSize && a.inputChannel == b.inputChannel
           && a.outputChannel == b.outputChannel && a.timer1ms == b.timer1ms;
}

inline juce::String describeRequest (const AudioConfigurationRequest& r)
{
    return "backend=" + juce::String (r.backend) + ", input=" + juce::String (r.inputDeviceName) + ", output="
           + juce::String (r.outputDeviceName) + ", rate=" + juce::String (r.sampleRate) + ", buffer=" + juce::String (r.bufferSize)
           + ", channels=" + juce::String (r.inputChannel) + "/" + juce::String (r.outputChannel);
}

inline std::unique_ptr<juce::XmlElement> parseSettings (const juce::File& file)
{
    std::unique_ptr<juce::XmlElement> root;
    if (loadSettingsXml (file, root).failed())
        return nullptr;
    return root;
}

/** The settings file as the start-up fixture writes it: the application's root element with
    an explicit device mapping and two stale unmute attributes the application never wrote. */
inline bool writeSettingsFixture (const juce::File& file, const AudioConfigurationRequest& request, const juce::File& project)
{
    if (file.getParentDirectory().createDirectory().failed())
        return false;
    juce::XmlElement root ("Ravelinthorpe");
    root.setAttribute ("schema", 2);
    root.setAttribute ("audioBackend", request.backend == 2 ? "asio" : request.backend == 1 ? "low"
                                                                                            : "shared");
    root.setAttribute ("microphone", juce::String (request.inputDeviceName));
    root.setAttribute ("headphones", juce::String (request.outputDeviceName));
    root.setAttribute ("inputChannel", request.inputChannel);
    root.setAttribute ("outputChannel", request.outputChannel);
    root.setAttribute ("sampleRate", juce::String (request.sampleRate));
    root.setAttribute ("bufferSize", request.bufferSize);
    root.setAttribute ("micMuted", 0);
    root.setAttribute ("autoUnmute", 1);
    if (project != juce::File())
        root.setAttribute ("lastProject", project.getFullPathName());
    return root.writeTo (file);
}

// The project fixtures --------------------------------------------------------------------
inline const juce::String emptyChain = "<RavelinthorpeVstChain version=\"1\"/>";

inline ProjectDocument makeLegacyFixture (const AudioConfigurationRequest& base)
{
    ProjectDocument d;
    VocalSettings voice;
    voice.tone = 50;
    voice.compression = 25;
    voice.reverbSendA = 10;
    voice.echoLevel = 0;
    voice.reverbSendB = 10;
    voice.voicePreset = 1;
    voice.effectsOn = true;
    voice.reverbSendsLinked = true;
    voice.stageMask = 127;
    voice.noiseFloorDb = -54;
    voice.echoTimeMs = 180;
    voice.echoFeedbackStep = 2;
    d.vocalSettings = encodeVocalSettings (voice);
    d.vocalDetailSettings = VocalControls().vocalDetailSettings.load();
    d.device = base;
    d.micGainDb = -7.0f;
    d.vocalChainXml = emptyChain;
    d.streamChainXml = emptyChain;
    d.shortcuts = makeDefaultShortcuts (d.media);
    for (auto& level : d.levels)
        level = { 0.4f, false };
    d.levels[4] = { 0.31f, true };
    d.levels[9] = { 0.0f, false };

    SharedReturnSettings r;
    r.name = "Startup Return";
    r.chainXml = emptyChain;
    r.enabled = true;
    r.vocal = 0.25f;
    r.stream = 1.0f;
    r.headphones = 1.0f;
    r.bgm = 0.15f;
    r.sounds = 0.0f;
    r.vocalOn = r.bgmOn = r.soundsOn = true;
    r.mix = 0.42f;
    d.sharedReturns = { r };
    return d;
}

inline ExclusiveProjectDocument makeExclusiveFixture (const ProjectDocument& legacy)
{
    ExclusiveProjectDocument d;
    static_cast<ProjectDocument&> (d) = legacy;
    d.exclusive = 1;
    d.preset = makeFactoryPresets()[1];
    d.inactivePayload.reset();
    d.edited = false;
    d.streamOffsetMs = 0;
    d.streamAuto = false;
    return d;
}

// One phase's objects -----------------------------------------------------------------------

/** The engine, the host it is driven through and the main component of one phase, torn
    down in reverse: window, main component (with the controller that owns the host),
    engine. */
struct Phase
{
    std::unique_ptr<AudioEngine> engine;
    StartupHost* host = nullptr; // owned by main's controller while main lives
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<juce::DocumentWindow> window;

    ~Phase()
    {
        if (window != nullptr)
            window->clearContentComponent();
        window.reset();
        if (main != nullptr)
            if (auto* settings = main->getSettingsAndUpdate().getSettingsWindow())
                settings->setVisible (false);
        main.reset();
        host = nullptr;
        engine.reset();
    }
};

class StartupSuite
{
public:
    StartupSuite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens);

    void runPhases();

    int finish();

private:
    // Building and driving a phase ------------------------------------------------------
    std::unique_ptr<AudioEngine> makePhaseEngine (const juce::String& name, bool synthetic = true) const;

    /** The user-data folders of a phase, below its own folder. */
    UserDataLocations phaseLocations (const juce::String& name) const;

    /** A phase main component on settings with the vocal-preset workflow and the phase's
        host moved in; the suite keeps a pointer to the host to read its counters. */
    void makePhaseMain (Phase& phase, const juce::String& name, const juce::File& settings, std::unique_ptr<StartupHost> host);

    /** A phase with its own engine, a new host (adjusted before the main component exists)
        and a main component on settings. */
    void startPhase (Phase& phase, const juce::String& name, const juce::File& settings,
                     const std::function<void (StartupHost&)>& adjustHost = {});

    bool settle (MainComponent& main);

    void pump (double ms) { run.pump (ms); }

    void clickButton (juce::Component* component, const juce::String& text);
    /** The button found under where() once it is shown and enabled (10 s at most), clicked. */
    void clickButton (const std::function<juce::Component*()>& where, const juce::String& text);

    static juce::Component* control (MainComponent& main, const char* id) { return main.findControl (id); }

    static juce::Button* micMute (MainComponent& main) { return dynamic_cast<juce::Button*> (control (main, "micButton")); }

    static bool isEnabled (juce::Component* component) { return component != nullptr && component->isEnabled(); }

    static AudioConfigurationStatus statusOf (MainComponent& main) { return main.getController()->getStatus(); }

    static juce::Component* settingsContent (MainComponent& main);

    // Phases ------------------------------------------------------------------------------
    void freshProcess();
    void isolatedProfile();
    void firstLaunch();
    void firstLaunchSettings (Phase& phase);
    void firstLaunchLayout (Phase& phase);
    void normalRestart();
    void savedMappings();
    void startupFailures();
    void startupFailure (int index);
    void savedLegacyProject();
    void exclusiveProject();
    void unavailableProjects();
    void corruptSettings();
    void invalidRelativePath();
    void designPreviewLayout();

    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File folder;
    bool restartOnly;
    juce::String profileArgument;
    AudioConfigurationRequest base;
    ProjectDocument legacyFixture;
};
} // namespace rvl::startupsuite
