/*
 * Checks that shownOnLinux turns engine texts worded for Windows into Linux names and error
 * messages, by comparing pairs of engine text and expected text.
 */
#include "ui/look/LinuxWording.h"

#include <gtest/gtest.h>

namespace rvl
{
TEST (LinuxWording, engineTextsReadWithTheLinuxNamesAndErrnoFigures)
{
    // The hexadecimal figure is read as an errno and shown in decimal with its message: 0x26 is 2
    // * 16 + 6 = 38, and 0xd is 13. Zero becomes "no error", two figures in one text are both
    // replaced, and what follows a figure stays. A text with nothing to replace, or an empty one,
    // comes back unchanged.
    const std::pair<const char*, const char*> cases[] = {
        { "Windows Audio\nNo audio stream is open.", "Sound server (PipeWire / PulseAudio)\nNo audio stream is open." },
        { "Windows Audio (Low Latency Mode)", "ALSA (low latency)" },
        { "Choose an ASIO driver. Audio stays stopped; mic muted.", "Choose a JACK server. Audio stays stopped; mic muted." },
        { "ASIO needs a stereo output pair on the selected interface.", "JACK needs a stereo output pair on the selected interface." },
        { "Capture PID: 0 / HRESULT: 0x0\nMusic FIFO drops: 0", "Capture PID: 0 / no error\nMusic FIFO drops: 0" },
        { "Capture PID: 4242 / HRESULT: 0x26", "Capture PID: 4242 / error 38: Function not implemented" },
        { "A / HRESULT: 0x2 / HRESULT: 0xd", "A / error 2: No such file or directory / error 13: Permission denied" },
        { "ASIO channel-to-physical routing is not observable. No internal Voicemeeter routing was inferred.",
          "JACK channel-to-physical routing is not observable." },
        { "Opening driver panel. Mic muted.", "Opening device panel. Mic muted." },
        { "Connected.", "Connected." },
        { "", "" },
    };
    for (const auto& [engine, shown] : cases)
        EXPECT_EQ (shownOnLinux (juce::String::fromUTF8 (engine)), juce::String::fromUTF8 (shown)) << engine;
}
} // namespace rvl
