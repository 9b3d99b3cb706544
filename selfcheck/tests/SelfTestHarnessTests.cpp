#include "selfcheck/SelfTestHarness.h"

#include "tests/support/JsonKeys.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <unistd.h>

namespace rvl
{
namespace
{
struct HarnessFolder : ::testing::Test
{
    juce::File folder = juce::File::createTempFile ("rvl-harness");

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively(); }
};

using test::keysOf;
} // namespace

TEST_F (HarnessFolder, theCheckLogKeepsEveryCheckInOrderAndFailsTheRunOnOneFailure)
{
    const auto progress = folder.getChildFile ("progress.jsonl");
    selftest::CheckLog log (progress);
    log.record ("first", true);
    log.record ("second", false, "content=3, view=2");
    log.record ("third", true, {});

    EXPECT_FALSE (log.hasPassed());
    ASSERT_EQ (log.getChecks().size(), 3);
    EXPECT_EQ (keysOf (log.getChecks()[0]), (juce::StringArray { "name", "passed" })) << "no observed key for an empty observation";
    EXPECT_EQ (keysOf (log.getChecks()[1]), (juce::StringArray { "name", "passed", "observed" }));
    EXPECT_EQ (log.getChecks()[1]["observed"].toString(), "content=3, view=2");
    EXPECT_TRUE ((bool)log.getChecks()[2]["passed"]) << "a check after a failure still runs and is kept";

    const auto lines = progress.loadFileAsString();
    EXPECT_EQ (lines.replace ("\r\n", "|"),
               "{\"name\": \"first\", \"passed\": true}|{\"name\": \"second\", \"passed\": false, \"observed\": \"content=3, view=2\"}|"
               "{\"name\": \"third\", \"passed\": true}|");
}

TEST (SelfTestHarness, aFailedRequiredCheckIsRecordedAndThrowsItsName)
{
    selftest::CheckLog log;
    EXPECT_NO_THROW (log.require ("window appeared", true));
    try
    {
        log.require ("native call succeeded", false, "errno 3");
        FAIL() << "a failed required check must end the phases";
    }
    catch (const std::runtime_error& e)
    {
        EXPECT_STREQ (e.what(), "native call succeeded");
    }
    EXPECT_EQ (log.getChecks().size(), 2);
    EXPECT_FALSE (log.hasPassed());
    EXPECT_EQ (log.findCheck ("native call succeeded")["observed"].toString(), "errno 3");
}

TEST_F (HarnessFolder, theReportFolderMustAlreadyExist)
{
    const auto file = folder.getChildFile ("file.txt");
    ASSERT_TRUE (file.replaceWithText ("x"));
    const auto path = folder.getFullPathName();
    struct Case
    {
        const char* name;
        juce::StringArray tokens;
        bool accepted;
    };
    const Case cases[] = {
        { "an existing folder", { "--suite", "--report-dir", path }, true },
        { "the switch as last token", { "--suite", "--report-dir" }, false },
        { "no switch", { "--suite", path }, false },
        { "an empty value", { "--report-dir", "", path }, false },
        { "a file", { "--report-dir", file.getFullPathName() }, false },
        { "a missing folder", { "--report-dir", folder.getChildFile ("missing").getFullPathName() }, false },
        { "the first switch counts", { "--report-dir", "/nonexistent-rvl", "--report-dir", path }, false },
    };
    for (const auto& c : cases)
    {
        const auto found = selftest::findReportFolder (c.tokens);
        EXPECT_EQ (found.has_value(), c.accepted) << c.name;
        if (found.has_value())
        {
            EXPECT_EQ (*found, folder) << c.name;
        }
    }
    EXPECT_FALSE (folder.getChildFile ("missing").exists()) << "a missing report folder is never made";
    EXPECT_EQ (selftest::argumentAfter ({ "--a", "1", "--b" }, "--b"), "");
    EXPECT_EQ (selftest::argumentAfter ({ "--a", "1", "--b" }, "--a"), "1");
}

TEST_F (HarnessFolder, resultsAreMultiLineJsonWithCrlfAndReplaceTheLastRun)
{
    auto* first = new juce::DynamicObject();
    first->setProperty ("passed", false);
    first->setProperty ("checks", juce::Array<juce::var> {});
    first->setProperty ("ratio", 0.1234567890123456789);
    const juce::var firstRun (first);
    ASSERT_TRUE (selftest::writeResults (folder, "suite-results.json", firstRun));

    auto* second = new juce::DynamicObject();
    second->setProperty ("passed", true);
    second->setProperty ("checks", juce::Array<juce::var> {});
    const juce::var secondRun (second);
    ASSERT_TRUE (selftest::writeResults (folder, "suite-results.json", secondRun));

    const auto text = folder.getChildFile ("suite-results.json").loadFileAsString();
    EXPECT_TRUE (text.startsWith ("{\r\n")) << text;
    EXPECT_FALSE (text.replace ("\r\n", "").containsChar ('\n')) << "a line ends without CR";
    EXPECT_FALSE (text.contains ("ratio")) << "the second run replaces the first";
    const auto parsed = juce::JSON::parse (text);
    EXPECT_EQ (keysOf (parsed), (juce::StringArray { "passed", "checks" }));

    EXPECT_TRUE (selftest::writeResults (folder, "ratio.json", firstRun));
    const auto number = folder.getChildFile ("ratio.json").loadFileAsString().fromFirstOccurrenceOf ("\"ratio\": ", false, false).upToFirstOccurrenceOf ("\r", false, false);
    EXPECT_TRUE (number.startsWith ("0.12345678901")) << number;
    EXPECT_LE (number.fromFirstOccurrenceOf (".", false, false).length(), 15) << number;
    EXPECT_FALSE (selftest::writeResults (folder.getChildFile ("missing"), "x-results.json", secondRun));
}

