#include "ui/look/WindowVisibility.h"

#include <unordered_map>

namespace rvl
{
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
    if (peer == nullptr)
        return false;

    struct Answer
    {
        juce::uint32 askedAtMs = 0;
        bool minimised = false;
    };
    // A peer's address may be reused by a later window; its answer is then at most 250 ms old.
    static std::unordered_map<const juce::ComponentPeer*, Answer> answers;
    const auto now = juce::Time::getMillisecondCounter();
    auto [entry, added] = answers.try_emplace (peer);
    if (added || now - entry->second.askedAtMs >= 250)
    {
        if (answers.size() > 64)
        {
            answers.clear();
            entry = answers.try_emplace (peer).first;
        }
        entry->second = { now, peer->isMinimised() };
    }
    return ! entry->second.minimised;
}
} // namespace rvl
