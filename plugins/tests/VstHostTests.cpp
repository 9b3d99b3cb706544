/*
 * Builds hosts and nodes directly and checks their settings parsing, starting state, change
 * counting and chain snapshots. The plain tests make their own VstHost from an empty folder, so
 * each works in a separate temporary folder. The HostTest cases use the fixture's host, fill its
 * chains with add() and read them back as snapshots. Snapshots and lane identities both depend on
 * the chain mutex, so the order of locking and reading matters there.
 */
#include "plugins/HeavyPluginSettings.h"
#include "plugins/tests/HostTestSupport.h"
#include "tests/support/HeldElsewhere.h"

#include <thread>

using namespace rvl;
using rvl::test::HostTest;

TEST (VstHostSettings, heavyPluginModeReadsOffAllAndAutoIgnoringCaseAndBlanks)
{
    struct Case
    {
        const char* text;
        int expected;
    };
    // Blanks around the word and its case are ignored, so "  ALL \t" gives 2. A blank inside is
    // not: "al l" is an unknown word and gives 1, like empty text.
    constexpr Case cases[] = { { "  ALL \t", 2 }, { "Off", 0 }, { "off", 0 }, { "auto", 1 }, { "heavy", 1 }, { "", 1 }, { "al l", 1 } };
    for (const auto& c : cases)
        EXPECT_EQ (parseHeavyPluginMode (c.text), c.expected) << "'" << c.text << "'";
}

TEST (VstHostSettings, heavyPluginBlocksKeepsOneToThreeAndFallsBackOtherwise)
{
    struct Case
    {
        const char* text;
        int expected;
    };
    // Zero, negative numbers and plain words give 2, while a number above three is cut to 3. The
    // last text is too large for a 32-bit int and must still end at 3 instead of wrapping round.
    constexpr Case cases[] = { { "", 2 }, { "0", 2 }, { "-5", 2 }, { "blocks", 2 }, { "1", 1 }, { "2", 2 }, { "3", 3 }, { "4", 3 }, { "100", 3 }, { "2x", 2 }, { "007", 3 }, { "01", 1 }, { "99999999999999", 3 } };
    for (const auto& c : cases)
        EXPECT_EQ (parseHeavyPluginBlocks (c.text), c.expected) << "'" << c.text << "'";
}

TEST (VstHostConstruction, anEmptyFolderGivesEachHostItsOwnIsolatedVstFolder)
{
    VstHost a ({}), b ({});
    for (auto* host : { &a, &b })
    {
        const auto folder = host->getDataFolder();
        EXPECT_EQ (folder.getFileName(), "Vst");
        const auto id = folder.getParentDirectory().getFileName();
        EXPECT_EQ (id.length(), 32);
        EXPECT_TRUE (id.containsOnly ("0123456789abcdef")) << id;
        EXPECT_EQ (folder.getParentDirectory().getParentDirectory().getFileName(), "Ravelinthorpe-diagnostics");
        EXPECT_EQ (folder.getParentDirectory().getParentDirectory().getParentDirectory(),
                   juce::File::getSpecialLocation (juce::File::tempDirectory));
    }
    EXPECT_NE (a.getDataFolder(), b.getDataFolder());
}

TEST (VstHostConstruction, startsWithOpenGatesPreparedForTheDefaultRate)
{
    VstHost host ({});
    EXPECT_EQ (host.getSampleRate(), 48000.0);
    EXPECT_EQ (host.getDeviceBlockSize(), 256);
    EXPECT_TRUE (host.arePluginsEnabled());
    EXPECT_FALSE (host.isPaused());
    for (int lane = 0; lane < numAppLanes; ++lane)
        EXPECT_EQ (host.getLaneGateWord (lane), 0u);
    EXPECT_EQ (host.getStatusText(), "");
}

