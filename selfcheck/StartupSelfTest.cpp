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
#include "ui/settings/SettingsView.h"

#include <atomic>
#include <climits>
#include <cmath>
#include <stdexcept>

/*  Implementation notes
    Everything runs on the message thread but the configuration controller's worker, which
    calls the fixture host. The host never goes live: every open is the offline fixture
    attached with the microphone held, so a check that finds the microphone live can only
    have been unmuted by the suite's own click or shortcut. Counters and switches are
    atomics the worker writes and the suite reads after a settle has seen the controller
    idle twice, 120 ms apart. The Settings content the checks measure is the Settings
    window's content component (the view): it keeps its height when Advanced audio opens,
    and the taller page scrolls inside it. */

namespace rvl
{
namespace
{
const juce::String startupScope = "Production MainComponent startup/project/UI and AudioConfigurationService with injected offline "
                                  "device host; not physical driver acceptance.";

/** The longest path the suite writes below its report folder: the temporary sibling of
    "corrupt-project-settings.xml" (a dot, the name, ".tmp-" and 12 digits). */
constexpr int longestOwnPathBytes = 46;

/** A report folder whose path leaves too little room below PATH_MAX for the suite's own files
    would fail its checks one write after another; it is refused before anything is written. */
juce::String refuseLongReportFolder (const juce::StringArray& tokens)
{
    const auto folder = juce::File (selftest::absolutePathArgument (tokens, "--report-dir")).getFullPathName();
    if ((int)folder.getNumBytesAsUTF8() + 1 + longestOwnPathBytes < PATH_MAX)
        return {};
    return "--startup-selftest: the report folder " + folder + " is too long for the files the suite writes below it; give it a shorter path.";
}

const selftest::SuitePolicy& startupPolicy()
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

bool isHeld (AudioEngine& engine) { return isStatusHeld (engine.getStatus()); }
bool isRunning (AudioEngine& engine) { return engine.isDeviceOpen(); }
bool isListening (AudioEngine& engine) { return engine.getStreamMixer().getListenToStream(); }

/** The first button whose text is exactly text, the component itself first, then its
    children depth first in child order, whatever their visibility. */
juce::Button* findButton (juce::Component* component, const juce::String& text)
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

bool findsNone (juce::Component* component, std::initializer_list<const char*> texts)
{
    for (const auto* text : texts)
        if (findButton (component, text) != nullptr)
            return false;
    return true;
}

bool sameRequest (const AudioConfigurationRequest& a, const AudioConfigurationRequest& b)
{
    return a.backend == b.backend && a.inputDeviceName == b.inputDeviceName && a.outputDeviceName == b.outputDeviceName
           && a.sampleRate == b.sampleRate && a.bufferSize == b.bufferSize && a.inputChannel == b.inputChannel
           && a.outputChannel == b.outputChannel && a.timer1ms == b.timer1ms;
}

juce::String describeRequest (const AudioConfigurationRequest& r)
{
    return "backend=" + juce::String (r.backend) + ", input=" + juce::String (r.inputDeviceName) + ", output="
           + juce::String (r.outputDeviceName) + ", rate=" + juce::String (r.sampleRate) + ", buffer=" + juce::String (r.bufferSize)
           + ", channels=" + juce::String (r.inputChannel) + "/" + juce::String (r.outputChannel);
}

std::unique_ptr<juce::XmlElement> parseSettings (const juce::File& file)
{
    std::unique_ptr<juce::XmlElement> root;
    if (loadSettingsXml (file, root).failed())
        return nullptr;
    return root;
}

/** The settings file as the start-up fixture writes it: the application's root element with
    an explicit device mapping and two stale unmute attributes the application never wrote. */
bool writeSettingsFixture (const juce::File& file, const AudioConfigurationRequest& request, const juce::File& project)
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

const juce::String emptyChain = "<RavelinthorpeVstChain version=\"1\"/>";

ProjectDocument makeLegacyFixture (const AudioConfigurationRequest& base)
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

ExclusiveProjectDocument makeExclusiveFixture (const ProjectDocument& legacy)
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
            if (auto* settings = main->getSettingsWindow())
                settings->setVisible (false);
        main.reset();
        host = nullptr;
        engine.reset();
    }
};

