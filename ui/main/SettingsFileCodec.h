// The main window itself: the settings file's reading and writing.

#pragma once

#include "dsp/VoiceFxParameters.h"
#include "storage/AudioConfigurationRequest.h"
#include "ui/main/SettingsSnapshot.h"

#include <juce_core/juce_core.h>

#include <array>
#include <memory>
#include <optional>

namespace rvl
{
/** The settings file's name in the data root. */
constexpr const char* settingsFileName = "Ravelinthorpe-settings.xml";

/** The three problems that freeze the settings file for the run. */
constexpr const char* invalidProjectPathProblem = "Saved project path is invalid; settings kept unchanged.";
constexpr const char* invalidMicMuteProblem = "Saved microphone mute is invalid; settings kept unchanged.";
constexpr const char* invalidVoiceWordsProblem = "Saved voice settings are invalid; settings kept unchanged.";
/** Prefix of a file that failed the gate, followed by the reason. */
constexpr const char* settingsKeptUnchangedPrefix = "Settings were kept unchanged: ";

/** Everything one settings element says, read by the file's rules; nothing is applied. */
struct LoadedSettings
{
    bool dark = true;
    bool monitorProtection = false;
    AudioConfigurationRequest request; // the 1 ms timer flag is never stored
    juce::String lastProject;
    juce::String recordingFolder; // only an absolute one
    bool callCarriesMusic = true;
    juce::String callEndpoint;
    juce::String updateBaseUrl; // empty: the built-in update site
    std::optional<bool> setupCollapsed;
    bool effectsCollapsed = false;
    bool motion = true;
    std::optional<bool> vietnamese; // absent: the system's preference decides
    std::optional<std::uint64_t> simpleWord, detailWord;
    VoiceFxParameters voiceFx; // the defaults with the studio words the file carries
    bool micMutedByUser = false;
    bool musicMonitorDirect = false;
    juce::String problem; // empty, or one of the problem texts above
    std::array<juce::String, 4> chooserFolders; // by ChooserKind: absolute paths, else empty
    juce::String windowPlaces; // as windowPlacesText writes them; unreadable lines are dropped later
};

/** The boolean rule: true when the first non-blank character is 1, t, T, y or Y. */
bool readSettingsBool (const juce::String& value);

/** The studio word rule: at most 16 characters, all hexadecimal digits (empty reads 0). */
std::optional<std::uint64_t> readStudioWord (const juce::String& value);

/** Reads an element that passed `loadSettingsXml`. A problem leaves every other value read. */
LoadedSettings readSettingsValues (const juce::XmlElement& root);

/** The element the writer emits, attributes in the file's order. Without voice words in the
    snapshot, the seven voice attributes of `existing` (may be null) are copied unchanged. */
std::unique_ptr<juce::XmlElement> makeSettingsElement (const SettingsSnapshot& snapshot,
                                                       const AudioConfigurationRequest& request,
                                                       const juce::XmlElement* existing);

/** Writes the whole file through `writeFileAtomically`, creating its folder. When the voice
    words must be copied and the existing file fails the gate, that failure is returned and
    nothing is written. [message thread] */
juce::Result writeSettingsXmlFile (const juce::File& file, const SettingsSnapshot& snapshot,
                                   const AudioConfigurationRequest& request);
} // namespace rvl
