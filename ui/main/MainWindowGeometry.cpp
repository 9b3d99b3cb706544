// The main window itself: its size and place on the screen.

#include "ui/main/MainWindowGeometry.h"

namespace rvl::mainwindow
{
juce::Rectangle<int> usableArea (juce::Rectangle<int> user) noexcept
{
    return { user.getX() + 10, user.getY() + 22, juce::jmax (0, user.getWidth() - 20), juce::jmax (0, user.getHeight() - 44) };
}

juce::Rectangle<int> fallbackUsableArea() noexcept { return { 0, 0, 1280, 800 }; }

Limits limitsFor (juce::Rectangle<int> usable) noexcept
{
    return { juce::jmin (usable.getWidth(), 1100), juce::jmin (usable.getHeight(), 740), maximumWidth, maximumHeight };
}

juce::Rectangle<int> openingBounds (juce::Rectangle<int> user, juce::Rectangle<int> usable, int preferredWidth,
                                    int preferredHeight) noexcept
{
    return user.withSizeKeepingCentre (juce::jmin (usable.getWidth(), preferredWidth),
                                       juce::jmin (usable.getHeight(), preferredHeight));
}

std::optional<juce::Rectangle<int>> grownBounds (juce::Rectangle<int> current, juce::Rectangle<int> usable,
                                                 int widthGrowth, int heightGrowth, int rememberedHeight) noexcept
{
    if (widthGrowth <= 0 && heightGrowth <= 0)
        return std::nullopt;

    const int w = current.getWidth(), h = current.getHeight();
    const int newW = juce::jmax (w, juce::jmin (w + widthGrowth, usable.getWidth(), maximumWidth));
    int newH = h;
    if (heightGrowth > 0 && h == rememberedHeight)
        newH = juce::jmax (h, juce::jmin (h + heightGrowth, usable.getHeight(), maximumHeight));
    if (newW == w && newH == h)
        return std::nullopt;

    const int x = juce::jlimit (usable.getX(), juce::jmax (usable.getX(), usable.getRight() - newW), current.getX());
    const int y = juce::jlimit (usable.getY(), juce::jmax (usable.getY(), usable.getBottom() - newH), current.getY());
    return juce::Rectangle<int> (x, y, newW, newH);
}
} // namespace rvl::mainwindow
