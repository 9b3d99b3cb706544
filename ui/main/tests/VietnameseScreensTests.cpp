// Vietnamese screens: the main window, its pages, windows, dialogs and popups, walked in Vietnamese.

#include "diagnostics/RackPreview.h"
#include "dsp/GainWord.h"
#include "dsp/VocalControls.h"
#include "engine/AudioEngine.h"
#include "platform/NativeWindowHints.h"
#include "selfcheck/OfflineDevice.h"
#include "ui/look/ConfirmDialog.h"
#include "ui/look/LiveMode.h"
#include "ui/look/Translation.h"
#include "ui/look/UiText.h"
#include "ui/look/WindowTitles.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/main/AppChooser.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/LegacyReviewDialog.h"
#include "ui/main/LiveControls.h"
#include "ui/main/MainControls.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/RemoteControl.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/main/ReturnsSection.h"
#include "ui/main/SettingsAndUpdate.h"
#include "ui/main/ShortcutPanel.h"
#include "ui/main/StatusBar.h"
#include "ui/main/VoicePage.h"
#include "ui/main/tests/MainWindowTestSupport.h"
#include "ui/main/tests/VietnameseTestSupport.h"
#include "ui/rack/PluginBrowser.h"
#include "ui/rack/VstRackPanel.h"
#include "ui/rack/VstRackWindow.h"
#include "ui/settings/DiagnosticsPage.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/UpdateDialog.h"
#include "ui/vocalfx/FxEditorWindow.h"
#include "ui/vocalfx/VocalFxPanel.h"
#include "ui/vocalfx/VocalFxWindow.h"
#include "ui/vocalfx/VoiceEffectsView.h"

#include <gtest/gtest.h>

#include <algorithm>

/*  In Vietnamese, no text of ours stays English: every screen is walked (labels, buttons,
    choosers, tooltips, read-only texts) and painted with the translation's misses recorded;
    a text that holds a word of our English texts fails, with the product name, units,
    plug-in and device names allowed. */

