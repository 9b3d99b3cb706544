#include "platform/ProcessImage.h"

#include <unistd.h>

namespace rvl::platform
{
juce::String readExecutablePath (int pid)
{
    if (pid <= 0)
        return {};
    const auto link = "/proc/" + juce::String (pid) + "/exe";
    char buffer[4096];
    const auto length = ::readlink (link.toRawUTF8(), buffer, sizeof (buffer) - 1);
    if (length <= 0 || buffer[0] != '/')
        return {};
    return juce::String::fromUTF8 (buffer, (int)length);
}
} // namespace rvl::platform
