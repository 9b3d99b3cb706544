/*  Implementation notes

    The documents and music folders come from user-dirs.dirs, the file that xdg-user-dir
    itself reads, so no child process runs at start-up. A missing home folder is reported
    with ENOENT, the closest errno to "the known folder does not exist".
*/

#include "platform/UserFolders.h"
#include "platform/FileSystem.h"
#include "platform/LocalPathText.h"

#include <cerrno>
#include <cstdlib>
#include <pwd.h>
#include <unistd.h>

namespace rvl::platform
{
namespace
{
class XdgUserFolders final : public UserFolders
{
public:
    explicit XdgUserFolders (std::function<juce::String (const juce::String&)> variableToUse)
        : variable (std::move (variableToUse))
    {
    }

    KnownFolderLookup lookUp (KnownFolder folder) const override
    {
        const auto home = absoluteOrEmpty (variable ("HOME"));
        switch (folder)
        {
            case KnownFolder::localAppData:
            {
                if (auto data = absoluteOrEmpty (variable ("XDG_DATA_HOME")); data.isNotEmpty())
                    return { data };
                if (home.isEmpty())
                    return { {}, ENOENT };
                return { juce::File (home).getChildFile (".local/share").getFullPathName() };
            }
            case KnownFolder::documents:
                return userDir (home, "XDG_DOCUMENTS_DIR", "Documents");
            case KnownFolder::music:
                return userDir (home, "XDG_MUSIC_DIR", "Music");
            case KnownFolder::vst3:
                if (home.isEmpty())
                    return { {}, ENOENT };
                return { juce::File (home).getChildFile (".vst3").getFullPathName() };
        }
        return { {}, EINVAL };
    }

    juce::File temporaryFolder() const override
    {
        if (auto tmp = absoluteOrEmpty (variable ("TMPDIR")); tmp.isNotEmpty())
            return juce::File (tmp);
        return juce::File ("/tmp");
    }

    juce::Result runtimeFolder (juce::File& folderOut) const override
    {
        // Locks and sockets there decide who may write the user's presets and talk to the
        // program, so the folder must be this user's alone, whoever named it.
        if (auto runtime = absoluteOrEmpty (variable ("XDG_RUNTIME_DIR")); runtime.isNotEmpty() && juce::File (runtime).isDirectory())
        {
            if (auto checked = ensurePrivateFolder (juce::File (runtime)); checked.failed())
                return juce::Result::fail (checked.getErrorMessage() + "; give XDG_RUNTIME_DIR mode 0700 or unset it");
            folderOut = juce::File (runtime);
            return juce::Result::ok();
        }
        const auto fallback = temporaryFolder().getChildFile ("ravelinthorpe-" + juce::String ((juce::int64)::geteuid()));
        if (auto checked = ensurePrivateFolder (fallback); checked.failed())
            return juce::Result::fail (checked.getErrorMessage() + "; remove it or set XDG_RUNTIME_DIR to a private folder");
        folderOut = fallback;
        return juce::Result::ok();
    }

private:
    static juce::String absoluteOrEmpty (const juce::String& path)
    {
        return isAbsoluteLocalPath (path) ? path : juce::String();
    }

    KnownFolderLookup userDir (const juce::String& home, const juce::String& key, const juce::String& fallbackName) const
    {
        if (home.isEmpty())
            return { {}, ENOENT };

        auto config = absoluteOrEmpty (variable ("XDG_CONFIG_HOME"));
        if (config.isEmpty())
            config = juce::File (home).getChildFile (".config").getFullPathName();

        // A FIFO or a device there must neither block nor read without end; a link to a
        // regular file (dotfiles kept elsewhere) is still read.
        juce::MemoryBlock bytes;
        if (readRegularFileBounded (juce::File (config).getChildFile ("user-dirs.dirs"), 65535, bytes, true).opened && bytes.getSize() > 0)
        {
            for (auto line : juce::StringArray::fromLines (juce::String::fromUTF8 (static_cast<const char*> (bytes.getData()), (int)bytes.getSize())))
            {
                line = line.trim();
                if (! line.startsWith (key + "="))
                    continue;
                auto value = line.fromFirstOccurrenceOf ("=", false, false).trim().unquoted();
                if (value.startsWith ("$HOME"))
                    value = home + value.substring (5);
                if (isAbsoluteLocalPath (value))
                    return { juce::File (value).getFullPathName() };
            }
        }
        // As xdg-user-dir: the file's entry wins, then the variable of the same name.
        if (auto named = absoluteOrEmpty (variable (key)); named.isNotEmpty())
            return { juce::File (named).getFullPathName() };
        return { juce::File (home).getChildFile (fallbackName).getFullPathName() };
    }

    std::function<juce::String (const juce::String&)> variable;
};

juce::String systemVariable (const juce::String& name)
{
    if (const char* value = std::getenv (name.toRawUTF8()))
        return juce::String::fromUTF8 (value);

    if (name == "HOME")
    {
        // A service started without HOME still has a home in the password database.
        passwd entry {};
        passwd* found = nullptr;
        char buffer[4096];
        if (::getpwuid_r (::geteuid(), &entry, buffer, sizeof (buffer), &found) == 0 && found != nullptr && found->pw_dir != nullptr)
            return juce::String::fromUTF8 (found->pw_dir);
    }
    return {};
}
} // namespace

const UserFolders& systemUserFolders()
{
    static const XdgUserFolders folders { systemVariable };
    return folders;
}

std::unique_ptr<UserFolders> makeUserFolders (std::function<juce::String (const juce::String& name)> variable)
{
    return std::make_unique<XdgUserFolders> (std::move (variable));
}
} // namespace rvl::platform
