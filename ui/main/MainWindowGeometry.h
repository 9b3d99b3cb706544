// The main window itself: its size and place on the screen.

#pragma once

#include <juce_graphics/juce_graphics.h>

#include <optional>

namespace rvl
{
/** Where the main window may go on a display and how it grows with its content. Pure
    functions of rectangles, so every rule is tested without a window manager. */
namespace mainwindow
{
constexpr int maximumWidth = 3200;
constexpr int maximumHeight = 2000;

/** The display's user area less 20 px of width and 44 px of height (never below 0), moved
    10 px right and 22 px down. */
juce::Rectangle<int> usableArea (juce::Rectangle<int> userArea) noexcept;
/** Without any display the usable area is 1280 x 800 at the origin. */
juce::Rectangle<int> fallbackUsableArea() noexcept;

/** min(usable, 1100 x 740) .. 3200 x 2000. */
struct Limits
{
    int minWidth = 0, minHeight = 0, maxWidth = maximumWidth, maxHeight = maximumHeight;
};
Limits limitsFor (juce::Rectangle<int> usable) noexcept;

/** The opening bounds: the preferred size within the usable area, centred on the user area. */
juce::Rectangle<int> openingBounds (juce::Rectangle<int> userArea, juce::Rectangle<int> usable, int preferredWidth,
                                    int preferredHeight) noexcept;

/** The bounds after the content's preferred size grew; none when nothing changes. The height
    follows only while it still equals the height the window last set itself. */
std::optional<juce::Rectangle<int>> grownBounds (juce::Rectangle<int> current, juce::Rectangle<int> usable,
                                                 int widthGrowth, int heightGrowth, int rememberedHeight) noexcept;
} // namespace mainwindow
} // namespace rvl
