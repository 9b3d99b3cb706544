/*
 * Drives the translation calls through their rules: a whole key, a template with a number, a run
 * of sentences, and otherwise the text unchanged. The calls share process-wide state, namely the
 * language flag, the sentence cache and the list of untranslated texts, so the tests set or clear
 * what they depend on and measure the cache against its size at the start. The last test covers
 * the choice of language from environment variables and puts those back afterwards.
 */
#include "ui/look/Translation.h"
#include "ui/look/tests/UiTestSupport.h"

#include <cstdlib>
#include <thread>

namespace rvl
{
namespace
{
juce::String utf8 (const char* s) { return juce::String::fromUTF8 (s); }

// Turns Vietnamese on before each test, so a test that needs English switches it off itself and
// the next one of this fixture is not affected.
class TrTest : public test::UiTest
{
protected:
    void SetUp() override
    {
        vietnameseUi() = true;
    }
};
} // namespace

TEST_F (TrTest, englishInterfaceReturnsEveryTextUnchangedEvenTableKeys)
{
    // The list holds exact keys, a template match, a sentence run and an empty text, so a rule
    // that ran in spite of the flag would show.
    vietnameseUi() = false;
    for (const char* text : { "Music files", "Sound 1", "+ Sound 12", "Audio is stopped. Connected.", "" })
        EXPECT_EQ (tr (text), juce::String (text));
}

TEST_F (TrTest, translatesByTheRulesInTurn)
{
    struct Case
    {
        const char* name;
        const char* english;
        const char* vietnamese;
    };
    // Rows follow the order of the rules. For a template the number is swapped for {n}, looked up
    // and put back: "+ Sound 12" finds "+ Sound {n}" and gives "+ Âm 12". A comma belongs to the
    // number, a closing full stop doesn't. "2 effects 3" stays whole because only its first number
    // is swapped, and "{n} effects 3" is no key.
    const Case cases[] = {
        { "a readout with a unit is no key and no template", "-12.5 dB", "-12.5 dB" },
        { "digits and signs only", "-12.5", "-12.5" },
        { "infinity readout", "\xe2\x88\x92\xe2\x88\x9e", "\xe2\x88\x92\xe2\x88\x9e" },
        { "empty", "", "" },
        { "exact key", "Sound 1", "Âm 1" },
        { "template with a leading sign", "+ Sound 12", "+ Âm 12" },
        { "template at the start", "3 apps selected", "Đã chọn 3 ứng dụng" },
        { "decimal comma carried whole", "1,5 effects", "1,5 hiệu ứng" },
        { "full stop ends the number", "The update server answered 404.", "Máy chủ cập nhật trả lời mã 404." },
        { "only the first number is templated", "2 effects 3", "2 effects 3" },
        { "two keys joined by a space", "Audio is stopped. Connected.", "Âm thanh đang dừng. Đã kết nối." },
        { "unknown sentence between keys stays", "Audio is stopped. Nobody knows this. Connected.",
          "Âm thanh đang dừng. Nobody knows this. Đã kết nối." },
        { "a template inside a sentence run", "Connected. 7 effects", "Đã kết nối. 7 hiệu ứng" },
        { "line breaks stay in place", "Audio is stopped.\nConnected.\n", "Âm thanh đang dừng.\nĐã kết nối.\n" },
        { "trailing-space key matches exactly", "Mic is clipping: lower Mic gain, or the gain on your interface. ",
          "Mic đang vỡ tiếng: hạ Mic gain hoặc gain trên sound card. " },
        { "without its trailing space the key no longer matches",
          "Connected. Mic is clipping: lower Mic gain, or the gain on your interface. ",
          "Đã kết nối. Mic is clipping: lower Mic gain, or the gain on your interface. " },
        { "a key with an inner colon is found whole", "Latency: audio off", "Độ trễ: âm thanh tắt" },
        { "but the sentence rule splits it at the colon", "Connected. Latency: audio off", "Đã kết nối. Latency: audio off" },
        { "what no rule covers stays English", "Completely unknown text", "Completely unknown text" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (tr (utf8 (c.english)), utf8 (c.vietnamese)) << c.name;
}

TEST_F (TrTest, aTemplateWithNamedArgumentsIsTranslatedWholeAndFilledOnce)
{
    // The message is looked up with its placeholders still in it; once filled, it would no longer
    // match a key.
    const juce::String message ("{name} crashed while loading in {chain}. It stays off until you turn it on again.");
    // An argument that looks like a placeholder is text, never filled again.
    const std::initializer_list<std::pair<const char*, juce::String>> args { { "name", "Echo {chain}" }, { "chain", "X" } };
    // {name} becomes "Echo {chain}", and that inner {chain} has to survive. A second pass over the
    // result would turn it into "Echo X".
    EXPECT_EQ (trWith (message, args), utf8 ("Echo {chain} bị lỗi khi tải trong X. Plugin này sẽ tắt cho tới khi bạn bật lại."));
    vietnameseUi() = false;
    EXPECT_EQ (trWith (message, args), "Echo {chain} crashed while loading in X. It stays off until you turn it on again.");
    // A placeholder without a matching argument is left as written.
    EXPECT_EQ (trWith ("No {such} key", args), "No {such} key");
}

TEST_F (TrTest, sentenceRuleReportsWhetherAnythingWasTranslated)
{
    // The text without a match goes first, while the flag is still false, so it shows that a miss
    // doesn't set it. The second call must set it and keep both spaces at each end.
    bool any = false;
    EXPECT_EQ (translateSentences ("Nothing here. At all.", any), "Nothing here. At all.");
    EXPECT_FALSE (any);
    EXPECT_EQ (translateSentences ("  Connected.  ", any), utf8 ("  Đã kết nối.  "));
    EXPECT_TRUE (any);
}

TEST_F (TrTest, sentenceCacheIsEmptiedBeforeItGrowsPast4096Entries)
{
    // Earlier tests in the same process may have left entries, so the starting size is read rather
    // than taken as zero.
    const auto before = sentenceCacheSize();
    int n = 0;
    // "Connected." sends each text to the sentence rule, and the running number makes it new. The
    // loop ends only because each new text adds an entry.
    while (sentenceCacheSize() <= 4096)
        tr ("Connected. Composite text " + juce::String (n++) + "x");
    // The limit is checked before storing: with 4096 entries one more still goes in, and the next
    // new text finds 4097, empties the cache and is stored as the single entry.
    EXPECT_EQ (sentenceCacheSize(), 4097u);
    // One call adds at most one entry, so starting from 10 entries takes at least 4087 calls.
    EXPECT_GE (n, (int)(4097 - before));

    EXPECT_EQ (tr ("Connected. The next new text"), utf8 ("Đã kết nối. The next new text"));
    EXPECT_EQ (sentenceCacheSize(), 1u);
    // Texts cached before the emptying are computed again, still correctly.
    EXPECT_EQ (tr ("Connected. Composite text 0x"), utf8 ("Đã kết nối. Composite text 0x"));
    // The text computed again was also stored again, beside the one that caused the emptying.
    EXPECT_EQ (sentenceCacheSize(), 2u);
}

TEST_F (TrTest, otherThreadsTranslateWithoutTouchingTheCache)
{
    tr ("Connected. Warm-up");
    // Read after the warm-up, so only the worker could change it. The worker's text is a different
    // one, and storing it would raise the size by one.
    const auto before = sentenceCacheSize();
    juce::String fromWorker;
    std::thread worker ([&]
                        {
                            fromWorker = tr ("Connected. Only from a worker thread");
                        });
    // The worker writes fromWorker, so it may be read only after the join.
    worker.join();
    EXPECT_EQ (fromWorker, utf8 ("Đã kết nối. Only from a worker thread"));
    EXPECT_EQ (sentenceCacheSize(), before);
}

TEST_F (TrTest, languageSwitchShowsAtTheNextCallAndCachedTextsOnlyWhileVietnamese)
{
    // The same text is used for all three calls: its cached translation must not appear in
    // English, and must still be right after switching back.
    const juce::String text ("Audio is stopped. Switching test.");
    EXPECT_EQ (tr (text), utf8 ("Âm thanh đang dừng. Switching test."));
    vietnameseUi() = false;
    EXPECT_EQ (tr (text), text);
    vietnameseUi() = true;
    EXPECT_EQ (tr (text), utf8 ("Âm thanh đang dừng. Switching test."));
}

TEST_F (TrTest, recordingListsUntranslatedAsciiSentencesEvenForCachedTexts)
{
    // One sentence for each case: translated, unknown, very short, and unknown with letters beyond
    // ASCII.
    const juce::String text ("Connected. Not in the table. x. Ünïcode words.");
    tr (text); // cached before the recording starts
    // The list outlives a test, so it is cleared before recording, and again at the end to leave
    // nothing behind.
    untranslatedTexts().clear();
    untranslatedRecording = true;
    tr (text);
    untranslatedRecording = false;
    const auto& recorded = untranslatedTexts();
    EXPECT_EQ (recorded.count ("Not in the table."), 1u);
    EXPECT_EQ (recorded.count ("x."), 1u) << "two characters with a letter count";
    EXPECT_EQ (recorded.count (utf8 ("Ünïcode words.")), 0u) << "only ASCII sentences are listed";
    EXPECT_EQ (recorded.count ("Connected."), 0u);
    untranslatedTexts().clear();
}

TEST (SystemLanguage, vietnameseIsPreferredFromTheDisplayLanguageOrTheLocale)
{
    struct Case
    {
        const char *language, *lcAll, *lcMessages, *lang;
        bool vietnamese;
    };
    // Columns are LANGUAGE, LC_ALL, LC_MESSAGES and LANG, with nullptr for unset. Only the first
    // entry of LANGUAGE counts: "vi:en_GB" is enough, while "en_GB:vi" with LANG=C is not. Of the
    // other three, the first one set decides.
    const Case cases[] = {
        { nullptr, nullptr, nullptr, nullptr, false },
        { "vi:en_GB", nullptr, nullptr, "en_US.UTF-8", true },
        { nullptr, nullptr, nullptr, "vi_VN.UTF-8", true },
        { "en_GB:vi", nullptr, nullptr, "C", false },
        { "en", nullptr, nullptr, "vi_VN.UTF-8", true }, // the locale's language is the second chance
        { nullptr, "en_US.UTF-8", "vi_VN", "vi_VN", false }, // LC_ALL overrides the rest
        { nullptr, nullptr, "vi_VN.UTF-8", "en_US", true },
        { nullptr, "C.UTF-8", nullptr, nullptr, false },
        { "Vi", nullptr, nullptr, nullptr, false }, // case-sensitive
    };
    const char* names[] = { "LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG" };
    // Values are copied because setenv may invalidate the pointer getenv returned. An empty
    // optional records that a variable was unset, which differs from being set to an empty text.
    std::vector<std::optional<std::string>> saved;
    for (const char* name : names)
        saved.push_back (std::getenv (name) != nullptr ? std::optional<std::string> (std::getenv (name)) : std::nullopt);

    for (const auto& c : cases)
    {
        const char* values[] = { c.language, c.lcAll, c.lcMessages, c.lang };
        // Unset columns are removed explicitly, or a value from the row before would leak into
        // this one.
        for (int i = 0; i < 4; ++i)
            values[i] != nullptr ? setenv (names[i], values[i], 1) : unsetenv (names[i]);
        EXPECT_EQ (systemPrefersVietnamese(), c.vietnamese)
            << (c.language ? c.language : "-") << " " << (c.lcAll ? c.lcAll : "-") << " "
            << (c.lcMessages ? c.lcMessages : "-") << " " << (c.lang ? c.lang : "-");
    }
    // Reached even after a failed row, because the loop uses EXPECT and not ASSERT. The
    // environment belongs to the whole process, so later tests would otherwise see the last row's
    // values.
    for (int i = 0; i < 4; ++i)
        saved[(size_t)i] ? setenv (names[i], saved[(size_t)i]->c_str(), 1) : unsetenv (names[i]);
}
} // namespace rvl
