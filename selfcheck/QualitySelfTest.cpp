#include "selfcheck/QualitySelfTest.h"

#include "dsp/GainWord.h"
#include "dsp/PeakMeter.h"
#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/SuiteFrame.h"
#include "storage/ProjectDocument.h"
#include "storage/ProjectLegacyFile.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainProjectState.h"
#include "ui/rack/EditorWindow.h"
#include "ui/rack/PluginBrowser.h"
#include "ui/rack/VstRackPanel.h"
#include "ui/rack/VstRackWindow.h"
#include "ui/vocalfx/VocalFxPanel.h"
#include "ui/vocalfx/VocalFxWindow.h"
#include "ui/vocalfx/VoiceEffectsView.h"

#include <cmath>

/*  Implementation notes
    Everything runs on the message thread and no device is ever attached: the engine keeps
    its synthetic microphone, stopped and held, and a phase that measures calls the stage it
    measures itself. The main component's timer is left running except in the meter-only
    mode; its ticks reach it only through the messages the hand pump dispatches, which
    never runs the framework's due timers itself. */

namespace rvl
{
namespace
{
const juce::String meterScope = "UI: L/R sample peak and hold/clip; diagnostics: 20 ms RMS; not LUFS or true peak";

const selftest::SuitePolicy& qualityPolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--quality-selftest";
        p.options = { { "--plugin", true }, { "--library-cache", true }, { "--quality-meter-only", false }, { "--quality-mic-only", false } };
        p.resultFile = "quality-results.json";
        p.pump = { 100, 1, false };
        p.failedCheckExitCode = 1;
        p.failedWriteExitCode = 2;
        return p;
    }();
    return policy;
}

bool within (double value, double target, double tolerance) { return std::abs (value - target) < tolerance; }

constexpr std::uint64_t enableBit = std::uint64_t { 1 } << 63;

/** The fixture window: the main component shown as its non-owned content. */
class FixtureWindow : public juce::DocumentWindow
{
public:
    explicit FixtureWindow (MainComponent& main)
        : juce::DocumentWindow ("Offline quality fixture", lightPalette().window, 0, true)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&main, true);
        setVisible (true);
    }

    void closeButtonPressed() override { }
};

class QualityRun
{
public:
    QualityRun (selftest::SuiteRun& suiteRun, const juce::StringArray& arguments)
        : suite (suiteRun)
        , log (suiteRun.getLog())
        , folder (suiteRun.getReportFolder())
        , tokens (arguments)
        , meterOnly (arguments.contains ("--quality-meter-only"))
        , micOnly (arguments.contains ("--quality-mic-only"))
    {
    }

    int run();

private:
    // Reading the engine and the window --------------------------------------------------
    bool held() const { return isStatusHeld (engine->getStatus()); }
    bool running() const { return ! engine->isStopped(); }
    bool faulted() const { return (engine->getStatus() & statusFault) != 0; }
    VocalControls& vocal() const { return engine->getVocalProcessor().controls; }
    VoiceFxParameters published() const
    {
        VoiceFxParameters words;
        readPublishedVoiceFx (vocal().published, words);
        return words;
    }
    bool sameStudioEq (const VoiceFxParameters& a, const VoiceFxParameters& b) const
    {
        return std::equal (a.words.begin(), a.words.begin() + 4, b.words.begin());
    }
    juce::File child (const juce::String& name) const { return folder.getChildFile (name); }
    VocalFxPanel* voicePanel() const
    {
        auto* view = voiceView();
        return view != nullptr ? &view->getPanel() : nullptr;
    }
    VstRackPanel* voiceRack() const
    {
        auto* panel = voicePanel();
        return panel != nullptr ? panel->getRack() : nullptr;
    }
    PluginBrowser* browserOf (VstRackPanel* rack) const
    {
        auto* browserWindow = rack != nullptr ? rack->getBrowserWindow() : nullptr;
        return browserWindow != nullptr ? browserWindow->getBrowser() : nullptr;
    }
    std::uint64_t scanCount() const { return library != nullptr ? library->getIndexingRunCount() : 0; }
    ChainSnapshot chain (int index) const
    {
        ChainSnapshot snapshot;
        engine->getVstHost().getChainSnapshot (index, snapshot);
        return snapshot;
    }
    /** Every parameter named "Gain" of the first Vocal effect to its top. */
    void setFixtureGain()
    {
        engine->getVstHost().callWithEffect (0, 0, [] (juce::AudioPluginInstance& instance)
                                             {
                                                 for (auto* parameter : instance.getParameters())
                                                     if (parameter->getName (64) == "Gain")
                                                         parameter->setValueNotifyingHost (1.0f);
                                             });
    }
    /** The normalised value of the first Vocal effect's first parameter; -1 without one. */
    float readFirstParameter()
    {
        float value = -1.0f;
        engine->getVstHost().callWithEffect (0, 0, [&value] (juce::AudioPluginInstance& instance)
                                             {
                                                 if (! instance.getParameters().isEmpty())
                                                     value = instance.getParameters().getUnchecked (0)->getValue();
                                             });
        return value;
    }
    VocalSettings settingsWords() const { return decodeVocalSettings (vocal().vocalSettings.load()); }
    /** The rack's row as a screen reader reads it: the effect's name and its state. */
    static juce::String rackRowTitle (VstRackPanel& rack, int row)
    {
        std::unique_ptr<juce::Component> component (rack.refreshComponentForRow (row, false, nullptr));
        return component != nullptr ? component->getTitle() : juce::String();
    }
    void renderVoice (bool muted)
    {
        auto& host = engine->getVstHost();
        engine->getVocalProcessor().process (micBlock.data(), gainBlock.data(), 256, muted, monitorOut.data(), streamOut.data(),
                                             VstHost::renderVocalChainCallback, &host, nullptr);
    }
    static void click (juce::Button& button)
    {
        if (button.onClick != nullptr)
            button.onClick();
    }
    std::unique_ptr<juce::XmlElement> readSettingsFile() const { return juce::parseXML (child ("isolated-settings.xml")); }
    /** The configuration worker looks for devices on its own thread (it finds none here);
        settings are saved only once it has settled. */
    void settleConfiguration()
    {
        selftest::SettleOptions settle;
        settle.limitMs = 5000.0;
        selftest::settleMainComponent (*main, settle, qualityPolicy().pump);
    }
    /** The save a close makes: written at once, where an ordinary save waits out its debounce. */
    void saveSettingsNow()
    {
        settleConfiguration();
        main->saveSettings (juce::Time::getMillisecondCounterHiRes(), true, nullptr);
    }
    /** Ticks until no project waits to be applied, at most 100 times. */
    bool waitForProjectRestore()
    {
        for (int i = 0; i < 100; ++i)
        {
            tick();
            if (main->getProjectState().pendingProject == nullptr)
                return true;
            juce::Thread::sleep (5);
        }
        return false;
    }
    bool writeSnapshot (juce::Component& component, const juce::String& name)
    {
        return selftest::writeComponentSnapshot (component, child (name), 1.0f);
    }
    MainComponent::Controls& controls() const { return main->getControls(); }
    VoiceEffectsView* voiceView() const { return main->getVoiceEffectsView(); }
    void pump (double ms) { suite.pump (ms); }
    void tick() { main->timerCallback(); }

