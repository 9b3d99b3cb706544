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

/*  Implementation notes
    The suite is both producer and consumer of the engine's rings and renders the engine's
    blocks itself; only the recorder's writer and the call feed's own thread run beside it.
    A tap here is closed by a format change (the consumer attaches again, as the recorder and
    the call feed do), so the suite arms the call tap again after a device restart. */

namespace rvl
{
namespace
{
constexpr int blockFrames = 256;
constexpr int readerBlock = 480;

void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

const selftest::SuitePolicy& sessionPolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--session-selftest";
        p.options = { { "--call-silence", false } };
        p.resultFile = "session-results.json";
        p.observedForm = selftest::ObservedForm::never;
        p.exceptions = { selftest::ExceptionPolicy::Form::resultKey, "failure", "Unexpected exception" };
        p.failedCheckExitCode = 1;
        p.failedWriteExitCode = -1; // the result of the write is not looked at
        return p;
    }();
    return policy;
}

/** The only reading of a recorded file: null when it cannot be opened or is no WAV file. */
std::unique_ptr<juce::AudioFormatReader> openWavReader (const juce::File& file)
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
            for (auto word = route.load(); routeword::routeClassOf (word) != 3;)
                if (route.compare_exchange_weak (word, ((word & ~routeword::classMask) | 3) + routeword::oneChange))
                    break;
            auto& ring = source->getRing();
            while (ring.available() < 2560)
                if (! ring.push ({ x, x }))
                    break;
        }
        // The lane's insert chain is prepared again on the message thread after a new
        // capture stream, as the window's tick does.
        engine.getVstHost().serviceDeferredWork();
        auto& tap = engine.getStreamTap();
        tap.resync();
        pump.renderNoiseBlock();
        return tap.read (stream.data(), blockFrames);
    }

    CallFeedRing& callRing() { return *engine.getCallFeedTap().getRing(); }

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

bool within (const juce::Rectangle<int>& inner, const juce::Rectangle<int>& outer) { return outer.contains (inner); }

bool intersects (const juce::Rectangle<int>& a, const juce::Rectangle<int>& b)
{
    return a.getWidth() >= 1 && a.getHeight() >= 1 && b.getWidth() >= 1 && b.getHeight() >= 1 && a.getX() < b.getRight()
           && b.getX() < a.getRight() && a.getY() < b.getBottom() && b.getY() < a.getBottom();
}

juce::Rectangle<int> boundsIn (juce::Component& root, juce::Component& c)
{
    return root.getLocalArea (&c, c.getLocalBounds());
}

void unmute (AudioEngine& engine) { clearSafetyHoldUnlessStopped (engine.getStatusWord()); }

class SessionSuite
{
public:
    SessionSuite (selftest::SuiteRun& r, const juce::StringArray& tokens)
        : run (r)
        , log (r.getLog())
        , report (r.getReportFolder())
        , callSilence (tokens.contains ("--call-silence"))
    {
        numbers = new juce::DynamicObject();
    }

    void runGroups()
    {
        recorderOnOwnTap();
        callFeedReader();
        engineTaps();
        cablesAndCallApps();
        callFeedThread();
        mainWindow();
        rememberedSettings();
    }

    int finish()
    {
        auto results = run.startResults();
        auto* object = results.getDynamicObject();
        object->setProperty ("failure", run.getHandlerText());
        object->setProperty ("checks", log.getChecks());
        object->setProperty ("numbers", juce::var (numbers.get()));
        return run.finish (results);
    }

private:
    void setNumber (const char* key, const juce::var& value) { numbers->setProperty (key, value); }

