/*
 * Provides the stand for settings tests: a fake audio host, a real controller and engine that open
 * no device, and a context whose callbacks write to plain fields. The fixture passes the host to
 * the controller but keeps a shared block of its state, through which a test changes what the host
 * reports and sees what it was asked to do. Changes reach the pages by way of the controller, so
 * tests pump the message loop until they arrive. The language guard and the screenshot writer
 * serve the same tests.
 */
#pragma once

#include "engine/AudioConfigurationController.h"
#include "engine/AudioEngine.h"
#include "tests/support/EngineTestSupport.h"
#include "ui/look/Translation.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/settings/SettingsContext.h"
#include "ui/settings/SettingsView.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <mutex>

namespace rvl::test
{
/** A configuration host with a microphone, headphones with three output channels, two rates,
    two buffers and one ASIO driver; it opens nothing and counts what reaches it. */
class SettingsFakeHost final : public AudioConfigurationHost
{
public:
    // Owned jointly by the fixture and the host, so a test can still reach it after the host has
    // moved into the controller. The mutex covers the request, the channel names and the music
    // text; the atomics are used without it.
    struct Shared
    {
        std::mutex mutex;
        std::atomic<int> applies { 0 };
        std::atomic<bool> open { false };
        std::atomic<bool> micHeld { true };
        AudioConfigurationRequest last;
        std::vector<std::string> outputChannels { "Left", "Right", "Centre" };
        std::string music = "Music: direct to headphones.";
    };

    explicit SettingsFakeHost (std::shared_ptr<Shared> s)
        : shared (std::move (s))
    {
    }

    bool beginWorkerThread() override { return true; }
    void endWorkerThread() override { }
    void holdAudio() override { }
    AudioDeviceNames listDevices (int) override { return { { "Desk mic", "USB mic" }, { "Phones", "Speakers" }, { "Fake ASIO" } }; }
    AudioConfigurationRequest getDefaultRequest (int backend) override
    {
        AudioConfigurationRequest r;
        r.backend = backend;
        // Backend 2 uses one driver name for both directions, while the others name input and
        // output separately.
        r.inputDeviceName = backend == 2 ? "Fake ASIO" : "Desk mic";
        r.outputDeviceName = backend == 2 ? "Fake ASIO" : "Phones";
        return r;
    }
    DeviceCapabilities probeCapabilities (const AudioConfigurationRequest&) override
    {
        DeviceCapabilities c;
        // Exactly two rates: the fixture's settle waits for that number, so changing this list
        // means changing that test as well.
        c.rates = { 44100.0, 48000.0 };
        c.buffers = { 128, 256 };
        c.inputChannelNames = { "Mic 1", "Mic 2" };
        std::lock_guard<std::mutex> lock (shared->mutex);
        c.outputChannelNames = shared->outputChannels;
        c.inputChannels = 2;
        // Taken from the names, so a test that edits the channel list changes the count with it.
        c.outputChannels = (int)c.outputChannelNames.size();
        return c;
    }
    // Records the request and whether to start instead of opening a device; the function passed
    // last is not called.
    std::string applyConfiguration (const AudioConfigurationRequest& r, bool start, std::function<bool()>) override
    {
        std::lock_guard<std::mutex> lock (shared->mutex);
        shared->last = r;
        shared->open = start;
        ++shared->applies;
        return {};
    }
    void stopAudio() override { shared->open = false; }
    AudioConfigurationRequest getCurrentRequest() override
    {
        std::lock_guard<std::mutex> lock (shared->mutex);
        return shared->last;
    }
    AudioRuntimeReport reportRuntime() override
    {
        AudioRuntimeReport r;
        r.deviceOpen = shared->open;
        r.micHeld = shared->micHeld;
        // The rate and buffer are constant and do not follow the request that was applied.
        r.sampleRate = 48000.0;
        r.actualBuffer = 256;
        std::lock_guard<std::mutex> lock (shared->mutex);
        r.musicStatus = shared->music;
        return r;
    }
    bool showDriverPanel() override { return false; }
    bool goLive (const VocalModeRevision&) override { return true; }

private:
    std::shared_ptr<Shared> shared;
};

/** Restores the interface language a test changed. */
struct LanguageGuard
{
    // Initialised before the constructor body runs, so it holds the language from before the
    // change. Nested guards unwind correctly because the last one made is destroyed first.
    bool previous = vietnameseUi().load();
    explicit LanguageGuard (bool vietnamese) { vietnameseUi() = vietnamese; }
    ~LanguageGuard() { vietnameseUi() = previous; }
};

/** A stopped engine, a controller over the fake host and a context with every callback. */
struct SettingsFixture
{
    // The comma expression runs the JUCE setup while members are being built. It must stay the
    // first member so that the setup comes before the look and feel and everything else below.
    bool gui = (ensureJuceGui(), true);
    EngineFolder vst;
    std::shared_ptr<SettingsFakeHost::Shared> devices = std::make_shared<SettingsFakeHost::Shared>();
    std::unique_ptr<AudioEngine> engine = std::make_unique<AudioEngine> (false, false, std::string {}, vst.path(), false);
    std::unique_ptr<AudioConfigurationController> controller;
    VelquistLookAndFeel lookAndFeel;
    bool dark = true, stereo = true;
    int languageChanges = 0, settingsSaves = 0, projectChanges = 0;