namespace rvl
{
using test::EnglishFinder;
using test::musicStatusTexts;

namespace
{
// Walks the program's screens with an EnglishFinder and fails with its report when a shown text
// holds a word that is not allowed. Most tests build a main window with make(), wait for settle(),
// open what they need and pump the message loop so that the windows can react, then hand each
// component to finder.screen(). Findings gather in finder.problems and are asserted at the end, so
// one run names them together. The language is a shared flag behind vietnameseUi(), held by a
// ScopedUiLanguage; one test turns it to English and looks for Windows terms alone.
struct GuiFirst
{
    GuiFirst() { test::ensureJuceGui(); }
};

// Bases are built from left to right, so GuiFirst brings JUCE's GUI up before MainWindowFixture's
// own members exist. The order of this list has to stay.
struct VietnameseScreensTest : ::testing::Test, GuiFirst, test::MainWindowFixture
{
    // Built after the bases and destroyed before them, but still in force while the destructor's
    // body runs, so the last pumping below happens in the test's language.
    test::ScopedUiLanguage language { true };
    ~VietnameseScreensTest() override
    {
        // EnglishFinder::screen() turns the recording off itself at its end. Clearing it again
        // covers a walk cut short by an exception, so that painting during teardown is not
        // recorded.
        untranslatedRecording = false;
        // A failed ASSERT returns from the test's body at once and can leave a dialog open. It has
        // to go before the fixture takes down the window it belongs to.
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        // JUCE finishes a cancelled modal component from the message loop, so the loop needs a
        // turn before the teardown goes on.
        test::pumpFor (20);
    }
};
} // namespace

// Each row's music text is written to devices->musicStatus, then the window is polled until its
// English status line equals the expected sentence. Only then is the shown, translated line
// checked, so a check cannot read the row before by mistake.
TEST_F (VietnameseScreensTest, theStatusLineOfOneHeadsetWithCapturedMusicHasNoEnglishSentence)
{
    auto& m = make();
    ASSERT_TRUE (settle());
    m.setSize (m.getPreferredWidth(), m.getPreferredHeight());
    MusicApplication player;
    player.processId = 4242;
    player.creationTime = 1;
    player.executablePath = "/usr/bin/player";
    // The finder gets the same name in its allowed names below, since it can stand in the middle
    // of a sentence of ours.
    player.displayName = "Player";
    ASSERT_TRUE (engine->setMusicApplication (player));
    ASSERT_TRUE (attachOfflineDevice (*engine, 48000.0, true));
    m.updateTexts();

    // Each text the engine gives of the music, after the headphone mix; then the same line
    // with the mic muted by the user, which changes the leading word.
    struct Row
    {
        // The English text as the engine's source spells it. It serves both as the status handed
        // to the devices and as the end of the expected line.
        juce::String music;
        // The mute state the row wants, not a click to make: the loop presses the mic button only
        // where the engine's state differs.
        bool userMuted;
    };
    std::vector<Row> rows;
    // The texts are read out of the engine's source, so one added there is walked here without a
    // change to this test.
    for (const auto& text : musicStatusTexts())
        if (text != "No music application selected.") // never joined: the line has music only once one is selected
            rows.push_back ({ text, false });
    // All rows before this one want the mic unmuted, so with the muted row last the button has to
    // change state once only.
    rows.push_back ({ "Captured music monitoring on. Stream unchanged.", true });

    EnglishFinder finder;
    finder.names = { "Fake mic", "Fake phones", "Player" };
    auto& mic = test::childOf<juce::TextButton> (m, "micButton");
    for (const auto& row : rows)
    {
        {
            // The lock covers the write alone. Held through the polling below, it would stall
            // whatever else needs the same mutex to read the status.
            std::lock_guard<std::mutex> lock (devices->mutex);
            devices->musicStatus = row.music.toStdString();
        }
        // The button toggles, so the wanted state is compared with the engine's status bit first.
        // An unconditional click would flip the mic on every row.
        if (row.userMuted != ((engine->getStatus() & statusUserMuted) != 0))
            mic.triggerClick();
        // For the last row this gives "Mic muted by user. Headphones: Monitor mix. Captured music
        // monitoring on. Stream unchanged."
        const auto english = juce::String (row.userMuted ? "Mic muted by user" : "Mic active") + ". Headphones: Monitor mix. " + row.music;
        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          return m.getStatusText() == english;
                                      },
                                      5000))
            << m.getStatusText() << " / expected " << english;
        // The line is checked once as a whole string and then again as part of the painted window,
        // where it may be wrapped.
        finder.check ("status line \"" + english + "\"", m.getShownStatusText());
        finder.screen ("main, " + row.music, m);
    }
    // The longest of these lines, for a look at how it wraps in both palettes.
    const auto longest = *std::max_element (rows.begin(), rows.end(), [] (const Row& a, const Row& b)
                                            {
                                                return tr (a.music).length() < tr (b.music).length();
                                            });
    {
        std::lock_guard<std::mutex> lock (devices->mutex);
        devices->musicStatus = longest.music.toStdString();
    }
    // Only the end of the line is awaited: the mic is still muted from the last row, so the line
    // does not begin as it did for the rows before.
    EXPECT_TRUE (test::pumpUntil ([&]
                                  {
                                      return m.getStatusText().endsWith (longest.music);
                                  },
                                  5000));
    for (const bool dark : { true, false })
    {
        m.setDarkTheme (dark);
        test::pumpFor (100);
        test::saveScreenshot (m, juce::String ("vi-one-headset-captured-music-") + (dark ? "dark" : "light") + ".png");
    }
    EXPECT_TRUE (finder.problems.empty()) << finder.report();
}

