#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--effects-ui-selftest": the main window's one embedded rack bound in turn to the Vocal
    VST3 chain, two applications' Insert FX chains and the four Shared FX Returns, with the
    test effect's real instances and editors: the rack's actions per owner, owner switching,
    placeholders and faults, an application leaving and coming back under a new process, the
    owners project, owner screenshots, and stale rack actions refused after rebinds made on
    a worker thread. The exit code: 0, 1 for a failed check, 2 for an unusable report folder
    or an unwritten result file. */
int runEffectsUiSelfTest (const juce::StringArray& tokens);
} // namespace rvl
