// Moves the pointer through JUCE, then flushes the X connection while holding the X lock; with no
// window system instance or no display, the flush is skipped.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "tests/support/PointerWarp.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace rvl::test
{
void warpPointer (juce::Point<int> screenPosition)
{
    juce::Desktop::setMousePosition (screenPosition);
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    if (auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr)
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        juce::X11Symbols::getInstance()->xFlush (display);
    }
}
} // namespace rvl::test
