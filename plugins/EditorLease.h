#pragma once

#include "plugins/VstHost.h"

#include <atomic>
#include <memory>

namespace rvl
{
/** Permission to show one effect's editor. Whoever shows the editor owns the lease for as
    long as the window lives; the node keeps only a weak reference, so the lease ends by
    itself with its last owner. While opening is set, chain changes, device preparation
    and twin upkeep hold off, because the host does not keep its chain mutex while a
    plug-in builds its window. [message thread] */
class VstHost::RackEditorLease
{
public:
    explicit RackEditorLease (std::shared_ptr<juce::AudioPluginInstance> i)
        : instance (std::move (i))
    {
    }

    /** Keeps the plug-in alive while its editor is shown. */
    const std::shared_ptr<juce::AudioPluginInstance> instance;
    std::atomic<bool> opening { true };

    RackEditorLease (const RackEditorLease&) = delete;
    RackEditorLease& operator= (const RackEditorLease&) = delete;
};
} // namespace rvl
