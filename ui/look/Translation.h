#pragma once

#include <juce_core/juce_core.h>

#include <atomic>
#include <initializer_list>
#include <set>
#include <utility>
#include <vector>

namespace rvl
{
/** The display text of an English interface text: unchanged unless the interface speaks
    Vietnamese and the text holds a letter; then the table's exact entry, else a one-number
    "{n}" template, else a sentence-by-sentence translation (cached on the message thread).
    What no rule covers stays English. [any thread; caches only on the message thread] */
juce::String tr (const juce::String& english);

/** The interface-language flag, true for Vietnamese; created from the system's preference on
    first use. Atomic because tr reads it on any thread. */
std::atomic<bool>& vietnameseUi();

/** A text with arguments: tr of the English template (its placeholders, such as "{name}",
    kept in the table's key and value), then each "{key}" replaced by its argument, which
    the caller gives already as it should read. [any thread; caches only on the message thread] */
juce::String trWith (const juce::String& englishTemplate, std::initializer_list<std::pair<const char*, juce::String>> arguments);

/** trWith for arguments known only at run time. */
juce::String trWith (const juce::String& englishTemplate, const std::vector<std::pair<juce::String, juce::String>>& arguments);

/** The English or the Vietnamese text, as the interface-language flag says when asked. */
juce::String pickLanguage (const char* english, const char* vietnamese);

/** The pieces of a composed text between its separators, as written, so that each piece
    can be translated on its own. */
juce::StringArray splitAtSeparator (const juce::String& text, const juce::String& separator);

/** Whether the user's system asks for a Vietnamese interface (display language, then the
    locale's language). */
bool systemPrefersVietnamese();

/** Exact table lookup; on success out holds the Vietnamese text. [any thread] */
bool lookUpTranslation (const juce::String& text, juce::String& out);

/** The one-number rule: the first number of the text stands in for "{n}" and the template is
    looked up exactly; the number is carried over as written. [any thread] */
bool translateByNumberTemplate (const juce::String& text, juce::String& out);

/** Translates a text piece by piece, split after ".", "!", "?" or ":" before a space or the
    end and at line feeds; pieces not in the table stay as they are. [any thread] */
juce::String translateSentences (const juce::String& text, bool& anyTranslated);

/** English sentences the sentence rule met without a translation, kept only while
    untranslatedRecording is on (the presentation self-test). [message thread] */
std::set<juce::String>& untranslatedTexts();
extern std::atomic<bool> untranslatedRecording;

/** One row of the built-in table. */
struct TranslationPair
{
    juce::String english, vietnamese;
};

/** The built-in table in its stored order, read once from the embedded data. [any thread] */
const std::vector<TranslationPair>& uiTranslationTable();

/** Reads a table text: one "English"<TAB>"Vietnamese" pair a line, with \n, \" and \\ escapes;
    # comments and empty lines skipped. Malformed lines are left out and described in errors. */
std::vector<TranslationPair> parseTranslationTable (const juce::String& text, juce::StringArray& errors);

/** Entries in the message thread's sentence cache (for tests). [message thread] */
size_t sentenceCacheSize();
} // namespace rvl
