/*
 * Exercises the music and sound panels against a real media engine whose audio is pulled by an
 * offline player, so no sound device is involved. A test edits the engine or a control, renders a
 * chosen number of frames, calls the panel's timerCallback by hand and then reads button texts,
 * labels and bounds. The order matters: rendering moves the engine on, and the tick carries the
 * engine's state into the controls. In the other direction, control changes and menu results are
 * fed straight to the panel's handlers and checked in the engine's library or levels. Files live
 * in a test folder, and a track counts as missing simply because nothing was written at its path.
 */
#include "media/tests/MediaTestSupport.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/main/MediaPanel.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl;
using test::itemFor;

// Holds what the tests share: the folder, the engine and the player that drives it. The player is
// built from the engine, so media has to be declared before player; members are destroyed in
// reverse order, which lets the player go first. Panels are locals of the test bodies and
// therefore end before the engine they refer to.
struct MediaPanelTest : test::UiTest
{
    test::MediaFolder files;
    MediaEngine media;
    test::OfflinePlayer player { media };

    // The base set-up runs first, then the engine is prepared at 48 kHz, the rate the frame counts
    // below are based on. A failed assertion here makes GoogleTest skip the test body, so no test
    // goes on with an unprepared engine.
    void SetUp() override
    {
        test::UiTest::SetUp();
        ASSERT_TRUE (media.prepareToPlay (48000.0));
    }

    // Writes a stereo file of one constant value at the engine's rate, so frames divided by 48000
    // give its length: 96000 frames are the 2.0 s seen in the time label. The check is an EXPECT
    // because ASSERT macros need a function returning void.
    juce::File write (const juce::String& name, int frames, float value = 0.25f)
    {
        const auto f = files.file (name);
        EXPECT_TRUE (test::writeAudioFile (f, 48000.0, 2, frames, test::constant (value)));
        return f;
    }

    /** Three tracks (the second gone from disk) and pads: one playable, one missing, one free. */
    MediaLibrary loadedLibrary()
    {
        MediaLibrary library;
        // Only the first and third files are written. The middle item names a path in the folder
        // where nothing exists, which is how a deleted track is simulated.
        library.playlist = { itemFor (write ("Morning Theme.wav", 96000)), itemFor (files.file ("Deleted Song.wav")),
                             itemFor (write ("Outro Loop.flac", 96000)) };
        library.pads[0] = itemFor (write ("Applause.wav", 48000, 0.5f));
        library.pads[1] = itemFor (files.file ("Air Horn.wav"));
        // Missing files do not make the engine refuse a library. Comparing the message with an
        // empty text, instead of only testing for success, prints the engine's reason when this
        // fails.
        EXPECT_EQ (media.applyLibrary (library).getErrorMessage(), "");
        return library;
    }
};

