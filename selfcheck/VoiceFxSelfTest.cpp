/*
 * Runs the voice effects self test: it renders synthetic signals through a VocalProcessor, then
 * takes the resulting settings through presets, projects and a Details panel, and writes the
 * outcome as one result file. FxChecks collects a named pass or fail from every scenario, and the
 * exit code follows from its failure count. The order of scenarios matters, because the published
 * words left by the two rigs become the bank of the file fixtures, and the fixtures, preset
 * session and project document are changed by one scenario and read by the next. An engine and a
 * panel are built for the Details scenarios, and the mixer and Listen checks report through the
 * same collector. Bad arguments and existing output files are refused before the work folder is
 * made.
 */
#include "selfcheck/VoiceFxSelfTest.h"

#include "dsp/VocalProcessor.h"
#include "dsp/VoiceFxCodecs.h"
#include "engine/AudioEngine.h"
#include "platform/FileSystem.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/SelfTestHarness.h"
#include "selfcheck/SuiteFrame.h"
#include "selfcheck/VoiceFxMixerListen.h"
#include "storage/LegacyProjectConversion.h"
#include "storage/PayloadCodec.h"
#include "storage/ProjectExclusiveDocument.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/ProjectLegacyFile.h"
#include "storage/ProjectVstChain.h"
#include "storage/ShortcutTable.h"
#include "storage/VocalPresetFile.h"
#include "storage/VocalPresetSession.h"
#include "storage/VocalPresetStore.h"
#include "ui/vocalfx/VocalFxPanel.h"

#include <array>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

/*  Implementation notes
    Every rig owns one processor and renders on the calling thread, which thereby is the
    processor's audio thread; nothing here touches an engine, a device or a file until the
    result is written. Rigs keep their clock and filter state between calls on purpose:
    the scenarios of one rig are steps of one continuous signal. */

namespace rvl
{
namespace
{
// At 48000 Hz a block of 240 frames lasts 5 ms, so block counts below read as time: 160 blocks are
// 800 ms and 3 blocks are 15 ms.
constexpr int rigFrames = 240;
constexpr double rigRate = 48000.0;
constexpr double sineRms01 = 0.07071067811865475; // RMS of a 0.1 sine
// The expander rigs play levels on both sides of this floor: 1e-4 is -80 dB and lies below it,
// while 0.06 (about -24 dB) and 0.1 (-20 dB) lie above.
constexpr int noiseFloorDb = -44;

/** The checks in recording order; a failed one only counts. */
class FxChecks
{
public:
    // Keeps every check, passed or not, so the result file lists them in the order they were
    // decided.
    void record (const juce::String& name, bool passed)
    {
        // The var stored below takes a counted reference to the object, so it needs no delete.
        auto* entry = new juce::DynamicObject();
        entry->setProperty ("name", name);
        entry->setProperty ("passed", passed);
        checks.add (juce::var (entry));
        // The && skips the increment for a passed check. On the first failure failures++ yields 0
        // and the name is kept; on the second it yields 1, so the first name stays.
        if (! passed && failures++ == 0)
            firstFailed = name;
    }

    int getFailures() const noexcept { return failures; }
    const juce::String& firstFailedName() const noexcept { return firstFailed; }
    const juce::Array<juce::var>& getChecks() const noexcept { return checks; }

private:
    juce::Array<juce::var> checks;
    int failures = 0;
    juce::String firstFailed;
};

// Drives one processor with generated blocks and keeps the last input and both outputs for
// inspection. Select stages and publish settings first, then call prepare, then render.
class VoiceFxRig
{
public:
    VoiceFxRig()
        : processor (std::make_unique<VocalProcessor>())
    {
    }

    VocalProcessor& getProcessor() noexcept { return *processor; }
    VocalControls& controls() noexcept { return processor->controls; }
    PublishedVoiceFx& published() noexcept { return processor->controls.published; }

    // Also sets the gain array to unity. That array starts out as zeros, so a rig needs this call
    // before its first block.
    void selectStages (int mask)
    {
        controls().replaceStageMask (mask);
        gain.fill (1.0f);
    }

    void prepare() { processor->prepare (rigRate); }

    // Fills the input with a sine, or with a constant when the frequency is 0, and returns the RMS
    // of the left output. A constant has an RMS equal to its own amplitude, which lets the
    // expander checks compare results with the input level directly.
    double renderBlock (float amplitude, double frequencyHz, bool muted)
    {
        for (auto& sample : input)
        {
            // The phase comes from the running clock and not from the index in the block, so the
            // sine goes on without a jump from one block or call to the next. A jump would excite
            // the filters and spoil the measurement.
            sample = frequencyHz == 0.0
                         ? amplitude
                         : amplitude * (float)std::sin (2.0 * juce::MathConstants<double>::pi * frequencyHz * clock / rigRate);
            ++clock;
        }
        process (muted);
        return leftRms();
    }

    // Returns the RMS of the last block alone; the blocks before it give filters and envelopes
    // time to settle. With a count of 0 nothing is rendered and the result is 0.
    double run (float amplitude, double frequencyHz, int blocks)
    {
        double rms = 0.0;
        for (int i = 0; i < blocks; ++i)
            rms = renderBlock (amplitude, frequencyHz, false);
        return rms;
    }

    // Renders whatever the input array holds at the moment, which lets a scenario place its own
    // samples there, as the impulse check does.
    void process (bool muted)
    {
        processor->process (input.data(), gain.data(), rigFrames, muted, first.data(), second.data(), nullptr, nullptr, nullptr);
    }

    // Outputs are interleaved pairs: frame i has its left sample at 2 * i and its right one at 2 *
    // i + 1. This reads the left side of the second output and sums in double, so that squares of
    // levels near 1e-4 keep their precision.
    double leftRms() const
    {
        double sum = 0.0;
        for (int i = 0; i < rigFrames; ++i)
            sum += (double)second[(size_t)(2 * i)] * (double)second[(size_t)(2 * i)];
        return std::sqrt (sum / rigFrames);
    }

