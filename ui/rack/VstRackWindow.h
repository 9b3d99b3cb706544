#pragma once

#include "ui/rack/VstRackPanel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

namespace rvl
{
/** The floating window of one VST3 rack ("Stream Effects" for the Stream chain's rack,
    else "FX Chain / VST Rack"). Closing only hides it, with the rack's plug-in editors
    closed and its browser hidden. [message thread] */
class VstRackWindow : public juce::DialogWindow
{
public:
    /** Visible when constructed; onChange is the rack's built-in editor callback (a page number). */
    VstRackWindow (AudioEngine& engine, bool dark, std::function<void (int)> onChange, int rackMode,
                   std::shared_ptr<VstLibrary> library);
    ~VstRackWindow() override;

    /** The rack, or null when the content is something else. */
    VstRackPanel* getRack() const { return dynamic_cast<VstRackPanel*> (getContentComponent()); }
    void setDarkTheme (bool dark);

    void closeButtonPressed() override;

private:
    VelquistLookAndFeel lookAndFeel;
};
} // namespace rvl