TEST_F (MediaPanelTest, bothPanelsShowTheLoadedPlaylistAndPadsAndRenderToAnImage)
{
    loadedLibrary();
    // The second argument picks the kind of panel: true gives the music row with its track box,
    // false the sound pads.
    MediaPanel music (media, true, true), sounds (media, false, true);
    ASSERT_EQ (music.trackBox.getNumItems(), 3);
    EXPECT_EQ (music.trackBox.getItemText (0), "Morning Theme");
    EXPECT_EQ (music.trackBox.getItemText (1), "Missing: Deleted Song");
    EXPECT_EQ (music.trackBox.getText(), "Morning Theme");
    EXPECT_EQ (music.playButton.getButtonText(), "Play");
    EXPECT_TRUE (music.playButton.isEnabled());
    // Nothing has been played yet, so Stop has nothing to act on.
    EXPECT_FALSE (music.stopButton.isEnabled());

    EXPECT_EQ (sounds.padButtons[0].getButtonText(), "Applause");
    EXPECT_EQ (sounds.padButtons[0].getTitle(), "Play Applause");
    EXPECT_EQ (sounds.padButtons[0].getTooltip(), "Applause Right-click or Shift+F10 for sound options.");
    EXPECT_EQ (sounds.padButtons[1].getButtonText(), "! Air Horn");
    EXPECT_EQ (sounds.padButtons[1].getTitle(), "Manage unavailable sound Air Horn");
    // The two spaces are expected: the missing-sound text ends in a space of its own, as the
    // status label below shows, and the hint is joined on with another.
    EXPECT_EQ (sounds.padButtons[1].getTooltip(), "Missing sound: Air Horn.  Right-click or Shift+F10 for sound options.");
    EXPECT_EQ (sounds.padButtons[2].getButtonText(), "+ Sound 3");
    EXPECT_EQ (sounds.padButtons[2].getTitle(), "Assign sound 3");
    EXPECT_EQ (sounds.statusLabel.getText(), "Missing sound: Air Horn. ");
    // Faders run from 0 to 100 and print decibels. A reading of -3.7 dB matches a position of
    // about 65, as 20 * log10 (0.65) is -3.74.
    EXPECT_EQ (music.faders[1].getTextFromValue (music.faders[1].getValue()), "-3.7 dB");

    // Playing: the first track runs and the first pad sounds.
    ASSERT_TRUE (media.playMusic());
    player.render (256, {}, false);
    player.render (4800);
    // Pads are triggered by id, not by position, which is why edits to a pad must leave its id
    // alone.
    ASSERT_TRUE (media.triggerPad (media.getLibrary().pads[0].id));
    player.render (2048);
    music.setSize (360, 162);
    sounds.setSize (360, 162);
    juce::Component window; // meters are fed only while they show
    window.setSize (760, 182);
    window.addAndMakeVisible (music);
    window.addAndMakeVisible (sounds);
    sounds.setTopLeftPosition (380, 0);
    // Visibility in JUCE depends on the whole parent chain, so the window has to be on the desktop
    // and visible before the meters are updated. Without this the fill checks further down would
    // read zero.
    window.addToDesktop (0);
    window.setVisible (true);
    music.updateMeters (true, 0.0);
    sounds.updateMeters (true, 0.0);
    // The tick is called directly, so the captions do not depend on a running message loop or on
    // real time.
    music.timerCallback();
    sounds.timerCallback();
    EXPECT_EQ (music.playButton.getButtonText(), "Pause");
    // At most 256 + 4800 + 2048 = 7104 frames have passed since the start, which is 0.148 s and
    // shows as 0.1.
    EXPECT_EQ (music.timeLabel.getText(), "0.1 / 2.0 s");
    // The pad lasts 48000 frames and only 2048 were rendered since it was triggered, so it is
    // still sounding and keeps the highlighted style.
    EXPECT_TRUE (style::has (sounds.padButtons[0], style::primary));
    EXPECT_GT (music.meterViews[0].fill[0], 0);
    EXPECT_GT (sounds.meterViews[1].fill[0], 0);

    juce::Image image (juce::Image::RGB, 760, 182, true);
    {
        // The inner scope ends the Graphics object before the image is read for the PNG, so
        // drawing that a renderer holds back is complete by then.
        juce::Graphics g (image);
        g.fillAll (paletteFor (true).window);
        g.drawImageAt (music.createComponentSnapshot (music.getLocalBounds()), 10, 10);
        g.drawImageAt (sounds.createComponentSnapshot (sounds.getLocalBounds()), 390, 10);
    }
    const auto png = juce::File::getCurrentWorkingDirectory().getChildFile ("media-panels.png");
    // A JUCE file stream opens an existing file at its end. Without the delete, a second run would
    // append its image behind the old one.
    png.deleteFile();
    juce::FileOutputStream out (png);
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));

    // Compact: the faders move to strips of the mixer area, the panels keep the rest.
    juce::Component mixer;
    mixer.setSize (300, 320);
    // Attaching puts each panel's mixStrip into the mixer, but the strips get their bounds from
    // the caller. Two strips of 136 with an 8 pixel gap and margins of 10 fill the 300 pixel
    // width.
    music.attachCompactControls (&mixer);
    sounds.attachCompactControls (&mixer);
    music.mixStrip.setBounds (10, 10, 136, 300);
    sounds.mixStrip.setBounds (154, 10, 136, 300);
    music.setSize (360, 110);
    sounds.setSize (360, 110);
    juce::Image compact (juce::Image::RGB, 1060, 330, true);
    {
        juce::Graphics g (compact);
        g.fillAll (paletteFor (true).window);
        g.drawImageAt (music.createComponentSnapshot (music.getLocalBounds()), 10, 10);
        g.drawImageAt (sounds.createComponentSnapshot (sounds.getLocalBounds()), 10, 140);
        g.drawImageAt (mixer.createComponentSnapshot (mixer.getLocalBounds()), 390, 5);
    }
    const auto compactPng = juce::File::getCurrentWorkingDirectory().getChildFile ("media-panels-compact.png");
    compactPng.deleteFile();
    juce::FileOutputStream compactOut (compactPng);
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (compact, compactOut));
}

