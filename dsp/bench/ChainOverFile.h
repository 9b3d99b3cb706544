#pragma once

// The full built-in chain as a process of its own over a WAV file, as sox runs its chain:
// read the file, run the chain, write the result. The chain benchmark starts the bench
// executable with "--chain-over-file IN OUT" and times that child from start to exit.

#include "dsp/VocalProcessor.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rvl::bench
{
constexpr double chainSampleRate = 48000.0;
constexpr int chainBlockSize = 256;

/** A processor on the built-in chain at 48 kHz (voice preset 1): every custom engine on,
    or the "Normal" preset. */
std::unique_ptr<VocalProcessor> makeChain (bool everyCustomEngine);

/** A 24-bit PCM WAV file's samples as floats (interleaved) and its channel count, or
    nothing when the file is not 24-bit PCM at 48 kHz. */
struct Wav24
{
    int channels = 0;
    std::vector<float> samples;
};
std::optional<Wav24> readWav24 (const std::string& path);

/** Reads a mono 24-bit WAV file, runs the full chain over it (every custom engine) in
    256-frame blocks and writes the stream output as a stereo 24-bit WAV file. Returns the
    process's exit code: 0, or 1 with a message on stderr. */
int runChainOverFile (const char* inputPath, const char* outputPath);
} // namespace rvl::bench
