#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

namespace rvl
{
/** Reads MP3 files ("MP3 file", ".mp3") through the system's libmpg123, which is kept safe on
    hostile input by its distribution; JUCE's own MP3 decoder writes past its arrays on crafted
    intensity-stereo frames and is never registered. Reading only: it makes no writers.
    [any thread but the audio thread, one thread per reader] */
class Mp3AudioFormat final : public juce::AudioFormat
{
public:
    Mp3AudioFormat();

    juce::Array<int> getPossibleSampleRates() override { return {}; }
    juce::Array<int> getPossibleBitDepths() override { return {}; }
    bool canDoStereo() override { return true; }
    bool canDoMono() override { return true; }
    bool isCompressed() override { return true; }

    /** A reader whose length is the exact number of decoded frames (encoder delay and padding
        removed where the file tells them), or null when the stream holds no MP3 audio. */
    juce::AudioFormatReader* createReaderFor (juce::InputStream* stream, bool deleteStreamIfOpeningFails) override;

    juce::AudioFormatWriter* createWriterFor (juce::OutputStream*, double, unsigned int, int, const juce::StringPairArray&,
                                              int) override
    {
        return nullptr;
    }
    using juce::AudioFormat::createWriterFor;
};
} // namespace rvl
