/*
 * Lets a fixture plug-in really end a process while its state is being restored, then checks what
 * the following starts make of the marker file left behind. The crash happens in a child run of
 * this executable: a parent test passes the folder on the command line and selects a disabled
 * CrashChild test. Later hosts opened on the same folder read the marker and keep the named
 * plug-in in its chain, with its state but without an instance. Turning the effect on is what
 * loads it again and removes the marker.
 */
#include "plugins/CrashMarker.h"
#include "plugins/PreparedVstProject.h"
#include "plugins/tests/HostTestSupport.h"
#include "plugins/tests/ScannerTestSupport.h"
#include "storage/VocalProcessingPayload.h"

using namespace rvl;
using namespace rvl::test;

// A plug-in that kills the process while it loads must leave "loading-plugin.txt" behind,
// so that the next run starts in recovery mode. The crash happens for real, in a child
// run of this test executable.
namespace
{
const char* folderFlag = "--rvl-crash-folder=";

// Gives back the text after the flag, or an empty string when the flag is absent, which stops a
// child test at its first assertion.
juce::String crashFolderArgument()
{
    for (const auto& arg : ::testing::internal::GetArgvs())
        if (juce::String (arg).startsWith (folderFlag))
            return juce::String (arg).fromFirstOccurrenceOf (folderFlag, false, false);
    return {};
}
} // namespace

// Run only as the child of the test below.
TEST (CrashChild, DISABLED_loadsAPluginThatCrashesWhileRestoringItsState)
{
    const auto folder = crashFolderArgument();
    ASSERT_TRUE (folder.isNotEmpty());
    // Declared before the host, so that JUCE is still running when the host is destroyed.
    juce::ScopedJuceInitialiser_GUI gui;
    VstHost host (folder);
    const auto description = rvl::test::describeFixture ("RvlCrash");
    // The first load succeeds, because there is no saved state to restore yet.
    ASSERT_TRUE (host.addEffect (streamChain, description, {}).wasOk());
    auto& node = *host.getChainNodes (streamChain).front();
    node.instance->getParameters()[0]->setValueNotifyingHost (1.0f);
    // Saves the changed parameter into the node itself, where the retry will find it; restoring
    // that state is what ends the process.
    node.instance->getStateInformation (node.state);
    // Without an instance the row counts as unavailable, so the retry below loads it again.
    node.releaseInstance();
    host.retryUnavailableEffects (streamChain); // does not return
    FAIL() << "the fixture should have ended the process";
}

TEST (CrashRecovery, aLoadThatKilledTheProcessLeavesTheMarkerAndTheNextRunRecovers)
{
    juce::ScopedJuceInitialiser_GUI gui;
    const auto root = juce::File::createTempFile ("rvl-crash");
    const auto vst = root.getChildFile ("Vst");
    juce::ChildProcess child;
    ASSERT_TRUE (child.start (juce::StringArray {
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(),
        "--gtest_also_run_disabled_tests", "--gtest_filter=CrashChild.*", folderFlag + vst.getFullPathName() }));
    // Read before waiting: this returns when the child closes its output, and a child facing a
    // full pipe could not finish.
    const auto output = child.readAllProcessOutput();
    EXPECT_TRUE (child.waitForProcessToFinish (30000));
    // Googletest prints this line in its closing summary even when tests fail, so its absence
    // shows that the child never got that far.
    EXPECT_FALSE (output.contains ("[  PASSED  ]")) << output;

    const auto marker = vst.getChildFile ("loading-plugin.txt");
    ASSERT_TRUE (marker.existsAsFile()) << output;
    EXPECT_EQ (marker.loadFileAsString(), rvl::test::fixtureBundle ("RvlCrash").getFullPathName());

    {
        // Opened on the folder the child used, as the next start of the program would be.
        VstHost next (vst.getFullPathName());
        EXPECT_TRUE (next.isRecoveryModeActive());
        // Passes no saved state, so this load does not crash.
        ASSERT_TRUE (next.addEffect (streamChain, rvl::test::describeFixture ("RvlCrash"), {}).wasOk());
        EXPECT_FALSE (next.isRecoveryModeActive()) << "an explicit load that returns ends recovery mode";
        ChainSnapshot s;
        ASSERT_TRUE (next.getChainSnapshot (streamChain, s));
        EXPECT_TRUE (s.effects[0].loaded);
    }
    root.deleteRecursively();
}

