// Vietnamese test support: the word lists, the finders of English, foreign and Windows words.

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <initializer_list>
#include <set>
#include <string>
#include <vector>

namespace rvl::test
{
/** The source tree's root, found from this file's place in it. */
juce::File sourceRoot();

/** Whether a text holds a Latin letter beyond ASCII, as a Vietnamese text does (and an
    English one with a dash, a dot or an ellipsis does not). */
bool holdsVietnameseLetter (const juce::String& text);

/** The bodies of a source's double-quoted literals: a quote, then characters other than a
    quote, a backslash or a line end, or a backslash and the character after it, then a quote.
    A quote that no such body closes on its line starts none. */
std::vector<std::string> quotedLiterals (const std::string& text);

struct WordLists
{
    std::set<std::string> ours; // every word of our English interface texts
    std::set<std::string> english; // those Vietnamese does not use as they stand
};

/** The words of our English interface texts: the string literals of the interface's
    sources and the table's keys. */
const WordLists& wordLists();

/** The words of the English list in a text, but the kept ones. */
juce::String englishIn (const juce::String& text);

/** The Windows words a Linux user should not meet in what the window shows. */
juce::String windowsWordsIn (const juce::String& text);

/** Whether an ASCII word, lower-cased, is spelled as a Vietnamese syllable without its marks:
    an initial consonant, then a vowel group that ends the syllable or one that takes a final
    consonant. English words such as "mix", "call", "app" or "edited" are not. */
bool spellsAVietnameseSyllable (const std::string& word);

/** The words a Vietnamese text may hold as they are, each with why. One list for every check. */
struct KeptText
{
    const char* text; // a lower-case word, or a phrase as written
    const char* reason;
};

const std::vector<KeptText>& keptInVietnamese();

/** The ASCII words of a Vietnamese text that are neither Vietnamese nor kept: a word with a
    letter beyond ASCII, a single letter, a placeholder and a kept phrase are skipped. */
juce::String foreignWordsIn (const juce::String& text);

/** Collects, for one screen, the English a Vietnamese reader meets: a text of ours the
    translation missed (names of devices, plug-ins and applications allowed), and English
    words left in what is shown; in either language, the Windows words. */
struct EnglishFinder
{
    std::set<juce::String> names;
    bool englishInterface = false; // only the Windows words count
    std::vector<juce::String> problems;

    void check (const juce::String& where, const juce::String& shown);
    /** Walks one screen: what it paints, what it shows and what the translation missed. */
    void screen (const juce::String& name, juce::Component& root);
    juce::String report() const;
};

/** The texts the engine gives of the captured music, read from its source, so that a text
    added there is checked as well. */
std::vector<juce::String> musicStatusTexts();

/** A C++ literal's body as the program holds it: \xHH.., \n, \t, \" and \\ read. */
juce::String decodedLiteral (const std::string& body);

/** The interface's sources, without tests and benchmarks. */
juce::Array<juce::File> interfaceSources();

/** The first literal of each call of one of the functions in a source: the English a status
    line, a translation or a painted text starts from. */
std::vector<juce::String> literalsPassedTo (const juce::String& source, std::initializer_list<const char*> functions);
} // namespace rvl::test
