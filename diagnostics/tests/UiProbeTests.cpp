/*
 * Checks the percentile rule on its own, then runs a probe on a small component and reads its CSV
 * file. The test supplies the load itself: one paint, two timing scopes and one blocked message,
 * with the message loop pumped so that the row timer can fire. The file is read after the probe is
 * destroyed, when its paint hook and timing sink must be gone as well.
 */
#include "diagnostics/UiProbe.h"
#include "tests/support/EngineTestSupport.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
TEST (UiProbePercentile, takesTheElementAtTheFlooredIndexClampedToTheLast)
{
    struct Case
    {
        std::vector<float> values;
        double q;
        float expected;
    };
    // For q = 0.95 the index is floor(4 x 0.95) = 3. The unsorted input proves the sorting in the
    // last two cases, where index 3 holds 2 as given and 4 once sorted; index 2 holds 3 either
    // way.
    const Case cases[] = {
        { {}, 0.5, 0.0f },
        { { 7.0f }, 0.5, 7.0f },
        { { 7.0f }, 1.0, 7.0f },
        { { 4.0f, 1.0f, 3.0f, 2.0f }, 0.5, 3.0f }, // index 2 of four
        { { 4.0f, 1.0f, 3.0f, 2.0f }, 1.0, 4.0f }, // index 4 clamped to 3
        { { 4.0f, 1.0f, 3.0f, 2.0f }, 0.95, 4.0f },
    };
    for (const auto& c : cases)
        EXPECT_EQ (UiProbe::percentile (c.values, c.q), c.expected) << c.q << " of " << c.values.size();
}

struct UiProbeTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI gui;
    juce::File root = juce::File::createTempFile ("rvl-ui-probe");
    juce::Component parent, probed;

    // Neither component is put on the desktop, so no window repaints them and the only paints are
    // those a test asks for.
    UiProbeTest()
    {
        root.createDirectory();
        parent.setSize (400, 300);
        probed.setBounds (0, 0, 200, 100);
        parent.addAndMakeVisible (probed);
    }
    ~UiProbeTest() override { root.deleteRecursively(); }

    static juce::StringArray rowsOf (const juce::File& csv)
    {
        return juce::StringArray::fromLines (csv.loadFileAsString().trimEnd());
    }
    // Empty fields between commas are kept, so a missing value does not shift the columns after
    // it.
    static juce::StringArray columns (const juce::String& row) { return juce::StringArray::fromTokens (row, ",", ""); }
};

TEST_F (UiProbeTest, anExistingFolderLeavesTheProbeInactive)
{
    const auto folder = root.getChildFile ("taken");
    ASSERT_TRUE (folder.createDirectory());
    {
        UiProbe probe (probed, folder);
        EXPECT_FALSE (probe.isActive());
        const UiTimingScope timing (0); // nobody listens
        test::pumpFor (50);
    }
    EXPECT_FALSE (folder.getChildFile ("ui-probe.csv").exists());
    EXPECT_EQ (probed.getCachedComponentImage(), nullptr);
    EXPECT_EQ (activeUiTimingSink(), nullptr);
}

TEST_F (UiProbeTest, writesTheHeaderAndARowASecondWithPaintsTimingsAndDispatchLatency)
{
    // Must not exist yet, since the probe only works in a folder it makes itself.
    const auto folder = root.getChildFile ("probe");
    {
        UiProbe probe (probed, folder);
        ASSERT_TRUE (probe.isActive());
        EXPECT_NE (probed.getCachedComponentImage(), nullptr);

        // A paint of the parent goes through the probe's hook for the probed child.
        juce::Image image (juce::Image::ARGB, 400, 300, true);
        juce::Graphics g (image);
        parent.paintEntireComponent (g, false);
        {
            const UiTimingScope tick (0);
            // Sets the lower limit of 3 ms that the longest main tick is checked against.
            juce::Thread::sleep (3);
        }
        {
            const UiTimingScope meters (1);
        }
        // Somewhat over the one-second row interval, so that a row is due within it.
        test::pumpFor (1100); // the first row

        // A blocked message thread: one message waits, the next row shows it.
        juce::MessageManager::callAsync ([]
                                         {
                                             juce::Thread::sleep (500);
                                         });
        test::pumpFor (1100);
    }
    EXPECT_EQ (probed.getCachedComponentImage(), nullptr);
    EXPECT_EQ (activeUiTimingSink(), nullptr);

    const auto rows = rowsOf (folder.getChildFile ("ui-probe.csv"));
    ASSERT_GE (rows.size(), 3) << "header, two timed rows and the last one";
    EXPECT_EQ (rows[0], UiProbe::header);
    for (int i = 1; i < rows.size(); ++i)
        EXPECT_EQ (columns (rows[i]).size(), 21) << rows[i];

    const auto first = columns (rows[1]);
    EXPECT_EQ (first[2], "200");
    EXPECT_EQ (first[3], "100");
    EXPECT_EQ (first[5], "1") << "one paint";
    // 200 x 100 = 20000 pixels, or 0.020 million.
    EXPECT_EQ (first[10], "0.020") << "200 x 100 pixels";
    EXPECT_EQ (first[11], "1") << "one main tick";
    EXPECT_GE (first[13].getDoubleValue(), 3.0);
    EXPECT_EQ (first[14], "1") << "one meter refresh";
    EXPECT_GT (first[17].getIntValue(), 20) << "a message every few milliseconds";

    bool sawBlock = false;
    // Which row holds the long wait depends on timing, so one match among the later rows is
    // enough. Their zero paint counts show that each row starts counting afresh.
    for (int i = 2; i < rows.size(); ++i)
    {
        const auto c = columns (rows[i]);
        EXPECT_EQ (c[5], "0");
        EXPECT_EQ (c[6], "0.000") << "no paints: percentiles 0";
        sawBlock = sawBlock || (c[20].getDoubleValue() > 400.0 && c[20].getDoubleValue() < 700.0);
    }
    EXPECT_TRUE (sawBlock) << "the blocked message waited about 500 ms";
}
} // namespace
} // namespace rvl
