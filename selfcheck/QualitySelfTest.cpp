#include "selfcheck/QualitySelfTest.h"

#include "dsp/GainWord.h"
#include "dsp/PeakMeter.h"
#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/SuiteFrame.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainProjectState.h"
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
        p.resultFile = "quality-results.json";
        p.pump = { 100, 1, false };
        p.failedCheckExitCode = 1;
        p.failedWriteExitCode = 2;
        p.secondRun = selftest::SecondRun::suiteDecides; // the results and snapshots are replaced
        return p;
    }();
    return policy;
}

bool within (double value, double target, double tolerance) { return std::abs (value - target) < tolerance; }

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

    void closeButtonPressed() override {}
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
    MainComponent::Controls& controls() const { return main->getControls(); }
    VoiceEffectsView* voiceView() const { return main->getVoiceEffectsView(); }
    void pump (double ms) { suite.pump (ms); }
    void tick() { main->timerCallback(); }

    // Phases -------------------------------------------------------------------------------
    void mixerPhase();
    void meterReadoutChecks();
    void mixerLayoutPass (bool dark, int width, int height);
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
    }
    const int code = finish();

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