    // Phases -------------------------------------------------------------------------------
    void mixerPhase();
    void meterReadoutChecks();
    void mixerLayoutPass (bool dark, int width, int height);
    void customPanelChecks();
    void protectionChecks();
    void legacyProjectChecks();
    bool writeLibraryFixture();
    bool voiceEffectsEntry();
    void vocalPluginBlockStart();
    void liveControlChecks();
    void processingChecks();
    void rackStateChecks();
    void compactLayoutChecks();
    void compactLayoutPass (bool dark, int width, int height);
    void streamEffectsChecks();
    void presetStateChecks();
    void microphoneOnly();
    void liveContextCheck();
    void stopAndFaultChecks();
    int finish();

    selftest::SuiteRun& suite;
    selftest::CheckLog& log;
    juce::File folder;
    juce::StringArray tokens;
    const bool meterOnly, micOnly;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<FixtureWindow> window;
    ProjectDocument captured, customWords, readBack; // C, K and R
    std::shared_ptr<VstLibrary> library;
    ProjectDocument unified; // U
    std::vector<float> micBlock, gainBlock, monitorOut, streamOut;
    std::uint64_t scansBefore = 0; // S0
    bool surfaceOpened = false; // the voice surface opened from the header; a project open drops it
};

// Mixer, meters and diagnostics ------------------------------------------------------------

void QualityRun::mixerPhase()
{
    auto& c = controls();
    auto& level = engine->getStreamMixer().getLevelControl (1);
    level.setMuted (true);
    auto& musicInStream = c.faders[3];
    musicInStream.setValue (musicInStream.getValueFromText ("-40.2 dB"), juce::sendNotificationSync);
    const auto set = level.load();
    log.record ("Precise dB entry controls actual gain without unmuting",
                std::abs (set.level - std::pow (10.0f, -2.01f)) < 0.00006f && set.muted);

    log.record ("Gain faders use finer steps and useful travel",
                musicInStream.getInterval() == 0.01 && within (musicInStream.valueToProportionOfLength (25.0), 0.5, 0.001));
    log.record ("Mic dB range retained", c.faders[0].getMinimum() == -24.0 && c.faders[0].getMaximum() == 12.0);
    log.record ("Stopped UI does not show a live microphone", ! running() && held() && c.meters[0].isVisible());

    auto& rms = engine->getRmsMeter (AudioEngine::streamMeter);
    rms.prepare (48000.0);
    for (int i = 0; i < 960; ++i)
        rms.addFrame (0.5f, 0.5f, false);
    rms.addFrame (0.0f, 0.0f, true);
    const auto first = engine->getPerformanceReport();
    const auto second = engine->getPerformanceReport();
    const bool rmsSeen = within ((double)first["levels"]["stream"]["rms"], 0.5, 0.000001);
    const bool clipSeen = second["levels"]["stream"]["clip"].isBool() && (bool)second["levels"]["stream"]["clip"];
    const bool clipKept = rms.takeReading().clip;
    log.record ("Diagnostics expose actual RMS without consuming meter events", rmsSeen && clipSeen && clipKept);

    // The report's texts say more than the one word each field is known by.
    const auto third = engine->getPerformanceReport();
    const auto has = [&third] (const char* key)
    {
        return third.hasProperty (key);
    };
    const auto text = [&third] (const char* key, const char* word)
    {
        return third[key].isString() && third[key].toString().contains (word);
    };
    const auto isFalse = [&third] (const char* key)
    {
        return third[key].isBool() && ! (bool)third[key];
    };
    const auto number = [&third, &has] (const char* key, juce::int64 value)
    {
        return has (key) && (third[key].isInt() || third[key].isInt64() || third[key].isDouble()) && (juce::int64)third[key] == value;
    };
    const auto protection = third["headphoneProtection"];
    log.record ("Diagnostics distinguish histogram bounds, reported delay, file filtering and physical latency",
                number ("durationHistogramLimitUs", 18432) && text ("timingQuantiles", "histogram")
                    && isFalse ("pluginLatencyCompensation") && isFalse ("physicalLatencyVerified")
                    && number ("vocalVstLatencySamples", 0) && text ("bgmResampler", "sinc96")
                    && text ("soundPadResampler", "sinc64") && third["soundSampleBudgetBytes"].isInt64()
                    && (juce::int64)third["soundSampleBudgetBytes"] == 18874368 && protection.hasProperty ("algorithmicDelaySamples")
                    && (int)protection["algorithmicDelaySamples"] == 0 && number ("captureNominalPrefillMs", 32)
                    && text ("latencySemantics", "driver-reported"));

    meterReadoutChecks();

    for (const bool dark : { true, false })
        for (const auto& size : { std::pair { 1280, 800 }, std::pair { 844, 740 } })
            mixerLayoutPass (dark, size.first, size.second);
}

