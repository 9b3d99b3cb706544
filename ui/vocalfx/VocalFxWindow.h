#pragma once

#include "ui/vocalfx/VocalFxPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace rvl
{
/** The floating "Built-in Vocal FX" window (or "Protection" for the protection-only panel):
    a vocal effects panel of the Legacy Combined workflow in a scrolling viewport. Visible
    when constructed; closing only hides it. [message thread] */
class VocalFxWindow : public juce::DialogWindow
{
public:
    VocalFxWindow (AudioEngine& engine, bool dark, juce::Component* centreAround, bool protection);
    ~VocalFxWindow() override;

    VocalFxPanel& getPanel() { return panel; }
    juce::Viewport& getViewport() { return viewport; }
    void setDarkTheme (bool dark);

    void closeButtonPressed() override;
    void resized() override;

private:
    VelquistLookAndFeel lookAndFeel;
    VocalFxPanel panel;
    juce::Viewport viewport;
};
} // namespace rvl
