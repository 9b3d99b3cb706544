/*  Fuzz target over the readers of the plug-in host's and the library's own files and of the
    legacy import: the scan cache (and the scan report form "KNOWNPLUGINS" it migrates from),
    chain texts, the load-time record, the legacy project conversion, each reader an import
    validates its staged copies with, and the crash markers. The first byte picks the reader
    (its low three bits, so seeds start with '0' to '7'); the rest is the file's bytes.
    Readers that take a file get the bytes written to one private scratch folder.

    Invariants beyond "no crash": what a reader accepts stays inside its documented bounds, and
    an accepted chain without raw control characters writes back to a text that reads again
    with the same rows.
*/

#include "plugins/CrashMarker.h"
#include "plugins/PluginLoadTimeStore.h"
#include "plugins/VstLibrary.h"
#include "storage/ChainTextChecks.h"
#include "storage/LegacyDataImport.h"
#include "storage/LegacyProjectConversion.h"
#include "storage/ProjectVstChain.h"
#include "storage/StateFile.h"
#include "storage/StrictXml.h"
#include "storage/VocalProcessingPayload.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace
{
/** One private folder for the inputs of this process, removed when it ends. */
struct ScratchFolder
{
    ScratchFolder()
        : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                      .getChildFile ("rvl-library-fuzz-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
    {
        folder.createDirectory();
    }
    ~ScratchFolder() { folder.deleteRecursively (false); }

    juce::File folder;
};

const juce::File& scratchFolder()
{
    static const ScratchFolder scratch;
    return scratch.folder;
}

juce::File writeInput (const juce::String& name, const std::uint8_t* data, size_t size)
{
    const auto file = scratchFolder().getChildFile (name);
    file.deleteFile();
    if (size == 0)
        file.create();
    else
        file.replaceWithData (data, size);
    return file;
}

void check (bool holds)
{
    if (! holds)
        std::abort();
}

void fuzzScanCache (const std::uint8_t* data, size_t size)
{
    // The library is a timer. Kept to the end of the process: shutting JUCE down from a
    // static destructor would run after the statics it needs are gone. Volatile, so the
    // pointer stays in memory and the leak checker sees the initialiser reachable.
    static juce::ScopedJuceInitialiser_GUI* volatile gui = nullptr;
    if (gui == nullptr)
        gui = new juce::ScopedJuceInitialiser_GUI();
    const auto cache = writeInput ("scan-cache.xml", data, size);
    {
        rvl::VstLibrary library (cache, false);
        check (library.getEntries().size() <= (size_t)rvl::VstLibrary::maxEntries);
    }
    cache.deleteFile();
}

void fuzzChainText (const std::uint8_t* data, size_t size)
{
    juce::String text;
    if (rvl::decodeStateBytes (data, size, 8388608, text).failed())
        return;

    // A raw control character passes the gate but is written back as a reference the gate
    // refuses; our writers keep such text out of our files.
    rvl::Vst3Payload payload;
    if (rvl::parseVstChainText (text, &payload).wasOk() && rvl::isWritableXmlText (text))
    {
        check (payload.rows.size() <= 12);
        rvl::Vst3Payload again;
        const auto rewritten = rvl::writeVstChainXml (payload);
        check (rvl::parseVstChainText (rewritten, &again).wasOk());
        check (again.rows.size() == payload.rows.size());
    }
    rvl::Vst3Payload legacy;
    (void)rvl::readLegacyVstChain (text, legacy);
}

void fuzzLoadTimeStore (const std::uint8_t* data, size_t size)
{
    const rvl::PluginLoadTimeStore store (writeInput ("plugin-load-times.xml", data, size));
    check (store.getRecords().size() <= rvl::PluginLoadTimeStore::maxRecords);
    for (const auto& record : store.getRecords())
        check (std::isfinite (record.ms) && record.ms >= 0.0 && record.ms <= rvl::PluginLoadTimeStore::maxMs);
}

void fuzzConversion (const std::uint8_t* data, size_t size)
{
    rvl::LegacyProjectConversion conversion;
    (void)rvl::prepareLegacyProjectConversion (writeInput ("project.rvlp", data, size), conversion);
}

void fuzzImportedFile (rvl::LegacyImportKind kind, const juce::String& name, const std::uint8_t* data, size_t size)
{
    rvl::LegacyImportItem item;
    item.kind = kind;
    item.relativePath = name;
    item.maxBytes = kind == rvl::LegacyImportKind::settings ? 131072 : 8388608;
    (void)rvl::validateStagedItem (item, writeInput (name, data, size));
}

void fuzzMarker (const std::uint8_t* data, size_t size)
{
    const auto file = writeInput ("loading-plugin.txt", data, size);
    const auto text = rvl::readCrashMarker (file);
    check (text.getNumBytesAsUTF8() <= (size_t)rvl::maxCrashMarkerBytes);
    const auto state = rvl::readCrashMarkerState (file);
    check (state.readable || text.isEmpty());
    for (const auto& module : state.crashedModules())
        check (module.isNotEmpty() && ! module.containsAnyOf ("\r\n"));
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const auto* body = data + 1;
    const auto bodySize = size - 1;
    switch (data[0] & 7)
    {
        case 0:
            fuzzScanCache (body, bodySize);
            break;
        case 1:
            fuzzChainText (body, bodySize);
            break;
        case 2:
            fuzzLoadTimeStore (body, bodySize);
            break;
        case 3:
            fuzzConversion (body, bodySize);
            break;
        case 4:
            fuzzImportedFile (rvl::LegacyImportKind::settings, "Ravelinthorpe-settings.xml", body, bodySize);
            break;
        case 5:
            fuzzImportedFile (rvl::LegacyImportKind::scanCache, "scan-cache.xml", body, bodySize);
            fuzzImportedFile (rvl::LegacyImportKind::vstChain, "vocal.xml", body, bodySize);
            break;
        case 6:
            fuzzImportedFile (rvl::LegacyImportKind::preset, "05357158-98e0-409a-999a-dcebf33cd623.rvlvp", body, bodySize);
            break;
        default:
            fuzzMarker (body, bodySize);
            break;
    }
    return 0;
}
