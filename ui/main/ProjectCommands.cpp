// Project session: the project menu and the new-project documents.

#include "ui/main/ProjectCommands.h"

#include "dsp/VocalSettings.h"
#include "platform/FileSystem.h"
#include "ui/look/Translation.h"

#include <algorithm>
#include <cerrno>

namespace rvl
{
namespace
{
/** Why a folder could not be made, in words of the user's machine rather than errno's. */
juce::String describeFolderError (int error)
{
    // Codes that mean the same to the user share one sentence. A code not listed keeps its number
    // in the text, so 5 ends as "(errno 5).".
    switch (error)
    {
        case EACCES:
        case EPERM:
            return pickLanguage ("You may not create folders there.", "Bạn không có quyền tạo thư mục ở đó.");
        case ENOTDIR:
        case EEXIST:
            return pickLanguage ("A file stands where a folder is needed.", "Có một tệp nằm ở chỗ cần một thư mục.");
        case EROFS:
            return pickLanguage ("The disk there is read-only.", "Ổ đĩa ở đó chỉ cho phép đọc.");
        case ENOSPC:
        case EDQUOT:
            return pickLanguage ("The disk is full.", "Ổ đĩa đã đầy.");
        case ENAMETOOLONG:
            return pickLanguage ("The folder name is too long.", "Tên thư mục quá dài.");
        default:
            return pickLanguage ("The system refused (errno ", "Hệ thống từ chối (errno ") + juce::String (error) + ").";
    }
}

const juce::String emptyChainText ("<RavelinthorpeVstChain version=\"1\"/>");
// Starting gains of levels 0 to 8; makeNewProjectDocument sets level 9 to 0 on its own.
constexpr float newProjectLevels[9] = { 0.35f, 0.70f, 0.75f, 0.85f, 0.80f, 0.50f, 0.65f, 0.50f, 0.65f };
} // namespace

// Builds the menu only; the caller acts on the chosen id. Convert is left out, not greyed, when it
// does not apply.
juce::PopupMenu buildProjectMenu (bool canConvert, const std::vector<juce::File>& recent)
{
    juce::PopupMenu menu;
    menu.addItem (projectMenu::newVocalPreset, tr ("New Vocal Preset Project..."));
    menu.addItem (projectMenu::newLegacy, tr ("New Legacy Project"));
    menu.addItem (projectMenu::open, tr ("Open Project..."));
    // The label holds bytes outside ASCII, which a plain juce::String constructor does not expect,
    // hence fromUTF8.
    if (canConvert)
        menu.addItem (projectMenu::convert, tr (juce::String::fromUTF8 ("Convert to Vocal Preset Project\xe2\x80\xa6")));
    menu.addItem (projectMenu::shortcuts, tr ("Shortcuts / Stream Deck..."));
    if (! recent.empty())
    {
        menu.addSeparator();
        // Ids follow the list order, so the third file gets firstRecent + 2. The caller must map
        // the id back with the same, unchanged list.
        for (size_t i = 0; i < recent.size(); ++i)
            menu.addItem (projectMenu::firstRecent + (int)i, recent[i].getFileNameWithoutExtension());
    }
    return menu;
}

// Keeps the newest project first and each file once: with A, B, C stored, opening B gives B, A, C.
// An empty file is ignored, and the oldest entries fall off beyond maxRecentProjects.
void rememberRecentProject (std::vector<juce::File>& recent, const juce::File& file)
{
    if (file == juce::File())
        return;
    recent.erase (std::remove (recent.begin(), recent.end(), file), recent.end());
    recent.insert (recent.begin(), file);
    if (recent.size() > (size_t)maxRecentProjects)
        recent.resize ((size_t)maxRecentProjects);
}

ProjectDocument makeNewProjectDocument (const AudioConfigurationRequest& device)
{
    ProjectDocument document;
    document.vocalSettings = encodeVocalSettings (VocalSettings {});
    document.vocalDetailSettings = encodeVocalDetailSettings (VocalDetailSettings {});
    document.voiceFx = VoiceFxParameters {};
    document.vocalChainXml = emptyChainText;
    document.streamChainXml = emptyChainText;
    for (size_t i = 0; i < 9; ++i)
        document.levels[i] = { newProjectLevels[i], false };
    document.levels[9] = { 0.0f, false };
    document.device = device;
    // The shortcuts are made from the document's media, which is still in its default state here.
    document.shortcuts = makeDefaultShortcuts (document.media);
    return document;
}

ExclusiveProjectDocument makeNewVocalPresetDocument (const AudioConfigurationRequest& device)
{
    ExclusiveProjectDocument document;
    // Assigns only the base part, so the members that ExclusiveProjectDocument adds keep their
    // defaults until the next lines set them.
    static_cast<ProjectDocument&> (document) = makeNewProjectDocument (device);
    document.exclusive = 1;
    // Takes the second factory preset; at() throws if there are fewer than two.
    document.preset = makeFactoryPresets().at (1);
    return document;
}

juce::String chooseReplaceNote (const VoiceFxParameters& live)
{
    using P = VoiceFxParameters;
    // Tested before the general comparison, because settings with one of these words set can also
    // differ from the defaults and would then get the other note. One nonzero word is enough.
    for (auto word : { P::voiceColor, P::voiceNoise, P::voiceEq, P::voiceComp, P::voiceDeEss, P::voiceDenoise,
                       P::voiceWarmth, P::voiceAir, P::voiceReverb, P::voiceDelay })
        if (live.words[word] != 0)
            return "\nVoice Color, Expander and the New voice effects require this build. Keep a copy for older Ravelinthorpe versions.";
    if (live != VoiceFxParameters {})
        return "\nCustom FX format requires Ravelinthorpe 0.9+. Keep a v1 backup for older versions.";
    return {};
}

// Only names the copy, in the target's own folder: "Show.rvlp" gives "Show (before New FX).rvlp".
// Nothing is written here.
juce::File beforeUpgradeCopyFor (const juce::File& target)
{
    return target.getSiblingFile (target.getFileNameWithoutExtension() + " (before New FX)" + target.getFileExtension());
}

// Prefers the project's own file, then the folder of the latest recent project, then the documents
// folder. Whether an "Untitled.rvlp" already exists there is not checked.
juce::File proposeSaveFile (const juce::File& current, const std::vector<juce::File>& recent, const juce::File& documents)
{
    if (current != juce::File())
        return current;
    if (! recent.empty())
        return recent.front().getSiblingFile ("Untitled.rvlp");
    return documents.getChildFile ("Untitled.rvlp");
}

// Replaces an extension or adds one: "Show" and "Show.txt" both become "Show.rvlp".
juce::File withProjectExtension (const juce::File& chosen)
{
    return chosen.withFileExtension ("rvlp");
}
juce::Result createProjectFolder (const juce::File& folder)
{
    // Zero means success; other values are errno codes, which describeFolderError puts into words
    // below the folder's path.
    const int error = platform::createFolderTree (folder);
    if (error == 0)
        return juce::Result::ok();
    return juce::Result::fail (pickLanguage ("Ravelinthorpe could not create the folder for your projects:",
                                             "Ravelinthorpe không tạo được thư mục cho các dự án của bạn:")
                               + "\n" + folder.getFullPathName() + "\n" + describeFolderError (error));
}

// Climbs until a folder exists: for /a/b/c with only /a present it returns /a. A plain file on the
// way is passed over too, as it is no directory. The tests for the root and the empty file end the
// loop where there is no higher level to try.
juce::File nearestExistingFolder (const juce::File& folder)
{
    auto level = folder;
    while (! level.isDirectory() && ! level.isRoot() && level != juce::File())
        level = level.getParentDirectory();
    return level;
}
} // namespace rvl
