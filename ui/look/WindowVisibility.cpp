#include "ui/look/WindowVisibility.h"

#include "platform/NativeWindowGeometry.h"
#include "platform/WindowCoverWatch.h"

namespace rvl
{
namespace
{
platform::NativeWindowGeometry& windowGeometry()
{
    static platform::NativeWindowGeometry windows;
    return windows;
}

platform::WindowSight sightOf (juce::ComponentPeer& peer)
{
    static platform::WindowCoverWatch watch;
    // Every meter of a window asks on each frame, and reading the server's notices is a
    // system call: a window in sight keeps its answer for 50 ms (it goes on drawing that
    // long after it was covered); one out of sight reads them on every call, so the first
    // tick after the server shows it again sees it.
    static std::uintptr_t lastWindow = 0;
    static juce::uint32 lastAt = 0;
    static platform::WindowSight last;
    const auto handle = (std::uintptr_t)peer.getNativeHandle();
    const auto now = juce::Time::getMillisecondCounter();
    if (handle != lastWindow || last.minimised || last.covered || now - lastAt >= 50)
    {
        last = watch.look (handle);
        lastWindow = handle;
        lastAt = now;
    }
    return last;
}
} // namespace

bool isWindowMinimised (juce::ComponentPeer& peer) { return sightOf (peer).minimised; }

bool isWindowOutOfSight (juce::ComponentPeer& peer)
{
    const auto sight = sightOf (peer);
    return sight.minimised || sight.covered;
}

bool isWindowViewable (juce::ComponentPeer& peer)
{
    return windowGeometry().isViewable ((std::uintptr_t)peer.getNativeHandle());
}

bool isShowingOnScreen (const juce::Component& component)
{
    const juce::Component* top = &component;
    for (auto* c = &component; c != nullptr; c = c->getParentComponent())
    {
        if (! c->isVisible())
            return false;
        top = c;
    }
    auto* peer = top->getPeer();
    return peer != nullptr && ! isWindowOutOfSight (*peer);
}
} // namespace rvl
