/*
 * Passes requests about shared returns, app sends and plug-in chains on to two helpers,
 * returnsSection and embeddedRack, which createReturnStrips builds together. Until then, and for
 * good when there is no engine or in a design preview, the forwarding calls do nothing, so callers
 * need not test for the helpers. The remaining functions answer whether a document change or a
 * prompt is under way, and show the preset controls that go with the chosen effects source.
 */
#include "ui/main/MainComponent.h"

#include "engine/AudioEngine.h"
#include "engine/VocalSwitchCoordinator.h"
#include "ui/main/EmbeddedRack.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/ReturnsSection.h"

// The main window's side of the Shared FX Returns and of the embedded rack; the sections
// themselves hold the logic.

namespace rvl
{
void MainComponent::createReturnStrips()
{
    // The last test makes a second call harmless: existing strips and their state are kept instead
    // of being rebuilt.
    if (engine == nullptr || designPreview || returnsSection != nullptr)
        return;
    returnsSection = std::make_unique<ReturnsSection> (*this);
    embeddedRack = std::make_unique<EmbeddedRack> (*this);
}

void MainComponent::addSharedFxReturn()
{
    if (returnsSection != nullptr)
        returnsSection->add();
}

void MainComponent::removeSharedFxReturn (int slot, int dialogResult)
{
    if (returnsSection != nullptr)
        returnsSection->remove (slot, dialogResult);
}

void MainComponent::refreshReturnStrips()
{
    if (returnsSection != nullptr)
        returnsSection->refresh();
}

void MainComponent::applySharedReturns (const ProjectDocument& document)
{
    if (returnsSection != nullptr)
        returnsSection->apply (document);
}

// With no section there is nothing to write, so this reports success and leaves the document as it
// was. A failure here would make a window without returns look like one whose capture went wrong.
juce::Result MainComponent::captureSharedReturns (ProjectDocument& document)
{
    if (returnsSection == nullptr)
        return juce::Result::ok();
    return returnsSection->capture (document);
}

void MainComponent::applyAppReturnSends (int appSlot, const MusicApplication& application)
{
    if (returnsSection != nullptr)
        returnsSection->applyAppSends (appSlot, application);
}

void MainComponent::rememberAppReturnSends (int appSlot, const juce::String& path)
{
    if (returnsSection != nullptr)
        returnsSection->rememberAppSends (appSlot, path);
}

void MainComponent::openReturnFx (int slot)
{
    if (returnsSection != nullptr)
        returnsSection->openFx (slot);
}

void MainComponent::showReturnChain (int slot)
{
    if (embeddedRack != nullptr)
        embeddedRack->showReturnChain (slot);
}

void MainComponent::showAppInsertChain (int appSlot)
{
    if (embeddedRack != nullptr)
        embeddedRack->showAppInsertChain (appSlot);
}

void MainComponent::resetEmbeddedRack()
{
    if (embeddedRack != nullptr)
        embeddedRack->reset();
}

void MainComponent::refreshEmbeddedRack()
{
    if (embeddedRack != nullptr)
        embeddedRack->refresh();
}

// True while a project operation runs, a preset switch holds a request id other than 0, or the
// vocal switch coordinator is busy. showVoiceEffects gives up while this holds, so pages are not
// opened on a document that is changing.
bool MainComponent::isDocumentOperationPending() const
{
    if (projectPending || (project->presetSwitch != nullptr && project->presetSwitch->getPendingRequestId() != 0))
        return true;
    return engine != nullptr && engine->getVocalSwitchCoordinator().isBusy();
}

bool MainComponent::isModalPromptOpen() const { return project->openDialog != nullptr || project->vocalPrompt != nullptr; }

void MainComponent::followEffectsSource (bool vocalSource)
{
    auto& c = *controls;
    const bool shown = vocalSource && ! effectsCollapsed;
    c.presetChooser.setVisible (shown);
    c.presetActions.setVisible (shown);
    c.presetStatus.setVisible (shown);
    // The mode buttons need a preset session as well. With a vocal source, effects expanded and no
    // session, the chooser, actions and status show, but builtIn and vst3 stay hidden.
    const bool modes = shown && project->presetSession != nullptr;
    c.builtIn.setVisible (modes);
    c.vst3.setVisible (modes);
}
} // namespace rvl
