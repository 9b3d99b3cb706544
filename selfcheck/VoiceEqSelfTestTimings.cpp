// The voice-eq suite's signals and paint timings: the rings the audio thread would fill,
// the per-page plot loops, the final editor timings, and the ageing of an old project.

#include "engine/AudioEngine.h"
#include "platform/MonotonicClock.h"
#include "selfcheck/VoiceEqSuite.h"
#include "storage/ProjectExclusiveFile.h"
#include "ui/main/MainComponent.h"
#include "ui/main/ProjectSession.h"
#include "ui/vocalfx/EqPage.h"
#include "ui/vocalfx/FxEditor.h"
#include "ui/vocalfx/SpectrumFeed.h"
#include "ui/vocalfx/VocalFxPanel.h"

#include <algorithm>
#include <cmath>

namespace rvl::voiceeq
{
// The median shows the usual cost. The 95th percentile is what the limits test, so a few slow
// outliers do not fail a run.
TimingSummary summariseTimings (const std::vector<double>& samples)
{
    return { selftest::percentile (samples, 50), selftest::percentile (samples, 95) };
}

juce::var timingRecord (const juce::String& name, const TimingSummary& summary)
{
    // The returned var takes over the new object through its reference count, so it must not be
    // deleted here.
    auto* record = new juce::DynamicObject();
    record->setProperty ("name", name);
    record->setProperty ("medianMs", summary.medianMs);
    record->setProperty ("p95Ms", summary.p95Ms);
    return juce::var (record);
}

// Measures the CPU time of the calling thread and not elapsed time, so waiting while other
// programs run does not count against the limits.
double threadCpuMs() { return (double)platform::threadCpuNanoseconds() / 1.0e6; }

// The small addition guards the truncation to int: 1.15 * 100 can come out just under 115 and
// would otherwise print as 114.
juce::String scaleText (double scale) { return juce::String ((int)(scale * 100.0 + 1.0e-9)); }

void pushTapFrame (VocalProcessor& processor, float left, float right) { processor.pushTap (left, right); }

bool pushLevelPair (VocalProcessor& p, float level, float reduction)
{
    // As the audio thread writes it: the entry, then the write index.
    const auto w = p.levelRingWrite.load (std::memory_order_relaxed);
    // The indices run on without being wrapped, so their difference is the number of unread
    // entries. When the ring is full the new pair is counted and dropped, because overwriting
    // would touch an entry the reader may be using.
    if (w - p.levelRingRead.load (std::memory_order_acquire) >= VocalProcessor::levelRingSize)
    {
        p.levelRingDropped.fetch_add (1);
        return false;
    }
    // The mask works as a remainder only while levelRingSize is a power of two. With a size of 8,
    // for example, index 11 lands in slot 3.
    p.levelRing[w & (VocalProcessor::levelRingSize - 1)] = { level, reduction };
    // The release store comes after the entry is filled, so a reader that acquires the new index
    // also sees the complete pair.
    p.levelRingWrite.store (w + 1, std::memory_order_release);
    return true;
}

void feedResonantNoise (VocalProcessor& processor, double frequencyHz, int frames)
{
    // The fixed seed gives the same noise on each call, which keeps results comparable between
    // runs.
    juce::Random random (5);
    // A two-pole resonator with pole radius 0.97: 1.94 is twice the radius and 0.9409 its square,
    // so they have to change together. At 12000 Hz the cosine is 0 and a vanishes; at 1000 Hz a is
    // about 1.923.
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
    // 1600 frames are a thirtieth of a second at 48 kHz. The generator belongs to the suite and
    // runs on between calls, so each call adds fresh noise.
    for (int i = 0; i < 1600; ++i)
    {
        // Two statements fix the order of the draws. As arguments of one call they could be
        // evaluated in either order, and the channels could swap between compilers.
        const float left = tapDistribution (tapEngine);
        const float right = tapDistribution (tapEngine);
        pushTapFrame (processor(), left, right);
    }
}

void VoiceEqSuite::pullInto (SpectrumState& spectrum, bool rightChannel) { pullSpectrumFromRing (spectrum, processor(), rightChannel, 48000.0); }

juce::Image VoiceEqSuite::makeMeasurementImage (juce::Component& plot, double scale) const
{
    // The lower bound of 1 keeps the image valid for a plot that has no size yet. Rounding is to
    // the nearest pixel: a width of 333 at 1.5 is 499.5 and gives 500.
    const int w = std::max (1, (int)std::lround (plot.getWidth() * scale));
    const int h = std::max (1, (int)std::lround (plot.getHeight() * scale));
    return juce::Image (juce::Image::ARGB, w, h, true, juce::SoftwareImageType());
}

void VoiceEqSuite::paintInto (juce::Image& image, juce::Component& component, double scale)
{
    juce::Graphics g (image);
    // The component still paints in its own coordinates and the transform enlarges the result, so
    // the image has to be made with the same scale.
    g.addTransform (juce::AffineTransform::scale ((float)scale));
    component.paintEntireComponent (g, true);
}

void VoiceEqSuite::runPlotLoop (const PlotLoop& loop)
{
    auto& e = editor();
    for (const double scale : { 1.0, 1.5 })
    {
        // Size and level are set before the plot is measured, because the image takes its
        // dimensions from the plot's current bounds.
        e.setSize (760, 500);
        e.setAdvanced (false);
        auto& plot = loop.plot();
        auto image = makeMeasurementImage (plot, scale);
        std::vector<double> samples;
        int drawsAfterFirst = 0;
        for (int frame = 0; frame < loop.frames; ++frame)
        {
            // Feeding happens before the clock starts. What a loop wants measured along with the
            // paint belongs in timed.
            if (loop.feed)
                loop.feed (frame);
            const double start = threadCpuMs();
            if (loop.timed)
                loop.timed (frame);
            paintInto (image, plot, scale);
            // The first frame may have to build the static layer, so it is left out of the samples
            // and sets the draw count instead. A loop of 200 frames gives 199 samples.
            if (frame == 0)
                drawsAfterFirst = loop.staticLayerDraws ? loop.staticLayerDraws() : 0;
            else
                samples.push_back (threadCpuMs() - start);
        }
        const auto n = scaleText (scale);
        const auto summary = summariseTimings (samples);
        timings.add (timingRecord (loop.recordHead + n + " %", summary));
        // A loop that gives a drawnOnceHead has to supply staticLayerDraws too, since it is called
        // here directly.
        if (loop.drawnOnceHead.isNotEmpty())
            log.record (loop.drawnOnceHead + n, loop.staticLayerDraws() == drawsAfterFirst,
                        "drawn " + juce::String (loop.staticLayerDraws() - drawsAfterFirst) + " more times");
        log.record (loop.frameCheckHead + n, summary.p95Ms < 4.0, "p95 " + juce::String (summary.p95Ms, 3) + " ms");
    }
}

// Final editor timings ------------------------------------------------------------------------

double VoiceEqSuite::timeRepetitions (const juce::String& name, int n, const std::function<void (int)>& repetition)
{
    std::vector<double> samples;
    samples.reserve ((size_t)n);
    for (int k = 0; k < n; ++k)
    {
        // Everything inside the repetition is measured, including any signal it generates. The
        // 95th percentile is returned so that the caller can set its own limit.
        const double start = threadCpuMs();
        repetition (k);
        samples.push_back (threadCpuMs() - start);
    }
    const auto summary = summariseTimings (samples);
    timings.add (timingRecord (name, summary));
    return summary.p95Ms;
}

void VoiceEqSuite::finalTimings()
{
    auto& eq = page<EqPage> (2);
    auto& e = editor();
    e.showPage (&eq);
    for (const double scale : { 1.0, 1.5 })
        for (const bool advanced : { false, true })
        {
            e.setSize (760, 500);
            e.setAdvanced (advanced);
            auto& plot = eq.getPlot();
            auto image = makeMeasurementImage (plot, scale);
            const auto suffix = juce::String (advanced ? "advanced" : "simple") + " at " + scaleText (scale) + " %";
            // An untimed first paint builds the static grid, so the count read next is the
            // baseline and the repetitions should not add to it.
            paintInto (image, plot, scale);
            const int draws = plot.staticLayerDraws;
            // Unlike runPlotLoop, this time includes making the noise and pulling the spectrum, so
            // the 4 ms limit covers more than the paint.
            const double p95 = timeRepetitions ("Plot repaint, " + suffix, 200, [&] (int)
                                                {
                                                    feedTapNoise();
                                                    pullInto (eq.getSpectrum(), true);
                                                    paintInto (image, plot, scale);
                                                });
            log.record ("Static grid is drawn once, " + suffix, plot.staticLayerDraws == draws,
                        "drawn " + juce::String (plot.staticLayerDraws - draws) + " more times");
            log.record ("Plot frame p95 below 4 ms software rendering, " + suffix, p95 < 4.0, "p95 " + juce::String (p95, 3) + " ms");
        }

    timeRepetitions ("Editor refresh, nothing changed", 400, [&e] (int)
                     {
                         e.refreshHeader();
                     });
    const double spectrum = timeRepetitions ("Spectrum pull and FFT", 300, [this, &eq] (int)
                                             {
                                                 feedTapNoise();
                                                 pullInto (eq.getSpectrum(), true);
                                             });
    log.record ("Spectrum work below 1 ms p95", spectrum < 1.0, "p95 " + juce::String (spectrum, 3) + " ms");
    timeRepetitions ("Editor refresh after an edit", 200, [&eq] (int k)
                     {
                         // The value goes through 0.1, 0.2 and so on to 3.9 and then 0.0.
                         // Neighbouring repetitions differ, so each one is a real edit and not a
                         // repeat of the same value.
                         setSync (eq.simpleCell (3).knob, (double)((k + 1) % 40) * 0.1);
                     });
    // Larger than the 760 by 500 editor, so the whole editor fits and no part of the paint is
    // clipped away.
    juce::Image whole (juce::Image::ARGB, 1100, 700, true, juce::SoftwareImageType());
    timeRepetitions ("Whole editor paint 100 %", 100, [&e, &whole] (int)
                     {
                         juce::Graphics g (whole);
                         e.paintEntireComponent (g, true);
                     });

    panel().collapseDetail();
    log.record ("Closed editor leaves the audio tap off", processor().tapMode.load() == 0, "tap " + juce::String (processor().tapMode.load()));
}

// Ageing an old project ------------------------------------------------------------------------

void VoiceEqSuite::ageOldProject()
{
    ExclusiveProjectDocument document;
    // This file is written by compressorJourney, so that walk has to run first.
    const auto read = loadExclusiveProjectFile (reportFile ("new-comp.rvlp"), document);
    selftest::requireCheck (log, "Read a project to age it", read.wasOk(), read.getErrorMessage());

    // Before the New effects a project had none of their words; Warmth and Air stay as read.
    if (! document.preset.payload.isBuiltIn())
        throw std::runtime_error ("the project to age holds no built-in voice");
    // A reference into the document, so the zeros written below are part of what is saved as the
    // old project.
    auto& words = document.preset.payload.builtIn().fx.words;
    // Each pair is a first word and a count, together 7 + 2 + 1 + 4 + 2 + 2 = 18 words. A new
    // effect with words of its own needs an entry here, or the aged project would still contain
    // it.
    for (const auto& [first, count] : { std::pair { VoiceFxParameters::voiceEq, 7 }, std::pair { VoiceFxParameters::voiceComp, 2 },
                                        std::pair { VoiceFxParameters::voiceDeEss, 1 }, std::pair { VoiceFxParameters::voiceDenoise, 4 },
                                        std::pair { VoiceFxParameters::voiceReverb, 2 }, std::pair { VoiceFxParameters::voiceDelay, 2 } })
        for (std::size_t w = first; w < first + (std::size_t)count; ++w)
            words[w] = 0;
    const auto old = reportFile ("old-classic.rvlp");
    const auto written = saveExclusiveProjectAsNew (old, document);
    selftest::requireCheck (log, "Write an old project", written.wasOk(), written.getErrorMessage());

    // The text as first written is the reference for all later comparisons, so it has to be read
    // before the session opens the file.
    const auto oldText = old.loadFileAsString();
    main().getProjectSession().markStateSaved();
    main().getProjectSession().openProjectFile (old);
    selftest::requireCheck (log, "Open the old project", waitForProjectRestore());
    const auto& p = block().published;
    // The effects have to be on in the live block while the file keeps its text: opening may
    // upgrade the project in memory but not on disk.
    log.record ("It plays the New effects, unedited, and its file is untouched",
                p.isEqEnabled() && p.isCompEnabled() && p.isDeEssEnabled() && p.isDenoiseEnabled() && p.isReverbEnabled() && p.isDelayEnabled()
                    && old.loadFileAsString() == oldText,
                "EQ " + juce::String ((int)p.isEqEnabled()) + ", compressor " + juce::String ((int)p.isCompEnabled()) + ", de-esser "
                    + juce::String ((int)p.isDeEssEnabled()) + ", noise " + juce::String ((int)p.isDenoiseEnabled()) + ", reverb "
                    + juce::String ((int)p.isReverbEnabled()) + ", delay " + juce::String ((int)p.isDelayEnabled()));

    const auto copy = reportFile ("old-classic (before New FX).rvlp");
    auto saved = main().getProjectSession().saveProjectTo (old, true, true);
    selftest::requireCheck (log, "Save over it", saved.wasOk(), saved.getErrorMessage());
    // The last condition shows that the save really wrote something. If the file were unchanged, a
    // copy equal to the old text would prove little.
    log.record ("The copy still holds the old project",
                copy.existsAsFile() && copy.loadFileAsString() == oldText && old.loadFileAsString() != oldText);
    // By now the file holds the New effects. A second copy would replace the old text with that
    // newer content, which is what the following comparison would reveal.
    saved = main().getProjectSession().saveProjectTo (old, true, true);
    selftest::requireCheck (log, "Save again", saved.wasOk(), saved.getErrorMessage());
    log.record ("The copy is made once", copy.loadFileAsString() == oldText);
    main().getProjectSession().markStateSaved();
}
} // namespace rvl::voiceeq
