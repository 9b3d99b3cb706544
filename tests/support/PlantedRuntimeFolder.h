#pragma once

#include "platform/CurrentProcess.h"
#include "platform/NoFollowFiles.h"

#include <juce_core/juce_core.h>

#include <sys/stat.h>
#include <unistd.h>

namespace rvl::test
{
/** A temporary folder that every user may write in, as /tmp is, made the process's TMPDIR
    with XDG_RUNTIME_DIR unset; the other user 65534 creates "ravelinthorpe-UID" in it first,
    as a hostile local user would. Both variables come back on destruction. */
class PlantedRuntimeFolder
{
public:
    PlantedRuntimeFolder()
        : temporary (juce::File ("/tmp").getChildFile ("rvl-planted-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
        , planted (temporary.getChildFile ("ravelinthorpe-" + juce::String ((juce::int64)::geteuid())))
        , previousTemporary (juce::SystemStats::getEnvironmentVariable ("TMPDIR", {}))
        , previousRuntime (juce::SystemStats::getEnvironmentVariable ("XDG_RUNTIME_DIR", {}))
    {
        ::mkdir (temporary.getFullPathName().toRawUTF8(), 0700);
        ::chmod (temporary.getFullPathName().toRawUTF8(), 01777);
        juce::ChildProcess attacker;
        if (attacker.start (juce::StringArray { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "mkdir", "-m", "0700", planted.getFullPathName() }))
            attacker.waitForProcessToFinish (20000);
        platform::setEnvironmentVariable ("TMPDIR", temporary.getFullPathName().toRawUTF8());
        platform::setEnvironmentVariable ("XDG_RUNTIME_DIR", nullptr);
    }

    ~PlantedRuntimeFolder()
    {
        platform::setEnvironmentVariable ("TMPDIR", previousTemporary.isEmpty() ? nullptr : previousTemporary.toRawUTF8());
        platform::setEnvironmentVariable ("XDG_RUNTIME_DIR", previousRuntime.isEmpty() ? nullptr : previousRuntime.toRawUTF8());
        platform::removeTreeNoFollow (temporary);
    }

    PlantedRuntimeFolder (const PlantedRuntimeFolder&) = delete;
    PlantedRuntimeFolder& operator= (const PlantedRuntimeFolder&) = delete;

    /** True when the other user's folder is really there. */
    bool isPlanted() const
    {
        struct stat info
        {
        };
        return ::lstat (planted.getFullPathName().toRawUTF8(), &info) == 0 && S_ISDIR (info.st_mode) && info.st_uid == 65534;
    }

    /** The text every refusal must carry. */
    juce::String refusal() const { return planted.getFullPathName() + " is not a private folder of this user; "; }

    const juce::File temporary, planted;

private:
    const juce::String previousTemporary, previousRuntime;
};
} // namespace rvl::test
