#pragma once

// The inline-voice suite's class and helpers, shared by its InlineVoiceSelfTest*.cpp files.

#include "selfcheck/InlineVoiceSelfTest.h"

#include "dsp/GainWord.h"
#include "dsp/VocalSettings.h"
#include "dsp/VoiceFxCodecs.h"
#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "engine/VocalSwitchCoordinator.h"
#include "platform/DenyWriteHold.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/InProcessEffect.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/PresetUiDevice.h"
#include "selfcheck/SendLayoutSelfTest.h"
#include "selfcheck/SuiteFrame.h"
#include "selfcheck/SuiteWindow.h"
#include "selfcheck/presets/OfflineAudioPump.h"
#include "storage/PayloadCodec.h"
#include "storage/ProjectExclusiveFile.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/EmbeddedRack.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/MediaPanel.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/main/ReturnsSection.h"
#include "ui/main/VocalPresetLibrary.h"
#include "ui/rack/PluginBrowser.h"
#include "ui/rack/VstRackPanel.h"
#include "ui/vocalfx/DelayPage.h"
#include "ui/vocalfx/EqPage.h"
#include "ui/vocalfx/FxEditorWindow.h"
#include "ui/vocalfx/ReverbPage.h"
#include "ui/vocalfx/VocalFxPanel.h"
#include "ui/vocalfx/VocalKnobPanel.h"
#include "ui/vocalfx/VoiceEffectsView.h"

#include <memory>
#include <stdexcept>
#include <thread>

namespace rvl::inlinevoice
{
constexpr int builtInMode = 1;
constexpr int chooserFactoryPresets = 5;

inline double nowMs() { return juce::Time::getMillisecondCounterHiRes(); }

/** The state bytes of a real effect, handed out slowly: every capture of the Voice chain has
    to wait 40 ms for it. It processes nothing. */
class HoldingStatePlugin final : public selftest::InProcessEffect
{
public:
    HoldingStatePlugin (juce::PluginDescription d, juce::MemoryBlock state)
        : InProcessEffect (std::move (d))
        , heldState (std::move (state))
    {
    }

    const juce::String getName() const override { return "Owned slow-state fixture"; }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { }
    void getStateInformation (juce::MemoryBlock& destData) override
    {
        std::this_thread::sleep_for (std::chrono::milliseconds (40));
        destData = heldState;
    }

private:
    const juce::MemoryBlock heldState;
};

/** The fourth level of a vocal settings word: the Delay (echo) level. */
inline int delayLevelOf (std::uint64_t word) { return decodeVocalSettings (word).echoLevel; }

using Window = selftest::SuiteWindow;

class InlineVoiceSuite
{
public:
    InlineVoiceSuite (selftest::SuiteRun& suiteRun, const juce::StringArray& allTokens);

    void runPhases();

    /** Undoes what an exception may have left, in the order the normal end follows. */
    void tearDown();

    int finish();

private:
    // Helpers -------------------------------------------------------------------------------
    MainComponent& main() const { return *ui.main; }
    AudioEngine& engine() const { return *ui.engine; }
    MainComponent::Controls& controls() const { return main().getControls(); }
    VocalPresetSession* session() const { return main().getProjectSession().getProjectState().presetSession.get(); }
    VocalPresetStore& store() const;
    const UnifiedVocalPreset& working() const;
    bool isEdited() const { return session() != nullptr && session()->isEdited(); }
    bool workingIsVst3() const { return session() != nullptr && session()->working.payload.isVst3(); }
    bool isModalDecisionOpen() const { return main().getVocalPresetLibrary().getVocalPrompt() != nullptr; }
    bool isMicHeld() const { return isStatusHeld (engine().getStatus()); }
    bool isAudioRunning() const { return ! engine().isStopped(); }
    std::uint64_t settingsWord() const { return engine().getVocalProcessor().controls.vocalSettings.load(); }
    VstHost& host() const { return engine().getVstHost(); }

    /** A button's click handler, as its click runs it: a rack action button's current action. */
    static void click (juce::Button& button);
    void clickBuiltIn() { click (controls().builtIn); }
    void clickVst3() { click (controls().vst3); }

    /** Up to 3,000 ms of controller refreshes (no message pumping) until no document
        operation is pending. */
    bool waitForDocumentOperations();

    /** Up to 500 ticks, 2 ms apart, until no project waits to be applied. */
    bool waitForProjectApplied();

    juce::String switchStateText() const;

    bool readPresetFile (juce::MemoryBlock& bytes) const;

