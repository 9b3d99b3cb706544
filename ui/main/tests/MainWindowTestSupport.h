#pragma once

#include "engine/AudioConfigurationHost.h"
#include "engine/AudioEngine.h"
#include "engine/VocalSwitchCoordinator.h"
#include "tests/support/EngineTestSupport.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/ProjectSession.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <mutex>

namespace rvl::test
{
/** A device host that opens nothing: one microphone, one pair of headphones, and an apply
    the test can hold back to keep a request pending. */
class FakeDeviceHost final : public AudioConfigurationHost
{
public:
    struct Shared
    {
        std::mutex mutex;
        std::condition_variable released;
        bool holdApplies = false;
        std::atomic<int> applies { 0 };
        std::atomic<bool> open { false };
        AudioConfigurationRequest last;
        std::string musicStatus; // what the runtime report says of the captured music
    };

    explicit FakeDeviceHost (std::shared_ptr<Shared> s)
        : shared (std::move (s))
    {
    }

    bool beginWorkerThread() override { return true; }
    void endWorkerThread() override { }
    void holdAudio() override { }
    AudioDeviceNames listDevices (int) override { return { { "Fake mic" }, { "Fake phones" }, {} }; }
    AudioConfigurationRequest getDefaultRequest (int backend) override
    {
        AudioConfigurationRequest r;
        r.backend = backend;
        r.inputDeviceName = "Fake mic";
        r.outputDeviceName = "Fake phones";
        return r;
    }
    DeviceCapabilities probeCapabilities (const AudioConfigurationRequest&) override
    {
        DeviceCapabilities c;
        c.rates = { 48000.0 };
        c.buffers = { 128, 256 };
        c.inputChannels = 1;
        c.outputChannels = 2;
        c.inputChannelNames = { "In 1" };
        c.outputChannelNames = { "Out 1", "Out 2" };
        c.defaultBuffer = 256;
        return c;
    }
    std::string applyConfiguration (const AudioConfigurationRequest& r, bool start, std::function<bool()>) override
    {
        std::unique_lock<std::mutex> lock (shared->mutex);
        shared->released.wait (lock, [this]
                               {
                                   return ! shared->holdApplies;
                               });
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
        std::lock_guard<std::mutex> lock (shared->mutex);
        r.musicStatus = shared->musicStatus;
        return r;
    }
    bool showDriverPanel() override { return false; }
    bool goLive (const VocalModeRevision&) override { return true; }

private:
    std::shared_ptr<Shared> shared;
};

/** The main component's child with this component ID, of this type; the test fails and gets
    a stand-in when there is none. */
template <typename T>
T& childOf (const MainComponent& main, const char* id)
{
    auto* c = dynamic_cast<T*> (main.findControl (id));
    EXPECT_NE (c, nullptr) << id;
    static T none;
    return c != nullptr ? *c : none;
}

/** The status line without the microphone's state word that leads a composed line. */
inline juce::String shownMessage (const MainComponent& m)
{
    auto text = m.getStatusText();
    for (const char* word : { "Mic active. ", "Mic muted by user. ", "Mic safety-held. " })
        if (text.startsWith (word))
            return text.substring ((int)std::strlen (word));
    return text;
}

/** The vocal switch refuses to start while the machine has less memory available than it
    asks for, which a busy test machine sometimes has not: a window test's engine reports
    enough, and a test of the refusal sets its own probe. */
inline void giveMemoryForVocalSwitches (AudioEngine& engine)
{
    engine.getVocalSwitchCoordinator().setMemoryProbe ([]
                                                       {
                                                           return true;
                                                       });
}

/** A stopped test engine, a temporary data root and a main component over a fake host. */
struct MainWindowFixture
{
    juce::ScopedJuceInitialiser_GUI gui;
    EngineFolder vst;
    juce::File root = juce::File::createTempFile ("rvl-main");
    std::shared_ptr<FakeDeviceHost::Shared> devices = std::make_shared<FakeDeviceHost::Shared>();
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<MainComponent> main;

    MainWindowFixture() { root.createDirectory(); }
    ~MainWindowFixture()
    {
        releaseApplies();
        main.reset();
        engine.reset();
        root.deleteRecursively();
    }

    juce::File settingsFile() const { return root.getChildFile ("Ravelinthorpe-settings.xml"); }

    void writeSettings (const juce::String& attributes)
    {
        settingsFile().replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ravelinthorpe " + attributes + "/>\n");
    }

    /** prepare runs on the new engine before the main component is built over it. */
    MainComponent& make (bool synthetic = false, const std::function<void (AudioEngine&)>& prepare = {})
    {
        engine = std::make_unique<AudioEngine> (false, synthetic, std::string {}, vst.path(), false);
        giveMemoryForVocalSwitches (*engine);
        if (prepare)
            prepare (*engine);
        auto shared = devices;
        main = std::make_unique<MainComponent> (engine.get(), false, settingsFile(), std::nullopt, UserDataLocations {},
                                                [shared]
                                                {
                                                    return std::make_unique<FakeDeviceHost> (shared);
                                                });
        return *main;
    }

    /** Replaces the start-up vocal preset session by a new legacy project, for what only a
        legacy project shows (the Voice Effects page, the built-in preset chooser). */
    bool startLegacyProject()
    {
        main->getProjectSession().newLegacyProject();
        return pumpUntil ([this]
                          {
                              return main->getProjectSession().getProjectState().pendingProject == nullptr;
                          },
                          8000)
               && main->getProjectSession().getProjectState().presetSession == nullptr;
    }

    void releaseApplies()
    {
        {
            std::lock_guard<std::mutex> lock (devices->mutex);
            devices->holdApplies = false;
        }
        devices->released.notify_all();
    }

    /** Until the controller has applied its requests and the window's own tick has read that:
        the window fills its choosers and leaves its start-up text only on that tick. */
    bool settle (int timeoutMs = 5000)
    {
        return pumpUntil ([this]
                          {
                              return main->getController() != nullptr && ! main->getController()->getStatus().busy
                                     && ! main->getStatusCopy().busy;
                          },
                          timeoutMs);
    }
};
} // namespace rvl::test
