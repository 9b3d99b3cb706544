/*
 * Measures how a component's user interface performs and writes the figures as CSV rows. Paint
 * times come from a hook in the component's cached-image slot, list timings arrive through
 * addUiTiming(), and a ticker thread measures how long posted messages wait for the message
 * thread. writeRow() condenses the samples gathered since the previous row and clears them. The
 * sample lists have no lock, so the row must be written on the message thread, where the ticker's
 * callbacks add to them.
 */
#include "diagnostics/UiProbe.h"

#include "platform/FileSystem.h"

#include <algorithm>
#include <numeric>

namespace rvl
{
// Sits in the cached-image slot but keeps no image: it paints the component with its children
// directly and times that.
class UiProbe::Paint final : public juce::CachedComponentImage
{
public:
    Paint (UiProbe& p)
        : probe (p)
    {
    }

    void paint (juce::Graphics& g) override
    {
        const auto clip = g.getClipBounds();
        const auto started = juce::Time::getMillisecondCounterHiRes();
        probe.component.paintEntireComponent (g, false);
        probe.paintDurations.push_back ((float)(juce::Time::getMillisecondCounterHiRes() - started));
        // Sums the clip areas, so a region painted twice counts twice.
        probe.paintedArea += (double)clip.getWidth() * (double)clip.getHeight();
    }
    bool invalidateAll() override { return false; }
    bool invalidate (const juce::Rectangle<int>&) override { return false; }
    void releaseResources() override { }

private:
    UiProbe& probe;
};

/** Posts one time-stamped message at a time, at most every 8 ms. */
class UiProbe::Ticker final : public juce::Thread
{
public:
    explicit Ticker (std::shared_ptr<Shared> s)
        : juce::Thread ("UI probe")
        , shared (std::move (s))
    {
    }

    void run() override
    {
        while (! threadShouldExit())
        {
            // Only one message is under way at a time. A blocked message thread thus yields one
            // long latency, not a backlog: a stall of 100 ms adds one sample of up to about 100
            // ms.
            if (! shared->pending.exchange (true))
            {
                const auto posted = juce::Time::getMillisecondCounterHiRes();
                // The callback holds its own reference to the shared state, since it may still be
                // queued when the ticker and the probe are gone.
                auto state = shared;
                const bool sent = juce::MessageManager::callAsync ([state, posted]
                                                                   {
                                                                       state->dispatchLatencies.push_back ((float)(juce::Time::getMillisecondCounterHiRes() - posted));
                                                                       state->pending.store (false);
                                                                   });
                // A message that was not posted will never clear the flag, and the ticker would
                // stay silent from then on.
                if (! sent)
                    shared->pending.store (false);
            }
            wait (8);
        }
    }

private:
    std::shared_ptr<Shared> shared;
};

namespace
{
// The probe that holds the paint hook and the timing sink. Another one created meanwhile still
// writes rows, but with only its own message latencies.
UiProbe* activeProbe = nullptr;

juce::String ms (double value) { return juce::String (value, 3); }

double sum (const std::vector<float>& values) { return std::accumulate (values.begin(), values.end(), 0.0); }

float largest (const std::vector<float>& values) { return values.empty() ? 0.0f : *std::max_element (values.begin(), values.end()); }
} // namespace

float UiProbe::percentile (std::vector<float> values, double q)
{
    if (values.empty())
        return 0.0f;
    std::sort (values.begin(), values.end());
    // Takes the element at floor(size * q), limited to the last one. With 40 values, 0.5 gives
    // index 20 and 0.95 gives 38; 1.0 would give 40 and is limited to 39, the largest.
    const auto index = std::min (values.size() - 1, (size_t)std::floor ((double)values.size() * q));
    return values[index];
}

UiProbe::UiProbe (juce::Component& c, const juce::File& folder)
    : component (c)
    , shared (std::make_shared<Shared>())
{
    // On either early return the stream, the ticker and the hooks stay unset, and writeRow() does
    // nothing.
    if (platform::existsNoFollow (folder) || ! folder.createDirectory())
        return;
    auto file = std::make_unique<juce::FileOutputStream> (folder.getChildFile ("ui-probe.csv"), 32768);
    if (! file->openedOk())
        return;
    stream = std::move (file);
    *stream << header << "\n";
    stream->flush();

    if (activeProbe == nullptr)
    {
        activeProbe = this;
        activeUiTimingSink() = this;
        // The component takes ownership of the Paint object; setting the slot to null in the
        // destructor deletes it.
        component.setCachedComponentImage (new Paint (*this));
        hooked = true;
    }
    ticker = std::make_unique<Ticker> (shared);
    ticker->startThread();
    startMs = juce::Time::getMillisecondCounterHiRes();
    startTimer (1000);
}

UiProbe::~UiProbe()
{
    stopTimer();
    if (ticker != nullptr)
        ticker->stopThread (1000);
    if (hooked && activeProbe == this)
    {
        activeProbe = nullptr;
        activeUiTimingSink() = nullptr;
        component.setCachedComponentImage (nullptr);
    }
    // Writes the samples of the last, usually shorter interval, after the ticker has been stopped
    // and the hooks removed.
    writeRow();
}

void UiProbe::addUiTiming (int list, float milliseconds)
{
    durations[list == 0 ? 0 : 1].push_back (milliseconds);
}

void UiProbe::writeRow()
{
    if (stream == nullptr || stream->getStatus().failed())
        return;
    const auto now = juce::Time::getMillisecondCounterHiRes();
    const auto& dispatch = shared->dispatchLatencies;
    juce::StringArray row;
    row.add (juce::String (juce::Time::currentTimeMillis()));
    row.add (juce::String ((now - startMs) / 1000.0, 2));
    row.add (juce::String (component.getWidth()));
    row.add (juce::String (component.getHeight()));
    row.add (component.isShowing() ? "1" : "0");
    row.add (juce::String ((int)paintDurations.size()));
    row.add (ms (percentile (paintDurations, 0.5)));
    row.add (ms (percentile (paintDurations, 0.95)));
    row.add (ms (percentile (paintDurations, 1.0)));
    row.add (ms (sum (paintDurations)));
    // In millions of square units: a 1000 x 500 clip painted twice gives 1.000.
    row.add (ms (paintedArea / 1000000.0));
    for (const auto& list : durations)
    {
        row.add (juce::String ((int)list.size()));
        row.add (ms (sum (list)));
        row.add (ms (largest (list)));
    }
    row.add (juce::String ((int)dispatch.size()));
    row.add (ms (percentile (dispatch, 0.5)));
    row.add (ms (percentile (dispatch, 0.99)));
    row.add (ms (percentile (dispatch, 1.0)));
    *stream << row.joinIntoString (",") << "\n";
    stream->flush();

    paintDurations.clear();
    shared->dispatchLatencies.clear();
    durations[0].clear();
    durations[1].clear();
    paintedArea = 0.0;
}
} // namespace rvl
