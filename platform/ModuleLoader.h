#pragma once

#include <juce_core/juce_core.h>

namespace rvl::platform
{
/** True when the file begins as an ELF shared object this machine's loader can take: 64-bit,
    little-endian, ET_DYN, for this processor. Reads 20 bytes. [any thread] */
bool isSharedObjectForThisMachine (const juce::File& file);

/** A shared object loaded with the system loader (dlopen, RTLD_NOW | RTLD_LOCAL).

    A failed load keeps a loader code in the Windows manner the scanner reports: 126 when
    a library the module needs is missing, 2 when the module file itself is missing, 193
    when it is not a loadable object, 1 for anything else. [one thread at a time] */
class LoadedModule
{
public:
    LoadedModule() = default;
    ~LoadedModule();

    LoadedModule (const LoadedModule&) = delete;
    LoadedModule& operator= (const LoadedModule&) = delete;

    /** Loads the file; false with loaderCode() and loaderMessage() set on failure. */
    bool open (const juce::File& file);

    /** Takes another reference to the file when the process has already loaded it, without
        loading anything; false when it is not loaded. */
    bool openResident (const juce::File& file);

    /** Unloads; true when the loader accepted the unload. */
    bool close();

    void* findSymbol (const char* name) const;
    void* nativeHandle() const noexcept { return handle; }
    bool isOpen() const noexcept { return handle != nullptr; }

    int loaderCode() const noexcept { return code; }
    const juce::String& loaderMessage() const noexcept { return message; }

    static constexpr int missingDependency = 126;
    static constexpr int fileNotFound = 2;
    static constexpr int badImageFormat = 193;

private:
    void* handle = nullptr;
    int code = 0;
    juce::String message;
};
} // namespace rvl::platform
