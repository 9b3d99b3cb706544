/*
 * Checks that opening, closing, reopening and destroying plug-in editors from the rack leaves the
 * audio of both effect chains unbroken. setUp builds an engine with one fixture effect in the
 * voice chain and one in the stream chain, then starts a driver thread that renders blocks and
 * compares them with computed samples. The message thread walks through ten numbered editor
 * actions, and the driver books its measurements under whichever number is current. After the
 * driver has been joined, afterActions turns those windows into checks and compares the processors
 * and their state with what setUp recorded. The entry point wraps the run in the shared suite
 * frame and writes the results file.
 */
#include "selfcheck/plugins/VstEditorSelfTest.h"

#include "dsp/GainWord.h"
#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "engine/StreamMixer.h"
#include "platform/CurrentProcess.h"
#include "plugins/VstChain.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/PresetUiDevice.h"
#include "selfcheck/plugins/PluginSuiteFrame.h"
#include "storage/PayloadCodec.h"
#include "storage/UnifiedVocalPreset.h"
#include "ui/rack/EditorWindow.h"
#include "ui/rack/VstRackPanel.h"

#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

/*  Implementation notes
    Two threads: the message thread performs every action on the rack and its editors, and
    the driver's thread stands in for the audio device, calling the engine's own callback
    on a fixed schedule and measuring each block against the signal the fixtures must give.
    They share the current action, the actionMs fields and the stop flag only. The editor
    variable is set and read on the message thread alone (setenv is not safe against a
    concurrent getenv); the driver and the audio path never read the environment. The
    objects of a run live in one holder made inside the phases, so an exception that ends
    them stops and joins the driver before the rack and the engine go, and before the
    handler records it. */

namespace rvl
{
namespace
{
constexpr int blockFrames = 256;
constexpr int numActions = 10;
// One block at 48000 Hz: 256 / 48000 s is 5.333333 ms. budgetMs is the same span in milliseconds
// and lateStartMs is two of them, so a change to blockFrames means recomputing all three.
constexpr std::int64_t periodNs = 5333333;
constexpr double budgetMs = 5.333333333333333;
constexpr double lateStartMs = 10.666666666666666;
// Divided by the 48000 Hz rate this gives about 0.0864 radians per sample, a 660 Hz tone.
// expectedVoice and expectedStream both build on it, so it has to match the tone the engine
// generates.
constexpr double toneRadiansPerSampleTimesRate = 4146.9023027385265;
constexpr std::size_t captureRingFrames = 32768;
// Ten blocks of 256 frames. The ring is topped up to this level before each callback, so a
// callback that consumes one block starts with plenty in hand.
constexpr std::size_t captureFillFrames = 2560;
constexpr float capturedMusic = 0.08f;
// 36 callbacks are 9216 frames, about 192 ms at the normal pace. They run before the first action
// is measured, so start-up samples stay out of the windows.
constexpr std::uint64_t warmUpCallbacks = 36;
constexpr int fixtureLatency = 8;
const char* const editorVariable = "RVL_LOCAL_VST_EDITOR_FIXTURE";

// The position in this list is the action's number: it indexes the driver's windows and is passed
// as a literal in EditorSuite::actions(). Reordering or inserting a name means changing those
// literals and numActions too.
const char* const actionNames[numActions] = { "control", "vocal-open", "vocal-close-x", "vocal-reopen", "vocal-destroy",
                                              "stream-open", "stream-close-x", "stream-reopen", "generic-open", "generic-close-x" };

// Built once, on the first call, and shared by reference afterwards. The refusal hook turns down a
// missing plug-in before the suite body runs.
const selftest::SuitePolicy& editorPolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        auto p = selftest::makePluginSuitePolicy ("--vst-editor-selftest", "vst-editor-results.json");
        p.options = { { "--plugin", true } };
        p.observedForm = selftest::ObservedForm::never;
        p.exceptions = { selftest::ExceptionPolicy::Form::prefixedRecord, {}, "Unexpected nonstandard exception" };
        p.failedWriteExitCode = 2;
        p.refuseArguments = [] (const juce::StringArray& tokens)
        {
            return selftest::refuseMissingPlugin (tokens, "--vst-editor-selftest");
        };
        return p;
    }();
    return policy;
}

