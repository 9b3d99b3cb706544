/*
 * Builds the JSON objects for the command-line probes and drives an engine through deliberately
 * bad configurations to check that it comes back open and held. The report makers only turn their
 * arguments into a juce::var, while runConfigurationSmoke changes the engine it is given and stops
 * its audio at the end. One flag runs through all its steps, so the first failure turns every
 * later result false. The caller hands a finished object to writeJsonReport; no maker writes a
 * file itself.
 */
#include "app/ProbeReports.h"

#include "diagnostics/DiagnosticReport.h"
#include "diagnostics/DiagnosticSession.h"
#include "engine/AudioEngine.h"

namespace rvl
{
namespace
{
// An empty list becomes an empty JSON array, so the key keeps its type.
juce::var toVar (const juce::StringArray& names)
{
    juce::Array<juce::var> list;
    for (const auto& name : names)
        list.add (name);
    return list;
}

bool isHeld (AudioEngine& engine)
{
    return isStatusHeld (engine.getStatus());
}

/** A request the device cannot take must fail, reopen the device and leave it held. */
bool restoresHeld (AudioEngine& engine, const AudioConfigurationRequest& request)
{
    // An empty error means the engine accepted the request, which fails the step even when the
    // device is open and held.
    const auto error = engine.applyWithFallback (request, true, nullptr);
    return ! error.empty() && engine.isDeviceOpen() && isHeld (engine);
}
} // namespace

bool writeJsonReport (const juce::File& file, const juce::var& report)
{
    return writeDiagnosticReport (file, report);
}

juce::String backendDisplayName (int backend)
{
    return backendTypeName (backend);
}

juce::var makeDeviceReport (int inputCount, int outputCount, bool audioOpened, bool micMuted)
{
    auto* object = new juce::DynamicObject();
    object->setProperty ("inputCount", inputCount);
    object->setProperty ("outputCount", outputCount);
    object->setProperty ("audioOpened", audioOpened);
    object->setProperty ("micMuted", micMuted);
    object->setProperty ("backend", "WASAPI shared");
    return juce::var (object);
}

juce::var makeCapabilitiesReport (const AudioConfigurationRequest& request, const DeviceCapabilities& capabilities,
                                  const juce::StringArray& inputs, const juce::StringArray& outputs)
{
    juce::Array<juce::var> rates, buffers;
    for (const auto rate : capabilities.rates)
        rates.add (rate);
    for (const auto buffer : capabilities.buffers)
        buffers.add (buffer);

    auto* object = new juce::DynamicObject();
    object->setProperty ("backend", backendDisplayName (request.backend));
    // juce::String's plain char constructor expects ASCII, so device names and error texts, held
    // as UTF-8 bytes, go through fromUTF8.
    object->setProperty ("input", juce::String::fromUTF8 (request.inputDeviceName.c_str()));
    object->setProperty ("output", juce::String::fromUTF8 (request.outputDeviceName.c_str()));
    object->setProperty ("rates", rates);
    object->setProperty ("buffers", buffers);
    object->setProperty ("defaultBuffer", capabilities.defaultBuffer);
    object->setProperty ("inputChannels", capabilities.inputChannels);
    object->setProperty ("outputChannels", capabilities.outputChannels);
    object->setProperty ("driverPanel", capabilities.driverPanel);
    object->setProperty ("error", juce::String::fromUTF8 (capabilities.error.c_str()));
    object->setProperty ("inputs", toVar (inputs));
    object->setProperty ("outputs", toVar (outputs));
    return juce::var (object);
}

juce::var runConfigurationSmoke (AudioEngine& engine, const AudioConfigurationRequest& startRequest, bool& passed)
{
    auto* object = new juce::DynamicObject();
    // The var holds a reference from here on and keeps the object alive; the plain pointer is only
    // for adding keys.
    juce::var report (object);

    bool ok = engine.applyWithFallback (startRequest, false, nullptr).empty() && isHeld (engine);
    // The release is asked for before the first bad request, so that a hold seen after it comes
    // from that request and not from the start.
    releaseSafetyHold (engine);

    auto step = [&] (const char* key, const AudioConfigurationRequest& request, bool release)
    {
        // After a failure the request is not even sent, but its key is still written. If the rate
        // step fails, the buffer key is true and the rate, ASIO, missing-device and fault keys are
        // all false, so the first false key names the failing step. A failed start makes them all
        // false.
        ok = ok && restoresHeld (engine, request);
        object->setProperty (key, ok);
        if (release)
            releaseSafetyHold (engine);
    };

    auto badBuffer = startRequest;
    badBuffer.bufferSize = 13;
    step ("unsupportedBufferRestoredMuted", badBuffer, true);

    auto badRate = startRequest;
    badRate.sampleRate = 12345.0;
    step ("unsupportedRateRestoredMuted", badRate, false);

    auto crossAsio = startRequest;
    // Backend 2 is ASIO, and the two differing names ask for input and output on separate devices.
    crossAsio.backend = 2;
    crossAsio.inputDeviceName = "Unavailable ASIO input";
    crossAsio.outputDeviceName = "Different ASIO output";
    step ("crossInterfaceAsioRestoredMuted", crossAsio, false);

    auto missing = startRequest;
    missing.inputDeviceName = "Unavailable diagnostic input";
    step ("missingDeviceRestoredMuted", missing, false);

    // Later steps run only while every earlier one held, as a failed step means nothing.
    if (ok)
    {
        // The hold must outlast a release asked for while the fault stands, which is why isHeld
        // comes after releaseSafetyHold.
        injectDiagnosticFault (engine);
        releaseSafetyHold (engine);
        ok = isHeld (engine);
        engine.checkDeviceConnection();
        // The connection check has to leave the device closed. Only then is the start request
        // applied again, and it must reopen without an error and come up held.
        if (engine.isDeviceOpen())
            ok = false;
        else
            ok = ok && engine.applyWithFallback (startRequest, false, nullptr).empty() && isHeld (engine);
    }
    object->setProperty ("faultReconnectMuted", ok);
    object->setProperty ("performance", engine.getPerformanceReport (true));
    object->setProperty ("syntheticMicrophone", true);

    engine.stopAudio();
    releaseSafetyHold (engine);
    // The hold must also outlast a release after stopAudio, so passed can be false although every
    // step's key is true.
    passed = ok && isHeld (engine);
    object->setProperty ("passed", passed);
    return report;
}

// The keys are spelled out a second time here, so a step added to runConfigurationSmoke needs its
// key in this list too.
juce::var makeTimedOutConfigurationSmokeReport()
{
    auto* object = new juce::DynamicObject();
    for (const auto* key : { "unsupportedBufferRestoredMuted", "unsupportedRateRestoredMuted", "crossInterfaceAsioRestoredMuted",
                             "missingDeviceRestoredMuted", "faultReconnectMuted" })
        object->setProperty (key, false);
    object->setProperty ("performance", juce::var (new juce::DynamicObject()));
    object->setProperty ("syntheticMicrophone", true);
    object->setProperty ("passed", false);
    return juce::var (object);
}
} // namespace rvl
