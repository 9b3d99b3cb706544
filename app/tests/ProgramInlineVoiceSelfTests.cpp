/*
 * Starts the built program with --inline-voice-selftest and judges it from outside by its exit,
 * its JSON report and the files it leaves. One test hands over bad report folders; the other two
 * run the suite with and without --mode-only. Those two share an order: private desktop first,
 * then the sandbox, a sentinel over its home folders, a fresh report folder and the run. The
 * report is read before the files, and the sentinel is asked for changes once the program has
 * ended. What the full run must produce is in part what the short run must lack, so the two lists
 * belong together.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "tests/support/JsonKeys.h"
#include "ui/main/tests/PrivateDesktop.h"

#include <juce_graphics/juce_graphics.h>

#include <gtest/gtest.h>

#include <cstdio>

/*  "--inline-voice-selftest" of the real program, under a private desktop with a window
    manager, in a fresh report folder below the build folder, with a wall-clock limit that
    ends the program's whole process group. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

// Both runs are held to this one list, so a --mode-only report carries the parts it did not run as
// well: faders and fxLayouts are there, but empty.
const juce::StringArray resultKeys { "passed", "count", "checks", "streamMaximumPcmError", "streamMissedCalls", "streamBlocks",
                                     "returnPcm", "faders", "fxLayouts", "nativeAcceptance", "physicalAudioOpened", "obsRun" };
// Three minutes for one run, in place of the sandbox's default of 30 seconds. A program past it is
// killed and reports stillRunning as its exit code.
constexpr int runLimitMs = 180000;

// A property that is absent reads as a void var, which also converts to false. The isBool() test
// keeps a report without "obsRun" from counting as one that says false.
bool isFalseFlag (const juce::var& value) { return value.isBool() && ! (bool)value; }
} // namespace

TEST (ProgramInlineVoiceSelfTest, anUnusableOrForeignReportFolderEndsWithTwoAndWritesNothing)
{
    // This test starts no desktop of its own, so it needs a display from outside. GTEST_SKIP
    // returns from the function it stands in, which is why the check is a macro and not a helper
    // function.
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::expectUnusableReportFoldersRefused (box, "--inline-voice-selftest", { "--plugin", test::testEffectBundle().getFullPathName() });
}

TEST (ProgramInlineVoiceSelfTest, theModeOnlyRunPassesKeepsTheStreamWithinItsBoundsAndLeavesTheUsersFoldersAlone)
{
    // Checked before anything is started, so a test effect that was not built shows up as its
    // missing path and not as a failed suite.
    ASSERT_TRUE (test::testEffectBundle().isDirectory()) << test::testEffectBundle().getFullPathName();
    test::PrivateDesktop desktop;
    if (! test::PrivateDesktop::isInstalled())
        GTEST_SKIP() << "Xvfb, openbox or xprop missing; scripts/install-deps installs them";
    ASSERT_TRUE (desktop.start()) << "private desktop did not start";

    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("inline-voice-mode-only");
    // Kept in a variable because the last step starts the program again with exactly these
    // arguments.
    const juce::StringArray arguments { "--inline-voice-selftest", "--mode-only", "--report-dir", folder.path(), "--plugin",
                                        test::testEffectBundle().getFullPathName() };
    const auto run = box.run (arguments, runLimitMs);
    const auto results = test::expectPassingSuiteRun ("inline-voice suite (--mode-only)", run,
                                                      folder.get().getChildFile ("inline-voice-results.json"), resultKeys);
    // The lines below look values up by name, so a report that could not be read as an object ends
    // the test here.
    ASSERT_TRUE (results.isObject());

    const auto& checks = *results["checks"].getArray();
    EXPECT_EQ ((int)results["count"], checks.size());
    // StringArray equality minds order and length: a check with an additional field, such as a
    // detail, fails here.
    for (const auto& c : checks)
        EXPECT_EQ (test::keysOf (c), (juce::StringArray { "name", "passed" })) << c["name"].toString();
    const auto names = test::checkNames (results);
    EXPECT_EQ (names[0], "Fader metrics preserve the base row and compact source/app headers");
    // One check name may occur several times in a report, so these counts are exact: 3 or 5 would
    // mean a case dropped or repeated.
    EXPECT_EQ (test::countChecksNamed (results, "In-preset live mode switch ACK"), 4);
    EXPECT_EQ (test::countChecksNamed (results, "Non-inline layout has one accessible Mic Mute in the strip without overlap"), 4);

    // The offline pump's figures beside the bounds the suite holds them to.
    const auto error = (double)results["streamMaximumPcmError"];
    const auto missed = (juce::int64)results["streamMissedCalls"];
    const auto blocks = (juce::int64)results["streamBlocks"];
    // Printed ahead of the expectations, so the measured figures are in the log of a passing run
    // too.
    std::printf ("offline pump: largest Stream error %.3g (bound 0.0001), missed calls %lld (bound 0), blocks %lld (at least 51; "
                 "warm-up 50 blocks within 2000 ms)\n",
                 error, (long long)missed, (long long)blocks);
    // A missing number reads as 0 and would meet this bound and the next one; that the figures are
    // present at all rests on resultKeys.
    EXPECT_LT (error, 1.0e-4);
    EXPECT_EQ (missed, 0);
    // 51 is the 50 warm-up blocks and at least one block after them.
    EXPECT_GE (blocks, 51);

    // The Return PCM log: one line per labelled step of the Return's PCM table, in order.
    EXPECT_TRUE (results["returnPcm"].isString());
    juce::StringArray pcmLines;
    // Empty tokens are kept, so a line break after the last row would add a nineteenth, empty line
    // and fail the size check below.
    pcmLines.addTokens (results["returnPcm"].toString(), "\n", "");
    // The order counts: rows 0, 11 and 16 are picked by position further down, so a label added in
    // the middle moves those numbers.
    const juce::StringArray labels { "Legacy wet=false, On", "Dry", "Wet", "Bypassed", "Re-enabled", "Healthy chain restored",
                                     "Mix 0.5", "Mix 0", "Mix 1", "Headphones changed", "Listen", "Latency", "Before project fade",
                                     "During project fade", "Settled project fade", "After project fade", "Direct source",
                                     "Isolated after direct" };
    ASSERT_EQ (pcmLines.size(), labels.size()) << results["returnPcm"].toString();
    // The ": Stream " after the label tells similar labels apart: "Mix 0.5: Stream" begins with
    // "Mix 0", but not with "Mix 0: Stream ".
    for (int i = 0; i < labels.size(); ++i)
        EXPECT_TRUE (pcmLines[i].startsWith (labels[i] + ": Stream ")) << pcmLines[i];
    // Compared as text, to the sixth decimal: 0.118751 would fail. Whatever follows the route is
    // left open.
    EXPECT_TRUE (pcmLines[0].startsWith ("Legacy wet=false, On: Stream 0.118750, 0.000000 | Phones 0.106250, 0.000000 | latency 0 | route 3"))
        << pcmLines[0];
    // Row 11 is "Latency". The bar after the number keeps a latency of 80 from matching.
    EXPECT_TRUE (pcmLines[11].contains ("| latency 8 |")) << pcmLines[11];
    // Row 16 is "Direct source"; route and blocked must stand next to each other in it.
    EXPECT_TRUE (pcmLines[16].contains ("| route 2 | blocked 1 |")) << pcmLines[16];
    EXPECT_EQ (test::countChecksNamed (results, "Return Mix scales only wet PCM in both buses"), 3);
    for (const auto* name : { "shared-return.rvlp", "shared-return-mix.rvlp", "legacy-wet-false.rvlp", "compact-return-mix.png",
                              "builtin-one-return-dark.png", "builtin-one-return-light.png" })
        EXPECT_TRUE (folder.get().getChildFile (name).existsAsFile()) << name;
    // A missing or unreadable picture loads as an invalid image of width 0, so the size checks
    // also prove that the file is there.
    const auto returnTab = juce::ImageFileFormat::loadFrom (folder.get().getChildFile ("inline-return-1280-dark.png"));
    EXPECT_EQ (returnTab.getWidth(), 1280);
    EXPECT_EQ (returnTab.getHeight(), 800);
    EXPECT_EQ (results["faders"].getArray()->size(), 0);
    EXPECT_EQ (results["fxLayouts"].getArray()->size(), 0);
    EXPECT_EQ (results["nativeAcceptance"].toString(), "NOT_RUN; production component/controller/host and synthetic PCM only");
    EXPECT_TRUE (isFalseFlag (results["physicalAudioOpened"]));
    EXPECT_TRUE (isFalseFlag (results["obsRun"]));

    // The full run must leave this folder and the pictures named below, so their absence shows
    // that --mode-only really skipped those stages.
    EXPECT_FALSE (folder.get().getChildFile ("send-layout").exists()) << "--mode-only skips the send-layout sub-suite";
    EXPECT_FALSE (folder.get().getChildFile ("empty-vocal-apps-0-1100-light.png").exists());
    EXPECT_EQ (folder.get().findChildFiles (juce::File::findFiles, false, "empty-vocal-apps-*").size(), 0);
    EXPECT_EQ (folder.get().findChildFiles (juce::File::findFiles, false, "inline-builtin-*").size(), 0);
    EXPECT_FALSE (folder.get().getChildFile ("advanced-delay.png").exists());
    for (const auto* phase12 : { "Main directly embeds acknowledged Built-in controls", "Inline keyboard arrow edits authoritative bank",
                                 "Empty Vocal VST3 retains the Built-in voice frame and source header spacing" })
        EXPECT_EQ (test::countChecksNamed (results, phase12), 0) << phase12;
    EXPECT_EQ (test::countChecksNamed (results, "Return expansion keeps the mic Mute inside its own strip"), 1);
    EXPECT_TRUE (folder.get().getChildFile ("microphone-non-inline.png").existsAsFile());
    // Existence comes first because a missing file loads as empty text, and two missing files
    // would compare as equal.
    EXPECT_TRUE (folder.get().getChildFile ("before-failed-save.rvlvp").existsAsFile());
    EXPECT_EQ (folder.get().getChildFile ("before-failed-save.rvlvp").loadFileAsString(),
               folder.get().getChildFile ("after-failed-save.rvlvp").loadFileAsString())
        << "the held preset file kept its bytes";
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";

    // Comes last because it starts the program again with this report folder, whose contents the
    // checks above have read.
    test::expectSecondRunBesideAUsersFileRefused (box, arguments, folder.get(), runLimitMs);
}
} // namespace rvl

namespace rvl
{
TEST (ProgramInlineVoiceSelfTest, theFullRunPassesWithTheSendLayoutSuiteInItsOwnFolder)
{
    // The cache is expected beside the effect bundle and is not made here; without it the run
    // below would be given a path to nothing.
    const auto cache = test::testEffectBundle().getSiblingFile ("RvlTestEffect-library-cache.xml");
    ASSERT_TRUE (cache.existsAsFile()) << cache.getFullPathName();
    test::PrivateDesktop desktop;
    if (! test::PrivateDesktop::isInstalled())
        GTEST_SKIP() << "Xvfb, openbox or xprop missing; scripts/install-deps installs them";
    ASSERT_TRUE (desktop.start()) << "private desktop did not start";

    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("inline-voice-full");
    const juce::StringArray arguments { "--inline-voice-selftest", "--report-dir", folder.path(), "--plugin",
                                        test::testEffectBundle().getFullPathName(), "--library-cache", cache.getFullPathName() };
    const auto results = test::expectPassingSuiteRun ("inline-voice suite (full)", box.run (arguments, runLimitMs),
                                                      folder.get().getChildFile ("inline-voice-results.json"), resultKeys);
    ASSERT_TRUE (results.isObject());
    const auto names = test::checkNames (results);
    EXPECT_TRUE (names.contains ("Common-track Send/layout matrix replaces obsolete type-specific geometry"));
    EXPECT_EQ (names.getReference (names.size() - 1), "Save As creates a new user identity and keeps mode");
    for (const auto* picture : { "inline-vst-1100-dark.png", "inline-vst-1280-light.png", "library-popup-620x460.png", "library-popup-900x700.png",
                                 "advanced-delay.png" })
        EXPECT_TRUE (folder.get().getChildFile (picture).existsAsFile()) << picture;

    // The empty VST3 matrix: 2 application states x 2 themes x 5 sizes, each picture at its size.
    for (const auto* check : { "Empty Vocal VST3 retains the Built-in voice frame and source header spacing",
                               "Inline layout has one focusable Mic Mute in the strip, not Effects",
                               "Nested viewports reveal the mic control when focused",
                               "Screenshot: empty Vocal VST3 with no-app or selected-app header" })
        EXPECT_EQ (test::countChecksNamed (results, check), 20) << check;
    for (const auto* apps : { "0", "1" })
        for (const auto* theme : { "-light", "-dark" })
            for (const auto size : { juce::Point<int> (1100, 900), { 1280, 900 }, { 1478, 900 }, { 1672, 941 }, { 1920, 1080 } })
            {
                // The name holds the width but not the height, for example
                // empty-vocal-apps-0-1672-dark.png for 1672 x 941, so the height can only be
                // checked on the picture itself.
                const auto name = juce::String ("empty-vocal-apps-") + apps + "-" + juce::String (size.x) + theme + ".png";
                const auto picture = juce::ImageFileFormat::loadFrom (folder.get().getChildFile (name));
                EXPECT_EQ (picture.getWidth(), size.x) << name;
                EXPECT_EQ (picture.getHeight(), size.y) << name;
            }
    // The inline Built-in matrix: 2 themes x 4 sizes; then the editor pages, Escape, keys and focus.
    for (const auto* check : { "Your Voice stays separate from utilities and safety controls", "Existing vertical faders stay below Your Voice in the mixer",
                               "All eight larger knobs keep readouts and actions inside the existing card row",
                               "Lower knob row is reachable by viewport scroll", "Media controls remain reachable with usable transport widths",
                               "Focus reveal callback scrolls lower knob into view", "Focus reveal callback scrolls utility control into view",
                               "Actual inline mixer component render" })
        EXPECT_EQ (test::countChecksNamed (results, check), 8) << check;
    // 2 themes x 4 widths make 8 files, the same number as the checks counted above; only their
    // existence is tested.
    for (const auto* theme : { "-dark", "-light" })
        for (const auto* width : { "1100", "1280", "1440", "1672" })
            EXPECT_TRUE (folder.get().getChildFile (juce::String ("inline-builtin-") + width + theme + ".png").existsAsFile()) << width << theme;
    EXPECT_EQ (test::countChecksNamed (results, "FX editor fits while mixer keeps the knob row and bottom faders"), 6);
    for (const auto* check : { "Delay Details opens the FX editor window", "Escape closes the editor and returns to the compact mixer",
                               "Stopped locked Unmute stays visible, disabled and skipped by Tab and M",
                               "Button focus ring hides after a click and shows for keyboard focus", "Main Tab traversal reaches bottom faders" })
        EXPECT_EQ (test::countChecksNamed (results, check), 1) << check;
    // indexOf gives -1 for an absent name, which can never be greater than another index, so the
    // next line also fails when this check is missing.
    const int phase12 = names.indexOf ("Main directly embeds acknowledged Built-in controls");
    EXPECT_GT (phase12, names.indexOf ("Common-track Send/layout matrix replaces obsolete type-specific geometry"));
    // An absent first name would give -1 and pass, but it was counted once above; an absent second
    // name fails.
    EXPECT_LT (names.indexOf ("Main Tab traversal reaches bottom faders"), names.indexOf ("Mode button replaces inline panel with real Vocal rack"));
    // Save As wrote its new preset into the report folder's own store.
    const auto userPresets = folder.get().getChildFile ("preset-data").getChildFile ("VocalPresets").getChildFile ("User");
    // The new preset is found by its content, since its file name is not known here. Exactly one
    // match is wanted: 0 means nothing was saved, 2 that it was saved twice.
    int savedAs = 0;
    for (const auto& file : userPresets.findChildFiles (juce::File::findFiles, false, "*.rvlvp"))
        if (file.loadFileAsString().contains ("Inline Save As"))
            ++savedAs;
    EXPECT_EQ (savedAs, 1) << userPresets.getFullPathName();
    // The cache the rack read holds the test effect's entry only, copied from the given cache.
    const auto written = juce::parseXML (folder.get().getChildFile ("host").getChildFile ("scan-cache.xml"));
    // parseXML gives null for a missing or malformed file, and the next line dereferences the
    // result.
    ASSERT_NE (written, nullptr);
    EXPECT_EQ (written->getNumChildElements(), 1);

    // The sub-suite's own result file, in the child folder it was given.
    const auto subResults = juce::JSON::parse (folder.get().getChildFile ("send-layout").getChildFile ("send-layout-results.json"));
    // A missing or broken file parses to something that is not an object, so the test stops before
    // reading the flag.
    ASSERT_TRUE (subResults.isObject());
    // Here a plain conversion is enough, as an absent flag reads as false and fails.
    EXPECT_TRUE ((bool)subResults["passed"]);
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";
}
} // namespace rvl