class StartupSuite
{
public:
    StartupSuite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens)
        : run (suiteRun)
        , log (suiteRun.getLog())
        , folder (suiteRun.getReportFolder())
        , restartOnly (tokens.contains ("--restart-only"))
        , profileArgument (selftest::pathArgument (tokens, "--profile"))
    {
        base.backend = 0;
        base.inputDeviceName = "Mic A";
        base.outputDeviceName = "Phones A";
        base.sampleRate = 48000.0;
        base.bufferSize = 256;
        base.inputChannel = 1;
        base.outputChannel = 0;
        base.timer1ms = false;
    }

    void runPhases()
    {
        if (restartOnly)
        {
            freshProcess();
            return;
        }
        isolatedProfile();
        firstLaunch();
        normalRestart();
        savedMappings();
        startupFailures();
        savedLegacyProject();
        exclusiveProject();
        unavailableProjects();
        corruptSettings();
        invalidRelativePath();
        designPreviewLayout();
    }

    int finish()
    {
        auto results = run.startResults();
        auto* object = results.getDynamicObject();
        object->setProperty ("checks", log.getChecks());
        object->setProperty ("error", run.getHandlerText());
        object->setProperty ("physicalAudio", false);
        object->setProperty ("windowsDevicesOpened", false);
        object->setProperty ("processId", (int)platform::currentProcessId());
        object->setProperty ("restartOnly", restartOnly);
        object->setProperty ("scope", startupScope);
        return run.finish (results);
    }

private:
    // Building and driving a phase ------------------------------------------------------
    std::unique_ptr<AudioEngine> makePhaseEngine (const juce::String& name, bool synthetic = true) const
    {
        return makeSuiteEngine (synthetic, folder.getChildFile (name).getChildFile ("vst"), false);
    }

    /** The user-data folders of a phase, below its own folder. */
    UserDataLocations phaseLocations (const juce::String& name) const
    {
        const auto root = folder.getChildFile (name).getChildFile ("user-data");
        return makeUserDataLocations (root.getChildFile ("Install"), root.getChildFile ("UserData"), root.getChildFile ("Documents"));
    }

    /** A phase main component on settings with the vocal-preset workflow and the phase's
        host moved in; the suite keeps a pointer to the host to read its counters. */
    void makePhaseMain (Phase& phase, const juce::String& name, const juce::File& settings, std::unique_ptr<StartupHost> host)
    {
        phase.host = host.get();
        auto holder = std::make_shared<std::unique_ptr<StartupHost>> (std::move (host));
        const MainComponent::HostFactory factory = [holder]
        {
            return std::unique_ptr<AudioConfigurationHost> (std::move (*holder));
        };
        phase.main = std::make_unique<MainComponent> (phase.engine.get(), false, settings, true, phaseLocations (name), factory);
    }

    /** A phase with its own engine, a new host (adjusted before the main component exists)
        and a main component on settings. */
    void startPhase (Phase& phase, const juce::String& name, const juce::File& settings,
                     const std::function<void (StartupHost&)>& adjustHost = {})
    {
        phase.engine = makePhaseEngine (name);
        auto host = std::make_unique<StartupHost> (phase.engine.get());
        if (adjustHost)
            adjustHost (*host);
        makePhaseMain (phase, name, settings, std::move (host));
    }

    bool settle (MainComponent& main)
    {
        selftest::SettleOptions options;
        options.limitMs = 5000.0;
        options.cycleMs = 5.0;
        options.pumpEachCycle = true;
        options.confirmMs = 120.0;
        return selftest::settleMainComponent (main, options, startupPolicy().pump).settled;
    }

    void pump (double ms) { run.pump (ms); }

    void clickButton (juce::Component* component, const juce::String& text)
    {
        auto* button = findButton (component, text);
        log.require ("Visible enabled button: " + text, button != nullptr && button->isShowing() && button->isEnabled());
        button->triggerClick();
        pump (180);
    }

    static juce::Component* control (MainComponent& main, const char* id) { return main.findControl (id); }

    static juce::Button* micMute (MainComponent& main) { return dynamic_cast<juce::Button*> (control (main, "micButton")); }

    static bool isEnabled (juce::Component* component) { return component != nullptr && component->isEnabled(); }

    static AudioConfigurationStatus statusOf (MainComponent& main) { return main.getController()->getStatus(); }

    static juce::Component* settingsContent (MainComponent& main)
    {
        auto* window = main.getSettingsWindow();
        return window != nullptr ? window->getContentComponent() : nullptr;
    }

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

