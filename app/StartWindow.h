#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace rvl
{
class AudioEngine;
class AudioConfigurationController;
struct UserDataLocations;

/** The program's window until the mixer window takes its place: the title of the real
    one, a dark empty content, the engine's configuration controller, and a close button
    that asks the application to quit in order. [message thread] */
class StartWindow final : public juce::DocumentWindow
{
public:
    StartWindow (AudioEngine& engine, bool syntheticMicrophone);
    ~StartWindow() override;

    void closeButtonPressed() override;

    /** Whether the window may close now; nothing here can be unsaved. */
    bool requestClose() { return true; }

    /** Hands out the controller to wait for; the window keeps owning it. */
    AudioConfigurationController* beginShutdown();

private:
    std::unique_ptr<AudioConfigurationController> controller;
};

/** The normal start's window. */
std::unique_ptr<StartWindow> createMainWindow (AudioEngine& engine, const UserDataLocations& locations, bool syntheticMicrophone);
} // namespace rvl
