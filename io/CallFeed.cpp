#include "io/CallFeed.h"

#include "platform/ThreadName.h"
#include "platform/ThreadPriority.h"

#include <algorithm>

/*  Implementation notes
    The worker is the ring's only consumer: it reads the tap's epoch before its rate and
    checks both before every buffer, so a device restart (which also closes the tap's
    gate) ends the session and the next one opens the cable at the new rate. stop() wakes
    both waits the worker can be in: the retry pause (a condition variable) and the
    sound-server poll (the playback's interrupt). */

namespace rvl
{
namespace
{
using Outcome = platform::SinkPlayback::Outcome;
constexpr int maxBufferFrames = 16384;
constexpr int callFeedFifoPriority = platform::realtimeFifoPriority - 10; // below the device's own thread
} // namespace

juce::String detectCallApplication (const juce::String& executablePath)
{
    const auto name = executablePath.fromLastOccurrenceOf ("\\", false, false).fromLastOccurrenceOf ("/", false, false);
    const auto stem = name.upToFirstOccurrenceOf (".", false, false);
    if (stem.isEmpty())
        return {};
    for (const auto* known : { "Discord", "Teams", "Zoom", "Skype", "Telegram", "Zalo", "Messenger", "WhatsApp", "Slack",
                               "TeamSpeak", "ts3client", "Webex", "Viber", "LINE" })
    {
        const juce::String k (known);
        if (k.length() > 4 ? stem.containsIgnoreCase (k) : stem.equalsIgnoreCase (k))
            return stem;
    }
    return {};
}

bool CallFeed::isVirtualCableName (const juce::String& name)
{
    for (const auto* word : { "CABLE", "VB-Audio", "Voicemeeter", "Virtual" })
        if (name.containsIgnoreCase (word))
            return true;
    return false;
}

std::vector<CallFeed::Endpoint> CallFeed::selectVirtualCables (std::vector<Endpoint> outputs)
{
    std::vector<Endpoint> cables;
    for (auto& e : outputs)
        if (e.id.isNotEmpty() && isVirtualCableName (e.name))
            cables.push_back (std::move (e));
    std::stable_sort (cables.begin(), cables.end(), [] (const Endpoint& a, const Endpoint& b)
                      {
                          const bool aCable = a.name.startsWithIgnoreCase ("CABLE Input");
                          const bool bCable = b.name.startsWithIgnoreCase ("CABLE Input");
                          if (aCable != bCable)
                              return aCable;
                          return a.name.compareNatural (b.name, false) < 0;
                      });
    return cables;
}

std::vector<CallFeed::Endpoint> CallFeed::findVirtualCables()
{
    std::vector<Endpoint> outputs;
    for (auto& sink : platform::createPulseSinkPlayback ("Ravelinthorpe")->listSinks())
        outputs.push_back ({ sink.name, sink.description });
    return selectVirtualCables (std::move (outputs));
}

CallFeed::CallFeed (CallFeedTap& t, PlaybackFactory factory)
    : tap (t)
    , playback (factory != nullptr ? factory() : nullptr)
    , buffer ((size_t)maxBufferFrames * 2)
{
    if (playback == nullptr)
        playback = platform::createPulseSinkPlayback ("Ravelinthorpe");
}

CallFeed::~CallFeed() { stop(); }

void CallFeed::setState (int newState, const juce::String& newMessage)
{
    const std::lock_guard lock (statusMutex);
    state = newState;
    message = newMessage;
}

CallFeedStatus CallFeed::getStatus() const
{
    CallFeedStatus s;
    {
        const std::lock_guard lock (statusMutex);
        s.state = state;
        s.message = message;
    }
    s.outputPeak = s.state == CallFeedStatus::sending ? reader.getLastPeak() : 0.0f;
    s.underruns = reader.getUnderruns();
    s.resyncs = reader.getResyncs();
    return s;
}

void CallFeed::start (const Endpoint& endpoint)
{
    stop();
    if (endpoint.id.isEmpty())
    {
        setState (CallFeedStatus::noCable, "Choose a virtual cable first.");
        return;
    }
    stopFlag.store (false);
    {
        const std::lock_guard lock (stopMutex);
        stopSignalled = false;
    }
    playback->resetInterrupt();
    setState (CallFeedStatus::opening, "Opening the cable...");
    worker = std::thread ([this, id = endpoint.id]
                          {
                              platform::nameCurrentThread ("rvl-call");
                              run (id);
                          });
}

void CallFeed::stop()
{
    stopFlag.store (true);
    {
        const std::lock_guard lock (stopMutex);
        stopSignalled = true;
    }
    stopEvent.notify_all();
    playback->interrupt();
    if (worker.joinable())
        worker.join();
    tap.detach();
    setState (CallFeedStatus::off, {});
}

bool CallFeed::waitForStop (int milliseconds)
{
    std::unique_lock lock (stopMutex);
    return stopEvent.wait_for (lock, std::chrono::milliseconds (milliseconds), [this]
                               {
                                   return stopSignalled;
                               });
}

void CallFeed::run (juce::String sinkName)
{
    platform::requestRealtimeForCurrentThread (callFeedFifoPriority);
    while (! stopFlag.load())
    {
        const auto failure = runSession (sinkName);
        tap.detach();
        if (stopFlag.load())
            break;
        if (failure.isNotEmpty())
        {
            setState (CallFeedStatus::retrying, failure + " Trying again.");
            if (waitForStop (retryMs))
                break;
        }
        else
        {
            setState (CallFeedStatus::opening, "Reopening the cable...");
            if (waitForStop (reopenMs))
                break;
        }
    }
    platform::resetCurrentThreadScheduling();
}

juce::String CallFeed::runSession (const juce::String& sinkName)
{
    auto* ring = tap.getRing();
    const auto epoch = tap.getFormatEpoch();
    const int rate = tap.getSampleRate();
    if (ring == nullptr)
        return "The cable could not be opened.";

    int bufferFrames = 0;
    switch (playback->open (sinkName, rate, bufferFrames))
    {
        case Outcome::ok:
            break;
        case Outcome::interrupted:
            playback->close();
            return {};
        case Outcome::notConnected:
            playback->close();
            return "The cable is not connected.";
        case Outcome::cannotOpen:
            playback->close();
            return "The cable could not be opened.";
        default:
            playback->close();
            return "Another app is using the cable exclusively.";
    }

    reader.reset (rate, *ring);
    tap.attach();
    if (playback->start() != Outcome::ok)
    {
        playback->close();
        return "The cable refused to start.";
    }
    setState (CallFeedStatus::sending, {});

    juce::String result;
    while (! stopFlag.load())
    {
        if (tap.getFormatEpoch() != epoch || tap.getSampleRate() != rate)
            break; // the device changed: reopen at its rate
        int frames = 0;
        const auto waited = playback->waitWritable (renderWaitMs, frames);
        if (waited == Outcome::interrupted)
            break;
        if (waited != Outcome::ok)
        {
            result = "The cable was disconnected.";
            break;
        }
        frames = std::min (frames, maxBufferFrames);
        if (frames == 0)
            continue;
        reader.render (*ring, buffer.data(), frames);
        if (playback->write (buffer.data(), frames) != Outcome::ok)
        {
            result = "The cable was disconnected.";
            break;
        }
    }
    playback->close();
    return result;
}
} // namespace rvl
