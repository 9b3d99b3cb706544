#include "dsp/GainWord.h"
#include "engine/AudioEngine.h"
#include "platform/NativeWindowHints.h"
#include "selfcheck/OfflineDevice.h"
#include "tests/support/Placeholders.h"
#include "ui/look/ConfirmDialog.h"
#include "ui/look/LiveMode.h"
#include "ui/look/Translation.h"
#include "ui/look/UiText.h"
#include "ui/look/WindowTitles.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/main/AppChooser.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/LegacyReviewDialog.h"
#include "ui/main/ReturnsSection.h"
#include "ui/main/ShortcutPanel.h"
#include "ui/main/tests/MainWindowTestSupport.h"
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
#include <cstring>
#include <set>

/*  In Vietnamese, no text of ours stays English: every screen is walked (labels, buttons,
    choosers, tooltips, read-only texts) and painted with the translation's misses recorded;
    a text that holds a word of our English texts fails, with the product name, units,
    plug-in and device names allowed. */

namespace rvl
{
namespace
{
juce::File sourceRoot()
{
    const juce::String source (__FILE__);
    const auto file = juce::File::isAbsolutePath (source) ? juce::File (source) : juce::File::getCurrentWorkingDirectory().getChildFile (source);
    return file.getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory();
}

bool isAsciiLetter (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isWordChar (char c) { return isAsciiLetter (c) || (c >= '0' && c <= '9') || c == '_'; }

/** The runs of three or more ASCII letters, lower-cased, of a text with its "{name}"
    placeholders taken out; a letter beyond ASCII ends a run. */
std::set<std::string> wordsOf (const juce::String& text)
{
    auto s = text.toStdString();
    for (const auto& [start, length] : test::namedPlaceholders (s))
        std::fill_n (s.begin() + (std::ptrdiff_t)start, length, ' '); // ends a run as the placeholder would
    std::set<std::string> words;
    for (size_t i = 0; i < s.size();)
    {
        auto end = i;
        while (end < s.size() && isAsciiLetter (s[end]))
            ++end;
        if (end - i >= 3)
            words.insert (juce::String (s.substr (i, end - i)).toLowerCase().toStdString());
        i = std::max (end, i + 1);
    }
    return words;
}

/** The bodies of a source's double-quoted literals: a quote, then characters other than a
    quote, a backslash or a line end, or a backslash and the character after it, then a quote.
    A quote that no such body closes on its line starts none. */
std::vector<std::string> quotedLiterals (const std::string& text)
{
    std::vector<std::string> bodies;
    for (auto open = text.find ('"'); open != std::string::npos;)
    {
        auto p = open + 1;
        while (p < text.size() && text[p] != '"' && text[p] != '\n')
        {
            if (text[p] == '\\')
            {
                if (p + 1 == text.size() || text[p + 1] == '\n' || text[p + 1] == '\r')
                    break;
                ++p;
            }
            ++p;
        }
        if (p < text.size() && text[p] == '"')
        {
            bodies.push_back (text.substr (open + 1, p - open - 1));
            open = text.find ('"', p + 1);
        }
        else
        {
            open = text.find ('"', open + 1);
        }
    }
    return bodies;
}

struct WordLists
{
    std::set<std::string> ours; // every word of our English interface texts
    std::set<std::string> english; // those Vietnamese does not use as they stand
};

/** The words of our English interface texts: the string literals of the interface's
    sources and the table's keys. */
const WordLists& wordLists()
{
    static const WordLists lists = []
    {
        WordLists l;
        std::set<std::string> vietnamese;
        for (const auto& pair : uiTranslationTable())
        {
            for (const auto& w : wordsOf (pair.english))
                l.ours.insert (w);
            for (const auto& w : wordsOf (pair.vietnamese))
                vietnamese.insert (w);
        }
        for (const auto& file : sourceRoot().getChildFile ("ui").findChildFiles (juce::File::findFiles, true, "*.cpp"))
        {
            if (file.getFullPathName().contains ("/tests/") || file.getFullPathName().contains ("/bench/"))
                continue;
            for (const auto& body : quotedLiterals (file.loadFileAsString().toStdString()))
            {
                // A literal with letters beyond ASCII is a Vietnamese text of the source.
                const bool ascii = std::all_of (body.begin(), body.end(), [] (char c)
                                                {
                                                    return (unsigned char)c < 0x80;
                                                });
                for (const auto& w : wordsOf (juce::String::fromUTF8 (body.c_str())))
                    (ascii ? l.ours : vietnamese).insert (w);
            }
        }
        // Names and units that stay as they are in Vietnamese.
        for (const char* kept : { "ravelinthorpe", "velquist", "pipewire", "pulseaudio", "alsa", "jack", "vst", "obs", "dbfs", "lufs", "inf",
                                  "call", "ctrl", "shift", "ballad", "karaoke", "meter", "podcast" })
        {
            l.ours.erase (kept);
            vietnamese.insert (kept);
        }
        for (const auto& w : l.ours)
            if (vietnamese.count (w) == 0)
                l.english.insert (w);
        return l;
    }();
    return lists;
}

juce::String wordsFrom (const juce::String& text, const std::set<std::string>& list)
{
    juce::StringArray found;
    for (const auto& w : wordsOf (text))
        if (list.count (w) != 0)
            found.add (w);
    return found.joinIntoString (", ");
}

juce::String englishIn (const juce::String& text) { return wordsFrom (text, wordLists().english); }

/** The Windows words a Linux user should not meet in what the window shows. */
juce::String windowsWordsIn (const juce::String& text)
{
    struct Word
    {
        const char* text;
        bool whole; // not part of a longer word
    };
    static const Word words[] = { { "WASAPI", false }, { "ASIO", false }, { "HRESULT", false }, { "Drivers", true }, { "drivers", true }, { "Driver", true }, { "driver", true }, { "Windows", true } };
    const auto s = text.toStdString();
    const auto matchAt = [&s] (size_t i) -> size_t
    {
        if (s.compare (i, 3, "VB-") == 0)
        {
            auto end = i + 3;
            while (end < s.size() && isAsciiLetter (s[end]))
                ++end;
            return end > i + 3 ? end - i : 0;
        }
        for (const auto& w : words)
        {
            const auto length = std::strlen (w.text);
            if (s.compare (i, length, w.text) == 0
                && (! w.whole || ((i == 0 || ! isWordChar (s[i - 1])) && (i + length == s.size() || ! isWordChar (s[i + length])))))
                return length;
        }
        return 0;
    };
    juce::StringArray found;
    for (size_t i = 0; i < s.size();)
    {
        if (const auto length = matchAt (i); length > 0)
        {
            found.addIfNotAlreadyThere (s.substr (i, length));
            i += length;
        }
        else
        {
            ++i;
        }
    }
    return found.joinIntoString (", ");
}

/** Collects, for one screen, the English a Vietnamese reader meets: a text of ours the
    translation missed (names of devices, plug-ins and applications allowed), and English
    words left in what is shown. */
struct EnglishFinder
{
    std::set<juce::String> names;
    std::vector<juce::String> problems;

    void check (const juce::String& where, const juce::String& shown)
    {
        if (names.count (shown) != 0 || shown.startsWithChar ('/'))
            return; // a device's or a plug-in's name, a file's path
        auto ours = shown; // a painted line may hold a name among our words
        for (const auto& name : names)
            ours = ours.replace (name, " ");
        if (const auto words = englishIn (ours); words.isNotEmpty())
            problems.push_back (where + ": \"" + shown + "\" [" + words + "]");
        if (const auto words = windowsWordsIn (shown); words.isNotEmpty())
            problems.push_back (where + " names Windows: \"" + shown + "\" [" + words + "]");
    }

    void screen (const juce::String& name, juce::Component& root)
    {
        untranslatedTexts().clear();
        untranslatedRecording = true;
        std::vector<juce::String> painted;
        paintedTextCapture = &painted;
        (void)test::render (root);
        paintedTextCapture = nullptr;
        for (const auto& text : painted)
            check (name + " painted", text);
        for (const auto& shown : test::shownTexts (root))
        {
            const auto* label = dynamic_cast<juce::Label*> (shown.owner);
            const bool raw = ! shown.where.startsWith ("tooltip")
                             && (dynamic_cast<juce::TextEditor*> (shown.owner) != nullptr || (label != nullptr && label->isEditable()));
            check (name + " " + shown.where, raw ? shown.text : tr (shown.text));
        }
        untranslatedRecording = false;
        for (const auto& missed : untranslatedTexts())
            if (names.count (missed) == 0 && ! missed.startsWithChar ('/'))
                if (const auto words = englishIn (missed); words.isNotEmpty())
                    problems.push_back (name + " untranslated: \"" + missed + "\" [" + words + "]");
    }

    juce::String report() const
    {
        juce::StringArray lines;
        for (const auto& p : problems)
            lines.addIfNotAlreadyThere (p);
        return juce::String (lines.size()) + " English texts:\n" + lines.joinIntoString ("\n");
    }
};

/** The texts the engine gives of the captured music, read from its source, so that a text
    added there is checked as well. */
std::vector<juce::String> musicStatusTexts()
{
    const auto source = sourceRoot().getChildFile ("engine/EngineStatusSnapshot.cpp").loadFileAsString();
    const int start = source.indexOf ("juce::String AudioEngine::getMusicStatusText() const");
    const int end = start < 0 ? -1 : source.indexOf (start, "\n}\n");
    std::vector<juce::String> texts;
    if (end < 0)
        return texts;
    for (const auto& body : quotedLiterals (source.substring (start, end).toStdString()))
        texts.push_back (juce::String::fromUTF8 (body.c_str()));
    return texts;
}

struct GuiFirst
{
    GuiFirst() { test::ensureJuceGui(); }
};

struct VietnameseScreensTest : ::testing::Test, GuiFirst, test::MainWindowFixture
{
    test::ScopedUiLanguage language { true };
    ~VietnameseScreensTest() override
    {
        untranslatedRecording = false;
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        test::pumpFor (20);
    }
};
} // namespace

TEST (VietnameseWords, theListHoldsOurEnglishWordsAndNotTheOnesVietnameseKeeps)
{
    for (const char* english : { "headphones", "settings", "untitled", "samples", "selected" })
        EXPECT_EQ (wordLists().english.count (english), 1u) << english;
    for (const char* kept : { "stream", "plugin", "preset", "ravelinthorpe", "pipewire" })
        EXPECT_EQ (wordLists().english.count (kept), 0u) << kept;
    EXPECT_EQ (wordLists().ours.count ("compressor"), 1u);
    EXPECT_EQ (wordLists().ours.count ("ravelinthorpe"), 0u);
    EXPECT_EQ (englishIn ("Tai nghe: 48000 Hz"), "");
    EXPECT_EQ (englishIn ("Untitled - Headphones"), "headphones, untitled");
    EXPECT_EQ (englishIn ("{selected} Headphones{untitled}"), "headphones") << "a placeholder is no word and ends one";
    EXPECT_EQ (windowsWordsIn (juce::String::fromUTF8 ("Không cài driver; có thể dùng VB-CABLE. Windows Audio, ASIO")), "driver, VB-CABLE, Windows, ASIO");
    EXPECT_EQ (windowsWordsIn ("Sound server (PipeWire / PulseAudio), JACK server, null sink \"CABLE Input\""), "");
    EXPECT_EQ (windowsWordsIn ("Drivers, Driverless, redriver, Windows10, VB-, ASIO4ALL"), "Drivers, ASIO") << "whole words only, but for the acronyms";
}

TEST (VietnameseWords, everyTextTheEngineGivesOfTheCapturedMusicHasItsOwnEntry)
{
    // The status line and the Audio page show them whole, so each needs an entry of its own.
    const auto texts = musicStatusTexts();
    ASSERT_NE (std::find (texts.begin(), texts.end(), "Captured music monitoring on. Stream unchanged."), texts.end())
        << "the engine's texts were not found in its source";
    for (const auto& english : texts)
    {
        juce::String vietnamese;
        EXPECT_TRUE (lookUpTranslation (english, vietnamese)) << english;
        EXPECT_EQ (englishIn (vietnamese), "") << english << " -> " << vietnamese;
    }
}

TEST_F (VietnameseScreensTest, theStatusLineOfOneHeadsetWithCapturedMusicHasNoEnglishSentence)
{
    auto& m = make();
    ASSERT_TRUE (settle());
    m.setSize (m.getPreferredWidth(), m.getPreferredHeight());
    MusicApplication player;
    player.processId = 4242;
    player.creationTime = 1;
    player.executablePath = "/usr/bin/player";
    player.displayName = "Player";
    ASSERT_TRUE (engine->setMusicApplication (player));
    ASSERT_TRUE (attachOfflineDevice (*engine, 48000.0, true));
    m.updateTexts();

    // Each text the engine gives of the music, after the headphone mix; then the same line
    // with the mic muted by the user, which changes the leading word.
    struct Row
    {
        juce::String music;
        bool userMuted;
    };
    std::vector<Row> rows;
    for (const auto& text : musicStatusTexts())
        if (text != "No music application selected.") // never joined: the line has music only once one is selected
            rows.push_back ({ text, false });
    rows.push_back ({ "Captured music monitoring on. Stream unchanged.", true });

    EnglishFinder finder;
    finder.names = { "Fake mic", "Fake phones", "Player" };
    auto& mic = test::childOf<juce::TextButton> (m, "micButton");
    for (const auto& row : rows)
    {
        {
            std::lock_guard<std::mutex> lock (devices->mutex);
            devices->musicStatus = row.music.toStdString();
        }
        if (row.userMuted != ((engine->getStatus() & statusUserMuted) != 0))
            mic.triggerClick();
        const auto english = juce::String (row.userMuted ? "Mic muted by user" : "Mic active") + ". Headphones: Monitor mix. " + row.music;
        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          return m.getStatusText() == english;
                                      },
                                      5000))
            << m.getStatusText() << " / expected " << english;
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
    m.openSettingsWindow();
    m.openStreamEffects();
    test::pumpFor (50);
    auto* view = m.getSettingsView();
    ASSERT_NE (view, nullptr);
    ASSERT_NE (m.getStreamRackWindow(), nullptr);
    vietnameseUi() = true;
    m.updateTexts();
    refreshShownTitles();
    view->updateLanguage();
    test::pumpFor (100);
    const auto nativeTitle = [] (juce::Component& window)
    {
        return juce::String::fromUTF8 (platform::readNativeWindowTitle ((std::uintptr_t)window.getPeer()->getNativeHandle()).c_str());
    };
    EXPECT_EQ (nativeTitle (*m.getSettingsWindow()), juce::String::fromUTF8 ("Cài đặt"));
    EXPECT_EQ (nativeTitle (*m.getStreamRackWindow()), juce::String::fromUTF8 ("Hiệu ứng Stream"));

