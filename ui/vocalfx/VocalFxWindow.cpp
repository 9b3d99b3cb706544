#include "ui/vocalfx/VocalFxWindow.h"

namespace rvl
{
namespace
{
/** Holds the protection-only window's place until its panel exists. */
class ProtectionPlaceholder : public juce::Component
{
public:
    ProtectionPlaceholder()
    {
        setTitle ("Protection");
        setSize (680, 240);
    }
};
} // namespace

VocalFxWindow::VocalFxWindow (AudioEngine& engine, bool dark, juce::Component* centreAround, bool protection)
    : juce::DialogWindow (protection ? "Protection" : "Built-in Vocal FX", paletteFor (dark).window, true, true, 1.0f)
{
    lookAndFeel.applyPalette (dark);
    setLookAndFeel (&lookAndFeel);
    setUsingNativeTitleBar (true);

    juce::Component* content = protection ? static_cast<juce::Component*> (new ProtectionPlaceholder())
                                          : new FxEditor (engine, lookAndFeel);
    const int contentHeight = content->getHeight();
    viewport.setScrollBarsShown (true, true); // bars only when needed
    viewport.setViewedComponent (content, true);
    setContentNonOwned (&viewport, false);

    setResizable (true, false);
    setResizeLimits (420, 240, 1200, 1100);
    const auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
    const auto user = display != nullptr ? display->userArea : juce::Rectangle<int> (0, 0, 1280, 800);
    const int w = std::min (user.getWidth() - 24, 680);
    const int h = std::min (user.getHeight() - 64, contentHeight);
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
    viewport.setViewedComponent (nullptr);
    setLookAndFeel (nullptr);
}

void VocalFxWindow::setDarkTheme (bool dark)
{
    lookAndFeel.applyPalette (dark);
    setBackgroundColour (paletteFor (dark).window);
    sendLookAndFeelChange();
    if (auto* editor = getEditor())
        for (auto& page : editor->getPages())
            page->refreshColours();
    repaint();
}

void VocalFxWindow::resized()
{
    juce::DialogWindow::resized();
    // The editor is resizable down to 600 px: it fills the window's width, and scrolls
    // sideways only in a narrower window.
    if (auto* editor = getEditor())
        editor->setSize (std::max (600, viewport.getWidth()), editor->getHeight());
}

void VocalFxWindow::closeButtonPressed()
{
    setVisible (false);
}

void VocalFxWindow::visibilityChanged()
{
    juce::DialogWindow::visibilityChanged();
    if (auto* editor = getEditor())
        editor->setShown (isVisible());
}
} // namespace rvl
