#pragma once

#include <cstdint>
#include <string>

namespace rvl::platform
{
/** Gives a top-level X window (a JUCE peer's native handle) its title as UTF-8 text in
    _NET_WM_NAME and _NET_WM_ICON_NAME, and as a UTF8_STRING WM_NAME and WM_ICON_NAME, so a
    window manager reading either shows every letter. On a connection of its own; false
    without a display or when the window has gone. [message thread] */
bool setNativeWindowTitle (std::uintptr_t window, const std::string& utf8Title);

/** The window's _NET_WM_NAME as the server holds it; empty when missing. [any thread] */
std::string readNativeWindowTitle (std::uintptr_t window);

/** Marks a top-level window as the dialog of owner (WM_TRANSIENT_FOR): the window manager
    keeps it above its owner and places it with it. Owner 0 clears the mark. [message thread] */
bool setNativeTransientFor (std::uintptr_t window, std::uintptr_t owner);

/** The window's WM_TRANSIENT_FOR, 0 when it has none. [any thread] */
std::uintptr_t readNativeTransientFor (std::uintptr_t window);
} // namespace rvl::platform
