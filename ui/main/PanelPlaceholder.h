// The main window itself: a placeholder panel.

#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rvl
{
/** Stands in for a panel whose own window part is not built yet: it takes its place in the
    layout and paints nothing. */
class PanelPlaceholder : public juce::Component
{
public:
    explicit PanelPlaceholder (const juce::String& name)
    {
        setName (name);
        setInterceptsMouseClicks (false, false);
    }
};
} // namespace rvl
