#pragma once

#include "engine/AudioConfigurationController.h"

#include <memory>

namespace rvl
{
class AudioEngine;

/** Debounce of the production controller, in milliseconds. */
constexpr int configurationDebounceMs = 120;

/** A controller over a new host that drives the engine, starting from the engine's
    current request with the production debounce. The engine must outlive it.
    [message thread] */
std::unique_ptr<AudioConfigurationController> createAudioConfigurationController (AudioEngine& engine);

/** The host over an engine, for callers that build their own controller. */
std::unique_ptr<AudioConfigurationHost> createEngineConfigurationHost (AudioEngine& engine);
} // namespace rvl
