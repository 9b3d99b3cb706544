/*
 * Puts the settings pages through their paces on a headless fixture and compares the texts, button
 * states, heights and callbacks that come out. A test builds a page from a context, changes the
 * engine, library or service behind it, and then refreshes the page or delivers a real click
 * through the message loop before it looks again. Wording is compared literally, so a language
 * guard pins English at the start of many tests and puts the earlier language back at the end. The
 * plug-in and About groups share fixtures whose SetUp adds a library or an update service to the
 * context before a page is built.
 */
#include "plugins/VstHost.h"
#include "plugins/VstLibrary.h"
#include "plugins/tests/FixturePlugins.h"
#include "ui/settings/AboutPage.h"
#include "ui/settings/AppearancePage.h"
#include "ui/settings/DiagnosticsPage.h"
#include "ui/settings/PerformancePage.h"
#include "ui/settings/PluginsPage.h"
#include "ui/settings/SessionPanel.h"
#include "ui/settings/UpdateService.h"
#include "ui/settings/tests/SettingsTestSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
using test::LanguageGuard;
using test::SettingsFixture;

// The tie cases tell the rounding rule apart: half-up would also turn 9.5 into 10, but it would
// turn 8.5 into 9 instead of 8. Both values are exact in binary, so they are true ties.
TEST (PerformancePage, latenciesRoundToWholeMillisecondsHalvesToEven)
{
    struct Case
    {
        double ms;
        // Held as raw bytes because the sign in front is not ASCII; the comparison decodes it with
        // fromUTF8.
        const char* text;
    };
    for (const auto& c : { Case { 9.5, "≈ 10 ms" }, Case { 10.4, "≈ 10 ms" }, Case { 8.5, "≈ 8 ms" }, Case { 0.49, "≈ 0 ms" } })
        EXPECT_EQ (approximateMilliseconds (c.ms), juce::String::fromUTF8 (c.text)) << c.ms;
}

TEST (PerformancePage, theTableReadsStoppedWithDashesAndCountsHeavyPluginsEitherWay)
{
    // Also covers the direct switch to Vietnamese further down, since the guard restores the
    // earlier language when the test ends.
    LanguageGuard english (false);
    AudioConfigurationStatus s;
    // Two plug-ins with 3 and 4 fallback blocks must appear as the number of entries, 2, and the
    // sum of their blocks, 7.
    std::vector<HeavyPluginStats> heavy (2);
    heavy[0].fallbackBlocks = 3;
    heavy[1].fallbackBlocks = 4;
    // The estimate claims to be running while the status has no open device. The table must still
    // read stopped, so the estimate alone cannot bring the figures up.
    TimingEstimate t { .running = true, .inputMs = 3.0, .outputMs = 4.0, .processingMs = 2.5, .headphoneMs = 1.0, .streamMs = 0.0 };

    auto rows = makePerformanceRows (s, t, heavy);
    ASSERT_EQ (rows.size(), 7u);
    EXPECT_EQ (rows[0].second, "Stopped");
    // Rows 1 to 5 are dashed while stopped. Row 6 is left out because the heavy plug-in count is
    // shown whether or not audio runs.
    for (size_t i = 1; i < 6; ++i)
        EXPECT_EQ (rows[i].second, "-") << rows[i].first;
    EXPECT_EQ (rows[6].second, "2, late blocks 7");

    s.runtime.deviceOpen = true;
    s.applied.backend = 1;
    s.runtime.sampleRate = 48000.0;
    s.runtime.actualBuffer = 128;
    s.runtime.callbackCount = 0;
    s.runtime.xrunsAvailable = false;
    // A count is present although the driver is marked as not reporting any. Row 5 must show a
    // dash, not 9.
    s.runtime.xrunCount = 9;
    rows = makePerformanceRows (s, t, {});
    EXPECT_EQ (rows[0].second, "ALSA (low latency), 48000 Hz, 128 samples");
    EXPECT_EQ (rows[1].second, juce::String::fromUTF8 ("≈ 8 ms"));
    EXPECT_EQ (rows[2].second, juce::String::fromUTF8 ("≈ 6 ms")) << "3 + 2.5 + 0 rounds to even";
    // 2.5 ms of processing on its own is a tie and goes down to the even 2.
    EXPECT_EQ (rows[3].second, juce::String::fromUTF8 ("≈ 2 ms"));
    EXPECT_EQ (rows[4].second, "-") << "no callback yet";
    EXPECT_EQ (rows[5].second, "-") << "the driver reports no dropouts";
    // With no heavy plug-ins the row is a bare 0 and drops the late blocks part.
    EXPECT_EQ (rows[6].second, "0");

    vietnameseUi() = true;
    // An empty status returns the table to its stopped form, so this checks the translated word
    // for it together with the translated heavy row.
    rows = makePerformanceRows ({}, t, heavy);
    EXPECT_EQ (rows[0].second, juce::String::fromUTF8 ("Đang dừng"));
    EXPECT_EQ (rows[6].second, juce::String::fromUTF8 ("2, khối trễ 7"));
}

