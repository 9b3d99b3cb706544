#include "ui/vocalfx/VocalFxWindow.h"
#include "ui/look/WindowTitles.h"

namespace rvl
{
namespace
{
/** Below this width the panel scrolls sideways instead of squeezing its rows further. */
constexpr int narrowestPanel = 760;
} // namespace

VocalFxWindow::VocalFxWindow (AudioEngine& engine, bool dark, juce::Component* centreAround, bool protection)
    : juce::DialogWindow (protection ? "Protection" : "Built-in Vocal FX", paletteFor (dark).window, true, true, 1.0f)
    , panel (engine, dark, protection, nullptr, 0)
{
    // Taken before any layout: the window's resized() fits the panel to the viewport.
    const int panelWidth = panel.getWidth(), panelHeight = panel.getHeight();
    lookAndFeel.applyPalette (dark);
    setLookAndFeel (&lookAndFeel);
    setUsingNativeTitleBar (true);
    keepShownTitle (*this, protection ? "Protection" : "Built-in Vocal FX");
    viewport.setScrollBarsShown (true, true); // bars only when needed
    viewport.setViewedComponent (&panel, false);
    setContentNonOwned (&viewport, false);

    setResizable (true, false);
    setResizeLimits (420, 240, 1400, 1100);
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto user = display != nullptr ? display->userArea : juce::Rectangle<int> (0, 0, 1280, 800);
    const int w = std::min (user.getWidth() - 24, panelWidth);
    const int h = std::min (user.getHeight() - 64, panelHeight);
    if (centreAround != nullptr)
        centreAroundComponent (centreAround, w, h);
    else
        centreWithSize (w, h);
    setTopLeftPosition (juce::jlimit (user.getX(), std::max (user.getX(), user.getRight() - getWidth()), getX()),
                        juce::jlimit (user.getY(), std::max (user.getY(), user.getBottom() - getHeight()), getY()));
    setVisible (true);
}

VocalFxWindow::~VocalFxWindow()
{
    clearContentComponent();
    viewport.setViewedComponent (nullptr, false);
    setLookAndFeel (nullptr);
}

void VocalFxWindow::setDarkTheme (bool dark)
{
    lookAndFeel.applyPalette (dark);
    setBackgroundColour (paletteFor (dark).window);
    panel.setDarkTheme (dark);
    sendLookAndFeelChange();
    repaint();
}

void VocalFxWindow::resized()
{
    juce::DialogWindow::resized();
    // The panel fills the window's width and keeps its own height; the viewport scrolls
    // whatever does not fit.
    const int bar = panel.getHeight() > viewport.getHeight() ? viewport.getScrollBarThickness() : 0;
    panel.setSize (std::max (narrowestPanel, viewport.getWidth() - bar), panel.getHeight());
}

void VocalFxWindow::closeButtonPressed()
{
    setVisible (false);
}
} // namespace rvl
