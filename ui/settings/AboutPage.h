#pragma once

#include "ui/settings/SettingsContext.h"
#include "ui/settings/SettingsForm.h"

namespace rvl
{
/** The program's name and version, the automatic-check switch and the manual side of the
    update check. It polls the main window's update service twice a second, so a check
    started anywhere shows here without a callback. [message thread] */
class AboutPage : public SettingsForm,
                  private juce::Timer
{
public:
    static constexpr int formOffset = 70;

    explicit AboutPage (SettingsContext& context);

    void refresh();
    bool isNotesVisible() const { return notes.isVisible(); }
    const juce::String& getStatusText() const noexcept { return statusText; }
    bool isErrorShown() const noexcept { return error; }

    void paint (juce::Graphics&) override;
    void resized() override;

    juce::TextButton automatic, checkNow, download, skip;
    juce::TextEditor notes;

private:
    void timerCallback() override { refresh(); }

    SettingsContext& context;
    update::Service* service = nullptr;
    juce::String statusText;
    bool error = false;
};
} // namespace rvl
