/*
 * Checks that an audio engine runs the voice through either the Built-in processing or a VST3
 * chain, and that configurations change only while audio is stopped. One suite object carries a
 * single engine through a fixed series of phases; each phase activates a configuration, starts an
 * offline device, pushes constants or impulses through the callback and compares headphone and
 * Stream samples with hand-computed values. Later phases build on chains, settings and effect
 * parameters left by earlier ones, so their order matters. Call counters and mode generations back
 * up the sample checks, showing which branch ran and whether a refused request changed anything.
 * The collected checks and measurements end up in a JSON report.
 */
#include "selfcheck/ExclusiveVoiceSelfTest.h"

#include "dsp/GainWord.h"
#include "dsp/PublishedVoiceFx.h"
#include "dsp/VocalSettings.h"
#include "engine/AudioEngine.h"
#include "engine/EngineFixtureAccess.h"
#include "engine/EngineStatusWord.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/SuiteFrame.h"
#include "storage/VocalProcessingPayload.h"

#include <array>
#include <chrono>
#include <cmath>
#include <future>
#include <stdexcept>
#include <thread>

/*  Implementation notes
    Everything runs on the message thread but the two short-lived threads of the lifecycle
    phase, which meet the message thread through promises. Every wait on them has a bound:
    a side that never answers makes a failed check, and the thread still ends by itself and
    is joined before the next check. Blocks are rendered by calling the engine's callback
    here; the Stream tap is read after each block, as the streaming bridge would read it.

    The engine's wet return is read from the vocal processor's state: the reverb and delay
    outputs of the last chunk, which the processor mixes into the voice. The latency
    checks' "mode flag" is the VST3 payload's whole-chain bypass, which the engine keeps
    beside the mode and which drops the Voice chain's latency from the active report. */

namespace rvl
{
namespace
{
// Written into the report, so that a reader of the results does not take the two thread checks for
// proof about how plugins behave under threads.
const juce::String concurrencyScope = "two-thread lifecycle ownership and undrained callback admission; not arbitrary vendor thread safety";

// Capacity of the render buffers. A render length must not exceed it; the calls here use 256.
constexpr int probeFrames = 513;
constexpr int block = 256;
constexpr auto threadWait = std::chrono::seconds (10);

// Returns an empty string to accept the arguments and a message to refuse them. The test is
// exists() and not existsAsFile(), because a VST3 module can be a bundle, which is a folder on
// disk.
juce::String refuseMissingPlugin (const juce::StringArray& tokens)
{
    const auto path = selftest::absolutePathArgument (tokens, "--plugin");
    if (path.isNotEmpty() && juce::File (path).exists())
        return {};
    return "--exclusive-voice-selftest needs \"--plugin\" followed by an existing VST3 module" + (path.isEmpty() ? juce::String (".") : ": " + path);
}

const selftest::SuitePolicy& exclusiveVoicePolicy()
{
    // Built once on first use and kept for the life of the process, which is what makes returning
    // a reference valid.
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--exclusive-voice-selftest";
        p.options = { { "--plugin", true } };
        p.resultFile = "exclusive-voice-results.json";
        p.exceptions = { selftest::ExceptionPolicy::Form::prefixedRecord, "Unexpected exception: ", "Unexpected nonstandard exception" };
        p.failedCheckExitCode = 1;
        p.failedWriteExitCode = 2;
        p.refuseArguments = refuseMissingPlugin;
        return p;
    }();
    return policy;
}

/** The test effect's parameters as captureFixtureState sets them. */
struct FixtureParameters
{
    float gain = 1.0f;
    int operation = 0;
    float offset = 0.1f;
    bool report = false;
    bool delay = false;
};

// Host parameters take normalised values from 0 to 1, so each field is mapped first: gain 2
// becomes 1.0, gain 1 becomes 0.5, operation 1 becomes 0.5 and offset 0.1 becomes 0.6. Parameters
// are found by display name, and one with another name is left as it was.
void setFixtureParameters (juce::AudioPluginInstance& instance, const FixtureParameters& p)
{
    for (auto* parameter : instance.getParameters())
    {
        const auto name = parameter->getName (128);
        if (name == "Gain")
            parameter->setValueNotifyingHost (p.gain * 0.5f);
        else if (name == "Operation")
            parameter->setValueNotifyingHost ((float)p.operation * 0.5f);
        else if (name == "Offset")
            parameter->setValueNotifyingHost (p.offset + 0.5f);
        else if (name == "Report 8 samples")
            parameter->setValueNotifyingHost (p.report ? 1.0f : 0.0f);
        else if (name == "Delay PCM 8 samples")
            parameter->setValueNotifyingHost (p.delay ? 1.0f : 0.0f);
    }
}

/** The effect's own state with the parameters set, from the host that holds one instance. */
juce::MemoryBlock captureFixtureState (VstHost& host, const FixtureParameters& parameters)
{
    // The result is kept and tested further down, so a failed call still passes through the four
    // silent blocks before the throw.
    const auto set = host.callWithEffect (voiceChain, 0, [&parameters] (juce::AudioPluginInstance& instance)
                                          {
                                              setFixtureParameters (instance, parameters);
                                          });
    // Parameter changes reach a VST3 processor along with its process calls. The hold is lifted
    // and four silent blocks are run so that the state read afterwards reflects the new values.
    host.setVoiceHold (false);
    std::array<float, block> left {}, right {};
    for (int i = 0; i < 4; ++i)
    {
        left.fill (0.0f);
        right.fill (0.0f);
        host.processChain (voiceChain, left.data(), right.data(), block);
    }
    juce::MemoryBlock state;
    // The short circuit skips the state read when the parameters could not be set, so a state with
    // the wrong values is not returned.
    const bool got = set.wasOk() && host.callWithEffect (voiceChain, 0, [&state] (juce::AudioPluginInstance& instance)
                                                         {
                                                             instance.getStateInformation (state);
                                                         })
                                        .wasOk();
    // An empty state would make a payload whose effect runs on its defaults, and the sample checks
    // would then fail far from the cause. Throwing here stops at the source.
    if (! got || state.isEmpty())
        throw std::runtime_error ("Cannot capture actual VST3 host state");
    return state;
}

// Takes the normalised value, unlike FixtureParameters: 0.25 for "Gain" means a factor of 0.5. The
// result reports whether the call on the effect went through, not whether a parameter had the
// given name.
bool setEffectParameter (AudioEngine& engine, int chain, int effect, const juce::String& name, float value)
{
    return engine.getVstHost()
        .callWithEffect (chain, effect, [&name, value] (juce::AudioPluginInstance& instance)
                         {
                             for (auto* parameter : instance.getParameters())
                                 if (parameter->getName (128) == name)
                                     parameter->setValueNotifyingHost (value);
                         })
        .wasOk();
}

// Makes one row per state, in processing order. The rows share one description and differ in state
// and in a fresh identifier, which is what later checks use to recognise a row in the live chain.
VocalProcessingPayload makeVstFixturePayload (const juce::PluginDescription& description, const std::vector<juce::MemoryBlock>& states)
{
    Vst3Payload chain;
    for (const auto& state : states)
    {
        PluginRow row;
        row.rowId = juce::Uuid().toDashedString();
        row.classUid = {};
        row.description = description;
        row.state = state;
        chain.rows.push_back (row);
    }
    return VocalProcessingPayload (chain);
}

// Both variants carry the same settings apart from the stage mask. The dry one has mask 0 and is
// expected to pass 0.1 through unchanged; the wet one sets bits 5 and 6 (32 + 64 = 96) and is
// expected to move the reverb and delay counters. The custom words give the activation checks
// distinctive values to look for after a mode change.
VocalProcessingPayload makeBuiltInFixturePayload (bool wet)
{
    BuiltInPayload payload;
    VocalSettings s;
    s.tone = 50;
    s.compression = 25;
    s.reverbSendA = 70;
    s.reverbSendB = 60;
    s.echoLevel = 11;
    s.voicePreset = 1;
    s.effectsOn = true;
    s.reverbSendsLinked = false;
    s.stageMask = wet ? 96 : 0;
    s.noiseFloorDb = -54;
    s.echoTimeMs = 5;
    s.echoFeedbackStep = 0;
    payload.settings = encodeVocalSettings (s);
    payload.fx.words[2] = encodeEqBandWord ({ 3711.0, 0.43, 5.2 });
    payload.fx.words[VoiceFxParameters::studioCompressor] = encodeStudioCompressorWord ({ -23.4, 6.1, 19.7, 321.0 });
    return VocalProcessingPayload (payload);
}

bool near (float value, float expected, float tolerance) { return std::abs (value - expected) <= tolerance; }

/** The index of the first sample above 1e-6 in magnitude, -1 when there is none. */
template <typename Sample>
int arrivalOf (int count, Sample&& sample)
{
    for (int i = 0; i < count; ++i)
        if (std::abs (sample (i)) > 1.0e-6f)
            return i;
    return -1;
}

/** The suite's render buffers: one input channel, the headphone pair, and the Stream tap
    read after every block. */
struct StreamProbe
{
    // Holds a reference, so the engine must outlive the probe.
    explicit StreamProbe (AudioEngine& e)
        : engine (e)
    {
    }

