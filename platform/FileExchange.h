#pragma once

#include <juce_core/juce_core.h>

namespace rvl::platform
{
/** Moves `from` over `to` in one atomic step without asking for any flush: an existing
    `to` is swapped with `from` (renameat2 RENAME_EXCHANGE) and the old content, now at
    `from`, is removed; a missing `to` is a plain rename. Unlike a rename over an existing
    file, this does not make ext4 start writing the new file back at once (its guard for
    replacements that were never flushed), which costs a millisecond or more per write.
    Readers see the old or the new file, never neither. Links are moved, not followed.
    0 or errno; on failure `from` is left in place. [any thread] */
int replaceWithoutFlush (const juce::File& from, const juce::File& to);
} // namespace rvl::platform
