/*
 * Checks how settings become an XML element or file and how they are read back. Attribute text
 * goes through parseSettingsXml and readSettingsValues into a LoadedSettings; the other way, a
 * SettingsSnapshot and an AudioConfigurationRequest go through makeSettingsElement or
 * writeSettingsXmlFile. The helpers in the unnamed namespace supply a parsed root, a filled
 * snapshot, a device request and a temporary folder. The tests share no state, and those that
 * touch the disk write first, then load, then compare.
 */
#include "storage/SettingsFile.h"
#include "storage/TextTests.h"
#include "ui/main/SettingsFileCodec.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
// Returns a value, so it cannot use an ASSERT macro: a failed parse is recorded together with the
// text, and the function goes on. The pointer may then be null, so callers have to check it before
// use.
std::unique_ptr<juce::XmlElement> parse (const juce::String& text)
{
    std::unique_ptr<juce::XmlElement> root;
    EXPECT_TRUE (parseSettingsXml (text, root).wasOk()) << text;
    return root;
}

// Wraps the attributes in one self-closing root element, so a case spells out only its
// name="value" pairs, already escaped for XML. If parsing fails, the default LoadedSettings lets
// the test go on without dereferencing null.
LoadedSettings read (const juce::String& attributes)
{
    auto root = parse ("<Ravelinthorpe " + attributes + "/>");
    return root != nullptr ? readSettingsValues (*root) : LoadedSettings {};
}

// Keeps the order in which the element holds its attributes, because that order is what the writer
// tests compare.
juce::StringArray attributeNames (const juce::XmlElement& e)
{
    juce::StringArray names;
    for (int i = 0; i < e.getNumAttributes(); ++i)
        names.add (e.getAttributeName (i));
    return names;
}

// The plain booleans that have a default are set to its opposite, for example dark and motion to
// false and monitorProtection to true. A field that the writer or the reader dropped would
// therefore show up in the round trip.
SettingsSnapshot fullSnapshot()
{
    SettingsSnapshot s;
    s.lastProject = "/home/a/show.rvlp";
    s.recordingFolder = "/home/a/Recordings";
    s.callCarriesMusic = false;
    s.callEndpoint = "CABLE Input";
    // An explicit false is a choice of its own and is written as "0"; a default snapshot writes no
    // setupCollapsed at all.
    s.setupCollapsed = false;
    s.effectsCollapsed = true;
    s.motion = false;
    s.vietnamese = true;
    s.micMutedByUser = true;
    s.musicMonitorDirect = true;
    s.dark = false;
    s.monitorProtection = true;
    // The first word uses all sixteen hexadecimal digits and has its top bit set, so a conversion
    // through a narrower or signed number would be noticed. The studio words start at zero and are
    // filled by the loop below.
    s.voice = SettingsVoiceWords { 0xa5a37fc8a0028cb2ull, 0x22081961861832ull, 7, {} };
    // The default words form a block the reader accepts. Left at zero they would make it report a
    // problem, and the round trip expects none.
    const auto defaults = makeDefaultVoiceFx();
    for (size_t i = 0; i < 5; ++i)
        s.voice->studioWords[i] = defaults.words[i];
    return s;
}

// The two channels differ, and the numbers differ from what missing attributes read as, so a
// swapped or lost value breaks the comparison with the request read back.
AudioConfigurationRequest asioRequest()
{
    AudioConfigurationRequest r;
    // Backend 2 is spelled "asio" in the file, 1 is "low" and 0, the default, is written as
    // "shared".
    r.backend = 2;
    r.inputDeviceName = "system";
    r.outputDeviceName = "system";
    r.inputChannel = 1;
    r.outputChannel = 2;
    r.sampleRate = 44100.0;
    r.bufferSize = 128;
    return r;
}

// Owns one folder per test and deletes it with its contents at the end of the scope, also when a
// failed ASSERT returns early. createTempFile only picks an unused name, so the constructor has to
// create the folder itself.
struct TempFolder
{
    juce::File folder = juce::File::createTempFile ("rvl-settings");
    TempFolder() { folder.createDirectory(); }
    ~TempFolder() { folder.deleteRecursively(); }
};
} // namespace