void QualityRun::meterReadoutChecks()
{
    // The one-line meter, as the voice view shows one: its overload mark follows the clip,
    // where a bar meter's stays until clicked.
    auto meter = std::make_unique<FaderMeterView> (true);
    meter->setName ("Synthetic");
    meter->setSize (260, 30);
    meter->addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
    meter->setVisible (true);
    PeakMeter record (false);

    record.addFrame (0.5f, 0.125f);
    record.publish();
    meter->setLevels (record, true, true, 1.0);
    const auto measured = meter->getTooltip();
    log.record ("Meter readout reports measured L/R peak separately from diagnostics RMS",
                measured.contains ("L -6.0 / R -18.1 dBFS") && measured.contains ("Not RMS"));

    record.addFrame (0.1f, 1.25f);
    record.publish();
    meter->setLevels (record, true, true, 2.0);
    log.record ("Actual clip flag produces clear readout", meter->getTooltip().contains ("full scale / overload"));

    meter->setLevels (record, false, true, 3.0);
    const auto stopped = meter->getTooltip();
    log.record ("Stop clears clip and peak presentation", stopped.contains ("L -inf / R -inf") && ! stopped.contains ("overload"));
}

void QualityRun::mixerLayoutPass (bool dark, int width, int height)
{
    main->setDarkTheme (dark);
    main->setSize (width, height);
    tick();

    auto& c = controls();
    const auto& layout = main->getLiveLayout();
    const juce::Rectangle<int> strips[3] = { layout.micColumn, layout.appColumn, layout.streamColumn };
    constexpr int stripOf[6] = { 0, 0, 1, 2, 2, 2 };
    bool all = true;
    for (size_t i = 0; i < 6; ++i)
    {
        auto& fader = c.faders[i];
        const auto track = main->getLookAndFeel().getSliderLayout (fader).sliderBounds;
        const auto meter = c.meters[i].getBounds();
        all = all && strips[stripOf[i]].contains (meter) && meter.getY() == fader.getY() + track.getY()
              && meter.getHeight() == track.getHeight() && meter.getHeight() >= 152;
    }
    log.record ("All six meters follow compact source tracks within their channel strips", all);

    const auto file = folder.getChildFile ("mixer-after-" + juce::String (width) + (dark ? "-dark.png" : "-light.png"));
    log.record ("Snapshot of actual revised mixer", selftest::writeComponentSnapshot (*main, file, 1.0f));
}

// Custom EQ, compressor, headphone protection and legacy project words ------------------------

void QualityRun::customPanelChecks()
{
    // Without a library of its own the panel's rack makes one; the main window's is made
    // only once its cache fixture is in place.
    auto panel = std::make_unique<VocalFxPanel> (*engine, true, false, nullptr, 0);
    panel->setSize (900, 640);
    auto& p = *panel;

    p.detailButtons[2].triggerClick();
    pump (60);
    log.record ("EQ name opens Simple Tone by default", p.getSelectedStage() == 2 && ! p.isCustomMode() && p.getDetailRows() == 1);

    p.toneModeChooser.setSelectedId (3, juce::sendNotificationSync);
    pump (60);
    log.record ("Customize exposes actual Frequency Q Gain",
                p.isCustomMode() && p.getDetailRows() == 3 && within (p.detailSliders[0].valueToProportionOfLength (1000.0), 0.5, 0.001)
                    && p.customEqBandChooser.isVisible() && (published().words[0] & enableBit) != 0);

    p.customEqBandChooser.setSelectedId (2, juce::sendNotificationSync);
    p.detailSliders[0].setValue (1420.0, juce::sendNotificationSync);
    p.detailSliders[1].setValue (1.25, juce::sendNotificationSync);
    p.detailSliders[2].setValue (5.3, juce::sendNotificationSync);
    const auto band = decodeEqBandWord (published().words[1]);
    log.record ("EQ UI changes the DSP parameter bank", band.frequencyHz == 1420.0 && band.q == 1.25 && within (band.gainDb, 5.3, 1.0e-9));

    p.toneModeChooser.setSelectedId (1, juce::sendNotificationSync);
    p.toneModeChooser.setSelectedId (3, juce::sendNotificationSync);
    log.record ("Mode switch preserves saved custom controls", within (decodeEqBandWord (published().words[1]).gainDb, 5.3, 1.0e-9));
    log.record ("Actual custom EQ screenshot", writeSnapshot (p, "vocal-custom-eq-dark.png"));

    p.detailButtons[3].triggerClick();
    pump (60);
    p.compressorModeButton.triggerClick();
    pump (60);
    log.record ("Compressor details expose four actual parameters",
                p.isCustomMode() && p.getDetailRows() == 4 && p.getDetailCaption (0) == "Threshold" && p.getDetailCaption (3) == "Release");

    const double targets[4] = { -21.3, 4.2, 12.0, 234.0 };
    for (size_t i = 0; i < 4; ++i)
        p.detailSliders[i].setValue (targets[i], juce::sendNotificationSync);
    const auto comp = decodeStudioCompressorWord (published().words[4]);
    log.record ("Compressor UI targets actual DSP",
                comp.thresholdDb == -21.3 && comp.ratio == 4.2 && comp.attackMs == 12.0 && comp.releaseMs == 234.0);

    p.setDarkTheme (false);
    log.record ("Actual custom compressor light screenshot", writeSnapshot (p, "vocal-custom-compressor-light.png"));
}

void QualityRun::protectionChecks()
{
    const auto before = main->buildStateFingerprint();
    auto panel = std::make_unique<VocalFxPanel> (*engine, true, true, nullptr, 0);
    panel->setSize (900, 640);
    panel->protectionButton.triggerClick();
    pump (60);
    panel->timerCallback();
    log.record ("Optional headphone protection is reachable and changes no project gains",
                engine->getHeadphoneProtection().isEnabled() && main->buildStateFingerprint() == before
                    && panel->getLocalBounds().contains (panel->protectionButton.getBounds()));

    saveSettingsNow();
    auto settings = readSettingsFile();
    log.record ("Headphone mode persists as app preference", settings != nullptr && settings->getBoolAttribute ("monitorProtection", false));
    if (settings != nullptr)
    {
        settings->removeAttribute ("monitorProtection");
        settings->writeTo (child ("isolated-settings.xml"));
        main->loadSettings();
        settleConfiguration();
        log.record ("Old settings default to Legacy headphone behavior", ! engine->getHeadphoneProtection().isEnabled());
    }

    const auto beforeMedia = main->buildStateFingerprint();
    const bool prepared = engine->getMediaEngine().prepareToPlay (48000.0);
    log.record ("Device/cache preparation does not dirty project", prepared && main->buildStateFingerprint() == beforeMedia);
    engine->getMediaEngine().haltTransport();
}

