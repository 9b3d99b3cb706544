#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--exclusive-voice-selftest --report-dir FOLDER --plugin EFFECT": the Built-in and VST3
    voice modes of a real engine on the offline fixture device, with the VST3 test effect in
    a state-fixture host, the Voice chain and the Stream chain: activation while stopped and
    its refusals as one transaction, the headphone and Stream audio of each mode, chain order,
    bypass and wet tails, the latency categories at three rates, microphone safety through
    faults, and activation refused while another thread owns the engine or a callback is
    inside it. Writes "exclusive-voice-results.json". Returns 2 for a report folder that is
    missing or holds anything but nothing, a "--plugin" path that does not exist (nothing
    written) or results that could not be written, 0 when every check passed, else 1.
    [message thread] */
int runExclusiveVoiceSelfTest (const juce::StringArray& tokens);
} // namespace rvl
