#include "platform/Sha256.h"

// The digest functions without the provider layer: the same processor-specific code, but
// no configuration file read and no provider set up at the first hash of a process, which
// cost about a millisecond in every scanner child. They are marked deprecated in favour of
// the provider calls, which a plain SHA-256 of local files does not need.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/sha.h>

#include <new>

namespace rvl::platform
{
Sha256::Sha256() noexcept
{
    auto* ctx = new (std::nothrow) SHA256_CTX;
    if (ctx != nullptr && SHA256_Init (ctx) != 1)
    {
        delete ctx;
        ctx = nullptr;
    }
    context = ctx;
}

Sha256::~Sha256()
{
    delete static_cast<SHA256_CTX*> (context);
}

bool Sha256::update (const void* data, std::size_t numBytes) noexcept
{
    if (context == nullptr)
        return false;
    if (numBytes == 0 || SHA256_Update (static_cast<SHA256_CTX*> (context), data, numBytes) == 1)
        return true;
    delete static_cast<SHA256_CTX*> (context);
    context = nullptr;
    return false;
}

std::optional<std::array<std::uint8_t, 32>> Sha256::finish() noexcept
{
    if (context == nullptr)
        return std::nullopt;
    std::array<std::uint8_t, 32> digest {};
    const bool ok = SHA256_Final (digest.data(), static_cast<SHA256_CTX*> (context)) == 1;
    delete static_cast<SHA256_CTX*> (context);
    context = nullptr;
    if (! ok)
        return std::nullopt;
    return digest;
}
} // namespace rvl::platform
