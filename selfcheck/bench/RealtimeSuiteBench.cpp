/*
 * Times the production callback with five copies of the test effect in the voice chain, and
 * separately times one whole run of the realtime suite. The block benchmark activates the chain
 * while the engine is stopped, attaches the offline device, clears the safety hold, warms up and
 * only then times single blocks on the calling thread. The suite benchmark calls the suite's entry
 * function and reports its exit code beside the time. Both skip with an error when the test effect
 * is absent.
 */
#include "dsp/GainWord.h"
#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/PresetUiDevice.h"
#include "selfcheck/RealtimeSelfTest.h"
#include "storage/VocalProcessingPayload.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdio>

/*  The realtime suite's five-effect chain: what one 256-frame block of the production
    callback costs against the 5.333 ms a block lasts at 48 kHz, and the whole suite's wall
    time. Both need the test effect built beside the other fixture plug-ins. */

namespace rvl
{
namespace
{
constexpr double blockDeadlineMs = 256.0 * 1000.0 / 48000.0;

juce::File testEffect() { return juce::File (RVL_FIXTURE_PLUGIN_DIR).getChildFile ("Ravelinthorpe Test Effect.vst3"); }

// The random id gives each call its own folder, so repeated or parallel runs do not share files.
// The caller deletes it.
juce::File freshFolder (const juce::String& name)
{
    auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile (name + "-" + juce::Uuid().toString());
    folder.createDirectory();
    return folder;
}

void FiveEffectChainBlock (benchmark::State& state)
{
    // Declared first so that JUCE's message system outlives the format, the engine and the
    // plug-ins created below.
    juce::ScopedJuceInitialiser_GUI gui;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile (types, testEffect().getFullPathName());
    // Points into types, so it is valid only as long as that array; it is null when the scan found
    // nothing.
    const auto* effect = types.getFirst();
    if (effect == nullptr)
    {
        state.SkipWithError ("the test effect is not built");
        return;
    }
    const auto folder = freshFolder ("rvl-realtime-bench");
    {
        // The inner scope destroys the engine before the folder it was given is deleted.
        auto engine = makeSuiteEngine (false, folder.getChildFile ("vst"), false);
        Vst3Payload chain;
        for (int i = 0; i < 5; ++i)
        {
            PluginRow row;
            row.description = *effect;
            chain.rows.push_back (row);
        }
        const VocalProcessingPayload payload (chain);
        if (engine->activateVocalWhileStopped (2, &payload).failed())
        {
            state.SkipWithError ("the five-effect chain did not activate");
            return;
        }
        for (auto& node : engine->getVstHost().getChainNodes (voiceChain))
            for (auto* parameter : node->instance->getParameters())
                if (parameter->getName (128) == "Delay PCM 8 samples")
                    parameter->setValueNotifyingHost (1.0f);
        storeGain (engine->getMicrophone().getLevelControl().getWord(), 1.0f);
        if (! attachPresetUiDevice (*engine))
        {
            state.SkipWithError ("the fixture device did not attach");
            return;
        }
        clearSafetyHoldUnlessStopped (engine->getStatusWord());

        std::vector<float> input (256), left (256), right (256);
        std::uint64_t j = 0;
        // j runs on across blocks, so the 440 Hz tone has no phase jump at a block edge.
        const auto fill = [&]
        {
            for (auto& x : input)
                x = 0.05f * (float)std::sin (juce::MathConstants<double>::twoPi * 440.0 * (double)(j++) / 48000.0);
        };
        // Warm-up outside the measurement: 64 blocks of 256 frames are about 341 ms of audio at 48
        // kHz.
        for (int i = 0; i < 64; ++i)
        {
            fill();
            renderOfflineBlock (*engine, input.data(), left.data(), right.data(), 256);
        }

        double totalMs = 0.0;
        for (auto _ : state)
        {
            fill();
            // Only the render call is summed. The framework's own time per iteration also includes
            // fill, so msPerBlock is the figure to hold against the deadline.
            const auto start = std::chrono::steady_clock::now();
            renderOfflineBlock (*engine, input.data(), left.data(), right.data(), 256);
            totalMs += std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
            benchmark::DoNotOptimize (left.data());
        }
        const auto perBlockMs = totalMs / (double)state.iterations();
        state.counters["msPerBlock"] = perBlockMs;
        state.counters["deadlineMs"] = blockDeadlineMs;
        // 1.0 means a block took as long to compute as it lasts; 0.8 ms per block, for example,
        // gives 0.15.
        state.counters["deadlineRatio"] = perBlockMs / blockDeadlineMs;
        engine->stopAudio();
    }
    folder.deleteRecursively();
}
BENCHMARK (FiveEffectChainBlock)->Unit (benchmark::kMicrosecond);

void RealtimeSuiteWallTime (benchmark::State& state)
{
    juce::ScopedJuceInitialiser_GUI gui;
    if (! testEffect().exists())
    {
        state.SkipWithError ("the test effect is not built");
        return;
    }
    int exitCode = -1;
    double wallMs = 0.0;
    for (auto _ : state)
    {
        const auto folder = freshFolder ("rvl-realtime-suite-bench");
        const auto start = std::chrono::steady_clock::now();
        exitCode = runRealtimeSelfTest ({ "--realtime-selftest", "--report-dir", folder.getFullPathName(), "--plugin", testEffect().getFullPathName() });
        wallMs = std::chrono::duration<double, std::milli> (std::chrono::steady_clock::now() - start).count();
        folder.deleteRecursively();
    }
    // A failed suite still yields a time, so exitCode has to be read with it.
    state.counters["suiteWallMs"] = wallMs;
    state.counters["exitCode"] = exitCode;
}
BENCHMARK (RealtimeSuiteWallTime)->Unit (benchmark::kMillisecond)->Iterations (1);
} // namespace
} // namespace rvl
