/*
 * Drives one real VST3 module through discovery, loading, processing, saving, failure and recovery
 * in the host, and judges it mostly by the sample values that come out. Constant input goes
 * through a chain and the settled output is compared with a value worked out from the plug-in's
 * settings. The scenarios share one host and build on each other: the voice scenarios save a
 * two-effect chain whose output of 0.4 for an input of 0.1 is the mark that later reloads must
 * reproduce. Their order therefore matters. The latency journey comes last and uses a host of its
 * own.
 */
#include "selfcheck/plugins/Vst3SelfTest.h"

#include "dsp/VocalProcessor.h"
#include "engine/StreamMixer.h"
#include "plugins/VstChain.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/plugins/PluginSuiteFrame.h"
#include "storage/AtomicFile.h"
#include "storage/ModulePaths.h"

#include <array>
#include <cmath>
#include <optional>

/*  Implementation notes
    Everything runs on the message thread, the host's audio entry included: the suite calls
    it block by block in place of a device callback, with the host's own gates and locks as
    in production. Set-up failures after which nothing can be tested end the run with their
    own code and no result file; every other failure is a check and the run goes on. */

namespace rvl
{
namespace
{
constexpr int block = 256;

// Built on the first call and kept for the life of the program, so the returned reference stays
// valid.
const selftest::SuitePolicy& vst3Policy()
{
    static const selftest::SuitePolicy policy = []
    {
        auto p = selftest::makePluginSuitePolicy ("--vst3-selftest", "stage3-results.json");
        p.options = { { "--plugin", true } };
        p.observedForm = selftest::ObservedForm::never;
        p.refuseArguments = [] (const juce::StringArray& tokens)
        {
            return selftest::refuseMissingPlugin (tokens, "--vst3-selftest");
        };
        return p;
    }();
    return policy;
}

// The finite test makes NaN and infinity fail. The tolerance absorbs float rounding: 0.2f differs
// from the double 0.2 by a few billionths.
bool near (float value, double expected, double tolerance) { return std::isfinite (value) && std::abs ((double)value - expected) <= tolerance; }

// Holds the host and the files the scenarios share. The log is a reference, so the suite run must
// outlive this object.
class Vst3Suite
{
public:
    Vst3Suite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens)
        : log (suiteRun.getLog())
        , folder (suiteRun.getReportFolder())
        , modulePath (selftest::optionFile (tokens, "--plugin").getFullPathName())
        , host (folder.getChildFile ("host").getFullPathName())
    {
    }

    /** The scenarios; a set-up code (3 to 5) when the run cannot go on. */
    std::optional<int> run();

    // Call after run(), which fills both the checks and the latency measurements.
    juce::var results() const
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("passed", false);
        o->setProperty ("latencyImpulseMeasurements", measurements);
        o->setProperty ("checks", log.getChecks());
        o->setProperty ("physicalAudioDeviceOpened", false);
        o->setProperty ("obsRun", false);
        o->setProperty ("nativeEditorInteraction", "PENDING_MANUAL_ACCEPTANCE");
        o->setProperty ("nativePluginCrashIsolation", false);
        return juce::var (o);
    }

private:
    void discoverAndCache();
    std::optional<int> voiceScenarios();
    std::optional<int> streamScenarios();
    void mixerAroundTheStreamInsert();
    void missingModulesAndLimiter();
    void rates();
    void latencyInvalidChainsAndRecovery();

    /** Both channels of 8 blocks filled with the constants, processed in place; the last
        left sample. */
    float probe (int chain, float left, float right)
    {
        for (int b = 0; b < 8; ++b)
        {
            bufferLeft.fill (left);
            bufferRight.fill (right);
            host.processChain (chain, bufferLeft.data(), bufferRight.data(), block);
        }
        return bufferLeft[block - 1];
    }

    int effectCount (int chain) { return (int)selftest::viewChain (host, chain).size(); }

    // Takes a new view of the chain on each call, since loads, moves and removals change what an
    // index means. An index out of range gives an empty view, so callers test its pointers before
    // use.
    selftest::EffectView effect (int chain, int index)
    {
        const auto views = selftest::viewChain (host, chain);
        return juce::isPositiveAndBelow (index, (int)views.size()) ? views[(size_t)index] : selftest::EffectView {};
    }

