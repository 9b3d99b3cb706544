/*
 * Runs the voice-eq suite of the real program and holds its result file against name lists built
 * here. The small builder functions spell out what each phase and page should record; the last
 * test compares the data phases exactly, looks for the page lists in order, and compares the
 * timing names exactly. Failures pass through countingFailures, which leaves out paint budgets in
 * sanitizer builds, so both kinds of build share the same tests. The other two tests cover refused
 * report folders and a second run into a used folder.
 */
#include "app/tests/ProgramHarness.h"
#include "app/tests/SuiteProgramSupport.h"
#include "tests/support/JsonKeys.h"

#include <gtest/gtest.h>

#include <cstdio>

/*  "--voice-eq-selftest" of the real program, each run under the test's own X server in a
    fresh report folder below the build folder, with a wall-clock limit that ends the
    program's whole process group. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

const juce::StringArray resultKeys { "passed", "count", "checks", "timings", "scope" };
const juce::String scope = "Offline JUCE components; no audio device, no plugin, software rendering";
constexpr int runLimitMs = 240000;

// Paint budgets are judged on the Release build: instrumented code draws several times slower.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool budgetsJudged = false;
#else
// Set at compile time for this test program; countingFailures and the last test both read it.
constexpr bool budgetsJudged = true;
#endif

// Recognises a budget by the wording of its check. "Noise frame p95 below 4 ms at 150" matches the
// first form, while "Noise grid is drawn once at 150" matches neither and so still counts in a
// sanitizer build. A budget check with other wording would count there as well.
bool isBudgetCheck (const juce::String& name)
{
    return name.contains (" p95 below ") || name == "Spectrum work below 1 ms p95";
}

/** The failed checks that count in this build, for failure messages; empty when the run passed
    (or, in an instrumented build, failed only paint budgets). */
juce::String countingFailures (const juce::var& results, const test::ProgramSandbox::Run& run)
{
    // Without a result object there is nothing to list, and this text keeps the answer from being
    // empty, which would read as a pass.
    if (! results.isObject())
        return "no results file";
    const int exitCode = run.exitCode;
    juce::String failed;
    // A sanitizer's report after the result file was written also ends with exit 1.
    if (run.errorText.contains ("Sanitizer") || run.errorText.contains ("runtime error:"))
        failed << run.errorText << "\n";
    // In a normal build each failed check is listed with its observed value; in a sanitizer build
    // a failed budget is skipped.
    if (auto* checks = results["checks"].getArray())
        for (const auto& c : *checks)
            if (! (bool)c["passed"] && (budgetsJudged || ! isBudgetCheck (c["name"].toString())))
                failed << c["name"].toString() << ": " << c["observed"].toString() << "\n";
    // Catches a bad end that no listed check explains, such as a run that recorded only passes but
    // left with another exit code.
    if (budgetsJudged && (exitCode != 0 || ! (bool)results["passed"]))
        failed << "exit " << exitCode << ", passed " << results["passed"].toString() << "\n";
    // A failed budget may make the run end with 1 here, so the exit code is only held against the
    // file's own flag. Passed false with exit 1 adds nothing; passed true with exit 1, or passed
    // false with exit 139, is reported.
    if (! budgetsJudged && exitCode != ((bool)results["passed"] ? 0 : 1))
        failed << "exit " << exitCode << "\n";
    return failed;
}

juce::var readVoiceEqResults (const juce::File& folder)
{
    return test::readSuiteResults (folder.getChildFile ("voice-eq-results.json"), resultKeys);
}

// Counting starts at 1: a head ending in "case " and a count of 5 give "case 1" to "case 5". A
// count of 0 gives an empty list.
juce::StringArray numbered (const juce::String& head, int count)
{
    juce::StringArray names;
    for (int k = 1; k <= count; ++k)
        names.add (head + juce::String (k));
    return names;
}

