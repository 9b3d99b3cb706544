#pragma once

#include "ui/settings/SettingsContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace rvl
{
/** Where the plug-in library looks besides the standard folders: custom folders with a
    Remove button each, add, scan and cancel, the library's status, and the effects of the
    open project that could not be loaded. Every folder rule is the library's. [message thread] */
class PluginsPage : public juce::Component,
                    private juce::Timer
{
public:
    explicit PluginsPage (SettingsContext& context);

    void rebuildFolders();
    void update();
    void addFolders();

    int getFolderCount() const noexcept { return folders.size(); }
    int getMissingCount() const noexcept { return missing.size(); }
    int getMinimumHeight() const noexcept { return 210 + 36 * getFolderCount() + 24 * getMissingCount(); }
    const juce::String& getStatusText() const noexcept { return status; }
    bool isActionMessageShown() const noexcept { return actionMessage.isNotEmpty(); }
    const juce::StringArray& getMissingEffects() const noexcept { return missing; }
    juce::TextButton& getRemoveButton (int index) { return *removeButtons[(size_t)index]; }

    /** Replaces the folder chooser (tests); it gets the chosen folders or none. */
    std::function<void (std::function<void (juce::Array<juce::File>)>)> chooseFolders;

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextButton add, scan, cancel;

private:
    void timerCallback() override { update(); }
    void foldersChosen (const juce::Array<juce::File>& chosen);

    SettingsContext& context;
    std::shared_ptr<VstLibrary> library;
    std::vector<std::unique_ptr<juce::TextButton>> removeButtons;
    juce::StringArray folders, missing;
    juce::String status, actionMessage;
    std::unique_ptr<juce::FileChooser> chooser;
};
} // namespace rvl
