/*
 * Feeds test audio into the engine's taps and rings, reads back what came out, and holds the state
 * that the numbered check groups share. RecordingFeed pushes noise straight into a recorder tap
 * and keeps a copy to compare; EnginePump renders noise through the engine's device callback
 * instead, and MusicPump adds music in lane 0 on top of it. SessionSuite owns one engine and one
 * window at a time, and a group may go on with what an earlier one left, as group 7 does with the
 * engine and settings of group 6. The engine must exist before the window and outlive it.
 */
#pragma once

// The session suite's feeds, pumps, class and helpers, shared by its SessionSelfTest*.cpp files.

#include "selfcheck/SessionSelfTest.h"

#include "engine/AudioEngine.h"
#include "engine/EngineFixtureAccess.h"
#include "io/CallFeed.h"
#include "io/CallFeedReader.h"
#include "io/StreamRecorder.h"
#include "platform/FreeSpace.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/PresetUiDevice.h"
#include "selfcheck/SuiteFrame.h"
#include "ui/look/Translation.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainControls.h"
#include "ui/main/RecordingAndCall.h"
#include "ui/main/StatusBar.h"
#include "ui/settings/SessionPanel.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <limits>
#include <random>
#include <sstream>
#include <thread>
#include <vector>

namespace rvl::sessionsuite
{
constexpr int blockFrames = 256;
constexpr int readerBlock = 480;

inline void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

/** The only reading of a recorded file: null when it cannot be opened or is no WAV file. */
inline std::unique_ptr<juce::AudioFormatReader> openWavReader (const juce::File& file)
{
    auto stream = std::make_unique<juce::FileInputStream> (file);
    if (! stream->openedOk())
        return nullptr;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (stream.get(), true));
    if (reader != nullptr)
        stream.release();
    return reader;
}

/** One frame into a tap's ring as the engine's push does: only while armed; a full ring
    counts a drop. */
template <typename Tap>
void pushArmed (Tap& tap, StereoFrame frame)
{
    if (tap.isActive() && tap.getRing() != nullptr)
        tap.getRing()->push (frame);
}

template <typename Ring>
bool ringEmpty (Ring& ring)
{
    return ring.getRead() == ring.getWritten();
}

/** Uniform noise in [low, high) from the top 24 bits of mt19937 outputs. */
struct NoiseDraw
{
    float low, high;
    std::mt19937 generator;

    NoiseDraw (float l, float h, unsigned seed)
        : low (l)
        , high (h)
        , generator (seed)
    {
    }

    float next()
    {
        const auto u = (std::uint32_t)generator();
        // The top 24 bits times 2^-24 give [0, 1): with -0.9 and 0.9, a value of 8388608 gives 0.5
        // and so about 0.0. The generator's sequence is fixed by the C++ standard and the seed, so
        // a run draws the same noise again.
        return low + (high - low) * (float)((double)(u >> 8) * (1.0 / 16777216.0));
    }
};

/** The first take's source: what it pushed into the tap, armed or not. */
struct RecordingFeed
{
    explicit RecordingFeed (RecorderTap& t)
        : tap (t)
    {
    }

    // The copy grows even when the tap refuses the frame, so a comparison must pick the stretch
    // pushed while armed. Left and right are separate draws, so swapped channels would show.
    void push (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            StereoFrame f;
            f.left = noise.next();
            f.right = noise.next();
            pushArmed (tap, f);
            expected.push_back (f);
        }
    }

    RecorderTap& tap;
    NoiseDraw noise { -0.9f, 0.9f, 1 };
    std::vector<StereoFrame> expected;
};

/** Noise as the microphone, rendered by calling the engine's callback. */
struct EnginePump
{
    explicit EnginePump (AudioEngine& e)
        : engine (e)
    {
    }

    void renderNoiseBlock()
    {
        for (auto& s : input)
            s = noise.next();
        const float* inputs[1] = { input.data() };
        float* outputs[2] = { left.data(), right.data() };
        engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, blockFrames, juce::AudioIODeviceCallbackContext {});
    }

    AudioEngine& engine;
    std::array<float, blockFrames> input {}, left {}, right {};
    NoiseDraw noise { -0.3f, 0.3f, 5 };
};

/** Captured music in lane 0 while the noise plays, the Stream tap read as its consumer and
    the call ring handled per round. */
struct MusicPump
{
    MusicPump (AudioEngine& e, EnginePump& p)
        : engine (e)
        , pump (p)
    {
    }

    /** One round; the Stream frames read are in stream[0..c). */
    int round (float x)
    {
        EngineFixtureAccess::exchangeLaneCapturing (engine, 0, true);
        if (auto* source = engine.getLaneSource (0))
        {
            auto& route = source->getRouteWord();
            // A failed exchange reloads word, so a change by another thread is not overwritten.
            // The class bits become 3 and oneChange is added in the same store; a word already in
            // class 3 is left alone and gets no further change counted.
            for (auto word = route.load(); routeword::routeClassOf (word) != 3;)
                if (route.compare_exchange_weak (word, ((word & ~routeword::classMask) | 3) + routeword::oneChange))
                    break;
            auto& ring = source->getRing();
            // Tops the lane up to 2560 frames, ten blocks of 256. A refused push ends the loop,
            // which would otherwise spin on a full ring.
            while (ring.available() < 2560)
                if (! ring.push ({ x, x }))
                    break;
        }
        // The lane's insert chain is prepared again on the message thread after a new
        // capture stream, as the window's tick does.
        engine.getVstHost().serviceDeferredWork();
        auto& tap = engine.getStreamTap();
        // resync, render and read must stay in this order: runComparingCall() needs stream to hold
        // the frames of this very round.
        tap.resync();
        pump.renderNoiseBlock();
        return tap.read (stream.data(), blockFrames);
    }