TEST_F (MediaPanelTest, theMusicRowShowsEachChangeOfTheEnginesAtTheNextTick)
{
    loadedLibrary();
    MediaPanel music (media, true, false);
    // The selection is made on the engine, behind the panel's back, so only the tick can bring it
    // into the box.
    media.selectTrack (2);
    music.timerCallback();
    EXPECT_EQ (music.trackBox.getText(), "Outro Loop");

    ASSERT_TRUE (media.playMusic());
    player.render (256, {}, false);
    player.render (4800);
    music.timerCallback();
    EXPECT_EQ (music.playButton.getButtonText(), "Pause");
    EXPECT_TRUE (music.stopButton.isEnabled());
    EXPECT_EQ (music.timeLabel.getText(), "0.1 / 2.0 s");
    player.render (9600);
    music.timerCallback();
    // The position is now at most 14656 frames, or 0.305 s. The label must be refreshed even
    // though neither the track nor the transport state changed since the last tick.
    EXPECT_EQ (music.timeLabel.getText(), "0.3 / 2.0 s") << "the time moves on while the rest stays";
    media.pauseMusic();
    // A block is rendered between the command and the tick, so the panel reads the engine after it
    // has had a chance to act on the pause. The stop below gets the same treatment.
    player.render (256);
    music.timerCallback();
    EXPECT_EQ (music.playButton.getButtonText(), "Resume");
    media.stopMusic();
    player.render (256);
    music.timerCallback();
    EXPECT_EQ (music.playButton.getButtonText(), "Play");
    EXPECT_FALSE (music.stopButton.isEnabled());

    // The user's choice, then the engine back on the track shown before it before the next
    // tick: the box shows the engine's.
    music.trackBox.setSelectedId (1, juce::sendNotificationSync);
    ASSERT_EQ (media.getCurrentTrack(), 0);
    // Track 2 was also the engine's track at the previous tick. A panel that only compared the
    // engine with its last seen value would find 2 and 2, do nothing and leave the box on the
    // user's choice. Box ids are the track index plus one, so track 2 is id 3.
    media.selectTrack (2);
    music.timerCallback();
    EXPECT_EQ (music.trackBox.getSelectedId(), 3) << "the engine's track, not the user's last choice";
}

TEST_F (MediaPanelTest, choosingTheDeletedTrackWhilePlayingStopsWithTheDecodersMessage)
{
    loadedLibrary();
    MediaPanel music (media, true, false);
    ASSERT_TRUE (media.playMusic());
    player.render (256, {}, false);
    player.render (2048);
    music.trackBox.setSelectedId (2, juce::sendNotificationSync); // as a user's choice
    EXPECT_EQ (media.getCurrentTrack(), 1);
    // The selection changes at once, but the transport only reaches 0, the state in which the
    // button reads Play, as audio is rendered. The frame limit keeps the test from running forever
    // if it never stops.
    ASSERT_TRUE (player.renderUntil ([&]
                                     {
                                         return media.getTransport() == 0;
                                     },
                                     48000));
    music.timerCallback();
    EXPECT_EQ (music.statusLabel.getText(), "Missing or unsupported BGM: Deleted Song");
    EXPECT_EQ (music.playButton.getButtonText(), "Play");
}

