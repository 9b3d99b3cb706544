#pragma once

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>

namespace rvl::platform
{
/** The per-user folders the program looks up by name. */
enum class KnownFolder
{
    localAppData, // $XDG_DATA_HOME, else ~/.local/share
    documents, // XDG documents folder (user-dirs.dirs, then $XDG_DOCUMENTS_DIR), else ~/Documents
    music, // XDG music folder (user-dirs.dirs, then $XDG_MUSIC_DIR), else ~/Music
    vst3 // ~/.vst3, the per-user VST3 folder
};

/** A folder look-up: an absolute path, or an empty path with the errno that explains why. */
struct KnownFolderLookup
{
    juce::String path;
    int errorCode = 0;
};

/** Where the running user's folders are. The system instance reads the environment;
    tests build one over their own variables so that nothing touches the real folders. */
class UserFolders
{
public:
    virtual ~UserFolders() = default;

    virtual KnownFolderLookup lookUp (KnownFolder folder) const = 0;

    /** $TMPDIR when absolute, else /tmp. */
    virtual juce::File temporaryFolder() const = 0;

    /** The folder for per-user runtime objects (locks, sockets): $XDG_RUNTIME_DIR when it is
        an absolute path of an existing folder, else "ravelinthorpe-UID" in the temporary
        folder, created 0700 and accepted only when it is ours and private. */
    virtual juce::Result runtimeFolder (juce::File& folderOut) const = 0;
};

/** The folders of the user running this process. [any thread] */
const UserFolders& systemUserFolders();

/** The same rules over the given environment variables ("HOME", "XDG_DATA_HOME",
    "XDG_CONFIG_HOME", "XDG_DOCUMENTS_DIR", "XDG_MUSIC_DIR", "XDG_RUNTIME_DIR", "TMPDIR"; an
    empty text is an unset variable). */
std::unique_ptr<UserFolders> makeUserFolders (std::function<juce::String (const juce::String& name)> variable);
} // namespace rvl::platform