/** The checks of the two data phases, in order. */
juce::StringArray dataChecks()
{
    // Builds 71 names, which the last test compares one by one with the start of the run. A check
    // added to or taken from a data phase therefore has to be changed here at the same place, and
    // so does the count given to numbered().
    juce::StringArray names { "Classic preset is written exactly as before", "New EQ writes Voice FX version 6", "New EQ preset round trip is exact" };
    names.addArray (numbered ("Damaged New EQ state is refused, case ", 5));
    names.addArray ({ "Inactive New bank and Classic Color survive together", "Both New banks are Voice FX version 7",
                      "Both New banks round trip exactly" });
    names.addArray (numbered ("Damaged New compressor state is refused, case ", 6));
    names.addArray ({ "Compressor alone round trips without an EQ bank", "A compressor bank never makes the EQ New",
                      "All New banks are Voice FX version 8", "All New banks round trip exactly" });
    names.addArray (numbered ("Damaged New de-esser state is refused, case ", 4));
    names.addArray ({ "All New banks with noise are Voice FX version 9", "All New banks with a learned room round trip exactly" });
    names.addArray (numbered ("Damaged New noise state is refused, case ", 5));
    names.addArray ({ "Air alone is Voice FX version 10", "Air alone round trips exactly",
                      "Every New bank round trips exactly, a stored but off Warmth too" });
    names.addArray (numbered ("Damaged Air or Warmth state is refused, case ", 5));
    names.addArray ({ "All New banks with the reverb are Voice FX version 11", "All New banks with the reverb round trip exactly" });
    names.addArray (numbered ("Damaged New reverb state is refused, case ", 5));
    names.addArray ({ "All New banks with the delay are Voice FX version 12", "All New banks with the delay round trip exactly" });
    names.addArray (numbered ("Damaged New delay state is refused, case ", 5));
    // The two checks alternate for each preset, both for "Dry Voice" before both for "Normal", so
    // two loops one after the other would give the wrong order.
    for (const auto* preset : { "Dry Voice", "Normal", "Ballad", "Karaoke", "Talk" })
        names.addArray ({ juce::String ("Upgrade once: ") + preset, juce::String ("Upgrade keeps every Classic word: ") + preset });
    // The last name ends in a colon and a space. They belong to the recorded text, and the
    // comparison is exact.
    names.addArray ({ "A VST voice is left alone", "Classic preset stored", "Select stored preset",
                      "A picked preset plays New and is not marked edited", "Its file keeps the Classic values",
                      "Restoring Classic defaults clears the bank", "Legacy project v4 keeps all New banks: " });
    return names;
}

/** The fixed checks of the session and the Tone / EQ page, in order. */
juce::StringArray eqJourneyChecks()
{
    // The order carries meaning: an undo check follows the edit it takes back, and the reopen
    // checks follow the save. Other checks may lie between these names in the run, but a name that
    // comes earlier than its place here is reported.
    return { "Exclusive Built-in session", "Inline voice panel", "Tone Details opens the FX editor window", "Opening the editor changes nothing",
             "A new session already plays the New effects", "Simple controls are ready", "Hidden editor holds no timer and no audio tap",
             "Shown editor is active again", "A Classic tone is converted when its page opens", "Classic tone value is kept",
             "Reset is flat and one click", "Undo returns the settings before Reset", "Sound presets write the bank with matched level",
             "Switching Simple/Advanced and selecting bands changes nothing", "A Simple knob is the Advanced parameter",
             "Simple shows a value beyond its safe range without changing it", "Band type changes", "Undo restores the type",
             "Low cut offers 12 and 24 dB only", "Band 1 switch is the Low Cut stage", "Undo covers the stage switch", "A/B recalls both settings",
             "Before/after is an audition, not an edit", "Listen to band is not an edit", "Closing ends both auditions",
             "Arrow keys edit gain, frequency and Q", "Number keys select a band", "Undo walks back through keyboard edits", "Home resets a knob",
             "Simple: every Tab stop has a name", "Advanced: every Tab stop has a name", "Escape closes the window",
             "Disabling the vocal panel closes the editor", "Every EQ entry opens the editor while New is on",
             "Low Cut entry opens the editor while New is on", "Delay opens the editor too, no old popup is left",
             "Tone card shows the curve instead of a knob", "Mixer layout did not move", "Save project with New EQ",
             "Project keeps the exact New EQ", "Reopen project", "Reopened project plays the New EQ", "Editor after reopen" };
}

