#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace rvl::platform
{
/** One named POSIX shared-memory section of a fixed size, mapped read-write. A new one
    is created exclusively with mode 0600; an existing one is used only when it belongs
    to this user, has no group or other permission bits and has the expected size. */
class SharedMemorySection
{
public:
    enum class Outcome
    {
        created,
        opened,
        failed
    };

    SharedMemorySection() = default;
    ~SharedMemorySection();

    /** name is the object's name without the leading "/". Closes anything open first.
        With mayCreate false only an existing section is opened (a consumer's open). */
    Outcome open (const std::string& name, std::size_t size, bool mayCreate = true);
    void close() noexcept;

    bool isOpen() const noexcept { return view != nullptr; }
    void* data() const noexcept { return view; }
    std::size_t size() const noexcept { return length; }

    /** errno of the last failure, 0 after success; EPERM for a section that is not ours,
        EINVAL for one of another size. */
    int lastError() const noexcept { return error; }

    /** The file that stands for a named object ("/dev/shm/" + name): a lock file named like
        a section beside it is seen by every login of the user, as the section is. */
    static std::string namespacePath (const std::string& name);

    /** Removes the name (the memory lives on while mapped). [tests and cleanup] */
    static bool unlink (const std::string& name) noexcept;

    /** True when any process, this one included, has the named object mapped (or when /proc
        cannot be read), as far as this user may see. */
    static bool isMappedAnywhere (const std::string& name);

    SharedMemorySection (const SharedMemorySection&) = delete;
    SharedMemorySection& operator= (const SharedMemorySection&) = delete;

private:
    void* view = nullptr;
    std::size_t length = 0;
    int error = 0;
};

/** Wakes every process waiting on a 32-bit word of shared memory (a futex). [any thread] */
void wakeSharedWordWaiters (void* word) noexcept;

/** Waits until the word no longer holds `expected`, a wake or the timeout; false on
    timeout. [not the audio thread] */
bool waitOnSharedWord (void* word, std::uint32_t expected, int timeoutMs) noexcept;
} // namespace rvl::platform
