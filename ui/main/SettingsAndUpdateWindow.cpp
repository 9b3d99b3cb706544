// Settings and update room: the Settings window, the plug-in library and the update check.

#include "engine/AudioEngine.h"
#include "plugins/VstLibrary.h"
#include "ui/look/ChildWindows.h"
#include "ui/look/Translation.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/look/WindowTitles.h"
#include "ui/main/MainControls.h"
#include "ui/main/SettingsAndUpdate.h"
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
// A running millisecond counter, fit for measuring intervals between saves but not a date. The
// update check below uses currentTimeMillis instead, because its due time has to hold across
// restarts.
double settingsNowMs() { return juce::Time::getMillisecondCounterHiRes(); }

/** Runs its action once, then stops. */
class OneShotTimer final : public juce::Timer
{
public:
    explicit OneShotTimer (std::function<void()> a)
        : action (std::move (a))
    {
    }

    // A juce::Timer repeats until stopped. Stopping before the action means the timer is already
    // off while the action runs, however long that takes.
    void timerCallback() override
    {
        stopTimer();
        // Calling an empty std::function throws, so an empty action is skipped.
        if (action)
            action();
    }

private:
    std::function<void()> action;
};
} // namespace

SettingsAndUpdate::SettingsAndUpdate (MainServices& s)
    : services (s)
{
}

// Defined here and not in the header, because the unique_ptr members need the complete types to
// delete them and the header only forward-declares those.
SettingsAndUpdate::~SettingsAndUpdate() = default;

// Null in two cases: no window is open, or its content is not a SettingsView. Callers have to
// check.
SettingsView* SettingsAndUpdate::getSettingsView() const
{
    return settingsWindow != nullptr ? dynamic_cast<SettingsView*> (settingsWindow->getContentComponent()) : nullptr;
}

void SettingsAndUpdate::closeSettingsWindow() { settingsWindow.reset(); }

// The window stays in existence and only stops taking input; closeSettingsWindow is what destroys
// it.
void SettingsAndUpdate::disableWindow()
{
    if (settingsWindow != nullptr)
        settingsWindow->setEnabled (false);
}

void SettingsAndUpdate::refreshSettingsPage()
{
    if (auto* view = getSettingsView())
        view->rebuildPage();
}