juce::StringArray compressorChecks()
{
    // Begins with the change from the previous page, so a check about two pages is listed with the
    // page that is opened second.
    return { "Opening a page replaces the page of another effect", "Compression Details opens the compressor page",
             "Compressor controls are ready", "New compressor starts near the Classic amount", "Converting it leaves the EQ bank alone",
             "Custom Classic settings carry over exactly", "Compressor presets write the bank with auto loudness",
             "Changing level or page changes nothing", "Amount is the threshold", "Simple does not round an Advanced value",
             "Auto loudness follows the curve", "Undo on the compressor page", "Toggles write the bank", "Reset touches only the compressor",
             "A/B is per effect", "Before/after covers the compressor stage only", "Leaving the page ends the audition",
             "Home resets a compressor knob", "Every compressor entry opens the editor while New is on",
             "Project keeps EQ and compressor exactly", "Compression card shows its curve" };
}

juce::StringArray deEsserChecks()
{
    return { "De-Esser Details opens the de-esser page", "De-esser presets write the bank", "Changing level on the de-esser changes nothing",
             "Amount is the card knob", "The card knob moves the page", "Dragging the picture sets the frequency",
             "Listen to removed is not an edit", "Leaving the page ends listening", "Before/after covers the de-esser stage only",
             "Find my S lands on the voice", "Finding nothing changes nothing", "Reset touches only the de-esser" };
}

juce::StringArray noiseChecks()
{
    // The learning checks go from refused input to accepted input: no signal, a voice and a too
    // loud room come before the steady noise that is learned. The preset, reset and project checks
    // after it need that learned room, and the last undo needs the "Forget room" just before it.
    return { "Noise Details opens the noise page", "The noise page is on the rail and no old panel opens", "Noise presets write the bank",
             "Changing level on the noise page changes nothing", "Amount is the noise card knob", "The noise card knob moves the page",
             "Card zero turns the stage off and keeps the amount", "Turning it up again turns the stage on",
             "Every noise knob writes its own value", "Undo goes back through the knobs", "Listen to removed noise is not an edit",
             "Only the noise view is measured", "Leaving the noise page ends listening and measuring", "Before/after covers the noise stage only",
             "No microphone signal learns nothing", "A voice is not learned as a room", "A far too loud room is refused",
             "Steady room noise is learned, key presses ignored", "A preset keeps the learned room",
             "Reset keeps the room and touches only noise", "Write a project with a learned room", "Project keeps the learned room exactly",
             "Forget room goes back to automatic", "Undo brings the room back" };
}

// Shared by the pages that start unused, called with "Warmth" and "Air". The name is put into the
// check texts as given, so its spelling and capital letter matter.
juce::StringArray extraChecks (const juce::String& p)
{
    juce::StringArray names { p + " Details opens its page", p + ": opening it changes nothing and leaves it off",
                              p + " is off on the rail and the card", p + ": the first touch turns it on", p + ": undo makes it unused again",
                              p + " presets turn it on", p + ": changing level changes nothing",
                              p + ": the stage button turns it off and keeps its settings", p + ": a knob does not override an explicit off",
                              p + ": on again", p + ": the card knob moves the page", p + ": card zero turns it off and keeps the amount",
                              p + ": the card button turns it on", p + ": the card shows the amount",
                              p + ": before/after covers this stage only", p + ": only this stage is measured",
                              p + ": reset touches only this stage and keeps it on", "Write a project with " + p,
                              "Read a project with " + p, p + ": project keeps it exactly" };
    // The one check that differs between the two pages; a name other than "Warmth" gets the text
    // about dragging.
    names.add (p == "Warmth" ? "Tube shows a strong second harmonic, Tape a third" : "Dragging the picture sets both frequencies");
    return names;
}

