/*
 * Compares the built-in translation table with the key list and table source on disk, with a set
 * of fixed pairs and with the characters the embedded fonts can show. Small helpers reduce a text
 * to what a translation has to keep (line breaks, edge spaces, digit runs, placeholders), and the
 * tests compare those results for both languages. The last test feeds short texts straight to the
 * parser. The table is only read here, so the tests need no order among themselves, but the disk
 * files are found through the path of this source, which has to resolve from the working
 * directory.
 */
#include "tests/support/Placeholders.h"
#include "ui/look/Translation.h"
#include "ui/look/TrueTypeCmap.h"
#include "ui/look/UiFonts.h"

#include <gtest/gtest.h>

#include <map>
#include <utility>

namespace rvl
{
namespace
{
// Ninja names sources relative to the build folder, where ctest runs the tests.
juce::File here()
{
    const juce::String source (__FILE__);
    return (juce::File::isAbsolutePath (source) ? juce::File (source)
                                                : juce::File::getCurrentWorkingDirectory().getChildFile (source))
        .getParentDirectory();
}

// Takes a line as a key only when it starts and ends with a quote, so spaces at a key's edges
// survive and other lines are passed over. The two characters \n inside the quotes become a real
// line break; no other escape is undone. A file that can't be read gives an empty list, which the
// fixed count in the test below turns into a failure.
std::vector<juce::String> expectedKeys()
{
    juce::StringArray lines;
    lines.addLines (here().getChildFile ("data/UiTextKeys.txt").loadFileAsString());
    std::vector<juce::String> keys;
    for (const auto& line : lines)
        if (line.startsWithChar ('"') && line.endsWithChar ('"'))
            keys.push_back (line.substring (1, line.length() - 1).replace ("\\n", "\n"));
    return keys;
}

// A sign the face lacks counts only when the program draws its own outline for it.
bool drawsOwnSign (juce::Typeface& face, juce::juce_wchar c)
{
    // Being listed is not enough: the face must also return an outline wider than 0.1, so a listed
    // sign with an empty drawing still counts as missing. The character code itself is passed as
    // the glyph number.
    const auto& own = uiDrawnSigns();
    juce::Path outline;
    return std::find (own.begin(), own.end(), c) != own.end() && face.getOutlineForGlyph ((int)c, outline)
           && outline.getBounds().getWidth() > 0.1f;
}

int countLineBreaks (const juce::String& s)
{
    int n = 0;
    for (auto p = s.getCharPointer(); ! p.isEmpty(); ++p)
        n += *p == '\n' ? 1 : 0;
    return n;
}

// Trimming removes all white space, so a tab or line break at the edge counts as well. A text of
// two spaces gives 2 here and 2 in trailingSpaces.
int leadingSpaces (const juce::String& s) { return s.length() - s.trimStart().length(); }
int trailingSpaces (const juce::String& s) { return s.length() - s.trimEnd().length(); }

// Returns a multiset because a translation may move its numbers but must keep each as often as the
// key has it. "-12.5 dB" gives "12" and "5"; sign and point only end a run.
std::multiset<std::string> digitRuns (const juce::String& s)
{
    std::multiset<std::string> runs;
    std::string run;
    // The added space closes a run that reaches the end of the text; without it "Sound 12" would
    // lose its 12. Bytes of non-ASCII characters lie outside '0' to '9' and just end a run.
    for (const char c : s.toStdString() + " ")
    {
        if (c >= '0' && c <= '9')
            run += c;
        else if (! run.empty())
            runs.insert (std::exchange (run, {}));
    }
    return runs;
}

// The helper's start and length index the UTF-8 string, so they have to be applied to text and not
// to the JUCE string, which counts characters. Order is dropped and repeats are kept, as with the
// digit runs.
std::multiset<std::string> namedPlaceholders (const juce::String& s)
{
    const auto text = s.toStdString();
    std::multiset<std::string> found;
    for (const auto& [start, length] : test::namedPlaceholders (text))
        found.insert (text.substr (start, length));
    return found;
}

bool holdsAsciiLetter (const juce::String& s) { return s.containsAnyOf ("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"); }
} // namespace

TEST (TranslationTable, holdsTheInterfaceTextsInTheirOrderThenTheAddedOnesEachOnce)
{
    const auto keys = expectedKeys();
    const auto& table = uiTranslationTable();
    // A fixed count, because an unreadable key list would otherwise leave the loop below with
    // nothing to check. It has to change together with the key file. The next assertion keeps
    // table[i] in range.
    ASSERT_EQ (keys.size(), 1062u);
    ASSERT_GE (table.size(), keys.size());
    for (size_t i = 0; i < keys.size(); ++i)
        EXPECT_EQ (table[i].english, keys[i]) << "row " << i + 1;
    // Goes over the whole table, so rows added after the listed keys are checked for repeats too.
    std::set<juce::String> seen;
    for (const auto& pair : table)
        EXPECT_TRUE (seen.insert (pair.english).second) << "duplicate key " << pair.english;
}

TEST (TranslationTable, embedsTheSourceFileWhichIsValidUtf8AndParsesCleanly)
{
    // The raw bytes are validated before they are turned into a string. The file lies one folder
    // above the tests, hence the sibling of here().
    juce::MemoryBlock bytes;
    ASSERT_TRUE (here().getSiblingFile ("VietnameseTable.txt").loadFileAsData (bytes));
    EXPECT_TRUE (juce::CharPointer_UTF8::isValidString (static_cast<const char*> (bytes.getData()), (int)bytes.getSize()));

    juce::StringArray errors;
    const auto parsed = parseTranslationTable (bytes.toString(), errors);
    EXPECT_TRUE (errors.isEmpty()) << errors.joinIntoString ("\n");
    // Equal sizes are required first because both tables are then read with the same index. A
    // built-in table that differs from the file on disk shows up here by row.
    ASSERT_EQ (parsed.size(), uiTranslationTable().size());
    for (size_t i = 0; i < parsed.size(); ++i)
        EXPECT_EQ (parsed[i].vietnamese, uiTranslationTable()[i].vietnamese) << "row " << i + 1;
}

TEST (TranslationTable, everyValueKeepsItsKeysPlaceholdersSpacesLineBreaksAndNumbers)
{
    for (const auto& [english, vietnamese] : uiTranslationTable())
    {
        SCOPED_TRACE (english);
        EXPECT_TRUE (vietnamese.isNotEmpty());
        // A key of signs or digits alone may rightly stay the same in both languages.
        if (holdsAsciiLetter (english))
        {
            EXPECT_NE (vietnamese, english) << "copied, not translated";
        }
        // Compares only whether {n} occurs at all, not how often.
        EXPECT_EQ (vietnamese.indexOf ("{n}") >= 0, english.indexOf ("{n}") >= 0);
        EXPECT_EQ (namedPlaceholders (vietnamese), namedPlaceholders (english));
        EXPECT_EQ (countLineBreaks (vietnamese), countLineBreaks (english));
        EXPECT_EQ (leadingSpaces (vietnamese), leadingSpaces (english));
        EXPECT_EQ (trailingSpaces (vietnamese), trailingSpaces (english));
        EXPECT_EQ (digitRuns (vietnamese), digitRuns (english));
        // The search ignores case and looks anywhere in the value, so a longer word that contains
        // one of these also fails.
        for (const char* placeholder : { "TODO", "TBD", "FIXME", "XXX", "???", "%s", "{0}", "lorem" })
            EXPECT_FALSE (vietnamese.containsIgnoreCase (placeholder)) << placeholder;
    }
}

TEST (TranslationTable, keepsTheFixedRowsExactly)
{
    const std::pair<const char*, const char*> rows[] = {
        { "Music files", "Nhạc nền" },
        { "Sound effects", "Âm thanh" },
        { "Audio setup", "Thiết bị" },
        { "Microphone", "Micro" },
        { "Music", "Nhạc" },
        { "Headphones", "Tai nghe" },
        { "Effects", "Hiệu ứng" },
        { "App music", "Nhạc ứng dụng" },
        { "Phones", "Tai nghe" },
        { "Voice", "Giọng" },
        { "Mic is clipping: lower Mic gain, or the gain on your interface. ", "Mic đang vỡ tiếng: hạ Mic gain hoặc gain trên sound card. " },
        { "Mute", "Tắt" },
        { "Muted", "Đã tắt" },
        { "Stop All Sounds", "Tắt mọi âm" },
        { "Locked while Live is on. Turn Live off first.", "Đang khoá vì bật Live. Tắt Live trước đã." },
        { "Changes apply at once. Your mic stays muted.", "Đổi là áp dụng ngay. Mic vẫn tắt." },
        { "Audio is stopped.", "Âm thanh đang dừng." },
        { "Copy A to B", "Chép A→B" },
        { "A Velquist companion", "Một ứng dụng của Velquist" },
        { "Open Ravelinthorpe project", "Mở dự án Ravelinthorpe" },
        { "Offline", "Ngoại tuyến" },
        { "Sound 1", "Âm 1" },
        { "1 effect", "1 hiệu ứng" },
        { "+ Sound {n}", "+ Âm {n}" },
        { "{n} apps selected", "Đã chọn {n} ứng dụng" },
        { "{n} Low cut", "{n} Cắt trầm" },
        { "{n} effects", "{n} hiệu ứng" },
        { "The update server answered {n}.", "Máy chủ cập nhật trả lời mã {n}." },
        { "Save As…", "Lưu thành…" },
        { "Convert to Vocal Preset Project…", "Chuyển sang dự án preset giọng…" },
        { "Double-click to reset · Home to reset", "Bấm đúp hoặc Home để đặt lại" },
        { "Soft   ·   Neutral selected", "Mềm   ·   đang chọn Trung tính" },
        { "Plugin failed — bypassed", "Plugin lỗi — đã bỏ qua" },
        { "Latency: audio off", "Độ trễ: âm thanh tắt" },
        { "Rail: -60 to 0 dBFS. Not RMS or true peak.", "Thang: -60 tới 0 dBFS. Không phải RMS hay true peak." },
    };
    // A map gives lookup by key; emplace keeps the first row if a key came twice.
    std::map<juce::String, juce::String> table;
    for (const auto& pair : uiTranslationTable())
        table.emplace (pair.english, pair.vietnamese);
    for (const auto& [english, vietnamese] : rows)
    {
        // The literals hold characters beyond ASCII, such as "…" and "·", so they must be decoded
        // as UTF-8. The count is asserted before table[key], which would insert an empty value for
        // an absent key.
        const auto key = juce::String::fromUTF8 (english);
        ASSERT_EQ (table.count (key), 1u) << english;
        EXPECT_EQ (table[key], juce::String::fromUTF8 (vietnamese)) << english;
    }
}

TEST (TranslationTable, everyValueHasAGlyphInEachEmbeddedFace)
{
    for (const auto kind : { UiTypefaceKind::regular, UiTypefaceKind::medium, UiTypefaceKind::semiBold })
    {
        const auto mapped = trueTypeMappedCharacters (getUiFontData (kind));
        const auto face = getUiTypeface (kind);
        // Guards against a character map that couldn't be read, which would otherwise be reported
        // as a long list of missing glyphs. A failure here ends the test, so later faces are not
        // looked at.
        ASSERT_GT (mapped.size(), 200u) << "no usable cmap in face " << (int)kind;
        // A set, so a character used in many rows is reported once per face. English texts are
        // checked too, and line breaks are exempt because they need no glyph.
        std::set<juce::juce_wchar> missing;
        for (const auto& pair : uiTranslationTable())
            for (const auto& text : { pair.english, pair.vietnamese })
                for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
                    if (*p != '\n' && mapped.count ((std::uint32_t)*p) == 0 && ! drawsOwnSign (*face, *p))
                        missing.insert (*p);
        for (const auto c : missing)
            ADD_FAILURE() << "face " << (int)kind << " has no glyph for U+" << juce::String::toHexString ((int)c).toUpperCase();
    }
}

TEST (TranslationTable, parserReportsLinesThatAreNotPairs)
{
    struct Case
    {
        const char* name;
        const char* text;
        size_t pairs, errors;
    };
    // Backslashes are doubled for C++: the parser sees \n as two characters, and \t between the
    // quoted parts as a real tab. A rejected line gives one error and no pair, while comments and
    // blank lines give neither.
    const Case cases[] = {
        { "comment and blank lines", "# a comment\n\n\"A\"\t\"B\"\n", 1, 0 },
        { "escapes", "\"Line\\none\"\t\"Say \\\"hi\\\" \\\\\"", 1, 0 },
        { "space instead of tab", "\"A\" \"B\"", 0, 1 },
        { "unterminated value", "\"A\"\t\"B", 0, 1 },
        { "text after the value", "\"A\"\t\"B\" x", 0, 1 },
        { "unknown escape", "\"A\\t\"\t\"B\"", 0, 1 },
    };
    for (const auto& c : cases)
    {
        juce::StringArray errors;
        const auto parsed = parseTranslationTable (c.text, errors);
        EXPECT_EQ (parsed.size(), c.pairs) << c.name;
        EXPECT_EQ ((size_t)errors.size(), c.errors) << c.name;
    }
    juce::StringArray errors;
    const auto escaped = parseTranslationTable ("\"Line\\none\"\t\"Say \\\"hi\\\" \\\\\"", errors);
    ASSERT_EQ (escaped.size(), 1u);
    EXPECT_EQ (escaped[0].english, "Line\none");
    EXPECT_EQ (escaped[0].vietnamese, "Say \"hi\" \\");
}
} // namespace rvl
