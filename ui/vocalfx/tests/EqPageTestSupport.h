#pragma once

#include "ui/vocalfx/EqPage.h"
#include "ui/vocalfx/tests/FxEditorTestSupport.h"

namespace rvl::test
{
/** A device that only reports a rate, so that an engine prepared on it runs at that rate. */
class RateOnlyDevice final : public juce::AudioIODevice
{
public:
    explicit RateOnlyDevice (double r)
        : juce::AudioIODevice ("Rate", "Fixture")
        , rate (r)
    {
    }
    juce::StringArray getOutputChannelNames() override { return { "L", "R" }; }
    juce::StringArray getInputChannelNames() override { return { "Mic" }; }
    juce::Array<double> getAvailableSampleRates() override { return { rate }; }
    juce::Array<int> getAvailableBufferSizes() override { return { 256 }; }
    int getDefaultBufferSize() override { return 256; }
    juce::String open (const juce::BigInteger&, const juce::BigInteger&, double, int) override { return {}; }
    void close() override { }
    bool isOpen() override { return true; }
    void start (juce::AudioIODeviceCallback*) override { }
    void stop() override { }
    bool isPlaying() override { return true; }
    juce::String getLastError() override { return {}; }
    int getCurrentBufferSizeSamples() override { return 256; }
    double getCurrentSampleRate() override { return rate; }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return juce::BigInteger (3); }
    juce::BigInteger getActiveInputChannels() const override { return juce::BigInteger (1); }
    int getOutputLatencyInSamples() override { return 0; }
    int getInputLatencyInSamples() override { return 0; }

private:
    double rate;
};

inline fx2::EqBand band (fx2::EqBandType type, double hz, double gain = 0.0, double q = 0.71, bool enabled = true)
{
    return { type, hz, q, gain, enabled };
}

/** The editor on the Tone / EQ page, recording the gesture labels the page sends. */
class EqPageTest : public EditorTest
{
protected:
    void openEq (bool builtIn = true, bool advancedView = false)
    {
        open (builtIn);
        eq = dynamic_cast<EqPage*> (editor->findPage (2));
        ASSERT_NE (eq, nullptr);
        editor->showPage (eq);
        editor->setAdvanced (advancedView);
        auto undoPoint = eq->onBeforeEdit;
        eq->onBeforeEdit = [this, undoPoint] (const juce::String& label)
        {
            labels.add (label);
            if (undoPoint)
                undoPoint (label);
        };
        refresh();
    }

    void refresh() { editor->refreshHeader(); }
    fx2::EqState eqState() { return decodeEqWords (controls().published.getEqWords()); }
    void setEq (const fx2::EqState& s) { controls().published.publishEq (s); }
    bool lowCutStageOn() { return (decodeVocalSettings (controls().vocalSettings.load()).stageMask & 1) != 0; }
    void setLowCutStage (bool on) { controls().setStageMaskBit (0, on); }
    void moveKnob (fxui::KnobCell& cell, double value)
    {
        cell.knob.onBeforeChange();
        cell.knob.setValue (value, juce::sendNotificationSync);
    }
    static bool chosen (juce::Button& b) { return style::has (b, style::primary) && b.getToggleState(); }

    EqPage* eq = nullptr;
    juce::StringArray labels;
};
} // namespace rvl::test
