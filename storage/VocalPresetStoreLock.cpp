#include "storage/VocalPresetStoreLock.h"
#include "platform/UserFolders.h"

namespace rvl
{
namespace
{
juce::File systemRuntimeFolder()
{
    juce::File folder;
    if (platform::systemUserFolders().runtimeFolder (folder).failed())
        return {};
    return folder;
}
} // namespace

juce::String VocalPresetStoreLock::lockNameFor (const juce::File& userFolder)
{
    return lockNameForPath (userFolder.getFullPathName());
}

juce::String VocalPresetStoreLock::lockNameForPath (const juce::String& fullPath)
{
    std::uint64_t h = 0;
    const auto lowered = fullPath.toLowerCase();
    for (auto p = lowered.getCharPointer(); ! p.isEmpty();)
        h = h * 101u + (std::uint64_t)p.getAndAdvance();
    return "Ravelinthorpe.VocalPresets." + juce::String::toHexString ((juce::int64)h);
}

VocalPresetStoreLock::VocalPresetStoreLock (const juce::File& userFolder)
    : VocalPresetStoreLock (userFolder, systemRuntimeFolder())
{
}

VocalPresetStoreLock::VocalPresetStoreLock (const juce::File& userFolder, const juce::File& runtimeFolder)
{
    if (runtimeFolder == juce::File())
        return;
    acquired = lock.tryAcquire (runtimeFolder.getChildFile (lockNameFor (userFolder))) == platform::FileLock::Outcome::acquired;
}
} // namespace rvl
