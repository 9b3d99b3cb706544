#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>

namespace rvl::selftest
{
/** What the suites' in-process processors share: nothing to prepare, no editor, no MIDI, no
    tail, one unnamed program and no state. Each fixture writes its name, its processing and
    whatever else it does differently. */
template <typename Processor>
class PlainFixtureBody : public Processor
{
public:
    using Processor::Processor;

    void prepareToPlay (double, int) override { }
    void releaseResources() override { }
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram (int) override { }
    const juce::String getProgramName (int) override { return {}; }
    void changeProgramName (int, const juce::String&) override { }
    void getStateInformation (juce::MemoryBlock&) override { }
    void setStateInformation (const void*, int) override { }
};

/** An in-process plug-in named and described by its description. */
class InProcessEffect : public PlainFixtureBody<juce::AudioPluginInstance>
{
public:
    explicit InProcessEffect (juce::PluginDescription d)
        : description (std::move (d))
    {
    }

    const juce::String getName() const override { return description.name; }
    void fillInPluginDescription (juce::PluginDescription& d) const override { d = description; }

protected:
    const juce::PluginDescription description;
};
} // namespace rvl::selftest