// Comparing the whole list of names catches an attribute that is added, lost or moved, which
// single lookups would miss.
TEST (SettingsFileCodec, theWriterEmitsEveryAttributeInTheFileOrder)
{
    const auto e = makeSettingsElement (fullSnapshot(), asioRequest(), nullptr);
    const juce::StringArray expected { "schema", "dark", "monitorProtection", "audioBackend", "microphone",
                                       "headphones", "inputChannel", "outputChannel", "sampleRate", "bufferSize",
                                       "lastProject", "recordingFolder", "callVoiceOnly", "callEndpoint",
                                       "setupCollapsed", "effectsCollapsed", "motion", "language", "vocalSettings",
                                       "vocalDetailSettings", "studioEq0", "studioEq1", "studioEq2", "studioEq3",
                                       "studioCompressor", "microphoneMutedByUser", "musicMonitorMode" };
    EXPECT_EQ (attributeNames (*e), expected);
    EXPECT_EQ (e->getTagName(), "Ravelinthorpe");
    EXPECT_EQ (e->getStringAttribute ("schema"), "2");
    EXPECT_EQ (e->getStringAttribute ("audioBackend"), "asio");
    // The expected text comes from juce::String itself, so the test does not fix how a double is
    // printed.
    EXPECT_EQ (e->getStringAttribute ("sampleRate"), juce::String (44100.0));
    // Words are written as lower-case hexadecimal without a prefix; readStudioWord turns a text
    // such as "0x12" down.
    EXPECT_EQ (e->getStringAttribute ("vocalSettings"), "a5a37fc8a0028cb2");
    EXPECT_EQ (e->getStringAttribute ("language"), "vi");
    EXPECT_EQ (e->getStringAttribute ("musicMonitorMode"), "direct");
    EXPECT_EQ (e->getStringAttribute ("setupCollapsed"), "0");
}

// Of the 27 names in the full list 13 remain. The missing 14 are the seven from lastProject to
// motion and the seven voice words, which a default snapshot does not carry.
TEST (SettingsFileCodec, optionalAttributesAreLeftOutAtTheirDefaults)
{
    SettingsSnapshot s;
    const auto e = makeSettingsElement (s, {}, nullptr);
    const juce::StringArray expected { "schema", "dark", "monitorProtection", "audioBackend", "microphone",
                                       "headphones", "inputChannel", "outputChannel", "sampleRate", "bufferSize",
                                       "language", "microphoneMutedByUser", "musicMonitorMode" };
    EXPECT_EQ (attributeNames (*e), expected);
    EXPECT_EQ (e->getStringAttribute ("audioBackend"), "shared");
    EXPECT_EQ (e->getStringAttribute ("musicMonitorMode"), "automatic");
    EXPECT_EQ (e->getStringAttribute ("language"), "en");
}

// Leading blanks are skipped, then 1, t or y in either case means true and the rest of the text is
// not looked at. So "  yes" is decided by its y and "x1" by its x, while "on" and an empty text
// are false.
TEST (SettingsFileCodec, booleansReadTrueOnlyFromTheirFirstNonBlankCharacter)
{
    struct Case
    {
        const char* value;
        bool expected;
    };
    const Case cases[] = { { "1", true }, { "t", true }, { "True", true }, { "  yes", true }, { "Y", true }, { "0", false }, { "false", false }, { "", false }, { "on", false }, { "2", false }, { " n", false }, { "x1", false } };
    for (const auto& c : cases)
    {
        EXPECT_EQ (readSettingsBool (c.value), c.expected) << '"' << c.value << '"';
        // Present attributes follow the rule even where the default is the other way round.
        const auto s = read (juce::String ("dark=\"") + c.value + "\" monitorProtection=\"" + c.value + "\"");
        // The empty value shows the difference best: dark="" reads false, whereas an element
        // without dark reads true.
        EXPECT_EQ (s.dark, c.expected) << c.value;
        EXPECT_EQ (s.monitorProtection, c.expected) << c.value;
    }
}

