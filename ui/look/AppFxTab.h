#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rvl
{
/** The tab of one captured application in the Insert FX section: the application's icon and
    name (shown as it is, never translated); toggled on marks the selected tab. [message thread] */
class AppFxTab : public juce::TextButton
{
public:
    AppFxTab() = default;

    void setIcon (const juce::Image& image);
    const juce::Image& getIcon() const { return icon; }

    /** Where the name is drawn: after the icon when there is one. */
    juce::Rectangle<int> textArea() const;

    void paintButton (juce::Graphics&, bool highlighted, bool down) override;

private:
    juce::Rectangle<int> contentArea() const;

    juce::Image icon;
};
} // namespace rvl
