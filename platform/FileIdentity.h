#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>

namespace rvl::platform
{
/** What says that a file's bytes are the ones seen before: the same inode on the same
    device with the same size, modification time and change time. Every write, truncation
    or replacement changes one of them, and the change time cannot be set back by a
    program (setting the modification time moves it to now). */
struct FileIdentity
{
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = -1, modifiedNs = 0, changedNs = 0;
    bool regular = false; // a plain file, not a folder, link, pipe, socket or device

    bool isValid() const noexcept { return size >= 0; }
    bool operator== (const FileIdentity& other) const noexcept;
    bool operator!= (const FileIdentity& other) const noexcept { return ! (*this == other); }
};

/** The identity of the entry at path itself (a link is not followed); invalid when the
    path cannot be examined. [any thread] */
FileIdentity fileIdentity (const juce::File& path) noexcept;
} // namespace rvl::platform
