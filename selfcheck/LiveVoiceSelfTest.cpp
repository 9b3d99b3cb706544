/*
 * Runs the live preset-switch suite and turns its checks into a result file and an exit code.
 * runLiveVoiceSelfTest hands the policy and a callback to runSuite; the callback builds the suite,
 * runs the phases in a fixed order, copies the pump's counters, tears everything down and only
 * then writes the results. The phases share one engine, one pump and one switch coordinator, and
 * each starts from the preset the phase before left active. The helpers here request a switch,
 * drive the coordinator until it settles and look up the voice chain's first node for the other
 * phase files.
 */
#include "selfcheck/LiveVoiceSelfTest.h"

#include "selfcheck/LiveVoiceSuite.h"

/*  Implementation notes
    One engine runs on the live-switch fixture device; the pump thread is the only caller
    of its callback, except for the impulse renders, which the message thread makes while
    the pump is paused. Every change the audio thread reads without a lock (the voice
    gate, a node's fault flag, an editor, the pad library) is made with the pump paused.
    The coordinator is advanced only here, never by a timer. Every thread started here is
    joined within the phase that starts it; the pump, the lease and the editors are undone
    by their owners when an exception ends the run, in the order the normal teardown
    follows, before the result file is written.
    The phases live in LiveVoiceSelfTest*.cpp; this file holds the entry, the set-up, the
    fixtures and the result. */

namespace rvl
{
namespace
{
const selftest::SuitePolicy& liveVoicePolicy();

// Returns an empty string when the run may start, otherwise the text of the refusal.
// juce::File::exists also accepts a folder, so a VST3 bundle passes as well as a single file.
juce::String refusePluginPath (const juce::StringArray& tokens)
{
    const auto path = selftest::absolutePathArgument (tokens, "--plugin");
    if (path.isEmpty())
        return "--live-voice-selftest needs \"--plugin\" followed by the path of the VST3 test effect.";
    if (! juce::File (path).exists())
        return "--live-voice-selftest: the plug-in " + path + " does not exist.";
    return {};
}

// Serves as the check's name, as the exception text and as the key that explainRefusedRequest
// compares with, so all three have to keep using this one constant.
constexpr const char* requestCheck = "Preset request accepted";

// The first refused request's reason, for the run's last line: the coordinator refuses on
// low memory, an invalid preset or a superseded request, and the check alone cannot say which.
juce::String& firstRefusal()
{
    static juce::String text;
    return text;
}

juce::String explainRefusedRequest (const juce::String& firstFailedCheck)
{
    // The stored reason is given only when the refused request was the first check to fail; for
    // any other failure the text stays empty, so the last line does not blame an unrelated
    // refusal.
    return firstFailedCheck == requestCheck ? firstRefusal() : juce::String();
}

const selftest::SuitePolicy& liveVoicePolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--live-voice-selftest";
        p.options = { { "--plugin", true } };
        p.resultFile = "live-voice-results.json";
        p.progress = { selftest::ProgressPolicy::Form::textLine, "live-voice-progress.txt", true };
        p.exceptions = { selftest::ExceptionPolicy::Form::prefixedRecord, "Unexpected exception: ", "Unexpected nonstandard exception" };
        p.failedCheckExitCode = 1;
        p.failedWriteExitCode = 2;
        p.refuseArguments = refusePluginPath;
        p.explainFailure = explainRefusedRequest;
        return p;
    }();
    return policy;
}
} // namespace

namespace livevoice
{
LiveVoiceSuite::LiveVoiceSuite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens)
    : log (suiteRun.getLog())
    , run (suiteRun)
    , folder (suiteRun.getReportFolder())
    , pluginPath (selftest::absolutePathArgument (tokens, "--plugin"))
{
}

// The order matters: setUp makes the engine and pump that the others dereference, and handoffCycle
// ends on Built-in B, whose 0.1 headphone level the slow-preparation check then expects from the
// old voice.
void LiveVoiceSuite::runPhases()
{
    setUp();
    handoffCycle();
    preparationAndSupersession();
    leaseAndEditorGuards();
    padTailsAndBypass();
    safetyStates();
    presetController();
}

