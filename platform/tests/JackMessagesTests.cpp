/*
 * Points the JACK client library at a server name nobody serves, scans and opens a device while
 * descriptor 2 leads to a temporary file, and checks that nothing was written there although the
 * library's messages can still be read back. The capture starts before the library is quietened
 * and ends before the text is compared.
 */
#include "platform/AudioDeviceTypes.h"
#include "platform/JackMessages.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

namespace
{
using namespace rvl;

/** What the process writes to its standard error while it lives. */
class StandardErrorCapture
{
public:
    StandardErrorCapture()
    {
        std::fflush (stderr);
        saved = ::dup (2);
        ::dup2 (::fileno (std::tmpfile()), 2);
        // Descriptor 2 now is the temporary file, so finish has to read it before putting the
        // saved one back.
        file = 2;
    }

    juce::String finish()
    {
        std::fflush (stderr);
        juce::String text;
        char buffer[4096];
        ::lseek (file, 0, SEEK_SET);
        // Writing has left the file offset at the end; without the rewind the first read would
        // return 0 and the text would come out empty.
        for (ssize_t got; (got = ::read (file, buffer, sizeof (buffer))) > 0;)
            text += juce::String::fromUTF8 (buffer, (int)got);
        ::dup2 (saved, 2);
        ::close (saved);
        return text;
    }

private:
    int saved = -1, file = -1;
};

TEST (QuietJackClientLibrary, aScanWithoutAServerWritesNothingToStandardErrorAndKeepsTheLibrarysWords)
{
    if (juce::File ("/usr/lib/x86_64-linux-gnu/libjack.so.0").exists() == false)
        GTEST_SKIP() << "libjack is not installed";
    // A server name nobody runs: the library's messages about it are certain.
    ::setenv ("JACK_DEFAULT_SERVER", ("rvl-none-" + juce::Uuid().toString()).toRawUTF8(), 1);

    StandardErrorCapture capture;
    platform::quietJackClientLibrary();
    auto type = platform::createBackendDeviceType (2);
    ASSERT_NE (type, nullptr);
    type->scanForDevices();
    std::unique_ptr<juce::AudioIODevice> device (type->createDevice ("system", "system"));
    // 3 is binary 11, so both sets ask for channels 0 and 1.
    if (device != nullptr)
        device->open (3, 3, 48000.0, 256);
    device.reset();
    const auto written = capture.finish();

    EXPECT_EQ (written, "");
    EXPECT_TRUE (type->getDeviceNames (false).isEmpty());
    EXPECT_STREQ (std::getenv ("JACK_NO_START_SERVER"), "1");
    const auto kept = platform::recentJackMessages();
    EXPECT_FALSE (kept.isEmpty()) << "the library said nothing at all, so the test shows nothing";
    EXPECT_TRUE (kept.joinIntoString ("\n").containsIgnoreCase ("server")) << kept.joinIntoString ("\n");
    EXPECT_LE (kept.size(), 32);
}
} // namespace
