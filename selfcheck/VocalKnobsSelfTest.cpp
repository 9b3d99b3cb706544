/*
 * Shows that the six vocal effect knobs change both the stored settings and the sound, first on a
 * bare control block with offline renders, then through the panel, main window and engine. The
 * first half turns a knob, copies the controls into a payload, renders a test signal from it and
 * compares levels or samples. The second half works the widgets as a user would and compares
 * payloads captured before and after. Both write to one log, and many steps start from the
 * settings the step before left, so their order matters. The first half's measurements are
 * reported beside the checks.
 */
#include "selfcheck/VocalKnobsSelfTest.h"

#include "dsp/VocalProcessor.h"
#include "engine/AudioEngine.h"
#include "media/MediaEngine.h"
#include "plugins/VstHost.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/SelfTestHarness.h"
#include "selfcheck/SuiteFrame.h"
#include "storage/PayloadCodec.h"
#include "storage/ProjectExclusiveDocument.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/ProjectVstChain.h"
#include "storage/VocalPresetSession.h"
#include "storage/VocalPresetStore.h"
#include "storage/VocalProcessingPayload.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/VocalPresetLibrary.h"
#include "ui/main/VoicePage.h"
#include "ui/vocalfx/FxEditor.h"
#include "ui/vocalfx/VocalFxPanel.h"
#include "ui/vocalfx/VocalKnobPanel.h"
#include "ui/vocalfx/VoiceEffectsView.h"

#include <cmath>
#include <vector>

/*  Implementation notes
    Every render builds its own processor from a payload captured from the one control
    block just before, so a render sees exactly the words the knob operations left there and
    no filter state carries from one render into the next. The processor runs on the
    message thread, which thereby is its audio thread; no device is opened. */

namespace rvl
{
namespace
{
// One second at the fixture rate. It is not a whole number of blocks: 48000 / 256 = 187.5, so the
// last block holds 128 frames.
constexpr int fixtureFrames = 48000;
constexpr int fixtureBlock = 256;
constexpr int settledFrom = 12000; // the first quarter second is left to the filters
constexpr double fixtureRate = 48000.0;

const selftest::SuitePolicy& vocalKnobsPolicy()
{
    // Made once on the first call; later calls return the same object.
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--vocal-knobs-selftest";
        p.options = { { "--plugin", true } };
        p.resultFile = "vocal-knobs-results.json";
        p.observedForm = selftest::ObservedForm::never;
        p.exceptions = { selftest::ExceptionPolicy::Form::prefixedRecord, "Exception: ", "Unexpected exception" };
        // A failed check and an unwritable result file end with different codes, 1 and 2, so a
        // caller can tell them apart.
        p.failedCheckExitCode = 1;
        p.failedWriteExitCode = 2;
        return p;
    }();
    return policy;
}

// The sample vectors hold the left channel of every frame, settling time included. The stream
// figures leave out the first 12000 frames, whereas inputPeak covers the whole input. A frame
// counts once in framesOverUnity even when both of its sides exceed 1.
struct KnobMeasurement
{
    std::vector<float> headphone, stream;
    double streamRms = 0.0, streamPeak = 0.0, inputPeak = 0.0;
    std::uint32_t framesOverUnity = 0;
};

// Reads the three banks one after another, so the copy is consistent only while nothing edits the
// controls in between. The suite edits and captures on the same thread.
VocalProcessingPayload captureControlsPayload (const VocalControls& controls)
{
    BuiltInPayload payload;
    payload.settings = controls.vocalSettings.load();
    payload.details = controls.vocalDetailSettings.load();
    readPublishedVoiceFx (controls.published, payload.fx);
    return payload;
}

// Runs one second of a sine or a single impulse through a new processor that holds the payload's
// settings. Amplitude is linear, and an impulse ignores the frequency. The payload must be a
// built-in one, since its built-in words are read straight away.
KnobMeasurement renderKnobFixture (const VocalProcessingPayload& payload, double amplitude, double frequencyHz, bool impulse, bool breath)
{
    const auto& words = payload.builtIn();
    auto processor = std::make_unique<VocalProcessor>();
    storeHostSettingsWord (processor->controls, words.settings);
    storeHostDetailsWord (processor->controls, words.details);
    publishVoiceFx (processor->controls.published, words.fx);
    // Comes after the three stores, so the processor is prepared with the payload's settings
    // already in place.
    processor->prepare (fixtureRate);

    KnobMeasurement m;
    m.headphone.assign (fixtureFrames, 0.0f);
    m.stream.assign (fixtureFrames, 0.0f);
    // The input is mono and both outputs are interleaved stereo, hence twice the length. The gains
    // stay at 1 throughout.
    std::vector<float> input (fixtureBlock, 0.0f), gains (fixtureBlock, 1.0f), first (2 * fixtureBlock, 0.0f), second (2 * fixtureBlock, 0.0f);
    double sum = 0.0;
    for (int h = 0; h < fixtureFrames; h += fixtureBlock)
    {
        // The block starting at 47872 gets 48000 - 47872 = 128 frames, which keeps the writes into
        // the result vectors in range.
        const int n = std::min (fixtureBlock, fixtureFrames - h);
        for (int j = 0; j < n; ++j)
        {
            const int t = h + j;
            // The impulse falls at 0.2 s, inside the settling time that the RMS and peak leave
            // out. Impulse renders are therefore compared sample by sample and not by level.
            double x = impulse ? (t == 9600 ? amplitude : 0.0)
                               : amplitude * std::sin (2.0 * juce::MathConstants<double>::pi * frequencyHz * t / fixtureRate);
            if (breath)
            {
                // A squared half sine over 12000 frames gives four swells a second: zero at frame
                // 0, full amplitude at frame 6000, back to nearly zero at 11999.
                const auto e = std::sin (juce::MathConstants<double>::pi * (t % 12000) / 12000.0);
                x *= e * e;
            }
            input[(size_t)j] = (float)x;
            m.inputPeak = std::max (m.inputPeak, (double)std::abs (input[(size_t)j]));
        }
        // The first output buffer is kept as headphone and the second as stream; the checks on
        // separate returns depend on this assignment.
        processor->process (input.data(), gains.data(), n, false, first.data(), second.data(), nullptr, nullptr, nullptr);
        for (int j = 0; j < n; ++j)
        {
            const int t = h + j;
            const auto left = second[(size_t)(2 * j)], right = second[(size_t)(2 * j + 1)];
            m.headphone[(size_t)t] = first[(size_t)(2 * j)];
            m.stream[(size_t)t] = left;
            if (t < settledFrom)
                continue;
            // The RMS uses the left side alone, while the peak below takes the louder of the two
            // sides.
            sum += (double)left * (double)left;
            const auto larger = std::max (std::abs (left), std::abs (right));
            m.streamPeak = std::max (m.streamPeak, (double)larger);
            if (larger > 1.0f)
                ++m.framesOverUnity;
        }
    }
    // Divides by the 36000 frames actually summed, not by the full length.
    m.streamRms = std::sqrt (sum / (fixtureFrames - settledFrom));
    return m;
}

// Compares up to the shorter length and gives 0 for an empty vector, so a zero means "identical"
// only for renders of equal length, as all of these are.
double maxAbsDifference (const std::vector<float>& a, const std::vector<float>& b)
{
    double largest = 0.0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        largest = std::max (largest, (double)std::abs (a[i] - b[i]));
    return largest;
}

bool isFinite (double value) { return std::isfinite (value); }

// Carries one control block through a chain of scenarios. Each render works on a copy and cannot
// disturb the block, but every knob turn and edit stays in it until a later step overwrites it.
// The log is held by reference and has to outlive this object.
class OfflineKnobs
{
public:
    explicit OfflineKnobs (selftest::CheckLog& checkLog)
        : log (checkLog)
    {
    }

