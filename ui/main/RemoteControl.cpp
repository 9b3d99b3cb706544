// Remote control room: the shortcuts, the command dispatch and the control socket.

#include "ui/main/RemoteControl.h"

#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "storage/ProjectDocument.h"
#include "ui/look/ChildWindows.h"
#include "ui/look/Translation.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/look/WindowTitles.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/MainServices.h"

// Implementation notes: shortcuts, the control socket and the self-test suites all end in
// performControlAction, so every rule about when commands are dropped lives in one place.
// The Mic and Settings commands run the buttons' own click handlers, so they do exactly
// what a click does; until those handlers exist the engine operation a click would run
// stands in for the Mic button.

namespace rvl
{
// Runs the commands that key presses and control-socket lines ask for, and reports the program's
// state back over the socket. A key press is looked up in the shortcut table, a socket line
// arrives through the poll in tick, and both go on to performControlAction, which passes this
// object to dispatchControlAction as its set of actions. The private overrides then act on the
// engine, the mixer or the window's buttons. Everything runs on the message thread, and callbacks
// handed out check the alive token before they touch this object.
RemoteControl::RemoteControl (MainServices& s)
    : services (s)
{
    auto* engine = services.engine;
    // Without an engine the defaults are built from an empty media library, so the table still
    // exists.
    shortcuts = makeDefaultShortcuts (engine != nullptr ? services.engine->getMediaEngine().getLibrary() : MediaLibrary {});
}

RemoteControl::~RemoteControl() = default;

void RemoteControl::performControlAction (const juce::String& command, const juce::String& target)
{
    JUCE_ASSERT_MESSAGE_THREAD
    dispatchControlAction (*this, command, target);
}

bool RemoteControl::handleKeyPress (const juce::KeyPress& key)
{
    // While the user types in an editable control the key belongs to the text, so no shortcut may
    // take it.
    if (isInsideEditableControl (juce::Component::getCurrentlyFocusedComponent()))
        return false;
    for (const auto& shortcut : shortcuts)
    {
        // An entry without a key is skipped. If two entries share a key, the first in the table
        // wins.
        if (shortcut.key.isNotEmpty() && juce::KeyPress::createFromDescription (shortcut.key) == key)
        {
            performControlAction (shortcut.command, shortcut.target);
            // The key counts as taken even when the command itself is dropped, for example while a
            // project is pending.
            return true;
        }
    }
    return false;
}

std::unique_ptr<ShortcutPanel> RemoteControl::createShortcutPanel()
{
    auto* engine = services.engine;
    // The panel can outlive this object, so its callback holds a weak reference to the token and
    // tests it before using the captured pointer.
    std::weak_ptr<bool> living = alive;
    return std::make_unique<ShortcutPanel> (
        shortcuts, engine != nullptr ? engine->getMediaEngine().getLibrary() : MediaLibrary {}, services.dark,
        controlPipe.isOpen(), [this, living] (const ShortcutTable& edited, bool streamDeck)
        {
            if (living.expired())
                return juce::Result::fail ("The main window has closed; shortcuts were not applied.");
            return applyShortcuts (edited, streamDeck);
        });
}

void RemoteControl::showShortcutsWindow()
{
    // An open shortcuts window goes first; the new panel then starts from the table in force, and
    // edits not applied in the old one are lost.
    controlWindow.reset();
    auto panel = createShortcutPanel();
    // The window grows with the list so that no row, the switch or the status is cut off.
    const int width = panel->getWidth(), height = panel->getHeight();
    controlWindow = std::make_unique<ControlWindow> (tr ("Shortcuts / Stream Deck"), services.lookAndFeel.getPalette().window);
    keepShownTitle (*controlWindow, "Shortcuts / Stream Deck");
    // The window takes ownership of the panel here and the local pointer becomes null, which is
    // why width and height were read before.
    controlWindow->setContentOwned (panel.release(), true);
    controlWindow->setSize (width, height);
    presentPlacedWindow (*controlWindow, &services.window, "Shortcuts");
}

juce::Result RemoteControl::applyShortcuts (const ShortcutTable& edited, bool streamDeck)
{
    // The socket comes first because it is the step that can fail: on an error the table is still
    // the old one and no project edit is noted.
    if (const auto error = controlPipe.setEnabled (streamDeck); error.isNotEmpty())
        return juce::Result::fail (error);
    shortcuts = edited;
    services.actions.noteProjectEdit();
    return juce::Result::ok();
}

juce::var RemoteControl::buildControlStatus() const
{
    auto* engine = services.engine;
    const auto& status = services.status;
    auto* object = new juce::DynamicObject();
    // The var takes shared ownership of the new object at once; the raw pointer is only used to
    // fill it in.
    juce::var result (object);
    auto& media = services.engine->getMediaEngine();
    const auto transport = media.getTransport();
    const auto masterWord = engine->getStreamMixer().getLevelControl (StreamMixer::masterLevel).getWord().load();

    object->setProperty ("version", 1);
    object->setProperty ("project", services.project.currentDocument.id);
    object->setProperty ("micMuted", isStatusHeld (engine->getStatus()));
    object->setProperty ("running", status.runtime.deviceOpen);
    // A waiting project counts as busy because acceptsControlActions refuses commands during that
    // time too.
    object->setProperty ("busy", services.projectPending || status.busy);
    object->setProperty ("masterMuted", isGainMuted (masterWord));
    object->setProperty ("bgmPlaying", transport == 1);
    object->setProperty ("bgmState", transport);

    const auto library = media.getLibrary();
    juce::Array<juce::var> pads;
    for (int i = 0; i < 3; ++i)
    {
        // Each pad object is owned by the var added to the array at the end of its round.
        auto* pad = new juce::DynamicObject();
        pad->setProperty ("id", library.pads[(size_t)i].id);
        pad->setProperty ("name", library.pads[(size_t)i].name);
        pad->setProperty ("playing", media.isRunning() && media.isPadPlaying (i));
        pads.add (juce::var (pad));
    }
    object->setProperty ("pads", pads);
    return result;
}

void RemoteControl::tick()
{
    // With the socket closed the status is not even built.
    if (! controlPipe.isOpen())
        return;
    std::weak_ptr<bool> living = alive;
    // The status argument is built before poll is entered, so it shows the state before any
    // command this poll delivers. A mute received now appears in the status of the next tick.
    controlPipe.poll ([this, living] (const juce::String& command, const juce::String& target)
                      {
                          if (! living.expired())
                              performControlAction (command, target);
                      },
                      buildControlStatus());
}

void RemoteControl::disableWindow()
{
    if (controlWindow != nullptr)
        controlWindow->setEnabled (false);
}

//==============================================================================
bool RemoteControl::acceptsControlActions() const
{
    // The actions below use services.engine without a check of their own, so they may run only
    // after this returned true.
    return ! services.closing && services.engine != nullptr && services.controller != nullptr && ! services.projectPending;
}

void RemoteControl::toggleMicrophone()
{
    auto& mic = services.controls.micButton;
    // A disabled button blocks the command just as it blocks a click.
    if (! mic.isEnabled())
        return;
    if (mic.onClick)
    {
        mic.onClick();
        return;
    }
    // Only reached while the button has no click handler: state 0 is muted, any other state goes
    // live.
    if (services.engine->getMicrophoneState() == 0)
        services.engine->setUserMuted();
    else
        services.engine->goLive();
}

void RemoteControl::openAudioSettings()
{
    // Without a click handler the command does nothing.
    if (services.controls.settings.onClick)
        services.controls.settings.onClick();
}

bool RemoteControl::isMusicPlaying() const { return services.engine->getMediaEngine().getTransport() == 1; }
bool RemoteControl::playMusic() { return services.engine->getMediaEngine().playMusic(); }
void RemoteControl::pauseMusic() { services.engine->getMediaEngine().pauseMusic(); }
void RemoteControl::stopMusic() { services.engine->getMediaEngine().stopMusic(); }
void RemoteControl::stopAllSounds() { services.engine->getMediaEngine().stopAllSounds(); }
bool RemoteControl::triggerPad (const juce::String& assetId) { return services.engine->getMediaEngine().triggerPad (assetId); }

void RemoteControl::toggleStreamMasterMute()
{
    auto& word = services.engine->getStreamMixer().getLevelControl (StreamMixer::masterLevel).getWord();
    // Flips the mute held in the same level word that buildControlStatus reads for masterMuted, so
    // the socket reports the change whoever made it.
    setGainMuted (word, ! isGainMuted (word.load()));
}

void RemoteControl::reportControlFailure (const juce::String& text)
{
    services.actions.setStatusMessage (text);
}
} // namespace rvl
