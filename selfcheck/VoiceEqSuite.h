#pragma once

/*  The voice-eq suite's own parts, shared by its source files (VoiceEqSelfTest*.cpp); no
    other code includes this header. */

#include "dsp/VocalControls.h"
#include "selfcheck/SuiteFrame.h"
#include "storage/VocalProcessingPayload.h"
#include "ui/vocalfx/FxWidgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <vector>

namespace rvl
{
class AudioEngine;
class MainComponent;
class VocalFxPanel;
class VocalKnobPanel;
class FxEditor;
class FxEditorWindow;
class FxPage;
class VocalProcessor;
struct SpectrumState;
struct ExclusiveProjectDocument;

namespace voiceeq
{
// Payloads ------------------------------------------------------------------------------------

/** A Built-in payload of a control block's two simple words and its 27 published words. */
VocalProcessingPayload captureLivePayload (const VocalControls& block);

/** The payload's XML element, or none when the writer refuses it. */
std::unique_ptr<juce::XmlElement> payloadElement (const VocalProcessingPayload& payload);

// Layout rules of the text-fit family --------------------------------------------------------

/** One visible control and its bounds in editor coordinates. */
struct ControlSlot
{
    juce::Component* component = nullptr;
    juce::Rectangle<int> bounds;
};

/** The visible children of the editor, then those of its current page moved by the page's
    position; tooltip windows and pages themselves are left out. */
std::vector<ControlSlot> collectVisibleControls (FxEditor& editor);

/** Both have an area and each begins before the other ends on both axes. */
bool slotsOverlap (const juce::Rectangle<int>& a, const juce::Rectangle<int>& b);

/** The room a button has for its text: its width less 6 px with compact text, else 20 px. */
int availableTextWidth (int buttonWidth, bool compactText);

/** Whether a text that needs so many pixels fits, with a tolerance of one sixth of the room
    (integer division, toward zero). */
bool textFitsButton (int need, int available);

/** Whether a help text wrapped by words into the width stays within the height + 4 px. */
bool helpTextFits (const juce::String& text, int width, int height);

// Timings -------------------------------------------------------------------------------------

/** The median (element floor (n / 2)) and p95 (element floor (95 n / 100)) of the samples. */
struct TimingSummary
{
    double medianMs = 0.0, p95Ms = 0.0;
};
TimingSummary summariseTimings (const std::vector<double>& samples);

/** {"name", "medianMs", "p95Ms"}. */
juce::var timingRecord (const juce::String& name, const TimingSummary& summary);

/** The message thread's own CPU time in ms: a paint judged on it is not failed by other work
    of a busy machine. */
double threadCpuMs();

/** The text of a scale as check and record names carry it: the integer part of scale x 100. */
juce::String scaleText (double scale);

// Signals --------------------------------------------------------------------------------------

/** One stereo frame into the processor's spectrum tap ring as the audio thread writes it; a
    full ring drops and counts the frame. */
void pushTapFrame (VocalProcessor& processor, float left, float right);

/** One pair into the processor's level ring; false (dropped and counted) when it is full. */
bool pushLevelPair (VocalProcessor& processor, float level, float reduction);

/** n frames of noise resonating at the frequency, both channels alike; every call with the
    same arguments writes the same samples. */
void feedResonantNoise (VocalProcessor& processor, double frequencyHz, int frames);

// Pages ----------------------------------------------------------------------------------------

/** Whether the read project's built-in payload holds the published words first .. first + count - 1. */
bool projectKeepsWords (const ExclusiveProjectDocument& document, const VocalControls& block, std::size_t first, std::size_t count);

/** The cells that are visible, in order. */
std::vector<fxui::KnobCell*> visibleCells (std::vector<fxui::KnobCell*> cells);

/** The page's first count knob cells that are visible when asked. */
template <typename Page>
std::function<std::vector<fxui::KnobCell*>()> visibleCellsOf (Page& page, int count)
{
    return [&page, count]
    {
        std::vector<fxui::KnobCell*> all;
        for (int i = 0; i < count; ++i)
            all.push_back (&page.cell (i));
        return visibleCells (all);
    };
}

/** The suite ----------------------------------------------------------------------------------- */
class VoiceEqSuite
{
public:
    explicit VoiceEqSuite (selftest::SuiteRun& run);
    ~VoiceEqSuite();

    void runPhases();
    /** Destroys the session (main component first), then writes the result file. */
    int finish();

private:
    // Steps 1 and 2: data without windows (VoiceEqSelfTestData.cpp).
    void payloadPhase();
    void upgradePhase();

    // Step 3: session and the Tone / EQ page (VoiceEqSelfTestSession.cpp).
    void sessionSetUp();
    void eqJourney();
    void eqProjectAndReopen();

    // Step 4: compressor (VoiceEqSelfTestSession.cpp).
    void compressorJourney();

    // Steps 5 to 9: the other pages (VoiceEqSelfTestPages.cpp, reverb and delay in
    // VoiceEqSelfTestEchoes.cpp).
    void deEsserJourney();
    void noiseJourney();
    /** One noise-analysis frame as the stage writes it: per band the floor level - 0.8 i dB,
        the level that floor with a spread (and 10 dB more in the spike band). */
    void feedAnalysisFrame (float level, float spread, int spikeBand);
    /** The compressor plot's height: the usable-size rule of pages that check their own plot. */
    std::function<int()> compressorPlotHeight();
    void extraJourney (bool warmth);
    /** The main window at three widths, each with its card-button check. */
    void cardButtonPictures (const juce::String& page, bool dark);
    void reverbJourney();
    void delayJourney();