// Uses the steady clock, so a change of the system time can't distort intervals or deadlines. The
// driver also converts these values back to steady_clock time points for its sleep, which works
// because both count from the same epoch.
std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds> (std::chrono::steady_clock::now().time_since_epoch()).count();
}

double msBetween (std::int64_t from, std::int64_t to) { return (double)(to - from) / 1.0e6; }

void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

// The voice output expected at absolute sample n. The peak of 0.06 is half the 0.12 tone level set
// in setUp, the halving being the effect's gain. There is no shift for the effect's 8 reported
// samples, because the fixture reports that latency without delaying the signal.
float expectedVoice (std::int64_t n) { return (float)std::sin ((double)n * toneRadiansPerSampleTimesRate / 48000.0) * 0.06f; }

// The stream output expected at sample n: voice plus captured music, halved by the stream effect.
// At a voice peak that is (0.06 + 0.08) * 0.5 = 0.07. Only the sine is shifted by the limiter's
// lookahead; the music is a constant, so a delay doesn't change it once the stream has settled.
float expectedStream (std::int64_t n, int limiterLatency)
{
    const auto voice = (float)std::sin ((double)(n - limiterLatency) * toneRadiansPerSampleTimesRate / 48000.0) * 0.06f;
    return (voice + 0.08f) * 0.5f;
}

/** What the callbacks of one action showed. */
struct ActionWindow
{
    // These counters are in callbacks, apart from vocalCalls and streamCalls, which add up the
    // nodes' own process counts. suspendedSamples too rises by one per callback that saw the host
    // paused, not by a number of frames.
    std::uint64_t callbacks = 0, vocalCalls = 0, streamCalls = 0, shortReads = 0, suspendedSamples = 0;
    std::uint64_t callbackOverBudget = 0, lateStartsOverTwoPeriods = 0;
    // actionMs is the length of the timed call on the message thread; the other two are maxima
    // taken by the driver.
    double maxCallbackMs = 0.0, maxStartIntervalMs = 0.0, actionMs = 0.0;
    float vocalMaxError = 0.0f, streamMaxError = 0.0f;

    juce::var toVar (const juce::String& action) const
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("action", action);
        o->setProperty ("callbacks", (juce::int64)callbacks);
        o->setProperty ("vocalCalls", (juce::int64)vocalCalls);
        o->setProperty ("streamCalls", (juce::int64)streamCalls);
        o->setProperty ("shortReads", (juce::int64)shortReads);
        o->setProperty ("suspendedSamples", (juce::int64)suspendedSamples);
        o->setProperty ("vocalMaxError", (double)vocalMaxError);
        o->setProperty ("streamMaxError", (double)streamMaxError);
        o->setProperty ("callbackOverBudget", (juce::int64)callbackOverBudget);
        o->setProperty ("lateStartsOverTwoPeriods", (juce::int64)lateStartsOverTwoPeriods);
        o->setProperty ("maxCallbackMs", maxCallbackMs);
        o->setProperty ("maxStartIntervalMs", maxStartIntervalMs);
        o->setProperty ("actionMs", actionMs);
        return juce::var (o);
    }

    // Passes when there were at least two callbacks, both inserts ran as often as the callbacks
    // did, and no sample strayed by 1e-4 or more. The shortReads test matters for the stream
    // error, which is computed over the frames actually read: an empty read would otherwise leave
    // it at 0. The timing fields are reported but not judged, so a slow machine doesn't fail this
    // check.
    bool continuous() const
    {
        return callbacks > 1 && vocalCalls == callbacks && streamCalls == callbacks && shortReads == 0 && suspendedSamples == 0
               && vocalMaxError < 1.0e-4f && streamMaxError < 1.0e-4f;
    }
};

/** The audio device of the suite: its own thread runs the engine's callback every
    5.333 ms with 256 frames, feeds capture lane 0 as a capture thread would, reads the
    Stream tap as the streaming bridge would, and adds each callback to the window of the
    current action. Stopped and joined by stop() or when it goes. */
class EditorCallbackDriver
{
public:
    /** The engine runs on the fixture device with both chains loaded. [message thread] */
    explicit EditorCallbackDriver (AudioEngine& e)
        : engine (e)
        , host (e.getVstHost())
        , lane (e.getLaneSource (0))
    {
        // The first node of each chain is cached as a raw pointer for the thread to use. Neither
        // node may be removed or replaced until stop() has returned. The thread starts last, after
        // the pointers are set.
        auto& voice = host.getChainNodes (voiceChain);
        auto& stream = host.getChainNodes (streamChain);
        voiceNode = voice.empty() ? nullptr : voice.front().get();
        streamNode = stream.empty() ? nullptr : stream.front().get();
        thread = std::thread ([this]
                              {
                                  run();
                              });
    }

