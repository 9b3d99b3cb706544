#pragma once

#include "platform/ModuleLoader.h"
#include "plugins/PluginLoadTimeStore.h"

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace rvl
{
/** Loads the recorded slow modules of a project into the process on a background thread,
    so that their instantiation later finds them resident. The modules stay loaded until
    stop(). A module that kills the process while it is being opened is named by the
    marker file, which the next worker turns into a blocked record. */
class ModulePreopenWorker
{
public:
    struct LoadedModule
    {
        juce::String path;
        std::unique_ptr<platform::LoadedModule> module;
        void* factory = nullptr; // the module's plug-in factory interface, or none
        bool entered = false; // ModuleEntry succeeded, so ModuleExit is owed
    };

    /** Handles a marker left by a crash. [message thread] */
    ModulePreopenWorker (const juce::File& markerFile, PluginLoadTimeStore& store);
    ~ModulePreopenWorker();

    /** Stops, then starts the thread on the paths that are recorded slow, unblocked and
        present; no thread when none is. Throws std::system_error when no thread can start. */
    void start (const juce::StringArray& modulePaths);

    /** Joins the thread and unloads everything it loaded. [message thread] */
    void stop();

    // Progress, read on the message thread while the thread runs.
    bool isRunning() const noexcept { return thread.joinable() && ! finished.load(); }
    int getCurrentIndex() const noexcept { return currentIndex.load(); }
    const juce::StringArray& getModulePaths() const noexcept { return paths; }
    double getStartTimeMs() const noexcept { return startTimeMs; }
    /** The modules kept loaded. [message thread, after the thread finished] */
    const std::vector<LoadedModule>& getLoadedModules() const noexcept { return loaded; }

    ModulePreopenWorker (const ModulePreopenWorker&) = delete;
    ModulePreopenWorker& operator= (const ModulePreopenWorker&) = delete;

private:
    void run();
    void preopenModule (const juce::String& path);

    juce::File marker;
    PluginLoadTimeStore& store;
    juce::StringArray paths;
    std::vector<LoadedModule> loaded;
    std::thread thread;
    std::atomic<bool> stopRequested { false };
    std::atomic<bool> finished { true };
    std::atomic<int> currentIndex { 0 };
    double startTimeMs = 0.0;
};
} // namespace rvl
