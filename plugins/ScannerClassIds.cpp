/*  Implementation notes

    The factory is reached through the VST3 module ABI directly (ModuleEntry,
    GetPluginFactory, ModuleExit and the IPluginFactory vtable), not through the framework's
    hosting code, because the point is to check the framework's discovery against what the
    module itself declares. Only the few entry points used are declared here; their layout is
    the published VST3 binary interface on Linux (no calling-convention decoration).

    A class ID's text is its 16 bytes in order; the framework folds them as four big-endian
    32-bit words, which is the word order of the non-COM platforms.
*/

#include "plugins/ScannerClassIds.h"

#include "platform/FileSystem.h"
#include "platform/ModuleLoader.h"
#include "storage/ModulePaths.h"
#include "storage/StrictJson.h"

#include <cstring>

namespace rvl
{
// Declared outside an anonymous namespace: a type only this file could implement would let
// the compiler assume the calls can only reach the pure declarations.
namespace vst3abi
{
struct ClassInfoAbi
{
    char cid[16];
    std::int32_t cardinality;
    char category[32];
    char name[64];
};

class UnknownAbi
{
public:
    virtual std::int32_t queryInterface (const char* iid, void** object) = 0;
    virtual std::uint32_t addRef() = 0;
    virtual std::uint32_t release() = 0;

protected:
    ~UnknownAbi() = default;
};

class PluginFactoryAbi : public UnknownAbi
{
public:
    virtual std::int32_t getFactoryInfo (void* info) = 0;
    virtual std::int32_t countClasses() = 0;
    virtual std::int32_t getClassInfo (std::int32_t index, ClassInfoAbi* info) = 0;
    virtual std::int32_t createInstance (const char* cid, const char* iid, void** object) = 0;

protected:
    ~PluginFactoryAbi() = default;
};

} // namespace vst3abi

namespace
{
using namespace vst3abi;

using ModuleEntryFn = bool (*) (void*);
using ModuleExitFn = bool (*)();
using GetFactoryFn = PluginFactoryAbi* (*)();

constexpr std::int32_t resultOk = 0;
constexpr int maxClasses = 512;

juce::String classIdText (const char (&cid)[16])
{
    return juce::String::toHexString (cid, 16, 0).toUpperCase();
}

// The factory is the module's object, built from its own declaration of this interface, so
// the sanitizer's dynamic-type check cannot match it against ours; the calls go by the ABI.
#define RVL_MODULE_ABI_CALL __attribute__ ((no_sanitize ("vptr")))
RVL_MODULE_ABI_CALL std::int32_t countClassesOf (PluginFactoryAbi& factory)
{
    return factory.countClasses();
}
RVL_MODULE_ABI_CALL std::int32_t classInfoOf (PluginFactoryAbi& factory, std::int32_t index, ClassInfoAbi& info)
{
    return factory.getClassInfo (index, &info);
}
RVL_MODULE_ABI_CALL void release (PluginFactoryAbi& factory) { factory.release(); }
#undef RVL_MODULE_ABI_CALL

int hashOfBytes (const juce::uint8* bytes)
{
    std::uint32_t value = 0;
    for (int w = 0; w < 4; ++w)
    {
        const auto* b = bytes + 4 * w;
        const auto word = ((std::uint32_t)b[0] << 24) | ((std::uint32_t)b[1] << 16) | ((std::uint32_t)b[2] << 8) | (std::uint32_t)b[3];
        value = value * 31u + word;
    }
    return (int)value;
}
} // namespace

std::optional<int> classHashOf (const juce::String& classUid)
{
    if (! isClassUidText (classUid))
        return std::nullopt;
    juce::uint8 bytes[16];
    for (int i = 0; i < 16; ++i)
        bytes[i] = (juce::uint8)classUid.substring (2 * i, 2 * i + 2).getHexValue32();
    return hashOfBytes (bytes);
}

ClassIdMap readModuleInfoClassIds (const juce::File& bundle)
{
    auto manifest = bundle.getChildFile ("Contents/Resources/moduleinfo.json");
    if (! manifest.existsAsFile())
        manifest = bundle.getChildFile ("Contents/moduleinfo.json");

    // Never a link, FIFO or device, and never more than 1 MiB.
    juce::MemoryBlock bytes;
    if (! platform::readRegularFileBounded (manifest, 1048576, bytes).opened || bytes.getSize() < 1 || bytes.getSize() > 1048576)
        return {};

    // Plug-in makers write these manifests as JSON5, with trailing commas.
    juce::var json;
    if (parseStrictJson (bytes.getData(), bytes.getSize(), json, { .maxBytes = 1048576, .trailingCommas = true }).failed())
        return {};
    const auto* classes = json.getProperty ("Classes", {}).getArray();
    if (classes == nullptr || classes->size() > maxClasses)
        return {};

    ClassIdMap map;
    for (const auto& entry : *classes)
    {
        if (entry.getProperty ("Category", {}).toString() != "Audio Module Class")
            continue;
        const auto cid = entry.getProperty ("CID", {}).toString();
        const auto hash = classHashOf (cid);
        if (! hash)
            return {};
        map[*hash].addIfNotAlreadyThere (cid.toUpperCase());
    }
    return map;
}

bool assignClassUids (juce::XmlElement& ids, const ClassIdMap& classes)
{
    bool ok = true;
    for (auto* plugin : ids.getChildWithTagNameIterator ("PLUGIN"))
    {
        juce::PluginDescription d;
        const auto it = d.loadFromXml (*plugin) ? classes.find (d.uniqueId) : classes.end();
        if (it == classes.end() || it->second.size() != 1)
        {
            ok = false;
            continue;
        }
        plugin->setAttribute ("classUid", it->second[0]);
    }
    return ok;
}

bool confirmClassIds (const juce::OwnedArray<juce::PluginDescription>& found, const juce::File& module,
                      ScanProgressWriter& progress, juce::XmlElement& ids)
{
    ids.deleteAllChildElements();
    for (const auto* d : found)
        ids.addChildElement (d->createXml().release());
    return probeNativeClassIds (ids, module, progress);
}

bool probeNativeClassIds (juce::XmlElement& ids, const juce::File& module, ScanProgressWriter& progress)
{
    progress.setStage ("Class IDs: module load");
    platform::LoadedModule library;
    if (! library.open (findModuleFileForProbe (module)))
    {
        ids.setAttribute ("loaderCode", library.loaderCode());
        return false;
    }

    const auto entry = reinterpret_cast<ModuleEntryFn> (library.findSymbol ("ModuleEntry"));
    const auto exit = reinterpret_cast<ModuleExitFn> (library.findSymbol ("ModuleExit"));
    bool ok = true;

    progress.setStage ("Class IDs: InitDll");
    const bool entered = entry == nullptr || entry (library.nativeHandle());
    if (! entered)
        ok = false;
    else
    {
        progress.setStage ("Class IDs: factory enumeration");
        const auto getFactory = reinterpret_cast<GetFactoryFn> (library.findSymbol ("GetPluginFactory"));
        auto* factory = getFactory != nullptr ? getFactory() : nullptr;
        if (factory == nullptr)
            ok = false;
        else
        {
            const auto count = countClassesOf (*factory);
            if (count < 0 || count > maxClasses)
                ok = false;
            else
            {
                ClassIdMap classes;
                int audioClasses = 0;
                bool allRead = true;
                for (std::int32_t i = 0; i < count; ++i)
                {
                    ClassInfoAbi info {};
                    if (classInfoOf (*factory, i, info) != resultOk)
                    {
                        allRead = false;
                        continue;
                    }
                    if (std::strncmp (info.category, "Audio Module Class", sizeof (info.category)) != 0)
                        continue;
                    ++audioClasses;
                    classes[hashOfBytes (reinterpret_cast<const juce::uint8*> (info.cid))].add (classIdText (info.cid));
                }
                ok = allRead && audioClasses == ids.getNumChildElements() && assignClassUids (ids, classes);
            }
            progress.setStage ("Class IDs: factory release");
            release (*factory);
        }

        progress.setStage ("Class IDs: ExitDll");
        if (exit != nullptr && ! exit())
            ok = false;
    }

    progress.setStage ("Class IDs: module unload");
    library.close();
    return ok;
}
} // namespace rvl
