// Recording and call room: the recorder, the call feed and their buttons.

#pragma once

#include "io/CallFeed.h"
#include "io/StreamRecorder.h"
#include "ui/main/MainServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace rvl
{
class SessionPanel;

/** The Record and Call buttons of the status bar, the Stream recorder and the call feed,
    and the recording-and-call panel's answers. Made with the window; the recorder and the
    feed exist only in a window with an engine. [message thread] */
class RecordingAndCall
{
public:
    explicit RecordingAndCall (MainServices& services);
    ~RecordingAndCall();

    /** Makes the recorder and the call feed and shows their buttons. */
    void createRecorder();
    /** Every eighth tick: follows the recorder and the call feed. */
    void tick();

    /** The Record button: stops a running recording or starts one in getRecordingFolder(). */
    void toggleRecording();
    /** Follows the recorder and the call feed on the Record and call buttons. */
    void updateRecordingState();
    /** The chosen folder, else "Recordings" beside an explicit settings file, else the
        music folder's "Ravelinthorpe Recordings". */
    juce::File getRecordingFolder() const;
    /** Asks for a recording folder while nothing records. */
    void chooseRecordingFolder();
    /** The first captured application that is a call application, else empty. */
    juce::String findCallAppInMusicApps() const;
    /** The recording and call panel over this recorder and feed; none without them. */
    std::unique_ptr<SessionPanel> createSessionPanel();

    StreamRecorder* getRecorder() const noexcept { return recorder.get(); }
    CallFeed* getCallFeed() const noexcept { return callFeed.get(); }
    /** Whether audio counts as running for the recorder (the control socket's "running");
        the tick sets it from the configuration status, a suite without a device sets it. */
    bool isAudioRunningForRecording() const noexcept { return services.audioRunning; }
    void setAudioRunningForRecording (bool running) noexcept { services.audioRunning = running; }
    void setRecordingFolder (const juce::File& folder) { services.recordingFolder = folder.getFullPathName(); }
    const juce::String& getCallEndpoint() const noexcept { return services.callEndpoint; }
    void setCallEndpoint (const juce::String& id) { services.callEndpoint = id; }
    /** The user's Call mix choice: Voice + music (true) or Voice only. */
    bool getCallCarriesMusic() const noexcept { return services.callCarriesMusic; }
    void setCallCarriesMusic (bool music) noexcept { services.callCarriesMusic = music; }

private:
    MainServices& services;
    std::unique_ptr<StreamRecorder> recorder;
    std::unique_ptr<CallFeed> callFeed;
    std::unique_ptr<juce::FileChooser> folderChooser;
    bool recordingStarted = false;
    int recordingTick = 0;
    // The call application among the lanes' applications as last read, and the lanes'
    // selection count it belongs to.
    mutable juce::String callAppOfLanes;
    mutable std::optional<std::uint64_t> lanesReadAt;

    JUCE_DECLARE_WEAK_REFERENCEABLE (RecordingAndCall)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RecordingAndCall)
};
} // namespace rvl