    explicit SettingsFixture (int backend = 0)
    {
        AudioConfigurationRequest initial;
        initial.backend = backend;
        initial.inputDeviceName = backend == 2 ? "Fake ASIO" : "Desk mic";
        initial.outputDeviceName = backend == 2 ? "Fake ASIO" : "Phones";
        controller = std::make_unique<AudioConfigurationController> (std::make_unique<SettingsFakeHost> (devices), initial, 1);
        controller->configure (initial, AudioConfigurationController::keepRunState);
        // Waits for the first configuration and probe, so a test starts with device capabilities
        // already known. The result is ignored here.
        settle();
    }
    // Ends the controller before any member is destroyed, so it is gone while the engine, the look
    // and feel and the counters still exist.
    ~SettingsFixture() { controller.reset(); }

    bool settle (int timeoutMs = 5000)
    {
        return pumpUntil ([this]
                          {
                              // Not being busy is not enough, since that can also be true before
                              // the probe has answered; the two rates show that its result has
                              // arrived.
                              return ! controller->getStatus().busy && controller->getStatus().capabilities.rates.size() == 2;
                          },
                          timeoutMs);
    }

    // The callbacks capture this fixture, so the context and the pages made from it must not
    // outlive it.
    SettingsContext context()
    {
        SettingsContext c;
        c.controller = controller.get();
        c.engine = engine.get();
        c.lookAndFeel = &lookAndFeel;
        c.markProjectChanged = [this]
        {
            ++projectChanges;
        };
        c.isDarkTheme = [this]
        {
            return dark;
        };
        c.isStereoMeters = [this]
        {
            return stereo;
        };
        c.setDarkTheme = [this] (bool d)
        {
            dark = d;
        };
        c.setStereoMeters = [this] (bool s)
        {
            stereo = s;
        };
        c.settingsChanged = [this]
        {
            ++settingsSaves;
        };
        return c;
    }

    /** A view whose languageChanged relabels it, as the main window's does. */
    std::unique_ptr<SettingsView> makeView (SettingsContext c)
    {
        // The callback has to be in the context before the view exists, so it reads the view
        // through a shared cell that is filled in afterwards. Until then the cell is null and a
        // call only counts.
        auto holder = std::make_shared<SettingsView*> (nullptr);
        c.languageChanged = [this, holder]
        {
            ++languageChanges;
            if (*holder != nullptr)
                (*holder)->updateLanguage();
        };
        auto view = std::make_unique<SettingsView> (std::move (c));
        *holder = view.get();
        return view;
    }
};

/** Renders a component to a PNG in the build folder's screenshot folder; true when written. */
inline bool writeScreenshot (juce::Component& c, const juce::String& name)
{
    auto folder = juce::File::getCurrentWorkingDirectory().getChildFile ("settings-screenshots");
    folder.createDirectory();
    auto file = folder.getChildFile (name + ".png");
    // A JUCE file stream opens an existing file at its end, so without this the new picture would
    // be appended to the old one.
    file.deleteFile();
    juce::FileOutputStream out (file);
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    // The stream is checked first, so nothing is written when the file could not be opened and the
    // caller gets false.
    return out.openedOk() && juce::PNGImageFormat().writeImageToStream (image, out);
}
} // namespace rvl::test
