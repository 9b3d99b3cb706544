#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <vector>

namespace rvl
{
/** One playlist entry or pad slot: stable asset id, display name and local file path. */
struct MediaItem
{
    MediaItem();

    juce::String id; // fresh random UUID as 32 lower-case hex digits
    juce::String name;
    juce::String path; // absolute local path, empty for no file

    bool operator== (const MediaItem&) const = default;
};

/** The music playlist and the three sound pads of a project. A value type. */
struct MediaLibrary
{
    static constexpr int maxTracks = 32;

    std::vector<MediaItem> playlist;
    std::array<MediaItem, 3> pads; // pads 0..2, shown to the user as 1..3
    int selected = 0;
    int loop = 0; // 0 off, 1 one track, 2 playlist
    bool fade = false;

    bool operator== (const MediaLibrary&) const = default;
};

/** Checks one item's limits and that its file, when set, is a local absolute path.
    [any thread] */
juce::Result validateMediaReference (const MediaItem& item);
} // namespace rvl
