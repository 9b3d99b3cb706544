// Media panels room: a panel's refresh from the media engine.

#include "ui/main/MediaPanel.h"

#include "platform/FileSystem.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiText.h"

namespace rvl
{
// Copies the media engine's state into one panel's widgets on each timer call, for either the
// music or the sound pads. The library copy is refreshed first, because the pads take names and
// paths from it and the track menu is built from it. Most widgets are then rewritten only when
// what was last shown differs from what is read now. Value and selection changes pass
// dontSendNotification, so a refresh is not taken for a user's action. The meters stay outside
// this path: updateMeters is called separately with its own time.
void MediaPanel::timerCallback()
{
    refreshLibrary();
    if (musicMode)
        refreshMusic();
    else
        refreshPads();
    refreshFaders();

    // A message of the panel's own hides the engine's status for as long as it is not empty.
    juce::String status = message;
    if (status.isEmpty())
        status = musicMode ? engine->getMusicStatus() : engine->getSoundStatus();
    statusLabel.setText (tr (status), juce::dontSendNotification);
    statusLabel.setTooltip (status);
    timeLabel.setTooltip (status);
}

void MediaPanel::refreshLibrary()
{
    // Rebuilding clears the menu, so an open popup puts it off. The seen revisions stay unchanged,
    // and a later tick still finds the difference.
    if (musicMode && trackBox.isPopupActive())
        return;
    // Both revisions are read before the library is copied. A change that lands in between is
    // stored under the old number and costs one more reload; read afterwards, it could be missed.
    const auto commits = (std::int64_t)engine->getCommitRevision();
    const auto edits = (std::int64_t)engine->getLibraryRevision();
    // The music panel reloads when the commit revision moves, the pads when the library revision
    // does.
    if (musicMode ? commits == seenCommitRevision : edits == seenLibraryRevision)
        return;

    cachedLibrary = engine->getLibrary();
    seenCommitRevision = commits;
    seenLibraryRevision = edits;
    if (! musicMode)
        return;
    trackBox.clear (juce::dontSendNotification);
    // Clearing the menu drops its selection. Item ids start at 1, so -1 matches none of them, and
    // together with the emptied shownMusic it makes refreshMusic select and word everything again.
    shownTrackId = -1;
    shownMusic.reset();
    for (size_t i = 0; i < cachedLibrary.playlist.size(); ++i)
    {
        const auto& track = cachedLibrary.playlist[i];
        // An empty path counts as missing without a look at the disk. The check touches the file
        // system, and it runs only while the menu is rebuilt, not on every tick.
        const bool present = track.path.isNotEmpty() && platform::isRegularFileNoFollow (juce::File (track.path));
        // A ComboBox keeps id 0 for "nothing selected", so track 0 gets id 1; refreshMusic adds
        // the same 1.
        trackBox.addItem ((present ? juce::String() : tr ("Missing") + ": ") + track.name, (int)i + 1);
    }
}

void MediaPanel::refreshMusic()
{
    // Selected and worded again only on a change: finding the item walks the menu, and the
    // captions and the time are built strings.
    if (const int id = engine->getCurrentTrack() + 1; id != shownTrackId && ! trackBox.isPopupActive())
    {
        shownTrackId = id;
        trackBox.setSelectedId (id, juce::dontSendNotification);
    }
    const auto transport = engine->getTransport();
    const auto tracks = trackBox.getNumItems();
    // Holds what the captions, buttons and time depend on, the language included, so a language
    // switch rewords them. A moving position makes the values differ and the time is written
    // again.
    const MusicShown now { transport, tracks, engine->isRunning(), vietnameseUi().load(), engine->getMusicPosition(),
                           engine->getMusicDuration() };
    if (now == shownMusic)
        return;
    shownMusic = now;
    // Transport 1 offers Pause and 2 offers Resume; other values offer Play and leave Stop
    // disabled.
    playButton.setButtonText (tr (transport == 1 ? "Pause" : transport == 2 ? "Resume"
                                                                            : "Play"));
    playButton.setEnabled (tracks > 0 && engine->isRunning());
    stopButton.setButtonText (tr ("Stop"));
    stopButton.setEnabled (transport == 1 || transport == 2);
    previousButton.setEnabled (tracks > 1);
    nextButton.setEnabled (tracks > 1);
    timeLabel.setText (oneDecimalText (engine->getMusicPosition()) + " / " + oneDecimalText (engine->getMusicDuration()) + " s",
                       juce::dontSendNotification);
}

void MediaPanel::refreshPads()
{
    const bool running = engine->isRunning();
    stopAllButton.setButtonText (tr ("Stop All Sounds"));
    stopAllButton.setEnabled (running);
    for (int i = 0; i < 3; ++i)
    {
        auto& button = padButtons[(size_t)i];
        const auto& pad = cachedLibrary.pads[(size_t)i];
        // Gathers the values that choose and fill the pad's texts, so one comparison decides
        // whether the strings are built again.
        PadLook look { pad.name, engine->getPadStatus (i), pad.path.isNotEmpty(), engine->padHasSampleAt (i), running };
        if (padLook[(size_t)i] != look)
        {
            padLook[(size_t)i] = look;
            const auto number = juce::String (i + 1);
            // A pad without a path invites assignment, so index 0 reads "+ Sound 1". With a path,
            // a loaded sample offers playing; without one, the "!" caption and the pad's status
            // tell that it is unavailable.
            if (! look.assigned)
            {
                button.setButtonText (tr ("+ Sound " + number));
                button.setTitle ("Assign sound " + number);
                button.setTooltip (juce::String ("Click to assign a sound.") + " Right-click or Shift+F10 for sound options.");
            }
            else if (look.hasSample)
            {
                button.setButtonText (look.name);
                button.setTitle ("Play " + look.name);
                button.setTooltip ((running ? look.name : juce::String ("Start audio to play this sound.")) + " Right-click or Shift+F10 for sound options.");
            }
            else
            {
                button.setButtonText ("! " + look.name);
                button.setTitle ("Manage unavailable sound " + look.name);
                button.setTooltip (look.status + " Right-click or Shift+F10 for sound options.");
            }
        }
        // The highlight is kept out of PadLook, so a sound that starts or ends repaints the button
        // without rebuilding its texts. A stopped engine clears it.
        const bool playing = running && engine->isPadPlaying (i);
        if (style::has (button, style::primary) != playing)
        {
            style::set (button, style::primary, playing);
            button.repaint();
        }
    }
}

void MediaPanel::refreshFaders()
{
    for (int i = 0; i < 2; ++i)
    {
        auto& fader = faders[(size_t)i];
        // One load supplies both the gain and the mute flag, so the fader and the mute button show
        // the same moment.
        const auto word = engine->getLevel (levelOf (i)).getWord().load();
        // A fader that is held by the mouse or has keyboard focus is left alone, or the tick would
        // pull it from under the user. A gain of 0.85 shows as 85.
        if (! fader.isMouseButtonDown() && ! fader.hasKeyboardFocus (true))
            fader.setValue ((double)gainOf (word) * 100.0, juce::dontSendNotification);

        const bool muted = isGainMuted (word);
        if (muteLook[(size_t)i] != muted)
        {
            muteLook[(size_t)i] = muted;
            auto& mute = muteButtons[(size_t)i];
            mute.setButtonText (tr (muted ? "Muted" : "Mute"));
            mute.setToggleState (muted, juce::dontSendNotification);
            // The caption names the state ("Muted"), the title what a click does ("Unmute BGM in
            // headphones").
            mute.setTitle (juce::String (muted ? "Unmute " : "Mute ") + (musicMode ? "BGM " : "sounds ") + (i == 0 ? "in headphones" : "in Stream"));
            style::set (mute, style::danger, muted);
            mute.repaint();
        }
    }
}

void MediaPanel::updateMeters (bool stereo, double nowSeconds)
{
    const bool running = engine->isRunning();
    for (int i = 0; i < 2; ++i)
        meterViews[(size_t)i].setLevels (engine->getMeter (levelOf (i)), running, stereo, nowSeconds);
}
} // namespace rvl
