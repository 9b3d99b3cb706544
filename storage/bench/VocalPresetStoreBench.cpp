// Time to scan a full store of 512 presets of typical size, and to read and validate one
// preset of the largest allowed size (8 MiB). Targets: under 1 s and under 0.2 s.

#include "dsp/VoiceFxCodecs.h"
#include "storage/AtomicFile.h"
#include "storage/PayloadCodec.h"
#include "storage/TextTests.h"
#include "storage/VocalPresetFile.h"
#include "storage/VocalPresetStore.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace rvl;

// Fills a row with bytes seeded by index, so a given row is the same on each run while its
// neighbours differ. With stateBytes 0 the loop does not run and the state stays empty, which
// largestPreset uses for its placeholder row.
PluginRow makeRow (int index, size_t stateBytes)
{
    PluginRow row;
    row.classUid = "0123456789ABCDEF0123456789ABCDEF";
    row.description.name = "Effect " + juce::String (index);
    row.description.descriptiveName = row.description.name;
    row.description.pluginFormatName = "VST3";
    row.description.category = "Fx|Dynamics";
    row.description.manufacturerName = "Bench Audio";
    row.description.version = "2.4.1";
    row.description.fileOrIdentifier = "/usr/lib/vst3/Effect" + juce::String (index) + ".vst3";
    row.description.uniqueId = 0x4000 + index;
    row.description.numInputChannels = 2;
    row.description.numOutputChannels = 2;
    row.state.setSize (stateBytes);
    juce::Random random (index);
    for (size_t i = 0; i < stateBytes; ++i)
        static_cast<juce::uint8*> (row.state.getData())[i] = (juce::uint8)random.nextInt (256);
    return row;
}

UnifiedVocalPreset typicalPreset (int index)
{
    UnifiedVocalPreset preset;
    preset.name = "Preset " + juce::String (index);
    preset.description = "Warm voice for late streams, gentle compression and a short room.";
    preset.tags = { "voice", "stream", "warm" };
    preset.revision = 3;
    if (index % 4 == 3)
    {
        // One in four hosts a chain of three plug-ins with 16 KiB of state each.
        Vst3Payload chain;
        // Row indexes run on from preset to preset: preset 3 takes rows 9 to 11 and preset 7 takes
        // rows 21 to 23, so no two presets reuse a row.
        for (int r = 0; r < 3; ++r)
            chain.rows.push_back (makeRow (index * 3 + r, 16384));
        preset.payload = std::move (chain);
    }
    else
    {
        BuiltInPayload p;
        p.fx.words[VoiceFxParameters::voiceNoise] = encodeVoiceNoiseWord ({});
        p.fx.setGroup (VoiceFxParameters::voiceEq, encodeEqWords ({}));
        p.fx.setGroup (VoiceFxParameters::voiceComp, encodeCompWords ({}));
        p.fx.setGroup (VoiceFxParameters::voiceReverb, encodeReverbWords ({}));
        p.fx.setGroup (VoiceFxParameters::voiceDelay, encodeDelayWords ({}));
        preset.payload = std::move (p);
    }
    return preset;
}

/** A preset whose document is just under 8 MiB: five 1 MiB states and one filler. */
UnifiedVocalPreset largestPreset()
{
    Vst3Payload chain;
    for (int r = 0; r < 5; ++r)
        chain.rows.push_back (makeRow (r, 1048576));
    // The sixth row goes in empty so that the measurement below already counts its attributes;
    // only its state is still to be added.
    chain.rows.push_back (makeRow (5, 0));
    std::unique_ptr<juce::XmlElement> element;
    writePayloadXml (VocalProcessingPayload { chain }, element);
    // What the limit leaves after the measured payload, less 4096 bytes of slack for the preset
    // document around it. The filler takes three quarters of that room because three state bytes
    // become four characters of text: 4000 characters hold 3000 bytes. The room has to be
    // positive, as the cast to size_t would turn a negative value into a huge size.
    const auto room = (std::int64_t)maxPayloadDocumentBytes - (std::int64_t)element->toString().getNumBytesAsUTF8() - 4096;
    chain.rows.back() = makeRow (5, (size_t)(room / 4 * 3));

    UnifiedVocalPreset preset;
    preset.name = "Largest";
    preset.revision = 1;
    preset.payload = std::move (chain);
    return preset;
}

struct Fixture
{
    // root comes first because the other two paths are derived from it during initialisation.
    juce::File root = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-store-bench-" + makeRandomHexId());
    juce::File lockFolder = root.getChildFile ("run");
    juce::File largeFile = root.getChildFile ("large.rvlvp");
    std::int64_t storeBytes = 0;

    Fixture()
    {
        // Creating this folder also creates root above it, which largeFile needs as its parent.
        lockFolder.createDirectory();
        const auto userFolder = getUserPresetFolder (root.getChildFile ("data"));
        userFolder.createDirectory();
        for (int i = 0; i < VocalPresetStore::maxUserPresets; ++i)
        {
            const auto preset = typicalPreset (i);
            // typicalPreset sets no id, so the file name comes from the one a new preset carries;
            // presets with equal ids would land on the same file.
            const auto file = userFolder.getChildFile (preset.id + ".rvlvp");
            writeVocalPresetFile (file, preset, false);
            storeBytes += file.getSize();
        }
        writeVocalPresetFile (largeFile, largestPreset(), false);
    }

    ~Fixture() { root.deleteRecursively (false); }
};

Fixture& fixture()
{
    static Fixture f;
    return f;
}

void scanOf512TypicalPresets (benchmark::State& state)
{
    auto& f = fixture();
    // The store object is made once, outside the loop, and kept between passes, so its
    // construction is not timed.
    VocalPresetStore store (f.root.getChildFile ("data"), f.lockFolder);
    size_t listed = 0;
    for (auto _ : state)
    {
        std::vector<VocalPresetListEntry> entries;
        juce::StringArray problems;
        // A scan can succeed and still report problems; such a pass counts as failed too, so no
        // timing is taken from a store with bad presets.
        if (store.scanUserPresets (entries, problems, false).failed() || ! problems.isEmpty())
            state.SkipWithError ("scan failed");
        listed = entries.size();
        benchmark::DoNotOptimize (entries.data());
    }
    // listed holds the count of the last pass; five is taken off it, so 517 entries are reported
    // as 512.
    state.counters["presets"] = (double)listed - 5;
    state.counters["storeMiB"] = (double)f.storeBytes / 1048576.0;
}
BENCHMARK (scanOf512TypicalPresets)->Unit (benchmark::kMillisecond)->MinTime (2.0);

void readAndValidateAn8MiBPreset (benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
    {
        UnifiedVocalPreset preset;
        if (readVocalPresetFile (f.largeFile, preset).failed())
            state.SkipWithError ("read failed");
        benchmark::DoNotOptimize (preset.payload.index());
    }
    state.counters["fileMiB"] = (double)f.largeFile.getSize() / 1048576.0;
}
BENCHMARK (readAndValidateAn8MiBPreset)->Unit (benchmark::kMillisecond)->MinTime (2.0);
} // namespace
