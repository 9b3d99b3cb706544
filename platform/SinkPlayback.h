#pragma once

#include <juce_core/juce_core.h>

#include <memory>
#include <vector>

namespace rvl::platform
{
/** One output of the sound server: its stable name and what the user reads. */
struct SoundSink
{
    juce::String name;
    juce::String description;
};

/** A playback stream of interleaved 32-bit float stereo into one named sink of the sound
    server. One thread drives it (open, start, wait, write, close); interrupt() may be
    called from any other thread and ends the current and every later wait until
    resetInterrupt(). */
class SinkPlayback
{
public:
    enum class Outcome
    {
        ok,
        notConnected, // no server, or no sink of that name
        cannotOpen, // the server refused a stream
        cannotInitialise, // the stream could not be set up on the sink
        refusedStart,
        disconnected, // the server or the sink went away
        interrupted
    };

    virtual ~SinkPlayback() = default;

    /** Every sink the server has now; empty without a server. */
    virtual std::vector<SoundSink> listSinks() = 0;

    /** Connects a corked stream at sampleRate to the sink; bufferFrames tells how many
        frames the server holds for it. */
    virtual Outcome open (const juce::String& sinkName, int sampleRate, int& bufferFrames) = 0;

    /** Lets the stream play. */
    virtual Outcome start() = 0;

    /** Waits at most timeoutMs until frames can be written; frames is 0 when the time ran out. */
    virtual Outcome waitWritable (int timeoutMs, int& frames) = 0;

    virtual Outcome write (const float* interleaved, int frames) = 0;

    /** Ends the stream and the connection; nothing happens without one. */
    virtual void close() = 0;

    virtual void interrupt() = 0;
    virtual void resetInterrupt() = 0;
};

/** The libpulse implementation (PulseAudio, or PipeWire's pulse server); it never starts
    a server of its own. */
std::unique_ptr<SinkPlayback> createPulseSinkPlayback (const juce::String& clientName);
} // namespace rvl::platform