    // These stay public because scenarios compare single samples of the last block, not just its
    // RMS.
    std::array<float, rigFrames> input {};
    std::array<float, rigFrames> gain {};
    std::array<float, 2 * rigFrames> first {}, second {};

private:
    std::unique_ptr<VocalProcessor> processor;
    int clock = 0;
};

// Both arguments must be above zero, since the logarithm of a zero ratio is not finite. Example:
// an output of 0.141 against a reference of 0.0707 gives about +6 dB.
double toDb (double rms, double reference) { return 20.0 * std::log10 (rms / reference); }

// Measures the Color gain at one frequency on a fresh rig, so no filter state carries over from
// another point. It plays a 0.1 sine for 800 ms and sets the last block's RMS against that of the
// input sine.
double measureColorGainDb (int x, int y, double frequencyHz)
{
    VoiceFxRig rig;
    rig.selectStages (StageEq);
    rig.published().setVoiceColorPoint (x, y);
    rig.published().setVoiceColorEnabled (true);
    rig.prepare();
    return toDb (rig.run (0.1f, frequencyHz, 160), sineRms01);
}

// The braces passed as settings hold attack, hold and release in milliseconds, then the range in
// dB. The settings are published before prepare, so the first block already runs with them.
void setUpExpander (VoiceFxRig& rig, const VoiceNoiseSettings& settings)
{
    rig.selectStages (StageNoise);
    rig.controls().setNoiseFloor (noiseFloorDb);
    rig.published().publishVoiceNoise (settings, true);
    rig.prepare();
}

// Holds a warm level for 800 ms to bring the expander to a known open or closed state, then
// switches to the measured level and returns the RMS of its last block. The number of measured
// blocks picks the moment at which the gain is observed.
double measureExpander (const VoiceNoiseSettings& settings, float warmLevel, int measuredBlocks, float measuredLevel)
{
    VoiceFxRig rig;
    setUpExpander (rig, settings);
    rig.run (warmLevel, 0.0, 160);
    return rig.run (measuredLevel, 0.0, measuredBlocks);
}

// Starts closed at 1e-4, then looks at the gain 10 to 15 ms after a step to 0.1. A 1 ms attack has
// had time to recover by then and a 100 ms attack has not, so the short one reads louder.
double measureExpanderAttack (int ms) { return measureExpander ({ ms, 0, 30, 24 }, 1e-4f, 3, 0.1f); }
// Starts open at 0.06, then reads the 1e-4 level during the last 5 of 300 ms. A short release is
// further into its 24 dB reduction there, so it reads lower than a 500 ms one.
double measureExpanderRelease (int ms) { return measureExpander ({ 2, 0, ms, 24 }, 0.06f, 60, 1e-4f); }
// Reads the low level after 290 ms. A hold of 350 ms still covers that moment, whereas with no
// hold the 20 ms release has long since pulled the level down.
double measureExpanderHold (int ms) { return measureExpander ({ 2, ms, 20, 24 }, 0.06f, 58, 1e-4f); }

float reductionReadout (VoiceFxRig& rig) { return rig.getProcessor().denoiseReduction.load(); }

struct Measurements
{
    double warm60HzDb = 0.0, bright16kHzDb = 0.0, clear4500HzDb = 0.0, soft4500HzDb = 0.0;
    // Largest jump between two consecutive left samples while the EQ settings were being changed,
    // in linear amplitude.
    double maxEqTransitionStep = 0.0;
};

// On the x axis -1000 is Warm and 1000 is Bright; on the y axis 1000 is Clear and -1000 is Soft.
// Four of the gains are kept for the result file.
void checkToneGains (FxChecks& checks, Measurements& m)
{
    m.warm60HzDb = measureColorGainDb (-1000, 0, 60.0);
    m.bright16kHzDb = measureColorGainDb (1000, 0, 16000.0);
    m.clear4500HzDb = measureColorGainDb (0, 1000, 4500.0);
    m.soft4500HzDb = measureColorGainDb (0, -1000, 4500.0);

    // A tilt needs both ends to move: Warm must lift 60 Hz and cut 16 kHz, and Bright must do the
    // reverse. Testing one end alone would also accept a plain change of level.
    const bool tilts = m.warm60HzDb > 1.8 && m.bright16kHzDb > 1.8 && measureColorGainDb (1000, 0, 60.0) < -1.8
                       && measureColorGainDb (-1000, 0, 16000.0) < -1.8;
    checks.record ("Warm and Bright produce opposite frequency tilts in VocalProcessor", tilts);
    checks.record ("Clear and Soft produce opposite presence gains in VocalProcessor",
                   m.clear4500HzDb > 2.5 && m.soft4500HzDb < -2.5);
}

// Compares with != and no tolerance, so a stage that should be out of the path may not change a
// single bit. The monitor test looks at the right samples of the first output; the other one looks
// at the left samples of the second.
bool lastBlockIsInput (const VoiceFxRig& rig, bool withMonitor)
{
    for (int i = 0; i < rigFrames; ++i)
    {
        const auto in = rig.input[(size_t)i];
        if (rig.second[(size_t)(2 * i)] != in || (withMonitor && rig.first[(size_t)(2 * i + 1)] != in))
            return false;
    }
    return true;
}

// The steps share one running rig, so each starts from the state the one before it left. The words
// still published at the end are later read by makeFileFixtures.
void checkColorRig (FxChecks& checks, Measurements& m, VoiceFxRig& rig)
{
    auto& p = rig.published();
    rig.selectStages (StageEq);
    p.setVoiceColorEnabled (true);
    rig.prepare();
    rig.run (0.15f, 4500.0, 6);
    checks.record ("Neutral Color is sample-exact with Low Cut bypassed", lastBlockIsInput (rig, true));

    // Stage 0 is the Low Cut. Unfiltered, a 0.1 sine has an RMS near 0.07, so a limit of 0.02 asks
    // for roughly 11 dB of attenuation at 40 Hz. The stage is switched off again so that it does
    // not colour the steps that follow.
    rig.controls().enableStage (0, true);
    checks.record ("Low Cut remains independent and active at Color center", rig.run (0.1f, 40.0, 160) < 0.02);
    rig.controls().enableStage (0, false);

    checks.record ("Color coordinates are clamped",
                   unpackVoiceColorPointA (packVoiceColorPoint (9999, -9999)) == VoiceColorPoint { 1000, -1000 });

    // The input is constant from here on, so once it has settled any step between output samples
    // comes from a change of settings and not from the signal.
    rig.run (0.1f, 0.0, 40);
    double previous = rig.second[(size_t)(2 * (rigFrames - 1))];
    double largest = 0.0;
    for (int block = 0; block < 70; ++block)
    {
        // Each change takes effect just before its block is rendered, 5 ms per block. Blocks 24
        // and 25 lie one block apart, so a mode switch is reversed at once, and blocks 28 and 30
        // leave Space again after 10 ms. The last 25 blocks let the final transition run out.
        switch (block)
        {
            case 0:
                p.setVoiceColorPoint (1000, -1000);
                break;
            case 12:
                p.setVoiceColorPoint (-1000, -1000);
                p.setVoiceColorStrength (2);
                break;
            case 18:
                p.setVoiceColorStrength (1);
                break;
            case 24:
                p.setStudioEqBand (0, 180.0, 0.71, -8.0);
                p.setStudioToneEnabled (true);
                break;
            case 25:
                p.setVoiceColorEnabled (true);
                break;
            case 28:
                p.setVoiceColorPointB (1000, 1000);
                p.selectSpaceMode();
                break;
            case 30:
                p.setVoiceColorEnabled (false);
                break;
            case 45:
                p.setStudioToneEnabled (false);
                break;
            default:
                break;
        }
        rig.renderBlock (0.1f, 0.0, false);
        for (int i = 0; i < rigFrames; ++i)
        {
            const double sample = rig.second[(size_t)(2 * i)];
            // previous carries over from one block to the next, so a jump at a block boundary is
            // counted as well.
            largest = std::max (largest, std::abs (sample - previous));
            previous = sample;
        }
    }
    m.maxEqTransitionStep = largest;
    // The limit is 8 percent of the constant 0.1 input. A gain change applied within one sample
    // would show up as a single large step.
    checks.record ("Drag, reversals and mode switches smooth consecutive samples", largest < 0.008);

    // Band 0 was given -8 dB at block 24. Both Color and the studio tone have been switched off
    // since, and neither may have erased the stored band.
    VoiceFxParameters words;
    readPublishedVoiceFx (p, words);
    checks.record ("Custom settings remain after Color is switched off",
                   decodeEqBandWord (words.words[VoiceFxParameters::studioEq]).gainDb == -8.0);

    // Stage 2 is the EQ. Color is enabled while the stage is off: the audio must equal the input
    // after 60 ms, yet the Color flag must stay set.
    p.setVoiceColorEnabled (true);
    rig.controls().enableStage (2, false);
    rig.run (0.12f, 4500.0, 12);
    checks.record ("EQ bypass is transparent and retains Color", lastBlockIsInput (rig, false) && p.isVoiceColorEnabled());
}

// One continuous signal again, so the order counts: the hold check needs the expander opened by
// the 0.1 run before it, and the gradual closing goes on from where the hold check stopped.
void checkExpanderRig (FxChecks& checks, VoiceFxRig& rig)
{
    setUpExpander (rig, { 2, 80, 80, 12 });

    const auto range = rig.run (1e-4f, 0.0, 160);
    // With a 12 dB range the 1e-4 input should come out near 2.5e-5, since 20 * log10 (0.251) is
    // -12. Adding 12 leaves the error, which may be 0.03 dB at most.
    checks.record ("Expander range limits real PCM attenuation", std::abs (toDb (range, 1e-4) + 12.0) < 0.03);
    checks.record ("Reduction meter matches measured PCM", std::abs ((double)reductionReadout (rig) - 12.0) < 0.03);
    checks.record ("Opening above threshold returns unity", std::abs (rig.run (0.1f, 0.0, 160) - 0.1) < 1e-6);
    // 19 blocks take the low level to 95 ms and the next 65 to 420 ms. In the first span the
    // output must still match the input, and by the end of the second it must have dropped below
    // 80 percent of it.
    checks.record ("Hold retains unity below threshold initially", std::abs (rig.run (1e-4f, 0.0, 19) - 1e-4) < 1e-7);
    checks.record ("Expander closes gradually after Hold", rig.run (1e-4f, 0.0, 65) < 8e-5);

    // Stage 1 is the expander. The bypass gets 20 ms to take effect, after which the meter must
    // read exactly 0 and not keep its last reduction.
    rig.controls().enableStage (1, false);
    const bool dry = std::abs (rig.run (1e-4f, 0.0, 4) - 1e-4) < 1e-8;
    checks.record ("Stage bypass restores dry and clears the meter", dry && reductionReadout (rig) == 0.0f);

    rig.controls().enableStage (1, true);
    for (int i = 0; i < 4; ++i)
        rig.renderBlock (0.3f, 0.0, true);
    // This is index 478, the left sample of the last frame. Reading the final frame gives the mute
    // all four blocks to take hold.
    const auto last = (size_t)(2 * (rigFrames - 1));
    checks.record ("Mic mute with Expander enabled remains silent",
                   rig.second[last] == 0.0f && rig.first[last] == 0.0f && reductionReadout (rig) == 0.0f);
}

// The comparisons are ratios between two settings of the same measurement, so they prove that a
// parameter has an effect without fixing its exact curve.
void checkExpanderTiming (FxChecks& checks)
{
    checks.record ("Attack changes actual recovery of voice gain", measureExpanderAttack (1) > 2.0 * measureExpanderAttack (100));
    checks.record ("Release changes actual reduction timing", measureExpanderRelease (10) < 0.5 * measureExpanderRelease (500));
    checks.record ("Hold directly delays attenuation", measureExpanderHold (350) > 2.0 * measureExpanderHold (0));
}

// Proves that the two stages add no delay to the signal. An onset after frame 20 would be latency,
// and one before it would be output that precedes its cause.
void checkImpulse (FxChecks& checks)
{
    VoiceFxRig rig;
    auto& p = rig.published();
    rig.selectStages (StageNoise | StageEq);
    p.setVoiceColorPoint (500, 500);
    p.setVoiceColorEnabled (true);
    p.restoreLegacyVoiceColor();
    p.publishVoiceNoise ({ 2, 60, 100, 12 }, true);
    rig.prepare();
    // 40 ms of silence lets the prepared stages settle, so the only event in the next block is the
    // impulse.
    rig.run (0.0f, 0.0, 8);

    rig.input.fill (0.0f);
    rig.input[20] = 0.3f;
    rig.process (false);
    // Stays at -1 if no sample exceeds 1e-7, so a silent output fails the check too.
    int firstFrame = -1;
    for (int i = 0; i < rigFrames && firstFrame < 0; ++i)
        if (std::abs (rig.second[(size_t)(2 * i)]) > 1e-7f)
            firstFrame = i;
    checks.record ("Color and Expander do not move the first impulse sample", firstFrame == 20);
}

/** What the preset and project scenarios share, built from the two rigs' words. */
struct FileFixtures
{
    juce::File work;
    BuiltInPayload factoryPayload;
    UnifiedVocalPreset v, space;
    VocalProcessingPayload vst3;
    std::uint64_t spaceWord = 0;
    VoiceFxParameters newBank;
    // Shared by the preset reads on purpose: a refused read can then be shown to have left the
    // previous content in place.
    UnifiedVocalPreset readTarget;
    // Its voiceFx words grow during checkLegacyProjects, and checkExclusiveProjects builds on the
    // result.
    ProjectDocument d;
};

// The one is 64 bits wide before it is shifted, because shifting a plain int by 32 or more would
// be undefined. n must lie in 0 to 63.
constexpr std::uint64_t bit (int n) { return std::uint64_t { 1 } << n; }

// Must run after the color and expander rigs have finished, since it copies the words they left
// published. The Custom band of -8 dB in the bank, for instance, comes from the transition steps.
FileFixtures makeFileFixtures (const juce::File& work, VoiceFxRig& colorRig, VoiceFxRig& expanderRig)
{
    FileFixtures f;
    f.work = work;
    // Indexing with at throws if the factory list has fewer than two presets, instead of reading
    // past its end.
    const auto factory = makeFactoryPresets().at (1);
    f.factoryPayload = factory.payload.builtIn();

    BuiltInPayload bank = f.factoryPayload;
    readPublishedVoiceFx (colorRig.published(), bank.fx);
    VoiceFxParameters expanderWords;
    readPublishedVoiceFx (expanderRig.published(), expanderWords);
    // Replaces the rig's Color word with fixed coordinates. The 0x02000000 part puts the value 2
    // in the two-bit field at bit 24, which the preset checks read back as Strong.
    bank.fx.words[VoiceFxParameters::voiceColor] = packVoiceColorPoint (512, -375) | 0x8000000002000000ull;
    bank.fx.words[VoiceFxParameters::voiceNoise] = expanderWords.words[VoiceFxParameters::voiceNoise];
    f.newBank = bank.fx;
    f.v = factory;
    f.v.payload = bank;

    // The same word with a second point and the bit that selects it added, so point A and the
    // strength stay as they were. Returning to Space is later compared with this exact word.
    f.spaceWord = bank.fx.words[VoiceFxParameters::voiceColor] | packVoiceColorPointB (-300, 750) | bit (voiceFxBits::usePointBBit);
    f.space = f.v;
    f.space.payload.builtIn().fx.words[VoiceFxParameters::voiceColor] = f.spaceWord;

    PluginRow row;
    row.classUid = "0123456789ABCDEF0123456789ABCDEF";
    row.description.name = row.description.descriptiveName = "Fixture state";
    row.description.pluginFormatName = "VST3";
    // This code creates no such plugin file; the row is there to show that its description and
    // state survive storage.
    row.description.fileOrIdentifier = work.getChildFile ("Missing.vst3").getFullPathName();
    row.description.uniqueId = 71;
    const unsigned char state[] = { 0x00, 0x01, 0xfe, 0xff };
    // The block copies the four bytes by size, so the zero at the front does not end the data.
    row.state = juce::MemoryBlock (state, sizeof (state));
    row.bypassed = true;
    row.streamOnly = false;
    Vst3Payload chain;
    chain.rows.push_back (row);
    f.vst3 = chain;

    f.d.vocalSettings = f.factoryPayload.settings;
    f.d.vocalDetailSettings = f.factoryPayload.details;
    f.d.vocalChainXml = f.d.streamChainXml = writeVstChainXml (Vst3Payload {});
    f.d.shortcuts = makeDefaultShortcuts (f.d.media);
    return f;
}

// A search in the raw text that does not look at which element holds the attribute. The closing
// quote matters: version="1" does not match the version="1.0" of an XML declaration. Case counts
// too, so version does not match inside voiceFxVersion.
bool hasAttribute (const juce::String& text, const juce::String& name, const juce::String& value)
{
    return text.contains (name + "=\"" + value + "\"");
}

/** Written, read back into the shared target, and the payloads match; text receives the file. */
bool roundTrips (FileFixtures& f, const UnifiedVocalPreset& preset, juce::String& text)
{
    // The && chain stops at the first failure, so a preset that could not be written is never
    // compared with an old readTarget.
    return writeVocalPresetXml (preset, text).wasOk() && readVocalPresetXml (text, f.readTarget).wasOk()
           && payloadsMatch (preset.payload, f.readTarget.payload);
}

void checkPresetText (FxChecks& checks, FileFixtures& f)
{
    juce::String text;
    checks.record ("RVLVP round-trips Color, Expander and saved custom bank", roundTrips (f, f.v, text));

    // Starts as false, so text that does not parse, or that has no BuiltIn element, fails the
    // check instead of slipping through.
    bool refused = false;
    if (auto root = juce::parseXML (text))
        if (auto* builtIn = root->getChildByName ("BuiltIn"))
        {
            // The previous round trip left f.v in readTarget. The altered text must be refused,
            // and readTarget must still match f.v afterwards, which shows that a failed read does
            // not leave half a preset behind.
            builtIn->setAttribute ("voiceFxVersion", 3);
            refused = readVocalPresetXml (root->toString(), f.readTarget).failed() && payloadsMatch (f.readTarget.payload, f.v.payload);
        }
    checks.record ("Unsupported extension is rejected without replacing output", refused);

    auto legacy = f.v;
    // Clears the two strength bits at position 24, turning the value 2 into 0. A word without them
    // has to be written as extension version 1.
    legacy.payload.builtIn().fx.words[VoiceFxParameters::voiceColor] &= ~(std::uint64_t { 3 } << 24);
    checks.record ("Legacy Color keeps its original mapping and version 1 word",
                   writeVocalPresetXml (legacy, text).wasOk() && hasAttribute (text, "voiceFxVersion", "1") && roundTrips (f, legacy, text));

    checks.record ("Space preset stores a separate XY bank in extension version 3",
                   writeVocalPresetXml (f.space, text).wasOk() && hasAttribute (text, "voiceFxVersion", "3")
                       && roundTrips (f, f.space, text));

    PublishedVoiceFx block;
    resetPublishedVoiceFx (block);
    const bool published = publishVoiceFx (block, f.space.payload.builtIn().fx);
    // Switching from Space to Voice Color may clear the bit that selects point B, but both points
    // and the strength have to remain in the word.
    block.setVoiceColorEnabled (true);
    const auto word = block.words[PublishedVoiceFx::voiceColorPosition].load();
    checks.record ("Changing to Voice Color keeps both independent points and Strong",
                   published && (word & bit (voiceFxBits::usePointBBit)) == 0
                       && unpackVoiceColorPointB (word) == VoiceColorPoint { -300, 750 }
                       && unpackVoiceColorPointA (word) == VoiceColorPoint { 512, -375 } && ((word >> 24) & 3) == 2);
    // The whole word is compared here, so a single bit lost on the way to Voice Color and back
    // would show.
    block.selectSpaceMode();
    checks.record ("Returning to Space restores the saved mode and XY",
                   published && block.words[PublishedVoiceFx::voiceColorPosition].load() == f.spaceWord);

    auto original = f.v;
    original.payload = f.factoryPayload;
    checks.record ("Original RVLVP shape stays extension-free and loads with Legacy defaults",
                   writeVocalPresetXml (original, text).wasOk() && ! text.contains ("voiceFxVersion") && roundTrips (f, original, text));
}

/** The session's save followed by a load of the preset's file. */
bool saveAndLoad (VocalPresetSession& session, VocalPresetStore& store, const VocalProcessingPayload& payload, UnifiedVocalPreset& loaded)
{
    return session.setPayload (payload).wasOk() && session.save (store).wasOk()
           && store.loadUserPreset (session.working.id, loaded).wasOk();
}

// The session stays null until the preset has been duplicated, so later users test for that first.
// The store is given a LocalAppData folder inside the work folder.
struct PresetSessionFixture
{
    explicit PresetSessionFixture (const juce::File& work)
        : store (work.getChildFile ("LocalAppData"), work)
    {
    }