void StartupSuite::freshProcess()
{
    // The earlier run's profile is read, never written: the run starts from a copy in its
    // own folder, so a settings save of this run stays below the report folder.
    const juce::File profile (profileArgument.isNotEmpty() && juce::File::isAbsolutePath (profileArgument)
                                  ? juce::File (profileArgument)
                                  : juce::File::getCurrentWorkingDirectory().getChildFile (profileArgument));
    const auto owner = folder.getParentDirectory();
    const auto status = platform::statNoFollow (profile);
    const bool owned = profileArgument.isNotEmpty() && profile.isAChildOf (owner) && status.exists && ! status.isSymlink
                       && ! status.isDirectory && profile.existsAsFile();
    juce::MemoryBlock bytes;
    const auto copy = folder.getChildFile ("fresh-process").getChildFile ("settings.xml");
    const bool copied = owned && profile.getSize() <= 1024 * 1024 && profile.loadFileAsData (bytes)
                        && copy.getParentDirectory().createDirectory().wasOk() && copy.replaceWithData (bytes.getData(), bytes.getSize());
    log.require ("Fresh-process restart reads only the owned test profile", owned && copied);

    Phase phase;
    startPhase (phase, "fresh-process", copy);
    auto& main = *phase.main;
    auto& engine = *phase.engine;
    log.require ("Fresh-process saved-profile startup settles", settle (main));

    const auto requested = statusOf (main).requested;
    log.record ("Fresh process restores exact saved endpoints without consulting defaults",
                requested.inputDeviceName == "Mic B" && requested.outputDeviceName == "Phones B" && phase.host->defaultLookups.load() == 0,
                describeRequest (requested) + ", defaultLookups=" + juce::String (phase.host->defaultLookups.load()));
    log.record ("Fresh process starts audio exactly once, always muted",
                phase.host->openCount.load() == 1 && isRunning (engine) && isHeld (engine));
    log.record ("Fresh process preserves usable Mic Mute and no mandatory mic check",
                isEnabled (micMute (main)) && ! main.isMicCheckActive() && ! main.isRecoveryPending());
}

void StartupSuite::isolatedProfile()
{
    Phase phase;
    phase.engine = makePhaseEngine ("isolated", false);
    phase.main = std::make_unique<MainComponent> (phase.engine.get(), false, folder.getChildFile ("isolated/settings.xml"), false,
                                                  phaseLocations ("isolated"));
    auto& main = *phase.main;
    auto& engine = *phase.engine;
    log.require ("Isolated nonsynthetic profile settles without automatic startup", settle (main));
    log.record ("Isolated profile without injected host cannot request physical startup",
                ! main.isStartupRestore() && ! statusOf (main).audioRequested && ! isRunning (engine) && isHeld (engine));
}

