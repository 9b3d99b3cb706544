// Message-thread cost of the live window at 1280 x 800: one 30 Hz tick, and one meter
// refresh with every mixer meter shown, including the partial repaints it asks for.
// The engine runs on the offline fixture device with the synthetic microphone live.

#include "engine/AudioEngine.h"
#include "platform/X11Display.h"
#include "selfcheck/PresetUiDevice.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MeterDisplay.h"
#include "ui/main/tests/MainWindowTestSupport.h"
#include "ui/main/tests/PrivateDesktop.h"

#include <benchmark/benchmark.h>

#include <array>

namespace
{
using namespace rvl;

// Members are destroyed in reverse order, so the JUCE runtime goes before the private desktop
// whose display it may be using.
struct LiveWindow
{
    std::unique_ptr<test::PrivateDesktop> desktop;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> gui;
    test::EngineFolder vst;
    juce::File root = juce::File::createTempFile ("rvl-bench-live");
    std::shared_ptr<test::FakeDeviceHost::Shared> devices = std::make_shared<test::FakeDeviceHost::Shared>();
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<MainComponent> main;
    std::array<float, 256> left {}, right {};

    LiveWindow()
    {
        // A private desktop is started only when DISPLAY is unset or empty; otherwise the window
        // opens on the display already named there.
        if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        {
            desktop = std::make_unique<test::PrivateDesktop>();
            if (! desktop->start())
                std::abort();
        }
        platform::prepareXDisplayForWindows();
        gui = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        root.createDirectory();
        engine = std::make_unique<AudioEngine> (false, true, std::string {}, vst.path(), false);
        // The lambda captures this shared pointer by value, so each host it makes works on the
        // same device state and keeps it alive.
        auto shared = devices;
        main = std::make_unique<MainComponent> (engine.get(), false, root.getChildFile ("settings.xml"), std::nullopt,
                                                UserDataLocations {}, [shared]
                                                {
                                                    return std::make_unique<test::FakeDeviceHost> (shared);
                                                });
        main->setSize (1280, 800);
        main->addToDesktop (0);
        main->setVisible (true);
        // Startup work finishes through the message loop, so messages are pumped for up to five
        // seconds before the device is attached.
        test::pumpUntil ([this]
                         {
                             return ! main->getController()->getStatus().busy;
                         },
                         5000);
        if (! attachPresetUiDevice (*engine))
            std::abort();
        engine->goLive();
        test::pumpFor (200);
    }

    // The controller needs a running message loop to finish stopping, hence the pump. The main
    // component holds a raw pointer to the engine and so must go first; the folder with its
    // settings file is deleted last.
    ~LiveWindow()
    {
        if (auto* controller = main->beginShutdown())
        {
            controller->stop();
            test::pumpUntil ([controller]
                             {
                                 return controller->isFinished();
                             },
                             5000);
        }
        main.reset();
        engine->stopAudio();
        engine.reset();
        root.deleteRecursively();
    }

    void renderBlock() { renderFixtureBlock (*engine, left.data(), right.data()); }

    // JUCE's repaint only marks an area as dirty. Flushing it here puts the painting inside the
    // timed iteration instead of a later message.
    void paintPending()
    {
        if (auto* peer = main->getPeer())
            peer->performAnyPendingRepaintsNow();
    }
};

// Built on the first call and shared by both benchmarks, which call it before their loops so that
// setup is not timed.
LiveWindow& window()
{
    static LiveWindow w;
    return w;
}

void BM_ThirtyHertzTick (benchmark::State& state)
{
    auto& w = window();
    for (auto _ : state)
    {
        w.main->timerCallback();
        w.paintPending();
    }
}
BENCHMARK (BM_ThirtyHertzTick)->Unit (benchmark::kMicrosecond);

void BM_MeterRefreshWithEveryMeterShown (benchmark::State& state)
{
    auto& w = window();
    // The clock is read once and then advanced by hand, so each refresh sees a step of 1/60 s
    // however fast the iterations run.
    double now = MeterRefresh::now();
    for (auto _ : state)
    {
        // Rendering feeds the meters new audio but is not part of the measured cost.
        state.PauseTiming();
        for (int i = 0; i < 3; ++i) // about one display frame of audio
            w.renderBlock();
        now += 1.0 / 60.0;
        state.ResumeTiming();
        w.main->getMeterDisplay().refreshMeters (now);
        w.paintPending();
    }
}
BENCHMARK (BM_MeterRefreshWithEveryMeterShown)->Unit (benchmark::kMicrosecond);
} // namespace
