// Remote control room: the shortcuts, the command dispatch and the control socket.

#pragma once

#include "ui/main/ControlActions.h"
#include "ui/main/ControlPipeServer.h"
#include "ui/main/ShortcutPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace rvl
{
struct MainServices;

/** Shortcuts, command dispatch and the control socket of the main window: the shortcut
    list, its window, the socket and the commands both of them run. [message thread] */
class RemoteControl : private ControlActions
{
public:
    explicit RemoteControl (MainServices& services);
    ~RemoteControl() override;

    /** Runs one command of a shortcut or a control-socket line; dropped while closing,
        without engine or controller, or while a project waits. */
    void performControlAction (const juce::String& command, const juce::String& target);
    /** The window's key press: true when a shortcut took it. */
    bool handleKeyPress (const juce::KeyPress& key);
    std::unique_ptr<ShortcutPanel> createShortcutPanel();
    void showShortcutsWindow();
    void closeShortcutsWindow() { controlWindow.reset(); }
    /** Opens or closes the control socket, then takes the list; a socket failure keeps the old list. */
    juce::Result applyShortcuts (const ShortcutTable& edited, bool streamDeck);
    /** The list an applied project brings, as it stands. */
    void setShortcuts (const ShortcutTable& table) { shortcuts = table; }
    juce::var buildControlStatus() const;
    /** The tick's part: the socket's waiting lines and its status. */
    void tick();
    /** The shortcuts window takes no input any more (the window shuts down). */
    void disableWindow();

    const ShortcutTable& getShortcuts() const noexcept { return shortcuts; }
    ControlPipeServer& getControlPipe() noexcept { return controlPipe; }
    ControlWindow* getControlWindow() const noexcept { return controlWindow.get(); }

private:
    bool acceptsControlActions() const override;
    void toggleMicrophone() override;
    void openAudioSettings() override;
    bool isMusicPlaying() const override;
    bool playMusic() override;
    void pauseMusic() override;
    void stopMusic() override;
    void stopAllSounds() override;
    void toggleStreamMasterMute() override;
    bool triggerPad (const juce::String& assetId) override;
    void reportControlFailure (const juce::String& text) override;

    MainServices& services;
    ShortcutTable shortcuts;
    std::unique_ptr<ControlWindow> controlWindow;
    ControlPipeServer controlPipe { ControlPipeServer::programPipeName };
    std::shared_ptr<bool> alive = std::make_shared<bool> (true); // the socket's posted commands check it

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (RemoteControl)
};
} // namespace rvl
