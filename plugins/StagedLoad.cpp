/*
 * Accepts a saved state only when it is empty or exactly one JUCE binary XML block with the root
 * VST3PluginState.
 */
#include "plugins/StagedLoad.h"

#include <cstring>

namespace rvl
{
bool isValidVst3HostState (const juce::MemoryBlock& state)
{
    const auto size = state.getSize();
    if (size == 0)
        return true;
    // Nine bytes are the 8-byte header plus the closing NUL; the reads of bytes 4 to 7 rely on
    // this check.
    if (size < 9 || std::memcmp (state.getData(), "VC2!", 4) != 0)
        return false;
    const auto* bytes = static_cast<const std::uint8_t*> (state.getData());
    // Little-endian: 2C 01 00 00 gives 300, so the state must be 309 bytes long.
    const auto length = (std::uint32_t) bytes[4] | ((std::uint32_t) bytes[5] << 8) | ((std::uint32_t) bytes[6] << 16) | ((std::uint32_t) bytes[7] << 24);
    // JUCE's copyXmlToBinary: the length counts the text without its closing NUL.
    if (length < 1 || (std::uint64_t) length + 9 != size || bytes[size - 1] != 0)
        return false;
    const auto* text = reinterpret_cast<const char*> (bytes + 8);
    if (std::memchr (text, 0, length) != nullptr || ! juce::CharPointer_UTF8::isValidString (text, (int) length))
        return false;
    const auto root = juce::parseXML (juce::String::fromUTF8 (text, (int) length));
    return root != nullptr && root->hasTagName ("VST3PluginState");
}
} // namespace rvl