TEST_F (VietnameseScreensTest, everyScreenSpeaksVietnamese)
{
    // Windows opened in English follow the switch to Vietnamese.
    vietnameseUi() = false;
    auto& m = make();
    ASSERT_TRUE (settle());
    m.setSize (m.getPreferredWidth(), m.getPreferredHeight());
    // Both windows are opened while the flag still says English. Opened after the switch, they
    // would be built in Vietnamese and prove nothing about following it.
    m.getSettingsAndUpdate().openSettingsWindow();
    m.getVoicePage().openStreamEffects();
    test::pumpFor (50);
    auto* view = m.getSettingsAndUpdate().getSettingsView();
    ASSERT_NE (view, nullptr);
    ASSERT_NE (m.getVoicePage().getStreamRackWindow(), nullptr);
    // A device, so that the Diagnostics page reports one.
    ASSERT_TRUE (attachOfflineDevice (*engine, 48000.0, true));
    // The flag comes first, because the three calls after it bring the main window, the shown
    // titles and the settings view over to the language it names.
    vietnameseUi() = true;
    m.updateTexts();
    refreshShownTitles();
    view->updateLanguage();
    test::pumpFor (100);
    // Reads the title back from the window system instead of asking the JUCE component, so a title
    // changed only inside JUCE would be caught. The window must be on the desktop, since its peer
    // supplies the native handle.
    const auto nativeTitle = [] (juce::Component& window)
    {
        return juce::String::fromUTF8 (platform::readNativeWindowTitle ((std::uintptr_t)window.getPeer()->getNativeHandle()).c_str());
    };
    EXPECT_EQ (nativeTitle (*m.getSettingsAndUpdate().getSettingsWindow()), juce::String::fromUTF8 ("Cài đặt"));
    EXPECT_EQ (nativeTitle (*m.getVoicePage().getStreamRackWindow()), juce::String::fromUTF8 ("Hiệu ứng Stream"));

    EnglishFinder finder;
    finder.names = { "Fake mic", "Fake phones" };
    finder.screen ("main", m);
    // The preset's status once the voice is edited ("Built-in / Edited" in English).
    auto& presetStatus = test::childOf<juce::Label> (m, "presetStatus");
    // Kept from before the edit, so the wait below needs only a change of text and does not depend
    // on the Vietnamese wording.
    const auto saved = presetStatus.getText();
    // The knob is stored in the engine's controls and not turned on screen, so the window has to
    // notice the edit by itself while the loop is pumped.
    engine->getVocalProcessor().controls.storeVocalSettingsKnob (2, 77);
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return presetStatus.getText() != saved;
                                  },
                                  3000))
        << saved;
    finder.screen ("main, edited", m);

    for (int page = 0; page < SettingsView::pageCount; ++page)
    {
        view->showPage (page);
        // The page fades in, and the pump of 30 ms is shorter than the 400 ms the pictures below
        // allow for it. JUCE does not paint a fully transparent component, so the alpha is forced
        // up to have the page's texts painted.
        view->getPage()->setAlpha (1.0f);
        test::pumpFor (30);
        finder.screen ("settings page " + juce::String (page), *view);
    }
    // Pictures of the main window and of every page, in both palettes, to look at.
    for (const bool dark : { true, false })
    {
        const juce::String palette (dark ? "dark" : "light");
        m.setDarkTheme (dark);
        test::pumpFor (60);
        test::saveScreenshot (m, "vi-main-" + palette + ".png");
        for (int page = 0; page < SettingsView::pageCount; ++page)
        {
            view->showPage (page);
            test::pumpFor (400); // past the page's fade
            view->getPage()->setAlpha (1.0f);
            test::saveScreenshot (*view, "vi-settings-" + juce::String (page) + "-" + palette + ".png");
            // The report reads in the palette's text colour, also where the page was built
            // before it had its window's palette.
            if (auto* diagnostics = dynamic_cast<DiagnosticsPage*> (view->getPage()))
            {
                const auto image = diagnostics->text.createComponentSnapshot (diagnostics->text.getLocalBounds());
                // The colour is asked of the page itself in each pass, so the dark and the light
                // picture are each held to their own palette.
                const auto ink = paletteOf (*diagnostics).text;
                int inked = 0;
                // Counts the pixels within a tolerance of 40 of the text colour. Smoothed edges of
                // the letters may fall outside it, so the check below is a floor of 200 and not an
                // exact number; a report drawn in the other palette's colour would fall short of
                // it.
                for (int y = 0; y < image.getHeight(); ++y)
                    for (int x = 0; x < image.getWidth(); ++x)
                        inked += test::near (image.getPixelAt (x, y), ink, 40) ? 1 : 0;
                EXPECT_GT (inked, 200) << palette;
            }
        }
    }
    m.getSettingsAndUpdate().getSettingsWindow()->setVisible (false);

    if (auto* content = m.getVoicePage().getStreamRackWindow()->getContentComponent())
        finder.screen ("stream effects", *content);

    m.getVoicePage().getStreamRackWindow()->setVisible (false);

    // The voice effects and each page of the effects editor.
    m.getVoicePage().showVoiceEffects (3);
    test::pumpFor (80);
    auto* voice = m.getVoicePage().getVoiceEffectsView();
    ASSERT_NE (voice, nullptr);
    finder.screen ("voice effects", *voice);
    auto* editor = voice->getPanel().getEditorWindow();
    ASSERT_NE (editor, nullptr);
    for (const auto& page : editor->getEditor().getPages())
    {
        // The editor keeps its pages in smart pointers and showPage() gets a borrowed one, so the
        // pages must not be changed while this loop runs.
        editor->getEditor().showPage (page.get());
        test::pumpFor (40);
        finder.screen ("effects editor " + page->getName(), editor->getEditor());
    }

    EXPECT_TRUE (finder.problems.empty()) << finder.report();
}

