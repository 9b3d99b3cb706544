#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <gtest/gtest.h>

// The shared JUCE library must carry the codecs, the VST3 host and the device types
// that later parts of the program rely on; a wrong build flag shows up here first.
TEST (JuceBuild, registersTheSystemCodecs)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    juce::StringArray names;
    for (int i = 0; i < formats.getNumKnownFormats(); ++i)
        names.add (formats.getKnownFormat (i)->getFormatName());
    for (auto expected : { "WAV file", "AIFF file", "FLAC file", "Ogg-Vorbis file", "MP3 file" })
        EXPECT_TRUE (names.contains (expected)) << expected << " missing from " << names.joinIntoString (", ");
}

TEST (JuceBuild, hostsVst3)
{
    juce::VST3PluginFormat format;
    EXPECT_EQ (format.getName(), "VST3");
}

TEST (JuceBuild, offersAlsaAndJackDeviceTypes)
{
    juce::OwnedArray<juce::AudioIODeviceType> types;
    juce::AudioDeviceManager manager;
    manager.createAudioDeviceTypes (types);
    juce::StringArray names;
    for (auto* t : types)
        names.add (t->getTypeName());
    EXPECT_TRUE (names.contains ("ALSA")) << names.joinIntoString (", ");
    EXPECT_TRUE (names.contains ("JACK")) << names.joinIntoString (", ");
}
