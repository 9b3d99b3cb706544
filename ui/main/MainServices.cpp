// What the rooms share: the services and the actions one room asks of another.

#include "ui/main/MainComponent.h"

#include "engine/AudioEngine.h"
#include "ui/look/Translation.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/EmbeddedRack.h"
#include "ui/main/LiveControls.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/MediaPanels.h"
#include "ui/main/MeterDisplay.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/RecordingAndCall.h"
#include "ui/main/RemoteControl.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/main/ReturnsSection.h"
#include "ui/main/SettingsAndUpdate.h"
#include "ui/main/SettingsFileCodec.h"
#include "ui/main/StatusBar.h"
#include "ui/main/VocalPresetLibrary.h"
#include "ui/main/VoicePage.h"
#include "ui/rack/VstRackPanel.h"
#include "ui/settings/SessionPanel.h"

// Implementation notes: the hub is the window's answer to what one room asks of another.
// It forwards only; what it reaches stays the owning room's.

namespace rvl
{
namespace
{
// A running millisecond counter, not the time of day; it is meaningful only against other readings
// of the same counter.
double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }
} // namespace

// Text that was composed has its shown form stored beside it, so it is not translated again. Once
// text is replaced by something else, the comparison fails and the new text goes through tr.
juce::String StatusLine::getShown() const { return text == composedText ? composedShown : tr (text); }

// Needs both the status passed in and the engine's own answers to agree. The status may have been
// taken earlier, so a device closed or an engine stopped since then still gives false. A null
// engine ends the test before it is used.
bool MainServices::isAudioRunning (const AudioConfigurationStatus& s) const
{
    return engine != nullptr && s.runtime.deviceOpen && engine->isDeviceOpen() && ! engine->isStopped();
}

// An empty File means no override. The result is only a path; nothing here checks that the file
// exists or creates it.
juce::File MainServices::getSettingsFile() const
{
    if (settingsFileOverride != juce::File())
        return settingsFileOverride;
    return locations.dataRoot.getChildFile (settingsFileName);
}

// Being nested in MainComponent, it can reach the window's private members while callers see only
// MainActions. Forwards such as saveSettingsNow use the room's pointer directly, so that room must
// exist before it is asked. Parts that may be absent, such as capturedApps and the embedded rack,
// are tested first.
struct MainComponent::Hub final : MainActions
{
    explicit Hub (MainComponent& w)
        : window (w)
    {
    }

    void setStatusMessage (const juce::String& text) override { window.setStatusMessage (text); }
    // Runs the whole timer step at once, inside the caller's own call, rather than waiting for the
    // next tick. Window state may therefore have changed when it returns.
    void tickNow() override { window.timerCallback(); }
    void layOut() override { window.resized(); }
    bool isLiveLayout() const override { return window.isLiveLayout(); }
    juce::Rectangle<int> getEffectsAreaBounds() const override { return window.getEffectsAreaBounds(); }
    void setDarkTheme (bool dark) override { window.setDarkTheme (dark); }
    void toggleSetupCollapse() override
    {
        // Inverts the state now in effect, not the last choice, so a click changes what the user
        // sees even if the card was collapsed without a choice. The choice and its flag are both
        // stored before the update runs.
        window.setupCollapseChoice = ! window.shared.setupCollapsed;
        window.setupCollapseChosen = true;
        window.updateSetupCollapse();
    }
    CapturedAppsSection* getCapturedApps() const override { return window.capturedApps.get(); }
    // The new count is stored before the callback, so a listener that asks for the preferred size
    // gets the one for the new count. Going from 2 to 3 applications notifies and lays out; a
    // repeated 3 only lays out.
    void layOutForChosenApps (int count) override
    {
        if (count != window.chosenApps)
        {
            window.chosenApps = count;
            if (window.onPreferredSizeMayHaveChanged)
                window.onPreferredSizeMayHaveChanged();
        }
        window.resized();
    }
    // Every section gets the same now, so their meters advance by one common time step. The
    // captured applications and the Returns section may be missing and are then skipped; the media
    // panels and the voice page are expected to exist.
    void updateSectionMeters (bool running, double now) override
    {
        if (window.capturedApps != nullptr)
            window.capturedApps->updateMeters (now);
        if (auto* returns = window.returnsAndRack->getReturnsSection())
            returns->updateMeters (running, window.shared.metersStereo, now);
        window.mediaPanels->updateMeters (window.shared.metersStereo, now);
        window.voicePage->refreshVoicePageMeters (running, now);
    }

