#pragma once

#include <juce_dsp/juce_dsp.h>

#include <array>
#include <complex>
#include <memory>

namespace rvl
{
class VocalProcessor;

/** What a page's spectrum display keeps between ticks: the newest 2048 tap samples, the
    periodic Hann window, the transform and 128 smoothed display levels. [message thread] */
struct SpectrumState
{
    static constexpr int size = 2048;
    static constexpr int numLevels = 128;
    static constexpr float floorDb = -84.0f;

    SpectrumState();

    std::array<float, size> history {};
    std::array<float, size> window {};
    std::array<std::complex<float>, size> work {};
    std::array<std::complex<float>, size> spectrum {};
    std::unique_ptr<juce::dsp::FFT> fft;
    std::array<float, numLevels> levelsDb {};
    int writePosition = 0;
    int pending = 0;
};

/** Clears the history, drops every level to the floor and forgets the position. */
void resetSpectrumState (SpectrumState&);

/** 128 log-spaced levels (20 Hz .. min(0.45 rate, 20 kHz)) of the whole history, tilted
    +3 dB per octave about 1 kHz. Allocation-free. */
void analyseSpectrum (SpectrumState&, double sampleRate, std::array<float, SpectrumState::numLevels>& targetsDb);

/** Moves the newest unread tap frames (at most 2048) into the history, analyses them
    unless they were silent and eases the display toward the result; true when a level
    moved by more than 0.05 dB. The only consumer of the processor's tap ring. */
bool pullSpectrumFromRing (SpectrumState&, VocalProcessor& tap, bool afterEffect, double sampleRate);

/** The frequency a display level stands for. */
double spectrumLevelFrequency (int index, double sampleRate);
} // namespace rvl