// Keeps "absent" apart from "false". The optionals stay empty, so a caller can tell that the file
// made no choice, while plain booleans take a fixed default.
TEST (SettingsFileCodec, anElementWithoutAttributesReadsTheDefaults)
{
    const auto s = read ("");
    EXPECT_TRUE (s.dark);
    EXPECT_FALSE (s.monitorProtection);
    EXPECT_EQ (s.request, AudioConfigurationRequest {});
    EXPECT_TRUE (s.lastProject.isEmpty());
    EXPECT_TRUE (s.callCarriesMusic);
    EXPECT_FALSE (s.setupCollapsed.has_value());
    EXPECT_FALSE (s.effectsCollapsed);
    EXPECT_TRUE (s.motion);
    EXPECT_FALSE (s.vietnamese.has_value());
    EXPECT_FALSE (s.simpleWord.has_value());
    // The voice block is complete even without attributes; studio words found in a file replace
    // single words of these defaults.
    EXPECT_TRUE (s.voiceFx == makeDefaultVoiceFx());
    EXPECT_FALSE (s.micMutedByUser);
    EXPECT_FALSE (s.musicMonitorDirect);
    EXPECT_TRUE (s.problem.isEmpty());
}

// A missing channel depends on the backend: -1 with asio, 0 otherwise. A channel that is present
// but not a number reads 0 even with asio, as the fourth row shows with inputChannel="x".
TEST (SettingsFileCodec, deviceAttributesFollowTheBackendAndNumberRules)
{
    struct Case
    {
        const char* attributes;
        int backend, inputChannel, outputChannel, bufferSize;
        double sampleRate;
    };
    // The numbers follow the member order of Case: backend, input channel, output channel, buffer
    // size and, last, sample rate. Attributes are judged one by one, so a bad bufferSize leaves
    // the good sampleRate beside it alone.
    const Case cases[] = {
        { "audioBackend=\"asio\"", 2, -1, -1, 0, 0.0 },
        { "audioBackend=\"low\" inputChannel=\"3\"", 1, 3, 0, 0, 0.0 },
        { "audioBackend=\"ASIO\"", 0, 0, 0, 0, 0.0 }, // texts compare exactly
        { "audioBackend=\"asio\" inputChannel=\"x\" outputChannel=\"4\"", 2, 0, 4, 0, 0.0 },
        { "sampleRate=\"44100.5\" bufferSize=\"abc\"", 0, 0, 0, 0, 44100.5 },
        { "sampleRate=\"fast\" bufferSize=\"512\"", 0, 0, 0, 512, 0.0 },
    };
    for (const auto& c : cases)
    {
        const auto r = read (c.attributes).request;
        EXPECT_EQ (r.backend, c.backend) << c.attributes;
        EXPECT_EQ (r.inputChannel, c.inputChannel) << c.attributes;
        EXPECT_EQ (r.outputChannel, c.outputChannel) << c.attributes;
        EXPECT_EQ (r.bufferSize, c.bufferSize) << c.attributes;
        // 44100.5 has an exact binary form, so comparing without a tolerance is enough.
        EXPECT_EQ (r.sampleRate, c.sampleRate) << c.attributes;
        EXPECT_FALSE (r.timer1ms);
    }
}

