/*
 * Runs the vocal-knobs suite of the real program and compares the names, order and outcome of its
 * checks with lists kept here. One test covers refused report folders, one a run without a plugin,
 * and one the full run. The full run's check names are matched from both ends: the offline and
 * layout lists from the start, the VST3 list from the end. After that come the pictures, the
 * measurements by index, and the traces a run may leave outside its report folder.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "tests/support/JsonKeys.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <cmath>
#include <cstdio>

/*  "--vocal-knobs-selftest" of the real program in a fresh report folder below the build
    folder; the verdict comes from the result file. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

const juce::StringArray resultKeys { "passed", "count", "checks", "measurements", "nativeAcceptance", "physicalAudioOpened", "obsRun" };
// Compared by position with the keys of each measurement, so a key added, dropped or moved fails.
const juce::StringArray measurementKeys { "fixture", "streamRms", "streamPeak", "inputPeak", "framesOverUnity" };
constexpr int runLimitMs = 120000;
} // namespace

// The plugin is passed here as in the full run, so the report folder is what sets these starts
// apart from one that passes.
TEST (ProgramVocalKnobsSelfTest, anUnusableReportFolderEndsWithTwoAndMakesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::expectReportFoldersRefused (box, "--vocal-knobs-selftest", { "--plugin", test::testEffectBundle().getFullPathName() });
}

// A missing plugin does not stop the start, as a refused folder does: the offline part runs, the
// result file is written, and the run then ends with exit code 1 at the first check that needs the
// plugin.
TEST (ProgramVocalKnobsSelfTest, withoutAPluginTheVst3PartEndsTheRunAtItsFirstCheck)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::BuildReportFolder folder ("vocal-knobs-no-plugin");
    const auto run = box.run ({ "--vocal-knobs-selftest", "--report-dir", folder.path() }, runLimitMs);
    const auto results = test::readSuiteResults (folder.get().getChildFile ("vocal-knobs-results.json"), resultKeys);
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 1) << run.errorText;
    EXPECT_FALSE ((bool)results["passed"]);
    // One failure leaves two records: the failed check itself and an "Exception: " entry with the
    // same name. As the list must match exactly, it also says that no offline check failed.
    EXPECT_EQ (test::failedCheckNames (results),
               (juce::StringArray { "Local VST fixture discovered", "Exception: Local VST fixture discovered" }));
    const auto names = test::checkNames (results);
    // StringArray gives an empty string for an index out of range, so an empty list fails this
    // comparison instead of reading outside the array.
    EXPECT_EQ (names[names.size() - 1], "Exception: Local VST fixture discovered") << "nothing runs after the failed check";
    EXPECT_EQ ((int)results["count"], names.size());
    EXPECT_EQ (results["measurements"].getArray()->size(), 14) << "the offline part ran before";
}

TEST (ProgramVocalKnobsSelfTest, theSixKnobsChangeRealPcmAsTheyShow)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    // Made before the run, because changes() is asked after it.
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("vocal-knobs");
    const auto run = box.run ({ "--vocal-knobs-selftest", "--report-dir", folder.path(), "--plugin", test::testEffectBundle().getFullPathName() },
                              runLimitMs);
    std::printf ("vocal-knobs suite wall time: %.0f ms\n", run.elapsedMs);
    const auto results = test::readSuiteResults (folder.get().getChildFile ("vocal-knobs-results.json"), resultKeys);
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (run.exitCode, 0) << test::failedChecks (results) << run.errorText;
    EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);
    EXPECT_EQ (results["nativeAcceptance"].toString(), "NOT_RUN; JUCE components/production callbacks and offline PCM only");
    // The type is tested first because a missing property reads as a void var, which also converts
    // to false.
    EXPECT_TRUE (results["physicalAudioOpened"].isBool() && ! (bool)results["physicalAudioOpened"]);
    EXPECT_TRUE (results["obsRun"].isBool() && ! (bool)results["obsRun"]);

    const auto names = test::checkNames (results);
    EXPECT_EQ ((int)results["count"], names.size());
    for (const auto& check : *results["checks"].getArray())
        EXPECT_EQ (test::keysOf (check), (juce::StringArray { "name", "passed" }));
    // These 45 names are matched by index from the start of the run. Wording and order are both
    // part of the check: a check renamed, inserted or moved in the suite needs the same change
    // here, and an insertion makes each later index fail too.
    const juce::StringArray offline { "Tone50 is neutral PCM",
                                      "Tone warms lows and brightens highs through real EQ",
                                      "All knobs preserve global Built-in bypass",
                                      "All knobs preserve unrelated Tone-independent low-cut stage",
                                      "Compression knob uses actual independent detail amount",
                                      "Compression0 neutral and80 changes actual nonlinear dynamics",
                                      "Existing compressor contains loud peaks",
                                      "Existing reference makeup can lift soft material",
                                      "De-Esser does not change Compression",
                                      "De-Esser80 reduces real sibilant PCM",
                                      "Noise0 disables gate without erasing stored threshold",
                                      "Noise1/100 map to real -80/-18dB bounds",
                                      "Stronger gate measurably removes quiet breath-like content",
                                      "Stage bypass keeps threshold and re-enable restores amount",
                                      "Gate re-enable reads actual stored amount",
                                      "Reverb linked knob writes both actual returns",
                                      "Reverb changes real return PCM",
                                      "Reverb headroom measured without compressor masking",
                                      "Separate returns never silently relink",
                                      "Separate headphone change leaves Stream PCM identical",
                                      "Shared delay knob changes PCM in both outputs",
                                      "Delay amount keeps time feedback LoFi and bounce",
                                      "Loud wet fixture remains finite",
                                      "Production exclusive Built-in starts stopped/muted",
                                      "Built-in editor has six knobs and no second preset picker/rack",
                                      "Opening Simple editor does not modify preset",
                                      "Actual knob callback marks unified session Edited",
                                      "Six UI knobs preserve mic mute all mixer levels and media",
                                      "UI knob and stage actions never re-enable global bypass",
                                      "Editing bypassed stage keeps selection off and amount stored",
                                      "Explicit re-enable keeps stored amount",
                                      "Custom Tone knob refuses implicit overwrite",
                                      "Tone Details opens the FX editor on the EQ",
                                      "The editor keeps the stored Classic EQ and detailed banks",
                                      "Custom compression refuses implicit Simple write",
                                      "Compression Details opens the FX editor and keeps the stored Classic words",
                                      "Opening closing Advanced changes no state or PCM",
                                      "Save As uses existing unified preset dialog",
                                      "Save As persists a user preset",
                                      "Save uses same session and clears Edited",
                                      "Preset data and mappingVersion1 round-trip",
                                      "Production Save Project v3",
                                      "Read actual v3 snapshot",
                                      "Production v3 reopen preserves all banks and returns",
                                      "Real JUCE arrow handler changes authoritative Delay one step" };
    // An assertion that stops the test, so that a run that ended early gives one clear failure and
    // not a mismatch for each missing name.
    ASSERT_GE (names.size(), offline.size());
    for (int i = 0; i < offline.size(); ++i)
        EXPECT_EQ (names[i], offline[i]) << i;
    // The layout of each scheme and size: the fit, six cards, the picture; then the previews.
    juce::StringArray layout;
    // Each of the four rounds adds 1 + 6 + 1 = 8 names, 32 in all, and the five preview names
    // bring the list to 37. The names are the same in each round, so a skipped round shows up only
    // as a shift of what follows.
    for (int i = 0; i < 4; ++i)
    {
        layout.add ("Six cards fit scroll content at minimum and normal inline layout");
        for (int card = 0; card < 6; ++card)
            layout.add ("Knob/stage/action layout and explicit keyboard focus");
        layout.add ("Actual JUCE component screenshot, not native acceptance");
    }
    layout.addArray ({ "Custom preview displays real Edited session state", "Custom and separate returns preview uses real state",
                       "Preview restoration keeps authoritative banks", "Restoring exact saved banks clears Edited",
                       "Advanced screenshot uses the floating parameter view" });
    ASSERT_GE (names.size(), offline.size() + layout.size());
    for (int i = 0; i < layout.size(); ++i)
        EXPECT_EQ (names[offline.size() + i], layout[i]) << i;
    // Two widths in two colour schemes make four of the pictures; the other two belong to the
    // preview checks. The size alone would accept a damaged file, so each one is also decoded.
    for (const auto* picture : { "built-in-six-knobs-1100-dark.png", "built-in-six-knobs-1280-dark.png", "built-in-six-knobs-1100-light.png",
                                 "built-in-six-knobs-1280-light.png", "built-in-custom-separate.png", "built-in-advanced.png" })
    {
        const auto file = folder.get().getChildFile (picture);
        EXPECT_GT (file.getSize(), 1000) << picture;
        EXPECT_TRUE (juce::ImageFileFormat::loadFrom (file).isValid()) << picture;
    }

    // Matched backwards from the last check: with five names here, the first is compared with
    // names[size - 5]. This holds the VST3 part to the end of the run without a fixed count of the
    // checks before it.
    const juce::StringArray vst3 { "Local VST fixture discovered", "Capture real local plugin state",
                                   "Active Built-in edits preserve retained inactive VST state and order",
                                   "Controlled stopped activation of VST3", "Stale Built-in controls cannot escape VST3 mode" };
    ASSERT_GE (names.size(), vst3.size());
    for (int i = 0; i < vst3.size(); ++i)
        EXPECT_EQ (names[names.size() - vst3.size() + i], vst3[i]) << "the VST3 part comes last";

    // The order is that of the measurements array, and the two checks after the loop rely on it
    // when they pick index 0 and index 2.
    const juce::StringArray fixtures { "tone-warm-100Hz",
                                       "tone-bright-6000Hz",
                                       "compression0-loud",
                                       "compression80-loud",
                                       "compression0-soft",
                                       "compression80-soft",
                                       "deesser0-7kHz",
                                       "deesser80-7kHz",
                                       "breath-like-gate-off",
                                       "breath-like-gate-gentle",
                                       "breath-like-gate-strong",
                                       "reverb-only0-loud",
                                       "reverb-only100-loud",
                                       "loud-max-returns-before-mixer-protection" };
    const auto& measurements = *results["measurements"].getArray();
    ASSERT_EQ (measurements.size(), fixtures.size());
    for (int i = 0; i < measurements.size(); ++i)
    {
        const auto& m = measurements[i];
        EXPECT_EQ (test::keysOf (m), measurementKeys) << i;
        EXPECT_EQ (m["fixture"].toString(), fixtures[i]) << i;
        // Both halves are needed: infinity is greater than zero, and silence is finite.
        EXPECT_TRUE (std::isfinite ((double)m["streamRms"]) && (double)m["streamRms"] > 0.0) << fixtures[i];
        // A JSON whole number is parsed as int or int64 depending on its size, so both are
        // accepted; a value with a decimal point would be a double and fail.
        EXPECT_TRUE (m["framesOverUnity"].isInt() || m["framesOverUnity"].isInt64()) << fixtures[i];
        std::printf ("vocal-knobs %s: streamRms %.6g streamPeak %.6g inputPeak %.6g framesOverUnity %d\n", fixtures[i].toRawUTF8(),
                     (double)m["streamRms"], (double)m["streamPeak"], (double)m["inputPeak"], (int)m["framesOverUnity"]);
    }
    // Index 2 is "compression0-loud". With the knob at 0 the peak must come out between 0.949 and
    // 0.951.
    EXPECT_NEAR ((double)measurements[2]["streamPeak"], 0.95, 0.001) << "Compression 0 leaves the loud sine alone";
    EXPECT_NEAR ((double)measurements[0]["inputPeak"], 0.15, 1e-6);

    EXPECT_TRUE (folder.get().getChildFile ("six-knob-v3.rvlp").existsAsFile()) << "the project lies in the report folder";
    EXPECT_EQ (home.changes(), "");
    EXPECT_FALSE (box.dataRoot().exists()) << "the suite touched the user's data folder";
}
} // namespace rvl
