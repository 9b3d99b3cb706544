#include "dsp/GainWord.h"
#include "dsp/VocalControls.h"
#include "engine/AudioEngine.h"
#include "platform/NativeWindowHints.h"
#include "plugins/tests/FixturePlugins.h"
#include "plugins/tests/LibraryTestSupport.h"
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
#include "ui/main/ProjectSession.h"
#include "ui/main/RemoteControl.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/main/ReturnsSection.h"
#include "ui/main/SettingsAndUpdate.h"
#include "ui/main/ShortcutPanel.h"
#include "ui/main/StatusBar.h"
#include "ui/main/VoicePage.h"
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
#include <cctype>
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
/** Whether a text holds a Latin letter beyond ASCII, as a Vietnamese text does (and an
    English one with a dash, a dot or an ellipsis does not). */
bool holdsVietnameseLetter (const juce::String& text)
{
    for (auto p = text.getCharPointer(); ! p.isEmpty(); ++p)
        if ((*p >= 0xc0 && *p <= 0x24f && *p != 0xd7 && *p != 0xf7) || (*p >= 0x1e00 && *p <= 0x1eff))
            return true;
    return false;
}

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

const std::set<std::string>& keptWords();

juce::String wordsFrom (const juce::String& text, const std::set<std::string>& list)
{
    juce::StringArray found;
    for (const auto& w : wordsOf (text))
        if (list.count (w) != 0 && keptWords().count (w) == 0)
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

/** Whether an ASCII word, lower-cased, is spelled as a Vietnamese syllable without its marks:
    an initial consonant, then a vowel group that ends the syllable or one that takes a final
    consonant. English words such as "mix", "call", "app" or "edited" are not. */
bool spellsAVietnameseSyllable (const std::string& word)
{
    static const char* const initials[] = { "ngh", "ng", "nh", "ch", "gh", "gi", "kh", "ph", "qu", "th", "tr", "b", "c", "d", "g",
                                            "h", "k", "l", "m", "n", "p", "r", "s", "t", "v", "x", "" };
    static const std::set<std::string> open = { "a", "e", "i", "o", "u", "y", "ai", "ao", "au", "ay", "eo", "ia", "iu",
                                                "oa", "oe", "oi", "ua", "ue", "ui", "uy", "ya", "oai", "oao", "oay", "oeo",
                                                "uai", "uao", "uau", "uay", "ueo", "uoi", "uou", "uya", "uyu", "ieu", "yeu" };
    static const std::set<std::string> closed = { "a", "e", "i", "o", "u", "y", "oa", "oe", "oo", "ua", "ue", "uo",
                                                  "uy", "ie", "ye", "uya", "uye" };
    static const char* const finals[] = { "c", "ch", "m", "n", "ng", "nh", "p", "t" };
    const auto endsWith = [] (const std::string& s, const std::string& end)
    {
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

/** The words a Vietnamese text may hold as they are, each with why. One list for every check. */
struct KeptText
{
    const char* text; // a lower-case word, or a phrase as written
    const char* reason;
};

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
        { "dynamics", "audio loanword, an effect page's name" },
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

const std::set<std::string>& keptWords()
{
    static const std::set<std::string> words = []
    {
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
    const auto runOf = [&s] (size_t from, auto&& take)
    {
        while (from < s.size() && take (s[from]))
            ++from;
        return from;
    };
    const auto pathStart = s[i] == '~' && i + 1 < s.size() && s[i + 1] == '/' ? i + 1 : i;
    if (s[pathStart] == '/')
        if (const auto end = runOf (pathStart + 1, [] (char c)
                                    {
                                        return std::strchr (" \t\n\r\f\v,()", c) == nullptr;
                                    });
            end > pathStart + 1)
            return end - i;
    if (s[i] >= 'A' && s[i] <= 'Z')
        if (const auto under = runOf (i + 1, upperOrDigit); under < s.size() && s[under] == '_')
            if (const auto end = runOf (under + 1, [&] (char c)
                                        {
                                            return upperOrDigit (c) || c == '_';
                                        });
                end > under + 1)
                return end - i;
    if (i == 0 || ! isWordChar (s[i - 1]))
    {
        const bool prefixed = s.compare (i, 2, "0x") == 0;
        const auto digits = prefixed ? i + 2 : i;
        const auto end = runOf (digits, isHex);
        if ((end == s.size() || ! isWordChar (s[end])) && (prefixed ? end > digits : end - digits >= 8))
            return end - i;
    }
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

/** The ASCII words of a Vietnamese text that are neither Vietnamese nor kept: a word with a
    letter beyond ASCII, a single letter, a placeholder and a kept phrase are skipped. */
juce::String foreignWordsIn (const juce::String& text)
{
    auto s = juce::String::fromUTF8 (withoutSystemNames (text.toStdString()).c_str());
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
        for (; end < bytes.size() && (isAsciiLetter (bytes[end]) || (unsigned char)bytes[end] >= 0x80); ++end)
            ascii = ascii && (unsigned char)bytes[end] < 0x80;
        if (end == i)
        {
            ++i;
            continue;
        }
        const auto word = juce::String (bytes.substr (i, end - i)).toLowerCase().toStdString();
        if (ascii && word.size() >= 2 && words.count (word) == 0
            && (! spellsAVietnameseSyllable (word) || wordLists().english.count (word) != 0))
            found.addIfNotAlreadyThere (bytes.substr (i, end - i));
        i = end;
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
        else if (const auto foreign = foreignWordsIn (ours); foreign.isNotEmpty())
            problems.push_back (where + ": \"" + shown + "\" [" + foreign + "]");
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
        {
            auto ours = missed;
            for (const auto& n : names)
                ours = ours.replace (n, " ");
            if (names.count (missed) == 0 && ! missed.startsWithChar ('/'))
                if (const auto words = englishIn (ours); words.isNotEmpty())
                    problems.push_back (name + " untranslated: \"" + missed + "\" [" + words + "]");
        }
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

/** A C++ literal's body as the program holds it: \xHH.., \n, \t, \" and \\ read. */
juce::String decodedLiteral (const std::string& body)
{
    std::string bytes;
    for (size_t i = 0; i < body.size(); ++i)
    {
        if (body[i] != '\\' || i + 1 == body.size())
        {
            bytes += body[i];
            continue;
        }
        const char c = body[++i];
        if (c == 'x')
        {
            unsigned value = 0;
            while (i + 1 < body.size() && std::isxdigit ((unsigned char)body[i + 1]))
                value = value * 16 + (unsigned)std::stoi (std::string (1, body[++i]), nullptr, 16);
            bytes += (char)(value & 0xff);
        }
        else
        {
            bytes += c == 'n' ? '\n' : c == 't' ? '\t'
                                                : c;
        }
    }
    return juce::String::fromUTF8 (bytes.c_str());
}

/** The interface's sources, without tests and benchmarks. */
juce::Array<juce::File> interfaceSources()
{
    juce::Array<juce::File> files;
    for (const auto& file : sourceRoot().getChildFile ("ui").findChildFiles (juce::File::findFiles, true, "*.cpp"))
        if (! file.getFullPathName().contains ("/tests/") && ! file.getFullPathName().contains ("/bench/"))
            files.add (file);
    return files;
}

/** The first literal of each call of one of the functions in a source: the English a status
    line, a translation or a painted text starts from. */
std::vector<juce::String> literalsPassedTo (const juce::String& source, std::initializer_list<const char*> functions)
{
    std::vector<juce::String> found;
    const auto text = source.toStdString();
    for (const char* function : functions)
    {
        const std::string call = std::string (function) + " (";
        for (auto at = text.find (call); at != std::string::npos; at = text.find (call, at + 1))
        {
            if (at > 0 && isWordChar (text[at - 1]))
                continue;
            auto p = at + call.size();
            while (p < text.size() && (text[p] == ' ' || text[p] == '\n' || text[p] == 'g' || text[p] == ','))
                ++p; // drawUiText (g, "..."
            if (text.compare (p, 14, "juce::String (") == 0)
                p += 14;
            if (p >= text.size() || text[p] != '"')
                continue;
            // Adjacent literals are one text.
            std::string body;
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

TEST (VietnameseWords, aVietnameseTextKeepsOnlyVietnameseWordsAndTheKeptOnes)
{
    for (const char* word : { "tai", "nghe", "thanh", "trong", "khi", "cho", "nghieng", "quay", "chuyen", "thuong" })
        EXPECT_TRUE (spellsAVietnameseSyllable (word)) << word;
    for (const char* word : { "mix", "call", "app", "edited", "insert", "vocal", "monitor", "mixer", "callback", "beta", "project", "unknown", "crash" })
        EXPECT_FALSE (spellsAVietnameseSyllable (word)) << word;
    EXPECT_EQ (foreignWordsIn (juce::String::fromUTF8 ("Ghi mix Stream")), "mix");
    EXPECT_EQ (foreignWordsIn (juce::String::fromUTF8 ("Insert Vocal VST3")), "Insert, Vocal");
    EXPECT_EQ (foreignWordsIn (juce::String::fromUTF8 ("VST3 / Edited")), "Edited");
    EXPECT_EQ (foreignWordsIn (juce::String::fromUTF8 ("Cho Stream Deck điều khiển, Reverb và De-Esser: -3 dB, 48 kHz")), "");
    EXPECT_EQ (foreignWordsIn (juce::String::fromUTF8 ("Tai nghe: {selected} đang chạy")), "") << "a placeholder is no word";
    // The system's own names are no words: paths, environment names, identifiers, quoted names.
    EXPECT_EQ (foreignWordsIn (juce::String::fromUTF8 ("Lỗi ở ~/.config/rvl/settings.xml (RVL_SCAN_DEBUG, 0x7f, c0000409ab) và \"Tone Player\"")), "");
    EXPECT_EQ (foreignWordsIn (juce::String::fromUTF8 ("mã deadbee, / và \"mix")), "deadbee, mix") << "7 digits, a lone slash, an open quote";
    std::set<std::string> seen;
    for (const auto& k : keptInVietnamese())
    {
        EXPECT_TRUE (seen.insert (k.text).second) << "kept twice: " << k.text;
        EXPECT_EQ (juce::String (k.text), juce::String (k.text).toLowerCase()) << k.text;
        EXPECT_GT (std::strlen (k.reason), 3u) << k.text;
    }
}

TEST (VietnameseWords, everyVietnameseTextOfTheTableAndOfTheSourcesAndEveryTranslatedLiteralIsVietnamese)
{
    juce::StringArray problems;
    const auto check = [&problems] (const juce::String& where, const juce::String& vietnamese)
    {
        const auto english = englishIn (vietnamese);
        const auto foreign = foreignWordsIn (vietnamese);
        if (english.isNotEmpty() || foreign.isNotEmpty())
            problems.addIfNotAlreadyThere (where + ": \"" + vietnamese + "\" [" + english + (english.isNotEmpty() && foreign.isNotEmpty() ? ", " : "") + foreign + "]");
    };
    // Every row of the table but the ones a Linux user never meets (the Windows-word walk
    // fails on those where they show).
    for (const auto& [english, vietnamese] : uiTranslationTable())
        if (windowsWordsIn (english).isEmpty())
            check ("table \"" + english + "\"", vietnamese);
    for (const auto& file : interfaceSources())
    {
        const auto source = file.loadFileAsString();
        // The Vietnamese texts a source holds itself (the pages that pick their language).
        for (const auto& body : quotedLiterals (source.toStdString()))
            if (const auto text = decodedLiteral (body); holdsVietnameseLetter (text))
                check (file.getFileName() + " literal", text);
        // What the status line, the translation calls and the painted texts start from.
        vietnameseUi() = true;
        for (const auto& english : literalsPassedTo (source, { "setStatusMessage", "tr", "trWith", "drawUiText", "drawUiTextWrapped" }))
        {
            // A literal that ends in a space may be followed by a figure ("+ Sound " and a number,
            // "Reduction  " and a reading in dB).
            const bool withFigure = english.endsWithChar (' ') && [&english]
            {
                for (const char* figure : { "1", "1 dB", "1 ms" })
                    if (const auto shown = tr (english + figure); shown != english + figure && englishIn (shown).isEmpty() && foreignWordsIn (shown).isEmpty())
                        return true;
                return false;
            }();
            if (windowsWordsIn (english).isEmpty() && ! withFigure)
                check (file.getFileName() + " \"" + english + "\"", tr (english));
        }
        vietnameseUi() = false;
    }
    EXPECT_TRUE (problems.isEmpty()) << problems.size() << " English texts:\n"
                                     << problems.joinIntoString ("\n");
}

namespace
{
/** The literals of one function's body in a source file below the source root. */
std::vector<juce::String> literalsOfFunction (const char* file, const char* signature)
{
    const auto source = sourceRoot().getChildFile (file).loadFileAsString();
    const int start = source.indexOf (signature);
    const int end = start < 0 ? -1 : source.indexOf (start, "\n}\n");
    std::vector<juce::String> texts;
    if (end >= 0)
        for (const auto& body : quotedLiterals (source.substring (start, end).toStdString()))
            texts.push_back (decodedLiteral (body));
    return texts;
}
} // namespace

TEST (VietnameseWords, theDiagnosticsPageShowsEveryLineOfTheEnginesReportInVietnamese)
{
    const test::ScopedUiLanguage language (true);
    // The report as the engine writes it with a device open, each music, route and bridge
    // text of the sources in its place.
    juce::StringArray reports;
    const juce::String device ("48000 Hz / 256 samples\nReported underruns: 3\nFake phones / Input 1 / Output 1-2\n");
    const juce::String counters ("\nCapture PID: 4242 / no error\nMusic FIFO drops: 0 / underruns: 2 / resyncs: 1\nClock correction: 12.5 ppm\n"
                                 "Internal stream: 48000 Hz stereo / ");
    const auto obs = literalsOfFunction ("io/ObsBridgeSection.cpp", "const char* obsBridgeStatusText (int code) noexcept");
    const auto routes = literalsOfFunction ("io/RouteClassifier.cpp", "juce::String routeClassText (int routeClass)");
    ASSERT_GE (obs.size(), 7u);
    ASSERT_GE (routes.size(), 4u);
    for (const auto& music : musicStatusTexts())
        reports.add (device + "Music capture: " + music + counters + obs[0]);
    for (const auto& bridge : obs)
        reports.add (juce::String ("Sound server (PipeWire / PulseAudio)\nNo audio stream is open.\nMusic capture: No music application selected.")
                     + counters + bridge);
    for (const auto& route : routes)
        reports.add ("Music route: " + route
                     + "\nSound server source endpoints: not observed\nSeparate endpoints confirms only the sound server's boundary; "
                       "external mixers/direct monitoring still need manual verification.\nLast device-open error: "
                     + tr ("No audio stream is open."));
    EnglishFinder finder;
    finder.names = { "Fake phones" };
    for (const auto& report : reports)
        for (const auto& line : juce::StringArray::fromLines (DiagnosticsPage::shownReport (report)))
            finder.check ("diagnostics", line);
    EXPECT_TRUE (finder.problems.empty()) << finder.report();
    const test::ScopedUiLanguage english (false);
    EXPECT_EQ (DiagnosticsPage::shownReport (reports[0]), reports[0]) << "English shows the report as it is";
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
    m.getSettingsAndUpdate().openSettingsWindow();
    m.getVoicePage().openStreamEffects();
    test::pumpFor (50);
    auto* view = m.getSettingsAndUpdate().getSettingsView();
    ASSERT_NE (view, nullptr);
    ASSERT_NE (m.getVoicePage().getStreamRackWindow(), nullptr);
    // A device, so that the Diagnostics page reports one.
    ASSERT_TRUE (attachOfflineDevice (*engine, 48000.0, true));
    vietnameseUi() = true;
    m.updateTexts();
    refreshShownTitles();
    view->updateLanguage();
    test::pumpFor (100);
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
    const auto saved = presetStatus.getText();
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
                const auto ink = paletteOf (*diagnostics).text;
                int inked = 0;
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
    finder.names = { "Fake mic", "Fake phones", "Player", "RvlCrash", "RvlGain" };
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
             EXPECT_FALSE (m.getProjectSession().requestClose());
         });
    liveModeFlag() = false;
    ask ("question-unsaved-changes", [&]
         {
             storeGain (engine->getMicrophone().getLevelControl().getWord(), 0.9f);
             test::pumpFor (50);
             m.getProjectSession().newLegacyProject();
         });
    ASSERT_TRUE (test::pumpUntil ([&m]
                                  {
                                      return ! m.getStatusCopy().busy;
                                  },
                                  5000));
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
    release.status = 3;
    release.version = "9.9.0";
    update::showUpdateDialog (m, *m.getSettingsAndUpdate().getUpdateService(), release, true);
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
    ASSERT_NE (rack->findActionButton ("Add Effect"), nullptr);
    rack->findActionButton ("Add Effect")->action();
    test::pumpFor (50);
    ASSERT_NE (rack->getBrowserWindow(), nullptr);
    ASSERT_NE (rack->getBrowserWindow()->getBrowser(), nullptr);
    look ("plugin-browser", *rack->getBrowserWindow()->getBrowser());
    rack->hidePluginBrowser();

    EXPECT_TRUE (finder.problems.empty()) << finder.report();
}
TEST (VietnameseBrowser, everyRowItsDetailsAndItsTooltipsSpeakVietnameseWhateverTheScanFound)
{
    test::ensureJuceGui();
    const test::ScopedUiLanguage language (true);
    test::ScratchFolder scratch;
    const auto plugins = scratch.child ("vst3");
    plugins.createDirectory();
    // A working effect, an instrument (unsupported), and two modules whose scans fail: one
    // crashes its child, the other ends with a failure of another kind.
    for (const auto* name : { "RvlGain", "RvlSynth" })
        test::copyBundle (test::fixtureBundle (name), plugins, name);
    const auto chosen = scratch.child ("vst3b");
    chosen.createDirectory();
    const auto crashed = test::copyBundle (test::fixtureBundle ("RvlGain"), chosen, "Crashed");
    const auto failed = test::copyBundle (test::fixtureBundle ("RvlGain"), chosen, "Failed");
    VstLibrary library (scratch.child ("data/scan-cache.xml"), false);
    library.setScannerExecutable (test::scannerHost());
    library.setDefaultFolders ({});
    ASSERT_TRUE (library.addCustomFolders ({ plugins.getFullPathName() }).wasOk());
    ASSERT_TRUE (test::runIndexingToEnd (library));
    for (const auto& [module, fixture] : { std::pair { crashed, "crash" }, std::pair { failed, "other" } })
    {
        library.setScannerFixture (fixture);
        library.scanChosenLocation (module);
        ASSERT_TRUE (test::runIndexingToEnd (library));
    }

    EnglishFinder finder;
    finder.names = { "RvlGain", "RvlSynth", "Crashed", "Failed", "Ravelinthorpe Fixtures", "Instrument|Synth",
                     ": crash", ": other" }; // the plug-ins' and the fixture's own words
    for (const auto& e : library.getEntries())
        finder.names.insert (e.description.fileOrIdentifier); // paths come first: names are taken out in order
    for (const auto& [w, h] : { std::pair { 900, 700 }, std::pair { 650, 600 } })
    {
        PluginBrowser browser (library, true, "Voice", [] (VstLibrary::Entry) {});
        browser.setSize (w, h);
        browser.refreshResults();
        browser.timerCallback();
        ASSERT_EQ (browser.getResults().size(), 4u) << library.getStatusText();
        for (int row = 0; row < (int)browser.getResults().size(); ++row)
        {
            const auto& entry = browser.getResults()[(size_t)row];
            browser.getList().selectRow (row);
            browser.timerCallback();
            const auto where = "browser " + juce::String (w) + " " + entry.description.name;
            finder.check (where + " row tooltip", tr (browser.getTooltipForRow (row)).replace (entry.description.fileOrIdentifier, " "));
            finder.screen (where, browser);
            if (w == 900)
                test::saveScreenshot (browser, "vi-plugin-browser-" + entry.description.name + ".png");
        }
        // A plug-in's name is drawn as it is, even one that is an English word of the table.
        std::vector<juce::String> painted;
        paintedTextCapture = &painted;
        (void)test::render (browser);
        paintedTextCapture = nullptr;
        EXPECT_NE (std::find (painted.begin(), painted.end(), "Failed"), painted.end());
    }
    EXPECT_TRUE (finder.problems.empty()) << finder.report();
}
} // namespace rvl
