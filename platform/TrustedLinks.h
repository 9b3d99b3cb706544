#pragma once

#include <juce_core/juce_core.h>

namespace rvl::platform
{
/** Where a path leads once its symbolic links are followed. */
struct LinkResolution
{
    juce::File real; // the path with every link replaced by its target; the path itself when it holds none
    juce::String refusedLink; // the first link that may not be followed; empty when none was refused
    bool exists = false; // the real path names an existing entry
    bool followedLink = false; // at least one link lay on the path

    bool isRefused() const noexcept { return refusedLink.isNotEmpty(); }
};

/** The one rule for symbolic links in places users install plug-ins and keep data: a link is
    followed only when the link itself, its target and every folder passed on the way
    belong to this user or to root and none of them can be written by another user (a
    group or others write bit; a shared sticky folder such as /tmp is writable by others).
    A path without any link resolves to itself, unchecked. A missing tail is left as it
    is (exists false); a link that cannot be read, a loop or more than 40 links refuse
    the path. Only absolute paths resolve. [any thread] */
LinkResolution resolveTrustedLinks (const juce::File& path);

/** True when the entry at path is itself a symbolic link (not followed). [any thread] */
bool isSymbolicLink (const juce::File& path) noexcept;
} // namespace rvl::platform