TEST (PerformancePage, theToggleFlipsAutoLatencyAndMarksTheProjectChanged)
{
    SettingsFixture f;
    auto context = f.context();
    PerformancePage page (context);
    EXPECT_FALSE (f.engine->getStreamAlignment().isAuto());
    EXPECT_EQ (page.autoLatency.getButtonText(), "Off");
    // The click is delivered before the call returns, so the engine state and the new label can
    // both be read straight away.
    ASSERT_TRUE (test::clickAndDeliver (page.autoLatency));
    EXPECT_TRUE (f.engine->getStreamAlignment().isAuto());
    EXPECT_EQ (page.autoLatency.getButtonText(), "On");
    // One click marks the project exactly once; a handler that also fired on the label update
    // would give 2.
    EXPECT_EQ (f.projectChanges, 1);
}

TEST (SessionPanel, theRecordingLineShowsWholeFreeGigabytesUntilAudioIsLost)
{
    LanguageGuard english (false);
    RecorderStatus r;
    // A default status is not recording and gives an empty line, not a free space figure.
    EXPECT_EQ (sessionRecordingLine (r), "");
    r.state = RecorderStatus::recording;
    // One byte short of 2^30. The size is cut to whole gigabytes, so this reads 0 and is not
    // rounded up to 1.
    r.freeBytes = 1073741823;
    EXPECT_EQ (sessionRecordingLine (r), "0 GB free");
    r.freeBytes = 5LL << 30;
    EXPECT_EQ (sessionRecordingLine (r), "5 GB free");
    // A single lost frame is enough to replace the free space text, although 5 GB are still free
    // and recording goes on.
    r.droppedFrames = 1;
    EXPECT_EQ (sessionRecordingLine (r), "Some audio was lost");
    // 3725.9 s is 1 h, 2 min and 5.9 s; the fraction is dropped, not rounded to 6. A negative time
    // is held at zero.
    EXPECT_EQ (formatElapsedTime (3725.9), "01:02:05");
    EXPECT_EQ (formatElapsedTime (-4.0), "00:00:00");
}

TEST (SessionPanel, theCallLineForEachStateModeAndCapturedCallApplication)
{
    LanguageGuard english (false);
    const juce::String sending = "Sending. In Discord choose the matching Output as your microphone.";
    const juce::String hint = " For music, turn off Discord's noise suppression, echo cancellation and automatic gain.";
    struct Case
    {
        bool cable;
        int state;
        bool music;
        std::uint64_t underruns;
        const char* app;
        juce::String expected;
    };
    // The rows fix which condition wins. A missing cable beats the sending state, and the music
    // hint is added only while sending with music on. A captured Discord replaces the line only
    // when music is sent too; with voice alone the plain sending text stays.
    const Case cases[] = {
        { false, CallFeedStatus::sending, true, 0, "", "No virtual cable found. Ravelinthorpe does not install one; a null sink named \"CABLE Input\" (pactl's module-null-sink) is a common choice." },
        { true, CallFeedStatus::off, true, 0, "", "Off. Nothing is sent." },
        { true, CallFeedStatus::sending, true, 0, "", sending + hint },
        { true, CallFeedStatus::sending, false, 0, "", sending },
        { true, CallFeedStatus::sending, false, 2, "", sending + " Interruptions: 3" },
        { true, CallFeedStatus::retrying, false, 0, "", "The cable went away; retrying." },
        { true, CallFeedStatus::sending, true, 0, "Discord",
          "Discord is chosen as app music, so callers would hear themselves. Only your voice is sent until you remove it." },
        { true, CallFeedStatus::sending, false, 0, "Discord", sending },
    };
    for (const auto& c : cases)
    {
        CallFeedStatus s;
        s.state = c.state;
        // Set for every row, so the rows in other states also prove that the message is shown only
        // while retrying.
        s.message = "The cable went away; retrying.";
        s.underruns = c.underruns;
        // The line adds both counters: 2 underruns and 1 resync read as 3 interruptions. With no
        // underruns both are zero and the suffix must be absent.
        s.resyncs = c.underruns > 0 ? 1 : 0;
        EXPECT_EQ (sessionCallLine (c.cable, s, c.music, c.app), c.expected);
    }
}