    /** The host's upkeep first, as the message thread runs it between callbacks. */
    void renderBlock (float value, int n)
    {
        engine.getVstHost().serviceDeferredWork();
        // Fills the whole input with one value. Impulse tests therefore set up the input
        // themselves and call renderOfflineBlock directly.
        input.fill (value);
        renderOfflineBlock (engine, input.data(), left.data(), right.data(), n);
        // Reading after each block keeps the tap in step with rendering, so that tap[0] belongs to
        // the block just rendered.
        tapFrames = engine.getStreamTap().read (tap.data(), n);
    }

    // Renders 24 x 256 = 6144 frames, 128 ms at 48 kHz, so that the checks look at a settled level
    // and not at the first block after a start or a change.
    void renderConstantBlocks (float value)
    {
        for (int i = 0; i < 24; ++i)
            renderBlock (value, block);
    }

    // Index 255 is the last sample of a 256-frame block. It is meaningful after a render of that
    // length, as in every use here.
    float headphone() const { return left[255]; }
    float stream() const { return tap[255].left; }

    AudioEngine& engine;
    std::array<float, probeFrames> input {}, left {}, right {};
    std::array<StereoFrame, probeFrames> tap {};
    int tapFrames = 0;
};

// Owns the engine and the evidence gathered from it. A check whose failure would make the
// following code meaningless goes through requireCheck; the others go through record, so that one
// wrong sample does not hide the results behind it.
class ExclusiveVoiceSuite
{
public:
    ExclusiveVoiceSuite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens)
        : run (suiteRun)
        , log (suiteRun.getLog())
        , folder (suiteRun.getReportFolder())
        , pluginPath (selftest::absolutePathArgument (tokens, "--plugin"))
    {
    }

    // The order is part of the test. Set-up creates the engine and the payloads, the stopped phase
    // leaves both a Built-in and a VST3 configuration in the engine, and the rendered phase then
    // activates each of them without a payload.
    void runPhases()
    {
        setUp();
        stoppedActivation();
        controlledActivation();
        capturedMusicOrderBypassAndTails();
        latencyCategories();
        microphoneSafetyAndFaults();
        twoThreadLifecycle();
    }

    // Tears down the engine, writes the report and returns the value of run.finish. Call it after
    // the phases: it releases the objects they work on.
    int finish();

private:
    // Creates a spare host for capturing states, the engine under test with one Stream effect, and
    // the two-row payload that most VST3 checks start from.
    void setUp();
    // Works without rendering. It shows that activation keeps unrelated settings, that switching
    // modes keeps the inactive configuration, and that each refused payload leaves instances,
    // settings and generation as they were.
    void stoppedActivation();
    // Renders 0.1 through each retained configuration and uses call counters to show that the
    // other branch stayed idle.
    void controlledActivation();
    // Covers music through the Stream chain, row order and bypass, and then a Built-in tail that
    // must not be heard once the VST3 mode takes over.
    void capturedMusicOrderBypassAndTails();
    // Sends an impulse through 12 combinations (three rates, two modes, delay reported or not) and
    // compares its measured arrival with the latency the engine reports.
    void latencyCategories();
    // Uses an effect that makes sound out of silence, so that a missing mute is audible even with
    // a silent input. It then checks a faulted effect, a placeholder and a device start that the
    // suite did not ask for.
    void microphoneSafetyAndFaults();
    // Holds first the lifecycle lock and then the callback gate from a second thread, and checks
    // that activation is refused in both cases.
    void twoThreadLifecycle();

