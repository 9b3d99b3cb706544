/*
 * Derives a lock file name from the preset folder's path and tries once to lock that file in the
 * runtime folder. A failed lookup or open leaves a problem text; a lock held elsewhere leaves it
 * empty, so describeFailure falls back on the caller's busy text.
 */
#include "storage/VocalPresetStoreLock.h"
#include "platform/UserFolders.h"

namespace rvl
{

juce::String VocalPresetStoreLock::lockNameFor (const juce::File& userFolder)
{
    return lockNameForPath (userFolder.getFullPathName());
}

juce::String VocalPresetStoreLock::lockNameForPath (const juce::String& fullPath)
{
    // Base-101 hash that wraps at 64 bits: "ab" gives 97 * 101 + 98 = 9895, hex 26a7. Processes
    // exclude each other only if they compute the same name.
    std::uint64_t h = 0;
    const auto lowered = fullPath.toLowerCase();
    for (auto p = lowered.getCharPointer(); ! p.isEmpty();)
        h = h * 101u + (std::uint64_t)p.getAndAdvance();
    return "Ravelinthorpe.VocalPresets." + juce::String::toHexString ((juce::int64)h);
}

VocalPresetStoreLock::VocalPresetStoreLock (const juce::File& userFolder)
{
    juce::File runtimeFolder;
    if (const auto found = platform::systemUserFolders().runtimeFolder (runtimeFolder); found.failed())
        problem = found.getErrorMessage();
    else
        tryLock (userFolder, runtimeFolder);
}

VocalPresetStoreLock::VocalPresetStoreLock (const juce::File& userFolder, const juce::File& runtimeFolder)
{
    if (runtimeFolder != juce::File())
        tryLock (userFolder, runtimeFolder);
}

void VocalPresetStoreLock::tryLock (const juce::File& userFolder, const juce::File& runtimeFolder)
{
    const auto lockFile = runtimeFolder.getChildFile (lockNameFor (userFolder));
    const auto outcome = lock.tryAcquire (lockFile);
    acquired = outcome == platform::FileLock::Outcome::acquired;
    if (outcome == platform::FileLock::Outcome::cannotOpen)
        problem = "Cannot open the preset store lock " + lockFile.getFullPathName() + " (errno " + juce::String (lock.lastError()) + ")";
}
} // namespace rvl
