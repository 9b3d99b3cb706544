// Reading, validating and writing a legacy project at its 20 MiB limit, on a real file.

#include "plugins/tests/ChainFixtures.h"
#include "storage/ProjectLegacyFile.h"

#include <benchmark/benchmark.h>

namespace
{
using namespace rvl;

/** A valid project of just under 20 MiB: four big chains of plug-in state. */
ProjectDocument makeLimitProject()
{
    // Makes a chain of twelve copies of one effect: 400000 state bytes give 4.8 million raw bytes,
    // 200000 give 2.4 million. The document holds two of each, so 14.4 million raw bytes before
    // they become text.
    const auto chainOf = [] (int stateBytes)
    {
        test::FixtureEffect effect;
        juce::MemoryBlock state;
        state.setSize ((size_t)stateBytes);
        // The fixed seed gives the same bytes on each run, so timings stay comparable.
        juce::Random random (42);
        random.fillBitsRandomly (state.getData(), state.getSize());
        effect.state = state;
        return test::makeChainText (std::vector<test::FixtureEffect> (12, effect));
    };

    ProjectDocument d;
    d.shortcuts = makeDefaultShortcuts (d.media);
    d.vocalChainXml = chainOf (400000);
    d.streamChainXml = d.vocalChainXml;
    SharedReturnSettings r;
    r.name = "Room";
    r.chainXml = chainOf (200000);
    d.sharedReturns = { r, r };
    d.sharedReturns[1].name = "Hall";

    juce::String text;
    // The text is dropped: the write is tried once so that a document the writer refuses stops the
    // program before anything is timed.
    if (writeLegacyProjectXml (juce::File ("/tmp/limit.rvlp"), d, text).failed())
        std::abort();
    return d;
}

struct LimitFixture
{
    ProjectDocument document = makeLimitProject();
    // Members are initialised in declaration order, so folder must stay above file, which is built
    // from it.
    juce::File folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-project-bench-" + juce::Uuid().toString());
    juce::File file = folder.getChildFile ("limit.rvlp");

    LimitFixture()
    {
        folder.createDirectory();
        if (saveLegacyProject (file, document, false).failed())
            std::abort();
    }
    ~LimitFixture() { folder.deleteRecursively(); }
};

LimitFixture& fixture()
{
    // Built on the first call, ahead of the timed loops, then shared by both benchmarks; its
    // destructor removes the folder at normal exit.
    static LimitFixture f;
    return f;
}

void readAndValidateAtTheLimit (benchmark::State& state)
{
    auto& f = fixture();
    for (auto _ : state)
    {
        ProjectDocument read;
        if (loadLegacyProjectFile (f.file, read).failed())
            state.SkipWithError ("read failed");
        benchmark::DoNotOptimize (read);
    }
    state.counters["fileMiB"] = (double)f.file.getSize() / 1048576.0;
}

void saveOverAtTheLimit (benchmark::State& state)
{
    auto& f = fixture();
    // The constructor has already written this file, so even the first pass measures a save over
    // an existing one.
    for (auto _ : state)
        if (saveLegacyProject (f.file, f.document, false).failed())
            state.SkipWithError ("save failed");
    state.counters["fileMiB"] = (double)f.file.getSize() / 1048576.0;
}
} // namespace

BENCHMARK (readAndValidateAtTheLimit)->Unit (benchmark::kMillisecond)->Iterations (5);
BENCHMARK (saveOverAtTheLimit)->Unit (benchmark::kMillisecond)->Iterations (5);