    void run();
    const juce::Array<juce::var>& getMeasurements() const noexcept { return measurements; }

private:
    KnobMeasurement sine (double amplitude, double frequencyHz, bool breath = false)
    {
        return renderKnobFixture (captureControlsPayload (c), amplitude, frequencyHz, false, breath);
    }
    KnobMeasurement impulse (double amplitude) { return renderKnobFixture (captureControlsPayload (c), amplitude, 0.0, true, false); }

    template <typename Edit>
    void edit (Edit&& e)
    {
        c.editVocalSettings (std::forward<Edit> (e));
    }
    // Decodes a copy of the packed word; changing the returned value does not change the controls.
    VocalSettings settings() const { return decodeVocalSettings (c.vocalSettings.load()); }
    VocalDetailSettings details() const { return getVocalDetailSettings (c); }
    // Drops the answer of setSimpleAmount, so a refused turn goes unnoticed here. The scenario
    // that expects a refusal calls the function directly.
    void knob (int index, double value) { c.setSimpleAmount (1, index, value); }

    void recordMeasurement (const juce::String& name, const KnobMeasurement& m)
    {
        // The var made at the end takes a counted reference to the record, which then lives as
        // long as the measurements array.
        auto* record = new juce::DynamicObject();
        record->setProperty ("fixture", name);
        record->setProperty ("streamRms", m.streamRms);
        record->setProperty ("streamPeak", m.streamPeak);
        record->setProperty ("inputPeak", m.inputPeak);
        record->setProperty ("framesOverUnity", (int)m.framesOverUnity);
        measurements.add (juce::var (record));
    }