TEST_F (MediaPanelTest, chosenFilesFillThePlaylistUpTo32AndPadsKeepTheirIds)
{
    MediaLibrary library;
    for (int i = 0; i < 10; ++i)
        library.playlist.push_back (itemFor (files.file ("t" + juce::String (i) + ".wav")));
    // None of these ten files exist. Only the number of entries matters here.
    ASSERT_TRUE (media.applyLibrary (library).wasOk());
    MediaPanel music (media, true, false), sounds (media, false, false);
    int changes = 0;
    music.onChange = [&]
    {
        ++changes;
    };

    juce::Array<juce::File> chosen;
    for (int i = 0; i < 40; ++i)
        chosen.add (files.file ("new " + juce::String (i) + ".ogg"));
    music.useChosenFiles (chosen, -1);
    const auto after = media.getLibrary();
    // Ten entries leave room for 22 of the 40 files, so "new 0" lands at index 10 and "new 21" at
    // index 31. The remaining 18 are dropped without a message, and the whole batch is reported as
    // one change.
    ASSERT_EQ (after.playlist.size(), 32u);
    EXPECT_EQ (after.playlist[10].name, "new 0");
    EXPECT_EQ (after.playlist[31].path, files.file ("new 21.ogg").getFullPathName());
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (music.getMessage(), "");
    // Here -1 asks for a playlist addition, which a full list refuses with a message, unlike a
    // batch that merely overflows.
    music.chooseMediaFile (-1);
    EXPECT_EQ (music.getMessage(), "Playlist full (32 tracks). Remove a track first.");

    // The id is taken before the pad is assigned and compared after the assignment is removed, so
    // it has to survive both edits.
    const auto padId = after.pads[1].id;
    sounds.useChosenFiles ({ write ("Bell.wav", 4800) }, 1);
    EXPECT_EQ (media.getLibrary().pads[1].name, "Bell");
    sounds.timerCallback();
    EXPECT_EQ (sounds.padButtons[1].getButtonText(), "Bell");
    sounds.handlePadMenuResult (1, 5); // Remove assignment
    const auto removed = media.getLibrary().pads[1];
    EXPECT_EQ (removed.id, padId);
    EXPECT_TRUE (removed.path.isEmpty() && removed.name.isEmpty());

    // A request for the first free pad finds none left when the chooser returns.
    for (int i = 0; i < 3; ++i)
        sounds.useChosenFiles ({ write ("p" + juce::String (i) + ".wav", 480) }, i);
    // The last argument marks a request for a free pad. Pads 0 to 2 have just been filled, so the
    // late file is turned away; with the flag left out, index 0 would simply be replaced, as
    // happens elsewhere in these tests.
    sounds.useChosenFiles ({ write ("late.wav", 480) }, 0, true);
    EXPECT_EQ (sounds.getMessage(), "All pads assigned. Right-click a pad to replace it.");
    EXPECT_EQ (media.getLibrary().pads[0].name, "p0");

    // A refused edit shows the engine's text.
    sounds.useChosenFiles ({ juce::File ("/x/../" + juce::String::repeatedString ("a", 2100)) }, 0);
    EXPECT_EQ (sounds.getMessage(), "Invalid media reference");
    // The text has to survive a tick, which could otherwise replace it with the engine's ordinary
    // status.
    sounds.timerCallback();
    EXPECT_EQ (sounds.statusLabel.getText(), "Invalid media reference");
}

TEST_F (MediaPanelTest, withTheDeviceStoppedCaptionsStayAndPlayingIsRefusedWithTheText)
{
    loadedLibrary();
    MediaPanel music (media, true, false), sounds (media, false, false);
    media.haltTransport();
    music.timerCallback();
    sounds.timerCallback();
    EXPECT_EQ (sounds.padButtons[0].getButtonText(), "Applause");
    EXPECT_EQ (sounds.padButtons[0].getTooltip(), "Start audio to play this sound. Right-click or Shift+F10 for sound options.");
    EXPECT_FALSE (music.playButton.isEnabled());
    EXPECT_FALSE (sounds.stopAllButton.isEnabled());
    // The handlers are called directly, past the disabled buttons, so the refusal must come from
    // the click path itself. The text appears without waiting for a tick.
    sounds.clickPad (0);
    EXPECT_EQ (sounds.statusLabel.getText(), "Start audio first. Mic stays muted.");
    music.clickPlay();
    EXPECT_EQ (music.statusLabel.getText(), "Start audio first. Mic stays muted.");
}