    // Group 1 ------------------------------------------------------------------------------
    void recorderOnOwnTap()
    {
        const auto folder = report.getChildFile ("recordings");
        RecorderTap tap;
        tap.setSampleRate (48000);
        StreamRecorder recorder (tap);
        const auto queued = [&tap]
        {
            return tap.getRing() != nullptr ? tap.getRing()->available() : 0;
        };

        tap.pushFrame ({ 1.0f, 1.0f });
        log.record ("An idle tap keeps nothing", queued() == 0);

        log.record ("Refused while audio is stopped", recorder.start (folder, false).failed() && ! folder.exists());

        log.require ("Start", recorder.start (folder, true).wasOk() && recorder.isRecording());
        const auto first = recorder.getStatus().file;

        RecordingFeed feed (tap);
        for (int i = 0; i < 100; ++i)
        {
            feed.push (4800);
            sleepMs (4);
        }
        sleepMs (250);
        {
            auto reader = openWavReader (first);
            const auto length = reader != nullptr ? (juce::int64)reader->lengthInSamples : (juce::int64)-1;
            setNumber ("readableWhileRecording", length);
            log.record ("The file is readable while recording", reader != nullptr && length >= 48001);
        }

        feed.push (1234);
        recorder.stop();

        auto reader = openWavReader (first);
        log.require ("File opens", reader != nullptr);
        const auto expectedFrames = (juce::int64)feed.expected.size();
        log.record ("Length, rate and depth", reader->lengthInSamples == expectedFrames && reader->sampleRate == 48000.0
                                                  && reader->bitsPerSample == 24 && reader->numChannels == 2);

        juce::AudioBuffer<float> content (2, (int)expectedFrames);
        content.clear();
        reader->read (&content, 0, (int)expectedFrames, 0, true, true);
        double worst = 0.0;
        for (int i = 0; i < (int)expectedFrames; ++i)
        {
            worst = std::max (worst, (double)std::abs (content.getSample (0, i) - feed.expected[(size_t)i].left));
            worst = std::max (worst, (double)std::abs (content.getSample (1, i) - feed.expected[(size_t)i].right));
        }
        log.record ("Every sample is there, in order, at 24-bit precision", worst < 3e-7);
        setNumber ("worstSample", worst);

        auto status = recorder.getStatus();
        log.record ("Finished without loss", status.state == RecorderStatus::ended && status.droppedFrames == 0);
        reader.reset();

        log.require ("Second take", recorder.start (folder, true).wasOk());
        const auto second = recorder.getStatus().file;
        log.record ("A new take gets a new file", second != first && first.existsAsFile());

        tap.pushFrame ({ 0.1f, 0.1f });
        tap.setSampleRate (44100);
        for (int i = 0; i < 100 && recorder.isRecording(); ++i)
            sleepMs (10);
        status = recorder.getStatus();
        log.record ("A device restart ends the take cleanly",
                    status.state == RecorderStatus::ended && status.message.contains ("restarted") && ! tap.isActive());

        recorder.stop();
        log.require ("44.1 kHz take", recorder.start (folder, true).wasOk());
        recorder.stop();
        {
            auto rate = openWavReader (recorder.getStatus().file);
            log.record ("Rate follows the device", rate != nullptr && rate->sampleRate == 44100.0);
        }

        std::atomic<bool> diskFull { false };
        recorder.setFreeSpaceQuery ([] (const juce::File&)
                                    {
                                        return (std::int64_t)1073741823;
                                    });
        log.record ("Refused with little space", recorder.start (folder, true).failed());

        recorder.setFreeSpaceQuery ([&diskFull] (const juce::File&)
                                    {
                                        return diskFull.load() ? (std::int64_t)1 : (std::int64_t)1073741824;
                                    });
        log.require ("Start before the disk fills", recorder.start (folder, true).wasOk());
        diskFull.store (true);
        for (int i = 0; i < 100 && recorder.isRecording(); ++i)
        {
            for (int k = 0; k < 4410; ++k)
                tap.pushFrame ({ 0.1f, 0.1f });
            sleepMs (20);
        }
        status = recorder.getStatus();
        log.record ("Stops by itself when the disk is almost full",
                    status.state == RecorderStatus::ended && status.message.contains ("almost full"));
        {
            auto full = openWavReader (status.file);
            log.record ("and keeps a complete file", full != nullptr && full->lengthInSamples >= 132300);
        }

        recorder.setFreeSpaceQuery ([] (const juce::File& f)
                                    {
                                        return platform::bytesFreeOnVolume (f);
                                    });
        log.require ("Start for overflow", recorder.start (folder, true).wasOk());
        for (int k = 0; k < 3000000; ++k)
            pushArmed (tap, { 0.1f, 0.1f });
        recorder.stop();
        status = recorder.getStatus();
        log.record ("Lost audio is reported", status.droppedFrames >= 1 && status.message.contains ("missing"));

        log.record ("Nothing is left armed", ! tap.isActive());

        const auto notAFolder = report.getChildFile ("not-a-folder");
        notAFolder.replaceWithText ("x", false, false, "\r\n");
        log.record ("An unusable folder is refused", recorder.start (notAFolder, true).failed());
    }

