// Vietnamese words: the word lists and finders, and every Vietnamese text of the table and sources.

#include "ui/look/Translation.h"
#include "ui/look/UiText.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/main/tests/VietnameseTestSupport.h"
#include "ui/settings/DiagnosticsPage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <set>

namespace rvl
{
using test::decodedLiteral;
using test::EnglishFinder;
using test::englishIn;
using test::foreignWordsIn;
using test::holdsVietnameseLetter;
using test::interfaceSources;
using test::keptInVietnamese;
using test::literalsPassedTo;
using test::musicStatusTexts;
using test::quotedLiterals;
using test::sourceRoot;
using test::spellsAVietnameseSyllable;
using test::windowsWordsIn;
using test::wordLists;

// Pins what the finders return for known texts, so that a change to a list or to a matching rule
// shows up here first.
TEST (VietnameseWords, theListHoldsOurEnglishWordsAndNotTheOnesVietnameseKeeps)
{
    for (const char* english : { "headphones", "settings", "untitled", "samples", "selected" })
        EXPECT_EQ (wordLists().english.count (english), 1u) << english;
    // The `ours` set holds each word of our texts, while `english` leaves out the ones Vietnamese
    // uses as they stand, so these must count zero.
    for (const char* kept : { "stream", "plugin", "preset", "ravelinthorpe", "pipewire" })
        EXPECT_EQ (wordLists().english.count (kept), 0u) << kept;
    EXPECT_EQ (wordLists().ours.count ("compressor"), 1u);
    EXPECT_EQ (wordLists().ours.count ("ravelinthorpe"), 0u);
    EXPECT_EQ (englishIn ("Tai nghe: 48000 Hz"), "");
    // The result is lower-cased and sorted, not in the order of the text: "Untitled" comes first
    // here and "untitled" last in the answer.
    EXPECT_EQ (englishIn ("Untitled - Headphones"), "headphones, untitled");
    // "selected" is in the list, so only the braces keep it out. In "Headphones{untitled}" the
    // opening brace also ends the word before it.
    EXPECT_EQ (englishIn ("{selected} Headphones{untitled}"), "headphones") << "a placeholder is no word and ends one";
    // Unlike englishIn, this finder keeps the spelling and the order of the text. "Windows Audio"
    // gives just "Windows".
    EXPECT_EQ (windowsWordsIn (juce::String::fromUTF8 ("Không cài driver; có thể dùng VB-CABLE. Windows Audio, ASIO")), "driver, VB-CABLE, Windows, ASIO");
    // "CABLE" alone must not match: it takes the "VB-" before it, and "VB-" alone in the next text
    // matches nothing either.
    EXPECT_EQ (windowsWordsIn ("Sound server (PipeWire / PulseAudio), JACK server, null sink \"CABLE Input\""), "");
    EXPECT_EQ (windowsWordsIn ("Drivers, Driverless, redriver, Windows10, VB-, ASIO4ALL"), "Drivers, ASIO") << "whole words only, but for the acronyms";
    EXPECT_EQ (windowsWordsIn ("D:\\Music, Player.exe, the registry, Voicemeeter Banana"), "D:\\, .exe, registry, Voicemeeter");
    // The underscore in "registry_key" counts as part of the word, so "registry" is not found
    // there. "AB:\" has two letters before the colon and is no drive.
    EXPECT_EQ (windowsWordsIn ("/opt/a:\\b, AB:\\, .exe, Player.exec, registry_key"), "") << "a drive letter starts a word, a program file ends one";
}

TEST (VietnameseWords, aVietnameseTextKeepsOnlyVietnameseWordsAndTheKeptOnes)
{
    for (const char* word : { "tai", "nghe", "thanh", "trong", "khi", "cho", "nghieng", "quay", "chuyen", "thuong" })
        EXPECT_TRUE (spellsAVietnameseSyllable (word)) << word;
    // Each breaks the syllable pattern in some way: "mix" ends in a consonant that closes no
    // Vietnamese syllable, "beta" has two syllables.
    for (const char* word : { "mix", "call", "app", "edited", "insert", "vocal", "monitor", "mixer", "callback", "beta", "project", "unknown", "crash" })
        EXPECT_FALSE (spellsAVietnameseSyllable (word)) << word;
    // "Ghi" passes as a syllable and "Stream" as a kept word, which leaves "mix" alone.
    EXPECT_EQ (foreignWordsIn (juce::String::fromUTF8 ("Ghi mix Stream")), "mix");
    EXPECT_EQ (foreignWordsIn (juce::String::fromUTF8 ("Insert Vocal VST3")), "Insert, Vocal");
    EXPECT_EQ (foreignWordsIn (juce::String::fromUTF8 ("VST3 / Edited")), "Edited");
    EXPECT_EQ (foreignWordsIn (juce::String::fromUTF8 ("Cho Stream Deck điều khiển, Reverb và De-Esser: -3 dB, 48 kHz")), "");
    EXPECT_EQ (foreignWordsIn (juce::String::fromUTF8 ("Tai nghe: {selected} đang chạy")), "") << "a placeholder is no word";
    // The system's own names are no words: paths, environment names, identifiers, quoted names.
    EXPECT_EQ (foreignWordsIn (juce::String::fromUTF8 ("Lỗi ở ~/.config/rvl/settings.xml (RVL_SCAN_DEBUG, 0x7f, c0000409ab) và \"Tone Player\"")), "");
    // The closed quote in the text above hides the name inside it. Here the quote never closes, so
    // "mix" is still reported, and a slash with nothing after it starts no path.
    EXPECT_EQ (foreignWordsIn (juce::String::fromUTF8 ("mã deadbee, / và \"mix")), "deadbee, mix") << "7 digits, a lone slash, an open quote";
    std::set<std::string> seen;
    for (const auto& k : keptInVietnamese())
    {
        // insert() gives false in `second` when the text is already in the set, which is how a
        // repeated entry is caught.
        EXPECT_TRUE (seen.insert (k.text).second) << "kept twice: " << k.text;
        // Phrases fall under this rule too: an entry with a capital letter fails even if it is
        // written that way on screen.
        EXPECT_EQ (juce::String (k.text), juce::String (k.text).toLowerCase()) << k.text;
        // A reason needs four characters or more, so an empty or token one fails.
        EXPECT_GT (std::strlen (k.reason), 3u) << k.text;
    }
}

// Problems are gathered in one list and reported together at the end, so a single run names every
// text that needs work instead of stopping at the first.
TEST (VietnameseWords, everyVietnameseTextOfTheTableAndOfTheSourcesAndEveryTranslatedLiteralIsVietnamese)
{
    juce::StringArray problems;
    // The two finders complement each other: englishIn knows the words of our own texts,
    // foreignWordsIn catches ASCII words that spell no Vietnamese syllable. A text passes when
    // both return nothing; otherwise their answers are joined in the brackets.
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
        // These literals are the English starting points, so each goes through tr() first. That
        // needs the Vietnamese flag set just above; with it off, the check would read English.
        for (const auto& english : literalsPassedTo (source, { "setStatusMessage", "tr", "trWith", "drawUiText", "drawUiTextWrapped" }))
        {
            // A literal that ends in a space may be followed by a figure ("+ Sound " and a number,
            // "Reduction  " and a reading in dB).
            const bool withFigure = english.endsWithChar (' ') && [&english]
            {
                // The table may know the text only with its unit, so a bare number, a level and a
                // time are tried: "Reduction  " becomes "Reduction  1 dB". One figure that changes
                // the text and leaves no English or foreign word is enough.
                for (const char* figure : { "1", "1 dB", "1 ms" })
                    if (const auto shown = tr (english + figure); shown != english + figure && englishIn (shown).isEmpty() && foreignWordsIn (shown).isEmpty())
                        return true;
                // With no figure that works, the bare literal is checked below like the others.
                return false;
            }();
            if (windowsWordsIn (english).isEmpty() && ! withFigure)
                check (file.getFileName() + " \"" + english + "\"", tr (english));
        }
        // The flag is shared by the whole process, so it goes back to English before later tests
        // run.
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
    // A file that cannot be read gives an empty text, then no signature and an empty result.
    // Callers must check the size, or they would test nothing.
    const auto source = sourceRoot().getChildFile (file).loadFileAsString();
    const int start = source.indexOf (signature);
    // The function ends at the first closing brace that stands alone at the start of a line;
    // braces of inner blocks are indented and do not match. The signature must match the source
    // character for character.
    const int end = start < 0 ? -1 : source.indexOf (start, "\n}\n");
    std::vector<juce::String> texts;
    if (end >= 0)
        for (const auto& body : quotedLiterals (source.substring (start, end).toStdString()))
            texts.push_back (decodedLiteral (body));
    // The literals keep their order in the source, so the first element is the first text in the
    // function.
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
    // The block starts with a line end and stops in the middle of a line: the bridge text added
    // after it completes "Internal stream: 48000 Hz stereo / ".
    const juce::String counters ("\nCapture PID: 4242 / no error\nMusic FIFO drops: 0 / underruns: 2 / resyncs: 1\nClock correction: 12.5 ppm\n"
                                 "Internal stream: 48000 Hz stereo / ");
    const auto obs = literalsOfFunction ("io/ObsBridgeSection.cpp", "const char* obsBridgeStatusText (int code) noexcept");
    const auto routes = literalsOfFunction ("io/RouteClassifier.cpp", "juce::String routeClassText (int routeClass)");
    // Guards the loops below against an empty list, and the use of obs[0] against reading past the
    // end.
    ASSERT_GE (obs.size(), 7u);
    ASSERT_GE (routes.size(), 4u);
    // Music, bridge and route texts vary one at a time, each in an otherwise fixed report, so
    // every text is shown once without building all the combinations.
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
    // The device name is English by nature, so the finder is told to let it through.
    finder.names = { "Fake phones" };
    for (const auto& report : reports)
        for (const auto& line : juce::StringArray::fromLines (DiagnosticsPage::shownReport (report)))
            finder.check ("diagnostics", line);
    EXPECT_TRUE (finder.problems.empty()) << finder.report();
    // This inner scope turns English on for the last check, while the outer Vietnamese scope is
    // still alive.
    const test::ScopedUiLanguage english (false);
    EXPECT_EQ (DiagnosticsPage::shownReport (reports[0]), reports[0]) << "English shows the report as it is";
}

TEST (VietnameseWords, everyTextTheEngineGivesOfTheCapturedMusicHasItsOwnEntry)
{
    // The status line and the Audio page show them whole, so each needs an entry of its own.
    const auto texts = musicStatusTexts();
    // A known text must be among those read from the source. Without this, an empty list would
    // pass the loop below unnoticed.
    ASSERT_NE (std::find (texts.begin(), texts.end(), "Captured music monitoring on. Stream unchanged."), texts.end())
        << "the engine's texts were not found in its source";
    for (const auto& english : texts)
    {
        juce::String vietnamese;
        // A missing entry must fail here, because an empty translation holds no English and would
        // pass the next check.
        EXPECT_TRUE (lookUpTranslation (english, vietnamese)) << english;
        EXPECT_EQ (englishIn (vietnamese), "") << english << " -> " << vietnamese;
    }
}
} // namespace rvl