void QualityRun::legacyProjectChecks()
{
    const auto capture = main->captureProjectDocument (captured);
    log.record ("Capture actual project including custom modes", capture.wasOk() && captured.hasCustomVoiceFx());

    customWords = captured;
    captured.voiceFx = makeDefaultVoiceFx();
    const auto legacy = child ("legacy.rvlp"), custom = child ("custom.rvlp"), invalid = child ("invalid-custom.rvlp");
    const bool savedV1 = saveLegacyProject (legacy, captured, false).wasOk();
    const auto v1 = juce::parseXML (legacy);
    readBack = {};
    log.record ("Legacy format still writes and reads v1 with custom modes off",
                savedV1 && v1 != nullptr && v1->getIntAttribute ("version", 0) == 1
                    && loadLegacyProjectFile (legacy, readBack).wasOk() && ! readBack.hasCustomVoiceFx());

    const auto v1Text = legacy.loadFileAsString();
    log.record ("Save refuses implicit v1 upgrade and preserves bytes",
                saveLegacyProject (legacy, customWords, false).failed() && legacy.loadFileAsString() == v1Text);

    const bool savedV2 = saveLegacyProject (custom, customWords, true).wasOk();
    const auto v2 = juce::parseXML (custom);
    readBack = {};
    log.record ("Save As writes explicit v2 and round trips every custom word",
                savedV2 && v2 != nullptr && v2->getIntAttribute ("version", 0) == 2 && loadLegacyProjectFile (custom, readBack).wasOk()
                    && sameStudioEq (readBack.voiceFx, customWords.voiceFx) && readBack.voiceFx.words[4] == customWords.voiceFx.words[4]);

    bool invalidRefused = false;
    if (v2 != nullptr)
    {
        if (auto* voice = v2->getChildByName ("Voice"))
            voice->setAttribute ("studioEq2", "1000000000000000");
        const bool written = invalid.replaceWithText (v2->toString(), false, false, "\r\n");
        ProjectDocument refused;
        invalidRefused = written && loadLegacyProjectFile (invalid, refused).failed();
    }
    log.record ("Invalid v2 packed state rejected", invalidRefused);

    main->markStateSaved();
    main->openProjectFile (custom);
    const bool restored = waitForProjectRestore();
    log.record ("Project restore applies custom bank while stopped and muted",
                restored && sameStudioEq (published(), customWords.voiceFx) && held() && ! running());

    main->markStateSaved();
    main->openProjectFile (legacy);
    const bool reopened = waitForProjectRestore();
    const auto now = published();
    log.record ("Opening v1 returns to exact legacy modes",
                reopened && (now.words[0] & enableBit) == 0 && (now.words[4] & enableBit) == 0);

    publishVoiceFx (vocal().published, customWords.voiceFx);
    saveSettingsNow();
    const auto settings = readSettingsFile();
    const auto hexWord = [&settings] (const char* name)
    {
        return (std::uint64_t)settings->getStringAttribute (name).getHexValue64();
    };
    log.record ("Private settings persist all five custom words",
                settings != nullptr && hexWord ("studioCompressor") == customWords.voiceFx.words[4]
                    && hexWord ("studioEq1") == customWords.voiceFx.words[1]);
}

// Plug-in library fixture, embedded Voice Effects and mode guards ----------------------------

bool QualityRun::writeLibraryFixture()
{
    const auto plugin = selftest::absolutePathArgument (tokens, "--plugin");
    const auto cachePath = selftest::absolutePathArgument (tokens, "--library-cache");
    const juce::File cache = cachePath.isNotEmpty() ? juce::File (cachePath) : juce::File();
    std::unique_ptr<juce::XmlElement> root;
    if (cache.existsAsFile() && cache.getSize() <= 65535)
        root = juce::parseXML (cache);
    juce::XmlElement fixture ("PluginLibrary");
    fixture.setAttribute ("version", 2);
    if (root != nullptr && plugin.isNotEmpty())
        for (auto* entry : root->getChildIterator())
            if (auto* description = entry->getChildByName ("PLUGIN");
                description != nullptr && description->getStringAttribute ("file") == plugin
                && description->getStringAttribute ("name") == "Ravelinthorpe Test Effect")
                fixture.addChildElement (new juce::XmlElement (*entry));
    if (fixture.getNumChildElements() != 1)
        return false;
    const auto vst = child ("quality-vst");
    return vst.createDirectory().wasOk() && fixture.writeTo (vst.getChildFile ("scan-cache.xml"));
}

bool QualityRun::voiceEffectsEntry()
{
    auto& c = controls();
    log.record ("Verified local indexed metadata available without scanning", writeLibraryFixture());
    library = main->getVstLibrary();
    log.record ("One voice entry and separate Stream Effects entry",
                c.voiceEffects.getButtonText() == "Voice Effects" && c.streamEffects.getButtonText() == "Stream Effects"
                    && c.protection.getButtonText() == "Protection");

    c.voiceEffects.triggerClick();
    pump (50);
    auto* view = voiceView();
    log.record ("Voice Effects is embedded in the main window",
                view != nullptr && view->getParentComponent() == main.get() && view->isVisible());
    if (view == nullptr)
        return false;
    surfaceOpened = true;

    // The mixer viewport sits inside the page viewport, which the voice page hides.
    log.record ("Covered mixer controls cannot take keyboard focus", ! c.mixerViewport.isShowing() && view->isVisible() && c.save.isVisible());
    auto* rack = voiceRack();
    const auto* editBuiltIn = rack != nullptr ? rack->findBuiltInButton ("Edit built-in") : nullptr;
    log.record ("Embedded inserts expose only the Vocal chain",
                rack != nullptr && rack->getShownChain() == 0 && ! rack->getVocalButton().isVisible()
                    && ! rack->getStreamButton().isVisible() && (editBuiltIn == nullptr || ! editBuiltIn->isVisible()));

    scansBefore = scanCount();
    if (auto* add = rack != nullptr ? rack->findActionButton ("Add Effect") : nullptr)
        add->triggerClick();
    pump (60);
    auto* browser = browserOf (rack);
    log.record ("Add Effect opens indexed library from Voice Effects", browser != nullptr && scanCount() == scansBefore);
    if (browser != nullptr)
    {
        browser->getSearchBox().setText ("Ravelinthorpe", true);
        pump (50);
        log.record ("Indexed search finds the local plugin without rescanning",
                    browser->getResults().size() == 1 && browser->getAddButton().isEnabled() && scanCount() == scansBefore);
        browser->getSearchBox().keyPressed (juce::KeyPress (juce::KeyPress::returnKey));
        pump (50);
    }
    const auto voice = chain (0), stream = chain (1);
    const bool added = voice.effects.size() == 1 && voice.effects[0].loaded && stream.effects.empty();
    log.record ("Enter adds indexed plugin to Vocal only", added);
    if (rack != nullptr)
        rack->hidePluginBrowser();
    return added;
}

