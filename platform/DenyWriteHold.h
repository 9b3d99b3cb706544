#pragma once

#include <juce_core/juce_core.h>

namespace rvl::platform
{
/** Holds one existing file against replacement, as a handle that shares reading only
    does on other systems: an open-file-description read lock on the whole file. The
    program's atomic writer (replaceFileAtomically) refuses to replace a held file, whether
    the hold is in this process or another; the kernel drops the hold when its holder
    closes it or dies. Advisory: only our own writers look for it. [any thread; one
    thread per object] */
class DenyWriteHold
{
public:
    DenyWriteHold() = default;
    ~DenyWriteHold();

    DenyWriteHold (const DenyWriteHold&) = delete;
    DenyWriteHold& operator= (const DenyWriteHold&) = delete;

    /** Opens the regular file (no link followed) for reading and takes the hold without
        waiting; false, with the errno in lastError, when either fails. A held file is
        released first. */
    bool hold (const juce::File& file);

    void release() noexcept;

    bool isHeld() const noexcept { return fd >= 0; }
    int lastError() const noexcept { return error; }

private:
    int fd = -1;
    int error = 0;
};

/** Whether any hold, of this process or another, lies on the regular file at path; false
    for a missing file, a link or anything else. [any thread] */
bool isDenyWriteHeld (const juce::File& file);
} // namespace rvl::platform