    void saveSettingsNow() override { window.settingsAndUpdate->saveSettings (nowMs(), false, nullptr); }
    void captureSettingsNow() override { window.settingsAndUpdate->captureSettings (window.status, nowMs()); }
    void refreshSettingsPage() override { window.settingsAndUpdate->refreshSettingsPage(); }

    void updateRecordingState() override { window.recording->updateRecordingState(); }
    // Ownership of the new panel passes to the caller; the hub keeps no pointer to it.
    std::unique_ptr<SessionPanel> createSessionPanel() override { return window.recording->createSessionPanel(); }

    void refreshStatus() override { window.liveControls->refreshStatus(); }
    void toggleListenToStream() override { window.liveControls->toggleListenToStream(); }
    void updateTexts() override { window.updateTexts(); }
    void setMeterMode (bool stereo) override { window.meters->setMeterMode (stereo); }
    void refreshPresetMenu() override { window.liveControls->refreshPresetMenu(); }
    void setSimpleSliderValue (int index, double value) override { window.liveControls->setSimpleSliderValue (index, value); }
    TimingEstimate computeTimingEstimate() const override { return window.liveControls->computeTimingEstimate(); }
    void recoverAudio() override { window.statusBar->recoverAudio(); }
    void restartAudio() override { window.statusBar->restartAudio(); }
    void closeStatusPopups() override { window.statusBar->closeStatusPopups(); }

    VoiceEffectsView* getVoiceEffectsView() const override { return window.voicePage->getVoiceEffectsView(); }
    void rebuildVoiceEffectsView() override { window.voicePage->rebuildVoiceEffectsView(); }
    void closeVoiceEffects() override { window.voicePage->closeVoiceEffects(); }
    void collapseVoiceDetail() override { window.voicePage->collapseVoiceDetail(); }
    void discardVoiceEffectsView() override { window.voicePage->discardVoiceEffectsView(); }
    void dropVoiceEffectsView() override { window.voicePage->dropVoiceEffectsView(); }
    void closeVoiceWindowsForProject() override { window.voicePage->closeVoiceWindowsForProject(); }
    void refreshVoicePageStatus() override { window.voicePage->refreshVoicePageStatus(); }

