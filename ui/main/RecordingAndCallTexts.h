// Recording and call room: the record and call buttons' captions and the call application's name.

#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** The file name (after the last separator, before the last dot) of the first executable
    that is a call application: names longer than four letters match anywhere in it,
    "Zoom", "Zalo" and "LINE" only the whole name, ignoring case; empty when none. */
juce::String findCallApplicationName (const juce::StringArray& executablePaths);

/** "Call: Off" for state 0, "Call: On" for state 2, "Call: ..." otherwise. */
juce::String callButtonCaption (int callFeedState);

/** "Stop hh:mm:ss" while recording, else "Record", through tr. */
juce::String recordButtonCaption (bool recording, double elapsedSeconds);
} // namespace rvl
