#include "platform/AudioDeviceTypes.h"

#include "platform/BackendAvailability.h"
#include "platform/JackMessages.h"
#include "platform/MessageThreadWait.h"
#include "platform/PulseDeviceType.h"
#include "platform/ThreadName.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <limits>
#include <mutex>
#include <thread>
#include <vector>

/*  Implementation notes
    Backend 0 is the sound-server type of platform/PulseDeviceType. For the others JUCE's
    own ALSA and JACK types do the work; the wrappers only give them the backend's
    name and, for the low-latency backend, hide the buffer sizes above 256 frames. The
    wrappers pass device-list notifications on, so whoever listens to them still hears
    of a changed list.

    JUCE's JACK device re-reads its connected ports, restarts its callback and calls its
    type's listeners both on the thread that opens it and, after JACK's port
    notifications, on the message thread, with nothing between the two. Two such passes
    at once leave the type's listener list pointing into a finished call's stack, and the
    type crashes when it is destroyed; a pass on the message thread while another thread
    deletes the device reads freed memory. So a JACK device is opened, closed and deleted
    while the message thread is held.

    Under load the JACK client library fails client opens now and then ("Cannot open ...
    client") while the server runs. A scan and a device each open a client of their own: a
    scan that found nothing while the server's socket is there, or a device whose client did
    not open, is tried again with growing pauses for a few seconds; what is still missing
    then shows as no device. A scan that hangs inside the library (a server that stopped
    answering) is waited for: ended there, it would read as a server without devices, and a
    probe would report that as its result; the modes' own watchdogs end such a wait. */

namespace rvl::platform
{
namespace
{
/** Holds the message thread for the object's life. A message thread that is busy is waited
    for: it may be about to run the framework's own pass over the same device. One that says
    it is blocked waiting for another thread (for the engine's lock held by the thread that
    asks, or for that thread to end) runs nothing meanwhile and is not waited for, nor one
    that has not answered within the limit, blocked in a wait nobody marked. Nothing to do
    on the message thread itself. */
class MessageThreadHold
{
public:
    explicit MessageThreadHold (int busyLimitMs)
    {
        auto* manager = juce::MessageManager::getInstanceWithoutCreating();
        if (manager == nullptr || manager->currentThreadHasLockedMessageManager())
            return;

        std::mutex mutex;
        std::condition_variable answered;
        bool done = false;
        std::thread watch ([&]
                           {
                               nameCurrentThread ("rvl-hold");
                               const auto giveUpAt = std::chrono::steady_clock::now() + std::chrono::milliseconds (busyLimitMs);
                               std::unique_lock<std::mutex> wait (mutex);
                               while (! answered.wait_for (wait, std::chrono::milliseconds (5), [&]
                                                           {
                                                               return done;
                                                           }))
                                   if (isMessageThreadWaiting() || std::chrono::steady_clock::now() >= giveUpAt)
                                   {
                                       lock.abort();
                                       return;
                                   }
                           });
        locked = lock.tryEnter();
        {
            std::lock_guard<std::mutex> guard (mutex);
            done = true;
        }
        answered.notify_all();
        watch.join();
    }

    ~MessageThreadHold()
    {
        if (locked)
            lock.exit();
    }

    MessageThreadHold (const MessageThreadHold&) = delete;
    MessageThreadHold& operator= (const MessageThreadHold&) = delete;

private:
    juce::MessageManager::Lock lock;
    bool locked = false;
};

// A message thread busy for longer than this is taken to be blocked in a wait nobody marked.
constexpr int messageThreadBusyLimitMs = 5000;

// How long a client that did not open is tried again: on a loaded machine a second or more.
constexpr double jackRetryWindowMs = 6000.0;
constexpr double firstRetryPauseMs = 100.0;

/** Whether a JACK server of this user listens under the name clients look for (the
    client library's own default): its request socket in the library's folder. */
bool jackServerListening()
{
    const char* server = std::getenv ("JACK_DEFAULT_SERVER");
    const std::string name = server != nullptr && *server != 0 ? server : "default";
    const auto path = "/dev/shm/jack_" + name + "_" + std::to_string (::getuid()) + "_0";
    struct stat info
    {
    };
    return ::stat (path.c_str(), &info) == 0 && S_ISSOCK (info.st_mode);
}

/** A device whose buffer sizes are limited; everything else is the wrapped device's. */
class BufferLimitedDevice final : public juce::AudioIODevice
{
public:
    BufferLimitedDevice (juce::AudioIODevice* wrapped, const juce::String& wrapperTypeName, int maximum, bool jack,
                         std::function<juce::AudioIODevice*()> makeAgain = {})
        : juce::AudioIODevice (wrapped->getName(), wrapperTypeName)
        , inner (wrapped)
        , maximumBuffer (maximum)
        , isJack (jack)
        , remake (std::move (makeAgain))
    {
        made.emplace_back (wrapped);
    }

    ~BufferLimitedDevice() override
    {
        const auto hold = holdForJack();
        made.clear();
    }