TEST (VstHostNode, serialsGrowAndAreNeverReused)
{
    // Peeking gives a lower bound for the next node's serial, which is why the later check is "at
    // least" and not "equal".
    const auto next = VstHost::Node::peekNextSerial();
    EXPECT_GE (next, 1u);
    std::uint64_t first = 0;
    {
        // This node is destroyed before b is built, so b's higher serial shows that a freed serial
        // is not handed out again.
        VstHost::Node a;
        first = a.serial;
        EXPECT_EQ (a.rowId.length(), 36);
        EXPECT_EQ (a.rowId, a.rowId.toLowerCase());
        EXPECT_EQ (a.buffer.getNumChannels(), 2);
        EXPECT_EQ (a.buffer.getNumSamples(), 256);
    }
    VstHost::Node b;
    EXPECT_GE (first, next);
    EXPECT_GT (b.serial, first);
}

TEST (VstHostNoiseReduction, clampsAndMovesTheGenerationOnlyOnAChange)
{
    VstHost host ({});
    const auto g0 = host.getGeneration();
    // -4 is raised to 0, which is the amount already set, so the generation stays at g0.
    host.setHeadphoneNoiseReduction (-4);
    EXPECT_EQ (host.getHeadphoneNoiseAmount(), 0);
    EXPECT_EQ (host.getGeneration(), g0);
    host.setHeadphoneNoiseReduction (45);
    EXPECT_EQ (host.getHeadphoneNoiseAmount(), 30);
    EXPECT_EQ (host.getGeneration(), g0 + 1);
    host.setHeadphoneNoiseReduction (12);
    // The repeated 12 changes nothing. 45 (held to 30) and the first 12 are the two changes, hence
    // g0 + 2.
    host.setHeadphoneNoiseReduction (12);
    EXPECT_EQ (host.getGeneration(), g0 + 2);
}

TEST_F (HostTest, aSnapshotTakenWhileTheChainMutexIsHeldReturnsFalseAndLeavesTheOutput)
{
    add (streamChain, "RvlGain");
    ChainSnapshot out;
    // A marker value: it would be overwritten if the failed call touched the output.
    out.latency = 1234;
    test::HeldElsewhere holder (host->getChainMutex());
    // The call has to give up at once. If it waited for the mutex the test would hang, since
    // release() comes after it.
    EXPECT_FALSE (host->getChainSnapshot (streamChain, out));
    holder.release();
    EXPECT_EQ (out.latency, 1234);
    EXPECT_TRUE (out.effects.empty());
    ASSERT_TRUE (host->getChainSnapshot (streamChain, out));
    EXPECT_EQ (out.effects.size(), 1u);
}

TEST_F (HostTest, snapshotsCarryTheLaneOwnerOnlyForApplicationChains)
{
    {
        // The lock ends with this block, because a snapshot fails while the chain mutex is held.
        const std::lock_guard<std::mutex> lock (host->getChainMutex());
        host->setAppLaneIdentity (1, "/usr/bin/player", "Player");
    }
    const auto app = snapshot (appInsert1 + 1);
    EXPECT_EQ (app.appIdentity, "/usr/bin/player");
    EXPECT_EQ (app.token.appOwner, 1);
    const auto voice = snapshot (voiceChain);
    EXPECT_EQ (voice.appIdentity, "");
    EXPECT_EQ (voice.token.appOwner, 0);
}

TEST_F (HostTest, effectsAfterAStreamOnlyVoiceEffectWaitForAHeadphoneTwin)
{
    add (voiceChain, "RvlGain");
    add (voiceChain, "RvlParams");
    add (voiceChain, "RvlMono");
    // This reaches the middle effect. It and the one before it keep state 0, and the one after it
    // goes to 1.
    ASSERT_TRUE (host->setEffectStreamOnly (1, true).wasOk());
    const auto s = snapshot (voiceChain);
    ASSERT_EQ (s.effects.size(), 3u);
    EXPECT_EQ (s.effects[0].headphoneState, 0);
    EXPECT_EQ (s.effects[1].headphoneState, 0);
    EXPECT_TRUE (s.effects[1].streamOnly);
    EXPECT_EQ (s.effects[2].headphoneState, 1);
}
