#pragma once

#include "io/CallFeed.h"
#include "io/StreamRecorder.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace rvl
{
class VelquistLookAndFeel;

/** The call line under the Call controls, chosen by the interface language. */
juce::String sessionCallLine (bool anyCable, const CallFeedStatus& call, bool sendsMusic, const juce::String& callApp);

/** The recording line beside the elapsed time: free space, or the lost-audio warning. */
juce::String sessionRecordingLine (const RecorderStatus& recorder);

/** Drives the two outputs of the Stream mix that leave the program: the WAV recorder and the
    call feed into a virtual cable. It polls both ten times a second and never blocks on
    them. [message thread] */
class SessionPanel : public juce::Component,
                     private juce::Timer
{
public:
    static constexpr int minimumHeight = 432;
    static constexpr int maximumWidth = 492;

    SessionPanel (StreamRecorder& recorder, CallFeed& callFeed, VelquistLookAndFeel& lookAndFeel);
    ~SessionPanel() override;

    std::function<void()> onClose, onToggleRecording, onChooseFolder;
    std::function<void (juce::String)> onCallEndpointChanged;
    std::function<void (bool)> onSendMusicChanged;
    std::function<bool()> sendsMusic = []
    {
        return false;
    };
    std::function<juce::String()> callAppName = []
    {
        return juce::String();
    };
    std::function<juce::File()> recordingFolder;
    std::function<std::vector<CallFeed::Endpoint>()> listCables = []
    {
        return CallFeed::findVirtualCables();
    };
    /** Shows a folder in the file browser; File::revealToUser unless a test replaces it. */
    std::function<void (const juce::File&)> revealFolder = [] (const juce::File& f)
    {
        f.revealToUser();
    };

    void refresh();
    void refreshCables();
    /** The Settings dialog hides the Close and language buttons that serve the panel in the main window. */
    void hideWindowButtons();

    void setSelectedEndpoint (const juce::String& id) { selectedId = id; }
    const juce::String& getSelectedEndpoint() const noexcept { return selectedId; }
    const juce::String& getElapsedText() const noexcept { return elapsed; }
    const juce::String& getRecordingLine() const noexcept { return recordingLine; }
    const juce::String& getFileLine() const noexcept { return fileLine; }
    const juce::String& getCallLine() const noexcept { return callLine; }
    bool isCallRunning() const;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextButton record, folder, openFolder, voiceMusic, voiceOnly;
    juce::ComboBox cables;
    juce::TextButton refreshButton, call;
    juce::Slider callLevel;
    juce::TextButton language, close;

private:
    void timerCallback() override;
    void setCallGain (double decibels);

    StreamRecorder& recorder;
    CallFeed& callFeed;
    std::vector<CallFeed::Endpoint> cableList;
    juce::String selectedId, elapsed { "00:00:00" }, recordingLine, fileLine, folderLine, callLine;
    bool recording = false;
    float callBar = 0.0f;
};
} // namespace rvl
