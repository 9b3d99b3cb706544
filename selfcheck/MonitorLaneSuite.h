/*
 * Provides an in-process plug-in format, a block renderer and the suite class, so that the host's
 * headphone twins can be tested with effects of known gain and delay. A description made by
 * makeLaneDescription leads LaneFormat to build a LaneEffect, whose behaviour follows from its
 * name. LaneRenderer sends generated input through the engine's callback, keeps a history of it
 * and checks the resulting voices against a delayed and scaled copy. MonitorLaneSuite owns the
 * engine and the renderer its phases share. The renderer holds a reference to the engine and must
 * not outlive it.
 */
#pragma once

// The monitor-lane suite's fixtures, class and helpers, shared by its MonitorLaneSelfTest*.cpp files.

#include "selfcheck/MonitorLaneSelfTest.h"

#include "dsp/RealtimeThread.h"
#include "dsp/VocalControls.h"
#include "engine/AlignmentDelayLine.h"
#include "engine/AudioEngine.h"
#include "engine/CaptureSource.h"
#include "engine/EngineFixtureAccess.h"
#include "engine/EngineStatusWord.h"
#include "platform/LocalPathText.h"
#include "platform/ProcessMemory.h"
#include "plugins/HeadphoneTwins.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/InProcessEffect.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/PresetUiDevice.h"
#include "selfcheck/SuiteFrame.h"
#include "storage/ChainTextChecks.h"
#include "storage/PayloadCodec.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/ProjectVstChain.h"
#include "storage/UnifiedVocalPreset.h"
#include "storage/UserDataLocations.h"
#include "ui/look/Translation.h"
#include "ui/main/MainComponent.h"
#include "ui/rack/VstRackPanel.h"

#include <cmath>
#include <cstring>
#include <random>
#include <stdexcept>
#include <thread>

namespace rvl::monitorlane
{
// Sizes the renderers' buffers and is also the frame count they pass to the callback, so the two
// cannot drift apart.
constexpr int blockFrames = 256;
constexpr int voiceChain = 0;
constexpr int return1Chain = 2;

// Named like the VST3 format and known by a ".vst3" marker file: the rows it makes must pass
// the payload rules of a VST3 chain, so that a capture of the chain can be checked.
inline const juce::String laneFormatName = "VST3";

//==============================================================================
/** A float parameter of a hosted effect: a normalised value over a linear range. */
class LaneParameter final : public juce::AudioPluginInstance::HostedParameter
{
public:
    // Takes the default in plain units and stores it normalised: 0.5 over a range ending at 2 is
    // kept as 0.25. The range starts at 0, and its end must not be 0 because it is the divisor.
    LaneParameter (juce::String parameterId, juce::String parameterName, float rangeEnd, float defaultPlain, bool canAutomate)
        : id (std::move (parameterId))
        , name (std::move (parameterName))
        , end (rangeEnd)
        , defaultValue (defaultPlain / rangeEnd)
        , value (defaultPlain / rangeEnd)
        , automatable (canAutomate)
    {
    }

    /** The value in its range. */
    float get() const noexcept { return value.load() * end; }