    // Mode 1 is Built-in and mode 2 is VST3. A payload replaces that mode's configuration and must
    // be of the matching kind; null activates the configuration the engine already holds for the
    // mode. The engine must be stopped, or the call fails.
    juce::Result activate (std::uint32_t mode, const VocalProcessingPayload* payload)
    {
        return engine->activateVocalWhileStopped (mode, payload);
    }
    bool attach (double rate = 48000.0) { return attachOfflineDevice (*engine, rate, true); }
    VstHost& host() { return engine->getVstHost(); }
    VstHost::NodeList& voiceNodes() { return host().getChainNodes (voiceChain); }
    // Sums over the chain's current effects. Most checks compare two readings taken around a
    // render, so calls from earlier phases do not count.
    std::uint64_t voiceCalls() { return chainProcessCallCount (host(), voiceChain); }
    std::uint64_t streamCalls() { return chainProcessCallCount (host(), streamChain); }
    VocalModeStatus mode() const { return engine->getVocalProcessingMode(); }
    std::uint64_t settingsWord() { return engine->getVocalProcessor().controls.vocalSettings.load(); }
    // Positions 0 to 6 are the Built-in stages, with reverb at 5 and delay at 6; then come plugin
    // callbacks and samples. The checks use these numbers directly, so a change of order here has
    // to be made there too.
    std::array<std::uint64_t, 9> counters() const;
    // Captures the state in the spare host, so that preparing a payload does not touch the
    // engine's own chains.
    VocalProcessingPayload onePayload (const FixtureParameters& parameters)
    {
        return makeVstFixturePayload (description, { captureFixtureState (*stateHost, parameters) });
    }

    /** Sample k of the vocal processor's wet return in the last chunk: its reverb and delay
        outputs, left or right. */
    float wetReturn (int k, bool right) const
    {
        const auto& s = engine->getVocalProcessor().getState();
        return right ? s.reverbOutRight[k] + s.delayOutRight[k] : s.reverbOutLeft[k] + s.delayOutLeft[k];
    }

    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File folder;
    juce::String pluginPath;

    juce::PluginDescription description;
    // Members are destroyed in reverse order, so the probe goes before the engine it refers to and
    // the engine before this host, the same order that finish uses.
    std::unique_ptr<VstHost> stateHost;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<StreamProbe> probe;
    VocalProcessingPayload vstPayload;
    const VocalProcessingPayload dryPayload = makeBuiltInFixturePayload (false);
    const VocalProcessingPayload wetPayload = makeBuiltInFixturePayload (true);
    // Both pointers serve identity comparison and are not dereferenced or owned here. The chain
    // owns the instances, so a pointer may outlive its object once a later activation replaces the
    // chain.
    juce::AudioPluginInstance* firstVoiceInstance = nullptr; // I0
    juce::AudioPluginInstance* streamInstance = nullptr; // S0

    juce::Array<juce::var> branchEvidence, latencyMeasurements;
};

std::array<std::uint64_t, 9> ExclusiveVoiceSuite::counters() const
{
    const auto c = engine->getVocalProcessor().getCounters();
    return { c.lowCutBlocks, c.denoiseBlocks, c.eqBlocks, c.compressorBlocks, c.deEsserBlocks,
             c.reverbBlocks, c.delayBlocks, c.pluginCallbacks, c.samples };
}

// Set-up -----------------------------------------------------------------------------------

void ExclusiveVoiceSuite::setUp()
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, pluginPath);
    selftest::requireCheck (log, "Local lightweight VST3 discovered", ! types.isEmpty());
    // Relies on the required check above not returning for an empty list, since getFirst would
    // then give null.
    description = *types.getFirst();

    stateHost = std::make_unique<VstHost> (folder.getChildFile ("state-fixture").getFullPathName());
    {
        const bool added = stateHost->addEffect (voiceChain, description, {}).wasOk();
        const auto& nodes = stateHost->getChainNodes (voiceChain);
        selftest::requireCheck (log, "Real host state fixture prepared", added && ! nodes.empty() && nodes.front()->instance != nullptr);
    }

    // The host gets a folder of its own inside the report folder, apart from the one used for
    // capturing states.
    engine = makeSuiteEngine (false, folder.getChildFile ("isolated-host"), true);
    probe = std::make_unique<StreamProbe> (*engine);
    log.record ("Normal engine defaults to Legacy Combined", mode().mode == 0 && ! mode().hasRendered);
    {
        const bool added = host().addEffect (streamChain, description, {}).wasOk();
        const auto& nodes = host().getChainNodes (streamChain);
        selftest::requireCheck (log, "Separate Stream fixture prepared", added && ! nodes.empty() && nodes.front()->instance != nullptr);
    }
    // Normalised 0.25 is a factor of 0.5, so the Stream carries half the voice level: 0.1 gives
    // 0.05 and 0.3 gives 0.15. That halving tells the two outputs apart in the checks that follow.
    selftest::requireCheck (log, "Stream fixture gain configured", setEffectParameter (*engine, streamChain, 0, "Gain", 0.25f));

    // A multiplies by 2, B adds 0.1: a constant 0.1 leaves the chain as 0.3.
    const auto stateA = captureFixtureState (*stateHost, { 2.0f, 0, 0.1f, false, false });
    const auto stateB = captureFixtureState (*stateHost, { 1.0f, 1, 0.1f, false, false });
    vstPayload = makeVstFixturePayload (description, { stateA, stateB });
}

