/*
 * Walks the raw bytes of a font from the table directory to the cmap table and through its
 * subtables, and unites the characters of all format 4 and 12 subtables in one set. Reads go
 * through two bounds-checked big-endian helpers, so a truncated font yields fewer characters
 * rather than a read past the block.
 */
#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <set>

namespace rvl
{
/** The characters a TrueType font maps to a glyph, read from its Unicode cmap subtables
    (formats 4 and 12): a missing character would otherwise be drawn as the face's empty box. */
inline std::set<std::uint32_t> trueTypeMappedCharacters (const juce::MemoryBlock& font)
{
    const auto* data = static_cast<const std::uint8_t*> (font.getData());
    const size_t size = font.getSize();
    const auto u16 = [&] (size_t at) -> std::uint32_t
    {
        return at + 2 <= size ? (std::uint32_t) (data[at] << 8 | data[at + 1]) : 0u;
    };
    const auto u32 = [&] (size_t at) -> std::uint32_t
    {
        return at + 4 <= size ? (u16 (at) << 16 | u16 (at + 2)) : 0u;
    };

    std::set<std::uint32_t> mapped;
    size_t cmap = 0;
    // Table records are 16 bytes long and start after a 12-byte header; the table's offset is 8
    // bytes into its record.
    for (std::uint32_t t = 0, tables = u16 (4); t < tables; ++t)
        if (u32 (12 + 16 * t) == 0x636d6170) // 'cmap'
            cmap = u32 (12 + 16 * t + 8);
    if (cmap == 0)
        return mapped;

    for (std::uint32_t s = 0, subtables = u16 (cmap + 2); s < subtables; ++s)
    {
        const size_t sub = cmap + u32 (cmap + 4 + 8 * s + 4);
        const auto format = u16 (sub);
        if (format == 4)
        {
            const std::uint32_t segments = u16 (sub + 6) / 2;
            // The extra 2 skips the padding word between the end codes and the start codes.
            const size_t ends = sub + 14, starts = ends + 2 * segments + 2, deltas = starts + 2 * segments,
                         offsets = deltas + 2 * segments;
            for (std::uint32_t i = 0; i < segments; ++i)
            {
                const auto end = u16 (ends + 2 * i), start = u16 (starts + 2 * i);
                const auto delta = u16 (deltas + 2 * i), rangeOffset = u16 (offsets + 2 * i);
                // 0xffff closes the segment list and is not a character to report.
                for (std::uint32_t c = start; c <= end && c != 0xffff; ++c)
                {
                    std::uint32_t glyph = 0;
                    // Glyph numbers wrap at 16 bits, so a delta of 0xffe3 acts as -29 and
                    // character 32 becomes glyph 3. A non-zero range offset counts from its own
                    // place in the offsets array, hence the 2 * i in the address. Glyph 0 means
                    // missing.
                    if (rangeOffset == 0)
                        glyph = (c + delta) & 0xffff;
                    else if (const auto g = u16 (offsets + 2 * i + rangeOffset + 2 * (c - start)); g != 0)
                        glyph = (g + delta) & 0xffff;
                    if (glyph != 0)
                        mapped.insert (c);
                }
            }
        }
        else if (format == 12)
        {
            for (std::uint32_t g = 0, groups = u32 (sub + 12); g < groups; ++g)
            {
                const auto first = u32 (sub + 16 + 12 * g), last = u32 (sub + 20 + 12 * g), glyph = u32 (sub + 24 + 12 * g);
                for (std::uint32_t c = first; c <= last && last - first < 0x110000; ++c)
                    if (glyph + (c - first) != 0)
                        mapped.insert (c);
            }
        }
    }
    return mapped;
}
} // namespace rvl
