/*
 * Checks the texts the user-data box shows, in English and Vietnamese, and how the box behaves on
 * screen. Hand-built reports give the import summaries, and a table of messages gives the
 * failures. The tests set the interface language before they ask for a text, since the expected
 * words hold only under that choice. The last two tests go further: one writes settings files and
 * reads back the language picked from them, the other opens a real box, reads its native title and
 * clicks it away.
 */
#include "app/UserDataBox.h"
#include "platform/NativeWindowHints.h"
#include "tests/support/EngineTestSupport.h"
#include "ui/look/Translation.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/look/tests/UiTestSupport.h"

#include <gtest/gtest.h>

/*  What the user-data boxes of the import mode say: in English the import's own words, in
    Vietnamese sentences made of translated parts with the import's names, paths and numbers
    put back, never English left beside them. */

namespace rvl
{
namespace
{
// JUCE's plain const char* constructor expects ASCII, so the accented letters of the expected
// texts have to be decoded as UTF-8.
juce::String vi (const char* utf8) { return juce::String::fromUTF8 (utf8); }

// Three imported names are one more than the Vietnamese summary is expected to list, so this
// report reaches the line that points to the import report. The archive folder is only a path
// here; nothing creates it.
LegacyImportReport fullReport()
{
    LegacyImportReport report;
    report.imported = { "Ravelinthorpe-settings.xml", "VocalPresets/User/a.rvlpreset", "VocalPresets/User/b.rvlpreset" };
    report.conflicts = { "VocalPresets/User/c.rvlpreset" };
    report.archiveFolder = juce::File ("/home/ana/.local/share/Ravelinthorpe/LegacyImports/20261229");
    return report;
}
} // namespace

TEST (UserDataBox, anImportSummaryReadsInEnglishAsTheReportsHeadFollowedByTheHint)
{
    const test::ScopedUiLanguage english (false);
    LegacyImportReport firstTime;
    firstTime.imported = { "Ravelinthorpe-settings.xml" };
    for (const auto& report : { LegacyImportReport {}, firstTime, fullReport() })
        EXPECT_EQ (shownImportSummary (report), describeImportSummary (report) + "\nOpen Ravelinthorpe normally to see the imported presets.");
}

TEST (UserDataBox, anImportSummaryInVietnameseKeepsItsCountsNamesAndPath)
{
    const test::ScopedUiLanguage vietnamese (true);
    LegacyImportReport firstTime;
    firstTime.imported = { "Ravelinthorpe-settings.xml" };
    // Empty groups are still listed with their count of 0. With no archive folder set, the summary
    // goes from the counts straight to the hint, without a line about the full list.
    EXPECT_EQ (shownImportSummary (firstTime), vi ("Đã nhập (1)\n  Ravelinthorpe-settings.xml\nPreset trùng, được giữ trong kho lưu trữ (0)\n"
                                                   "Chỉ lưu trữ (0)\n\nMở Ravelinthorpe như bình thường để xem các preset đã nhập."));

    // The count stays at 3 while two names are written out; b.rvlpreset gives way to the line that
    // sends the reader to the report.
    const auto shown = shownImportSummary (fullReport());
    EXPECT_TRUE (shown.startsWith (vi ("Đã nhập (3)\n  Ravelinthorpe-settings.xml\n  VocalPresets/User/a.rvlpreset\n"
                                       "  Xem báo cáo nhập để biết các mục còn lại.\n")))
        << shown;
    EXPECT_TRUE (shown.contains (vi ("Danh sách đầy đủ và SHA-256: /home/ana/.local/share/Ravelinthorpe/LegacyImports/20261229/Import-report.txt\n")))
        << shown;
    // With the names and the path taken out, not one English word is left.
    auto words = shown.replace ("VocalPresets/User/", " ").replace ("Ravelinthorpe-settings.xml", " ").replace (".rvlpreset", " ");
    // The path is taken out as a whole. None of the replacements above matches inside it; one that
    // did would keep this call from finding it.
    words = words.replace (fullReport().archiveFolder.getChildFile ("Import-report.txt").getFullPathName(), " ");
    // The search is case-sensitive, so "Imported" and a lower-case "import" are separate entries.
    // The blank after "See ", "Use " and "Open " keeps them from matching the start of a longer
    // word.
    for (const auto* english : { "Imported", "Conflicting", "Archived", "See ", "Full", "Use ", "Open ", "normally", "import" })
        EXPECT_FALSE (words.contains (english)) << english << " in\n"
                                                << shown;
}

TEST (UserDataBox, aFailureReadsInTheInterfaceLanguageWithItsArgumentsPutBack)
{
    struct Case
    {
        const char* written;
        const char* english; // what the box shows in English; null: as written
        const char* vietnamese;
    };
    // The rows cover plain sentences, single arguments, a reason nested in another, several
    // sentences in a row and a list of paths. The braces, plus sign and brackets in the
    // reparse-point row would upset a translation that took an argument for a pattern or a
    // placeholder.
    const Case cases[] = {
        { "Provide the full path to the previous Ravelinthorpe folder.", nullptr, "Hãy nhập đường dẫn đầy đủ tới thư mục Ravelinthorpe trước đây." },
        { "The selected folder contains no supported Ravelinthorpe data.", nullptr, "Thư mục đã chọn không có dữ liệu Ravelinthorpe nào được hỗ trợ." },
        { "Cannot inspect /home/ana/old data (errno 13).", nullptr, "Không kiểm tra được /home/ana/old data (errno 13)." },
        // A reason inside a reason, each put back in its place.
        { "Import stopped at a.rvlpreset: Preset UUID is reserved for a factory preset.", nullptr,
          "Việc nhập dừng ở a.rvlpreset: UUID của preset đã dành cho một preset có sẵn." },
        { "Installed data changed during import. Please retry after checking the destination. New presets were rolled back. The source was preserved.",
          nullptr, "Dữ liệu đã cài thay đổi trong lúc nhập. Hãy kiểm tra nơi đến rồi thử lại. Các preset mới đã được gỡ lại. Nguồn được giữ nguyên." },
        { "Import could not commit (errno 18); nothing was replaced.\nRollback left verified new files at:\n/d/a.rvlpreset\n/d/b.rvlpreset\nExisting files and the source were preserved.",
          nullptr,
          "Không hoàn tất được việc nhập (errno 18); không có gì bị thay thế.\nViệc gỡ lại còn để các tệp mới đã xác minh tại:\n/d/a.rvlpreset\n/d/b.rvlpreset\nCác tệp có sẵn và nguồn được giữ nguyên." },
        // Windows words give way to what they mean here, in both languages.
        { "Windows could not locate Local AppData (0x2).", "The system could not locate the data folder (XDG_DATA_HOME) (0x2).",
          "Hệ thống không tìm thấy thư mục dữ liệu (XDG_DATA_HOME) (0x2)." },
        { "Import does not follow reparse points: /home/ana/{old}+(1)", "Import does not follow symbolic links: /home/ana/{old}+(1)",
          "Việc nhập không đi theo liên kết tượng trưng: /home/ana/{old}+(1)" },
        { "Expected a directory: /x", nullptr, "Cần một thư mục: /x" },
        // A reader's reason the table does not hold stays as it was written.
        { "Unexpected element <z> at line 3.", nullptr, "Unexpected element <z> at line 3." },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.written);
        {
            // The inner block destroys the English setting before the Vietnamese one is made, so
            // the two never overlap.
            const test::ScopedUiLanguage english (false);
            EXPECT_EQ (shownUserDataFailure (c.written), c.english != nullptr ? c.english : c.written);
        }
        const test::ScopedUiLanguage vietnamese (true);
        EXPECT_EQ (shownUserDataFailure (c.written), vi (c.vietnamese));
    }
}

