/*  Implementation notes: the table is parsed from the embedded text once, under the
    first-use guard of a function-local static, and read-only afterwards, so lookups from any
    thread are safe. The sentence cache and the untranslated set are touched only on the
    message thread; tr elsewhere skips the cache.
*/
#include "ui/look/Translation.h"

#include "platform/DesktopSettings.h"

#include <juce_events/juce_events.h>

#include <string>
#include <unordered_map>

#include "RvlAssets.h"

namespace rvl
{
std::atomic<bool> untranslatedRecording { false };

namespace
{
struct Fnv1a
{
    size_t operator() (const std::string& bytes) const noexcept
    {
        // Each byte is xored in before the multiplication, which is what makes this the 1a
        // variant. The 64-bit product wraps by design, and where size_t is narrower the final cast
        // keeps the low bits.
        std::uint64_t hash = 0xcbf29ce484222325ull;
        for (const unsigned char c : bytes)
        {
            hash ^= c;
            hash *= 0x100000001b3ull;
        }
        return (size_t)hash;
    }
};

using Utf8Map = std::unordered_map<std::string, std::string, Fnv1a>;

std::string utf8 (const juce::String& s) { return s.toStdString(); }

const Utf8Map& tableMap()
{
    static const Utf8Map map = []
    {
        Utf8Map m;
        m.max_load_factor (1.0f);
        // With a load factor of 1, this many buckets take as many entries before the map has to
        // rehash.
        m.rehash (2074);
        // emplace ignores a key that is already present, so of two rows with the same English text
        // the earlier one wins.
        for (const auto& pair : uiTranslationTable())
            m.emplace (utf8 (pair.english), utf8 (pair.vietnamese));
        return m;
    }();
    return map;
}

std::unordered_map<std::string, juce::String, Fnv1a>& sentenceCache()
{
    static std::unordered_map<std::string, juce::String, Fnv1a> cache;
    return cache;
}

bool isLetter (juce::juce_wchar c)
{
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))
        return true;
    // Below 0xc0 only the two ordinal indicators and the micro sign count as letters.
    if (c < 0xc0)
        return c == 0xaa || c == 0xb5 || c == 0xba;
    // The multiplication and division signs lie inside the first range of the table below, so they
    // have to be rejected before it is searched.
    if (c == 0xd7 || c == 0xf7)
        return false;
    struct Range
    {
        juce::juce_wchar first, last;
    };
    // Letters of the scripts an interface text could carry; symbols such as the minus sign,
    // the infinity sign, arrows and dots are not among them.
    static constexpr Range letters[] = { { 0xc0, 0x24f }, { 0x250, 0x2af }, { 0x370, 0x3ff }, { 0x400, 0x52f }, { 0x531, 0x587 }, { 0x5d0, 0x5ea }, { 0x620, 0x64a }, { 0x904, 0x939 }, { 0xe01, 0xe30 }, { 0x1e00, 0x1fff }, { 0x3041, 0x30ff }, { 0x3400, 0x9fff }, { 0xac00, 0xd7a3 }, { 0xff21, 0xff3a }, { 0xff41, 0xff5a } };
    for (const auto& r : letters)
        if (c >= r.first && c <= r.last)
            return true;
    return false;
}

bool holdsLetter (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (isLetter (*p))
            return true;
    return false;
}

bool isAsciiOnly (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if (*p > 0x7f)
            return false;
    return true;
}

bool isDigit (juce::juce_wchar c) { return c >= '0' && c <= '9'; }

// ok is only ever set to false here, so the caller must pass it in as true.
juce::String unescape (const juce::String& quoted, bool& ok)
{
    juce::String out;
    for (auto p = quoted.getCharPointer(); ! p.isEmpty(); ++p)
    {
        auto c = *p;
        if (c != '\\')
        {
            out += juce::String::charToString (c);
            continue;
        }
        // For a backslash at the very end this reads the string's terminating null, which matches
        // no escape and ends in the failure branch.
        const auto next = *(p + 1);
        if (next == 'n')
            out += "\n";
        else if (next == '"' || next == '\\')
            out += juce::String::charToString (next);
        else
        {
            ok = false;
            return {};
        }
        // Steps over the escaped character; the loop's own increment then leaves the pair behind.
        ++p;
    }
    return out;
}

