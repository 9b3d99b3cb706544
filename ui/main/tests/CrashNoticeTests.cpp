// The starts after a plug-in killed the program while the last project was restored.

#include "plugins/CrashMarker.h"
#include "plugins/VstHostNode.h"
#include "plugins/tests/FixturePlugins.h"
#include "storage/ProjectExclusiveFile.h"
#include "ui/look/ConfirmDialog.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/tests/MainWindowTestSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
using test::shownMessage;

// The status message and the dialog are compared with this whole text, so the plug-in name, the
// chain name and the promise to stay off are checked together.
const juce::String english ("RvlCrash crashed while loading in Stream Effects. It stays off until you turn it on again.");

struct CrashNoticeTest : ::testing::Test, test::MainWindowFixture
{
    // Seeding the crash and checking it afterwards go through this one path, so both concern the
    // same file.
    juce::File marker() const { return juce::File (vst.path()).getChildFile ("loading-plugin.txt"); }

    /** The last project holds the crash fixture in its Stream chain, and the marker names it
        as the crash while that project was restored left it. */
    void leaveCrashedStart (const char* language = "en")
    {
        // Everything is left on disk before any window exists, as an earlier run would leave it. A
        // failed ASSERT returns only from this helper, which is why callers wrap it in
        // ASSERT_NO_FATAL_FAILURE.
        ExclusiveProjectDocument document;
        document.preset = makeFactoryPresets().at (1);
        document.streamChainXml = test::crashingStreamChainText();
        const auto file = root.getChildFile ("Show.rvlp");
        juce::String text;
        ASSERT_TRUE (writeExclusiveProjectXml (file, document, text).wasOk());
        ASSERT_TRUE (file.replaceWithText (text));
        // The settings must name the project before start() builds the window, because the last
        // project is restored from them.
        writeSettings ("language=\"" + juce::String (language) + "\" lastProject=\"" + file.getFullPathName() + "\"");
        ASSERT_TRUE (writeCrashMarker (marker(), test::fixtureBundle ("RvlCrash").getFullPathName()));
    }

    void start()
    {
        make();
        // The restore runs through the message loop, so the wait needs both no pending project and
        // a settled fixture; settle is not tried while a project is still pending. The 150 ms
        // after it let the notice appear.
        ASSERT_TRUE (test::pumpUntil ([this]
                                      {
                                          return main->getProjectSession().getProjectState().pendingProject == nullptr && settle (100);
                                      },
                                      15000));
        test::pumpFor (150);
    }

    // Looks at the window's direct children only and returns the first dialog, or null if there is
    // none. The pointer must not be used after finish(), which destroys the window.
    ConfirmDialog* box() const
    {
        for (auto* child : main->getChildren())
            if (auto* dialog = dynamic_cast<ConfirmDialog*> (child))
                return dialog;
        return nullptr;
    }

    void finish()
    {
        // triggerClick delivers the click through the message loop, so the pump after it lets the
        // box close. The window is destroyed before the engine, and the files on disk remain,
        // which is what makes another start() a true restart.
        if (auto* dialog = box())
            dialog->firstButton().triggerClick();
        test::pumpFor (20);
        main.reset();
        engine.reset();
        devices->open = false;
    }
};
} // namespace

TEST_F (CrashNoticeTest, everyStartNamesThePluginAndItsChainAndKeepsItOff)
{
    // Done once, outside the loop: from the second start on, the marker and the project are
    // whatever the previous start left. A start that cleared the marker would fail the next pass.
    ASSERT_NO_FATAL_FAILURE (leaveCrashedStart());
    for (int n = 1; n <= 5; ++n)
    {
        SCOPED_TRACE ("start " + juce::String (n));
        ASSERT_NO_FATAL_FAILURE (start());
        EXPECT_EQ (shownMessage (*main), english);
        auto* dialog = box();
        ASSERT_NE (dialog, nullptr) << "the box names it as well";
        EXPECT_EQ (dialog->getTitle(), "A plugin crashed while loading");
        EXPECT_EQ (dialog->getDescription(), english);
        EXPECT_EQ (dialog->firstButton().getButtonText(), "OK");

        auto& stream = engine->getVstHost().getChainNodes (streamChain);
        // Two nodes must remain: the first has a live instance, while the crashed one keeps its
        // place without an instance, held and bypassed.
        ASSERT_EQ (stream.size(), 2u) << "kept in the project";
        EXPECT_NE (stream[0]->instance, nullptr) << "the rest of the project loads";
        EXPECT_EQ (stream[1]->instance, nullptr);
        EXPECT_TRUE (stream[1]->heldAfterCrash);
        EXPECT_TRUE (stream[1]->bypassed) << "shown as off";
        EXPECT_EQ (readCrashMarkerState (marker()).crashedModules(), juce::StringArray (test::fixtureBundle ("RvlCrash").getFullPathName()))
            << "the marker stays for the next start";
        finish();
    }
}

TEST_F (CrashNoticeTest, theNoticeSpeaksTheInterfaceLanguage)
{
    for (const bool vietnamese : { false, true })
        for (const bool dark : { true, false })
        {
            // Set before the start, so the notice is created in this language, and each pass
            // rewrites the settings with the matching code.
            const test::ScopedUiLanguage language (vietnamese);
            ASSERT_NO_FATAL_FAILURE (leaveCrashedStart (vietnamese ? "vi" : "en"));
            ASSERT_NO_FATAL_FAILURE (start());
            main->setDarkTheme (dark);
            // The accented text goes through fromUTF8 because a plain JUCE string literal is
            // expected to be ASCII.
            const auto expected = vietnamese ? juce::String::fromUTF8 ("RvlCrash bị lỗi khi tải trong Hiệu ứng Stream. "
                                                                       "Plugin này sẽ tắt cho tới khi bạn bật lại.")
                                             : english;
            EXPECT_EQ (shownMessage (*main), expected);
            auto* dialog = box();
            ASSERT_NE (dialog, nullptr);
            EXPECT_EQ (dialog->getDescription(), expected);
            EXPECT_EQ (dialog->getTitle(), vietnamese ? juce::String::fromUTF8 ("Một plugin bị lỗi khi tải")
                                                      : juce::String ("A plugin crashed while loading"));
            test::pumpFor (30);
            // Language and theme are both in the name, for example crash-notice-vi-dark.png, so
            // the four passes do not overwrite each other's picture.
            test::saveScreenshot (*main, juce::String ("crash-notice-") + (vietnamese ? "vi" : "en") + (dark ? "-dark" : "-light")
                                             + ".png");
            finish();
        }
}
} // namespace rvl
