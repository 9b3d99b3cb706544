#pragma once

#include "dsp/Biquad.h"

namespace rvl
{
/** Cookbook high shelf (bilinear transform); frequency limited to 1 Hz .. 0.45 fs. [any thread] */
BiquadCoefficients designHighShelf (double frequencyHz, double q, double gainDb, double sampleRate) noexcept;

/** Cookbook low shelf; frequency limited as the high shelf. [any thread] */
BiquadCoefficients designLowShelf (double frequencyHz, double q, double gainDb, double sampleRate) noexcept;

/** Cookbook peaking (bell) section. [any thread] */
BiquadCoefficients designPeakingBiquad (double frequencyHz, double q, double gainDb, double sampleRate) noexcept;

/** Kind 0 low shelf, kind 3 high shelf, any other kind peaking: the bands of the tone strips. [any thread] */
BiquadCoefficients designToneBiquad (int kind, double frequencyHz, double q, double gainDb, double sampleRate) noexcept;

/** Cookbook second-order high-pass with alpha = sin (w0) / alphaDivisor. [any thread] */
BiquadCoefficients designCookbookHighPass (double frequencyHz, double alphaDivisor, double sampleRate) noexcept;

/** Cookbook second-order low-pass with alpha = sin (w0) / alphaDivisor. [any thread] */
BiquadCoefficients designCookbookLowPass (double frequencyHz, double alphaDivisor, double sampleRate) noexcept;

/** The cookbook functions' frequency limit: above 0.45 fs gives 0.45 fs, else below 1 Hz gives 1 Hz. */
double limitCookbookFrequency (double frequencyHz, double sampleRate) noexcept;
} // namespace rvl
