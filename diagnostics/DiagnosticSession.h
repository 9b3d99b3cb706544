#pragma once

#include <juce_core/juce_core.h>

#include <string>

namespace rvl
{
class AudioEngine;

/** ".test." followed by the name when it has 1 to 48 characters, each an ASCII letter, a
    digit, "-" or "_"; the engine names its session resources with it. Anything else throws
    std::invalid_argument ("Invalid diagnostic session"). [any thread] */
std::string makeDiagnosticSessionName (const juce::String& name);

/** Clears the safety-hold bit of the engine's status word by compare-and-swap, never while
    the stopped bit is set. [any thread] */
void releaseSafetyHold (AudioEngine& engine) noexcept;

/** Reports "Injected diagnostic fault" to the engine exactly as a failing device would. */
void injectDiagnosticFault (AudioEngine& engine);
} // namespace rvl
