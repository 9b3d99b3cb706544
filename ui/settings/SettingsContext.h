#pragma once

#include "ui/look/TimingEstimate.h"
#include "ui/look/Translation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace rvl
{
class AudioConfigurationController;
class AudioEngine;
class SessionPanel;
class VelquistLookAndFeel;
class VstLibrary;

namespace update
{
class Service;
}

/** Everything a Settings page may reach of the program: the main window fills it with
    references and callbacks when it creates the dialog, so the pages know none of its
    classes. The view owns it; pages keep a pointer to the view's copy. [message thread] */
struct SettingsContext
{
    AudioConfigurationController* controller = nullptr;
    AudioEngine* engine = nullptr;
    VelquistLookAndFeel* lookAndFeel = nullptr;
    std::function<void()> restartAudio;
    std::function<void()> toggleMicCheck;
    std::function<bool()> isMicCheckActive;
    std::function<float()> micCheckLevel;
    std::function<TimingEstimate()> timingEstimate;
    std::function<void()> markProjectChanged;
    std::function<std::unique_ptr<SessionPanel>()> createSessionPanel;
    std::function<std::unique_ptr<juce::Component>()> createShortcutPanel;
    std::function<std::shared_ptr<VstLibrary>()> getVstLibrary;
    std::function<bool()> isDarkTheme;
    std::function<bool()> isStereoMeters;
    std::function<void (bool)> setDarkTheme;
    std::function<void (bool)> setStereoMeters;
    std::function<void()> languageChanged;
    std::function<void()> settingsChanged;
    std::function<update::Service*()> getUpdateService;
};
} // namespace rvl