    ~EditorCallbackDriver() { stop(); }

    // An index from 0 to numActions - 1 selects a window; anything else, such as -1, lets the
    // audio run on unmeasured. The change takes effect at the start of the driver's next block.
    void setAction (int index) noexcept { action.store (index); }
    std::uint64_t callbackCount() const noexcept { return callbacks.load(); }

    /** Sleeps at least ms, and on until the driver has run minimum callbacks since
        `since` (5 s at most): a loaded machine runs its thread late. */
    void runOn (int ms, std::uint64_t since, std::uint64_t minimum) const
    {
        sleepMs (ms);
        // The time limit starts after the initial sleep. Reaching it is not reported here: the
        // caller goes on, and the window's own callback count shows what was achieved.
        const auto end = nowNs() + 5000000000LL;
        while (callbacks.load() < since + minimum && nowNs() < end)
            sleepMs (3);
    }

    bool waitForWarmUp() const
    {
        const auto end = nowNs() + 2000000000LL;
        while (callbacks.load() < warmUpCallbacks)
        {
            // On timeout the counter is read once more, so a warm-up that completes right at the 2
            // s limit still counts as a success.
            if (nowNs() >= end)
                return callbacks.load() >= warmUpCallbacks;
            sleepMs (3);
        }
        return true;
    }

    // Can be called repeatedly, since a joined thread is no longer joinable; afterActions calls it
    // and the destructor does so again. The wait is normally about one period, because the flag is
    // tested after the driver's sleep.
    void stop()
    {
        stopFlag.store (true);
        if (thread.joinable())
            thread.join();
    }

    /** Read only after stop(), but for actionMs, which only the message thread writes. */
    std::array<ActionWindow, numActions> windows {};

private:
    // Tops the ring up with a constant stereo level instead of pushing a fixed amount, so late
    // callbacks neither drain nor overfill it. With 2304 frames left, for example, it pushes 256.
    void feedCaptureRing()
    {
        if (lane != nullptr)
        {
            auto& ring = lane->getRing();
            // A failed push has to leave the loop: the fill level would no longer rise, and the
            // driver would spin here instead of rendering.
            while (std::min<std::size_t> (ring.available(), captureRingFrames) < captureFillFrames)
                if (! ring.push ({ capturedMusic, capturedMusic }))
                {
                    ++drops;
                    break;
                }
        }
        setCaptureLaneCapturing (engine, 0, true);
    }

