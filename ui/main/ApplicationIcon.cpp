// Captured applications: the icons of running applications.

#include "ui/main/ApplicationIcon.h"

#include "platform/FileSystem.h"
#include "platform/UserFolders.h"

#include <juce_gui_basics/juce_gui_basics.h>

// Implementation notes: an entry matches when its Exec command (its first word, without
// quotes) or its TryExec is the executable's full path, or names the executable's file
// when it is not a path; paths compare exactly. Entries and icons are read through the
// bounded reader, so a FIFO or a huge file in a data folder cannot stall the window.

namespace rvl
{
namespace
{
// Finds a 16 x 16 icon for an executable by way of the desktop entries in the data folders. Each
// entry is read until one names the executable and gives an icon name; that name is then looked up
// in the icon folders, and the first image that decodes wins. A failure at any step yields an
// empty string or a null image, which makes the search move on to the next candidate. Nothing is
// cached here, so each call reads the files again.
constexpr std::int64_t maxEntryBytes = 64 * 1024;
constexpr std::int64_t maxIconBytes = 4 * 1024 * 1024;

juce::StringArray defaultDataFolders()
{
    // The order is the order of precedence: the user's own folder comes first, so its entries and
    // icons are found before the system's. Relative or empty parts of the variable are dropped,
    // and a repeated folder is searched once.
    juce::StringArray folders;
    if (const auto home = platform::systemUserFolders().lookUp (platform::KnownFolder::localAppData); home.path.isNotEmpty())
        folders.add (home.path);
    auto dirs = juce::SystemStats::getEnvironmentVariable ("XDG_DATA_DIRS", {});
    if (dirs.trim().isEmpty())
        dirs = "/usr/local/share:/usr/share";
    for (const auto& d : juce::StringArray::fromTokens (dirs, ":", {}))
        if (juce::File::isAbsolutePath (d))
            folders.addIfNotAlreadyThere (d);
    return folders;
}

bool readBounded (const juce::File& file, std::int64_t limit, juce::MemoryBlock& out)
{
    const auto outcome = platform::readRegularFileBounded (file, limit, out, true);
    // An empty file counts as a failure, and the size is compared with the limit once more, so
    // callers parse only between 1 and limit bytes.
    return outcome.opened && ! outcome.readFailed && out.getSize() > 0 && (std::int64_t)out.getSize() <= limit;
}

/** The first word of an Exec line, without its quotes. */
juce::String commandOf (const juce::String& exec)
{
    // Quotes let a path contain spaces: "/opt/My App/run" --new gives /opt/My App/run, while
    // player %U gives player.
    auto s = exec.trimStart();
    if (s.startsWithChar ('"'))
        return s.substring (1).upToFirstOccurrenceOf ("\"", false, false);
    return s.upToFirstOccurrenceOf (" ", false, false);
}

bool namesExecutable (const juce::String& command, const juce::String& path)
{
    if (command.isEmpty())
        return false;
    // For /usr/bin/player, the command player matches by file name, but /usr/local/bin/player does
    // not, being a full path to another file.
    if (command.startsWithChar ('/'))
        return command == path;
    return command == juce::File (path).getFileName();
}

/** The Icon key of the entry's [Desktop Entry] group when the entry names the executable. */
juce::String iconOfMatchingEntry (const juce::File& entry, const juce::String& path)
{
    juce::MemoryBlock bytes;
    if (! readBounded (entry, maxEntryBytes, bytes))
        return {};
    // The keys may come in any order, so the icon is remembered and the decision waits until all
    // lines are read. Either Exec or TryExec is enough for a match.
    bool inMain = false, matches = false;
    juce::String icon;
    for (const auto& line : juce::StringArray::fromLines (bytes.toString()))
    {
        const auto t = line.trim();
        if (t.startsWithChar ('['))
        {
            // Other groups, such as those for desktop actions, can have Exec and Icon keys of
            // their own; these must not be taken for the application's.
            inMain = t == "[Desktop Entry]";
            continue;
        }
        if (! inMain)
            continue;
        const auto key = t.upToFirstOccurrenceOf ("=", false, false).trim();
        const auto value = t.fromFirstOccurrenceOf ("=", false, false).trim();
        // TryExec holds a program without arguments, so its value is compared whole; only Exec is
        // cut down to its first word.
        if (key == "Exec" || key == "TryExec")
            matches = matches || namesExecutable (key == "Exec" ? commandOf (value) : value, path);
        else if (key == "Icon")
            icon = value;
    }
    return matches ? icon : juce::String();
}

juce::Image loadImageFile (const juce::File& file)
{
    juce::MemoryBlock bytes;
    if (! readBounded (file, maxIconBytes, bytes))
        return {};
    if (file.hasFileExtension ("svg"))
    {
        auto xml = juce::parseXML (bytes.toString());
        if (xml == nullptr)
            return {};
        auto drawable = juce::Drawable::createFromSVG (*xml);
        if (drawable == nullptr)
            return {};
        // The image starts out transparent, and the drawing is fitted into it with its proportions
        // kept.
        juce::Image image (juce::Image::ARGB, 16, 16, true);
        juce::Graphics g (image);
        drawable->drawWithin (g, { 0.0f, 0.0f, 16.0f, 16.0f }, juce::RectanglePlacement::centred, 1.0f);
        return image;
    }
    auto image = juce::ImageFileFormat::loadFrom (bytes.getData(), bytes.getSize());
    if (! image.isValid())
        return {};
    // Whatever the source size, the whole picture is drawn into the 16 x 16 square, so callers get
    // one size from both branches.
    juce::Image scaled (juce::Image::ARGB, 16, 16, true);
    juce::Graphics g (scaled);
    g.setImageResamplingQuality (juce::Graphics::highResamplingQuality);
    g.drawImage (image, 0, 0, 16, 16, 0, 0, image.getWidth(), image.getHeight());
    return scaled;
}

juce::Image findThemeIcon (const juce::String& iconName, const juce::StringArray& folders)
{
    // A name is either an absolute path, loaded directly, or a bare name without slashes. The
    // check for dots and backslashes below also keeps the lookup inside the icon folders.
    if (iconName.isEmpty() || (iconName.containsChar ('/') && ! juce::File::isAbsolutePath (iconName)))
        return {};
    if (juce::File::isAbsolutePath (iconName))
        return loadImageFile (juce::File (iconName));
    if (iconName.contains ("..") || iconName.containsChar ('\\'))
        return {};

    // Smallest first, so the first hit needs the least scaling. For the name player in /usr/share
    // the search tries icons/hicolor/16x16/apps/player.png and the larger sizes, then
    // scalable/apps/player.svg, then pixmaps, before going to the next folder.
    static const char* const sizes[] = { "16x16", "22x22", "24x24", "32x32", "48x48", "64x64", "128x128", "256x256" };
    for (const auto& folder : folders)
    {
        const auto hicolor = juce::File (folder).getChildFile ("icons").getChildFile ("hicolor");
        for (const auto* size : sizes)
            if (auto image = loadImageFile (hicolor.getChildFile (size).getChildFile ("apps").getChildFile (iconName + ".png")); image.isValid())
                return image;
        if (auto image = loadImageFile (hicolor.getChildFile ("scalable").getChildFile ("apps").getChildFile (iconName + ".svg")); image.isValid())
            return image;
        for (const auto* ext : { ".png", ".svg" })
            if (auto image = loadImageFile (juce::File (folder).getChildFile ("pixmaps").getChildFile (iconName + ext)); image.isValid())
                return image;
    }
    return {};
}
} // namespace

juce::Image loadApplicationIcon (const juce::String& executablePath, const juce::StringArray& dataFolders)
{
    if (! juce::File::isAbsolutePath (executablePath))
        return {};
    const auto folders = dataFolders.isEmpty() ? defaultDataFolders() : dataFolders;
    for (const auto& folder : folders)
    {
        const auto applications = juce::File (folder).getChildFile ("applications");
        if (! applications.isDirectory())
            continue;
        // Links are not followed, so the recursive search cannot run in a circle. Sorting makes
        // the choice repeatable when several entries name the same executable, as the file system
        // promises no order.
        auto entries = applications.findChildFiles (juce::File::findFiles, true, "*.desktop", juce::File::FollowSymlinks::no);
        entries.sort();
        for (const auto& entry : entries)
        {
            const auto iconName = iconOfMatchingEntry (entry, executablePath);
            if (iconName.isEmpty())
                continue;
            // The icon is searched in all the folders, since an entry in one may name an icon
            // installed in another. If none loads, later entries still get their turn.
            if (auto image = findThemeIcon (iconName, folders); image.isValid())
                return image;
        }
    }
    return {};
}
} // namespace rvl
