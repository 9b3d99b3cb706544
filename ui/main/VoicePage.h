// Voice page room: the voice effects view and the effects windows.

#pragma once

#include "ui/main/MainLayout.h"
#include "ui/main/MainServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>
#include <vector>

namespace rvl
{
class VocalFxWindow;
class VoiceEffectsView;
class VstRackWindow;

/** The voice page of the main window: the voice view (floating over the window, or embedded
    in the effects card of a Built-in vocal preset), what the floating view hid, and the
    "Protection" and "Stream Effects" windows. Every callback handed to a view or a window
    checks that the room still exists: they may outlive it in a posted message.
    [message thread] */
class VoicePage
{
public:
    explicit VoicePage (MainServices& services);
    ~VoicePage();

    /** The Voice Effects, Protection and Stream Effects buttons. */
    void wireVoicePage();
    /** Destroys the windows and the view, the stream rack first. */
    void destroyVoicePage();

    /** Stage 0..6 of the built-in chain, 7 the Protection window, any other page the view alone. */
    void showVoiceEffects (int page);
    void closeVoiceEffects();
    /** The embedded view of a Built-in vocal preset; none while a VST3 preset is open. */
    void rebuildVoiceEffectsView();
    void openStreamEffects();
    /** Closes and destroys the "Stream Effects" and "Protection" windows. */
    void dropEffectsWindows();
    /** Closes and destroys the voice effects view with its details window. */
    void discardVoiceEffectsView();
    void dropVoiceEffectsView();
    void closeVoiceWindowsForProject();
    /** Collapses the open stage detail of the embedded view. */
    void collapseVoiceDetail();

    /** Places the view; what the floating view covers of the status bar stays hidden. */
    void layoutVoicePage (const HeaderLayout& header, const LiveLayout& live, bool withRecorder);
    void refreshVoicePageStatus();
    void refreshVoicePageMeters (bool running, double nowSeconds);
    void applyThemeToVoicePage();

    VoiceEffectsView* getVoiceEffectsView() const noexcept { return view.get(); }
    VocalFxWindow* getProtectionWindow() const noexcept { return protectionWindow.get(); }
    VstRackWindow* getStreamRackWindow() const noexcept { return streamRackWindow.get(); }

private:
    void stopAudioFromVoicePage();
    bool isFloatingViewShown() const;

    MainServices& services;
    std::unique_ptr<VoiceEffectsView> view;
    std::vector<juce::Component::SafePointer<juce::Component>> hiddenWhileVoiceEffects;
    std::unique_ptr<VocalFxWindow> protectionWindow;
    std::unique_ptr<VstRackWindow> streamRackWindow;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VoicePage)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VoicePage)
};
} // namespace rvl
