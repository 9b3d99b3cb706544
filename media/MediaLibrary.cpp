/*
 * Gives each new media item a random id and checks an item's text lengths and path; an empty path
 * passes, since a slot may have no file.
 */
#include "media/MediaLibrary.h"

#include "platform/LocalPathText.h"

namespace rvl
{
MediaItem::MediaItem()
    : id (juce::Uuid().toString())
{
}

juce::Result validateMediaReference (const MediaItem& item)
{
    if (item.id.isEmpty() || item.id.length() > 80 || item.name.length() > 128 || item.path.length() > 2048)
        return juce::Result::fail ("Invalid media reference");

    if (item.path.isEmpty() || isLocalAbsolutePathText (item.path, false))
        return juce::Result::ok();

    return juce::Result::fail ("Choose a local audio file, not a network path");
}
} // namespace rvl
