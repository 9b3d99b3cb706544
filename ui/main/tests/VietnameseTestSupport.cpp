// Vietnamese test support: the word lists, the finders of English, foreign and Windows words.

#include "ui/main/tests/VietnameseTestSupport.h"

#include "tests/support/Placeholders.h"
#include "ui/look/Translation.h"
#include "ui/look/UiText.h"
#include "ui/look/tests/UiTestSupport.h"

#include <algorithm>
#include <cctype>
#include <cstring>

namespace rvl::test
{
// Decides which words may not stand in a shown text and searches components for them.
// EnglishFinder::screen() renders a component and passes its painted texts, its shown texts and
// the misses of tr() on to the word searches; findings gather in problems for report(). The
// English list is not written down but derived from the translation table and the string literals
// of the ui sources, so the source tree must be readable where the tests run. The word lists are
// built on first use and kept for the rest of the run.
juce::File sourceRoot()
{
    // The compiler may have been given a relative path, which is then resolved from the current
    // working directory.
    const juce::String source (__FILE__);
    const auto file = juce::File::isAbsolutePath (source) ? juce::File (source) : juce::File::getCurrentWorkingDirectory().getChildFile (source);
    // Four steps up from ui/main/tests/VietnameseTestSupport.cpp: tests, main, ui, and then the
    // folder that holds ui.
    return file.getParentDirectory().getParentDirectory().getParentDirectory().getParentDirectory();
}

namespace
{
// Plain ranges instead of std::isalpha: the bytes of a UTF-8 letter beyond ASCII may be negative
// as char, and they must not count as letters in any locale.
bool isAsciiLetter (char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
// Digits and the underscore count as well, so a term with either of them beside it is treated as
// part of a longer word.
bool isWordChar (char c) { return isAsciiLetter (c) || (c >= '0' && c <= '9') || c == '_'; }
} // namespace

bool holdsVietnameseLetter (const juce::String& text)
{
    // The first range holds the accented Latin letters without the signs for times (d7) and
    // divided by (f7); the second holds letters such as U+1EA1, an a with a dot below. A
    // Vietnamese text without any marks gives false.
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if ((*p >= 0xc0 && *p <= 0x24f && *p != 0xd7 && *p != 0xf7) || (*p >= 0x1e00 && *p <= 0x1eff))
            return true;
    return false;
}

namespace
{
/** The runs of three or more ASCII letters, lower-cased, of a text with its "{name}"
    placeholders taken out; a letter beyond ASCII ends a run. */
std::set<std::string> wordsOf (const juce::String& text)
{
    auto s = text.toStdString();
    // Each placeholder is overwritten with as many spaces as it had bytes, so the offsets of those
    // after it stay right.
    for (const auto& [start, length] : test::namedPlaceholders (s))
        std::fill_n (s.begin() + (std::ptrdiff_t)start, length, ' '); // ends a run as the placeholder would
    std::set<std::string> words;
    for (size_t i = 0; i < s.size();)
    {
        auto end = i;
        while (end < s.size() && isAsciiLetter (s[end]))
            ++end;
        // Accented words fall apart into pieces too short to count: "nhạc" gives "nh" and "c", and
        // neither is kept. So mainly unaccented words enter the set.
        if (end - i >= 3)
            words.insert (juce::String (s.substr (i, end - i)).toLowerCase().toStdString());
        // Where no letter stands at i, end equals i, and the step of one keeps the loop moving.
        i = std::max (end, i + 1);
    }
    return words;
}
} // namespace

// Collects what stands between double quotes, with the escapes left as they are written: "a\"b"
// gives a\"b, backslash included. It works on plain text and knows nothing of comments or of the
// language around the quotes.
std::vector<std::string> quotedLiterals (const std::string& text)
{
    std::vector<std::string> bodies;
    for (auto open = text.find ('"'); open != std::string::npos;)
    {
        auto p = open + 1;
        while (p < text.size() && text[p] != '"' && text[p] != '\n')
        {
            // The character after a backslash is stepped over, so an escaped quote does not end
            // the literal.
            if (text[p] == '\\')
            {
                // A backslash at the end of a line or of the text escapes nothing here. The scan
                // stops on it, and the quote counts as unclosed.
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
            // An unclosed quote gives no body. The search goes on from the next quote after it, so
            // the rest of the text is still read.
            open = text.find ('"', open + 1);
        }
    }
    return bodies;
}

// Sorts words into ours and Vietnamese and calls English what is in the first and not in the
// second. "Mute" translated as "Tắt tiếng" makes "mute" English, unless some Vietnamese text uses
// that word too.
const WordLists& wordLists()
{
    // Built once, on the first call, because it reads every source file under ui; later calls get
    // the same lists.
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
            // Literals of tests and benchmarks are not texts of the interface and would add words
            // no screen uses.
            if (file.getFullPathName().contains ("/tests/") || file.getFullPathName().contains ("/bench/"))
                continue;
            for (const auto& body : quotedLiterals (file.loadFileAsString().toStdString()))
            {
                // A literal with letters beyond ASCII is a Vietnamese text of the source.
                const bool ascii = std::all_of (body.begin(), body.end(), [] (char c)
                                                {
                                                    // The cast matters where char is signed: a byte from
                                                    // 0x80 up would be negative there and pass for
                                                    // ASCII.
                                                    return (unsigned char)c < 0x80;
                                                });
                // An ASCII literal adds its words to ours, any other to the Vietnamese set. A word
                // found in both kinds does not count as English.
                for (const auto& w : wordsOf (juce::String::fromUTF8 (body.c_str())))
                    (ascii ? l.ours : vietnamese).insert (w);
            }
        }
        // Names and units that stay as they are in Vietnamese.
        for (const char* kept : { "ravelinthorpe", "velquist", "pipewire", "pulseaudio", "alsa", "jack", "vst", "obs", "dbfs", "lufs", "inf",
                                  "call", "ctrl", "shift", "ballad", "karaoke", "meter", "podcast" })
        {
            // Taken out of ours, which callers can also read, and put with the Vietnamese words.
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

namespace
{
// Declared ahead because wordsFrom() needs it, while its definition comes after the table it is
// built from.
const std::set<std::string>& keptWords();

// The words come back lower-cased, each once and in alphabetical order. An empty result means
// nothing was found, which is what the callers test for.
juce::String wordsFrom (const juce::String& text, const std::set<std::string>& list)
{
    juce::StringArray found;
    for (const auto& w : wordsOf (text))
        if (list.count (w) != 0 && keptWords().count (w) == 0)
            found.add (w);
    return found.joinIntoString (", ");
}
} // namespace

juce::String englishIn (const juce::String& text) { return wordsFrom (text, wordLists().english); }

// Unlike the other searches this one minds case: "Windows" is found, while "windows" in an
// ordinary sentence is not. Each find is reported once, as it is written in the text.
juce::String windowsWordsIn (const juce::String& text)
{
    struct Word
    {
        const char* text;
        bool whole; // not part of a longer word
    };
    // Singular and plural are both listed because a whole word must end where the entry ends:
    // "driver" does not match inside "drivers".
    static const Word words[] = { { "WASAPI", false }, { "ASIO", false }, { "HRESULT", false }, { "Drivers", true }, { "drivers", true }, { "Driver", true }, { "driver", true }, { "Windows", true }, { "Voicemeeter", false }, { "Registry", true }, { "registry", true } };
    const auto s = text.toStdString();
    // Gives the length of the term that starts at i, or 0. A compare near the end of the text
    // simply sees fewer characters and does not match.
    const auto matchAt = [&s] (size_t i) -> size_t
    {
        // A drive letter ("C:\") and a program file ("Player.exe").
        if (s[i] >= 'A' && s[i] <= 'Z' && s.compare (i + 1, 2, ":\\") == 0 && (i == 0 || ! isWordChar (s[i - 1])))
            return 3;
        // The match starts at the dot, so "Player.exe" is reported as ".exe". A word character is
        // needed before it and none may follow, so ".exempt" does not count.
        if (s.compare (i, 4, ".exe") == 0 && i > 0 && isWordChar (s[i - 1]) && (i + 4 == s.size() || ! isWordChar (s[i + 4])))
            return 4;
        if (s.compare (i, 3, "VB-") == 0)
        {
            auto end = i + 3;
            while (end < s.size() && isAsciiLetter (s[end]))
                ++end;
            // At least one letter must follow the dash: "VB-abc" has length 6, while "VB-" alone
            // gives 0.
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
            // The search goes on behind the find, so a term lying inside another one is not
            // reported a second time.
            i += length;
        }
        else
        {
            ++i;
        }
    }
    return found.joinIntoString (", ");
}

// Tells whether an unaccented word could be Vietnamese: an initial, then either a complete rhyme
// or a vowel group with a final consonant. "nhanh" passes as nh + a + nh, and "mute" fails because
// "ute" is neither. English words such as "than" pass too, so foreignWordsIn() also asks the
// English list.
bool spellsAVietnameseSyllable (const std::string& word)
{
    // Every initial is tried, the empty one included, so the order does not decide the answer.
    // "gi" leaves nothing after the initial "gi" but passes as g + i.
    static const char* const initials[] = { "ngh", "ng", "nh", "ch", "gh", "gi", "kh", "ph", "qu", "th", "tr", "b", "c", "d", "g",
                                            "h", "k", "l", "m", "n", "p", "r", "s", "t", "v", "x", "" };
    // Rhymes that can end a syllable by themselves; "ai" is one and takes no final.
    static const std::set<std::string> open = { "a", "e", "i", "o", "u", "y", "ai", "ao", "au", "ay", "eo", "ia", "iu",
                                                "oa", "oe", "oi", "ua", "ue", "ui", "uy", "ya", "oai", "oao", "oay", "oeo",
                                                "uai", "uao", "uau", "uay", "ueo", "uoi", "uou", "uya", "uyu", "ieu", "yeu" };
    // Vowel groups that can stand before a final consonant. Some of them, such as "uye", need one
    // and are missing from the list above.
    static const std::set<std::string> closed = { "a", "e", "i", "o", "u", "y", "oa", "oe", "oo", "ua", "ue", "uo",
                                                  "uy", "ie", "ye", "uya", "uye" };
    static const char* const finals[] = { "c", "ch", "m", "n", "ng", "nh", "p", "t" };
    const auto endsWith = [] (const std::string& s, const std::string& end)
    {
        // The comparison is strict, so at least one letter is left for the vowel group in front of
        // the final.
        return s.size() > end.size() && s.compare (s.size() - end.size(), end.size(), end) == 0;
    };
    for (const std::string initial : initials)
    {
        if (word.compare (0, initial.size(), initial) != 0)
            continue;
        const auto rest = word.substr (initial.size());
        if (open.count (rest) != 0)
            return true;
        for (const std::string final : finals)
            if (endsWith (rest, final) && closed.count (rest.substr (0, rest.size() - final.size())) != 0)
                return true;
    }
    return false;
}

// Each entry is a text that may stay and the reason for it; the searches here use the text alone.
// Entries must be in lower case, because words are lower-cased before they are looked up. Those
// with a space or a hyphen are matched as phrases, the others as whole words.
const std::vector<KeptText>& keptInVietnamese()
{
    static const std::vector<KeptText> kept = {
        // Audio words Vietnamese streamers use as they are.
        { "reverb", "audio loanword" },
        { "delay", "audio loanword" },
        { "de", "De-Esser, audio loanword" },
        { "esser", "De-Esser, audio loanword" },
        { "gain", "audio loanword" },
        { "master", "audio loanword" },
        { "bypass", "audio loanword" },
        { "eq", "audio loanword" },
        { "preset", "audio loanword" },
        { "presets", "audio loanword" },
        { "plugin", "audio loanword" },
        { "plugins", "audio loanword" },
        { "mic", "audio loanword" },
        { "micro", "the Vietnamese word for a microphone" },
        { "mono", "audio loanword" },
        { "stereo", "audio loanword" },
        { "fader", "audio loanword" },
        { "compressor", "audio loanword, an effect's name" },
        { "limiter", "audio loanword" },
        { "wet", "audio loanword (wet/dry)" },
        { "dry", "audio loanword (wet/dry)" },
        { "fx", "audio loanword (FX Return)" },
        { "return", "audio loanword (FX Return)" },
        { "send", "audio loanword (a Return's send)" },
        { "pad", "audio loanword (sound pads)" },
        { "lo-fi", "audio loanword" },
        { "gate", "audio loanword" },
        { "expander", "audio loanword" },
        { "rack", "audio loanword" },
        { "macro", "audio loanword" },
        { "tube", "audio loanword, a warmth style" },
        { "tape", "audio loanword, a warmth style" },
        { "radio", "Vietnamese word" },
        { "sound card", "audio loanword" },
        { "peak", "audio loanword" },
        { "true peak", "audio loanword" },
        // Names the program and the Parts fix.
        { "stream", "the Stream mix's name" },
        { "live", "the Live mode's name" },
        { "vst", "the plug-in format's name (VST3)" },
        { "juce", "library name" },
        { "pactl", "command name" },
        { "module-null-sink", "sound server module name" },
        { "null sink", "the sound server's name for the virtual device kind" },
        { "ravelinthorpe", "product name" },
        { "velquist", "maker name" },
        { "rvl", "product short name" },
        { "obs", "product name" },
        { "discord", "product name of a call application" },
        { "stream deck", "product name" },
        { "jack", "sound server name" },
        { "alsa", "sound system name" },
        { "pipewire", "sound server name" },
        { "pulseaudio", "sound server name" },
        { "ctrl", "key name" },
        { "shift", "key name" },
        { "alt", "key name" },
        { "home", "key name" },
        { "esc", "key name" },
        { "ballad", "built-in preset name" },
        { "karaoke", "built-in preset name" },
        { "podcast", "built-in preset name" },
        // Units, formats and technical marks.
        { "db", "unit" },
        { "dbfs", "unit" },
        { "lufs", "unit" },
        { "hz", "unit" },
        { "khz", "unit" },
        { "ms", "unit" },
        { "us", "unit" },
        { "ppm", "unit" },
        { "mib", "unit" },
        { "kib", "unit" },
        { "rms", "unit" },
        { "wav", "file format" },
        { "pid", "process id" },
        { "gb", "unit" },
        { "uuid", "identifier kind" },
        { "errno", "system error number" },
        { "sigsegv", "the signal's own name beside its number" },
        { "sigbus", "the signal's own name beside its number" },
        { "sigill", "the signal's own name beside its number" },
        { "sigfpe", "the signal's own name beside its number" },
        { "sigabrt", "the signal's own name beside its number" },
        { "sha", "checksum name (SHA-256)" },
        { "inf", "infinity readout" },
        { "english", "the language's own name, beside its Vietnamese name" },
    };
    return kept;
}

namespace
{
const std::set<std::string>& keptWords()
{
    static const std::set<std::string> words = []
    {
        // Phrases are left out: a word found in a text has neither a space nor a hyphen in it, so
        // they could never match here.
        std::set<std::string> w;
        for (const auto& k : keptInVietnamese())
            if (! juce::String (k.text).containsAnyOf (" -"))
                w.insert (k.text);
        return w;
    }();
    return words;
}

/** The length of a name of the system's own at i, else 0: a path (~/..., /...), an
    environment name (RVL_X), a hexadecimal identifier of 8 digits or more (0x optional) or one
    with 0x, and a quoted name. */
size_t systemNameAt (const std::string& s, size_t i)
{
    const auto isHex = [] (char c)
    {
        return std::isxdigit ((unsigned char)c) != 0;
    };
    const auto upperOrDigit = [] (char c)
    {
        return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    };
    // Gives the first position from the given one whose character is not taken, or the text's
    // size. Callers have to compare with the size before they read there.
    const auto runOf = [&s] (size_t from, auto&& take)
    {
        while (from < s.size() && take (s[from]))
            ++from;
        return from;
    };
    // For "~/a b" the path starts at the slash, but the length is counted from the tilde and comes
    // to 3.
    const auto pathStart = s[i] == '~' && i + 1 < s.size() && s[i + 1] == '/' ? i + 1 : i;
    // Something must follow the slash, so the one in "a / b" is no path.
    if (s[pathStart] == '/')
        if (const auto end = runOf (pathStart + 1, [] (char c)
                                    {
                                        return std::strchr (" \t\n\r\f\v,()", c) == nullptr;
                                    });
            end > pathStart + 1)
            return end - i;
    // "RVL_X" is taken with length 5. "MIC" has no underscore and "RVL_" has nothing after it, so
    // both stay in the text.
    if (s[i] >= 'A' && s[i] <= 'Z')
        if (const auto under = runOf (i + 1, upperOrDigit); under < s.size() && s[under] == '_')
            if (const auto end = runOf (under + 1, [&] (char c)
                                        {
                                            return upperOrDigit (c) || c == '_';
                                        });
                end > under + 1)
                return end - i;
    // Only at the start of a word, or the tail of a longer one could be taken for an identifier.
    if (i == 0 || ! isWordChar (s[i - 1]))
    {
        const bool prefixed = s.compare (i, 2, "0x") == 0;
        const auto digits = prefixed ? i + 2 : i;
        const auto end = runOf (digits, isHex);
        // Eight digits are asked for without the prefix, because short words can be made of hex
        // letters alone: "facade" has six and stays a word. After 0x one digit is enough.
        if ((end == s.size() || ! isWordChar (s[end])) && (prefixed ? end > digits : end - digits >= 8))
            return end - i;
    }
    // Both quotes are counted in. A quote that is never closed hides nothing.
    if (s[i] == '"')
        if (const auto close = s.find ('"', i + 1); close != std::string::npos)
            return close + 1 - i;
    return 0;
}

/** The text with each name of the system's own replaced by a space. */
std::string withoutSystemNames (const std::string& text)
{
    std::string out;
    for (size_t i = 0; i < text.size();)
    {
        if (const auto length = systemNameAt (text, i); length > 0)
        {
            // One space stands in for the name, so the words on its two sides do not run together.
            out += ' ';
            i += length;
        }
        else
        {
            out += text[i++];
        }
    }
    return out;
}
} // namespace

// Finds words that are neither kept nor possibly Vietnamese, including English ones no list of
// ours knows. What is allowed is blanked out first, in the order system names, phrases,
// placeholders; then the words left are judged one by one.
juce::String foreignWordsIn (const juce::String& text)
{
    auto s = juce::String::fromUTF8 (withoutSystemNames (text.toStdString()).c_str());
    // Phrases go before the text is split into words: "sound card" is allowed, but "sound" and
    // "card" would each be reported.
    for (const auto& k : keptInVietnamese())
        if (juce::String (k.text).containsAnyOf (" -"))
            s = s.replace (k.text, " ", true);
    const auto& words = keptWords();
    auto bytes = s.toStdString();
    for (const auto& [start, length] : test::namedPlaceholders (bytes))
        std::fill_n (bytes.begin() + (std::ptrdiff_t)start, length, ' ');
    juce::StringArray found;
    for (size_t i = 0; i < bytes.size();)
    {
        auto end = i;
        bool ascii = true;
        // Here the bytes of accented letters belong to the word, unlike in wordsOf(). "nhạc" stays
        // whole, is marked as not ASCII and is passed over.
        for (; end < bytes.size() && (isAsciiLetter (bytes[end]) || (unsigned char)bytes[end] >= 0x80); ++end)
            ascii = ascii && (unsigned char)bytes[end] < 0x80;
        if (end == i)
        {
            ++i;
            continue;
        }
        const auto word = juce::String (bytes.substr (i, end - i)).toLowerCase().toStdString();
        // "to" could be a syllable and is too short for the English list, so it is let through.
        // "can" could be one as well, but is reported if the English list holds it. "mute" is no
        // syllable and is reported in any case.
        if (ascii && word.size() >= 2 && words.count (word) == 0
            && (! spellsAVietnameseSyllable (word) || wordLists().english.count (word) != 0))
            found.addIfNotAlreadyThere (bytes.substr (i, end - i));
        i = end;
    }
    return found.joinIntoString (", ");
}

void EnglishFinder::check (const juce::String& where, const juce::String& shown)
{
    // A text that is a name from end to end, or begins like a path, skips all the searches, the
    // one for Windows terms included.
    if (names.count (shown) != 0 || shown.startsWithChar ('/'))
        return; // a device's or a plug-in's name, a file's path
    auto ours = shown; // a painted line may hold a name among our words
    for (const auto& name : names)
        ours = ours.replace (name, " ");
    if (! englishInterface)
    {
        // The foreign search runs only when the English one finds nothing, so a text gives at most
        // one problem from these two.
        if (const auto words = englishIn (ours); words.isNotEmpty())
            problems.push_back (where + ": \"" + shown + "\" [" + words + "]");
        else if (const auto foreign = foreignWordsIn (ours); foreign.isNotEmpty())
            problems.push_back (where + ": \"" + shown + "\" [" + foreign + "]");
    }
    // This search reads the text as shown, with the names still in it, and runs in both languages.
    if (const auto words = windowsWordsIn (shown); words.isNotEmpty())
        problems.push_back (where + " names Windows: \"" + shown + "\" [" + words + "]");
}

void EnglishFinder::screen (const juce::String& name, juce::Component& root)
{
    // Misses left over from painting before this call would otherwise be reported under this
    // screen's name.
    untranslatedTexts().clear();
    // On before the rendering, because texts are translated while they are painted. It stays on
    // through the walk of shown texts, so a miss in the tr() call there is recorded too.
    untranslatedRecording = true;
    std::vector<juce::String> painted;
    paintedTextCapture = &painted;
    (void)test::render (root);
    // The pointer leads to a vector local to this call, so it has to be cleared before the
    // function returns.
    paintedTextCapture = nullptr;
    for (const auto& text : painted)
        check (name + " painted", text);
    for (const auto& shown : test::shownTexts (root))
    {
        const auto* label = dynamic_cast<juce::Label*> (shown.owner);
        // What stands in a text editor or an editable label is content and is checked as it is.
        // The tooltip of the same component is a text of ours and goes through tr() like the rest.
        const bool raw = ! shown.where.startsWith ("tooltip")
                         && (dynamic_cast<juce::TextEditor*> (shown.owner) != nullptr || (label != nullptr && label->isEditable()));
        check (name + " " + shown.where, raw ? shown.text : tr (shown.text));
    }
    untranslatedRecording = false;
    // A miss alone is no problem: "-6 dB" has no translation but no run of three letters either,
    // so it passes. Only a miss with an English word left after the names are taken out is
    // reported.
    for (const auto& missed : untranslatedTexts())
    {
        auto ours = missed;
        for (const auto& n : names)
            ours = ours.replace (n, " ");
        if (names.count (missed) == 0 && ! missed.startsWithChar ('/'))
            if (const auto words = englishIn (ours); words.isNotEmpty())
                problems.push_back (name + " untranslated: \"" + missed + "\" [" + words + "]");
    }
}

juce::String EnglishFinder::report() const
{
    juce::StringArray lines;
    for (const auto& p : problems)
        lines.addIfNotAlreadyThere (p);
    return juce::String (lines.size()) + " English texts:\n" + lines.joinIntoString ("\n");
}

// Cuts the body of one method out of the engine's source and returns its string literals, each as
// a text of its own with its escapes not decoded. The signature must match to the letter; if it or
// the body's end is not found, the list is empty.
std::vector<juce::String> musicStatusTexts()
{
    const auto source = sourceRoot().getChildFile ("engine/EngineStatusSnapshot.cpp").loadFileAsString();
    const int start = source.indexOf ("juce::String AudioEngine::getMusicStatusText() const");
    // The end is a closing brace at the start of a line, so the indented braces of inner blocks do
    // not cut the body short.
    const int end = start < 0 ? -1 : source.indexOf (start, "\n}\n");
    std::vector<juce::String> texts;
    if (end < 0)
        return texts;
    for (const auto& body : quotedLiterals (source.substring (start, end).toStdString()))
        texts.push_back (juce::String::fromUTF8 (body.c_str()));
    return texts;
}

// Turns a literal's body, as quotedLiterals() gives it, into the text it stands for. Bytes are
// gathered first and read as UTF-8 at the end, because one letter may be spread over several
// escapes.
juce::String decodedLiteral (const std::string& body)
{
    std::string bytes;
    for (size_t i = 0; i < body.size(); ++i)
    {
        // Ordinary characters are copied, and so is a backslash that is the last character and has
        // nothing to escape.
        if (body[i] != '\\' || i + 1 == body.size())
        {
            bytes += body[i];
            continue;
        }
        const char c = body[++i];
        if (c == 'x')
        {
            unsigned value = 0;
            // Takes all the hex digits that follow, as the language does, and keeps the lowest
            // byte: \xe2\x80\x94 becomes three bytes and then one dash.
            while (i + 1 < body.size() && std::isxdigit ((unsigned char)body[i + 1]))
                value = value * 16 + (unsigned)std::stoi (std::string (1, body[++i]), nullptr, 16);
            bytes += (char)(value & 0xff);
        }
        else
        {
            // Other escaped characters stand for themselves, which covers the quote and the
            // backslash.
            bytes += c == 'n' ? '\n' : c == 't' ? '\t'
                                                : c;
        }
    }
    return juce::String::fromUTF8 (bytes.c_str());
}

juce::Array<juce::File> interfaceSources()
{
    juce::Array<juce::File> files;
    // The same choice of files as in wordLists(). If the two differed, texts could be checked
    // whose words the lists never saw.
    for (const auto& file : sourceRoot().getChildFile ("ui").findChildFiles (juce::File::findFiles, true, "*.cpp"))
        if (! file.getFullPathName().contains ("/tests/") && ! file.getFullPathName().contains ("/bench/"))
            files.add (file);
    return files;
}

// Finds the literals given as first text to the named functions, ordered by function and then by
// place in the source. A call is recognised with one space before its bracket, as these sources
// write it.
std::vector<juce::String> literalsPassedTo (const juce::String& source, std::initializer_list<const char*> functions)
{
    std::vector<juce::String> found;
    const auto text = source.toStdString();
    for (const char* function : functions)
    {
        const std::string call = std::string (function) + " (";
        for (auto at = text.find (call); at != std::string::npos; at = text.find (call, at + 1))
        {
            // The name must not be the tail of a longer one: looking for "tr" must not stop at
            // "str (".
            if (at > 0 && isWordChar (text[at - 1]))
                continue;
            auto p = at + call.size();
            while (p < text.size() && (text[p] == ' ' || text[p] == '\n' || text[p] == 'g' || text[p] == ','))
                ++p; // drawUiText (g, "..."
            // A text wrapped in juce::String is found as well; 14 is the length of that opening.
            if (text.compare (p, 14, "juce::String (") == 0)
                p += 14;
            // An argument that does not begin with a literal, such as a variable, is passed over.
            if (p >= text.size() || text[p] != '"')
                continue;
            // Adjacent literals are one text.
            std::string body;
            // The closing quote has to come before the end of the line. Pieces with only spaces or
            // line breaks between them are joined, so "Mic " "on" gives "Mic on".
            for (auto close = text.find ('"', p + 1); close != std::string::npos && text.find ('\n', p) > close;
                 close = text.find ('"', p + 1))
            {
                body += text.substr (p + 1, close - p - 1);
                p = close + 1;
                while (p < text.size() && (text[p] == ' ' || text[p] == '\n'))
                    ++p;
                if (p >= text.size() || text[p] != '"')
                    break;
            }
            if (! body.empty())
                found.push_back (decodedLiteral (body));
        }
    }
    return found;
}
} // namespace rvl::test
