#pragma once

#include "dsp/StereoFrameRing.h"
#include "platform/FileLock.h"
#include "platform/SharedMemory.h"

#include <cstddef>
#include <cstdint>
#include <string>

namespace rvl
{
/** Byte layout of the OBS bridge section, shared with the OBS source plug-in. */
namespace obsbridge
{
constexpr std::size_t sectionSize = 0x20400;
constexpr std::uint64_t magicValue = 0x56514131; // "VQA1"
constexpr std::uint32_t version = 1;
constexpr std::uint32_t channelCount = 2;
constexpr std::uint32_t sampleFormat = 1; // interleaved 32-bit float

constexpr std::size_t magicOffset = 0x00;
constexpr std::size_t versionOffset = 0x08;
constexpr std::size_t sizeOffset = 0x0C;
constexpr std::size_t channelsOffset = 0x10;
constexpr std::size_t formatOffset = 0x14;
constexpr std::size_t writeSequenceOffset = 0x40;
constexpr std::size_t readSequenceOffset = 0x80;
constexpr std::size_t producerHeartbeatOffset = 0x88;
constexpr std::size_t consumerHeartbeatOffset = 0x90;
constexpr std::size_t sessionIdOffset = 0x98;
constexpr std::size_t generationOffset = 0xA0;
constexpr std::size_t streamingOffset = 0xA8;
constexpr std::size_t sampleRateOffset = 0xB0;
constexpr std::size_t protocolStateOffset = 0xB8;
constexpr std::size_t consumerStatusOffset = 0xC0;
constexpr std::size_t dropCounterOffset = 0xD0;
constexpr std::size_t slotsOffset = 0xE0;

constexpr int slotCount = 32;
constexpr std::size_t slotBytes = 4120;
constexpr int slotFrames = 512;
constexpr std::size_t slotFramesOffset = 24;
} // namespace obsbridge

/** The text of a publisher status code; any unknown code reads as 0. */
const char* obsBridgeStatusText (int code) noexcept;

/** The producer's handle on the OBS bridge section: POSIX shared memory named after the
    user, a producer lock (an advisory lock on a file named like the section beside it, which
    the kernel releases when its holder dies) and a data signal (a futex wake on the write
    sequence). Not thread-safe: the publisher thread is its only user. */
class ObsBridgeSection
{
public:
    /** Builds the names from the fixed prefix, the user id and the suffix; opens nothing. */
    explicit ObsBridgeSection (const std::string& suffix = {});
    ~ObsBridgeSection();

    /** Takes the producer lock, creates or opens the section, initialises a new header or
        verifies an existing one, then stamps session id, generation and heartbeat. */
    bool open();
    void close() noexcept;

    bool isOpen() const noexcept { return memory.isOpen(); }
    bool isAnotherProducer() const noexcept { return anotherProducer; }
    /** Why the last open could not even try (a lock file that cannot be opened or is not
        ours), with the path; empty otherwise. */
    const juce::String& getOpenProblem() const noexcept { return openProblem; }
    const std::string& getBaseName() const noexcept { return baseName; }

    std::uint64_t load (std::size_t offset) const noexcept;
    void store (std::size_t offset, std::uint64_t value) noexcept;
    std::uint64_t increment (std::size_t offset) noexcept;

    /** Writes a whole slot at slot index (sequence mod 32); frames beyond count are zero. */
    void writeSlot (std::uint64_t sequence, std::uint64_t generation, std::uint64_t timestampNs,
                    std::uint32_t sampleRate, const StereoFrame* frames, std::uint32_t count) noexcept;

    /** Sets the data event: wakes a consumer waiting on the write sequence. */
    void signalData() noexcept;

    ObsBridgeSection (const ObsBridgeSection&) = delete;
    ObsBridgeSection& operator= (const ObsBridgeSection&) = delete;

private:
    void initialiseNewSection() noexcept;
    bool verifyHeader() const noexcept;
    unsigned char* bytes() const noexcept { return static_cast<unsigned char*> (memory.data()); }

    std::string baseName;
    platform::SharedMemorySection memory;
    platform::FileLock producerLock;
    bool anotherProducer = false;
    juce::String openProblem;
};
} // namespace rvl