TEST (SessionPanel, theCallLevelSliderSetsTheGainWordAndAnEmptyCableListSaysSo)
{
    SettingsFixture f;
    LanguageGuard english (false);
    StreamRecorder recorder (f.engine->getRecorderTap());
    CallFeed feed (f.engine->getCallFeedTap());
    // Declared after the recorder and the feed it is built on, so it is destroyed before them.
    SessionPanel panel (recorder, feed, f.lookAndFeel);
    // Replaces the real endpoint list, so the result does not depend on the machine's audio
    // devices. It must be in place before refreshCables asks for the list.
    panel.listCables = []
    {
        return std::vector<CallFeed::Endpoint> {};
    };
    panel.refreshCables();
    EXPECT_EQ (panel.callLevel.getValue(), 0.0) << "the gain word starts at 1";
    // Gain is 10^(dB/20): -12 dB gives about 0.251, 0 dB gives 1 and 12 dB gives about 3.981.
    for (const auto db : { -12.0, 0.0, 12.0 })
    {
        // The synchronous notification runs the slider's handler before setValue returns, so the
        // feed can be read on the next line.
        panel.callLevel.setValue (db, juce::sendNotificationSync);
        EXPECT_NEAR (feed.getReader().getCallLevel(), std::pow (10.0, db / 20.0), 1e-5) << db;
    }
    EXPECT_EQ (panel.cables.getTextWhenNoChoicesAvailable(), "No virtual cable found");
    EXPECT_TRUE (panel.getCallLine().startsWith ("No virtual cable found."));
    EXPECT_FALSE (panel.call.isEnabled()) << "nothing to start on";

    // Starts as an empty file and is written only by the reveal callback, so a value that is still
    // empty shows the callback was not called.
    juce::File revealed;
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory);
    panel.revealFolder = [&] (const juce::File& f2)
    {
        revealed = f2;
    };
    panel.recordingFolder = [&]
    {
        return folder.getChildFile ("rvl-no-such-folder");
    };
    ASSERT_TRUE (test::clickAndDeliver (panel.openFolder));
    EXPECT_EQ (revealed, juce::File()) << "a missing folder opens nothing";
    // Swapping the callback without rebuilding the panel is enough to change the next click, so
    // the folder is looked up when the button is pressed.
    panel.recordingFolder = [&]
    {
        return folder;
    };
    ASSERT_TRUE (test::clickAndDeliver (panel.openFolder));
    EXPECT_EQ (revealed, folder);
}

TEST (SessionPanel, aSavedCableIsSelectedAndChoosingOneReportsItsId)
{
    SettingsFixture f;
    StreamRecorder recorder (f.engine->getRecorderTap());
    CallFeed feed (f.engine->getCallFeedTap());
    SessionPanel panel (recorder, feed, f.lookAndFeel);
    // The ids differ from the shown names, so a mix-up between the stored id and the visible text
    // would show in the checks below.
    panel.listCables = []
    {
        return std::vector<CallFeed::Endpoint> { { "cable-a", "CABLE Input" }, { "cable-b", "Second cable" } };
    };
    juce::String reported;
    panel.onCallEndpointChanged = [&] (juce::String id)
    {
        reported = id;
    };
    // The saved id is given before the list exists; refreshCables then finds it in the list and
    // selects its entry.
    panel.setSelectedEndpoint ("cable-b");
    panel.refreshCables();
    EXPECT_EQ (panel.cables.getText(), "Second cable");
    EXPECT_TRUE (reported.isEmpty()) << "selecting the saved cable posts nothing";
    // Item ids follow the list position starting at 1, because JUCE keeps 0 for no selection. Item
    // 1 is therefore cable-a.
    panel.cables.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (reported, "cable-a");
    EXPECT_EQ (panel.getSelectedEndpoint(), "cable-a");
    EXPECT_TRUE (panel.call.isEnabled());

    // An id missing from the list leaves the box without a selection, but the panel keeps the id,
    // so the call button stays enabled.
    panel.setSelectedEndpoint ("gone");
    panel.refreshCables();
    EXPECT_EQ (panel.cables.getSelectedId(), 0);
    EXPECT_TRUE (panel.call.isEnabled()) << "a saved id that is no longer listed still starts";
}

