#pragma once

#include "ui/main/MainComponent.h"
#include "ui/rack/VstRackWindow.h"
#include "ui/vocalfx/VocalFxWindow.h"
#include "ui/vocalfx/VoiceEffectsView.h"

#include <memory>
#include <vector>

namespace rvl
{
/** The voice page of the main window: the voice view (floating over the window, or embedded
    in the effects card of a Built-in vocal preset), what the floating view hid, and the
    "Protection" and "Stream Effects" windows. */
struct MainComponent::VoicePage
{
    std::unique_ptr<VoiceEffectsView> view;
    std::vector<juce::Component::SafePointer<juce::Component>> hiddenWhileVoiceEffects;
    std::unique_ptr<VocalFxWindow> protectionWindow;
    std::unique_ptr<VstRackWindow> streamRackWindow;

    bool isFloatingViewShown() const { return view != nullptr && ! view->isEmbedded() && view->isVisible(); }
};
} // namespace rvl
