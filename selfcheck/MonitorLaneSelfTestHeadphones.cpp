// The monitor-lane phases of the headphone twins, their noise, and faults and restarts.

#include "selfcheck/MonitorLaneSuite.h"

namespace rvl::monitorlane
{
// Sends test signals through a voice chain that starts as one 256-sample delay and two gains of
// 0.5, and compares what Stream and the headphones receive. Once an effect is marked Stream only,
// the headphones leave it out and play the shared effects behind it through second instances, the
// twins. The later phases inherit the chain and lane marks left by the one above, so they run in
// the order they stand here; the last one empties the chain. In matches, the first two numbers are
// gain and delay on Stream, the last two those in the headphones.
void MonitorLaneSuite::headphoneTwins()
{
    auto& r = *renderer;
    r.noisePlusOne (40);
    auto s = summary();
    log.record ("Both by default: headphones equal Stream", r.matches (0.25, 256, 0.25, 256) && ! s.streamOnlyInUse && engine->getVocalLatencySamples() == 256);
    // Three effects, three instances. The first Stream-only mark raises the count to 5, one twin
    // for each of the two gains behind the delay.
    log.record ("No twin exists until it is needed", LaneEffect::instancesCreated == 3);

    r.blocks (LaneRenderer::Kind::sine, 30);
    log.require ("Delay to Stream only", host().setEffectStreamOnly (0, true).wasOk());
    s = summary();
    log.record ("Until the twins are ready nothing changes in the headphones", s.streamOnlyInUse && ! s.twinsActive);

    const auto step = r.largestHeadphoneStep (80);
    s = summary();
    log.require ("Headphone path is live", s.twinsActive && s.activeTwins == 2 && s.skippedEffects == 0);
    numbers->setProperty ("largestStepOn", step);
    log.record ("Fade to the headphone path has no step", step > 0.0f && step < 0.0013f);
    log.record ("Two twins and no more were created", LaneEffect::instancesCreated == 5);

    r.noisePlusOne (20);
    log.record ("Headphones: 0 samples. Stream: unchanged, 256 samples", r.matches (0.25, 256, 0.25, 0));
    log.record ("Latency report separates the two",
                engine->getPluginLatencySamples() == 256 && engine->getVocalLatencySamples() == 0 && streamMusicDelay() == 256);

    ChainSnapshot snapshot;
    log.require ("Rack snapshot", host().getChainSnapshot (voiceChain, snapshot));
    log.record ("Rack rows show where each effect is heard", snapshot.effects.size() == 3 && snapshot.effects[0].streamOnly
                                                                 && snapshot.effects[1].headphoneState == 2 && snapshot.effects[2].headphoneState == 2);

    // The moves alternate between a short-lived thread and this one, so the copy must work from
    // either. The thread is joined before the twin is read, and no block is requested in between,
    // so the value has to arrive without waiting for further audio. Row and twin are looked up
    // again in each round, and a failed lookup fails the check.
    bool mirrored = true;
    for (int k = 0; k < 1000; ++k)
    {
        const auto value = (float)uniform (r.generator, 0.0, 1.0);
        auto* node = row (1);
        auto* parameter = node != nullptr && node->instance != nullptr ? node->instance->getParameters()[0] : nullptr;
        if (parameter == nullptr)
        {
            mirrored = false;
            break;
        }
        if (k % 2 == 0)
            std::thread ([parameter, value]
                         {
                             parameter->setValueNotifyingHost (value);
                         })
                .join();
        else
            parameter->setValueNotifyingHost (value);
        auto* twin = twinOf (1);
        mirrored = mirrored && twin != nullptr && std::abs (twin->getParameters().getUnchecked (0)->getValue() - parameter->getValue()) < 1.0e-6f;
    }
    log.record ("1000 parameter moves reach the twin", mirrored);

    if (auto* node = row (1))
        node->instance->getParameters()[1]->setValueNotifyingHost (0.7f);
    auto* twin = twinOf (1);
    log.record ("A meter parameter is not copied", twin != nullptr && twin->getParameters().getUnchecked (1)->getValue() == 0.0f);

    // The random moves left parameter 0 at an arbitrary value. At 0.25 row 1 has a gain of 0.5
    // again, and with 0.5 from row 2 both paths return to the 0.25 that the checks below expect.
    row (1)->instance->getParameters()[0]->setValueNotifyingHost (0.25f);
    r.noisePlusOne (4);
    log.record ("Both paths play the new value", r.matches (0.25, 256, 0.25, 0));

    // No parameter is set here, so the mirroring tested above cannot carry the change. Row 2 goes
    // from a factor of 0.5 to 0.8: Stream reads 0.5 * 0.8 = 0.4 while its twin still gives 0.25.
    if (auto* effect = laneEffect (2))
        effect->setHiddenGain (0.3f);
    r.noisePlusOne (4);
    log.record ("Hidden state first reaches Stream", r.matches (0.4, 256, 0.25, 0));
    r.forMilliseconds (1600.0);
    r.noisePlusOne (60);
    log.record ("Hidden state reaches the headphones after it settles", summary().twinsActive && r.matches (0.4, 256, 0.4, 0));
    if (auto* effect = laneEffect (2))
        effect->setHiddenGain (0.0f);
    r.forMilliseconds (1600.0);
    r.blocks (LaneRenderer::Kind::noise, 60);

    log.require ("Bypass a shared effect", host().setEffectBypassed (voiceChain, 1, true).wasOk());
    r.noisePlusOne (10);
    log.record ("Bypass applies to both paths", r.matches (0.5, 256, 0.5, 0));
    log.require ("Enable again", host().setEffectBypassed (voiceChain, 1, false).wasOk());
    r.noisePlusOne (10);
    log.record ("Enable applies to both paths", r.matches (0.25, 256, 0.25, 0));
    log.require ("Bypass the Stream-only effect", host().setEffectBypassed (voiceChain, 0, true).wasOk());
    r.noisePlusOne (10);
    log.record ("A bypassed Stream-only effect leaves both paths equal", r.matches (0.25, 0, 0.25, 0));
    log.require ("Enable it", host().setEffectBypassed (voiceChain, 0, false).wasOk());

    // The count is taken before the move because the twin that remains must not cost a new
    // instance. The order becomes gain, delay, gain: the first gain is shared by both paths and
    // only the one behind the delay needs a twin.
    const auto created = LaneEffect::instancesCreated;
    log.require ("Move the Stream-only effect behind one shared effect", host().moveEffect (voiceChain, 0, 1).wasOk());
    r.noisePlusOne (80);
    s = summary();
    log.record ("Effects before it are shared, one twin remains",
                r.matches (0.25, 256, 0.25, 0) && s.twinsActive && s.activeTwins == 1 && LaneEffect::instancesCreated == created);
    log.require ("Move it last", host().moveEffect (voiceChain, 1, 2).wasOk());
    r.noisePlusOne (80);
    s = summary();
    log.record ("Last in the chain needs no twin at all", r.matches (0.25, 256, 0.25, 0) && s.twinsActive && s.activeTwins == 0);
    log.require ("Move it first", host().moveEffect (voiceChain, 2, 0).wasOk());
    r.noisePlusOne (80);
    log.record ("Twins return", r.matches (0.25, 256, 0.25, 0) && summary().activeTwins == 2);
    // Row 2 is one of the two gains, so 0.5 remains on both paths. Once it is added again and row
    // 1 is marked Stream only, Stream still multiplies both gains to 0.25 while the headphones
    // keep just the last one, 0.5.
    log.require ("Remove a shared effect", host().removeEffect (voiceChain, 2).wasOk());
    r.noisePlusOne (80);
    log.record ("Removing an effect removes its twin", r.matches (0.5, 256, 0.5, 0) && summary().activeTwins == 1);
    log.require ("Add a shared effect again", add ("Gain B"));
    log.require ("Second effect Stream only", host().setEffectStreamOnly (1, true).wasOk());
    r.noisePlusOne (80);
    log.record ("Every Stream-only effect is skipped in the headphones", r.matches (0.25, 256, 0.5, 0) && summary().activeTwins == 1);
    log.require ("Back to Both", host().setEffectStreamOnly (1, false).wasOk());
    r.noisePlusOne (80);
    log.record ("Both again", r.matches (0.25, 256, 0.25, 0) && summary().activeTwins == 2);

    setSafetyHold (*engine);
    r.noisePlusOne (20);
    bool silent = true;
    // The buffers are interleaved stereo, so 2 * j is the left sample of frame j. Muted means
    // exactly zero, with no tolerance.
    for (int j = 0; j < blockFrames; ++j)
        silent = silent && r.streamVoice[(size_t)(2 * j)] == 0.0f && r.headphoneVoice[(size_t)(2 * j)] == 0.0f;
    log.record ("Mute silences both paths", silent);
    goLive (*engine);
    r.noisePlusOne (60);
    log.record ("Unmute restores both paths", r.matches (0.25, 256, 0.25, 0));
}

void MonitorLaneSuite::headphoneNoise()
{
    auto& r = *renderer;
    host().setHeadphoneNoiseReduction (22);
    r.blocks (LaneRenderer::Kind::roomNoise, 400);
    r.render (LaneRenderer::Kind::roomNoise);
    double es = 0.0, eh = 0.0;
    for (int j = 0; j < blockFrames; ++j)
    {
        es += (double)r.streamVoice[(size_t)(2 * j)] * (double)r.streamVoice[(size_t)(2 * j)];
        eh += (double)r.headphoneVoice[(size_t)(2 * j)] * (double)r.headphoneVoice[(size_t)(2 * j)];
    }
    // Energy ratio in decibels: headphones at a tenth of Stream's energy give 10 * log10 (0.1) =
    // -10, which passes the limit of -8. The floor of 1.0e-20 avoids a division by zero when
    // Stream is silent.
    const auto noiseDb = 10.0 * std::log10 (eh / std::max (es, 1.0e-20));
    numbers->setProperty ("headphoneNoiseDb", noiseDb);
    log.record ("Steady room noise drops in the headphones only", noiseDb < -8.0);
    bool untouched = true;
    const auto n = (std::int64_t)r.inputHistory.size();
    // The last block begins 256 samples before the end of the input history and Stream runs
    // another 256 behind, hence n - 512. With 10000 samples of history, frame 0 is compared with
    // 0.25 times input 9488.
    for (int j = 0; j < blockFrames; ++j)
        untouched = untouched && std::abs ((double)r.streamVoice[(size_t)(2 * j)] - 0.25 * (double)r.in (n - 512 + j)) < 1.0e-6;
    log.record ("Stream is untouched by headphone noise reduction", untouched);
    host().setHeadphoneNoiseReduction (0);
    r.noisePlusOne (200);
    log.record ("Off again is sample-exact", r.matches (0.25, 256, 0.25, 0));
}

void MonitorLaneSuite::faultsAndRestarts()
{
    auto& r = *renderer;
    auto* twin = dynamic_cast<LaneEffect*> (twinOf (1));
    log.require ("Twin instance reachable", twin != nullptr);
    // Only the twin fails, so its gain of 0.5 drops out and the headphones rise from 0.25 to 0.5.
    // Stream plays the original instance and stays at 0.25, and neither host nor engine may report
    // a fault.
    twin->failing = true;
    r.noisePlusOne (10);
    auto s = summary();
    log.record ("A failing twin is skipped in the headphones, Stream keeps it",
                r.matches (0.25, 256, 0.5, 0) && s.skippedEffects == 1 && ! host().isVoiceFaulted() && (engine->getStatus() & statusFault) == 0);
    twin->failing = false;
    r.blocks (LaneRenderer::Kind::sine, 30);

    log.require ("All Both again", host().setEffectStreamOnly (0, false).wasOk());
    r.noisePlusOne (80);
    log.record ("Back to one voice for both", r.matches (0.25, 256, 0.25, 256) && ! summary().streamOnlyInUse && engine->getVocalLatencySamples() == 256);

    // The new effect lands at index 3 and leaves the level at 0.25, so leaving it out of the
    // headphones cannot be heard in this test. The summary and the status text have to show the
    // skip.
    log.require ("Add single-copy effect", add ("Single"));
    log.require ("Delay to Stream only again", host().setEffectStreamOnly (0, true).wasOk());
    r.noisePlusOne (100);
    s = summary();
    log.record ("A single-copy plugin is skipped with a warning", s.twinsActive && s.skippedEffects == 1 && s.skippedNames.joinIntoString (", ").contains ("Single")
                                                                      && host().getStatusText().contains ("cannot run twice") && r.matches (0.25, 256, 0.25, 0));
    log.require ("Remove it", host().removeEffect (voiceChain, 3).wasOk());
    r.blocks (LaneRenderer::Kind::noise, 60);
    s = summary();
    log.record ("The warning leaves with the plugin", s.skippedEffects == 0 && s.twinsActive);

    log.require ("Add opaque-state effect", add ("Gain opaque"));
    r.blocks (LaneRenderer::Kind::noise, 80);
    // With a hidden gain of 0.5 this effect has a factor of 1, so both paths must read 0.25 after
    // the copy.
    if (auto* effect = laneEffect (3))
        effect->setHiddenGain (0.5f);
    r.forMilliseconds (1700.0);
    r.noisePlusOne (60);
    log.record ("Opaque vendor state is copied", r.matches (0.25, 256, 0.25, 0) && summary().twinsActive);
    bool stayedUp = true;
    // 700 rounds with a 2 ms sleep take at least 1.4 seconds of real time. One round with the path
    // down is enough to clear stayedUp, so a path that drops and recovers is noticed too.
    for (int round = 0; round < 700; ++round)
    {
        host().serviceDeferredWork();
        r.render (LaneRenderer::Kind::noise);
        stayedUp = stayedUp && summary().twinsActive;
        juce::Thread::sleep (2);
    }
    log.record ("and the headphone path then stays up", stayedUp);
    log.require ("Remove it", host().removeEffect (voiceChain, 3).wasOk());

    // The order matters: the effect is appended at index 3 and moved to the front, and only then
    // does index 0 mean this effect. The older delay, still Stream only, becomes row 1.
    log.require ("Heavy effect", add ("Delay 1470") && host().moveEffect (voiceChain, 3, 0).wasOk() && host().setEffectStreamOnly (0, true).wasOk());
    r.blocks (LaneRenderer::Kind::noise, 100);
    r.pausedBlocks (60);
    r.render (LaneRenderer::Kind::noise);
    // 1470 for the plugin, 2 * 256 for the two blocks and 256 for the older delay make 2238.
    log.record ("A worker plugin delays Stream by plugin + two blocks, the headphones not at all",
                engine->getPluginLatencySamples() == 2238 && engine->getVocalLatencySamples() == 0);
    bool exact = true;
    const auto n = (std::int64_t)r.inputHistory.size();
    for (int j = 0; j < blockFrames; ++j)
        exact = exact && std::abs ((double)r.headphoneVoice[(size_t)(2 * j)] - 0.25 * (double)r.in (n - 256 + j)) < 1.0e-5;
    log.record ("Headphones are exact while the worker runs", exact);
    log.record ("Stream music follows the whole chain", streamMusicDelay() == 2238);

    engine->stopAudio();
    log.require ("Restart", attach());
    goLive (*engine);
    r.noisePlusOne (60);
    log.record ("Headphone path survives a device restart", summary().twinsActive && engine->getVocalLatencySamples() == 0);

    engine->stopAudio();
    // The switch is made while audio is stopped. The chain stays loaded, yet none of its 2238
    // samples may appear in a latency figure while the built-in voice plays.
    log.require ("Built-in voice", engine->activateVocalWhileStopped (1, nullptr).wasOk());
    log.require ("Restart Built-in", attach());
    goLive (*engine);
    r.blocks (LaneRenderer::Kind::noise, 40);
    log.record ("Built-in voice ignores the headphone path",
                engine->getVocalLatencySamples() == 0 && engine->getPluginLatencySamples() == 0 && streamMusicDelay() == 0);

    engine->stopAudio();
    log.require ("VST3 voice again", engine->activateVocalWhileStopped (2, nullptr).wasOk());
    log.require ("Restart VST3", attach());
    goLive (*engine);
    r.blocks (LaneRenderer::Kind::noise, 60);
    log.record ("Twins are kept while Built-in plays", summary().twinsActive);

    host().setHeadphoneNoiseReduction (10);
    // Rows 0 and 1 are the two delays marked Stream only, and row 2 is a shared gain. Noise
    // reduction was set to 10 just above so that the capture has a value other than zero to carry.
    Vst3Payload captured;
    const bool capturedOk = host().captureVocalPayload (captured).wasOk();
    log.record ("Capture keeps Stream only and headphone noise", capturedOk && captured.rows.size() >= 3 && captured.rows[0].streamOnly
                                                                     && captured.rows[1].streamOnly && ! captured.rows[2].streamOnly && captured.headphoneNoise == 10);
    juce::String chainText;
    log.require ("Chain export", host().exportChainXml (voiceChain, chainText).wasOk());
    log.record ("Chain file carries Stream only", chainText.contains ("streamOnly=\"1\""));

    host().setHeadphoneNoiseReduction (0);
    engine->stopAudio();
    // Each removal moves the next effect to index 0, so the same index is removed until the chain
    // is empty.
    while (! host().getChainNodes (voiceChain).empty())
        log.require ("Clear chain", host().removeEffect (voiceChain, 0).wasOk());
    host().serviceDeferredWork();
    log.require ("Identity voice", attach());
    goLive (*engine);
    r.blocks (LaneRenderer::Kind::noise, 20);
}
} // namespace rvl::monitorlane
