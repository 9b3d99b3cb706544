#pragma once

#include "storage/UserDataLocations.h"

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>
#include <vector>

namespace rvl
{
enum class LegacyImportKind
{
    settings = 0,
    preset = 1,
    scanCache = 2,
    vstChain = 3
};

/** One file of an import. */
struct LegacyImportItem
{
    juce::File source;
    juce::String relativePath; // destination inside staging, data root and archive, "/" separated
    LegacyImportKind kind = LegacyImportKind::settings;
    std::int64_t maxBytes = 0;
    juce::String sha256; // 64 lower-case hex digits, empty until staged
};

/** What an import did, by relative destination path. */
struct LegacyImportReport
{
    juce::StringArray imported;
    juce::StringArray conflicts;
    juce::StringArray archivedOnly;
    juce::File archiveFolder; // empty unless the import went into existing data
};

/** Attribute words of inspectWithoutReparse. */
constexpr std::uint32_t invalidFileAttributes = 0xffffffffu;
constexpr std::uint32_t fileAttributeDirectory = 0x10u;
constexpr std::uint32_t fileAttributeNormal = 0x80u;

/** Imports a previous installation's data folder: everything is staged, hashed and
    validated first; a first-time import becomes the data root with one rename, otherwise
    only new presets are added and the rest is archived. report is filled on success only.
    [message thread] */
juce::Result importLegacyUserData (const juce::File& source, const UserDataLocations& locations, LegacyImportReport* report);

/** The text for the alert and the head of "Import-report.txt". */
juce::String describeImportSummary (const LegacyImportReport& report);

/** Checks the path and every parent without following links; attributes of the path
    itself, or invalidFileAttributes when it does not exist. */
juce::Result inspectWithoutReparse (const juce::File& path, std::uint32_t& attributes);

/** Appends an item when its source exists. */
juce::Result addLegacyItem (std::vector<LegacyImportItem>& items, const juce::File& source, const juce::String& relativePath,
                            LegacyImportKind kind, std::int64_t maxBytes);

/** SHA-256 of a file of 1 to limit bytes as 64 lower-case hex digits, else empty. */
juce::String sha256OfFile (const juce::File& file, std::int64_t limit);

/** Copies one item into the staging folder from a single open descriptor of its source,
    verifies the copy and validates it with its format's reader. */
juce::Result stageLegacyFile (LegacyImportItem& item, const juce::File& stagingFolder, std::int64_t& remainingBudget);

/** The reader of the item's format on the staged copy. */
juce::Result validateStagedItem (const LegacyImportItem& item, const juce::File& stagedCopy);

/** Publishes new presets into existing data and archives the staging folder. */
juce::Result importPresetsIntoStore (const std::vector<LegacyImportItem>& items, const juce::File& stagingFolder,
                                     const UserDataLocations& locations, LegacyImportReport& report);

/** Deletes the staging folder and everything inside it without following links. */
void removeStagingFolder (const juce::File& stagingFolder);
} // namespace rvl
