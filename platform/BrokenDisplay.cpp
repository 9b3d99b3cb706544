#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "platform/BrokenDisplay.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <dlfcn.h>

/*  Implementation notes
    libX11 1.7 and later call a per-display exit handler after the process-wide I/O error
    handler, and go on when it returns; a broken display then answers every later call at
    once (its I/O error flag is set), so the framework's own teardown passes over it. The
    symbols are looked up where the framework loaded the library, so nothing links to it. */

namespace rvl::platform
{
namespace
{
using IoErrorHandler = int (*) (Display*);
using SetIoErrorHandler = IoErrorHandler (*) (IoErrorHandler);
using IoErrorExitHandler = void (*) (Display*, void*);
using SetIoErrorExitHandler = void (*) (Display*, IoErrorExitHandler, void*);

int forgetBrokenConnection (Display* display)
{
    // A hung-up connection stays readable: left in the event loop it would spin.
    juce::LinuxEventLoop::unregisterFdCallback (juce::X11Symbols::getInstance()->xConnectionNumber (display));
    return 0;
}

void carryOn (Display*, void*)
{
}
} // namespace

bool outliveBrokenDisplay()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return false;
    void* x11 = dlopen ("libX11.so.6", RTLD_LAZY | RTLD_LOCAL | RTLD_NOLOAD);
    if (x11 == nullptr)
        return false;
    auto setIoErrorHandler = reinterpret_cast<SetIoErrorHandler> (dlsym (x11, "XSetIOErrorHandler"));
    auto setIoErrorExitHandler = reinterpret_cast<SetIoErrorExitHandler> (dlsym (x11, "XSetIOErrorExitHandler"));
    const bool hooked = setIoErrorHandler != nullptr && setIoErrorExitHandler != nullptr;
    if (hooked)
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        setIoErrorHandler (forgetBrokenConnection);
        setIoErrorExitHandler (display, carryOn, nullptr);
    }
    dlclose (x11);
    return hooked;
}
} // namespace rvl::platform
