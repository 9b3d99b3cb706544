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

    /** Why the lock could not even be tried (a runtime folder that is not private, a lock file
        that cannot be opened), with the path; empty when it was acquired or is held elsewhere. */
    const juce::String& getProblem() const noexcept { return problem; }

    /** The problem, or else busyText, for a caller that did not get the lock. */
    juce::String describeFailure (const juce::String& busyText) const { return problem.isNotEmpty() ? problem : busyText; }

    /** "Ravelinthorpe.VocalPresets." and a hash of the lower-cased full path in hex. */
    static juce::String lockNameFor (const juce::File& userFolder);
    static juce::String lockNameForPath (const juce::String& fullPath);

private:
    void tryLock (const juce::File& userFolder, const juce::File& runtimeFolder);

    platform::FileLock lock;
    bool acquired = false;
    juce::String problem;
};
} // namespace rvl