void StartupSuite::firstLaunch()
{
    Phase phase;
    startPhase (phase, "first", folder.getChildFile ("first/settings.xml"));
    auto& main = *phase.main;
    auto& engine = *phase.engine;
    auto& host = *phase.host;
    log.require ("First launch auto-start settles", settle (main));

    const auto requested = statusOf (main).requested;
    log.record ("First launch starts once with read-only defaults, not first catalogue row",
                isRunning (engine) && host.openCount.load() == 1 && host.defaultLookups.load() == 1
                    && requested.inputDeviceName == "Mic B" && requested.outputDeviceName == "Phones B",
                describeRequest (requested) + ", opens=" + juce::String (host.openCount.load())
                    + ", defaultLookups=" + juce::String (host.defaultLookups.load()));
    log.record ("First launch mic muted, check optional, no Listen preview",
                isHeld (engine) && ! main.isMicCheckActive() && ! main.isRecoveryPending() && ! isListening (engine));
    log.record ("Initial exclusive voice is installed before startup",
                main.getProjectState().presetSession != nullptr && engine.getVocalProcessingMode().mode == 1);

    phase.window = std::make_unique<juce::DocumentWindow> ("Ravelinthorpe - Offline startup acceptance", darkPalette().window,
                                                           juce::DocumentWindow::allButtons, true);
    phase.window->setUsingNativeTitleBar (true);
    phase.window->setContentNonOwned (&main, false);
    phase.window->centreWithSize (1280, 800);
    phase.window->setVisible (true);
    pump (100);

    log.record ("Main UI has no Start, Reconnect or Check Mic button",
                findsNone (&main, { "Start Audio", "Start audio", "Start", "Reconnect", "Check Mic", "Check mic" }));
    auto* mic = micMute (main);
    // The button sits under "Mic gain" in the mixer strip, where the window's layout puts it.
    const auto* gain = control (main, "Mic gain");
    const auto expected = main.getLiveLayout().micButton;
    log.record ("Mic Mute remains visible, keyboard-focusable, enabled and in its original header position",
                mic != nullptr && gain != nullptr && mic->isShowing() && mic->isEnabled() && mic->getWantsKeyboardFocus()
                    && mic->getParentComponent() == gain->getParentComponent() && mic->getBounds() == expected
                    && mic->getY() > gain->getBottom(),
                mic != nullptr ? "mic=" + mic->getBounds().toString() + ", expected=" + expected.toString()
                               : juce::String ("no Mic Mute"));

    if (mic != nullptr)
        mic->triggerClick();
    pump (180);
    log.record ("Only explicit mixer Mic Mute click unmutes", ! isHeld (engine));
    main.performControlAction ("mic.toggle", {});
    log.record ("Mic shortcut still mutes", isHeld (engine));
    main.performControlAction ("mic.toggle", {});
    log.record ("Mic shortcut explicitly unmutes running engine", ! isHeld (engine));

    const auto sequence = statusOf (main).sequence;
    main.performControlAction ("audio.toggle", {});
    pump (100);
    auto* settingsWindow = main.getSettingsWindow();
    log.require ("Legacy audio command opens settings without toggling engine",
                 settingsWindow != nullptr && settingsWindow->isShowing() && statusOf (main).sequence == sequence && isRunning (engine));

    firstLaunchSettings (phase);
    firstLaunchLayout (phase);
}

void StartupSuite::firstLaunchSettings (Phase& phase)
{
    auto& main = *phase.main;
    auto& engine = *phase.engine;
    auto& host = *phase.host;
    auto* content = settingsContent (main);

    clickButton (content, "Check Mic (optional)");
    log.record ("Optional Check Mic immediately mutes and never enables Listen",
                main.isMicCheckActive() && isHeld (engine) && ! isListening (engine));

    std::array<float, 256> left {}, right {};
    renderFixtureBlock (engine, left.data(), right.data());
    main.timerCallback();
    pump (120);
    log.require ("Actual Audio Settings screenshot",
                 content != nullptr && selftest::writeComponentSnapshotUnlessBlank (*content, folder.getChildFile ("audio-settings.png")));

    clickButton (content, "Advanced audio");
    bool inside = content->getHeight() == 666;
    juce::String observed = "content=" + juce::String (content->getHeight());
    for (auto* child : content->getChildren())
        if (child->isVisible() && ! content->getLocalBounds().contains (child->getBounds()))
        {
            inside = false;
            observed << ", outside=" << child->getBounds().toString();
        }
    log.record ("Advanced Settings keeps original maximum height with every control inside", inside, observed);
    log.require ("Actual advanced Settings screenshot",
                 selftest::writeComponentSnapshotUnlessBlank (*content, folder.getChildFile ("audio-settings-advanced.png")));

    clickButton (content, "Advanced audio");
    clickButton (content, "Finish mic check");
    log.record ("Finishing Check Mic leaves mic muted", ! main.isMicCheckActive() && isHeld (engine));

    main.performControlAction ("mic.toggle", {});
    log.require ("Explicit unmute before restart", ! isHeld (engine));

    auto opens = host.openCount.load();
    clickButton (content, "Restart audio");
    log.require ("Settings restart settles", settle (main));
    log.record ("Settings restart reopens once and never restores unmute",
                host.openCount.load() == opens + 1 && isRunning (engine) && isHeld (engine),
                "opens=" + juce::String (host.openCount.load() - opens));

    clickButton (content, "Stop audio");
    log.require ("Settings stop settles", settle (main));
    log.record ("Manual stop stays stopped with unrelated mixer controls enabled",
                ! isRunning (engine) && isHeld (engine) && isEnabled (control (main, "open")) && isEnabled (control (main, "Stream master")));

    opens = host.openCount.load();
    auto* microphone = dynamic_cast<juce::ComboBox*> (control (main, "microphone"));
    const auto choose = [microphone] (int id)
    {
        if (microphone == nullptr)
            return;
        microphone->setSelectedId (id, juce::dontSendNotification);
        if (microphone->onChange)
            microphone->onChange();
    };
    choose (1);
    log.require ("Device selection after explicit Stop settles", microphone != nullptr && settle (main));
    log.record ("Changing a mixer device cannot bypass explicit Settings Stop",
                ! isRunning (engine) && isHeld (engine) && host.openCount.load() == opens && ! statusOf (main).audioRequested,
                describeRequest (statusOf (main).requested));
    choose (2);
    log.require ("Restore saved microphone while stopped", settle (main) && statusOf (main).requested.inputDeviceName == "Mic B");

    clickButton (content, "Restart audio");
    log.require ("Settings recovery settles", settle (main));
}

