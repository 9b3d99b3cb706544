// The voice-eq suite's signals and paint timings: the rings the audio thread would fill,
// the per-page plot loops, the final editor timings, and the ageing of an old project.

#include "engine/AudioEngine.h"
#include "platform/MonotonicClock.h"
#include "selfcheck/VoiceEqSuite.h"
#include "ui/vocalfx/FxEditor.h"
#include "ui/vocalfx/SpectrumFeed.h"

#include <algorithm>
#include <cmath>

namespace rvl::voiceeq
{
TimingSummary summariseTimings (const std::vector<double>& samples)
{
    return { selftest::percentile (samples, 50), selftest::percentile (samples, 95) };
}

juce::var timingRecord (const juce::String& name, const TimingSummary& summary)
{
    auto* record = new juce::DynamicObject();
    record->setProperty ("name", name);
    record->setProperty ("medianMs", summary.medianMs);
    record->setProperty ("p95Ms", summary.p95Ms);
    return juce::var (record);
}

double threadCpuMs() { return (double)platform::threadCpuNanoseconds() / 1.0e6; }

juce::String scaleText (double scale) { return juce::String ((int)(scale * 100.0 + 1.0e-9)); }

void pushTapFrame (VocalProcessor& processor, float left, float right) { processor.pushTap (left, right); }

bool pushLevelPair (VocalProcessor& p, float level, float reduction)
{
    const auto w = p.levelRingWrite.load (std::memory_order_relaxed);
    if (w - p.levelRingRead.load (std::memory_order_acquire) >= VocalProcessor::levelRingSize)
    {
        p.levelRingDropped.fetch_add (1);
        return false;
    }
    p.levelRing[w & (VocalProcessor::levelRingSize - 1)] = { level, reduction };
    p.levelRingWrite.store (w + 1, std::memory_order_release);
    return true;
}

void feedResonantNoise (VocalProcessor& processor, double frequencyHz, int frames)
{
    juce::Random random (5);
    const double a = 1.94 * std::cos (juce::MathConstants<double>::twoPi * frequencyHz / 48000.0);
    double y1 = 0.0, y2 = 0.0;
    for (int i = 0; i < frames; ++i)
    {
        const double y = (random.nextDouble() - 0.5) * 0.25 + a * y1 - 0.9409 * y2;
        y2 = y1;
        y1 = y;
        const auto v = (float)(0.2 * y);
        pushTapFrame (processor, v, v);
    }
}

void VoiceEqSuite::feedTapNoise()
{
    for (int i = 0; i < 1600; ++i)
    {
        const float left = tapDistribution (tapEngine);
        const float right = tapDistribution (tapEngine);
        pushTapFrame (processor(), left, right);
    }
}

void VoiceEqSuite::pullInto (SpectrumState& spectrum, bool rightChannel) { pullSpectrumFromRing (spectrum, processor(), rightChannel, 48000.0); }

juce::Image VoiceEqSuite::makeMeasurementImage (juce::Component& plot, double scale) const
{
    const int w = std::max (1, (int)std::lround (plot.getWidth() * scale));
    const int h = std::max (1, (int)std::lround (plot.getHeight() * scale));
    return juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

void VoiceEqSuite::paintInto (juce::Image& image, juce::Component& component, double scale)
{
    juce::Graphics g (image);
    g.addTransform (juce::AffineTransform::scale ((float)scale));
    component.paintEntireComponent (g, true);
}

void VoiceEqSuite::addTiming (const juce::String& name, std::vector<double> samples)
{
    timings.add (timingRecord (name, summariseTimings (samples)));
}

void VoiceEqSuite::runPlotLoop (const PlotLoop& loop)
{
    auto& e = editor();
    for (const double scale : { 1.0, 1.5 })
    {
        e.setSize (760, 500);
        e.setAdvanced (false);
        auto& plot = loop.plot();
        auto image = makeMeasurementImage (plot, scale);
        std::vector<double> samples;
        int drawsAfterFirst = 0;
        for (int frame = 0; frame < loop.frames; ++frame)
        {
            if (loop.feed)
                loop.feed (frame);
            const double start = threadCpuMs();
            if (loop.timed)
                loop.timed (frame);
            paintInto (image, plot, scale);
            if (frame == 0)
                drawsAfterFirst = loop.staticLayerDraws ? loop.staticLayerDraws() : 0;
            else
                samples.push_back (threadCpuMs() - start);
        }
        const auto n = scaleText (scale);
        const auto summary = summariseTimings (samples);
        timings.add (timingRecord (loop.recordHead + n + " %", summary));
        if (loop.drawnOnceHead.isNotEmpty())
            log.record (loop.drawnOnceHead + n, loop.staticLayerDraws() == drawsAfterFirst,
                        "drawn " + juce::String (loop.staticLayerDraws() - drawsAfterFirst) + " more times");
        log.record (loop.frameCheckHead + n, summary.p95Ms < 4.0, "p95 " + juce::String (summary.p95Ms, 3) + " ms");
    }
}
} // namespace rvl::voiceeq
