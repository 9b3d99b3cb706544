#pragma once

#include "storage/LegacyDataImport.h"
#include "storage/UserDataLocations.h"

#include <juce_core/juce_core.h>

#include <functional>

namespace rvl
{
/** The English title of the user-data boxes; the box shows its translation. */
constexpr const char* userDataBoxTitle = "Ravelinthorpe user data";

/** What a finished import's box says: describeImportSummary's lines, each built from
    translated parts with its count or path as an argument, then the hint to open the
    program. In English exactly describeImportSummary's text and that hint. */
juce::String shownImportSummary (const LegacyImportReport& report);

/** A failure of the user-data folders or of an import as the box shows it: its sentences
    in the interface's language with names, paths and numbers as arguments, and the Linux
    meaning of a Windows folder name. A reason from a reader below that the table does not
    hold stays as written. */
juce::String shownUserDataFailure (const juce::String& message);

/** The interface language of the installed settings file, else the system's preference.
    [message thread] */
void useInstalledLanguage (const UserDataLocations& locations);

/** A box titled userDataBoxTitle with its message and one OK button, its title given to the
    window manager as UTF-8; dismissed runs when it closes. [message thread] */
void showUserDataBox (const juce::String& shownMessage, bool warning, std::function<void()> dismissed);
} // namespace rvl