    VocalPresetStore store;
    UnifiedVocalPreset p;
    std::unique_ptr<VocalPresetSession> session;
};

// Saves the VST3 payload, then the built-in one, then Space, all under one id. Whatever is not
// active must wait in inactivePayload, and the session is kept for the Details scenarios.
void checkPresetStore (FxChecks& checks, FileFixtures& f, PresetSessionFixture& s)
{
    const bool duplicated = duplicateVocalPreset (s.store, f.v, "Voice FX fixture", s.p).wasOk();
    if (duplicated)
        s.session = std::make_unique<VocalPresetSession> (s.p, false);

    UnifiedVocalPreset loaded;
    const bool vst3Stage = duplicated && saveAndLoad (*s.session, s.store, f.vst3, loaded) && payloadsMatch (loaded.payload, f.vst3);
    bool bothModes = false;
    if (vst3Stage)
    {
        // Taken as a copy, because setPayload changes inactivePayload: after the next save the
        // VST3 payload sits there and the built-in bank is active.
        const auto builtInBank = s.session->inactivePayload;
        bothModes = saveAndLoad (*s.session, s.store, builtInBank, loaded) && loaded.id == s.p.id
                    && payloadsMatch (loaded.payload, f.v.payload) && payloadsMatch (s.session->inactivePayload, f.vst3);
    }
    checks.record ("Same UUID saves in both modes; live session retains both banks", bothModes);

    const bool spaceSaved = s.session != nullptr && saveAndLoad (*s.session, s.store, f.space.payload, loaded)
                            && loaded.id == s.p.id && payloadsMatch (loaded.payload, f.space.payload)
                            && payloadsMatch (s.session->inactivePayload, f.vst3);
    checks.record ("Space Save/Load retains the existing preset UUID and inactive VST3", spaceSaved);
}

// Goes from a document without new effects to one with them. f.d.voiceFx keeps the new bank
// afterwards, and the exclusive project checks depend on that.
void checkLegacyProjects (FxChecks& checks, FileFixtures& f)
{
    const auto file = f.work.getChildFile ("fixture.rvlp");
    bool versions = true;
    for (int n = 1; n <= 2; ++n)
    {
        // A word set at position 1 is what moves the document from version 1 in the first pass to
        // version 2 in the second.
        if (n == 2)
            f.d.voiceFx.words[1] = encodeEqBandWord ({ 1250.0, 1.0, 2.4 });
        juce::String text;
        ProjectDocument read;
        versions = versions && writeLegacyProjectXml (file, f.d, text).wasOk() && hasAttribute (text, "version", juce::String (n))
                   && ! text.contains ("voiceFxVersion") && readLegacyProjectText (file, text, read).wasOk() && read.voiceFx == f.d.voiceFx;
    }
    checks.record ("Legacy project v1 and v2 use the old shape and load without new FX", versions);

    const bool savedV2 = saveLegacyProject (file, f.d, false).wasOk();
    juce::MemoryBlock bytes;
    const bool loadedBytes = savedV2 && file.loadFileAsData (bytes);
    // From here the document holds effects the saved v2 file has no place for, so saving to that
    // same path must fail.
    f.d.voiceFx = f.newBank;

    bool refused = false;
    if (loadedBytes)
    {
        juce::MemoryBlock after;
        // The bytes were read before this attempt, so the comparison shows that the refused save
        // changed nothing on disk.
        refused = saveLegacyProject (file, f.d, false).failed() && file.loadFileAsData (after) && after == bytes;
    }
    checks.record ("Legacy upgrade requires Save As and leaves the existing v2 file byte-exact", refused);

    // A new path takes the same document that was refused above. The bank must survive the load,
    // and the file must then pass through the conversion to a copy.
    const auto extended = f.work.getChildFile ("extended.rvlp");
    ProjectDocument read;
    LegacyProjectConversion conversion;
    checks.record ("Legacy project with new FX uses v4, reads and converts without losing the new bank",
                   saveLegacyProject (extended, f.d, false).wasOk() && loadLegacyProjectFile (extended, read).wasOk()
                       && read.voiceFx == f.newBank && prepareLegacyProjectConversion (extended, conversion).wasOk()
                       && conversion.saveConvertedCopy (f.work.getChildFile ("converted.rvlp"), false).wasOk());
}

bool exclusiveRoundTrip (const FileFixtures& f, const ExclusiveProjectDocument& e, ExclusiveProjectDocument& read, juce::String& text)
{
    const auto file = f.work.getChildFile ("fixture.rvlp");
    return writeExclusiveProjectXml (file, e, text).wasOk() && readExclusiveProjectText (file, text, read).wasOk();
}

void checkExclusiveProjects (FxChecks& checks, FileFixtures& f)
{
    ExclusiveProjectDocument e;
    // The cast assigns just the ProjectDocument part, so the preset and the inactive payload of
    // the exclusive document are set separately below.
    static_cast<ProjectDocument&> (e) = f.d;
    e.preset = f.v;
    e.preset.payload = f.factoryPayload;

    juce::String text;
    {
        // Each round trip reads into a fresh document, so a field the reader skipped cannot pass
        // on a value left by an earlier read.
        ExclusiveProjectDocument read;
        checks.record ("Original exclusive project v3 shape stays readable",
                       exclusiveRoundTrip (f, e, read, text) && ! text.contains ("voiceFxVersion")
                           && payloadsMatch (read.preset.payload, f.factoryPayload));
    }

    // The roles are swapped now: VST3 is active and the built-in bank is inactive. The voiceFx
    // read back must still equal newBank, which is the bank of that inactive payload.
    e.preset = f.v;
    e.preset.payload = f.vst3;
    e.inactivePayload = f.v.payload;
    {
        ExclusiveProjectDocument read;
        checks.record ("Project v3 restores inactive Built-in extension and exact active VST3 blob",
                       exclusiveRoundTrip (f, e, read, text) && payloadsMatch (read.preset.payload, f.vst3)
                           && read.inactivePayload.has_value() && payloadsMatch (*read.inactivePayload, f.v.payload)
                           && read.voiceFx == f.newBank);
    }

    e.inactivePayload = f.space.payload;
    {
        ExclusiveProjectDocument read;
        checks.record ("Project v3 restores an inactive Space bank and active VST3 state",
                       exclusiveRoundTrip (f, e, read, text) && read.inactivePayload.has_value()
                           && payloadsMatch (*read.inactivePayload, f.space.payload) && payloadsMatch (read.preset.payload, f.vst3));
    }
}

/** The engine and panel of the Details scenarios; they outlive the result file. */
struct DetailsFixture
{
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<VocalFxPanel> panel;

