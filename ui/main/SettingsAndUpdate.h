// Settings and update room: the settings file, the Settings window, the plug-in library and the update check.

#pragma once

#include "ui/main/MainServices.h"
#include "ui/main/SettingsSavePolicy.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <optional>

namespace rvl
{
class SettingsView;
class SettingsWindow;
class VstLibrary;
struct LoadedSettings;
namespace update
{
class Service;
struct Result;
} // namespace update

/** The settings file of the main window (read once at the start, written through the shared
    save policy, whose target this is), the Settings window over the window's callbacks, the
    shared plug-in library its pages and the racks read, and the update check. [message thread] */
class SettingsAndUpdate : private SettingsSaveTarget
{
public:
    explicit SettingsAndUpdate (MainServices& services);
    ~SettingsAndUpdate() override;

    // The settings file.
    juce::File getSettingsFile() const;
    std::optional<AudioConfigurationRequest> loadSettings();
    void captureSettings (const AudioConfigurationStatus& status, double nowMs);
    int saveSettings (double nowMs, bool closing, const AudioConfigurationStatus* status);
    juce::Result writeSettingsFile (const AudioConfigurationStatus& status, const SettingsSnapshot& snapshot);
    const juce::String& getSettingsProblem() const noexcept { return settingsProblem; }
    /** False when the start could not load the legacy default chains. */
    bool areDefaultChainsLoaded() const noexcept { return defaultChainsLoaded; }
    /** What the save policy asks of the settings file. */
    SettingsSaveTarget& getSaveTarget() noexcept { return *this; }

    // The Settings window.
    void openSettingsWindow();
    SettingsWindow* getSettingsWindow() const noexcept { return settingsWindow.get(); }
    SettingsView* getSettingsView() const;
    /** Builds the page an open Settings window shows again, so it shows an applied project's values. */
    void refreshSettingsPage();
    void applyThemeToSettingsWindow();
    void closeSettingsWindow();
    /** The Settings window takes no input any more (the window shuts down). */
    void disableWindow();

    std::shared_ptr<VstLibrary> getVstLibrary();
    /** Destroys the embedded rack and lets go of the shared library, so the next rack reads
        the library cache again. */
    void releaseVstLibrary();

    // The update check.
    /** Created on first use over "update-check.xml" beside the settings file. */
    update::Service* getUpdateService();
    /** The automatic check 15 s from now; nothing for a design preview or a synthetic microphone. */
    void scheduleAutomaticUpdateCheck();
    static void runAutomaticUpdateCheck (juce::WeakReference<SettingsAndUpdate> settings);
    static void handleUpdateResult (juce::WeakReference<SettingsAndUpdate> settings, const update::Result& result, bool manual);

private:
    void applyLoadedSettings (const LoadedSettings& loaded);
    void applyUpdateBaseUrlSetting (const juce::String& base);

    // SettingsSaveTarget
    int getSaveRefusal() const override;
    AudioConfigurationStatus fetchStatus() override;
    SettingsSnapshot makeSnapshot (const AudioConfigurationStatus&) override;
    bool isProjectPending() const override { return services.projectPending; }
    juce::Result writeSettings (const AudioConfigurationStatus& s, const SettingsSnapshot& snap) override
    {
        return writeSettingsFile (s, snap);
    }
    void logMessage (const juce::String& message) override;
    void showSaveFailure (const juce::String& message) override;

    MainServices& services;
    juce::String settingsProblem;
    juce::String updateBaseUrl; // as the file has it
    bool defaultChainsLoaded = true;

    // Last, so they go before what their pages read.
    std::shared_ptr<VstLibrary> vstLibrary;
    std::unique_ptr<update::Service> updateService;
    std::unique_ptr<juce::Timer> automaticUpdateTimer; // owned, so a quit before it fires frees it
    std::unique_ptr<SettingsWindow> settingsWindow;

    JUCE_DECLARE_WEAK_REFERENCEABLE (SettingsAndUpdate)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsAndUpdate)
};
} // namespace rvl
