#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** Replaces target with the text's UTF-8 bytes through a temporary sibling, fsync and
    rename, so that a reader sees the old file or the new one, never a mix. With
    replaceExisting false an existing target is refused and kept, and so is a target that
    a platform::DenyWriteHold holds, in this or another process. On every failure the target
    is exactly as it was and no temporary file remains. [any thread] */
juce::Result writeFileAtomically (const juce::File& target, const juce::String& text, bool replaceExisting);
} // namespace rvl