    juce::String getParameterID() const override { return id; }
    float getValue() const override { return value.load(); }
    // Values outside 0..1 are limited here, so get() stays between 0 and the range end. The store
    // is atomic because the audio code may read the value while another thread sets it.
    void setValue (float newValue) override { value.store (juce::jlimit (0.0f, 1.0f, newValue)); }
    float getDefaultValue() const override { return defaultValue; }
    juce::String getName (int maximumLength) const override { return name.substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    juce::String getText (float normalised, int) const override { return juce::String (normalised * end, 3); }
    // The inverse of getText: 0.500 with a range end of 2 gives 0.25. The result is not limited
    // here; setValue does that.
    float getValueForText (const juce::String& text) const override { return text.getFloatValue() / end; }
    bool isAutomatable() const override { return automatable; }

private:
    juce::String id, name;
    float end, defaultValue;
    std::atomic<float> value;
    bool automatable;
};

//==============================================================================
/** A stereo delay line and a gain chosen by its name: output = g x input delayed. */
class LaneEffect final : public selftest::InProcessEffect
{
public:
    // Every instance takes the next serial number, so an effect and its twin can be told apart
    // even when their settings are equal.
    explicit LaneEffect (juce::PluginDescription d)
        : InProcessEffect (std::move (d))
        , instanceSerial (instancesCreated++)
    {
        setPlayConfigDetails (2, 2, 48000.0, blockFrames);
        const auto name = description.name;
        // Names starting with Gain begin at a gain of 0.5, the rest at 1, so a check can tell from
        // the level whether the effect ran.
        auto gainParameter = std::make_unique<LaneParameter> ("gain", "Gain", 2.0f, name.startsWith ("Gain") ? 0.5f : 1.0f, true);
        // The plain pointer is taken before ownership moves to the processor, which keeps the
        // parameter for its whole life.
        gain = gainParameter.get();
        addHostedParameter (std::move (gainParameter));
        // Read by nothing: the host's mirroring must leave a parameter that cannot be automated alone.
        addHostedParameter (std::make_unique<LaneParameter> ("meter", "Meter", 1.0f, 0.0f, false));
        delaySamples = delayOfName (name);
        // Counted here and given back in the destructor, so the format can see whether a copy is
        // alive.
        if (name == "Single")
            ++liveSingleCopies;
        // The reported latency equals the delay processBlock really applies, so a host that
        // compensates by it lines up exactly.
        setLatencySamples (delaySamples);
    }

    ~LaneEffect() override
    {
        // Tests the same name as the constructor; the description's name must not change in
        // between, or the count would go wrong.
        if (description.name == "Single")
            --liveSingleCopies;
    }

    // Reads the number after the first space of a name starting with Delay: "Delay 480" gives 480.
    // Text that does not start with a digit gives 0, so "Delay x" adds no delay and a negative
    // number cannot get through.
    static int delayOfName (const juce::String& name)
    {
        if (! name.startsWith ("Delay") || ! name.containsChar (' '))
            return 0;
        const auto rest = name.fromFirstOccurrenceOf (" ", false, false);
        return juce::CharacterFunctions::isDigit (rest[0]) ? rest.getIntValue() : 0;
    }

    // Changes the sound without changing a parameter, so a host that mirrors parameter values
    // alone would miss it. The value travels only in the saved state.
    void setHiddenGain (float value)
    {
        // Set before the notification, because a listener may read the state during that call.
        hiddenGain = value;
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
    }

    static int instancesCreated;
    static int liveSingleCopies;
    // When set, processBlock throws, which lets a check provoke a fault inside a hosted effect.
    bool failing = false;

    void prepareToPlay (double, int) override
    {
        // One slot more than the delay, all zero, so the first delayed samples are silence. With
        // no delay the ring still has one slot.
        delayRing.assign ((size_t)delaySamples + 1, {});
        ringPosition = 0;
    }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        if (failing)
            throw std::runtime_error ("fixture");
        const float g = gain->get() + hiddenGain;
        auto* left = buffer.getWritePointer (0);
        // A mono buffer has no second channel to ask for; its left input then stands in for the
        // right.
        auto* right = buffer.getNumChannels() >= 2 ? buffer.getWritePointer (1) : nullptr;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            // Both inputs are read before anything is written, since the buffer is processed in
            // place.
            const float inL = left[i];
            const float inR = right != nullptr ? right[i] : inL;
            delayRing[ringPosition] = { inL, inR };
            ringPosition = (ringPosition + 1) % delayRing.size();
            // After the step forward, the position points at the oldest slot. With a delay of 2
            // the ring has 3 slots: sample 5 is written to slot 2, the position wraps to 0, and
            // slot 0 holds sample 3.
            auto out = delaySamples != 0 ? delayRing[ringPosition] : std::array<float, 2> { inL, inR };
            left[i] = out[0] * g;
            if (right != nullptr)
                right[i] = out[1] * g;
        }
    }

    void reset() override
    {
        // Clears the content but keeps the size, which belongs to the delay set at construction.
        std::fill (delayRing.begin(), delayRing.end(), std::array<float, 2> {});
        ringPosition = 0;
    }

    void getStateInformation (juce::MemoryBlock& data) override
    {
        juce::MemoryOutputStream out (data, false);
        // The layout is the normalised gain followed by the hidden gain, 4 bytes each.
        // setStateInformation reads them in this order, so both must change together.
        out.writeFloat (gain->getValue());
        out.writeFloat (hiddenGain);
        // The serial makes the states of two instances differ even when they sound the same, so
        // comparing their bytes does not show them as equal.
        if (description.name == "Gain opaque")
            out.writeInt (instanceSerial);
    }

