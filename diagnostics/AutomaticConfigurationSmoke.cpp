/*
 * Takes an audio engine through a fixed sequence of configuration changes and records whether each
 * had its intended effect. A timer drives it: a tick waits until the controller is idle and a
 * short gap has passed, then adds the current state to the trace and runs one numbered step. A
 * step judges the outcome of the previous step's request before it sends the next one, so the
 * steps depend on their order. The first failed check, an exceeded time budget or the last step
 * writes the report, which stops the timer and passes the verdict to the finished callback.
 */
#include "diagnostics/AutomaticConfigurationSmoke.h"

#include "diagnostics/DiagnosticReport.h"
#include "diagnostics/DiagnosticSession.h"
#include "engine/AudioEngine.h"
#include "engine/EngineConfigurationHost.h"
#include "io/ObsBridgeSection.h"

namespace rvl
{
namespace
{
constexpr const char* unavailableInput = "Unavailable diagnostic input";

/** A mask as binary text without leading zeros. */
juce::String binaryText (std::uint64_t mask)
{
    if (mask == 0)
        return "0";
    juce::String text;
    // Takes the lowest bit first and puts each new digit in front: 12 gives 0, 00, 100 and then
    // 1100.
    for (; mask != 0; mask >>= 1)
        text = juce::String ((mask & 1) != 0 ? "1" : "0") + text;
    return text;
}

juce::var namesOf (const std::vector<std::string>& names)
{
    juce::Array<juce::var> list;
    for (const auto& name : names)
        list.add (juce::String (name));
    return list;
}

bool isRunning (const AudioConfigurationStatus& status)
{
    // Goes by the device being open, not by audio being requested; step 10 checks the two
    // separately.
    return status.runtime.deviceOpen;
}
} // namespace

AutomaticConfigurationSmoke::AutomaticConfigurationSmoke (AudioEngine& e, const AudioConfigurationRequest& r, const juce::File& report,
                                                          bool obs, int pid, std::function<void (bool)> finishedCallback)
    : engine (e)
    , request (r)
    , reportFile (report)
    , requireObs (obs)
    , musicPid (pid)
    , onFinished (std::move (finishedCallback))
    , controller (createAudioConfigurationController (e))
{
    startMs = lastTickMs = juce::Time::getMillisecondCounterHiRes();
    startTimer (tickMs);
}

AutomaticConfigurationSmoke::~AutomaticConfigurationSmoke()
{
    // The timer stops first, since a tick uses the controller.
    stopTimer();
    controller.reset();
}

bool AutomaticConfigurationSmoke::held() const { return isStatusHeld (engine.getStatus()); }

bool AutomaticConfigurationSmoke::tapInactive() const
{
    // The lowest bit of the tap's state marks an active stream and the bits above it hold the
    // epoch: 7 is active in epoch 3, 6 is inactive in epoch 3.
    return (const_cast<AudioEngine&> (engine).getStreamTap().getState() & 1) == 0;
}

std::uint64_t AutomaticConfigurationSmoke::epoch() const
{
    return const_cast<AudioEngine&> (engine).getStreamTap().getState() >> 1;
}

bool AutomaticConfigurationSmoke::obsReceiving() const
{
    // Compares the whole status text, so a change to that wording makes the OBS checks fail.
    return juce::String (obsBridgeStatusText (engine.getObsStatus())) == "OBS receiving audio";
}

bool AutomaticConfigurationSmoke::masksMatch (const AudioConfigurationStatus& status) const
{
    // Works from the applied channels, with a negative index taken as 0. The input is one bit and
    // the output two neighbouring ones: input 2 gives "100", and output 2 gives 3 << 2, which is
    // "1100". The comparison is on text, so the runtime's masks must have no leading zeros either.
    const auto in = juce::jmax (0, status.applied.inputChannel), out = juce::jmax (0, status.applied.outputChannel);
    return juce::String (status.runtime.activeInputMask) == binaryText (std::uint64_t { 1 } << in)
           && juce::String (status.runtime.activeOutputMask) == binaryText (std::uint64_t { 3 } << out);
}

// A failure also writes the report at once and so ends the run, which is why callers return on
// false instead of sending another request.
bool AutomaticConfigurationSmoke::recordCheck (bool ok, const juce::String& name)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("name", name);
    o->setProperty ("passed", ok);
    checks.add (juce::var (o));
    if (! ok)
    {
        passed = false;
        writeReport();
    }
    return ok;
}

