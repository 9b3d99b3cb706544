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

/*  Implementation notes
    The suite is the engine's only caller: every block, chain change and upkeep runs on the
    message thread, one after another. The lane effects come through the host's own
    instantiation from an in-process format, so twins, single copies and state copies take
    the same paths as real plug-ins. Everything the checks compare is read from the voice
    blocks of the block just rendered. */

namespace rvl
{
namespace
{
constexpr int blockFrames = 256;
constexpr int voiceChain = 0;
constexpr int return1Chain = 2;
// Named like the VST3 format and known by a ".vst3" marker file: the rows it makes must pass
// the payload rules of a VST3 chain, so that a capture of the chain can be checked.
const juce::String laneFormatName = "VST3";

const selftest::SuitePolicy& monitorLanePolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--monitor-lane-selftest";
        p.options = { { "--vendor-project", true } };
        p.resultFile = "monitor-lane-results.json";
        p.exceptions = { selftest::ExceptionPolicy::Form::resultKey, "failure", "Unexpected exception" };
        p.failedCheckExitCode = 1;
        p.failedWriteExitCode = -1; // a failed write leaves the code to the checks
        return p;
    }();
    return policy;
}

//==============================================================================
/** A float parameter of a hosted effect: a normalised value over a linear range. */
class LaneParameter final : public juce::AudioPluginInstance::HostedParameter
{
public:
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
    void setValue (float newValue) override { value.store (juce::jlimit (0.0f, 1.0f, newValue)); }
    float getDefaultValue() const override { return defaultValue; }
    juce::String getName (int maximumLength) const override { return name.substring (0, maximumLength); }
    juce::String getLabel() const override { return {}; }
    juce::String getText (float normalised, int) const override { return juce::String (normalised * end, 3); }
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
    explicit LaneEffect (juce::PluginDescription d)
        : InProcessEffect (std::move (d))
        , instanceSerial (instancesCreated++)
    {
        setPlayConfigDetails (2, 2, 48000.0, blockFrames);
        const auto name = description.name;
        auto gainParameter = std::make_unique<LaneParameter> ("gain", "Gain", 2.0f, name.startsWith ("Gain") ? 0.5f : 1.0f, true);
        gain = gainParameter.get();
        addHostedParameter (std::move (gainParameter));
        // Read by nothing: the host's mirroring must leave a parameter that cannot be automated alone.
        addHostedParameter (std::make_unique<LaneParameter> ("meter", "Meter", 1.0f, 0.0f, false));
        delaySamples = delayOfName (name);
        if (name == "Single")
            ++liveSingleCopies;
        setLatencySamples (delaySamples);
    }

    ~LaneEffect() override
    {
        if (description.name == "Single")
            --liveSingleCopies;
    }

    static int delayOfName (const juce::String& name)
    {
        if (! name.startsWith ("Delay") || ! name.containsChar (' '))
            return 0;
        const auto rest = name.fromFirstOccurrenceOf (" ", false, false);
        return juce::CharacterFunctions::isDigit (rest[0]) ? rest.getIntValue() : 0;
    }

    void setHiddenGain (float value)
    {
        hiddenGain = value;
        updateHostDisplay (juce::AudioProcessorListener::ChangeDetails().withNonParameterStateChanged (true));
    }

    static int instancesCreated;
    static int liveSingleCopies;
    bool failing = false;

    void prepareToPlay (double, int) override
    {
        delayRing.assign ((size_t)delaySamples + 1, {});
        ringPosition = 0;
    }
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer&) override
    {
        if (failing)
            throw std::runtime_error ("fixture");
        const float g = gain->get() + hiddenGain;
        auto* left = buffer.getWritePointer (0);
        auto* right = buffer.getNumChannels() >= 2 ? buffer.getWritePointer (1) : nullptr;
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const float inL = left[i];
            const float inR = right != nullptr ? right[i] : inL;
            delayRing[ringPosition] = { inL, inR };
            ringPosition = (ringPosition + 1) % delayRing.size();
            auto out = delaySamples != 0 ? delayRing[ringPosition] : std::array<float, 2> { inL, inR };
            left[i] = out[0] * g;
            if (right != nullptr)
                right[i] = out[1] * g;
        }
    }

    void reset() override
    {
        std::fill (delayRing.begin(), delayRing.end(), std::array<float, 2> {});
        ringPosition = 0;
    }

    void getStateInformation (juce::MemoryBlock& data) override
    {
        juce::MemoryOutputStream out (data, false);
        out.writeFloat (gain->getValue());
        out.writeFloat (hiddenGain);
        if (description.name == "Gain opaque")
            out.writeInt (instanceSerial);
    }

    void setStateInformation (const void* data, int sizeInBytes) override
    {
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
    std::vector<std::array<float, 2>> delayRing = std::vector<std::array<float, 2>> (1);
    size_t ringPosition = 0;
    LaneParameter* gain = nullptr;
};

int LaneEffect::instancesCreated = 0;
int LaneEffect::liveSingleCopies = 0;

/** The format the suite gives the host: it knows one identifier, the fixture marker file. */
class LaneFormat final : public juce::AudioPluginFormat
{
public:
    explicit LaneFormat (juce::String path)
        : fixtureFile (std::move (path))
    {
    }

