/*
 * Runs the main component over a stopped engine and a fake device host, and compares what the
 * media panels show with the live layout, the engine's media library and the project session. The
 * fixture's make() builds engine and window, after which the tests press buttons, move faders or
 * call the panels' timer callbacks directly instead of waiting for real input. The last test
 * builds a component without an engine to show the other case, where no panels exist.
 */
#include "media/tests/MediaTestSupport.h"
#include "ui/look/Translation.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainControls.h"
#include "ui/main/MediaPanel.h"
#include "ui/main/MediaPanels.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/main/ReturnsSection.h"
#include "ui/main/tests/MainWindowTestSupport.h"

#include <gtest/gtest.h>

/*  The music and sound effects panels inside the main window: where the window puts them and
    their strips, what its "Add" buttons, theme switch and language switch do to them, and
    where the BGM and Sound FX send rows of the Shared FX Returns go. */

namespace rvl
{
namespace
{
struct MainWindowMediaTest : ::testing::Test, test::MainWindowFixture
{
    // A missing ID is recorded as a test failure first; the shared empty component then lets the
    // caller's loop go on to the next ID instead of using a null pointer.
    juce::Component& control (const char* id) const
    {
        auto* c = main->findControl (id);
        EXPECT_NE (c, nullptr) << id;
        static juce::Component none;
        return c != nullptr ? *c : none;
    }

    juce::Button& button (const char* id) const { return dynamic_cast<juce::Button&> (control (id)); }

    /** Bounds in the main component's coordinates, through any canvas and viewport. */
    juce::Rectangle<int> onWindow (const juce::Component& c) const { return main->getLocalArea (&c, c.getLocalBounds()); }

    // The language flag outlives a test. Resetting it here also covers a test that stopped at a
    // failed ASSERT while the flag was still set.
    ~MainWindowMediaTest() override { vietnameseUi() = false; }
};
} // namespace

TEST_F (MainWindowMediaTest, theLiveWindowShowsBothPanelsInTheirCardsAndTheirStripsInTheMixerRow)
{
    auto& m = make();
    ASSERT_TRUE (settle());
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return ! m.getStatusCopy().busy;
                                  },
                                  5000));
    ASSERT_NE (m.getMediaPanels().getMusicPanel(), nullptr);
    ASSERT_NE (m.getMediaPanels().getSoundPanel(), nullptr);
    auto& music = *m.getMediaPanels().getMusicPanel();
    auto& sounds = *m.getMediaPanels().getSoundPanel();

    // These controls must still be found by ID, since control() fails the test otherwise, but the
    // live window keeps them hidden.
    for (const char* old : { "play", "stop", "loop", "stopAllSounds", "pad1", "pad2", "pad3" })
        EXPECT_FALSE (control (old).isVisible()) << old;
    for (const char* kept : { "open", "save", "musicAdd", "soundAdd" })
    {
        EXPECT_TRUE (button (kept).isEnabled()) << kept;
        EXPECT_EQ (button (kept).getTooltip(), "") << kept;
    }

    struct Case
    {
        int width, height, returns;
    };
    // The number of Returns must not fall from one row to the next, because the loop below only
    // adds: the third row adds one, the fourth two more.
    const Case cases[] = { { 1280, 800, 0 }, { 1100, 986, 0 }, { 1500, 1034, 1 }, { 1700, 1078, 3 } };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.width) + " x " + juce::String (c.height) + ", Returns " + juce::String (c.returns));
        for (int added = (int)m.getReturnsAndRack().getReturnsSection()->getOrder().size(); added < c.returns; ++added)
            m.getReturnsAndRack().addSharedFxReturn();
        ASSERT_EQ ((int)m.getReturnsAndRack().getReturnsSection()->getOrder().size(), c.returns) << m.getStatusText();
        m.setSize (c.width, c.height);
        const auto& l = m.getLiveLayout();
        // The layout's rectangles count from a body that starts 78 px below the top of the main
        // component. A panel's place is relative to the media viewport and a strip's to the mixer
        // area, so each expected rectangle needs both offsets.
        const auto body = juce::Point<int> (0, 78);
        const auto media = body + l.mediaViewport.getPosition();
        const auto mixer = body + l.mixerArea.getPosition();
        EXPECT_EQ (onWindow (music), l.musicPanel + media);
        EXPECT_EQ (onWindow (sounds), l.soundPanel + media);
        EXPECT_EQ (onWindow (music.mixStrip), l.musicStrip + mixer);
        EXPECT_EQ (onWindow (sounds.mixStrip), l.soundStrip + mixer);
        EXPECT_TRUE (music.isCompact() && sounds.isCompact());
        EXPECT_EQ (music.getStripFooter(), l.sendRowHeight);

        // The send rows ride in the strips, under the faders and above the mute buttons.
        for (int r = 1; r <= 2; ++r)
        {
            // Row 1 belongs to the music strip and row 2 to the sound strip. Each row is a child
            // of its strip even with no Return, when it is merely hidden; its bounds are checked
            // only once it shows.
            auto& row = m.getReturnsAndRack().getReturnsSection()->getRow (r);
            auto& strip = (r == 1 ? music : sounds).mixStrip;
            EXPECT_EQ (row.getParentComponent(), &strip) << r;
            EXPECT_EQ (row.isVisible(), c.returns > 0) << r;
            if (c.returns == 0)
                continue;
            // Both strips share one layout rectangle for the row, in strip coordinates; only the
            // width comes from the strip itself, less 16 px.
            EXPECT_EQ (row.getBounds(), l.mediaSendRow.withWidth (strip.getWidth() - 16)) << r;
            const auto& faders = (r == 1 ? music : sounds).faders;
            EXPECT_LE (faders[0].getBottom(), row.getY()) << r;
            EXPECT_LE (row.getBottom(), (r == 1 ? music : sounds).muteButtons[0].getY()) << r;
        }
    }
}

