/*
 * Measures how long the main window takes to refresh its meters, repaint what changed and refresh
 * its status, with no or four application slots at two window sizes. runUiBench() hands the suite
 * frame a body in which run() builds and settles the window, attaches the test device and calls
 * measure() for each configuration. There, synthetic levels go into the engine's meters, and Dirty
 * carries the areas a refresh invalidated to the timed paint. The figures have no pass limit: a
 * slow result does not change the exit code.
 */
#include "selfcheck/UiBench.h"

#include "engine/AudioEngine.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/PresetUiDevice.h"
#include "selfcheck/SuiteFrame.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/LiveControls.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MeterDisplay.h"
#include "ui/main/ReturnsAndRack.h"

#include <array>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

/*  Implementation notes
    No message loop runs: the window is on the desktop so that the main window paints as it
    does there, but only the bench's own calls paint and refresh. A cached-image hook on the
    main window collects what a frame invalidated, in the window or any child, and the
    frame's paint covers only that. */

namespace rvl
{
namespace
{
constexpr int framesPerConfiguration = 400;
constexpr int statusRounds = 200;

void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

// Static because SuiteRun keeps a reference to the policy. run() repeats the result file's name as
// a literal, so the two have to match.
const selftest::SuitePolicy& benchPolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--ui-bench";
        p.resultFile = "ui-bench.json";
        return p;
    }();
    return policy;
}

/** Records the invalidated areas instead of caching pixels. */
struct Dirty final : public juce::CachedComponentImage
{
    explicit Dirty (juce::Component& c)
        : owner (c)
    {
    }

    void paint (juce::Graphics& g) override { owner.paintEntireComponent (g, false); }

    // Returning true lets JUCE pass the repaint on to the parent and the window as usual; false
    // would end it here.
    bool invalidateAll() override
    {
        areas.add (owner.getLocalBounds());
        return true;
    }

    bool invalidate (const juce::Rectangle<int>& area) override
    {
        areas.add (area);
        return true;
    }

    void releaseResources() override { }

    juce::Component& owner;
    // add() keeps the rectangles free of overlap, so their summed areas count a pixel once however
    // often it was invalidated.
    juce::RectangleList<int> areas;
};

/** The ten peak records the window shows: the six fader strips', then the media engine's. */
std::array<PeakMeter*, 10> meterRecords (AudioEngine& engine)
{
    auto& media = engine.getMediaEngine();
    return { &engine.getMicrophone().getMeter(),
             &engine.getPeakMeter (AudioEngine::headphoneVoicePeak),
             &engine.getPeakMeter (AudioEngine::headphoneMusicPeak),
             &engine.getPeakMeter (AudioEngine::streamMusicPeak),
             &engine.getPeakMeter (AudioEngine::streamVoicePeak),
             &engine.getPeakMeter (AudioEngine::streamOutputPeak),
             &media.getMeter (0),
             &media.getMeter (1),
             &media.getMeter (2),
             &media.getMeter (3) };
}

MusicApplication fixtureApplication (int k)
{
    MusicApplication app;
    app.executablePath = selftest::fixtureExecutablePath ("C:\\Fixture\\p" + juce::String (k) + ".exe");
    app.displayName = "Fixture";
    return app;
}

class UiBench
{
public:
    explicit UiBench (const juce::File& folder)
        : report (folder)
    {
    }

    ~UiBench() { tearDown(); }

    // Returns 0 when the figures were written, 3 without the test device, 4 when the engine
    // stopped during a configuration (earlier figures are dropped) and 6 when writing failed.
    int run()
    {
        engine = makeSuiteEngine (true, report.getChildFile ("host"), true);
        main = std::make_unique<MainComponent> (engine.get(), false, report.getChildFile ("settings.xml"), true,
                                                selftest::makeIsolatedUserDataLocations (report));
        main->stopTimer();
        main->getMeterDisplay().stopMeterRefresh();

        // An idle window is accepted from round 101 on, after about half a second of sleeps; after
        // 600 rounds, about 3 s, the bench goes on either way.
        for (int round = 0; round < 600; ++round)
        {
            main->timerCallback();
            sleepMs (5);
            if (round >= 101 && ! main->getReturnsAndRack().isDocumentOperationPending() && ! main->getStatusCopy().busy)
                break;
        }

        host = std::make_unique<juce::Component>();
        host->setOpaque (true);
        if (auto* controller = main->getController())
        {
            controller->stop();
            for (int i = 0; i < 500 && ! controller->isFinished(); ++i)
                sleepMs (5);
        }
        if (! attachPresetUiDevice (*engine))
            return 3;

        juce::Array<juce::var> results;
        for (const int apps : { 0, 4 })
            for (const auto& size : { std::pair<int, int> { 1280, 800 }, std::pair<int, int> { 1920, 1080 } })
            {
                juce::var figures;
                if (! measure (apps, size.first, size.second, figures))
                    return 4;
                results.add (figures);
            }

        // Comes after the last configuration, since measure() fails once the engine is stopped.
        engine->stopAudio();
        const bool written = selftest::writeResults (report, "ui-bench.json", juce::var (results));
        tearDown();
        return written ? 0 : 6;
    }

