// Meter display room: the six mixer meters, their clock and the window's visibility.

#include "ui/main/MeterDisplay.h"

#include "engine/AudioEngine.h"
#include "ui/look/Translation.h"
#include "ui/look/WindowVisibility.h"
#include "ui/main/MainControls.h"

// Implementation notes: the meters run from their own display clock, not from the 30 Hz
// tick, so a slow tick never makes them stutter; each refresh only takes the engine's
// pending peaks and repaints the bands that moved.

namespace rvl
{
namespace
{
struct MeterSource
{
    const char* tooltip;
};

constexpr MeterSource meterSources[6] = {
    { "Mono mic after Mic Gain, before mute, Vocal FX or plugin input gain. Available while muted." },
    { "Voice in the normal Headphones mix, after Vocal FX and its Headphones fader." },
    { "Captured apps after Total Phones, before Headphones protection. Excludes the apps' own playback on the desktop." },
    { "Captured apps after Stream Music, before Stream FX." },
    { "Voice after Stream Voice, before Stream FX." },
    { "Final Stream after Master and the -1 dBFS limiter. Limiting can hold the peak steady." },
};

PeakMeter& mixerMeterRecord (AudioEngine& engine, size_t index)
{
    if (index == 0)
        return engine.getMicrophone().getMeter();
    static constexpr int peaks[5] = { AudioEngine::headphoneVoicePeak, AudioEngine::headphoneMusicPeak,
                                      AudioEngine::streamMusicPeak, AudioEngine::streamVoicePeak,
                                      AudioEngine::streamOutputPeak };
    return engine.getPeakMeter (peaks[index - 1]);
}
} // namespace

MeterDisplay::MeterDisplay (MainServices& s)
    : services (s)
{
}

MeterDisplay::~MeterDisplay() = default;

void MeterDisplay::setUpMeters()
{
    auto& c = services.controls;
    for (size_t i = 0; i < 6; ++i)
    {
        auto& m = c.meters[i];
        m.setName (c.faders[i].getName());
        m.setTitle (c.faders[i].getName() + " signal level");
        m.setTooltip (meterSources[i].tooltip);
    }
    c.metersButton.setTitle ("Stereo L/R meters");
    c.metersButton.setTooltip ("Switch between separate L/R peaks and one peak (the louder channel). Mono sources "
                               "stay mono. Does not change audio.");
    c.metersButton.onClick = [this]
    {
        setMeterMode (services.controls.metersButton.getToggleState());
    };

    if (services.engine != nullptr && ! services.designPreview)
    {
        meterRefresh = std::make_unique<MeterRefresh> ([this] (double now)
                                                       {
                                                           refreshMeters (now);
                                                       });
        meterRefresh->attachTo (services.window);
    }
}

void MeterDisplay::tick()
{
    ensureShownWindowPainted();
    // Every tick: the answer costs a read of the server's notices, and a window that comes
    // back into sight paints in the first tick that sees it.
    followWindowVisibility();
}

void MeterDisplay::stopMeterRefresh() { meterRefresh.reset(); }

void MeterDisplay::followWindowVisibility()
{
    auto* peer = services.window.getPeer();
    const bool hidden = peer != nullptr && isWindowOutOfSight (*peer);
    if (hidden == windowHidden)
        return;
    windowHidden = hidden;
    if (! hidden)
    {
        refreshMeters (MeterRefresh::now());
        // Back on the screen: its pixels come from a paint that follows.
        paintOnScreenSeen = false;
        paintsWhenViewable = -1;
    }
}

void MeterDisplay::ensureShownWindowPainted()
{
    // A paint made before the server mapped the window is lost, and so is the window's
    // first expose when its event waits unread: the window stays black. So a paint must
    // follow the first tick that finds the window viewable, or the next tick asks for one.
    if (paintOnScreenSeen || windowHidden || services.designPreview)
        return;
    auto& window = services.window;
    auto* peer = window.getPeer();
    if (peer == nullptr || ! window.isVisible())
        return;
    if (paintsWhenViewable < 0)
    {
        if (isWindowViewable (*peer))
            paintsWhenViewable = paintCount;
        return;
    }
    if (paintCount > paintsWhenViewable)
        paintOnScreenSeen = true;
    else
        window.repaint();
}

void MeterDisplay::refreshMeters (double now)
{
    // A minimised or covered window draws nothing; the peaks wait in their latches until it is back.
    auto* engine = services.engine;
    if (services.closing || engine == nullptr || services.designPreview || windowHidden)
        return;
    const bool running = engine->isDeviceOpen() && ! engine->isStopped();
    auto& c = services.controls;
    for (size_t i = 0; i < 6; ++i)
        c.meters[i].setLevels (mixerMeterRecord (*engine, i), running, services.metersStereo, now);
    services.actions.updateSectionMeters (running, now);
}

void MeterDisplay::setMeterMode (bool stereo)
{
    services.metersStereo = stereo;
    auto& c = services.controls;
    c.metersButton.setToggleState (stereo, juce::dontSendNotification);
    c.metersButton.setButtonText (tr (stereo ? "Meters: L/R" : "Meters: Mono"));
    refreshMeters (MeterRefresh::now());
}
} // namespace rvl
