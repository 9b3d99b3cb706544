// The main window itself: what the settings file holds.

#pragma once

#include <juce_core/juce_core.h>

#include <array>
#include <cstdint>
#include <optional>

namespace rvl
{
/** The built-in voice words the settings file carries for a legacy project (or none). */
struct SettingsVoiceWords
{
    std::uint64_t simpleWord = 0;
    std::uint64_t detailWord = 0;
    std::uint64_t publicationVersion = 0; // the engine's voice publication counter
    std::array<std::uint64_t, 5> studioWords {}; // studio EQ bands 0-3, studio compressor

    bool operator== (const SettingsVoiceWords&) const = default;
};

/** What the save policy compares and the writer writes. The device fields are not part of
    it: the writer takes them from the configuration status at write time. */
struct SettingsSnapshot
{
    std::int64_t requestSequence = 0;
    juce::String lastProject;
    bool dark = true;
    bool musicMonitorDirect = false;
    bool monitorProtection = false;
    bool micMutedByUser = false;
    juce::String recordingFolder;
    juce::String callEndpoint;
    juce::String updateBaseUrl; // kept as the file had it; empty is not written
    bool callCarriesMusic = true;
    std::optional<bool> setupCollapsed; // only when the user has chosen
    bool effectsCollapsed = false;
    bool motion = true;
    bool vietnamese = false;
    std::optional<SettingsVoiceWords> voice; // absent while a vocal-preset project is open
    std::array<juce::String, 4> chooserFolders; // the file choosers' last folders, by ChooserKind; empty: none
    juce::String windowPlaces; // where the windows were left (windowPlacesText); empty: none

    /** Equal in everything but the continuous controls (protection, voice words and the
        windows' places, which change with every step of a drag). */
    bool sameButContinuous (const SettingsSnapshot& other) const;
    bool operator== (const SettingsSnapshot& other) const;
};
} // namespace rvl
