#pragma once

#include "dsp/GainWord.h"

namespace rvl
{
/** One level and its mute flag, read together from one atomic load. */
struct MixLevel
{
    float level = 0.0f;
    bool muted = false;

    /** What a reader glides to: 0 when muted. */
    float target() const noexcept { return muted ? 0.0f : level; }
};

/** A user level control of the engine: a default level and the GainWord the message
    thread writes. [any thread] */
class MixLevelControl
{
public:
    explicit MixLevelControl (float defaultLevelToUse = 1.0f) noexcept
        : defaultLevel (defaultLevelToUse)
        , word (makeGainWord (defaultLevelToUse))
    {
    }

    MixLevel load() const noexcept
    {
        const auto w = word.load (std::memory_order_acquire);
        return { gainOf (w), isGainMuted (w) };
    }

    void setLevel (float level) noexcept { storeGain (word, level); }
    void setMuted (bool muted) noexcept { setGainMuted (word, muted); }

    /** Restores the default level and keeps the mute flag. */
    void reset() noexcept { storeGain (word, defaultLevel); }

    float getDefaultLevel() const noexcept { return defaultLevel; }
    GainWord& getWord() noexcept { return word; }

private:
    float defaultLevel;
    GainWord word;
};
} // namespace rvl
