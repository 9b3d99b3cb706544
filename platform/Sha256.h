#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace rvl::platform
{
/** Incremental SHA-256, standing for the system's hash provider: the system's libcrypto,
    which uses the processor's SHA extensions or vector units where present. Module
    fingerprints hash every byte of every module they have not seen unchanged, within the
    listing's deadline. [one thread per object] */
class Sha256
{
public:
    Sha256() noexcept;
    ~Sha256();

    Sha256 (const Sha256&) = delete;
    Sha256& operator= (const Sha256&) = delete;

    /** False once the provider has failed; later updates are ignored. */
    bool update (const void* data, std::size_t numBytes) noexcept;

    /** The digest, or none when the provider failed at any step; the object must not be
        updated afterwards. */
    std::optional<std::array<std::uint8_t, 32>> finish() noexcept;

private:
    void* context = nullptr; // SHA256_CTX, none once the hash failed or finished
};
} // namespace rvl::platform