// Covers the controls that only a project of the old kind brings up, in a window that has gone
// through a restore.
TEST_F (VietnameseScreensTest, theWindowOfALegacyProjectSpeaksVietnamese)
{
    // Its four simple sliders show (with their tips), and the restore leaves its own status.
    auto& m = make();
    ASSERT_TRUE (settle());
    m.setSize (m.getPreferredWidth(), m.getPreferredHeight());
    m.getProjectSession().newLegacyProject();
    // The restore finishes after the call returns, so both signs are awaited: the work is done and
    // its status has arrived. The text is compared in English because getStatusText() gives the
    // line before translation, also with Vietnamese on.
    ASSERT_TRUE (test::pumpUntil ([&m]
                                  {
                                      return ! m.getStatusCopy().busy && m.getStatusText().contains ("Project restored");
                                  },
                                  5000))
        << m.getStatusText();
    // Guards the walk below: were the sliders hidden, their texts and tips might not be looked at
    // and the test could pass without having seen them.
    ASSERT_TRUE (m.getControls().simpleSliders[0].isVisible());
    test::saveScreenshot (m, "vi-legacy-project.png");
    EnglishFinder finder;
    finder.names = { "Fake mic", "Fake phones" };
    finder.screen ("main, legacy project", m);
    EXPECT_TRUE (finder.problems.empty()) << finder.report();
}

TEST_F (VietnameseScreensTest, theSmallestLiveWindowWithAReturnAndCapturedMusicSpeaksVietnamese)
{
    // The Return's strip and every source's send cells, whose tips carry the Return's name.
    auto& m = make();
    ASSERT_TRUE (settle());
    // The smaller of the two sizes the design preview is drawn at too.
    m.setSize (1100, 740);
    ASSERT_TRUE (attachOfflineDevice (*engine, 48000.0, true));
    MusicApplication player;
    player.processId = 4242;
    player.creationTime = 1;
    player.executablePath = "/usr/bin/player";
    player.displayName = "Player";
    ASSERT_TRUE (engine->setMusicApplication (player));
    // Waits until the work started by choosing the application is done, so that the Return is not
    // added in the middle of it.
    ASSERT_TRUE (test::pumpUntil ([&m]
                                  {
                                      return ! m.getStatusCopy().busy;
                                  },
                                  5000));
    m.getReturnsAndRack().addSharedFxReturn();
    // The strips are refreshed by hand before live mode goes on, so the live layout already has
    // the new Return in it.
    m.getReturnsAndRack().refreshReturnStrips();
    m.getLiveControls().setLiveMode (true);
    m.updateTexts();
    test::pumpFor (300);
    test::saveScreenshot (m, "vi-live-smallest-with-a-return.png");
    EnglishFinder finder;
    finder.names = { "Fake mic", "Fake phones", "Player" };
    finder.screen ("live main with a Return", m);
    // Turned off before the result is checked, so the window is not taken down while live.
    m.getLiveControls().setLiveMode (false);
    EXPECT_TRUE (finder.problems.empty()) << finder.report();
}