    void setStateInformation (const void* data, int sizeInBytes) override
    {
        // Shorter data leaves both gains as they were. Longer data is accepted and the rest
        // ignored, as with the 12 bytes that "Gain opaque" writes.
        if (sizeInBytes < 8)
            return;
        float values[2];
        std::memcpy (values, data, sizeof (values));
        gain->setValueNotifyingHost (juce::ByteOrder::swapIfBigEndian (values[0]));
        hiddenGain = values[1];
    }

private:
    float hiddenGain = 0.0f;
    int instanceSerial = 0;
    int delaySamples = 0;
    // Starts with one slot so that the modulo in processBlock never divides by zero, even before
    // prepareToPlay.
    std::vector<std::array<float, 2>> delayRing = std::vector<std::array<float, 2>> (1);
    size_t ringPosition = 0;
    LaneParameter* gain = nullptr;
};

/** The format the suite gives the host: it knows one identifier, the fixture marker file. */
class LaneFormat final : public juce::AudioPluginFormat
{
public:
    // The path must be spelled exactly as in the descriptions, since plug-ins are recognised by
    // comparing this text.
    explicit LaneFormat (juce::String path)
        : fixtureFile (std::move (path))
    {
    }

    juce::String getName() const override { return laneFormatName; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override { }
    bool fileMightContainThisPluginType (const juce::String& fileOrIdentifier) override { return fileOrIdentifier == fixtureFile; }
    juce::String getNameOfPluginFromIdentifier (const juce::String&) override { return "Fixture"; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    // Compares text only and does not look at the disk.
    bool doesPluginStillExist (const juce::PluginDescription& d) override { return d.fileOrIdentifier == fixtureFile; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

    // Calls back exactly once and before returning, either with an instance or with an error text.
    // The requested rate and block size are ignored, because LaneEffect sets its own.
    void createPluginInstance (const juce::PluginDescription& d, double, int, PluginCreationCallback callback) override
    {
        // Imitates a plug-in that refuses a second copy: while one "Single" lives, another request
        // fails, and it succeeds again once that one is destroyed.
        if (d.name == "Single" && LaneEffect::liveSingleCopies > 0)
        {
            callback (nullptr, "Only one copy may run");
            return;
        }
        callback (std::make_unique<LaneEffect> (d), {});
    }

private:
    juce::String fixtureFile;
};

//==============================================================================
/** Uniform value in (lo, hi) from the top 24 bits of one generator output. */
inline double uniform (std::mt19937& generator, double lo, double hi)
{
    // The fraction is a multiple of 2^-24 below 1. With a range of -0.3 to 0.3, a fraction of 0.5
    // gives 0 and one of 0.75 gives 0.15.
    const double u = (double)(generator() >> 8) * (1.0 / 16777216.0);
    return lo + (hi - lo) * u;
}

// Reads and discards until the tap reports nothing more, so frames do not pile up over long runs.
inline void drainStreamTap (AudioEngine& engine)
{
    auto& tap = engine.getStreamTap();
    std::array<StereoFrame, 1024> frames;
    while (tap.read (frames.data(), (int)frames.size()) > 0)
    {
    }
}

/** The suite's block source: one microphone channel in, both voice blocks out. */
struct LaneRenderer
{
    // The engine is only referred to and has to live longer than the renderer.
    explicit LaneRenderer (AudioEngine& e)
        : engine (e)
    {
    }

    enum class Kind
    {
        sine,
        noise,
        roomNoise
    };

    void render (Kind kind)
    {
        for (auto& x : input)
        {
            // One period is 512 samples, two blocks, so neighbouring samples differ by at most
            // about 0.0025. A much larger step in the output therefore stands out as a click.
            if (kind == Kind::sine)
                x = (float)(0.2 * std::sin (juce::MathConstants<double>::twoPi * (double)sampleCount / 512.0));
            else
                x = (float)(uniform (generator, -0.3, 0.3) * (kind == Kind::roomNoise ? 0.01 : 1.0));
            ++sampleCount;
            // Every input sample is kept for the renderer's life, because matches() looks back by
            // any delay the caller asks for.
            inputHistory.push_back (x);
        }
        const float* inputs[1] = { input.data() };
        float* outputs[2] = { left.data(), right.data() };
        engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, blockFrames, juce::AudioIODeviceCallbackContext {});
        drainStreamTap (engine);
        EngineFixtureAccess::copyVoiceBlocks (engine, streamVoice.data(), headphoneVoice.data());
    }

    void blocks (Kind kind, int count)
    {
        for (int b = 0; b < count; ++b)
        {
            // The deferred work is done between blocks on the calling thread, so a run is
            // repeatable and needs no timer.
            engine.getVstHost().serviceDeferredWork();
            render (kind);
        }
    }

    /** n blocks with upkeep, then one more whose voice blocks the checks read. */
    void noisePlusOne (int n)
    {
        // The last block is rendered without upkeep before it, so nothing deferred takes effect
        // right at the block being checked.
        blocks (Kind::noise, n);
        render (Kind::noise);
    }

    // Runs by the clock and not by a block count, so the number of blocks rendered differs from
    // run to run.
    void forMilliseconds (double durationMs)
    {
        const auto end = juce::Time::getMillisecondCounterHiRes() + durationMs;
        while (juce::Time::getMillisecondCounterHiRes() < end)
        {
            engine.getVstHost().serviceDeferredWork();
            render (Kind::noise);
            juce::Thread::sleep (2);
        }
    }

    // Renders a fixed number of blocks with a real pause after each, for work that needs time to
    // pass as well as blocks.
    void pausedBlocks (int count)
    {
        for (int b = 0; b < count; ++b)
        {
            engine.getVstHost().serviceDeferredWork();
            render (Kind::noise);
            juce::Thread::sleep (4);
        }
    }

    // Finds the largest jump between neighbouring left headphone samples. The previous sample is
    // carried over block borders, so a jump between two blocks counts, while the very first sample
    // has nothing to be compared with. A count of 0 returns 0.
    float largestHeadphoneStep (int count)
    {
        float largest = 0.0f;
        bool first = true;
        float previous = 0.0f;
        for (int b = 0; b < count; ++b)
        {
            engine.getVstHost().serviceDeferredWork();
            render (Kind::sine);
            for (int j = 0; j < blockFrames; ++j)
            {
                const float x = headphoneVoice[(size_t)(2 * j)];
                if (! first)
                    largest = std::max (largest, std::abs (x - previous));
                previous = x;
                first = false;
            }
        }
        return largest;
    }

    // Positions before the first sample or past the last read as silence, which matches an empty
    // delay line, so a check may reach back beyond the start.
    float in (std::int64_t k) const { return k < 0 || k >= (std::int64_t)inputHistory.size() ? 0.0f : inputHistory[(size_t)k]; }

    /** Stream voice left = gS x in delayed by dS, both headphone channels = gH x in delayed by dH. */
    bool matches (double gS, int dS, double gH, int dH) const
    {
        // The voice blocks belong to the last 256 samples of the history. With 1024 samples kept
        // and a delay of 480, frame 0 is compared with input sample 1024 - 256 - 480 = 288. The
        // check must therefore come before the next render.
        const auto n = (std::int64_t)inputHistory.size();
        for (int j = 0; j < blockFrames; ++j)
        {
            if (std::abs ((double)streamVoice[(size_t)(2 * j)] - gS * (double)in (n - blockFrames + j - dS)) >= 1.0e-5)
                return false;
            const double expected = gH * (double)in (n - blockFrames + j - dH);
            if (std::abs ((double)headphoneVoice[(size_t)(2 * j)] - expected) >= 1.0e-5 || std::abs ((double)headphoneVoice[(size_t)(2 * j + 1)] - expected) >= 1.0e-5)
                return false;
        }
        return true;
    }

    AudioEngine& engine;
    std::array<float, blockFrames> input {}, left {}, right {};
    std::array<float, 2 * blockFrames> streamVoice {}, headphoneVoice {};
    std::int64_t sampleCount = 0;
    std::vector<float> inputHistory;
    // A fixed seed repeats the same noise in every run.
    std::mt19937 generator { 7 };
};

// Sets the hold bit by an atomic or, which leaves the other bits of the status word alone.
inline void setSafetyHold (AudioEngine& engine) { engine.getStatusWord().fetch_or (statusSafetyHold); }
inline void goLive (AudioEngine& engine) { clearSafetyHoldUnlessStopped (engine.getStatusWord()); }

// Replaces every place where the attribute has exactly the old value, and returns the text
// unchanged if there is none. A check that relies on the edit has to make sure the old value was
// there.
inline juce::String withAttribute (const juce::String& text, const juce::String& attribute, const juce::String& from, const juce::String& to)
{
    return text.replace (attribute + "=\"" + from + "\"", attribute + "=\"" + to + "\"");
}

inline juce::PluginDescription makeLaneDescription (const juce::String& name, const juce::File& fixtureFile)
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = laneFormatName;
    d.manufacturerName = "Fixture";
    d.fileOrIdentifier = fixtureFile.getFullPathName();
    // Derived from the name, so rows of the same name share an identifier while all names share
    // one marker file. The name alone decides how the effect behaves.
    d.uniqueId = name.hashCode();
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    return d;
}

//==============================================================================
class MonitorLaneSuite
{
public:
    MonitorLaneSuite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens)
        : run (suiteRun)
        , log (suiteRun.getLog())
        , reportDir (suiteRun.getReportFolder())
        , fixtureFile (reportDir.getChildFile ("fixture.vst3"))
        , vendorProject (selftest::pathArgument (tokens, "--vendor-project"))
    {
    }