// Stopped activation and transactional rejection --------------------------------------------

void ExclusiveVoiceSuite::stoppedActivation()
{
    selftest::requireCheck (log, "Stopped VST snapshot activates", activate (2, &vstPayload).wasOk());
    // No callback has run yet, so the mode is configured but nothing has been rendered in it, and
    // the microphone must still be held.
    log.record ("Configured acknowledged while actual render remains None",
                mode().mode == 2 && ! mode().hasRendered && engine->isStopped() && engine->getMicrophone().isHeld());

    firstVoiceInstance = voiceNodes().empty() ? nullptr : voiceNodes().front()->instance.get();
    streamInstance = host().getChainNodes (streamChain).front()->instance.get();
    auto& microphone = engine->getMicrophone();
    auto& mixer = engine->getStreamMixer();
    // These values differ from the neutral ones restored at the end of the phase. An activation
    // that reset or swapped a level would therefore show up.
    microphone.setInputGainDb (-3.0f);
    storeGain (microphone.getLevelControl().getWord(), 0.43f);
    storeGain (mixer.getLevelControl (2).getWord(), 0.61f);
    storeGain (mixer.getLevelControl (1).getWord(), 0.37f);
    storeGain (mixer.getLevelControl (3).getWord(), 0.72f);
    engine->setMusicMonitorDirect();

    // Switching to Built-in also stores the dry settings and custom words in the engine, which
    // later checks expect to find again.
    selftest::requireCheck (log, "Stopped Built-in snapshot activates", activate (1, &dryPayload).wasOk());
    {
        const auto& rows = vstPayload.vst3().rows;
        const auto& nodes = voiceNodes();
        log.record ("Inactive VST instances and row identity retained", nodes.size() == 2 && nodes[0]->instance.get() == firstVoiceInstance
                                                                            && nodes[0]->rowId == rows[0].rowId && nodes[1]->rowId == rows[1].rowId);
    }
    {
        // Direct music monitoring was chosen before the switch, so lane 0 must still carry the
        // held state in its route word afterwards.
        const auto monitorHeld = routeword::holdStateOf (engine->getLaneSource (0)->getRouteWord().load()) == routeword::holdMusicHeld;
        log.record ("Activation preserves mixer gains/preview/default Protection",
                    near (microphone.getInputGainDb(), -3.0f, 1.0e-5f) && microphone.getLevelControl().load().level == 0.43f
                        && mixer.getLevelControl (2).load().level == 0.61f && mixer.getLevelControl (1).load().level == 0.37f
                        && mixer.getLevelControl (3).load().level == 0.72f && monitorHeld && ! engine->getHeadphoneProtection().isEnabled());
    }

    // Read on both sides of the switch back to VST3. Comparing one word with the payload as well
    // excludes the case where both readings match because the bank was already lost.
    VoiceFxParameters before, after;
    readPublishedVoiceFx (engine->getVocalProcessor().controls.published, before);
    selftest::requireCheck (log, "Retained VST mode activation", activate (2, nullptr).wasOk());
    readPublishedVoiceFx (engine->getVocalProcessor().controls.published, after);
    log.record ("VST mode does not erase inactive custom banks", before == after && after.words[2] == dryPayload.builtIn().fx.words[2]);

    // The generation serves as a witness for all the refusals below: if it is unchanged, no new
    // mode was published.
    const auto generation = mode().generation;
    log.record ("Mismatched snapshot rejected without mode publication", activate (2, &dryPayload).failed() && mode().generation == generation);
    {
        // The payload is a copy with all 64 bits of the settings word set. The live word must
        // still equal the dry payload's, which shows that the settings were refused before they
        // were stored.
        auto invalid = dryPayload;
        invalid.builtIn().settings = ~std::uint64_t { 0 };
        const bool refused = activate (1, &invalid).failed();
        log.record ("Invalid snapshot cannot partially apply parameters",
                    refused && settingsWord() == dryPayload.builtIn().settings && mode().generation == generation);
    }
    {
        // Row 0 can be loaded and row 1 cannot, so the candidate chain is at best half prepared.
        // The old chain must survive whole, with the same first instance and the same second row.
        auto missing = vstPayload;
        missing.vst3().rows[1].description.fileOrIdentifier = folder.getChildFile ("missing.vst3").getFullPathName();
        const bool refused = activate (2, &missing).failed();
        const auto& nodes = voiceNodes();
        log.record ("Partially prepared/missing candidate preserves prior instances/state/mode",
                    refused && nodes.size() == 2 && nodes[0]->instance.get() == firstVoiceInstance
                        && nodes[1]->rowId == vstPayload.vst3().rows[1].rowId && mode().generation == generation);
    }
    {
        auto invalidState = vstPayload;
        // The text is 19 bytes without its terminator. It stands in for a state that is present
        // but not in the host's format.
        invalidState.vst3().rows[0].state = juce::MemoryBlock ("not VST3 host state", 19);
        const bool refused = activate (2, &invalidState).failed();
        log.record ("Invalid host state container rejected transactionally",
                    refused && mode().generation == generation && ! voiceNodes().empty() && voiceNodes().front()->instance.get() == firstVoiceInstance);
    }

    // Back to neutral levels: the rendered phases expect 0.1 to come out as 0.1 or 0.3, which
    // holds only with these controls at unity.
    microphone.setInputGainDb (0.0f);
    storeGain (microphone.getLevelControl().getWord(), 1.0f);
    for (const int level : { 2, 1, 3 })
        storeGain (mixer.getLevelControl (level).getWord(), 1.0f);
    engine->setMusicMonitorAutomatic();
}

// Rendered modes ----------------------------------------------------------------------------

