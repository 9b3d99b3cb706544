#pragma once

#include "dsp/VocalControls.h"
#include "dsp/VoiceFxParameters.h"

#include <cstdint>

namespace rvl
{
class AudioEngine;
struct PreparedProjectDocument;

/** "Legacy Combined", "Built-in", "VST3", else "Invalid". */
const char* getVocalWorkflowName (int workflow) noexcept;

/** Writes canonical forms of the two simple words into a scratch control block and
    publishes the voice-effect block into it (an invalid block leaves what was there).
    [message thread] */
void loadVoiceWords (VocalControls& block, std::uint64_t settings, std::uint64_t details, const VoiceFxParameters& fx) noexcept;

/** Hands every plug-in a project will load to the host's module pre-open, so that their
    modules are opened ahead of the restore. Unreadable chains add nothing. [message thread] */
void collectProjectPluginFiles (AudioEngine& engine, const PreparedProjectDocument& document);
} // namespace rvl
