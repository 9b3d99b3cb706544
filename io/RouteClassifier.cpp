/*
 * Judges from one snapshot of processes, sessions and endpoints whether the captured application
 * plays straight to the mixer's output. findMixerOutput looks for the sink this program plays on,
 * and judgeMusicRoute compares it with the sessions of the captured process tree. Evidence short
 * of proof ends in the unverified class with a doubt that names the reason.
 * computeRouteFingerprint condenses a snapshot into one number for comparison, and the text
 * functions describe a class for people. The functions keep no state between calls.
 */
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

MixerOutput findMixerOutput (const RouteSnapshot& snapshot, const juce::String& outputName, const MixerOutput* lastSeen)
{
    MixerOutput output;
    output.name = outputName;
    // Without this program's own process id no session can be recognised as the mixer's, so only
    // the name is returned.
    if (snapshot.selfProcessId == 0)
        return output;
    for (const auto& session : snapshot.sessions)
    {
        if (session.processId != snapshot.selfProcessId || session.ownConnection)
            continue;
        // The first sink found is kept; a different one only sets onSeveral, which judgeMusicRoute
        // turns into a doubt before it looks at the id.
        if (output.endpointId.isEmpty())
        {
            output.endpointId = session.endpointId;
            output.name = session.endpointName;
        }
        else if (session.endpointId != output.endpointId)
            output.onSeveral = true;
    }
    // The device name is not compared here, so the caller must pass a sighting of the same device
    // only. One that was spread over several sinks is not reused.
    if (output.endpointId.isEmpty() && lastSeen != nullptr && lastSeen->endpointId.isNotEmpty() && ! lastSeen->onSeveral
        && std::any_of (snapshot.endpoints.begin(), snapshot.endpoints.end(), [lastSeen] (const EndpointEntry& e)
                        {
                            return e.endpointId == lastSeen->endpointId;
                        }))
        return *lastSeen;
    return output;
}

RouteVerdict judgeMusicRoute (const RouteSnapshot& snapshot, std::uint32_t capturedPid, const MixerOutput& output, bool asio)
{
    const auto unverified = [] (int doubt)
    {
        return RouteVerdict { platform::routeUnverified, doubt };
    };
    // A process that is missing from the snapshot gives the default verdict, unavailable, not a
    // doubt.
    if (capturedPid == 0 || ! hasProcess (snapshot, capturedPid))
        return {};
    if (asio)
        return unverified (platform::doubtJack);
    if (output.onSeveral)
        return unverified (platform::doubtOutputAmbiguous);

    juce::String engineId = output.endpointId;
    bool outputVirtual = isVirtualDeviceName (output.name);
    // With only a name to go by, it must be listed exactly once: two devices of the same name
    // could not be told apart.
    if (engineId.isEmpty())
    {
        const auto named = std::count (snapshot.endpointNames.begin(), snapshot.endpointNames.end(), output.name);
        if (snapshot.endpointNames.empty() || named == 0)
            return unverified (platform::doubtOutputUnknown);
        if (named != 1)
            return unverified (platform::doubtOutputAmbiguous);
    }
    // An output known by name picks up its endpoint id here, so that the sessions below can be
    // compared by id. Either the name or the endpoint's flag is enough to make it virtual.
    for (const auto& endpoint : snapshot.endpoints)
    {
        const bool isOutput = output.endpointId.isNotEmpty() ? endpoint.endpointId == output.endpointId : endpoint.endpointName == output.name;
        if (isOutput)
        {
            engineId = endpoint.endpointId;
            outputVirtual = outputVirtual || endpoint.isVirtual;
        }
    }
    // When no endpoints are listed at all, the judgement goes on with names instead.
    if (! snapshot.endpoints.empty() && engineId.isEmpty())
        return unverified (platform::doubtOutputUnknown);
    if (snapshot.sessions.empty())
        return unverified (platform::doubtApplicationUnclear);

    // An incomplete snapshot rules out the separate class from the start, but direct playback can
    // still be confirmed from it.
    bool uncertain = ! snapshot.complete;
    bool found = false;
    for (const auto& session : snapshot.sessions)
    {
        if (! isInProcessTree (snapshot.processes, session.processId, capturedPid))
            continue;
        found = true;
        const bool onOutput = engineId.isNotEmpty() ? session.endpointId == engineId : session.endpointName == output.name;
        if (onOutput)
        {
            // An unobserved stream on the output counts as playing. An observed silent one proves
            // nothing yet, as it may start to sound, so it only leaves the verdict uncertain.
            if (session.audible || ! session.observed)
                return { platform::routeDirectPlayback, platform::doubtNone };
            uncertain = true;
        }
        else if (! session.observed || ! session.audible || isVirtualDeviceName (session.endpointName))
            uncertain = true;
        if (engineId.isNotEmpty() && session.endpointId.isEmpty())
            uncertain = true;
    }
    // The separate class needs every session of the tree to be observed, audible and on another
    // device that is not virtual. With the output on sink A, one audible session on B passes; a
    // second, silent one on A turns the verdict into doubtApplicationUnclear.
    if (found && ! uncertain && ! outputVirtual)
        return { platform::routeSeparateEndpoint, platform::doubtNone };
    // The virtual output is named as the reason only when nothing else stood in the way.
    return unverified (found && ! uncertain ? platform::doubtOutputVirtual : platform::doubtApplicationUnclear);
}

