// The fingerprint stage's hash: SHA-256 throughput over a module-sized buffer, as every
// listing and validation child hashes every byte of a module it has not seen unchanged.
#include "plugins/ModuleFingerprint.h"

#include <benchmark/benchmark.h>

namespace
{
void BM_Sha256OfModuleBytes (benchmark::State& state)
{
    juce::MemoryBlock bytes ((size_t) 64 << 20);
    juce::Random random (7);
    random.fillBitsRandomly (bytes.getData(), bytes.getSize());
    for (auto _ : state)
    {
        juce::MemoryInputStream in (bytes, false);
        benchmark::DoNotOptimize (rvl::sha256OfStream (in));
    }
    state.SetBytesProcessed ((int64_t) state.iterations() * (int64_t) bytes.getSize());
}
} // namespace

BENCHMARK (BM_Sha256OfModuleBytes)->Iterations (10)->Unit (benchmark::kMillisecond);
