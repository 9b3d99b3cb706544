#include "ui/main/MainComponent.h"

#include "engine/AudioEngine.h"
#include "platform/UserFolders.h"
#include "ui/look/MixerFader.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/MainControls.h"
#include "ui/main/StatusBarTexts.h"
#include "ui/settings/SessionPanel.h"

// Implementation notes: the Record and call buttons follow the recorder and the call feed
// every eighth tick; a caption and its style change only when the text changes, so the bar
// repaints four times a second at most while recording. The recording and call panel that
// starts the call feed and chooses its cable belongs to the settings work.

namespace rvl
{
namespace
{
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }
} // namespace

void MainComponent::createRecordingAndCall()
{
    auto& c = *controls;
    recorder = std::make_unique<StreamRecorder> (engine->getRecorderTap());
    callFeed = std::make_unique<CallFeed> (engine->getCallFeedTap());
    for (auto* b : { &c.record, &c.call })
    {
        setCompactText (*b);
        b->setVisible (true);
    }
    c.record.onClick = [this]
    {
        toggleRecording();
    };
}

juce::File MainComponent::getRecordingFolder() const
{
    if (recordingFolder.isNotEmpty())
        return juce::File (recordingFolder);
    if (settingsFileOverride != juce::File())
        return settingsFileOverride.getSiblingFile ("Recordings");
    // Without a music folder the recordings go beside the projects, never to a guessed home.
    const auto music = platform::systemUserFolders().lookUp (platform::KnownFolder::music);
    const auto base = music.path.isNotEmpty()                        ? juce::File (music.path)
                      : locations.documentsDirectory != juce::File() ? locations.documentsDirectory
                                                                     : locations.dataRoot;
    return base.getChildFile ("Ravelinthorpe Recordings");
}

void MainComponent::chooseRecordingFolder()
{
    if (recorder == nullptr || recorder->isRecording())
        return;
    folderChooser = std::make_unique<juce::FileChooser> ("Choose a recording folder", getRecordingFolder());
    juce::Component::SafePointer<MainComponent> self (this);
    folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                [self] (const juce::FileChooser& chooser)
                                {
                                    if (self == nullptr || chooser.getResult() == juce::File())
                                        return;
                                    self->recordingFolder = chooser.getResult().getFullPathName();
                                });
}

juce::String MainComponent::findCallAppInMusicApps() const
{
    // Reading a lane's application takes the engine mutex: not for nothing (lock-free check).
    if (engine == nullptr || ! engine->hasApplicationSource())
        return {};
    // A slot's lane change holds the engine mutex on the device worker, which may wait for
    // this thread meanwhile (a plug-in of the application's chain is loaded): the window's
    // slots, which already name the applications the lanes get, answer then.
    bool changing = false;
    for (int lane = 0; lane < 4; ++lane)
        changing = changing || (capturedApps != nullptr && capturedApps->isBusy (lane));
    juce::StringArray paths;
    for (int lane = 0; lane < 4; ++lane)
        paths.add (changing ? capturedApps->getSlots()[(size_t)lane].executablePath : engine->getLaneApplication (lane).executablePath);
    return findCallApplicationName (paths);
}

void MainComponent::toggleRecording()
{
    if (recorder == nullptr || closing)
        return;
    if (recorder->isRecording())
    {
        recorder->stop();
        recordingStarted = false;
        const auto s = recorder->getStatus();
        setStatusMessage (s.message + " " + s.file.getFileName());
    }
    else
    {
        const auto result = recorder->start (getRecordingFolder(), audioRunning && ! projectPending);
        recordingStarted = result.wasOk();
        setStatusMessage (result.wasOk() ? "Recording to " + recorder->getStatus().file.getFileName() : result.getErrorMessage());
    }
    updateRecordingState();
}

void MainComponent::updateRecordingState()
{
    if (recorder == nullptr || callFeed == nullptr)
        return;
    auto& c = *controls;

    auto s = recorder->getStatus();
    if (s.state == RecorderStatus::recording && ! audioRunning && ! status.busy)
    {
        recorder->stop();
        recordingStarted = false;
        s = recorder->getStatus();
        setStatusMessage ("Audio stopped, so the recording was saved: " + s.file.getFileName());
    }
    else if (recordingStarted && s.state != RecorderStatus::recording)
    {
        recordingStarted = false;
        setStatusMessage (s.message + " " + s.file.getFileName());
    }

    const bool recording = s.state == RecorderStatus::recording;
    if (const auto caption = recordButtonCaption (recording, s.elapsedSeconds); caption != c.record.getButtonText())
    {
        setPrimaryToggle (c.record, recording, caption);
        c.record.repaint();
    }

    // Never while the worker opens a device: its preparation refuses to start when the engine
    // mutex is held elsewhere.
    if (! status.busy)
        engine->setCallFeedFullMix (callCarriesMusic && findCallAppInMusicApps().isEmpty());

    const auto call = callFeed->getStatus().state;
    if (const auto caption = callButtonCaption (call); caption != c.call.getButtonText())
    {
        setPrimaryToggle (c.call, call == CallFeedStatus::sending, caption);
        c.call.repaint();
    }
}

std::unique_ptr<SessionPanel> MainComponent::createSessionPanel()
{
    if (recorder == nullptr || callFeed == nullptr)
        return nullptr;
    auto panel = std::make_unique<SessionPanel> (*recorder, *callFeed, lookAndFeel);
    panel->onToggleRecording = [this]
    {
        toggleRecording();
    };
    panel->onChooseFolder = [this]
    {
        chooseRecordingFolder();
    };
    panel->onCallEndpointChanged = [this] (juce::String id)
    {
        callEndpoint = id;
        saveSettings (nowMs(), false, nullptr);
    };
    panel->recordingFolder = [this]
    {
        return getRecordingFolder();
    };
    panel->sendsMusic = [this]
    {
        return callCarriesMusic;
    };
    panel->onSendMusicChanged = [this] (bool music)
    {
        callCarriesMusic = music;
        saveSettings (nowMs(), false, nullptr);
        updateRecordingState();
    };
    panel->callAppName = [this]
    {
        return findCallAppInMusicApps();
    };
    panel->setSelectedEndpoint (callEndpoint);
    panel->refreshCables();
    return panel;
}
} // namespace rvl
