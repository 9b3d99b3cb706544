/*
 * Drives a smoke run from its first timer tick to its JSON report and exit code. stepSmokeRun
 * waits for the music process, opens the device once, then gives each tick to one of four
 * timelines, which gather their evidence in smokeState. The timelines and the run's own time-out
 * end in finishSmokeRun, which claims the run from the watchdog, writes the report, decides the
 * exit code and only then closes the device. The watchdog armed here covers a run that no longer
 * answers, and reports without touching the engine.
 */
#include "app/Application.h"

#include "app/ProbeReports.h"
#include "diagnostics/DiagnosticSession.h"
#include "dsp/PerformanceClock.h"
#include "engine/AudioEngine.h"
#include "io/ObsBridgeSection.h"

#include <cmath>
#include <cstdio>

/*  The smoke runs' timelines, one 40 ms tick at a time. Every run ends exactly once, in
    finishSmokeRun, which also ends the process. Gains and mutes are set through the
    engine's atomic level words only; the routing run is the Stream tap's one consumer. */

namespace rvl
{
namespace
{
// Has to match the text obsBridgeStatusText gives for a receiving bridge: whole strings are
// compared, so a reworded status would leave obsReceived false and fail the runs that need OBS.
constexpr const char* receivingText = "OBS receiving audio";

juce::String obsText (const AudioEngine& engine)
{
    return obsBridgeStatusText (engine.getObsStatus());
}

bool isHeld (const AudioEngine& engine)
{
    return isStatusHeld (engine.getStatus());
}

bool isRunning (const AudioEngine& engine)
{
    return engine.isDeviceOpen() && ! engine.isStopped();
}

MixLevelControl& level (AudioEngine& engine, int index)
{
    return engine.getStreamMixer().getLevelControl (index);
}

CaptureStatus musicStatus (AudioEngine& engine)
{
    CaptureStatus status;
    if (auto* source = engine.getLaneSource (0))
        source->getStatus (status);
    return status;
}

// The subtraction is unsigned, so startNs must not lie ahead of the clock. A start 2,500,000,000
// ns ago gives 2.5.
double secondsSince (std::uint64_t startNs)
{
    return (double)(getPerformanceCounterNanoseconds() - startNs) / 1e9;
}

} // namespace

// The time-out is tested first and counts from armSmokeRun, not from the opening of the device, so
// it also bounds the wait for a music process that never appears.
void Application::stepSmokeRun()
{
    if (juce::Time::getMillisecondCounterHiRes() - smokeStartMs > smokeTimeoutMs (smoke))
    {
        finishSmokeRun (false, "Routing smoke timed out.");
        return;
    }

    if (! smokeState.audioOpened)
    {
        openSmokeDevice();
        return;
    }

    engine->checkDeviceConnection();
    // No window runs the plug-in host's message-thread work (a capture lane's chain is
    // re-prepared there after its source changes, and stays silent until then).
    engine->getVstHost().serviceDeferredWork();
    // Sticky: one tick without the hold leaves it false for the rest of the run. Only the routing
    // and OBS timelines fail on it; the others just report it.
    smokeState.microphoneStayedMuted = smokeState.microphoneStayedMuted && isHeld (*engine);

    if (smoke.dspSmoke)
        stepDspSmoke();
    else if (smoke.controlsSmoke || smoke.stabilityRun)
        stepEnduranceSmoke();
    else if (smoke.obsSmoke)
        stepObsSmoke();
    else
        stepRoutingSmoke();
}

// Runs again on each tick until the music process is in the capture source's list. A missing
// source or process is no failure here, as the run's time-out decides that; a device error ends
// the run at once.
void Application::openSmokeDevice()
{
    auto* source = engine->getLaneSource (0);
    if (source == nullptr)
        return;
    MusicApplication found;
    for (const auto& app : source->copyAppSnapshot())
        if (app.processId == (std::uint32_t)smoke.musicProcessId)
            found = app;
    if (found.processId == 0)
        return; // not playing yet: look again next tick

    // The application is chosen, and in a routing run the tap attached, before the device is
    // opened, so both are in place when audio starts. The other modes read no frames from the tap
    // and leave it unattached.
    engine->setMusicApplication (found);
    const bool routing = ! (smoke.dspSmoke || smoke.controlsSmoke || smoke.stabilityRun || smoke.obsSmoke);
    if (routing)
        engine->getStreamTap().attach();

    if (const auto error = engine->applyWithFallback (startRequest, true, nullptr); ! error.empty())
    {
        finishSmokeRun (false, juce::String (error));
        return;
    }
    smokeState.audioOpened = true;
    smokeState.audioStartNs = getPerformanceCounterNanoseconds();

    // Both headphone paths are muted here, well ahead of the tone of 3.0 that phase 7 of
    // stepDspSmoke sends.
    if (smoke.dspSmoke)
    {
        engine->getMicrophone().getLevelControl().setMuted (true);
        level (*engine, StreamMixer::phonesMusicLevel).setMuted (true);
        engine->getVocalProcessor().controls.applyBuiltInVoicePreset (0);
    }
    // The hold comes off only where a synthetic voice replaces the microphone. With a real input
    // it stays on, and the routing and OBS timelines check that it does.
    if (syntheticMicrophone)
        releaseSafetyHold (*engine);
}

void Application::stepObsSmoke()
{
    if (obsText (*engine) == receivingText)
        smokeState.obsReceived = true;
    if (! smokeState.microphoneStayedMuted)
    {
        finishSmokeRun (false, "Microphone unexpectedly unmuted.");
        return;
    }

    const auto t = secondsSince (smokeState.audioStartNs);
    // The latest time is tested first, so a tick takes at most one step: at t = 15 the master goes
    // to 0, at t = 21 back to 0.8. Later ticks of a step write the same level again. The reason
    // text names these times and has to change with them.
    if (t >= 32.0)
    {
        finishSmokeRun (smokeState.obsReceived, "Real Stream Mix -> IPC -> native OBS source. Synthetic application audio; mic muted. "
                                                "Monitor zero 8s; master zero 14s; restore 20s; stop 26s.");
        return;
    }
    if (t >= 26.0)
    {
        // Keeps stopAudio from being called again on a stopped engine. The ticks from here to 32 s
        // only wait; obsReceived is sticky, so losing the stream now does not fail the run.
        if (isRunning (*engine))
            engine->stopAudio();
    }
    else if (t >= 20.0)
        level (*engine, StreamMixer::masterLevel).setLevel (0.8f);
    else if (t >= 14.0)
        level (*engine, StreamMixer::masterLevel).setLevel (0.0f);
    else if (t >= 8.0)
        level (*engine, StreamMixer::phonesMusicLevel).setLevel (0.0f);
}

// Compares the stream's peak in three windows: untouched, with the headphones' music level at 0,
// and with the master at 0. The first change must leave the stream as it was, the second must
// silence it. A window takes at least 12000 frames, a quarter of a second at 48 kHz.
void Application::stepRoutingSmoke()
{
    if (! isRunning (*engine) || ! smokeState.microphoneStayedMuted)
    {
        finishSmokeRun (false, "Device stopped or microphone unexpectedly unmuted.");
        return;
    }

    auto& s = smokeState;
    float peak = 0.0f;
    std::uint64_t framesRead = 0;
    // Reads at most 8 x 4096 = 32768 frames a tick: enough to catch up after a late tick, yet
    // bounded however fast the ring fills.
    for (int i = 0; i < 8; ++i)
    {
        const int n = engine->getStreamTap().read (tapBuffer.data(), (int)tapBuffer.size());
        if (n <= 0)
            break;
        for (int f = 0; f < n; ++f)
            peak = juce::jmax (peak, std::abs (tapBuffer[(size_t)f].left), std::abs (tapBuffer[(size_t)f].right));
        framesRead += (std::uint64_t)n;
    }
    s.streamSamples += framesRead;

    // The tap was drained above even while settling, so frames mixed at the old level are dropped
    // instead of raising the next window's peak. Six ticks of 40 ms skip about 240 ms.
    if (s.settleTicks > 0)
    {
        --s.settleTicks;
        return;
    }
    auto& windowPeak = s.windowPeaks[(size_t)s.windowIndex];
    windowPeak = juce::jmax (windowPeak, peak);
    s.windowFrames += framesRead;
    if (s.windowFrames < 12000)
        return;

    if (s.windowIndex == 0)
    {
        // Without this wait a source that is still silent would set the reference. A first peak of
        // 0 could never pass, since the final comparison is strictly below 5 % of it.
        if (windowPeak < 5e-4f)
        {
            s.windowFrames = 0; // no signal yet
            return;
        }
        level (*engine, StreamMixer::phonesMusicLevel).setLevel (0.0f);
    }
    else if (s.windowIndex == 1)
    {
        level (*engine, StreamMixer::masterLevel).setLevel (0.0f);
    }
    else
    {
        const auto& p = s.windowPeaks;
        // With p[0] = 0.40 the second peak must lie between 0.38 and 0.42, and the third must be
        // all but digital silence.
        const bool passed = std::abs (p[1] - p[0]) < 0.05f * p[0] && p[2] < 1e-6f;
        finishSmokeRun (passed, "Real JUCE device callback, synthetic process capture and internal stream tap; mic kept muted throughout.");
        return;
    }
    ++s.windowIndex;
    s.windowFrames = 0;
    s.settleTicks = 6;
}

// Phase n begins at starts[n] seconds and acts once, on its first tick, while the device state,
// OBS reception and limiter reduction are gathered on every tick. The verdict in phase 11 needs
// all three.
void Application::stepDspSmoke()
{
    auto& s = smokeState;
    s.deviceStayedRunning = s.deviceStayedRunning && isRunning (*engine);
    if (obsText (*engine) == receivingText)
        s.obsReceived = true;
    const auto gain = engine->getStreamMixer().getLimiter().getPublishedGain();
    // Turns the gain into decibels of reduction: 0.5 gives 6.02 dB, just over the 6 dB the verdict
    // asks for. The floor of 1e-12 caps the figure at 240 dB, where a gain of 0 would give
    // infinity.
    s.maximumLimiterReductionDb = juce::jmax (s.maximumLimiterReductionDb, -20.0f * std::log10 (juce::jmax (gain, 1e-12f)));

    static constexpr double starts[] = { 0, 4, 8, 10, 12, 14, 16, 20, 23, 28, 30, 34 };
    const auto t = secondsSince (s.audioStartNs);
    int phase = 0;
    // At t = 13 the loop passes 4, 8, 10 and 12 and stops before 14, so the phase is 4. A tick
    // late enough to pass two starts enters only the later phase.
    while (phase + 1 < (int)std::size (starts) && t >= starts[phase + 1])
        ++phase;
    if (phase == s.lastPhase)
        return;
    s.lastPhase = phase;

    auto& controls = engine->getVocalProcessor().controls;
    auto& master = level (*engine, StreamMixer::masterLevel);
    switch (phase)
    {
        case 1:
            controls.applyBuiltInVoicePreset (3);
            break;
        case 2:
            engine->setSyntheticToneLevel (0.0f);
            break;
        case 3:
            // The tone sounds while the hold is set. Phase 4 silences it before releasing the
            // hold, so the release and the tone's return in phase 5 stay separate events.
            engine->getStatusWord().fetch_or (statusSafetyHold);
            engine->setSyntheticToneLevel (0.01f);
            break;
        case 4:
            engine->setSyntheticToneLevel (0.0f);
            releaseSafetyHold (*engine);
            break;
        case 5:
            engine->setSyntheticToneLevel (0.01f);
            break;
        case 6:
            controls.storeVocalSettingsKnob (VocalControls::reverbSendBKnob, 80);
            break;
        case 7:
            controls.applyBuiltInVoicePreset (0);
            // From 0.01 to 3.0 is a factor of 300, about 49.5 dB. This drives the limiter for the
            // reduction the verdict needs, until phase 8 lowers the tone three seconds later.
            engine->setSyntheticToneLevel (3.0f);
            break;
        case 8:
            engine->setSyntheticToneLevel (0.01f);
            break;
        case 9:
            master.setMuted (true);
            break;
        case 10:
            master.setMuted (false);
            break;
        case 11:
            finishSmokeRun (s.deviceStayedRunning && s.obsReceived && s.maximumLimiterReductionDb > 6.0f,
                            "Actual built-in vocal DSP and full-mix limiter through native OBS. Immutable synthetic input; both headphone "
                            "paths muted for the hot-signal test. Physical listening remains pending.");
            break;
        default:
            break;
    }
}

// Serves two runs: a stability run, which changes nothing and watches until its duration is over,
// and a controls run, which steps through mutes, levels, holds, a fault and restarts. Time is cut
// to whole seconds, so 9.96 s still counts as 9.
void Application::stepEnduranceSmoke()
{
    auto& s = smokeState;
    if (obsText (*engine) == receivingText)
        s.obsReceived = true;
    const auto e = (std::int64_t)secondsSince (s.audioStartNs);

    if (smoke.stabilityRun)
    {
        const bool faulted = (engine->getStatus() & statusFault) != 0;
        s.deviceStayedRunning = s.deviceStayedRunning && isRunning (*engine) && ! faulted;
        // The first ten seconds are warm-up. Later gaps are counted in ticks and reach the report
        // as milliseconds; they do not fail the run.
        if (e >= 10)
        {
            if (obsText (*engine) != receivingText)
                ++s.obsNonReceivingTicks;
            if (musicStatus (*engine).statusCode != 2)
                ++s.musicUnavailableTicks;
        }
        // Second 29 is in slot 2, second 30 in slot 3. Testing for a change writes the progress
        // once per slot, however many ticks fall in it.
        if (e / 10 != s.lastProgressSlot)
        {
            s.lastProgressSlot = e / 10;
            writeSmokeProgress (e);
        }
        // A latency bench passes without OBS; any other stability run must have seen it receive at
        // least once.
        if (e >= smoke.durationSeconds)
            finishSmokeRun (s.deviceStayedRunning && (smoke.latencyBench || s.obsReceived),
                            "Continuous real JUCE/capture/OBS bridge run; immutable synthetic voice replaces physical input. Physical "
                            "acceptance remains pending.");
        return;
    }

    static constexpr int starts[] = { 0, 8, 16, 24, 32, 40, 44, 50, 56, 60, 66, 68, 70 }; // phases -1 .. 11
    int phase = -1;
    // The table is shifted by one: phase n begins at starts[n + 1]. At e = 45 the loop stops
    // before 50 with phase 5, which began at 44. Below 8 s the phase is -1, for which the switch
    // has no case.
    while (phase + 2 < (int)std::size (starts) && e >= starts[phase + 2])
        ++phase;
    if (phase == s.lastPhase)
        return;
    s.lastPhase = phase;

    auto& music = level (*engine, StreamMixer::streamMusicLevel);
    auto& voice = level (*engine, StreamMixer::streamVoiceLevel);
    auto& master = level (*engine, StreamMixer::masterLevel);
    // A failed check is named on standard error; the report keeps only the verdict.
    const auto holds = [this, phase] (bool verdict, const std::string& error = {})
    {
        // Every check also demands that the engine holds the microphone. The result goes into
        // deviceStayedRunning, which in a controls run therefore means that the checks passed;
        // phase 7 stops the device on purpose.
        const bool stillHeld = isHeld (*engine);
        if (! (verdict && stillHeld))
            std::fprintf (stderr, "Controls smoke phase %d failed: %s%s%s\n", phase,
                          verdict ? "" : ("the check failed (" + error + "). ").c_str(),
                          stillHeld ? "" : "The engine no longer holds the microphone. ", engine->getLastDeviceError().toRawUTF8());
        smokeState.deviceStayedRunning = smokeState.deviceStayedRunning && verdict && stillHeld;
    };
    const auto microphone = juce::String (startRequest.inputDeviceName), headphones = juce::String (startRequest.outputDeviceName);
    switch (phase)
    {
        case 0:
            engine->getMicrophone().getLevelControl().setMuted (true);
            level (*engine, StreamMixer::phonesMusicLevel).setMuted (true);
            break;
        case 1:
            voice.setMuted (true);
            break;
        case 2:
            voice.setMuted (false);
            music.setMuted (true);
            break;
        case 3:
            master.setMuted (true);
            master.setLevel (0.2f);
            voice.setLevel (0.1f);
            music.setLevel (0.2f);
            break;
        case 4:
            // Resets the levels moved in phase 3. The master and music mutes are lifted by name in
            // phase 5, in the same step that sets the hold.
            engine->getStreamMixer().resetStreamLevels();
            break;
        case 5:
            master.setMuted (false);
            music.setMuted (false);
            engine->getStatusWord().fetch_or (statusSafetyHold);
            break;
        case 6:
            releaseSafetyHold (*engine);
            break;
        case 7:
            engine->stopAudio();
            break;
        case 8:
        {
            // An unknown input has to give an error and leave the microphone held; the real pair
            // must then still open after that failure.
            holds (! engine->configureByNames ("Unavailable diagnostic input", headphones).empty());
            const auto error = engine->configureByNames (microphone, headphones);
            holds (error.empty(), error);
            break;
        }
        case 9:
            // Asking for a release after a fault must leave the microphone held. The verdict
            // passed is plainly true, so the hold is the whole check. Phase 10 then has to
            // configure the devices again without an error.
            injectDiagnosticFault (*engine);
            releaseSafetyHold (*engine);
            holds (true);
            break;
        case 10:
        {
            const auto error = engine->configureByNames (microphone, headphones);
            holds (error.empty(), error);
            break;
        }
        case 11:
            finishSmokeRun (s.deviceStayedRunning && s.obsReceived, "Mute/reset/fault/start-stop controls over actual device callback, "
                                                                    "synthetic voice + process music, OBS source. Recording is the "
                                                                    "PCM evidence.");
            break;
        default:
            break;
    }
}

// For a report file run.json this writes run-progress.json beside it, under the same name each
// time. The result of the write is not looked at, so it has no effect on the verdict.
void Application::writeSmokeProgress (std::int64_t elapsedSeconds)
{
    auto* o = new juce::DynamicObject();
    // The var shares ownership of the reference-counted object, so o stays valid as long as
    // progress does and is not deleted by hand.
    juce::var progress (o);
    o->setProperty ("elapsedSeconds", (juce::int64)elapsedSeconds);
    o->setProperty ("deviceRunning", isRunning (*engine));
    o->setProperty ("obsState", obsText (*engine));
    o->setProperty ("musicPid", (juce::int64)musicStatus (*engine).targetProcessId);
    o->setProperty ("diagnostics", engine->describeRouting());
    const auto report = smoke.reportFile;
    writeJsonReport (report.getSiblingFile (report.getFileNameWithoutExtension() + "-progress.json"), progress);
}

// The run and the watchdog compete for one claim, and a run that loses it writes nothing. The
// timer stops first, so no further tick steps a run that is ending.
void Application::finishSmokeRun (bool passed, const juce::String& reason)
{
    stopTimer();
    if (! smokeWatchdog.claim())
        return; // the watchdog has written the time-out report and is ending the process
    // Never waits for the engine mutex: a report with the device keys left out beats a run that never ends.
    const auto performance = engine != nullptr ? engine->getPerformanceReport (false) : juce::var();
    const auto report = makeSmokeReport (passed, reason, smokeState, engine.get(), performance);
    // Written, and the code decided, before the device closes: a sound server that never
    // lets the device go must cost neither.
    const bool written = writeJsonReport (smoke.reportFile, report);
    // Code 0 needs both a pass and a written report. For a mode without a window this also arms
    // the bounded exit, so a stopAudio that hangs is cut off with this code after exitGrace, five
    // seconds.
    decideExitCode (passed && written ? 0 : 6);
    if (engine != nullptr)
        engine->stopAudio();
    quit();
}

std::chrono::milliseconds Application::smokeWatchdogDeadline() const
{
    // The run's own time-out, with room for its last tick to come late on a loaded machine.
    return std::chrono::milliseconds (smokeTimeoutMs (smoke)) + std::chrono::seconds (1);
}

// Called from initialise before the engine exists; armSmokeRun restarts the deadline once the
// run's clock starts. The actions capture this, which holds because smokeWatchdog is the last
// member and so is destroyed first.
void Application::armSmokeWatchdog()
{
    SmokeWatchdog::Actions actions;
    actions.writeTimeoutReport = [this]
    {
        // A fresh state and a null engine keep a stuck engine from holding up this report. Its
        // figures are therefore defaults, even if the run had already measured something.
        const auto report = makeSmokeReport (false, "Routing smoke timed out.", SmokeRunState(), nullptr, juce::var());
        if (auto* o = report.getDynamicObject())
            o->setProperty ("finalDiagnostics", "The program did not answer within its time-out; it was ended without a measurement.");
        writeJsonReport (smoke.reportFile, report);
    };
    actions.endProcess = [this] (int code)
    {
        endProcess (diagnosticDataRoot, code);
    };
    actions.decidedExitCode = [this]
    {
        return decidedExitCode.load();
    };
    // Until the run's own clock starts, the start-up itself gets no longer than the run.
    smokeWatchdog.start (smokeWatchdogDeadline(), exitGrace, std::move (actions));
}

// Sets the same keys for every mode and for a time-out. Without an engine postRecoveryMicMuted
// reads true, and the other values taken from it read 0, false or empty.
juce::var Application::makeSmokeReport (bool passed, const juce::String& reason, const SmokeRunState& s, AudioEngine* reported,
                                        const juce::var& performance) const
{
    const bool opened = s.audioOpened;
    const auto now = getPerformanceCounterNanoseconds();
    const bool routing = ! (smoke.dspSmoke || smoke.controlsSmoke || smoke.stabilityRun || smoke.obsSmoke);

    auto* o = new juce::DynamicObject();
    juce::var report (o);
    o->setProperty ("passed", passed);
    o->setProperty ("reason", reason);
    o->setProperty ("sourcePid", smoke.musicProcessId);
    o->setProperty ("audioOpened", opened);
    o->setProperty ("microphoneStayedMuted", s.microphoneStayedMuted);
    o->setProperty ("streamPeakOriginal", s.windowPeaks[0]);
    o->setProperty ("streamPeakMonitorZero", s.windowPeaks[1]);
    o->setProperty ("streamPeakMasterZero", s.windowPeaks[2]);
    o->setProperty ("streamSamples", (juce::int64)s.streamSamples);
    o->setProperty ("sampleRate", reported != nullptr ? (int)reported->getSampleRate() : 0);
    o->setProperty ("directPlaybackGuard", reported != nullptr && reported->hasApplicationSource() && ! reported->getMusicMonitorState());
    // Tells whether OBS received at any time in the run, while obsState is its status at the end.
    // It is false for a routing run, whose timeline never looks at OBS.
    o->setProperty ("obsConnected", ! routing && s.obsReceived);
    o->setProperty ("obsState", reported != nullptr ? obsText (*reported) : juce::String());
    o->setProperty ("obsSmoke", smoke.obsSmoke);
    o->setProperty ("audioStartQpcNs", (juce::int64) (opened ? s.audioStartNs : 0));
    o->setProperty ("finishQpcNs", (juce::int64)now);
    o->setProperty ("syntheticMicrophone", syntheticMicrophone);
    o->setProperty ("dspSmoke", smoke.dspSmoke);
    o->setProperty ("maximumLimiterReductionDb", s.maximumLimiterReductionDb);
    o->setProperty ("controlsSmoke", smoke.controlsSmoke);
    o->setProperty ("endurance", smoke.stabilityRun);
    o->setProperty ("deviceStayedRunning", s.deviceStayedRunning);
    o->setProperty ("elapsedAudioSeconds", opened ? (double)(now - s.audioStartNs) / 1e9 : 0.0);
    o->setProperty ("finalDiagnostics", reported != nullptr ? reported->describeRouting() : juce::String());
    o->setProperty ("postRecoveryMicMuted", reported == nullptr || isHeld (*reported));
    o->setProperty ("musicPid", reported != nullptr ? (juce::int64)musicStatus (*reported).targetProcessId : 0);
    o->setProperty ("streamFifoDrops", reported != nullptr ? (juce::int64)reported->getStreamTap().getRing().getDropped() : 0);
    // Converts by the nominal tick length: 25 ticks of 40 ms read as 1000, even if some of them
    // came late.
    o->setProperty ("obsNonReceivingMsAfterWarmup", (juce::int64) (s.obsNonReceivingTicks * SmokeRunState::tickMs));
    o->setProperty ("musicUnavailableMsAfterWarmup", (juce::int64) (s.musicUnavailableTicks * SmokeRunState::tickMs));
    // Without an engine performance is a void var, for which getProperty returns the given default
    // of 0.
    o->setProperty ("musicUnderruns", performance.getProperty ("musicUnderruns", 0));
    o->setProperty ("musicResyncs", performance.getProperty ("musicResyncs", 0));
    o->setProperty ("deviceXruns", performance.getProperty ("xrunCount", 0));
    o->setProperty ("performance", performance);

    return report;
}
} // namespace rvl
