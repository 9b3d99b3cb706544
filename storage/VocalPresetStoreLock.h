#pragma once

#include "platform/FileLock.h"

#include <juce_core/juce_core.h>

namespace rvl
{
/** The store's inter-process lock, taken once without waiting when made and released when
    destroyed. It is a flock on a file named after the user folder in the per-user runtime
    folder, so every writer of that folder (this process, a second instance, the legacy
    import) excludes the others, and two lock objects exclude each other in one process.
    A lock file that cannot be opened counts as not acquired. [one thread per object] */
class VocalPresetStoreLock
{
public:
    /** Uses the system's runtime folder. */
    explicit VocalPresetStoreLock (const juce::File& userFolder);

    /** Uses the given folder for the lock file (tests point it at a temporary folder). */
    VocalPresetStoreLock (const juce::File& userFolder, const juce::File& runtimeFolder);

    ~VocalPresetStoreLock() = default;

    VocalPresetStoreLock (const VocalPresetStoreLock&) = delete;
    VocalPresetStoreLock& operator= (const VocalPresetStoreLock&) = delete;

    bool isAcquired() const noexcept { return acquired; }

    /** "Ravelinthorpe.VocalPresets." and a hash of the lower-cased full path in hex. */
    static juce::String lockNameFor (const juce::File& userFolder);
    static juce::String lockNameForPath (const juce::String& fullPath);

private:
    platform::FileLock lock;
    bool acquired = false;
};
} // namespace rvl
