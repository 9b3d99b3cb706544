#pragma once

// The quality suite's fixture window, class and helpers, shared by its QualitySelfTest*.cpp files.

#include "selfcheck/QualitySelfTest.h"

#include "dsp/GainWord.h"
#include "dsp/PeakMeter.h"
#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/SuiteFrame.h"
#include "storage/ProjectDocument.h"
#include "storage/ProjectLegacyFile.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/VoicePage.h"
#include "ui/rack/EditorWindow.h"
#include "ui/rack/PluginBrowser.h"
#include "ui/rack/VstRackPanel.h"
#include "ui/rack/VstRackWindow.h"
#include "ui/vocalfx/VocalFxPanel.h"
#include "ui/vocalfx/VocalFxWindow.h"
#include "ui/vocalfx/VoiceEffectsView.h"

#include <cmath>

namespace rvl::qualitysuite
{
inline const juce::String meterScope = "UI: L/R sample peak and hold/clip; diagnostics: 20 ms RMS; not LUFS or true peak";

inline bool within (double value, double target, double tolerance) { return std::abs (value - target) < tolerance; }

constexpr std::uint64_t enableBit = std::uint64_t { 1 } << 63;

/** The fixture window: the main component shown as its non-owned content. */
class FixtureWindow : public juce::DocumentWindow
{
public:
    explicit FixtureWindow (MainComponent& main)
        : juce::DocumentWindow ("Offline quality fixture", lightPalette().window, 0, true)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&main, true);
        setVisible (true);
    }

    void closeButtonPressed() override { }
};

class QualityRun
{
public:
    QualityRun (selftest::SuiteRun& suiteRun, const juce::StringArray& arguments);

    int run();

private:
    // Reading the engine and the window --------------------------------------------------
    bool held() const { return isStatusHeld (engine->getStatus()); }
    bool running() const { return ! engine->isStopped(); }
    bool faulted() const { return (engine->getStatus() & statusFault) != 0; }
    VocalControls& vocal() const { return engine->getVocalProcessor().controls; }
    VoiceFxParameters published() const;
    bool sameStudioEq (const VoiceFxParameters& a, const VoiceFxParameters& b) const;
    juce::File child (const juce::String& name) const { return folder.getChildFile (name); }
    VocalFxPanel* voicePanel() const;
    VstRackPanel* voiceRack() const;
    PluginBrowser* browserOf (VstRackPanel* rack) const;
    std::uint64_t scanCount() const { return library != nullptr ? library->getIndexingRunCount() : 0; }
    ChainSnapshot chain (int index) const;
    /** Every parameter named "Gain" of the first Vocal effect to its top. */
    void setFixtureGain();
    /** The normalised value of the first Vocal effect's first parameter; -1 without one. */
    float readFirstParameter();
    VocalSettings settingsWords() const { return decodeVocalSettings (vocal().vocalSettings.load()); }
    /** The rack's row as a screen reader reads it: the effect's name and its state. */
    static juce::String rackRowTitle (VstRackPanel& rack, int row);
    void renderVoice (bool muted);
    static void click (juce::Button& button);
    std::unique_ptr<juce::XmlElement> readSettingsFile() const { return juce::parseXML (child ("isolated-settings.xml")); }
    /** The configuration worker looks for devices on its own thread (it finds none here);
        settings are saved only once it has settled. */
    void settleConfiguration();
    /** The save a close makes: written at once, where an ordinary save waits out its debounce. */
    void saveSettingsNow();
    /** Ticks until no project waits to be applied, at most 100 times. */
    bool waitForProjectRestore();
    bool writeSnapshot (juce::Component& component, const juce::String& name);
    MainComponent::Controls& controls() const { return main->getControls(); }
    VoiceEffectsView* voiceView() const { return main->getVoicePage().getVoiceEffectsView(); }
    void pump (double ms) { suite.pump (ms); }
    void tick() { main->timerCallback(); }

    // Phases -------------------------------------------------------------------------------
    void mixerPhase();
    void meterReadoutChecks();
    void mixerLayoutPass (bool dark, int width, int height);
    void customPanelChecks();
    void protectionChecks();
    void legacyProjectChecks();
    bool writeLibraryFixture();
    bool voiceEffectsEntry();
    void vocalPluginBlockStart();
    void liveControlChecks();
    void processingChecks();
    void rackStateChecks();
    void compactLayoutChecks();
    void compactLayoutPass (bool dark, int width, int height);
    void streamEffectsChecks();
    void presetStateChecks();
    void microphoneOnly();
    void liveContextCheck();
    void stopAndFaultChecks();
    int finish();

    selftest::SuiteRun& suite;
    selftest::CheckLog& log;
    juce::File folder;
    juce::StringArray tokens;
    const bool meterOnly, micOnly;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<FixtureWindow> window;
    ProjectDocument captured, customWords, readBack; // C, K and R
    std::shared_ptr<VstLibrary> library;
    ProjectDocument unified; // U
    std::vector<float> micBlock, gainBlock, monitorOut, streamOut;
    std::uint64_t scansBefore = 0; // S0
    bool surfaceOpened = false; // the voice surface opened from the header; a project open drops it
};
} // namespace rvl::qualitysuite
