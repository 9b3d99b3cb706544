/*
 * Text tests for paths, where the stricter one screens for network prefixes and line breaks and
 * then defers to the plain one.
 */
#include "platform/LocalPathText.h"

namespace rvl
{
bool isAbsoluteLocalPath (const juce::String& path) noexcept
{
    return path.startsWithChar ('/') && ! path.startsWith ("//");
}

bool isLocalAbsolutePathText (const juce::String& path, bool refuseCarriageReturn) noexcept
{
    if (path.startsWith ("\\\\") || path.startsWith ("//") || path.containsChar ('\n'))
        return false;

    if (refuseCarriageReturn && path.containsChar ('\r'))
        return false;

    // An empty path fails here, having no leading slash.
    return isAbsoluteLocalPath (path);
}
} // namespace rvl
