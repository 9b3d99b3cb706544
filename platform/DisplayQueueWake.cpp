#include "platform/DisplayQueueWake.h"

#include <juce_events/native/juce_linux_EventLoopInternal.h>

#include <X11/Xlib.h>
#include <dlfcn.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <cstring>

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
/** Whether the descriptor is a connection to an X server's local socket. */
bool isDisplayConnection (int fd)
{
    sockaddr_un address {};
    socklen_t length = sizeof (address);
    if (::getpeername (fd, reinterpret_cast<sockaddr*> (&address), &length) != 0 || address.sun_family != AF_UNIX)
        return false;
    // A path "/tmp/.X11-unix/X0", or the same name in the abstract namespace (a leading 0 byte).
    const auto pathLength = length > offsetof (sockaddr_un, sun_path) ? length - offsetof (sockaddr_un, sun_path) : 0;
    const std::string path (address.sun_path, pathLength);
    return path.find ("/tmp/.X11-unix/X") != std::string::npos;
}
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
    if (const auto* x = Xlib::get(); x != nullptr && display != nullptr)
        x->closeDisplay (static_cast<Display*> (display));
}

void DisplayQueueWake::timerCallback()
{
    const auto* x = Xlib::get();
    if (x == nullptr || display == nullptr)
        return;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window)window;
    event.xclient.message_type = (Atom)atom;
    event.xclient.format = 32;
    // A window that is gone gives an error on our own connection only.
    x->sendEvent (static_cast<Display*> (display), (Window)window, False, NoEventMask, &event);
    x->flush (static_cast<Display*> (display));

    // The framework's own reads (a paint waiting for its completion event) can take that
    // message into Xlib's queue too, before the connection is seen readable; its handler
    // returns at once when nothing is queued, so it runs here for the display's connection.
    for (const int fd : juce::LinuxEventLoopInternal::getRegisteredFds())
        if (isDisplayConnection (fd))
            juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (fd);
}
} // namespace rvl::platform
