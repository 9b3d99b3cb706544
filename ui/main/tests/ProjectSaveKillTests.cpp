#include "storage/ProjectExclusiveFile.h"
#include "storage/ProjectLegacyFile.h"
#include "tests/support/EngineTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace rvl
{
// A child saves one project file in a loop, alternating two documents of different size,
// and is killed with SIGKILL at a random moment: the file must always be one whole
// document that opens.
TEST (ProjectSaveKill, aSaveKilledAtAnyMomentLeavesTheWholeOldOrTheWholeNewProject)
{
    test::EngineFolder folder;
    const auto target = juce::File (folder.path()).getChildFile ("show.rvlp");
    juce::Random random (0x5eed);
    int sawOld = 0, sawNew = 0;

    for (int trial = 0; trial < 20; ++trial)
    {
        const bool startNew = (trial % 2) == 1;
        juce::ChildProcess child;
        ASSERT_TRUE (child.start (juce::StringArray { RVL_PROJECT_SAVE_LOOP, target.getFullPathName(), startNew ? "new" : "old" },
                                  0));
        // Wait for the first whole save, then let it run into a later one.
        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          return target.existsAsFile();
                                      },
                                      5000));
        std::this_thread::sleep_for (std::chrono::microseconds (random.nextInt (40000)));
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
    std::cout << "old " << sawOld << ", new " << sawNew << " of 20 trials\n";
    EXPECT_GT (sawOld, 0);
    EXPECT_GT (sawNew, 0);
}
} // namespace rvl