void StartupSuite::firstLaunchLayout (Phase& phase)
{
    auto& main = *phase.main;
    auto& engine = *phase.engine;
    if (auto* settingsWindow = main.getSettingsWindow())
        settingsWindow->setVisible (false);
    main.timerCallback();

    const auto footer = [&main]
    {
        auto* listen = control (main, "listen");
        auto* reset = control (main, "resetMix");
        return std::make_pair (listen != nullptr ? listen->getBounds() : juce::Rectangle<int>(),
                               reset != nullptr ? reset->getBounds() : juce::Rectangle<int>());
    };
    const auto setupX = main.getLiveLayout().setupCard.getX();
    auto [listen, reset] = footer();
    log.record ("Footer Listen button starts at left margin; Reset Mix remains unchanged",
                listen == juce::Rectangle<int> (setupX, main.getHeight() - 62, 152, 38)
                    && reset == juce::Rectangle<int> (main.getWidth() - 112, main.getHeight() - 62, 88, 38),
                "listen=" + listen.toString() + ", reset=" + reset.toString());
    log.require ("Actual main mixer screenshot", selftest::writeComponentSnapshotUnlessBlank (main, folder.getChildFile ("mixer.png")));

    for (const auto size : { juce::Point<int> (1100, 740), juce::Point<int> (1440, 900) })
    {
        main.setSize (size.x, size.y);
        const auto width = juce::String (size.x);
        auto* mic = micMute (main);
        auto* content = control (main, "setupCanvas");
        log.record ("Mic Mute remains visible after resize " + width,
                    mic != nullptr && mic->isVisible() && content != nullptr && content->getLocalBounds().contains (mic->getBounds())
                        && findButton (&main, "Start audio") == nullptr);
        std::tie (listen, reset) = footer();
        log.record ("Footer stays left-aligned after resize " + width,
                    listen.getX() == main.getLiveLayout().setupCard.getX() && main.getWidth() == reset.getX() + 112);
    }

    main.performControlAction ("mic.toggle", {});
    log.record ("User may explicitly unmute before exit", ! isHeld (engine));
    main.saveSettings (juce::Time::getMillisecondCounterHiRes(), false, nullptr);
    const auto saved = parseSettings (folder.getChildFile ("first/settings.xml"));
    log.record ("Settings never persist microphone unmute consent",
                saved != nullptr && ! saved->hasAttribute ("micMuted") && ! saved->hasAttribute ("autoUnmute"));
}

void StartupSuite::normalRestart()
{
    Phase phase;
    startPhase (phase, "first-restart", folder.getChildFile ("first/settings.xml"));
    auto& engine = *phase.engine;
    auto& host = *phase.host;
    log.require ("Normal restart auto-start settles", settle (*phase.main));
    log.record ("Normal restart restores exact names without default lookup and starts muted",
                host.defaultLookups.load() == 0 && host.openCount.load() == 1
                    && statusOf (*phase.main).requested.inputDeviceName == "Mic B" && isRunning (engine) && isHeld (engine));
}

