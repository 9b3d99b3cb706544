#pragma once

// The stage-4 suite's class and helpers, shared by its Stage4SelfTest*.cpp files.

#include "selfcheck/Stage4SelfTest.h"

#include "dsp/GainWord.h"
#include "dsp/VocalSettings.h"
#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "media/MediaEngine.h"
#include "platform/LocalSocketClient.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/PresetUiDevice.h"
#include "selfcheck/SuiteFrame.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/ProjectLegacyFile.h"
#include "storage/ShortcutTable.h"
#include "storage/UnifiedVocalPreset.h"
#include "ui/look/MeterBallistics.h"
#include "ui/main/ControlPipeServer.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainProjectState.h"

#include <array>
#include <cmath>
#include <thread>

namespace rvl::stage4
{
constexpr int frames = 256;
constexpr std::uint64_t padBytesOfThreeStereoPads = 2304000; // 3 x 96,000 stereo float frames
constexpr float limiterBound = 0.8912609083747863f;

inline void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

/** Waits until `done` holds, at most 5 s: what another thread does for a check (the music
    decoder, the route monitor) can take far longer than a fixed pause on a loaded machine
    or in a slower build. */
template <typename Done>
void waitUpTo5s (Done done)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 5000.0;
    while (! done() && juce::Time::getMillisecondCounterHiRes() < deadline)
        sleepMs (1);
}

/** Until the music decoder's thread has queued the blocks the next check renders: the
    check's own thread renders far faster than real time. */
inline void awaitMusic (const MediaEngine& m, int blocks)
{
    waitUpTo5s ([&]
                {
                    return m.getBufferedMusicFrames() >= blocks * frames;
                });
}

inline float peakOf (const PeakMeter& meter)
{
    const auto s = readMeterSnapshot (meter);
    return std::max (s.levelL, s.levelR);
}

inline bool near (float value, float expected, float tolerance) { return std::abs (value - expected) <= tolerance; }

inline double squared (float value) { return (double)value * (double)value; }

/** Energies of the two media buses over one render call. */
struct BusEnergy
{
    double monitor = 0.0, stream = 0.0;
};

/** One engine block and the Stream tap frames it delivered. */
struct TapBlock
{
    std::array<float, frames> left {}, right {};
    std::array<StereoFrame, frames> tap {};
    int tapFrames = 0;
    double tapEnergy = 0.0;

    bool outputsEqualTap() const
    {
        if (tapFrames != frames)
            return false;
        for (int i = 0; i < frames; ++i)
            if (left[(size_t)i] != tap[(size_t)i].left || right[(size_t)i] != tap[(size_t)i].right)
                return false;
        return true;
    }

    bool leftSilent() const
    {
        for (const auto v : left)
            if (v != 0.0f)
                return false;
        return true;
    }
};

class Stage4Suite
{
public:
    Stage4Suite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens);

    void runPhases();
    int finish();

private:
    // Media.
    void writeFixtures();
    MediaLibrary makeBaseLibrary() const;
    BusEnergy render (int count);
    void standaloneMedia();
    void engineMedia();
    void mixAndLimiter();
    void stopAndRestart();
    void rejections();
    void loopPlaylistAndFade();
    // Projects.
    ProjectDocument makeReferenceProject() const;
    ProjectDocument makeApplicationsFixture() const;
    void projectCodec();
    void shortcuts();
    void projectChains();
    void returnFeed (const juce::PluginDescription& fixture);
    void projectWithPlugin (const juce::PluginDescription& fixture);
    // The main window and the control socket.
    void mainController();
    void controlPipe();

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    TapBlock renderEngine (AudioEngine& engine);

    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File folder;
    juce::String pluginPath;

    std::unique_ptr<MediaEngine> media;
    MediaLibrary base;
    std::array<float, 2 * frames> phones {}, stream {};
    std::unique_ptr<VstHost> projectHost;
    ProjectDocument reference;
    std::unique_ptr<ControlPipeServer> serverA, serverB;
};
} // namespace rvl::stage4