TEST_F (VietnameseScreensTest, noScreenNamesAWindowsFacilityInEnglish)
{
    // The fixture has set Vietnamese by now. English has to be set before make(), so that the
    // window is built with English texts.
    vietnameseUi() = false;
    auto& m = make();
    ASSERT_TRUE (settle());
    m.setSize (m.getPreferredWidth(), m.getPreferredHeight());
    ASSERT_TRUE (attachOfflineDevice (*engine, 48000.0, true));
    m.getSettingsAndUpdate().openSettingsWindow();
    m.getVoicePage().openStreamEffects();
    test::pumpFor (100);
    auto* view = m.getSettingsAndUpdate().getSettingsView();
    ASSERT_NE (view, nullptr);

    EnglishFinder finder;
    // Makes check() skip its searches for English and foreign words, which would report nearly
    // every text here, and leaves the search for Windows terms.
    finder.englishInterface = true;
    finder.screen ("main", m);
    for (int page = 0; page < SettingsView::pageCount; ++page)
    {
        view->showPage (page);
        view->getPage()->setAlpha (1.0f);
        test::pumpFor (30);
        finder.screen ("settings page " + juce::String (page), *view);
    }
    m.getSettingsAndUpdate().getSettingsWindow()->setVisible (false);
    ASSERT_NE (m.getVoicePage().getStreamRackWindow(), nullptr);
    if (auto* content = m.getVoicePage().getStreamRackWindow()->getContentComponent())
        finder.screen ("stream effects", *content);
    m.getVoicePage().getStreamRackWindow()->setVisible (false);
    m.getVoicePage().showVoiceEffects (3);
    test::pumpFor (80);
    auto* voice = m.getVoicePage().getVoiceEffectsView();
    ASSERT_NE (voice, nullptr);
    finder.screen ("voice effects", *voice);
    if (auto* editor = voice->getPanel().getEditorWindow())
        for (const auto& page : editor->getEditor().getPages())
        {
            editor->getEditor().showPage (page.get());
            test::pumpFor (40);
            finder.screen ("effects editor " + page->getName(), editor->getEditor());
        }
    // The same call opens and closes the popup, so the calls come in pairs. A panel left open
    // would be closed by the next toggle instead of shown.
    m.getStatusBar().toggleLatencyPanel();
    test::pumpFor (30);
    ASSERT_NE (m.getStatusBar().getLatencyPanel(), nullptr);
    finder.screen ("latency", *m.getStatusBar().getLatencyPanel());
    m.getStatusBar().toggleLatencyPanel();
    m.getStatusBar().toggleSessionPanel();
    test::pumpFor (30);
    ASSERT_NE (m.getStatusBar().getSessionPanel(), nullptr);
    finder.screen ("session", *m.getStatusBar().getSessionPanel());
    m.getStatusBar().toggleSessionPanel();

    // Built on its own from empty arguments, without the fixture's engine, so the preview's
    // example texts are searched too.
    MainComponent preview (nullptr, true, {}, std::nullopt, {});
    RackPreview rack;
    finder.screen ("design preview", preview);
    finder.screen ("rack preview", rack);
    EXPECT_TRUE (finder.problems.empty()) << finder.report();
}

// Walks the preview at two sizes in two palettes, four times in all, and the rack preview once for
// each palette.
TEST (VietnameseScreens, theDesignPreviewsSpeakVietnameseAtEverySizeTheyAreDrawnAt)
{
    // This test has no fixture, so the start-up that GuiFirst gives the others is done by hand,
    // before the first component is built.
    test::ensureJuceGui();
    // Declared before the two previews and so destroyed after them: they are built, walked and
    // taken down in Vietnamese.
    test::ScopedUiLanguage language { true };
    MainComponent preview (nullptr, true, {}, std::nullopt, {});
    RackPreview rack;
    EnglishFinder finder;
    // The example device and file names stand for the user's own.
    finder.names = { "Studio microphone", "Studio headphones", "Evening backing.mp3" };
    for (const bool dark : { true, false })
    {
        preview.setDarkTheme (dark);
        for (const auto& [width, height] : { std::pair { 1280, 800 }, std::pair { 1100, 740 } })
        {
            preview.setSize (width, height);
            finder.screen ("design preview " + juce::String (width) + "x" + juce::String (height), preview);
        }
        // The rack preview has a look and feel of its own, which the main preview's setDarkTheme()
        // is not relied on to reach. The change is then announced so that the child components
        // take up the new colours.
        rack.getOwnLookAndFeel().applyPalette (dark);
        rack.sendLookAndFeelChange();
        finder.screen ("rack preview", rack);
    }
    EXPECT_TRUE (finder.problems.empty()) << finder.report();
}

namespace
{
// Gives the first ConfirmDialog among the window's direct children, or null when no question is
// open. The pointer is borrowed and must not be used once the dialog has closed.
ConfirmDialog* openQuestion (MainComponent& m)
{
    for (auto* child : m.getChildren())
        if (auto* d = dynamic_cast<ConfirmDialog*> (child))
            return d;
    return nullptr;
}
} // namespace