    juce::String getName() const override { return laneFormatName; }
    void findAllTypesForFile (juce::OwnedArray<juce::PluginDescription>&, const juce::String&) override { }
    bool fileMightContainThisPluginType (const juce::String& fileOrIdentifier) override { return fileOrIdentifier == fixtureFile; }
    juce::String getNameOfPluginFromIdentifier (const juce::String&) override { return "Fixture"; }
    bool pluginNeedsRescanning (const juce::PluginDescription&) override { return false; }
    bool doesPluginStillExist (const juce::PluginDescription& d) override { return d.fileOrIdentifier == fixtureFile; }
    bool canScanForPlugins() const override { return false; }
    bool isTrivialToScan() const override { return true; }
    juce::StringArray searchPathsForPlugins (const juce::FileSearchPath&, bool, bool) override { return {}; }
    juce::FileSearchPath getDefaultLocationsToSearch() override { return {}; }
    bool requiresUnblockedMessageThreadDuringCreation (const juce::PluginDescription&) const override { return false; }

    void createPluginInstance (const juce::PluginDescription& d, double, int, PluginCreationCallback callback) override
    {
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

std::unique_ptr<juce::AudioPluginFormat> makeLaneFormat (const juce::String& fixtureFilePath)
{
    return std::make_unique<LaneFormat> (fixtureFilePath);
}
} // namespace

juce::PluginDescription makeLaneDescription (const juce::String& name, const juce::File& fixtureFile)
{
    juce::PluginDescription d;
    d.name = name;
    d.pluginFormatName = laneFormatName;
    d.manufacturerName = "Fixture";
    d.fileOrIdentifier = fixtureFile.getFullPathName();
    d.uniqueId = name.hashCode();
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    return d;
}

namespace
{
//==============================================================================
/** Uniform value in (lo, hi) from the top 24 bits of one generator output. */
double uniform (std::mt19937& generator, double lo, double hi)
{
    const double u = (double)(generator() >> 8) * (1.0 / 16777216.0);
    return lo + (hi - lo) * u;
}

void drainStreamTap (AudioEngine& engine)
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
            if (kind == Kind::sine)
                x = (float)(0.2 * std::sin (juce::MathConstants<double>::twoPi * (double)sampleCount / 512.0));
            else
                x = (float)(uniform (generator, -0.3, 0.3) * (kind == Kind::roomNoise ? 0.01 : 1.0));
            ++sampleCount;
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
            engine.getVstHost().serviceDeferredWork();
            render (kind);
        }
    }

    /** n blocks with upkeep, then one more whose voice blocks the checks read. */
    void noisePlusOne (int n)
    {
        blocks (Kind::noise, n);
        render (Kind::noise);
    }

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

    void pausedBlocks (int count)
    {
        for (int b = 0; b < count; ++b)
        {
            engine.getVstHost().serviceDeferredWork();
            render (Kind::noise);
            juce::Thread::sleep (4);
        }
    }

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

    float in (std::int64_t k) const { return k < 0 || k >= (std::int64_t)inputHistory.size() ? 0.0f : inputHistory[(size_t)k]; }

    /** Stream voice left = gS x in delayed by dS, both headphone channels = gH x in delayed by dH. */
    bool matches (double gS, int dS, double gH, int dH) const
    {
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
    std::mt19937 generator { 7 };
};

void setSafetyHold (AudioEngine& engine) { engine.getStatusWord().fetch_or (statusSafetyHold); }
void goLive (AudioEngine& engine) { clearSafetyHoldUnlessStopped (engine.getStatusWord()); }

