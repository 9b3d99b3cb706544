#include "io/RouteClassifier.h"

#include <algorithm>

namespace rvl::io
{
namespace
{
bool hasProcess (const RouteSnapshot& snapshot, std::uint32_t pid)
{
    return std::any_of (snapshot.processes.begin(), snapshot.processes.end(), [pid] (const ProcessEntry& p)
                        {
                            return p.processId == pid;
                        });
}
} // namespace

int classifyMusicRoute (const RouteSnapshot& snapshot, std::uint32_t capturedPid, const juce::String& outputName, bool asio)
{
    if (capturedPid == 0 || ! hasProcess (snapshot, capturedPid))
        return platform::routeUnavailable;
    if (asio)
        return platform::routeUnverified;
    if (snapshot.endpointNames.empty()
        || std::count (snapshot.endpointNames.begin(), snapshot.endpointNames.end(), outputName) != 1)
        return platform::routeUnverified;

    juce::String engineId;
    bool outputVirtual = isVirtualDeviceName (outputName);
    for (const auto& endpoint : snapshot.endpoints)
        if (endpoint.endpointName == outputName)
        {
            engineId = endpoint.endpointId;
            outputVirtual = outputVirtual || endpoint.isVirtual;
        }
    if (! snapshot.endpoints.empty() && engineId.isEmpty())
        return platform::routeUnverified;
    if (snapshot.sessions.empty())
        return platform::routeUnverified;

    bool uncertain = ! snapshot.complete;
    bool found = false;
    for (const auto& session : snapshot.sessions)
    {
        if (! isInProcessTree (snapshot.processes, session.processId, capturedPid))
            continue;
        found = true;
        const bool onOutput = engineId.isNotEmpty() ? session.endpointId == engineId : session.endpointName == outputName;
        if (onOutput)
        {
            if (session.audible || ! session.observed)
                return platform::routeDirectPlayback;
            uncertain = true;
        }
        else if (! session.observed || ! session.audible || isVirtualDeviceName (session.endpointName))
            uncertain = true;
        if (engineId.isNotEmpty() && session.endpointId.isEmpty())
            uncertain = true;
    }
    return found && ! uncertain && ! outputVirtual ? platform::routeSeparateEndpoint : platform::routeUnverified;
}

std::uint64_t computeRouteFingerprint (const RouteSnapshot& snapshot, std::uint32_t capturedPid)
{
    juce::StringArray tokens;
    tokens.add (juce::String (capturedPid));
    tokens.add (snapshot.complete ? "complete" : "partial");
    for (const auto& p : snapshot.processes)
        if (isInProcessTree (snapshot.processes, p.processId, capturedPid))
            tokens.add ("p" + juce::String (p.processId) + ":" + juce::String ((juce::int64)p.creationTime));
    for (const auto& e : snapshot.endpoints)
        tokens.add ("e" + e.endpointId + ":" + e.endpointName + (e.isVirtual ? "?" : "!"));
    for (const auto& s : snapshot.sessions)
        if (isInProcessTree (snapshot.processes, s.processId, capturedPid))
            tokens.add ("s" + juce::String (s.processId) + ":" + s.endpointId + ":" + s.endpointName + ":" + s.sessionInstanceId
                        + (s.audible ? "1" : "0") + (s.observed ? "!" : "?"));
    std::sort (tokens.begin(), tokens.end(), [] (const juce::String& a, const juce::String& b)
               {
                   return a.compare (b) < 0;
               });

    std::uint64_t hash = 0xcbf29ce484222325ull;
    constexpr std::uint64_t prime = 0x100000001b3ull;
    for (const auto& token : tokens)
    {
        for (auto p = token.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = (std::uint32_t)p.getAndAdvance();
            if (c >= 0x10000) // a surrogate pair, as the text's UTF-16 form holds it
            {
                hash = (hash ^ (0xD800 + ((c - 0x10000) >> 10))) * prime;
                hash = (hash ^ (0xDC00 + ((c - 0x10000) & 0x3FF))) * prime;
            }
            else
                hash = (hash ^ c) * prime;
        }
        hash = (hash ^ 0xFF) * prime;
    }
    return hash;
}

juce::String routeClassText (int routeClass)
{
    switch (routeClass)
    {
        case platform::routeUnverified:
            return "Unknown / ambiguous";
        case platform::routeDirectPlayback:
            return "Confirmed direct playback";
        case platform::routeSeparateEndpoint:
            return "Confirmed separate sound server endpoints";
        default:
            return "Source unavailable";
    }
}

juce::String describeMusicRoute (const RouteSnapshot& snapshot, std::uint32_t capturedPid, int routeClass, bool asio)
{
    juce::String text = "Music route: " + routeClassText (routeClass);
    if (asio)
        text << "\nASIO channel-to-physical routing is not observable. No internal Voicemeeter routing was inferred.";
    juce::StringArray names;
    if (capturedPid != 0)
        for (const auto& s : snapshot.sessions)
            if (isInProcessTree (snapshot.processes, s.processId, capturedPid))
                names.addIfNotAlreadyThere (s.endpointName);
    std::sort (names.begin(), names.end(), [] (const juce::String& a, const juce::String& b)
               {
                   return a.compare (b) < 0;
               });
    text << "\nSound server source endpoints: " << (names.isEmpty() ? juce::String ("not observed") : names.joinIntoString (", "))
         << "\nSeparate endpoints confirms only the sound server's boundary; external mixers/direct monitoring still need manual verification.";
    return text;
}
} // namespace rvl::io
