#pragma once

#include "ui/vocalfx/FxEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace rvl
{
/** Size limits and the first size of the editor window for a display's user area. */
struct EditorWindowGeometry
{
    juce::Point<int> minimum, maximum, initial;
};
EditorWindowGeometry editorWindowGeometry (juce::Rectangle<int> userArea, bool onDesktop);

/** The "Built-in effects" dialog that shows one effects editor, floating on the desktop.
    The close button and Escape run onClose, else hide it; its visibility is the editor's
    shown state. [message thread] */
class FxEditorWindow : public juce::DialogWindow
{
public:
    /** Builds the window over the engine in the look-and-feel's palette, sized for the
        display that holds centreAround (or 1280 x 800 when none) and centred on it. */
    FxEditorWindow (AudioEngine& engine, VelquistLookAndFeel& lookAndFeel, juce::Component* centreAround);
    ~FxEditorWindow() override;

    std::function<void()> onClose;

    FxEditor& getEditor() { return editor; }

    /** Docks the window into host over a dock area at least 1 x 1 (no title bar, not
        resizable), or floats it on the desktop again at the bounds it had there. Nothing
        without a host, or when the window is neither docked nor on the desktop. */
    void updateDocking (juce::Component* host, juce::Rectangle<int> dockArea);
    bool isDocked() const { return docked; }

    void closeButtonPressed() override;
    bool escapeKeyPressed() override;
    void visibilityChanged() override;

private:
    FxEditor editor;
    bool docked = false;
    juce::Rectangle<int> desktopBounds;
};
} // namespace rvl