// One quoted field at the start of rest; rest moves past it.
bool readQuoted (juce::String& rest, juce::String& field)
{
    if (! rest.startsWithChar ('"'))
        return false;
    for (int i = 1; i < rest.length(); ++i)
    {
        if (rest[i] == '\\')
        {
            // Skipping the character after a backslash keeps an escaped quote from closing the
            // field: in "a\"b" the scan stops at the last quote, not at the one before b.
            ++i;
            continue;
        }
        if (rest[i] == '"')
        {
            bool ok = true;
            field = unescape (rest.substring (1, i), ok);
            // rest moves on even when unescape fails, so it is meaningful only after a true
            // result. Without a closing quote it stays as it was.
            rest = rest.substring (i + 1);
            return ok;
        }
    }
    return false;
}
} // namespace

std::vector<TranslationPair> parseTranslationTable (const juce::String& text, juce::StringArray& errors)
{
    std::vector<TranslationPair> pairs;
    juce::StringArray lines;
    lines.addLines (text);
    for (int i = 0; i < lines.size(); ++i)
    {
        auto rest = lines[i];
        // Only a truly empty line is skipped; one holding just spaces goes on and is reported as
        // malformed. Skipped lines still count, so the numbers in errors match the text.
        if (rest.isEmpty() || rest.startsWithChar ('#'))
            continue;
        TranslationPair pair;
        // The order of the && chain matters, since each step consumes the front of rest for the
        // next: English field, tab, Vietnamese field, then nothing. Even a trailing space makes
        // the row malformed.
        const bool ok = readQuoted (rest, pair.english) && rest.startsWithChar ('\t')
                        && [&]
        {
            rest = rest.substring (1);
            return readQuoted (rest, pair.vietnamese);
        }() && rest.isEmpty();
        if (ok)
            pairs.push_back (std::move (pair));
        else
            errors.add ("line " + juce::String (i + 1) + ": not a \"English\"<TAB>\"Vietnamese\" pair");
    }
    return pairs;
}

const std::vector<TranslationPair>& uiTranslationTable()
{
    static const std::vector<TranslationPair> table = []
    {
        juce::StringArray errors;
        auto pairs = parseTranslationTable (juce::String::fromUTF8 (RvlAssets::VietnameseTable_txt,
                                                                    RvlAssets::VietnameseTable_txtSize),
                                            errors);
        jassert (errors.isEmpty()); // the table's own test lists them
        return pairs;
    }();
    return table;
}

std::atomic<bool>& vietnameseUi()
{
    // The system is asked once, on the first call. Later changes of the system language are not
    // followed; only a store to the flag changes it.
    static std::atomic<bool> flag { systemPrefersVietnamese() };
    return flag;
}

bool systemPrefersVietnamese()
{
    const auto languages = platform::preferredUiLanguages();
    // Only the first display language counts, and the prefix test accepts both "vi" and "vi-VN".
    // With any other first entry, or an empty list, the locale decides.
    if (! languages.isEmpty() && languages[0].startsWith ("vi"))
        return true;
    return platform::userLocaleLanguage().startsWith ("vi");
}

bool lookUpTranslation (const juce::String& text, juce::String& out)
{
    const auto& map = tableMap();
    const auto found = map.find (utf8 (text));
    // out is left untouched on a miss, so callers can chain a second rule on the same variable.
    if (found == map.end())
        return false;
    out = juce::String::fromUTF8 (found->second.data(), (int)found->second.size());
    return true;
}

bool translateByNumberTemplate (const juce::String& text, juce::String& out)
{
    const int length = text.length();
    int i = 0;
    while (i < length && ! isDigit (text[i]))
        ++i;
    if (i == length)
        return false;
    int j = i;
    // A point or comma belongs to the number only when a digit follows. In "Limit 1,250." i is 6
    // and j stops at 11, giving the key "Limit {n}." with the full stop kept.
    while (j < length)
    {
        if (isDigit (text[j]))
            ++j;
        else if ((text[j] == '.' || text[j] == ',') && j + 1 < length && isDigit (text[j + 1]))
            ++j;
        else
            break;
    }
    juce::String vietnamese;
    // Only the first number is replaced. "1 of 2" is looked up as "{n} of 2", and a leading minus
    // stays in the key, as in "-{n} dB".
    if (! lookUpTranslation (text.substring (0, i) + "{n}" + text.substring (j), vietnamese))
        return false;
    out = vietnamese.replace ("{n}", text.substring (i, j));
    return true;
}

