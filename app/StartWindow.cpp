#include "app/StartWindow.h"

#include "engine/AudioEngine.h"
#include "engine/EngineConfigurationHost.h"
#include "storage/UserDataLocations.h"

namespace rvl
{
namespace
{
const juce::Colour windowColour { 0xff16181d };

class EmptyContent final : public juce::Component
{
public:
    EmptyContent() { setSize (1100, 740); }
    void paint (juce::Graphics& g) override { g.fillAll (windowColour); }
};
} // namespace

StartWindow::StartWindow (AudioEngine& engine, bool syntheticMicrophone)
    : juce::DocumentWindow (syntheticMicrophone ? "Ravelinthorpe - Synthetic UI test" : "Ravelinthorpe", windowColour,
                            juce::DocumentWindow::allButtons, true)
    , controller (createAudioConfigurationController (engine))
{
    setUsingNativeTitleBar (true);
    setContentOwned (new EmptyContent(), true);
    setResizable (true, false);
    centreWithSize (getWidth(), getHeight());
    setVisible (true);
}

StartWindow::~StartWindow()
{
    clearContentComponent();
    controller.reset();
}

void StartWindow::closeButtonPressed()
{
    if (auto* app = juce::JUCEApplicationBase::getInstance())
        app->systemRequestedQuit();
}

AudioConfigurationController* StartWindow::beginShutdown()
{
    return controller.get();
}

std::unique_ptr<StartWindow> createMainWindow (AudioEngine& engine, const UserDataLocations&, bool syntheticMicrophone)
{
    return std::make_unique<StartWindow> (engine, syntheticMicrophone);
}
} // namespace rvl