namespace
{
/** A row of a fixture bundle in a project; with crashOnRestore the crash fixture's saved
    state kills whoever restores it. */
PluginRow projectRow (const juce::File& bundle, bool crashOnRestore = false)
{
    PluginRow row;
    juce::OwnedArray<juce::PluginDescription> found;
    juce::VST3PluginFormat().findAllTypesForFile (found, bundle.getFullPathName());
    // A bundle that yields no type, or several, leaves the description blank.
    if (found.size() == 1)
        row.description = *found[0];
    if (crashOnRestore)
        row.state = crashOnRestoreState (bundle);
    return row;
}

/** One start's project restore into a fresh host on folder: the host after the commit. */
std::unique_ptr<VstHost> restoreInNewHost (const juce::File& folder, const Vst3Payload& voice, const Vst3Payload& stream,
                                           bool exclusive, const VstHost::ReturnChainTexts& returns = {})
{
    auto host = std::make_unique<VstHost> (folder.getFullPathName());
    PreparedVstProject prepared;
    const auto prepared_ = host->prepareProjectRestore (prepared, voice, stream, exclusive, returns, {}, {}, {});
    // An EXPECT, because a fatal assertion cannot be used in a function that returns a value. The
    // host comes back even if preparing failed, but then nothing is committed.
    EXPECT_TRUE (prepared_.wasOk()) << prepared_.getErrorMessage();
    if (prepared_.wasOk())
        host->commitProjectRestore (prepared);
    return host;
}

// Must stay the same text as folderFlag, which is what crashFolderArgument looks for in the child.
const char* crashFolderFlag = "--rvl-crash-folder=";
} // namespace

// Run only as the child of the test below: the first crashed module is held while a second
// one, which crashes too, loads.
TEST (CrashChild, DISABLED_loadsASecondCrashingPluginWhileTheFirstIsHeld)
{
    const auto folder = crashFolderArgument();
    ASSERT_TRUE (folder.isNotEmpty());
    juce::ScopedJuceInitialiser_GUI gui;
    // Here the argument is the folder above the host's own: the two bundle copies lie in it and
    // the host works in its "Vst" subfolder.
    const juce::File root (folder);
    Vst3Payload stream;
    stream.rows = { projectRow (root.getChildFile ("First.vst3"), true), projectRow (root.getChildFile ("Second.vst3"), true) };
    restoreInNewHost (root.getChildFile ("Vst"), {}, stream, true); // does not return
    FAIL() << "the second plug-in should have ended the process";
}

// The start after a crash holds the crashed plug-in off while everything else loads, and so
// does every start after it: the other loads must not clear the marker that names it.
TEST (CrashRecovery, everyStartAfterACrashHoldsThePluginOffUntilTheUserTurnsItOn)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScratchFolder scratch;
    const auto vst = scratch.child ("Vst");
    const auto crash = fixtureBundle ("RvlCrash").getFullPathName();
    Vst3Payload voice, stream;
    voice.rows = { projectRow (fixtureBundle ("RvlGain")) };
    // The crashing effect comes second, so an effect that loads before it has a chance to disturb
    // the marker.
    stream.rows = { projectRow (fixtureBundle ("RvlParams")), projectRow (fixtureBundle ("RvlCrash"), true) };
    const auto reverb = [&]
    {
        juce::String text;
        // Uses a separate folder, so that producing the Return's text cannot touch the marker
        // under test.
        VstHost scratchHost (scratch.child ("chain").getFullPathName());
        EXPECT_TRUE (scratchHost.addEffect (sharedReturn1, describeFixture ("RvlGain"), {}).wasOk());
        EXPECT_TRUE (scratchHost.serialiseChain (sharedReturn1, text).wasOk());
        return VstHost::ReturnChainTexts { text };
    }();
    ASSERT_TRUE (writeCrashMarker (vst.getChildFile ("loading-plugin.txt"), crash)); // as the crash left it

    // All six starts share one folder and the marker written once above, so each depends on the
    // one before having kept the name.
    for (const bool exclusive : { true, false })
        for (int start = 2; start <= 4; ++start)
        {
            SCOPED_TRACE ((exclusive ? "vocal-preset project, start " : "legacy project, start ") + juce::String (start));
            // Lives for one pass of the loop and is destroyed before the next start opens the
            // folder.
            const auto host = restoreInNewHost (vst, voice, stream, exclusive, reverb);
            auto& held = *host->getChainNodes (streamChain)[1];
            EXPECT_NE (host->getChainNodes (voiceChain)[0]->instance, nullptr);
            EXPECT_NE (host->getChainNodes (streamChain)[0]->instance, nullptr);
            EXPECT_EQ (held.instance, nullptr);
            EXPECT_TRUE (held.heldAfterCrash);
            EXPECT_TRUE (held.bypassed);
            EXPECT_FALSE (held.state.isEmpty()) << "kept in the project";
            // The marker keeps two things apart: the load that was under way when the process
            // ended, and the plug-ins held off since.
            const auto state = readCrashMarkerState (host->getLoadingMarkerFile());
            EXPECT_EQ (state.interrupted, "") << "the others loaded: no load is left interrupted";
            EXPECT_EQ (state.held, juce::StringArray (crash)) << "the crashed one stays named for the next start";
            EXPECT_FALSE (host->isRecoveryModeActive());
            EXPECT_NE (host->getChainNodes (sharedReturn1)[0]->instance, nullptr) << "so the Returns load as well";
            EXPECT_EQ (held.statusText, "Off: this plugin crashed while loading. Turn it on to load it again.");
            // A retry reports success even though it passes over the held effect; only turning the
            // effect on ends the hold.
            ASSERT_TRUE (host->retryUnavailableEffects (streamChain).wasOk());
            EXPECT_EQ (held.instance, nullptr) << "a retry of the others leaves it off";
            const auto named = host->findCrashHeldEffect();
            ASSERT_TRUE (named.has_value());
            EXPECT_EQ (named->chain, (int)streamChain);
            EXPECT_EQ (named->name, "RvlCrash");
            ChainSnapshot s;
            ASSERT_TRUE (host->getChainSnapshot (streamChain, s));
            EXPECT_TRUE (s.effects[1].heldAfterCrash);
            EXPECT_TRUE (s.effects[1].bypassed);
        }

    // Fixed since (a state that no longer crashes): turning it on loads it and ends the hold.
    stream.rows[1].state.reset();
    auto host = restoreInNewHost (vst, voice, stream, true);
    ChainSnapshot s;
    ASSERT_TRUE (host->getChainSnapshot (streamChain, s));
    // Built from the snapshot just taken, with the row and the node's serial, so that it names
    // exactly this effect at its current revision.
    const EffectToken token { s.token.chain, s.token.appOwner, s.token.revision, 1, s.effects[1].nodeSerial };
    // Clearing the bypass makes the host load the plug-in, which works now that the row has no
    // state to restore.
    ASSERT_TRUE (host->setEffectBypassed (streamChain, 1, false, &token).wasOk());
    auto& on = *host->getChainNodes (streamChain)[1];
    EXPECT_NE (on.instance, nullptr);
    EXPECT_FALSE (on.bypassed);
    EXPECT_FALSE (on.heldAfterCrash);
    EXPECT_FALSE (host->getLoadingMarkerFile().exists()) << "the marker goes only now";
    EXPECT_FALSE (host->findCrashHeldEffect().has_value());

    // The new host is fully restored before the assignment destroys the old one, so "on" must not
    // be used after this.
    host = restoreInNewHost (vst, voice, stream, true);
    EXPECT_NE (host->getChainNodes (streamChain)[1]->instance, nullptr) << "the next start loads it again";
}