    juce::StringArray getOutputChannelNames() override { return current()->getOutputChannelNames(); }
    juce::StringArray getInputChannelNames() override { return current()->getInputChannelNames(); }
    juce::Array<double> getAvailableSampleRates() override { return current()->getAvailableSampleRates(); }

    juce::Array<int> getAvailableBufferSizes() override
    {
        juce::Array<int> sizes;
        for (auto size : current()->getAvailableBufferSizes())
            if (size <= maximumBuffer)
                sizes.add (size);
        return sizes;
    }

    int getDefaultBufferSize() override
    {
        const auto sizes = getAvailableBufferSizes();
        const auto preferred = current()->getDefaultBufferSize();
        if (preferred <= maximumBuffer || sizes.isEmpty())
            return juce::jmin (preferred, maximumBuffer);
        return sizes.getLast();
    }

    juce::String open (const juce::BigInteger& inputs, const juce::BigInteger& outputs, double rate, int buffer) override
    {
        const auto size = buffer > 0 ? juce::jmin (buffer, maximumBuffer) : getDefaultBufferSize();
        const auto openInner = [&]
        {
            const auto hold = holdForJack();
            return current()->open (inputs, outputs, rate, size);
        };
        auto error = openInner();
        // JUCE's JACK device opens its client when it is made; one that failed says so here.
        const auto retryUntil = juce::Time::getMillisecondCounterHiRes() + jackRetryWindowMs;
        for (double pause = firstRetryPauseMs; isJack && remake && error == noClientError;)
        {
            if (juce::Time::getMillisecondCounterHiRes() + pause > retryUntil)
                break;
            juce::Thread::sleep ((int)pause);
            pause = std::min (pause * 2.0, 1000.0);
            std::unique_ptr<juce::AudioIODevice> again (remake());
            if (again == nullptr)
                break;
            {
                const auto hold = holdForJack();
                made.push_back (std::move (again));
                inner.store (made.back().get(), std::memory_order_release);
            }
            error = openInner();
        }
        if (error.isEmpty() && isJack)
            return awaitPortConnections (inputs, outputs, openInner);
        return error;
    }

    void close() override
    {
        const auto hold = holdForJack();
        current()->close();
    }
    bool isOpen() override { return current()->isOpen(); }
    void start (juce::AudioIODeviceCallback* callback) override { current()->start (callback); }
    void stop() override { current()->stop(); }
    bool isPlaying() override { return current()->isPlaying(); }
    juce::String getLastError() override { return current()->getLastError(); }
    int getCurrentBufferSizeSamples() override { return current()->getCurrentBufferSizeSamples(); }
    double getCurrentSampleRate() override { return current()->getCurrentSampleRate(); }
    int getCurrentBitDepth() override { return current()->getCurrentBitDepth(); }
    juce::BigInteger getActiveOutputChannels() const override { return current()->getActiveOutputChannels(); }
    juce::BigInteger getActiveInputChannels() const override { return current()->getActiveInputChannels(); }
    int getOutputLatencyInSamples() override { return current()->getOutputLatencyInSamples(); }
    int getInputLatencyInSamples() override { return current()->getInputLatencyInSamples(); }
    int getXRunCount() const noexcept override { return current()->getXRunCount(); }

private:
    juce::AudioIODevice* current() const noexcept { return inner.load (std::memory_order_acquire); }

    std::unique_ptr<MessageThreadHold> holdForJack() const
    {
        return isJack ? std::make_unique<MessageThreadHold> (messageThreadBusyLimitMs) : nullptr;
    }

    /** JACK publishes a port connection at its next cycle, and JUCE's device reads its
        connections once, at the end of its open; it hears of later changes only from the
        message thread, which cannot answer while it is the thread opening (as in the smoke
        runs). So a read that came before the cycle is taken again by opening again (before
        start(), where that is harmless), until the ports show, at most 5 s: on a loaded
        machine a cycle can be a second or more late. */
    template <typename OpenInner>
    juce::String awaitPortConnections (const juce::BigInteger& inputs, const juce::BigInteger& outputs, OpenInner&& openInner)
    {
        const auto wantedIn = inputs & mask (current()->getInputChannelNames().size());
        const auto wantedOut = outputs & mask (current()->getOutputChannelNames().size());
        const auto shown = [&]
        {
            // The framework rewrites the active sets on the message thread when JACK reports a connection.
            const auto hold = holdForJack();
            return current()->getActiveInputChannels() == wantedIn && current()->getActiveOutputChannels() == wantedOut;
        };
        const auto now = []
        {
            return juce::Time::getMillisecondCounterHiRes();
        };
        const auto deadline = now() + 5000.0;
        for (auto reopenAt = now() + reopenAfterMs; ! shown() && now() < deadline;)
        {
            juce::Thread::sleep (5);
            if (shown() || now() < reopenAt)
                continue;
            if (const auto error = openInner(); error.isNotEmpty())
                return error;
            reopenAt = now() + reopenAfterMs;
        }
        return {};
    }

    static constexpr double reopenAfterMs = 50.0; // several cycles, and time for a notification off the message thread

