#pragma once

#include "dsp/VoiceFxParameters.h"
#include "storage/PluginRow.h"

#include <cstdint>
#include <variant>
#include <vector>

namespace rvl
{
/** The built-in chain: the two simple words and the voice-effect block. */
struct BuiltInPayload
{
    std::uint64_t settings; // vocalSettings word; default: built-in voice preset "Normal"
    std::uint64_t details; // vocalDetailSettings word
    VoiceFxParameters fx; // default: makeDefaultVoiceFx

    BuiltInPayload();
};

/** The hosted Vocal chain: whole-chain bypass, its effects in signal order and the noise
    reduction of the headphone path. */
struct Vst3Payload
{
    bool bypassed = false;
    std::vector<PluginRow> rows; // at most maxRows
    int headphoneNoise = 0; // 0 off, at most 30

    static constexpr size_t maxRows = 12;
    static constexpr int maxHeadphoneNoise = 30;
};

/** Exactly one of the two payloads: index 0 the built-in chain (mode "builtin"), index 1
    the hosted chain (mode "vst3"). Asking for the alternative that is not held is a
    programming error. A value: copies are deep. */
class VocalProcessingPayload
{
public:
    /** The default BuiltInPayload. */
    VocalProcessingPayload() = default;
    VocalProcessingPayload (BuiltInPayload payload)
        : alternative (std::move (payload))
    {
    }
    VocalProcessingPayload (Vst3Payload payload)
        : alternative (std::move (payload))
    {
    }

    VocalProcessingPayload (const VocalProcessingPayload&) = default;
    VocalProcessingPayload& operator= (const VocalProcessingPayload&) = default;
    VocalProcessingPayload (VocalProcessingPayload&& other) noexcept;
    VocalProcessingPayload& operator= (VocalProcessingPayload&& other) noexcept;

    /** 0 for BuiltInPayload, 1 for Vst3Payload. */
    int index() const noexcept { return (int)alternative.index(); }
    bool isBuiltIn() const noexcept { return alternative.index() == 0; }
    bool isVst3() const noexcept { return alternative.index() == 1; }

    const BuiltInPayload& builtIn() const;
    BuiltInPayload& builtIn();
    const Vst3Payload& vst3() const;
    Vst3Payload& vst3();

private:
    std::variant<BuiltInPayload, Vst3Payload> alternative;
};
} // namespace rvl
