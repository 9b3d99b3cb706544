/*
 * Sets the built-in defaults and defines how payloads are moved and accessed. A moved-from payload
 * keeps its kind; a hosted one loses its rows but keeps its bypass and noise values.
 */
#include "storage/VocalProcessingPayload.h"
#include "dsp/VocalSettings.h"

namespace rvl
{
BuiltInPayload::BuiltInPayload()
    : settings (encodeVocalSettings (getBuiltInVoicePreset (1)))
    , details (defaultVocalDetailSettingsWord)
    , fx (makeDefaultVoiceFx())
{
}

VocalProcessingPayload::VocalProcessingPayload (VocalProcessingPayload&& other) noexcept
    : alternative (std::move (other.alternative))
{
    // A moved-from hosted chain keeps no rows, whatever the library's vector does.
    if (auto* rows = std::get_if<Vst3Payload> (&other.alternative))
        rows->rows.clear();
}

VocalProcessingPayload& VocalProcessingPayload::operator= (VocalProcessingPayload&& other) noexcept
{
    // Without this test, moving a payload onto itself would clear its own rows.
    if (this != &other)
    {
        alternative = std::move (other.alternative);
        if (auto* rows = std::get_if<Vst3Payload> (&other.alternative))
            rows->rows.clear();
    }
    return *this;
}

// The assertion reports a wrong kind in debug builds; in release builds std::get throws
// std::bad_variant_access. Callers test isBuiltIn or isVst3 first.
const BuiltInPayload& VocalProcessingPayload::builtIn() const
{
    jassert (isBuiltIn());
    return std::get<BuiltInPayload> (alternative);
}

BuiltInPayload& VocalProcessingPayload::builtIn()
{
    jassert (isBuiltIn());
    return std::get<BuiltInPayload> (alternative);
}

const Vst3Payload& VocalProcessingPayload::vst3() const
{
    jassert (isVst3());
    return std::get<Vst3Payload> (alternative);
}

Vst3Payload& VocalProcessingPayload::vst3()
{
    jassert (isVst3());
    return std::get<Vst3Payload> (alternative);
}
} // namespace rvl
