/*
 * Checks how the route of the captured player's sound is judged against the sink the mixer plays
 * on. The tests fill a RouteSnapshot by hand, so they need neither a sound server nor real
 * processes. findMixerOutput picks the mixer's sink and judgeMusicRoute compares the player's
 * process tree with it, giving a class and a doubt; classifyMusicRoute starts from the output's
 * name and gives the class alone. The diagnostic text and the fingerprint are taken from the same
 * tree of sessions. Where the evidence is incomplete or ambiguous, the expected answer is
 * routeUnverified, not a guess.
 */
#include "io/RouteClassifier.h"

#include <gtest/gtest.h>

namespace rvl::io
{
namespace
{
/** The player (10) with a child (11), another program (20), and three sinks. */
RouteSnapshot fixture()
{
    RouteSnapshot snapshot;
    snapshot.complete = true;
    // The values are process id, parent id, creation time and image path. Child 11 was created at
    // 6, after its parent at 5, which the process tree needs to accept the link.
    snapshot.processes = { { 1, 0, 1, "/sbin/init" }, { 10, 1, 5, "/usr/bin/player" }, { 11, 10, 6, "/usr/lib/player/worker" }, { 20, 1, 7, "/usr/bin/other" } };
    for (auto [id, name] : { std::pair { "mixer_out", "mixer out" }, { "other_out", "other out" }, { "cable", "cable input" } })
    {
        snapshot.endpointNames.push_back (name);
        // The virtual flag comes from the real name check, so the cable counts as virtual through
        // its name and not through a flag set by hand.
        snapshot.endpoints.push_back ({ id, name, isVirtualDeviceName (name), juce::String (id) + ".monitor" });
    }
    return snapshot;
}

// Builds one playback stream of a process on a sink. The endpoint name follows from the id, and an
// id outside the fixture gets an empty name. The instance id is the process id, so two sessions of
// one process share it.
SessionEntry session (std::uint32_t pid, const juce::String& sinkId, bool audible = true, bool observed = true)
{
    SessionEntry s;
    s.processId = pid;
    s.endpointId = sinkId;
    s.endpointName = sinkId == "mixer_out" ? "mixer out" : sinkId == "other_out" ? "other out"
                                                       : sinkId == "cable"       ? "cable input"
                                                                                 : "";
    s.audible = audible;
    s.observed = observed;
    s.sessionInstanceId = juce::String (pid);
    return s;
}

TEST (MusicRoute, isClassifiedFromWhereTheCapturedTreePlays)
{
    struct Case
    {
        const char* name;
        std::vector<SessionEntry> sessions;
        std::uint32_t pid = 10;
        const char* output = "mixer out";
        bool asio = false;
        bool complete = true;
        int expected;
    };
    // The values after the sessions are the captured process id, the output name, the ASIO flag,
    // completeness and the expected class. Id 0 means nothing is captured, and 30 isn't in the
    // fixture's process list. The two volume rows differ only in observed: a volume read as 0
    // leaves the route unverified, while a volume that couldn't be read makes the stream's
    // presence on the output enough for direct playback. A separate endpoint needs an audible
    // stream on an ordinary sink, a known output that isn't virtual, and a complete snapshot.
    const Case cases[] = {
        { "nothing captured", { session (10, "other_out") }, 0, "mixer out", false, true, platform::routeUnavailable },
        { "the captured process is gone", { session (10, "other_out") }, 30, "mixer out", false, true, platform::routeUnavailable },
        { "ASIO hides the routing", { session (10, "other_out") }, 10, "mixer out", true, true, platform::routeUnverified },
        { "an output name no endpoint has", { session (10, "other_out") }, 10, "headphones", false, true, platform::routeUnverified },
        { "audible on the output", { session (10, "mixer_out") }, 10, "mixer out", false, true, platform::routeDirectPlayback },
        { "a child audible on the output", { session (11, "mixer_out") }, 10, "mixer out", false, true, platform::routeDirectPlayback },
        { "on the output at volume 0, volumes read", { session (10, "mixer_out", false) }, 10, "mixer out", false, true, platform::routeUnverified },
        { "on the output, volumes not read", { session (10, "mixer_out", false, false) }, 10, "mixer out", false, true, platform::routeDirectPlayback },
        { "audible on another ordinary sink", { session (10, "other_out"), session (11, "other_out") }, 10, "mixer out", false, true, platform::routeSeparateEndpoint },
        { "on a cable", { session (10, "cable") }, 10, "mixer out", false, true, platform::routeUnverified },
        { "the output is itself a cable", { session (10, "other_out") }, 10, "cable input", false, true, platform::routeUnverified },
        { "silent on another sink", { session (10, "other_out", false) }, 10, "mixer out", false, true, platform::routeUnverified },
        { "an incomplete snapshot never confirms separation", { session (10, "other_out") }, 10, "mixer out", false, false, platform::routeUnverified },
        { "only another program plays", { session (20, "other_out") }, 10, "mixer out", false, true, platform::routeUnverified },
        { "no sessions at all", {}, 10, "mixer out", false, true, platform::routeUnverified },
    };
    for (const auto& c : cases)
    {
        // Each row starts from a new fixture, because its sessions and completeness overwrite the
        // snapshot's.
        auto snapshot = fixture();
        snapshot.sessions = c.sessions;
        snapshot.complete = c.complete;
        EXPECT_EQ (classifyMusicRoute (snapshot, c.pid, c.output, c.asio), c.expected) << c.name;
    }
}

TEST (MusicRoute, twoEndpointsWithTheOutputsNameAreAmbiguous)
{
    auto snapshot = fixture();
    snapshot.endpointNames.push_back ("mixer out");
    // The player's session is the one that gives routeSeparateEndpoint in the table above. The
    // second sink of the same name is the only difference, and it alone makes the answer
    // uncertain.
    snapshot.endpoints.push_back ({ "mixer_out_2", "mixer out", false, "mixer_out_2.monitor" });
    snapshot.sessions = { session (10, "other_out") };
    EXPECT_EQ (classifyMusicRoute (snapshot, 10, "mixer out", false), platform::routeUnverified);
}

TEST (MusicRoute, theMixersOutputIsTheSinkItsOwnStreamPlaysOnWhateverItsDeviceIsCalled)
{
    constexpr std::uint32_t self = 99;
    // Makes a stream of the mixer's own process. ownConnection marks a stream such as the call
    // feed, which must not be mistaken for the audio device's.
    auto own = [] (const juce::String& sinkId, bool ownConnection = false)
    {
        auto s = session (self, sinkId);
        s.ownConnection = ownConnection;
        return s;
    };
    struct Case
    {
        const char* name;
        std::vector<SessionEntry> sessions;
        const char* device;
        const char* expectedName;
        const char* expectedId;
        bool onSeveral;
    };
    // In the first two rows the device's stream decides and the device's name plays no part.
    // Without such a stream the name is used and the id stays empty. With streams on two sinks one
    // of them is still reported, and onSeveral says that it isn't the only one.
    const Case cases[] = {
        { "the device's stream shows the sink", { own ("mixer_out"), session (10, "mixer_out") }, "pulseaudio sound server", "mixer out", "mixer_out", false },
        { "the call feed's stream is not the device's", { own ("cable", true), own ("other_out") }, "default", "other out", "other_out", false },
        { "no stream of its own: the device's name", { own ("cable", true) }, "mixer out", "mixer out", "", false },
        { "streams on two sinks", { own ("mixer_out"), own ("other_out") }, "default", "mixer out", "mixer_out", true },
    };
    for (const auto& c : cases)
    {
        auto snapshot = fixture();
        // Sessions count as the mixer's own by this id, which fixture() doesn't set.
        snapshot.selfProcessId = self;
        snapshot.sessions = c.sessions;
        const auto output = findMixerOutput (snapshot, c.device);
        EXPECT_EQ (output.name, c.expectedName) << c.name;
        EXPECT_EQ (output.endpointId, c.expectedId) << c.name;
        EXPECT_EQ (output.onSeveral, c.onSeveral) << c.name;
    }

    // Between an xrun and the stream ALSA opens again, the sink last seen holds while it exists.
    auto between = fixture();
    between.selfProcessId = self;
    MixerOutput seen { "other out", "other_out", false };
    // There are no sessions here and "default" names no sink, so the answer can only come from the
    // remembered output.
    EXPECT_EQ (findMixerOutput (between, "default", &seen).endpointId, "other_out");
    // Index 1 is other_out, the remembered sink. The memory may be used only while that sink is
    // still among the endpoints.
    between.endpoints.erase (between.endpoints.begin() + 1);
    EXPECT_EQ (findMixerOutput (between, "default", &seen).endpointId, "") << "the sink went away";
    // Brings other_out back, so the memory would be valid again and the next check shows that a
    // current stream takes precedence over it.
    between = fixture();
    between.selfProcessId = self;
    between.sessions = { own ("mixer_out") };
    EXPECT_EQ (findMixerOutput (between, "default", &seen).endpointId, "mixer_out") << "a stream seen now wins";

    // The player beside the device's stream is direct playback, though the device's name
    // ("pulseaudio sound server") is no sink's.
    auto snapshot = fixture();
    snapshot.selfProcessId = self;
    snapshot.processes.push_back ({ self, 1, 8, "/usr/bin/ravelinthorpe" });
    snapshot.sessions = { own ("mixer_out"), session (10, "mixer_out") };
    // The player and the mixer's own stream share mixer_out. The sink found through the stream is
    // what allows direct playback to be confirmed; the next check uses the name alone on the same
    // snapshot and can't.
    const auto direct = judgeMusicRoute (snapshot, 10, findMixerOutput (snapshot, "pulseaudio sound server"), false);
    EXPECT_EQ (direct.routeClass, platform::routeDirectPlayback);
    EXPECT_EQ (classifyMusicRoute (snapshot, 10, "pulseaudio sound server", false), platform::routeUnverified)
        << "by its name alone the device is unknown";
    // Only the player's stream moves. The mixer's own, at index 0, stays on mixer_out, so the two
    // are now on different sinks.
    snapshot.sessions[1] = session (10, "other_out");
    EXPECT_EQ (judgeMusicRoute (snapshot, 10, findMixerOutput (snapshot, "default"), false).routeClass, platform::routeSeparateEndpoint);
}

TEST (MusicRoute, anUnverifiedRouteSaysWhy)
{
    struct Case
    {
        const char* name;
        std::vector<SessionEntry> sessions;
        const char* output;
        bool asio;
        int expectedClass, expectedDoubt;
    };
    // The JACK row and the "verified separate" row have the same sessions and output and differ
    // only in the flag, so the flag alone must hold back the verdict. Confirmed routes, separate
    // or direct, carry doubtNone.
    const Case cases[] = {
        { "JACK", { session (10, "other_out") }, "mixer out", true, platform::routeUnverified, platform::doubtJack },
        { "a device outside the sound server", { session (10, "other_out") }, "hdmi 0", false, platform::routeUnverified, platform::doubtOutputUnknown },
        { "the output is a cable", { session (10, "other_out") }, "cable input", false, platform::routeUnverified, platform::doubtOutputVirtual },
        { "the player plays on a cable", { session (10, "cable") }, "mixer out", false, platform::routeUnverified, platform::doubtApplicationUnclear },
        { "the player is silent", { session (10, "other_out", false) }, "mixer out", false, platform::routeUnverified, platform::doubtApplicationUnclear },
        { "verified separate", { session (10, "other_out") }, "mixer out", false, platform::routeSeparateEndpoint, platform::doubtNone },
        { "verified direct", { session (10, "mixer_out") }, "mixer out", false, platform::routeDirectPlayback, platform::doubtNone },
    };
    for (const auto& c : cases)
    {
        auto snapshot = fixture();
        snapshot.sessions = c.sessions;
        // The sessions hold no stream of the mixer itself, so findMixerOutput works from the name
        // in the row: "hdmi 0" matches no sink and "cable input" matches a virtual one.
        const auto verdict = judgeMusicRoute (snapshot, 10, findMixerOutput (snapshot, c.output), c.asio);
        EXPECT_EQ (verdict.routeClass, c.expectedClass) << c.name;
        EXPECT_EQ (verdict.doubt, c.expectedDoubt) << c.name;
    }
    auto twice = fixture();
    twice.endpointNames.push_back ("mixer out");
    twice.endpoints.push_back ({ "mixer_out_2", "mixer out", false, "mixer_out_2.monitor" });
    twice.sessions = { session (10, "other_out") };
    EXPECT_EQ (judgeMusicRoute (twice, 10, findMixerOutput (twice, "mixer out"), false).doubt, platform::doubtOutputAmbiguous);
}

TEST (MusicRoute, theDiagnosticNamesTheTreesEndpointsOnceInOrder)
{
    auto snapshot = fixture();
    // The sessions list "other out" twice and before "cable input"; the text gives each once,
    // sorted by name. Process 20 is outside the tree of 10, so "mixer out" doesn't appear.
    snapshot.sessions = { session (11, "other_out"), session (10, "cable"), session (10, "other_out"), session (20, "mixer_out") };
    EXPECT_EQ (describeMusicRoute (snapshot, 10, platform::routeUnverified, true),
               "Music route: Unknown / ambiguous"
               "\nASIO channel-to-physical routing is not observable. No internal Voicemeeter routing was inferred."
               "\nSound server source endpoints: cable input, other out"
               "\nSeparate endpoints confirms only the sound server's boundary; external mixers/direct monitoring still need manual verification.");
    // With process 0 there is no tree to describe, and without the ASIO flag the paragraph about
    // channel routing is left out.
    EXPECT_TRUE (describeMusicRoute (snapshot, 0, platform::routeUnavailable, false)
                     .startsWith ("Music route: Source unavailable\nSound server source endpoints: not observed\n"));
}

TEST (RouteFingerprint, changesWithTheTreesRouteOnly)
{
    auto snapshot = fixture();
    snapshot.sessions = { session (10, "other_out"), session (11, "other_out"), session (20, "mixer_out") };
    const auto base = computeRouteFingerprint (snapshot, 10);

    auto reordered = snapshot;
    std::swap (reordered.sessions[0], reordered.sessions[1]);
    EXPECT_EQ (computeRouteFingerprint (reordered, 10), base) << "order does not matter";

    auto otherProgram = snapshot;
    otherProgram.sessions[2].audible = false;
    EXPECT_EQ (computeRouteFingerprint (otherProgram, 10), base) << "another program's streams are not this route";

    // Each pass changes one thing in a new copy: whether the child is audible, the player's sink,
    // completeness, or the child's creation time. Going from 6 to 60 there means that id 11 now
    // belongs to another process, so the route must count as changed.
    for (auto change : { 0, 1, 2, 3 })
    {
        auto changed = snapshot;
        if (change == 0)
            changed.sessions[1].audible = false;
        else if (change == 1)
            changed.sessions[0].endpointId = "mixer_out";
        else if (change == 2)
            changed.complete = false;
        else
            changed.processes[2].creationTime = 60;
        EXPECT_NE (computeRouteFingerprint (changed, 10), base) << change;
    }
    // Starting at the child instead of the player gives a smaller tree and so another fingerprint,
    // even in the same snapshot.
    EXPECT_NE (computeRouteFingerprint (snapshot, 11), base);
}
} // namespace
} // namespace rvl::io
