#include "platform/NativeWindowGeometry.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace rvl
{
TEST (NativeWindowGeometry, aWindowThatIsNotThereAnswersNoWithoutEndingTheProcess)
{
    platform::NativeWindowGeometry geometry;
    // 0 is never a window; a resource id with no client bits set is none on any server.
    for (const std::uintptr_t window : { std::uintptr_t { 0 }, std::uintptr_t { 0x1fffffff } })
    {
        SCOPED_TRACE (window);
        EXPECT_FALSE (geometry.exists (window));
        EXPECT_FALSE (geometry.isViewable (window));
        EXPECT_FALSE (geometry.isMinimised (window));
        EXPECT_FALSE (geometry.isMaximised (window));
        EXPECT_FALSE (geometry.frameRect (window).has_value());
        EXPECT_FALSE (geometry.resizeClient (window, 100, 100));
    }
}
} // namespace rvl
