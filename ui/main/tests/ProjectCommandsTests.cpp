/*
 * Checks the plain functions behind the project commands, with no window and no audio engine: the
 * fingerprint text and its cache, the recent list, the project menu, the replace note, the
 * proposed file names and the content of a new project. The fingerprint tests start from one
 * sample snapshot, change single fields of a copy, and compare the text, the sameAs answer and the
 * cached text. The other tests pass small inputs to one function and compare its whole result, so
 * a changed word, order or menu number shows up here.
 */
#include "dsp/VocalSettings.h"
#include "storage/ProjectLegacyFile.h"
#include "ui/main/ProjectCommands.h"
#include "ui/main/ProjectFingerprint.h"

#include <gtest/gtest.h>

#include <cmath>

namespace rvl
{
namespace
{
// Flattens a menu into (id, text) pairs so that one EXPECT_EQ covers numbers, texts and order
// together. A separator becomes -1, which keeps its place in the list under test as well. The
// iterator stays on the top level and does not enter submenus.
std::vector<std::pair<int, juce::String>> menuItems (const juce::PopupMenu& menu)
{
    std::vector<std::pair<int, juce::String>> items;
    for (juce::PopupMenu::MenuItemIterator it (menu); it.next();)
    {
        const auto& item = it.getItem();
        items.emplace_back (item.isSeparator ? -1 : item.itemID, item.text);
    }
    return items;
}

// Puts values at both ends of the arrays (voice words 0 and 26, levels 0, 8 and 9), so a formatter
// that starts late, stops early or writes one level too many changes the expected text. No preset
// and no device are set, which leaves the text ending after Level 8.
FingerprintSnapshot sampleSnapshot()
{
    FingerprintSnapshot s;
    s.vocalSettings = 0xa5a37fc8a0028cb2ull; // above the signed range: printed as a negative number
    s.vocalDetailSettings = 7;
    s.chainGeneration = 3;
    s.mediaRevision = 4;
    s.editCount = 5;
    s.micGainDb = -3.5f;
    s.voiceWords[0] = 0x00ff;
    s.voiceWords[26] = 0xdeadbeef00000000ull;
    s.levels[0] = { 0.35f, false };
    s.levels[8] = { 0.65f, true };
    s.levels[9] = { 0.5f, true }; // never written
    return s;
}
} // namespace

// The sign is handled apart from the digits. With four decimals, 0.00005 is half a unit and
// becomes 0.0001, and its negative becomes -0.0001; -0.00004 is under half a unit, gives zero and
// loses its sign. 2.5 with no decimals must give 3, where rounding half to even would give 2.
TEST (ProjectFingerprint, fixedDecimalsRoundHalfUpOnTheMagnitudeAndNeverShowMinusZero)
{
    const struct
    {
        double value;
        int decimals;
        const char* text;
    } cases[] = {
        { 0.35, 6, "0.350000" },
        { 12.0, 4, "12.0000" },
        { -3.5, 4, "-3.5000" },
        { 0.00005, 4, "0.0001" },
        { -0.00005, 4, "-0.0001" },
        { -0.00004, 4, "0.0000" },
        { -0.0, 4, "0.0000" },
        { 1.0, 6, "1.000000" },
        { 2.5, 0, "3" },
        { -2.5, 0, "-3" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (formatFixed (c.value, c.decimals), c.text) << c.value << " / " << c.decimals;
    EXPECT_EQ (formatFixed (std::nan (""), 4), "nan");
}

// Numbers come first, the gain with four decimals, then the voice words in hexadecimal without
// leading zeros (0x00ff is "ff"), then gain and mute of each level written. The preset and device
// parts are only appended, so the text with both must begin with the whole text without them.
TEST (ProjectFingerprint, theTextHoldsEveryPartInOrderAndLeavesLevelNineAndTheTimerOut)
{
    auto s = sampleSnapshot();
    const auto base = formatFingerprint (s);
    EXPECT_TRUE (base.startsWith ("-6511220136592896846:7:3:4:5:-3.5000:ff:0:")) << base;
    EXPECT_TRUE (base.contains (":deadbeef00000000:0.350000:0:")) << base;
    EXPECT_TRUE (base.endsWith (":0.650000:1")) << base; // Level 8 ends it; Level 9 is not written

    s.hasPreset = true;
    s.presetId = "10000000-0000-4000-8000-000000000002";
    s.presetRevision = 9;
    s.presetEdited = true;
    s.hasDevice = true;
    s.device.backend = 1;
    s.device.inputDeviceName = "Mic \xc3\xa9";
    s.device.outputDeviceName = "Phones";
    s.device.inputChannel = 0;
    s.device.outputChannel = 2;
    s.device.sampleRate = 48000.0;
    s.device.bufferSize = 256;
    const auto full = formatFingerprint (s);
    EXPECT_EQ (full, base + ":exclusive:10000000-0000-4000-8000-000000000002:9:1:1:" + juce::String::fromUTF8 ("Mic \xc3\xa9")
                         + ":Phones:0:2:48000.000:256");

    // The timer option is the one field seen by sameAs but not by the text: the snapshots differ,
    // yet both format alike, so switching it cannot mark a project as changed.
    auto timer = s;
    timer.device.timer1ms = true;
    EXPECT_FALSE (timer.sameAs (s));
    EXPECT_EQ (formatFingerprint (timer), full);
}

TEST (ProjectFingerprint, theCacheRebuildsOnlyForADifferentSnapshotComparedBitForBit)
{
    FingerprintCache cache;
    auto s = sampleSnapshot();
    // The address is kept to compare the returned object, while the text is copied: the string
    // belongs to the cache, and a call with another snapshot gives it new content.
    const auto* first = &cache.textFor (s);
    const auto text = *first;
    EXPECT_EQ (&cache.textFor (s), first);
    EXPECT_EQ (cache.textFor (s), text);

    // A level change too small for six decimals still counts as a different snapshot.
    auto nudged = s;
    // nextafter moves the gain to the neighbouring float. The bits differ, so sameAs must say no,
    // but six decimals print the same digits and the text stays equal.
    nudged.levels[1].gain = std::nextafter (nudged.levels[1].gain, 1.0f);
    EXPECT_FALSE (nudged.sameAs (s));
    EXPECT_EQ (cache.textFor (nudged), text);

    // The edit count goes from 5 to 6 and must reach the text. Asking for the first snapshot again
    // then has to bring the first text back, not the one built last.
    auto edited = s;
    ++edited.editCount;
    EXPECT_NE (cache.textFor (edited), text);
    EXPECT_EQ (cache.textFor (s), text);
}

TEST (ProjectFingerprint, everyWrittenMuteChangesTheTextAndTheComparison)
{
    // Voice and the eight mixer levels; a mute alone, with nothing else edited, is a change.
    FingerprintCache cache;
    const auto s = sampleSnapshot();
    const auto text = cache.textFor (s);
    // The bound leaves out the last slot, Level 9. Its mute is not written, so the text would stay
    // equal there and the EXPECT_NE checks would fail.
    for (size_t i = 0; i + 1 < s.levels.size(); ++i)
    {
        SCOPED_TRACE ("level " + std::to_string (i));
        auto flipped = s;
        flipped.levels[i].mute = ! flipped.levels[i].mute;
        EXPECT_FALSE (flipped.sameAs (s));
        EXPECT_NE (formatFingerprint (flipped), formatFingerprint (s));
        EXPECT_NE (cache.textFor (flipped), text);
        EXPECT_EQ (cache.textFor (s), text);
    }
}

// Six files go in and show1 drops off the end. Adding show4 again moves it to the front instead of
// listing it twice: 6, 5, 4, 3, 2 becomes 4, 6, 5, 3, 2.
TEST (ProjectCommands, recentProjectsKeepTheNewestFiveWithoutDuplicates)
{
    std::vector<juce::File> recent;
    for (int i = 1; i <= 6; ++i)
        rememberRecentProject (recent, juce::File ("/shows/show" + juce::String (i) + ".rvlp"));
    ASSERT_EQ (recent.size(), 5u);
    EXPECT_EQ (recent.front().getFileName(), "show6.rvlp");
    EXPECT_EQ (recent.back().getFileName(), "show2.rvlp");

    rememberRecentProject (recent, juce::File ("/shows/show4.rvlp"));
    std::vector<juce::String> names;
    for (const auto& f : recent)
        names.push_back (f.getFileNameWithoutExtension());
    EXPECT_EQ (names, (std::vector<juce::String> { "show4", "show6", "show5", "show3", "show2" }));

    rememberRecentProject (recent, {});
    EXPECT_EQ (recent.size(), 5u);
}

// The item numbers are what the menu handler receives, so they stay fixed while the order on
// screen does not follow them. Recent files count up from 100 in list order and show their name
// without folder or extension. With no recent files the separator is absent too.
TEST (ProjectCommands, theMenuListsConvertOnlyWhenAllowedAndRecentFilesAfterASeparator)
{
    const auto convert = juce::String::fromUTF8 ("Convert to Vocal Preset Project\xe2\x80\xa6");
    using Items = std::vector<std::pair<int, juce::String>>;
    EXPECT_EQ (menuItems (buildProjectMenu (false, {})),
               (Items { { 4, "New Vocal Preset Project..." }, { 1, "New Legacy Project" }, { 2, "Open Project..." }, { 3, "Shortcuts / Stream Deck..." } }));

    const std::vector<juce::File> recent { juce::File ("/a/Evening show.rvlp"), juce::File ("/b/Talk.rvlp") };
    EXPECT_EQ (menuItems (buildProjectMenu (true, recent)),
               (Items { { 4, "New Vocal Preset Project..." }, { 1, "New Legacy Project" }, { 2, "Open Project..." }, { 5, convert }, { 3, "Shortcuts / Stream Deck..." }, { -1, "" }, { 100, "Evening show" }, { 101, "Talk" } }));
}

TEST (ProjectCommands, theReplaceNoteNamesWhatOlderVersionsCannotRead)
{
    const VoiceFxParameters defaults;
    EXPECT_EQ (chooseReplaceNote (defaults), "");

    auto studio = defaults;
    // Flipping the lowest bit makes the word differ from its default whatever that default is, and
    // leaves the other voice words untouched.
    studio.words[VoiceFxParameters::studioEq] ^= 1; // a studio EQ band only
    EXPECT_TRUE (chooseReplaceNote (studio).startsWith ("\nCustom FX format requires Ravelinthorpe 0.9+."));

    for (auto word : { VoiceFxParameters::voiceReverb, VoiceFxParameters::voiceDelay, VoiceFxParameters::voiceColor })
    {
        auto newer = defaults;
        newer.words[word] = 1;
        EXPECT_EQ (chooseReplaceNote (newer), "\nVoice Color, Expander and the New voice effects require this build. "
                                              "Keep a copy for older Ravelinthorpe versions.")
            << word;
    }
}

// The proposal falls back in steps: the project's own file, then "Untitled" in the folder of the
// newest recent file, then "Untitled" in the documents folder. An extension is replaced, not added
// to, so show.xml becomes show.rvlp.
TEST (ProjectCommands, filesProposedAndDerived)
{
    const juce::File documents ("/home/user/Documents");
    const juce::File current ("/shows/Friday.rvlp");
    EXPECT_EQ (proposeSaveFile (current, { juce::File ("/other/x.rvlp") }, documents), current);
    EXPECT_EQ (proposeSaveFile ({}, { juce::File ("/other/x.rvlp"), juce::File ("/old/y.rvlp") }, documents),
               juce::File ("/other/Untitled.rvlp"));
    EXPECT_EQ (proposeSaveFile ({}, {}, documents), juce::File ("/home/user/Documents/Untitled.rvlp"));

    EXPECT_EQ (withProjectExtension (juce::File ("/shows/show")), juce::File ("/shows/show.rvlp"));
    EXPECT_EQ (withProjectExtension (juce::File ("/shows/show.xml")), juce::File ("/shows/show.rvlp"));
    EXPECT_EQ (beforeUpgradeCopyFor (juce::File ("/shows/show.rvlp")), juce::File ("/shows/show (before New FX).rvlp"));
}

TEST (ProjectCommands, aNewProjectCarriesTheDefaultVoiceLevelsAndTheCurrentDevice)
{
    AudioConfigurationRequest device;
    device.inputDeviceName = "USB mic";
    device.bufferSize = 128;
    const auto document = makeNewProjectDocument (device);
    EXPECT_TRUE (validateProject (document).wasOk()) << validateProject (document).getErrorMessage();

    // Index 0 is the voice, and the mixer levels follow it. The numbers are written out here
    // rather than taken from the code under test, so a changed default has to be changed here too.
    const float expected[10] = { 0.35f, 0.70f, 0.75f, 0.85f, 0.80f, 0.50f, 0.65f, 0.50f, 0.65f, 0.0f };
    for (size_t i = 0; i < 10; ++i)
        EXPECT_EQ (document.levels[i], (MixerLevel { expected[i], false })) << i;
    // The packed word and its decoded form are both checked: the constant must decode to exactly a
    // default-constructed VocalSettings, otherwise a new project and a reset would differ.
    EXPECT_EQ (document.vocalSettings, defaultVocalSettingsWord);
    EXPECT_EQ (decodeVocalSettings (document.vocalSettings), VocalSettings {});
    EXPECT_EQ (document.vocalDetailSettings, defaultVocalDetailSettingsWord);
    EXPECT_EQ (document.voiceFx, VoiceFxParameters {});
    EXPECT_EQ (document.vocalChainXml, "<RavelinthorpeVstChain version=\"1\"/>");
    EXPECT_EQ (document.device, device);
    EXPECT_EQ (document.shortcuts, makeDefaultShortcuts (document.media));
    EXPECT_EQ (document.name, "Untitled");

    const auto preset = makeNewVocalPresetDocument (device);
    EXPECT_EQ (preset.preset.name, "Normal");
    // The preset is tied to the factory entry at index 1 by id as well as by name, so reordering
    // the factory list fails here.
    EXPECT_EQ (preset.preset.id, makeFactoryPresets()[1].id);
    EXPECT_EQ (static_cast<const ProjectDocument&> (preset).levels, document.levels);
}
} // namespace rvl