    // Group 2 ------------------------------------------------------------------------------
    void callFeedReader()
    {
        std::vector<float> output ((size_t)readerBlock * 2);
        for (const double ppm : { -400.0, 400.0 })
        {
            CallFeedReader reader;
            auto ring = makeCallFeedRing();
            reader.reset (48000.0, *ring);
            double target = 0.0;
            std::int64_t written = 0;
            std::uint64_t interruptionsAt200 = 0;
            double previous = 0.0, largest = 0.0;
            for (int block = 0; block < 6000; ++block)
            {
                target += (1.0 + ppm * 1.0e-6) * readerBlock;
                for (; (double)written < target; ++written)
                {
                    const auto v = (float)std::sin ((double)written * 1382.300767579509 / 48000.0) * 0.3f;
                    ring->push ({ v, v });
                }
                reader.render (*ring, output.data(), readerBlock);
                if (block > 200)
                    for (int i = 0; i < readerBlock; ++i)
                    {
                        const double s = output[(size_t)(2 * i)];
                        largest = std::max (largest, std::abs (s - previous));
                        previous = s;
                    }
                else
                    previous = output[(size_t)(2 * (readerBlock - 1))];
                if (block == 200)
                    interruptionsAt200 = reader.getUnderruns() + reader.getResyncs();
            }
            std::ostringstream name;
            name << ppm;
            log.record ("Clock drift " + juce::String (name.str()) + " ppm: no interruption in a minute",
                        reader.getUnderruns() + reader.getResyncs() == interruptionsAt200);
            log.record ("and no click", largest < 0.009503341);
        }

        CallFeedReader reader;
        auto ring = makeCallFeedRing();
        reader.reset (48000.0, *ring);
        double largest = 0.0;
        for (int block = 0; block < 100; ++block)
        {
            const float left = block % 10 == 5 ? std::numeric_limits<float>::quiet_NaN() : 3.0f;
            for (int i = 0; i < readerBlock; ++i)
                ring->push ({ left, -3.0f });
            reader.render (*ring, output.data(), readerBlock);
            for (const float s : output)
            {
                std::uint32_t bits = 0;
                std::memcpy (&bits, &s, sizeof bits);
                largest = std::max (largest, (bits & 0x7f800000u) == 0x7f800000u ? 99.0 : (double)std::abs (s));
            }
        }
        log.record ("Peaks are held at -1 dBFS and bad samples never leave", largest > 0.5 && largest <= 0.8911);

        reader.setCallLevel (0.0f);
        for (int block = 0; block < 10; ++block)
        {
            for (int i = 0; i < readerBlock; ++i)
                ring->push ({ 0.2f, 0.2f });
            reader.render (*ring, output.data(), readerBlock);
        }
        bool silent = true;
        for (const float s : output)
            silent = silent && s == 0.0f;
        log.record ("Level 0 is silence", silent);
    }