    selftest::CheckLog& log;
    VocalControls c;
    juce::Array<juce::var> measurements;
};

void OfflineKnobs::run()
{
    // Read before the first edit; the gate scenario compares against it after many knob turns.
    const int originalFloor = settings().noiseFloorDb;

    edit ([] (VocalSettings& s)
          {
              s.reverbSendA = s.echoLevel = s.reverbSendB = 0;
              // Assigned, not combined, so every stage except the EQ is off and nothing else
              // colours the first comparison.
              s.stageMask = StageEq;
          });
    const auto b = captureControlsPayload (c);
    // Restores the settings word only. Detail settings and published effects keep what the knobs
    // left there, which is why the compression scenario also resets the details.
    const auto storeB = [this, &b]
    {
        c.vocalSettings.store (b.builtIn().settings);
    };

    {
        const auto r0 = sine (0.15, 220.0);
        edit ([] (VocalSettings& s)
              {
                  s.stageMask = 0;
              });
        const auto r1 = sine (0.15, 220.0);
        // The EQ runs in the first render and no stage in the second, so agreement within 1e-6
        // means the untouched tone setting is flat.
        log.record ("Tone50 is neutral PCM", maxAbsDifference (r0.stream, r1.stream) < 1e-6);
    }

    {
        storeB();
        knob (0, 0);
        const auto t0l = sine (0.15, 100.0), t0h = sine (0.15, 6000.0);
        knob (0, 100);
        const auto t100l = sine (0.15, 100.0), t100h = sine (0.15, 6000.0);
        // Each end of the knob has to win by 10 percent in RMS, about 0.8 dB: 100 Hz at position 0
        // and 6000 Hz at position 100.
        log.record ("Tone warms lows and brightens highs through real EQ",
                    t0l.streamRms > 1.1 * t100l.streamRms && t100h.streamRms > 1.1 * t0h.streamRms);
        recordMeasurement ("tone-warm-100Hz", t0l);
        recordMeasurement ("tone-bright-6000Hz", t100h);
    }

    // The bypass and all stage bits are cleared before the turns, so a knob that switched the
    // effects or the low cut back on would show up.
    edit ([] (VocalSettings& s)
          {
              s.effectsOn = false;
              s.stageMask = 0;
          });
    for (int k = 0; k <= 5; ++k)
        knob (k, 37);
    log.record ("All knobs preserve global Built-in bypass", ! settings().effectsOn);
    // Only the low-cut bit is tested, as none of the six knobs controls that stage; the check says
    // nothing about the knobs' own stages.
    log.record ("All knobs preserve unrelated Tone-independent low-cut stage", (settings().stageMask & StageLowCut) == 0);

    // Clears the traces of the loop that set every knob to 37, in the settings word here and in
    // the detail word on the next line.
    storeB();
    c.resetVocalDetailSettings();
    edit ([] (VocalSettings& s)
          {
              s.stageMask = StageCompressor;
          });
    const auto deEss = c.getSimpleAmount (3);
    knob (2, 0);
    // The knob writes the detail amount and marks it as overriding, while the older compression
    // field stays at 25 and the de-esser amount does not move.
    log.record ("Compression knob uses actual independent detail amount",
                details().compression == 0 && (details().overrides & OverrideCompression) != 0 && c.getSimpleAmount (3) == deEss
                    && settings().compression == 25);

    {
        const auto cl0 = sine (0.95, 220.0), cs0 = sine (0.001, 220.0);
        knob (2, 80);
        const auto cl80 = sine (0.95, 220.0), cs80 = sine (0.001, 220.0);
        // A fixed gain changes loud and soft input by the same ratio: a factor of 2 gives 2 and 2,
        // difference 0. A difference above 0.2 between the two ratios therefore proves that the
        // gain depends on level, whatever the makeup. At amount 0 the loud peak has to stay at
        // 0.95.
        log.record ("Compression0 neutral and80 changes actual nonlinear dynamics",
                    std::abs (cl0.streamPeak - 0.95) < 0.001
                        && std::abs (cl80.streamRms / cl0.streamRms - cs80.streamRms / cs0.streamRms) > 0.2);
        log.record ("Existing compressor contains loud peaks", cl0.streamPeak > cl80.streamPeak);
        log.record ("Existing reference makeup can lift soft material", cs80.streamRms > cs0.streamRms);
        recordMeasurement ("compression0-loud", cl0);
        recordMeasurement ("compression80-loud", cl80);
        recordMeasurement ("compression0-soft", cs0);
        recordMeasurement ("compression80-soft", cs80);
    }

    {
        const auto before = details();
        knob (3, 0);
        // Turning the de-esser must leave the compression amount and its override mark as the
        // previous scenario set them.
        log.record ("De-Esser does not change Compression",
                    details().compression == before.compression && (details().overrides & OverrideCompression) != 0);
        // Only the de-esser runs in the next renders, so the compressor left at 80 cannot account
        // for the drop at 7000 Hz.
        edit ([] (VocalSettings& s)
              {
                  s.stageMask = StageDeEsser;
              });
        const auto e0 = sine (0.15, 7000.0);
        knob (3, 80);
        const auto e80 = sine (0.15, 7000.0);
        log.record ("De-Esser80 reduces real sibilant PCM", e80.streamRms < 0.95 * e0.streamRms);
        recordMeasurement ("deesser0-7kHz", e0);
        recordMeasurement ("deesser80-7kHz", e80);
    }

    {
        c.resetVocalDetailSettings();
        edit ([] (VocalSettings& s)
              {
                  s.stageMask = 0;
              });
        // The gate knob works on the noise floor in the settings word, so this copy of the detail
        // word has to match unchanged after all three turns.
        const auto d = c.vocalDetailSettings.load();
        knob (1, 0);
        // An amplitude of 0.0006 is about -64 dBFS. That lies between the gate's limits of -80 and
        // -18 dB, so the gentlest setting lets the swells pass and the strongest closes on them.
        const auto n0 = sine (0.0006, 900.0, true);
        // Read while the knob stands at 0: switching the gate off has to leave the stored
        // threshold as it was at the start.
        const auto f0 = settings().noiseFloorDb;
        knob (1, 1);
        const auto n1 = sine (0.0006, 900.0, true);
        knob (1, 100);
        const auto n100 = sine (0.0006, 900.0, true);
        log.record ("Noise0 disables gate without erasing stored threshold", f0 == originalFloor);
        log.record ("Noise1/100 map to real -80/-18dB bounds", settings().noiseFloorDb == -18 && c.vocalDetailSettings.load() == d);
        // Tests both sides: the strong gate leaves less than half of the gentle one's level, and
        // the gentle one keeps more than 80 percent of the ungated level.
        log.record ("Stronger gate measurably removes quiet breath-like content",
                    n100.streamRms < 0.5 * n1.streamRms && n1.streamRms > 0.8 * n0.streamRms);
        recordMeasurement ("breath-like-gate-off", n0);
        recordMeasurement ("breath-like-gate-gentle", n1);
        recordMeasurement ("breath-like-gate-strong", n100);
    }

    edit ([] (VocalSettings& s)
          {
              s.noiseFloorDb = -54;
          });
    c.setStageMaskBit (1, false);
    // With the stage off the knob reads 0, yet the threshold of -54 stays in the word for the
    // re-enable that follows.
    log.record ("Stage bypass keeps threshold and re-enable restores amount",
                settings().noiseFloorDb == -54 && c.getSimpleAmount (1) == 0.0);
    c.setStageMaskBit (1, true);
    // The range from -80 to -18 dB is spread over amounts 1 to 100, as 0 is kept for off. For -54
    // that gives 1 + 99 x 26 / 62 = 42.516.
    log.record ("Gate re-enable reads actual stored amount", std::abs (c.getSimpleAmount (1) - 42.516129032258064) < 1e-6);

    {
        edit ([] (VocalSettings& s)
              {
                  s.stageMask = StageReverb;
                  s.reverbSendsLinked = true;
              });
        knob (4, 0);
        const auto v0 = impulse (0.9);
        knob (4, 100);
        const auto v100 = impulse (0.9);
        // With both sends at 100 the two outputs have to agree exactly, so the allowed difference
        // is 0 and not a small tolerance.
        log.record ("Reverb linked knob writes both actual returns", settings().reverbSendA == 100 && settings().reverbSendB == 100
                                                                         && maxAbsDifference (v100.headphone, v100.stream) == 0.0);
        // The comparison covers the whole second and therefore includes the impulse and its tail,
        // which start before the settled part.
        log.record ("Reverb changes real return PCM", maxAbsDifference (v0.stream, v100.stream) > 1e-6);
    }

    {
        // The knob was left at 100; both sends return to 0 for a dry reference.
        edit ([] (VocalSettings& s)
              {
                  s.reverbSendA = s.reverbSendB = 0;
              });
        const auto w0 = sine (0.95, 220.0);
        knob (4, 100);
        const auto w100 = sine (0.95, 220.0);
        recordMeasurement ("reverb-only0-loud", w0);
        recordMeasurement ("reverb-only100-loud", w100);
        // Sets no upper limit on the peak. Frames above 1 are reported in the measurements, and
        // the check asks only for a finite peak and an audible difference.
        log.record ("Reverb headroom measured without compressor masking",
                    isFinite (w100.streamPeak) && maxAbsDifference (w0.stream, w100.stream) > 1e-5);
    }

    {
        edit ([] (VocalSettings& s)
              {
                  s.reverbSendA = 60;
                  s.reverbSendB = 5;
                  s.reverbSendsLinked = false;
              });
        const auto separate = captureControlsPayload (c);
        const bool overridden = c.isSimpleKnobOverridden (4);
        // Called directly because the returned refusal is itself under test. The payload
        // comparison below then shows that the refused call changed neither the sends nor the link
        // flag.
        const bool refused = ! c.setSimpleAmount (1, 4, 80);
        log.record ("Separate returns never silently relink", overridden && refused && payloadsMatch (captureControlsPayload (c), separate));

        const auto h0 = sine (0.15, 220.0);
        edit ([] (VocalSettings& s)
              {
                  s.reverbSendB = 40;
              });
        const auto h40 = sine (0.15, 220.0);
        // Send B feeds the headphones alone: going from 5 to 40 has to change them while the
        // stream stays identical to the last sample.
        log.record ("Separate headphone change leaves Stream PCM identical",
                    maxAbsDifference (h0.stream, h40.stream) == 0.0 && maxAbsDifference (h0.headphone, h40.headphone) > 1e-5);
    }

    {
        edit ([] (VocalSettings& s)
              {
                  s.echoLevel = 0;
                  s.stageMask = StageEcho;
                  s.echoTimeMs = 180;
                  s.echoFeedbackStep = 3;
              });
        // Detail settings 7 and 8 get known values before the word is copied, so the final
        // comparison shows that the delay knob left them alone.
        storeDetailSetting (c, 7, 24);
        storeDetailSetting (c, 8, 0);
        const auto d2 = c.vocalDetailSettings.load();
        const auto y0 = impulse (0.9);
        knob (5, 70);
        const auto y70 = impulse (0.9);
        // The delay amount has no separate headphone value, so both outputs have to be exactly
        // equal, just as with the linked reverb.
        log.record ("Shared delay knob changes PCM in both outputs",
                    maxAbsDifference (y0.stream, y70.stream) > 1e-5 && maxAbsDifference (y70.stream, y70.headphone) == 0.0);
        log.record ("Delay amount keeps time feedback LoFi and bounce",
                    settings().echoTimeMs == 180 && settings().echoFeedbackStep == 3 && c.vocalDetailSettings.load() == d2);
    }

    {
        edit ([] (VocalSettings& s)
              {
                  s.stageMask = allVocalStages;
                  s.reverbSendsLinked = true;
              });
        // Compression, reverb and delay are raised together with every stage on and the loudest
        // input used here. Only infinities and NaNs fail the check; the level itself is just
        // recorded.
        knob (2, 80);
        knob (4, 100);
        knob (5, 100);
        const auto loud = sine (0.95, 220.0);
        log.record ("Loud wet fixture remains finite", isFinite (loud.streamRms) && isFinite (loud.streamPeak));
        recordMeasurement ("loud-max-returns-before-mixer-protection", loud);
    }
}
/** The buttons' own handler, as a click runs it, with a toggling button toggled first. */
void click (juce::Button& button)
{
    // A disabled button ignores a real click, so the helper does nothing as well; a step that
    // relies on the click has to make sure the button is enabled.
    if (! button.isEnabled())
        return;
    // The state changes without a notification, and onClick then runs once. A handler that reads
    // the toggle state sees the new one, as it would after a real click.
    if (button.getClickingTogglesState())
        button.setToggleState (! button.getToggleState(), juce::dontSendNotification);
    if (button.onClick)
        button.onClick();
}

// The callback runs before this returns, so the next line may check its effect. It also works on a
// disabled slider, which lets the checks prove that the handler itself refuses. Setting the value
// the slider already has triggers nothing.
void setSync (juce::Slider& slider, double value) { slider.setValue (value, juce::sendNotificationSync); }

// The window's own timer is stopped, so its callback is driven by hand until no project is
// pending. It gives up after 1000 rounds, at least two seconds of sleeping, and returns false.
// Opening a project later on is waited for in the same way.
bool waitForStartupRestore (MainComponent& main)
{
    for (int i = 0; i < 1000; ++i)
    {
        main.timerCallback();
        if (main.getProjectSession().getProjectState().pendingProject == nullptr)
            return true;
        juce::Thread::sleep (2);
    }
    return false;
}

/** The knob panel and VST3 parts on a real engine and main window. */
class KnobPanelJourney
{
public:
    KnobPanelJourney (selftest::CheckLog& checkLog, const juce::File& reportFolder, juce::String pluginPath)
        : log (checkLog)
        , folder (reportFolder)
        , plugin (std::move (pluginPath))
    {
    }

