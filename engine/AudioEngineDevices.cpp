/*
 * Selects, probes, opens and recovers the audio device. A request is probed and validated, then
 * openDevice starts it through JUCE, compares what the driver delivered with what was asked, and
 * opens the callback gate as one of its last steps; an empty string means success and any other
 * text is the reason for failure. applyWithFallback wraps this to restore the earlier selection or
 * the last working setup, and checkDeviceConnection watches a running device and stops audio once
 * it is lost. The status text has its own mutex, which is taken inside the engine mutex.
 */
#include "dsp/ThreadRole.h"
#include "engine/AudioEngine.h"
#include "engine/CallbackCodeLock.h"
#include "platform/BackendAvailability.h"
#include "platform/MessageThreadWait.h"

/*  Implementation notes
    Every open and close happens on the configuration worker, under the engine mutex
    (recursive: applyWithFallback, openDevice and stopAudio nest). JUCE starts the device
    inside AudioDeviceManager::initialise on this same thread and calls
    audioDeviceAboutToStart there, so its try-lock succeeds; a start on any other thread
    while the worker holds the mutex is refused, and an unasked-for start leaves the engine
    stopped. The counters and the two compare-and-swaps at the end of openDevice make an
    open fail when a stop, a device error or a second preparation came in between. */

namespace rvl
{
namespace
{
std::vector<std::string> toStrings (const juce::StringArray& names)
{
    std::vector<std::string> result;
    for (const auto& name : names)
        result.push_back (name.toStdString());
    return result;
}

/** A channel mask as binary digits, most significant first, at least one digit. */
juce::String maskText (int first, int count)
{
    juce::BigInteger mask;
    // First channel 2 with a count of 2 gives "1100"; a count of 0 gives "0".
    mask.setRange (first, count, true);
    return mask.isZero() ? juce::String ("0") : mask.toString (2);
}
} // namespace

// Null covers two cases: no type carries the backend's name, or the one that does is not an
// ExplicitDeviceType. Callers treat both as an unavailable backend.
ExplicitDeviceType* AudioEngine::getDeviceType (int backend)
{
    const juce::String wanted (backendTypeName (backend));
    for (auto* type : deviceManager.getAvailableDeviceTypes())
        if (type != nullptr && type->getTypeName() == wanted)
            return dynamic_cast<ExplicitDeviceType*> (type);
    return nullptr;
}

// Reads the backend from currentRequest, so a caller must assign that first. The lists are emptied
// before the lookup, so an unavailable backend leaves no names from the previous one.
void AudioEngine::refreshDeviceLists()
{
    inputDeviceNames.clear();
    outputDeviceNames.clear();
    auto* type = getDeviceType (currentRequest.backend);
    if (type == nullptr)
        return;
    type->scanForDevices();
    inputDeviceNames = type->getDeviceNames (true);
    outputDeviceNames = type->getDeviceNames (false);
}

juce::StringArray AudioEngine::getDeviceNames (int backend, bool wantInputs)
{
    auto* type = getDeviceType (backend);
    if (type == nullptr)
        return {};
    type->scanForDevices();
    return type->getDeviceNames (wantInputs);
}

// Unlike getDeviceNames this does not scan, so the descriptions belong to whatever scan ran last.
juce::StringArray AudioEngine::getDeviceDescriptions (int backend, bool wantInputs)
{
    auto* type = getDeviceType (backend);
    return type != nullptr ? type->getDeviceDescriptions (wantInputs) : juce::StringArray();
}

AudioConfigurationRequest AudioEngine::getDefaultRequest (int backend)
{
    AudioConfigurationRequest request;
    request.backend = backend;
    // For ASIO nothing is preselected: both channels are -1, the names stay untouched and no scan
    // is made.
    if (backend == 2)
    {
        request.inputChannel = request.outputChannel = -1;
        return request;
    }
    auto* type = getDeviceType (backend);
    if (type == nullptr)
        return request;
    type->scanForDevices();
    const auto inputs = type->getDeviceNames (true);
    const auto outputs = type->getDeviceNames (false);
    const auto in = type->getDefaultDeviceIndex (true);
    const auto out = type->getDefaultDeviceIndex (false);
    // The default index can lie outside the list, for example when there are no devices; the name
    // then keeps its initial value.
    if (juce::isPositiveAndBelow (in, inputs.size()))
        request.inputDeviceName = inputs[in].toStdString();
    if (juce::isPositiveAndBelow (out, outputs.size()))
        request.outputDeviceName = outputs[out].toStdString();
    return request;
}

// Returns either an error text or the rates, buffers and channels of the device pair. It never
// opens a device: it asks the one already open if that matches, or else a temporary instance that
// is destroyed on return.
DeviceCapabilities AudioEngine::probeCapabilities (const AudioConfigurationRequest& request)
{
    DeviceCapabilities caps;
    const bool asio = request.backend == 2;
    if (asio && request.inputDeviceName != request.outputDeviceName)
    {
        caps.error = "ASIO requires one interface for input and output.";
        return caps;
    }
    auto* type = getDeviceType (request.backend);
    if (type == nullptr)
    {
        caps.error = "Audio backend unavailable.";
        return caps;
    }
    type->scanForDevices();
    // JACK without a server lists nothing: the backend is unavailable, not the device.
    if (asio && type->getDeviceNames (true).isEmpty() && type->getDeviceNames (false).isEmpty() && ! platform::isJackServerListening())
    {
        caps.error = "Audio backend unavailable.";
        return caps;
    }
    const auto inName = juce::String (request.inputDeviceName);
    const auto outName = juce::String (request.outputDeviceName);
    // Both names must appear in the scan just made, so a device unplugged since it was selected is
    // caught before an instance is created.
    if (request.inputDeviceName.empty() || request.outputDeviceName.empty() || ! type->getDeviceNames (true).contains (inName)
        || ! type->getDeviceNames (false).contains (outName))
    {
        caps.error = "Selected device unavailable. Refresh the device list.";
        return caps;
    }

    // device only points; temporary owns an instance made here, while the open one still belongs
    // to the device manager.
    juce::AudioIODevice* device = nullptr;
    std::unique_ptr<juce::AudioIODevice> temporary;
    // Backend, input and output must all match. With only one of the names equal, the open device
    // would report the channels of another pair.
    if (auto* open = deviceManager.getCurrentAudioDevice();
        open != nullptr && open->getTypeName() == type->getTypeName()
        && deviceManager.getAudioDeviceSetup().inputDeviceName == inName
        && deviceManager.getAudioDeviceSetup().outputDeviceName == outName)
    {
        device = open;
    }
    else
    {
        // A second instance of an ASIO driver is never created while one is open.
        if (deviceOpen.load() && (currentRequest.backend == 2 || asio))
        {
            caps.error = "The selected interface is being reconfigured.";
            return caps;
        }
        // JUCE takes the output name first.
        temporary.reset (type->createDevice (outName, inName));
        device = temporary.get();
    }

    if (device == nullptr)
    {
        caps.error = "Could not initialize the selected device.";
        return caps;
    }
    if (const auto error = device->getLastError(); error.isNotEmpty())
    {
        caps.error = error.toStdString();
        return caps;
    }

    // Rates outside the engine's range are dropped, so the list can end up empty without an error
    // being set here.
    for (auto rate : device->getAvailableSampleRates())
        if (rate >= minimumDeviceRate && rate <= maximumDeviceRate)
            caps.rates.push_back (rate);
    for (auto size : device->getAvailableBufferSizes())
        caps.buffers.push_back (size);
    caps.inputChannelNames = toStrings (device->getInputChannelNames());
    caps.outputChannelNames = toStrings (device->getOutputChannelNames());
    caps.inputChannels = (int)caps.inputChannelNames.size();
    caps.outputChannels = (int)caps.outputChannelNames.size();
    caps.defaultBuffer = device->getDefaultBufferSize();
    caps.driverPanel = device->hasControlPanel();
    return caps;
}

// With start set, the request is opened with no fallback. Otherwise audio is stopped and the
// request is only checked and stored, for a later start.
std::string AudioEngine::applyConfiguration (const AudioConfigurationRequest& request, bool start,
                                             std::function<bool()> stillCurrent)
{
    RVL_ASSERT_NOT_AUDIO_THREAD();
    const platform::MarkedLock lock (engineMutex);
    if (start)
        return applyWithFallback (request, false, std::move (stillCurrent));

    // Stopping comes before the probe, because the probe refuses to create a second instance while
    // an ASIO device is open.
    stopAudio();
    const auto error = validateRequest (request, probeCapabilities (request));
    if (! error.empty())
    {
        std::lock_guard<std::mutex> textLock (textMutex);
        statusText = error;
        return error;
    }
    // A superseded request leaves the selection and status text as they were, but audio has
    // already been stopped.
    if (stillCurrent && ! stillCurrent())
        return "Audio selection superseded.";

    currentRequest = request;
    refreshDeviceLists();
    std::lock_guard<std::mutex> textLock (textMutex);
    statusText = "Device selected. Audio stays stopped; mic muted.";
    return {};
}

// Returns an empty string only if the requested setup itself opened. A successful return to the
// last working setup still yields text, so the caller knows that its request failed.
std::string AudioEngine::applyWithFallback (const AudioConfigurationRequest& request, bool allowFallback,
                                            std::function<bool()> stillCurrent)
{
    RVL_ASSERT_NOT_AUDIO_THREAD();
    const platform::MarkedLock lock (engineMutex);
    // These copies must be taken before stopAudio and openDevice, which change the state they
    // describe; openDevice replaces currentRequest even when it fails later on.
    const auto previous = currentRequest;
    const auto lastWorking = lastWorkingRequest;
    const bool hadLastWorking = hasLastWorkingRequest;
    const bool wasOpen = deviceOpen.load();

    stopAudio();
    const auto r = openDevice (request, std::move (stillCurrent));
    if (r.empty())
        return {};

    stopAudio();
    // The selection goes back first, then the lists are scanned again, since they follow the
    // backend in currentRequest.
    currentRequest = previous;
    refreshDeviceLists();

    std::string text = r;
    if (allowFallback && hadLastWorking)
    {
        currentRequest = lastWorking;
        refreshDeviceLists();
        // Audio is restarted only if it was running before; otherwise the last working setup is
        // merely selected.
        if (wasOpen)
        {
            // The empty check means that a newer selection cannot interrupt the restoration.
            const auto r2 = openDevice (lastWorking, {});
            text = r + (r2.empty() ? " Previous working setup restored. Mic stays muted." : " Previous setup also unavailable. Audio stopped; mic stays muted.");
        }
        else
        {
            text = r + " Previous working setup selected. Audio stopped; mic stays muted.";
        }
    }
    // Written last, so it replaces the text that the nested openDevice left, including its
    // "Connected.".
    std::lock_guard<std::mutex> textLock (textMutex);
    statusText = text;
    return text;
}

// Changes only the two names; backend, channels, rate and buffer stay as in the current request. A
// failure may fall back to the last working setup.
std::string AudioEngine::configureByNames (const juce::String& input, const juce::String& output)
{
    auto request = getCurrentRequest();
    request.inputDeviceName = input.toStdString();
    request.outputDeviceName = output.toStdString();
    return applyWithFallback (request, true, {});
}

bool AudioEngine::showDriverPanel()
{
    auto* device = deviceManager.getCurrentAudioDevice();
    if (device == nullptr || getCurrentRequest().backend != 2 || ! device->hasControlPanel())
        return false;
    // The hold is set before the panel appears, because the driver can change its settings while
    // the panel is open. It is not lifted here.
    getStatusWord().fetch_or (statusSafetyHold);
    return device->showControlPanel();
}

void AudioEngine::checkDeviceConnection()
{
    if (! deviceOpen.load())
        return;
    // The device may be closed and deleted by a lifecycle operation meanwhile; a busy
    // lifecycle is checked on a later idle cycle.
    RVL_ASSERT_NOT_AUDIO_THREAD();
    std::unique_lock<std::recursive_mutex> lock (engineMutex, std::try_to_lock);
    if (! lock.owns_lock())
        return;
    // Reading and clearing in one step means that a change arriving during the refresh sets the
    // flag again and is seen by the next check.
    if (deviceManager.deviceListChanged->exchange (false))
        refreshDeviceLists();

    const auto setup = deviceManager.getAudioDeviceSetup();
    auto* device = deviceManager.getCurrentAudioDevice();
    // The names are compared with those stored by openDevice, so a device manager that has moved
    // to another device counts as a disconnection too.
    if (! stopped.load() && device != nullptr && device->isPlaying() && setup.inputDeviceName == inputDisplayName
        && setup.outputDeviceName == outputDisplayName)
    {
        // A device may raise its latency while it runs (the sound server's after underruns):
        // automatic timing follows it, or the music would run ahead of the voice.
        alignment.setDeviceLatencySamples (validDeviceLatency (device->getInputLatencyInSamples(), device->getOutputLatencyInSamples(),
                                                               device->getCurrentSampleRate()));
        return;
    }

    // The dead device goes before the lists are scanned again: a JACK scan opens a client,
    // which unmaps the vanished server's memory that the old device's ports still point into.
    stopAudio();
    refreshDeviceLists();
    const bool micListed = inputDeviceNames.contains (inputDisplayName);
    const bool outputListed = outputDeviceNames.contains (outputDisplayName);
    std::lock_guard<std::mutex> textLock (textMutex);
    // The microphone is tested first, so if both devices are gone the text names the microphone.
    // The last text covers a device that is still listed but no longer playing.
    statusText = ! micListed      ? "Microphone disconnected. Connect it, then reconnect. Mic stays muted."
                 : ! outputListed ? "Headphones disconnected. Connect them, then reconnect. Mic stays muted."
                                  : "Audio disconnected. Check your devices, then reconnect. Mic stays muted.";
}

// Success requires every check to pass in order; a failure after the start stops audio again
// before it is reported. The microphone stays on hold even on success.
std::string AudioEngine::openDevice (const AudioConfigurationRequest& request, std::function<bool()> stillCurrent)
{
    RVL_ASSERT_NOT_AUDIO_THREAD();
    lockCallbackCodeOnce();
    const platform::MarkedLock lock (engineMutex);
    // Takes textMutex itself, and that mutex is not recursive, so it must not be called while the
    // lock is held. This is why the text assignments below sit in their own scopes.
    const auto fail = [this] (const char* text)
    {
        std::lock_guard<std::mutex> textLock (textMutex);
        statusText = text;
        return std::string (text);
    };

    stopAudio();
    auto& word = getStatusWord();
    // Taken after stopAudio, so that its own changes are not mistaken for interference; the end of
    // the function compares against them. If preparationCounter is 7, this start must bring it to
    // 8, and a second preparation would make it 9 and fail the open.
    const auto S = word.load();
    const auto T = streamTap.getState();
    const auto E = preparationCounter.load() + 1;

    const auto caps = probeCapabilities (request);
    if (const auto error = validateRequest (request, caps); ! error.empty())
        return fail (error.c_str());

    currentRequest = request;
    refreshDeviceLists();
    const juce::String inName (request.inputDeviceName), outName (request.outputDeviceName);
    // The lists were scanned again after the probe, so a device can have vanished in between.
    if (inName.isEmpty() || ! inputDeviceNames.contains (inName))
        return fail ("Microphone unavailable. Select your microphone or open Audio Settings to recover.");
    if (outName.isEmpty() || ! outputDeviceNames.contains (outName))
        return fail ("Headphones unavailable. Select your headphones or open Audio Settings to recover.");

    {
        std::lock_guard<std::mutex> textLock (textMutex);
        inputDisplayName = inName;
        outputDisplayName = outName;
        lastDeviceError.clear();
    }
    // The hold is in place before the device can deliver its first callback.
    word.fetch_or (statusSafetyHold);
    deviceOpening.store (true);
    timerPeriodActive = request.timer1ms; // recorded only: Linux has no system timer period

    // Opens a stereo pair where possible. With 8 output channels, a first channel of 6 gives 2 and
    // a first channel of 7 gives 1.
    const int outputCount = juce::jmin (2, caps.outputChannels - request.outputChannel);
    juce::XmlElement setup ("DEVICESETUP");
    setup.setAttribute ("deviceType", backendTypeName (request.backend));
    setup.setAttribute ("audioInputDeviceName", inName);
    setup.setAttribute ("audioOutputDeviceName", outName);
    setup.setAttribute ("audioDeviceInChans", maskText (request.inputChannel, 1));
    setup.setAttribute ("audioDeviceOutChans", maskText (request.outputChannel, outputCount));
    // Zero means no preference: the attribute is left out and JUCE chooses.
    if (request.sampleRate > 0.0)
        setup.setAttribute ("audioDeviceRate", request.sampleRate);
    if (request.bufferSize > 0)
        setup.setAttribute ("audioDeviceBufferSize", request.bufferSize);

    // The false argument keeps JUCE from opening a default device when the named one fails.
    const auto initError = deviceManager.initialise (1, outputCount, &setup, false, {}, nullptr);
    deviceOpening.store (false);

    auto* device = deviceManager.getCurrentAudioDevice();
    // An empty error is not enough, because the device may have been opened without playing, or
    // the engine may have been stopped meanwhile.
    if (initError.isNotEmpty() || device == nullptr || ! device->isPlaying() || stopped.load())
    {
        {
            std::lock_guard<std::mutex> textLock (textMutex);
            lastDeviceError = initError;
        }
        stopAudio();
        return fail ("Could not start audio. Check your microphone and headphones, then reconnect. Mic stays muted.");
    }
    deviceOpen.store (true);

    juce::BigInteger wantedInputs, wantedOutputs;
    wantedInputs.setBit (request.inputChannel);
    wantedOutputs.setRange (request.outputChannel, outputCount, true);
    // The masks must be equal, not merely overlap; otherwise the first captured channel could be a
    // different input from the selected one.
    if (device->getActiveInputChannels() != wantedInputs || device->getActiveOutputChannels() != wantedOutputs)
    {
        stopAudio();
        return fail ("Driver did not accept the selected audio channels. Mic stays muted.");
    }

    const auto rate = device->getCurrentSampleRate();
    const auto buffer = device->getCurrentBufferSizeSamples();
    // Half a hertz allows for rounding in the reported rate: 44099.9 is accepted for 44100. The
    // buffer must match exactly, and a value of zero was no request and is not compared.
    if ((request.sampleRate > 0.0 && std::abs (rate - request.sampleRate) > 0.5)
        || (request.bufferSize > 0 && buffer != request.bufferSize))
    {
        stopAudio();
        return fail ("Driver did not accept the requested sample rate or buffer. Mic stays muted.");
    }

    const auto disconnected = [&]
    {
        stopAudio();
        return fail ("Audio disconnected while starting. Check your devices and reconnect. Mic stays muted.");
    };
    // Asked again now because opening a device can take long enough for a newer selection to
    // arrive.
    if (stillCurrent && ! stillCurrent())
        return disconnected();
    if (preparedCounter.load() != E || preparationCounter.load() != E)
        return disconnected();
    // The user may toggle the mute during the open, but any other difference from the snapshot
    // fails it. A failed exchange reloads current, so the comparison is repeated on the new value.
    // Success clears the stopped bit and keeps the hold in a single step.
    for (auto current = word.load();;)
    {
        if ((current & ~statusUserMuted) != (S & ~statusUserMuted))
            return disconnected();
        if (word.compare_exchange_strong (current, (current & ~statusStopped) | statusSafetyHold))
            break;
    }
    // activate receives the state from the snapshot and not a fresh one, so a change of the tap
    // since then can be noticed.
    if ((T & 1) != 0 || ! streamTap.activate (T))
        return disconnected();
    if (stopped.load())
        return disconnected();

    preparedEpoch.exchange (statusEpochOf (S));
    // Comes after the last check and after the epoch is stored; from here on callbacks are
    // rendered instead of silenced.
    openGate (callbackGate);
    lastWorkingRequest = currentRequest;
    // Stores what the driver really runs at. A request that left rate and buffer at zero is thus
    // restored with the same explicit values, not with a new choice.
    lastWorkingRequest.sampleRate = rate;
    lastWorkingRequest.bufferSize = buffer;
    hasLastWorkingRequest = true;
    setCaptureTargets (true);
    std::lock_guard<std::mutex> textLock (textMutex);
    statusText = "Connected.";
    return {};
}
} // namespace rvl