// Works on a set-up that stopped at any point, hence the null checks. Users go before what they
// use: controller, editor, lease and pump before the engine whose objects they refer to.
void LiveVoiceSuite::tearDown()
{
    if (pump != nullptr)
    {
        // A pump that throws while pausing must not keep the rest of the teardown from running.
        try
        {
            pump->pause();
        }
        catch (const std::exception&)
        {
        }
    }
    if (engine != nullptr)
        setCaptureLaneCapturing (*engine, 0, false);
    if (controller != nullptr && controller->getPendingRequestId() != 0)
        engine->getVocalSwitchCoordinator().cancelRequest (controller->getPendingRequestId());
    controller.reset();
    session.reset();
    store.reset();
    // A JUCE editor has to be deleted before its processor, and this one may belong to the voice
    // instance inside the engine.
    editor.reset();
    lease.reset();
    phasePresets.clear();
    pump.reset();
    if (engine != nullptr)
    {
        // A phase ended by an exception may leave its hook set, holding references to locals that
        // are gone; both are emptied before the engine is destroyed.
        setResourceProbe (*engine, {});
        setPreparationHook (*engine, {});
    }
    engine.reset();
    fixtures.clear();
    stateHost.reset();
    descriptions.clear();
}

// Runs after tearDown, so it uses the pump figures copied into the suite and never the pump
// itself. The real-time counters are read this late so that they also cover the teardown.
int LiveVoiceSuite::finish()
{
    auto results = run.startResults();
    auto* object = results.getDynamicObject();
    object->setProperty ("count", log.getChecks().size());
    object->setProperty ("checks", log.getChecks());
    object->setProperty ("measurements", measurements);
    // The casts are needed because juce::var holds signed 64-bit integers and has no unsigned
    // form.
    object->setProperty ("rtStateOperations", (juce::int64)realtimeStateOperationCount());
    object->setProperty ("rtDestructions", (juce::int64)realtimeDestructionCount());
    object->setProperty ("physicalAudioOpened", false);
    object->setProperty ("obsRun", false);
    object->setProperty ("nativeUiAutomation", false);
    // The whole run's pump figures for a person or CI to read; the results keep their keys.
    std::printf ("Live pump: %llu blocks rendered, %llu measured, %llu missed; largest Stream error of the handoffs %.9g\n",
                 (unsigned long long)pumpBlocks, (unsigned long long)pumpMeasured, (unsigned long long)pumpMissed,
                 (double)largestHandoffError);
    std::fflush (stdout);
    return run.finish (results);
}

// Makes a preset by setting up the one effect in the state host and saving its state. With a gain
// of 1.5 the normalized parameter becomes 0.75, and operation 2 becomes 1.0.
UnifiedVocalPreset LiveVoiceSuite::makeVstFixturePreset (const juce::String& name, float gain, bool reportDelay, bool delayPcm, int operation)
{
    UnifiedVocalPreset preset;
    preset.name = name;
    PluginRow row;
    row.description = fixture;
    stateHost->callWithEffect (voiceChain, 0, [&] (juce::AudioPluginInstance& instance)
                               {
                                   // All presets come from the same instance, so all four
                                   // parameters are set on each call; one left out would keep the
                                   // value of the preset made before.
                                   setParameterByName (instance, "Gain", gain * 0.5f);
                                   setParameterByName (instance, "Operation", (float)operation * 0.5f);
                                   setParameterByName (instance, "Report 8 samples", reportDelay ? 1.0f : 0.0f);
                                   setParameterByName (instance, "Delay PCM 8 samples", delayPcm ? 1.0f : 0.0f);
                               });
    stateHost->setVoiceHold (false);
    // A VST3 processor receives parameter changes with its process calls, so a few silent blocks
    // are run before the state is read.
    std::array<float, blockFrames> l {}, r {};
    for (int i = 0; i < 4; ++i)
    {
        l.fill (0.0f);
        r.fill (0.0f);
        stateHost->processChain (voiceChain, l.data(), r.data(), blockFrames);
    }
    stateHost->callWithEffect (voiceChain, 0, [&] (juce::AudioPluginInstance& instance)
                               {
                                   instance.getStateInformation (row.state);
                               });
    Vst3Payload payload;
    payload.bypassed = false;
    // The row is copied here, so its state must already have been filled in.
    payload.rows.push_back (row);
    payload.headphoneNoise = 0;
    preset.payload = VocalProcessingPayload (std::move (payload));
    return preset;
}

