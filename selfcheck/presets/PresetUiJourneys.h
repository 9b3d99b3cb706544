#pragma once

#include "selfcheck/SelfTestHarness.h"
#include "storage/ProjectExclusiveDocument.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdint>
#include <memory>

namespace rvl
{
class AudioEngine;
class MainComponent;
class OfflineAudioPump;

/** The offline audio pump's counters as the live journey left them; 0 without it. */
struct PumpFigures
{
    float maxPcmError = 0.0f;
    std::uint64_t missedCalls = 0, blocks = 0;
};

/** What the projects journey hands on to the UI journeys: its engine and window (stopped,
    a VST3 project open), the "Project VST" document and the test effect's description. */
struct PresetJourneyContext
{
    selftest::CheckLog& log;
    juce::File folder;
    juce::StringArray tokens;
    AudioEngine& engine;
    MainComponent& main;
    const ExclusiveProjectDocument& vstDocument;
    juce::PluginDescription plugin;
};

/** The main window driven through its own controls: the preset selector and name prompts,
    the built-in editor, the VST3 rack and its browser over a seeded library, live switching
    on the running offline engine, refused saves and unavailable presets, the project saved
    and reopened after its library entries are gone, and the layout in both schemes.
    The microphone stays held throughout. [message thread] */
class PresetUiJourneys
{
public:
    explicit PresetUiJourneys (const PresetJourneyContext& context);
    /** Stops the pump and closes the fixture window. */
    ~PresetUiJourneys();

    void run();
    PumpFigures getPumpFigures() const noexcept { return figures; }

private:
    struct Impl;
    std::unique_ptr<Impl> impl;
    PumpFigures figures;
};
} // namespace rvl