juce::String withAttribute (const juce::String& text, const juce::String& attribute, const juce::String& from, const juce::String& to)
{
    return text.replace (attribute + "=\"" + from + "\"", attribute + "=\"" + to + "\"");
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
    VstHost::Node* row (int index)
    {
        auto& nodes = host().getChainNodes (voiceChain);
        return index >= 0 && index < (int)nodes.size() ? nodes[(size_t)index].get() : nullptr;
    }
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
    LaneEffect* laneEffect (int index)
    {
        auto* node = row (index);
        return node != nullptr ? dynamic_cast<LaneEffect*> (node->instance.get()) : nullptr;
    }
    bool add (const juce::String& name, int chain = voiceChain)
    {
        const auto result = host().addEffect (chain, makeLaneDescription (name, fixtureFile), {});
        const auto& nodes = host().getChainNodes (chain);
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
    juce::DynamicObject::Ptr numbers { new juce::DynamicObject() };
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<LaneRenderer> renderer;
};

void MonitorLaneSuite::payloadCodec()
{
    Vst3Payload chain;
    for (int i = 0; i < 2; ++i)
    {
        PluginRow r;
        r.classUid = juce::String::repeatedString ("A", 32);
        r.description.name = "Fixture " + juce::String (i);
        r.description.pluginFormatName = "VST3";
        r.description.fileOrIdentifier = "/Fixtures/fixture.vst3"; // opaque text, in the local form the reader takes
        r.description.uniqueId = i + 1;
        chain.rows.push_back (r);
    }
    std::unique_ptr<juce::XmlElement> plain;
    log.require ("Plain VST chain encodes", writePayloadXml (VocalProcessingPayload (chain), plain).wasOk() && plain != nullptr);
    const auto* firstChild = plain->getFirstChildElement();
    log.record ("A chain without the feature is written exactly as before",
                plain->getNumAttributes() == 1 && firstChild != nullptr && firstChild->getNumAttributes() == 3
                    && ! plain->toString().contains ("streamOnly"));

    chain.rows[0].streamOnly = true;
    chain.headphoneNoise = 16;
    std::unique_ptr<juce::XmlElement> split;
    const bool written = writePayloadXml (VocalProcessingPayload (chain), split).wasOk() && split != nullptr;
    log.record ("Stream-only chain encodes", written && split->getStringAttribute ("headphoneNoise") == "16");
    if (! written)
        return;

    VocalProcessingPayload back;
    const bool read = readPayloadXml (*split, back).wasOk() && back.isVst3();
    log.record ("Stream-only and headphone noise round trip", read && back.vst3().rows.size() == 2 && back.vst3().rows[0].streamOnly
                                                                  && ! back.vst3().rows[1].streamOnly && back.vst3().headphoneNoise == 16);

    const auto refused = [] (const juce::XmlElement& element)
    {
        VocalProcessingPayload p;
        return readPayloadXml (element, p).failed();
    };
    {
        juce::XmlElement copy (*split);
        if (auto* child = copy.getFirstChildElement())
            child->setAttribute ("streamOnly", "0");
        log.record ("Bad Stream-only value refused", refused (copy));
    }
    bool allRefused = true;
    for (const auto* value : { "31", "x", "0" })
    {
        juce::XmlElement copy (*split);
        copy.setAttribute ("headphoneNoise", value);
        allRefused = allRefused && refused (copy);
    }
    log.record ("Bad headphone noise refused", allRefused);
    {
        juce::XmlElement copy (*split);
        if (auto* child = copy.getFirstChildElement())
            child->setAttribute ("other", 1);
        log.record ("Unknown attribute still refused", refused (copy));
    }
    log.record ("Saved chain file keeps Stream only", validateVstChainText (writeVstChainXml (chain)).wasOk());
}

void MonitorLaneSuite::projectCodec()
{
    ExclusiveProjectDocument d;
    d.exclusive = 1;
    d.vocalChainXml = "<RavelinthorpeVstChain version=\"1\"/>";
    d.streamChainXml = "<RavelinthorpeVstChain version=\"1\"/>";
    const VocalControls controls;
    d.vocalSettings = controls.vocalSettings.load();
    d.vocalDetailSettings = controls.vocalDetailSettings.load();
    d.voiceFx = makeDefaultVoiceFx();
    for (size_t i = 0; i < d.levels.size(); ++i)
        d.levels[i] = { i == 0 ? 0.5f : 1.0f, false };
    for (const auto& preset : makeFactoryPresets())
        if (preset.name == "Normal")
            d.preset = preset;
    const auto file = reportDir.getChildFile ("offset.rvlp");

    juce::String text;
    const auto first = writeExclusiveProjectXml (file, d, text);
    log.require ("Project encodes: " + (first.failed() ? first.getErrorMessage() : juce::String()), first.wasOk());
    log.record ("A project without an offset is written as before", ! text.contains ("streamOffsetMs"));

    d.streamOffsetMs = -15;
    juce::String offsetText;
    log.require ("Offset project encodes", writeExclusiveProjectXml (file, d, offsetText).wasOk());
    ExclusiveProjectDocument back;
    log.record ("Stream offset round trip", readExclusiveProjectText (file, offsetText, back).wasOk() && back.streamOffsetMs == -15);
    for (const auto* value : { "0", "41", "-41", "05", "x", "1.5" })
    {
        ExclusiveProjectDocument refused;
        log.record ("Offset refused: " + juce::String (value),
                    readExclusiveProjectText (file, withAttribute (offsetText, "streamOffsetMs", "-15", value), refused).failed());
    }

    d.streamAuto = true;
    juce::String autoText;
    log.require ("Auto project encodes", writeExclusiveProjectXml (file, d, autoText).wasOk());
    ExclusiveProjectDocument autoBack;
    log.record ("Auto round trip", readExclusiveProjectText (file, autoText, autoBack).wasOk() && autoBack.streamAuto && autoBack.streamOffsetMs == -15);
    ExclusiveProjectDocument badAuto;
    log.record ("Bad Auto value refused", readExclusiveProjectText (file, withAttribute (autoText, "streamAuto", "1", "0"), badAuto).failed());

    d.streamAuto = false;
    d.streamOffsetMs = 45;
    juce::String outOfRange;
    log.record ("Out-of-range offset is never written", writeExclusiveProjectXml (file, d, outOfRange).failed());
}

void MonitorLaneSuite::setUpEngine()
{
    fixtureFile.deleteFile();
    log.require ("Fixture marker", fixtureFile.replaceWithText ("fixture", false, false, "\r\n"));
    engine = makeSuiteEngine (false, reportDir.getChildFile ("host"), false);
    EngineFixtureAccess::addPluginFormat (*engine, makeLaneFormat (fixtureFile.getFullPathName()));
    engine->getMicrophone().getLevelControl().setLevel (1.0f);
    renderer = std::make_unique<LaneRenderer> (*engine);
    for (const auto* name : { "Delay 256", "Gain A", "Gain B" })
        log.require ("Add " + juce::String (name), add (name));
    log.require ("VST3 voice active", engine->activateVocalWhileStopped (2, nullptr).wasOk());
    log.require ("Offline start", attach());
    goLive (*engine);
    // As a main window that applies a project does: Stream music follows the Voice chain.
    engine->getStreamAlignment().setStreamMusicTiming (true, 0.0f);
}

void MonitorLaneSuite::headphoneTwins()
{
    auto& r = *renderer;
    r.noisePlusOne (40);
    auto s = summary();
    log.record ("Both by default: headphones equal Stream", r.matches (0.25, 256, 0.25, 256) && ! s.streamOnlyInUse && engine->getVocalLatencySamples() == 256);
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
        mirrored = mirrored && twin != nullptr && std::abs (twin->getParameters()[0]->getValue() - parameter->getValue()) < 1.0e-6f;
    }
    log.record ("1000 parameter moves reach the twin", mirrored);

    if (auto* node = row (1))
        node->instance->getParameters()[1]->setValueNotifyingHost (0.7f);
    auto* twin = twinOf (1);
    log.record ("A meter parameter is not copied", twin != nullptr && twin->getParameters()[1]->getValue() == 0.0f);

    row (1)->instance->getParameters()[0]->setValueNotifyingHost (0.25f);
    r.noisePlusOne (4);
    log.record ("Both paths play the new value", r.matches (0.25, 256, 0.25, 0));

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
    const auto noiseDb = 10.0 * std::log10 (eh / std::max (es, 1.0e-20));
    numbers->setProperty ("headphoneNoiseDb", noiseDb);
    log.record ("Steady room noise drops in the headphones only", noiseDb < -8.0);
    bool untouched = true;
    const auto n = (std::int64_t)r.inputHistory.size();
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
    if (auto* effect = laneEffect (3))
        effect->setHiddenGain (0.5f);
    r.forMilliseconds (1700.0);
    r.noisePlusOne (60);
    log.record ("Opaque vendor state is copied", r.matches (0.25, 256, 0.25, 0) && summary().twinsActive);
    bool stayedUp = true;
    for (int round = 0; round < 700; ++round)
    {
        host().serviceDeferredWork();
        r.render (LaneRenderer::Kind::noise);
        stayedUp = stayedUp && summary().twinsActive;
        juce::Thread::sleep (2);
    }
    log.record ("and the headphone path then stays up", stayedUp);
    log.require ("Remove it", host().removeEffect (voiceChain, 3).wasOk());

    log.require ("Heavy effect", add ("Delay 1470") && host().moveEffect (voiceChain, 3, 0).wasOk() && host().setEffectStreamOnly (0, true).wasOk());
    r.blocks (LaneRenderer::Kind::noise, 100);
    r.pausedBlocks (60);
    r.render (LaneRenderer::Kind::noise);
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
    Vst3Payload captured;
    const bool capturedOk = host().captureVocalPayload (captured).wasOk();
    log.record ("Capture keeps Stream only and headphone noise", capturedOk && captured.rows.size() >= 3 && captured.rows[0].streamOnly
                                                                     && captured.rows[1].streamOnly && ! captured.rows[2].streamOnly && captured.headphoneNoise == 10);
    juce::String chainText;
    log.require ("Chain export", host().exportChainXml (voiceChain, chainText).wasOk());
    log.record ("Chain file carries Stream only", chainText.contains ("streamOnly=\"1\""));

    host().setHeadphoneNoiseReduction (0);
    engine->stopAudio();
    while (! host().getChainNodes (voiceChain).empty())
        log.require ("Clear chain", host().removeEffect (voiceChain, 0).wasOk());
    host().serviceDeferredWork();
    log.require ("Identity voice", attach());
    goLive (*engine);
    r.blocks (LaneRenderer::Kind::noise, 20);
}