juce::String translateSentences (const juce::String& text, bool& anyTranslated)
{
    juce::String result, piece;
    // untranslatedTexts has no lock, so other threads translate without recording.
    const bool recording = untranslatedRecording.load() && juce::MessageManager::existsAndIsCurrentThread();

    const auto flush = [&]
    {
        const auto core = piece.trim();
        juce::String translated;
        if (core.isNotEmpty() && (lookUpTranslation (core, translated) || translateByNumberTemplate (core, translated)))
        {
            // The table is asked for the trimmed core, and the blanks around it are put back. For
            // "  Ready " lead is 2 and the core has 5 characters, so the tail starts at 7 and
            // restores the last space.
            const int lead = piece.length() - piece.trimStart().length();
            result += piece.substring (0, lead) + translated + piece.substring (lead + core.length());
            anyTranslated = true;
        }
        else
        {
            result += piece;
            // Single characters, texts without a letter and cores holding any non-ASCII character
            // are not worth listing as missing translations.
            if (recording && core.length() >= 2 && holdsLetter (core) && isAsciiOnly (core))
                untranslatedTexts().insert (core);
        }
        piece.clear();
    };

    const int length = text.length();
    for (int k = 0; k < length; ++k)
    {
        const auto c = text[k];
        if (c == '\n')
        {
            // The piece is closed before the line feed is added, so a line feed never becomes part
            // of a lookup key.
            flush();
            result += "\n";
            continue;
        }
        piece += juce::String::charToString (c);
        // The test for a following space keeps "3.5 dB" in one piece, while "Done. Next" splits
        // into "Done." and " Next".
        if ((c == '.' || c == '!' || c == '?' || c == ':') && (k + 1 == length || text[k + 1] == ' '))
            flush();
    }
    // Handles a last piece without closing punctuation; when nothing is left, it adds nothing.
    flush();
    return result;
}

std::set<juce::String>& untranslatedTexts()
{
    static std::set<juce::String> texts;
    return texts;
}

size_t sentenceCacheSize()
{
    return sentenceCache().size();
}

juce::StringArray splitAtSeparator (const juce::String& text, const juce::String& separator)
{
    juce::StringArray parts;
    int start = 0;
    // n separators give n + 1 parts, empty ones included: "A||B" split at "|" yields "A", "" and
    // "B". A text without the separator comes back as one part.
    for (int at = text.indexOf (separator); at >= 0; at = text.indexOf (start, separator))
    {
        parts.add (text.substring (start, at));
        start = at + separator.length();
    }
    parts.add (text.substring (start));
    return parts;
}

juce::String tr (const juce::String& english)
{
    if (! vietnameseUi().load (std::memory_order_relaxed) || ! holdsLetter (english))
        return english;

    juce::String out;
    // The whole text is tried before it is split, so a table entry spanning several sentences wins
    // over entries for its parts.
    if (lookUpTranslation (english, out) || translateByNumberTemplate (english, out))
        return out;

    bool anyTranslated = false;
    if (! juce::MessageManager::existsAndIsCurrentThread())
        return translateSentences (english, anyTranslated);

    auto& cache = sentenceCache();
    const auto key = utf8 (english);
    // While recording is on, hits are ignored so that translateSentences runs again and can note
    // what is missing.
    if (const auto hit = cache.find (key); hit != cache.end() && ! untranslatedRecording.load())
        return hit->second;

    auto translated = translateSentences (english, anyTranslated);
    // Texts with changing content could otherwise grow the cache without end. It is emptied as a
    // whole once it holds 4097 entries. Switching the interface language needs no clearing,
    // because only the Vietnamese path reads or fills it.
    if (cache.size() > 4096)
        cache.clear();
    cache.insert_or_assign (key, translated);
    return translated;
}

juce::String trWith (const juce::String& englishTemplate, std::initializer_list<std::pair<const char*, juce::String>> arguments)
{
    std::vector<std::pair<juce::String, juce::String>> named;
    for (const auto& [key, value] : arguments)
        named.emplace_back (key, value);
    return trWith (englishTemplate, named);
}

juce::String trWith (const juce::String& englishTemplate, const std::vector<std::pair<juce::String, juce::String>>& arguments)
{
    // One pass, so that an argument holding braces is never taken for a placeholder.
    const auto text = tr (englishTemplate);
    juce::String out;
    // The loop header has no increment: either a matched placeholder or the single-character copy
    // must advance i.
    for (int i = 0; i < text.length();)
    {
        bool replaced = false;
        // The first matching argument wins, and a brace that matches none is copied as it stands.
        // Inserted values are not scanned again: with a = "{b}" and b = "2", "{a} to {b}" becomes
        // "{b} to 2".
        if (text[i] == '{')
            for (const auto& [key, value] : arguments)
                if (const auto placeholder = "{" + key + "}"; text.substring (i).startsWith (placeholder))
                {
                    out << value;
                    i += placeholder.length();
                    replaced = true;
                    break;
                }
        if (! replaced)
            out << juce::String::charToString (text[i++]);
    }
    return out;
}

juce::String pickLanguage (const char* english, const char* vietnamese)
{
    return juce::String::fromUTF8 (vietnameseUi().load() ? vietnamese : english);
}
} // namespace rvl
