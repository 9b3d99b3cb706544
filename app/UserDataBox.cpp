#include "app/UserDataBox.h"

#include "storage/SettingsFile.h"
#include "ui/look/Translation.h"
#include "ui/look/WindowTitles.h"
#include "ui/main/SettingsFileCodec.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <regex>
#include <string>
#include <vector>

/*  Implementation notes: the import writes its failures as English sentences for the
    terminal. The box takes them apart again by the sentence shapes the import writes, so
    that each reads in the interface's language with its own names, paths and numbers put
    back; a reason inside another is taken apart the same way. */

namespace rvl
{
namespace
{
struct FailureShape
{
    const char* written; // as the folders and the import write it
    const char* shown; // the English the box shows; placeholders as in written
};

// A placeholder stands for one argument; {reason} for a message taken apart again.
const FailureShape failureShapes[] = {
    { "Windows could not locate {folder} (0x{code}).", "The system could not locate {folder} (0x{code})." },
    { "Cannot create Ravelinthorpe user data at {path}: {reason}", nullptr },
    { "Cannot create {path} (errno {code})", nullptr },
    { "Invalid, duplicate or excessive legacy preset UUID: {name}", nullptr },
    { "Expected a directory: {path}", nullptr },
    { "Cannot inspect {path} (errno {code}).", nullptr },
    { "Import does not follow reparse points: {path}", "Import does not follow symbolic links: {path}" },
    { "Cannot stage legacy file (errno {code}).", nullptr },
    { "Cannot verify the preset prepared for publication: {path}", nullptr },
    { "Cannot lock the staged preset: {path}", nullptr },
    { "Cannot create the import parent: {reason}", nullptr },
    { "Cannot create writable import staging (errno {code}).", nullptr },
    { "Import stopped at {name}: {reason}", nullptr },
    { "Import could not commit (errno {code}); nothing was replaced.", nullptr },
    { "{reason} New presets were rolled back. The source was preserved.", nullptr },
    { "{reason}\nRollback left verified new files at:\n{paths}\nExisting files and the source were preserved.", nullptr },
};

/** The names of the placeholders of a shape, in order. */
std::vector<std::string> placeholdersOf (const std::string& shape)
{
    std::vector<std::string> names;
    static const std::regex placeholder ("\\{([a-z]+)\\}");
    for (auto it = std::sregex_iterator (shape.begin(), shape.end(), placeholder); it != std::sregex_iterator(); ++it)
        names.push_back ((*it)[1].str());
    return names;
}

/** A pattern matching the whole text the shape writes, one group per placeholder. */
std::regex patternOf (const std::string& shape)
{
    std::string pattern;
    for (size_t i = 0; i < shape.size(); ++i)
    {
        if (shape[i] == '{')
        {
            const auto end = shape.find ('}', i);
            const auto name = shape.substr (i + 1, end - i - 1);
            // A code is hexadecimal; a reason or a list of paths runs to what follows it.
            if (name == "code")
                pattern += "([0-9a-fA-F]+)";
            else
                pattern += name == "reason" || name == "paths" ? "([\\s\\S]+)" : "([\\s\\S]+?)";
            i = end;
            continue;
        }
        if (std::string ("\\^$.|?*+()[]{}").find (shape[i]) != std::string::npos)
            pattern += '\\';
        pattern += shape[i];
    }
    return std::regex (pattern);
}

/** A folder the system names the Windows way, as a Linux user knows it. */
juce::String shownFolder (const juce::String& folder)
{
    if (folder == "Local AppData")
        return tr ("the data folder (XDG_DATA_HOME)");
    if (folder == "Documents")
        return tr ("the documents folder (XDG_DOCUMENTS_DIR)");
    return folder;
}

} // namespace

juce::String shownUserDataFailure (const juce::String& message)
{
    const auto text = message.toStdString();
    for (const auto& shape : failureShapes)
    {
        std::smatch found;
        if (! std::regex_match (text, found, patternOf (shape.written)))
            continue;
        const auto names = placeholdersOf (shape.written);
        std::vector<std::pair<juce::String, juce::String>> arguments;
        for (size_t i = 0; i < names.size(); ++i)
        {
            const auto value = juce::String::fromUTF8 (found[(int)i + 1].str().c_str());
            auto shown = value;
            if (names[i] == "reason")
                shown = shownUserDataFailure (value);
            else if (names[i] == "folder")
                shown = shownFolder (value);
            arguments.emplace_back (juce::String (names[i]), shown);
        }
        return trWith (shape.shown != nullptr ? shape.shown : shape.written, arguments);
    }
    return tr (message);
}

juce::String shownImportSummary (const LegacyImportReport& report)
{
    // Line for line describeImportSummary, so that the English box reads as the report's head.
    juce::String text;
    const auto addList = [&text] (const char* title, const juce::StringArray& list)
    {
        text << trWith (juce::String (title) + " ({count})", { { "count", juce::String (list.size()) } }) << "\n";
        for (int i = 0; i < juce::jmin (2, list.size()); ++i)
            text << "  " << list[i] << "\n";
        if (list.size() > 2)
            text << "  " << tr ("See the import report for the remaining items.") << "\n";
    };

    addList ("Imported", report.imported);
    addList ("Conflicting presets kept in archive", report.conflicts);
    addList ("Archived only", report.archivedOnly);

    if (report.archiveFolder != juce::File())
        text << "\n\n"
             << trWith ("Full item list and SHA-256: {path}", { { "path", report.archiveFolder.getChildFile ("Import-report.txt").getFullPathName() } })
             << "\n"
             << tr ("Use the installed copy for a conflicting UUID. To bring in the older version, first give it a new UUID using Save As "
                    "in the old app, then import again.")
             << "\n"
             << tr ("Archived settings, cache and chains are available for manual review. They are not activated by import.");

    return text + "\n" + tr ("Open Ravelinthorpe normally to see the imported presets.");
}

void useInstalledLanguage (const UserDataLocations& locations)
{
    std::optional<bool> vietnamese;
    const auto file = locations.dataRoot.getChildFile (settingsFileName);
    std::unique_ptr<juce::XmlElement> root;
    if (file.existsAsFile() && loadSettingsXml (file, root).wasOk() && root != nullptr)
        vietnamese = readSettingsValues (*root).vietnamese;
    vietnameseUi().store (vietnamese.value_or (systemPrefersVietnamese()));
}

void showUserDataBox (const juce::String& shownMessage, bool warning, std::function<void()> dismissed)
{
    // Built here rather than by showAsync, so that its title reaches the window manager whole.
    auto& lookAndFeel = juce::LookAndFeel::getDefaultLookAndFeel();
    std::unique_ptr<juce::AlertWindow> box (lookAndFeel.createAlertWindow (tr (userDataBoxTitle), shownMessage, tr ("OK"), {}, {},
                                                                           warning ? juce::MessageBoxIconType::WarningIcon
                                                                                   : juce::MessageBoxIconType::InfoIcon,
                                                                           1, nullptr));
    if (box == nullptr)
        return;
    keepShownTitle (*box, userDataBoxTitle);
    box->enterModalState (true, juce::ModalCallbackFunction::create ([dismissed] (int)
                                                                     {
                                                                         if (dismissed)
                                                                             dismissed();
                                                                     }),
                          true);
    box.release();
}
} // namespace rvl
