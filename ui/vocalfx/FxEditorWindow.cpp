/*
 * Runs the top-level window that carries one effects editor and moves it between two homes, the
 * desktop and a dock area inside a host component. Construction sizes the window from the
 * display's user area; updateDocking later switches homes and, while docked, follows the dock
 * area. The docked flag and desktopBounds carry the state between calls. The close button, Escape
 * and the editor's own close request all end in closeButtonPressed.
 */
#include "ui/vocalfx/FxEditorWindow.h"

#include "ui/look/Translation.h"
#include "ui/look/WindowTitles.h"

namespace rvl
{
// The floor of 1 keeps the limits positive on a tiny display, and minimum <= initial <= maximum
// holds on both axes. A 1280 x 800 area leaves 1256 x 736: minimum 600 x 420, maximum 1256 x 736,
// initial 760 x 500 on the desktop.
EditorWindowGeometry editorWindowGeometry (juce::Rectangle<int> userArea, bool onDesktop)
{
    const int w = std::max (1, userArea.getWidth() - 24);
    const int h = std::max (1, userArea.getHeight() - 64);
    return { { std::min (w, 600), std::min (h, 420) },
             { std::max (w, 600), std::max (h, 420) },
             { std::min (w, 760), std::min (h, onDesktop ? 500 : 526) } };
}

FxEditorWindow::FxEditorWindow (AudioEngine& engine, VelquistLookAndFeel& laf, juce::Component* centreAround)
    : juce::DialogWindow (tr ("Built-in effects"), laf.getPalette().surface, true, true, 1.0f)
    , editor (engine, laf)
{
    setLookAndFeel (&laf);
    setUsingNativeTitleBar (true);
    keepShownTitle (*this, "Built-in effects");
    setContentNonOwned (&editor, true);
    setResizable (true, false);
    editor.onClose = [this]
    {
        closeButtonPressed();
    };

    const auto* display = centreAround != nullptr
                              ? juce::Desktop::getInstance().getDisplays().getDisplayForRect (centreAround->getScreenBounds())
                              : nullptr;
    const auto user = display != nullptr ? display->userArea : juce::Rectangle<int> (0, 0, 1280, 800);
    const auto g = editorWindowGeometry (user, true);
    setResizeLimits (g.minimum.x, g.minimum.y, g.maximum.x, g.maximum.y);
    auto* top = centreAround != nullptr ? centreAround->getTopLevelComponent() : nullptr;
    const auto centre = top != nullptr ? top->getScreenBounds().getCentre() : user.getCentre();
    auto bounds = juce::Rectangle<int> (g.initial.x, g.initial.y).withCentre (centre);
    setBounds (bounds.constrainedWithin (user));
}

FxEditorWindow::~FxEditorWindow()
{
    // The editor is a member and dies before the base window, so it is detached while both still
    // exist.
    clearContentComponent();
    setLookAndFeel (nullptr);
}

void FxEditorWindow::updateDocking (juce::Component* host, juce::Rectangle<int> dockArea)
{
    if (host == nullptr || (! docked && ! isOnDesktop()))
        return;
    const bool dock = dockArea.getWidth() >= 1 && dockArea.getHeight() >= 1;
    if (dock != docked)
    {
        // Hidden during the switch; the old visibility returns once the frame settings and the
        // docked flag are in place.
        const bool wasVisible = isVisible();
        setVisible (false);
        if (dock)
        {
            // Saved first, because docking overwrites the bounds that floating restores.
            desktopBounds = getBounds();
            removeFromDesktop();
            setUsingNativeTitleBar (false);
            setTitleBarHeight (0);
            setResizable (false, false);
            setDropShadowEnabled (false);
            host->addChildComponent (this);
        }
        else
        {
            if (auto* parent = getParentComponent())
                parent->removeChildComponent (this);
            setTitleBarHeight (26);
            setDropShadowEnabled (true);
            addToDesktop();
            setUsingNativeTitleBar (true);
            setResizable (true, false);
            setBounds (desktopBounds);
        }
        docked = dock;
        editor.setDocked (dock);
        setVisible (wasVisible);
    }
    // Also runs without a switch, so a docked window follows a dock area that moved.
    if (docked)
        setBounds (dockArea);
}

void FxEditorWindow::closeButtonPressed()
{
    if (onClose)
        onClose();
    else
        setVisible (false);
}

bool FxEditorWindow::escapeKeyPressed()
{
    closeButtonPressed();
    return true;
}

void FxEditorWindow::visibilityChanged()
{
    juce::DialogWindow::visibilityChanged();
    editor.setShown (isVisible());
}
} // namespace rvl