    // Steps 10 and 11 (VoiceEqSelfTestTimings.cpp).
    void finalTimings();
    void ageOldProject();

    // The session's objects.
    AudioEngine& engine() const { return *enginePtr; }
    VocalProcessor& processor() const;
    VocalControls& block() const;
    MainComponent& main() const { return *mainPtr; }
    VocalFxPanel& panel() const;
    VocalKnobPanel& knobPanel() const;
    FxEditorWindow* window() const;
    FxEditor& editor() const;
    /** The editor's page for the stage; throws when it has none of that type. */
    FxPage* findPage (int stageId) const;
    template <typename Page>
    Page& page (int stageId) const
    {
        auto* p = dynamic_cast<Page*> (findPage (stageId));
        if (p == nullptr)
            throw std::runtime_error ("the effects editor has no page for stage " + std::to_string (stageId));
        return *p;
    }
    bool windowVisible() const;

    VocalProcessingPayload capture() const { return captureLivePayload (block()); }
    bool sameAs (const VocalProcessingPayload& before) const;

    // What a user does.
    /** A click as its handler receives it; a disabled button takes none. */
    static void click (juce::Button& button);
    /** The knob cell's gesture, then its value with a synchronous notification. */
    static void turn (fxui::KnobCell& cell, double value);
    static void setSync (juce::Slider& slider, double value);
    /** The editor's timer step, called by hand. */
    void refreshEditorOnce();
    void refreshEditorTimes (int times);
    /** The levels Advanced, Simple, Advanced, Simple with three refreshes after each, then Simple. */
    void switchLevelsBackAndForth();
    void showWindow();
    void hideWindow();
    bool waitForProjectRestore();
    juce::File reportFile (const juce::String& name) const { return folder.getChildFile (name); }
    /** The Details button of a card of the simple knob panel. */
    void clickDetails (int card);
    /** Saves the session project to the report folder (replacing confirmed; a require check), then reads it
        back (a require check when named); true when it was read. */
    bool saveAndReadProject (const juce::String& requireName, const juce::String& fileName, ExclusiveProjectDocument& document,
                             const juce::String& readRequireName = {});

    // The text-fit, layout and snapshot family (VoiceEqSelfTestLayout.cpp).
    struct TextFitRow
    {
        juce::String prefix, suffix; // the state name is prefix + width + level + language + suffix
        bool buttonTexts = false;
        bool helpInAdvanced = false;
        int helpMinimumHeight = 0; // when set, only help areas higher than this are checked
        std::function<std::vector<fxui::KnobCell*>()> helpCells;
        std::function<void (const juce::String& state)> extraChecks;
        int plotHeightMinimum = 90; // the usable-size check's plot rule
        std::function<int()> plotHeight;
    };
    void runTextFit (const TextFitRow& row);
    void setLanguage (bool vietnamese);
    void checkEditorLayout (const juce::String& state, const TextFitRow& row);
    void checkButtonTexts (const juce::String& state);
    void checkHelpTexts (const juce::String& state, const TextFitRow& row);

    struct SnapshotRow
    {
        juce::String imagePrefix; // "eq-", "comp-"
        juce::String mainPrefix; // "mixer-new-eq-"; empty: no main window image
        bool withScale125 = false;
        std::function<void()> feed;
        std::function<void (bool dark)> afterTheme; // in place of the main window image
    };
    void runSnapshots (const SnapshotRow& row);
    void setTheme (bool dark);
    bool writeSnapshot (juce::Component& component, const juce::String& name, float scale);

    // Timings (VoiceEqSelfTestTimings.cpp).
    void feedTapNoise();
    void pullInto (SpectrumState& spectrum, bool rightChannel);
    juce::Image makeMeasurementImage (juce::Component& plot, double scale) const;
    static void paintInto (juce::Image& image, juce::Component& component, double scale);
    struct PlotLoop
    {
        juce::String recordHead, frameCheckHead, drawnOnceHead; // drawnOnceHead empty: no check
        int frames = 160;
        std::function<juce::Component&()> plot;
        std::function<int()> staticLayerDraws;
        std::function<void (int frame)> feed, timed;
    };
    void runPlotLoop (const PlotLoop& loop);
    /** The reverb's or the delay's loop: a meter update a frame (VoiceEqSelfTestEchoes.cpp). */
    template <typename Plot>
    void runMeterPlotLoop (const juce::String& pageName, const juce::String& drawnOnceHead, Plot& plot);
    /** Times n repetitions on the thread's CPU clock, appends their record and returns the p95. */
    double timeRepetitions (const juce::String& name, int n, const std::function<void (int)>& repetition);

    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File folder;
    juce::Array<juce::var> timings;

    // Steps 1 and 2.
    std::unique_ptr<VocalControls> working;
    std::unique_ptr<juce::XmlElement> firstClassic;
    std::unique_ptr<fx2::EqState> eqFixture;
    std::unique_ptr<fx2::CompState> compFixture;

    // Steps 3 to 11.
    selftest::IsolatedRoot isolated;
    std::unique_ptr<AudioEngine> enginePtr;
    std::unique_ptr<MainComponent> mainPtr;
    juce::Rectangle<int> layoutA, layoutB;
    std::mt19937 tapEngine { 1 };
    std::normal_distribution<float> tapDistribution { 0.0f, 0.05f };
    bool tapNoiseMade = false;
    juce::Random analysis { 11 };
};
} // namespace voiceeq
} // namespace rvl
