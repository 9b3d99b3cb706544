/*
 * Runs suites against a temporary folder and compares what they leave on disk with literal
 * expected text, line ends included. policyWith makes a SuitePolicy, a SuiteRun takes it with the
 * folder, records in its log become progress lines, and startResults followed by finish gives the
 * result document and the exit code. The later tests need no policy on disk: they look up options
 * in token lists, time the message pump, capture a real window and start this executable again as
 * a child. Tests that pump or paint first set up JUCE's message thread.
 */
#include "selfcheck/plugins/PluginSuiteFrame.h"

#include "platform/X11Display.h"

#include <gtest/gtest.h>

#include <stdexcept>

/*  The frame of the plug-in and preset suites: the forms in which their records, progress
    lines and result documents are written, the options, the pump round, the native client
    capture and the program's own child runs. */

namespace rvl
{
namespace
{
// googletest builds a new fixture for each test, so no test sees files that another one wrote.
struct PluginFrame : ::testing::Test
{
    // createTempFile only picks an unused name and makes nothing on disk, which is why SetUp has
    // to create the folder.
    juce::File folder = juce::File::createTempFile ("rvl-plugin-frame");

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }

    // A file that is missing reads as an empty string, so a suite that wrote nothing fails the
    // text comparison instead of ending the test early.
    juce::String read (const juce::String& name) const { return folder.getChildFile (name).loadFileAsString(); }
};

// Starts from the real plug-in suite policy and replaces just the observation form and the
// progress settings, so the tests exercise the remaining defaults as they are. The final false
// keeps lines already in the progress file.
selftest::SuitePolicy policyWith (selftest::ObservedForm observed, const juce::String& progressFile = "journey-progress.jsonl")
{
    auto p = selftest::makePluginSuitePolicy ("--alpha-selftest", "alpha-results.json");
    p.observedForm = observed;
    p.progress = { selftest::ProgressPolicy::Form::jsonLine, progressFile, false };
    return p;
}
} // namespace