void StartupSuite::savedMappings()
{
    auto asio = base;
    asio.backend = 2;
    asio.inputDeviceName = asio.outputDeviceName = "Driver B";
    asio.inputChannel = asio.outputChannel = 2;
    const std::pair<const char*, AudioConfigurationRequest> mappings[] = { { "saved-shared", base }, { "saved-asio", asio } };
    for (const auto& [name, request] : mappings)
    {
        Phase phase;
        phase.engine = makePhaseEngine (name);
        auto host = std::make_unique<StartupHost> (phase.engine.get());
        const auto settings = folder.getChildFile (name).getChildFile ("settings.xml");
        log.require ("Write saved configuration", writeSettingsFixture (settings, request, {}));
        makePhaseMain (phase, name, settings, std::move (host));
        log.require ("Saved mapping startup settles", settle (*phase.main));

        const auto requested = statusOf (*phase.main).requested;
        log.record (juce::String (name) + ": exact names, channels, rate and buffer restored",
                    sameRequest (requested, request) && phase.host->defaultLookups.load() == 0 && phase.host->openCount.load() == 1,
                    describeRequest (requested));
        log.record (juce::String (name) + ": stale unmute attributes ignored", isRunning (*phase.engine) && isHeld (*phase.engine));
    }
}

void StartupSuite::startupFailures()
{
    for (int index = 0; index < 4; ++index)
        startupFailure (index);
}

void StartupSuite::startupFailure (int index)
{
    const auto name = "failure-" + juce::String (index);
    auto request = base;
    if (index == 0)
        request.inputDeviceName = "Missing saved microphone";
    if (index == 3)
        request = AudioConfigurationRequest {};

    Phase phase;
    phase.engine = makePhaseEngine (name);
    auto host = std::make_unique<StartupHost> (phase.engine.get());
    host->failOpen.exchange (index == 1);
    host->disconnectOnReport.exchange (index == 2);
    host->noDefaults.exchange (index == 3);
    const auto settings = folder.getChildFile (name).getChildFile ("settings.xml");
    log.require ("Write failure fixture", writeSettingsFixture (settings, request, {}));
    makePhaseMain (phase, name, settings, std::move (host));
    auto& main = *phase.main;
    auto& engine = *phase.engine;
    auto& fixture = *phase.host;
    log.require ("Startup failure settles without retry loop", settle (main));

    log.record (name + ": stopped/muted and no mandatory check",
                ! isRunning (engine) && isHeld (engine) && ! main.isMicCheckActive() && ! main.isRecoveryPending());
    log.record (name + ": actionable nonmodal status and unrelated controls available",
                main.getStatusText().contains ("Audio Settings") && isEnabled (control (main, "open")) && isEnabled (control (main, "save"))
                    && isEnabled (control (main, "settings")) && isEnabled (control (main, "Stream master"))
                    && isEnabled (main.getMusicPanel()),
                main.getStatusText());
    log.record (name + ": failed selection retained instead of silently switching devices",
                sameRequest (statusOf (main).requested, request), describeRequest (statusOf (main).requested));
    if (index == 1)
        log.require ("Startup failure status screenshot",
                     selftest::writeComponentSnapshotUnlessBlank (main, folder.getChildFile ("startup-failure.png")));

    const auto opens = fixture.openCount.load();
    pump (250);
    log.record (name + ": no automatic retry storm", fixture.openCount.load() == opens);

    if (index == 0)
    {
        main.getController()->refresh();
        log.require ("Refresh after missing startup device settles", settle (main));
        log.record ("Refresh retains missing saved endpoint instead of erasing it", sameRequest (statusOf (main).requested, request),
                    describeRequest (statusOf (main).requested));
        main.saveSettings (juce::Time::getMillisecondCounterHiRes(), false, nullptr);
        const auto saved = parseSettings (settings);
        log.record ("Missing saved endpoint survives settings persistence",
                    saved != nullptr && saved->getStringAttribute ("microphone") == "Missing saved microphone");
        log.record ("Missing explicit saved device never queries Windows defaults or opens fallback",
                    fixture.defaultLookups.load() == 0 && fixture.openCount.load() == 0);
    }

    fixture.failOpen.exchange (false);
    fixture.disconnectOnReport.exchange (false);
    fixture.noDefaults.exchange (false);

    if (index == 0)
    {
        auto replacement = statusOf (main).requested;
        replacement.inputDeviceName = "Mic A";
        main.getController()->configure (replacement, AudioConfigurationController::stopAudioRun);
        log.require ("Explicit replacement selection settles", settle (main));
    }

    auto* settingsButton = dynamic_cast<juce::Button*> (control (main, "settings"));
    if (settingsButton == nullptr)
        throw std::runtime_error ("The main window has no Settings button");
    settingsButton->onClick(); // an empty handler throws, which ends the run like any exception
    pump (80);
    auto* restart = findButton (settingsContent (main), "Restart audio");
    log.require ("Visible enabled button: Restart audio", restart != nullptr && restart->isShowing() && restart->isEnabled());
    restart->triggerClick();
    pump (180);
    log.require ("Recovery from startup failure settles", settle (main));
    log.record (name + ": explicit settings recovery starts muted", isRunning (engine) && isHeld (engine));
}

