/*
 * Makes a main window and its audio engine over a temporary folder, then checks that they advance
 * only when the test drives them. A single test follows one window from creation through settling
 * and control look-ups to its reset. The order matters: the look-ups need a live window, and the
 * last expectations need it gone.
 */
#include "selfcheck/SuiteWindow.h"

#include "engine/AudioEngine.h"
#include "selfcheck/SuiteFrame.h"
#include "ui/main/MainComponent.h"
#include "ui/main/ReturnsSection.h"
#include "ui/main/SettingsAndUpdate.h"

#include <gtest/gtest.h>

namespace rvl
{
namespace
{
struct SuiteWindowTest : ::testing::Test
{
    // Keeps JUCE's GUI running for the whole test, so it is up before the window is made and
    // outlives it.
    juce::ScopedJuceInitialiser_GUI gui;
    // This only picks an unused name; SetUp creates the folder itself.
    juce::File root = juce::File::createTempFile ("rvl-suite-window");

    void SetUp() override { ASSERT_TRUE (root.createDirectory()); }
    void TearDown() override { root.deleteRecursively(); }
};
} // namespace

TEST_F (SuiteWindowTest, aSuitesWindowLivesBelowItsReportFolderTicksOnlyWhenAskedAndSettlesStopped)
{
    auto w = selftest::SuiteWindow::make (root, "host", "settings.xml");
    ASSERT_NE (w.main, nullptr);
    EXPECT_FALSE (w.main->isTimerRunning()) << "the suite ticks the window";
    EXPECT_EQ (w.main->getSettingsAndUpdate().getSettingsFile(), root.getChildFile ("settings.xml"));
    EXPECT_TRUE (w.engine->isSyntheticMicrophone());
    EXPECT_EQ (w.engine->getVstHost().getDataFolder(), root.getChildFile ("host"));
    EXPECT_TRUE (w.main->isVocalPresetProject()) << "the vocal-preset workflow";

    const auto outcome = w.settle (1500, 2.0, {});
    EXPECT_TRUE (outcome.settled);
    EXPECT_GE (outcome.ticks, 1);
    EXPECT_FALSE (w.isRestoreInProgress());
    EXPECT_TRUE (w.isMicrophoneHeld());
    EXPECT_FALSE (w.engine->isDeviceOpen());

    int asked = 0;
    // The extra condition refuses at every tick, so the limit of 5 runs out: five ticks, five
    // questions, not settled.
    const auto waiting = w.settle (5, 0.0, {}, [&asked]
                                   {
                                       ++asked;
                                       return false;
                                   });
    EXPECT_FALSE (waiting.settled) << "a further condition that never holds keeps it waiting";
    EXPECT_EQ (waiting.ticks, 5);
    EXPECT_EQ (asked, 5);

    EXPECT_EQ (&w.mixerRow(), w.main->findControl ("mixerCanvas"));
    EXPECT_EQ (w.micFader().getTitle(), "Mic gain");
    EXPECT_EQ (&selftest::SuiteWindow::viewportOf (w.mixerRow()), w.mixerRow().findParentComponentOfClass<juce::Viewport>());
    EXPECT_EQ (w.returns().getOrder().size(), 0u);
    EXPECT_THROW (w.control<juce::Slider> ("no such control"), std::runtime_error);
    EXPECT_THROW (w.control<juce::Slider> ("mixerCanvas"), std::runtime_error) << "a control of another type is missing too";
    // A component without a parent has no viewport above it, which must raise an error.
    juce::Component loose;
    EXPECT_THROW (selftest::SuiteWindow::viewportOf (loose), std::runtime_error);

    // After this both pointers are null, so an accessor has to throw instead of reaching through
    // them.
    w.reset();
    EXPECT_EQ (w.main, nullptr);
    EXPECT_EQ (w.engine, nullptr);
    EXPECT_THROW (w.returns(), std::runtime_error);
}
} // namespace rvl
