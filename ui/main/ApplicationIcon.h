// Captured applications: the icons of running applications.

#pragma once

#include <juce_graphics/juce_graphics.h>

namespace rvl
{
/** The 16 x 16 icon of an application: the icon of the freedesktop .desktop entry whose
    Exec or TryExec names this executable, looked up in the icon themes; an invalid image
    when there is none. dataFolders: the XDG data folders to search, most important first
    (empty: $XDG_DATA_HOME, then $XDG_DATA_DIRS or /usr/local/share:/usr/share). [message thread] */
juce::Image loadApplicationIcon (const juce::String& executablePath, const juce::StringArray& dataFolders = {});
} // namespace rvl