void StartupSuite::savedLegacyProject()
{
    legacyFixture = makeLegacyFixture (base);
    const auto project = folder.getChildFile ("restore/project.rvlp");
    log.require ("Write compatible legacy project",
                 project.getParentDirectory().createDirectory().wasOk() && saveLegacyProject (project, legacyFixture, false).wasOk());
    const auto projectText = project.loadFileAsString();
    const auto settings = folder.getChildFile ("restore/settings.xml");
    log.require ("Write startup project reference", writeSettingsFixture (settings, base, project));

    Phase phase;
    phase.engine = makePhaseEngine ("project");
    auto host = std::make_unique<StartupHost> (phase.engine.get());
    // Read on the worker at every open, before the fixture is attached, from values the
    // message thread's restore wrote before the open was posted.
    auto restoredBeforeOpen = std::make_shared<std::atomic<bool>> (false);
    host->onOpen = [engine = phase.engine.get(), restoredBeforeOpen]
    {
        const auto master = engine->getStreamMixer().getLevelControl (StreamMixer::masterLevel).load();
        auto& lane = engine->getReturnLane (0);
        const bool restored = std::abs (engine->getMicrophone().getInputGainDb() + 7.0f) < 0.001f
                              && std::abs (master.level - 0.31f) < 0.001f && master.muted
                              && engine->getVocalProcessor().getModeStatus().mode == 0 && lane.present.load() != 0
                              && std::abs (lane.vocalSend.load().level - 0.25f) < 0.001f
                              && std::abs (lane.returnLevel.load().level - 0.42f) < 0.001f;
        restoredBeforeOpen->store (restored);
    };
    makePhaseMain (phase, "project", settings, std::move (host));
    auto& main = *phase.main;
    auto& engine = *phase.engine;
    auto& fixture = *phase.host;
    log.require ("Saved project restore and auto-start settle", settle (main));

    log.record ("Project routing and voice restored before the only audio open",
                restoredBeforeOpen->load() && fixture.openCount.load() == 1 && main.getProjectState().currentProjectFile == project
                    && main.getProjectState().presetSession == nullptr,
                "opens=" + juce::String (fixture.openCount.load()));
    int strips = 0;
    if (auto* canvas = control (main, "returnsCanvas"))
        for (auto* child : canvas->getChildren())
            strips += child->isVisible() && child->getComponentID() != "addReturn" ? 1 : 0;
    auto& lane = engine.getReturnLane (0);
    log.record ("Shared Return and sends restored before start without wet-only consent",
                strips == 1 && lane.present.load() != 0 && lane.enabled.load() != 0 && std::abs (lane.musicSend.load().level - 0.15f) < 0.001f,
                "strips=" + juce::String (strips));
    log.record ("Project startup preserves exact device mapping and keeps mic muted",
                sameRequest (statusOf (main).requested, base) && isRunning (engine) && isHeld (engine), describeRequest (statusOf (main).requested));
    log.record ("Startup load does not rewrite the saved project", project.loadFileAsString() == projectText);

    main.performControlAction ("mic.toggle", {});
    log.require ("Explicit unmute before project reload", ! isHeld (engine));
    main.markStateSaved();
    main.openProjectFile (project);
    log.record ("Manual project load synchronously mutes", isHeld (engine));
    log.require ("Running project reload resumes automatically", settle (main));
    log.record ("Project reload resumes audio but never microphone permission",
                isRunning (engine) && isHeld (engine) && fixture.openCount.load() == 2, "opens=" + juce::String (fixture.openCount.load()));
    const auto saved = parseSettings (settings);
    log.require ("Last project reference remains persisted",
                 saved != nullptr && saved->getStringAttribute ("lastProject") == project.getFullPathName());
}

