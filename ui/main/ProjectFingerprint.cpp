// Project session: the fingerprint that tells unsaved changes.

#include "ui/main/ProjectFingerprint.h"

#include <cmath>
#include <cstring>

namespace rvl
{
namespace
{
bool sameBits (float a, float b) noexcept
{
    std::uint32_t x, y;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    return x == y;
}

bool sameBits (double a, double b) noexcept
{
    std::uint64_t x, y;
    std::memcpy (&x, &a, sizeof x);
    std::memcpy (&y, &b, sizeof y);
    return x == y;
}

bool sameDevice (const AudioConfigurationRequest& a, const AudioConfigurationRequest& b) noexcept
{
    return a.backend == b.backend && a.inputDeviceName == b.inputDeviceName && a.outputDeviceName == b.outputDeviceName
           && sameBits (a.sampleRate, b.sampleRate) && a.bufferSize == b.bufferSize && a.inputChannel == b.inputChannel
           && a.outputChannel == b.outputChannel && a.timer1ms == b.timer1ms;
}
} // namespace

bool FingerprintSnapshot::sameAs (const FingerprintSnapshot& o) const noexcept
{
    if (vocalSettings != o.vocalSettings || vocalDetailSettings != o.vocalDetailSettings
        || chainGeneration != o.chainGeneration || mediaRevision != o.mediaRevision || editCount != o.editCount
        || voiceWords != o.voiceWords || ! sameBits (micGainDb, o.micGainDb))
        return false;
    for (size_t i = 0; i < levels.size(); ++i)
        if (! sameBits (levels[i].gain, o.levels[i].gain) || levels[i].mute != o.levels[i].mute)
            return false;
    if (hasPreset != o.hasPreset || hasDevice != o.hasDevice)
        return false;
    if (hasPreset && (presetEdited != o.presetEdited || presetRevision != o.presetRevision || presetId != o.presetId))
        return false;
    return ! hasDevice || sameDevice (device, o.device);
}

juce::String formatFixed (double value, int decimals)
{
    if (! std::isfinite (value))
        return std::isnan (value) ? "nan" : (value < 0 ? "-inf" : "inf");

    double scale = 1.0;
    for (int i = 0; i < decimals; ++i)
        scale *= 10.0;
    const auto scaled = (std::uint64_t)std::floor (std::abs (value) * scale + 0.5);
    const auto whole = scaled / (std::uint64_t)scale;
    auto fraction = juce::String (scaled % (std::uint64_t)scale);
    fraction = juce::String::repeatedString ("0", decimals - fraction.length()) + fraction;

    juce::String text;
    if (value < 0 && scaled != 0)
        text << "-";
    text << juce::String (whole);
    if (decimals > 0)
        text << "." << fraction;
    return text;
}

juce::String formatFingerprint (const FingerprintSnapshot& s)
{
    juce::String text;
    text.preallocateBytes (1024);
    auto number = [&text] (std::uint64_t v, bool first = false)
    {
        if (! first)
            text << ":";
        text << juce::String ((juce::int64)v);
    };
    number (s.vocalSettings, true);
    number (s.vocalDetailSettings);
    number (s.chainGeneration);
    number (s.mediaRevision);
    number (s.editCount);
    text << ":" << formatFixed (s.micGainDb, 4);

    for (auto word : s.voiceWords)
        text << ":" << juce::String::toHexString ((juce::int64)word);

    for (size_t i = 0; i + 1 < s.levels.size(); ++i)
        text << ":" << formatFixed (s.levels[i].gain, 6) << ":" << (s.levels[i].mute ? "1" : "0");

    if (s.hasPreset)
        text << ":exclusive:" << s.presetId << ":" << juce::String ((juce::int64)s.presetRevision) << ":"
             << (s.presetEdited ? "1" : "0");

    if (s.hasDevice)
        text << ":" << s.device.backend << ":" << juce::String::fromUTF8 (s.device.inputDeviceName.c_str()) << ":"
             << juce::String::fromUTF8 (s.device.outputDeviceName.c_str()) << ":" << s.device.inputChannel << ":"
             << s.device.outputChannel << ":" << juce::String (s.device.sampleRate, 3) << ":" << s.device.bufferSize;
    return text;
}

const juce::String& FingerprintCache::textFor (const FingerprintSnapshot& snapshot)
{
    if (! valid || ! snapshot.sameAs (last))
    {
        last = snapshot;
        text = formatFingerprint (snapshot);
        valid = true;
    }
    return text;
}
} // namespace rvl