TEST (CrashRecovery, aSecondPluginThatCrashesWhileTheFirstIsHeldLeavesBothHeldAtTheNextStart)
{
    juce::ScopedJuceInitialiser_GUI gui;
    ScratchFolder scratch;
    // Two copies of one bundle have different paths, and the marker tells plug-ins apart by path.
    const auto first = copyBundle (fixtureBundle ("RvlCrash"), scratch.get(), "First");
    const auto second = copyBundle (fixtureBundle ("RvlCrash"), scratch.get(), "Second");
    const auto marker = scratch.child ("Vst/loading-plugin.txt");
    // Makes the first copy the one that has already crashed, so the child holds it and gets as far
    // as loading the second.
    ASSERT_TRUE (writeCrashMarker (marker, first.getFullPathName()));

    juce::ChildProcess child;
    // The filter names one test in full, so that the other crashing child does not run.
    ASSERT_TRUE (child.start (juce::StringArray {
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(), "--gtest_also_run_disabled_tests",
        "--gtest_filter=CrashChild.DISABLED_loadsASecondCrashingPluginWhileTheFirstIsHeld",
        crashFolderFlag + scratch.get().getFullPathName() }));
    const auto output = child.readAllProcessOutput();
    EXPECT_TRUE (child.waitForProcessToFinish (30000));
    EXPECT_FALSE (output.contains ("[  PASSED  ]")) << output;
    const auto state = readCrashMarkerState (marker);
    // The new crash is recorded as interrupted without pushing out the name already held.
    EXPECT_EQ (state.interrupted, second.getFullPathName()) << output;
    EXPECT_EQ (state.held, juce::StringArray (first.getFullPathName()));

    Vst3Payload stream;
    stream.rows = { projectRow (first, true), projectRow (second, true) };
    // Both rows carry a state that would end this process too, so simply getting past this line
    // shows that neither was loaded.
    const auto host = restoreInNewHost (scratch.child ("Vst"), {}, stream, true);
    for (const auto& node : host->getChainNodes (streamChain))
    {
        EXPECT_EQ (node->instance, nullptr);
        // The interrupted plug-in and the one held before it are now treated alike.
        EXPECT_TRUE (node->heldAfterCrash);
    }
}