// Gives each plug-in page test its own library with a cache file in a scratch folder. The scratch
// folder is declared before the library and so outlives the fixture's own reference to it.
struct PluginsPageTest : ::testing::Test
{
    SettingsFixture f;
    test::EngineFolder scratch;
    std::shared_ptr<VstLibrary> library;
    SettingsContext context;

    void SetUp() override
    {
        library = std::make_shared<VstLibrary> (juce::File (scratch.path()).getChildFile ("scan-cache.xml"), false);
        // Adding a folder starts indexing; a scanner that cannot start ends it at once.
        library->setScannerExecutable (juce::File (scratch.path()).getChildFile ("no-such-scanner"));
        // The base context has no library callback, so it is added here, before a test builds its
        // page. The lambda captures the fixture, which must outlive the pages using this context.
        context = f.context();
        context.getVstLibrary = [this]
        {
            return library;
        };
    }
};

TEST_F (PluginsPageTest, anEmptyLibraryCountsItsEffectsAndAFailedAddShowsTheLibrarysRefusal)
{
    LanguageGuard english (false);
    PluginsPage page (context);
    // The library has nothing to say yet, which is why the page falls back to counting effects.
    ASSERT_TRUE (library->getStatusText().isEmpty());
    EXPECT_EQ (page.getStatusText(), "0 effects in the library");
    EXPECT_EQ (page.getFolderCount(), 0);
    EXPECT_EQ (page.getMinimumHeight(), 210);

    // Keeps the page's completion callback so the test can answer after the click has returned, as
    // a dialog that closes later would, and can answer it twice.
    std::function<void (juce::Array<juce::File>)> pending;
    page.chooseFolders = [&] (std::function<void (juce::Array<juce::File>)> done)
    {
        pending = std::move (done);
    };
    ASSERT_TRUE (test::clickAndDeliver (page.add));
    ASSERT_TRUE ((bool)pending);
    pending ({ juce::File ("/rvl/no/such/folder") });
    EXPECT_TRUE (page.isActionMessageShown());
    // The expected text comes from asking the library to add the same missing folder again, so
    // this test does not fix the wording. That call fails as well and adds nothing.
    EXPECT_EQ (page.getStatusText(), library->addCustomFolders ({ "/rvl/no/such/folder" }).getErrorMessage());

    const auto refusal = page.getStatusText();
    // An empty choice stands for a cancelled dialog and must not clear the refusal already shown.
    pending ({});
    EXPECT_EQ (page.getStatusText(), refusal) << "choosing nothing keeps the message";
}

TEST_F (PluginsPageTest, effectsTheProjectCouldNotLoadAreListedFromBothChainsAndMakeRoom)
{
    LanguageGuard english (false);
    PluginsPage page (context);
    EXPECT_EQ (page.getMissingCount(), 0);

    // A saved chain whose module has gone keeps its node without an instance.
    const auto gone = juce::File (scratch.path()).getChildFile ("gone");
    auto& host = f.engine->getVstHost();
    ASSERT_TRUE (host.addEffect (voiceChain, test::describeMissingModule (gone), {}).wasOk());
    // The same missing module under another name, so the list shows which chain each entry came
    // from.
    auto other = test::describeMissingModule (gone);
    other.name = "RvlAlsoGone";
    ASSERT_TRUE (host.addEffect (streamChain, other, {}).wasOk());

    page.update();
    // The voice chain is listed before the stream chain.
    EXPECT_EQ (page.getMissingEffects(), juce::StringArray ({ "RvlGone", "RvlAlsoGone" }));
    // Each missing effect adds 24 pixels to the base height: 210 + 48 = 258.
    EXPECT_EQ (page.getMinimumHeight(), 210 + 2 * 24);

    // Index 0 is the position within the voice chain, so the stream chain's entry must survive.
    ASSERT_TRUE (host.removeEffect (voiceChain, 0).wasOk());
    page.update();
    EXPECT_EQ (page.getMissingEffects(), juce::StringArray ({ "RvlAlsoGone" }));
}

