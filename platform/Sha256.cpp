/*  Implementation notes

    The SHA-extension path keeps the eight state words in two registers in the order the
    instructions want (A, B, E, F and C, D, G, H); each sha256rnds2 runs two rounds, and
    sha256msg1/msg2 extend the message schedule four words at a time. The portable path is
    the plain compression function of the standard. Both are checked against each other
    and against known digests in the tests.
*/

#include "platform/Sha256.h"

#include <cstring>
#include <immintrin.h>

namespace rvl::platform
{
namespace
{
alignas (16) constexpr std::uint32_t roundConstants[64] = {
    0x428a2f98,
    0x71374491,
    0xb5c0fbcf,
    0xe9b5dba5,
    0x3956c25b,
    0x59f111f1,
    0x923f82a4,
    0xab1c5ed5,
    0xd807aa98,
    0x12835b01,
    0x243185be,
    0x550c7dc3,
    0x72be5d74,
    0x80deb1fe,
    0x9bdc06a7,
    0xc19bf174,
    0xe49b69c1,
    0xefbe4786,
    0x0fc19dc6,
    0x240ca1cc,
    0x2de92c6f,
    0x4a7484aa,
    0x5cb0a9dc,
    0x76f988da,
    0x983e5152,
    0xa831c66d,
    0xb00327c8,
    0xbf597fc7,
    0xc6e00bf3,
    0xd5a79147,
    0x06ca6351,
    0x14292967,
    0x27b70a85,
    0x2e1b2138,
    0x4d2c6dfc,
    0x53380d13,
    0x650a7354,
    0x766a0abb,
    0x81c2c92e,
    0x92722c85,
    0xa2bfe8a1,
    0xa81a664b,
    0xc24b8b70,
    0xc76c51a3,
    0xd192e819,
    0xd6990624,
    0xf40e3585,
    0x106aa070,
    0x19a4c116,
    0x1e376c08,
    0x2748774c,
    0x34b0bcb5,
    0x391c0cb3,
    0x4ed8aa4a,
    0x5b9cca4f,
    0x682e6ff3,
    0x748f82ee,
    0x78a5636f,
    0x84c87814,
    0x8cc70208,
    0x90befffa,
    0xa4506ceb,
    0xbef9a3f7,
    0xc67178f2,
};

constexpr std::uint32_t initialState[8] = { 0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a,
                                            0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19 };

inline std::uint32_t rotr (std::uint32_t x, int n) noexcept { return (x >> n) | (x << (32 - n)); }

inline std::uint32_t loadBigEndian (const std::uint8_t* p) noexcept
{
    return ((std::uint32_t)p[0] << 24) | ((std::uint32_t)p[1] << 16) | ((std::uint32_t)p[2] << 8) | (std::uint32_t)p[3];
}

void compressPortable (std::uint32_t* state, const std::uint8_t* block, std::size_t numBlocks) noexcept
{
    for (; numBlocks > 0; --numBlocks, block += 64)
    {
        std::uint32_t w[64];
        for (int t = 0; t < 16; ++t)
            w[t] = loadBigEndian (block + 4 * t);
        for (int t = 16; t < 64; ++t)
        {
            const auto s0 = rotr (w[t - 15], 7) ^ rotr (w[t - 15], 18) ^ (w[t - 15] >> 3);
            const auto s1 = rotr (w[t - 2], 17) ^ rotr (w[t - 2], 19) ^ (w[t - 2] >> 10);
            w[t] = w[t - 16] + s0 + w[t - 7] + s1;
        }

        auto a = state[0], b = state[1], c = state[2], d = state[3], e = state[4], f = state[5], g = state[6], h = state[7];
        for (int t = 0; t < 64; ++t)
        {
            const auto t1 = h + (rotr (e, 6) ^ rotr (e, 11) ^ rotr (e, 25)) + ((e & f) ^ (~e & g)) + roundConstants[t] + w[t];
            const auto t2 = (rotr (a, 2) ^ rotr (a, 13) ^ rotr (a, 22)) + ((a & b) ^ (a & c) ^ (b & c));
            h = g;
            g = f;
            f = e;
            e = d + t1;
            d = c;
            c = b;
            b = a;
            a = t1 + t2;
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

__attribute__ ((target ("sha,sse4.1,ssse3"))) void compressExtensions (std::uint32_t* state, const std::uint8_t* block,
                                                                       std::size_t numBlocks) noexcept
{
    const __m128i byteSwap = _mm_set_epi64x (0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);

    __m128i tmp = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (state)); // A B C D (low to high)
    __m128i state1 = _mm_loadu_si128 (reinterpret_cast<const __m128i*> (state + 4)); // E F G H
    tmp = _mm_shuffle_epi32 (tmp, 0xB1); // B A D C
    state1 = _mm_shuffle_epi32 (state1, 0x1B); // H G F E
    __m128i state0 = _mm_alignr_epi8 (tmp, state1, 8); // F E B A: ABEF from the top
    state1 = _mm_blend_epi16 (state1, tmp, 0xF0); // H G D C: CDGH from the top

    for (; numBlocks > 0; --numBlocks, block += 64)
    {
        const auto savedAbef = state0;
        const auto savedCdgh = state1;
        __m128i m[4];
        for (int i = 0; i < 16; ++i)
        {
            auto& current = m[i & 3];
            if (i < 4)
                current = _mm_shuffle_epi8 (_mm_loadu_si128 (reinterpret_cast<const __m128i*> (block + 16 * i)), byteSwap);
            else
            {
                // m[i & 3] still holds the words four groups back.
                const auto back3 = m[(i - 3) & 3], back2 = m[(i - 2) & 3], back1 = m[(i - 1) & 3];
                current = _mm_sha256msg2_epu32 (_mm_add_epi32 (_mm_sha256msg1_epu32 (current, back3), _mm_alignr_epi8 (back1, back2, 4)), back1);
            }
            auto wk = _mm_add_epi32 (current, _mm_load_si128 (reinterpret_cast<const __m128i*> (roundConstants + 4 * i)));
            state1 = _mm_sha256rnds2_epu32 (state1, state0, wk);
            wk = _mm_shuffle_epi32 (wk, 0x0E);
            state0 = _mm_sha256rnds2_epu32 (state0, state1, wk);
        }
        state0 = _mm_add_epi32 (state0, savedAbef);
        state1 = _mm_add_epi32 (state1, savedCdgh);
    }

    tmp = _mm_shuffle_epi32 (state0, 0x1B);
    state1 = _mm_shuffle_epi32 (state1, 0xB1);
    state0 = _mm_blend_epi16 (tmp, state1, 0xF0);
    state1 = _mm_alignr_epi8 (state1, tmp, 8);
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (state), state0);
    _mm_storeu_si128 (reinterpret_cast<__m128i*> (state + 4), state1);
}
} // namespace

bool Sha256::usesProcessorExtensions() noexcept
{
    static const bool available = __builtin_cpu_supports ("sha") && __builtin_cpu_supports ("sse4.1") && __builtin_cpu_supports ("ssse3");
    return available;
}

Sha256::Sha256() noexcept
    : accelerated (usesProcessorExtensions())
{
    std::memcpy (state, initialState, sizeof (state));
}

void Sha256::compress (const std::uint8_t* blocks, std::size_t numBlocks) noexcept
{
    if (accelerated)
        compressExtensions (state, blocks, numBlocks);
    else
        compressPortable (state, blocks, numBlocks);
}

void Sha256::update (const void* data, std::size_t numBytes) noexcept
{
    auto* bytes = static_cast<const std::uint8_t*> (data);
    totalBytes += numBytes;

    if (pendingBytes > 0)
    {
        const auto take = std::min (numBytes, 64 - pendingBytes);
        std::memcpy (pending + pendingBytes, bytes, take);
        pendingBytes += take;
        bytes += take;
        numBytes -= take;
        if (pendingBytes < 64)
            return;
        compress (pending, 1);
        pendingBytes = 0;
    }

    if (const auto whole = numBytes / 64; whole > 0)
    {
        compress (bytes, whole);
        bytes += whole * 64;
        numBytes -= whole * 64;
    }

    std::memcpy (pending, bytes, numBytes);
    pendingBytes = numBytes;
}

std::array<std::uint8_t, 32> Sha256::finish() noexcept
{
    const auto bitLength = totalBytes * 8;
    std::uint8_t tail[128] = { 0x80 };
    const auto padding = (pendingBytes < 56 ? 56 : 120) - pendingBytes;
    for (int i = 0; i < 8; ++i)
        tail[padding + (size_t)i] = (std::uint8_t) (bitLength >> (56 - 8 * i));
    const auto saved = totalBytes;
    update (tail, padding + 8);
    totalBytes = saved;

    std::array<std::uint8_t, 32> digest {};
    for (int i = 0; i < 8; ++i)
        for (int b = 0; b < 4; ++b)
            digest[(size_t)(4 * i + b)] = (std::uint8_t) (state[i] >> (24 - 8 * b));
    return digest;
}
} // namespace rvl::platform