void ExclusiveVoiceSuite::controlledActivation()
{
    for (const std::uint32_t m : { 1u, 2u })
    {
        const juce::String name = getVocalModeName ((int)m);
        // Activation needs a stopped engine, and the first pass leaves audio running. The second
        // pass does the same, and the next phase begins by stopping it.
        engine->stopAudio();
        selftest::requireCheck (log, name + " controlled activation", activate (m, nullptr).wasOk());

        // Taken after activation and before the start, so that the differences cover the render
        // below.
        const auto voiceBefore = voiceCalls(), streamBefore = streamCalls();
        const auto countersBefore = counters();
        selftest::requireCheck (log, "Offline lifecycle starts without physical device", attach());
        probe->renderConstantBlocks (0.1f);

        // Built-in is dry, so 0.1 stays 0.1. The VST3 chain doubles it and adds 0.1, which gives
        // 0.3. The Stream carries half of each: 0.05 or 0.15.
        const float expected = m == 1 ? 0.1f : 0.3f;
        log.record (name + " actual headphone and internal Stream PCM",
                    near (probe->headphone(), expected, 1.0e-5f) && near (probe->stream(), expected * 0.5f, 1.0e-5f));
        log.record (name + " Stream VST independently processes",
                    streamCalls() > streamBefore && host().getChainNodes (streamChain).front()->instance.get() == streamInstance);
        // Configured and rendered modes are separate: the callback reports what it really ran.
        // Equal generations show that this activation was rendered and not an earlier one of the
        // same mode.
        const auto status = mode();
        log.record (name + " actual mode acknowledged by callback",
                    status.hasRendered && status.renderedMode == (std::int32_t)m && status.renderedGeneration == status.generation);
        if (m == 1)
        {
            log.record ("Built-in has zero Vocal plugin processBlock calls", voiceCalls() == voiceBefore);
        }
        else
        {
            const auto now = counters();
            bool untouched = true;
            // Stops at 7 because the last two counters, plugin callbacks and samples, are not
            // Built-in stages. The rise in voice calls guards against passing merely because
            // nothing ran.
            for (size_t k = 0; k < 7; ++k)
                untouched = untouched && now[k] == countersBefore[k];
            log.record ("VST3 has zero Built-in stage and wet processing calls", untouched && voiceCalls() > voiceBefore);
        }
        const auto generation = mode().generation;
        // The payload is valid and was accepted before, so the refusal can only come from the
        // running engine.
        log.record ("Running activation is refused without stopping audio",
                    activate (1, &dryPayload).failed() && ! engine->isStopped() && mode().generation == generation);

        // DynamicObject is reference counted; the juce::var made from it below takes over the
        // ownership.
        auto* evidence = new juce::DynamicObject();
        evidence->setProperty ("mode", name);
        evidence->setProperty ("headphonePcm", probe->headphone());
        evidence->setProperty ("streamPcm", probe->stream());
        evidence->setProperty ("vocalProcessCalls", (juce::int64) (voiceCalls() - voiceBefore));
        evidence->setProperty ("streamProcessCalls", (juce::int64) (streamCalls() - streamBefore));
        branchEvidence.add (juce::var (evidence));
    }
}