    // The panel was built on a reference to the engine, so it has to go first.
    ~DetailsFixture()
    {
        panel.reset();
        engine.reset();
    }
};

std::uint64_t publishedWord (AudioEngine& engine, std::size_t position)
{
    return engine.getVocalProcessor().controls.published.words[position].load();
}

// Copies the published words into a plain block that can be compared or kept while the live words
// change.
VoiceFxParameters publishedBlock (AudioEngine& engine)
{
    VoiceFxParameters block;
    readPublishedVoiceFx (engine.getVocalProcessor().controls.published, block);
    return block;
}

// The microphone must be held and the engine stopped; the scenarios use this to show that editing
// settings did not start any audio.
bool engineSafe (AudioEngine& engine) { return engine.getMicrophone().isHeld() && engine.isStopped(); }

// Plays a user's edits on a real panel and reads the results from the engine's published words.
// The steps build on each other, and the engine ends up in VST3 mode.
void checkDetails (FxChecks& checks, FileFixtures& f, PresetSessionFixture& s, DetailsFixture& x)
{
    using PF = PublishedVoiceFx;
    x.engine = makeSuiteEngine (false, f.work.getChildFile ("vst"), true);
    auto& engine = *x.engine;
    const VocalProcessingPayload factory (f.factoryPayload);
    const bool activated = engine.activateVocalWhileStopped ((std::uint32_t)VocalMode::builtIn, &factory).wasOk();
    x.panel = std::make_unique<VocalFxPanel> (engine, true, false, nullptr, 1);
    auto& panel = *x.panel;
    panel.setSize (1060, 700);
    auto& published = engine.getVocalProcessor().controls.published;

    panel.trySelectStage (2);
    // sendNotificationSync runs the listeners before the call returns, so the published words can
    // be read straight after it. An asynchronous notification would need the message loop to run
    // first.
    panel.toneModeChooser.setSelectedId (3, juce::sendNotificationSync);
    panel.detailSliders[2].setValue (5.2, juce::sendNotificationSync);
    panel.toneModeChooser.setSelectedId (2, juce::sendNotificationSync);
    // The key goes straight to the pad without needing focus or a window. One press upwards must
    // leave the y coordinate of point A at 50.
    const bool keyHandled = panel.voiceColorPad.keyPressed (juce::KeyPress (juce::KeyPress::upKey));
    auto color = publishedWord (engine, PF::voiceColorPosition);
    const auto pointA = unpackVoiceColorPointA (color);
    checks.record ("Details has a single updated Voice Color pad for a new selection",
                   activated && keyHandled && panel.detailViewport.isVisible() && panel.voiceColorPad.isVisible()
                       && panel.eqCurve.isVisible() && published.isVoiceColorEnabled() && pointA.y == 50
                       && (color & bit (voiceFxBits::curveSetDBit)) != 0 && ! panel.useUpdatedVoiceColorButton.isVisible()
                       && panel.toneModeChooser.getNumItems() == 3);

    // Leaves the Color mode and returns to Custom. Point A and the 5.2 dB set earlier on the
    // slider must both have survived.
    panel.toneModeChooser.setSelectedId (1, juce::sendNotificationSync);
    panel.toneModeChooser.setSelectedId (3, juce::sendNotificationSync);
    color = publishedWord (engine, PF::voiceColorPosition);
    checks.record ("Details switching preserves Color and Custom gain without touching mic mute",
                   unpackVoiceColorPointA (color) == pointA && (color & bit (voiceFxBits::curveSetDBit)) != 0
                       && std::abs (decodeEqBandWord (publishedWord (engine, 1)).gainDb - 5.2) < 0.001 && engineSafe (engine));

    auto block = publishedBlock (engine);
    const auto band1 = block.words[1];
    const auto settings = engine.getVocalProcessor().controls.vocalSettings.load();
    bool update = true;
    // Publishes a Color word without the updated curve bit, checks that the panel offers the
    // update button, and clicks it. For f.spaceWord the active point is B at (-300, 750), so the
    // update must move it to point A; the second word has that position in A already.
    const auto clickUpdate = [&] (std::uint64_t word)
    {
        block.words[VoiceFxParameters::voiceColor] = word;
        update = update && publishVoiceFx (published, block);
        // Selecting the stage again makes the panel take up the word that was published behind its
        // back.
        panel.trySelectStage (2);
        update = update && panel.useUpdatedVoiceColorButton.isVisible() && publishedWord (engine, PF::voiceColorPosition) == word;
        // Calling an empty std::function throws, so a button without a handler is skipped and the
        // tests below fail instead.
        if (panel.useUpdatedVoiceColorButton.onClick)
            panel.useUpdatedVoiceColorButton.onClick();
        const auto after = publishedWord (engine, PF::voiceColorPosition);
        update = update && (after & bit (voiceFxBits::curveSetDBit)) != 0 && unpackVoiceColorPointA (after) == VoiceColorPoint { -300, 750 };
        return after;
    };
    // The returned word is not needed here, because the lambda adds its own findings to update.
    clickUpdate (f.spaceWord);
    const auto last = clickUpdate (packVoiceColorPoint (-300, 750) | 0x8008000000000000ull);
    checks.record ("Explicit EQ update preserves pad position, saved Custom and microphone safety",
                   update && (last & bit (voiceFxBits::usePointBBit)) == 0 && unpackVoiceColorPointB (last) == VoiceColorPoint { 0, 0 }
                       && publishedWord (engine, 1) == band1 && engine.getVocalProcessor().controls.vocalSettings.load() == settings
                       && engineSafe (engine));

    auto updated = f.v;
    updated.payload.builtIn().fx = publishedBlock (engine);
    UnifiedVocalPreset loaded;
    checks.record ("Updated Voice Color preserves its packed state and the same saved UUID",
                   s.session != nullptr && saveAndLoad (*s.session, s.store, updated.payload, loaded) && loaded.id == s.p.id
                       && payloadsMatch (loaded.payload, updated.payload));

    panel.trySelectStage (1);
    // Returns the noise floor and the expander range as a pair. They live in different words, so
    // this shows that a profile writes both.
    const auto noiseProfile = [&engine]
    {
        const auto floor = decodeVocalSettings (engine.getVocalProcessor().controls.vocalSettings.load()).noiseFloorDb;
        return std::make_pair (floor, decodeVoiceNoiseWord (publishedWord (engine, PF::voiceNoisePosition)).rangeDb);
    };
    // Entry 3 is the gentle profile and entry 4 the strong one. Each reading has to be taken
    // before the next choice replaces it.
    panel.noiseModeChooser.setSelectedId (3, juce::sendNotificationSync);
    const auto gentle = noiseProfile();
    panel.noiseModeChooser.setSelectedId (4, juce::sendNotificationSync);
    const auto strong = noiseProfile();
    checks.record ("Noise Details applies both profiles and exposes five actual parameters",
                   strong.first > gentle.first && strong.second > gentle.second && panel.getDetailRows() == 5
                       && panel.reductionMeter.isVisible());

    published.setVoiceColorPointB (0, 1000);
    published.selectSpaceMode();
    // Must be taken before VST3 becomes active: the panel keeps its built-in controls, and using
    // one of them now may not change a single word.
    const auto savedBlock = publishedBlock (engine);
    const VocalProcessingPayload emptyVst3 (Vst3Payload {});
    const bool vst3Active = engine.activateVocalWhileStopped ((std::uint32_t)VocalMode::vst3, &emptyVst3).wasOk();
    panel.noiseModeChooser.setSelectedId (1, juce::sendNotificationSync);
    checks.record ("Stale Details cannot edit the inactive Built-in bank in VST3 mode",
                   vst3Active && publishedBlock (engine) == savedBlock && engine.getMicrophone().isHeld());

    // The processor is called directly on this thread, so its output can be checked while the
    // microphone stays held.
    std::array<float, rigFrames> input {}, gain {};
    std::array<float, 2 * rigFrames> first {}, second {};
    for (int k = 0; k < rigFrames; ++k)
        input[(size_t)k] = 0.15f * (float)std::sin (0.21 * k);
    gain.fill (1.0f);
    auto& processor = engine.getVocalProcessor();
    const auto before = processor.getCounters();
    for (int i = 0; i < 8; ++i)
        processor.process (input.data(), gain.data(), rigFrames, false, first.data(), second.data(), nullptr, nullptr, nullptr);
    const auto after = processor.getCounters();
    // In VST3 mode with an empty chain the samples must pass through unchanged, and an unmoved
    // eqBlocks counter shows that the built-in EQ did not run for any of the eight blocks.
    bool exact = true;
    for (int k = 0; k < rigFrames; ++k)
        exact = exact && first[(size_t)(2 * k + 1)] == input[(size_t)k] && second[(size_t)(2 * k)] == input[(size_t)k];
    checks.record ("VST3 exclusive PCM ignores retained Space and leaves actual microphone muted",
                   vst3Active && exact && after.eqBlocks == before.eqBlocks && engine.getMicrophone().isHeld());
}

// The returned var shares ownership of the object. The list of checks is stored beside the raw
// measurements, so a failed limit can be judged by its number.
juce::var makeResults (const FxChecks& checks, const Measurements& m, const juce::var& routeEvidence)
{
    auto* results = new juce::DynamicObject();
    results->setProperty ("passed", checks.getFailures() == 0);
    results->setProperty ("count", checks.getChecks().size());
    results->setProperty ("checks", juce::var (checks.getChecks()));
    results->setProperty ("maxEqTransitionStep", m.maxEqTransitionStep);
    results->setProperty ("warm60HzDb", m.warm60HzDb);
    results->setProperty ("bright16kHzDb", m.bright16kHzDb);
    results->setProperty ("clear4500HzDb", m.clear4500HzDb);
    results->setProperty ("soft4500HzDb", m.soft4500HzDb);
    results->setProperty ("dualAppRouteEvidence", routeEvidence);
    return juce::var (results);
}

// Returns 2, which keeps a run that could not be carried out or stored apart from 1, a run whose
// checks failed.
int refuse (const juce::String& line)
{
    std::fprintf (stderr, "--voice-fx-selftest: %s\n", line.toRawUTF8());
    std::fflush (stderr);
    return 2;
}

const selftest::SuitePolicy& voiceFxPolicy()
{
    // Built once on first use and kept for the life of the program, so the returned reference
    // stays valid.
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--voice-fx-selftest";
        p.takesResultFile = true;
        return p;
    }();
    return policy;
}
} // namespace

