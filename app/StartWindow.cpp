#include "app/StartWindow.h"

#include "engine/AudioEngine.h"
#include "storage/UserDataLocations.h"
#include "ui/look/Palette.h"
#include "ui/main/MainComponent.h"

namespace rvl
{
StartWindow::StartWindow (AudioEngine& engine, const UserDataLocations& locations, bool syntheticMicrophone)
    : juce::DocumentWindow (syntheticMicrophone ? "Ravelinthorpe - Synthetic UI test" : "Ravelinthorpe", darkPalette().window,
                            juce::DocumentWindow::allButtons, false)
{
    // Everything that recreates the native window happens before it first exists.
    setUsingNativeTitleBar (true);
    auto* content = new MainComponent (&engine, false, {}, std::nullopt, locations);
    setContentOwned (content, false);
    setResizable (true, false);

    auto area = juce::Rectangle<int> (0, 0, 1280, 800);
    if (const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        area = display->userArea;
    centreWithSize (juce::jmin (area.getWidth(), content->getPreferredWidth()), juce::jmin (area.getHeight(), content->getPreferredHeight()));
    addToDesktop();
    setVisible (true);
}

StartWindow::~StartWindow()
{
    clearContentComponent();
}

void StartWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

MainComponent* StartWindow::getMainComponent() const
{
    return dynamic_cast<MainComponent*> (getContentComponent());
}

AudioConfigurationController* StartWindow::beginShutdown()
{
    auto* component = getMainComponent();
    return component != nullptr ? component->beginShutdown() : nullptr;
}

std::unique_ptr<StartWindow> createMainWindow (AudioEngine& engine, const UserDataLocations& locations, bool syntheticMicrophone)
{
    return std::make_unique<StartWindow> (engine, locations, syntheticMicrophone);
}
} // namespace rvl
