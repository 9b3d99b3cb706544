// Settings window and update check (the window): the Settings window, the plug-in library and the update check.

#include "engine/AudioEngine.h"
#include "plugins/VstLibrary.h"
#include "ui/look/ChildWindows.h"
#include "ui/look/Translation.h"
#include "ui/look/WindowTitles.h"
#include "ui/main/EmbeddedRack.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainControls.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/RemoteControl.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/rack/VstRackPanel.h"
#include "ui/settings/AppearancePage.h"
#include "ui/settings/AudioSettings.h"
#include "ui/settings/SessionPanel.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/UpdateDialog.h"
#include "ui/settings/UpdateService.h"

namespace rvl
{
namespace
{
double settingsNowMs() { return juce::Time::getMillisecondCounterHiRes(); }

/** Runs its action once, then stops. */
class OneShotTimer final : public juce::Timer
{
public:
    explicit OneShotTimer (std::function<void()> a)
        : action (std::move (a))
    {
    }

    void timerCallback() override
    {
        // Stopping comes first, so an action that starts this timer again is not undone on return,
        // and one that runs a message loop is not entered twice.
        stopTimer();
        if (action)
            action();
    }

private:
    std::function<void()> action;
};
} // namespace

// Null when the window is closed or its content is of another type, so callers must test the
// result before use.
SettingsView* MainComponent::getSettingsView() const
{
    return settingsWindow != nullptr ? dynamic_cast<SettingsView*> (settingsWindow->getContentComponent()) : nullptr;
}

void MainComponent::refreshSettingsPage()
{
    if (auto* view = getSettingsView())
        view->rebuildPage();
}

// Opens one window at most: a second call brings the existing one forward. The callbacks below
// capture this directly, which relies on the window, owned by this component, being gone before
// the members they use.
void MainComponent::openSettingsWindow()
{
    if (controller == nullptr || engine == nullptr)
        return;
    if (settingsWindow != nullptr)
    {
        presentPlacedWindow (*settingsWindow, this, "Settings");
        return;
    }
    SettingsContext context;
    context.controller = controller.get();
    context.engine = engine;
    context.lookAndFeel = &lookAndFeel;
    context.restartAudio = [this]
    {
        hub->restartAudio();
    };
    context.toggleMicCheck = [this]
    {
        hub->recoverAudio();
    };
    context.isMicCheckActive = [this]
    {
        // A recovery that has been asked for but has not finished counts as active too, so the
        // page does not show the check as off in between.
        return shared.micCheckActive || shared.recoveryPending;
    };
    context.micCheckLevel = [this]
    {
        return shared.micCheckLevel;
    };
    context.markProjectChanged = [this]
    {
        projectSession->noteProjectEdit();
    };
    context.timingEstimate = [this]
    {
        return hub->computeTimingEstimate();
    };
    context.createSessionPanel = [this]
    {
        return hub->createSessionPanel();
    };
    context.createShortcutPanel = [this]
    {
        return std::unique_ptr<juce::Component> (remoteControl->createShortcutPanel());
    };
    context.getVstLibrary = [this]
    {
        return getVstLibrary();
    };
    context.isDarkTheme = [this]
    {
        return shared.dark;
    };
    context.isStereoMeters = [this]
    {
        return shared.metersStereo;
    };
    context.setDarkTheme = [this] (bool on)
    {
        setDarkTheme (on);
        // Saving follows the change because makeSnapshot reads the live theme; saved first, the
        // file would receive the old one. A null status is passed since the page has none at hand.
        saveSettings (settingsNowMs(), false, nullptr);
    };
    context.setStereoMeters = [this] (bool stereo)
    {
        hub->setMeterMode (stereo);
    };
    // The main window's texts and the window titles change first, then the open page, and the save
    // comes last so that it records the language now in force.
    context.languageChanged = [this]
    {
        updateTexts();
        refreshShownTitles();
        if (auto* view = getSettingsView())
            view->updateLanguage();
        saveSettings (settingsNowMs(), false, nullptr);
    };
    context.settingsChanged = [this]
    {
        saveSettings (settingsNowMs(), false, nullptr);
    };
    context.getUpdateService = [this]
    {
        return getUpdateService();
    };
    settingsWindow = createSettingsWindow (std::move (context), this);
}

// Does nothing while the window is closed. Only the audio and appearance pages have a refresh of
// their own; any other page depends on the look-and-feel change and repaint sent to the whole
// view.
void MainComponent::applyThemeToSettingsWindow()
{
    auto* view = getSettingsView();
    if (view == nullptr)
        return;
    settingsWindow->setBackgroundColour (palette().window);
    if (auto* audio = dynamic_cast<AudioSettings*> (view->getPage()))
        audio->applyTheme (shared.dark);
    if (auto* appearance = dynamic_cast<AppearancePage*> (view->getPage()))
        appearance->refresh();
    view->sendLookAndFeelChange();
    view->repaint();
}

// Made on first use and then shared by the settings window, the voice view and the stream rack.
// Without an engine there is no data folder to take the cache file from, so the result is null.
std::shared_ptr<VstLibrary> MainComponent::getVstLibrary()
{
    if (vstLibrary == nullptr && engine != nullptr)
        vstLibrary = std::make_shared<VstLibrary> (engine->getVstHost().getDataFolder().getChildFile ("scan-cache.xml"), false);
    return vstLibrary;
}

// The embedded rack lets go first, then this component drops its own reference. The library itself
// lives on while any other holder keeps its shared pointer; the next getVstLibrary call makes a
// new one.
void MainComponent::releaseVstLibrary()
{
    if (returnsAndRack->getEmbeddedRack() != nullptr)
        returnsAndRack->getEmbeddedRack()->releaseRack();
    vstLibrary.reset();
}

// Made on first use and owned by this component, so callers must not delete the pointer. Its state
// file sits beside the settings file and therefore moves with settingsFileOverride.
update::Service* MainComponent::getUpdateService()
{
    if (updateService == nullptr)
        updateService = std::make_unique<update::Service> (getSettingsFile().getSiblingFile ("update-check.xml"),
                                                           update::getReleaseUrl());
    return updateService.get();
}

// Previews and synthetic-microphone runs do not check for updates by themselves. Calling this
// again replaces the timer, and the wait starts over.
void MainComponent::scheduleAutomaticUpdateCheck()
{
    if (designPreview || engine == nullptr || engine->isSyntheticMicrophone())
        return;
    automaticUpdateTimer = std::make_unique<OneShotTimer> ([this]
                                                           {
                                                               runAutomaticUpdateCheck (this);
                                                           });
    // The timer counts in milliseconds, so the check runs about 15 seconds from now.
    automaticUpdateTimer->startTimer (15000);
}

// The pointer turns null when the window is deleted, which is tested before anything else. The
// service is asked only when its stored state says a check is due at the present wall-clock time.
void MainComponent::runAutomaticUpdateCheck (juce::Component::SafePointer<MainComponent> main)
{
    if (main == nullptr)
        return;
    auto* service = main->getUpdateService();
    if (! update::isAutomaticCheckDue (service->state, juce::Time::currentTimeMillis()))
        return;
    // The false marks the check as automatic and comes back as the manual argument. The callback
    // keeps the safe pointer, not a plain one, because the answer may arrive after the window has
    // gone.
    service->checkNow (false, [main] (update::Result& result, bool manual)
                       {
                           handleUpdateResult (main, result, manual);
                       });
}

// The result is weighed against the version the user chose to skip and against whether the check
// was manual. An update worth showing becomes a status line in live mode, where a dialog would get
// in the way, and a dialog otherwise.
void MainComponent::handleUpdateResult (juce::Component::SafePointer<MainComponent> main, const update::Result& result, bool manual)
{
    if (main == nullptr)
        return;
    auto* service = main->getUpdateService();
    if (! update::shouldShowUpdate (result, manual, service->state.skipped))
        return;
    if (liveModeFlag().load())
        main->setStatusMessage (update::updateStatusLineText (result.version));
    else
        update::showUpdateDialog (*main, *service, result, vietnameseUi().load());
}
} // namespace rvl

namespace rvl
{
void MainComponent::applyUpdateBaseUrlSetting (const juce::String& base)
{
    // Kept as the file has it, so a refused value is not lost on the next save.
    updateBaseUrl = base;
    // An empty value is not passed on: the update site in force stays as it is and nothing is
    // logged.
    if (base.isNotEmpty() && ! update::setUpdateBaseUrl (base))
        logMessage ("The update site \"" + base + "\" was refused: it must begin with https:// and end with /.");
}
} // namespace rvl
