#include "platform/JackMessages.h"

// Implementation notes: the program sets the JACK client library's environment in main,
// before any thread starts (app/Main.cpp). A test executable does the same before its main:
// a later first call, from a device type made while a test's capture or engine threads read
// the environment, would change it under them.

namespace
{
const bool jackQuietBeforeMain = []
{
    rvl::platform::quietJackClientLibrary();
    return true;
}();
} // namespace