    bool set (int chain, int index, const juce::String& name, float value)
    {
        return selftest::setEffectParameter (host, chain, index, name, value);
    }

    // False also when the effect is absent or is a placeholder without an instance.
    bool hasParameter (int chain, int index, const juce::String& name)
    {
        const auto e = effect (chain, index);
        return e.instance != nullptr && selftest::findParameter (*e.instance, name) != nullptr;
    }

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    selftest::CheckLog& log;
    juce::File folder;
    juce::String modulePath;
    VstHost host;
    juce::VST3PluginFormat format;
    // Owns the descriptions. The scenarios dereference the first one, so none may run while this
    // is empty.
    juce::OwnedArray<juce::PluginDescription> types;
    juce::Array<juce::var> measurements;
    std::array<float, block> bufferLeft {}, bufferRight {};
};

// Runs the scenarios in the order their shared state needs. An empty result means the run got to
// its end, whatever the single checks said; failed checks are in the log.
std::optional<int> Vst3Suite::run()
{
    host.setVoiceHold (false);
    host.prepareToPlay (48000.0, block);

    format.findAllTypesForFile (types, modulePath);
    log.record ("Real VST3 discovery", ! types.isEmpty());
    if (types.isEmpty())
        return 3;

    discoverAndCache();
    // Tests whether the optional holds a code, not whether the code is nonzero.
    if (const auto code = voiceScenarios())
        return code;
    if (const auto code = streamScenarios())
        return code;
    mixerAroundTheStreamInsert();
    missingModulesAndLimiter();
    rates();
    latencyInvalidChainsAndRecovery();
    runVst3LatencyJourney (*types[0], folder, measurements, log);
    return std::nullopt;
}

// Scans the module in a child process, which hands its result back through a file, then takes that
// list through a cache file and back. A failed scan fails both checks. The later scenarios don't
// depend on either, as they use the descriptions found in this process.
void Vst3Suite::discoverAndCache()
{
    const auto scan = file ("isolated-scan.xml");
    const auto child = selftest::runProgramChild ({ "--vst3-scan", modulePath, "--vst3-result", scan.getFullPathName() }, 5000);
    log.record ("Isolated scanner child", child.started && child.finished && child.exitCode == 0 && scan.existsAsFile());

    // Stays false if any step breaks off: unreadable scan, failed write, unreadable cache or an
    // empty list.
    bool roundTrip = false;
    if (const auto scanned = juce::parseXML (scan))
    {
        juce::KnownPluginList first;
        first.recreateFromXml (*scanned);
        const auto cache = file ("scan-cache.xml");
        if (const auto xml = first.createXml(); xml != nullptr && writeFileAtomically (cache, xml->toString(), true).wasOk())
            if (const auto reread = juce::parseXML (cache))
            {
                juce::KnownPluginList second;
                second.recreateFromXml (*reread);
                roundTrip = second.getNumTypes() >= 1 && second.getTypes()[0].fileOrIdentifier.isNotEmpty();
            }
    }
    log.record ("Scan cache round trip", roundTrip);
}