    EnglishFinder finder;
    finder.names = { "Fake mic", "Fake phones" };
    finder.screen ("main", m);

    for (int page = 0; page < SettingsView::pageCount; ++page)
    {
        view->showPage (page);
        view->getPage()->setAlpha (1.0f);
        test::pumpFor (30);
        // The Diagnostics page shows the routing report that is copied for support as it is.
        if (dynamic_cast<DiagnosticsPage*> (view->getPage()) == nullptr)
            finder.screen ("settings page " + juce::String (page), *view);
    }
    m.getSettingsWindow()->setVisible (false);

    if (auto* content = m.getStreamRackWindow()->getContentComponent())
        finder.screen ("stream effects", *content);

    m.getStreamRackWindow()->setVisible (false);

    // The voice effects and each page of the effects editor.
    m.showVoiceEffects (3);
    test::pumpFor (80);
    auto* voice = m.getVoiceEffectsView();
    ASSERT_NE (voice, nullptr);
    finder.screen ("voice effects", *voice);
    auto* editor = voice->getPanel().getEditorWindow();
    ASSERT_NE (editor, nullptr);
    for (const auto& page : editor->getEditor().getPages())
    {
        editor->getEditor().showPage (page.get());
        test::pumpFor (40);
        finder.screen ("effects editor " + page->getName(), editor->getEditor());
    }