    void noteProjectEdit() override { window.projectSession->noteProjectEdit(); }
    void showShortcutsWindow() override { window.remoteControl->showShortcutsWindow(); }
    void closeShortcutsWindow() override { window.remoteControl->closeShortcutsWindow(); }
    std::unique_ptr<juce::Component> createShortcutPanel() override { return window.remoteControl->createShortcutPanel(); }
    const ShortcutTable& getShortcuts() const override { return window.remoteControl->getShortcuts(); }
    void setShortcuts (const ShortcutTable& table) override { window.remoteControl->setShortcuts (table); }
    juce::String getSessionLabel() const override { return window.projectSession->getSessionLabel(); }
    juce::String describeUnavailableVocalPlugins() const override
    {
        return window.projectSession->describeUnavailableVocalPlugins();
    }
    bool isDocumentOperationPending() const override { return window.returnsAndRack->isDocumentOperationPending(); }
    bool isModalPromptOpen() const override { return window.returnsAndRack->isModalPromptOpen(); }
    void newVocalPresetProject() override { window.projectSession->newVocalPresetProject(); }
    // Returns 0 without a session, 1 when the working payload is built-in and 2 for any other
    // payload. It reads the working copy, so the answer follows a switch that has not been saved.
    int getVocalPresetKind() const override
    {
        const auto* session = window.project->presetSession.get();
        return session == nullptr ? 0 : session->working.payload.isBuiltIn() ? 1
                                                                             : 2;
    }
    void handleVocalPresetMenuItem (int id) override { window.vocalPresets->handleVocalPresetMenuItem (id); }
    void chooseVocalPresetFromChooser() override { window.vocalPresets->chooseVocalPresetFromChooser(); }
    void refreshVocalPresetList (bool rescan) override { window.vocalPresets->refreshVocalPresetList (rescan); }
    void createVocalPresetStore() override { window.vocalPresets->createVocalPresetStore(); }
    void releaseVocalPresetSession() override { window.vocalPresets->releaseVocalPresetSession(); }
    void rememberVocalBaseline() override { window.vocalPresets->rememberVocalBaseline(); }
    // The Result goes back as it came, without a message or a retry, so the caller has to handle a
    // failure.
    juce::Result captureInactiveVocalBank() override { return window.vocalPresets->captureInactiveVocalBank(); }
    std::shared_ptr<VstLibrary> getVstLibrary() override { return window.settingsAndUpdate->getVstLibrary(); }
    void refreshReturnStrips() override { window.returnsAndRack->refreshReturnStrips(); }
    void refreshEmbeddedRack() override { window.returnsAndRack->refreshEmbeddedRack(); }
    void resetEmbeddedRack() override { window.returnsAndRack->resetEmbeddedRack(); }
    void applySharedReturns (const ProjectDocument& document) override { window.returnsAndRack->applySharedReturns (document); }
    juce::Result captureSharedReturns (ProjectDocument& document) override
    {
        return window.returnsAndRack->captureSharedReturns (document);
    }
    void showReturnChain (int slot) override { window.returnsAndRack->showReturnChain (slot); }
    // Acts only while the embedded rack shows the vocal source, so windows opened from an
    // application's or a Return's chain stay open. The inner rack can be null even when the
    // embedded one exists, hence the separate test.
    void dismissVocalRackWindows() override
    {
        auto* rack = window.returnsAndRack->getEmbeddedRack();
        if (rack != nullptr && rack->isVocalSource() && rack->getRack() != nullptr)
            rack->getRack()->dismissWindows();
    }
    bool showsInlineVoiceView() const override
    {
        auto* rack = window.returnsAndRack->getEmbeddedRack();
        // Without an embedded rack there is nothing to ask, so the view counts as shown unless the
        // effects card is collapsed.
        return rack != nullptr ? rack->showsInlineVoiceView() : ! window.shared.effectsCollapsed;
    }
    void refreshMediaPanelTexts() override { window.mediaPanels->refreshTexts(); }
    void showAppInsertChain (int appSlot) override { window.returnsAndRack->showAppInsertChain (appSlot); }
    // Releases what the embedded rack holds but leaves the EmbeddedRack object with its owner.
    // Without one this does nothing.
    void releaseEmbeddedRack() override
    {
        if (auto* rack = window.returnsAndRack->getEmbeddedRack())
            rack->releaseRack();
    }
    void applyAppReturnSends (int appSlot, const MusicApplication& application) override
    {
        window.returnsAndRack->applyAppReturnSends (appSlot, application);
    }
    void rememberAppReturnSends (int appSlot, const juce::String& path) override
    {
        window.returnsAndRack->rememberAppReturnSends (appSlot, path);
    }
    // Only passes the notice on, and does nothing when no callback is set. Unlike
    // layOutForChosenApps it neither stores a count nor lays the window out.
    void preferredSizeMayHaveChanged() override
    {
        if (window.onPreferredSizeMayHaveChanged)
            window.onPreferredSizeMayHaveChanged();
    }

    // Not owned. The window must outlive the hub and stay at the same address.
    MainComponent& window;
};

// Stands below Hub because make_unique needs the complete type, which is defined only in this
// source file. The caller owns the result and sees it as MainActions.
std::unique_ptr<MainActions> MainComponent::makeHub() { return std::make_unique<Hub> (*this); }
} // namespace rvl
