#pragma once

#include "engine/AudioEngine.h"
#include "plugins/VstLibrary.h"
#include "ui/look/FrameTick.h"
#include "ui/look/Tooltips.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/rack/VstRackPanel.h"
#include "ui/vocalfx/FxEditorWindow.h"
#include "ui/vocalfx/VocalKnobPanel.h"
#include "ui/vocalfx/VoiceColorPad.h"
#include "ui/vocalfx/VoiceDetailContent.h"
#include "ui/vocalfx/VoiceEqCurve.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>

namespace rvl
{
/** The control panel of the built-in vocal chain: preset chooser, the Built-in + returns
    switch, stage rows, the open stage's detail rows and the returns; or the simple knob
    panel (Built-in workflow), or the Voice rack alone (VST3 workflow), or the headphone
    protection readouts. It reads the engine's control words every 100 ms and writes them
    back only through single-word atomic edits. [message thread] */
class VocalFxPanel : public juce::Component
{
public:
    static constexpr int numStages = 7;
    static constexpr int numDetailSliders = 5;

    /** workflow: 0 Legacy Combined (rack and stage rows), 1 Built-in (knob panel),
        2 VST3 (rack only); ignored when protectionOnly. The library goes to the rack. */
    VocalFxPanel (AudioEngine& engine, bool dark, bool protectionOnly, std::shared_ptr<VstLibrary> library, int workflow);
    ~VocalFxPanel() override;

    // Owner operations ---------------------------------------------------------------------
    void setDarkTheme (bool dark);
    void setEmbeddedLayout (bool embedded);
    void selectStage (int stage);
    void trySelectStage (int stage);
    void collapseDetail();
    bool canEdit();
    void openEffectsEditor (int stageId);
    void updateDetachedEditor();

    std::function<void()> onBack;
    juce::Component* editorHost = nullptr;
    std::function<juce::Rectangle<int>()> dockArea;

    // Detail section (VocalFxPanelDetail.cpp) ---------------------------------------------------
    void buildDetail (int stage);
    void addDetailSlider (const juce::String& caption, double minimum, double maximum, double step,
                          const juce::String& suffix);
    void onDetailSliderChanged (int row);
    void resetSelectedStage();
    int layoutDetailRows (int x, int width, int y);
    void paintDetailContent (juce::Graphics&);
    void showAdvancedMenu();
    void handleAdvancedMenuResult (int result);

