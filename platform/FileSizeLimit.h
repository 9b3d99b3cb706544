#pragma once

#include <cstdint>

namespace rvl::platform
{
/** Caps the size of any file this process writes for its lifetime (RLIMIT_FSIZE, with
    SIGXFSZ ignored so an oversized write fails with EFBIG), then restores the old limit.
    It lets a test make a write fail even when it runs as root. [one thread at a time] */
class ScopedFileSizeLimit
{
public:
    explicit ScopedFileSizeLimit (std::uint64_t maxBytes);
    ~ScopedFileSizeLimit();

    ScopedFileSizeLimit (const ScopedFileSizeLimit&) = delete;
    ScopedFileSizeLimit& operator= (const ScopedFileSizeLimit&) = delete;

    bool isActive() const noexcept { return active; }

private:
    std::uint64_t previousSoft = 0;
    std::uint64_t previousHard = 0;
    void* previousHandler = nullptr;
    bool active = false;
};
} // namespace rvl::platform
