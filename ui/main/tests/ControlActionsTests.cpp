#include "ui/main/ControlActions.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
/** Records every action; playing and pads succeed unless told otherwise. */
struct RecordingActions : ControlActions
{
    // The defaults describe a window that takes commands, with music stopped and both playing and
    // pads working; a test changes just the flags it is about.
    bool accepting = true, playing = false, playWorks = true, padWorks = true;
    juce::StringArray calls;

    bool acceptsControlActions() const override { return accepting; }
    void toggleMicrophone() override { calls.add ("mic"); }
    void openAudioSettings() override { calls.add ("settings"); }
    bool isMusicPlaying() const override { return playing; }
    bool playMusic() override
    {
        // Recorded before the result is returned, so a failed start still leaves "play" in the
        // list, ahead of the failure text.
        calls.add ("play");
        return playWorks;
    }
    void pauseMusic() override { calls.add ("pause"); }
    void stopMusic() override { calls.add ("stop"); }
    void stopAllSounds() override { calls.add ("stopSounds"); }
    void toggleStreamMasterMute() override { calls.add ("master"); }
    bool triggerPad (const juce::String& id) override
    {
        calls.add ("pad " + id);
        return padWorks;
    }
    void reportControlFailure (const juce::String& text) override { calls.add ("failure: " + text); }
};

TEST (ControlActions, eachCommandRunsItsActionAndOtherNamesAreIgnored)
{
    struct Case
    {
        const char* command;
        const char* target;
        juce::StringArray expected;
    };
    // Names must match exactly: another case or a trailing space yields no call and no failure
    // report. The target "ignored" shows that mic.toggle makes no use of its target.
    const Case cases[] = {
        { "mic.toggle", "ignored", { "mic" } },
        { "audio.toggle", "", { "settings" } },
        { "bgm.toggle", "", { "play" } },
        { "bgm.stop", "", { "stop" } },
        { "sounds.stop", "", { "stopSounds" } },
        { "master.toggle", "", { "master" } },
        { "pad.trigger", "abc", { "pad abc" } },
        { "MIC.TOGGLE", "", {} },
        { "mic.toggle ", "", {} },
        { "", "", {} },
    };
    for (const auto& c : cases)
    {
        RecordingActions actions;
        dispatchControlAction (actions, c.command, c.target);
        EXPECT_EQ (actions.calls, c.expected) << c.command;
    }
}

TEST (ControlActions, musicPausesWhilePlayingAndFailuresReachTheStatusLine)
{
    RecordingActions actions;
    actions.playing = true;
    dispatchControlAction (actions, "bgm.toggle", {});
    EXPECT_EQ (actions.calls, juce::StringArray ({ "pause" }));

    // Clears the recorded "pause" and sets playing back to false; otherwise the next bgm.toggle
    // would pause again and never reach playMusic.
    actions = {};
    actions.playWorks = false;
    actions.padWorks = false;
    dispatchControlAction (actions, "bgm.toggle", {});
    dispatchControlAction (actions, "pad.trigger", "gone");
    juce::StringArray expected;
    expected.add ("play");
    expected.add (juce::String ("failure: ") + musicUnavailableText);
    expected.add ("pad gone");
    expected.add (juce::String ("failure: ") + padUnavailableText);
    EXPECT_EQ (actions.calls, expected);
}

TEST (ControlActions, aWindowThatRefusesCommandsDropsAllOfThem)
{
    RecordingActions actions;
    actions.accepting = false;
    for (auto* command : { "mic.toggle", "audio.toggle", "bgm.toggle", "bgm.stop", "sounds.stop", "master.toggle", "pad.trigger" })
        dispatchControlAction (actions, command, "x");
    // Failure reports land in the same list, so an empty list also proves that a refused command
    // is dropped silently.
    EXPECT_TRUE (actions.calls.isEmpty());
}
} // namespace
} // namespace rvl
