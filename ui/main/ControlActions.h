// Remote control room: the commands a shortcut or a control-socket line runs.

#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** What the command dispatch can do to the window: one call per action a keyboard shortcut
    or a control-socket line names. The main component implements it; tests fake it.
    [message thread] */
class ControlActions
{
public:
    virtual ~ControlActions() = default;

    /** False while the window closes, lacks an engine or a device controller, or waits to
        apply a project; the dispatch then drops every command. */
    virtual bool acceptsControlActions() const = 0;

    virtual void toggleMicrophone() = 0;
    virtual void openAudioSettings() = 0;
    virtual bool isMusicPlaying() const = 0;
    virtual bool playMusic() = 0;
    virtual void pauseMusic() = 0;
    virtual void stopMusic() = 0;
    virtual void stopAllSounds() = 0;
    virtual void toggleStreamMasterMute() = 0;
    virtual bool triggerPad (const juce::String& assetId) = 0;

    /** Shows a failed command's text on the status line. */
    virtual void reportControlFailure (const juce::String& text) = 0;
};

constexpr const char* musicUnavailableText = "Audio unavailable. Open Audio Settings to recover. Microphone stays muted.";
constexpr const char* padUnavailableText = "Sound unavailable or audio stopped.";

/** Runs one command (exact, case-sensitive names; anything else is ignored). */
void dispatchControlAction (ControlActions& actions, const juce::String& command, const juce::String& target);
} // namespace rvl