TEST_F (MainWindowMediaTest, theAddButtonsAskForFilesAndEveryPanelEditCountsAsAProjectEdit)
{
    test::MediaFolder files;
    auto& m = make();
    auto& music = *m.getMediaPanels().getMusicPanel();
    auto& sounds = *m.getMediaPanels().getSoundPanel();
    const auto track = files.file ("Intro.wav"), pad = files.file ("Bell.wav");
    ASSERT_TRUE (test::writeAudioFile (track, 48000.0, 2, 4800, test::constant (0.1f)));
    ASSERT_TRUE (test::writeAudioFile (pad, 48000.0, 2, 4800, test::constant (0.1f)));

    juce::StringArray titles;
    // Stands in for the file dialog: it notes the title and hands back the one file before
    // returning, so the library can be read straight after the click.
    const auto answer = [&] (MediaPanel& panel, const juce::File& file)
    {
        panel.fileChoiceHook = [&titles, file] (const juce::String& title, bool several, std::function<void (const juce::Array<juce::File>&)> done)
        {
            titles.add (title + (several ? " (several)" : ""));
            done ({ file });
        };
    };
    answer (music, track);
    answer (sounds, pad);

    // The count is compared with this starting value, not with zero. Two added files make it
    // before + 2; one mute and one fader move make it before + 4.
    const auto before = m.getProjectSession().getProjectEditCount();
    button ("musicAdd").onClick();
    button ("soundAdd").onClick();
    EXPECT_EQ (titles, juce::StringArray ({ "Add music files (several)", "Assign a short sound (up to 10 seconds)" }));
    const auto library = engine->getMediaEngine().getLibrary();
    ASSERT_EQ (library.playlist.size(), 1u);
    EXPECT_EQ (library.playlist[0].name, "Intro");
    EXPECT_EQ (library.pads[0].path, pad.getFullPathName());
    EXPECT_EQ (m.getProjectSession().getProjectEditCount(), before + 2);

    music.muteButtons[1].onClick();
    // The synchronous notification runs the fader's handler before the next line. A fader value of
    // 10 must reach the engine as gain 0.1, and the same level word also carries the mute state.
    sounds.faders[0].setValue (10.0, juce::sendNotificationSync);
    EXPECT_EQ (m.getProjectSession().getProjectEditCount(), before + 4);
    EXPECT_TRUE (isGainMuted (engine->getMediaEngine().getLevel (MediaEngine::musicToStream).getWord().load()));
    EXPECT_NEAR (gainOf (engine->getMediaEngine().getLevel (MediaEngine::padsToPhones).getWord().load()), 0.1f, 1.0e-6f);
    EXPECT_TRUE (m.getProjectSession().hasUnsavedChanges());
    m.getProjectSession().markStateSaved();
    EXPECT_FALSE (m.getProjectSession().hasUnsavedChanges()) << "what the window holds now counts as saved";
    sounds.faders[0].setValue (20.0, juce::sendNotificationSync);
    EXPECT_TRUE (m.getProjectSession().hasUnsavedChanges());
}