    // The window works on a raw pointer to the engine, so it has to go first.
    ~KnobPanelJourney()
    {
        main.reset();
        engine.reset();
    }

    // The parts build on each other. The plugin part comes last because it leaves the engine in
    // VST3 mode, where the built-in knobs no longer act.
    void run()
    {
        setUp();
        knobPanel();
        vst3Mode();
    }

private:
    VocalControls& e() { return engine->getVocalProcessor().controls; }
    VocalProcessingPayload capture() { return captureControlsPayload (e()); }
    // Compares all three control banks with an earlier capture, which is how most checks here
    // prove that an action wrote nothing.
    bool unchangedFrom (const VocalProcessingPayload& before) { return payloadsMatch (before, capture()); }
    VocalSettings settings() { return decodeVocalSettings (e().vocalSettings.load()); }
    // This and the two accessors below dereference what they fetch, so they may be used only after
    // setUp has opened the voice effects and found the knob panel. They look it up again at each
    // call and hold no pointer.
    VoiceEffectsView& view() { return *main->getVoicePage().getVoiceEffectsView(); }
    VocalFxPanel& panel() { return view().getPanel(); }
    VocalKnobPanel& knobs() { return *panel().getKnobPanel(); }
    bool micHeld() { return engine->getMicrophone().isHeld(); }