    // Group 3 ------------------------------------------------------------------------------
    void engineTaps()
    {
        auto e = makeSuiteEngine (false, report.getChildFile ("host"), false);
        log.require ("Built-in voice", e->activateVocalWhileStopped (1, nullptr).wasOk());
        e->getVocalProcessor().controls.setEffectsOn (false);
        log.require ("Offline start", attachPresetUiDevice (*e));
        auto& recorderTap = e->getRecorderTap();
        auto& callTap = e->getCallFeedTap();
        auto& recorderRing = *recorderTap.getRing();
        auto& callRing = *callTap.getRing();
        auto& streamTap = e->getStreamTap();
        log.record ("Device start publishes the rate", recorderTap.getSampleRate() == 48000 && recorderTap.getFormatEpoch() != 0);

        unmute (*e);
        e->getStreamMixer().getLevelControl (StreamMixer::streamVoiceLevel).setLevel (0.5f);
        e->getStreamMixer().getLevelControl (StreamMixer::masterLevel).setLevel (1.0f);
        EngineFixtureAccess::exchangeLaneCapturing (*e, 0, false);

        EnginePump pump (*e);
        for (int b = 0; b < 40; ++b)
            pump.renderNoiseBlock();
        log.record ("Nothing is queued until somebody listens", ringEmpty (recorderRing) && ringEmpty (callRing));

        recorderTap.attach();
        callTap.attach();
        streamTap.attach();
        streamTap.resync();

        bool recordingHeld = true, callHeld = true;
        std::array<StereoFrame, blockFrames> stream {};
        std::array<float, 2 * blockFrames> voice {}, phones {};
        for (int r = 0; r < 50; ++r)
        {
            pump.renderNoiseBlock();
            const int c = streamTap.read (stream.data(), blockFrames);
            bool round = c == blockFrames;
            for (int j = 0; j < c; ++j)
            {
                StereoFrame f;
                round = round && recorderRing.pop (f) && f.left == stream[(size_t)j].left && f.right == stream[(size_t)j].right;
            }
            recordingHeld = recordingHeld && round;
            EngineFixtureAccess::copyVoiceBlocks (*e, voice.data(), phones.data());
            for (int j = 0; j < blockFrames; ++j)
            {
                StereoFrame f;
                callHeld = callHeld && callRing.pop (f) && f.left == voice[(size_t)(2 * j)] && f.right == voice[(size_t)(2 * j + 1)];
            }
        }
        log.record ("The recording is the Stream mix, sample for sample", recordingHeld);
        log.record ("The call voice is the processed voice, before the Stream fader", callHeld);

        e->getStatusWord().fetch_or (statusSafetyHold);
        for (int b = 0; b < 8; ++b)
            pump.renderNoiseBlock();
        callRing.skip();
        pump.renderNoiseBlock();
        bool silent = true;
        for (int j = 0; j < blockFrames; ++j)
        {
            StereoFrame f;
            silent = silent && callRing.pop (f) && f.left == 0.0f && f.right == 0.0f;
        }
        log.record ("Muting the microphone silences the call", silent);

        unmute (*e);
        e->setCallFeedFullMix (true);

        MusicApplication player;
        player.processId = 60001;
        player.creationTime = 1;
        player.executablePath = selftest::fixtureExecutablePath ("C:\\RavelinthorpeFixtures\\Player.exe");
        player.displayName = "Player";
        e->stopAudio();
        log.require ("Offline music source", e->setApplicationSource (0, player));
        e->getStreamMixer().getLevelControl (StreamMixer::streamMusicLevel).setLevel (1.0f);
        log.require ("Restart with music", attachPresetUiDevice (*e));
        unmute (*e);

        // The restart's new format closed the call tap: the consumer attaches again.
        callTap.attach();
        MusicPump music (*e, pump);
        music.run (0.1f, 100);

        bool same = true;
        double sum = 0.0;
        music.runComparingCall (0.1f, 40, same, sum);
        log.record ("Voice + music sends the Stream mix, sample for sample", same);
        log.record ("and the music is really in it", sum / 10240.0 > 0.05);

        e->getStatusWord().fetch_or (statusSafetyHold);
        music.run (0.1f, 10);
        bool musicOnly = true;
        music.runExpectingMusicOnly (0.1f, 4, musicOnly);
        log.record ("Muting the microphone leaves only the music", musicOnly);

        e->setCallFeedFullMix (false);
        double previous = -1.0, largest = 0.0;
        music.runTrackingJumps (0.1f, 8, previous, largest);
        log.record ("Voice only drops the music smoothly", largest > 0.0 && largest < 0.0005 && previous == 0.0);
        setNumber ("callSwitchJump", largest);

        recorderTap.detach();
        callTap.detach();
        recorderRing.skip();
        callRing.skip();
        pump.renderNoiseBlock();
        log.record ("Disarmed taps stay empty", ringEmpty (recorderRing) && ringEmpty (callRing));

        EngineFixtureAccess::exchangeLaneCapturing (*e, 0, false);
        e->stopAudio();
    }

