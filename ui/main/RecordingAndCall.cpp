// Recording and call room: the recorder, the call feed and their buttons.

#include "ui/main/RecordingAndCall.h"

#include "engine/AudioEngine.h"
#include "platform/UserFolders.h"
#include "storage/UserDataLocations.h"
#include "ui/look/MixerFader.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/MainControls.h"
#include "ui/main/RecordingAndCallTexts.h"
#include "ui/settings/SessionPanel.h"

// Implementation notes: the Record and call buttons follow the recorder and the call feed
// every eighth tick; a caption and its style change only when the text changes, so the bar
// repaints four times a second at most while recording. The panel that starts the call feed
// and chooses its cable is the settings' own; this room only answers it.

namespace rvl
{
RecordingAndCall::RecordingAndCall (MainServices& s)
    : services (s)
{
}

RecordingAndCall::~RecordingAndCall() = default;

void RecordingAndCall::createRecorder()
{
    auto& c = services.controls;
    recorder = std::make_unique<StreamRecorder> (services.engine->getRecorderTap());
    callFeed = std::make_unique<CallFeed> (services.engine->getCallFeedTap());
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

void RecordingAndCall::tick()
{
    if (++recordingTick >= 8)
    {
        recordingTick = 0;
        updateRecordingState();
    }
}

juce::File RecordingAndCall::getRecordingFolder() const
{
    if (services.recordingFolder.isNotEmpty())
        return juce::File (services.recordingFolder);
    if (services.settingsFileOverride != juce::File())
        return services.settingsFileOverride.getSiblingFile ("Recordings");
    // Without a music folder the recordings go beside the projects, never to a guessed home.
    const auto& locations = services.locations;
    const auto music = platform::systemUserFolders().lookUp (platform::KnownFolder::music);
    const auto base = music.path.isNotEmpty()                        ? juce::File (music.path)
                      : locations.documentsDirectory != juce::File() ? locations.documentsDirectory
                                                                     : locations.dataRoot;
    return base.getChildFile ("Ravelinthorpe Recordings");
}

void RecordingAndCall::chooseRecordingFolder()
{
    if (recorder == nullptr || recorder->isRecording())
        return;
    folderChooser = std::make_unique<juce::FileChooser> ("Choose a recording folder", getRecordingFolder());
    juce::WeakReference<RecordingAndCall> self (this);
    folderChooser->launchAsync (juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectDirectories,
                                [self] (const juce::FileChooser& chooser)
                                {
                                    auto* room = self.get();
                                    if (room == nullptr || chooser.getResult() == juce::File())
                                        return;
                                    room->services.recordingFolder = chooser.getResult().getFullPathName();
                                });
}

juce::String RecordingAndCall::findCallAppInMusicApps() const
{
    auto* engine = services.engine;
    if (engine == nullptr || ! engine->hasApplicationSource())
        return {};
    // The lanes' applications are read again only after a selection moved, and never by
    // waiting for the engine mutex: a lane change holds it on the device worker, which may
    // wait for this thread meanwhile (a plug-in of the application's chain is loaded). While
    // a slot changes or the mutex is taken, the window's slots, which already name the
    // applications the lanes get, answer.
    const auto* capturedApps = services.actions.getCapturedApps();
    bool changing = false;
    for (int lane = 0; lane < 4; ++lane)
        changing = changing || (capturedApps != nullptr && capturedApps->isBusy (lane));
    if (! changing)
    {
        const auto selections = engine->getLaneSelectionCount();
        if (lanesReadAt == selections)
            return callAppOfLanes;
        std::array<MusicApplication, AudioEngine::numCaptureLanes> applications;
        if (engine->tryCopyLaneApplications (applications))
        {
            juce::StringArray paths;
            for (const auto& application : applications)
                paths.add (application.executablePath);
            callAppOfLanes = findCallApplicationName (paths);
            lanesReadAt = selections;
            return callAppOfLanes;
        }
    }
    juce::StringArray paths;
    for (int lane = 0; lane < 4 && capturedApps != nullptr; ++lane)
        paths.add (capturedApps->getSlots()[(size_t)lane].executablePath);
    return findCallApplicationName (paths);
}

void RecordingAndCall::toggleRecording()
{
    if (recorder == nullptr || services.closing)
        return;
    if (recorder->isRecording())
    {
        recorder->stop();
        recordingStarted = false;
        const auto s = recorder->getStatus();
        services.actions.setStatusMessage (s.message + " " + s.file.getFileName());
    }
    else
    {
        const auto result = recorder->start (getRecordingFolder(), services.audioRunning && ! services.projectPending);
        recordingStarted = result.wasOk();
        services.actions.setStatusMessage (result.wasOk() ? "Recording to " + recorder->getStatus().file.getFileName()
                                                          : result.getErrorMessage());
    }
    updateRecordingState();
}

void RecordingAndCall::updateRecordingState()
{
    if (recorder == nullptr || callFeed == nullptr)
        return;
    auto& c = services.controls;

    auto s = recorder->getStatus();
    if (s.state == RecorderStatus::recording && ! services.audioRunning && ! services.status.busy)
    {
        recorder->stop();
        recordingStarted = false;
        s = recorder->getStatus();
        services.actions.setStatusMessage ("Audio stopped, so the recording was saved: " + s.file.getFileName());
    }
    else if (recordingStarted && s.state != RecorderStatus::recording)
    {
        recordingStarted = false;
        services.actions.setStatusMessage (s.message + " " + s.file.getFileName());
    }

    const bool recording = s.state == RecorderStatus::recording;
    if (const auto caption = recordButtonCaption (recording, s.elapsedSeconds); caption != c.record.getButtonText())
    {
        setPrimaryToggle (c.record, recording, caption);
        c.record.repaint();
    }

    // Never while the worker opens a device: its preparation refuses to start when the engine
    // mutex is held elsewhere.
    if (! services.status.busy)
        services.engine->setCallFeedFullMix (services.callCarriesMusic && findCallAppInMusicApps().isEmpty());

    const auto call = callFeed->getStatus().state;
    if (const auto caption = callButtonCaption (call); caption != c.call.getButtonText())
    {
        setPrimaryToggle (c.call, call == CallFeedStatus::sending, caption);
        c.call.repaint();
    }
}

std::unique_ptr<SessionPanel> RecordingAndCall::createSessionPanel()
{
    if (recorder == nullptr || callFeed == nullptr)
        return nullptr;
    auto panel = std::make_unique<SessionPanel> (*recorder, *callFeed, services.lookAndFeel);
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
        services.callEndpoint = id;
        services.actions.saveSettingsNow();
    };
    panel->recordingFolder = [this]
    {
        return getRecordingFolder();
    };
    panel->sendsMusic = [this]
    {
        return services.callCarriesMusic;
    };
    panel->onSendMusicChanged = [this] (bool music)
    {
        services.callCarriesMusic = music;
        services.actions.saveSettingsNow();
        updateRecordingState();
    };
    panel->callAppName = [this]
    {
        return findCallAppInMusicApps();
    };
    panel->setSelectedEndpoint (services.callEndpoint);
    panel->refreshCables();
    return panel;
}
} // namespace rvl