juce::StringArray reverbChecks()
{
    return { "Reverb Details opens the reverb page", "Reverb types write the bank", "Reverb presets change the space and keep the levels",
             "Changing level on the reverb page changes nothing", "Linked: one knob moves both levels and the card",
             "Separate: headphones have their own level", "Undo restores level and link", "Every reverb knob writes its own value",
             "Dragging the picture sets the decay", "Before/after covers the reverb only", "Only the reverb return is measured",
             "A and B keep their own reverb", "Reset touches only the reverb sound, not its levels", "Write a project with a New reverb",
             "Project keeps the reverb exactly" };
}

juce::StringArray delayChecks()
{
    // "Separate: headphones have their own level" and "Undo restores level and link" also stand in
    // the reverb list. The search has by then moved past "Delay Details opens the delay page", so
    // a reverb record before that point cannot stand in for the delay one.
    return { "Delay Details opens the delay page", "Delay types and stereo write the bank", "Delay presets change the echoes and keep the levels",
             "Changing level on the delay page changes nothing", "Linked: one knob for both and the card", "Separating starts at the same level",
             "Separate: headphones have their own level", "Undo restores level and link", "Every delay knob writes its own value",
             "Dragging the picture sets time and repeats", "Free time hides the tempo and the notes", "Tapping sets the tempo and follows it",
             "One late tap starts over and changes nothing", "Very fast taps stay inside the tempo range", "Note and tempo give the time",
             "Dragging in tempo picks the nearest note", "A preset keeps the tempo", "Back to free time", "Before/after covers the delay only",
             "Only the delay return is measured", "A and B keep their own delay", "Reset touches only the delay sound, not its levels",
             "Clean has no character to set", "Write a project with a New delay", "Project keeps the delay exactly" };
}

/** The final editor timings on the Tone / EQ page, then the ageing of an old project. */
juce::StringArray finalChecks()
{
    juce::StringArray names;
    // Scale is the outer loop, so both levels at 100 % come before both at 150 %. Each pair gives
    // two names, eight in total, such as "Static grid is drawn once, simple at 100 %".
    for (const auto* scale : { "100", "150" })
        for (const auto* level : { "simple", "advanced" })
        {
            const auto suffix = juce::String (level) + " at " + scale + " %";
            names.addArray ({ "Static grid is drawn once, " + suffix, "Plot frame p95 below 4 ms software rendering, " + suffix });
        }
    names.addArray ({ "Spectrum work below 1 ms p95", "Closed editor leaves the audio tap off", "Read a project to age it", "Write an old project",
                      "Open the old project", "It plays the New effects, unedited, and its file is untouched", "Save over it",
                      "The copy still holds the old project", "Save again", "The copy is made once" });
    return names;
}

/** The timing records in order: seven pages at 100 and 150 %, then the final Tone / EQ phase. */
juce::StringArray timingNames()
{
    // Gives 14 + 4 + 4 = 22 names, compared exactly and in order with the timings array. The word
    // "repaint" also matters: the last test uses it to tell plot frames from other timings, so
    // "Whole editor paint 100 %" is not counted as a plot frame.
    juce::StringArray names;
    for (const auto* page : { "Compressor", "De-esser", "Noise", "Warmth", "Air", "Reverb", "Delay" })
        for (const auto* scale : { "100", "150" })
            names.add (juce::String (page) + " plot repaint at " + scale + " %");
    for (const auto* scale : { "100", "150" })
        for (const auto* level : { "simple", "advanced" })
            names.add (juce::String ("Plot repaint, ") + level + " at " + scale + " %");
    names.addArray ({ "Editor refresh, nothing changed", "Spectrum pull and FFT", "Editor refresh after an edit", "Whole editor paint 100 %" });
    return names;
}

/** A page's plot loop at 100 and 150 %: its drawn-once check (when it has one), then its frame check. */
juce::StringArray plotLoopChecks (const juce::String& drawnOnce, const juce::String& frame)
{
    juce::StringArray names;
    for (const auto* n : { "100", "150" })
    {
        // Pages without a drawn-once check pass an empty text, as the de-esser does. A list then
        // has two names instead of four.
        if (drawnOnce.isNotEmpty())
            names.add (drawnOnce + n);
        names.add (frame + n);
    }
    return names;
}

