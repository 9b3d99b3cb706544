#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--voice-fx-selftest OUTPUT": the voice Color pad and the Expander measured on offline
    PCM through the real `VocalProcessor` (tone gains of the pad, sample-exact neutral and
    bypass, clamping, smooth transitions, the Expander's range, readout, hold, bypass, mute
    and timing, the first impulse sample). OUTPUT is the absolute path of the result file,
    which must not exist yet; a work folder "voice-fx-" + 32 hex digits is made beside it.
    Returns 2 for a missing, relative or existing OUTPUT, a work folder that cannot be made
    (nothing written) or a result file that could not be written, 0 when every check
    passed, else 1. [message thread] */
int runVoiceFxSelfTest (const juce::StringArray& tokens);
} // namespace rvl
