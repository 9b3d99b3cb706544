#pragma once

#include "platform/TrustedLinks.h"

#include <juce_core/juce_core.h>

#include <sys/stat.h>
#include <unistd.h>

namespace rvl::test
{
/** A fresh folder (mode 0755) where the rule for links trusts every folder on the way:
    beside the test executable, else in HOME. The system's temporary folder is writable by
    everyone, so a link there is always refused. get() is empty when no such place exists;
    the test then skips. Removed with its content, links not followed. */
class TrustedScratch
{
public:
    TrustedScratch()
        : savedMask (::umask (022)) // what the test creates is writable by no one else
    {
        const auto executable = juce::File::getSpecialLocation (juce::File::currentExecutableFile);
        for (const auto& base : { executable.getParentDirectory(), juce::File::getSpecialLocation (juce::File::userHomeDirectory) })
        {
            const auto candidate = base.getChildFile (".rvl-links-" + juce::Uuid().toString().substring (0, 12));
            if (! candidate.createDirectory().wasOk())
                continue;
            ::chmod (candidate.getFullPathName().toRawUTF8(), 0755);
            const auto probe = candidate.getChildFile ("probe");
            candidate.getChildFile ("real").createDirectory();
            ::chmod (candidate.getChildFile ("real").getFullPathName().toRawUTF8(), 0755);
            const bool linked = candidate.getChildFile ("real").createSymbolicLink (probe, false);
            const auto resolved = platform::resolveTrustedLinks (probe);
            candidate.getChildFile ("real").deleteRecursively (false);
            probe.deleteFile();
            if (linked && resolved.followedLink && ! resolved.isRefused())
            {
                folder = candidate;
                return;
            }
            candidate.deleteRecursively (false);
        }
    }

    ~TrustedScratch()
    {
        if (folder != juce::File())
            folder.deleteRecursively (false);
        ::umask (savedMask);
    }

    TrustedScratch (const TrustedScratch&) = delete;
    TrustedScratch& operator= (const TrustedScratch&) = delete;

    const juce::File& get() const noexcept { return folder; }

    /** A folder below the scratch, created with the given mode (umask not applied). */
    juce::File folderWithMode (const juce::String& path, int mode) const
    {
        const auto f = folder.getChildFile (path);
        f.createDirectory();
        ::chmod (f.getFullPathName().toRawUTF8(), (mode_t)mode);
        return f;
    }

    static constexpr const char* whyNot = "no folder on this machine where every parent is owned by root or this user and "
                                          "writable by no one else (the executable's folder and HOME were tried)";

private:
    mode_t savedMask;
    juce::File folder;
};

/** The uid of "nobody", for entries another user owns. */
constexpr uid_t otherUser = 65534;

/** Gives the entry (a link itself, not its target) to another user; only root can. */
inline bool giveToAnotherUser (const juce::File& entry)
{
    return ::lchown (entry.getFullPathName().toRawUTF8(), otherUser, otherUser) == 0;
}
} // namespace rvl::test