void MonitorLaneSuite::offsetAndAuto()
{
    auto& r = *renderer;
    auto& alignment = engine->getStreamAlignment();
    alignment.setStreamMusicTiming (true, -5.0f);
    r.noisePlusOne (20);
    log.record ("-5 ms with no plugin delay moves Stream voice 240 samples later", r.matches (1.0, 240, 1.0, 0) && streamMusicDelay() == 0);

    setSafetyHold (*engine);
    bool closed = true;
    for (int b = 0; b < 6; ++b)
    {
        r.render (LaneRenderer::Kind::noise);
        if (b >= 3)
            for (int j = 0; j < blockFrames; ++j)
                closed = closed && r.streamVoice[(size_t)(2 * j)] == 0.0f;
    }
    log.record ("Mute still closes a delayed Stream voice at once", closed);

    goLive (*engine);
    alignment.setStreamMusicTiming (true, 5.0f);
    r.noisePlusOne (20);
    log.record ("+5 ms moves Stream music instead", r.matches (1.0, 0, 1.0, 0) && streamMusicDelay() == 240);

    alignment.setStreamMusicTiming (true, 400.0f);
    log.record ("Offset is limited", alignment.getOffsetMs() == 40.0f);
    alignment.setStreamMusicTiming (true, std::numeric_limits<float>::quiet_NaN());
    log.record ("A non-number resets the offset", alignment.getOffsetMs() == 0.0f);
    log.record ("Round trip limits", validDeviceLatency (2147483647, 2147483647, 48000) == 0);

    alignment.setStreamAuto (true);
    r.blocks (LaneRenderer::Kind::noise, 10);
    const auto rate = (double)engine->getSampleRate();
    log.record ("No driver report, no change", alignment.getDeviceLatencySamples() * 1000.0 / rate == 0.0 && streamMusicDelay() == 0);

    engine->stopAudio();
    PresetUiDevice::inputLatencySamples = 250;
    PresetUiDevice::outputLatencySamples = 293;
    log.require ("Start with a reporting device", attach());
    goLive (*engine);
    alignment.setStreamAuto (false);
    r.blocks (LaneRenderer::Kind::noise, 20);
    {
        const auto second = makeSuiteEngine (false, {}, true);
        log.record ("Off by default and off means off", ! second->getStreamAlignment().isAuto() && streamMusicDelay() == 0);
    }
    alignment.setStreamAuto (true);
    r.noisePlusOne (20);
    log.record ("Auto adds 543 samples to Stream music only", streamMusicDelay() == 543 && r.matches (1.0, 0, 1.0, 0));
    alignment.setStreamMusicTiming (true, 5.0f);
    r.blocks (LaneRenderer::Kind::noise, 20);
    log.record ("Manual offset adds on top", streamMusicDelay() == 783);
    alignment.setStreamMusicTiming (true, -20.0f);
    r.noisePlusOne (20);
    log.record ("A large negative offset then moves the voice by the rest", streamMusicDelay() == 0 && r.matches (1.0, 417, 1.0, 0));
    alignment.setStreamMusicTiming (true, 0.0f);
    alignment.setStreamAuto (false);
    r.blocks (LaneRenderer::Kind::noise, 20);
    PresetUiDevice::outputLatencySamples = 0;
    PresetUiDevice::inputLatencySamples = 0;
}

