/*
 * Wraps libpulse's asynchronous, callback-driven interface in calls that block for a limited time.
 * connect() creates a context and runs iterate() until it is ready; each query starts an operation
 * whose callback fills a result on the caller's stack, and finish() iterates until that operation
 * ends. Events arriving during any of these waits pile up in Native until takeEvents() fetches
 * them. A lost connection is noticed in iterate(), which saves the error and drops the context, so
 * after each iteration the waiting loops have to check again whether there still is one.
 */
#include "platform/PulseContext.h"

#include "platform/PulseLoopWake.h"

#include <pulse/pulseaudio.h>

/*  Implementation notes
    A plain pa_mainloop that the owning thread runs itself: that thread's waits are the
    loop's polls, so stream data, subscription events and wake-ups all end the same wait,
    and no lock guards the library's objects: no other thread calls into the library, not
    even to wake the loop (wakeup() writes an eventfd the loop watches). Subscription events are only queued in the
    callback; answering them needs queries, which must not run inside a dispatch. */

namespace rvl::platform
{
// State shared by the methods and the library's callbacks. The loop lives as long as the
// PulseContext, while context is replaced by each connect() and null in between.
struct PulseContext::Native
{
    pa_mainloop* loop = nullptr;
    pa_context* context = nullptr;
    PulseLoopWake wake;
    juce::String clientName;
    bool ownConnection = true;
    std::vector<PulseEvent> events;
};

namespace
{
double loudestLinear (const pa_cvolume& volume)
{
    // The library's volume scale is not linear, so the loudest channel is converted: full volume
    // gives 1.0 and mute 0.0. A volume that is not valid counts as 1.0, so it does not pass for
    // silence.
    return pa_cvolume_valid (&volume) != 0 ? pa_sw_volume_to_linear (pa_cvolume_max (&volume)) : 1.0;
}

std::uint32_t processIdOf (pa_proplist* properties)
{
    const char* text = properties != nullptr ? pa_proplist_gets (properties, PA_PROP_APPLICATION_PROCESS_ID) : nullptr;
    if (text == nullptr)
        return 0;
    // Parsed as 64 bits so that a number too large for a pid is seen as such and not wrapped into
    // a wrong one: "4242" gives 4242, while "-5", "abc" and "3000000000" give 0.
    const auto value = juce::String (text).getLargeIntValue();
    return value > 0 && value <= 0x7FFFFFFF ? (std::uint32_t)value : 0;
}

juce::String textOf (pa_proplist* properties, const char* key)
{
    const char* text = properties != nullptr ? pa_proplist_gets (properties, key) : nullptr;
    return text != nullptr ? juce::String::fromUTF8 (text) : juce::String();
}

juce::StringArray channelNamesOf (const pa_channel_map& map)
{
    juce::StringArray names;
    for (int i = 0; i < (int)map.channels && i < (int)PA_CHANNELS_MAX; ++i)
    {
        const char* pretty = pa_channel_position_to_pretty_string (map.map[i]);
        // A position the library has no name for is numbered from 1, so the list keeps one entry
        // per channel.
        names.add (pretty != nullptr ? juce::String::fromUTF8 (pretty) : "Channel " + juce::String (i + 1));
    }
    return names;
}

// Collects the answers of one list query. The library calls back once per item and once more to
// end the list, so an empty list without failed is a valid answer.
template <typename Info>
struct ListResult
{
    std::vector<Info> items;
    bool failed = false;
};

void sinkInfoCallback (pa_context*, const pa_sink_info* info, int eol, void* user)
{
    auto& result = *static_cast<ListResult<PulseSinkInfo>*> (user);
    // eol is 0 for an item, positive at the end of the list and negative on an error. The strings
    // of info last for this call, so they are copied into the result.
    if (eol < 0)
        result.failed = true;
    if (eol != 0 || info == nullptr)
        return;
    PulseSinkInfo sink;
    sink.index = info->index;
    sink.name = juce::String::fromUTF8 (info->name != nullptr ? info->name : "");
    sink.description = juce::String::fromUTF8 (info->description != nullptr ? info->description : "");
    sink.monitorSource = juce::String::fromUTF8 (info->monitor_source_name != nullptr ? info->monitor_source_name : "");
    sink.muted = info->mute != 0;
    sink.volume = loudestLinear (info->volume);
    sink.channelNames = channelNamesOf (info->channel_map);
    sink.sampleRate = info->sample_spec.rate;
    result.items.push_back (std::move (sink));
}

void sourceInfoCallback (pa_context*, const pa_source_info* info, int eol, void* user)
{
    auto& result = *static_cast<ListResult<PulseSourceInfo>*> (user);
    if (eol < 0)
        result.failed = true;
    if (eol != 0 || info == nullptr)
        return;
    PulseSourceInfo source;
    source.index = info->index;
    source.name = juce::String::fromUTF8 (info->name != nullptr ? info->name : "");
    source.description = juce::String::fromUTF8 (info->description != nullptr ? info->description : "");
    // A source that monitors no sink carries PA_INVALID_INDEX here.
    source.isMonitor = info->monitor_of_sink != PA_INVALID_INDEX;
    source.channelNames = channelNamesOf (info->channel_map);
    source.sampleRate = info->sample_spec.rate;
    result.items.push_back (std::move (source));
}

struct DefaultsResult
{
    PulseServerDefaults defaults;
    // Tells a server without default devices, which leaves both names empty, from a query that
    // brought no information.
    bool answered = false;
};

void serverInfoCallback (pa_context*, const pa_server_info* info, void* user)
{
    auto& result = *static_cast<DefaultsResult*> (user);
    if (info == nullptr)
        return;
    result.answered = true;
    result.defaults.sinkName = juce::String::fromUTF8 (info->default_sink_name != nullptr ? info->default_sink_name : "");
    result.defaults.sourceName = juce::String::fromUTF8 (info->default_source_name != nullptr ? info->default_source_name : "");
}

void sinkInputInfoCallback (pa_context*, const pa_sink_input_info* info, int eol, void* user)
{
    auto& result = *static_cast<ListResult<PulseSinkInputInfo>*> (user);
    if (eol < 0)
        result.failed = true;
    if (eol != 0 || info == nullptr)
        return;
    PulseSinkInputInfo input;
    input.index = info->index;
    input.sinkIndex = info->sink;
    input.processId = processIdOf (info->proplist);
    input.applicationName = textOf (info->proplist, PA_PROP_APPLICATION_NAME);
    input.muted = info->mute != 0;
    input.hasVolume = info->has_volume != 0;
    input.volume = loudestLinear (info->volume);
    input.corked = info->corked != 0;
    // The presence of the property decides; its value is not compared.
    input.ownConnection = textOf (info->proplist, ownConnectionProperty).isNotEmpty();
    result.items.push_back (std::move (input));
}

void subscriptionCallback (pa_context*, pa_subscription_event_type_t type, std::uint32_t index, void* user)
{
    auto& native = *static_cast<PulseContext::Native*> (user);
    PulseEvent event;
    event.index = index;
    // The type packs two values into separate bits: the facility in the low ones and the kind
    // above them. A removed sink input arrives as 0x22, which is 0x02 for the sink input and 0x20
    // for the removal.
    switch (type & PA_SUBSCRIPTION_EVENT_FACILITY_MASK)
    {
        case PA_SUBSCRIPTION_EVENT_SINK:
            event.facility = PulseEvent::sink;
            break;
        case PA_SUBSCRIPTION_EVENT_SINK_INPUT:
            event.facility = PulseEvent::sinkInput;
            break;
        case PA_SUBSCRIPTION_EVENT_SERVER:
            event.facility = PulseEvent::server;
            break;
        default:
            event.facility = PulseEvent::other;
            break;
    }
    switch (type & PA_SUBSCRIPTION_EVENT_TYPE_MASK)
    {
        case PA_SUBSCRIPTION_EVENT_NEW:
            event.kind = PulseEvent::added;
            break;
        case PA_SUBSCRIPTION_EVENT_REMOVE:
            event.kind = PulseEvent::removed;
            break;
        default:
            event.kind = PulseEvent::changed;
            break;
    }
    // Once the queue is full, newer events are discarded until takeEvents() empties it, so a
    // reader that finds 4096 entries cannot count on the list being complete.
    if (native.events.size() < 4096) // a flood is one change as much as many
        native.events.push_back (event);
}
} // namespace

PulseContext::PulseContext (const juce::String& clientName, bool ownConnection)
    : native (std::make_unique<Native>())
{
    native->clientName = clientName;
    native->ownConnection = ownConnection;
    native->loop = pa_mainloop_new();
    // The wake-up is attached to the loop, not to a connection, so it stays in place across
    // reconnects.
    if (native->loop != nullptr)
        native->wake.attach (pa_mainloop_get_api (native->loop));
}

PulseContext::~PulseContext()
{
    // The order matters: the context and the wake-up both hang on the loop's API, so the loop is
    // freed last.
    disconnect();
    native->wake.detach();
    if (native->loop != nullptr)
        pa_mainloop_free (native->loop);
}

void PulseContext::disconnect()
{
    if (native->context == nullptr)
        return;
    // Cleared first, so that the disconnect cannot queue events any more.
    pa_context_set_subscribe_callback (native->context, nullptr, nullptr);
    pa_context_disconnect (native->context);
    pa_context_unref (native->context);
    native->context = nullptr;
    // Queued indices belong to the old connection and could name other objects on the next one.
    native->events.clear();
}

bool PulseContext::isReady() const
{
    return native->context != nullptr && pa_context_get_state (native->context) == PA_CONTEXT_READY;
}

// A context that is still connecting is held back, so a stream cannot be created on it too early.
void* PulseContext::getNativeContext() const noexcept { return isReady() ? native->context : nullptr; }

int PulseContext::connect (int timeoutMs, const std::atomic<bool>* cancel)
{
    // Also discards queued events and the subscription; after a reconnect the caller has to call
    // subscribe() again.
    disconnect();
    if (native->loop == nullptr)
        return lastError = PA_ERR_INTERNAL;
    auto* properties = pa_proplist_new();
    if (native->ownConnection)
        pa_proplist_sets (properties, ownConnectionProperty, "1");
    native->context = pa_context_new_with_proplist (pa_mainloop_get_api (native->loop), native->clientName.toRawUTF8(), properties);
    // The new context holds its own copy of the properties.
    pa_proplist_free (properties);
    if (native->context == nullptr)
        return lastError = PA_ERR_INTERNAL;
    if (pa_context_connect (native->context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
    {
        // Read before disconnect(), which releases the context the code is taken from.
        lastError = pa_context_errno (native->context);
        disconnect();
        return lastError;
    }

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (;;)
    {
        // iterate() drops a context that failed: the server refused or went away meanwhile.
        if (native->context == nullptr)
            return lastError != 0 ? lastError : (lastError = PA_ERR_CONNECTIONREFUSED);
        const auto state = pa_context_get_state (native->context);
        if (state == PA_CONTEXT_READY)
        {
            // Counted once the connection is ready, so failed attempts leave the number as it was.
            ++connectionNumber;
            return lastError = 0;
        }
        if (! PA_CONTEXT_IS_GOOD (state))
            break;
        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
        // A cancelled attempt returns the same code as a time-out; a caller that needs to tell
        // them apart looks at its own flag.
        if (left <= 0 || (cancel != nullptr && cancel->load()))
        {
            disconnect();
            return lastError = PA_ERR_TIMEOUT;
        }
        // At most 50 ms a turn, so cancel is seen soon even if nothing arrives. With 30 ms left
        // the turn is cut to 30.
        iterate ((int)juce::jmin (50.0, left));
    }
    lastError = pa_context_errno (native->context);
    // The library may have no code for the failure, and 0 would read as success.
    if (lastError == 0)
        lastError = PA_ERR_CONNECTIONREFUSED;
    disconnect();
    return lastError;
}

void PulseContext::iterate (int timeoutMs)
{
    if (native->loop == nullptr)
        return;
    // One turn of the loop in its three steps. The library counts in microseconds, so 50 ms become
    // 50000; a negative time would mean waiting without limit and is raised to 0, which handles
    // what is pending and returns.
    if (pa_mainloop_prepare (native->loop, juce::jmax (0, timeoutMs) * 1000) < 0
        || pa_mainloop_poll (native->loop) < 0 || pa_mainloop_dispatch (native->loop) < 0)
        return;
    // Checked after the dispatch has ended, so the context is not released from inside one of its
    // own callbacks. Callers that kept a pointer to it must test isReady() after each iterate().
    if (native->context != nullptr && ! PA_CONTEXT_IS_GOOD (pa_context_get_state (native->context)))
    {
        lastError = pa_context_errno (native->context);
        if (lastError == 0)
            lastError = PA_ERR_CONNECTIONTERMINATED;
        disconnect();
    }
}

void PulseContext::wakeup() noexcept
{
    native->wake.wake();
}

namespace
{
/** Runs the loop until the operation ends; false on a time-out or a lost connection. */
bool finish (PulseContext& owner, pa_operation* operation, int timeoutMs)
{
    // The library returns no operation when the request could not be made at all.
    if (operation == nullptr)
        return false;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (pa_operation_get_state (operation) == PA_OPERATION_RUNNING)
    {
        const auto left = deadline - juce::Time::getMillisecondCounterHiRes();
        // Without the isReady() test a lost connection would be waited on until the deadline.
        if (left <= 0 || ! owner.isReady())
        {
            // The callback's target is a local variable of the caller. Cancelling keeps a late
            // answer from being written to it after the caller has returned.
            pa_operation_cancel (operation);
            pa_operation_unref (operation);
            return false;
        }
        owner.iterate ((int)juce::jmin (50.0, left));
    }
    // An operation can also end as cancelled, for instance when its context is disconnected; that
    // is no answer.
    const bool done = pa_operation_get_state (operation) == PA_OPERATION_DONE;
    pa_operation_unref (operation);
    return done;
}
} // namespace

std::optional<std::vector<PulseSinkInfo>> PulseContext::listSinks (int timeoutMs)
{
    if (! isReady())
        return std::nullopt;
    ListResult<PulseSinkInfo> result;
    // Both tests are needed: the operation also ends as done when the server answered with an
    // error, which the callback alone learns. Items received before a failure are thrown away, so
    // the caller gets a full list or none.
    if (! finish (*this, pa_context_get_sink_info_list (native->context, sinkInfoCallback, &result), timeoutMs) || result.failed)
        return std::nullopt;
    return std::move (result.items);
}

std::optional<std::vector<PulseSourceInfo>> PulseContext::listSources (int timeoutMs)
{
    if (! isReady())
        return std::nullopt;
    ListResult<PulseSourceInfo> result;
    if (! finish (*this, pa_context_get_source_info_list (native->context, sourceInfoCallback, &result), timeoutMs) || result.failed)
        return std::nullopt;
    return std::move (result.items);
}

std::optional<PulseServerDefaults> PulseContext::getServerDefaults (int timeoutMs)
{
    if (! isReady())
        return std::nullopt;
    DefaultsResult result;
    // An operation can end without any server information, hence the second test.
    if (! finish (*this, pa_context_get_server_info (native->context, serverInfoCallback, &result), timeoutMs) || ! result.answered)
        return std::nullopt;
    return result.defaults;
}

std::optional<std::vector<PulseSinkInputInfo>> PulseContext::listSinkInputs (int timeoutMs)
{
    if (! isReady())
        return std::nullopt;
    ListResult<PulseSinkInputInfo> result;
    if (! finish (*this, pa_context_get_sink_input_info_list (native->context, sinkInputInfoCallback, &result), timeoutMs)
        || result.failed)
        return std::nullopt;
    return std::move (result.items);
}

std::optional<PulseSinkInputInfo> PulseContext::getSinkInput (std::uint32_t index, int timeoutMs)
{
    if (! isReady())
        return std::nullopt;
    ListResult<PulseSinkInputInfo> result;
    // The list callback serves here as well, with one item at most. An index the server does not
    // know leaves the list empty, so a stream that has just ended gives none, as does a failed
    // query.
    if (! finish (*this, pa_context_get_sink_input_info (native->context, index, sinkInputInfoCallback, &result), timeoutMs)
        || result.items.empty())
        return std::nullopt;
    return result.items.front();
}

bool PulseContext::subscribe (int timeoutMs)
{
    if (! isReady())
        return false;
    // Set before the request goes out, so events that arrive together with the server's reply are
    // not missed. The user pointer is Native itself, which outlives each context.
    pa_context_set_subscribe_callback (native->context, subscriptionCallback, native.get());
    const auto mask = (pa_subscription_mask_t)(PA_SUBSCRIPTION_MASK_SINK | PA_SUBSCRIPTION_MASK_SINK_INPUT | PA_SUBSCRIPTION_MASK_SERVER);
    return finish (*this, pa_context_subscribe (native->context, mask, nullptr, nullptr), timeoutMs);
}

std::vector<PulseEvent> PulseContext::takeEvents()
{
    std::vector<PulseEvent> taken;
    // Swapping with an empty vector hands over the events in order of arrival and leaves the queue
    // empty.
    taken.swap (native->events);
    return taken;
}

juce::String describePulseError (int code) { return juce::String::fromUTF8 (pa_strerror (code)); }
} // namespace rvl::platform
