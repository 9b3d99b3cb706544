#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--dynamic-layout-selftest": every fader of a real main window's one-row mixer measured
    over 24 layouts (its track under its header, its readout above the Mute row, its meters,
    its growth with the window), then, unless "--layout-baseline" is given, offline PCM that
    switching the meters between L/R and Mono must leave bit for bit alone. The exit code:
    0, 6 for a failed check or an unwritten result file, 2 for an unusable report folder
    (also one holding an earlier run of this suite). */
int runDynamicLayoutSelfTest (const juce::StringArray& tokens);
} // namespace rvl
