#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>
#include <vector>

namespace rvl::platform
{
/** A buffered output stream on a file it created itself: O_CREAT|O_EXCL, so an existing
    file (or a link) is never opened, and the name is taken in the same call that checks
    it. Every failed or short write is remembered with its errno, so that a caller can
    tell whether everything it wrote reached the file; the stream keeps trying later
    writes (a header rewrite in place can still succeed on a full disk). [one thread] */
class NewFileOutputStream final : public juce::OutputStream
{
public:
    /** Creates the file (mode 0666 before the umask); null with errno in error when it
        exists or cannot be created. */
    static std::unique_ptr<NewFileOutputStream> create (const juce::File& file, size_t bufferBytes, int& error);

    ~NewFileOutputStream() override;

    /** Writes out the buffer and fsyncs the file; a failure is remembered. */
    void flush() override;
    bool setPosition (juce::int64 position) override;
    juce::int64 getPosition() override { return position; }
    bool write (const void* data, size_t numBytes) override;

    /** errno of the first failure so far, 0 when none. */
    int getError() const noexcept { return error; }

    /** The file's size on disk now (fstat), -1 when unknown. */
    std::int64_t sizeOnDisk() const noexcept;

    /** Writes out the buffer and cuts the file to size bytes; false on failure. */
    bool truncateTo (std::int64_t size);

private:
    NewFileOutputStream (int fd, size_t bufferBytes);
    bool writeOut();
    bool writeAll (const char* data, size_t numBytes);
    void fail (int code) noexcept;

    int fd = -1;
    std::vector<char> buffer;
    size_t buffered = 0;
    juce::int64 position = 0;
    int error = 0;
};
} // namespace rvl::platform