int classifyMusicRoute (const RouteSnapshot& snapshot, std::uint32_t capturedPid, const juce::String& outputName, bool asio)
{
    // Leaving the endpoint id empty makes judgeMusicRoute find the output by its name.
    MixerOutput byName;
    byName.name = outputName;
    return judgeMusicRoute (snapshot, capturedPid, byName, asio).routeClass;
}

std::uint64_t computeRouteFingerprint (const RouteSnapshot& snapshot, std::uint32_t capturedPid)
{
    juce::StringArray tokens;
    tokens.add (juce::String (capturedPid));
    tokens.add (snapshot.complete ? "complete" : "partial");
    for (const auto& p : snapshot.processes)
        if (isInProcessTree (snapshot.processes, p.processId, capturedPid))
            tokens.add ("p" + juce::String (p.processId) + ":" + juce::String ((juce::int64)p.creationTime));
    // All endpoints go in, not only those the tree plays on, because the verdict also depends on
    // whether the output is listed and virtual.
    for (const auto& e : snapshot.endpoints)
        tokens.add ("e" + e.endpointId + ":" + e.endpointName + (e.isVirtual ? "?" : "!"));
    for (const auto& s : snapshot.sessions)
        if (isInProcessTree (snapshot.processes, s.processId, capturedPid))
            tokens.add ("s" + juce::String (s.processId) + ":" + s.endpointId + ":" + s.endpointName + ":" + s.sessionInstanceId
                        + (s.audible ? "1" : "0") + (s.observed ? "!" : "?"));
    // Sorting makes the hash independent of the order in which the snapshot lists its entries.
    std::sort (tokens.begin(), tokens.end(), [] (const juce::String& a, const juce::String& b)
               {
                   return a.compare (b) < 0;
               });

    // These are FNV-1a steps, taken over UTF-16 units instead of bytes.
    std::uint64_t hash = 0xcbf29ce484222325ull;
    constexpr std::uint64_t prime = 0x100000001b3ull;
    for (const auto& token : tokens)
    {
        for (auto p = token.getCharPointer(); ! p.isEmpty();)
        {
            const auto c = (std::uint32_t)p.getAndAdvance();
            if (c >= 0x10000) // a surrogate pair, as the text's UTF-16 form holds it
            {
                // For example, 0x1F3B5 leaves 0xF3B5 after the subtraction and is hashed as
                // 0xD83C, then 0xDFB5.
                hash = (hash ^ (0xD800 + ((c - 0x10000) >> 10))) * prime;
                hash = (hash ^ (0xDC00 + ((c - 0x10000) & 0x3FF))) * prime;
            }
            else
                hash = (hash ^ c) * prime;
        }
        // Closes each token, so that "ab", "c" and "a", "bc" do not feed the hash the same
        // sequence.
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
    // Sorted so that the same endpoints give the same text whatever the order of the sessions.
    std::sort (names.begin(), names.end(), [] (const juce::String& a, const juce::String& b)
               {
                   return a.compare (b) < 0;
               });
    text << "\nSound server source endpoints: " << (names.isEmpty() ? juce::String ("not observed") : names.joinIntoString (", "))
         << "\nSeparate endpoints confirms only the sound server's boundary; external mixers/direct monitoring still need manual verification.";
    return text;
}
} // namespace rvl::io