/** The layout checks of one page's text-fit loop, in order, and the pictures of its family. */
juce::StringArray textFitChecks (const juce::String& prefix, const juce::String& suffix)
{
    // Three widths, two levels, two languages and three checks make 36 names per call. The widths
    // stand in the order 760, 600, 1100, which is not sorted but is the order expected from the
    // run.
    juce::StringArray names;
    for (const auto* width : { "760", "600", "1100" })
        for (const auto* level : { " simple", " advanced" })
            for (const auto* language : { " vi", " en" })
            {
                // The parts carry their own spaces: prefix "delay ", width 600 and suffix " free"
                // give "delay 600 simple vi free". With both prefix and suffix empty the text
                // begins with the width, as for the Tone / EQ page.
                const auto state = prefix + width + level + language + suffix;
                names.addArray ({ "Controls inside the window " + state, "Controls do not overlap " + state,
                                  "Controls keep a usable size, plot at least 90 px " + state });
            }
    return names;
}

/** The pictures of a page's family per theme; the main window once, or at three widths each
    with its card-button check. */
juce::StringArray renderChecks (const juce::String& imagePrefix, const juce::String& mainPrefix, bool with125, bool threeWidths = false)
{
    // The size of the list depends on the flags. The EQ page with its 125 % pictures gives 2 x (16
    // + 2) = 36 names, the compressor 2 x (12 + 2) = 28, and Warmth with three main window widths
    // 2 x (12 + 9) = 42.
    juce::StringArray names;
    for (const auto* theme : { "-dark", "-light" })
    {
        for (const auto* level : { "simple", "advanced" })
            for (const auto* language : { "", "-vi" })
            {
                // For the EQ page this gives "Render eq-simple-dark", to which the scale and then
                // the language are added, as in "Render eq-simple-dark-125-vi". English has no
                // suffix.
                const auto base = "Render " + imagePrefix + level + theme;
                names.add (base + "-100" + language);
                if (with125)
                    names.add (base + "-125" + language);
                names.addArray ({ base + "-150" + language, base + "-minimum" + language });
            }
        // The theme text starts with a dash, which fits after a width, as in
        // "mixer-new-air-1100-dark". Without a width the prefix already ends in a dash, so the
        // other branch skips the theme's first character with theme + 1. An empty main prefix,
        // used for "delay-tempo-", adds no main window picture.
        if (threeWidths)
            for (const auto* width : { "1100", "1280", "1672" })
                names.addArray ({ "Render " + mainPrefix + width + theme, "Render " + mainPrefix + width + theme + "-vi",
                                  juce::String ("Card buttons are readable at ") + width });
        else if (mainPrefix.isNotEmpty())
            names.addArray ({ "Render " + mainPrefix + (theme + 1), "Render " + mainPrefix + (theme + 1) + "-vi" });
    }
    return names;
}

/** Whether every expected name comes in the list, in this order (others may lie between). */
juce::String missingInOrder (const juce::StringArray& names, const juce::StringArray& expected)
{
    // Returns the first expected name that was not found, or an empty string when the list is
    // complete, so a failing comparison with "" prints the name itself.
    int at = 0;
    for (const auto& name : expected)
    {
        const int found = names.indexOf (name, false, at);
        if (found < 0)
            return name;
        // Stepping past the hit makes repeated names count separately. "Card buttons are readable
        // at 1100" is expected once per theme, and a single record cannot serve for both.
        at = found + 1;
    }
    return {};
}

// A result without a checks array gives an empty list, since getArray returns null for a var of
// another type.
juce::StringArray checkNames (const juce::var& results)
{
    juce::StringArray names;
    if (auto* checks = results["checks"].getArray())
        for (const auto& c : *checks)
            names.add (c["name"].toString());
    return names;
}
} // namespace

