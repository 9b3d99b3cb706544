#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rvl
{
/** Keeps a top-level window's title the translation of its English title, given to the
    window manager as UTF-8 (every Vietnamese letter whole) whenever the window gets its
    native window or a new name (a title that is a name, such as a plug-in's, is kept untranslated); refreshShownTitles gives every kept window its title in the
    language now chosen. The window is forgotten when it is deleted. [message thread] */
void keepShownTitle (juce::Component& window, const juce::String& englishTitle, bool translate = true);

/** Every kept window's title again, translated as the interface speaks now. [message thread] */
void refreshShownTitles();
} // namespace rvl
