#include "app/UserDataBox.h"

#include "storage/SettingsFile.h"
#include "ui/look/Translation.h"
#include "ui/look/WindowTitles.h"
#include "ui/main/SettingsFileCodec.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <algorithm>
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

/** One piece of a shape: literal text, or the name of a placeholder. */
struct ShapePiece
{
    std::string text;
    bool placeholder = false;
};

std::vector<ShapePiece> piecesOf (const std::string& shape)
{
    std::vector<ShapePiece> pieces;
    for (size_t i = 0; i < shape.size();)
    {
        const auto open = shape.find ('{', i);
        const auto close = open == std::string::npos ? std::string::npos : shape.find ('}', open);
        if (close == std::string::npos)
        {
            pieces.push_back ({ shape.substr (i), false });
            break;
        }
        if (open > i)
            pieces.push_back ({ shape.substr (i, open - i), false });
        pieces.push_back ({ shape.substr (open + 1, close - open - 1), true });
        i = close + 1;
    }
    return pieces;
}

bool isHexDigit (char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

/*  Matches the whole text against the pieces from `piece` on, filling one value per
    placeholder. A placeholder takes at least one character: a code hexadecimal digits only;
    a reason or a list of paths the longest run that lets the rest match, any other the
    shortest. Only the ends where the next literal starts are tried, and the search holds no
    recursion per character, so a rollback that lists thousands of paths is matched too. */
bool matchFrom (const std::vector<ShapePiece>& pieces, size_t piece, const std::string& text, size_t at, std::vector<std::string>& values)
{
    if (piece == pieces.size())
        return at == text.size();
    const auto& current = pieces[piece];
    if (! current.placeholder)
        return text.compare (at, current.text.size(), current.text) == 0
               && matchFrom (pieces, piece + 1, text, at + current.text.size(), values);

    // The ends this placeholder may take, in the order they are tried.
    std::vector<size_t> ends;
    if (piece + 1 == pieces.size())
    {
        if (text.size() > at)
            ends.push_back (text.size());
    }
    else
    {
        // Pieces alternate, so the next one is literal text.
        const auto& next = pieces[piece + 1].text;
        for (auto found = text.find (next, at + 1); found != std::string::npos; found = text.find (next, found + 1))
            ends.push_back (found);
    }
    const bool longest = current.text == "reason" || current.text == "paths";
    if (longest)
        std::reverse (ends.begin(), ends.end());

    for (const auto end : ends)
    {
        if (current.text == "code" && ! std::all_of (text.begin() + (std::ptrdiff_t)at, text.begin() + (std::ptrdiff_t)end, isHexDigit))
            continue;
        values.push_back (text.substr (at, end - at));
        if (matchFrom (pieces, piece + 1, text, end, values))
            return true;
        values.pop_back();
    }
    return false;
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
        const auto pieces = piecesOf (shape.written);
        std::vector<std::string> values;
        if (! matchFrom (pieces, 0, text, 0, values))
            continue;
        std::vector<std::pair<juce::String, juce::String>> arguments;
        size_t index = 0;
        for (const auto& piece : pieces)
        {
            if (! piece.placeholder)
                continue;
            const auto value = juce::String::fromUTF8 (values[index++].c_str());
            auto shown = value;
            if (piece.text == "reason")
                shown = shownUserDataFailure (value);
            else if (piece.text == "folder")
                shown = shownFolder (value);
            arguments.emplace_back (juce::String (piece.text), shown);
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
