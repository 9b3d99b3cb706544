/*
 * Turns a requested library into one that is ready to use. loadLibrary checks the options, ids and
 * paths, decodes the pads against a shared byte total and has them prepared for the device rate.
 * It builds everything in a local result and moves it to out at the very end, so a failure leaves
 * out untouched. A pad file that is missing or cannot be decoded is no failure: its sample stays
 * null and a status text tells why.
 */
#include "media/MediaEngine.h"
#include "media/MediaFormats.h"

#include <limits>
#include <set>

namespace rvl
{
namespace
{
const char* const padLimitsText = "Sound pads allow mono/stereo up to 10 seconds, 6 MiB per pad / 18 MiB total";

juce::Result checkOptions (const MediaLibrary& library)
{
    const auto tracks = (int)library.playlist.size();
    // With an empty playlist any selected index from 0 up passes.
    if (tracks > MediaLibrary::maxTracks || library.loop < 0 || library.loop > 2 || library.selected < 0
        || (tracks > 0 && library.selected >= tracks))
        return juce::Result::fail ("Invalid playlist/options");
    return juce::Result::ok();
}

juce::Result checkUnique (const MediaItem& item, std::set<juce::String>& seen)
{
    if (const auto reference = validateMediaReference (item); reference.failed())
        return reference;
    // One set serves the playlist and the pads, so an id may occur only once across both.
    if (! seen.insert (item.id).second)
        return juce::Result::fail ("Duplicate asset ID");
    return juce::Result::ok();
}

/** Decodes one pad file into a stereo sample, or leaves sample null with a slot text. */
juce::Result decodePad (juce::AudioFormatManager& formats, const MediaItem& pad, std::uint64_t& totalBytes,
                        std::unique_ptr<PadSample>& sample, juce::String& text)
{
    bool exists = false;
    // No file size limit is set here; the limits below apply to the decoded length.
    auto reader = openMediaReader (formats, pad.path, std::numeric_limits<std::int64_t>::max(), &exists);
    if (! exists)
    {
        text = "Missing sound: " + pad.name + ". ";
        return juce::Result::ok();
    }
    if (reader == nullptr)
    {
        text = "Cannot decode sound: " + pad.name + ". ";
        return juce::Result::ok();
    }

    const auto channels = (int)reader->numChannels;
    const auto rate = reader->sampleRate;
    const auto length = reader->lengthInSamples;
    // Eight bytes are two float channels per frame, counted for mono too because it is widened to
    // stereo. Ten seconds at 48,000 Hz take 3,840,000 bytes; at 96,000 Hz they take 7,680,000,
    // more than the 6 MiB named in the text. A negative length counts as 0, as the unsigned cast
    // would make it huge.
    const auto bytes = (std::uint64_t) (length > 0 ? length : 0) * 8u;
    if ((channels != 1 && channels != 2) || ! isMediaRate (rate) || length <= 0 || (double)length > rate * 10.0
        || bytes > PadLimits::padBytes || totalBytes + bytes > PadLimits::totalBytes)
        return juce::Result::fail (padLimitsText);

    auto decoded = std::make_unique<PadSample>();
    decoded->sourceRate = rate;
    decoded->source.setSize (2, (int)length);
    // The second test is needed because a read can succeed with gaps filled by silence.
    if (! reader->read (&decoded->source, 0, (int)length, 0, true, channels == 2) || mediaReadFailed (*reader))
        return juce::Result::fail ("Sound decoding failed: " + pad.name);
    if (channels == 1)
        decoded->source.copyFrom (1, 0, decoded->source, 0, 0, (int)length);

    totalBytes += bytes;
    sample = std::move (decoded);
    return juce::Result::ok();
}
} // namespace

juce::Result MediaEngine::loadLibrary (const MediaLibrary& newLibrary, PreparedMediaLibrary& out)
{
    if (const auto options = checkOptions (newLibrary); options.failed())
        return options;

    PreparedMediaLibrary result;
    result.library = newLibrary;
    std::set<juce::String> seen;
    for (const auto& track : newLibrary.playlist)
        if (const auto unique = checkUnique (track, seen); unique.failed())
            return unique;

    juce::AudioFormatManager padFormats;
    registerMediaFormats (padFormats);
    for (size_t i = 0; i < newLibrary.pads.size(); ++i)
    {
        const auto& pad = newLibrary.pads[i];
        // Ids are checked before the empty path is skipped, so unused slots need valid, unique ids
        // as well.
        if (const auto unique = checkUnique (pad, seen); unique.failed())
            return unique;
        if (pad.path.isEmpty())
            continue;
        if (const auto decoded = decodePad (padFormats, pad, result.sampleBytes, result.samples[i], result.padStatus[i]); decoded.failed())
            return decoded;
    }

    if (const auto prepared = preparePadSamples (result.samples, result.padStatus, result.sampleBytes, deviceRate.load()); prepared.failed())
        return prepared;

    result.soundStatus = joinPadTexts (result.padStatus);
    out = std::move (result);
    return juce::Result::ok();
}
} // namespace rvl