void ExclusiveVoiceSuite::capturedMusicOrderBypassAndTails()
{
    // Captured music through the Stream chain while the voice is Built-in.
    engine->stopAudio();
    selftest::requireCheck (log, "Captured-music Built-in configuration", activate (1, &dryPayload).wasOk());
    // The voice chain keeps its effects while Built-in is active, so the check needs a reading
    // from before the render rather than zero.
    const auto voiceBefore = voiceCalls();
    selftest::requireCheck (log, "Captured-music offline start", attach());
    probe->renderConstantBlocks (0.0f);

    auto* music = engine->getLaneSource (0);
    if (music == nullptr)
        throw std::runtime_error ("The engine has no music lane");
    // Interleaved stereo: 2200 frames of two samples, each 0.2.
    std::vector<float> frames (2 * 2200, 0.2f);
    music->captureStreamStarted();
    // A reserve of 2200 frames goes in first. The loop then adds 256 frames for each 256-frame
    // block, so the lane is not left short while the level settles.
    music->captureFrames (frames.data(), 2200);
    for (int i = 0; i < 20; ++i)
    {
        music->captureFrames (frames.data(), block);
        probe->renderBlock (0.0f, block);
    }
    // The microphone input is silent, so the Stream level comes from the music alone: 0.2 times
    // the Stream effect's 0.5 is 0.1.
    log.record ("Captured application PCM still crosses Stream VST in Built-in mode",
                near (probe->stream(), 0.1f, 1.0e-4f) && voiceCalls() == voiceBefore);
    music->captureStreamStopped();
    engine->stopAudio();

    // Order and bypass of the rows act on the PCM.
    struct Case
    {
        const char* activates;
        const char* starts;
        const char* check;
        std::function<void (VocalProcessingPayload&)> change;
        std::function<bool()> holds;
    };
    const Case cases[] = {
        { "Reordered chain activates stopped", "Reordered lifecycle starts", "Vocal order changes actual PCM (.4 versus .3)",
          [] (VocalProcessingPayload& p)
          {
              // With the rows swapped, 0.1 is added before the doubling: (0.1 + 0.1) x 2 = 0.4,
              // and 0.2 in the Stream. The original order gives 0.3.
              std::swap (p.vst3().rows[0], p.vst3().rows[1]);
          },
          [this]
          {
              return near (probe->headphone(), 0.4f, 1.0e-5f) && near (probe->stream(), 0.2f, 1.0e-5f);
          } },
        { "Per-plugin bypass snapshot activates", "Bypass lifecycle starts", "Per-plugin bypass preserves state and processes next row",
          [] (VocalProcessingPayload& p)
          {
              // Without the doubling row, 0.1 + 0.1 = 0.2. The bypassed effect must remain in the
              // chain with no process calls while the second one is called.
              p.vst3().rows[0].bypassed = true;
          },
          [this]
          {
              const auto& nodes = voiceNodes();
              return near (probe->headphone(), 0.2f, 1.0e-5f) && nodes.size() == 2 && nodes[0]->processCount.load() == 0
                     && nodes[1]->processCount.load() != 0;
          } },
        { "Whole VST bypass snapshot activates", "Whole bypass starts", "Whole VST bypass is dry without Built-in fallback",
          [] (VocalProcessingPayload& p)
          {
              p.vst3().bypassed = true;
          },
          [this]
          {
              // Compared with zero and not with an earlier reading, so it depends on the chain's
              // call counts starting afresh with this activation.
              return near (probe->headphone(), 0.1f, 1.0e-5f) && voiceCalls() == 0;
          } },
    };
    for (const auto& c : cases)
    {
        // Starts from the unmodified payload each time, so one case's change does not carry over
        // into the next.
        auto payload = vstPayload;
        c.change (payload);
        selftest::requireCheck (log, c.activates, activate (2, &payload).wasOk());
        selftest::requireCheck (log, c.starts, attach());
        probe->renderConstantBlocks (0.1f);
        log.record (c.check, c.holds());
        engine->stopAudio();
    }

    // The Built-in reverb and delay leave a tail in Built-in mode.
    selftest::requireCheck (log, "Wet Built-in snapshot activates", activate (1, &wetPayload).wasOk());
    const auto wetBefore = counters();
    const auto wetVoiceBefore = voiceCalls();
    selftest::requireCheck (log, "Wet lifecycle starts", attach());
    probe->renderConstantBlocks (0.0f);
    probe->input.fill (0.0f);
    // One sample of 0.1 followed by silence. The block that contains it is left out of the energy
    // sum, so what is summed afterwards is the tail and not the impulse.
    probe->input[0] = 0.1f;
    renderOfflineBlock (*engine, probe->input.data(), probe->left.data(), probe->right.data(), block);
    engine->getStreamTap().read (probe->tap.data(), block);
    double energy = 0.0;
    for (int i = 0; i < 30; ++i)
    {
        probe->renderBlock (0.0f, block);
        // Sums squares over 30 blocks, 256 samples and two sides, 15360 values in all. It reads
        // the processor's wet outputs directly, so the dry voice cannot add to the energy.
        for (int k = 0; k < block; ++k)
            for (const bool right : { false, true })
                energy += std::pow ((double)wetReturn (k, right), 2.0);
    }
    const auto wetAfter = counters();
    log.record ("Built-in Reverb/Delay return PCM has a real wet tail",
                energy > 1.0e-10 && wetAfter[5] > wetBefore[5] && wetAfter[6] > wetBefore[6] && voiceCalls() == wetVoiceBefore);
    engine->stopAudio();
    // Kept to show that activating the VST3 mode leaves the stored Built-in settings alone, even
    // though they ask for reverb and delay.
    const auto wetSettings = settingsWord();

    // Nothing of it reaches the VST3 mode.
    const auto unity = onePayload ({ 1.0f, 0, 0.1f, false, false });
    selftest::requireCheck (log, "VST identity after wet Built-in activates", activate (2, &unity).wasOk());
    const auto vstBefore = counters();
    selftest::requireCheck (log, "No-wet lifecycle starts", attach());
    probe->renderConstantBlocks (0.0f);
    {
        // The comparison with 0.0f is exact: a decaying tail would be tiny but not zero, and a
        // tolerance could hide it.
        const auto now = counters();
        log.record ("No Built-in tail or processing leaks into VST mode", probe->headphone() == 0.0f && probe->stream() == 0.0f
                                                                              && now[5] == vstBefore[5] && now[6] == vstBefore[6]
                                                                              && settingsWord() == wetSettings);
    }
    auto& controls = engine->getVocalProcessor().controls;
    // Changed while the VST3 mode is rendering. The controls accept the values, but the output
    // must stay at 0.1 and the reverb counter must not move.
    controls.applyBuiltInVoicePreset (3);
    controls.setSimpleKnob (0, 100.0);
    controls.setSimpleKnob (1, 100.0);
    probe->renderConstantBlocks (0.1f);
    log.record ("Enabled Built-in flags/macros do not escape VST graph gate",
                near (probe->headphone(), 0.1f, 1.0e-5f) && counters()[5] == vstBefore[5]);
    engine->stopAudio();
}

// Latency categories ------------------------------------------------------------------------

