/*
 * Lets the configuration controller drive the audio engine through the host interface. Requests,
 * the start flag and the stillCurrent check pass straight to the engine, and its answers come back
 * with JUCE strings turned into standard ones. Device lists and runtime reports are put together
 * here from several engine calls. The host has no lock of its own and does not own the engine.
 */
#include "engine/EngineConfigurationHost.h"

#include "engine/AudioConfigurationController.h"
#include "engine/AudioEngine.h"
#include "platform/ThreadName.h"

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

/** The configuration host over the real engine. The worker has no COM apartment and no
    window messages on Linux; JUCE's device types need nothing serviced on it. */
class EngineConfigurationHost final : public AudioConfigurationHost
{
public:
    explicit EngineConfigurationHost (AudioEngine& e)
        : engine (e)
    {
    }

    bool beginWorkerThread() override
    {
        workerInitialised = true;
        return true;
    }

    void endWorkerThread() override { workerInitialised = false; }

    void holdAudio() override { engine.holdForReconfiguration(); }

    // Builds the lists for one backend, but asioDrivers comes from backend 2 whichever backend was
    // asked for.
    AudioDeviceNames listDevices (int backend) override
    {
        AudioDeviceNames names;
        names.inputs = toStrings (engine.getDeviceNames (backend, true));
        names.outputs = toStrings (engine.getDeviceNames (backend, false));
        // Descriptions are filled in only when they differ from the names, and then as a whole
        // list: names A, B with descriptions A, C give A, C, while equal lists leave the field
        // empty. A reader must then fall back to the names.
        if (const auto shown = toStrings (engine.getDeviceDescriptions (backend, true)); shown != names.inputs)
            names.inputDescriptions = shown;
        if (const auto shown = toStrings (engine.getDeviceDescriptions (backend, false)); shown != names.outputs)
            names.outputDescriptions = shown;
        names.asioDrivers = toStrings (engine.getDeviceNames (2, true));
        return names;
    }

    AudioConfigurationRequest getDefaultRequest (int backend) override { return engine.getDefaultRequest (backend); }

    DeviceCapabilities probeCapabilities (const AudioConfigurationRequest& request) override
    {
        return engine.probeCapabilities (request);
    }

    std::string applyConfiguration (const AudioConfigurationRequest& request, bool start,
                                    std::function<bool()> stillCurrent) override
    {
        // The outcome is kept until the threads are named, so the naming for backend 2 runs
        // whatever the engine answered. stillCurrent is moved into the call and must not be used
        // after it.
        auto outcome = engine.applyConfiguration (request, start, std::move (stillCurrent));
        // libjack makes its client's notification threads on this thread and never names
        // them; named here, once per open, top -H shows them as JACK's and not as this
        // worker's. The callback thread names itself.
        if (request.backend == 2)
            platform::nameThreadsNamed (AudioConfigurationController::workerThreadName, "rvl-jack");
        return outcome;
    }

    void stopAudio() override { engine.stopAudio(); }

    AudioConfigurationRequest getCurrentRequest() override { return engine.getCurrentRequest(); }

    AudioRuntimeReport reportRuntime() override
    {
        // The connection check comes first, so the open flag, the status and the texts below are
        // read after anything it changed. They come from separate engine calls, so a status change
        // in between can show in a later field and not in an earlier one.
        engine.checkDeviceConnection();
        AudioRuntimeReport report;
        report.deviceOpen = engine.isDeviceOpen();
        report.micHeld = isStatusHeld (engine.getStatus());

        const auto performance = engine.getPerformanceReport (true); // the worker may wait for the engine mutex
        // These figures come from one performance report. A property missing from it reads as
        // false or zero, so a zero alone does not prove that something was measured.
        report.p99LowerBound = (bool)performance.getProperty ("p99LowerBound", false);
        report.xrunsAvailable = (bool)performance.getProperty ("xrunsAvailable", false);
        report.callbackCount = (juce::int64)performance.getProperty ("callbackCount", 0);
        report.sampleRate = (double)performance.getProperty ("sampleRate", 0.0);
        report.reportedInputMs = (double)performance.getProperty ("reportedInputMs", 0.0);
        report.reportedOutputMs = (double)performance.getProperty ("reportedOutputMs", 0.0);
        report.p99Us = (double)performance.getProperty ("p99Us", 0.0);
        report.actualBuffer = (int)performance.getProperty ("actualBuffer", 0);
        report.xrunCount = (int)performance.getProperty ("xrunCount", 0);
        // A missing mask gives an empty var, whose text is an empty string, not a mask of zeros.
        report.activeInputMask = performance.getProperty ("activeInputMask", {}).toString().toStdString();
        report.activeOutputMask = performance.getProperty ("activeOutputMask", {}).toString().toStdString();
        // Lane 0 may have no source; the diagnostic then keeps its initial value.
        if (auto* capture = engine.getLaneSource (0))
            report.captureDiagnostic = capture->getDiagnosticText().toStdString();
        report.engineStatus = engine.getStatusText().toStdString();
        report.routingText = engine.describeRouting().toStdString();
        report.musicStatus = engine.getMusicStatusText().toStdString();
        return report;
    }

    bool showDriverPanel() override { return engine.showDriverPanel(); }

    bool goLive (const VocalModeRevision& expected) override { return engine.goLiveChecked (expected); }

private:
    AudioEngine& engine;
    bool workerInitialised = false;
};
} // namespace

// The host keeps only a reference, so the engine must outlive it even when the caller builds its
// own controller.
std::unique_ptr<AudioConfigurationHost> createEngineConfigurationHost (AudioEngine& engine)
{
    return std::make_unique<EngineConfigurationHost> (engine);
}

std::unique_ptr<AudioConfigurationController> createAudioConfigurationController (AudioEngine& engine)
{
    // The engine's request is read once, at this call; a later change in the engine does not alter
    // the starting request handed over here.
    return std::make_unique<AudioConfigurationController> (createEngineConfigurationHost (engine), engine.getCurrentRequest(),
                                                           configurationDebounceMs);
}
} // namespace rvl
