#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--inline-voice-selftest --report-dir FOLDER --plugin EFFECT [--mode-only]
    [--return-plugin FILE] [--library-cache FILE]": the main window's voice workflow on
    production components and synthetic audio: the start-up state, a user vocal preset,
    Built-in and VST3 mode requests and their acknowledgement, the VST3 audition and its
    saves, a save refused while the preset file is held, the unsaved-change decision, live
    mode switches while an offline pump renders the engine with a plug-in whose state takes
    40 ms, a missing module, a project that carries both processing banks, Shared FX Returns
    in a second window and in project files, their PCM through the real callback, their
    removal and reuse, and (without "--mode-only") the send-layout suite in the report
    folder's child "send-layout". Writes "inline-voice-results.json". Returns 2 for an unusable report folder (nothing written)
    or results that could not be written, 0 when every check passed, else 1. [message thread] */
int runInlineVoiceSelfTest (const juce::StringArray& tokens);
} // namespace rvl