void SettingsAndUpdate::openSettingsWindow()
{
    if (services.controller == nullptr || services.engine == nullptr)
        return;
    // A second call brings the existing window forward and builds no new context, so there is at
    // most one Settings window.
    if (settingsWindow != nullptr)
    {
        presentPlacedWindow (*settingsWindow, &services.window, "Settings");
        return;
    }
    // The callbacks capture this and read services when called, so pages see current values, not
    // copies from the time of opening. The capture relies on the window being owned by this object
    // and destroyed with it.
    SettingsContext context;
    context.controller = services.controller.get();
    context.engine = services.engine;
    context.lookAndFeel = &services.lookAndFeel;
    context.restartAudio = [this]
    {
        services.actions.restartAudio();
    };
    context.toggleMicCheck = [this]
    {
        services.actions.recoverAudio();
    };
    // A pending recovery counts as active too, so the state does not drop to inactive between the
    // two flags.
    context.isMicCheckActive = [this]
    {
        return services.micCheckActive || services.recoveryPending;
    };
    context.micCheckLevel = [this]
    {
        return services.micCheckLevel;
    };
    context.markProjectChanged = [this]
    {
        services.actions.noteProjectEdit();
    };
    context.timingEstimate = [this]
    {
        return services.actions.computeTimingEstimate();
    };
    context.createSessionPanel = [this]
    {
        return services.actions.createSessionPanel();
    };
    context.createShortcutPanel = [this]
    {
        return services.actions.createShortcutPanel();
    };
    context.getVstLibrary = [this]
    {
        return getVstLibrary();
    };
    context.isDarkTheme = [this]
    {
        return services.dark;
    };
    context.isStereoMeters = [this]
    {
        return services.metersStereo;
    };
    context.setDarkTheme = [this] (bool on)
    {
        services.actions.setDarkTheme (on);
        // The theme is set first because the snapshot reads it from the shared state. False means
        // not closing, and the null status means none is supplied by this caller.
        saveSettings (settingsNowMs(), false, nullptr);
    };
    // No save follows, unlike the theme: makeSnapshot has no field for the meter mode.
    context.setStereoMeters = [this] (bool stereo)
    {
        services.actions.setMeterMode (stereo);
    };
    // Does not switch the language itself. The flag behind vietnameseUi must already be changed,
    // since the save at the end takes it from there.
    context.languageChanged = [this]
    {
        services.actions.updateTexts();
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
    // settingsWindow is set only once creation has returned; until then getSettingsView gives
    // null.
    settingsWindow = createSettingsWindow (std::move (context), &services.window);
}

void SettingsAndUpdate::applyThemeToSettingsWindow()
{
    auto* view = getSettingsView();
    // A view implies a window, so this check also covers the use of settingsWindow below.
    if (view == nullptr)
        return;
    settingsWindow->setBackgroundColour (services.lookAndFeel.getPalette().window);
    // The cast gives null for any other page; such a page gets just the look-and-feel change and
    // repaint at the end.
    if (auto* audio = dynamic_cast<AudioSettings*> (view->getPage()))
        audio->applyTheme (services.dark);
    if (auto* appearance = dynamic_cast<AppearancePage*> (view->getPage()))
        appearance->refresh();
    view->sendLookAndFeelChange();
    view->repaint();
}

// Created on first use and shared afterwards. Without an engine it returns null and stores
// nothing, so a later call can still succeed.
std::shared_ptr<VstLibrary> SettingsAndUpdate::getVstLibrary()
{
    if (vstLibrary == nullptr && services.engine != nullptr)
        vstLibrary = std::make_shared<VstLibrary> (services.engine->getVstHost().getDataFolder().getChildFile ("scan-cache.xml"), false);
    return vstLibrary;
}

void SettingsAndUpdate::releaseVstLibrary()
{
    services.actions.releaseEmbeddedRack();
    // Drops only this object's reference; the library itself lives until its last holder lets go.
    // The next getVstLibrary call builds a new one.
    vstLibrary.reset();
}

// Never returns null, which is why callers use the result unchecked. The release address is asked
// for once, at creation; later calls return the same service.
update::Service* SettingsAndUpdate::getUpdateService()
{
    if (updateService == nullptr)
        updateService = std::make_unique<update::Service> (getSettingsFile().getSiblingFile ("update-check.xml"),
                                                           update::getReleaseUrl());
    return updateService.get();
}

void SettingsAndUpdate::scheduleAutomaticUpdateCheck()
{
    if (services.designPreview || services.engine == nullptr || services.engine->isSyntheticMicrophone())
        return;
    // Calling this again replaces a waiting timer, so the 15 s start over and only one check is
    // pending.
    automaticUpdateTimer = std::make_unique<OneShotTimer> ([this]
                                                           {
                                                               runAutomaticUpdateCheck (this);
                                                           });
    automaticUpdateTimer->startTimer (15000);
}

// Static with a weak reference, so it can end quietly when the object is gone. If no check is due
// it returns without setting another timer.
void SettingsAndUpdate::runAutomaticUpdateCheck (juce::WeakReference<SettingsAndUpdate> settings)
{
    if (settings == nullptr)
        return;
    auto* service = settings->getUpdateService();
    if (! update::isAutomaticCheckDue (service->state, juce::Time::currentTimeMillis()))
        return;
    // The callback holds the weak reference by value, not this, because the answer may arrive
    // after the object has been destroyed.
    service->checkNow (false, [settings] (update::Result& result, bool manual)
                       {
                           handleUpdateResult (settings, result, manual);
                       });
}

void SettingsAndUpdate::handleUpdateResult (juce::WeakReference<SettingsAndUpdate> settings, const update::Result& result, bool manual)
{
    auto* self = settings.get();
    if (self == nullptr)
        return;
    auto* service = self->getUpdateService();
    if (! update::shouldShowUpdate (result, manual, service->state.skipped))
        return;
    // In live mode the news goes to the status line and no dialog opens.
    if (liveModeFlag().load())
        self->services.actions.setStatusMessage (update::updateStatusLineText (result.version));
    else
        update::showUpdateDialog (self->services.window, *service, result, vietnameseUi().load());
}
} // namespace rvl

namespace rvl
{
void SettingsAndUpdate::applyUpdateBaseUrlSetting (const juce::String& base)
{
    // Kept as the file has it, so a refused value is not lost on the next save.
    updateBaseUrl = base;
    // An empty value is stored but never passed on, so the base in use stays unchanged. A refusal
    // is only logged and does not set settingsProblem, so saving continues.
    if (base.isNotEmpty() && ! update::setUpdateBaseUrl (base))
        logMessage ("The update site \"" + base + "\" was refused: it must begin with https:// and end with /.");
}
} // namespace rvl