    void setUp()
    {
        engine = makeSuiteEngine (false, folder.getChildFile ("isolated-vst"), true);
        // Has to succeed before the window is made, since the window receives these three folders
        // as its user-data locations.
        if (! isolated.create (folder, "user-data-"))
            throw std::runtime_error ("the isolated user-data folders could not be made");
        const UserDataLocations locations { isolated.getInstall(), isolated.getUserData(), isolated.getDocuments() };
        main = std::make_unique<MainComponent> (engine.get(), false, folder.getChildFile ("settings.xml"), false, locations);
        // From here on periodic work runs only where a step calls timerCallback, so nothing
        // changes between a capture and its comparison.
        main->stopTimer();
        // Counts the starting state as saved, so the new project does not replace one with unsaved
        // changes.
        main->getProjectSession().markStateSaved();
        main->getProjectSession().newVocalPresetProject();
        const bool restored = waitForStartupRestore (*main);
        // The pending restore has to be over first; only then are the preset session, the held
        // microphone and the stopped engine final.
        log.require ("Production exclusive Built-in starts stopped/muted",
                     restored && main->getProjectSession().getProjectState().presetSession != nullptr && micHeld() && engine->isStopped());

        main->setSize (1280, 800);
        main->getVoicePage().showVoiceEffects (-1);
        auto* v = main->getVoicePage().getVoiceEffectsView();
        log.require ("Built-in editor has six knobs and no second preset picker/rack",
                     v != nullptr && v->getPanel().getKnobPanel() != nullptr && v->getPanel().getRack() == nullptr
                         && ! v->getPanel().presetChooser.isVisible());
    }

    void knobPanel()
    {
        // Captured before the panel refreshes, because merely showing the stored values on the
        // knobs must not write rounded ones back.
        const auto p = capture();
        panel().timerCallback();
        knobs().refresh();
        log.record ("Opening Simple editor does not modify preset", unchangedFrom (p));

        auto& media = engine->getMediaEngine();
        const auto transport = media.getTransport();
        const auto track = media.getCurrentTrack();
        const auto micLevel = engine->getMicrophone().getLevelControl().load();
        // A slot without a control gets a default value here and is skipped in the later
        // comparison, so it can neither fail nor crash the check.
        std::array<MixLevel, 8> slots {};
        const auto slotControls = main->getProjectSession().getMixerLevelSlots();
        for (size_t i = 0; i < slots.size(); ++i)
            slots[i] = slotControls[i] != nullptr ? slotControls[i]->load() : MixLevel {};

        // Six different values, so each knob is moved to a position of its own.
        const double values[] = { 40, 47, 54, 61, 68, 75 };
        for (size_t k = 0; k < 6; ++k)
            setSync (knobs().knobs[k], values[k]);
        // With the timer stopped, the status label shows "Edited" only after this refresh.
        main->getVocalPresetLibrary().refreshVocalPresetControls();
        log.record ("Actual knob callback marks unified session Edited",
                    main->getProjectSession().getProjectState().presetSession->isEdited() && view().getPresetStatusLabel().getText().contains ("Edited"));
        bool levelsKept = true;
        for (size_t i = 0; i < slots.size(); ++i)
            if (slotControls[i] != nullptr)
            {
                const auto now = slotControls[i]->load();
                levelsKept = levelsKept && now.level == slots[i].level && now.muted == slots[i].muted;
            }
        const auto micNow = engine->getMicrophone().getLevelControl().load();
        log.record ("Six UI knobs preserve mic mute all mixer levels and media",
                    micHeld() && micNow.level == micLevel.level && micNow.muted == micLevel.muted && media.getTransport() == transport
                        && media.getCurrentTrack() == track && levelsKept);

        // Switches the effects off. The two clicks after it turn one stage over and back, and none
        // of these actions may switch the effects on again.
        click (panel().effectsSwitch);
        click (knobs().bypassButtons[2]);
        click (knobs().bypassButtons[2]);
        setSync (knobs().knobs[5], 33);
        log.record ("UI knob and stage actions never re-enable global bypass",
                    ! settings().effectsOn && settings().echoLevel == 33 && micHeld());

        // Effects on again; two clicks leave the stage of button 2 as it was, while the single
        // click on button 3 turns the de-esser off before its knob is moved.
        click (panel().effectsSwitch);
        click (knobs().bypassButtons[2]);
        click (knobs().bypassButtons[2]);
        click (knobs().bypassButtons[3]);
        setSync (knobs().knobs[3], 65);
        // Reads the live published word at each call, so the same expression serves while the
        // stage is off and after it is back on.
        const auto deEssRange = [this]
        {
            return decodeDeEssWord (e().published.words[PublishedVoiceFx::deEssPosition].load()).amountDb;
        };
        log.record ("Editing bypassed stage keeps selection off and amount stored",
                    (settings().stageMask & StageDeEsser) == 0 && std::abs (deEssRange() - 11.5) < 1e-9);
        click (knobs().bypassButtons[3]);
        log.record ("Explicit re-enable keeps stored amount",
                    (settings().stageMask & StageDeEsser) != 0 && std::abs (deEssRange() - 11.5) < 1e-9);

        // Runs before the save and the layout checks, so preset and project have to carry custom
        // values, and the layout part finds cards 0 and 2 in their custom form.
        customEditors();
        presetAndProject();
        arrowKeyAndLayout();
        previews();
    }

