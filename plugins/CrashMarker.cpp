/*
 * Reads and writes the marker text that names the module being loaded and the modules held off.
 * makeCrashMarkerText and readCrashMarkerState share one line order, so a change to either must be
 * matched in the other.
 */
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

juce::StringArray CrashMarkerState::crashedModules() const
{
    auto modules = held;
    if (interrupted.isNotEmpty())
        modules.insert (0, interrupted);
    // The interrupted module stands in front, so its later copy among the held ones is the one
    // removed; letter case counts.
    modules.removeDuplicates (false);
    return modules;
}

CrashMarkerState readCrashMarkerState (const juce::File& marker)
{
    CrashMarkerState state;
    state.present = isCrashMarkerPresent (marker);
    juce::String text;
    if (! state.present || readStateFile (marker, maxCrashMarkerBytes, text).failed())
        return state;
    state.readable = true;
    auto lines = juce::StringArray::fromLines (text);
    lines.trim();
    // Line one is taken before empty lines go, because an empty one means no load was running: a
    // blank line followed by A gives no interrupted module and holds A.
    state.interrupted = lines[0];
    lines.remove (0);
    lines.removeEmptyStrings();
    state.held = lines;
    return state;
}

juce::String makeCrashMarkerText (const juce::String& modulePath, const juce::StringArray& held)
{
    return held.isEmpty() ? modulePath : modulePath + "\n" + held.joinIntoString ("\n");
}

bool writeCrashMarker (const juce::File& marker, const juce::String& text)
{
    return marker.getParentDirectory().createDirectory().wasOk() && writeFileAtomically (marker, text, true).wasOk();
}
} // namespace rvl