    void finishPump();

    // Set-up --------------------------------------------------------------------------------
    void setUp();

    // Phase 1 -------------------------------------------------------------------------------
    void startupState();

    // Phase 2 -------------------------------------------------------------------------------
    void nonInlinePreview();

    /** The Mic button: visible, focusable when enabled, in the fader strip (the live
        window's mixer canvas) or a direct child of the preview window, at least 64 x 22,
        inside the microphone column and within the "Mic gain" fader's width and height,
        clear of the effects card and of every visible sibling, and the only Mute/Unmute
        button of the window. */
    static bool hasSingleStripMicButton (MainComponent& window, bool inlineLayout);

    bool snapshot (juce::Component& component, const juce::String& name);

    // Phase 3 -------------------------------------------------------------------------------
    void userPresetAndFirstAcknowledgement();

    // Phase 4 -------------------------------------------------------------------------------
    void setApplications (int apps);

    /** The empty VST3 rack in the voice frame at five sizes, without and with a selected
        application, in both themes. */
    void emptyVst3Matrix();

    // Phase 5 -------------------------------------------------------------------------------
    /** The voice frame is the effects card of the live layout: 260 pixels high, its inner
        panel inset 7 left and right, 83 at the top and 9 at the bottom and filled exactly
        by the visible rack (preferred height 160) or else by the voice view, with the
        fader rows starting at y = 356. */
    static bool hasIntactVoiceFrame (MainComponent& window);

    VstRackPanel* rack() const { return main().getReturnsAndRack().getEmbeddedRack() != nullptr ? main().getReturnsAndRack().getEmbeddedRack()->getRack() : nullptr; }

    static bool isRackBlockInView (VstRackPanel& r, int i);

    void vst3AuditionAndSaves();

    // Phase 6 -------------------------------------------------------------------------------
    void liveSwitchesWithSlowState();

    // Phase 7 -------------------------------------------------------------------------------
    void missingModuleAndDualBankProject();

    // Phase 8 -------------------------------------------------------------------------------
    MainComponent& sharedMain() const { return *shared.main; }
    AudioEngine& sharedEngine() const { return *shared.engine; }
    ReturnLane& lane0() const { return sharedEngine().getReturnLane (0); }
    std::size_t returnCount() const { return shared.returns().getOrder().size(); }
    bool isAllocated() const { return lane0().present.load() != 0; }
    bool isOn() const { return lane0().enabled.load() != 0; }
    /** A removed lane fades out on its own and stays absent until it is taken again; the
        lane keeps no flag of its own for the fade. */
    bool isRetiring() const { return lane0().present.load() == 0; }
    bool isModalShowing() const { return juce::ModalComponentManager::getInstance()->getNumModalComponents() > 0; }

    static MusicApplication syntheticApplication();

    /** The header controls of a Return strip: the four standard ones, each inside the strip
        and its top 94 pixels, none overlapping another, and no confirmation control. */
    static bool hasStandardReturnHeader (juce::Component& strip);

    juce::Button* stripButton (const juce::String& title) const;

    VstRackPanel* sharedRack() const;

    bool setReturnParameter (const juce::String& name, float value);

    void sharedReturnsInTheWindow();

    /** The vendor reverb on a Return of a third window: loaded, shown, removed. */
    void vendorReturn();

    // Phase 9 -------------------------------------------------------------------------------
    void legacyWetProject();

    // Return PCM ----------------------------------------------------------------------------
    float streamL() const { return tap[255].left; }
    float streamR() const { return tap[255].right; }
    float phonesL() const { return left[255]; }
    float phonesR() const { return right[255]; }
    static bool nearlyEqual (float a, float b) { return std::abs (a - b) < 0.0002f; }

    void renderBlocks (int n);

    static void setRouteClassOf (std::atomic<std::uint64_t>& word, int routeClass);

    void isolateRoute();

    void appendReturnPcmLine (const juce::String& label);

    void renderAndLog (const juce::String& label);

    /** The larger of the Return meter's two last published peaks. */
    float returnMeterPeak() const;

    bool wet() const { return nearlyEqual (streamL(), 0.11875f) && nearlyEqual (phonesL(), 0.10625f); }
    bool dry() const { return nearlyEqual (streamL(), 0.1f) && nearlyEqual (phonesL(), 0.1f); }

    void returnPcm();

    // End of phase 9 ------------------------------------------------------------------------
    void returnRemovalAndReuse();