// The user's own plug-in folder is named like a module; it is still a folder to add.
TEST_F (PluginsPageTest, addFoldersTakesTheUsersVst3FolderAndRefusesOnlyARealBundle)
{
    LanguageGuard english (false);
    // The whole name is the bundle suffix, so a check on the suffix alone would refuse this folder
    // too.
    const auto userFolder = juce::File (scratch.path()).getChildFile ("home/.vst3");
    const auto bundle = userFolder.getChildFile ("Echo.vst3");
    // Creating the file also creates its missing parent folders, so this one call makes both the
    // user folder and the bundle's inner layout.
    bundle.getChildFile ("Contents/x86_64-linux/Echo.so").create();
    PluginsPage page (context);
    juce::Array<juce::File> pick;
    // Answers at once, inside the click, and reads pick at that moment, so changing pick is enough
    // for the next click.
    page.chooseFolders = [&] (std::function<void (juce::Array<juce::File>)> done)
    {
        done (pick);
    };

    pick = { bundle };
    ASSERT_TRUE (test::clickAndDeliver (page.add));
    EXPECT_TRUE (page.isActionMessageShown());
    EXPECT_EQ (page.getStatusText(), "Choose local folders containing VST3 effects");
    EXPECT_EQ (page.getFolderCount(), 0);

    pick = { userFolder };
    ASSERT_TRUE (test::clickAndDeliver (page.add));
    // A successful add also clears the refusal left by the bundle.
    EXPECT_FALSE (page.isActionMessageShown()) << page.getStatusText();
    ASSERT_EQ (page.getFolderCount(), 1);
    EXPECT_EQ (library->getCustomFolders(), juce::StringArray (userFolder.getFullPathName()));
    // Lets the indexing started by the add finish before the fixture goes away. Nothing is
    // asserted, so running into the 5 s limit does not fail the test.
    test::pumpUntil ([&]
                     {
                         return ! library->isIndexing();
                     },
                     5000);
}

TEST_F (PluginsPageTest, removingAFolderRebuildsTheRowsOneMessageLoopTurnLater)
{
    const auto folder = juce::File (scratch.path()).getChildFile ("MyVst3");
    folder.createDirectory();
    PluginsPage page (context);
    page.chooseFolders = [&] (std::function<void (juce::Array<juce::File>)> done)
    {
        done ({ folder });
    };
    ASSERT_TRUE (test::clickAndDeliver (page.add));
    ASSERT_EQ (page.getFolderCount(), 1);
    EXPECT_FALSE (page.isActionMessageShown());
    EXPECT_EQ (page.getStatusText(), library->getStatusText()) << "a success shows the library's own text";
    // The base height of 210 plus 36 for the single folder row.
    EXPECT_EQ (page.getHeight(), 246);
    EXPECT_EQ (page.getRemoveButton (0).getTitle(), "Remove folder " + folder.getFullPathName());
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return ! library->isIndexing();
                                  },
                                  5000));
    // The end of indexing is brought to the page by this update, after which the add button must
    // be usable.
    page.update();
    EXPECT_TRUE (page.add.isEnabled());

    ASSERT_TRUE (test::clickAndDeliver (page.getRemoveButton (0)));
    // The library has dropped the folder by the time the click returns; only the page's rows lag
    // behind until the posted message runs.
    ASSERT_TRUE (library->getCustomFolders().isEmpty());
    // The click posts the rebuild, which goes with the clicked button.
    ASSERT_TRUE (test::pumpPosted());
    EXPECT_EQ (page.getFolderCount(), 0);
    EXPECT_EQ (page.getHeight(), 210);
}