void QualityRun::vocalPluginBlockStart()
{
    auto& c = controls();
    auto& panel = *voicePanel();
    auto* rack = voiceRack();

    setFixtureGain();
    panel.presetChooser.setSelectedId (4, juce::sendNotificationSync);
    pump (40);
    const float gain = readFirstParameter();
    log.record ("Built-in preset changes actual bank, preserves VST state and mute",
                settingsWords().voicePreset == 3 && gain == 1.0f && chain (0).effects.size() == 1 && ! chain (0).effects[0].bypassed
                    && held());

    panel.detailButtons[2].triggerClick();
    pump (40);
    panel.toneModeChooser.setSelectedId (3, juce::sendNotificationSync);
    pump (40);
    panel.detailSliders[2].setValue (3.5, juce::sendNotificationSync);
    log.record ("EQ expands in the same voice surface and edits actual DSP",
                panel.getSelectedStage() == 2 && panel.isCustomMode() && decodeEqBandWord (published().words[1]).gainDb == 3.5);

    const auto presented = [&]
    {
        return vocal().isEditedFromPreset() && panel.presetChooser.getText().contains ("Edited")
               && c.presetChooser.getText().contains ("Edited") && panel.processingModesLabel.getText().contains ("EQ: Custom")
               && ! panel.simpleSliders[0].isEnabled() && ! c.simpleSliders[0].isEnabled();
    };
    for (int i = 0; i < 100 && ! presented(); ++i)
    {
        panel.timerCallback();
        main->refreshPresetMenu();
        pump (5);
    }
    const bool shown = presented();
    log.record ("Custom EQ mode and Edited label reflect the existing bank", shown);
    if (! shown)
        log.record ("Custom EQ presentation: voice=" + panel.presetChooser.getText() + " mixer=" + c.presetChooser.getText()
                        + " mode=" + panel.processingModesLabel.getText() + " voiceMacroEnabled="
                        + (panel.simpleSliders[0].isEnabled() ? "1" : "0") + " mixerMacroEnabled="
                        + (c.simpleSliders[0].isEnabled() ? "1" : "0"),
                    false);

    const auto before = published();
    const auto detail = vocal().vocalDetailSettings.load();
    c.simpleSliders[0].setValue (61.0, juce::sendNotificationSync);
    panel.simpleSliders[0].setValue (62.0, juce::sendNotificationSync);
    log.record ("Disabled Tone cannot silently leave Custom mode",
                sameStudioEq (published(), before) && vocal().vocalDetailSettings.load() == detail);

    panel.collapseDetail();
    panel.timerCallback();
    log.record ("Custom Tone requires explicit visible mode switch", panel.useToneModeButton.isVisible());

    panel.useToneModeButton.triggerClick();
    pump (40);
    log.record ("Explicit Tone switch changes mode while retaining custom values",
                (published().words[0] & enableBit) == 0 && decodeEqBandWord (published().words[1]).gainDb == 3.5
                    && panel.simpleSliders[0].isEnabled());

    publishVoiceFx (vocal().published, before);
    panel.selectStage (2);
    vocal().published.words[4].fetch_or (enableBit);
    vocal().published.version.fetch_add (1);
    panel.collapseDetail();
    panel.timerCallback();
    main->refreshPresetMenu();
    const auto customCompressor = published().words[4];
    log.record ("Custom compressor guards both Mixer and Voice Dynamics",
                ! panel.simpleSliders[1].isEnabled() && ! c.simpleSliders[1].isEnabled() && panel.useDynamicsModeButton.isVisible());

    panel.useDynamicsModeButton.triggerClick();
    pump (40);
    const auto after = published().words[4];
    log.record ("Explicit Dynamics switch keeps saved custom compressor bank",
                (after & enableBit) == 0 && (after & ~enableBit) == (customCompressor & ~enableBit));

    auto* add = rack != nullptr ? rack->findActionButton ("Add Effect") : nullptr;
    if (add != nullptr)
        add->triggerClick();
    pump (40);
    auto* first = browserOf (rack);
    if (first != nullptr)
    {
        first->getSearchBox().setText ("Ravelinthorpe", true);
        first->getFilter().setSelectedId (1, juce::sendNotificationSync);
        first->getSort().setSelectedId (2, juce::sendNotificationSync);
        first->getSearchBox().keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
    }
    pump (30);
    if (add != nullptr)
        add->triggerClick();
    pump (30);
    auto* second = browserOf (rack);
    log.record ("Library reopen preserves search filter sort without scanning",
                first != nullptr && second == first && second->getSearchBox().getText() == "Ravelinthorpe"
                    && second->getSort().getSelectedId() == 2 && scanCount() == scansBefore);
    if (rack != nullptr)
        rack->hidePluginBrowser();
}

// Live controls, returns and Vocal plug-in processing ---------------------------------------