// Each preset has its own allocation, so the returned reference stays valid while the vector
// grows, until tearDown clears it. A phase can therefore hold one kept preset while it adds the
// next.
const UnifiedVocalPreset& LiveVoiceSuite::keep (UnifiedVocalPreset preset)
{
    phasePresets.push_back (std::make_unique<UnifiedVocalPreset> (std::move (preset)));
    return *phasePresets.back();
}

// Null for an empty voice chain or a node without an instance. The pointer does not own the
// plug-in and must be fetched again after a switch, which may have replaced it.
juce::AudioPluginInstance* LiveVoiceSuite::voiceInstance()
{
    auto& nodes = host().getChainNodes (voiceChain);
    return nodes.empty() ? nullptr : nodes.front()->instance.get();
}

VstHost::Node* LiveVoiceSuite::voiceNode()
{
    auto& nodes = host().getChainNodes (voiceChain);
    return nodes.empty() ? nullptr : nodes.front().get();
}

juce::String LiveVoiceSuite::activePresetId()
{
    const auto active = coordinator().getActivePreset();
    return active != nullptr ? active->id : juce::String();
}

// For requests that are expected to succeed: a refusal is logged, its reason kept if it is the
// first, and the phase ended by the exception. A test that wants a refusal calls requestSwitch
// directly.
std::uint64_t LiveVoiceSuite::requestSwitchAccepted (const UnifiedVocalPreset& preset)
{
    std::uint64_t id = 0;
    const auto result = coordinator().requestSwitch (preset, id);
    const bool accepted = result.wasOk();
    if (! accepted && firstRefusal().isEmpty())
        firstRefusal() = result.getErrorMessage();
    log.record (requestCheck, accepted);
    if (! accepted)
        throw std::runtime_error (requestCheck);
    return id;
}

// Drives the coordinator from the calling thread until this request has ended, and throws at the
// time limit. Any end state is returned, not only success, so callers compare it: the phases
// expect 7 after a commit, 9 after a cancellation and 10 when a candidate is missing or an editor
// is open.
VocalSwitchStatus LiveVoiceSuite::waitForSwitch (std::uint64_t id)
{
    const auto end = nowMs() + waitLimitMs;
    while (nowMs() < end)
    {
        coordinator().advance();
        const auto status = coordinator().getStatus();
        // Matching the id keeps the finished status of an earlier request from being taken for
        // this one.
        if (status.requestId == id && ! coordinator().isBusy())
            return status;
        sleepMs (1);
    }
    throw std::runtime_error ("Switch controller timeout");
}

// Unlike waitForSwitch it returns quietly at the time limit, so the caller must check the outcome.
// The step has to advance the coordinator itself.
void LiveVoiceSuite::advanceWhileBusy (const std::function<void()>& step)
{
    const auto end = nowMs() + waitLimitMs;
    while (coordinator().isBusy() && nowMs() < end)
    {
        step();
        sleepMs (1);
    }
}

