/*
 * Drives the main window's Return sends, checks its layout at several sizes, and reads the last
 * frame of rendered audio blocks to check levels. The free helpers build made-up music
 * applications and reach straight into the engine's live gain words: sourceSend picks the word for
 * a row and slot, and levelOf, isOff and setOff read or change it. The suite object keeps two
 * windows, one for the interface and one for PCM, plus one probe and one check log that its phases
 * share. Everything at namespace scope is inline or constexpr, because several .cpp files include
 * these definitions.
 */
#pragma once

// The send-layout suite's class and helpers, shared by its SendLayoutSelfTest*.cpp files.

#include "selfcheck/SendLayoutSelfTest.h"

#include "dsp/GainWord.h"
#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/PresetUiDevice.h"
#include "selfcheck/SuiteFrame.h"
#include "selfcheck/SuiteWindow.h"
#include "storage/ProjectExclusiveFile.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/MediaPanel.h"
#include "ui/main/ReturnsSection.h"

#include <cmath>
#include <stdexcept>

namespace rvl::sendlayout
{
inline const juce::String scope = "Actual JUCE components/callbacks and real VST3; offline AudioEngine PCM; production SharedReturn media tap "
                                  "fixture; no physical device or OBS acceptance. Existing serialization preserves Return state in display order.";
inline const juce::String legacyPlayerPath = selftest::fixtureExecutablePath ("c:\\ravelinthorpe-fixtures\\player.exe");
constexpr int settlePasses = 1500;
// An absolute limit on linear gain or sample values, not a relative one. A difference of exactly
// this size already counts as unequal, and so does a NaN on either side.
constexpr float tolerance = 2.5e-4f;
// sourceSend tests only for vocalRow and bgmRow, so any other row number ends up at the pads send.
constexpr int vocalRow = 0, bgmRow = 1, soundsRow = 2;

inline bool nearlyEqual (float a, float b) { return std::abs (a - b) < tolerance; }

inline float levelOf (GainWord& word) { return gainOf (word.load()); }
inline bool isOff (GainWord& word) { return isGainMuted (word.load()); }
// Changes the mute bit alone with one read-modify-write, so the level stored in the other bits
// survives and comes back when the send is switched on again.
inline void setOff (GainWord& word, bool off)
{
    if (off)
        word.fetch_or (gainWordMuteBit);
    else
        word.fetch_and (~gainWordMuteBit);
}

inline MusicApplication makeApplication (std::uint32_t pid, std::uint64_t created, const juce::String& path, const juce::String& name)
{
    MusicApplication a;
    a.processId = pid;
    a.creationTime = created;
    a.executablePath = path;
    a.displayName = name;
    return a;
}

inline MusicApplication legacyPlayer() { return makeApplication (101, 1001, legacyPlayerPath, "Legacy Player"); }

// Gives each index its own process, path and name: i = 2 yields pid 103, creation time 1003,
// fixture2.exe and "Player 3". Index 0 has the same pid and creation time as legacyPlayer() but
// another path, so the two are not distinct processes.
inline MusicApplication layoutApplication (int i)
{
    return makeApplication ((std::uint32_t) (101 + i), (std::uint64_t) (1001 + i), selftest::fixtureExecutablePath ("c:\\fixture" + juce::String (i) + ".exe"),
                            "Player " + juce::String (i + 1));
}

inline juce::String decimals (float value, int places) { return juce::String (value, places); }

// The inner rectangle comes first. Shared edges still count as inside, so a control that exactly
// fills its parent passes.
inline bool inside (juce::Rectangle<int> inner, juce::Rectangle<int> outer) { return outer.contains (inner); }

/** The window's send words of slot s for the three rows: Vocal, BGM, Sound FX. */
inline GainWord& sourceSend (AudioEngine& engine, int row, int slot)
{
    // The returned reference points into the engine's lane, so a write through it changes the
    // running mix and it must not outlive the engine.
    auto& lane = engine.getReturnLane (slot);
    return row == vocalRow ? lane.vocalSend.getWord() : row == bgmRow ? lane.musicSend.getWord()
                                                                      : lane.padsSend.getWord();
}

using Window = selftest::SuiteWindow;

class SendLayoutSuite
{
public:
    SendLayoutSuite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens);

    void runPhases();

    void tearDown();

    int finish();

private:
    // Set-up ---------------------------------------------------------------------------------
    Window makeWindow (const juce::String& vstFolder, const juce::String& settings);

    /** Up to 1500 ticks, 2 ms pumps between them. */
    bool settle (Window& w, const std::function<bool()>& more = {});

    void settleStart (Window& w, const juce::String& which);

    void setUp();

    // Send controls -----------------------------------------------------------------------------
    SourceSendKnobs& row (const Window& w, int r) const { return w.returns().getRow (r); }

    bool sendRowsAllHidden (const Window& w) const;

    juce::Button& addButton (const Window& w) const { return w.control<juce::Button> ("addReturn"); }

    void clickAdd (Window& w);

    void removeReturnThroughUi (Window& w, int slot);

    void sendControls();

    void legacyApplicationSend();

    void sendsProjectRoundTrip();

    // Layout matrix ------------------------------------------------------------------------------
    struct WalkFlags
    {
        // Both flags start true and stand for "no counterexample yet", so they would also hold if
        // no control had been visited; count is there to tell the two apart.
        bool tall = true, contained = true;
        int count = 0;
    };

    void walkMixerControls (WalkFlags& flags, juce::Component& component);

    void setApplications (Window& w, int count);

    juce::Button& firstMuteOf (MediaPanel* panel) const;

    void snapshot (juce::Component& component, const juce::String& name);

    void layoutCase (int returnsCount, int appCount, bool dark, int width, int height);

    void layoutMatrix();

    // PCM -------------------------------------------------------------------------------------------
    struct PcmProbe
    {
        // Holds one block of 256 frames: left and right for the phones, tap for the Stream mix.
        // The accessors below read index 255, the last frame, where a level change that ramps
        // within the block has got furthest.
        std::array<float, 256> left {}, right {};
        std::array<StereoFrame, 256> tap {};

        float phones() const { return left[255]; }
        float stream() const { return tap[255].left; }
        float streamRight() const { return tap[255].right; }
    };

    void renderPcmBlocks (int n);

    void renderMediaPacedBlocks();

    void setEffectParameter (int chain, const juce::String& name, float value);

    bool addFixtureEffect (int chain);

    bool writeMediaFixture (const juce::File& file);

    void pcmSetUp();

    void pcmChecks();

    /** One bare Return lane with constant vocal and media taps, owned by the suite. */
    void mediaTapFixture();

    void pcmPhase();

    // References to objects the caller owns, so the run and its log must outlive the suite.
    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File folder;
    juce::String pluginPath, padId;
    juce::Array<juce::var> measurements, captures;
    Window ui, pcm;
    PcmProbe probe;
    std::unique_ptr<juce::VST3PluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> types;
};
} // namespace rvl::sendlayout
