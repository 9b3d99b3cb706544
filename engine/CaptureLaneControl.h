#pragma once

#include "dsp/MixLevelControl.h"
#include "dsp/PeakMeter.h"
#include "engine/RmsMeter.h"

namespace rvl
{
/** The glided gains of one capture lane for one frame. */
struct LaneGains
{
    float trim = 0.0f;
    float stream = 0.0f;
    float headphones = 0.0f;
    float mute = 1.0f; // 1 audible, 0 muted
};

/** The levels and meters of one capture lane: an input trim for both mixes (whose mute
    flag mutes the application), its Stream and Headphones faders, all gliding over 10 ms. */
class CaptureLaneControl
{
public:
    CaptureLaneControl() noexcept = default;

    MixLevelControl trim { 1.0f };
    MixLevelControl streamLevel { 1.0f };
    MixLevelControl headphonesLevel { 1.0f };

    /** Mutes or unmutes the application (bit 32 of the trim word). [any thread] */
    void setMuted (bool muted) noexcept { trim.setMuted (muted); }

    /** A selection's saved levels: trim, Stream and headphones, and the mute flag. [message thread] */
    void applySavedLevels (float trimLevel, float stream, float headphones, bool muted) noexcept;

    /** Ramp step for the rate; the glided values start at their targets; meters cleared.
        [device preparation] */
    void prepare (double rate) noexcept;

    /** Reads the level words once per callback. [audio thread] */
    void refreshTargets() noexcept;

    /** Moves every glided gain one step and returns them. [audio thread] */
    LaneGains advance() noexcept;

    RmsMeter& getMeter() noexcept { return meter; }
    PeakMeter& getStreamMeter() noexcept { return streamMeter; }
    PeakMeter& getHeadphonesMeter() noexcept { return headphonesMeter; }
    float getStep() const noexcept { return step; }

private:
    RmsMeter meter;
    PeakMeter streamMeter;
    PeakMeter headphonesMeter;
    LaneGains current;
    LaneGains target;
    float step = 1.0f / 480.0f;
};
} // namespace rvl
