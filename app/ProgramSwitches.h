#pragma once

#include <juce_core/juce_core.h>

#include <optional>

namespace rvl
{
/** Whether the command line asks for the switch list: a token "--help" or "-h". */
bool asksForHelp (const juce::StringArray& tokens);

/** The switch list that "--help" prints: a usage line, then one line per switch. */
juce::String describeProgramSwitches();

/** The first token that begins with "--" and that no mode of the program knows, else
    nothing. The values that follow a known switch (a file, a folder, a name) are its own
    and never taken for a switch, whatever they begin with. A mode's own check of which
    of the known switches it accepts is left to that mode. */
std::optional<juce::String> findUnknownSwitch (const juce::StringArray& tokens);

/** Whether this start opens the mixer window: no suite, scanner, preview, import, probe or
    smoke switch. */
bool opensMixerWindow (const juce::StringArray& tokens);
} // namespace rvl