    // Group 4 ------------------------------------------------------------------------------
    static bool namesCable (const juce::String& name)
    {
        for (const auto* word : { "CABLE", "VB-Audio", "Voicemeeter", "Virtual" })
            if (name.containsIgnoreCase (word))
                return true;
        return false;
    }

    void cablesAndCallApps()
    {
        cables = CallFeed::findVirtualCables();
        bool allGood = true;
        juce::StringArray names;
        for (const auto& cable : cables)
        {
            allGood = allGood && cable.id.isNotEmpty() && namesCable (cable.name);
            names.add (cable.name);
        }
        setNumber ("virtualEndpoints", names.joinIntoString (" | "));

        const auto recognised = [&]
        {
            if (detectCallApplication ("C:\\Users\\a\\Discord.exe") != "Discord")
                return false;
            for (const auto* path : { "C:\\x\\DiscordCanary.exe", "C:\\x\\ms-teams.exe", "C:\\x\\LINE.exe" })
                if (detectCallApplication (path).isEmpty())
                    return false;
            for (const auto* path : { "C:\\x\\Spotify.exe", "C:\\x\\msedge.exe", "C:\\x\\Online Player.exe", "" })
                if (detectCallApplication (path).isNotEmpty())
                    return false;
            return true;
        }();
        log.record ("Call apps are recognised as a loop risk", recognised);
        log.record ("Only virtual cables are offered", allGood && ! namesCable ("Speakers (Realtek(R) Audio)")
                                                           && ! CallFeed::isVirtualCableName ("Speakers (Scarlett Solo USB)")
                                                           && CallFeed::isVirtualCableName ("CABLE Input (VB-Audio Virtual Cable)"));
    }

    // Group 5 ------------------------------------------------------------------------------
    void callFeedThread()
    {
        CallFeedTap tap;
        tap.setSampleRate (48000);
        CallFeed feed (tap);

        feed.start ({});
        log.record ("No endpoint, no stream", ! feed.hasThread() && feed.getStatus().state == CallFeedStatus::noCable);

        feed.start ({ "{0.0.0.00000000}.{00000000-0000-0000-0000-000000000000}", {} });
        sleepMs (200);
        // On a loaded machine the sound server may not have answered the first attempt yet;
        // what is checked is where that attempt ends.
        for (int i = 0; i < 500 && feed.getStatus().state == CallFeedStatus::opening; ++i)
            sleepMs (10);
        log.record ("A missing cable waits instead of failing the app",
                    feed.hasThread() && feed.getStatus().state == CallFeedStatus::retrying && ! tap.isActive());

        const auto before = juce::Time::getMillisecondCounterHiRes();
        feed.stop();
        const auto took = juce::Time::getMillisecondCounterHiRes() - before;
        log.record ("Stopping is quick", took < 400.0 && feed.getStatus().state == CallFeedStatus::off);

        if (callSilence && ! cables.empty())
        {
            const auto& cable = cables.front();
            feed.start (cable);
            for (int i = 0; i < 200; ++i)
            {
                if (tap.isActive())
                    for (int k = 0; k < readerBlock; ++k)
                        tap.getRing()->push ({ 0.0f, 0.0f });
                sleepMs (10);
            }
            const auto status = feed.getStatus();
            setNumber ("callSilenceEndpoint", cable.name);
            setNumber ("callSilenceState", status.state);
            setNumber ("callSilenceInterruptions", (juce::int64) (status.underruns + status.resyncs));
            log.record ("A real cable accepts the stream: " + status.message, status.state == CallFeedStatus::sending);

            tap.setSampleRate (48000);
            sleepMs (700);
            log.record ("It reopens after the mixer restarts", feed.getStatus().state == CallFeedStatus::sending && tap.isActive());

            feed.stop();
            log.record ("and closes", ! tap.isActive() && ! feed.hasThread());
        }
        feed.stop();
    }

