/*
 * Walks the objects loaded in the process through dl_iterate_phdr and gathers the page-aligned
 * bounds of their read-only segments in a Ranges on the caller's stack. One entry point pins those
 * ranges with mlock and tallies the outcome; the other copies out the program's own ranges and
 * locks nothing. Nothing is kept between calls, so a library loaded later is covered only by
 * calling again.
 */
#include "platform/AudioCodeLock.h"

#include <link.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>

namespace rvl::platform
{
namespace
{
/** Libraries whose code the audio thread runs every period, by the start of their file name. */
constexpr const char* audioLibraries[] = { "libjack.", "libasound.", "libpulse.", "libpulsecommon", "libm.", "libmvec.",
                                           "libc.", "libstdc++.", "libgcc_s." };

const char* baseName (const char* path) noexcept
{
    const char* slash = std::strrchr (path, '/');
    return slash != nullptr ? slash + 1 : path;
}

// The dot in a prefix ends the library's name: "libc." matches libc.so.6 but not libcrypto.so, and
// "libm." does not cover libmvec.
bool isAudioLibrary (const char* path) noexcept
{
    const char* name = baseName (path);
    for (const char* prefix : audioLibraries)
        if (std::strncmp (name, prefix, std::strlen (prefix)) == 0)
            return true;
    return false;
}

struct Ranges
{
    static constexpr int capacity = 64;
    void* starts[capacity] {};
    std::size_t lengths[capacity] {};
    bool program[capacity] {};
    int count = 0;
    bool programOnly = false;
};

// Returns 0 even for skipped objects or a full table, because any other value would end the walk.
int collect (dl_phdr_info* info, std::size_t, void* data) noexcept
{
    auto& ranges = *static_cast<Ranges*> (data);
    // The program itself comes first, with an empty name.
    const bool isProgram = info->dlpi_name == nullptr || info->dlpi_name[0] == '\0';
    if (! isProgram && (ranges.programOnly || ! isAudioLibrary (info->dlpi_name)))
        return 0;
    const auto page = (std::uintptr_t)::sysconf (_SC_PAGESIZE);
    for (int i = 0; i < info->dlpi_phnum && ranges.count < Ranges::capacity; ++i)
    {
        const auto& header = info->dlpi_phdr[i];
        // Writable segments are the program's own memory once written; only the file-backed
        // read-only ones can be dropped and read back.
        if (header.p_type != PT_LOAD || (header.p_flags & PF_W) != 0 || header.p_memsz == 0)
            continue;
        // Rounds the start down and the end up to whole pages: with 4096-byte pages, 0x100 bytes
        // at 0x1234 become 0x1000 to 0x2000.
        const auto begin = (info->dlpi_addr + header.p_vaddr) & ~(page - 1);
        const auto end = (info->dlpi_addr + header.p_vaddr + header.p_memsz + page - 1) & ~(page - 1);
        ranges.starts[ranges.count] = reinterpret_cast<void*> (begin);
        ranges.lengths[ranges.count] = (std::size_t) (end - begin);
        ranges.program[ranges.count] = isProgram;
        ++ranges.count;
    }
    return 0;
}
} // namespace

// The result can exceed `count`, so a caller must read no more than the smaller of the two.
int programCodeRanges (void** starts, std::size_t* lengths, int count) noexcept
{
    Ranges ranges;
    ranges.programOnly = true;
    dl_iterate_phdr (collect, &ranges);
    for (int i = 0; i < ranges.count && i < count; ++i)
    {
        starts[i] = ranges.starts[i];
        lengths[i] = ranges.lengths[i];
    }
    return ranges.count;
}

AudioCodeLock lockAudioCode() noexcept
{
    Ranges ranges;
    dl_iterate_phdr (collect, &ranges);
    AudioCodeLock result;
    result.programLocked = true;
    bool anyProgram = false;
    for (int i = 0; i < ranges.count; ++i)
    {
        // A refused range does not end the loop; a smaller one after it may still fit.
        const bool locked = ::mlock (ranges.starts[i], ranges.lengths[i]) == 0;
        (locked ? result.lockedBytes : result.refusedBytes) += ranges.lengths[i];
        if (ranges.program[i])
        {
            anyProgram = true;
            result.programLocked = result.programLocked && locked;
        }
    }
    // Without a program range the flag would still hold its initial true.
    result.programLocked = result.programLocked && anyProgram;
    return result;
}
} // namespace rvl::platform