    void arrowKeyAndLayout()
    {
        main->getVoicePage().showVoiceEffects (-1);
        view().setMicrophoneName ({}, micHeld(), false);
        const auto delay = settings().echoLevel;
        knobs().knobs[5].keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
        log.record ("Real JUCE arrow handler changes authoritative Delay one step", settings().echoLevel == delay + 1);
        // Puts the delay back, because a later step expects the restored controls to equal the
        // saved preset.
        setSync (knobs().knobs[5], delay);

        // Gives each card its place in the tab order, three numbers apart: card 3 has slot 4, so
        // its knob expects 3 x 4 + 1 = 13, and card 5 expects 22.
        static constexpr int focusSlots[6] = { 0, 1, 2, 4, 6, 7 };
        for (const bool dark : { true, false })
            for (const auto size : { juce::Point<int> (1100, 740), juce::Point<int> (1280, 800) })
            {
                main->setDarkTheme (dark);
                main->setSize (size.x, size.y);
                main->resized();
                // An open inline detail would take room from the cards, so it is closed before
                // they are measured.
                panel().collapseDetail();
                panel().timerCallback();
                auto& k = knobs();
                auto* content = panel().builtInViewport.getViewedComponent();
                // The card's bounds are relative to the knob panel and have to be converted before
                // they can be compared with the scroll content's height.
                const auto sixth = content != nullptr ? content->getLocalArea (&k, k.getCard (5)) : juce::Rectangle<int>();
                log.record ("Six cards fit scroll content at minimum and normal inline layout",
                            content != nullptr && sixth.getBottom() <= content->getHeight() && k.getCard (0).getWidth() >= 78);
                for (int card = 0; card < 6; ++card)
                {
                    auto& knob = k.knobs[(size_t)card];
                    auto& action = k.detailsButtons[(size_t)card];
                    const bool custom = card == 0 || card == 2;
                    // A hidden control counts as an empty rectangle, which overlaps nothing, so
                    // knob and action button may share a place as long as only one is visible.
                    const auto knobArea = knob.isVisible() ? knob.getBounds() : juce::Rectangle<int>();
                    const auto actionArea = action.isVisible() ? action.getBounds() : juce::Rectangle<int>();
                    // On a custom card the knob is hidden and the details button has to take the
                    // keyboard focus in its place.
                    juce::Component& target = custom ? static_cast<juce::Component&> (action) : knob;
                    log.record ("Knob/stage/action layout and explicit keyboard focus",
                                k.getCard (card).contains (knob.getBounds()) && ! knobArea.intersects (actionArea)
                                    && (! custom || ! knob.isVisible()) && target.getWantsKeyboardFocus() && target.isEnabled()
                                    && knob.getExplicitFocusOrder() == 3 * focusSlots[card] + 1);
                }
                // Size and theme are both in the name, so the four pictures do not overwrite each
                // other, for example "built-in-six-knobs-1100-dark.png".
                const auto name = "built-in-six-knobs-" + juce::String (size.x) + (dark ? "-dark.png" : "-light.png");
                log.record ("Actual JUCE component screenshot, not native acceptance",
                            selftest::writeComponentSnapshot (*main, folder.getChildFile (name), 1.0f));
            }
    }

    void previews()
    {
        // Kept for putting all three banks back once the pictures of the changed state are taken.
        const auto v = capture();
        auto& published = e().published;
        published.setStudioToneEnabled (true);
        published.clearEnableBit (PublishedVoiceFx::voiceColorPosition);
        // Sets the top bit and leaves the other compressor bits as stored. The version is raised
        // after the words have changed, so a reader that goes by the version finds the new words.
        published.words[PublishedVoiceFx::studioCompressorPosition].fetch_or (std::uint64_t { 1 } << 63);
        published.version.fetch_add (1);
        auto edited = settings();
        edited.reverbSendB = 12;
        edited.reverbSendsLinked = false;
        edited.effectsOn = false;
        storeHostSettingsWord (e(), encodeVocalSettings (edited));
        // The words were stored directly, past the widgets, so the session's Edited state and the
        // label have to be refreshed by hand.
        main->getVocalPresetLibrary().refreshVocalPresetControls();
        auto& state = main->getProjectSession().getProjectState();
        log.record ("Custom preview displays real Edited session state",
                    state.presetSession != nullptr && state.presetSession->isEdited()
                        && view().getPresetStatusLabel().getText().contains ("Edited"));
        main->setDarkTheme (true);
        main->setSize (1100, 740);
        main->resized();
        panel().timerCallback();
        log.record ("Custom and separate returns preview uses real state",
                    selftest::writeComponentSnapshot (*main, folder.getChildFile ("built-in-custom-separate.png"), 1.0f));

        // All three banks go back together; leaving one out would keep the preset marked as
        // edited.
        const auto& saved = v.builtIn();
        storeHostSettingsWord (e(), saved.settings);
        storeHostDetailsWord (e(), saved.details);
        publishVoiceFx (published, saved.fx);
        log.record ("Preview restoration keeps authoritative banks", unchangedFrom (v));
        main->getVocalPresetLibrary().refreshVocalPresetControls();
        // Edited has to follow from comparing the content, not from a flag that stays set: once
        // the exact words are back, the mark disappears.
        log.record ("Restoring exact saved banks clears Edited", state.presetSession != nullptr && ! state.presetSession->isEdited());

        main->setDarkTheme (false);
        main->setSize (1280, 800);
        main->resized();
        panel().selectStage (6);
        auto* window = panel().getEditorWindow();
        // Stays false when no editor window opened, so that case fails the check instead of
        // dereferencing null.
        bool written = false;
        if (window != nullptr)
            written = selftest::writeComponentSnapshot (window->getEditor(), folder.getChildFile ("built-in-advanced.png"), 1.0f);
        log.record ("Advanced screenshot uses the floating parameter view", written);
        panel().collapseDetail();
    }