void ExclusiveVoiceSuite::latencyCategories()
{
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
        for (const std::uint32_t m : { 1u, 2u })
            for (const bool reported : { false, true })
            {
                const auto delayed = onePayload ({ 1.0f, 0, 0.1f, reported, true });
                // The delaying effect is activated in the VST3 mode first, even for the Built-in
                // passes. It then stays in the inactive chain, which is what lets the report
                // distinguish active from retained latency.
                selftest::requireCheck (log, "Delay fixture prepared stopped", activate (2, &delayed).wasOk());
                // Built-in passes send the dry payload again because the previous phase ended with
                // wet settings and changed knobs. VST3 passes keep the chain just prepared.
                selftest::requireCheck (log, "Latency target mode configured", activate (m, m == 1 ? &dryPayload : nullptr).wasOk());
                // The Stream effect delays by 8 samples in every pass; what varies is whether it
                // says so.
                selftest::requireCheck (log, "Stream actual/reported delay configured",
                                        setEffectParameter (*engine, streamChain, 0, "Delay PCM 8 samples", 1.0f)
                                            && setEffectParameter (*engine, streamChain, 0, "Report 8 samples", reported ? 1.0f : 0.0f));
                selftest::requireCheck (log, "Rate lifecycle prepared", attach (rate));

                // Silence first, so that the impulse meets a settled engine and nothing earlier is
                // mistaken for its arrival.
                for (int i = 0; i < 24; ++i)
                    probe->renderBlock (0.0f, block);
                probe->input.fill (0.0f);
                probe->input[0] = 0.1f;
                renderOfflineBlock (*engine, probe->input.data(), probe->left.data(), probe->right.data(), block);
                // The number of frames read limits the search below, so old content further along
                // the buffer is not searched.
                const int tapped = engine->getStreamTap().read (probe->tap.data(), block);

                const int headphoneArrival = arrivalOf (block, [this] (int i)
                                                        {
                                                            return probe->left[(size_t)i];
                                                        });
                const int streamArrival = arrivalOf (tapped, [this] (int i)
                                                     {
                                                         return probe->tap[(size_t)i].left;
                                                     });
                // Taken from the limiter at run time, so the expected Stream arrival follows
                // whatever lookahead it publishes at this rate.
                const int limiter = engine->getStreamMixer().getLimiter().getPublishedLookahead();
                const auto status = mode();
                // An inactive or bypassed chain adds no latency to the voice, so it counts as 0
                // here even if its effects report some.
                const int reportedVocal = status.mode == 1 || (status.mode == 2 && status.flag) ? 0 : (int)host().getChainWord (voiceChain);
                const bool vst = m == 2;
                // In VST3 mode the headphone arrival is 8 and the Stream arrival is the lookahead
                // + 8 + 8. In Built-in mode they are 0 and the lookahead + 8. Neither depends on
                // what is reported; with reporting off, the samples are just as late while the
                // reported value is 0.
                log.record ("Actual PCM delay independent of reported metadata", headphoneArrival == (vst ? 8 : 0)
                                                                                     && streamArrival == limiter + (vst ? 8 : 0) + 8
                                                                                     && reportedVocal == (vst && reported ? 8 : 0));

                const auto report = engine->getPerformanceReport();
                const int expectedReported = reported ? 8 : 0;
                // Built-in with reporting on is the telling case: active voice latency 0, retained
                // 8, Stream 8. The isBool test is needed because a missing property would also
                // convert to false.
                log.record ("Latency categories stay separate",
                            (int)report["vocalVstLatencySamples"] == reportedVocal
                                && (int)report["retainedVocalVstLatencySamples"] == expectedReported
                                && (int)report["streamVstLatencySamples"] == expectedReported
                                && (int)report["streamLimiterLatencySamples"] == limiter && report["pluginLatencyCompensation"].isBool()
                                && ! (bool)report["pluginLatencyCompensation"]);

                auto* measurement = new juce::DynamicObject();
                measurement->setProperty ("rate", rate);
                measurement->setProperty ("mode", getVocalModeName ((int)m));
                measurement->setProperty ("reported", reported);
                measurement->setProperty ("headphoneArrival", headphoneArrival);
                measurement->setProperty ("streamArrival", streamArrival);
                measurement->setProperty ("limiterSamples", limiter);
                latencyMeasurements.add (juce::var (measurement));
                engine->stopAudio();
            }
}

// Microphone safety, faults and an unasked device start ---------------------------------------

void ExclusiveVoiceSuite::microphoneSafetyAndFaults()
{
    // The offset effect makes 0.1 out of silence: audio the voice never had.
    const auto generator = onePayload ({ 1.0f, 1, 0.1f, false, false });
    selftest::requireCheck (log, "Safety offset generator prepared", activate (2, &generator).wasOk());
    // The latency phase left the Stream effect delaying by 8 samples.
    selftest::requireCheck (log, "Stream delay off", setEffectParameter (*engine, streamChain, 0, "Delay PCM 8 samples", 0.0f));
    selftest::requireCheck (log, "Safety starts", attach());
    probe->renderConstantBlocks (0.0f);
    log.record ("Plugin generates audible voice before mute", probe->headphone() > 0.09f);

    auto& word = engine->getStatusWord();
    // fetch_or sets the hold and keeps the other bits of the status word, which the engine shares
    // for different states.
    word.fetch_or (statusSafetyHold);
    // One block lets the callback see the hold, the upkeep call follows, and further blocks then
    // run until the output has settled.
    probe->renderBlock (0.0f, block);
    host().serviceDeferredWork();
    probe->renderConstantBlocks (0.0f);
    log.record ("Common mic safety silences plugin-generated PCM", probe->headphone() == 0.0f && wetReturn (255, false) == 0.0f);

    const auto streamBefore = streamCalls();
    probe->renderBlock (0.0f, block);
    // The hold concerns the microphone. The Stream chain must keep running, because it also
    // carries sound that does not come from the voice.
    log.record ("Stream processing continues under settled mic mute", streamCalls() > streamBefore);

    clearSafetyHoldUnlessStopped (word);
    probe->renderConstantBlocks (0.0f);
    // The input is silent, so 0.1 can only come from the offset effect. A return to dry Built-in
    // processing would give 0.
    log.record ("Controlled unmute restores configured VST, not Built-in", near (probe->headphone(), 0.1f, 1.0e-5f));
    engine->stopAudio();

    // A faulted first effect.
    if (voiceNodes().empty())
        throw std::runtime_error ("The Voice chain is empty");
    // Sets the flags on the live node directly instead of provoking a real failure, then runs the
    // upkeep that handles such requests.
    voiceNodes().front()->faulted.exchange (true);
    voiceNodes().front()->needsReprepare.exchange (true);
    host().serviceDeferredWork();
    selftest::requireCheck (log, "Faulted retained chain lifecycle starts", attach());
    probe->renderConstantBlocks (0.1f);
    // A working effect would give 0.1 + 0.1 = 0.2, and passing the voice through dry would give
    // 0.1. Exact silence rules out both.
    log.record ("Faulted plugin holds the voice silent without activating Built-in", probe->headphone() == 0.0f);
    engine->stopAudio();

    // A retained row whose module is gone.
    auto missing = description;
    missing.fileOrIdentifier = folder.getChildFile ("retained-missing.vst3").getFullPathName();
    // The chain holds one effect at this point, so after the removal the missing module is its
    // sole row.
    host().removeEffect (voiceChain, 0);
    host().addEffect (voiceChain, missing, {}); // stays a placeholder
    // Contrast with the stopped phase, where a payload that names a missing module is refused: a
    // row already in the chain does not prevent activation, it keeps the voice silent.
    selftest::requireCheck (log, "Retained missing chain configures without loading", activate (2, nullptr).wasOk());
    selftest::requireCheck (log, "Missing placeholder starts", attach());
    probe->renderConstantBlocks (0.1f);
    log.record ("Missing placeholder holds the voice silent and has zero plugin calls", probe->headphone() == 0.0f && voiceCalls() == 0);
    engine->stopAudio();

    // A driver that starts again on its own.
    {
        // Calls the device callback directly, without the suite's usual attach step. The engine
        // must not prepare itself or release the microphone for a start it did not request.
        OfflineDevice device (48000.0);
        engine->audioDeviceAboutToStart (&device);
    }
    log.record ("Unexpected driver lifecycle remains faulted/muted",
                ! EngineFixtureAccess::isPreparedForDevice (*engine) && engine->getMicrophone().isHeld() && engine->isStopped());
    engine->stopAudio();
}

