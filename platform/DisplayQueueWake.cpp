#include "platform/DisplayQueueWake.h"

#include <X11/Xlib.h>
#include <dlfcn.h>

namespace rvl::platform
{
namespace
{
/** The few Xlib calls, loaded the way JUCE loads the library, so the program needs no link to it. */
struct Xlib
{
    Display* (*openDisplay) (const char*) = nullptr;
    int (*closeDisplay) (Display*) = nullptr;
    Atom (*internAtom) (Display*, const char*, Bool) = nullptr;
    Status (*sendEvent) (Display*, Window, Bool, long, XEvent*) = nullptr;
    int (*flush) (Display*) = nullptr;

    static const Xlib* get()
    {
        static const Xlib loaded = []
        {
            Xlib x;
            if (void* library = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL))
            {
                x.openDisplay = reinterpret_cast<decltype (x.openDisplay)> (dlsym (library, "XOpenDisplay"));
                x.closeDisplay = reinterpret_cast<decltype (x.closeDisplay)> (dlsym (library, "XCloseDisplay"));
                x.internAtom = reinterpret_cast<decltype (x.internAtom)> (dlsym (library, "XInternAtom"));
                x.sendEvent = reinterpret_cast<decltype (x.sendEvent)> (dlsym (library, "XSendEvent"));
                x.flush = reinterpret_cast<decltype (x.flush)> (dlsym (library, "XFlush"));
            }
            return x;
        }();
        const bool complete = loaded.openDisplay && loaded.closeDisplay && loaded.internAtom && loaded.sendEvent && loaded.flush;
        return complete ? &loaded : nullptr;
    }
};
} // namespace

DisplayQueueWake::DisplayQueueWake (unsigned long w, int intervalMs)
    : window (w)
{
    const auto* x = Xlib::get();
    if (x == nullptr || window == 0)
        return;
    auto* d = x->openDisplay (nullptr);
    if (d == nullptr)
        return;
    display = d;
    atom = x->internAtom (d, "_RVL_EVENT_QUEUE_WAKE", False);
    startTimer (intervalMs);
}

DisplayQueueWake::~DisplayQueueWake()
{
    stopTimer();
    if (display != nullptr)
        Xlib::get()->closeDisplay (static_cast<Display*> (display));
}

void DisplayQueueWake::timerCallback()
{
    const auto* x = Xlib::get();
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window)window;
    event.xclient.message_type = (Atom)atom;
    event.xclient.format = 32;
    // A window that is gone gives an error on our own connection only.
    x->sendEvent (static_cast<Display*> (display), (Window)window, False, NoEventMask, &event);
    x->flush (static_cast<Display*> (display));
}
} // namespace rvl::platform
