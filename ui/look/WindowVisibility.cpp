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
    juce::uint32 askedAtMs = 0, coverAskedAtMs = 0;
    bool minimised = false, covered = false;
};

// Whether a window is covered takes a walk of the whole stack on the server, a window in
// sight asks it once a second; a covered one four times, so that it paints soon after the
// cover goes. Minimised is one property and asked four times a second.
constexpr juce::uint32 askMs = 250, coverInSightMs = 1000;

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
    if (&peer == lastPeer && now - lastAnswer->askedAtMs < askMs)
        return *lastAnswer;
    // A peer's address may be reused by a later window; its answer is then at most a second old.
    static std::unordered_map<const juce::ComponentPeer*, Answer> answers;
    if (answers.size() > 64)
        answers.clear();
    auto [entry, added] = answers.try_emplace (&peer);
    auto& answer = entry->second;
    if (added || now - answer.askedAtMs >= askMs)
    {
        const auto handle = (std::uintptr_t)peer.getNativeHandle();
        answer.askedAtMs = now;
        answer.minimised = windows.isMinimised (handle);
        if (added || answer.covered || now - answer.coverAskedAtMs >= coverInSightMs)
        {
            answer.coverAskedAtMs = now;
            answer.covered = ! answer.minimised && covers.isFullyCovered (handle);
        }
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