// Two-thread lifecycle ----------------------------------------------------------------------

void ExclusiveVoiceSuite::twoThreadLifecycle()
{
    {
        // The promises live on this stack and are used by reference in the thread, so the thread
        // has to be joined before the block ends.
        std::promise<void> ownerReady, releaseOwner;
        auto ready = ownerReady.get_future();
        std::thread owner ([this, &ownerReady, &releaseOwner]
                           {
                               auto release = releaseOwner.get_future();
                               auto lock = EngineFixtureAccess::tryHoldLifecycle (*engine);
                               // Retries each millisecond for up to 10 s, since another holder may
                               // have the lock for a moment. The promise is set either way, so the
                               // waiting side gets an answer.
                               for (const auto giveUp = std::chrono::steady_clock::now() + threadWait;
                                    ! lock.owns_lock() && std::chrono::steady_clock::now() < giveUp;)
                               {
                                   std::this_thread::sleep_for (std::chrono::milliseconds (1));
                                   lock = EngineFixtureAccess::tryHoldLifecycle (*engine);
                               }
                               ownerReady.set_value();
                               // The lock is a local of this thread and is released when the
                               // function returns, after the signal or at the latest after the 10
                               // s bound.
                               release.wait_for (threadWait);
                           });
        const bool held = ready.wait_for (threadWait) == std::future_status::ready;
        auto copy = dryPayload;
        const bool refused = activate (1, &copy).failed();
        // Must come before the join, or the join would wait until the thread's own time limit runs
        // out.
        releaseOwner.set_value();
        owner.join();
        // Tested after the join on purpose: if the check throws while the thread is still
        // joinable, the std::thread destructor terminates the process.
        if (! held)
            selftest::requireCheck (log, "Lifecycle owner thread holds the engine within 10 s", false);
        log.record ("Concurrent lifecycle owner rejects activation", refused);
    }

    selftest::requireCheck (log, "Concurrency starts controlled callback", attach());
    {
        std::promise<bool> admitted;
        std::promise<void> releaseCallback;
        auto admission = admitted.get_future();
        std::thread callback ([this, &admitted, &releaseCallback]
                              {
                                  auto release = releaseCallback.get_future();
                                  // Enters the gate as a real callback would and stays inside,
                                  // which imitates a callback still running when the engine is
                                  // stopped.
                                  const bool inside = EngineFixtureAccess::enterCallbackGate (*engine);
                                  admitted.set_value (inside);
                                  release.wait_for (threadWait);
                                  if (inside)
                                      EngineFixtureAccess::leaveCallbackGate (*engine);
                              });
        const bool answered = admission.wait_for (threadWait) == std::future_status::ready;
        // get is reached only after an answer, because it would otherwise block without a limit.
        const bool inside = answered && admission.get();
        // Stops the engine with the callback still inside. Being stopped must not be enough:
        // activation has to be refused until that callback has left.
        engine->stopAudio();
        auto copy = dryPayload;
        const bool refused = activate (1, &copy).failed();
        releaseCallback.set_value();
        callback.join();
        if (! answered)
            selftest::requireCheck (log, "Callback thread enters the engine within 10 s", false);
        // Both parts are needed, since a refusal proves nothing here if the thread did not get
        // through the gate.
        log.record ("Undrained callback prevents snapshot mutation", inside && refused);
    }
    {
        auto copy = dryPayload;
        // Repeats the refused call with the same payload. What has changed in between is that the
        // callback left.
        log.record ("Activation succeeds only after callback leaves", activate (1, &copy).wasOk());
    }
    probe->input.fill (0.4f);
    // Prefilled with 9.0 so that zeros in the output must have been written by the callback; an
    // early return that leaves the buffers alone would fail the check.
    probe->left.fill (9.0f);
    probe->right.fill (9.0f);
    renderOfflineBlock (*engine, probe->input.data(), probe->left.data(), probe->right.data(), block);
    log.record ("Stopped callback admission outputs zero without DSP",
                probe->left[0] == 0.0f && probe->left[255] == 0.0f && probe->right[255] == 0.0f);
}

int ExclusiveVoiceSuite::finish()
{
    // The engine goes first, then the host whose effect made the states.
    probe.reset();
    engine.reset();
    stateHost.reset();

    auto results = run.startResults();
    // Borrowed from results, which keeps the object alive, so the properties set here land in the
    // report.
    auto* object = results.getDynamicObject();
    object->setProperty ("count", log.getChecks().size());
    object->setProperty ("checks", log.getChecks());
    object->setProperty ("branchEvidence", branchEvidence);
    object->setProperty ("latencyMeasurements", latencyMeasurements);
    // These constants state the limits of the run: it uses an offline device and switches modes
    // while stopped.
    object->setProperty ("physicalAudioOpened", false);
    object->setProperty ("obsRun", false);
    object->setProperty ("nativeUiRun", false);
    object->setProperty ("liveSwitching", false);
    object->setProperty ("concurrencyScope", concurrencyScope);
    return run.finish (results);
}
} // namespace

// Entry point for the suite's command-line switch. The returned value is what runSuite makes of
// the policy's exit codes and the suite's own result.
int runExclusiveVoiceSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (exclusiveVoicePolicy(), tokens, [&tokens] (selftest::SuiteRun& run)
                               {
                                   // Created outside the phases' callback so that it outlives them
                                   // and finish can still report the checks collected by then.
                                   auto suite = std::make_unique<ExclusiveVoiceSuite> (run, tokens);
                                   run.runPhases ([&suite]
                                                  {
                                                      suite->runPhases();
                                                  });
                                   return suite->finish();
                               });
}
} // namespace rvl
