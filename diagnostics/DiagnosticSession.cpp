/*
 * Helpers for diagnostic runs: one checks and prefixes a session name, the others act on a live
 * engine through its status word and its device-error callback.
 */
#include "diagnostics/DiagnosticSession.h"

#include "engine/AudioEngine.h"

#include <stdexcept>

namespace rvl
{
std::string makeDiagnosticSessionName (const juce::String& name)
{
    const auto text = name.toStdString();
    if (text.empty() || text.size() > 48)
        throw std::invalid_argument ("Invalid diagnostic session");
    for (const char c : text)
    {
        const bool allowed = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
        if (! allowed)
            throw std::invalid_argument ("Invalid diagnostic session");
    }
    return ".test." + text;
}

void releaseSafetyHold (AudioEngine& engine) noexcept
{
    auto& word = engine.getStatusWord();
    auto expected = word.load();
    // A failed exchange reloads expected, so both bits are tested again before the next try, and
    // bits that another thread changed meanwhile are kept.
    while ((expected & statusStopped) == 0 && (expected & statusSafetyHold) != 0)
        if (word.compare_exchange_weak (expected, expected & ~statusSafetyHold))
            break;
}

void injectDiagnosticFault (AudioEngine& engine)
{
    engine.audioDeviceError ("Injected diagnostic fault");
}
} // namespace rvl
