#pragma once

#include <juce_core/juce_core.h>

namespace rvl::platform
{
/** Readies the JACK client library before anything of the process opens a client: no
    client of ours starts a JACK server (as JACK_NO_START_SERVER asks of every client), and
    the library's error and info messages, which it would write to standard error, are kept
    in the program's own record below instead. Does nothing when libjack is not installed.
    Once per process; later calls return at once. [any thread] */
void quietJackClientLibrary();

/** The library's latest messages (at most 32), oldest first. [any thread but the callback's] */
juce::StringArray recentJackMessages();
} // namespace rvl::platform