TEST_F (MediaPanelTest, fadersFollowTheEngineAndStoreTheirLevelWithTheMuteKept)
{
    MediaPanel music (media, true, false);
    // Index 1 of the faders and mute buttons belongs to this level, the music as heard in the
    // stream.
    auto& level = media.getLevel (MediaEngine::musicToStream);
    level.setMuted (true);
    music.timerCallback();
    EXPECT_EQ (music.muteButtons[1].getButtonText(), "Muted");
    EXPECT_EQ (music.muteButtons[1].getTitle(), "Unmute BGM in Stream");
    EXPECT_TRUE (style::has (music.muteButtons[1], style::danger));

    int changes = 0;
    music.onChange = [&]
    {
        ++changes;
    };
    music.faders[1].setValue (25.0, juce::sendNotificationSync); // a user's move
    // The fader's 25 is stored as 0.25. Level and mute are separate parts of the same setting, so
    // moving the fader of a muted channel must not unmute it.
    EXPECT_FLOAT_EQ (level.load().level, 0.25f);
    EXPECT_TRUE (level.load().muted);
    EXPECT_EQ (changes, 1);

    level.setLevel (0.8f); // a project load or a shortcut
    music.timerCallback();
    // 0.8f is slightly more than 0.8, and a plain double product would be 80.0000012. The exact
    // comparison therefore relies on the conversion to fader units rounding the value.
    EXPECT_DOUBLE_EQ (music.faders[1].getValue(), 80.0);
    music.muteButtons[1].triggerClick();
    // triggerClick only posts the click, so the message loop has to run before the result can be
    // read.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (20);
    EXPECT_FALSE (level.load().muted);
    EXPECT_FLOAT_EQ (level.load().level, 0.8f);
}

TEST_F (MediaPanelTest, aNarrowMusicPanelMovesStopAndOptionsToASecondRow)
{
    MediaPanel music (media, true, false);
    // One panel width with the layout expected for it. At 300 the options button ends flush with
    // the right edge (266 + 34). At 230 the two buttons share a row of their own, 112 + 6 + 112,
    // whose bottom at 108 pushes the faders from 86 down to 112; the second fader and the status
    // line keep their distance from the first.
    struct Case
    {
        int width;
        juce::Rectangle<int> stop, options;
        int faderY;
    };
    const Case cases[] = {
        { 300, { 174, 51, 52, 28 }, { 266, 51, 34, 28 }, 86 },
        { 230, { 0, 82, 112, 26 }, { 118, 82, 112, 26 }, 112 },
    };
    for (const auto& c : cases)
    {
        music.setSize (c.width, 170);
        EXPECT_EQ (music.stopButton.getBounds(), c.stop) << c.width;
        EXPECT_EQ (music.optionsButton.getBounds(), c.options) << c.width;
        EXPECT_EQ (music.faders[0].getY(), c.faderY) << c.width;
        EXPECT_EQ (music.faders[1].getY(), c.faderY + 29) << c.width;
        EXPECT_EQ (music.statusLabel.getY(), c.faderY + 60) << c.width;
    }

    juce::Component host;
    music.attachCompactControls (&host);
    music.mixStrip.setBounds (0, 0, 136, 300);
    EXPECT_EQ (music.faders[0].getParentComponent(), &music.mixStrip);
    // The fader starts at 51 and is 215 high, so it ends at 266, leaving 4 pixels above the mute
    // button at 270. That button ends at 292, 8 pixels above the strip's lower edge.
    EXPECT_EQ (music.faders[1].getBounds(), juce::Rectangle<int> (68, 51, 60, 300 - 30 - 55));
    EXPECT_EQ (music.muteButtons[0].getBounds(), juce::Rectangle<int> (11, 270, 54, 22));
    // Passing null undoes the attachment: the faders return to the panel and the host must be left
    // with no children.
    music.attachCompactControls (nullptr);
    EXPECT_EQ (music.faders[0].getParentComponent(), &music);
    EXPECT_EQ (host.getNumChildComponents(), 0);
}