void QualityRun::liveControlChecks()
{
    auto& c = controls();
    auto& view = *voiceView();
    auto& panel = view.getPanel();
    auto& phones = engine->getMicrophone().getLevelControl().getWord();
    auto& voiceInStream = engine->getStreamMixer().getLevelControl (StreamMixer::streamVoiceLevel).getWord();
    auto& master = engine->getStreamMixer().getLevelControl (StreamMixer::masterLevel).getWord();
    const std::uint64_t saved[3] = { phones.load(), voiceInStream.load(), master.load() };
    phones.fetch_or (std::uint64_t { 1 } << 32);
    view.getFader (VoiceEffectsView::voiceInHeadphones).setValue (23.0, juce::sendNotificationSync);
    view.getFader (VoiceEffectsView::voiceInStream).setValue (64.0, juce::sendNotificationSync);
    view.getFader (VoiceEffectsView::streamMaster).setValue (79.0, juce::sendNotificationSync);
    main->refreshMonitorControls();
    log.record ("Fixed live faders share Mixer parameters and never unmute",
                isGainMuted (phones.load()) && within (c.faders[1].getValue(), 23.0, 0.01) && within (c.faders[4].getValue(), 64.0, 0.01)
                    && within (c.faders[5].getValue(), 79.0, 0.01));

    GainWord* words[3] = { &phones, &voiceInStream, &master };
    for (size_t i = 0; i < 3; ++i)
    {
        storeGain (*words[i], gainOf (saved[i]));
        setGainMuted (*words[i], isGainMuted (saved[i]));
    }
    liveContextCheck();

    engine->getStreamMixer().setListenToStream (true);
    view.timerCallback();
    log.record ("Preview label identifies Stream returns", view.getListeningPathLabel().getText().contains ("Listening: Stream Mix"));
    engine->getStreamMixer().setListenToStream (false);

    panel.matchStreamButton.triggerClick();
    pump (30);
    vocal().setReverbSendsLinked (true);
    panel.simpleSliders[2].setValue (22.0, juce::sendNotificationSync);
    log.record ("Linked Stream reverb updates both real returns", settingsWords().reverbSendA == 22 && settingsWords().reverbSendB == 22);

    panel.simpleSliders[4].setValue (13.0, juce::sendNotificationSync);
    panel.simpleSliders[2].setValue (19.0, juce::sendNotificationSync);
    const auto unlinked = settingsWords();
    log.record ("Headphone reverb unlinks without changing Stream return",
                ! unlinked.reverbSendsLinked && unlinked.reverbSendB == 13 && unlinked.reverbSendA == 19);

    panel.selectStage (5);
    log.record ("Reverb detail has no duplicate level controls",
                panel.getDetailRows() == 0 && panel.simpleSliders[4].isVisible() && panel.simpleSliders[2].isVisible());
    panel.selectStage (6);
    log.record ("Delay details expose only shared timing feedback and LoFi",
                panel.getDetailRows() == 3 && panel.getDetailCaption (0) == "Delay time" && panel.getDetailCaption (1) == "Feedback"
                    && panel.simpleSliders[3].isVisible());
}

void QualityRun::processingChecks()
{
    auto& panel = *voicePanel();
    auto& host = engine->getVstHost();
    host.prepareToPlay (48000.0, 256);
    host.setVoiceHold (false);
    micBlock.assign (256, 0.1f);
    gainBlock.assign (256, 1.0f);
    monitorOut.assign (512, 0.0f);
    streamOut.assign (512, 0.0f);
    engine->getVocalProcessor().prepare (48000.0);
    panel.effectsSwitch.triggerClick();
    pump (40);
    panel.timerCallback();
    for (int i = 0; i < 16; ++i)
        renderVoice (false);
    const auto voice = chain (0);
    log.record ("Built-in bypass keeps Vocal plugin processing actual PCM",
                ! settingsWords().effectsOn && ! voice.effects.empty() && ! voice.effects[0].bypassed
                    && within (streamOut[2 * 255], 0.2, 0.00001));
    log.record ("Global bypass shows selected stages as bypassed and leaves mic muted",
                panel.enableButtons[2].getButtonText() == "Bypassed" && held());
}

void QualityRun::rackStateChecks()
{
    auto& panel = *voicePanel();
    auto& rack = *voiceRack();
    const auto press = [this, &rack] (const char* name)
    {
        if (auto* button = rack.findActionButton (name))
            button->triggerClick();
        pump (40);
    };

    rack.getList().selectRow (0, false, true);
    press ("Bypass");
    press ("Bypass");
    const float gain = readFirstParameter();
    log.record ("Plugin bypass round trip preserves parameter state and built-in bypass",
                gain == 1.0f && ! chain (0).effects.empty() && ! chain (0).effects[0].bypassed && ! settingsWords().effectsOn);

    rack.openSelectedEditor();
    log.record ("Native plugin editor opens from embedded rack",
                rack.getEditorWindowCount() == 1 && rack.getEditorWindow (0) != nullptr && rack.getEditorWindow (0)->isVisible());
    rack.closeEditorWindows();
    log.record ("Plugin editor is destroyed on close", rack.getEditorWindowCount() == 0);

    panel.effectsSwitch.triggerClick();
    pump (40);
    if (const auto found = library->search ("Ravelinthorpe", "All", false); ! found.empty())
        rack.addChosenEntry (found.front());
    rack.getList().selectRow (1, false, true);
    const auto before = chain (0);
    const auto last = before.effects.empty() ? std::uint64_t { 0 } : before.effects.back().nodeSerial;
    press ("Move Up");
    const auto moved = chain (0);
    log.record ("Reorder changes only the Vocal insert order",
                before.effects.size() == 2 && ! moved.effects.empty() && moved.effects[0].nodeSerial == last && chain (1).effects.empty());

    press ("Remove");
    log.record ("Remove retains the other plugin and built-in settings",
                chain (0).effects.size() == 1 && (published().words[0] & enableBit) != 0);

    renderVoice (true);
    log.record ("Muted microphone remains silent with built-in and VST active",
                streamOut[2 * 255] == 0.0f && monitorOut[2 * 255] == 0.0f && held());

    engine->getVstHost().setVoiceHold (true);
    main->markStateSaved();
    panel.simpleSliders[4].setValue (17.0, juce::sendNotificationSync);
    pump (30);
    panel.timerCallback();
    log.record ("Headphone reverb edits actual independent return and dirties project",
                settingsWords().reverbSendB == 17 && ! settingsWords().reverbSendsLinked && main->hasUnsavedChanges());

    unified = {};
    const auto savedUnified = main->captureProjectDocument (unified);
    log.record ("Unified voice project saves built-in bank and plugin state",
                savedUnified.wasOk() && saveLegacyProject (child ("unified-voice.rvlp"), unified, true).wasOk());

    const auto kept = rack.getSnapshot();
    ChainSnapshot rows;
    if (kept.has_value())
        rows.token = kept->token;
    rows.token.chain = rack.getShownChain();
    EffectSnapshot unavailable, missing;
    unavailable.name = missing.name = "Ravelinthorpe Test Effect";
    unavailable.nodeSerial = 1;
    missing.nodeSerial = 2;
    unavailable.file = selftest::absolutePathArgument (tokens, "--plugin");
    unavailable.statusText = "Unsupported layout";
    missing.file = child ("not-installed.vst3").getFullPathName();
    rows.effects = { unavailable, missing };
    rack.replaceSnapshot (rows);
    log.record ("Missing and existing-but-unavailable are different states",
                rackRowTitle (rack, 0).endsWith (" Unavailable") && rackRowTitle (rack, 1).endsWith (" Missing"));
    rack.replaceSnapshot (kept);

    auto& nodes = engine->getVstHost().getChainNodes (0);
    if (! nodes.empty())
        nodes.front()->faulted.exchange (true);
    rack.refreshChain();
    const auto* retry = rack.findActionButton ("Retry Missing");
    log.record ("Faulted plugin is distinct and not offered missing-instance retry",
                rack.getChainStatusLabel().getText().contains ("1 faulted") && rackRowTitle (rack, 0).endsWith (" Faulted")
                    && retry != nullptr && ! retry->isEnabled());
    if (! nodes.empty())
        nodes.front()->faulted.exchange (false);
    rack.refreshChain();

    for (int i = 0; i < 4; ++i)
        if (const auto found = library->search ("Ravelinthorpe", "All", false); ! found.empty())
            rack.addChosenEntry (found.front());
}