TEST (UserDataBox, aRollbackThatListsThousandsOfFilesIsShownWhole)
{
    // Every left file is one line of the message: an import of a few thousand presets must
    // not take the box (and the import mode) down with it.
    juce::StringArray lines;
    for (int i = 0; i < 5000; ++i)
        lines.add ("/home/ana/.local/share/Ravelinthorpe/VocalPresets/User/p" + juce::String (i) + ".rvlpreset");
    // There is no line end after the last path, so the newline that opens the closing sentence is
    // the only one there. A lost or doubled one would fail the comparisons below.
    const auto paths = lines.joinIntoString ("\n");
    const auto written = "Import could not commit (errno 18); nothing was replaced.\nRollback left verified new files at:\n" + paths
                         + "\nExisting files and the source were preserved.";
    {
        const test::ScopedUiLanguage english (false);
        EXPECT_EQ (shownUserDataFailure (written), written);
    }
    const test::ScopedUiLanguage vietnamese (true);
    // Only the head and the tail are translated. The 5000 paths between them must come back
    // character for character and in order.
    EXPECT_EQ (shownUserDataFailure (written), vi ("Không hoàn tất được việc nhập (errno 18); không có gì bị thay thế.\nViệc gỡ lại còn để các tệp mới đã xác minh tại:\n") + paths
                                                   + vi ("\nCác tệp có sẵn và nguồn được giữ nguyên."));
}