TEST (SettingsFileCodec, pathsTextsAndLanguageFollowTheirRules)
{
    auto s = read ("lastProject=\"\" recordingFolder=\"Recordings\" language=\"VI\"");
    EXPECT_TRUE (s.problem.isEmpty()); // an empty project path counts as absent
    EXPECT_TRUE (s.recordingFolder.isEmpty()); // a relative folder is ignored
    // Languages compare exactly, so "VI" leaves the choice empty instead of reading as English.
    EXPECT_FALSE (s.vietnamese.has_value());

    s = read ("recordingFolder=\"/srv/rec\" language=\"vi\" callVoiceOnly=\"yes\" callEndpoint=\""
              + juce::String::repeatedString ("c", 300) + "\"");
    EXPECT_EQ (s.recordingFolder, "/srv/rec");
    EXPECT_EQ (s.vietnamese, std::optional<bool> (true));
    // The file stores the opposite sense: callVoiceOnly being true means that the call does not
    // carry music.
    EXPECT_FALSE (s.callCarriesMusic);
    // The endpoint name is cut at 256 characters, so the 300 given lose their last 44.
    EXPECT_EQ (s.callEndpoint.length(), 256);

    EXPECT_EQ (read ("setupCollapsed=\"0\"").setupCollapsed, std::optional<bool> (false));
    // The mode compares exactly too: "Direct" with a capital is not "direct" and falls back to
    // automatic.
    EXPECT_EQ (read ("musicMonitorMode=\"Direct\"").musicMonitorDirect, false);
}

// A problem is reported in the result and does not end the reading. The last row has nothing wrong
// and must leave the problem text empty.
TEST (SettingsFileCodec, eachProblemIsReportedWhileTheOtherAttributesStillApply)
{
    struct Case
    {
        const char* attributes;
        const char* problem;
    };
    // Besides a relative project path, one with two leading slashes and one with a drive letter
    // are refused. The microphone mute is stricter than the other booleans: "yes" and an empty
    // value are problems here, while "1" passes. The studioEq1 value is proper hexadecimal, yet
    // the voice block refuses it.
    const Case cases[] = {
        { "lastProject=\"show.rvlp\"", invalidProjectPathProblem },
        { "lastProject=\"//server/show.rvlp\"", invalidProjectPathProblem },
        { "lastProject=\"C:\\show.rvlp\"", invalidProjectPathProblem },
        { "microphoneMutedByUser=\"yes\"", invalidMicMuteProblem },
        { "microphoneMutedByUser=\"\"", invalidMicMuteProblem },
        { "studioEq1=\"ffffffffffffffff\"", invalidVoiceWordsProblem },
        { "lastProject=\"/home/a/show.rvlp\" microphoneMutedByUser=\"1\"", "" },
    };
    for (const auto& c : cases)
    {
        // If the reader gave up at a problem, dark would keep its default of true and the
        // microphone name would stay empty.
        const auto s = read (juce::String (c.attributes) + " dark=\"0\" microphone=\"Mic\"");
        EXPECT_EQ (s.problem, juce::String (c.problem)) << c.attributes;
        EXPECT_FALSE (s.dark) << c.attributes;
        EXPECT_EQ (s.request.inputDeviceName, "Mic") << c.attributes;
    }
}

TEST (SettingsFileCodec, studioWordsReplaceOnlyTheWordsThatPassTheHexadecimalRule)
{
    const auto defaults = makeDefaultVoiceFx();
    const auto band2 = toHexWord (defaults.words[1]);

    // Word 1's value moved to word 2: well-formed, canonical and different from the default.
    auto s = read ("studioEq2=\"" + band2.toUpperCase() + "\" studioEq0=\"12345678901234567\" studioEq3=\"zz\"");
    // The text was turned to upper case, so this also shows that the case of the digits does not
    // matter.
    EXPECT_EQ (s.voiceFx.words[2], defaults.words[1]);
    EXPECT_EQ (s.voiceFx.words[0], defaults.words[0]); // 17 digits: ignored
    EXPECT_EQ (s.voiceFx.words[3], defaults.words[3]); // not hexadecimal: ignored

    // An empty text is a zero word, not a missing one; only a text that breaks the rule gives no
    // value.
    EXPECT_EQ (readStudioWord (""), std::optional<std::uint64_t> (0));
    EXPECT_FALSE (readStudioWord ("0x12").has_value());

    // The simple words read every hexadecimal digit and skip the rest.
    s = read ("vocalSettings=\"a5-a3 7fc8a0028cb2\" vocalDetailSettings=\"0\"");
    // Dropping the dash and the blank joins a5, a3 and 7fc8a0028cb2 to sixteen digits. A studio
    // word with a foreign character is ignored as a whole instead.
    EXPECT_EQ (s.simpleWord, std::optional<std::uint64_t> (0xa5a37fc8a0028cb2ull));
    EXPECT_EQ (s.detailWord, std::optional<std::uint64_t> (0));
}