// Compact voice layout and project reopen ----------------------------------------------------

void QualityRun::compactLayoutPass (bool dark, int width, int height)
{
    auto& view = *voiceView();
    auto& panel = view.getPanel();
    auto& rack = *voiceRack();
    main->setSize (width, height);
    main->setDarkTheme (dark);
    click (panel.closeDetailsButton);
    rack.timerCallback();

    const auto fader = view.getFader (VoiceEffectsView::voiceInHeadphones).getBounds();
    const auto returns = panel.getReturnsCard();
    log.record ("Fixed live context and returns fit compact window",
                main->getLocalBounds().contains (view.getBounds()) && view.getLocalBounds().contains (panel.getBounds())
                    && panel.getLocalBounds().contains (returns) && rack.getBottom() < returns.getY()
                    && panel.getBottom() < fader.getY() && rack.getList().getHeight() >= 64);

    panel.selectStage (2);
    panel.detailViewport.setViewPosition (0, 200);
    rack.getList().selectRow (0);
    log.record ("Opening and scrolling details never displaces returns or live controls",
                panel.getReturnsCard() == returns && view.getFader (VoiceEffectsView::voiceInHeadphones).getBounds() == fader
                    && view.getStopButton().isVisible() && view.getSafetyLabel().isVisible()
                    && panel.detailViewport.getBottom() < returns.getY());

    panel.collapseDetail();
    log.record ("Actual integrated Voice Effects screenshot",
                writeSnapshot (*main, "voice-effects-" + juce::String (width) + (dark ? "-dark.png" : "-light.png")));
}

void QualityRun::compactLayoutChecks()
{
    for (const bool dark : { true, false })
        for (const auto& size : { std::pair { 1280, 800 }, std::pair { 844, 740 } })
            compactLayoutPass (dark, size.first, size.second);

    auto& panel = *voicePanel();
    panel.selectStage (2);
    log.record ("Actual full expanded voice content screenshot", writeSnapshot (panel, "voice-effects-expanded.png"));

    main->markStateSaved();
    main->openProjectFile (child ("unified-voice.rvlp"));
    const bool restored = waitForProjectRestore();
    log.record ("Reopen project restores built-in EQ, plugin state, returns and mute",
                restored && sameStudioEq (published(), unified.voiceFx) && settingsWords().reverbSendB == 17
                    && chain (0).effects.size() == 1 && held());
    log.record ("Plugin parameter survives project reopen", readFirstParameter() == 1.0f);
}

// Stream Effects, Back and preset state ------------------------------------------------------

void QualityRun::streamEffectsChecks()
{
    auto& c = controls();
    main->showVoiceEffects (-1);
    auto* surface = voiceView();
    auto* rack = voiceRack();
    if (surface == nullptr)
    {
        log.record ("Reverb details reuse the one microphone editor", false);
        return;
    }
    main->showVoiceEffects (5);
    log.record ("Reverb details reuse the one microphone editor",
                voiceView() == surface && surface->getPanel().getSelectedStage() == 5);
    main->showVoiceEffects (6);
    log.record ("Delay detail labels the real shared delay",
                surface->getPanel().getSelectedStage() == 6 && surface->getPanel().returnsScopeLabel.getText().contains ("shared"));

    c.streamEffects.triggerClick();
    pump (50);
    auto* streamWindow = main->getStreamRackWindow();
    auto* stream = streamWindow != nullptr ? streamWindow->getRack() : nullptr;
    const bool source = stream != nullptr && stream->getShownChain() == 1 && ! stream->getVocalButton().isVisible();
    const bool sameLibrary = source && rack != nullptr && &stream->getLibrary() == &rack->getLibrary();
    const bool separate = source && sameLibrary && ! surface->isVisible();
    log.record ("Stream Effects is separate, shares index, and cannot select Vocal", separate);
    if (! separate)
        log.record (! source ? "Stream rack source selection" : ! sameLibrary ? "Stream rack library identity"
                                                                              : "Legacy Voice surface closes when Stream Effects opens",
                    false);

    const auto* returnLevels = stream != nullptr ? stream->findLabel ("Return levels and state") : nullptr;
    const auto* scope = stream != nullptr ? stream->findLabel ("Stream plugin source scope") : nullptr;
    log.record ("Stream scope keeps BGM and sounds after inserts",
                scope != nullptr && returnLevels != nullptr && scope->getText().contains ("BGM and Sound Effects are added after")
                    && returnLevels->getText().contains ("complete stream"));

    if (stream != nullptr)
    {
        if (auto* protection = stream->findBuiltInButton ("Protection"))
            protection->triggerClick();
        pump (30);
        auto* protectionWindow = main->getProtectionWindow();
        log.record ("Separate Stream protection stays reachable",
                    protectionWindow != nullptr && protectionWindow->getName() == "Protection");
    }

    main->dropEffectsWindows();
    main->showVoiceEffects (-1);
    click (surface->getPanel().closeDetailsButton);
    surface->getBackButton().triggerClick();
    pump (30);
    log.record ("Back returns to mixer without discarding effects",
                ! surface->isVisible() && c.voiceEffects.isVisible() && c.presetChooser.isVisible()
                    && (rack == nullptr || rack->getEditorWindowCount() == 0));
}