TEST_F (MediaPanelTest, shiftF10OnAPadAsksForItsMenu)
{
    MediaPanel sounds (media, false, false);
    int menus = 0;
    // Replacing the callback counts the requests and keeps a real popup menu from opening.
    sounds.padButtons[2].onMenu = [&]
    {
        ++menus;
    };
    EXPECT_TRUE (sounds.padButtons[2].keyPressed (juce::KeyPress (juce::KeyPress::F10Key, juce::ModifierKeys::shiftModifier, 0)));
    EXPECT_EQ (menus, 1);
    const auto menu = sounds.makePadMenu (2);
    juce::PopupMenu::MenuItemIterator items (menu);
    juce::StringArray texts;
    while (items.next())
        texts.add (items.getItem().text + (items.getItem().isEnabled ? "" : " (off)"));
    EXPECT_EQ (texts.joinIntoString ("|"), "Play (off)|Stop (off)|Rename (off)|Replace sound...|Remove assignment");
}
} // namespace

namespace
{
TEST_F (MediaPanelTest, theOptionsMenuSetsLoopAndFadeAndRemovesTheSelectedTrack)
{
    loadedLibrary();
    MediaPanel music (media, true, false);
    int changes = 0;
    music.onChange = [&]
    {
        ++changes;
    };

    const auto menu = music.makeOptionsMenu();
    juce::PopupMenu::MenuItemIterator items (menu);
    juce::StringArray texts;
    while (items.next())
        if (! items.getItem().isSeparator)
            texts.add (items.getItem().text + (items.getItem().isTicked ? " (ticked)" : "") + (items.getItem().isEnabled ? "" : " (off)"));
    EXPECT_EQ (texts.joinIntoString ("|"), "Loop off (ticked)|Loop one|Loop playlist|Fade playback / pause / stop (500 ms)|Remove selected track"
                                           "|Supported formats: WAV file, AIFF file, FLAC file, Ogg-Vorbis file, MP3 file (off)");

    // A menu result and the loop and fade state expected after it. The steps build on each other:
    // result 3 sets loop 2, 4 turns fade on and keeps loop 2, 2 sets loop 1 and keeps fade, and 4
    // again turns fade off. Each choice thus has to leave the other setting alone.
    struct Step
    {
        int result, loop;
        bool fade;
    };
    for (const auto& s : { Step { 3, 2, false }, Step { 4, 2, true }, Step { 2, 1, true }, Step { 4, 1, false } })
    {
        music.handleOptionsResult (s.result);
        EXPECT_EQ (media.getLibrary().loop, s.loop) << s.result;
        EXPECT_EQ (media.getLibrary().fade, s.fade) << s.result;
    }
    EXPECT_EQ (changes, 4);

    // The last track is selected on purpose, so removing it leaves the selection past the end of
    // the list.
    media.selectTrack (2);
    music.handleOptionsResult (5);
    auto library = media.getLibrary();
    ASSERT_EQ (library.playlist.size(), 2u);
    EXPECT_EQ (library.playlist[1].name, "Deleted Song");
    EXPECT_EQ (library.selected, 1); // limited to the new last index
    // The selection has to stay valid between these removals: each takes the selected track
    // without choosing one again, until the playlist is empty.
    music.handleOptionsResult (5);
    music.handleOptionsResult (5);
    EXPECT_TRUE (media.getLibrary().playlist.empty());
    music.timerCallback();
    EXPECT_EQ (music.trackBox.getNumItems(), 0);
    EXPECT_FALSE (music.playButton.isEnabled());
}

TEST_F (MediaPanelTest, aRightClickOnAPadOpensItsMenuAndAPlainClickOnAFreePadDoesNot)
{
    MediaPanel sounds (media, false, false);
    sounds.setSize (360, 160);
    int menus = 0;
    sounds.padButtons[0].onMenu = [&]
    {
        ++menus;
    };
    auto source = juce::Desktop::getInstance().getMainMouseSource();
    // Builds a mouse press at a point inside the pad and hands it straight to mouseDown. No
    // release follows, so this covers the press alone and not a completed click.
    const auto press = [&] (juce::ModifierKeys mods)
    {
        const juce::MouseEvent e (source, { 5.0f, 5.0f }, mods, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, &sounds.padButtons[0],
                                  &sounds.padButtons[0], juce::Time::getCurrentTime(), { 5.0f, 5.0f }, juce::Time::getCurrentTime(), 1, false);
        sounds.padButtons[0].mouseDown (e);
    };
    press (juce::ModifierKeys (juce::ModifierKeys::rightButtonModifier));
    EXPECT_EQ (menus, 1);
    press (juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier));
    EXPECT_EQ (menus, 1);
}
} // namespace

