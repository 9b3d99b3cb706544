/*
 * Holds the state that the suite's steps hand to one another, so that a later step can compare the
 * Legacy files with what an earlier one saw. A caller builds it on a SuiteRun, calls phases() and
 * takes the exit code from finish(). The steps build engines and windows through the shared
 * operations and report through require() and record().
 */
#pragma once

#include "selfcheck/SuiteFrame.h"
#include "storage/ProjectExclusiveDocument.h"
#include "storage/VocalProcessingPayload.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <memory>
#include <optional>

/*  The defaults isolation suite's run, shared by its phases (DefaultsIsolationSelfTest.cpp)
    and its vocal-preset journey (DefaultsIsolationJourney.cpp). */

namespace rvl
{
class AudioEngine;
class MainComponent;
class VstHost;

namespace defaults
{
/** 64 lower-case hex digits of the bytes' SHA-256; throws "SHA-256 failed". */
juce::String sha256Hex (const juce::MemoryBlock& bytes);

class Suite
{
public:
    Suite (selftest::SuiteRun& run, const juce::StringArray& tokens);
    ~Suite();

    void phases();
    int finish();

private:
    // DefaultsIsolationSelfTest.cpp
    void seed();
    void firstPhase();
    void abnormalPhase();
    void legacyPhase();
    void writeFailure();

    // DefaultsIsolationJourney.cpp
    void exclusiveJourney();

    // Shared operations.
    void snapshotLegacyDefaults (const juce::String& action);
    // AudioEngine is merely forward declared here, so a source file that destroys the returned
    // pointer must include the full class or it will not compile.
    std::unique_ptr<AudioEngine> makeEngine() const;
    std::unique_ptr<MainComponent> makeMain (AudioEngine& engine, const juce::File& settings, bool startup) const;
    // Takes the caller's own pointer by reference so that it can be emptied. A window is built on
    // an engine reference, so it has to go before that engine.
    static void destroyMain (std::unique_ptr<MainComponent>& main);
    static bool waitProjectApplied (MainComponent& main);
    static void waitDocumentIdle (MainComponent& main, int sleepMs);
    static void waitDeviceSettled (MainComponent& main);
    static float renderChainLastSample (VstHost& host, int chain);
    static juce::String setEffectGain (VstHost& host, int chain, int slot, float value);
    void require (const juce::String& name, bool passed) { run.getLog().require (name, passed); }
    void record (const juce::String& name, bool passed) { run.getLog().record (name, passed); }
    // getChildFile() returns an absolute path as it stands, so pass a relative one to stay inside
    // the report folder.
    juce::File file (const juce::String& relative) const { return report.getChildFile (relative); }

    // Borrowed, so the run must outlive the suite.
    selftest::SuiteRun& run;
    juce::File report, legacyDefaults;
    juce::String pluginPath;
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    // Held by value, so it stays valid when the owning array above is cleared.
    juce::PluginDescription fixture;

    juce::MemoryBlock baselineVocal, baselineStream;
    juce::String baselineVocalSha, baselineStreamSha, lastVocalSha, lastStreamSha;
    juce::Array<juce::var> observations;

    Vst3Payload seededPayload; // P
    juce::File startupPresetFile;
    juce::MemoryBlock startupPresetBytes;
    std::uint64_t editedSettings = 0, editedDetails = 0; // W and D
    std::optional<ExclusiveProjectDocument> exclusiveProject; // X
};
} // namespace defaults
} // namespace rvl
