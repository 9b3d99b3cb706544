#pragma once

#include "ui/vocalfx/FxEditor.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace rvl
{
/** The floating "Built-in Vocal FX" window (or "Protection" for the protection-only view),
    its content in a scrolling viewport. Visible when constructed; closing only hides it.
    [message thread] */
class VocalFxWindow : public juce::DialogWindow
{
public:
    VocalFxWindow (AudioEngine& engine, bool dark, juce::Component* centreAround, bool protection);
    ~VocalFxWindow() override;

    /** The effects editor shown in the viewport; null in the protection window. */
    FxEditor* getEditor() const { return dynamic_cast<FxEditor*> (viewport.getViewedComponent()); }
    juce::Viewport& getViewport() { return viewport; }
    void setDarkTheme (bool dark);

    void closeButtonPressed() override;
    void visibilityChanged() override;
    void resized() override;

private:
    VelquistLookAndFeel lookAndFeel;
    juce::Viewport viewport;
};
} // namespace rvl
