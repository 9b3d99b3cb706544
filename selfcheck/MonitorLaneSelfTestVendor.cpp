// The monitor-lane phase that profiles a vendor project.

#include "selfcheck/MonitorLaneSuite.h"

namespace rvl::monitorlane
{
namespace
{
//==============================================================================
/** The vendor phase's block source: a slow 0.7 Hz swell of three tones over faint noise. */
struct VendorSignal
{
    // Keeps only a reference, so the engine must outlive this object.
    explicit VendorSignal (AudioEngine& e)
        : engine (e)
    {
    }

    // Takes the top 24 bits of one generator output, giving a multiple of 2^-24 from 0 up to just
    // below 1. An output of 2147483648 shifts to 8388608 and yields 0.5.
    double uniformUnit() { return (double)(generator() >> 8) * (1.0 / 16777216.0); }

    /** A standard normal value by the polar method, the second of each pair kept. */
    double normal()
    {
        if (hasCached)
        {
            // Each accepted pair yields two values. The second is handed out here without touching
            // the generator, so a pair is drawn on every other call only.
            hasCached = false;
            return cached;
        }
        for (;;)
        {
            double u = 2.0 * uniformUnit() - 1.0, v = 2.0 * uniformUnit() - 1.0;
            double q = u * u + v * v;
            // Points outside the unit circle would put a negative number under the root, and q = 0
            // would divide by zero. Points on an axis are redrawn too, so neither returned value
            // is ever exactly 0.
            if (! (q > 0.0 && q < 1.0) || u == 0.0 || v == 0.0)
                continue;
            if (q <= 1.0e-4)
            {
                // Scaled by a power of two so that the logarithm keeps its precision.
                const double scale = std::ldexp (1.0, 16);
                u *= scale;
                v *= scale;
                q = u * u + v * v;
                // Subtracting 2 log(scale) restores the logarithm of the unscaled q, while
                // dividing by the scaled q cancels the scaling of u and v. With u = v = 0.005 the
                // scaled values are 327.68, q becomes about 214748, and the difference of
                // logarithms is about -9.90, which is log(0.00005).
                const double f = std::sqrt ((-2.0 * (std::log (q) - 2.0 * std::log (scale))) / q);
                cached = v * f;
                hasCached = true;
                return u * f;
            }
            const double f = std::sqrt (-2.0 * std::log (q) / q);
            cached = v * f;
            hasCached = true;
            return u * f;
        }
    }

    void renderBlock()
    {
        for (auto& x : input)
        {
            // The count runs on across blocks, so tones and swell have no phase jump at a block
            // border. The rate is fixed at 48000 here and is not read from the engine.
            const double t = (double)sampleCount++ / 48000.0;
            // Swings between 0 and 1, so at the bottom of each swell only the noise is left.
            // 4.3982295 is 2 pi times 0.7.
            const double envelope = 0.5 + 0.5 * std::sin (4.3982295 * t);
            const double tone = 0.08 * std::sin (4146.9021 * t) + 0.15 * std::sin (1382.3007 * t) + 0.04 * std::sin (20734.5105 * t);
            x = (float)(tone * envelope + 0.0 + 0.002 * normal());
        }
        const float* inputs[1] = { input.data() };
        float* outputs[2] = { left.data(), right.data() };
        engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, blockFrames, juce::AudioIODeviceCallbackContext {});
        // Nothing else in this phase reads the tap, so it is emptied after every callback.
        drainStreamTap (engine);
        // Must follow the callback: it fetches the voices of the block just rendered, as
        // interleaved left and right samples.
        EngineFixtureAccess::copyVoiceBlocks (engine, streamVoice.data(), headphoneVoice.data());
    }

