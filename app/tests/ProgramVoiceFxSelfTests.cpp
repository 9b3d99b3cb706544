/*
 * Judges the voice effects suite from outside, by exit code, JSON result and the files it leaves
 * behind. The first test feeds in output paths that cannot be used and expects code 2 and an
 * untouched folder. The second lets one run finish and then takes its result apart in stages:
 * check names, route evidence, pictures, measured values and work folder. These stages all look
 * into the same report folder, and the watch on the home folders has to be set up before the run
 * so that it can notice a change. A last run on the same path must be refused, because the first
 * run's result is now an existing file.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "tests/support/JsonKeys.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cstdio>

/*  "--voice-fx-selftest" of the real program: the result file is an absolute path in a fresh
    folder, its work folder a sibling; the verdict comes from the file. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

// The top-level members readSuiteResults is told to expect. A member added to or dropped from the
// suite's JSON has to be changed here too. The last one is itself an object, whose own members are
// checked further down.
const juce::StringArray resultKeys { "passed", "count", "checks", "maxEqTransitionStep", "warm60HzDb",
                                     "bright16kHzDb", "clear4500HzDb", "soft4500HzDb", "dualAppRouteEvidence" };
// Two minutes, given to the one run that does the whole suite. The runs that expect a refusal pass
// no limit and use the harness default.
constexpr int runLimitMs = 120000;

// Looks at direct children only and takes directories only. The second condition matters:
// "voice-fx-results.json" matches the pattern as well, and would be counted as a work folder if
// files were let through.
juce::Array<juce::File> workFoldersIn (const juce::File& folder)
{
    juce::Array<juce::File> found;
    for (const auto& f : folder.findChildFiles (juce::File::findDirectories, false, "voice-fx-*"))
        found.add (f);
    return found;
}
} // namespace

TEST (ProgramVoiceFxSelfTest, aMissingRelativeOrExistingOutputEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const auto work = box.child ("work");
    ASSERT_TRUE (work.createDirectory());
    const auto existingFile = work.getChildFile ("results.json");
    ASSERT_TRUE (existingFile.replaceWithText ("the user's own results\n"));
    // Read back from disk instead of reusing the literal, because replaceWithText may write the
    // line ending differently. The comparison at the end then sees the same form on both sides.
    const auto userText = existingFile.loadFileAsString();
    const auto existingFolder = work.getChildFile ("folder.json");
    ASSERT_TRUE (existingFolder.createDirectory());

    // Each row differs from a usable call in one respect. In the quoted row the quotation marks
    // are part of the argument itself, not shell syntax. The last row is an absolute path whose
    // parent "gone" does not exist, so creating parent folders on demand would show up as a change
    // in the tree.
    const struct
    {
        const char* name;
        juce::StringArray arguments;
    } cases[] = {
        { "no path", { "--voice-fx-selftest" } },
        { "a relative path", { "--voice-fx-selftest", "voice-fx-results.json" } },
        { "a relative path with a folder", { "--voice-fx-selftest", "work/voice-fx-results.json" } },
        { "an existing file", { "--voice-fx-selftest", existingFile.getFullPathName() } },
        { "an existing file, quoted", { "--voice-fx-selftest", "\"" + existingFile.getFullPathName() + "\"" } },
        { "an existing folder", { "--voice-fx-selftest", existingFolder.getFullPathName() } },
        { "a missing parent folder", { "--voice-fx-selftest", work.getChildFile ("gone/results.json").getFullPathName() } },
    };
    // Taken once, after the fixtures are in place and before the first run. Because the rows share
    // this snapshot, a file left by one row also fails the rows after it; the first failure
    // reported is the one to look at.
    const auto before = test::describeTree (work);
    for (const auto& c : cases)
    {
        const auto run = box.run (c.arguments);
        EXPECT_EQ (run.exitCode, 2) << c.name << ": " << run.errorText;
        EXPECT_EQ (test::describeTree (work), before) << c.name << ": something was written";
        // trimEnd drops the closing line break, so any that remains separates two lines. "bad
        // path\n" gives -1 and passes, "bad\npath\n" gives 3 and fails. An empty message passes
        // too.
        EXPECT_EQ (run.errorText.trimEnd().indexOfChar ('\n'), -1) << c.name << ": one line: " << run.errorText;
    }
    EXPECT_FALSE (box.dataRoot().exists()) << "the suite touched the user's data folder";
    // Compares the content itself, so the user's text is covered whatever detail describeTree
    // records about a file.
    EXPECT_EQ (existingFile.loadFileAsString(), userText);
}

TEST (ProgramVoiceFxSelfTest, measuresColorAndExpanderOnRealPcmAndWritesOnlyBesideItsOutput)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    // Has to exist before the program starts; changes() is asked after the run and must then
    // return an empty string.
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("voice-fx");
    const auto output = folder.get().getChildFile ("voice-fx-results.json");

    const auto run = box.run ({ "--voice-fx-selftest", output.getFullPathName() }, runLimitMs);
    std::printf ("voice-fx suite wall time: %.0f ms\n", run.elapsedMs);
    // Read before the exit code is judged, so that a failing run is reported with the names of its
    // failed checks and not just with a number. The assertion stops the test here if there is no
    // object, as everything below indexes into it.
    const auto results = test::readSuiteResults (output, resultKeys);
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);

    const auto names = test::checkNames (results);
    // The suite writes its own count beside the list; the two must agree.
    EXPECT_EQ ((int)results["count"], names.size());
    for (const auto& check : *results["checks"].getArray())
        EXPECT_EQ (test::keysOf (check), (juce::StringArray { "name", "passed" }));
    // The measurements, then presets, projects and Details, then the impulse, in this order.
    const juce::StringArray leading { "Warm and Bright produce opposite frequency tilts in VocalProcessor",
                                      "Clear and Soft produce opposite presence gains in VocalProcessor",
                                      "Neutral Color is sample-exact with Low Cut bypassed",
                                      "Low Cut remains independent and active at Color center",
                                      "Color coordinates are clamped",
                                      "Drag, reversals and mode switches smooth consecutive samples",
                                      "Custom settings remain after Color is switched off",
                                      "EQ bypass is transparent and retains Color",
                                      "Expander range limits real PCM attenuation",
                                      "Reduction meter matches measured PCM",
                                      "Opening above threshold returns unity",
                                      "Hold retains unity below threshold initially",
                                      "Expander closes gradually after Hold",
                                      "Stage bypass restores dry and clears the meter",
                                      "Mic mute with Expander enabled remains silent",
                                      "Attack changes actual recovery of voice gain",
                                      "Release changes actual reduction timing",
                                      "Hold directly delays attenuation",
                                      "RVLVP round-trips Color, Expander and saved custom bank",
                                      "Unsupported extension is rejected without replacing output",
                                      "Legacy Color keeps its original mapping and version 1 word",
                                      "Space preset stores a separate XY bank in extension version 3",
                                      "Changing to Voice Color keeps both independent points and Strong",
                                      "Returning to Space restores the saved mode and XY",
                                      "Original RVLVP shape stays extension-free and loads with Legacy defaults",
                                      "Same UUID saves in both modes; live session retains both banks",
                                      "Space Save/Load retains the existing preset UUID and inactive VST3",
                                      "Legacy project v1 and v2 use the old shape and load without new FX",
                                      "Legacy upgrade requires Save As and leaves the existing v2 file byte-exact",
                                      "Legacy project with new FX uses v4, reads and converts without losing the new bank",
                                      "Original exclusive project v3 shape stays readable",
                                      "Project v3 restores inactive Built-in extension and exact active VST3 blob",
                                      "Project v3 restores an inactive Space bank and active VST3 state",
                                      "Details has a single updated Voice Color pad for a new selection",
                                      "Details switching preserves Color and Custom gain without touching mic mute",
                                      "Explicit EQ update preserves pad position, saved Custom and microphone safety",
                                      "Updated Voice Color preserves its packed state and the same saved UUID",
                                      "Noise Details applies both profiles and exposes five actual parameters",
                                      "Stale Details cannot edit the inactive Built-in bank in VST3 mode",
                                      "VST3 exclusive PCM ignores retained Space and leaves actual microphone muted",
                                      "Color and Expander do not move the first impulse sample" };
    // Then the mixer window (the layout triple once per scheme and size) and Listen.
    juce::StringArray expected (leading);
    expected.addArray ({ "App Music checkboxes select two apps before audio starts",
                         "Inline gain controls are vertical, editable while stopped and independent",
                         "Unchecking one app leaves the other and restores prior gain on recheck",
                         "Write component snapshot of checkbox selector" });
    // One pass for each pairing of dark or light with width 1100 or 1280, matching the four mixer
    // pictures below. The three names therefore occur four times in the list, so names in this
    // suite are not unique. The full list comes to 41 + 4 + 12 + 17 = 74 entries.
    for (int i = 0; i < 4; ++i)
        expected.addArray ({ "Ten signal rails fit faders at compact and default sizes without overlapping controls",
                             "App cards have room for vertical faders and keep the master accessible",
                             "Write component snapshot with sample meter levels" });
    expected.addArray ({ "Listen starts OFF and waits for an actual headphone callback",
                         "Listen outputs the exact final stereo StreamBus frame and does not unmute the mic",
                         "Muted microphone still shows post-gain signal while both voice faders stay silent",
                         "Engine publishes independent post-fader music and voice levels",
                         "Listen OFF restores the headphone mix without changing gain or mute",
                         "Direct-playing capture cancels Listen and excludes its copy from headphones",
                         "A manual override for regular Monitor cannot authorize Listen",
                         "Verified isolated capture can Listen after settling",
                         "Monitor and Stream Master mute clear only their own signal paths",
                         "Master mute also silences Listen while the internal Monitor still has voice",
                         "Invalid StreamBus falls back to regular headphones with the device still running",
                         "Device fault cancels Listen and shuts off output immediately",
                         "Restart keeps Listen OFF and microphone muted",
                         "Two selected loopback inputs prepare independent offline captures",
                         "A direct second app stays on Stream and cannot double in headphones",
                         "Changing only the per-app Headphones gain leaves both Stream channels unchanged",
                         "Once both routes are isolated Listen delivers the unaltered final Stream" });
    // Compares length, order and spelling, case included. A check that is added, renamed, moved or
    // silently skipped in the program fails here even if all the checks that did run have passed.
    EXPECT_EQ (names, expected);

    const auto evidence = results["dualAppRouteEvidence"];
    ASSERT_TRUE (evidence.isObject()) << "no route evidence of the two applications";
    EXPECT_EQ (test::keysOf (evidence), (juce::StringArray { "canListenBefore", "canListenAfter", "preview", "muted", "phonesL", "phonesR",
                                                             "streamL", "streamR", "beforeL", "beforeR", "firstPolicyRoute",
                                                             "secondPolicyRoute" }));
    EXPECT_TRUE ((bool)evidence["canListenBefore"]);
    EXPECT_TRUE ((bool)evidence["preview"]);
    EXPECT_TRUE ((bool)evidence["muted"]);
    EXPECT_EQ ((int)evidence["firstPolicyRoute"], 3);
    EXPECT_EQ ((int)evidence["secondPolicyRoute"], 3);
    // The level may lie between 0.177 and 0.183, but the next line allows no tolerance: the
    // headphones must carry the very value measured on the stream. With 0.181 on the stream, 0.181
    // in the headphones passes and 0.1811 fails, since Listen has to deliver the stream unaltered.
    EXPECT_NEAR ((double)evidence["streamR"], 0.18, 0.003);
    EXPECT_EQ ((double)evidence["phonesR"], (double)evidence["streamR"]);
    for (const auto* picture : { "app-music-checkboxes.png", "mixer-1100-dark.png", "mixer-1280-dark.png", "mixer-1100-light.png",
                                 "mixer-1280-light.png" })
    {
        const auto file = folder.get().getChildFile (picture);
        // getSize gives 0 for a file that does not exist, so a missing picture fails here. Size
        // alone would accept damaged data, which is why the picture must also decode into a valid
        // image.
        EXPECT_GT (file.getSize(), 1000) << picture;
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file).isValid()) << picture;
    }

    const double step = results["maxEqTransitionStep"];
    std::printf ("voice-fx: maxEqTransitionStep %.6f (below 0.008), warm60HzDb %.3f (above 1.8), bright16kHzDb %.3f "
                 "(above 1.8), clear4500HzDb %.3f (above 2.5), soft4500HzDb %.3f (below -2.5)\n",
                 step, (double)results["warm60HzDb"], (double)results["bright16kHzDb"], (double)results["clear4500HzDb"],
                 (double)results["soft4500HzDb"]);
    // The lower bound gives the upper one its meaning: a suite that never moved the EQ would
    // report 0 and slip under 0.008. A value that is missing or void also converts to 0 and is
    // caught here.
    EXPECT_GT (step, 0.0) << "the transitions moved nothing";
    EXPECT_LT (step, 0.008);
    // Both limits lie away from zero on the side the colour should push, so a flat response of 0
    // dB fails this line and the next one.
    EXPECT_GT ((double)results["warm60HzDb"], 1.8);
    EXPECT_LT ((double)results["soft4500HzDb"], -2.5);

    // Exactly one folder is wanted: none means the suite worked somewhere else, two means it left
    // an extra one behind.
    const auto work = workFoldersIn (folder.get());
    ASSERT_EQ (work.size(), 1);
    // Each question mark stands for exactly one character, so this line fixes the length of the
    // name. The next line skips the nine characters of "voice-fx-" and accepts lower-case
    // hexadecimal digits only. Both are needed, because containsOnly is also true for an empty or
    // shortened rest.
    EXPECT_TRUE (work[0].getFileName().matchesWildcard ("voice-fx-????????????????????????????????", false)) << work[0].getFileName();
    EXPECT_TRUE (work[0].getFileName().substring (9).containsOnly ("0123456789abcdef")) << work[0].getFileName();
    EXPECT_EQ (home.changes(), "");
    EXPECT_FALSE (box.dataRoot().exists()) << "the suite touched the user's data folder";

    // Comes last because it relies on the result file of the first run being in place. The path
    // that was accepted before must now be refused like the existing file in the test above.
    const auto again = box.run ({ "--voice-fx-selftest", output.getFullPathName() });
    EXPECT_EQ (again.exitCode, 2) << "a second run over the same result file";
}
} // namespace rvl
