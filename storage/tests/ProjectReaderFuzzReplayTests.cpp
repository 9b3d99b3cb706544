/*
 * Runs the files of the project corpus through the reader's fuzz entry point, first as stored and
 * then with a few random bytes overwritten. Neither test looks at an answer from the entry point.
 * They check that each file loads and that enough inputs were run.
 */
#include "storage/fuzz/ProjectReaderFuzz.h"
#include "storage/tests/ProjectFixtures.h"
#include "tests/support/SourceFile.h"

#include <gtest/gtest.h>

namespace
{
using namespace rvl;
using namespace rvl::test;

juce::File corpusFolder()
{
    // From storage/tests/ two parents up is storage/, so the corpus is looked for in
    // storage/fuzz/project-corpus.
    return test::sourceFile (__FILE__).getParentDirectory().getParentDirectory().getChildFile ("fuzz/project-corpus");
}

TEST (ProjectReaderFuzz, replaysTheProjectCorpus)
{
    int replayed = 0;
    for (const auto& file : corpusFolder().findChildFiles (juce::File::findFiles, false, "*"))
    {
        juce::MemoryBlock bytes;
        ASSERT_TRUE (file.loadFileAsData (bytes));
        fuzz::fuzzProjectReader (static_cast<const std::uint8_t*> (bytes.getData()), bytes.getSize());
        ++replayed;
    }
    // An empty or misplaced folder would make the loop run zero times, and without this floor the
    // test would pass having read nothing.
    EXPECT_GE (replayed, 3);
}

TEST (ProjectReaderFuzz, mutatedProjectsAreRefusedOrReadConsistently)
{
    // The fixed seed repeats the same draws on each run; which file receives which draws still
    // depends on the order findChildFiles returns.
    juce::Random random (20261221);
    int mutated = 0;
    for (const auto& file : corpusFolder().findChildFiles (juce::File::findFiles, false, "*"))
    {
        juce::MemoryBlock original;
        ASSERT_TRUE (file.loadFileAsData (original));
        for (int round = 0; round < 600; ++round, ++mutated)
        {
            // Each round starts from a fresh copy, so damage does not pile up from one round to
            // the next.
            auto bytes = original;
            auto* data = static_cast<std::uint8_t*> (bytes.getData());
            // Writes one to four bytes. nextInt needs a positive bound, so a corpus file must hold
            // at least one byte.
            for (int flips = 1 + random.nextInt (4); flips > 0; --flips)
                data[random.nextInt ((int)bytes.getSize())] = (std::uint8_t)random.nextInt (256);
            fuzz::fuzzProjectReader (data, bytes.getSize());
        }
    }
    // At 600 rounds a file this needs five corpus files, more than the replay test asks for: four
    // would give 2400.
    EXPECT_GE (mutated, 3000);
}
} // namespace
