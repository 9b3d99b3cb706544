#pragma once

#include "storage/UnifiedVocalPreset.h"
#include "storage/VocalPresetStoreLock.h"

#include <juce_core/juce_core.h>

#include <functional>
#include <memory>
#include <vector>

namespace rvl
{
/** One line of a preset listing, also one "Preset" element of the index. */
struct VocalPresetListEntry
{
    juce::String id;
    juce::String name;
    int origin = UnifiedVocalPreset::originUser;
    std::uint64_t revision = 0;
    bool isVst3 = false;

    VocalPresetListEntry() = default;
    explicit VocalPresetListEntry (const UnifiedVocalPreset& preset);
};

/** The user's vocal presets of one data root, one ".rvlvp" file per preset named by its
    UUID in "VocalPresets/User", beside the five factory presets held in memory. Writers
    take the store lock once without waiting and check revisions; readers take no lock,
    since files are only ever replaced whole. Construction touches no disk.
    [message thread; one thread per object] */
class VocalPresetStore
{
public:
    static constexpr int maxUserPresets = 512;

    explicit VocalPresetStore (const juce::File& dataRoot);

    /** Keeps its lock file in the given folder instead of the system's runtime folder. */
    VocalPresetStore (const juce::File& dataRoot, const juce::File& lockFolder);

    /** Applied by the session to a preset just before it becomes the working preset; the
        store itself never calls it. */
    std::function<void (UnifiedVocalPreset&)> selectionHook;

    const UnifiedVocalPreset* findFactoryPreset (const juce::String& uuid) const;

    juce::Result userPresetFile (const juce::String& uuid, juce::File& file) const;
    juce::Result loadUserPreset (const juce::String& uuid, UnifiedVocalPreset& preset) const;
    juce::Result createPreset (const UnifiedVocalPreset& draft, UnifiedVocalPreset& stored);
    juce::Result savePreset (const UnifiedVocalPreset& edited, UnifiedVocalPreset& stored);
    juce::Result deletePreset (const juce::String& uuid, std::uint64_t expectedRevision);

    /** Factory presets first, then every user preset that loads; files that do not load
        are listed in problems as "NAME.rvlvp: message". */
    juce::Result scanUserPresets (std::vector<VocalPresetListEntry>& entries, juce::StringArray& problems, bool writeIndex);

    const juce::File& getUserFolder() const noexcept { return userFolder; }
    const std::vector<UnifiedVocalPreset>& getFactoryPresets() const noexcept { return factoryPresets; }

private:
    juce::File userFolder;
    std::vector<UnifiedVocalPreset> factoryPresets;
    juce::File lockFolder; // empty: the system's runtime folder

    bool isFactoryId (const juce::String& uuid) const { return findFactoryPreset (uuid) != nullptr; }
    std::unique_ptr<VocalPresetStoreLock> takeLock() const;
    juce::Array<juce::File> listPresetFiles (int stopAfter) const;
};

/** Stores a copy of source under a new UUID and name as a new user preset. */
juce::Result duplicateVocalPreset (VocalPresetStore& store, const UnifiedVocalPreset& source, const juce::String& newName, UnifiedVocalPreset& stored);

/** Renames a stored user preset through savePreset, which checks the revision again. */
juce::Result renameVocalPreset (VocalPresetStore& store, const juce::String& uuid, std::uint64_t expectedRevision, const juce::String& newName, UnifiedVocalPreset& stored);

/** Serialises the preset, creates the target's folder chain and writes atomically. */
juce::Result writeVocalPresetFile (const juce::File& target, const UnifiedVocalPreset& preset, bool replaceExisting);
} // namespace rvl