    // Component and timer ----------------------------------------------------------------------
    void enablementChanged() override;
    void paint (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    /** The 100 ms tick; also called directly to read the engine at once. */
    void timerCallback();
    void layoutBuiltIn();
    void paintBuiltInContent (juce::Graphics&);

    // Readouts for owners and tests -----------------------------------------------------------------
    int getWorkflow() const noexcept { return workflow; }
    bool isProtectionOnly() const noexcept { return protectionOnly; }
    bool isEmbedded() const noexcept { return embedded; }
    bool isAdvancedShown() const noexcept { return advancedShown; }
    bool areStagesShown() const noexcept { return stagesShown; }
    int getSelectedStage() const noexcept { return selectedStage; }
    int getDetailRows() const noexcept { return detailRows; }
    int getToneMode() const noexcept { return toneMode; }
    bool isCustomMode() const noexcept { return customMode; }
    bool isExpanderMode() const noexcept { return expanderMode; }
    VstRackPanel* getRack() const noexcept { return rack.get(); }
    VocalKnobPanel* getKnobPanel() const noexcept { return knobPanel.get(); }
    FxEditorWindow* getEditorWindow() const noexcept { return editorWindow.get(); }
    const juce::String& getDetailCaption (int row) const { return detailCaptions[(size_t)row]; }
    juce::Rectangle<int> getStageCard() const noexcept { return stageCard; }
    juce::Rectangle<int> getReturnsCard() const noexcept { return returnsCard; }
    juce::Rectangle<int> getDetailCard() const noexcept { return detailCard; }
    const Palette& getPalette() const { return lookAndFeel.getPalette(); }
    static juce::String stageRowName (int stage);
    /** The protection panel's three engine readouts, as painted. */
    juce::StringArray getProtectionReadouts();

    // The panel's controls (the Built-in workflow moves several into the built-in content).
    VoiceDetailContent detailContent, builtInContent, reductionMeter;
    juce::Viewport detailViewport, builtInViewport;
    juce::TextButton useToneModeButton { "Use Tone mode" }, useDynamicsModeButton { "Use Dynamics mode" };
    juce::TextButton stagesToggle { "Hide stages" };
    juce::Label processingModesLabel, micStateLabel, presetScopeLabel, returnsScopeLabel;
    juce::TextButton closeDetailsButton { "Hide details" };
    juce::TextButton compressorModeButton { "Customize" };
    juce::ComboBox customEqBandChooser, toneModeChooser, noiseModeChooser;
    juce::TextButton useUpdatedVoiceColorButton { "Use updated Voice Color" };
    VoiceColorPad voiceColorPad { darkPalette() }; // given the panel's own palette at construction
    VoiceEqCurve eqCurve;
    juce::ComboBox presetChooser;
    juce::TextButton effectsSwitch { "Effects on" }, matchStreamButton { "Match stream reverb" },
        advancedButton { "Advanced" }, protectionButton;
    std::array<juce::TextButton, numStages> detailButtons, enableButtons;
    std::array<juce::Slider, 5> simpleSliders;
    std::array<juce::Slider, numDetailSliders> detailSliders;
    juce::TextButton resetButton { "Reset effect" }, stereoBounceButton { "Stereo bounce" };

private:
    void buildBuiltInControls();
    void buildKnobPanel();
    void refreshDetail (const VocalSettings&, const VocalDetailSettings&);
    bool refreshOpenStage();
    void refreshEqCurve (const VocalSettings&, const VocalDetailSettings&);
    void voiceColorChosen (VoiceColor point);
    void refreshEnableButtons (const VocalSettings&);
    void choosePreset();
    void simpleSliderChanged (int index);
    void enableButtonClicked (int stage);
    void toneModeChosen();
    void noiseModeChosen();
    void compressorModeClicked();
    void useToneMode();
    void useDynamicsMode();
    void layoutLegacy();
    void paintProtection (juce::Graphics&);
    void paintLegacy (juce::Graphics&);
    bool sliderInUse (juce::Slider&) const;
    VocalControls& controls();
    int currentPresetIndex();

    // Declared first so that they go last.
    std::unique_ptr<VocalKnobPanel> knobPanel;
    std::unique_ptr<VstRackPanel> rack;

    AudioEngine& engine;
    const bool protectionOnly;
    const int workflow;
    bool advancedShown = false;
    std::uint64_t lastSettingsWord = ~std::uint64_t { 0 };
    // What the preset names, the processing modes and the mic state were last worded from
    // (-1 not yet): built strings, worded again only when they change.
    int shownPresetNames = -1, shownProcessingModes = -1, shownMicState = -1, shownPresetId = -1;
    juce::StringArray shownProtectionReadouts;
    int selectedStage = -1;
    int detailRows = 0;
    bool updating = false;
    bool customMode = false;
    bool expanderMode = false;
    int customEqBand = 1;
    int toneMode = 0;
    bool stagesShown = true;
    bool embedded = false;
    bool offersSavedBandGains = false;
    juce::Rectangle<int> stageCard, returnsCard, detailCard;
    std::array<juce::String, numDetailSliders> detailCaptions;
    VelquistLookAndFeel lookAndFeel;
    Tooltips tooltips { this, 700 };
    std::unique_ptr<FxEditorWindow> editorWindow;
    juce::Component::SafePointer<juce::Component> focusMemory;
    // On the window's display frames, so the panel adds no wake-ups of its own.
    FrameTimer tick { *this, [this]
                      {
                          timerCallback();
                      } };

    JUCE_DECLARE_NON_COPYABLE (VocalFxPanel)
};
} // namespace rvl
