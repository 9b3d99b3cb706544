#include "platform/X11Display.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

#include <chrono>
#include <iterator>
#include <thread>

namespace rvl::platform
{
namespace
{
int ignoreXError (Display*, XErrorEvent*)
{
    return 0;
}

// The connection stays open on purpose: a bare X server resets, and forgets the atoms, when
// its last client goes. Volatile, so the store is kept and the leak checker sees it reachable.
Display* volatile keptOpenDisplay = nullptr;
} // namespace

bool prepareXDisplayForWindows()
{
    static const bool done = []
    {
        // libX11 is loaded the way JUCE loads it, so the program needs no link to it.
        void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL);
        if (x11 == nullptr)
            return false;
        using OpenDisplay = Display* (*)(const char*);
        using InternAtoms = Status (*) (Display*, char**, int, Bool, Atom*);
        using SetErrorHandler = XErrorHandler (*) (XErrorHandler);
        auto openDisplay = reinterpret_cast<OpenDisplay> (dlsym (x11, "XOpenDisplay"));
        auto internAtoms = reinterpret_cast<InternAtoms> (dlsym (x11, "XInternAtoms"));
        auto setErrorHandler = reinterpret_cast<SetErrorHandler> (dlsym (x11, "XSetErrorHandler"));
        if (openDisplay == nullptr || internAtoms == nullptr || setErrorHandler == nullptr)
            return false;
        // A server that is resetting after its last client left refuses connections briefly.
        Display* display = nullptr;
        for (int attempt = 0; attempt < 40 && display == nullptr; ++attempt)
        {
            display = openDisplay (nullptr);
            if (display == nullptr)
                std::this_thread::sleep_for (std::chrono::milliseconds (25));
        }
        if (display == nullptr)
            return false;
        const char* names[] = { "WM_PROTOCOLS", "WM_TAKE_FOCUS", "WM_DELETE_WINDOW", "_NET_WM_PING", "WM_CHANGE_STATE",
                                "WM_STATE", "_NET_WM_WINDOW_TYPE", "_NET_WM_STATE", "_NET_WM_STATE_HIDDEN",
                                "_NET_WM_WINDOW_TYPE_NORMAL", "_NET_WM_WINDOW_TYPE_COMBO", "_NET_WM_STATE_SKIP_TASKBAR",
                                "_NET_WM_STATE_ABOVE", "_NET_FRAME_EXTENTS", "_NET_WORKAREA" };
        Atom atoms[std::size (names)] {};
        internAtoms (display, const_cast<char**> (names), (int)std::size (names), False, atoms);
        setErrorHandler (ignoreXError);
        keptOpenDisplay = display;
        return true;
    }();
    return done;
}
} // namespace rvl::platform