void MonitorLaneSuite::pumpCapturedMusic (int blocks, float level, std::vector<float>* collected)
{
    auto* source = engine->getLaneSource (0);
    if (source == nullptr)
        return;
    std::array<float, blockFrames> silence {};
    std::array<StereoFrame, blockFrames> frames;
    for (int b = 0; b < blocks; ++b)
    {
        EngineFixtureAccess::exchangeLaneCapturing (*engine, 0, true);
        auto& route = source->getRouteWord();
        for (auto word = route.load(); routeword::routeClassOf (word) != 3;)
            if (route.compare_exchange_weak (word, ((word & ~routeword::classMask) | 3) + routeword::oneChange))
                break;
        auto& ring = source->getRing();
        while (ring.available() < 2560)
            ring.push ({ level, level });
        host().serviceDeferredWork();
        const float* inputs[1] = { silence.data() };
        float* outputs[2] = { renderer->left.data(), renderer->right.data() };
        engine->audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, blockFrames, juce::AudioIODeviceCallbackContext {});
        auto& tap = engine->getStreamTap();
        const auto stateBefore = tap.getState();
        const auto got = tap.read (frames.data(), blockFrames);
        if (collected != nullptr && tap.getState() == stateBefore && (tap.getState() & 1) != 0)
            for (int i = 0; i < got; ++i)
                collected->push_back (frames[(size_t)i].left);
    }
}

void MonitorLaneSuite::returnTiming()
{
    engine->stopAudio();
    log.require ("Delay for the Return check", add ("Delay 256"));
    log.require ("Return effect", add ("Identity", return1Chain));
    MusicApplication app;
    app.processId = 60001;
    app.creationTime = 1;
    app.executablePath = "/RavelinthorpeFixtures/App-A.exe"; // opaque text, in the local form an owner identity takes
    app.displayName = "App A";
    log.require ("Offline music source", engine->setApplicationSource (0, app));

    auto& lane = engine->getReturnLane (0);
    lane.tryAdd (true);
    lane.enabled.store (1);
    lane.vocalSend.setLevel (0.0f);
    lane.streamLevel.setLevel (1.0f);
    lane.headphonesLevel.setLevel (0.0f);
    lane.returnLevel.setLevel (1.0f);
    lane.appSend[0].setLevel (1.0f);
    auto& mixer = engine->getStreamMixer();
    mixer.getLevelControl (StreamMixer::streamMusicLevel).setLevel (1.0f);
    mixer.getLevelControl (StreamMixer::streamVoiceLevel).setLevel (0.0f);
    mixer.getLevelControl (StreamMixer::masterLevel).setLevel (1.0f);

    log.require ("Start with music", attach());
    pumpCapturedMusic (120, 0.0f, nullptr);
    std::vector<float> s;
    pumpCapturedMusic (60, 0.1f, &s);
    const float final = s.empty() ? 0.0f : s.back();
    const auto firstAbove = [&s] (float threshold)
    {
        for (size_t i = 1; i < s.size(); ++i)
            if (s[i] > threshold)
                return (int)i;
        return 0;
    };
    const int t = firstAbove (0.25f * final), o = firstAbove (0.75f * final);
    numbers->setProperty ("returnFinalLevel", final);
    numbers->setProperty ("returnRiseSamples", o - t);
    log.record ("Music and its Return add up on Stream", std::abs (final - 0.2f) < 0.004f);
    log.record ("They arrive together", o >= t && o - t <= 63);
    lane.remove();
    engine->stopAudio();
}

//==============================================================================
/** The visible lane buttons below a component (a hidden child hides its subtree); the
    last one met, when asked. */
int countLaneButtons (juce::Component& component, VstRackPanel::ActionButton** last = nullptr)
{
    int count = 0;
    for (auto* child : component.getChildren())
    {
        if (! child->isVisible())
            continue;
        if (auto* button = dynamic_cast<VstRackPanel::ActionButton*> (child))
            if (button->getButtonText() == "Both" || button->getButtonText() == "Stream only")
            {
                ++count;
                if (last != nullptr)
                    *last = button;
            }
        count += countLaneButtons (*child, last);
    }
    return count;
}

bool overlaps (juce::Rectangle<int> a, juce::Rectangle<int> b) { return ! a.isEmpty() && ! b.isEmpty() && a.intersects (b); }

juce::Component* childWithId (juce::Component& parent, const juce::String& id)
{
    for (auto* child : parent.getChildren())
    {
        if (child->getComponentID() == id)
            return child;
        if (auto* found = childWithId (*child, id))
            return found;
    }
    return nullptr;
}

/** A rack of the Voice chain as the inline voice card shows it, sized and refreshed. */
std::unique_ptr<VstRackPanel> makeRack (AudioEngine& engine, bool dark, bool inlineLayout)
{
    auto rack = std::make_unique<VstRackPanel> (engine, dark, nullptr, VstRackPanel::Mode::inlineVoice, nullptr, 0);
    rack->setInlineLayout (inlineLayout);
    rack->setSize (inlineLayout ? 900 : 820, inlineLayout ? 160 : 420);
    rack->refreshChain();
    return rack;
}

