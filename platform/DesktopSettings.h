#pragma once

#include <juce_core/juce_core.h>

namespace rvl::platform
{
/** The user's preferred interface languages as locale names, most wanted first: the entries
    of LANGUAGE, else the first of LC_ALL, LC_MESSAGES and LANG that is set ("C" and "POSIX"
    name no language). Empty when none is set. [any thread] */
juce::StringArray preferredUiLanguages();

/** The ISO 639 language of the user's message locale (LC_ALL, LC_MESSAGES, LANG), or "en"
    when none names a language. [any thread] */
juce::String userLocaleLanguage();

/** Whether the desktop wants client-area animations. There is no such desktop-wide setting
    here, so it is always on; the program's own motion preference still turns fades off. */
bool clientAreaAnimationsEnabled();
} // namespace rvl::platform
