#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--plugin-load-selftest --report-dir FOLDER [--plugin MODULE]": the host's loading
    machinery on in-process fixture effects for fake module files: the load-time record and
    its block, the pre-open marker and worker, the staged preload and its reuse by the
    restore, a missing plug-in, a restore after an interrupted load and the main window's
    progress while a project loads. With "--plugin" two more checks hold the pre-open worker
    to a module that is not a plain one. Writes "plugin-load-results.json" ("passed",
    "failure", "checks"). Returns 2 for an unusable report folder (nothing written), 0 when
    every check passed, else 1. [message thread] */
int runPluginLoadSelfTest (const juce::StringArray& tokens);

/** "--plugin-load-profile --report-dir FOLDER --vendor-project FILE [--warm-modules]
    [--preload] [--render] [--editor]": loads a vocal-preset project with real VST3 modules
    into two engines one after the other and writes how long each phase took into
    "plugin-load-profile.json" (and, with "--render", "render.f32"). No checks and no
    verdict: 0 when both passes and the engines' destruction completed, 1 when an exception
    ended the run ("failure" in the file), 2 for an unusable report folder. [message thread] */
int runPluginLoadProfile (const juce::StringArray& tokens);
} // namespace rvl