    // The destructor calls this too, which covers the early returns, and a second call does
    // nothing. After a failed measure() the window is still hooked and hosted: the hook goes while
    // its owner lives, and the host releases the window without deleting it.
    void tearDown()
    {
        if (main != nullptr)
            main->setCachedComponentImage (nullptr);
        host.reset();
        main.reset();
        engine.reset();
    }

private:
    // apps may be at most 4, the size of slots; unfilled slots stay default, so 0 empties the
    // section. figures is set only on success.
    bool measure (int apps, int width, int height, juce::var& figures)
    {
        if (auto* section = main->getCapturedApps())
        {
            std::array<MusicApplication, 4> slots;
            for (int k = 0; k < apps; ++k)
                slots[(size_t)k] = fixtureApplication (k);
            section->setSlotsForTest (slots);
            section->refreshAppMusicControls();
        }

        host->setBounds (0, 0, width, height);
        main->setSize (width, height);
        host->addAndMakeVisible (*main);
        host->addToDesktop (juce::ComponentPeer::windowIsTemporary);
        host->setVisible (true);

        // The component takes ownership of the hook, so dirty is valid only until the hook is
        // removed below.
        auto* dirty = new Dirty (*main);
        main->setCachedComponentImage (dirty);
        juce::Image image (juce::Image::RGB, width, height, true, juce::SoftwareImageType());

        std::vector<double> polls, paints, timers;
        double pixels = 0.0;
        int moved = 0;
        const auto meters = meterRecords (*engine);
        for (int f = 0; f < framesPerConfiguration; ++f)
        {
            for (size_t c = 0; c < meters.size(); ++c)
            {
                auto level = meterTestLevel (f, (int)c);
                if (! std::isfinite (level))
                    level = 0.0f;
                meters[c]->addFrame (level, c < 6 ? 0.8f * level : level);
                meters[c]->publish();
            }
            // Cleared right before the refresh, so that the list holds this frame's invalidations
            // alone.
            dirty->areas.clear();

            const auto pollStart = nowMs();
            // The argument advances by 1/60 a frame whatever the real time, from 50.0167 at f = 0
            // to 51.0 at f = 59, so it does not depend on the machine's speed.
            main->getMeterDisplay().refreshMeters (50.0 + (f + 1) / 60.0);
            polls.push_back (nowMs() - pollStart);

            if (! dirty->areas.isEmpty())
            {
                juce::Graphics g (image);
                g.reduceClipRegion (dirty->areas);
                const auto paintStart = nowMs();
                main->paintEntireComponent (g, false);
                const auto took = nowMs() - paintStart;
                paints.push_back (took);
                moved += took > 0.0 ? 1 : 0;
                for (const auto& r : dirty->areas)
                    pixels += (double)r.getWidth() * r.getHeight();
            }
            else
            {
                // A frame without changes counts as a 0 ms paint: if 300 of the 400 frames change
                // nothing, paintP50Ms is 0.
                paints.push_back (0.0);
            }
        }
        for (int i = 0; i < statusRounds; ++i)
        {
            const auto start = nowMs();
            main->getLiveControls().refreshStatus();
            timers.push_back (nowMs() - start);
        }
        if (engine->isStopped())
            return false;

        // This deletes the hook. Host and window are then separated, and the next configuration
        // joins the same two again at its own size.
        main->setCachedComponentImage (nullptr);
        host->removeFromDesktop();
        host->removeChildComponent (main.get());

        auto* o = new juce::DynamicObject();
        o->setProperty ("apps", apps);
        o->setProperty ("width", width);
        o->setProperty ("height", height);
        // The average includes unchanged frames: 2,100,000 invalidated pixels over 400 frames give
        // 5250.
        o->setProperty ("pixelsPerFrame", (juce::int64)std::nearbyint (pixels / framesPerConfiguration));
        o->setProperty ("paintP50Ms", selftest::percentile (paints, 50));
        o->setProperty ("movedFrames", moved);
        o->setProperty ("paintP95Ms", selftest::percentile (paints, 95));
        o->setProperty ("pollP95Ms", selftest::percentile (polls, 95));
        o->setProperty ("timerP50Ms", selftest::percentile (timers, 50));
        o->setProperty ("timerP95Ms", selftest::percentile (timers, 95));
        figures = juce::var (o);
        return true;
    }

    juce::File report;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<juce::Component> host;
};
} // namespace

// A sine between -52 and -8 dB as a linear gain, about 0.0025 to 0.4; frame 0 of index 0 gives -30
// dB, about 0.032. index shifts the phase, so the meters move apart, and equal arguments give
// equal levels in every run.
float meterTestLevel (int frame, int index) noexcept
{
    return std::pow (10.0f, (std::sin ((float)index + (float)frame * 0.21f) * 22.0f - 30.0f) / 20.0f);
}

// bench is local to the body, so window and engine are gone before runSuite() lists in the stamp
// what the run left.
int runUiBench (const juce::StringArray& tokens)
{
    return selftest::runSuite (benchPolicy(), tokens, [] (selftest::SuiteRun& run)
                               {
                                   UiBench bench (run.getReportFolder());
                                   return bench.run();
                               });
}
} // namespace rvl
