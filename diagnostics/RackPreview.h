#pragma once

#include "ui/look/VelquistLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace rvl
{
/** A static picture of the VST rack with example effects, for the design previews. Nothing
    is loaded or processed. Fixed at 760 x 720 px. [message thread] */
class RackPreview : public juce::Component
{
public:
    RackPreview();
    ~RackPreview() override;

    void paint (juce::Graphics&) override;
    VelquistLookAndFeel& getOwnLookAndFeel() noexcept { return lookAndFeel; }

private:
    VelquistLookAndFeel lookAndFeel;
};

/** Renders the component's whole bounds at the scale and writes a PNG over the file from
    position 0 (truncated); true only when the stream opened and the image was written. */
bool writeComponentSnapshotPng (juce::Component& component, const juce::File& file, float scale);
} // namespace rvl