    // Group 6 ------------------------------------------------------------------------------
    std::unique_ptr<MainComponent> makeMainComponent()
    {
        auto window = std::make_unique<MainComponent> (engine.get(), false, settingsFile(), true,
                                                       selftest::makeIsolatedUserDataLocations (report));
        window->stopTimer();
        const auto settled = selftest::settleMainComponent (*window);
        std::printf ("Session window settled after %d ticks\n", settled.ticks);
        std::fflush (stdout);
        return window;
    }

    juce::File settingsFile() const { return report.getChildFile ("settings.xml"); }

    SessionPanel* sessionPanel() const { return dynamic_cast<SessionPanel*> (main->getSessionPanel()); }

    void snapshot (juce::Component& component, const juce::String& name)
    {
        selftest::recordComponentSnapshot (log, component, report, name, "Render ");
    }

    void writeRecorderFrames (int frames)
    {
        auto& tap = engine->getRecorderTap();
        for (int k = 0; k < frames; ++k)
            pushArmed (tap, { 0.1f, 0.1f });
    }

    int recorderState() const { return main->getRecorder()->getStatus().state; }

    void mainWindow()
    {
        engine = makeSuiteEngine (false, report.getChildFile ("mixer-host"), true);
        main = makeMainComponent();
        log.record ("A test profile records beside its own settings",
                    main->getRecordingFolder() == settingsFile().getSiblingFile ("Recordings"));

        auto& c = main->getControls();
        const std::array<juce::Component*, 5> footer { &c.listen, &c.record, &c.call, &c.latency, &c.resetMix };
        for (const bool dark : { true, false })
            for (const auto& size : { std::pair<int, int> { 1100, 740 }, std::pair<int, int> { 1280, 800 } })
            {
                main->setDarkTheme (dark);
                main->setSize (size.first, size.second);
                main->timerCallback();
                main->updateRecordingState();

                const auto local = main->getLocalBounds();
                bool fit = true;
                for (size_t i = 0; i < footer.size(); ++i)
                {
                    const auto b = boundsIn (*main, *footer[i]);
                    fit = fit && footer[i]->isVisible() && within (b, local);
                    for (size_t k = i + 1; k < footer.size(); ++k)
                        fit = fit && ! intersects (b, boundsIn (*main, *footer[k]));
                }
                log.record ("Footer controls fit without overlap", fit);
                log.record ("Status keeps room", boundsIn (*main, c.record).getX() - boundsIn (*main, c.listen).getRight() >= 241);

                main->toggleSessionPanel();
                log.require ("Panel opens", sessionPanel() != nullptr);
                auto& panel = *sessionPanel();
                log.record ("Panel stays inside", within (boundsIn (*main, panel), local));

                const juce::String theme = dark ? "dark-" : "light-";
                for (const bool vietnamese : { true, false })
                {
                    vietnameseUi().store (vietnamese);
                    panel.refresh();
                    snapshot (panel, "session-panel-" + theme + (vietnamese ? "vi-" : "en-") + juce::String (size.first));
                }
                vietnameseUi().store (false);
                panel.refresh();
                snapshot (*main, "mixer-session-" + theme + juce::String (size.first));

                main->toggleLatencyPanel();
                log.record ("Only one panel at a time", main->getSessionPanel() == nullptr && main->getLatencyPanel() != nullptr);
                main->toggleLatencyPanel();
            }

        log.record ("Music is included unless chosen otherwise", main->getCallCarriesMusic());
        main->updateRecordingState();
        log.record ("and reaches the engine", engine->getCallFeedFullMix());

        MusicApplication discord;
        discord.processId = 77;
        discord.creationTime = 1;
        discord.executablePath = selftest::fixtureExecutablePath ("C:\\Users\\x\\Discord.exe");
        discord.displayName = "Discord";
        setSecondSlot (discord);
        main->updateRecordingState();
        log.record ("Discord as a music source falls back to voice only",
                    ! engine->getCallFeedFullMix() && main->findCallAppInMusicApps() == "Discord");

        main->toggleSessionPanel();
        if (auto* panel = sessionPanel())
        {
            panel->refresh();
            log.record ("and the panel says why", panel->getCallLine().contains ("Discord"));
            snapshot (*panel, "session-panel-loop-warning");
        }
        else
        {
            log.record ("and the panel says why", false);
        }

        setSecondSlot ({});
        if (auto* panel = sessionPanel())
        {
            panel->voiceOnly.onClick();
            log.record ("Voice only button", ! main->getCallCarriesMusic() && ! engine->getCallFeedFullMix());
            panel->voiceMusic.onClick();
            log.record ("Voice + music button", main->getCallCarriesMusic() && engine->getCallFeedFullMix());
        }
        else
        {
            log.record ("Voice only button", false);
            log.record ("Voice + music button", false);
        }

        main->toggleSessionPanel();
        main->toggleRecording();
        log.record ("Recording needs running audio", recorderState() != RecorderStatus::recording);

        main->setAudioRunningForRecording (true);
        main->toggleRecording();
        log.require ("Recording starts from the button", recorderState() == RecorderStatus::recording);
        const auto take = main->getRecorder()->getStatus().file;

        writeRecorderFrames (48000);
        sleepMs (150);
        main->updateRecordingState();
        log.record ("The button shows the time", c.record.getButtonText() == "Stop 00:00:01");

        main->toggleSessionPanel();
        if (auto* panel = sessionPanel())
        {
            panel->refresh();
            snapshot (*panel, "session-panel-recording");
            snapshot (c.record, "record-button");
            log.record ("The folder cannot change during a take", ! panel->folder.isEnabled());
        }
        else
        {
            log.record ("The folder cannot change during a take", false);
        }
        main->toggleSessionPanel();

        main->setAudioRunningForRecording (false);
        main->updateRecordingState();
        log.record ("Losing the device saves the take", recorderState() != RecorderStatus::recording && take.existsAsFile());
        {
            auto reader = openWavReader (take);
            log.record ("One second on disk", reader != nullptr && reader->lengthInSamples == 48000);
        }

        const auto elsewhere = report.getChildFile ("elsewhere");
        main->setRecordingFolder (elsewhere);
        main->setCallEndpoint ("{test-endpoint}");
        main->setCallCarriesMusic (false);
        main->saveSettings (juce::Time::getMillisecondCounterHiRes(), true, nullptr);

        main->setAudioRunningForRecording (true);
        main->toggleRecording();
        log.require ("Recording at close", recorderState() == RecorderStatus::recording);
        writeRecorderFrames (24000);
        main.reset();

        const auto takes = elsewhere.findChildFiles (juce::File::findFiles, false, "*.wav");
        log.require ("Take in the chosen folder", takes.size() == 1);
        auto reader = openWavReader (takes.getFirst());
        log.record ("Closing the app finishes the file", reader != nullptr && reader->lengthInSamples == 24000);
    }