TEST (SelfTestHarness, percentileTakesTheSortedElementAtTheFlooredIndex)
{
    std::vector<double> twenty;
    for (int i = 20; i >= 1; --i)
        twenty.push_back (i);
    struct Case
    {
        std::vector<double> values;
        unsigned p;
        double expected;
    };
    const Case cases[] = {
        { { 7.0 }, 0, 7.0 },
        { { 7.0 }, 50, 7.0 },
        { { 7.0 }, 95, 7.0 },
        { { 7.0 }, 100, 7.0 },
        { twenty, 95, 20.0 },
        { twenty, 50, 11.0 },
        { twenty, 0, 1.0 },
        { { 3.0, 1.0, 2.0, 4.0 }, 50, 3.0 },
        { {}, 50, 0.0 },
    };
    for (const auto& c : cases)
        EXPECT_EQ (selftest::percentile (c.values, c.p), c.expected) << c.values.size() << " values, p" << c.p;
}

TEST (SelfTestHarness, aZeroLengthPumpStillDeliversWhatIsPosted)
{
    juce::ScopedJuceInitialiser_GUI gui;
    bool delivered = false;
    juce::MessageManager::callAsync ([&delivered]
                                     {
                                         delivered = true;
                                     });
    const auto start = juce::Time::getMillisecondCounterHiRes();
    selftest::pumpMessages (0);
    EXPECT_TRUE (delivered);
    EXPECT_LT (juce::Time::getMillisecondCounterHiRes() - start, 500.0);

    int ticks = 0;
    struct Ticker : juce::Timer
    {
        int& count;
        explicit Ticker (int& c)
            : count (c)
        {
            startTimer (10);
        }
        void timerCallback() override { ++count; }
    } ticker (ticks);
    selftest::pumpMessages (120);
    EXPECT_GE (ticks, 3) << "timers run inside the pump";
}

TEST_F (HarnessFolder, anIsolatedRootIsANewUuidFolderWithItsThreeChildrenAndGoesAway)
{
    selftest::IsolatedRoot root;
    ASSERT_TRUE (root.create (folder, "mixer-window-"));
    EXPECT_EQ (root.getRoot().getParentDirectory(), folder);
    const auto name = root.getRoot().getFileName();
    ASSERT_TRUE (name.startsWith ("mixer-window-"));
    EXPECT_EQ (name.fromFirstOccurrenceOf ("mixer-window-", false, false).length(), 36);
    EXPECT_FALSE (juce::Uuid (name.fromFirstOccurrenceOf ("mixer-window-", false, false)).isNull());
    for (const auto& child : { root.getInstall(), root.getUserData(), root.getDocuments() })
        EXPECT_TRUE (child.isDirectory()) << child.getFullPathName();

    selftest::IsolatedRoot second;
    ASSERT_TRUE (second.create (folder, "mixer-window-"));
    EXPECT_NE (second.getRoot(), root.getRoot()) << "every run makes its own root";

    ASSERT_TRUE (root.getUserData().getChildFile ("Ravelinthorpe-settings.xml").replaceWithText ("<x/>"));
    EXPECT_TRUE (root.remove());
    EXPECT_FALSE (root.getRoot().exists());
    EXPECT_TRUE (root.remove()) << "removing what is gone is done";
    EXPECT_TRUE (second.getRoot().isDirectory()) << "only the run's own root goes";
}

TEST_F (HarnessFolder, removingTheRootNeverFollowsALinkOrTakesAFolderSwappedIn)
{
    const auto outside = folder.getChildFile ("outside");
    ASSERT_TRUE (outside.createDirectory());
    const auto kept = outside.getChildFile ("kept.txt");
    ASSERT_TRUE (kept.replaceWithText ("keep"));

    // A link inside the root: the link goes, what it names stays.
    selftest::IsolatedRoot linked;
    ASSERT_TRUE (linked.create (folder, "mixer-window-"));
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), linked.getUserData().getChildFile ("link").getFullPathName().toRawUTF8()), 0);
    EXPECT_TRUE (linked.remove());
    EXPECT_FALSE (linked.getRoot().exists());
    EXPECT_TRUE (kept.existsAsFile());

    // The root itself replaced by a link to another folder: refused, nothing deleted.
    selftest::IsolatedRoot swapped;
    ASSERT_TRUE (swapped.create (folder, "mixer-window-"));
    ASSERT_TRUE (swapped.getRoot().moveFileTo (folder.getChildFile ("swapped-away")));
    ASSERT_EQ (::symlink (outside.getFullPathName().toRawUTF8(), swapped.getRoot().getFullPathName().toRawUTF8()), 0);
    EXPECT_FALSE (swapped.remove());
    EXPECT_TRUE (kept.existsAsFile());
    EXPECT_TRUE (swapped.getRoot().isSymbolicLink());

    // The root replaced by another real folder of the same name: not the run's, kept.
    selftest::IsolatedRoot replaced;
    ASSERT_TRUE (replaced.create (folder, "mixer-window-"));
    // The original stays until the new one exists, so the new folder cannot reuse its inode.
    const auto moved = folder.getChildFile ("moved-away");
    ASSERT_TRUE (replaced.getRoot().moveFileTo (moved));
    ASSERT_TRUE (replaced.getRoot().getChildFile ("someone-else").createDirectory());
    EXPECT_FALSE (replaced.remove());
    EXPECT_TRUE (replaced.getRoot().getChildFile ("someone-else").isDirectory());
}
} // namespace rvl