void QualityRun::presetStateChecks()
{
    constexpr std::uint64_t defaultDetailWord = 0x22081961861832;
    VocalSettings normal; // the Normal preset's exact settings
    normal.tone = 50;
    normal.compression = 25;
    normal.reverbSendA = 10;
    normal.echoLevel = 0;
    normal.reverbSendB = 10;
    normal.voicePreset = 1;
    normal.effectsOn = true;
    normal.reverbSendsLinked = true;
    normal.stageMask = 127;
    normal.noiseFloorDb = -54;
    normal.echoTimeMs = 180;
    normal.echoFeedbackStep = 2;

    auto local = std::make_unique<VocalControls>();
    local->vocalDetailSettings.store (defaultDetailWord);
    resetPublishedVoiceFx (local->published);
    local->vocalSettings.store (encodeVocalSettings (normal));
    log.record ("Unedited is derived from exact existing default banks", ! local->isEditedFromPreset());

    local->storeVocalSettingsKnob (2, 31);
    log.record ("Macro edits mark preset without extra serialized state", local->isEditedFromPreset());

    publishVoiceFx (local->published, makeDefaultVoiceFx());
    local->vocalDetailSettings.store (defaultDetailWord);
    local->vocalSettings.store (encodeVocalSettings (normal));
    log.record ("Reapplying original preset clears Edited", ! local->isEditedFromPreset());

    if (voiceView() != nullptr)
        stopAndFaultChecks();
    log.record ("UI changes preserve stopped microphone safety", held() && ! running());
}

// Microphone context ---------------------------------------------------------------------

void QualityRun::liveContextCheck()
{
    auto* view = voiceView();
    const auto& status = main->getStatusCopy();
    view->setMicrophoneName ("Fixture microphone", status.busy, status.audioRequested || running());
    log.record ("Fixed live context matches actual engine fault/stopped state, mute and Normal path",
                view->getMicrophoneLabel().getText().contains ("Fixture microphone") && (faulted() || ! running())
                    && ! view->getStopButton().isEnabled() && held()
                    && view->getSafetyLabel().getText() == "Mic safety-held"
                    && view->getSafetyLabel().getTooltip().contains ("Mixer")
                    && view->getListeningPathLabel().getText().contains ("Normal Monitor"));
}

void QualityRun::stopAndFaultChecks()
{
    auto* view = voiceView();
    if (auto& stop = view->getStopButton(); stop.onClick != nullptr)
        stop.onClick();
    pump (40);
    log.record ("Voice Stop never starts audio and always mutes", held() && ! running());

    engine->audioDeviceError ("Injected diagnostic fault");
    view->timerCallback();
    log.record ("Real engine fault appears in live context",
                faulted() && ! view->getStopButton().isEnabled() && view->getSafetyLabel().getText() == "Mic safety-held"
                    && view->getSafetyLabel().getTooltip().contains ("Mixer"));
}

void QualityRun::microphoneOnly()
{
    main->showVoiceEffects (-1);
    if (voiceView() == nullptr)
    {
        log.record ("Legacy Voice Effects is available offline", false);
        return;
    }
    liveContextCheck();
    stopAndFaultChecks();
}

// Run ------------------------------------------------------------------------------------

int QualityRun::finish()
{
    auto results = suite.startResults();
    auto* object = results.getDynamicObject();
    object->setProperty ("checks", log.getChecks());
    object->setProperty ("physicalAudio", false);
    object->setProperty ("OBSRun", false);
    object->setProperty ("meters", meterScope);
    return suite.finish (results);
}

int QualityRun::run()
{
    engine = makeSuiteEngine (true, folder.getChildFile ("quality-vst"), ! meterOnly && ! micOnly);
    main = std::make_unique<MainComponent> (engine.get(), false, folder.getChildFile ("isolated-settings.xml"), std::nullopt,
                                            UserDataLocations {});
    tick();
    settleConfiguration();
    if (meterOnly)
    {
        main->stopTimer();
        main->stopMeterRefresh();
    }

    if (micOnly)
    {
        microphoneOnly();
    }
    else
    {
        window = std::make_unique<FixtureWindow> (*main);
        mixerPhase();
        if (! meterOnly)
        {
            customPanelChecks();
            protectionChecks();
            legacyProjectChecks();
            if (voiceEffectsEntry())
            {
                vocalPluginBlockStart();
                liveControlChecks();
                processingChecks();
                rackStateChecks();
                compactLayoutChecks();
            }
            if (surfaceOpened)
                streamEffectsChecks();
            presetStateChecks();
            main->markStateSaved();
        }
    }
    const int code = finish();

    settleConfiguration(); // so the close saves the settings
    window.reset();
    main.reset();
    engine.reset();
    return code;
}
} // namespace

int runQualitySelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (qualityPolicy(), tokens, [&tokens] (selftest::SuiteRun& suiteRun)
                               {
                                   QualityRun run (suiteRun, tokens);
                                   return run.run();
                               });
}
} // namespace rvl
