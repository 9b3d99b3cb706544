#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <cstdint>
#include <memory>

namespace rvl
{
/** Registers the formats music and pads may use: WAV, AIFF, FLAC, Ogg Vorbis and MP3 (through
    libmpg123, see Mp3AudioFormat).
    [any thread, on a manager of its own] */
void registerMediaFormats (juce::AudioFormatManager& formats);

/** A reader for a local media file, opened as platform::openMediaFileStream does (regular
    files only, never blocking, no link followed), or null when the file is not a regular
    file of at most maxBytes or no registered format reads it. [any thread but the audio thread] */
std::unique_ptr<juce::AudioFormatReader> openMediaReader (juce::AudioFormatManager& formats, const juce::String& path,
                                                          std::int64_t maxBytes, bool* fileExists = nullptr);

/** True when a read of a reader made by openMediaReader met an I/O error or a file that
    shrank after it was opened (the readers themselves fill such gaps with silence). */
bool mediaReadFailed (const juce::AudioFormatReader& reader) noexcept;

/** True when the rate lies within 8,000..192,000 Hz (NaN and infinities fail). */
bool isMediaRate (double rate) noexcept;
} // namespace rvl