void LiveVoiceSuite::setUp()
{
    format.findAllTypesForFile (descriptions, pluginPath);
    // The check has to end the phase on failure, because getFirst returns null for an empty array
    // and is dereferenced next.
    selftest::requireCheck (log, "Local VST3 fixture discovered", ! descriptions.isEmpty());
    fixture = *descriptions.getFirst();

    stateHost = std::make_unique<VstHost> (folder.getChildFile ("state-fixture").getFullPathName());
    const auto added = stateHost->addEffect (voiceChain, fixture, {});
    selftest::requireCheck (log, "State fixture instantiated",
                            added.wasOk() && ! stateHost->getChainNodes (voiceChain).empty()
                                && stateHost->getChainNodes (voiceChain).front()->instance != nullptr);

    // The gain shows in the headphones: a level of 0.1 at gain 1 becomes 0.15 for A and 0.07 for
    // D. The last two separate real from reported delay: D delays the sound without reporting it,
    // the other reports a delay it does not make.
    fixtures.push_back (makeVstFixturePreset ("VST A", 1.5f, false, false, 0));
    fixtures.push_back (makeBuiltInFixturePreset ("Built-in B", 50, false));
    fixtures.push_back (makeBuiltInFixturePreset ("Built-in C", 72, false));
    fixtures.push_back (makeVstFixturePreset ("VST D delayed unreported", 0.7f, false, true, 0));
    fixtures.push_back (makeVstFixturePreset ("Reported delay without actual", 1.0f, true, false, 0));

    engine = makeSuiteEngine (false, folder.getChildFile ("live-host"), true);
    selftest::requireCheck (log, "Normal launch still Legacy Combined", engine->getVocalProcessor().getModeStatus().mode == 0);

    const auto stream = host().addEffect (streamChain, fixture, {});
    auto& streamNodes = host().getChainNodes (streamChain);
    selftest::requireCheck (log, "Stream fixture configured",
                            stream.wasOk() && ! streamNodes.empty() && streamNodes.front()->instance != nullptr);
    // A normalized value: on the scale used by makeVstFixturePreset, 0.25 is a gain of 0.5.
    host().callWithEffect (streamChain, 0, [] (juce::AudioPluginInstance& instance)
                           {
                               setParameterByName (instance, "Gain", 0.25f);
                           });
    streamInstance = streamNodes.front()->instance.get();

    engine->getMicrophone().setInputGainDb (0.0f);
    storeGain (engine->getMicrophone().getLevelControl().getWord(), 1.0f);
    auto& mixer = engine->getStreamMixer();
    storeGain (mixer.getLevelControl (0).getWord(), 0.0f);
    storeGain (mixer.getLevelControl (1).getWord(), 1.0f);
    storeGain (mixer.getLevelControl (3).getWord(), 1.0f);
    storeGain (mixer.getLevelControl (2).getWord(), 1.0f);
    // The mute bit shares the word with the level, so it is or-ed in after the level is stored.
    // handoffCycle checks after each switch that this mute and the level of control 3 have
    // survived.
    mixer.getLevelControl (2).getWord().fetch_or (gainWordMuteBit);

    selftest::requireCheck (log, "Offline device starts without opening hardware", attachLiveDevice (*engine, 48000.0, true));
    pump = std::make_unique<LivePump> (*engine);
    selftest::requireCheck (log, "FIFO/ASRC/limiter warm", pump->waitForBlocks (60));

    // Measuring starts only after the warm-up blocks, so the start of the stream does not count as
    // an error.
    pump->resetMeasurement (streamLevel);
    const auto status = switchTo (builtInB());
    log.record ("Legacy to Built-in live completion acknowledged", status.state == 7 && status.activePresetId == builtInB().id);
}

// Measures the voice path's delay as the index of the largest left output sample after a
// one-sample impulse. The pump must be paused, since this thread calls the engine's callback
// itself.
void LiveVoiceSuite::impulse (int& peakIndex, float& peak)
{
    std::array<float, blockFrames> input {}, l {}, r {};
    // A silent block first pushes out the pump's signal, which a delaying plug-in would otherwise
    // still play into the measurement.
    renderOfflineBlock (*engine, input.data(), l.data(), r.data(), blockFrames);
    engine->getStreamTap().resync();
    input[0] = microphoneLevel;
    renderOfflineBlock (*engine, input.data(), l.data(), r.data(), 64);
    engine->getStreamTap().resync();
    peakIndex = 0;
    // The strict comparison keeps the earliest of equal peaks; an entirely silent output gives
    // index 0 and peak 0.
    for (int i = 1; i < 64; ++i)
        if (std::abs (l[(size_t)i]) > std::abs (l[(size_t)peakIndex]))
            peakIndex = i;
    peak = l[(size_t)peakIndex];
}
} // namespace livevoice

int runLiveVoiceSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (liveVoicePolicy(), tokens, [&tokens] (selftest::SuiteRun& run)
                               {
                                   livevoice::LiveVoiceSuite suite (run, tokens);
                                   run.runPhases ([&suite]
                                                  {
                                                      suite.runPhases();
                                                  });
                                   // Copied before tearDown destroys the pump. It is null when
                                   // set-up ended before making one, and the figures then keep
                                   // their initial values.
                                   if (suite.pump != nullptr)
                                   {
                                       suite.pumpBlocks = suite.pump->blocks.load();
                                       suite.pumpMeasured = suite.pump->totalMeasured.load();
                                       suite.pumpMissed = suite.pump->totalMissed.load();
                                   }
                                   suite.tearDown();
                                   return suite.finish();
                               });
}
} // namespace rvl
