// The dsp benchmarks' main. With "--chain-over-file IN OUT" the executable is the chain
// process that the chain benchmark times against sox: it sets up nothing of the benchmark
// framework, only reads, processes and writes.

#include "dsp/bench/ChainOverFile.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>

int main (int argc, char** argv)
{
    if (argc >= 2 && std::strcmp (argv[1], "--chain-over-file") == 0)
    {
        if (argc != 4)
        {
            std::fputs ("usage: dsp_bench --chain-over-file IN.wav OUT.wav\n", stderr);
            return 2;
        }
        return rvl::bench::runChainOverFile (argv[2], argv[3]);
    }
    benchmark::Initialize (&argc, argv);
    if (benchmark::ReportUnrecognizedArguments (argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
