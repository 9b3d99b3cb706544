// The main window itself: the desktop window around it.

#pragma once

#include "storage/UserDataLocations.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <optional>

namespace rvl
{
class AudioConfigurationController;
class AudioEngine;
class MainComponent;

/** The program's one top-level window: a native-titled document window that owns the
    main component, opens within the display's usable area and grows with its content.
    Its close button asks the application to quit; it closes nothing itself. [message thread] */
class MainWindow : public juce::DocumentWindow
{
public:
    MainWindow (AudioEngine& engine, const UserDataLocations& locations, std::optional<bool> restoreStartup = {});
    ~MainWindow() override;

    void closeButtonPressed() override;

    /** Whether the window may close now; otherwise the content asks first. askUser false:
        it may, and unsaved changes stay unsaved. */
    bool requestClose (bool askUser = true);

    /** The quit's first step: the content stops its tick and hands out its controller, which
        it keeps owning. */
    AudioConfigurationController* beginShutdown();

    MainComponent& getMainComponent() const;

    /** The grow callback with the content's current preferred size. */
    void growToPreferredSize (int preferredWidth, int preferredHeight);

    int getRememberedHeight() const noexcept { return rememberedHeight; }

private:
    juce::Rectangle<int> usableAreaAround (juce::Rectangle<int> bounds) const;

    int lastPreferredWidth = 1100;
    int lastPreferredHeight = 986;
    int rememberedHeight = 0;
};
} // namespace rvl