TEST_F (PluginFrame, eachObservedFormWritesItsRecordsAndOneCrlfProgressLinePerCheck)
{
    using Observed = selftest::ObservedForm;
    struct Case
    {
        const char* name;
        Observed observed;
        juce::String key;
        bool sections;
        // emptyLine is expected for the check recorded without an observation, seenLine for the
        // one that has some. The forms differ in exactly these two: "always" writes an empty
        // observed key, "never" drops even a filled one.
        juce::String emptyLine, seenLine;
    };
    const Case cases[] = {
        { "only when not empty", Observed::whenNotEmpty, "observed", false, R"({"name": "Gain then offset", "passed": true})",
          R"({"name": "Search stays usable", "passed": false, "observed": "12 ms including40ms message pump"})" },
        { "always", Observed::always, "observed", false, R"({"name": "Gain then offset", "passed": true, "observed": ""})",
          R"({"name": "Search stays usable", "passed": false, "observed": "12 ms including40ms message pump"})" },
        { "never", Observed::never, "observed", false, R"({"name": "Gain then offset", "passed": true})",
          R"({"name": "Search stays usable", "passed": false})" },
        { "detail in its place", Observed::whenNotEmpty, "detail", false, R"({"name": "Gain then offset", "passed": true})",
          R"({"name": "Search stays usable", "passed": false, "detail": "12 ms including40ms message pump"})" },
        { "a leading section", Observed::always, "observed", true, R"({"section": "scanner", "name": "Gain then offset", "passed": true, "observed": ""})",
          R"({"section": "scanner", "name": "Search stays usable", "passed": false, "observed": "12 ms including40ms message pump"})" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Progress lines are appended, so without a new folder the lines of the previous case
        // would stand above those of this one.
        folder.deleteRecursively();
        folder.createDirectory();
        auto policy = policyWith (c.observed);
        policy.observationKey = c.key;
        policy.leadingSection = c.sections;
        for (int run = 0; run < 2; ++run)
        {
            selftest::SuiteRun suite (policy, folder, run > 0);
            // The section is set in all cases, but only the one with leadingSection expects it in
            // its lines. Naming a section must not change the form by itself.
            suite.getLog().setSection ("scanner");
            suite.getLog().record ("Gain then offset", true);
            suite.getLog().record ("Search stays usable", false, "12 ms including40ms message pump");
            // The count belongs to one run: it is 1 in the second round too, although the file
            // then holds two passed lines.
            EXPECT_EQ (suite.getLog().countPassed(), 1);
        }
        // The second run appends below the first; every line ends in CR LF.
        const auto expected = c.emptyLine + "\r\n" + c.seenLine + "\r\n";
        EXPECT_EQ (read ("journey-progress.jsonl"), expected + expected);
    }
}

TEST_F (PluginFrame, theResultDocumentIsMultiLineCrlfWithoutALineEndAfterItsLastBrace)
{
    auto policy = policyWith (selftest::ObservedForm::never, {});
    policy.progress = {};
    // Both rounds write the same file. The second comparison therefore also shows that finish
    // replaces the earlier document and adds nothing to it.
    for (const bool failing : { false, true })
    {
        selftest::SuiteRun run (policy, folder, false);
        run.getLog().record ("Real VST3 discovery", true);
        if (failing)
            run.getLog().record ("Gain then offset", false, "ignored in this form");
        // The document opens with "passed", which this test never sets itself. The properties
        // added below follow in the order in which they are set, so moving one of these calls
        // changes the expected text.
        auto results = run.startResults();
        results.getDynamicObject()->setProperty ("latencyImpulseMeasurements", juce::Array<juce::var>());
        results.getDynamicObject()->setProperty ("checks", run.getLog().getChecks());
        results.getDynamicObject()->setProperty ("obsRun", false);
        EXPECT_EQ (run.finish (results), failing ? 1 : 0);
        // Nesting adds two spaces a level, so a check inside the array has its braces at four and
        // its keys at six. The observation given to the failing check must not show up, because
        // the form is "never".
        juce::String checks = "    {\r\n      \"name\": \"Real VST3 discovery\",\r\n      \"passed\": true\r\n    }";
        if (failing)
            checks << ",\r\n    {\r\n      \"name\": \"Gain then offset\",\r\n      \"passed\": false\r\n    }";
        EXPECT_EQ (read ("alpha-results.json"), "{\r\n  \"passed\": " + juce::String (failing ? "false" : "true")
                                                    + ",\r\n  \"latencyImpulseMeasurements\": [],\r\n  \"checks\": [\r\n" + checks
                                                    + "\r\n  ],\r\n  \"obsRun\": false\r\n}");
    }
    EXPECT_FALSE (folder.getChildFile ("journey-progress.jsonl").exists()) << "no progress file in this form";

    // A pass count in place of the verdict.
    policy.passedAsCount = true;
    selftest::SuiteRun counted (policy, folder, false);
    counted.getLog().record ("a", true);
    counted.getLog().record ("b", false);
    counted.getLog().record ("c", true);
    auto results = counted.startResults();
    // Two of the three checks pass, so the document says 2, yet finish still returns 1 because "b"
    // failed. The count changes the text and not the exit code.
    EXPECT_EQ (counted.finish (results), 1);
    EXPECT_EQ (read ("alpha-results.json"), "{\r\n  \"passed\": 2\r\n}");
}

TEST_F (PluginFrame, withoutAHandlerAnExceptionLeavesTheSuite)
{
    auto policy = policyWith (selftest::ObservedForm::whenNotEmpty);
    // The rest of the test means something only while the factory's policy has no exception
    // handler, so this is asserted before anything runs.
    ASSERT_EQ (policy.exceptions.form, selftest::ExceptionPolicy::Form::none);
    selftest::SuiteRun run (policy, folder, false);
    // The check made before the throw stays in the log, while the exception passes through
    // runPhases with its type unchanged. Nothing is added for it: one record, and an empty handler
    // text.
    EXPECT_THROW (run.runPhases ([&]
                                 {
                                     run.getLog().record ("first", true);
                                     throw std::runtime_error ("escapes");
                                 }),
                  std::runtime_error);
    EXPECT_EQ (run.getLog().getChecks().size(), 1) << "no handler record";
    EXPECT_TRUE (run.getHandlerText().isEmpty());
}

// The lookup returns an empty string both for an absent option and for one with an empty value, so
// a caller cannot tell these apart by the value. Names are compared whole and with their case, and
// the token that follows is taken even if it looks like a switch.
TEST (PluginSuiteFrame, optionValueTakesTheTokenAfterTheFirstExactNameWithOnePairOfQuotesRemoved)
{
    struct Case
    {
        const char* name;
        juce::StringArray tokens;
        juce::String value;
    };
    const Case cases[] = {
        { "a plain value", { "--vst3-selftest", "--report-dir", "/x/reports" }, "/x/reports" },
        { "a quoted folder with a blank", { "--report-dir", "\"/tmp/my reports\"" }, "/tmp/my reports" },
        { "only one pair of quotes", { "--report-dir", "\"\"a\"\"" }, "\"a\"" },
        { "a lone quote stays", { "--report-dir", "\"a" }, "\"a" },
        { "the first occurrence", { "--report-dir", "first", "--report-dir", "second" }, "first" },
        { "the next switch, whatever it is", { "--report-dir", "--plugin", "x" }, "--plugin" },
        { "the last token", { "--plugin", "x", "--report-dir" }, "" },
        { "absent", { "--plugin", "x" }, "" },
        { "case-sensitive", { "--Report-Dir", "x" }, "" },
        { "an empty value", { "--report-dir", "" }, "" },
        { "empty quotes", { "--report-dir", "\"\"" }, "" },
    };
    for (const auto& c : cases)
    {
        EXPECT_EQ (selftest::optionValue (c.tokens, "--report-dir"), c.value) << c.name;
        // Given means the value is not empty after its quotes are removed. A pair of quotes with
        // nothing inside therefore counts as not given, just like a switch at the end of the list.
        EXPECT_EQ (selftest::optionGiven (c.tokens, "--report-dir"), c.value.isNotEmpty()) << c.name;
    }
    // A flag counts only with a non-empty token after it.
    EXPECT_TRUE (selftest::optionGiven ({ "--clear", "/x/Clear.vst3" }, "--clear"));
    EXPECT_FALSE (selftest::optionGiven ({ "--clear" }, "--clear"));
    EXPECT_FALSE (selftest::optionGiven ({ "--clear", "" }, "--clear"));
    // The token after a flag may itself be a switch. A flag followed by --report-dir is given,
    // while the same flag in last place would not be.
    EXPECT_TRUE (selftest::optionGiven ({ "--restart-cache", "--report-dir" }, "--restart-cache"));
    // A relative path is resolved against the working folder of the process. With no value the
    // result is the null File and not the working folder itself.
    EXPECT_EQ (selftest::optionFile ({ "--plugin", "rel/E.vst3" }, "--plugin"), juce::File::getCurrentWorkingDirectory().getChildFile ("rel/E.vst3"));
    EXPECT_EQ (selftest::optionFile ({ "--plugin" }, "--plugin"), juce::File());
}

TEST (PluginSuiteFrame, aZeroLengthPumpRunsOneRoundAndSleepsOnce)
{
    juce::ScopedJuceInitialiser_GUI gui;
    // Just a name again, and here nobody creates the folder, so the last check can tell whether
    // the run or its pump made it.
    juce::File folder = juce::File::createTempFile ("rvl-plugin-frame-pump");
    for (const auto& pump : { selftest::PumpPolicy { 100, 1, false }, selftest::PumpPolicy { 100, 2, true } })
    {
        auto policy = selftest::makePluginSuitePolicy ("--alpha-selftest", "alpha-results.json");
        policy.pump = pump;
        selftest::SuiteRun run (policy, folder, false);
        int delivered = 0;
        // callAsync merely queues the callback, so delivered stays 0 until the pump runs. The
        // three have to be served by one round, since a pump of length zero gets no second.
        for (int i = 0; i < 3; ++i)
            juce::MessageManager::callAsync ([&delivered]
                                             {
                                                 ++delivered;
                                             });
        const auto start = juce::Time::getMillisecondCounterHiRes();
        run.pump (0);
        const auto elapsed = juce::Time::getMillisecondCounterHiRes() - start;
        EXPECT_EQ (delivered, 3) << "one round serves what is pending";
        // Even a pump of length zero takes its sleep. The 0.1 ms allows for the difference between
        // the sleep's clock and the one read here.
        EXPECT_GE (elapsed, pump.sleepMs - 0.1);
        EXPECT_LT (elapsed, 200.0) << "one round only";
    }
    EXPECT_FALSE (folder.exists()) << "a pump writes nothing";
}

// Follows one component through no window, shown with a mark, shown without it, and taken off the
// desktop. The pixels come from the native window, so each change has to reach the screen before
// it can be checked.
TEST (PluginSuiteFrame, theClientCaptureIsNullOffTheDesktopAndHoldsAShownWindowsPaintedPixels)
{
    juce::ScopedJuceInitialiser_GUI gui;
    if (! platform::prepareXDisplayForWindows())
        GTEST_SKIP() << "no X display; scripts/run-tests gives one";
    struct Painted : juce::Component
    {
        juce::Colour background { 0xff123456 };
        bool mark = true;
        void paint (juce::Graphics& g) override
        {
            g.fillAll (background);
            if (mark)
            {
                g.setColour (juce::Colour (0xffe0c010));
                // The mark spans x 40 to 69 and y 16 to 35. It is wider and taller than 8 pixels,
                // so a grid of every 8th pixel cannot miss it, and (48, 24), tested below, lies
                // inside.
                g.fillRect (40, 16, 30, 20);
            }
        }
    } painted;
    painted.setSize (200, 120);
    EXPECT_FALSE (selftest::captureClientArea (painted).isValid()) << "no peer";
    EXPECT_FALSE (selftest::showsPicture ({}));

    // paint fills the whole area, as an opaque component must, since JUCE then draws nothing
    // behind it.
    painted.setOpaque (true);
    painted.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    painted.setTopLeftPosition (30, 30);
    painted.setVisible (true);
    juce::Image image;
    auto policy = selftest::makePluginSuitePolicy ("--alpha-selftest", "alpha-results.json");
    const auto folder = juce::File::createTempFile ("rvl-plugin-frame-capture");
    selftest::SuiteRun run (policy, folder, false);
    // A window appears and is painted some time after setVisible, so the loop repaints, pumps and
    // captures until the background shows. The probe (150, 90) is clear of the mark, and at scale
    // 2 it is (75, 45) in component units, still background.
    run.pumpUntil ([&]
                   {
                       painted.repaint();
                       run.pump (20);
                       image = selftest::captureClientArea (painted);
                       return image.isValid() && image.getPixelAt (150, 90) == painted.background;
                   },
                   5000);
    ASSERT_TRUE (image.isValid());
    EXPECT_EQ (image.getFormat(), juce::Image::RGB);
    // The capture is in physical pixels while the component is measured in logical ones, so sizes
    // and probes are multiplied by the scale. The peer exists only while the component is on the
    // desktop.
    const auto scale = (int)std::lround (painted.getPeer()->getPlatformScaleFactor());
    EXPECT_EQ (image.getWidth(), 200 * scale);
    EXPECT_EQ (image.getPixelAt (150 * scale, 90 * scale), painted.background);
    // The three channels of this colour all differ, so red and blue swapped would read 10c0e0 and
    // fail.
    EXPECT_EQ (image.getPixelAt (48 * scale, 24 * scale), juce::Colour (0xffe0c010)) << "red, green and blue in their places";
    EXPECT_TRUE (selftest::showsPicture (image)) << "the mark lies on the grid of every 8th pixel";

    painted.mark = false;
    // Waits on a pixel inside the former mark. A capture taken at once could still hold the old
    // frame, and showsPicture would then rightly find two colours.
    run.pumpUntil ([&]
                   {
                       painted.repaint();
                       run.pump (20);
                       image = selftest::captureClientArea (painted);
                       return image.isValid() && image.getPixelAt (48 * scale, 24 * scale) == painted.background;
                   },
                   5000);
    EXPECT_FALSE (selftest::showsPicture (image)) << "one colour is a blank capture";
    // This destroys the native window, so the component has no peer again although it is still
    // marked visible.
    painted.removeFromDesktop();
    EXPECT_FALSE (selftest::captureClientArea (painted).isValid()) << "off the desktop again";
}

// The child the next test starts: this very executable, asked to run only this test.
TEST (PluginSuiteFrameChild, DISABLED_sleepsLongerThanItsParentWaits) { juce::Thread::sleep (20000); }

TEST (PluginSuiteFrame, aChildOfTheProgramIsWaitedForWithinItsLimitAndKilledAtIt)
{
    // The filter matches no test, so the child does nothing and exits with 0, far within the 20
    // seconds it is given.
    const auto quick = selftest::runProgramChild ({ "--gtest_filter=NoSuchTest.none" }, 20000);
    EXPECT_TRUE (quick.started && quick.finished);
    EXPECT_EQ (quick.exitCode, 0);

    // The DISABLED_ prefix keeps the sleeping test out of ordinary runs, so the child needs the
    // extra flag as well as the filter to reach it. It sleeps 20000 ms against a limit of 300.
    const auto slow = selftest::runProgramChild ({ "--gtest_also_run_disabled_tests",
                                                   "--gtest_filter=PluginSuiteFrameChild.DISABLED_sleepsLongerThanItsParentWaits" },
                                                 300);
    EXPECT_TRUE (slow.started);
    EXPECT_FALSE (slow.finished) << "still running at its limit";
    // A child killed at its limit has no exit code of its own, and -1 keeps it apart from the 0 of
    // a success.
    EXPECT_EQ (slow.exitCode, -1);
    // 5000 ms lies well above the 300 ms limit, to allow for a slow machine, and well below the
    // 20000 ms that a wait for the child's own end would take.
    EXPECT_LT (slow.elapsedMs, 5000.0) << "killed at the limit, not waited for";
}
} // namespace rvl