    static juce::BigInteger mask (int count)
    {
        juce::BigInteger m;
        m.setRange (0, count, true);
        return m;
    }

    static constexpr const char* noClientError = "No JACK client running";

    // A device made again replaces the one whose client did not open, while other threads
    // (the real-time diagnostics, the performance report) may still be inside a call on the
    // old one: every device made lives as long as this one, and callers reach the current
    // one through the pointer alone.
    std::vector<std::unique_ptr<juce::AudioIODevice>> made;
    std::atomic<juce::AudioIODevice*> inner;
    int maximumBuffer;
    bool isJack;
    std::function<juce::AudioIODevice*()> remake;
};

/** A platform type under the backend's name. */
class NamedDeviceType final : public juce::AudioIODeviceType, private juce::AudioIODeviceType::Listener
{
public:
    NamedDeviceType (juce::AudioIODeviceType* wrapped, const juce::String& name, int maximumBuffer, bool jack)
        : juce::AudioIODeviceType (name)
        , inner (wrapped)
        , bufferLimit (maximumBuffer)
        , isJack (jack)
    {
        inner->addListener (this);
    }

    ~NamedDeviceType() override { inner->removeListener (this); }

    void scanForDevices() override
    {
        if (! isJack)
        {
            inner->scanForDevices();
            return;
        }
        // A JACK scan opens and closes a client of its own, and the client library can
        // deadlock a client that closes while other clients come and go (it cancels the
        // client's notification thread, which may hold the library's process-wide lock);
        // so the scans of one burst, which would find the same lists, share one.
        const auto now = juce::Time::getMillisecondCounterHiRes();
        if (now - lastScanMs.load() < scanShareMs)
            return;
        scanJack();
        lastScanMs = juce::Time::getMillisecondCounterHiRes();
    }
    juce::StringArray getDeviceNames (bool wantInputNames) const override { return inner->getDeviceNames (wantInputNames); }
    int getDefaultDeviceIndex (bool forInput) const override { return inner->getDefaultDeviceIndex (forInput); }

    int getIndexOfDevice (juce::AudioIODevice* device, bool asInput) const override
    {
        if (device == nullptr)
            return -1;
        return getDeviceNames (asInput).indexOf (device->getName());
    }

    bool hasSeparateInputsAndOutputs() const override { return inner->hasSeparateInputsAndOutputs(); }

    juce::AudioIODevice* createDevice (const juce::String& outputName, const juce::String& inputName) override
    {
        auto* device = inner->createDevice (outputName, inputName);
        if (device == nullptr)
            return nullptr;
        std::function<juce::AudioIODevice*()> again;
        if (isJack)
            again = [type = inner.get(), outputName, inputName]
            {
                return type->createDevice (outputName, inputName);
            };
        return new BufferLimitedDevice (device, getTypeName(), bufferLimit, isJack, std::move (again));
    }

private:
    void audioDeviceListChanged() override { callDeviceChangeListeners(); }

    void scanJack()
    {
        const auto retryUntil = juce::Time::getMillisecondCounterHiRes() + jackRetryWindowMs;
        for (double pause = firstRetryPauseMs;;)
        {
            inner->scanForDevices();
            if (! inner->getDeviceNames (true).isEmpty() || ! inner->getDeviceNames (false).isEmpty() || ! jackServerListening())
                return;
            if (juce::Time::getMillisecondCounterHiRes() + pause > retryUntil)
                return;
            juce::Thread::sleep ((int)pause);
            pause = std::min (pause * 2.0, 1000.0);
        }
    }

    static constexpr double scanShareMs = 100.0;

    std::unique_ptr<juce::AudioIODeviceType> inner;
    int bufferLimit;
    bool isJack;
    std::atomic<double> lastScanMs { -1.0e9 };
};
} // namespace

bool isJackServerListening()
{
    return jackServerListening();
}

std::unique_ptr<juce::AudioIODeviceType> createBackendDeviceType (int backend)
{
    // ALSA's own jack plug-in is a JACK client too.
    quietJackClientLibrary();
    // The sound server's devices are its own sources and sinks: JUCE's ALSA type opens only
    // the PCMs it listed itself, so a chosen source or sink cannot be reached through it.
    if (backend != 1 && backend != 2)
        return createPulseDeviceType ("Windows Audio");
    return wrapBackendDeviceType (backend == 2 ? juce::AudioIODeviceType::createAudioIODeviceType_JACK()
                                               : juce::AudioIODeviceType::createAudioIODeviceType_ALSA(),
                                  backend);
}

std::unique_ptr<juce::AudioIODeviceType> wrapBackendDeviceType (juce::AudioIODeviceType* type, int backend)
{
    if (type == nullptr)
        return nullptr;

    const char* name = backend == 2 ? "ASIO" : backend == 1 ? "Windows Audio (Low Latency Mode)"
                                                            : "Windows Audio";
    const int limit = backend == 1 ? lowLatencyMaximumBuffer : std::numeric_limits<int>::max();
    return std::make_unique<NamedDeviceType> (type, name, limit, backend == 2);
}
} // namespace rvl::platform