    void run()
    {
        // Read once, before the first block, and used as a fixed shift for the whole run. A
        // lookahead that changed later would show up as a stream error.
        const int limiterLatency = engine.getStreamMixer().getLimiter().getPublishedLookahead();
        left.fill (0.0f);
        right.fill (0.0f);
        tap.fill ({});
        // The absolute index of the block's first sample. It advances for every callback, measured
        // or not, because the engine's tone runs on between actions and the expected sine must
        // stay in phase with it.
        std::int64_t n = 0;
        auto previousStart = nowNs();
        if (stopFlag.load())
            return;
        // One input channel is announced without a buffer: the voice under test comes from the
        // engine's synthetic tone, not from device input.
        const float* inputs[1] = { nullptr };
        float* outputs[2] = { left.data(), right.data() };
        for (;;)
        {
            const auto start = nowNs();
            // Read once per block, so a block that straddles a change of action is booked entirely
            // under the number it started with.
            const int index = action.load();
            feedCaptureRing();
            // The process counts are taken before and after the engine call, and the difference
            // goes into the window. An insert that is skipped in a block adds 0, which leaves its
            // total below the callback count.
            const auto vocalBefore = voiceNode != nullptr ? voiceNode->processCount.load() : 0;
            const auto streamBefore = streamNode != nullptr ? streamNode->processCount.load() : 0;
            const bool suspendedBefore = host.isPaused();

            const auto callStart = nowNs();
            engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, blockFrames, juce::AudioIODeviceCallbackContext {});
            const auto callEnd = nowNs();
            // The pause state is sampled on both sides of the call, so a pause that begins or ends
            // during the block is noticed as well.
            const bool suspendedAfter = host.isPaused();
            // The tap is drained on every pass, including unmeasured ones, so each read stays
            // aligned with the block just rendered and sample n + j remains the right one to
            // compare.
            const int read = engine.getStreamTap().read (tap.data(), blockFrames);

            if (index >= 0 && index < numActions)
            {
                auto& w = windows[(size_t)index];
                ++w.callbacks;
                w.vocalCalls += (voiceNode != nullptr ? voiceNode->processCount.load() : 0) - vocalBefore;
                w.streamCalls += (streamNode != nullptr ? streamNode->processCount.load() : 0) - streamBefore;
                if (read != blockFrames)
                    ++w.shortReads;
                if (suspendedBefore || suspendedAfter)
                    ++w.suspendedSamples;
                const auto interval = msBetween (previousStart, start);
                // The interval runs from start to start. A block 12 ms after the previous one
                // counts as late, one after 8 ms does not, though it still raises the maximum.
                if (interval > lateStartMs)
                    ++w.lateStartsOverTwoPeriods;
                w.maxStartIntervalMs = std::max (w.maxStartIntervalMs, interval);
                const auto duration = msBetween (callStart, callEnd);
                if (duration > budgetMs)
                    ++w.callbackOverBudget;
                w.maxCallbackMs = std::max (w.maxCallbackMs, duration);
                for (int j = 0; j < blockFrames; ++j)
                {
                    const auto voice = expectedVoice (n + j);
                    w.vocalMaxError = std::max ({ w.vocalMaxError, std::abs (left[(size_t)j] - voice), std::abs (right[(size_t)j] - voice) });
                    // Frames beyond the count returned hold older data and are not compared; the
                    // short read has been counted above.
                    if (j < read)
                    {
                        const auto stream = expectedStream (n + j, limiterLatency);
                        w.streamMaxError = std::max ({ w.streamMaxError, std::abs (tap[(size_t)j].left - stream),
                                                       std::abs (tap[(size_t)j].right - stream) });
                    }
                }
            }

            n += blockFrames;
            // Incremented after the window has been updated, so when runOn sees the count rise,
            // the measurements of that block are already in place.
            callbacks.fetch_add (1);
            // The next start is set from this block's real start, not from an ideal timetable.
            // After a delay the driver therefore resumes its normal spacing instead of rushing
            // through a burst of blocks to catch up.
            std::this_thread::sleep_until (std::chrono::steady_clock::time_point (std::chrono::nanoseconds (start + periodNs)));
            if (stopFlag.load())
                return;
            previousStart = start;
        }
    }

    AudioEngine& engine;
    VstHost& host;
    // The lane and both nodes belong to the engine and its host. A null is tolerated: no music is
    // fed, or the insert's count stays 0 and the continuity check fails.
    CaptureSource* lane = nullptr;
    VstHost::Node* voiceNode = nullptr;
    VstHost::Node* streamNode = nullptr;
    std::atomic<bool> stopFlag { false };
    std::atomic<int> action { -1 };
    std::atomic<std::uint64_t> callbacks { 0 };
    std::uint64_t drops = 0;
    std::array<float, blockFrames> left {}, right {};
    std::array<StereoFrame, blockFrames> tap {};
    // Declared last, so the buffers and atomics it uses exist before it can start, and the
    // destructor joins it before they go.
    std::thread thread;
};

// Finds parameters by their exact names and leaves others alone. The gain must agree with the
// halving in the expected signals, and "Report 8 samples" must yield the fixtureLatency that setUp
// checks.
void setFixtureGainAndLatency (juce::AudioPluginInstance& instance)
{
    for (auto* parameter : instance.getParameters())
    {
        const auto name = parameter->getName (128);
        if (name == "Gain")
            parameter->setValueNotifyingHost (0.25f);
        else if (name == "Report 8 samples")
            parameter->setValueNotifyingHost (1.0f);
    }
}

// Carries over three fields and leaves the rest of the payload at its defaults. The starting
// preset and the before-and-after comparison both use it, so only bypass, rows and headphone noise
// take part in them.
VocalProcessingPayload asPayload (const Vst3Payload& captured)
{
    Vst3Payload payload;
    payload.bypassed = captured.bypassed;
    payload.rows = captured.rows;
    payload.headphoneNoise = captured.headphoneNoise;
    return VocalProcessingPayload (std::move (payload));
}