TEST (SettingsFileCodec, anEmptyStudioWordSetsItsWordToZeroWhichTheEngineWouldRefuse)
{
    // A zero band word is a 0 Hz band: the whole block would be refused, so the file is frozen.
    const auto s = read ("studioEq2=\"\"");
    EXPECT_EQ (s.voiceFx.words[2], 0u);
    EXPECT_FALSE (s.voiceFx.isValid());
    // The refused zero is still in voiceFx, so a caller has to look at the problem text before it
    // uses the block.
    EXPECT_EQ (s.problem, invalidVoiceWordsProblem);
}

TEST (SettingsFileCodec, aWrittenFileReadsBackTheSameChoices)
{
    TempFolder temp;
    // The folder "deeper" does not exist yet, so the writer has to create it.
    const auto file = temp.folder.getChildFile ("deeper").getChildFile (settingsFileName);
    const auto snapshot = fullSnapshot();
    ASSERT_TRUE (writeSettingsXmlFile (file, snapshot, asioRequest()).wasOk());

    std::unique_ptr<juce::XmlElement> root;
    // Must be an ASSERT, because root is dereferenced on the next line.
    ASSERT_TRUE (loadSettingsXml (file, root).wasOk());
    const auto s = readSettingsValues (*root);
    EXPECT_TRUE (s.problem.isEmpty()) << s.problem;
    EXPECT_EQ (s.request, asioRequest());
    EXPECT_EQ (s.dark, snapshot.dark);
    EXPECT_EQ (s.monitorProtection, snapshot.monitorProtection);
    EXPECT_EQ (s.lastProject, snapshot.lastProject);
    EXPECT_EQ (s.recordingFolder, snapshot.recordingFolder);
    EXPECT_EQ (s.callCarriesMusic, snapshot.callCarriesMusic);
    EXPECT_EQ (s.callEndpoint, snapshot.callEndpoint);
    EXPECT_EQ (s.setupCollapsed, snapshot.setupCollapsed);
    EXPECT_EQ (s.effectsCollapsed, snapshot.effectsCollapsed);
    EXPECT_EQ (s.motion, snapshot.motion);
    // The snapshot holds a plain bool and the loaded settings an optional, so the value is wrapped
    // to compare presence as well.
    EXPECT_EQ (s.vietnamese, std::optional<bool> (snapshot.vietnamese));
    EXPECT_EQ (s.simpleWord, std::optional<std::uint64_t> (snapshot.voice->simpleWord));
    EXPECT_EQ (s.detailWord, std::optional<std::uint64_t> (snapshot.voice->detailWord));
    EXPECT_EQ (s.micMutedByUser, snapshot.micMutedByUser);
    EXPECT_EQ (s.musicMonitorDirect, snapshot.musicMonitorDirect);
    // A successful write leaves no ".tmp" file beside the settings.
    EXPECT_TRUE (juce::File (file.getFullPathName() + ".tmp").existsAsFile() == false);
}