TEST (DiagnosticsPage, aSelectionFreezesTheTextAndCopyTakesItWhole)
{
    SettingsFixture f;
    LanguageGuard english (false);
    auto context = f.context();
    DiagnosticsPage page (context);
    page.setSize (600, 400);
    const auto first = page.text.getText();
    EXPECT_TRUE (first.contains ("Music: direct to headphones.")) << first;
    EXPECT_EQ (page.copy.getButtonText(), "Copy");

    // Any non-empty selection freezes the text. Four characters also let the copy check below tell
    // the selection from the whole text.
    page.text.setHighlightedRegion ({ 0, 4 });
    {
        // The controller reads this string through the fake host's runtime report, which takes the
        // same mutex.
        std::lock_guard<std::mutex> lock (f.devices->mutex);
        f.devices->music = "Music: held for the stream.";
    }
    // The new text has to travel from the host through the controller first. Without this wait the
    // refresh could find nothing new and the frozen check would pass for the wrong reason.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return page.composeText().contains ("held for the stream");
                                  },
                                  3000));
    page.refresh();
    EXPECT_EQ (page.text.getText(), first) << "replaced under a selection";

    ASSERT_TRUE (test::clickAndDeliver (page.copy));
    EXPECT_EQ (juce::SystemClipboard::getTextFromClipboard(), first) << "the whole text, not the selection";
    EXPECT_EQ (page.copy.getButtonText(), "Copied");
    vietnameseUi() = true;
    // The button is relabelled even though the text is still frozen, and it keeps its copied state
    // across the language change.
    page.refresh();
    EXPECT_EQ (page.copy.getButtonText(), juce::String::fromUTF8 ("Đã chép"));

    // An empty range removes the selection, so the next refresh may replace the text and reset the
    // copy button.
    page.text.setHighlightedRegion ({});
    page.refresh();
    EXPECT_TRUE (page.text.getText().contains ("held for the stream"));
    EXPECT_EQ (page.copy.getButtonText(), juce::String::fromUTF8 ("Sao chép")) << "Copied lasts until the text changes";
}

TEST (AppearancePage, choosingVietnameseRebuildsThePageAndTheButtonsFollowTheCallbacks)
{
    SettingsFixture f;
    LanguageGuard english (false);
    auto view = f.makeView (f.context());
    view->showPage (5);
    // The cast gives null for another page type, so this also checks that index 5 is the
    // appearance page.
    auto* page = dynamic_cast<AppearancePage*> (view->getPage());
    ASSERT_NE (page, nullptr);
    EXPECT_EQ (page->theme.getButtonText(), "Dark");
    EXPECT_EQ (page->meters.getButtonText(), "L / R");
    ASSERT_TRUE (test::clickAndDeliver (page->theme));
    EXPECT_FALSE (f.dark);
    EXPECT_EQ (page->theme.getButtonText(), "Light");
    ASSERT_TRUE (test::clickAndDeliver (page->meters));
    EXPECT_FALSE (f.stereo);
    EXPECT_EQ (page->meters.getButtonText(), "One bar");

    // Marks this page object. A rebuilt page lacks the mark, which is surer than comparing
    // addresses, since freed memory can be reused.
    page->getProperties().set ("seen", true);
    page->language.setSelectedId (1, juce::sendNotificationSync);
    EXPECT_EQ (f.languageChanges, 0) << "the selected item changes nothing";
    page->language.setSelectedId (2, juce::sendNotificationSync);
    EXPECT_TRUE (vietnameseUi().load());
    EXPECT_EQ (f.languageChanges, 1);
    // The language change replaces the page, so the old pointer must not be used from here on; the
    // new page is fetched from the view.
    auto* rebuilt = dynamic_cast<AppearancePage*> (view->getPage());
    ASSERT_NE (rebuilt, nullptr);
    EXPECT_FALSE (rebuilt->getProperties().contains ("seen"));
    // Still the light theme chosen earlier, now in Vietnamese: the rebuilt page takes its state
    // from the callbacks.
    EXPECT_EQ (rebuilt->theme.getButtonText(), juce::String::fromUTF8 ("Sáng"));
    EXPECT_EQ (rebuilt->language.getSelectedId(), 2);
    EXPECT_EQ (view->getNavigationButton (5).getButtonText(), juce::String::fromUTF8 ("Giao diện"));
}

// Supplies About page tests with an update service whose state file lies in a scratch folder and
// whose function argument returns an empty result for any string. The scratch folder must be
// declared first because the service's initializer uses its path.
struct AboutPageTest : ::testing::Test
{
    SettingsFixture f;
    test::EngineFolder scratch;
    update::Service service { juce::File (scratch.path()).getChildFile ("update-check.xml"), "https://127.0.0.1:9/latest.json",
                              [] (const juce::String&)
                              {
                                  return update::Result {};
                              } };
    SettingsContext context;
    LanguageGuard english { false };