void AutomaticConfigurationSmoke::timerCallback()
{
    if (finished)
        return;
    const auto now = juce::Time::getMillisecondCounterHiRes();
    largestIntervalMs = juce::jmax (largestIntervalMs, now - lastTickMs);
    lastTickMs = now;
    ++tickCount;

    // Tested before the busy state, so a controller that never becomes idle still ends in a failed
    // report.
    if (now - startMs > budgetMs)
    {
        recordCheck (false, "automatic configuration diagnostic completed within 90 seconds");
        return;
    }

    // No window runs the plug-in host's message-thread work during the smoke.
    engine.getVstHost().serviceDeferredWork();

    const auto status = controller->getStatus();
    if (status.busy)
    {
        // Each busy tick moves the due time on, so a step runs only once the gap has passed since
        // the controller was last seen busy.
        nextDueMs = now + stepGapMs;
        return;
    }
    if (now < nextDueMs)
        return;

    // With a process id given, step 0 waits until the lane source exists and lists that
    // application. Until then the tick returns without advancing, bounded by the time budget.
    if (step == 0 && musicPid != 0 && ! musicSelected)
    {
        auto* source = engine.getLaneSource (0);
        if (source == nullptr)
            return;
        MusicApplication found;
        for (const auto& app : source->copyAppSnapshot())
            if (app.processId == (std::uint32_t)musicPid)
                found = app;
        if (found.processId == 0)
            return;
        musicSelected = true;
        controller->enqueueTask ([&e = engine, found]
                                 {
                                     e.setMusicApplication (found);
                                 });
    }

    // Gives the fault injected in step 9 time to stop the engine. After the limit the step runs
    // anyway, and its own check then reports the failure.
    if (step == 10 && (isRunning (status) || status.audioRequested))
    {
        if (faultWaitStartMs == 0.0)
            faultWaitStartMs = now;
        if (now - faultWaitStartMs < faultWaitMs)
            return;
    }

    // Traced before the step runs, because a failing check writes the report from inside runStep
    // and would leave out the state it judged.
    appendTrace (status);
    runStep (status, now);

    // A failed check ends the run inside runStep, which returns nothing, so the flag is what tells
    // whether to go on.
    if (! finished && step < 12)
    {
        ++step;
        nextDueMs = now + stepGapMs;
    }
}

// The status is the snapshot taken earlier in the tick, while held(), tapInactive() and epoch()
// ask the engine afresh. A step can therefore send a request or a fault and check its immediate
// effect in the same tick.
void AutomaticConfigurationSmoke::runStep (const AudioConfigurationStatus& status, double)
{
    const bool running = isRunning (status);
    auto& c = *controller;
    switch (step)
    {
        case 0:
            c.configure (request, AudioConfigurationController::stopAudioRun);
            break;

        case 1:
        {
            if (! recordCheck (! running && status.valid && tapInactive(), "stopped selection discovers capabilities without running audio"))
                return;
            if (! recordCheck (! status.capabilities.inputChannelNames.empty() && ! status.capabilities.outputChannelNames.empty(),
                               "actual driver channel names available automatically"))
                return;
            auto* o = new juce::DynamicObject();
            o->setProperty ("inputChannelNames", namesOf (status.capabilities.inputChannelNames));
            o->setProperty ("outputChannelNames", namesOf (status.capabilities.outputChannelNames));
            juce::Array<juce::var> rates, buffers;
            for (const auto rate : status.capabilities.rates)
                rates.add (rate);
            for (const auto buffer : status.capabilities.buffers)
                buffers.add (buffer);
            o->setProperty ("availableRates", rates);
            o->setProperty ("availableBuffers", buffers);
            trace.add (juce::var (o));
            // Moves to index 2 where four channels each way allow it, so the expected masks become
            // "100" and "1100". They then differ from the "1" and "11" of the switch to channel 0
            // in step 3.
            if (request.backend == 2 && status.capabilities.inputChannels >= 4 && status.capabilities.outputChannels >= 4)
                request.inputChannel = request.outputChannel = 2;
            c.configure (request, AudioConfigurationController::stopAudioRun);
            break;
        }

        case 2:
            if (! recordCheck (! running, "channel selection while stopped preserves stopped state"))
                return;
            c.configure (request, AudioConfigurationController::startAudio);
            break;

        case 3:
            if (! recordCheck (running && held() && masksMatch (status), "Start verifies requested physical driver channel masks and stays muted"))
                return;
            if (! recordCheck (engine.getRmsMeter (AudioEngine::inputMeter).takeReading().peak > 0.0f,
                               "Check Mic meter receives synthetic input while globally muted"))
                return;
            if (requireObs && ! recordCheck (obsReceiving(), "OBS receives initial audio epoch"))
                return;
            firstEpoch = epoch();
            // The hold is released before the switch; otherwise the held() check below would pass
            // on the old hold and prove nothing.
            releaseSafetyHold (engine);
            alternative = request;
            if (request.backend == 2)
                alternative.inputChannel = alternative.outputChannel = 0;
            else
                alternative.backend = request.backend == 0 ? 1 : 0;
            c.configure (alternative, AudioConfigurationController::keepRunState);
            recordCheck (held() && tapInactive(), "automatic running switch immediately mutes and invalidates stream");
            break;

        case 4:
        {
            if (! recordCheck (running && held() && masksMatch (status) && firstEpoch < epoch(),
                               "automatic restart uses new channels/backend and fresh stream epoch"))
                return;
            if (requireObs && ! recordCheck (obsReceiving(), "OBS reconnects after automatic configuration switch"))
                return;
            auto unsupported = alternative;
            unsupported.bufferSize = 13;
            c.configure (unsupported, AudioConfigurationController::keepRunState);
            break;
        }

        case 5:
        {
            // The request must fail and yet leave the engine running on the restored setup.
            if (! recordCheck (! status.succeeded && status.restored && running && held(), "unsupported running configuration rolls back successfully muted"))
                return;
            auto missing = request;
            missing.inputDeviceName = unavailableInput;
            c.configure (missing, AudioConfigurationController::keepRunState);
            c.configure (alternative, AudioConfigurationController::keepRunState);
            // Three requests go out without a wait in between. Only the last one's sequence number
            // is kept, and step 6 expects the status to carry it.
            lastRapidSequence = c.configure (request, AudioConfigurationController::keepRunState);
            break;
        }

        case 6:
            if (! recordCheck (status.sequence == lastRapidSequence && status.requested == request && running && masksMatch (status),
                               "rapid consecutive changes leave only latest selection authoritative"))
                return;
            c.configure (request, AudioConfigurationController::stopAudioRun);
            break;

        case 7:
        {
            if (! recordCheck (! running && held() && tapInactive(), "Stop invalidates stream and locks microphone"))
                return;
            auto missing = request;
            missing.inputDeviceName = unavailableInput;
            c.configure (missing, AudioConfigurationController::keepRunState);
            break;
        }

        case 8:
            // Unlike in step 5, no running setup was there to return to, so restored is not
            // checked.
            if (! recordCheck (! status.succeeded && ! running && held(), "failed stopped selection never opens fallback audio"))
                return;
            c.configure (request, AudioConfigurationController::startAudio);
            break;

        case 9:
            if (! recordCheck (running && held(), "explicit reconnect restores selected setup muted"))
                return;
            // The fault comes first and the release after it, so a release that still took effect
            // would show as a lost hold in the check below.
            injectDiagnosticFault (engine);
            releaseSafetyHold (engine);
            recordCheck (held() && tapInactive(), "fault rejects stale unmute and stream epoch immediately");
            break;

        case 10:
            if (! recordCheck (! running && ! status.audioRequested, "fault reconciliation leaves engine stopped"))
                return;
            c.configure (request, AudioConfigurationController::startAudio);
            break;

        case 11:
            if (! recordCheck (running && held() && masksMatch (status), "fault recovery verifies channels without unmuting"))
                return;
            if (requireObs && ! recordCheck (obsReceiving(), "OBS receives recovered audio epoch"))
                return;
            c.configure (request, AudioConfigurationController::stopAudioRun);
            break;

        case 12:
            // A failed check has written the report already, so this call is for success alone.
            if (recordCheck (! running && held(), "final shutdown remains stopped and muted"))
                writeReport();
            break;

        default:
            break;
    }
}

