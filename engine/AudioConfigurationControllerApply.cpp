/*
 * Carries one posted device request from names to published status on the worker. Missing names
 * and channels are filled in, then the request is probed, validated and handed to the host; any
 * error leads to the last working setup if audio was to start. Locals hold the outcome until the
 * end, where one locked block copies it into the shared status.
 */
#include "engine/AudioConfigurationController.h"

/*  Implementation notes
    One apply of the newest request. Every host call that can take long is followed by a
    superseded test: a newer post or a stop makes the apply publish nothing, and the newer
    request is applied next. The text T is built from the error E of validation, the probe
    or the engine, used unchanged as its first sentence. */

namespace rvl
{
// Enter without the mutex: it is not recursive and is taken several times below.
void AudioConfigurationController::apply (Pending p)
{
    // A reference into the worker's own copy, so every name, channel or fallback filled in below
    // is what status.requested finally shows.
    auto& request = p.request;
    const auto s = p.sequence;
    std::string text, error;
    bool applied = false, restoredSetup = false, channelPrompt = false, valid = false;
    DeviceCapabilities caps;

    if (p.restore)
    {
        // Stays set across later applies until one succeeds; the error path reads it to decide
        // which request to show.
        std::lock_guard<std::mutex> lock (mutex);
        restorePending = true;
    }

    auto names = host->listDevices (request.backend);
    if (isSuperseded (s))
        return;

    // A lone ASIO driver needs no choice. Channels go to -1, unchosen, to be settled after the
    // probe.
    if (request.backend == 2 && request.inputDeviceName.empty() && names.asioDrivers.size() == 1)
    {
        request.inputDeviceName = request.outputDeviceName = names.asioDrivers.front();
        request.inputChannel = request.outputChannel = -1;
    }

    // Only a restore borrows default names; any other request with an empty name ends at the
    // "Choose" text.
    if (p.restore && request.backend != 2 && (request.inputDeviceName.empty() || request.outputDeviceName.empty()))
    {
        const auto defaults = host->getDefaultRequest (request.backend);
        if (isSuperseded (s))
            return;
        if (request.inputDeviceName.empty())
            request.inputDeviceName = defaults.inputDeviceName;
        if (request.outputDeviceName.empty())
            request.outputDeviceName = defaults.outputDeviceName;
    }

    if (p.driverPanel)
    {
        host->showDriverPanel();
        request.sampleRate = 0.0;
        request.bufferSize = 0;
    }

    AudioConfigurationRequest inForce;
    bool working = false;
    AudioConfigurationRequest workingRequest;
    {
        // Copied out so that the slow host calls below run without blocking getStatus or other
        // users of the mutex.
        std::lock_guard<std::mutex> lock (mutex);
        inForce = appliedRequest;
        working = hasLastWorking;
        workingRequest = lastWorkingRequest;
    }
    const bool same = request == inForce;

    // Read before stopAudio, so deviceOpen still tells whether audio was running; the refresh
    // shortcut below depends on that.
    auto report = host->reportRuntime();
    if (! (p.refresh && same))
        host->stopAudio();
    if (isSuperseded (s))
        return;

    const auto stillCurrent = [this, s]
    {
        return ! isSuperseded (s);
    };

    if (request.inputDeviceName.empty() || request.outputDeviceName.empty())
    {
        text = request.backend == 2 ? "Choose an ASIO driver. Audio stays stopped; mic muted."
                                    : "Choose your microphone and headphones. Audio stays stopped; mic muted.";
    }
    else
    {
        caps = host->probeCapabilities (request);
        if (isSuperseded (s))
            return;

        // Only an unambiguous choice is made: 1 input gives channel 0 and 2 outputs give pair 0,
        // while 8 inputs leave -1 and lead to the prompt.
        if (request.inputChannel < 0 && caps.inputChannels == 1)
            request.inputChannel = 0;
        if (request.outputChannel < 0 && caps.outputChannels == 2)
            request.outputChannel = 0;

        if (caps.error.empty() && (request.inputChannel < 0 || request.outputChannel < 0))
        {
            channelPrompt = true;
            text = "Choose a microphone channel and headphone pair in the main mixer. Audio stopped; mic muted.";
        }
        else
        {
            error = validateRequest (request, caps);
            valid = error.empty();
            // An unchanged refresh whose run state already matches keeps the device as it is,
            // without reopening it.
            if (error.empty() && p.refresh && same && p.start == report.deviceOpen)
                applied = true;
            else if (error.empty())
            {
                error = host->applyConfiguration (request, p.start, stillCurrent);
                applied = error.empty();
            }
        }
    }

    // The host may have opened the device for a request that is now outdated, so it is closed
    // before leaving.
    if (isSuperseded (s))
    {
        host->stopAudio();
        return;
    }

    report = host->reportRuntime();
    // Success needs the device state to match the request: start true with deviceOpen false
    // becomes an error and enters the fallback below.
    if (applied && p.start != report.deviceOpen)
    {
        applied = false;
        error = "Audio device disconnected while configuring.";
        host->stopAudio();
    }

    if (applied)
    {
        std::lock_guard<std::mutex> lock (mutex);
        appliedRequest = request;
        restorePending = false;
        // Only a setup that really ran becomes the fallback; one merely selected does not.
        if (p.start)
        {
            lastWorkingRequest = host->getCurrentRequest();
            hasLastWorking = true;
        }
        text = p.refresh && same ? "Audio devices refreshed." : p.start ? "Connected."
                                                                        : "Device selected. Audio stays stopped; mic muted.";
    }

    if (! error.empty())
    {
        host->stopAudio();
        if (p.start && working)
        {
            const auto second = host->applyConfiguration (workingRequest, true, stillCurrent);
            if (isSuperseded (s))
            {
                host->stopAudio();
                return;
            }
            restoredSetup = second.empty();
            if (restoredSetup)
            {
                std::lock_guard<std::mutex> lock (mutex);
                appliedRequest = workingRequest;
            }
            text = error + (restoredSetup ? " Previous working setup restored; mic muted." : " Previous setup could not be restored. Audio stopped; mic muted.");
        }
        else
        {
            text = error + " Audio stays stopped; mic muted.";
        }

        {
            std::lock_guard<std::mutex> lock (mutex);
            // After a failure the window returns to the applied request, except when a restore is
            // pending and nothing has worked yet: then the restored choice stays visible.
            if (! (restorePending && ! hasLastWorking))
                request = appliedRequest;
        }
        // The request may just have changed, so the earlier capabilities could describe another
        // device.
        caps = host->probeCapabilities (request);
        valid = validateRequest (request, caps).empty();
    }

    if (! applied)
        report = host->reportRuntime();

    // The fallback can open and drop out again; the fresh report then withdraws the claim of a
    // restored setup.
    if (restoredSetup && ! report.deviceOpen)
    {
        restoredSetup = false;
        host->stopAudio();
        report = host->reportRuntime();
        text = error + " Previous setup also disconnected. Audio stopped; mic muted.";
    }

    if (! error.empty())
        names = host->listDevices (request.backend);

    // Held to the end, so readers see the status, its revisions and the go-live result together.
    std::lock_guard<std::mutex> lock (mutex);
    if (isSuperseded (s))
        return;

    status.requested = request;
    status.applied = appliedRequest;
    status.capabilities = caps;
    status.deviceNames = names;
    status.runtime = report;
    status.busy = false;
    status.channelPrompt = channelPrompt;
    status.valid = valid;
    // Missing names and the channel prompt leave error empty, so they count as succeeded though
    // valid is false.
    status.succeeded = error.empty();
    status.restored = restoredSetup;
    status.text = text;
    publish (true);
    ++status.requestRevision;
    if (! error.empty())
        status.audioRequested = report.deviceOpen;

    if (applied)
    {
        rememberedByBackend[appliedRequest.backend] = appliedRequest;
        if (appliedRequest.backend == 2)
            rememberedByAsioDriver[appliedRequest.inputDeviceName] = appliedRequest;
    }

    // Go-live is tried once, for the matching sequence only; the mark is cleared even if the apply
    // failed.
    if (p.sequence == liveSequence)
    {
        liveSequence = 0;
        if (applied && p.start && p.wantLive && host->goLive (p.liveRecord))
            status.runtime.micHeld = false;
    }
}
} // namespace rvl
