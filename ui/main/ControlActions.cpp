// Remote control room: the commands a shortcut or a control-socket line runs.

#include "ui/main/ControlActions.h"

namespace rvl
{
// Maps an exact command name to calls on ControlActions, behind a gate that drops every command
// while the window cannot act.
void dispatchControlAction (ControlActions& actions, const juce::String& command, const juce::String& target)
{
    if (! actions.acceptsControlActions())
        return;

    if (command == "mic.toggle")
        actions.toggleMicrophone();
    else if (command == "audio.toggle")
        actions.openAudioSettings();
    else if (command == "bgm.toggle")
    {
        // Pausing reports nothing; only a start that playMusic refuses puts a text on the status
        // line.
        if (actions.isMusicPlaying())
            actions.pauseMusic();
        else if (! actions.playMusic())
            actions.reportControlFailure (musicUnavailableText);
    }
    else if (command == "bgm.stop")
        actions.stopMusic();
    else if (command == "sounds.stop")
        actions.stopAllSounds();
    else if (command == "master.toggle")
        actions.toggleStreamMasterMute();
    else if (command == "pad.trigger")
    {
        // The only command that reads target, which is passed as the asset ID.
        if (! actions.triggerPad (target))
            actions.reportControlFailure (padUnavailableText);
    }
}
} // namespace rvl
