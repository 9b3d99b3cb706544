#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

namespace rvl::platform
{
/** Incremental SHA-256 (FIPS 180-4), standing for the system's hash provider. It uses the
    processor's SHA extensions where present: module fingerprints hash every byte of every
    module once per validation and once per listing, and the portable form is too slow
    for the listing deadline on large modules. [one thread per object] */
class Sha256
{
public:
    Sha256() noexcept;

    void update (const void* data, std::size_t numBytes) noexcept;

    /** The digest; the object must not be updated afterwards. */
    std::array<std::uint8_t, 32> finish() noexcept;

    /** True when this processor runs the SHA-extension path. */
    static bool usesProcessorExtensions() noexcept;

    /** Forces the portable path (for tests that compare both). */
    void usePortablePath() noexcept { accelerated = false; }

private:
    void compress (const std::uint8_t* blocks, std::size_t numBlocks) noexcept;

    std::uint32_t state[8];
    std::uint8_t pending[64];
    std::size_t pendingBytes = 0;
    std::uint64_t totalBytes = 0;
    bool accelerated;
};
} // namespace rvl::platform