/** The objects of one run, in the order they are made; they go in reverse, the driver
    first. */
struct RunObjects
{
    std::unique_ptr<juce::VST3PluginFormat> format;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<UnifiedVocalPreset> preset;
    std::unique_ptr<VstRackPanel> rack;
    std::unique_ptr<EditorCallbackDriver> driver;
};

class EditorSuite
{
public:
    EditorSuite (selftest::CheckLog& checkLog, const juce::File& reportFolder, const juce::String& plugin,
                 juce::Array<juce::var>& windowsOut)
        : log (checkLog)
        , folder (reportFolder)
        , pluginPath (plugin)
        , windows (windowsOut)
    {
    }

    void run()
    {
        // The objects live in this frame, and the private methods reach them through o, so those
        // methods are valid only while run() is active. The explicit resets below follow the same
        // order that unwinding gives when a check throws.
        RunObjects objects;
        o = &objects;
        setUp();
        actions();
        afterActions();
        o->driver.reset();
        o->rack.reset();
        o->preset.reset();
        o->engine.reset();
        o->format.reset();
    }

private:
    void setUp();
    void actions();
    void afterActions();

    VstHost& host() { return o->engine->getVstHost(); }
    EditorCallbackDriver& driver() { return *o->driver; }
    VstRackPanel& rack() { return *o->rack; }

    VstHost::Node* firstNode (int chain)
    {
        auto& nodes = host().getChainNodes (chain);
        return nodes.empty() ? nullptr : nodes.front().get();
    }

    juce::AudioPluginInstance* firstInstance (int chain)
    {
        auto* node = firstNode (chain);
        return node != nullptr ? node->instance.get() : nullptr;
    }

    // Configures row 0 after adding, so the chain must be empty beforehand; otherwise the
    // parameters would go to an effect that was there already.
    bool configureFixtureEffect (int chain)
    {
        if (! host().addEffect (chain, description, {}).wasOk())
            return false;
        return host().callWithEffect (chain, 0, setFixtureGainAndLatency).wasOk();
    }

    // The toggles are set without notification, so their handlers don't run and the refresh is
    // done here explicitly. Selecting row 0 afterwards gives the action buttons an effect to work
    // on.
    void showRackChain (int chain)
    {
        rack().getVocalButton().setToggleState (chain == voiceChain, juce::dontSendNotification);
        rack().getStreamButton().setToggleState (chain == streamChain, juce::dontSendNotification);
        rack().refreshChain();
        rack().selectRow (0, false);
    }

    // Runs the button's action directly, with no mouse event. A missing button or one without an
    // action is passed over silently, so the check that follows the click has to reveal it.
    void clickButton (const juce::String& name)
    {
        if (auto* button = rack().findActionButton (name); button != nullptr && button->action)
        {
            const auto action = button->action; // the call may rebind the button
            action();
        }
    }

    /** Runs the timed call as action index, then lets the driver run on without it. */
    template <typename Call>
    void timedAction (int index, Call&& call)
    {
        // The window is selected before the call so that blocks rendered during it are measured,
        // and it stays selected for six more callbacks to catch after-effects. The final 12 ms, a
        // little over two periods, let a block that had already read this index finish before the
        // next action starts.
        driver().setAction (index);
        const auto start = nowNs();
        call();
        driver().windows[(size_t)index].actionMs = msBetween (start, nowNs());
        // Six periods after the call, in callbacks rather than in time.
        driver().runOn (32, driver().callbackCount(), 6);
        driver().setAction (-1);
        sleepMs (12);
    }

    void clickOpenEditor (int index)
    {
        timedAction (index, [this]
                     {
                         clickButton ("Open Editor");
                     });
    }

    // Invokes the window's close handler, the route a click on its X takes. Without a window the
    // action still gets its measurements but closes nothing.
    void pressEditorWindowClose (int index)
    {
        timedAction (index, [this]
                     {
                         if (auto* window = rack().getEditorWindow (0))
                             window->closeButtonPressed();
                     });
    }

