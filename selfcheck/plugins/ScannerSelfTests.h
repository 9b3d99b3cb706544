#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--scanner-reliability-selftest --plugin-set FILE --report-dir FOLDER": the plug-in
    library, its scanner children and the "Add Effect" browser on the first module of the
    set (a ".vst3" bundle folder): fault classification through the scanner's own synthetic
    faults, cache trust and revalidation, the per-module deadline, the batch budget,
    cancelling, the end of a child's descendants, the fingerprint, broken and oversized
    manifests, alternate copies, removed classes and the browser's selective rescan. Each
    check goes to "progress.jsonl" at once; writes "scanner-reliability.json". Returns 2 for
    an unusable folder or plug-in set (nothing written), 3 when the cold scan indexed
    nothing (no result file), 1 when a check failed or the result could not be written,
    else 0. [message thread] */
int runScannerReliabilitySelfTest (const juce::StringArray& tokens);

/** "--scanner-benchmark --plugin-set FILE --report-dir FOLDER": times cold, warm and
    selective indexing of every module of the set, five times each, one library per sample
    on a cache file of its own; each sample goes to "benchmark-progress.jsonl" at once, all
    to "scanner-benchmark.json". Returns 2 for an unusable folder or plug-in set, 3 when a
    cache file of the run is already there (nothing further written), 6 when a sample
    failed or the result could not be written, else 0. [message thread] */
int runScannerBenchmark (const juce::StringArray& tokens);
} // namespace rvl
