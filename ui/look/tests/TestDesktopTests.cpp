#include "ui/look/tests/UiTestSupport.h"

#include <gtest/gtest.h>

#include <sys/resource.h>

namespace rvl::test
{
namespace
{
/** Minor page faults of every child this process has reaped: any program started and waited
    for adds hundreds. */
long reapedChildFaults()
{
    rusage usage {};
    getrusage (RUSAGE_CHILDREN, &usage);
    return usage.ru_minflt;
}
} // namespace

// Without a settings manager on the test's X server JUCE forks gsettings for the theme and the
// scale, from a process full of threads; under the sanitizers such a child can deadlock on the
// allocator's lock and hang the test (scripts/with-display starts rvl_xsettings for that).
TEST (TestDesktop, theFrameworkReadsThemeAndScaleFromTheServerAndStartsNoProgram)
{
    const auto before = reapedChildFaults();
    ensureJuceGui();
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < 3; ++i)
    {
        EXPECT_FALSE (desktop.isDarkModeActive()) << "the manager's theme is Adwaita";
        EXPECT_EQ (desktop.getDisplays().getPrimaryDisplay()->scale, 1.0);
    }
    EXPECT_EQ (reapedChildFaults(), before) << "a program (gsettings) was started and reaped";
}
} // namespace rvl::test
