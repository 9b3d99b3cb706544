// The Tone / EQ plot against the processor it stands for: the page's settings go into a
// real vocal processor, sines at the plot's own points are rendered through it, and the
// measured gain must sit on the plotted curve.

#include "dsp/tests/SignalHelpers.h"
#include "ui/vocalfx/tests/EqPageTestSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
/** A vocal processor in Built-in mode with a copy of another processor's words. */
struct MeasuredChain
{
    // Built from the copied settings in the constructor, and fed one sine after another by gainDb
    // without a reset in between.
    VocalProcessor processor;
    double rate;

    // The words and both settings values are copied before createState, because the new state is
    // made from processor.controls. Installing comes last. The source processor is only read, so
    // the page under test keeps its state.
    MeasuredChain (VocalControls& source, double sampleRate)
        : rate (sampleRate)
    {
        VoiceFxParameters fx;
        readPublishedVoiceFx (source.published, fx);
        EXPECT_TRUE (publishVoiceFx (processor.controls.published, fx));
        processor.controls.vocalSettings.store (source.vocalSettings.load());
        processor.controls.vocalDetailSettings.store (source.vocalDetailSettings.load());
        auto candidate = processor.createState (rate, processor.controls);
        processor.installState (candidate, processor.controls, (std::uint32_t)VocalMode::builtIn, false);
    }

    /** Stream gain of a sine over the second half of one second. */
    double gainDb (double frequency)
    {
        // One second of samples, so the count equals the rate: 44100 or 48000 here.
        const int total = (int)rate;
        const auto in = test::sine (frequency, rate, total, 0.1f);
        // The two outputs hold interleaved left and right samples, hence twice the length and the
        // factor 2 on their offsets below. Input and gain are mono, one value a frame.
        std::vector<float> unity ((size_t)total, 1.0f), monitor ((size_t)(2 * total)), stream ((size_t)(2 * total));
        for (int pos = 0; pos < total; pos += 256)
        {
            // The last block is shorter, since neither rate divides by 256: 44100 leaves 68
            // samples and 48000 leaves 128.
            const int n = std::min (256, total - pos);
            processor.process (in.data() + pos, unity.data() + pos, n, false, monitor.data() + 2 * pos, stream.data() + 2 * pos,
                               nullptr, nullptr, nullptr);
        }
        std::vector<float> left ((size_t)total);
        for (int k = 0; k < total; ++k)
            left[(size_t)k] = stream[(size_t)(2 * k)];
        // The first half is left out, so the filters' settling does not count. Both RMS values
        // cover the same samples, which makes the input level of 0.1 cancel out of the ratio.
        const int half = total / 2;
        return test::toDb (test::rms (left.data() + half, total - half) / test::rms (in.data() + half, total - half));
    }
};

using EqResponseMatch = test::EqPageTest;
} // namespace

TEST_F (EqResponseMatch, thePlottedCurveIsTheProcessorsMeasuredResponseWithinHalfADecibel)
{
    openEq (true, true);
    test::RateOnlyDevice slowDevice (44100.0);
    using T = fx2::EqBandType;
    const auto custom = [this]
    {
        // The call is a toggle, so it is made only while Auto gain is on; otherwise it would
        // switch it on.
        if (eqState().autoGain)
            eq->toggleAutoGain();
        const struct
        {
            int band, typeId;
            double frequency, gain, q;
        } edits[] = {
            { 0, 2, 150.0, 0.0, 0.71 }, // low cut 24 dB
            { 1, 3, 250.0, 9.0, 2.0 }, // resonant low shelf
            { 2, 6, 1000.0, 0.0, 3.0 }, // notch
            { 3, 4, 3200.0, 6.0, 0.8 }, // bell
            { 4, 5, 6500.0, -6.0, 1.2 }, // high shelf cut
            { 5, 7, 12000.0, 0.0, 0.9 }, // high cut
        };
        for (const auto& e : edits)
        {
            // The band must be selected first: the type and knob calls below name no band and act
            // on the selected one.
            eq->selectBand (e.band);
            eq->applyBandType (e.typeId);
            eq->applyAdvancedKnob (0, e.frequency);
            eq->applyAdvancedKnob (1, e.gain);
            // Band 0 keeps its own Q; the value in its table row is not sent.
            if (e.band > 0)
                eq->applyAdvancedKnob (2, e.q);
        }
        eq->applyAdvancedKnob (3, -3.0);
        // Reads one edit back, so that a changed meaning of type id 6 fails here and not as a
        // puzzling gain difference.
        ASSERT_EQ (eqState().bands[2].type, T::notch);
    };
    const struct
    {
        const char* name;
        // 0x5 sets bits 0 and 2, so both stages run; 0x1 leaves the low cut alone, though the same
        // six bands are edited.
        int stageMask; // bit 0 low cut, bit 2 tone / EQ
        std::function<void()> settings;
        bool slow;
    } cases[] = {
        { "Podcast preset with Auto gain", 0x5, [this]
          {
              eq->applyPreset (4);
          },
          false },
        { "every band type", 0x5, custom, false },
        { "EQ stage off: only the low cut", 0x1, custom, false },
        { "Karaoke at 44.1 kHz", 0x5, [this]
          {
              eq->applyPreset (5);
          },
          true },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // The device rate has to be in place before the refresh, since the plot's sample rate is
        // checked against it below.
        if (c.slow)
            engine->audioDeviceAboutToStart (&slowDevice);
        // Clears the way for a pure filter measurement: stages outside the mask stay out, and the
        // sends are zero because a reverb or echo tail would add to the sine.
        controls().editVocalSettings ([&] (VocalSettings& s)
                                      {
                                          s.effectsOn = true;
                                          s.stageMask = c.stageMask;
                                          s.reverbSendA = s.reverbSendB = s.echoLevel = 0;
                                      });
        c.settings();
        refresh();
        const auto& plot = eq->getPlot();
        const double rate = plot.getDisplayState().sampleRate;
        ASSERT_EQ (rate, c.slow ? 44100.0 : 48000.0);

        // Made afresh for each case and only after the settings are applied, so it copies this
        // case's words and carries no filter memory from the last.
        MeasuredChain chain (controls(), rate);
        const double top = plot.topFrequency();
        double worst = 0.0;
        int compared = 0;
        // Takes every fourth plot point, as each one costs a full second of rendered audio.
        for (int j = 0; j < EqPlot::numPoints; j += 4)
        {
            const double plotted = plot.getCurveDb()[(size_t)j];
            if (plotted < -40.0)
                continue; // the floor of a cut, where a measurement says nothing
            // Points are spaced evenly in octaves: j = 0 gives 20 Hz, j = 160 gives the top, and j
            // = 80 their geometric mean, about 632 Hz if the top is 20000. This must stay the
            // plot's own spacing, or curve and sine would be compared at different frequencies.
            const double f = 20.0 * std::pow (top / 20.0, j / 160.0);
            const double measured = chain.gainDb (f);
            EXPECT_NEAR (measured, plotted, 0.5) << f << " Hz";
            worst = std::max (worst, std::abs (measured - plotted));
            ++compared;
        }
        // Guards against a curve that lies mostly below -40 dB, where nearly all points would be
        // skipped and the case would pass without testing much.
        EXPECT_GT (compared, 30);
        std::cout << c.name << ": " << compared << " points, largest difference " << worst << " dB\n";
        if (c.slow)
            engine->audioDeviceStopped();
    }
}
} // namespace rvl
