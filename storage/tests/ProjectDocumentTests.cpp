/*
 * Checks which projects validateProject accepts and which message it gives for those it refuses,
 * then the small queries that tell which features a project uses. The large test is a table: each
 * case edits its own copy of a valid project, and the resulting message is compared with the
 * expected one. A successful juce::Result has an empty message, so accepted and refused edits go
 * through the same comparison.
 */
#include "storage/tests/ProjectFixtures.h"

#include <gtest/gtest.h>

#include <functional>
#include <limits>

namespace
{
using namespace rvl;
using namespace rvl::test;

TEST (ProjectDocument, aFreshDocumentFailsOnlyForItsEmptyChains)
{
    ProjectDocument fresh;
    EXPECT_EQ (fresh.name, "Untitled");
    EXPECT_EQ (fresh.id.length(), 32);
    EXPECT_EQ (fresh.voiceFx, makeDefaultVoiceFx());
    // Validation stops at the first failure, so this message also shows that the checks made ahead
    // of the chains accept the default values.
    EXPECT_EQ (validateProject (fresh).getErrorMessage(), "Empty or oversized XML");
    EXPECT_TRUE (validateProject (makeValidProject()).wasOk());
    // Two default-built documents must not share an id.
    EXPECT_NE (ProjectDocument().id, fresh.id);
}

TEST (ProjectDocument, validationReportsTheFirstFailureInItsOrder)
{
    using Edit = std::function<void (ProjectDocument&)>;
    struct Case
    {
        const char* name;
        Edit edit;
        juce::String expected;
    };

    const auto app = [] (const char* path)
    {
        return MusicAppSelection { path, "App", 1.0f, 1.0f, 1.0f, false };
    };
    // Owners get the paths /opt/app0 up to /opt/app(n-1), so 31 of them include /opt/app3, which a
    // case below selects as a music app.
    const auto owners = [] (int n)
    {
        AppInsertOwnerBank bank;
        for (int i = 0; i < n; ++i)
            bank.push_back ({ "/opt/app" + juce::String (i), "App", makeChainText() });
        return bank;
    };
    // Wraps a change to one otherwise valid Return into an edit of the document, so a refusal can
    // be put down to that change. The inner lambda copies change, because it outlives this call.
    const auto withReturn = [] (std::function<void (SharedReturnSettings&)> change)
    {
        return [change] (ProjectDocument& d)
        {
            SharedReturnSettings r;
            r.name = "Room";
            r.chainXml = makeChainText();
            change (r);
            d.sharedReturns = { r };
        };
    };
    const auto nan = std::numeric_limits<float>::quiet_NaN();

    const std::vector<Case> cases = {
        { "exclusive wins over everything", [] (ProjectDocument& d)
          {
              // The name of 200 characters would fail by itself, as the case with 129 shows, so
              // getting this message proves that the exclusive check comes first.
              d.exclusive = 1;
              d.name = juce::String::repeatedString ("x", 200);
          },
          "Exclusive project requires the opt-in v3 codec" },
        { "invalid voice words", [] (ProjectDocument& d)
          {
              d.voiceFx.words[0] = 0;
          },
          "Invalid custom vocal FX parameters" },
        { "gain -24 passes", [] (ProjectDocument& d)
          {
              d.micGainDb = -24.0f;
          },
          "" },
        { "gain +12 passes", [] (ProjectDocument& d)
          {
              d.micGainDb = 12.0f;
          },
          "" },
        { "gain -24.001 fails", [] (ProjectDocument& d)
          {
              // Both ends, -24 and +12, belong to the range; this is a small step beyond the lower
              // one.
              d.micGainDb = -24.001f;
          },
          "Invalid project metadata/gain" },
        { "empty id", [] (ProjectDocument& d)
          {
              d.id = {};
          },
          "Invalid project metadata/gain" },
        { "name of 129", [] (ProjectDocument& d)
          {
              d.name = juce::String::repeatedString ("n", 129);
          },
          "Invalid project metadata/gain" },
        { "level gain 1.0 passes", [] (ProjectDocument& d)
          {
              d.levels[9].gain = 1.0f;
          },
          "" },
        { "level gain NaN", [nan] (ProjectDocument& d)
          {
              // NaN compares false against both bounds, so a check that asks only whether the
              // value is too low or too high would let it through.
              d.levels[4].gain = nan;
          },
          "Invalid mixer level" },
        { "same app twice", [app] (ProjectDocument& d)
          {
              // Slots 0 and 3 are not neighbours, so the search for duplicates has to cover more
              // than adjacent slots.
              d.musicApps[0] = app ("/usr/bin/a");
              d.musicApps[3] = app ("/usr/bin/a");
          },
          "Invalid or duplicate music apps" },
        { "relative app path", [app] (ProjectDocument& d)
          {
              d.musicApps[0] = app ("bin/a");
          },
          "Invalid or duplicate music apps" },
        { "network app path", [app] (ProjectDocument& d)
          {
              // Starts with a slash like an absolute path, so the double slash has to be
              // recognised separately.
              d.musicApps[0] = app ("//host/a");
          },
          "Invalid or duplicate music apps" },
        { "33 owners", [owners] (ProjectDocument& d)
          {
              d.appInsertOwners = owners (33);
          },
          "Maximum 32 remembered app insert owners; nothing evicted" },
        { "31 owners and two apps, one shared", [owners, app] (ProjectDocument& d)
          {
              // The limit counts remembered owners and selected apps together, with a shared path
              // counted once: 31 owners plus /usr/bin/new make 32, as /opt/app3 is already among
              // them.
              d.appInsertOwners = owners (31);
              d.musicApps[0] = app ("/opt/app3");
              d.musicApps[1] = app ("/usr/bin/new");
          },
          "" },
        { "31 owners and two new apps", [owners, app] (ProjectDocument& d)
          {
              // Neither path is among the owners, so 31 plus 2 gives 33, one over the limit.
              d.appInsertOwners = owners (31);
              d.musicApps[0] = app ("/usr/bin/a");
              d.musicApps[1] = app ("/usr/bin/b");
          },
          "App insert owner bank full; project not truncated" },
        { "Return named with spaces only", withReturn ([] (auto& r)
                                                       {
                                                           r.name = "   ";
                                                       }),
          "Invalid Shared FX Return settings" },
        { "Return name of 48", withReturn ([] (auto& r)
                                           {
                                               r.name = juce::String::repeatedString ("r", 48);
                                           }),
          "" },
        { "Return name of 49", withReturn ([] (auto& r)
                                           {
                                               r.name = juce::String::repeatedString ("r", 49);
                                           }),
          "Invalid Shared FX Return settings" },
        { "Return mix above one", withReturn ([] (auto& r)
                                              {
                                                  r.mix = 1.01f;
                                              }),
          "Invalid Shared FX Return settings" },
        { "Return with an empty chain", withReturn ([] (auto& r)
                                                    {
                                                        r.chainXml = {};
                                                    }),
          "Invalid Shared FX Return settings" },
        { "Return sends twice to one app", withReturn ([] (auto& r)
                                                       {
                                                           // The path alone decides what a duplicate is; the
                                                           // differing second and third values do not make the
                                                           // sends distinct.
                                                           r.sends = { { "/usr/bin/a", 1.0f, true }, { "/usr/bin/a", 0.5f, false } };
                                                       }),
          "Invalid Shared FX Return settings" },
        { "empty playlist with selected 5", [] (ProjectDocument& d)
          {
              // Without tracks the selected index is not held to the playlist size; with two
              // tracks, as in the next case, 2 is already past the end.
              d.media.selected = 5;
          },
          "" },
        { "two tracks with selected 2", [] (ProjectDocument& d)
          {
              d.media.playlist.resize (2);
              d.media.selected = 2;
          },
          "Invalid playlist" },
        { "negative loop mode", [] (ProjectDocument& d)
          {
              d.media.loop = -1;
          },
          "Invalid playlist" },
        { "network track", [] (ProjectDocument& d)
          {
              d.media.playlist.resize (1);
              d.media.playlist[0].path = "//nas/a.wav";
          },
          "Choose a local audio file, not a network path" },
        { "track and pad share an asset id", [] (ProjectDocument& d)
          {
              d.media.playlist.resize (1);
              // Ids have to be unique across tracks and pads together, not just within either
              // list.
              d.media.playlist[0].id = d.media.pads[2].id;
          },
          "Duplicate asset IDs" },
        { "broken Stream chain", [] (ProjectDocument& d)
          {
              d.streamChainXml = "<RavelinthorpeVstChain version=\"2\"/>";
          },
          "Invalid/unsupported VST chain" },
        { "channels -1 pass", [] (ProjectDocument& d)
          {
              d.device.inputChannel = -1;
              d.device.outputChannel = -1;
          },
          "" },
        { "channel -2", [] (ProjectDocument& d)
          {
              d.device.outputChannel = -2;
          },
          "Invalid device preferences" },
        { "buffer 65536 passes", [] (ProjectDocument& d)
          {
              d.device.bufferSize = 65536;
          },
          "" },
        { "buffer 65537", [] (ProjectDocument& d)
          {
              d.device.bufferSize = 65537;
          },
          "Invalid device preferences" },
        { "rate above 192 kHz", [] (ProjectDocument& d)
          {
              d.device.sampleRate = 192001.0;
          },
          "Invalid device preferences" },
        { "device name of 513 bytes", [] (ProjectDocument& d)
          {
              d.device.inputDeviceName = std::string (513, 'd');
          },
          "Invalid device preferences" },
        { "shortcut failure is the last word", [] (ProjectDocument& d)
          {
              d.shortcuts.push_back ({ "nope", {}, {} });
          },
          "Unknown shortcut command" },
    };

    for (const auto& c : cases)
    {
        // A fresh project per case keeps one edit from reaching the next.
        auto d = makeValidProject();
        c.edit (d);
        EXPECT_EQ (validateProject (d).getErrorMessage(), c.expected) << c.name;
    }
}

TEST (ProjectDocument, featureTestsLookAtWhatTheWritersNeed)
{
    auto d = makeValidProject();
    EXPECT_FALSE (hasAppMusic (d));
    EXPECT_FALSE (usesReturnMix (d));
    EXPECT_FALSE (d.hasCustomVoiceFx());

    d.musicApps[3].path = "/usr/bin/a";
    EXPECT_TRUE (hasAppMusic (d));

    // A Return with its default mix does not count as using the mix.
    d.sharedReturns.resize (1);
    EXPECT_FALSE (usesReturnMix (d));
    // NaN is unequal to every number, so it counts as a mix that differs from the default.
    d.sharedReturns[0].mix = std::numeric_limits<float>::quiet_NaN();
    EXPECT_TRUE (usesReturnMix (d));

    d.voiceFx = makeCustomStudioFx();
    EXPECT_TRUE (d.hasCustomVoiceFx());
    // The two queries disagree on the same words here: the studio settings are custom to the
    // document but do not count for usesCustomFx. Code that asks one of them can't swap it for the
    // other.
    EXPECT_FALSE (d.voiceFx.usesCustomFx());
}
} // namespace