    void SetUp() override
    {
        context = f.context();
        // Hands out a plain pointer to a member, so pages made from this context must not outlive
        // the fixture.
        context.getUpdateService = [this]
        {
            return &service;
        };
    }
};

TEST_F (AboutPageTest, eachStatusHasItsTextButtonsAndColour)
{
    struct Case
    {
        int status;
        const char *message, *skipped;
        juce::String text;
        bool error, download, skip;
    };
    // Status 3 hides the skip button once the skipped version equals the offered one, but download
    // stays. Status 4 covers two wordings: the message about no release is shown as it is, while
    // other failures get the "Could not check:" prefix.
    const Case cases[] = {
        { 1, "", "", "Checking...", false, false, false },
        { 2, "", "", "You have the newest version.", false, false, false },
        { 3, "", "", "Ravelinthorpe 2.0.0 is available. Close the app before running the installer; your settings and presets are kept.", false, true, true },
        { 3, "", "2.0.0", "Ravelinthorpe 2.0.0 is available. Close the app before running the installer; your settings and presets are kept.", false, true, false },
        { 4, "No release has been published yet.", "", "No release has been published yet.", true, false, false },
        { 4, "The update server answered 503.", "", "Could not check: The update server answered 503.", true, false, false },
        { 0, "", "", "", false, false, false },
    };
    for (const auto& c : cases)
    {
        // All rows share one service, so the result is emptied first to keep notes and messages
        // from leaking into the next row.
        service.result = {};
        service.result.status = c.status;
        service.result.version = "2.0.0";
        service.result.message = c.message;
        service.state.skipped = c.skipped;
        // A new page for each row, because the checks cover what it shows right after
        // construction.
        AboutPage page (context);
        EXPECT_EQ (page.getStatusText(), c.text) << c.status;
        EXPECT_EQ (page.isErrorShown(), c.error) << c.status;
        EXPECT_EQ (page.download.isVisible(), c.download) << c.status;
        EXPECT_EQ (page.skip.isVisible(), c.skip) << c.status << c.skipped;
        // Only a check in progress blocks starting another one.
        EXPECT_EQ (page.checkNow.isEnabled(), c.status != 1);
        EXPECT_FALSE (page.isNotesVisible()) << "no notes, no box";
    }
}

TEST_F (AboutPageTest, notesShowTheBoxAndTheSwitchAndSkipWriteTheStateFile)
{
    service.result.status = 3;
    service.result.version = "2.0.0";
    service.result.notes = "Faster meters.";
    AboutPage page (context);
    EXPECT_TRUE (page.isNotesVisible());
    EXPECT_EQ (page.notes.getText(), "Faster meters.");
    // A lower bound of 558 pixels, so a page that grows further still passes.
    EXPECT_GE (page.getHeight(), 270 + 68 + 220);

    ASSERT_TRUE (test::clickAndDeliver (page.skip));
    // Reads the state back from disk, which shows the click saved it and did not just change the
    // service in memory.
    EXPECT_EQ (update::readCheckState (service.stateFile).skipped, "2.0.0");
    EXPECT_FALSE (page.skip.isVisible());
    EXPECT_TRUE (page.download.isVisible());

    EXPECT_EQ (page.automatic.getButtonText(), "On");
    ASSERT_TRUE (test::clickAndDeliver (page.automatic));
    EXPECT_FALSE (update::readCheckState (service.stateFile).automatic);
    EXPECT_EQ (page.automatic.getButtonText(), "Off");
}

TEST_F (AboutPageTest, beforeAnyCheckTheLastCheckTimeIsShownAndWithoutAServiceNothingIsAvailable)
{
    // Months count from 0 in juce::Time, so this is 5 January. The expected text puts the day
    // first: 05/01.
    const auto when = juce::Time (2026, 0, 5, 14, 7);
    service.state.lastCheck = when.toMilliseconds();
    AboutPage page (context);
    EXPECT_EQ (page.getStatusText(), "Last checked 05/01/2026 14:07");

    // An empty function is a valid context; the page must say that updates are unavailable instead
    // of calling it.
    context.getUpdateService = {};
    AboutPage none (context);
    EXPECT_EQ (none.getStatusText(), "Not available here.");
}
} // namespace rvl