namespace
{
TEST_F (MediaPanelTest, theRenameWindowRenamesThePadAndAStaleOneReportsTheChange)
{
    loadedLibrary();
    MediaPanel sounds (media, false, false);
    int changes = 0;
    sounds.onChange = [&]
    {
        ++changes;
    };
    const auto id = media.getLibrary().pads[0].id;

    // Opens the rename window through its menu result, types the text and confirms. The optional
    // callback runs while the window is still open, which is where another edit can slip in. A
    // failed ASSERT in here leaves only the lambda, not the test that called it.
    const auto renameTo = [&] (const juce::String& text, std::function<void()> meanwhile = {})
    {
        sounds.handlePadMenuResult (0, 3);
        auto* window = dynamic_cast<juce::AlertWindow*> (juce::Component::getCurrentlyModalComponent());
        ASSERT_NE (window, nullptr);
        EXPECT_EQ (window->getName(), "Rename sound");
        EXPECT_EQ (window->getTextEditorContents ("name"), media.getLibrary().pads[0].name);
        window->getTextEditor ("name")->setText (text);
        if (meanwhile)
            meanwhile();
        window->exitModalState (1);
        // exitModalState delivers its result through the message loop, so the rename is not
        // applied until the loop has run.
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
    };

    renameTo ("Crowd " + juce::String::repeatedString ("x", 200));
    const auto renamed = media.getLibrary().pads[0];
    // "Crowd " takes 6 of the 128 characters, which leaves 122 of the 200 x's.
    EXPECT_EQ (renamed.name, "Crowd " + juce::String::repeatedString ("x", 122)); // the first 128 characters
    EXPECT_EQ (renamed.id, id);
    EXPECT_EQ (changes, 1);
    EXPECT_EQ (sounds.padButtons[0].getButtonText(), renamed.name);

    renameTo (renamed.name); // unchanged: no edit reported
    EXPECT_EQ (changes, 1);

    renameTo ("Late", [&]
              {
                  // The same library is applied again, so the pad's name, path and id are what
                  // they were. The window must still count as stale, which a comparison of the
                  // pad's contents could not detect.
                  ASSERT_TRUE (media.applyLibrary (media.getLibrary()).wasOk());
              });
    EXPECT_EQ (sounds.getMessage(), "Sound assignment changed. Open Rename again.");
    EXPECT_EQ (media.getLibrary().pads[0].name, renamed.name);
}
} // namespace

