#pragma once

#include "app/CommandLine.h"
#include "app/ProbeArguments.h"
#include "app/QuitAfterAudioConfiguration.h"
#include "app/SmokeRunState.h"
#include "app/SmokeWatchdog.h"
#include "dsp/StereoFrameRing.h"
#include "storage/AudioConfigurationRequest.h"
#include "storage/UserDataLocations.h"
#include "ui/settings/UpdateCheck.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <atomic>
#include <memory>
#include <vector>

namespace rvl
{
class AudioEngine;
class MainWindow;
class RealtimeDiagnostics;
class UiProbe;
class AutomaticConfigurationSmoke;
namespace platform
{
class DisplayQueueWake;
class QuitSignals;
class SingleInstance;
}

/** The program's one application object: decides at start-up which of its modes this
    process runs, owns the engine and the window, and quits only after the device worker
    has settled. [message thread] */
class Application final : public juce::JUCEApplication, private juce::Timer
{
public:
    Application();
    ~Application() override;

    const juce::String getApplicationName() override { return "Ravelinthorpe"; }
    const juce::String getApplicationVersion() override { return update::installedVersion; }
    /** Our own per-user instance lock decides in initialise; the framework's check is
        machine-wide and cannot hand a command line over, so it is never asked. */
    bool moreThanOneInstanceAllowed() override { return true; }
    void initialise (const juce::String& commandLine) override;
    void shutdown() override;
    void anotherInstanceStarted (const juce::String& commandLine) override;
    void systemRequestedQuit() override;

    /** Sets the exit code (0 on success, 2 on failure), shows the result in a box titled
        "Ravelinthorpe user data" and quits when the box is dismissed. */
    void showUserDataAlert (const juce::Result& result, const juce::String& message);

    /** Writes the smoke report, decides the exit code 0 or 6, stops audio and quits. */
    void finishSmokeRun (bool passed, const juce::String& reason);

private:
    /** Whether the command line runs a mode that never opens a window: the smoke runs and
        the audio-configuration probes. */
    static bool runsWithoutWindow (const juce::StringArray& tokens);

    void timerCallback() override;
    void finishWith (int exitCode);
    /** Sets the exit code; a mode without a window then ends with it within a bounded time. */
    void decideExitCode (int exitCode);
    /** Removes the diagnostic folder, flushes and ends the process at once. [any thread] */
    static void endProcess (const juce::File& diagnosticRoot, int exitCode);
    /** Whether message boxes can be shown: without a display the framework cannot place them. */
    static bool canShowBoxes();
    bool claimInstance (const CommandLine& commandLine);
    bool takeHandOver (const void* data, size_t numBytes);
    void quitOnSignal();
    /** The quit of a close; askUser false: one nobody answers (a signal, a logout), which
        saves no project and asks nothing. */
    void quitWithWindow (bool askUser);
    bool prepareUserData (const juce::StringArray& tokens, bool diagnosticRun);
    bool runModes (const juce::StringArray& tokens);
    void runCapabilitiesOrConfigurationSmoke (const juce::StringArray& tokens);
    void armSmokeRun (const juce::StringArray& tokens);
    void armSmokeWatchdog();
    /** Arms the watchdog over the probe that runModes will run inside the start-up, if any;
        false when there is none. */
    bool armProbeWatchdog (const juce::StringArray& tokens);
    std::chrono::milliseconds smokeWatchdogDeadline() const;
    juce::var makeSmokeReport (bool passed, const juce::String& reason, const SmokeRunState& state, AudioEngine* reported,
                               const juce::var& performance) const;
    void stepSmokeRun();
    void openSmokeDevice();
    void stepObsSmoke();
    void stepRoutingSmoke();
    void stepDspSmoke();
    void stepEnduranceSmoke();
    void writeSmokeProgress (std::int64_t elapsedSeconds);
    void runDeviceReport (const juce::StringArray& tokens);
    void startAutomaticConfigurationSmoke (const juce::StringArray& tokens);
    void runLegacyImport (const juce::StringArray& tokens, const juce::Result& located);
    void startNormally (const juce::StringArray& tokens);
    bool startRealtimeDiagnostics (const juce::StringArray& tokens);

    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<MainWindow> mainWindow;
    std::unique_ptr<platform::DisplayQueueWake> displayWake;
    std::unique_ptr<RealtimeDiagnostics> realtimeDiagnostics;
    std::unique_ptr<UiProbe> uiProbe;
    std::unique_ptr<AutomaticConfigurationSmoke> automaticSmoke;
    QuitAfterAudioConfiguration quitTimer;
    bool quitting = false;
    std::unique_ptr<juce::LookAndFeel> lookAndFeel;

    // Smoke run: what the start-up read and the timer's run reads.
    SmokeArguments smoke;
    double smokeStartMs = 0.0;
    SmokeRunState smokeState;
    std::vector<StereoFrame> tapBuffer = std::vector<StereoFrame> (4096);
    bool syntheticMicrophone = false;

    AudioConfigurationRequest startRequest;
    UserDataLocations locations;
    juce::File diagnosticDataRoot; // a diagnostic run's private folder, removed at the end
    std::unique_ptr<platform::SingleInstance> instance;
    std::unique_ptr<platform::QuitSignals> quitSignals;
    bool headless = false; // a mode without a window: it outlives its display, and its exit is bounded
    // Long enough for a device close and the engine's threads to end under a loaded machine.
    static constexpr std::chrono::seconds exitGrace { 5 };
    BoundedExit boundedExit;
    std::atomic<int> decidedExitCode { -1 }; // the first code decided, for the watchdog's backstop
    SmokeWatchdog smokeWatchdog; // last: it goes first, before anything its actions use
};
} // namespace rvl