// Leaves the voice chain with two effects, offset first and gain second, and the same chain in
// "saved-chain.xml"; later scenarios need both. Gives 4 when the plug-in doesn't load and 5 when a
// needed parameter is missing.
std::optional<int> Vst3Suite::voiceScenarios()
{
    const auto& description = *types[0];
    const auto added = host.addEffect (voiceChain, description, {});
    const bool loaded = added.wasOk() && effect (voiceChain, 0).instance != nullptr;
    log.record ("Load real stereo VST3", loaded);
    if (! loaded)
        return 4;

    const bool gain = hasParameter (voiceChain, 0, "Gain");
    log.record ("Gain parameter discovered by name", gain);
    if (! gain)
        return 5;
    // Full Gain doubles the signal: 0.1 becomes 0.2.
    set (voiceChain, 0, "Gain", 1.0f);
    log.record ("Actual parameter changes audio", near (probe (voiceChain, 0.1f, 0.1f), 0.2, 1.0e-5));

    // The gain is still set, so an output of 0.1 rather than 0.2 shows that the bypass took
    // effect.
    host.setEffectBypassed (voiceChain, 0, true);
    log.record ("Smoothed bypass settles to dry", near (probe (voiceChain, 0.1f, 0.1f), 0.1, 1.0e-5));
    host.setEffectBypassed (voiceChain, 0, false);

    log.record ("Second effect load", host.addEffect (voiceChain, description, {}).wasOk());
    const bool operation = hasParameter (voiceChain, 1, "Operation");
    log.record ("Operation parameter discovered by name", operation);
    if (! operation)
        return 5;
    // At 0.5 the operation adds 0.1. Gain first gives 0.1 * 2 + 0.1 = 0.3.
    set (voiceChain, 1, "Operation", 0.5f);
    log.record ("Gain then offset", near (probe (voiceChain, 0.1f, 0.1f), 0.3, 1.0e-5));

    // With the offset moved in front, the gain doubles it too: (0.1 + 0.1) * 2 = 0.4. The two
    // orders give different values, so the output alone tells which one is running.
    host.moveEffectBy (voiceChain, 1, -1);
    log.record ("Reordering changes real audio", near (probe (voiceChain, 0.1f, 0.1f), 0.4, 1.0e-5));

    // Saved after the move, so the file holds the order that gives 0.4.
    log.record ("Save plugin state", host.saveChainToFile (voiceChain, file ("saved-chain.xml")).wasOk());
    host.removeEffect (voiceChain, 1);
    log.record ("Remove/unload", effectCount (voiceChain) == 1);
    // Loading must replace the remaining effect, not append to it: a count of 2, not 3. The 0.4
    // then shows that order and parameter values came back as well.
    const auto restored = host.loadChainFromFile (voiceChain, file ("saved-chain.xml"), false);
    log.record ("Restore plugin state",
                restored.wasOk() && effectCount (voiceChain) == 2 && near (probe (voiceChain, 0.1f, 0.1f), 0.4, 1.0e-5));

    // Each editor lives in a block of its own and is destroyed there, before later loads replace
    // the instance it belongs to.
    const auto first = effect (voiceChain, 0).instance;
    {
        std::unique_ptr<juce::AudioProcessorEditor> editor (first != nullptr ? first->createEditorIfNeeded() : nullptr);
        log.record ("Native VST3 editor creation", editor != nullptr);
    }
    {
        std::unique_ptr<juce::GenericAudioProcessorEditor> generic (first != nullptr ? new juce::GenericAudioProcessorEditor (*first)
                                                                                     : nullptr);
        log.record ("Generic parameter editor construction", generic != nullptr && generic->getNumChildComponents() >= 1);
    }

    // Processes one block directly instead of through probe(), so the hold must have silenced the
    // output by the end of its first block.
    host.setVoiceHold (true);
    bufferLeft.fill (0.2f);
    bufferRight.fill (0.2f);
    host.processChain (voiceChain, bufferLeft.data(), bufferRight.data(), block);
    log.record ("Muted vocal output is zero", bufferLeft[block - 1] == 0.0f && bufferRight[block - 1] == 0.0f);

    // The deferred work is serviced while the hold is still on, and the voice is released
    // afterwards.
    host.serviceDeferredWork();
    host.setVoiceHold (false);
    log.record ("Unmute after off-callback reset", std::isfinite (probe (voiceChain, 0.1f, 0.1f)));
    return std::nullopt;
}