TEST (SettingsFileCodec, windowPlacesAreWrittenLastAndReadBackAsTheyWere)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile (settingsFileName);
    auto snapshot = fullSnapshot();
    // The text holds what XML has to escape in an attribute, namely a line break, an ampersand,
    // angle brackets and quotes, along with a negative coordinate and a letter outside ASCII. Each
    // must come back unchanged.
    snapshot.windowPlaces = juce::String::fromUTF8 ("140 90 820 640 Settings\n-1900 40 700 500 Plug-in editor: Đàn & <Vang> \"x\"");
    ASSERT_TRUE (writeSettingsXmlFile (file, snapshot, asioRequest()).wasOk());

    std::unique_ptr<juce::XmlElement> root;
    ASSERT_TRUE (loadSettingsXml (file, root).wasOk()) << file.loadFileAsString();
    // After the attributes every reader knows, which a reader without places ignores.
    EXPECT_EQ (root->getAttributeName (root->getNumAttributes() - 1), "windowPlaces");
    const auto s = readSettingsValues (*root);
    EXPECT_TRUE (s.problem.isEmpty()) << s.problem;
    EXPECT_EQ (s.windowPlaces, snapshot.windowPlaces);
    EXPECT_EQ (s.lastProject, snapshot.lastProject);

    snapshot.windowPlaces = {};
    EXPECT_FALSE (makeSettingsElement (snapshot, asioRequest(), nullptr)->hasAttribute ("windowPlaces")) << "none: not written";
}

// sameButContinuous accepts snapshots that differ only in fields whose saving may wait. Equality
// still has to see the difference, or the move would pass for an unchanged state.
TEST (SettingsFileCodec, aMovedWindowIsADebouncedChange)
{
    SettingsSnapshot a, b;
    b.windowPlaces = "140 90 820 640 Settings";
    EXPECT_TRUE (a.sameButContinuous (b));
    EXPECT_FALSE (a == b);
}

TEST (SettingsFileCodec, withoutVoiceWordsTheExistingVoiceAttributesSurviveUnchanged)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile (settingsFileName);
    // The upper-case "ABC" and the empty word tell copying from encoding, since the writer's own
    // words are lower-case. Both must survive as they stand.
    ASSERT_TRUE (file.replaceWithText ("<Ravelinthorpe vocalSettings=\"ABC\" studioEq3=\"\" dark=\"0\"/>"));

    auto snapshot = fullSnapshot();
    snapshot.voice.reset();
    ASSERT_TRUE (writeSettingsXmlFile (file, snapshot, {}).wasOk());

    std::unique_ptr<juce::XmlElement> root;
    ASSERT_TRUE (loadSettingsXml (file, root).wasOk());
    EXPECT_EQ (root->getStringAttribute ("vocalSettings"), "ABC");
    EXPECT_TRUE (root->hasAttribute ("studioEq3"));
    // Only attributes that were in the old file are carried over; the missing ones are not filled
    // with defaults.
    EXPECT_FALSE (root->hasAttribute ("vocalDetailSettings"));
    EXPECT_FALSE (root->hasAttribute ("studioEq0"));
    EXPECT_EQ (root->getStringAttribute ("dark"), "0");
}

TEST (SettingsFileCodec, anUnreadableExistingFileIsNotReplacedWhenItsVoiceWordsMustBeCopied)
{
    TempFolder temp;
    const auto file = temp.folder.getChildFile (settingsFileName);
    // This is well-formed XML, but the loader does not accept a child element in a settings file.
    const juce::String broken = "<Ravelinthorpe><child/></Ravelinthorpe>";
    ASSERT_TRUE (file.replaceWithText (broken));

    auto snapshot = fullSnapshot();
    snapshot.voice.reset();
    const auto r = writeSettingsXmlFile (file, snapshot, {});
    EXPECT_EQ (r.getErrorMessage(), "Unsupported Ravelinthorpe settings file.");
    // Replacing the file would have lost voice words that could not be read, so its text must be
    // untouched.
    EXPECT_EQ (file.loadFileAsString(), broken);

    // With its own voice words the writer does not need the old file.
    EXPECT_TRUE (writeSettingsXmlFile (file, fullSnapshot(), {}).wasOk());
}

// A plain file stands where the parent folder should be, which makes creating the folder fail
// without relying on access rights.
TEST (SettingsFileCodec, aFolderThatCannotBeCreatedIsReported)
{
    TempFolder temp;
    const auto blocker = temp.folder.getChildFile ("file");
    ASSERT_TRUE (blocker.replaceWithText ("x"));
    EXPECT_TRUE (writeSettingsXmlFile (blocker.getChildFile (settingsFileName), fullSnapshot(), {}).failed());
}
} // namespace rvl
