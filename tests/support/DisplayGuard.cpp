#include "tests/support/DisplayGuard.h"

#include <cstdlib>
#include <cstring>

// Implementation notes: without DISPLAY the framework opens ":0.0", which on a test machine is
// whichever private server another test started, and the test dies with it. A test process
// that scripts/with-display did not start therefore gets a display name no client can parse:
// a test that needs a display fails at its first connection instead of borrowing one. The
// guard runs before main, so before the framework or a child process reads DISPLAY.

namespace rvl::test
{
bool isPrivateDisplay (const char* display, const char* given) noexcept
{
    return display != nullptr && *display != 0 && given != nullptr && std::strcmp (display, given) == 0;
}

namespace
{
const bool displayGuarded = []
{
    if (! isPrivateDisplay (std::getenv ("DISPLAY"), std::getenv (privateDisplayVariable)))
        ::setenv ("DISPLAY", noDisplay, 1);
    return true;
}();
} // namespace
} // namespace rvl::test
