// Returns and rack room: the Shared FX Returns and the embedded rack in the window.

#include "ui/main/ReturnsAndRack.h"

#include "engine/AudioEngine.h"
#include "engine/VocalSwitchCoordinator.h"
#include "ui/main/EmbeddedRack.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/MainServices.h"
#include "ui/main/ReturnsSection.h"

// The main window's side of the Shared FX Returns and of the embedded rack; the two
// sections themselves hold the logic.

namespace rvl
{
// Gives the main window one place to reach the Returns and the embedded rack, passing most calls
// straight to whichever of the two handles them. Both are absent until create() succeeds and again
// after destroy(), and each forwarded call then does nothing. The two parts receive this object
// and find each other through its getters. The remaining methods read or set window state held in
// the services.
ReturnsAndRack::ReturnsAndRack (MainServices& s)
    : services (s)
{
}

ReturnsAndRack::~ReturnsAndRack() { destroy(); }

void ReturnsAndRack::create()
{
    // The last test makes a second call harmless: it keeps the existing parts and their state.
    if (services.engine == nullptr || services.designPreview || returnsSection != nullptr)
        return;
    // The Returns section is made first, so it already exists while the rack is being built.
    returnsSection = std::make_unique<ReturnsSection> (services, *this);
    embeddedRack = std::make_unique<EmbeddedRack> (services, *this);
}

// Reverse order of create(). The destructor calls it as well, and resetting an empty pointer does
// nothing, so an earlier explicit call is allowed.
void ReturnsAndRack::destroy()
{
    embeddedRack.reset();
    returnsSection.reset();
}

void ReturnsAndRack::addSharedFxReturn()
{
    if (returnsSection != nullptr)
        returnsSection->add();
}

void ReturnsAndRack::removeSharedFxReturn (int slot, int dialogResult)
{
    if (returnsSection != nullptr)
        returnsSection->remove (slot, dialogResult);
}

void ReturnsAndRack::refreshReturnStrips()
{
    if (returnsSection != nullptr)
        returnsSection->refresh();
}

void ReturnsAndRack::applySharedReturns (const ProjectDocument& document)
{
    if (returnsSection != nullptr)
        returnsSection->apply (document);
}

juce::Result ReturnsAndRack::captureSharedReturns (ProjectDocument& document)
{
    // Without a section there is nothing to save: this counts as success and leaves the document
    // as it was.
    if (returnsSection == nullptr)
        return juce::Result::ok();
    return returnsSection->capture (document);
}

void ReturnsAndRack::applyAppReturnSends (int appSlot, const MusicApplication& application)
{
    if (returnsSection != nullptr)
        returnsSection->applyAppSends (appSlot, application);
}

void ReturnsAndRack::rememberAppReturnSends (int appSlot, const juce::String& path)
{
    if (returnsSection != nullptr)
        returnsSection->rememberAppSends (appSlot, path);
}

void ReturnsAndRack::openReturnFx (int slot)
{
    if (returnsSection != nullptr)
        returnsSection->openFx (slot);
}

void ReturnsAndRack::showReturnChain (int slot)
{
    if (embeddedRack != nullptr)
        embeddedRack->showReturnChain (slot);
}

void ReturnsAndRack::showAppInsertChain (int appSlot)
{
    if (embeddedRack != nullptr)
        embeddedRack->showAppInsertChain (appSlot);
}

void ReturnsAndRack::resetEmbeddedRack()
{
    if (embeddedRack != nullptr)
        embeddedRack->reset();
}

void ReturnsAndRack::refreshEmbeddedRack()
{
    if (embeddedRack != nullptr)
        embeddedRack->refresh();
}

// Checks three separate causes: a waiting project, a preset switch with a non-zero request id, and
// a busy coordinator.
bool ReturnsAndRack::isDocumentOperationPending() const
{
    const auto& project = services.project;
    if (services.projectPending || (project.presetSwitch != nullptr && project.presetSwitch->getPendingRequestId() != 0))
        return true;
    return services.engine != nullptr && services.engine->getVocalSwitchCoordinator().isBusy();
}

bool ReturnsAndRack::isModalPromptOpen() const
{
    const auto& project = services.project;
    return project.openDialog != nullptr || project.vocalPrompt != nullptr || project.vocalQuestion != nullptr;
}

void ReturnsAndRack::followEffectsSource (bool vocalSource)
{
    auto& c = services.controls;
    const bool shown = vocalSource && ! services.effectsCollapsed;
    c.presetChooser.setVisible (shown);
    c.presetActions.setVisible (shown);
    c.presetStatus.setVisible (shown);
    // The two mode buttons need a preset session in addition to the Vocal source and an expanded
    // effects area.
    const bool modes = shown && services.project.presetSession != nullptr;
    c.builtIn.setVisible (modes);
    c.vst3.setVisible (modes);
}
} // namespace rvl
