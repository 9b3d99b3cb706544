#include "plugins/tests/HostTestSupport.h"

using namespace rvl;

// A plug-in that kills the process while it loads must leave "loading-plugin.txt" behind,
// so that the next run starts in recovery mode. The crash happens for real, in a child
// run of this test executable.
namespace
{
const char* folderFlag = "--rvl-crash-folder=";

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
    juce::ScopedJuceInitialiser_GUI gui;
    VstHost host (folder);
    const auto description = rvl::test::describeFixture ("RvlCrash");
    ASSERT_TRUE (host.addEffect (streamChain, description, {}).wasOk());
    auto& node = *host.getChainNodes (streamChain).front();
    node.instance->getParameters()[0]->setValueNotifyingHost (1.0f);
    node.instance->getStateInformation (node.state);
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
    const auto output = child.readAllProcessOutput();
    EXPECT_TRUE (child.waitForProcessToFinish (30000));
    EXPECT_FALSE (output.contains ("[  PASSED  ]")) << output;

    const auto marker = vst.getChildFile ("loading-plugin.txt");
    ASSERT_TRUE (marker.existsAsFile()) << output;
    EXPECT_EQ (marker.loadFileAsString(), rvl::test::fixtureBundle ("RvlCrash").getFullPathName());

    {
        VstHost next (vst.getFullPathName());
        EXPECT_TRUE (next.isRecoveryModeActive());
        ASSERT_TRUE (next.addEffect (streamChain, rvl::test::describeFixture ("RvlCrash"), {}).wasOk());
        EXPECT_FALSE (next.isRecoveryModeActive()) << "an explicit load that returns ends recovery mode";
        ChainSnapshot s;
        ASSERT_TRUE (next.getChainSnapshot (streamChain, s));
        EXPECT_TRUE (s.effects[0].loaded);
    }
    root.deleteRecursively();
}
