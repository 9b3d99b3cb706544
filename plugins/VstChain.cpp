/*
 * Turns a chain number into its rack label; a number outside 0 to 9 gives empty text.
 */
#include "plugins/VstChain.h"

namespace rvl
{
const char* chainDisplayName (int chain) noexcept
{
    if (chain == voiceChain)
        return "Voice";
    if (chain == streamChain)
        return "Stream";
    if (isReturnChain (chain))
        return "Shared FX";
    if (isAppChain (chain))
        return "Application Insert FX";
    return "";
}
} // namespace rvl