    // True when the first rack window is visible, has a native handle and shows an editor for this
    // very processor. A plug-in's own editor must also be the processor's active editor. The
    // generic one is created by the host outside that bookkeeping, so there the active editor must
    // be null.
    bool rackShowsEditor (juce::AudioPluginInstance* processor, bool native)
    {
        auto* window = rack().getEditorWindowCount() > 0 ? rack().getEditorWindow (0) : nullptr;
        if (window == nullptr || processor == nullptr || ! window->isVisible())
            return false;
        auto* peer = window->getPeer();
        if (peer == nullptr || peer->getNativeHandle() == nullptr)
            return false;
        auto* editor = dynamic_cast<juce::AudioProcessorEditor*> (window->getEditorComponent());
        if (editor == nullptr || editor->getAudioProcessor() != processor)
            return false;
        if (native)
            return processor->getActiveEditor() == editor;
        return dynamic_cast<juce::GenericAudioProcessorEditor*> (editor) != nullptr && processor->getActiveEditor() == nullptr;
    }

    // A hidden window passes as well as a missing one, since the X may leave the window object in
    // the rack.
    bool rackShowsNoVisibleEditor()
    {
        auto* window = rack().getEditorWindowCount() > 0 ? rack().getEditorWindow (0) : nullptr;
        return window == nullptr || ! window->isVisible();
    }

    selftest::CheckLog& log;
    juce::File folder;
    juce::String pluginPath;
    juce::Array<juce::var>& windows;
    RunObjects* o = nullptr;

    juce::PluginDescription description;
    Vst3Payload initialPayload;
    juce::String initialStream;

    // Baselines taken in setUp, once the preset is active, and compared in afterActions. The
    // instance pointers serve to prove identity: an effect that was reloaded would have a
    // different address even with equal settings.
    juce::AudioPluginInstance* voiceInstance = nullptr;
    juce::AudioPluginInstance* streamInstance = nullptr;
    std::uint64_t vocalRevision = 0, modeGeneration = 0;
    std::int32_t voiceLatency = 0, streamLatency = 0;
};

void EditorSuite::setUp()
{
    o->format = std::make_unique<juce::VST3PluginFormat>();
    juce::OwnedArray<juce::PluginDescription> types;
    o->format->findAllTypesForFile (types, pluginPath);
    // This must hold before the next line, which dereferences the first entry; an empty list would
    // give a null pointer there.
    selftest::requireCheck (log, "Local VST3 fixture discovered", types.size() == 1);
    description = *types.getFirst();

    o->engine = makeSuiteEngine (true, folder.getChildFile ("isolated-vst"), false);
    auto& engine = *o->engine;
    const bool voiceConfigured = configureFixtureEffect (voiceChain);
    const bool streamConfigured = voiceConfigured && configureFixtureEffect (streamChain);
    selftest::requireCheck (log, "Vocal and Stream instances configured with known PCM gain", voiceConfigured && streamConfigured);

    selftest::requireCheck (log, "Capture initial actual Vocal plugin state", host().captureVocalPayload (initialPayload).wasOk());

    o->preset = std::make_unique<UnifiedVocalPreset>();
    o->preset->name = "New Vocal Preset";
    o->preset->origin = UnifiedVocalPreset::originUser;
    o->preset->schema = 1;
    o->preset->mapping = 1;
    o->preset->revision = 0;
    // The preset is built from the chain's own captured state, so activating it switches the mode
    // without changing the effect's settings.
    o->preset->payload = asPayload (initialPayload);
    selftest::requireCheck (log, "Exclusive VST3 mode active", engine.activateVocalPreset (*o->preset).wasOk());

    selftest::requireCheck (log, "Capture initial actual Stream state", host().exportChainXml (streamChain, initialStream).wasOk());

    o->rack = std::make_unique<VstRackPanel> (engine, true, std::function<void (int)> {}, VstRackPanel::Mode::fullWindow, nullptr, 0);
    // With the timer stopped, no periodic refresh falls into a measured window; showRackChain
    // refreshes the rack when the suite needs it.
    o->rack->stopTimer();

    storeGain (engine.getMicrophone().getLevelControl().getWord(), 1.0f);
    auto& mixer = engine.getStreamMixer();
    // Controls 1 to 3 pass at unity and control 0 is silenced, which leaves the plain sum of voice
    // and music that expectedStream assumes. Control 3 is read again at the end to show that its
    // level held.
    for (const int control : { 2, 1, 3 })
        storeGain (mixer.getLevelControl (control).getWord(), 1.0f);
    storeGain (mixer.getLevelControl (0).getWord(), 0.0f);
    if (engine.isSyntheticMicrophone())
        engine.setSyntheticToneLevel (0.12f);

    const bool attached = attachPresetUiDevice (engine);
    // The held microphone is confirmed first, because the following lines release it. Without that
    // release the voice would not carry the tone the driver expects.
    selftest::requireCheck (log, "Real callback started via synthetic device, mic initially muted", attached && isStatusHeld (engine.getStatus()));

    clearSafetyHoldUnlessStopped (engine.getStatusWord());
    host().setVoiceHold (false);
    host().serviceDeferredWork();

    voiceInstance = firstInstance (voiceChain);
    streamInstance = firstInstance (streamChain);
    vocalRevision = host().getChainToken (voiceChain).revision;
    modeGeneration = engine.getVocalProcessingMode().generation;
    voiceLatency = host().getChainWord (voiceChain);
    streamLatency = host().getChainWord (streamChain);
    selftest::requireCheck (log, "Distinct nonzero latency metadata, fixture adds no PCM delay",
                            voiceLatency == fixtureLatency && streamLatency == fixtureLatency);

    // Started last: from here on the audio callback runs on its own thread, so the chains and
    // levels must already be in their final state.
    o->driver = std::make_unique<EditorCallbackDriver> (engine);
    selftest::requireCheck (log, "Synthetic capture FIFO and both chains warmed", driver().waitForWarmUp());
}