// Returns 0 when every check passed, 1 when at least one failed, and 2 when the run was refused or
// its results could not be written.
int runVoiceFxSelfTest (const juce::StringArray& tokens)
{
    if (const auto unknown = selftest::refuseUnknownOptions (tokens, voiceFxPolicy()); unknown.isNotEmpty())
    {
        selftest::printSuiteLine (unknown);
        return 2;
    }
    const auto path = selftest::pathArgument (tokens, "--voice-fx-selftest");
    if (path.isEmpty())
        return refuse ("needs the absolute path of its result file.");
    // Tested on the string before a juce::File is made from it, since juce::File expects an
    // absolute path.
    if (! juce::File::isAbsolutePath (path))
        return refuse ("the result path " + path + " is not absolute.");
    const juce::File output (path);
    if (platform::existsNoFollow (output))
        return refuse (path + " exists already.");
    // The pictures go beside the result file under fixed names: one that stands there is
    // someone's, and never replaced.
    for (const auto& name : mixerPictureNames())
        if (const auto picture = output.getSiblingFile (name); platform::existsNoFollow (picture))
            return refuse ("the folder of the result file holds " + picture.getFullPathName() + " already; give it a folder without it.");

    // The random id keeps the work folders of repeated runs in the same place apart.
    const auto work = output.getParentDirectory().getChildFile ("voice-fx-" + juce::Uuid().toString());
    if (! output.getParentDirectory().isDirectory() || ! work.createDirectory().wasOk() || ! work.isDirectory())
        return refuse ("the work folder " + work.getFullPathName() + " could not be made.");

    FxChecks checks;
    Measurements measurements;
    // Both rigs live here and not inside their checks, because makeFileFixtures reads their
    // published words afterwards.
    VoiceFxRig colorRig, expanderRig;
    checkToneGains (checks, measurements);
    checkColorRig (checks, measurements, colorRig);
    checkExpanderRig (checks, expanderRig);
    checkExpanderTiming (checks);

    auto files = makeFileFixtures (work, colorRig, expanderRig);
    PresetSessionFixture presets (work);
    checkPresetText (checks, files);
    checkPresetStore (checks, files, presets);
    checkLegacyProjects (checks, files);
    checkExclusiveProjects (checks, files);
    // Declared after the files and presets, so it is destroyed before them when the function
    // returns.
    DetailsFixture details;
    checkDetails (checks, files, presets, details);

    checkImpulse (checks);
    // The lambda holds a reference to checks, which outlives this call. A void var as evidence
    // still goes into the results as it is.
    const auto routeEvidence = checkMixerAndListen (work, output.getParentDirectory(), [&checks] (const juce::String& name, bool passed)
                                                    {
                                                        checks.record (name, passed);
                                                    });

    selftest::ResultForm form;
    // Written before the exit code is chosen, so a run with failed checks leaves its full list
    // too. If the write fails, the result is 2 even when every check has passed.
    if (! selftest::writeResults (output.getParentDirectory(), output.getFileName(), makeResults (checks, measurements, routeEvidence), form))
        return refuse ("the results could not be written to " + path + ".");
    if (checks.getFailures() == 0)
        return 0;
    selftest::printSuiteLine ("--voice-fx-selftest ended with 1: " + juce::String (checks.getFailures()) + " of "
                              + juce::String (checks.getChecks().size()) + " checks failed, the first \"" + checks.firstFailedName()
                              + "\"; the results are in " + path + ".");
    return 1;
}
} // namespace rvl
