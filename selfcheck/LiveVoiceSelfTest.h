#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--live-voice-selftest --report-dir FOLDER --plugin EFFECT": live vocal preset switches
    between Built-in and VST3 presets while a pump thread renders the engine's callback on an
    offline fixture device without a gap: seven measured handoffs, slow, failed, refused,
    cancelled and superseded preparations, a held voice lease, open plug-in editors, a sound
    pad and wet tails across a switch, whole and per-row bypass, mute, a plug-in fault, device
    preparations and stops during a switch, three sample rates, and the main window's preset
    controller with an editing session. Writes "live-voice-results.json" and one text line per
    check to "live-voice-progress.txt" (started afresh). Returns 2 for a report folder that is
    missing or not empty, a plug-in path that does not exist (nothing written) or results that
    could not be written, 0 when every check passed, else 1. [message thread] */
int runLiveVoiceSelfTest (const juce::StringArray& tokens);
} // namespace rvl
