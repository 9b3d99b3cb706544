#pragma once

#include "platform/NoFollowFiles.h"

#include <juce_core/juce_core.h>

namespace rvl
{
/** One new preset on its way from the import's "Pending" folder into the preset store.
    The file is held open from verification to publication and every move checks that the
    path still names that very file. [message thread] */
class PinnedMove
{
public:
    PinnedMove (const juce::File& from, const juce::File& to);

    juce::File from, to;
    platform::HeldFile handle;
    bool moved = false;

    /** Moves the held file to destination without replacing anything there. */
    juce::Result moveTo (const juce::File& destination);

    /** Moves from `from` to `to`; sets `moved` on success. */
    juce::Result publish();

    /** Moves the file back when it was published, else succeeds at once. */
    juce::Result restore();

    bool isOpen() const noexcept { return handle.isOpen(); }

private:
    juce::File current;
};
} // namespace rvl