TEST (UserDataBox, theLanguageIsTheInstalledSettingsElseTheSystemPreference)
{
    const test::ScopedUiLanguage kept (false);
    juce::TemporaryFile scratch;
    UserDataLocations locations;
    locations.dataRoot = scratch.getFile();
    ASSERT_TRUE (locations.dataRoot.createDirectory());
    const auto settings = locations.dataRoot.getChildFile ("Ravelinthorpe-settings.xml");
    struct Case
    {
        const char* file; // null: no settings file
        bool vietnamese;
    };
    // Only a readable file with a language attribute decides. The other three rows expect whatever
    // systemPrefersVietnamese() returns, so they hold on a machine of either preference.
    const Case cases[] = {
        { "<Ravelinthorpe schema=\"2\" language=\"vi\"/>", true },
        { "<Ravelinthorpe schema=\"2\" language=\"en\"/>", false },
        { "<Ravelinthorpe schema=\"2\"/>", systemPrefersVietnamese() },
        { "<Ravelinthorpe schema=\"2\" language=\"vi\"", systemPrefersVietnamese() }, // not XML: nothing is read from it
        { nullptr, systemPrefersVietnamese() },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.file != nullptr ? c.file : "no file");
        // Removes the previous row's file, so that the row without one really runs without one.
        settings.deleteFile();
        if (c.file != nullptr)
        {
            ASSERT_TRUE (settings.replaceWithText (juce::String ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n") + c.file + "\n"));
        }
        // Starts from the opposite of the expected language: a row that expects Vietnamese begins
        // with false, so a call that changed nothing would fail.
        vietnameseUi() = ! c.vietnamese;
        useInstalledLanguage (locations);
        EXPECT_EQ (vietnameseUi().load(), c.vietnamese);
    }
}

TEST (UserDataBox, theBoxShowsItsTranslatedTitleToTheWindowManagerAndReportsItsDismissal)
{
    test::ensureJuceGui();
    VelquistLookAndFeel look;
    juce::LookAndFeel::setDefaultLookAndFeel (&look);
    LegacyImportReport report;
    report.imported = { "Ravelinthorpe-settings.xml", "VocalPresets/User/a.rvlpreset" };
    for (const bool vietnamese : { false, true })
        for (const bool dark : { true, false })
        {
            SCOPED_TRACE (juce::String (vietnamese ? "vi" : "en") + (dark ? " dark" : " light"));
            const test::ScopedUiLanguage language (vietnamese);
            look.applyPalette (dark);
            // The callback keeps a reference to this pass's counter, so the box has to be
            // dismissed before the pass ends.
            int dismissed = 0;
            showUserDataBox (shownImportSummary (report), false, [&dismissed]
                             {
                                 ++dismissed;
                             });
            // The call above returns while the box is still open, so the box is picked up from
            // JUCE's modal components, where index 0 is the topmost.
            auto* box = dynamic_cast<juce::AlertWindow*> (juce::ModalComponentManager::getInstance()->getModalComponent (0));
            ASSERT_NE (box, nullptr);
            test::pumpFor (50);
            const auto title = vietnamese ? juce::String::fromUTF8 ("Dữ liệu người dùng Ravelinthorpe") : juce::String (userDataBoxTitle);
            EXPECT_EQ (box->getName(), title);
            ASSERT_NE (box->getPeer(), nullptr);
            // The component's name does not prove what the window manager was given, so the title
            // is also read back from the native window.
            EXPECT_EQ (juce::String::fromUTF8 (platform::readNativeWindowTitle ((std::uintptr_t)box->getPeer()->getNativeHandle()).c_str()), title);
            std::vector<juce::TextButton*> buttons;
            for (auto* child : box->getChildren())
                if (auto* button = dynamic_cast<juce::TextButton*> (child))
                    buttons.push_back (button);
            ASSERT_EQ (buttons.size(), 1u);
            EXPECT_EQ (buttons[0]->getButtonText(), vietnamese ? juce::String::fromUTF8 ("Đồng ý") : juce::String ("OK"));
            test::saveScreenshot (*box, juce::String ("user-data-box-") + (vietnamese ? "vi" : "en") + (dark ? "-dark" : "-light") + ".png");
            EXPECT_EQ (dismissed, 0);
            // triggerClick posts the click as a message instead of running it at once, so the
            // message loop has to be pumped before the callback can arrive.
            buttons[0]->triggerClick();
            EXPECT_TRUE (test::pumpUntil ([&dismissed]
                                          {
                                              return dismissed == 1;
                                          },
                                          2000));
            // Nothing modal may be left for the next pass, which looks up its own box in the same
            // list.
            EXPECT_EQ (juce::ModalComponentManager::getInstance()->getNumModalComponents(), 0);
        }
    // JUCE does not own the look it was given; null puts its built-in one back while the local
    // object is still alive.
    juce::LookAndFeel::setDefaultLookAndFeel (nullptr);
}
} // namespace rvl
