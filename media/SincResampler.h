#pragma once

#include <vector>

namespace rvl
{
/** Windowed-sinc (Blackman) interpolator between two rates, with 513 phase rows of
    `taps` coefficients each, linearly interpolated between rows. Built away from the
    audio thread; interpolate reads only. */
class SincResampler
{
public:
    static constexpr int minQuality = 32;
    static constexpr int maxQuality = 96;
    static constexpr int maxTaps = 2304;
    static constexpr int phases = 512; // rows 0..512, row 512 is the position 1

    /** Builds the table for the rate pair; equal rates give an identity. Throws
        std::invalid_argument ("Invalid file resampler rate") for a rate that is not finite
        or outside 8,000..192,000 Hz; an allocation failure passes. [not the audio thread] */
    void prepare (double sourceRate, double targetRate, int quality);

    /** One stereo frame from `taps` consecutive samples of each channel; the fraction is
        the position between the frame at index taps / 2 - 1 and the next. [any thread] */
    void interpolate (const float* left, const float* right, double fraction, float& outLeft, float& outRight) const noexcept;

    bool isIdentity() const noexcept { return identity; }
    int getTaps() const noexcept { return taps; }
    /** Frames before the interpolated position that the taps begin at: 0 for an identity. */
    int getLeadFrames() const noexcept { return identity ? 0 : taps / 2 - 1; }
    float getCutoff() const noexcept { return cutoff; }
    const std::vector<float>& getTable() const noexcept { return table; }
    int getTableBytes() const noexcept { return (int)(table.size() * sizeof (float)); }
    int getReservedBytes() const noexcept { return (int)(table.capacity() * sizeof (float)); }

private:
    bool identity = true;
    int taps = 1;
    float cutoff = 1.0f;
    std::vector<float> table;
};
} // namespace rvl