    std::array<std::uint64_t, VoiceFxParameters::numWords> publishedWords()
    {
        std::array<std::uint64_t, VoiceFxParameters::numWords> words {};
        for (size_t i = 0; i < words.size(); ++i)
            words[i] = e().published.words[i].load();
        return words;
    }

    int firstToneBand() { return decodeVocalDetailSettings (e().vocalDetailSettings.load()).toneBandHalfDb[0]; }

    /** The effects editor is shown on the page of this stage and the inline panel has no stage open. */
    bool editorShows (int stageId)
    {
        auto* window = panel().getEditorWindow();
        if (window == nullptr || ! window->isVisible())
            return false;
        auto& editor = window->getEditor();
        // The null test matters, because a missing current page and a missing stage page would
        // otherwise compare equal.
        return editor.getCurrentPage() != nullptr && editor.getCurrentPage() == editor.findPage (stageId) && panel().getSelectedStage() < 0;
    }

    void customEditors()
    {
        using PF = PublishedVoiceFx;
        auto& published = e().published;
        published.setStudioEqBand (1, 1500.0, 1.4, 4.2);
        published.setStudioToneEnabled (true); // switches Voice Color off as well
        published.clearEnableBit (PF::voiceColorPosition);
        storeDetailSetting (e(), 1, 3.5);
        // Taken after the custom values are in place and before the editor opens, so a later
        // difference comes from opening it.
        const auto w = publishedWords();
        const auto toneBand = firstToneBand();
        knobs().refresh();
        const auto t = capture();
        // The slider is disabled but still runs its handler when set from code, so the unchanged
        // payload proves that the handler refuses too.
        setSync (knobs().knobs[0], 90);
        log.record ("Custom Tone knob refuses implicit overwrite", ! knobs().knobs[0].isEnabled() && unchangedFrom (t));

        click (knobs().detailsButtons[0]);
        log.require ("Tone Details opens the FX editor on the EQ", editorShows (2));
        const auto now = publishedWords();
        // Only the first four published words are compared, together with the first tone band from
        // the detail word.
        log.record ("The editor keeps the stored Classic EQ and detailed banks",
                    std::equal (now.begin(), now.begin() + 4, w.begin()) && firstToneBand() == toneBand);

        published.setStudioToneEnabled (false);
        const auto compressor = encodeStudioCompressorWord ({ -26.0, 4.5, 7.0, 210.0 });
        auto& compressorWord = published.words[PF::studioCompressorPosition];
        // Replaces the parameters but carries the top bit over from the current word. Setting that
        // bit is a separate step below, and each step is followed by its own version increase.
        compressorWord.store ((compressor & ~(std::uint64_t { 1 } << 63)) | (compressorWord.load() & (std::uint64_t { 1 } << 63)));
        published.version.fetch_add (1);
        compressorWord.fetch_or (std::uint64_t { 1 } << 63);
        published.version.fetch_add (1);
        const auto k = compressorWord.load();
        knobs().refresh();
        const auto beforeKnob = capture();
        setSync (knobs().knobs[2], 93);
        log.record ("Custom compression refuses implicit Simple write", ! knobs().knobs[2].isEnabled() && unchangedFrom (beforeKnob));

        click (knobs().detailsButtons[2]);
        log.record ("Compression Details opens the FX editor and keeps the stored Classic words", editorShows (3) && compressorWord.load() == k);

        const auto q = capture();
        const auto first = renderKnobFixture (q, 0.15, 220.0, false, false);
        panel().collapseDetail();
        click (knobs().detailsButtons[5]);
        panel().collapseDetail();
        const auto second = renderKnobFixture (capture(), 0.15, 220.0, false, false);
        // Both renders start from new processors, so even one changed word or any leftover state
        // could show as a difference; the two have to match exactly.
        log.record ("Opening closing Advanced changes no state or PCM", unchangedFrom (q) && maxAbsDifference (first.stream, second.stream) == 0.0);
    }

