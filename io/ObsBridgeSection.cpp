/*
 * Holds the producer's end of a shared memory section that carries stereo audio in slots to a
 * reader in another process. open takes the producer lock before it touches the memory, then fills
 * or checks the header and stamps a new session; close gives the mapping up first and the lock
 * last. In between, load, store and increment act on 64-bit words at byte offsets, and writeSlot
 * copies one block of frames. writeSlot neither advances the write sequence nor wakes the reader:
 * those are separate steps for the caller, in that order.
 */
#include "io/ObsBridgeSection.h"

#include "dsp/PerformanceClock.h"
#include "platform/CurrentProcess.h"
#include "platform/ProcessIdentity.h"

#include <atomic>
#include <cstring>

namespace rvl
{
using namespace obsbridge;

const char* obsBridgeStatusText (int code) noexcept
{
    switch (code)
    {
        case 1:
            return "OBS source connected";
        case 2:
            return "OBS receiving audio";
        case 3:
            return "OBS connection lost";
        case 4:
            return "Incompatible OBS plugin";
        case 5:
            return "One Ravelinthorpe source is already in use";
        case 6:
            return "Mixer stopped / silence";
        default:
            return "OBS not connected";
    }
}

ObsBridgeSection::ObsBridgeSection (const std::string& suffix)
    : baseName ("Velquist.Ravelinthorpe.Audio.v1." + platform::currentUserIdText() + suffix)
{
}

ObsBridgeSection::~ObsBridgeSection() { close(); }

// The section must be open and the offset a multiple of 8, since the word is accessed atomically
// in place while another process may use it.
std::uint64_t ObsBridgeSection::load (std::size_t offset) const noexcept
{
    return std::atomic_ref<std::uint64_t> (*reinterpret_cast<std::uint64_t*> (bytes() + offset)).load();
}

void ObsBridgeSection::store (std::size_t offset, std::uint64_t value) noexcept
{
    std::atomic_ref<std::uint64_t> (*reinterpret_cast<std::uint64_t*> (bytes() + offset)).store (value);
}

std::uint64_t ObsBridgeSection::increment (std::size_t offset) noexcept
{
    return std::atomic_ref<std::uint64_t> (*reinterpret_cast<std::uint64_t*> (bytes() + offset)).fetch_add (1) + 1;
}

bool ObsBridgeSection::open()
{
    // Opening again starts afresh: an earlier mapping and lock are given up and anotherProducer is
    // cleared, so the flag set below speaks for this attempt alone.
    close();

    openProblem.clear();
    // The lock lies beside the section: every login of the user sees both, whatever its
    // runtime folder, so only one of them produces.
    const juce::File lockFile (platform::SharedMemorySection::namespacePath (baseName + ".producer"));
    const auto outcome = producerLock.tryAcquire (lockFile);
    if (outcome == platform::FileLock::Outcome::busy)
    {
        anotherProducer = true;
        return false;
    }
    if (outcome != platform::FileLock::Outcome::acquired)
    {
        openProblem = "Cannot open the bridge lock " + lockFile.getFullPathName() + " (errno " + juce::String (producerLock.lastError()) + ")";
        return false;
    }

    const auto opened = memory.open (baseName, sectionSize);
    if (opened == platform::SharedMemorySection::Outcome::failed)
    {
        // Without this the lock would stay held with no section behind it and keep other producers
        // out.
        producerLock.release();
        return false;
    }
    if (opened == platform::SharedMemorySection::Outcome::created)
        initialiseNewSection();

    // Checked for a new section as well as an existing one. A mismatch goes through close, which
    // also removes the name if nobody maps the section, so that a later open can create it anew.
    if (! verifyHeader())
    {
        close();
        return false;
    }

    const auto now = getPerformanceCounterNanoseconds();
    // Mixing the clock with the process id makes a repeated session id unlikely. The generation
    // counts on from the value already in the section, so it also rises when a producer takes over
    // an existing one.
    store (sessionIdOffset, now ^ (std::uint64_t)platform::currentProcessId());
    increment (generationOffset);
    store (streamingOffset, 0);
    store (producerHeartbeatOffset, now);
    return true;
}

void ObsBridgeSection::initialiseNewSection() noexcept
{
    auto* b = bytes();
    const std::uint32_t header[4] = { version, (std::uint32_t)sectionSize, channelCount, sampleFormat };
    std::memcpy (b + versionOffset, header, sizeof (header));
    store (writeSequenceOffset, 0);
    std::memset (b + 0x80, 0, 0xB0 - 0x80);
    store (sampleRateOffset, 48000);
    // The two clears leave out the eight bytes at 0xB0, which hold the sample rate just stored,
    // and end where the first slot begins, at 0xE0.
    std::memset (b + 0xB8, 0, 0xE0 - 0xB8);
    for (int k = 0; k < slotCount; ++k)
    {
        auto* slot = b + slotsOffset + (std::size_t)k * slotBytes;
        std::memset (slot, 0, slotBytes);
        const std::uint32_t rate = 48000;
        std::memcpy (slot + 16, &rate, sizeof (rate));
    }
    // The magic goes in last: a consumer that sees it sees a complete header.
    std::atomic_ref<std::uint64_t> (*reinterpret_cast<std::uint64_t*> (b + magicOffset)).exchange (magicValue);
}

bool ObsBridgeSection::verifyHeader() const noexcept
{
    std::uint32_t header[4] {};
    std::memcpy (header, bytes() + versionOffset, sizeof (header));
    return load (magicOffset) == magicValue && header[0] == version && header[1] == sectionSize
           && header[2] == channelCount && header[3] == sampleFormat;
}

void ObsBridgeSection::close() noexcept
{
    // As a Windows mapping ends with its last handle: a producer that closes a section no
    // reader maps removes its name; a reader that still maps it keeps it alive for the next
    // producer. The producer lock is still held, so no second producer races this.
    const bool wasProducer = memory.isOpen() && producerLock.isHeld();
    // Unmapped before the check below, so that this producer's own mapping is not taken for a
    // reader's.
    memory.close();
    if (wasProducer)
    {
        // close is noexcept and runs in the destructor, so an exception leaving it would end the
        // program; the name is left in place instead.
        try
        {
            if (! platform::SharedMemorySection::isMappedAnywhere (baseName))
                platform::SharedMemorySection::unlink (baseName);
        }
        catch (...)
        {
        }
    }
    producerLock.release();
    anotherProducer = false;
}

void ObsBridgeSection::writeSlot (std::uint64_t sequence, std::uint64_t generation, std::uint64_t timestampNs,
                                  std::uint32_t sampleRate, const StereoFrame* frames, std::uint32_t count) noexcept
{
    if (count > (std::uint32_t)slotFrames)
        count = (std::uint32_t)slotFrames;
    // Sequence 35 goes to slot 3 (35 mod 32), at byte 224 + 3 * 4120 = 12584, over what sequence 3
    // left there.
    auto* slot = bytes() + slotsOffset + (std::size_t) (sequence % slotCount) * slotBytes;
    std::memcpy (slot, &generation, 8);
    std::memcpy (slot + 8, &timestampNs, 8);
    std::memcpy (slot + 16, &sampleRate, 4);
    std::memcpy (slot + 20, &count, 4);
    auto* data = reinterpret_cast<float*> (slot + slotFramesOffset);
    for (std::uint32_t i = 0; i < count; ++i)
    {
        data[2 * i] = frames[i].left;
        data[2 * i + 1] = frames[i].right;
    }
    // With a count of 480 the last 32 frames, 256 bytes, are cleared, so no samples from the
    // slot's previous use remain.
    std::memset (data + 2 * count, 0, (std::size_t) (slotFrames - (int)count) * 2 * sizeof (float));
}

void ObsBridgeSection::signalData() noexcept
{
    // This only wakes: the new write sequence must be stored before, or a woken reader still finds
    // the old value.
    platform::wakeSharedWordWaiters (bytes() + writeSequenceOffset);
}
} // namespace rvl
