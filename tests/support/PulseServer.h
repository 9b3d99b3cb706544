#pragma once

#include "platform/ChildProcess.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace rvl::test
{
/** A private PulseAudio server for one test, in its own runtime folder, reached through
    PULSE_SERVER (set for this process, so libpulse clients and pactl/paplay children find
    it). start() waits until it answers; null sinks are loaded with pactl. */
class PulseServer
{
public:
    PulseServer();
    ~PulseServer();

    /** Whether pulseaudio and pactl can be found on this machine. */
    static bool isInstalled();

    /** Starts the server and waits (at most timeoutMs) until pactl reaches it. */
    bool start (int timeoutMs = 10000);

    /** Stops the server: asked to end first, killed when it does not. */
    void stop();

    bool isRunning();

    /** "unix:/.../native": the value PULSE_SERVER holds while the server runs. */
    juce::String getServerString() const;

    /** Loads a null sink; the module index, or -1. */
    int loadNullSink (const juce::String& sinkName, const juce::String& description);

    /** Loads a null source (silence, as a microphone that hears nothing); the module index, or -1. */
    int loadNullSource (const juce::String& sourceName, const juce::String& description);

    /** Loads a source that records a sine tone of the given frequency, described as given
        (a remap of the monitor of a null sink "<sourceName>_tone" that the tone plays
        into); the index of the module that makes sourceName, or -1. */
    int loadSineSource (const juce::String& sourceName, const juce::String& description, int frequencyHz);

    bool setDefaultSource (const juce::String& sourceName);
    bool setDefaultSink (const juce::String& sinkName);

    bool unloadModule (int moduleIndex);

    /** Suspends a source (it then records nothing) or resumes it. */
    bool suspendSource (const juce::String& sourceName, bool suspend);

    /** Runs pactl against this server with argv as given; its standard output, or an empty
        text when it failed or took longer than timeoutMs. */
    juce::String pactl (const juce::StringArray& arguments, int timeoutMs = 5000) const;

    /** The folder that holds the server's runtime files (removed by stop()). */
    const juce::File& getFolder() const noexcept { return folder; }

    PulseServer (const PulseServer&) = delete;
    PulseServer& operator= (const PulseServer&) = delete;

private:
    juce::File folder;
    bool runPactl (const juce::StringArray& arguments, int timeoutMs, juce::String& output) const;
    std::unique_ptr<platform::ChildProcess> process;
};
} // namespace rvl::test

/** Skips the test, with a message, only when PulseAudio is not installed. */
#define RVL_REQUIRE_PULSEAUDIO()                                                                        \
    do                                                                                                  \
    {                                                                                                   \
        if (! ::rvl::test::PulseServer::isInstalled())                                                  \
            GTEST_SKIP() << "pulseaudio or pactl is not installed; scripts/install-deps installs them"; \
    } while (false)