void MonitorLaneSuite::rackLaneButton()
{
    log.require ("Gain for the rack", add ("Gain A"));
    log.require ("Long delay for the rack", add ("Delay 1470") && host().moveEffect (voiceChain, 2, 0).wasOk());
    for (const bool dark : { true, false })
    {
        const juce::String theme = dark ? "dark" : "light";
        auto blocks = makeRack (*engine, dark, true);
        log.record ("No lane button on a chain without Stream only", countLaneButtons (*blocks) == 0);
        const auto status = blocks->getChainStatusLabel().getText();
        log.record ("No advice about Stream only", ! status.contains ("Stream only") && status.contains (" enabled / "));
        snapshot (*blocks, "rack-blocks-" + theme);
        auto list = makeRack (*engine, dark, false);
        log.record ("No lane button in the list either", countLaneButtons (*list) == 0);
        snapshot (*list, "rack-list-" + theme);
    }

    auto r2 = makeRack (*engine, true, false);
    const auto token = r2->getEffectToken (0);
    log.require ("Row target", token.valid);
    auto ahead = token.token;
    ++ahead.revision;
    log.record ("Stale row is refused", host().setEffectStreamOnly (0, true, &ahead).failed());
    log.record ("Row action is accepted", host().setEffectStreamOnly (0, true, &token.token).wasOk());
    r2->refreshChain();
    r2->getEffectToken (0);
    r2->setInlineLayout (true);
    r2->setSize (900, 160);
    r2->refreshChain();
    log.record ("A Stream-only effect keeps its button", countLaneButtons (*r2) == 1);
    snapshot (*r2, "rack-blocks-stream-only");
    auto r3 = makeRack (*engine, true, false);
    log.record ("A Stream-only effect keeps its button in the list", countLaneButtons (*r3) == 1);
    snapshot (*r3, "rack-list-stream-only");

    VelquistLookAndFeel look;
    MonitorTimingPanel panel (*engine, look, []
                              {
                                  return TimingEstimate {};
                              });
    panel.refresh();
    log.record ("Latency panel shows the headphone part while it is used",
                panel.getButton (MonitorTimingPanel::syncAgain).isVisible() && panel.getNoiseChoice().isVisible() && panel.getHeight() == 420);
    snapshot (panel, "latency-panel-stream-only");
    panel.setTopLeftPosition (10, 100);

    VstRackPanel::ActionButton* laneButton = nullptr;
    countLaneButtons (*r2, &laneButton);
    log.require ("Lane button found", laneButton != nullptr);
    laneButton->action(); // an empty handler throws std::bad_function_call and ends the group
    host().serviceDeferredWork();
    r2->refreshChain();
    log.record ("Clicking it returns the effect to Both and hides it", ! host().getChainNodes (voiceChain)[0]->streamOnly && countLaneButtons (*r2) == 0);
    panel.refresh();
    log.record ("The headphone part goes away, the panel stays above its chip",
                ! panel.getButton (MonitorTimingPanel::syncAgain).isVisible() && ! panel.getNoiseChoice().isVisible() && panel.getHeight() == 280
                    && panel.getY() == 240 && panel.getBottom() == 520);
}

void MonitorLaneSuite::latencyChipAndPanel()
{
    auto second = makeSuiteEngine (false, reportDir.getChildFile ("mixer-host"), true);
    const auto root = reportDir.getChildFile ("mixer-user");
    const auto locations = makeUserDataLocations (root.getChildFile ("Install"), root.getChildFile ("UserData"), root.getChildFile ("Documents"));
    auto main = std::make_unique<MainComponent> (second.get(), false, reportDir.getChildFile ("settings.xml"), true, locations);
    main->stopTimer();
    auto* chip = childWithId (*main, "latency");
    auto* resetMix = childWithId (*main, "resetMix");
    auto* listen = childWithId (*main, "listen");
    if (chip == nullptr || resetMix == nullptr || listen == nullptr)
        throw std::runtime_error ("The main window has no latency chip, Reset Mix or Listen to Stream button");

    const auto previousLanguage = vietnameseUi().load();
    for (const bool dark : { true, false })
        for (const int width : { 1100, 1280 })
        {
            const juce::String theme = dark ? "dark-" : "light-";
            main->setDarkTheme (dark);
            main->setSize (width, width == 1100 ? 740 : 800);
            main->timerCallback();
            main->updateLatencyLabel();
            const auto bounds = main->getLocalBounds();
            log.record ("Latency chip fits beside Reset Mix", chip->isVisible() && ! overlaps (chip->getBounds(), resetMix->getBounds())
                                                                  && ! overlaps (chip->getBounds(), listen->getBounds()) && bounds.contains (chip->getBounds()));
            main->toggleLatencyPanel();
            auto* panel = main->getLatencyPanel();
            log.require ("Latency panel opens", panel != nullptr);
            log.record ("Latency panel stays inside the window", bounds.contains (panel->getBounds()));
            for (const bool vietnamese : { true, false })
            {
                vietnameseUi().store (vietnamese);
                panel->refresh();
                snapshot (*panel, "latency-panel-" + theme + (vietnamese ? "vi-" : "en-") + juce::String (width));
            }
            vietnameseUi().store (false);
            panel->refresh();
            snapshot (*main, "mixer-latency-" + theme + juce::String (width));
            main->toggleLatencyPanel();
            log.record ("Latency panel closes", main->getLatencyPanel() == nullptr);
        }
    vietnameseUi().store (previousLanguage);

    const auto edits = main->getProjectEditCount();
    main->toggleLatencyPanel();
    auto* panel = main->getLatencyPanel();
    log.require ("Latency panel opens", panel != nullptr);
    const auto click = [panel] (int index)
    {
        if (auto& button = panel->getButton (index); button.onClick)
            button.onClick();
    };
    auto& alignment = second->getStreamAlignment();
    click (MonitorTimingPanel::plus5);
    log.record ("+5 ms edits the project", alignment.getOffsetMs() == 5.0f && main->getProjectEditCount() == edits + 1);
    click (MonitorTimingPanel::autoButton);
    log.record ("Auto button edits the project", alignment.isAuto() && main->getProjectEditCount() == edits + 2);
    click (MonitorTimingPanel::autoButton);
    click (MonitorTimingPanel::reset);
    log.record ("Reset returns to 0", alignment.getOffsetMs() == 0.0f);
    main->toggleLatencyPanel();

    TimingEstimate running;
    running.running = true;
    running.inputMs = 5.2;
    running.outputMs = 6.1;
    running.processingMs = 41.3;
    running.headphoneMs = 0.0;
    running.streamMs = 1.0;
    {
        auto* look = dynamic_cast<VelquistLookAndFeel*> (&main->getLookAndFeel());
        if (look == nullptr)
            throw std::runtime_error ("The main window has no look-and-feel of its own");
        MonitorTimingPanel shown (*engine, *look, [running]
                                  {
                                      return running;
                                  });
        shown.refresh();
        snapshot (shown, "latency-panel-running");
        if (auto* button = dynamic_cast<juce::Button*> (chip))
            button->setButtonText (running.describe (true));
        snapshot (*chip, "latency-chip-running");
    }
    log.record ("Chip text", running.describe (false).contains ("11 ms") && running.describe (true).contains ("48 ms"));
    main.reset();
    second.reset();
}

