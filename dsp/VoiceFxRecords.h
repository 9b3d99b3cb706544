#pragma once

#include <array>

/** Decoded forms of the extended voice-effect words. The defaults here are the ones a
    decoder returns for an absent group (with `enabled` false); changing one changes what
    stored projects sound like, so they are fixed. */
namespace rvl::fx2
{
/** Band shapes; the values are the three bits the band word stores. */
enum class EqBandType : int
{
    lowCut12 = 0,
    lowCut24 = 1,
    lowShelf = 2,
    bell = 3,
    highShelf = 4,
    notch = 5,
    highCut = 6
};

/** Shelves and bells: the shapes whose gain changes the curve. */
constexpr bool isGainShaped (EqBandType t) noexcept
{
    return t == EqBandType::lowShelf || t == EqBandType::bell || t == EqBandType::highShelf;
}

/** One band of the six-band EQ. */
struct EqBand
{
    EqBandType type = EqBandType::bell;
    double frequencyHz = 1000.0;
    double q = 0.71;
    double gainDb = 0.0;
    bool enabled = true;

    /** Squared magnitude of the band's analogue prototype at x = analysis frequency / band
        frequency (x >= 0); 1 for an unknown type. Pure. [any thread] */
    double magnitudeSquared (double x) const noexcept;

    bool operator== (const EqBand&) const = default;
};

/** The six bands a decoder uses when the EQ group is absent: 85 Hz low cut, 160 Hz low
    shelf, bells at 320, 3200 and 6500 Hz, 11000 Hz high shelf, all 0 dB. */
std::array<EqBand, 6> makeDefaultEqBands() noexcept;

struct EqState
{
    std::array<EqBand, 6> bands {};
    double outputDb = 0.0;
    bool enabled = false;
    bool autoGain = false;

    /** How much louder, in dB, the enabled tone bands (2..6) make a voice: their power
        response weighted toward the voice's range and averaged over 40 log-spaced points
        up to min(0.45 fs, 12 kHz). The low cut and the output are not counted. Defined in
        EqResponse.cpp. Pure. [any thread] */
    double loudnessChangeDb (double sampleRate) const noexcept;

    bool operator== (const EqState&) const = default;
};

struct CompState
{
    double thresholdDb = -24.0;
    double ratio = 3.0;
    double kneeDb = 8.0;
    double attackMs = 8.0;
    double releaseMs = 120.0;
    double levelerPercent = 30.0;
    double detectorLowCutHz = 80.0;
    double blendPercent = 100.0;
    double makeupDb = 0.0;
    double rangeDb = 24.0;
    bool detectorRms = false;
    bool autoRelease = true;
    bool autoLoudness = false;
    bool enabled = false;

    bool operator== (const CompState&) const = default;
};

struct DeEssState
{
    double frequencyHz = 6500.0;
    double amountDb = 8.0;
    double sensitivityPercent = 50.0;
    double releaseMs = 60.0;
    bool focused = false; // true: reduce only around the frequency, else everything above it
    bool enabled = false;

    bool operator== (const DeEssState&) const = default;
};

struct DenoiseState
{
    double amountDb = 20.0;
    double sensitivityPercent = 50.0;
    double protectPercent = 50.0;
    double underVoicePercent = 50.0;
    double holdMs = 160.0;
    double releaseMs = 160.0;
    bool learnedProfile = false;
    bool enabled = false;
    std::array<float, 24> profileDb {}; // learned noise level per band, dB; 0 when none

    bool operator== (const DenoiseState&) const = default;
};

struct WarmthState
{
    double warmthPercent = 35.0;
    double characterPercent = 40.0;
    double bodyPercent = 25.0;
    double focusHz = 2600.0;
    double outputDb = 0.0;
    bool enabled = false;

    bool operator== (const WarmthState&) const = default;
};

struct AirState
{
    double midAirPercent = 35.0;
    double highAirPercent = 50.0;
    double sparklePercent = 25.0;
    double sGuardPercent = 75.0;
    double midFrequencyHz = 5000.0;
    double highFrequencyHz = 10000.0;
    double outputDb = 0.0;
    bool enabled = false;

    bool operator== (const AirState&) const = default;
};

/** Reverb spaces; the values are the two bits the reverb word stores. */
enum class ReverbType : int
{
    room = 0,
    plate = 1,
    hall = 2,
    space = 3
};

struct ReverbState
{
    ReverbType type = ReverbType::hall;
    double decaySeconds = 2.0;
    double sizePercent = 100.0;
    double preDelayMs = 30.0;
    double dampingHz = 6000.0;
    double bassPercent = 80.0;
    double lowCutHz = 160.0;
    double highCutHz = 10000.0;
    double motionPercent = 35.0;
    double widthPercent = 100.0;
    double clearWordsPercent = 25.0;
    bool enabled = false;

    bool operator== (const ReverbState&) const = default;
};

/** Delay characters; the values are the two bits the delay word stores. */
enum class DelayType : int
{
    clean = 0,
    tape = 1,
    radio = 2
};

/** Stereo: 0 "Center", 1 "Ping-pong", 2 "Wide"; notes: 0 "1/16", 1 "1/8T", 2 "1/8", 3 "1/8.",
    4 "1/4", 5 "1/4.", 6 "1/2". */
struct DelayState
{
    DelayType type = DelayType::tape;
    int stereo = 1;
    double timeMs = 320.0;
    double repeatsPercent = 30.0;
    double characterPercent = 35.0;
    double lowCutHz = 200.0;
    double highCutHz = 6000.0;
    double wobblePercent = 15.0;
    double widthPercent = 100.0;
    double clearWordsPercent = 25.0;
    double intoReverbPercent = 0.0;
    double tempoBpm = 100.0;
    int note = 4;
    bool followTempo = false;
    bool levelsLinked = true; // one echo level for headphones and Stream
    double headphonesPercent = 10.0;
    bool enabled = false;

    bool operator== (const DelayState&) const = default;
};
} // namespace rvl::fx2

namespace rvl
{
/** The expander's settings, integers in ms and dB. */
struct VoiceNoiseSettings
{
    int attackMs = 2;
    int holdMs = 80;
    int releaseMs = 160;
    int rangeDb = 12;

    bool operator== (const VoiceNoiseSettings&) const = default;
};
} // namespace rvl