    AudioEngine& engine;
    std::array<float, blockFrames> input {}, left {}, right {};
    std::array<float, 2 * blockFrames> streamVoice {}, headphoneVoice {};
    std::int64_t sampleCount = 0;
    // The fixed seed gives the same noise sequence on every run, so the measured differences can
    // be compared between runs.
    std::mt19937 generator { 3 };
    double cached = 0.0;
    bool hasCached = false;
};

double privateMiB()
{
    std::uint64_t bytes = 0;
    // A failed query counts as 0 MiB instead of stopping the phase. The callers use differences of
    // two readings: 50 MiB before and 80 MiB after are reported as 30.
    return platform::queryProcessPrivateMemory (bytes) ? (double)bytes / 1048576.0 : 0.0;
}

/** Median and 99th percentile of 600 callback times, in microseconds; upkeep and a 3 ms
    pause after each, outside the measured interval. */
std::pair<double, double> timeVendorBlocks (VendorSignal& signal)
{
    std::vector<double> times;
    for (int round = 0; round < 600; ++round)
    {
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        signal.renderBlock();
        // The counter is in milliseconds, hence the factor 1000. The interval covers all of
        // renderBlock, so making the input, draining the tap and copying the voices are included
        // in both profiles alike.
        times.push_back ((juce::Time::getMillisecondCounterHiRes() - t0) * 1000.0);
        signal.engine.getVstHost().serviceDeferredWork();
        juce::Thread::sleep (3);
    }
    return { selftest::percentile (times, 50), selftest::percentile (times, 99) };
}

/** Automatable parameters of every twin against its effect: compared, and how many differ. */
std::pair<int, int> compareTwinParameters (VstHost& host)
{
    // Twins are paired with their effects by serial number, and parameters by index. A pair with a
    // missing instance is passed over, which lowers the compared count; callers therefore also
    // demand at least one comparison, or an empty result would look like a perfect match.
    int compared = 0, different = 0;
    const auto* set = host.getHeadphoneTwinSet();
    if (set == nullptr)
        return { 0, 0 };
    for (const auto& node : host.getChainNodes (voiceChain))
        for (const auto& twin : set->twins)
        {
            if (twin.sourceSerial != node->serial || twin.twin == nullptr || twin.twin->instance == nullptr || node->instance == nullptr)
                continue;
            const auto& mine = node->instance->getParameters();
            const auto& theirs = twin.twin->instance->getParameters();
            // The shorter list sets the bound, so an instance that exposes fewer parameters is not
            // read past its end.
            for (int i = 0; i < juce::jmin (mine.size(), theirs.size()); ++i)
            {
                if (! mine.getUnchecked (i)->isAutomatable())
                    continue;
                ++compared;
                // Both values are normalised to 0..1, so the tolerance is a ten-thousandth of the
                // full range whatever the parameter's unit.
                if (std::abs (mine.getUnchecked (i)->getValue() - theirs.getUnchecked (i)->getValue()) > 1.0e-4f)
                    ++different;
            }
        }
    return { compared, different };
}
} // namespace