TEST (ProgramVoiceEqSelfTest, anUnusableOrForeignReportFolderEndsWithTwoAndWritesNothing)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const auto work = box.child ("work");
    const auto file = work.getChildFile ("file.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    const auto users = work.getChildFile ("users"), other = work.getChildFile ("other");
    ASSERT_TRUE (users.createDirectory() && other.createDirectory());
    ASSERT_TRUE (users.getChildFile ("settings.xml").replaceWithText ("<the user's own settings/>"));
    // A marker file that names a different suite's switch. The refusal expected here differs from
    // what happens in a folder the same suite has used, which the next test enters a second time.
    ASSERT_TRUE (other.getChildFile (".ravelinthorpe-selftest").replaceWithText ("--realtime-selftest\n"));

    struct Case
    {
        const char* name;
        juce::StringArray arguments;
    };
    // The first entry has to stay the folder with the user's file, because the last run of this
    // test picks it by index and looks for that folder's path in the message.
    const Case cases[] = {
        { "a folder holding a user's file", { "--voice-eq-selftest", "--report-dir", users.getFullPathName() } },
        { "another suite's folder", { "--voice-eq-selftest", "--report-dir", other.getFullPathName() } },
        { "no report folder", { "--voice-eq-selftest" } },
        { "the switch as last token", { "--voice-eq-selftest", "--report-dir" } },
        { "a file", { "--voice-eq-selftest", "--report-dir", file.getFullPathName() } },
        { "a missing folder", { "--voice-eq-selftest", "--report-dir", work.getChildFile ("missing").getFullPathName() } },
    };
    // Taken after the setup and compared after each run. A refused run must change nothing, so one
    // snapshot serves for the whole table.
    const auto before = test::describeTree (work);
    for (const auto& c : cases)
    {
        const auto run = box.run (c.arguments);
        EXPECT_EQ (run.exitCode, 2) << c.name << ": " << run.errorText;
        EXPECT_EQ (test::describeTree (work), before) << c.name << ": something was written";
        // The final line end is trimmed first; a line feed that remains means the message has more
        // than one line.
        EXPECT_EQ (run.errorText.trimEnd().indexOfChar ('\n'), -1) << c.name << ": one line: " << run.errorText;
    }
    EXPECT_TRUE (box.run (cases[0].arguments).errorText.contains (users.getFullPathName())) << "the refusal names the folder";
    EXPECT_FALSE (box.dataRoot().exists()) << "the suite touched the user's data folder";
}

// The folder gate lets the second run in, so the exit code is 1 and not the 2 of a refused folder.
// The run gets as far as saving new-eq.rvlp, which the first run left behind, and stops there with
// the old file unchanged.
TEST (ProgramVoiceEqSelfTest, aSecondRunIntoTheSameFolderFailsAtItsFirstSessionProject)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    test::BuildReportFolder folder ("voice-eq-twice");
    const juce::StringArray arguments { "--voice-eq-selftest", "--report-dir", folder.path() };
    const auto first = box.run (arguments, runLimitMs);
    // Asked through countingFailures so that a missed paint budget in a sanitizer build does not
    // end the test before the second run.
    ASSERT_EQ (countingFailures (readVoiceEqResults (folder.get()), first), "") << first.errorText;
    // Read before the second start, as both runs work in the same folder.
    const auto savedProject = folder.get().getChildFile ("new-eq.rvlp").loadFileAsString();

    const auto second = box.run (arguments, runLimitMs);
    EXPECT_EQ (second.exitCode, 1) << second.errorText;
    const auto results = readVoiceEqResults (folder.get());
    ASSERT_TRUE (results.isObject());
    EXPECT_FALSE ((bool)results["passed"]);
    const auto& checks = *results["checks"].getArray();
    EXPECT_EQ ((int)results["count"], checks.size());
    // Protects the index size - 2 below. The last two records are the failed save and the
    // exception entry made from it, and count includes both.
    ASSERT_GE (checks.size(), 2);
    EXPECT_EQ (checks[checks.size() - 2]["name"].toString(), "Save project with New EQ");
    EXPECT_FALSE ((bool)checks[checks.size() - 2]["passed"]);
    EXPECT_EQ (checks.getLast()["name"].toString(), "Exception: Save project with New EQ");
    EXPECT_EQ (folder.get().getChildFile ("new-eq.rvlp").loadFileAsString(), savedProject) << "the first run's project is kept";
}