    int runAll();

private:
    void payloadCodec();
    void projectCodec();
    void setUpEngine();
    void headphoneTwins();
    void headphoneNoise();
    void faultsAndRestarts();
    void offsetAndAuto();
    void returnTiming();
    void rackLaneButton();
    void latencyChipAndPanel();
    void vendorProfile();
    void snapshot (juce::Component& component, const juce::String& name)
    {
        log.record ("Render " + name, selftest::writeComponentSnapshot (component, reportDir.getChildFile (name + ".png"), 1.0f));
    }

    VstHost& host() { return engine->getVstHost(); }
    // Returns null for an index outside the chain. The pointer belongs to the chain and must not
    // be kept over a change to it.
    VstHost::Node* row (int index)
    {
        auto& nodes = host().getChainNodes (voiceChain);
        return index >= 0 && index < (int)nodes.size() ? nodes[(size_t)index].get() : nullptr;
    }
    // Finds the twin by the serial number of its source row, not by position, as the twin set need
    // not have one entry per row. Null means no such row, no twin set, or no usable twin for that
    // row.
    juce::AudioPluginInstance* twinOf (int index)
    {
        auto* node = row (index);
        const auto* set = host().getHeadphoneTwinSet();
        if (node == nullptr || set == nullptr)
            return nullptr;
        for (const auto& t : set->twins)
            if (t.sourceSerial == node->serial && t.twin != nullptr)
                return t.twin->instance.get();
        return nullptr;
    }
    // Null also when the row exists but its plug-in failed to load or is of another type.
    LaneEffect* laneEffect (int index)
    {
        auto* node = row (index);
        return node != nullptr ? dynamic_cast<LaneEffect*> (node->instance.get()) : nullptr;
    }
    bool add (const juce::String& name, int chain = voiceChain)
    {
        const auto result = host().addEffect (chain, makeLaneDescription (name, fixtureFile), {});
        const auto& nodes = host().getChainNodes (chain);
        // An accepted row may still lack a running plug-in, so the instance is tested as well. The
        // new effect is taken to be the last of the chain.
        return result.wasOk() && ! nodes.empty() && nodes.back()->instance != nullptr;
    }
    bool attach() { return attachPresetUiDevice (*engine); }
    VstFaultSummary summary() { return host().getFaultSummary(); }
    int streamMusicDelay() const { return engine->getStreamAlignment().getAppDelay(); }
    void pumpCapturedMusic (int blocks, float level, std::vector<float>* collected);

    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File reportDir, fixtureFile;
    juce::String vendorProject;
    // Collects the measured values by name; the object is reference counted.
    juce::DynamicObject::Ptr numbers { new juce::DynamicObject() };
    std::unique_ptr<AudioEngine> engine;
    // Declared after the engine, so it is destroyed before the engine it refers to.
    std::unique_ptr<LaneRenderer> renderer;
};
} // namespace rvl::monitorlane