namespace
{
TEST_F (MediaPanelTest, eachFileRequestAsksForItsOwnSlotWithItsTitle)
{
    MediaPanel music (media, true, false), sounds (media, false, false);
    struct Request
    {
        juce::String title;
        bool several = false;
    };
    std::vector<Request> asked;
    juce::Array<juce::File> answer;
    // The hook stands in for the system's file chooser. It records what was asked and answers at
    // once from the shared list, so answer must be filled before a request is made.
    for (auto* panel : { &music, &sounds })
        panel->fileChoiceHook = [&] (const juce::String& title, bool several, std::function<void (const juce::Array<juce::File>&)> done)
        {
            asked.push_back ({ title, several });
            done (answer);
        };

    // One way of asking for a file and the slot that must receive it. The cases share an engine
    // and depend on their order: the second fills pad 0, the third takes pad 2 although pad 1 is
    // free, and the fourth replaces the sound in pad 0.
    struct Case
    {
        const char* name;
        std::function<void()> request;
        const char* title;
        bool several;
        int padAssigned; // the pad that now holds the chosen file, -1 for the playlist
    };
    const Case cases[] = {
        { "the music Add", [&]
          {
              music.chooseMediaFile (-1);
          },
          "Add music files", true, -1 },
        { "the sounds Add takes the first free pad", [&]
          {
              sounds.chooseMediaFile (-1);
          },
          "Assign a short sound (up to 10 seconds)", false, 0 },
        { "a click on a free pad takes that pad", [&]
          {
              sounds.clickPad (2);
          },
          "Assign a short sound (up to 10 seconds)", false, 2 },
        { "the menu's Replace takes that pad", [&]
          {
              sounds.handlePadMenuResult (0, 4);
          },
          "Assign a short sound (up to 10 seconds)", false, 0 },
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        asked.clear();
        // The counter gives each case a new path, so a file left by an earlier case cannot satisfy
        // the check.
        answer = { write ("file " + juce::String (++n) + ".wav", 4800) };
        c.request();
        ASSERT_EQ (asked.size(), 1u);
        EXPECT_EQ (asked[0].title, c.title);
        EXPECT_EQ (asked[0].several, c.several);
        const auto library = media.getLibrary();
        const auto path = answer[0].getFullPathName();
        if (c.padAssigned < 0)
            EXPECT_EQ (library.playlist.back().path, path);
        else
            EXPECT_EQ (library.pads[(size_t)c.padAssigned].path, path);
    }

    // Cancelling changes nothing; with every pad assigned the sounds Add offers a replacement
    // menu in place of a chooser.
    const auto before = media.getCommitRevision();
    answer.clear();
    music.chooseMediaFile (-1);
    // An empty answer means the chooser was cancelled. An unchanged revision shows that no edit
    // was committed at all, not even one with equal contents.
    EXPECT_EQ (media.getCommitRevision(), before);
    // Pad 1 is the one the cases above left free; filling it makes the next request find no free
    // pad.
    sounds.useChosenFiles ({ write ("last.wav", 480) }, 1);
    asked.clear();
    sounds.chooseMediaFile (-1);
    EXPECT_TRUE (asked.empty());
    // Closes the replacement menu so that it does not outlast the test.
    juce::PopupMenu::dismissAllActiveMenus();
}

TEST_F (MediaPanelTest, inVietnameseTheStatusLineAndCaptionsAreTranslatedAndNamesAreKept)
{
    loadedLibrary();
    MediaPanel music (media, true, false), sounds (media, false, false);
    // The language is switched after the panels were built in English, so refreshTexts has to
    // replace captions already on show.
    vietnameseUi() = true;
    music.refreshTexts();
    sounds.refreshTexts();
    EXPECT_EQ (sounds.statusLabel.getText(), tr ("Missing sound:") + " Air Horn. ");
    EXPECT_EQ (sounds.padButtons[2].getButtonText(), tr ("+ Sound 3"));
    // Guards the line above it: if tr returned its input unchanged, that comparison would pass
    // without any translation.
    EXPECT_NE (sounds.padButtons[2].getButtonText(), "+ Sound 3");
    EXPECT_EQ (music.trackBox.getItemText (1), tr ("Missing") + ": Deleted Song");
    EXPECT_EQ (music.trackBox.getTextWhenNothingSelected(), tr ("Add a music file"));
    EXPECT_EQ (sounds.padButtons[1].getTooltip(), "Missing sound: Air Horn.  Right-click or Shift+F10 for sound options.")
        << "tooltips stay English";

    // A pad played by linear interpolation, a refused edit and the options menu's format line.
    const auto longPad = files.file ("Long Crowd.wav");
    // 441000 frames at 44100 Hz are exactly 10 seconds, the longest sound the chooser's title
    // allows, at a rate that differs from the engine's.
    ASSERT_TRUE (test::writeAudioFile (longPad, 44100.0, 2, 441000, test::constant (0.1f)));
    sounds.useChosenFiles ({ longPad }, 2);
    // Asserted first because the next check would mean nothing if the engine had not reported the
    // fallback. The engine's status carries the note, while the panel's status line leaves it out.
    ASSERT_TRUE (media.getSoundStatus().contains ("Sound ready (linear fallback: sample memory limit). "));
    EXPECT_FALSE (sounds.statusLabel.getText().contains ("fallback")) << sounds.statusLabel.getText();
    sounds.useChosenFiles ({ juce::File ("/x/../" + juce::String::repeatedString ("a", 2100)) }, 0);
    EXPECT_EQ (sounds.statusLabel.getText(), tr ("Invalid media reference"));
    EXPECT_NE (sounds.statusLabel.getText(), "Invalid media reference");
    // The iterator keeps a reference: the menu must outlive it.
    const auto options = music.makeOptionsMenu();
    for (juce::PopupMenu::MenuItemIterator item (options); item.next();)
        if (item.getItem().itemID == 6)
        {
            EXPECT_TRUE (item.getItem().text.startsWith (tr ("Supported formats:") + " ")) << item.getItem().text;
        }
}
} // namespace