TEST (ProgramVoiceEqSelfTest, passesEveryCheckAndLeavesTheUsersFoldersAlone)
{
    RVL_REQUIRE_DISPLAY();
    ProgramSandbox box;
    const test::SentinelHome home (box);
    test::BuildReportFolder folder ("voice-eq");
    const auto run = box.run ({ "--voice-eq-selftest", "--report-dir", folder.path() }, runLimitMs);
    std::printf ("voice-eq suite wall time: %.0f ms\n", run.elapsedMs);
    const auto results = readVoiceEqResults (folder.get());
    ASSERT_TRUE (results.isObject()) << "no results file: " << run.errorText;
    EXPECT_EQ (countingFailures (results, run), "") << run.errorText;
    // In a sanitizer build a failed budget is allowed, so the demand that each check passed is
    // made only where budgets are judged.
    if (budgetsJudged)
    {
        EXPECT_TRUE (test::everyCheckPassed (results)) << test::failedChecks (results);
    }
    EXPECT_EQ (results["scope"].toString(), scope);
    auto names = checkNames (results);
    EXPECT_EQ ((int)results["count"], names.size());
    const auto data = dataChecks();
    // The second argument is a number of names to remove, and JUCE cuts it to what is there. This
    // keeps the first 71 names; a shorter run keeps what it has and fails the comparison.
    names.removeRange (data.size(), names.size());
    EXPECT_EQ (names, data) << "the data phases come first";
    const auto all = checkNames (results);
    // Two closing checks of the compressor page that no builder function produces.
    juce::StringArray tail { "No new points means no repaint", "Closed editor leaves the compressor tap off" };
    // Each list is searched from the start of the run's names, so order is held within a list and
    // not between lists. The single names are wrapped in a StringArray because a braced list in a
    // range-for needs one common element type.
    for (const auto& expected :
         { eqJourneyChecks(), textFitChecks ("", ""), renderChecks ("eq-", "mixer-new-eq-", true), compressorChecks(),
           textFitChecks ("compressor ", ""), renderChecks ("comp-", "mixer-new-comp-", false),
           plotLoopChecks ("Compressor grid is drawn once at ", "Compressor frame p95 below 4 ms at "), tail, deEsserChecks(),
           textFitChecks ("de-esser ", ""), renderChecks ("deess-", "mixer-new-deess-", false),
           plotLoopChecks ({}, "De-esser frame p95 below 4 ms at "), noiseChecks(), textFitChecks ("noise ", ""),
           renderChecks ("noise-", "mixer-new-noise-", false), plotLoopChecks ("Noise grid is drawn once at ", "Noise frame p95 below 4 ms at "),
           juce::StringArray { "Closed editor leaves the noise view off" }, extraChecks ("Warmth"), textFitChecks ("Warmth ", ""),
           renderChecks ("warmth-", "mixer-new-warmth-", false, true), plotLoopChecks ({}, "Warmth frame p95 below 4 ms at "), extraChecks ("Air"),
           textFitChecks ("Air ", ""), renderChecks ("air-", "mixer-new-air-", false, true), plotLoopChecks ({}, "Air frame p95 below 4 ms at "),
           juce::StringArray { "Closed editor leaves the Air and Warmth taps off" }, reverbChecks(), textFitChecks ("reverb ", ""),
           renderChecks ("reverb-", "mixer-new-reverb-", false),
           plotLoopChecks ("Reverb curves are drawn once at ", "Reverb frame p95 below 4 ms at "),
           juce::StringArray { "Closed editor leaves the reverb tap off" }, delayChecks(), textFitChecks ("delay ", " free"),
           textFitChecks ("delay ", " tempo"), renderChecks ("delay-", "mixer-new-delay-", false), renderChecks ("delay-tempo-", "", false),
           plotLoopChecks ("Delay picture is drawn once at ", "Delay frame p95 below 4 ms at "),
           juce::StringArray { "Closed editor leaves the delay tap off" }, finalChecks() })
        EXPECT_EQ (missingInOrder (all, expected), "") << "missing or out of order";
    // missingInOrder passes over names it was not asked for, so an exception entry between two
    // expected checks has to be looked for on its own.
    for (const auto& name : all)
        EXPECT_FALSE (name.startsWith ("Exception: ")) << name;

    // Every timing is a {name, median, p95} record; the slowest plot frame and the spectrum work
    // against their budgets.
    const auto* timings = results["timings"].getArray();
    ASSERT_NE (timings, nullptr);
    juce::StringArray recorded;
    // The start value -1 shows in the printed line when no spectrum record was found. Both figures
    // are only printed here; the budgets themselves are judged by the suite's own "p95 below"
    // checks, which countingFailures reads.
    double slowestFrame = 0.0, spectrum = -1.0;
    juce::String slowestName;
    for (const auto& t : *timings)
    {
        const auto name = t["name"].toString();
        recorded.add (name);
        // JSON whole numbers are parsed as integers, so a time written as 2 would fail where 2.0
        // passes. The assertion stops the test before the values are compared.
        ASSERT_TRUE (t["medianMs"].isDouble() && t["p95Ms"].isDouble()) << name;
        EXPECT_LE ((double)t["medianMs"], (double)t["p95Ms"]) << name;
        // Keeps the largest p95 among the plot repaints together with its name, so the printed
        // line tells which page it was.
        if (name.contains ("repaint") && (double)t["p95Ms"] > slowestFrame)
        {
            slowestFrame = t["p95Ms"];
            slowestName = name;
        }
        if (name == "Spectrum pull and FFT")
            spectrum = t["p95Ms"];
    }
    // Unlike the page checks, nothing may lie between these names: one timing too many, too few or
    // out of order fails.
    EXPECT_EQ (recorded, timingNames());
    std::printf ("slowest page-frame p95: %.3f ms (%s), budget 4 ms\n", slowestFrame, slowestName.toRawUTF8());
    std::printf ("spectrum pull and FFT p95: %.3f ms, budget 1 ms\n", spectrum);
    if (! budgetsJudged)
        std::printf ("paint budgets are not judged in an instrumented build\n");

    // The file is read again as plain text, because parsing drops the line ends and the layout
    // checked below.
    const auto text = folder.get().getChildFile ("voice-eq-results.json").loadFileAsString();
    // Taken from the parsed result and not fixed to "true", since a sanitizer build may have
    // failed a budget and still get this far.
    const juce::String passedText = (bool)results["passed"] ? "true" : "false";
    EXPECT_TRUE (text.startsWith ("{\r\n  \"passed\": " + passedText + ",\r\n  \"count\": ")) << "multi-line, CR LF";
    EXPECT_TRUE (text.endsWith ("}")) << "no line end after the last brace";
    EXPECT_LE (test::mostJsonDecimals (text), 15);
    // A sample of what the run leaves behind: project files, the settings and two pictures. The
    // picture names follow the render checks, so "Render eq-simple-dark-125" belongs to
    // eq-simple-dark-125.png.
    for (const auto* file : { "legacy-new-eq.rvlp", "new-eq.rvlp", "new-comp.rvlp", "new-noise.rvlp", "new-warmth.rvlp", "new-air.rvlp", "new-reverb.rvlp", "new-delay.rvlp", "old-classic.rvlp",
                              "old-classic (before New FX).rvlp", "settings.xml", "eq-simple-dark-125.png", "mixer-new-eq-light.png" })
        EXPECT_TRUE (folder.get().getChildFile (file).existsAsFile()) << file;
    EXPECT_EQ (home.changes(), "") << "the run reached the user's own folders";
}
} // namespace rvl