void MonitorLaneSuite::vendorProfile()
{
    // A relative path is resolved against the working directory, because juce::File expects an
    // absolute one.
    const auto path = isAbsoluteLocalPath (vendorProject) ? vendorProject : juce::File::getCurrentWorkingDirectory().getChildFile (vendorProject).getFullPathName();
    ExclusiveProjectDocument document;
    log.require ("Vendor project reads", loadExclusiveProjectFile (juce::File (path), document).wasOk());
    auto payload = document.preset.payload;
    // A project may have the built-in voice selected and still carry a VST3 chain as its inactive
    // payload. That chain is then the one profiled.
    if (payload.isBuiltIn() && document.inactivePayload.has_value() && document.inactivePayload->isVst3())
        payload = *document.inactivePayload;
    log.require ("Vendor project has a VST3 voice", payload.isVst3());

    auto vendor = makeSuiteEngine (false, reportDir.getChildFile ("vendor-host"), false);
    vendor->getMicrophone().getLevelControl().setLevel (1.0f);
    auto& vendorHost = vendor->getVstHost();
    // Declared after the engine it refers to, so it is destroyed first.
    VendorSignal signal (*vendor);

    const auto loadStart = juce::Time::getMillisecondCounterHiRes();
    const auto memoryBefore = privateMiB();
    // Runs before a device is attached, as the call needs a stopped engine. The time and memory
    // readings around it describe the loading of the whole chain.
    const auto loaded = vendor->activateVocalWhileStopped (2, &payload);
    numbers->setProperty ("vendorChainLoadMs", juce::Time::getMillisecondCounterHiRes() - loadStart);
    numbers->setProperty ("vendorChainMiB", privateMiB() - memoryBefore);
    log.require ("Vendor chain loads: " + (loaded.failed() ? loaded.getErrorMessage() : juce::String()), loaded.wasOk());
    log.require ("Vendor offline start", attachPresetUiDevice (*vendor));
    goLive (*vendor);

    int tap = -1;
    const auto& nodes = vendorHost.getChainNodes (voiceChain);
    // Picks the first effect that reports at least 480 samples, which is 10 ms at 48000 Hz. The
    // later steps need an effect whose delay is worth keeping out of the headphones.
    for (size_t i = 0; i < nodes.size() && tap < 0; ++i)
        if (nodes[i]->latency.load() >= 480)
            tap = (int)i;
    log.require ("A delaying plugin exists", tap >= 0);
    numbers->setProperty ("vendorTap", nodes[(size_t)tap]->description.name);

    const auto rounds = [&] (int count, bool upkeep)
    {
        for (int r = 0; r < count; ++r)
        {
            // Upkeep comes before the block, so that block already runs with whatever the upkeep
            // changed.
            if (upkeep)
                vendorHost.serviceDeferredWork();
            signal.renderBlock();
        }
    };
    rounds (100, true);
    numbers->setProperty ("vendorLatencyBoth", vendor->getVocalLatencySamples());

    const auto memoryAtSplit = privateMiB();
    log.require ("Stream only", vendorHost.setEffectStreamOnly (tap, true).wasOk());
    double buildMs = 0.0, longestMs = 0.0;
    // Ends as soon as the twins are active, and after 400 rounds at the latest. Rendering
    // continues between the upkeep calls, and only the upkeep is timed: the sum is the build time,
    // the maximum the longest single stall of the calling thread.
    for (int round = 0; round < 400 && ! vendorHost.getFaultSummary().twinsActive; ++round)
    {
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        vendorHost.serviceDeferredWork();
        const auto took = juce::Time::getMillisecondCounterHiRes() - t0;
        buildMs += took;
        longestMs = std::max (longestMs, took);
        signal.renderBlock();
    }
    // One copy of the summary serves all the numbers and the check below. If the loop ran out,
    // twinsActive is still false here and the check records a failure.
    const auto s = vendorHost.getFaultSummary();
    numbers->setProperty ("vendorTwins", s.activeTwins);
    numbers->setProperty ("vendorSkipped", s.skippedNames.joinIntoString (", "));
    numbers->setProperty ("vendorTwinBuildMs", buildMs);
    numbers->setProperty ("vendorLongestTickMs", longestMs);
    numbers->setProperty ("vendorTwinsMiB", privateMiB() - memoryAtSplit);
    numbers->setProperty ("vendorLatencyHeadphones", vendor->getVocalLatencySamples());
    numbers->setProperty ("vendorLatencyStream", vendor->getPluginLatencySamples());
    log.record ("Vendor headphone path is live with every twin", s.twinsActive && s.skippedEffects == 0);

    const auto [compared, different] = compareTwinParameters (vendorHost);
    numbers->setProperty ("vendorParametersCompared", compared);
    numbers->setProperty ("vendorParametersDifferent", different);
    log.record ("Vendor parameters match their twins", compared >= 1 && different == 0);

    // The comparison below subtracts samples of equal index, so the effect that only the stream
    // hears has to be taken out first.
    log.require ("Bypass the delaying plugin", vendorHost.setEffectBypassed (voiceChain, tap, true).wasOk());
    // 1200 blocks of 256 samples are 6.4 s of signal at 48000 Hz, which lets old delay content and
    // tails run out before measuring.
    rounds (1200, true);
    double peak = 0.0, differenceEnergy = 0.0, streamEnergy = 0.0;
    for (int b = 0; b < 400; ++b)
    {
        // No upkeep runs in this loop, so no deferred work is carried out between the measured
        // blocks.
        signal.renderBlock();
        for (int j = 0; j < blockFrames; ++j)
        {
            // Index 2 j is the left sample of frame j; the right channel is not compared.
            const double stream = signal.streamVoice[(size_t)(2 * j)];
            const double d = stream - (double)signal.headphoneVoice[(size_t)(2 * j)];
            peak = std::max (peak, std::abs (d));
            differenceEnergy += d * d;
            streamEnergy += stream * stream;
        }
    }
    // The floors keep the division and the logarithm finite: identical voices report -200 dB. An
    // energy ratio of 0.000001 is -60 dB, the limit of the check below.
    numbers->setProperty ("vendorTwinDifferenceDb", 10.0 * std::log10 (std::max (differenceEnergy / std::max (streamEnergy, 1.0e-20), 1.0e-20)));
    numbers->setProperty ("vendorTwinPeakDifference", peak);
    log.record ("Vendor twins sound the same (difference below -60 dB)", streamEnergy > 0.0 && differenceEnergy < 1.0e-6 * streamEnergy);

    int moved = 0;
    if (const auto* set = vendorHost.getHeadphoneTwinSet())
        for (const auto& node : vendorHost.getChainNodes (voiceChain))
        {
            // Only effects that have a twin are moved, since the others could not show whether a
            // change is passed on.
            const bool hasTwin = std::any_of (set->twins.begin(), set->twins.end(), [&node] (const HeadphoneTwin& t)
                                              {
                                                  return t.sourceSerial == node->serial && t.twin != nullptr;
                                              });
            if (! hasTwin || node->instance == nullptr)
                continue;
            for (auto* parameter : node->instance->getParameters())
                if (parameter->isAutomatable() && ! parameter->isDiscrete() && moved < 12)
                {
                    // The notifying setter tells the parameter's listeners, as a turn of a knob
                    // would. A value of 0.95 ends at 1.0, not 1.02. At most 12 parameters are
                    // changed over the whole chain.
                    parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, parameter->getValue() + 0.07f));
                    ++moved;
                }
        }
    // The upkeep in these rounds gives the host the chance to carry the changes over before the
    // values are compared again.
    rounds (1200, true);
    const auto [comparedAgain, differentAgain] = compareTwinParameters (vendorHost);
    numbers->setProperty ("vendorMovedParameters", moved);
    log.record ("Moved vendor parameters reach the twins", moved >= 1 && comparedAgain >= 1 && differentAgain == 0);

    const auto withTwins = timeVendorBlocks (signal);
    log.require ("Both again", vendorHost.setEffectStreamOnly (tap, false).wasOk());
    // Lets the switch back to one shared path settle, with a short real pause per round, so the
    // second profile does not measure the transition.
    for (int r = 0; r < 100; ++r)
    {
        vendorHost.serviceDeferredWork();
        signal.renderBlock();
        juce::Thread::sleep (1);
    }
    const auto shared = timeVendorBlocks (signal);
    numbers->setProperty ("vendorBlockUsWithTwins", withTwins.first);
    numbers->setProperty ("vendorBlockUsWithTwinsP99", withTwins.second);
    numbers->setProperty ("vendorBlockUsShared", shared.first);
    numbers->setProperty ("vendorBlockUsSharedP99", shared.second);
    vendor->stopAudio();
}
} // namespace rvl::monitorlane
