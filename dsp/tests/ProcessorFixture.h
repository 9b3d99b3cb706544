#pragma once

#include "dsp/VocalProcessor.h"
#include "dsp/tests/SignalHelpers.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <vector>

namespace rvl::test
{
/** Output of a render: interleaved stereo frames of both outputs. */
struct Rendered
{
    std::vector<float> monitor, stream;

    float streamLeft (int k) const { return stream[(size_t)(2 * k)]; }
    float streamRight (int k) const { return stream[(size_t)(2 * k + 1)]; }
    float monitorLeft (int k) const { return monitor[(size_t)(2 * k)]; }
    float monitorRight (int k) const { return monitor[(size_t)(2 * k + 1)]; }

    std::vector<float> streamLeftChannel() const
    {
        std::vector<float> out (stream.size() / 2);
        for (size_t k = 0; k < out.size(); ++k)
            out[k] = stream[2 * k];
        return out;
    }
};

/** A prepared processor at 48 kHz on the message thread, with helpers that render
    signals through it in blocks. */
class ProcessorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        juce::MessageManager::getInstance();
        processor = std::make_unique<VocalProcessor>();
    }

    /** Installs a fresh state for a mode, as the engine does for a workflow switch. */
    void install (std::uint32_t mode, bool flag = false, double rate = 48000.0)
    {
        auto candidate = processor->createState (rate, processor->controls);
        processor->installState (candidate, processor->controls, mode, flag);
    }

    /** Edits the simple settings word with the same loop the knob handlers use. */
    template <typename Edit>
    void editSettings (Edit&& edit)
    {
        processor->controls.editVocalSettings (edit);
    }

    /** Only the given stages on, every return level 0 unless set after. */
    void onlyStages (int mask)
    {
        editSettings ([mask] (VocalSettings& s)
                      {
                          s.effectsOn = true;
                          s.stageMask = mask;
                          s.reverbSendA = s.reverbSendB = s.echoLevel = 0;
                          s.compression = 25;
                      });
    }

    Rendered render (const std::vector<float>& input, int block = 256, bool held = false,
                     HostedChainCallback callback = nullptr, void* context = nullptr,
                     const float* monitorGain = nullptr, MonitorAlternative* alternative = nullptr)
    {
        const int total = (int)input.size();
        Rendered out { std::vector<float> ((size_t)(2 * total)), std::vector<float> ((size_t)(2 * total)) };
        if (monitorGain == nullptr)
        {
            unityGain.assign ((size_t)total, 1.0f);
            monitorGain = unityGain.data();
        }
        for (int pos = 0; pos < total; pos += block)
        {
            const int n = std::min (block, total - pos);
            processor->process (input.data() + pos, monitorGain + pos, n, held, out.monitor.data() + 2 * pos,
                                out.stream.data() + 2 * pos, callback, context, alternative);
        }
        return out;
    }

    /** Stream gain in dB of a sine through the processor, over the last half second. */
    double streamGainDb (double frequency, float amplitude = 0.1f, int total = 48000)
    {
        const auto in = sine (frequency, 48000.0, total, amplitude);
        const auto out = render (in).streamLeftChannel();
        const int half = total / 2;
        return toDb (rms (out.data() + half, total - half) / rms (in.data() + half, total - half));
    }

    std::unique_ptr<VocalProcessor> processor;
    std::vector<float> unityGain;
};
} // namespace rvl::test
