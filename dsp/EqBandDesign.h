#pragma once

#include "dsp/Biquad.h"
#include "dsp/VoiceFxRecords.h"

namespace rvl
{
/** Matched second-order design of one custom EQ band: poles matched to the analogue
    prototype's, zeros fitted to its magnitude at DC, at the band frequency and at Nyquist;
    cuts are the exact reciprocal of the mirrored boost. Frequency is limited to
    10 Hz .. 0.45 fs and Q to 0.1 .. 10. Pure. [any thread] */
BiquadCoefficients designEqBandBiquad (fx2::EqBand band, double sampleRate) noexcept;
} // namespace rvl
