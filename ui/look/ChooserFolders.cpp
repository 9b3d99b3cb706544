/*
 * Decides which folder a file chooser opens in, and holds one remembered path per kind in memory.
 * A choice or a restore from the settings writes a kind's slot; the next chooserStartFolder reads
 * it and tests it against the disk before use. Slots are indexed by the enum's value, so
 * numChooserKinds must grow with ChooserKind.
 */
#include "ui/look/ChooserFolders.h"

#include "platform/UserFolders.h"
#include "ui/look/Translation.h"

#include <array>

namespace rvl
{
namespace
{
// Built on the first call and then shared by the functions below without a lock; a slot left empty
// means nothing is remembered.
std::array<juce::String, numChooserKinds>& remembered()
{
    static std::array<juce::String, numChooserKinds> folders; // [message thread]
    return folders;
}

juce::File ownFolder (ChooserKind kind)
{
    const auto& folders = platform::systemUserFolders();
    const auto home = juce::File::getSpecialLocation (juce::File::userHomeDirectory);
    const auto lookUp = [&] (platform::KnownFolder known)
    {
        const auto path = folders.lookUp (known).path;
        // A relative or empty path from the lookup must not reach juce::File, which expects an
        // absolute one.
        return juce::File::isAbsolutePath (path) ? juce::File (path) : home;
    };
    switch (kind)
    {
        case ChooserKind::music:
        case ChooserKind::pads:
            return lookUp (platform::KnownFolder::music);
        case ChooserKind::projects:
            return lookUp (platform::KnownFolder::documents);
        case ChooserKind::pluginFolders:
            break;
    }
    return home;
}
} // namespace

juce::File chooserStartFolder (ChooserKind kind)
{
    // Tested at each opening, not when stored: a folder on an unplugged drive is passed over now
    // but stays remembered for later.
    if (const auto& last = remembered()[(size_t)kind]; last.isNotEmpty() && juce::File (last).isDirectory())
        return juce::File (last);
    if (const auto own = ownFolder (kind); own.isDirectory())
        return own;
    return juce::File::getSpecialLocation (juce::File::userHomeDirectory);
}

void rememberChooserChoice (ChooserKind kind, const juce::File& chosen, bool chosenIsFolder)
{
    // A cancelled chooser yields an empty file, which must not wipe the folder remembered before.
    if (chosen == juce::File())
        return;
    // Choosing /a/b/song.wav as a file stores /a/b; choosing /a/b as a folder stores /a/b itself.
    remembered()[(size_t)kind] = (chosenIsFolder ? chosen : chosen.getParentDirectory()).getFullPathName();
}

juce::String rememberedChooserFolder (ChooserKind kind)
{
    return remembered()[(size_t)kind];
}

void restoreChooserFolder (ChooserKind kind, const juce::String& path)
{
    // A path that is not absolute clears the slot instead of leaving its former value.
    remembered()[(size_t)kind] = juce::File::isAbsolutePath (path) ? path : juce::String();
}

const char* chooserFolderAttribute (ChooserKind kind)
{
    switch (kind)
    {
        case ChooserKind::music:
            return "musicChooserFolder";
        case ChooserKind::pads:
            return "padChooserFolder";
        case ChooserKind::projects:
            return "projectChooserFolder";
        case ChooserKind::pluginFolders:
            break;
    }
    return "pluginFolderChooserFolder";
}

std::unique_ptr<juce::FileChooser> makeFileChooser (const juce::String& englishTitle, const juce::File& start,
                                                    const juce::String& patterns)
{
    // The framework's Linux chooser is zenity or kdialog when either is installed.
    return std::make_unique<juce::FileChooser> (tr (englishTitle), start, patterns, true);
}
} // namespace rvl