//==============================================================================
/** The vendor phase's block source: a slow 0.7 Hz swell of three tones over faint noise. */
struct VendorSignal
{
    explicit VendorSignal (AudioEngine& e)
        : engine (e)
    {
    }

    double uniformUnit() { return (double)(generator() >> 8) * (1.0 / 16777216.0); }

    /** A standard normal value by the polar method, the second of each pair kept. */
    double normal()
    {
        if (hasCached)
        {
            hasCached = false;
            return cached;
        }
        for (;;)
        {
            double u = 2.0 * uniformUnit() - 1.0, v = 2.0 * uniformUnit() - 1.0;
            double q = u * u + v * v;
            if (! (q > 0.0 && q < 1.0) || u == 0.0 || v == 0.0)
                continue;
            if (q <= 1.0e-4)
            {
                // Scaled by a power of two so that the logarithm keeps its precision.
                const double scale = std::ldexp (1.0, 16);
                u *= scale;
                v *= scale;
                q = u * u + v * v;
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
            const double t = (double)sampleCount++ / 48000.0;
            const double envelope = 0.5 + 0.5 * std::sin (4.3982295 * t);
            const double tone = 0.08 * std::sin (4146.9021 * t) + 0.15 * std::sin (1382.3007 * t) + 0.04 * std::sin (20734.5105 * t);
            x = (float)(tone * envelope + 0.0 + 0.002 * normal());
        }
        const float* inputs[1] = { input.data() };
        float* outputs[2] = { left.data(), right.data() };
        engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, blockFrames, juce::AudioIODeviceCallbackContext {});
        drainStreamTap (engine);
        EngineFixtureAccess::copyVoiceBlocks (engine, streamVoice.data(), headphoneVoice.data());
    }

    AudioEngine& engine;
    std::array<float, blockFrames> input {}, left {}, right {};
    std::array<float, 2 * blockFrames> streamVoice {}, headphoneVoice {};
    std::int64_t sampleCount = 0;
    std::mt19937 generator { 3 };
    double cached = 0.0;
    bool hasCached = false;
};

double privateMiB()
{
    std::uint64_t bytes = 0;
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
        times.push_back ((juce::Time::getMillisecondCounterHiRes() - t0) * 1000.0);
        signal.engine.getVstHost().serviceDeferredWork();
        juce::Thread::sleep (3);
    }
    return { selftest::percentile (times, 50), selftest::percentile (times, 99) };
}

/** Automatable parameters of every twin against its effect: compared, and how many differ. */
std::pair<int, int> compareTwinParameters (VstHost& host)
{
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
            for (int i = 0; i < juce::jmin (mine.size(), theirs.size()); ++i)
            {
                if (! mine.getUnchecked (i)->isAutomatable())
                    continue;
                ++compared;
                if (std::abs (mine.getUnchecked (i)->getValue() - theirs.getUnchecked (i)->getValue()) > 1.0e-4f)
                    ++different;
            }
        }
    return { compared, different };
}