void EditorSuite::actions()
{
    // The control action makes no editor call, so it shows whether the machine and the signal path
    // are sound on their own. Its actionMs encloses nothing and stays near zero.
    driver().setAction (0);
    const auto first = nowNs();
    driver().windows[0].actionMs = msBetween (first, nowNs());
    driver().runOn (32, driver().callbackCount(), 6);
    driver().setAction (-1);
    sleepMs (12);

    // Set before the editor is opened, as the choice must be in place when the plug-in is asked
    // for its view.
    platform::setEnvironmentVariable (editorVariable, "slow");
    showRackChain (voiceChain);
    clickOpenEditor (1);
    log.record ("Vocal native editor uses a Windows peer and original processor", rackShowsEditor (voiceInstance, true));
    // A SafePointer turns null when its component is deleted. It follows the first editor, so the
    // later cleanup check can tell destruction from mere hiding.
    juce::Component::SafePointer<juce::AudioProcessorEditor> firstEditor (voiceInstance != nullptr ? voiceInstance->getActiveEditor() : nullptr);

    pressEditorWindowClose (2);
    log.record ("Vocal X leaves no visible editor", rackShowsNoVisibleEditor());

    clickOpenEditor (3);
    log.record ("Reopen owns a working Vocal editor on the same processor", rackShowsEditor (voiceInstance, true));

    timedAction (4, [this]
                 {
                     rack().closeEditorWindows();
                 });
    log.record ("Explicit rack cleanup releases active editor and original UI instance",
                rack().getEditorWindow (0) == nullptr && voiceInstance != nullptr && voiceInstance->getActiveEditor() == nullptr
                    && firstEditor == nullptr);

    showRackChain (streamChain);
    clickOpenEditor (5);
    log.record ("Stream native editor uses a Windows peer and original processor", rackShowsEditor (streamInstance, true));

    pressEditorWindowClose (6);
    log.record ("Stream X leaves no visible editor", rackShowsNoVisibleEditor());

    clickOpenEditor (7);
    log.record ("Reopen owns a working Stream editor on the same processor", rackShowsEditor (streamInstance, true));
    // Closed outside a timed action, so these blocks belong to no window. The stream editor has to
    // be gone before the rack moves to the voice chain for the generic one.
    rack().closeEditorWindows();

    platform::setEnvironmentVariable (editorVariable, "none");
    showRackChain (voiceChain);
    clickOpenEditor (8);
    log.record ("Real VST3 without IPlugView gets host generic editor", rackShowsEditor (voiceInstance, false));

    pressEditorWindowClose (9);
    log.record ("Generic X leaves no visible editor", rackShowsNoVisibleEditor());
    {
        auto* window = rack().getEditorWindow (0);
        auto* node = firstNode (voiceChain);
        // The window object may remain, but its content must be gone and the node must no longer
        // count an open editor. A node still marked as open would mean the processor is held by an
        // editor that no longer exists.
        log.record ("Generic X frees content before releasing the processor lease",
                    window != nullptr && window->getContentComponent() == nullptr && node != nullptr && ! node->hasOpenEditor());
    }
}