// Loads a mono instance into the Stream chain, where it stays for the later scenarios. Gives 5
// when the operation parameter is missing.
std::optional<int> Vst3Suite::streamScenarios()
{
    // A copy, so the shared description keeps its own channel counts for the latency journey.
    auto mono = *types[0];
    mono.numInputChannels = mono.numOutputChannels = 1;
    log.record ("Stream chain loading", host.addEffect (streamChain, mono, {}).wasOk());
    const auto stream = effect (streamChain, 0);
    log.record ("Real mono layout", stream.instance != nullptr && stream.instance->getMainBusNumInputChannels() == 1
                                        && stream.instance->getMainBusNumOutputChannels() == 1);
    // The voice chain turns 0.1 into 0.4 at this point; an unchanged 0.1 shows that none of its
    // processing reaches the Stream chain.
    log.record ("Monitor/Stream chain isolation", near (probe (streamChain, 0.1f, 0.1f), 0.1, 1.0e-5));

    const bool operation = hasParameter (streamChain, 0, "Operation");
    log.record ("Stream operation parameter", operation);
    if (! operation)
        return 5;

    // The values expected at this setting fit an output that keeps 0.9 of its previous value and
    // adds the input. Constant 0.03 then settles at 0.03 / (1 - 0.9) = 0.3.
    set (streamChain, 0, "Operation", 1.0f);
    probe (streamChain, 0.2f, 0.2f);
    // The hold concerns the voice, so the Stream chain must go on processing: 0.3, not 0 or the
    // dry 0.03.
    host.setVoiceHold (true);
    log.record ("Mic mute keeps unrelated Stream input processed before service", near (probe (streamChain, 0.03f, 0.03f), 0.3, 1.0e-5));

    host.serviceDeferredWork();
    host.setVoiceHold (false);
    // A single silent sample shows the history one step on: 0.3 * 0.9 = 0.27. Had the service
    // cleared the Stream plug-in, it would be 0.
    float left = 0.0f, right = 0.0f;
    host.processChain (streamChain, &left, &right, 1);
    log.record ("Vocal mute service preserves existing Stream plugin history", near (left, 0.27, 1.0e-5));

    const bool prepared = host.prepareToPlay (48000.0, block);
    log.record ("Stopped device preparation clears Stream plugin history",
                prepared && std::abs (probe (streamChain, 0.0f, 0.0f)) < 1.0e-6f);
    return std::nullopt;
}

void Vst3Suite::mixerAroundTheStreamInsert()
{
    // At this setting the plug-in makes sound from silent input, which lets the next check tell
    // its output from anything the mixer was fed.
    set (streamChain, 0, "Operation", 0.5f);
    const auto generated = probe (streamChain, 0.0f, 0.0f);
    StreamMixer mixer;
    mixer.prepare (48000.0);
    mixer.getLevelControl (StreamMixer::masterLevel).setMuted (true);
    bool silent = true;
    for (int frame = 0; frame < 8 * block; ++frame)
    {
        if (frame % block == 0)
            mixer.refreshTargets (true);
        // Just the master gain of this frame is used; the plug-in's constant takes the place of
        // the mixed Stream.
        const auto mix = mixer.mixFrame ({}, { 1.0f, 1.0f }, { 1.0f, 1.0f }, true, { 1.0f, 1.0f }, true, true);
        const auto limited = mixer.getLimiter().processFrame ({ generated * mix.master, generated * mix.master });
        silent = silent && limited.left == 0.0f && limited.right == 0.0f;
    }
    // Silence must be exact in all 2048 frames. The plug-in must also have produced more than
    // 0.05, or a silent plug-in would pass too.
    log.record ("Master mute blocks plugin-generated audio", std::abs (generated) > 0.05f && silent);

    // At 0 the operation leaves the level alone, so the fold shows by itself: (0.2 + 0.6) / 2 =
    // 0.4, the same value on both channels.
    set (streamChain, 0, "Operation", 0.0f);
    const auto folded = probe (streamChain, 0.2f, 0.6f);
    log.record ("Mono folds stereo and duplicates output", near (folded, 0.4, 1.0e-5) && bufferRight[block - 1] == folded);
}

