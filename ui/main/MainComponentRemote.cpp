/*
 * Turns key presses and commands read from the control pipe into actions on the engine and the
 * window, and reports the state back through that pipe. Keys are looked up in the shortcut table,
 * pipe commands arrive when serviceControlPipe polls, and both go through performControlAction on
 * the message thread. The dispatcher is handed the window itself, whose small methods further down
 * carry out single actions. Those methods use the engine without testing it, so
 * acceptsControlActions has to hold before they run.
 */
#include "ui/main/MainComponent.h"

#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "storage/ProjectDocument.h"
#include "ui/look/ChildWindows.h"
#include "ui/look/Translation.h"
#include "ui/look/WindowTitles.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainProjectState.h"

// Implementation notes: shortcuts, the control socket and the self-test suites all end in
// performControlAction, so every rule about when commands are dropped lives in one place.
// The Mic and Settings commands run the buttons' own click handlers, so they do exactly
// what a click does; until those handlers exist the engine operation a click would run
// stands in for the Mic button.

namespace rvl
{
// The defaults are built from the media library; without an engine an empty library stands in.
void MainComponent::initialiseShortcuts()
{
    shortcuts = makeDefaultShortcuts (engine != nullptr ? engine->getMediaEngine().getLibrary() : MediaLibrary {});
}

void MainComponent::performControlAction (const juce::String& command, const juce::String& target)
{
    JUCE_ASSERT_MESSAGE_THREAD
    dispatchControlAction (*this, command, target);
}

// Returning false passes the key on, so typing in an editable control does not fire shortcuts.
// Entries with a blank key are skipped. The first match wins and the key counts as used even if
// the action was dropped.
bool MainComponent::keyPressed (const juce::KeyPress& key)
{
    if (isInsideEditableControl (juce::Component::getCurrentlyFocusedComponent()))
        return false;
    for (const auto& shortcut : shortcuts)
    {
        if (shortcut.key.isNotEmpty() && juce::KeyPress::createFromDescription (shortcut.key) == key)
        {
            performControlAction (shortcut.command, shortcut.target);
            return true;
        }
    }
    return false;
}

std::unique_ptr<ShortcutPanel> MainComponent::createShortcutPanel()
{
    // The callback can outlive the window, so it holds a SafePointer, which turns null when the
    // window is deleted, and then reports a failure instead of touching it.
    juce::Component::SafePointer<MainComponent> self (this);
    return std::make_unique<ShortcutPanel> (
        shortcuts, engine != nullptr ? engine->getMediaEngine().getLibrary() : MediaLibrary {}, dark,
        controlPipe.isOpen(), [self] (const ShortcutTable& edited, bool streamDeck)
        {
            if (self == nullptr)
                return juce::Result::fail ("The main window has closed; shortcuts were not applied.");
            return self->applyShortcuts (edited, streamDeck);
        });
}

void MainComponent::showShortcutsWindow()
{
    // Closes the previous window before a new panel is built, so the new one starts from the
    // current shortcuts.
    controlWindow.reset();
    auto panel = createShortcutPanel();
    // The window grows with the list so that no row, the switch or the status is cut off.
    const int width = panel->getWidth(), height = panel->getHeight();
    controlWindow = std::make_unique<ControlWindow> (tr ("Shortcuts / Stream Deck"), palette().window);
    keepShownTitle (*controlWindow, "Shortcuts / Stream Deck");
    // release hands the panel to the window and leaves the local pointer null, which is why its
    // size was read beforehand.
    controlWindow->setContentOwned (panel.release(), true);
    controlWindow->setSize (width, height);
    presentPlacedWindow (*controlWindow, this, "Shortcuts");
}

juce::Result MainComponent::applyShortcuts (const ShortcutTable& edited, bool streamDeck)
{
    // The pipe is switched first because it is the step that can fail; on an error the old
    // shortcuts and the edit count stay untouched.
    if (const auto error = controlPipe.setEnabled (streamDeck); error.isNotEmpty())
        return juce::Result::fail (error);
    shortcuts = edited;
    ++projectEditCount;
    return juce::Result::ok();
}

// Needs a live engine and project, as both are dereferenced without a test.
juce::var MainComponent::buildControlStatus() const
{
    auto* object = new juce::DynamicObject();
    // The var shares ownership of the object by reference count, so it is released with the last
    // var that refers to it.
    juce::var result (object);
    auto& media = engine->getMediaEngine();
    const auto transport = media.getTransport();
    const auto masterWord = engine->getStreamMixer().getLevelControl (StreamMixer::masterLevel).getWord().load();

    object->setProperty ("version", 1);
    object->setProperty ("project", project->currentDocument.id);
    object->setProperty ("micMuted", isStatusHeld (engine->getStatus()));
    object->setProperty ("running", status.runtime.deviceOpen);
    object->setProperty ("busy", projectPending || status.busy);
    object->setProperty ("masterMuted", isGainMuted (masterWord));
    // Transport 1 means playing, the same test as isMusicPlaying; bgmState passes the raw number
    // on.
    object->setProperty ("bgmPlaying", transport == 1);
    object->setProperty ("bgmState", transport);

    // A local copy, so ids and names come from one state of the library.
    const auto library = media.getLibrary();
    juce::Array<juce::var> pads;
    for (int i = 0; i < 3; ++i)
    {
        auto* pad = new juce::DynamicObject();
        pad->setProperty ("id", library.pads[(size_t)i].id);
        pad->setProperty ("name", library.pads[(size_t)i].name);
        pad->setProperty ("playing", media.isRunning() && media.isPadPlaying (i));
        pads.add (juce::var (pad));
    }
    object->setProperty ("pads", pads);
    return result;
}

void MainComponent::serviceControlPipe()
{
    if (! controlPipe.isOpen())
        return;
    juce::Component::SafePointer<MainComponent> self (this);
    // The status is built before poll runs, so it describes the state before any command handled
    // in this round.
    controlPipe.poll ([self] (const juce::String& command, const juce::String& target)
                      {
                          if (self != nullptr)
                              self->performControlAction (command, target);
                      },
                      buildControlStatus());
}

//==============================================================================
bool MainComponent::acceptsControlActions() const
{
    // False while closing, while a project is pending, or before the engine and controller exist.
    return ! closing && engine != nullptr && controller != nullptr && ! projectPending;
}

void MainComponent::toggleMicrophone()
{
    auto& mic = controls->micButton;
    // A disabled button blocks the command too, just as it would block a click.
    if (! mic.isEnabled())
        return;
    if (mic.onClick)
    {
        mic.onClick();
        return;
    }
    if (engine->getMicrophoneState() == 0)
        engine->setUserMuted();
    else
        engine->goLive();
}

void MainComponent::openAudioSettings()
{
    if (controls->settings.onClick)
        controls->settings.onClick();
}

bool MainComponent::isMusicPlaying() const { return engine->getMediaEngine().getTransport() == 1; }
bool MainComponent::playMusic() { return engine->getMediaEngine().playMusic(); }
void MainComponent::pauseMusic() { engine->getMediaEngine().pauseMusic(); }
void MainComponent::stopMusic() { engine->getMediaEngine().stopMusic(); }
void MainComponent::stopAllSounds() { engine->getMediaEngine().stopAllSounds(); }
bool MainComponent::triggerPad (const juce::String& assetId) { return engine->getMediaEngine().triggerPad (assetId); }

void MainComponent::toggleStreamMasterMute()
{
    // The same word that buildControlStatus reports as masterMuted, so a toggle shows in the next
    // status.
    auto& word = engine->getStreamMixer().getLevelControl (StreamMixer::masterLevel).getWord();
    setGainMuted (word, ! isGainMuted (word.load()));
}

void MainComponent::reportControlFailure (const juce::String& text)
{
    setStatusMessage (text);
}
} // namespace rvl
