#include "storage/LegacyPinnedMove.h"

#include "storage/LegacyDataImport.h"

#include <cerrno>

namespace rvl
{
PinnedMove::PinnedMove (const juce::File& fromFile, const juce::File& toFile)
    : from (fromFile)
    , to (toFile)
    , current (fromFile)
{
    handle.open (from);
}

juce::Result PinnedMove::moveTo (const juce::File& destination)
{
    std::uint32_t attributes = 0;
    if (auto r = inspectWithoutReparse (destination, attributes); r.failed())
        return r;
    if (attributes != invalidFileAttributes)
        return juce::Result::fail ("Path already exists: " + destination.getFullPathName());

    const auto failure = [&destination] (int code)
    {
        return juce::Result::fail ("Cannot publish or restore " + destination.getFullPathName() + " (errno "
                                   + juce::String (code) + ").");
    };

    // The path must still name the file we verified; a swapped file is never moved.
    if (! handle.isStillAt (current))
        return failure (ESTALE);

    if (const int code = platform::renameNoReplace (current, destination); code != 0)
        return failure (code);

    current = destination;
    return juce::Result::ok();
}

juce::Result PinnedMove::publish()
{
    auto result = moveTo (to);
    moved = result.wasOk();
    return result;
}

juce::Result PinnedMove::restore()
{
    if (! moved)
        return juce::Result::ok();

    auto result = moveTo (from);
    if (result.wasOk())
        moved = false;
    return result;
}
} // namespace rvl
