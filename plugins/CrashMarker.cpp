#include "plugins/CrashMarker.h"

#include "platform/FileSystem.h"
#include "storage/AtomicFile.h"
#include "storage/StateFile.h"

namespace rvl
{
bool isCrashMarkerPresent (const juce::File& marker)
{
    return platform::isRegularFileNoFollow (marker);
}

juce::String readCrashMarker (const juce::File& marker)
{
    juce::String text;
    if (readStateFile (marker, maxCrashMarkerBytes, text).failed())
        return {};
    return text.trim();
}

juce::StringArray readCrashMarkerModules (const juce::File& marker)
{
    juce::StringArray modules;
    modules.addLines (readCrashMarker (marker));
    modules.trim();
    modules.removeEmptyStrings();
    return modules;
}

bool writeCrashMarker (const juce::File& marker, const juce::String& modulePath)
{
    return marker.getParentDirectory().createDirectory().wasOk() && writeFileAtomically (marker, modulePath, true).wasOk();
}
} // namespace rvl