void AutomaticConfigurationSmoke::appendTrace (const AudioConfigurationStatus& status)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("step", step);
    o->setProperty ("request", (juce::int64)status.sequence);
    o->setProperty ("running", isRunning (status));
    o->setProperty ("muted", held());
    // Names and channel indexes come from the request; masks, rate and buffer come from the
    // runtime. An entry thus shows both sides where they differ.
    o->setProperty ("backend", backendTypeName (status.requested.backend));
    o->setProperty ("input", juce::String (status.requested.inputDeviceName));
    o->setProperty ("output", juce::String (status.requested.outputDeviceName));
    o->setProperty ("inputIndex", status.requested.inputChannel);
    o->setProperty ("outputPairIndex", status.requested.outputChannel);
    o->setProperty ("inputMask", juce::String (status.runtime.activeInputMask));
    o->setProperty ("outputMask", juce::String (status.runtime.activeOutputMask));
    o->setProperty ("rate", status.runtime.sampleRate);
    o->setProperty ("buffer", status.runtime.actualBuffer);
    o->setProperty ("streamEpoch", (juce::int64)epoch());
    o->setProperty ("obs", juce::String (obsBridgeStatusText (engine.getObsStatus())));
    o->setProperty ("message", juce::String (status.text));
    trace.add (juce::var (o));
}

void AutomaticConfigurationSmoke::writeReport()
{
    // Keeps the report to one writing. The flag is set before the callback runs, so nothing
    // reached from there can write a second one.
    if (finished)
        return;
    finished = true;
    stopTimer();

    auto* o = new juce::DynamicObject();
    juce::var report (o);
    o->setProperty ("passed", passed);
    o->setProperty ("syntheticMicrophone", true);
    o->setProperty ("physicalAcceptance", "PENDING_MANUAL_ACCEPTANCE");
    o->setProperty ("checks", checks);
    o->setProperty ("trace", trace);
    o->setProperty ("messageLoopMaxIntervalMs", largestIntervalMs);
    o->setProperty ("messageLoopTicks", tickCount);
    o->setProperty ("requiredObs", requireObs);
    o->setProperty ("backend", backendTypeName (request.backend));
    o->setProperty ("elapsedSeconds", (juce::Time::getMillisecondCounterHiRes() - startMs) / 1000.0);
    const bool written = writeDiagnosticReport (reportFile, report);
    // The verdict needs the file too: a passed run whose report could not be written gives false.
    // timerCallback still reads members after this returns, so the callback must not destroy this
    // object directly.
    if (onFinished)
        onFinished (passed && written);
}
} // namespace rvl