void Vst3Suite::missingModulesAndLimiter()
{
    bool written = false;
    if (auto chain = juce::parseXML (file ("saved-chain.xml")))
    {
        // Changes just the module path of each effect and leaves its saved state in place, so
        // loading has something to retain.
        for (auto* row : chain->getChildIterator())
            if (auto* plugin = row->getChildByName ("PLUGIN"))
                plugin->setAttribute ("file", file ("absent.vst3").getFullPathName());
        written = writeFileAtomically (file ("missing.xml"), chain->toString(), true).wasOk();
    }
    if (written)
        host.loadChainFromFile (voiceChain, file ("missing.xml"), false);
    // A placeholder has a node and its state but no instance. It keeps its place in the chain,
    // hence the count of 2.
    const auto placeholder = effect (voiceChain, 0);
    log.record ("Missing effects retain state", written && effectCount (voiceChain) == 2 && placeholder.node != nullptr
                                                    && placeholder.instance == nullptr && placeholder.state.getSize() > 0);
    log.record ("Missing chain safely passes dry", near (probe (voiceChain, 0.1f, 0.1f), 0.1, 1.0e-5));

    // Loads the untouched file, so the placeholders give way to working plug-ins and the 0.4
    // returns.
    const auto recovered = host.loadChainFromFile (voiceChain, file ("saved-chain.xml"), false);
    log.record ("Available plugin recovery", recovered.wasOk() && near (probe (voiceChain, 0.1f, 0.1f), 0.4, 1.0e-5));

    {
        VocalProcessor processor;
        processor.controls.applyBuiltInVoicePreset (0);
        processor.prepare (48000.0);
        std::array<float, block> microphone, gains;
        std::array<float, 2 * block> monitor {}, streamVoice {};
        microphone.fill (0.1f);
        gains.fill (1.0f);
        for (int b = 0; b < 10; ++b)
            processor.process (microphone.data(), gains.data(), block, false, monitor.data(), streamVoice.data(),
                               &VstHost::renderVocalChainCallback, &host, nullptr);
        // The output is interleaved: 2 * 255 = 510 is the left sample of the last frame. The
        // chain's 0.4 must come through the voice processing around it.
        log.record ("Vocal insert reaches actual DSP output", near (streamVoice[2 * (block - 1)], 0.4, 1.0e-4));
    }

    {
        StreamMixer mixer;
        StreamLimiter limiter;
        mixer.prepare (48000.0);
        limiter.prepare (48000.0);
        // Level 2 on inputs of 4 drives the signal far above the ceiling, so the limiter has to
        // act.
        mixer.getLevelControl (StreamMixer::masterLevel).setLevel (2.0f);
        bool bounded = true, lookAheadSilent = true;
        for (int frame = 0; frame < 10 * block; ++frame)
        {
            if (frame % block == 0)
                mixer.refreshTargets (true);
            const auto mix = mixer.mixFrame ({}, { 4.0f, 4.0f }, { 4.0f, 4.0f }, true, { 4.0f, 4.0f }, true, true);
            const auto limited = limiter.processFrame ({ mix.stream.left * mix.master, mix.stream.right * mix.master });
            bounded = bounded && std::isfinite (limited.left) && std::abs (limited.left) <= 0.8912609f;
            // The limiter looks 48 samples ahead at 48000 Hz, so its first 48 outputs must be
            // exactly 0 although the input is loud from the first frame.
            if (frame < 48)
                lookAheadSilent = lookAheadSilent && limited.left == 0.0f && limited.right == 0.0f;
        }
        log.record ("Final limiter after VST insertion", bounded && lookAheadSilent);
    }

    {
        // One mixer limits inside mixFrame (sixth argument false); the other leaves master gain
        // and limiter to the caller. Both get the same input and refresh on the same frames, and
        // must agree to the last bit. Left and right music differ, so swapped channels would show.
        StreamMixer limiting, engineForm;
        limiting.prepare (48000.0);
        engineForm.prepare (48000.0);
        bool equal = true;
        for (int frame = 0; frame < 8 * block; ++frame)
        {
            if (frame % block == 0)
            {
                limiting.refreshTargets (true);
                engineForm.refreshTargets (true);
            }
            const StereoFrame monitorVoice { 0.02f, 0.02f }, voice { 0.1f, 0.1f }, music { 0.03f, 0.04f };
            const auto own = limiting.mixFrame (monitorVoice, voice, music, true, music, false, true);
            const auto mix = engineForm.mixFrame (monitorVoice, voice, music, true, music, true, true);
            const auto limited = engineForm.getLimiter().processFrame ({ mix.stream.left * mix.master, mix.stream.right * mix.master });
            equal = equal && own.stream.left == limited.left && own.stream.right == limited.right;
        }
        log.record ("Empty Stream insert keeps original limiter samples", equal);
    }
}

