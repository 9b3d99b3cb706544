#pragma once

#include "dsp/VoiceFxParameters.h"
#include "media/MediaLibrary.h"
#include "storage/AppInsertOwner.h"
#include "storage/AudioConfigurationRequest.h"
#include "storage/SharedReturnSettings.h"
#include "storage/ShortcutTable.h"

#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

namespace rvl
{
/** One mixer level control as the engine keeps it in a GainWord. */
struct MixerLevel
{
    float gain = 0.0f; // linear 0..1
    bool mute = false;

    bool operator== (const MixerLevel&) const = default;
};

/** One of the four captured music-application slots; an empty path is an empty slot. */
struct MusicAppSelection
{
    juce::String path; // the application's executable
    juce::String name;
    float input = 1.0f;
    float stream = 1.0f;
    float headphones = 1.0f;
    bool mute = false;

    bool operator== (const MusicAppSelection&) const = default;
};

/** The in-memory project: voice, mixer levels, media, captured applications, Returns,
    insert owners, device choice and shortcuts. A value type. [message thread] */
struct ProjectDocument
{
    static constexpr int numLevels = 10;
    static constexpr int numMusicApps = 4;
    static constexpr int maxSharedReturns = 4;
    static constexpr int maxAppInsertOwners = 32;

    ProjectDocument();

    std::uint32_t exclusive = 0; // 1 only on the legacy part of a vocal-preset document
    juce::String id; // fresh random UUID, 32 lower-case hex digits
    juce::String name { "Untitled" };
    juce::String vocalChainXml;
    juce::String streamChainXml;
    std::uint64_t vocalSettings = 0;
    std::uint64_t vocalDetailSettings = 0;
    VoiceFxParameters voiceFx;
    float micGainDb = 0.0f; // -24..+12
    std::array<MixerLevel, numLevels> levels {};
    MediaLibrary media;
    std::array<MusicAppSelection, numMusicApps> musicApps {};
    std::vector<SharedReturnSettings> sharedReturns;
    AppInsertOwnerBank appInsertOwners;
    AudioConfigurationRequest device;
    ShortcutTable shortcuts;

    /** True when any of the 27 voice words differs from the built-in defaults. */
    bool hasCustomVoiceFx() const noexcept;

    bool operator== (const ProjectDocument&) const = default;
};

/** True when any music-application slot names an application. */
bool hasAppMusic (const ProjectDocument& document) noexcept;

/** True when any Return's mix is not exactly 1.0 (NaN counts as different). */
bool usesReturnMix (const ProjectDocument& document) noexcept;

/** The one validity test of a document; the first failure, in a fixed order. */
juce::Result validateProject (const ProjectDocument& document);

/** The same for a reader whose Returns section reader has just passed these Returns
    through validateSharedReturns: the result is identical, without parsing their chains a
    second time. */
juce::Result validateProject (const ProjectDocument& document, bool sharedReturnsAlreadyChecked);

/** Chain elements that validation parsed, kept by the address of their text in the
    document, so that a writer does not parse the same megabytes again. */
struct ParsedChains
{
    /** The element parsed from this very text, handed over once; nullptr when none. */
    std::unique_ptr<juce::XmlElement> take (const juce::String& text);

    std::vector<std::pair<const juce::String*, std::unique_ptr<juce::XmlElement>>> elements;
};

/** validateProject, keeping the parsed vocal, Stream and Return chains in parsed. */
juce::Result validateProject (const ProjectDocument& document, ParsedChains& parsed);

/** Paths, names and levels of the used slots; no application twice. */
juce::Result validateMusicApps (const std::array<MusicAppSelection, ProjectDocument::numMusicApps>& apps);

/** At most four Returns with sane names, levels, chains and sends. */
juce::Result validateSharedReturns (const std::vector<SharedReturnSettings>& returns);
} // namespace rvl