    EXPECT_TRUE (finder.problems.empty()) << finder.report();
}

namespace
{
ConfirmDialog* openQuestion (MainComponent& m)
{
    for (auto* child : m.getChildren())
        if (auto* d = dynamic_cast<ConfirmDialog*> (child))
            return d;
    return nullptr;
}
} // namespace

TEST_F (VietnameseScreensTest, everyDialogPopupAndSmallWindowSpeaksVietnamese)
{
    vietnameseUi() = true;
    auto& m = make();
    ASSERT_TRUE (settle());
    m.setSize (m.getPreferredWidth(), m.getPreferredHeight());
    m.updateTexts();
    EnglishFinder finder;
    finder.names = { "Fake mic", "Fake phones", "Player" };
    const auto look = [&finder] (const juce::String& name, juce::Component& c)
    {
        test::saveScreenshot (c, "vi-" + name + ".png");
        finder.screen (name, c);
    };

    // The two status-line popups.
    m.toggleLatencyPanel();
    test::pumpFor (30);
    ASSERT_NE (m.getLatencyPanel(), nullptr);
    look ("latency", *m.getLatencyPanel());
    m.toggleLatencyPanel();
    m.toggleSessionPanel();
    test::pumpFor (30);
    ASSERT_NE (m.getSessionPanel(), nullptr);
    look ("session", *m.getSessionPanel());
    m.toggleSessionPanel();

    // The captured-apps chooser, with one running application offered.
    auto* apps = m.getCapturedApps();
    ASSERT_NE (apps, nullptr);
    MusicApplication player;
    player.processId = 4242;
    player.creationTime = 1;
    player.executablePath = "/usr/bin/player";
    player.displayName = "Player";
    auto& chooseApps = dynamic_cast<juce::Button&> (*m.findControl ("chooseApps"));
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return chooseApps.isEnabled();
                                  },
                                  5000));
    chooseApps.triggerClick();
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return apps->getSelector() != nullptr && apps->getSelector()->isVisible();
                                  },
                                  5000));
    apps->setRunningForTest ({ player }); // the click took a real snapshot, which has no player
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
        question->exitModalState (0);
        test::pumpUntil ([&]
                         {
                             return openQuestion (m) == nullptr;
                         },
                         2000);
    };
    ask ("question-quit-live", [&]
         {
             liveModeFlag() = true;
             EXPECT_FALSE (m.requestClose());
         });
    liveModeFlag() = false;
    ask ("question-unsaved-changes", [&]
         {
             storeGain (engine->getMicrophone().getLevelControl().getWord(), 0.9f);
             test::pumpFor (50);
             m.newLegacyProject();
         });
    ASSERT_TRUE (test::pumpUntil ([&m]
                                  {
                                      return ! m.getStatusCopy().busy;
                                  },
                                  5000));
    m.addSharedFxReturn();
    m.refreshReturnStrips();
    ASSERT_NE (m.getReturnsSection(), nullptr);
    ask ("question-remove-return", [&]
         {
             m.getReturnsSection()->askToRemove (0);
         });
    ask ("question-reset-mix", [&]
         {
             m.askToResetStreamMix();
         });
    // What the start says of an effect whose load killed the run before, in each kind of chain.
    for (const int chain : { (int)voiceChain, (int)streamChain, sharedReturn1 + 1, appInsert1 + 2 })
        ask ("question-plugin-crashed-" + juce::String (chain), [&]
             {
                 m.showCrashHeldNotice ("RvlCrash", chain);
             });

    // The update box.
    update::Result release;
    release.status = 3;
    release.version = "9.9.0";
    update::showUpdateDialog (m, *m.getUpdateService(), release, true);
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
        LegacyReviewDialog ready (conversion, {}, true, m);
        look ("legacy-review", ready);
    }
    {
        LegacyReviewDialog blocked (conversion, { juce::String::fromUTF8 ("Vocal VST3 \xe2\x80\x94 missing: RvlGain \xe2\x80\x94 /opt/vst3/RvlGain.vst3") }, false, m);
        look ("legacy-review-blocked", blocked);
    }

    // The Protection window, the shortcuts window and the plug-in browser.
    m.showVoiceEffects (7);
    test::pumpFor (50);
    ASSERT_NE (m.getProtectionWindow(), nullptr);
    ASSERT_NE (m.getProtectionWindow()->getContentComponent(), nullptr);
    look ("protection", *m.getProtectionWindow()->getContentComponent());
    m.closeVoiceEffects();
    m.showShortcutsWindow();
    test::pumpFor (30);
    ASSERT_NE (m.getControlWindow(), nullptr);
    ASSERT_NE (m.getControlWindow()->getContentComponent(), nullptr);
    look ("shortcuts", *m.getControlWindow()->getContentComponent());
    m.getControlWindow()->setVisible (false);
    m.openStreamEffects();
    test::pumpFor (30);
    ASSERT_NE (m.getStreamRackWindow(), nullptr);
    auto* rack = m.getStreamRackWindow()->getRack();
    ASSERT_NE (rack, nullptr);
    ASSERT_NE (rack->findActionButton ("Add Effect"), nullptr);
    rack->findActionButton ("Add Effect")->action();
    test::pumpFor (50);
    ASSERT_NE (rack->getBrowserWindow(), nullptr);
    ASSERT_NE (rack->getBrowserWindow()->getBrowser(), nullptr);
    look ("plugin-browser", *rack->getBrowserWindow()->getBrowser());
    rack->hidePluginBrowser();

    EXPECT_TRUE (finder.problems.empty()) << finder.report();
}
} // namespace rvl
