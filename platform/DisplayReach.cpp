#include "platform/DisplayReach.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <cstdlib>

namespace rvl::platform
{
namespace
{
// Volatile, so the store is kept and the leak checker sees the connection reachable.
Display* volatile reachedDisplay = nullptr;
} // namespace

bool canReachDisplay()
{
    if (reachedDisplay != nullptr)
        return true;
    const char* name = std::getenv ("DISPLAY");
    if (name == nullptr || *name == 0)
        return false;
    // libX11 is loaded the way the framework loads it, so the program needs no link to it.
    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
    if (x11 == nullptr)
        return false;
    using OpenDisplay = Display* (*)(const char*);
    auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
    if (openDisplay == nullptr)
        return false;
    reachedDisplay = openDisplay (name);
    return reachedDisplay != nullptr;
}
} // namespace rvl::platform