void Vst3Suite::rates()
{
    bool held = true;
    for (const double rate : { 44100.0, 48000.0, 96000.0 })
    {
        // The call stands before "&& held" so that it runs even after an earlier failure;
        // otherwise the remaining rates would be tested on a host prepared for another one.
        held = host.prepareToPlay (rate, block) && held;
        host.setVoiceHold (false);
        held = near (probe (voiceChain, 0.1f, 0.1f), 0.4, 1.0e-4) && held;
        // Lengths from a single sample to a full block. With 17 frames, samples 0 to 16 must read
        // 0.4 and sample 17 must still hold the 0.1 it was filled with.
        for (const int frames : { 1, 17, 129, 255, 256 })
        {
            bufferLeft.fill (0.1f);
            bufferRight.fill (0.1f);
            host.processChain (voiceChain, bufferLeft.data(), bufferRight.data(), frames);
            for (int i = 0; i < frames; ++i)
                held = held && near (bufferLeft[(size_t)i], 0.4, 1.0e-4);
            // A full block has no sample behind it, and index 256 would lie outside the buffers.
            if (frames < block)
                held = held && bufferLeft[(size_t)frames] == 0.1f && bufferRight[(size_t)frames] == 0.1f;
        }
    }
    log.record ("Sample-rate reprepare and short buffer boundaries", held);
}

// Checks the reported latency on the Stream chain, then three loads on the voice chain: one
// refused, one held back and one retried. The voice chain must still give 0.4 on entry.
void Vst3Suite::latencyInvalidChainsAndRecovery()
{
    const bool report = hasParameter (streamChain, 0, "Report 8 samples");
    log.record ("Latency fixture parameter discovered", report);
    if (report)
    {
        set (streamChain, 0, "Report 8 samples", 1.0f);
        // The host is prepared again after the parameter change and before its latency is read.
        host.prepareToPlay (48000.0, block);
        log.record ("Reported plugin latency published", host.getChainWord (streamChain) == 8);
        host.setEffectBypassed (streamChain, 0, true);
        log.record ("Bypass excluded from reported latency", host.getChainWord (streamChain) == 0);
        host.setEffectBypassed (streamChain, 0, false);
    }

    // Well-formed XML with a foreign root, so the refusal has to come from checking the content.
    // The chain must be intact afterwards, in count and in sound.
    const auto invalid = file ("invalid-chain.xml");
    const bool written = writeFileAtomically (invalid, "<WrongRoot/>\r\n", true).wasOk();
    const auto refused = host.loadChainFromFile (voiceChain, invalid, false);
    log.record ("Invalid chain preserves current plugins", written && refused.failed() && effectCount (voiceChain) == 2
                                                               && near (probe (voiceChain, 0.1f, 0.1f), 0.4, 1.0e-4));

    // The last argument selects recovery mode: the modules are present, yet the effects stay
    // placeholders with their state.
    const auto recovery = host.loadChainFromFile (voiceChain, file ("saved-chain.xml"), true);
    const auto held = effect (voiceChain, 0);
    log.record ("Recovery mode retains state without loading", recovery.wasOk() && effectCount (voiceChain) == 2
                                                                   && held.node != nullptr && held.instance == nullptr
                                                                   && held.state.getSize() > 0);
    // The retry has to apply the retained state as well as load the modules: a newly loaded
    // plug-in passes 0.1 unchanged, and just the saved settings give 0.4.
    const auto retried = host.retryUnavailableEffects (voiceChain);
    log.record ("Explicit retry loads retained recovery state", retried.wasOk() && near (probe (voiceChain, 0.1f, 0.1f), 0.4, 1.0e-4));

    const auto stream = effect (streamChain, 0);
    // The flag is raised by hand and lowered again after the probe, so the effect isn't left
    // marked.
    if (stream.node != nullptr)
        stream.node->faulted.exchange (true);
    log.record ("Flagged processor fault safely bypasses", stream.node != nullptr && near (probe (streamChain, 0.1f, 0.1f), 0.1, 1.0e-5));
    if (stream.node != nullptr)
        stream.node->faulted.exchange (false);
}
} // namespace

// A set-up code is returned straight from the callback and skips finish(). Otherwise the results
// are collected once all scenarios have run. The suite and its host live inside the callback and
// are gone before runSuite returns.
int runVst3SelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (vst3Policy(), tokens, [&] (selftest::SuiteRun& run)
                               {
                                   Vst3Suite suite (run, tokens);
                                   if (const auto code = suite.run())
                                       return *code;
                                   return run.finish (suite.results());
                               });
}
} // namespace rvl
