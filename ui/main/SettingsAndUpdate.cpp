// Settings and update room: the settings file, the target of the save policy.

#include "ui/main/SettingsAndUpdate.h"
#include "engine/AudioEngine.h"
#include "storage/SettingsFile.h"
#include "storage/UserDataLocations.h"
#include "ui/look/ChildWindows.h"
#include "ui/look/ChooserFolders.h"
#include "ui/look/Translation.h"
#include "ui/look/UiPrefs.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/SettingsFileCodec.h"

// Implementation notes: the settings file is read once, with the engine, before the
// controller exists; its device request is returned, not posted. Every other value goes
// straight into the engine's atomic words or into the window's shared state, so that the
// snapshot the save policy compares is always built from where the value lives.

namespace rvl
{
juce::File SettingsAndUpdate::getSettingsFile() const
{
    return services.getSettingsFile();
}

// Returns nullopt on three paths: no engine, no settings file, or a file that cannot be read.
// Otherwise every value except the device request has been applied by the time it returns, and the
// request is left to the caller.
std::optional<AudioConfigurationRequest> SettingsAndUpdate::loadSettings()
{
    if (services.engine == nullptr)
        return std::nullopt;
    // Runs before the file is looked for, so the chains load even without a settings file. With a
    // synthetic microphone the call is skipped and defaultChainsLoaded keeps its initial true.
    if (! services.engine->isSyntheticMicrophone())
        defaultChainsLoaded = services.engine->getVstHost().loadLegacyDefaultChains();

    const auto file = getSettingsFile();
    // A missing file is no problem: settingsProblem stays empty, so getSaveRefusal does not block
    // a later save from creating it.
    if (! file.existsAsFile())
        return std::nullopt;

    std::unique_ptr<juce::XmlElement> root;
    if (auto r = loadSettingsXml (file, root); r.failed())
    {
        // The text does more than inform: while settingsProblem is not empty, getSaveRefusal
        // refuses, so a file that could not be read is not overwritten with current values.
        settingsProblem = settingsKeptUnchangedPrefix + r.getErrorMessage();
        return std::nullopt;
    }

    const auto loaded = readSettingsValues (*root);
    applyLoadedSettings (loaded);
    return loaded.request;
}

// Uses services.engine without a null check; loadSettings has already returned when there is none.
// What is stored here is read back by makeSnapshot, so a new setting needs a line in both.
void SettingsAndUpdate::applyLoadedSettings (const LoadedSettings& s)
{
    services.actions.setDarkTheme (s.dark);
    services.engine->getHeadphoneProtection().setEnabled (s.monitorProtection);
    services.project.lastProject = s.lastProject;
    services.recordingFolder = s.recordingFolder;
    for (int kind = 0; kind < numChooserKinds; ++kind)
        restoreChooserFolder ((ChooserKind)kind, s.chooserFolders[(size_t)kind]);
    restoreWindowPlaces (s.windowPlaces);
    services.callCarriesMusic = s.callCarriesMusic;
    services.callEndpoint = s.callEndpoint;
    applyUpdateBaseUrlSetting (s.updateBaseUrl);
    // Choice and "was chosen" are separate: without a stored value both stay as they are, and
    // makeSnapshot leaves setupCollapsed unset until a choice exists.
    if (s.setupCollapsed.has_value())
    {
        services.setupCollapseChoice = *s.setupCollapsed;
        services.setupCollapseChosen = true;
    }
    services.effectsCollapsed = s.effectsCollapsed;
    uiprefs::setMotionEnabled (s.motion);
    // The system language counts only when the file holds no choice. The snapshot takes the
    // resulting flag, whichever way it was decided.
    vietnameseUi().store (s.vietnamese.value_or (systemPrefersVietnamese()));

    auto& voice = services.engine->getVocalProcessor().controls;
    // An absent word leaves the engine's current one in place instead of resetting it.
    if (s.simpleWord.has_value())
        storeHostSettingsWord (voice, *s.simpleWord);
    if (s.detailWord.has_value())
        storeHostDetailsWord (voice, *s.detailWord);
    publishVoiceFx (voice.published, s.voiceFx); // an invalid block is refused and reported as the problem

    // One-way: true mutes, while false does nothing and does not unmute an engine that is already
    // muted. The direct music monitor below works the same way.
    if (s.micMutedByUser)
        services.engine->setUserMuted();
    if (s.musicMonitorDirect)
        services.engine->setMusicMonitorDirect();
    // The values above are already in force at this point; a problem found while reading them only
    // stops later saves.
    if (s.problem.isNotEmpty())
        settingsProblem = s.problem;
}

void SettingsAndUpdate::captureSettings (const AudioConfigurationStatus& s, double now)
{
    services.savePolicy.capture (s, now);
}

int SettingsAndUpdate::saveSettings (double now, bool isClosing, const AudioConfigurationStatus* s)
{
    return services.savePolicy.save (now, isClosing, s);
}

juce::Result SettingsAndUpdate::writeSettingsFile (const AudioConfigurationStatus& s, const SettingsSnapshot& snapshot)
{
    return writeSettingsXmlFile (getSettingsFile(), snapshot, s.requested);
}

// The first matching reason wins, and 0 means saving may go ahead. A design preview without an
// engine therefore reports designPreview, not noEngine.
int SettingsAndUpdate::getSaveRefusal() const
{
    if (services.designPreview)
        return SettingsSavePolicy::designPreview;
    if (services.engine == nullptr || services.controller == nullptr)
        return SettingsSavePolicy::noEngine;
    if (settingsProblem.isNotEmpty())
        return SettingsSavePolicy::settingsProblem;
    return 0;
}

AudioConfigurationStatus SettingsAndUpdate::fetchStatus()
{
    // Without a controller the status is a default-constructed one, so callers need no null case.
    return services.controller != nullptr ? services.controller->getStatus() : AudioConfigurationStatus {};
}

SettingsSnapshot SettingsAndUpdate::makeSnapshot (const AudioConfigurationStatus& s)
{
    SettingsSnapshot snap;
    snap.requestSequence = s.sequence;
    snap.lastProject = services.project.lastProject;
    snap.dark = services.dark;
    snap.recordingFolder = services.recordingFolder;
    snap.callEndpoint = services.callEndpoint;
    snap.updateBaseUrl = updateBaseUrl;
    snap.callCarriesMusic = services.callCarriesMusic;
    if (services.setupCollapseChosen)
        snap.setupCollapsed = services.setupCollapseChoice;
    snap.effectsCollapsed = services.effectsCollapsed;
    snap.motion = uiprefs::motionEnabled();
    snap.vietnamese = vietnameseUi().load();
    for (int kind = 0; kind < numChooserKinds; ++kind)
        snap.chooserFolders[(size_t)kind] = rememberedChooserFolder ((ChooserKind)kind);
    snap.windowPlaces = windowPlacesText();
    // The fields below live in the engine; without one they keep the defaults of SettingsSnapshot.
    if (services.engine == nullptr)
        return snap;

    snap.musicMonitorDirect = services.engine->getLaneRouteState (0).holdState == routeword::holdMusicHeld;
    snap.monitorProtection = services.engine->getHeadphoneProtection().isEnabled();
    snap.micMutedByUser = (services.engine->getStatus() & statusUserMuted) != 0;
    // With a vocal preset project the voice words are not collected and snap.voice stays unset.
    if (! services.vocalPresetProject)
    {
        const auto& voice = services.engine->getVocalProcessor().controls;
        SettingsVoiceWords words;
        words.simpleWord = voice.vocalSettings.load();
        words.detailWord = voice.vocalDetailSettings.load();
        words.publicationVersion = voice.published.version.load();
        // The index is shifted to the start of the studio block: studioWords[0] comes from
        // published word studioEqPosition, studioWords[1] from the one after it.
        for (size_t i = 0; i < words.studioWords.size(); ++i)
            words.studioWords[i] = voice.published.words[PublishedVoiceFx::studioEqPosition + i].load();
        snap.voice = words;
    }
    return snap;
}

void SettingsAndUpdate::logMessage (const juce::String& message)
{
    juce::Logger::writeToLog (message);
}

void SettingsAndUpdate::showSaveFailure (const juce::String& message)
{
    services.statusLine.text = message;
    services.window.repaint();
}
} // namespace rvl
