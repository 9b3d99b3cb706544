#include "plugins/ModulePreopenWorker.h"

#include "platform/ThreadName.h"
#include "plugins/CrashMarker.h"
#include "plugins/Vst3ModuleBinary.h"

/*  Implementation notes

    Only the module's own entry points are called: ModuleEntry, GetPluginFactory once,
    and on stop the factory's release and ModuleExit. Both entry calls count inside a
    framework-built module, so a later instantiation of the same module still gets its
    own initialisation. No plug-in object is created here.
*/

namespace rvl
{
namespace
{
// Every VST3 interface begins with the COM-style unknown: queryInterface, addRef and
// release in the first three slots of its table. Called through the table itself, so no
// declared type of ours can be assumed to have no implementations.
void releaseInterface (void* object)
{
    using Release = std::uint32_t (*) (void*);
    auto* const* table = *static_cast<void* const* const*> (object);
    reinterpret_cast<Release> (table[2]) (object);
}

using ModuleEntryFunction = bool (*) (void*);
using ModuleExitFunction = bool (*)();
using GetFactoryFunction = void* (*)();
} // namespace

ModulePreopenWorker::ModulePreopenWorker (const juce::File& markerFile, PluginLoadTimeStore& s)
    : marker (markerFile)
    , store (s)
{
    if (isCrashMarkerPresent (marker))
        if (const auto crashed = readCrashMarker (marker); crashed.isNotEmpty())
            store.markBlocked (crashed);
    marker.deleteFile();
}

ModulePreopenWorker::~ModulePreopenWorker()
{
    stop();
}

void ModulePreopenWorker::start (const juce::StringArray& modulePaths)
{
    stop();
    paths.clear();

    for (const auto& path : modulePaths)
    {
        const auto record = store.find (path);
        if (record && record->ms >= PluginLoadTimeStore::slowLoadMs && ! record->blocked
            && findVst3ModuleBinary (path).existsAsFile())
            paths.addIfNotAlreadyThere (path);
    }
    if (paths.isEmpty())
        return;

    stopRequested.store (false);
    finished.store (false);
    currentIndex.store (0);
    startTimeMs = juce::Time::getMillisecondCounterHiRes();
    thread = std::thread ([this]
                          {
                              platform::nameCurrentThread ("rvl-preopen");
                              run();
                          });
}

void ModulePreopenWorker::run()
{
    for (int i = 0; i < paths.size() && ! stopRequested.load(); ++i)
    {
        currentIndex.store (i);
        preopenModule (paths[i]);
    }
    finished.store (true);
}

void ModulePreopenWorker::preopenModule (const juce::String& path)
{
    if (! writeCrashMarker (marker, path))
        return;

    auto module = std::make_unique<platform::LoadedModule>();
    if (module->open (findVst3ModuleBinary (path)))
    {
        if (isPlainVst3Module (*module))
        {
            LoadedModule kept;
            kept.path = path;
            try
            {
                auto entry = reinterpret_cast<ModuleEntryFunction> (module->findSymbol ("ModuleEntry"));
                kept.entered = entry (module->nativeHandle());
                if (kept.entered)
                    kept.factory = reinterpret_cast<GetFactoryFunction> (module->findSymbol ("GetPluginFactory"))();
            }
            catch (...)
            {
                kept.factory = nullptr;
            }
            kept.module = std::move (module);
            loaded.push_back (std::move (kept));
        }
        else
        {
            module->close();
        }
    }

    marker.deleteFile();
}

void ModulePreopenWorker::stop()
{
    stopRequested.store (true);
    if (thread.joinable())
        thread.join();

    for (auto& m : loaded)
    {
        try
        {
            if (m.factory != nullptr)
                releaseInterface (m.factory);
            if (m.entered)
                reinterpret_cast<ModuleExitFunction> (m.module->findSymbol ("ModuleExit"))();
        }
        catch (...)
        {
        }
        m.module->close();
    }
    loaded.clear();
    paths.clear();
}
} // namespace rvl