    // Phase 12, the VST3 rack and the plug-in library -------------------------------------
    /** The library cache the rack reads: the "--plugin" effect's entry of the given cache,
        or else one entry made from its first description. */
    // Phase 12, first half ------------------------------------------------------------------
    VoiceEffectsView& requireView();
    VocalFxPanel& panel() { return requireView().getPanel(); }
    VocalKnobPanel& knobs();
    /** The knob panel's one row of eight cards. */
    juce::Rectangle<int> lowerRow();
    /** The knob panel's bounds in the panel viewport's content. */
    juce::Rectangle<int> knobPanelInContent();
    bool knobPanelInView() { return panel().builtInViewport.getViewArea().contains (knobPanelInContent()); }
    int traversalCount (juce::Component& target);
    bool userMuted() const { return (engine().getStatus() & statusUserMuted) != 0; }
    static bool isDanger (juce::Component& c) { return (bool)c.getProperties().getWithDefault (style::danger, false); }
    juce::Rectangle<int> inSetupCanvas (juce::Component& c) { return controls().setupCanvas.getLocalArea (&c, c.getLocalBounds()); }

    void inlineBuiltInLayout();

    std::array<std::uint64_t, VoiceFxParameters::numWords> publishedWords();
    void publishWords (const std::array<std::uint64_t, VoiceFxParameters::numWords>& words);
    FxEditorWindow* editorWindow() { return panel().getEditorWindow(); }
    bool editorShowing() { return editorWindow() != nullptr && editorWindow()->isVisible(); }
    /** The editor is the panel's only detail window: an open stage detail of the knob panel
        would show as a selected stage. */
    bool detachedDetailShowing() { return panel().getSelectedStage() >= 0 && panel().isAdvancedShown(); }
    static bool shows (juce::Component& c) { return c.isVisible() && c.getWidth() > 0 && c.getHeight() > 0; }

    void effectsEditorAndKeyboard();

    bool writeLibraryCache();

    VstRackPanel& requireRack();

    std::uint64_t scanCount() { return requireRack().getLibrary().getIndexingRunCount(); }

    void clickRackAction (const juce::String& name);

    PluginBrowserWindow* libraryWindow() { return requireRack().getBrowserWindow(); }
    PluginBrowser* browser();
    bool libraryShown() { return libraryWindow() != nullptr && libraryWindow()->isVisible(); }
    bool libraryMarkedOpen() { return requireRack().getPendingAddTarget().has_value(); }

    static int completeRows (PluginBrowser& b) { return b.getList().getHeight() / juce::jmax (1, b.getList().getRowHeight()); }

    void resizeLibrary (int w, int h);

    void vstRackLayout();

    void libraryPopup();

    // Drag and drop in the rack --------------------------------------------------------------
    std::uint64_t voiceRevision() const { return host().getChainToken (voiceChain).revision; }
    juce::String voiceRowId (size_t i) const;
    bool voiceOrderIs (std::initializer_list<juce::String> rows) const;

    /** A drag of block `source` that carries `rowId`, at `at` in rack coordinates. */
    static juce::DragAndDropTarget::SourceDetails dragOf (VstRackPanel& r, int source, const juce::String& rowId, juce::Point<int> at);

    void armDrag (VstRackPanel& r, int row) { r.noteDragStart (r.getEffectToken (row)); }

    void dragAndDrop();

    // Phase 10 ------------------------------------------------------------------------------
    void sendLayoutSubSuite();

    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File folder;
    juce::StringArray tokens;
    juce::String pluginPath, returnPluginPath;
    bool modeOnly;
    Window ui;
    UnifiedVocalPreset presetB;
    juce::File presetFile;
    juce::MemoryBlock bytes0;
    juce::OwnedArray<juce::PluginDescription> types;
    VstLibrary::Entry entry;
    VocalProcessingPayload afterCapture;
    platform::DenyWriteHold hold;
    std::shared_ptr<juce::AudioPluginInstance> realVoiceInstance; // the one the slow fixture stands in for
    std::unique_ptr<OfflineAudioPump> pump;
    std::uint64_t scansBefore = 0;
    float pumpMaxError = 0.0f;
    std::uint64_t pumpMissed = 0, pumpBlocks = 0;
    juce::StringArray returnPcmLog;
    Window shared;
    juce::Button *onOff = nullptr, *removeButton = nullptr;
    ExclusiveProjectDocument dualModeDocument;
    std::array<float, 256> left {}, right {};
    std::array<StereoFrame, 256> tap {};
};
} // namespace rvl::inlinevoice