void EditorSuite::afterActions()
{
    auto& engine = *o->engine;
    // Joining the driver comes first: it makes the windows readable and ends the use of the cached
    // node pointers, which the Remove step at the end would leave dangling.
    driver().stop();
    for (int i = 0; i < numActions; ++i)
    {
        const auto& w = driver().windows[(size_t)i];
        log.record (juce::String (actionNames[i]) + " PCM and insert calls continuous", w.continuous());
        windows.add (w.toVar (actionNames[i]));
    }

    // Equal revision and generation numbers show that the editor work never edited the chain or
    // switched the mode, which a comparison of settings alone could miss. The microphone must also
    // still be live here, ahead of the stop below.
    log.record ("Processor identities, latency, revision and mic/gain unchanged",
                firstInstance (voiceChain) == voiceInstance && firstInstance (streamChain) == streamInstance
                    && host().getChainWord (voiceChain) == voiceLatency && host().getChainWord (streamChain) == streamLatency
                    && host().getChainToken (voiceChain).revision == vocalRevision
                    && engine.getVocalProcessingMode().generation == modeGeneration && ! isStatusHeld (engine.getStatus())
                    && engine.getMicrophone().getLevelControl().load().level == 1.0f
                    && engine.getStreamMixer().getLevelControl (3).load().level == 1.0f);

    engine.stopAudio();
    log.record ("Stop locks mic even with an editor window owned by rack", isStatusHeld (engine.getStatus()) && engine.isStopped());

    // The windows are closed before the state is captured, so the comparison sees the processors
    // without an editor attached, as the baseline did.
    rack().closeEditorWindows();
    platform::setEnvironmentVariable (editorVariable, "");

    Vst3Payload after;
    const bool captured = host().captureVocalPayload (after).wasOk();
    juce::String streamAfter;
    const bool exported = host().exportChainXml (streamChain, streamAfter).wasOk();
    // Both captures must succeed before their contents count. The stream chain is compared as XML
    // text, so any difference in the exported string fails the check.
    log.record ("Explicit post-stop state matches captured pre-editor state",
                captured && payloadsMatch (asPayload (initialPayload), asPayload (after)) && exported && streamAfter == initialStream);

    showRackChain (voiceChain);
    clickButton ("Open Editor");
    const bool opened = rack().getEditorWindowCount() > 0;
    // Remove is clicked only if an editor did open; otherwise the check fails instead of passing
    // without having tested the close. This step comes last because it destroys the voice effect
    // that the earlier comparisons need.
    if (opened)
        clickButton ("Remove");
    log.record ("Remove button closes editor before destroying processor",
                opened && rack().getEditorWindowCount() == 0 && host().getChainNodes (voiceChain).empty());
}
} // namespace

int runVstEditorSelfTest (const juce::StringArray& args)
{
    return selftest::runSuite (editorPolicy(), args, [&args] (selftest::SuiteRun& run)
                               {
                                   // Declared outside the phases so that the results can still be
                                   // written when they end early. The list is filled in
                                   // afterActions, so a run that stops before that reports no
                                   // windows.
                                   juce::Array<juce::var> windows;
                                   const auto plugin = selftest::optionFile (args, "--plugin").getFullPathName();
                                   run.runPhases ([&]
                                                  {
                                                      EditorSuite suite (run.getLog(), run.getReportFolder(), plugin, windows);
                                                      suite.run();
                                                  });
                                   // Repeated here for runs that ended before afterActions, so
                                   // that "slow" or "none" does not stay set in the process.
                                   platform::setEnvironmentVariable (editorVariable, "");

                                   auto results = run.startResults();
                                   auto* o = results.getDynamicObject();
                                   o->setProperty ("checks", run.getLog().getChecks());
                                   o->setProperty ("count", run.getLog().getChecks().size());
                                   o->setProperty ("windows", windows);
                                   // This entry and the next are fixed statements about how the
                                   // suite works, not results measured in the run.
                                   o->setProperty ("physicalAudioOpened", false);
                                   o->setProperty ("editorAutomation", "production callbacks and HWND peers; no physical input or vendor plugin");
                                   return run.finish (results);
                               });
}
} // namespace rvl