    void setSecondSlot (const MusicApplication& application)
    {
        // The window's slot and the engine's lane it names, as a chosen application has them.
        if (auto* apps = main->getCapturedApps())
            apps->setSlotsForTest ({ MusicApplication {}, application, MusicApplication {}, MusicApplication {} });
        engine->setApplicationSource (1, application);
    }

    // Group 7 ------------------------------------------------------------------------------
    void rememberedSettings()
    {
        main = makeMainComponent();
        log.record ("Folder and cable are remembered, the call stays off",
                    main->getRecordingFolder() == report.getChildFile ("elsewhere") && main->getCallEndpoint() == "{test-endpoint}"
                        && ! main->getCallFeed()->hasThread());
        log.record ("Voice only is remembered", ! main->getCallCarriesMusic());
        main.reset();
        engine.reset();
    }

public:
    /** The window before the engine, whatever the run got to. */
    void tearDown()
    {
        main.reset();
        engine.reset();
    }

private:
    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File report;
    bool callSilence;
    juce::DynamicObject::Ptr numbers;
    std::vector<CallFeed::Endpoint> cables;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<MainComponent> main;
};
} // namespace

int runSessionSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (sessionPolicy(), tokens, [&tokens] (selftest::SuiteRun& run)
                               {
                                   SessionSuite suite (run, tokens);
                                   run.runPhases ([&suite]
                                                  {
                                                      suite.runGroups();
                                                  });
                                   suite.tearDown();
                                   return suite.finish();
                               });
}
} // namespace rvl