// Each popup, question or window is opened, walked and closed before the next one. The order
// matters, as later steps look for the topmost modal component or the first question they find.
TEST_F (VietnameseScreensTest, everyDialogPopupAndSmallWindowSpeaksVietnamese)
{
    vietnameseUi() = true;
    auto& m = make();
    ASSERT_TRUE (settle());
    m.setSize (m.getPreferredWidth(), m.getPreferredHeight());
    m.updateTexts();
    EnglishFinder finder;
    // The last three are made-up names of an application and of plug-ins, which the steps below
    // put into dialogs.
    finder.names = { "Fake mic", "Fake phones", "Player", "RvlCrash", "RvlGain" };
    // The picture is saved before the walk, so there is one to look at for a screen with findings
    // as well.
    const auto look = [&finder] (const juce::String& name, juce::Component& c)
    {
        test::saveScreenshot (c, "vi-" + name + ".png");
        finder.screen (name, c);
    };

    // The two status-line popups.
    m.getStatusBar().toggleLatencyPanel();
    test::pumpFor (30);
    ASSERT_NE (m.getStatusBar().getLatencyPanel(), nullptr);
    look ("latency", *m.getStatusBar().getLatencyPanel());
    m.getStatusBar().toggleLatencyPanel();
    m.getStatusBar().toggleSessionPanel();
    test::pumpFor (30);
    ASSERT_NE (m.getStatusBar().getSessionPanel(), nullptr);
    look ("session", *m.getStatusBar().getSessionPanel());
    m.getStatusBar().toggleSessionPanel();

    // The captured-apps chooser, with one running application offered.
    auto* apps = m.getCapturedApps();
    ASSERT_NE (apps, nullptr);
    MusicApplication player;
    player.processId = 4242;
    player.creationTime = 1;
    player.executablePath = "/usr/bin/player";
    player.displayName = "Player";
    // The cast is to a reference, so a control that is no button throws and ends the test here.
    auto& chooseApps = dynamic_cast<juce::Button&> (*m.findControl ("chooseApps"));
    // JUCE ignores a triggered click on a disabled button, so the button has to be enabled first.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return chooseApps.isEnabled();
                                  },
                                  5000));
    // The click is only posted and takes effect from the message loop, which is why the chooser is
    // awaited and not read at once.
    chooseApps.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return apps->getSelector() != nullptr && apps->getSelector()->isVisible();
                                  },
                                  5000));
    apps->setRunningForTest ({ player }); // the click took a real snapshot, which has no player
    // Puts the replaced list into the chooser's rows; the count of one then shows that nothing of
    // the real snapshot is left.
    apps->refreshAppMusicControls();
    ASSERT_EQ (apps->getSelector()->getNumRows(), 1);
    look ("captured-apps", *apps->getSelector());
    apps->clickChooseApps();

    // The in-window questions.
    const auto ask = [&] (const juce::String& name, const std::function<void()>& open)
    {
        open();
        test::pumpFor (30);
        auto* question = openQuestion (m);
        ASSERT_NE (question, nullptr) << name;
        look (name, *question);
        // Zero is also what JUCE reports for a modal component that was cancelled.
        question->exitModalState (0);
        // The dialog goes away from the message loop. Without this wait the next call could find
        // the old question and check it under the new name.
        test::pumpUntil ([&]
                         {
                             return openQuestion (m) == nullptr;
                         },
                         2000);
    };
    ask ("question-quit-live", [&]
         {
             // With live mode on, requestClose() asks first and answers false, so the window stays
             // for the rest of the test.
             liveModeFlag() = true;
             EXPECT_FALSE (m.getProjectSession().requestClose());
         });
    // Reset at once, so that the questions after this one are not asked in live mode.
    liveModeFlag() = false;
    ask ("question-unsaved-changes", [&]
         {
             // The changed level is the unsaved change: it makes starting another project ask
             // before it replaces this one.
             storeGain (engine->getMicrophone().getLevelControl().getWord(), 0.9f);
             test::pumpFor (50);
             m.getProjectSession().newLegacyProject();
         });
    ASSERT_TRUE (test::pumpUntil ([&m]
                                  {
                                      return ! m.getStatusCopy().busy;
                                  },
                                  5000));
    // The next question is about removing a Return, and index 0 needs one to be there.
    m.getReturnsAndRack().addSharedFxReturn();
    m.getReturnsAndRack().refreshReturnStrips();
    ASSERT_NE (m.getReturnsAndRack().getReturnsSection(), nullptr);
    ask ("question-remove-return", [&]
         {
             m.getReturnsAndRack().getReturnsSection()->askToRemove (0);
         });
    ask ("question-reset-mix", [&]
         {
             m.getStatusBar().askToResetStreamMix();
         });
    // What the start says of an effect whose load killed the run before, in each kind of chain.
    for (const int chain : { (int)voiceChain, (int)streamChain, sharedReturn1 + 1, appInsert1 + 2 })
        ask ("question-plugin-crashed-" + juce::String (chain), [&]
             {
                 m.getProjectSession().showCrashHeldNotice ("RvlCrash", chain);
             });

    // The update box.
    update::Result release;
    // The result is filled in by hand, so the box does not depend on what the update service would
    // answer.
    release.status = 3;
    release.version = "9.9.0";
    update::showUpdateDialog (m, *m.getSettingsAndUpdate().getUpdateService(), release, true);
    // Index 0 is the topmost modal component. It is the update box because each question before
    // was waited on until it had closed.
    auto* box = juce::ModalComponentManager::getInstance()->getModalComponent (0);
    ASSERT_NE (box, nullptr);
    look ("update", *box);
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    test::pumpFor (20);

    // The legacy project review, ready to convert and blocked.
    LegacyProjectConversion conversion;
    conversion.document.name = juce::String::fromUTF8 ("Đêm nhạc");
    conversion.sourceVersion = 1;
    conversion.source = juce::File ("/tmp/dem-nhac.rvlproj");
    {
        // Each dialog lives in a block of its own, so the first is gone before the second is
        // built. An empty list with true is the project ready to convert; a list with false is the
        // blocked one.
        LegacyReviewDialog ready (conversion, {}, true, m);
        look ("legacy-review", ready);
    }
    {
        // The escapes are the three UTF-8 bytes of a dash. A hex escape takes every hex digit that
        // follows, so the space after each dash is also what ends it.
        LegacyReviewDialog blocked (conversion, { juce::String::fromUTF8 ("Vocal VST3 \xe2\x80\x94 missing: RvlGain \xe2\x80\x94 /opt/vst3/RvlGain.vst3") }, false, m);
        look ("legacy-review-blocked", blocked);
    }

    // The Protection window, the shortcuts window and the plug-in browser.
    m.getVoicePage().showVoiceEffects (7);
    test::pumpFor (50);
    ASSERT_NE (m.getVoicePage().getProtectionWindow(), nullptr);
    ASSERT_NE (m.getVoicePage().getProtectionWindow()->getContentComponent(), nullptr);
    look ("protection", *m.getVoicePage().getProtectionWindow()->getContentComponent());
    m.getVoicePage().closeVoiceEffects();
    m.getRemoteControl().showShortcutsWindow();
    test::pumpFor (30);
    ASSERT_NE (m.getRemoteControl().getControlWindow(), nullptr);
    ASSERT_NE (m.getRemoteControl().getControlWindow()->getContentComponent(), nullptr);
    look ("shortcuts", *m.getRemoteControl().getControlWindow()->getContentComponent());
    m.getRemoteControl().getControlWindow()->setVisible (false);
    m.getVoicePage().openStreamEffects();
    test::pumpFor (30);
    ASSERT_NE (m.getVoicePage().getStreamRackWindow(), nullptr);
    auto* rack = m.getVoicePage().getStreamRackWindow()->getRack();
    ASSERT_NE (rack, nullptr);
    // The button is looked up by its English text although the interface is Vietnamese: that text
    // is the key, and the translation is only what is shown.
    ASSERT_NE (rack->findActionButton ("Add Effect"), nullptr);
    // The action is called directly, with no click to wait for; the pump after it gives the
    // browser window time to come up.
    rack->findActionButton ("Add Effect")->action();
    test::pumpFor (50);
    ASSERT_NE (rack->getBrowserWindow(), nullptr);
    ASSERT_NE (rack->getBrowserWindow()->getBrowser(), nullptr);
    look ("plugin-browser", *rack->getBrowserWindow()->getBrowser());
    rack->hidePluginBrowser();

    EXPECT_TRUE (finder.problems.empty()) << finder.report();
}
} // namespace rvl