void StartupSuite::exclusiveProject()
{
    const auto project = folder.getChildFile ("exclusive.rvlp");
    log.require ("Write exclusive project without schema change", saveExclusiveProjectAsNew (project, makeExclusiveFixture (legacyFixture)).wasOk());
    const auto settings = folder.getChildFile ("exclusive-settings.xml");
    log.require ("Persist exclusive project path", writeSettingsFixture (settings, base, project));

    Phase phase;
    startPhase (phase, "exclusive", settings);
    auto& main = *phase.main;
    log.require ("Exclusive startup project settles", settle (main));
    log.record ("Exclusive project restores before muted autostart",
                main.getProjectState().presetSession != nullptr && main.getProjectState().currentProjectFile == project
                    && phase.host->openCount.load() == 1 && isRunning (*phase.engine) && isHeld (*phase.engine),
                "opens=" + juce::String (phase.host->openCount.load()));
}

void StartupSuite::unavailableProjects()
{
    for (const juce::String name : { "missing-project", "corrupt-project" })
    {
        const auto project = folder.getChildFile (name + ".rvlp");
        if (name == "corrupt-project")
            project.replaceWithText ("<broken>", false, false, nullptr);
        const auto settings = folder.getChildFile (name + "-settings.xml");
        log.require ("Write unavailable project reference", writeSettingsFixture (settings, base, project));

        Phase phase;
        startPhase (phase, name, settings);
        auto& main = *phase.main;
        log.require ("Unavailable startup project settles", settle (main));
        log.record (name + ": no partial-graph start or blocking prompt",
                    phase.host->openCount.load() == 0 && ! isRunning (*phase.engine) && isHeld (*phase.engine)
                        && isEnabled (control (main, "open")) && main.getHeldStatusMessage().contains ("Saved project"),
                    main.getHeldStatusMessage());
    }
}

void StartupSuite::corruptSettings()
{
    Phase phase;
    phase.engine = makePhaseEngine ("corrupt-settings");
    auto host = std::make_unique<StartupHost> (phase.engine.get());
    const auto settings = folder.getChildFile ("corrupt-settings.xml");
    settings.replaceWithText ("<broken>", false, false, nullptr);
    makePhaseMain (phase, "corrupt-settings", settings, std::move (host));
    auto& main = *phase.main;
    log.require ("Corrupt settings startup settles", settle (main));
    main.saveSettings (juce::Time::getMillisecondCounterHiRes(), false, nullptr);
    log.record ("Corrupt settings kept intact; audio stopped/muted with controls usable",
                settings.loadFileAsString() == "<broken>" && phase.host->openCount.load() == 0 && isHeld (*phase.engine)
                    && isEnabled (control (main, "settings")));
}

void StartupSuite::invalidRelativePath()
{
    Phase phase;
    phase.engine = makePhaseEngine ("invalid-path");
    auto host = std::make_unique<StartupHost> (phase.engine.get());
    const auto settings = folder.getChildFile ("invalid-path.xml");
    log.require ("Write settings for invalid relative project path", writeSettingsFixture (settings, base, {}));
    if (auto root = parseSettings (settings))
    {
        root->setAttribute ("lastProject", "relative.rvlp");
        root->writeTo (settings);
    }
    const auto text = settings.loadFileAsString();

    makePhaseMain (phase, "invalid-path", settings, std::move (host));
    auto& main = *phase.main;
    log.require ("Invalid startup project path settles", settle (main));
    main.saveSettings (juce::Time::getMillisecondCounterHiRes(), false, nullptr);
    log.record ("Invalid relative project path cannot trigger partial startup or settings rewrite",
                phase.host->openCount.load() == 0 && isHeld (*phase.engine) && settings.loadFileAsString() == text
                    && isEnabled (control (main, "settings")));
}

void StartupSuite::designPreviewLayout()
{
    MainComponent preview (nullptr, true, {}, false, phaseLocations ("design-preview"));
    auto* mic = micMute (preview);
    log.record ("Legacy/design-preview main layout also has no Start or Check Mic button",
                findsNone (&preview, { "Start audio", "Start", "Check Mic" }) && mic != nullptr && mic->isVisible());
}
} // namespace

int runStartupSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (startupPolicy(), tokens, [&tokens] (selftest::SuiteRun& run)
                               {
                                   StartupSuite suite (run, tokens);
                                   run.runPhases ([&suite]
                                                  {
                                                      suite.runPhases();
                                                  });
                                   return suite.finish();
                               });
}
} // namespace rvl
