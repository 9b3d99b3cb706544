#include "ui/look/WindowVisibility.h"

#include "platform/NativeWindowGeometry.h"

#include <unordered_map>

namespace rvl
{
bool isWindowMinimised (juce::ComponentPeer& peer)
{
    struct Answer
    {
        juce::uint32 askedAtMs = 0;
        bool minimised = false;
    };
    static platform::NativeWindowGeometry windows;
    // A peer's address may be reused by a later window; its answer is then at most 250 ms old.
    static std::unordered_map<const juce::ComponentPeer*, Answer> answers;
    const auto now = juce::Time::getMillisecondCounter();
    if (answers.size() > 64)
        answers.clear();
    auto [entry, added] = answers.try_emplace (&peer);
    if (added || now - entry->second.askedAtMs >= 250)
        entry->second = { now, windows.isMinimised ((std::uintptr_t)peer.getNativeHandle()) };
    return entry->second.minimised;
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
    return peer != nullptr && ! isWindowMinimised (*peer);
}
} // namespace rvl