void MonitorLaneSuite::vendorProfile()
{
    const auto path = isAbsoluteLocalPath (vendorProject) ? vendorProject : juce::File::getCurrentWorkingDirectory().getChildFile (vendorProject).getFullPathName();
    ExclusiveProjectDocument document;
    log.require ("Vendor project reads", loadExclusiveProjectFile (juce::File (path), document).wasOk());
    auto payload = document.preset.payload;
    if (payload.isBuiltIn() && document.inactivePayload.has_value() && document.inactivePayload->isVst3())
        payload = *document.inactivePayload;
    log.require ("Vendor project has a VST3 voice", payload.isVst3());

    auto vendor = makeSuiteEngine (false, reportDir.getChildFile ("vendor-host"), false);
    vendor->getMicrophone().getLevelControl().setLevel (1.0f);
    auto& vendorHost = vendor->getVstHost();
    VendorSignal signal (*vendor);

    const auto loadStart = juce::Time::getMillisecondCounterHiRes();
    const auto memoryBefore = privateMiB();
    const auto loaded = vendor->activateVocalWhileStopped (2, &payload);
    numbers->setProperty ("vendorChainLoadMs", juce::Time::getMillisecondCounterHiRes() - loadStart);
    numbers->setProperty ("vendorChainMiB", privateMiB() - memoryBefore);
    log.require ("Vendor chain loads: " + (loaded.failed() ? loaded.getErrorMessage() : juce::String()), loaded.wasOk());
    log.require ("Vendor offline start", attachPresetUiDevice (*vendor));
    goLive (*vendor);

    int tap = -1;
    const auto& nodes = vendorHost.getChainNodes (voiceChain);
    for (size_t i = 0; i < nodes.size() && tap < 0; ++i)
        if (nodes[i]->latency.load() >= 480)
            tap = (int)i;
    log.require ("A delaying plugin exists", tap >= 0);
    numbers->setProperty ("vendorTap", nodes[(size_t)tap]->description.name);

    const auto rounds = [&] (int count, bool upkeep)
    {
        for (int r = 0; r < count; ++r)
        {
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
    for (int round = 0; round < 400 && ! vendorHost.getFaultSummary().twinsActive; ++round)
    {
        const auto t0 = juce::Time::getMillisecondCounterHiRes();
        vendorHost.serviceDeferredWork();
        const auto took = juce::Time::getMillisecondCounterHiRes() - t0;
        buildMs += took;
        longestMs = std::max (longestMs, took);
        signal.renderBlock();
    }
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

    log.require ("Bypass the delaying plugin", vendorHost.setEffectBypassed (voiceChain, tap, true).wasOk());
    rounds (1200, true);
    double peak = 0.0, differenceEnergy = 0.0, streamEnergy = 0.0;
    for (int b = 0; b < 400; ++b)
    {
        signal.renderBlock();
        for (int j = 0; j < blockFrames; ++j)
        {
            const double stream = signal.streamVoice[(size_t)(2 * j)];
            const double d = stream - (double)signal.headphoneVoice[(size_t)(2 * j)];
            peak = std::max (peak, std::abs (d));
            differenceEnergy += d * d;
            streamEnergy += stream * stream;
        }
    }
    numbers->setProperty ("vendorTwinDifferenceDb", 10.0 * std::log10 (std::max (differenceEnergy / std::max (streamEnergy, 1.0e-20), 1.0e-20)));
    numbers->setProperty ("vendorTwinPeakDifference", peak);
    log.record ("Vendor twins sound the same (difference below -60 dB)", streamEnergy > 0.0 && differenceEnergy < 1.0e-6 * streamEnergy);

    int moved = 0;
    if (const auto* set = vendorHost.getHeadphoneTwinSet())
        for (const auto& node : vendorHost.getChainNodes (voiceChain))
        {
            const bool hasTwin = std::any_of (set->twins.begin(), set->twins.end(), [&node] (const HeadphoneTwin& t)
                                              {
                                                  return t.sourceSerial == node->serial && t.twin != nullptr;
                                              });
            if (! hasTwin || node->instance == nullptr)
                continue;
            for (auto* parameter : node->instance->getParameters())
                if (parameter->isAutomatable() && ! parameter->isDiscrete() && moved < 12)
                {
                    parameter->setValueNotifyingHost (juce::jlimit (0.0f, 1.0f, parameter->getValue() + 0.07f));
                    ++moved;
                }
        }
    rounds (1200, true);
    const auto [comparedAgain, differentAgain] = compareTwinParameters (vendorHost);
    numbers->setProperty ("vendorMovedParameters", moved);
    log.record ("Moved vendor parameters reach the twins", moved >= 1 && comparedAgain >= 1 && differentAgain == 0);

    const auto withTwins = timeVendorBlocks (signal);
    log.require ("Both again", vendorHost.setEffectStreamOnly (tap, false).wasOk());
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

int MonitorLaneSuite::runAll()
{
    run.runPhases ([this]
                   {
                       payloadCodec();
                       projectCodec();
                       setUpEngine();
                       headphoneTwins();
                       headphoneNoise();
                       faultsAndRestarts();
                       offsetAndAuto();
                       returnTiming();
                       rackLaneButton();
                       latencyChipAndPanel();
                   });
    renderer.reset();
    engine.reset();
    // Only a run that has passed so far profiles a project.
    if (log.hasPassed() && run.getHandlerText().isEmpty() && vendorProject.isNotEmpty())
        run.runPhases ([this]
                       {
                           vendorProfile();
                       });
    log.record ("No plugin state or destruction ran on the audio thread", realtimeFreeCount.load() == 0 && realtimeAllocationCount.load() == 0);

    auto results = run.startResults();
    auto* object = results.getDynamicObject();
    object->setProperty ("failure", run.getHandlerText());
    object->setProperty ("checks", log.getChecks());
    object->setProperty ("numbers", juce::var (numbers.get()));
    return run.finish (results);
}
} // namespace

int runMonitorLaneSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (monitorLanePolicy(), tokens, [&tokens] (selftest::SuiteRun& run)
                               {
                                   MonitorLaneSuite suite (run, tokens);
                                   return suite.runAll();
                               });
}
} // namespace rvl