TEST_F (MainWindowMediaTest, theThemeAndLanguageSwitchesReachBothPanelsAndTheirStrips)
{
    test::MediaFolder files;
    auto& m = make();
    auto& music = *m.getMediaPanels().getMusicPanel();
    auto& sounds = *m.getMediaPanels().getSoundPanel();
    const auto pad = files.file ("Bell.wav");
    ASSERT_TRUE (test::writeAudioFile (pad, 48000.0, 2, 4800, test::constant (0.1f)));
    auto library = engine->getMediaEngine().getLibrary();
    // Gone.wav is never written, so its entry must show as missing, while the pad's file does
    // exist.
    library.playlist = { test::itemFor (files.file ("Gone.wav")) };
    library.pads[0] = test::itemFor (pad);
    ASSERT_TRUE (engine->getMediaEngine().applyLibrary (library).wasOk());
    // Called by hand so that the panels take up the new library now, without waiting for their
    // timers.
    music.timerCallback();
    sounds.timerCallback();

    // Going through both values makes at least one of them a real switch, whichever theme the
    // window starts in.
    for (const bool dark : { false, true })
    {
        m.setDarkTheme (dark);
        for (auto* panel : { &music, &sounds })
        {
            const auto expected = paletteFor (dark);
            EXPECT_EQ (dynamic_cast<VelquistLookAndFeel&> (panel->getLookAndFeel()).getPalette().window, expected.window);
            // The meters hold a palette of their own and the label a colour of its own, so a new
            // look and feel on the panel is not proof enough that these changed.
            EXPECT_EQ (panel->meterViews[1].getPalette().window, expected.window);
            EXPECT_EQ (panel->statusLabel.findColour (juce::Label::textColourId), expected.mutedText);
            EXPECT_EQ (&panel->mixStrip.getLookAndFeel(), &panel->getLookAndFeel());
        }
    }

    vietnameseUi() = true;
    m.updateTexts();
    // Pad 2 is empty, as the library filled only pads[0], so its button offers to add a sound. The
    // text goes through CharPointer_UTF8 because it holds a letter outside ASCII.
    EXPECT_EQ (sounds.padButtons[1].getButtonText(), juce::String (juce::CharPointer_UTF8 ("+ \xc3\x82m 2")));
    EXPECT_EQ (sounds.stopAllButton.getButtonText(), tr ("Stop All Sounds"));
    EXPECT_EQ (music.trackBox.getItemText (0), tr ("Missing") + ": Gone");
    EXPECT_EQ (music.playButton.getButtonText(), tr ("Play"));
    EXPECT_EQ (music.muteButtons[0].getButtonText(), tr ("Mute"));
    // Without this check the comparisons with tr() would also pass if nothing were translated and
    // both sides stayed English.
    EXPECT_NE (tr ("Missing"), "Missing");
    vietnameseUi() = false;
    m.updateTexts();
    EXPECT_EQ (sounds.padButtons[1].getButtonText(), "+ Sound 2");
    EXPECT_EQ (music.trackBox.getItemText (0), "Missing: Gone");
}

TEST_F (MainWindowMediaTest, theDesignPreviewKeepsItsExampleMediaButtonsAndHasNoPanels)
{
    // The component gets no engine and is built beside the fixture, whose main stays null here.
    // That is why the loop asks preview for its controls and does not use control() or button().
    MainComponent preview (nullptr, true, settingsFile(), std::nullopt, {});
    EXPECT_EQ (preview.getMediaPanels().getMusicPanel(), nullptr);
    EXPECT_EQ (preview.getMediaPanels().getSoundPanel(), nullptr);
    for (const char* id : { "play", "pad1", "stopAllSounds", "musicAdd" })
    {
        auto* b = dynamic_cast<juce::Button*> (preview.findControl (id));
        ASSERT_NE (b, nullptr) << id;
        EXPECT_TRUE (b->isVisible() && b->isEnabled()) << id;
        EXPECT_EQ (b->getTooltip(), "Not available in this build.") << id;
    }
}
} // namespace rvl
