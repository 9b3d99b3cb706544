#include "selfcheck/fixtures/savers/ProjectSaveDocuments.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/ProjectLegacyFile.h"
#include "tests/support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace rvl
{
namespace
{
using Clock = std::chrono::steady_clock;

/** How long one old save and one new save take together in this build on this machine: a
    sanitizer build or a loaded machine saves several times slower, and the kill moments
    must still fall inside the child's saves. */
Clock::duration measureSavePair (const juce::File& file)
{
    constexpr int pairs = 10;
    const auto start = Clock::now();
    for (int i = 0; i < 2 * pairs; ++i)
        if (saveLegacyProject (file, test::makeSaveLoopDocument ((i % 2) == 1), true).failed())
            return {};
    return (Clock::now() - start) / pairs;
}

bool waitForFile (const juce::File& file, Clock::duration timeout)
{
    const auto deadline = Clock::now() + timeout;
    while (! file.existsAsFile())
    {
        if (Clock::now() > deadline)
            return false;
        std::this_thread::sleep_for (std::chrono::microseconds (100));
    }
    return true;
}
} // namespace

// A child saves one project file in a loop, alternating two documents of different size,
// and is killed with SIGKILL at a random moment within its next two pairs of saves: the
// file must always be one whole document that opens.
TEST (ProjectSaveKill, aSaveKilledAtAnyMomentLeavesTheWholeOldOrTheWholeNewProject)
{
    test::EngineFolder folder;
    const auto target = juce::File (folder.path()).getChildFile ("show.rvlp");
    const auto pair = measureSavePair (juce::File (folder.path()).getChildFile ("timing.rvlp"));
    ASSERT_GT (pair.count(), 0) << "the timing saves failed";
    const auto window = std::chrono::duration_cast<std::chrono::microseconds> (2 * pair);
    juce::Random random (0x5eed);
    int sawOld = 0, sawNew = 0;

    for (int trial = 0; trial < 20; ++trial)
    {
        const bool startNew = (trial % 2) == 1;
        // The last trial's file would look like this child's first save.
        ASSERT_TRUE (target.deleteFile());
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray { RVL_PROJECT_SAVE_LOOP, target.getFullPathName(), startNew ? "new" : "old" },
                                  0));
        // Wait for the first whole save, then let it run into a later one.
        ASSERT_TRUE (waitForFile (target, std::chrono::seconds (10))) << child.readAllProcessOutput();
        std::this_thread::sleep_for (std::chrono::microseconds ((juce::int64) (random.nextDouble() * (double)window.count())));
        ASSERT_TRUE (child.kill());
        child.waitForProcessToFinish (5000);
        ASSERT_FALSE (child.isRunning());

        PreparedProjectDocument read;
        const auto loaded = loadProjectFile (target, read);
        ASSERT_TRUE (loaded.wasOk()) << "trial " << trial << ": " << loaded.getErrorMessage();
        const auto* document = std::get_if<ProjectDocument> (&read.document);
        ASSERT_NE (document, nullptr);
        if (document->name == "Old")
        {
            ++sawOld;
            EXPECT_EQ (document->id, "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa");
            EXPECT_TRUE (document->media.playlist.empty());
            EXPECT_FLOAT_EQ (document->levels[0].gain, 0.1f);
        }
        else
        {
            ++sawNew;
            EXPECT_EQ (document->name, "New");
            EXPECT_EQ (document->id, "bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb");
            EXPECT_EQ (document->media.playlist.size(), (size_t)MediaLibrary::maxTracks);
            EXPECT_FLOAT_EQ (document->levels[0].gain, 0.9f);
        }
    }
    std::cout << "old " << sawOld << ", new " << sawNew << " of 20 trials, killed within " << window.count() << " us of the first save\n";
    EXPECT_GT (sawOld, 0);
    EXPECT_GT (sawNew, 0);
}
} // namespace rvl