    void presetAndProject()
    {
        auto& state = main->getProjectSession().getProjectState();
        click (view().getSaveAsButton());
        auto* dialog = main->getVocalPresetLibrary().getVocalPrompt();
        log.require ("Save As uses existing unified preset dialog", dialog != nullptr);
        if (auto* name = dynamic_cast<juce::TextEditor*> (dialog->findChildWithID ("name")))
            name->setText ("Six knob fixture", true);
        // Closes the dialog with result 1, as its confirming button would. The outcome arrives
        // through the message loop, so messages have to be pumped before the session is checked.
        dialog->exitModalState (1);
        selftest::pumpMessages (80.0);
        log.require ("Save As persists a user preset", state.presetSession != nullptr
                                                           && state.presetSession->saved.origin == UnifiedVocalPreset::originUser
                                                           && state.presetSession->saved.revision == 1);

        setSync (knobs().knobs[5], 64);
        // Refreshed by hand so that the Save button reflects the edit; the click helper does
        // nothing on a disabled button.
        main->getVocalPresetLibrary().refreshVocalPresetControls();
        click (view().getSaveButton());
        log.require ("Save uses same session and clears Edited", ! state.presetSession->isEdited());

        UnifiedVocalPreset loaded;
        // Loads the preset from the store by its id and compares it with the live controls, so
        // memory and disk have to agree after the second save.
        log.require ("Preset data and mappingVersion1 round-trip",
                     state.presetStore != nullptr && state.presetStore->loadUserPreset (state.presetSession->saved.id, loaded).wasOk()
                         && loaded.mapping == 1 && payloadsMatch (loaded.payload, capture()));

        const auto project = folder.getChildFile ("six-knob-v3.rvlp");
        log.require ("Production Save Project v3", main->getProjectSession().saveProjectTo (project, false, false).wasOk());
        ExclusiveProjectDocument document;
        // Starts from an empty payload, so a match can come only from what the file contained.
        document.preset.payload = VocalProcessingPayload();
        log.require ("Read actual v3 snapshot", loadExclusiveProjectFile (project, document).wasOk() && payloadsMatch (document.preset.payload, capture()));

        setSync (knobs().knobs[0], 13);
        // Takes the present state as the saved one, so opening the project meets no unsaved
        // changes.
        state.savedFingerprint = main->getProjectSession().buildStateFingerprint();
        main->getProjectSession().openProjectFile (project);
        VocalProcessingPayload reopened;
        // Opening completes over several timer callbacks, so the wait stands first in the
        // condition; a capture taken earlier could still show the old controls.
        log.require ("Production v3 reopen preserves all banks and returns",
                     waitForStartupRestore (*main) && engine->captureActiveVocalPayload (reopened).wasOk()
                         && payloadsMatch (reopened, document.preset.payload));
    }

    void vst3Mode()
    {
        juce::VST3PluginFormat format;
        juce::OwnedArray<juce::PluginDescription> types;
        // Without a plugin path the list stays empty and the requirement below fails, so this part
        // needs the --plugin option.
        if (plugin.isNotEmpty())
            format.findAllTypesForFile (types, plugin);
        auto& host = engine->getVstHost();
        // The empty test comes first because getFirst has nothing to return for an empty list. Of
        // several plugins in the file, only the first is used.
        const bool added = ! types.isEmpty() && host.addEffect (0, *types.getFirst(), {}).wasOk();
        log.require ("Local VST fixture discovered", added);

        Vst3Payload r1;
        log.require ("Capture real local plugin state", host.captureVocalPayload (r1).wasOk());

        setSync (knobs().knobs[0], 62);
        setSync (knobs().knobs[3], 34);
        Vst3Payload r2;
        // Both chains are written out as XML and compared as text, so a difference in plugin state
        // or in order fails the check.
        log.record ("Active Built-in edits preserve retained inactive VST state and order",
                    host.captureVocalPayload (r2).wasOk() && writeVstChainXml (r2) == writeVstChainXml (r1));

        const VocalProcessingPayload vst3 (r1);
        // Needs a stopped engine, which setUp has confirmed. The payload is the chain captured
        // above, so activating it must not alter the plugin state.
        log.require ("Controlled stopped activation of VST3",
                     engine->activateVocalWhileStopped ((std::uint32_t)VocalMode::vst3, &vst3).wasOk());

        const auto x = capture();
        // Moves every knob and clicks its two buttons while the plugin mode is active. None of it
        // may reach the built-in banks, the plugin chain or the selected mode.
        for (size_t k = 0; k < 6; ++k)
        {
            setSync (knobs().knobs[k], 12.0 + (double)k);
            click (knobs().bypassButtons[k]);
            click (knobs().detailsButtons[k]);
        }
        setSync (panel().simpleSliders[2], 77);
        click (panel().effectsSwitch);
        Vst3Payload again;
        log.require ("Stale Built-in controls cannot escape VST3 mode",
                     unchangedFrom (x) && host.captureVocalPayload (again).wasOk() && writeVstChainXml (again) == writeVstChainXml (r1)
                         && engine->getVocalProcessor().getModeStatus().mode == (int)VocalMode::vst3);
    }

    selftest::CheckLog& log;
    juce::File folder;
    juce::String plugin;
    selftest::IsolatedRoot isolated;
    // Declared before the window, so that the members' own destruction, which runs in reverse,
    // would also remove the window first.
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<MainComponent> main;
};
} // namespace

int runVocalKnobsSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (vocalKnobsPolicy(), tokens, [&tokens] (selftest::SuiteRun& run)
                               {
                                   // Both objects live outside the phases, because the
                                   // measurements are read after the phases have ended. The
                                   // journey makes its engine and window only when it runs.
                                   OfflineKnobs offline (run.getLog());
                                   KnobPanelJourney journey (run.getLog(), run.getReportFolder(),
                                                             selftest::absolutePathArgument (tokens, "--plugin"));
                                   run.runPhases ([&offline, &journey]
                                                  {
                                                      offline.run();
                                                      journey.run();
                                                  });
                                   auto results = run.startResults();
                                   auto* object = results.getDynamicObject();
                                   object->setProperty ("count", run.getLog().getChecks().size());
                                   object->setProperty ("checks", juce::var (run.getLog().getChecks()));
                                   object->setProperty ("measurements", juce::var (offline.getMeasurements()));
                                   // This and the two entries after it are fixed statements about
                                   // the kind of run, not outcomes of a check.
                                   object->setProperty ("nativeAcceptance", "NOT_RUN; JUCE components/production callbacks and offline PCM only");
                                   object->setProperty ("physicalAudioOpened", false);
                                   object->setProperty ("obsRun", false);
                                   return run.finish (results);
                               });
}
} // namespace rvl
