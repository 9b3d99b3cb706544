#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--installer-storage-selftest OUTPUT": the production storage code held to the rules of
    an installed program over a fake machine layout in a new "installer-fixture-<uuid>"
    folder beside OUTPUT (left on disk): the install folder is never written, user data
    lives under one data root, an earlier installation's data comes in only through the
    legacy import (committed whole or rolled back, never over what is installed), and
    projects, media and plug-ins stay where the user keeps them. Writes OUTPUT new with
    "passed", "failures", "count" and "checks". Returns 2 for a missing or relative path,
    an existing output file or a fixture folder that cannot be made (nothing written), 1
    when a check failed or OUTPUT could not be written, else 0. The two write-denial checks
    need an unprivileged user: a privileged one is never denied. [message thread] */
int runInstallerStorageSelfTest (const juce::StringArray& tokens);
} // namespace rvl