    CallFeedRing& callRing() { return *engine.getCallFeedTap().getRing(); }

    // Renders without checking. Up to one block is popped per round, so the call ring does not
    // pile up frames that would shift a later comparison.
    void run (float x, int rounds)
    {
        StereoFrame f;
        for (int r = 0; r < rounds; ++r)
        {
            round (x);
            for (int j = 0; j < blockFrames && callRing().pop (f); ++j)
            {
            }
        }
    }

    // flag is only ever lowered, so the caller starts it at true. A missing frame fails it, and a
    // backlog in the call ring on entry could too, by shifting the frames. Two silent streams
    // would compare equal; the sum of the left samples lets the caller tell that from music.
    void runComparingCall (float x, int rounds, bool& flag, double& sum)
    {
        for (int r = 0; r < rounds; ++r)
        {
            const int c = round (x);
            for (int j = 0; j < blockFrames; ++j)
            {
                StereoFrame f;
                const bool popped = callRing().pop (f);
                flag = flag && popped && j < c && f.left == stream[(size_t)j].left && f.right == stream[(size_t)j].right;
                sum += popped ? (double)f.left : 0.0;
            }
        }
    }

    // A negative previous means no sample yet, so the first one is only stored. Both values carry
    // over to the next call, so a jump between calls counts. A missing frame reads as 0.0: after
    // 0.1 it gives a jump of 0.1. The signal must not go negative, or the next comparison is
    // skipped.
    void runTrackingJumps (float x, int rounds, double& previous, double& largest)
    {
        for (int r = 0; r < rounds; ++r)
        {
            round (x);
            for (int j = 0; j < blockFrames; ++j)
            {
                StereoFrame f;
                const double a = callRing().pop (f) ? (double)f.left : 0.0;
                if (previous >= 0.0)
                    largest = std::max (largest, std::abs (a - previous));
                previous = a;
            }
        }
    }

    // The engine's voice block must be exactly zero while the call's left sample stays near 0.1:
    // 0.105 passes, 0.12 fails. x has to be chosen to arrive at that level.
    void runExpectingMusicOnly (float x, int rounds, bool& flag)
    {
        std::array<float, 2 * blockFrames> voice {}, phones {};
        for (int r = 0; r < rounds; ++r)
        {
            const int c = round (x);
            EngineFixtureAccess::copyVoiceBlocks (engine, voice.data(), phones.data());
            for (int j = 0; j < blockFrames; ++j)
            {
                StereoFrame f;
                const bool popped = callRing().pop (f);
                flag = flag && popped && j < c && voice[(size_t)(2 * j)] == 0.0f && std::abs (f.left - 0.1f) < 0.01f;
            }
        }
    }

    AudioEngine& engine;
    EnginePump& pump;
    std::array<StereoFrame, blockFrames> stream {};
};

inline bool within (const juce::Rectangle<int>& inner, const juce::Rectangle<int>& outer) { return outer.contains (inner); }

// Strict comparisons let edges touch: a control ending at x = 100 does not overlap one starting at
// 100. A rectangle without width or height overlaps nothing.
inline bool intersects (const juce::Rectangle<int>& a, const juce::Rectangle<int>& b)
{
    return a.getWidth() >= 1 && a.getHeight() >= 1 && b.getWidth() >= 1 && b.getHeight() >= 1 && a.getX() < b.getRight()
           && b.getX() < a.getRight() && a.getY() < b.getBottom() && b.getY() < a.getBottom();
}

inline juce::Rectangle<int> boundsIn (juce::Component& root, juce::Component& c)
{
    return root.getLocalArea (&c, c.getLocalBounds());
}

inline void unmute (AudioEngine& engine) { clearSafetyHoldUnlessStopped (engine.getStatusWord()); }

class SessionSuite
{
public:
    SessionSuite (selftest::SuiteRun& r, const juce::StringArray& tokens);

    void runGroups();

    int finish();

private:
    void setNumber (const char* key, const juce::var& value) { numbers->setProperty (key, value); }

    // Group 1 ------------------------------------------------------------------------------
    void recorderOnOwnTap();

    // Group 2 ------------------------------------------------------------------------------
    void callFeedReader();

    // Group 3 ------------------------------------------------------------------------------
    void engineTaps();

    // Group 4 ------------------------------------------------------------------------------
    static bool namesCable (const juce::String& name);

    void cablesAndCallApps();

    // Group 5 ------------------------------------------------------------------------------
    void callFeedThread();

    // Group 6 ------------------------------------------------------------------------------
    std::unique_ptr<MainComponent> makeMainComponent();

    juce::File settingsFile() const { return report.getChildFile ("settings.xml"); }

    // Null when no session panel is open, so callers test it first. main must exist.
    SessionPanel* sessionPanel() const { return dynamic_cast<SessionPanel*> (main->getStatusBar().getSessionPanel()); }

    void snapshot (juce::Component& component, const juce::String& name);

    void writeRecorderFrames (int frames);

    int recorderState() const { return main->getRecordingAndCall().getRecorder()->getStatus().state; }

    void mainWindow();

    void setSecondSlot (const MusicApplication& application);

    // Group 7 ------------------------------------------------------------------------------
    void rememberedSettings();

public:
    /** The window before the engine, whatever the run got to. */
    void tearDown();

private:
    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File report;
    bool callSilence;
    juce::DynamicObject::Ptr numbers;
    std::vector<CallFeed::Endpoint> cables;
    // Declared before main: members are destroyed in reverse order, so the window goes before the
    // engine it points to, even without tearDown().
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<MainComponent> main;
};
} // namespace rvl::sessionsuite
