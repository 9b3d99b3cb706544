#include "ui/look/WindowVisibility.h"

#include "platform/NativeWindowGeometry.h"
#include "platform/WindowCoverWatch.h"

#include <unordered_map>

namespace rvl
{
namespace
{
struct Answer
{
    juce::uint32 askedAtMs = 0;
    bool minimised = false, covered = false;
};

platform::NativeWindowGeometry& windowGeometry()
{
    static platform::NativeWindowGeometry windows;
    return windows;
}

const Answer& answerFor (juce::ComponentPeer& peer)
{
    auto& windows = windowGeometry();
    static platform::WindowCoverWatch covers;
    // Every meter of a window asks each frame: the last window's answer is kept at hand.
    static const juce::ComponentPeer* lastPeer = nullptr;
    static Answer* lastAnswer = nullptr;
    const auto now = juce::Time::getMillisecondCounter();
    if (&peer == lastPeer && now - lastAnswer->askedAtMs < 250)
        return *lastAnswer;
    // A peer's address may be reused by a later window; its answer is then at most 250 ms old.
    static std::unordered_map<const juce::ComponentPeer*, Answer> answers;
    if (answers.size() > 64)
        answers.clear();
    auto [entry, added] = answers.try_emplace (&peer);
    if (added || now - entry->second.askedAtMs >= 250)
    {
        const auto handle = (std::uintptr_t)peer.getNativeHandle();
        entry->second = { now, windows.isMinimised (handle), covers.isFullyCovered (handle) };
    }
    lastPeer = &peer;
    lastAnswer = &entry->second;
    return entry->second;
}
} // namespace

bool isWindowMinimised (juce::ComponentPeer& peer) { return answerFor (peer).minimised; }

bool isWindowOutOfSight (juce::ComponentPeer& peer)
{
    const auto& answer = answerFor (peer);
    return answer.minimised || answer.covered;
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
