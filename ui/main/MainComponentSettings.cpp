// The main window itself: the settings file and its save policy.

#include "engine/AudioEngine.h"
#include "storage/SettingsFile.h"
#include "ui/look/ChildWindows.h"
#include "ui/look/ChooserFolders.h"
#include "ui/look/Translation.h"
#include "ui/look/UiPrefs.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainProjectState.h"

// Implementation notes: the settings file is read once, with the engine, before the
// controller exists; its device request is returned, not posted. Every other value goes
// straight into the engine's atomic words or into members of this component, so that the
// snapshot the save policy compares is always built from where the value lives.

namespace rvl
{
// An override that is not the default empty File wins over the file in the data folder. Loading,
// saving and the place of the update check's own file all follow from this choice.
juce::File MainComponent::getSettingsFile() const
{
    if (settingsFileOverride != juce::File())
        return settingsFileOverride;
    return locations.dataRoot.getChildFile (settingsFileName);
}

// Returns the device request for the caller to act on, and applies everything else itself. The
// result is empty when there is no engine, no file, or a file that cannot be loaded; in those
// cases applyLoadedSettings does not run and the present values stand.
std::optional<AudioConfigurationRequest> MainComponent::loadSettings()
{
    if (engine == nullptr)
        return std::nullopt;
    // This comes before the file is looked for, so the legacy chains are loaded even when there is
    // no settings file. A synthetic microphone skips only this step; its settings are still read.
    if (! engine->isSyntheticMicrophone())
        startupEffectsRestored = engine->getVstHost().loadLegacyDefaultChains();

    const auto file = getSettingsFile();
    // A missing file is not a problem: settingsProblem is left alone, so getSaveRefusal does not
    // hold back a later save on that account.
    if (! file.existsAsFile())
        return std::nullopt;

    std::unique_ptr<juce::XmlElement> root;
    if (auto r = loadSettingsXml (file, root); r.failed())
    {
        // Once this text is set, getSaveRefusal answers settingsProblem, so a file that could not
        // be read is not replaced by the values now in memory.
        settingsProblem = settingsKeptUnchangedPrefix + r.getErrorMessage();
        return std::nullopt;
    }

    const auto loaded = readSettingsValues (*root);
    applyLoadedSettings (loaded);
    return loaded.request;
}

// Needs a non-null engine, which loadSettings has checked. Optional values that the file lacks
// leave the present state alone, except the language, which then follows the system.
void MainComponent::applyLoadedSettings (const LoadedSettings& s)
{
    setDarkTheme (s.dark);
    engine->getHeadphoneProtection().setEnabled (s.monitorProtection);
    project->lastProject = s.lastProject;
    shared.recordingFolder = s.recordingFolder;
    for (int kind = 0; kind < numChooserKinds; ++kind)
        restoreChooserFolder ((ChooserKind)kind, s.chooserFolders[(size_t)kind]);
    restoreWindowPlaces (s.windowPlaces);
    shared.callCarriesMusic = s.callCarriesMusic;
    shared.callEndpoint = s.callEndpoint;
    applyUpdateBaseUrlSetting (s.updateBaseUrl);
    if (s.setupCollapsed.has_value())
    {
        setupCollapseChoice = *s.setupCollapsed;
        // Marks the value as a real choice. makeSnapshot writes setupCollapsed only when this is
        // set, so a file without the value does not gain one from a mere default.
        setupCollapseChosen = true;
    }
    shared.effectsCollapsed = s.effectsCollapsed;
    uiprefs::setMotionEnabled (s.motion);
    vietnameseUi().store (s.vietnamese.value_or (systemPrefersVietnamese()));

    auto& voice = engine->getVocalProcessor().controls;
    if (s.simpleWord.has_value())
        storeHostSettingsWord (voice, *s.simpleWord);
    if (s.detailWord.has_value())
        storeHostDetailsWord (voice, *s.detailWord);
    publishVoiceFx (voice.published, s.voiceFx); // an invalid block is refused and reported as the problem

    // Only true is acted on, here and for the direct music monitor below. A false value does not
    // unmute; it leaves the engine as it already is.
    if (s.micMutedByUser)
        engine->setUserMuted();
    if (s.musicMonitorDirect)
        engine->setMusicMonitorDirect();
    // Tested first so that an empty text does not wipe out a problem recorded earlier.
    if (s.problem.isNotEmpty())
        settingsProblem = s.problem;
}

void MainComponent::captureSettings (const AudioConfigurationStatus& s, double now)
{
    savePolicy.capture (s, now);
}

int MainComponent::saveSettings (double now, bool isClosing, const AudioConfigurationStatus* s)
{
    return savePolicy.save (now, isClosing, s);
}

juce::Result MainComponent::writeSettingsFile (const AudioConfigurationStatus& s, const SettingsSnapshot& snapshot)
{
    return writeSettingsXmlFile (getSettingsFile(), snapshot, s.requested);
}

// Gives the reason why settings may not be saved, or 0 when they may. The first match wins: a
// design preview with a settings problem answers designPreview.
int MainComponent::getSaveRefusal() const
{
    if (designPreview)
        return SettingsSavePolicy::designPreview;
    if (engine == nullptr || controller == nullptr)
        return SettingsSavePolicy::noEngine;
    if (settingsProblem.isNotEmpty())
        return SettingsSavePolicy::settingsProblem;
    return 0;
}

// Without a controller this is a default-made status, so callers can read its fields without a
// test of their own.
AudioConfigurationStatus MainComponent::fetchStatus()
{
    return controller != nullptr ? controller->getStatus() : AudioConfigurationStatus {};
}

// Collects the values to be saved from where they live now. Without an engine the snapshot stops
// after the window's own values, and the engine fields keep their defaults.
SettingsSnapshot MainComponent::makeSnapshot (const AudioConfigurationStatus& s)
{
    SettingsSnapshot snap;
    snap.requestSequence = s.sequence;
    snap.lastProject = project->lastProject;
    snap.dark = shared.dark;
    snap.recordingFolder = shared.recordingFolder;
    snap.callEndpoint = shared.callEndpoint;
    snap.updateBaseUrl = updateBaseUrl;
    snap.callCarriesMusic = shared.callCarriesMusic;
    if (setupCollapseChosen)
        snap.setupCollapsed = setupCollapseChoice;
    snap.effectsCollapsed = shared.effectsCollapsed;
    snap.motion = uiprefs::motionEnabled();
    snap.vietnamese = vietnameseUi().load();
    for (int kind = 0; kind < numChooserKinds; ++kind)
        snap.chooserFolders[(size_t)kind] = rememberedChooserFolder ((ChooserKind)kind);
    snap.windowPlaces = windowPlacesText();
    if (engine == nullptr)
        return snap;

    // Read back from the route of lane 0 instead of a remembered flag, so the saved value follows
    // what the engine is doing.
    snap.musicMonitorDirect = engine->getLaneRouteState (0).holdState == routeword::holdMusicHeld;
    snap.monitorProtection = engine->getHeadphoneProtection().isEnabled();
    snap.micMutedByUser = (engine->getStatus() & statusUserMuted) != 0;
    // While a vocal preset project is open the voice words are left out, so snap.voice stays unset
    // and that project's sound is not taken for the user's general settings.
    if (! shared.vocalPresetProject)
    {
        const auto& voice = engine->getVocalProcessor().controls;
        SettingsVoiceWords words;
        words.simpleWord = voice.vocalSettings.load();
        words.detailWord = voice.vocalDetailSettings.load();
        words.publicationVersion = voice.published.version.load();
        // Copies a run of neighbouring words: i = 0 reads the one at studioEqPosition, i = 1 the
        // next, up to the size of studioWords.
        for (size_t i = 0; i < words.studioWords.size(); ++i)
            words.studioWords[i] = voice.published.words[PublishedVoiceFx::studioEqPosition + i].load();
        snap.voice = words;
    }
    return snap;
}

void MainComponent::logMessage (const juce::String& message)
{
    juce::Logger::writeToLog (message);
}

void MainComponent::showSaveFailure (const juce::String& message)
{
    shared.statusLine.text = message;
    repaint();
}
} // namespace rvl
