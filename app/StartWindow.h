#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace rvl
{
class AudioEngine;
class AudioConfigurationController;
class MainComponent;
struct UserDataLocations;

/** The program's window until the mixer window takes its place: the main component in a
    plain window with the mixer window's title and a close button that asks the
    application to quit in order. [message thread] */
class StartWindow final : public juce::DocumentWindow
{
public:
    StartWindow (AudioEngine& engine, const UserDataLocations& locations, bool syntheticMicrophone);
    ~StartWindow() override;

    void closeButtonPressed() override;

    /** Whether the window may close now; nothing here can be unsaved yet. */
    bool requestClose() { return true; }

    /** Stops the component's ticks and hands out its controller to wait for; the
        component keeps owning it. */
    AudioConfigurationController* beginShutdown();

    MainComponent* getMainComponent() const;
};

/** The normal start's window. */
std::unique_ptr<StartWindow> createMainWindow (AudioEngine& engine, const UserDataLocations& locations, bool syntheticMicrophone);
} // namespace rvl
