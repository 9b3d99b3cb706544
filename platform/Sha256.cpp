#include "platform/Sha256.h"

#include <openssl/evp.h>

namespace rvl::platform
{
namespace
{
// Fetched once per process and kept, as an explicit fetch avoids the provider look-up
// that every implicit EVP_sha256() digest would repeat.
const EVP_MD* sha256Provider() noexcept
{
    static EVP_MD* const md = EVP_MD_fetch (nullptr, "SHA256", nullptr);
    return md;
}
} // namespace

Sha256::Sha256() noexcept
{
    const auto* md = sha256Provider();
    auto* ctx = md != nullptr ? EVP_MD_CTX_new() : nullptr;
    if (ctx != nullptr && EVP_DigestInit_ex (ctx, md, nullptr) != 1)
    {
        EVP_MD_CTX_free (ctx);
        ctx = nullptr;
    }
    context = ctx;
}

Sha256::~Sha256()
{
    EVP_MD_CTX_free (static_cast<EVP_MD_CTX*> (context));
}

bool Sha256::update (const void* data, std::size_t numBytes) noexcept
{
    if (context == nullptr)
        return false;
    if (numBytes == 0 || EVP_DigestUpdate (static_cast<EVP_MD_CTX*> (context), data, numBytes) == 1)
        return true;
    EVP_MD_CTX_free (static_cast<EVP_MD_CTX*> (context));
    context = nullptr;
    return false;
}

std::optional<std::array<std::uint8_t, 32>> Sha256::finish() noexcept
{
    if (context == nullptr)
        return std::nullopt;
    std::array<std::uint8_t, 32> digest {};
    unsigned int length = 0;
    const bool ok = EVP_DigestFinal_ex (static_cast<EVP_MD_CTX*> (context), digest.data(), &length) == 1 && length == digest.size();
    EVP_MD_CTX_free (static_cast<EVP_MD_CTX*> (context));
    context = nullptr;
    if (! ok)
        return std::nullopt;
    return digest;
}
} // namespace rvl::platform
