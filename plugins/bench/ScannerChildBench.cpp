// Costs inside a scanner child: SHA-256 throughput over a module-sized buffer, as every
// listing and validation child hashes every byte of a module it has not seen unchanged,
// and one stage change, which rewrites the progress file (a validation makes about 16).
#include "plugins/ModuleFingerprint.h"
#include "plugins/ScanProgressWriter.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_Sha256OfModuleBytes (benchmark::State& state)
{
    juce::MemoryBlock bytes ((size_t)64 << 20);
    juce::Random random (7);
    random.fillBitsRandomly (bytes.getData(), bytes.getSize());
    for (auto _ : state)
    {
        juce::MemoryInputStream in (bytes, false);
        benchmark::DoNotOptimize (rvl::sha256OfStream (in));
    }
    state.SetBytesProcessed ((int64_t)state.iterations() * (int64_t)bytes.getSize());
}
void BM_ProgressStage (benchmark::State& state)
{
    const auto folder = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-progress-bench-" + juce::Uuid().toString());
    folder.createDirectory();
    rvl::ScanProgressWriter writer (folder.getChildFile ("scan-x.xml.progress"), "0123456789abcdef0123456789abcdef", "/plugins/Gain.vst3");
    int stage = 0;
    for (auto _ : state)
        writer.setStage ("Stage " + juce::String (stage++ % 16));
    folder.deleteRecursively();
}
} // namespace

BENCHMARK (BM_ProgressStage)->Iterations (500)->Unit (benchmark::kMicrosecond);
BENCHMARK (BM_Sha256OfModuleBytes)->Iterations (10)->Unit (benchmark::kMillisecond);
