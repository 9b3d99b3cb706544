// Vocal preset library room: the chooser, the menu, the dialogs, the processing mode and the switch progress.

#pragma once

#include "dsp/VoiceFxParameters.h"
#include "ui/main/MainServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <optional>
#include <vector>

namespace rvl
{
struct ConfirmRequest;
struct UnifiedVocalPreset;
struct VocalPresetListEntry;

/** A chooser line of a vocal preset: its name, " / " and 6 id characters when another entry
    has the same name, then its mode and origin. */
juce::String describeVocalPresetEntry (const std::vector<VocalPresetListEntry>& listing, size_t index,
                                       const UnifiedVocalPreset& working);

/** The vocal preset library of a vocal-preset project: the chooser, the "Preset..." menu, the
    name dialog and the unsaved question, the processing mode and the live switches they start.
    None of it saves or marks the project; only a completed switch counts as a project edit.
    The session, the store and the switch are the project's (MainProjectState). [message thread] */
class VocalPresetLibrary
{
public:
    explicit VocalPresetLibrary (MainServices& services);
    ~VocalPresetLibrary();

    /** The chooser's tooltip, the menu button and the two mode buttons. */
    void wireVocalPresetControls();
    /** The store over the user's preset data (made once). */
    void createVocalPresetStore();
    /** Cancels a waiting switch and lets go of the session and its switch. */
    void releaseVocalPresetSession();

    void refreshVocalPresetList (bool rescan);
    void showVocalPresetMenu();
    void handleVocalPresetMenuItem (int id);
    /** decision: 0 picked in the chooser, 1 save first, 2 discard, 3 cancel. */
    void selectVocalPreset (const juce::String& presetId, int decision);
    void chooseVocalPresetFromChooser();
    juce::Result captureActiveVocalPreset();
    juce::Result saveActiveVocalPreset();
    void saveVocalPresetAs (std::function<void()> followUp);
    void showVocalPresetNameDialog (const juce::String& title, const juce::String& initialName, bool withMode,
                                    std::function<void (const juce::String&, int)> onDone);
    /** The name dialog or a preset question, while one is open. */
    juce::Component* getVocalPrompt() const noexcept;
    /** Closes the open prompt with this result, as its button would. */
    void answerVocalPrompt (int result);

    void setVocalProcessingMode (int mode);
    juce::Result captureInactiveVocalBank();
    /** The tick's part: advances the switch, notices edits and words the controls (not
        without withControls: the window is out of sight). */
    void refreshVocalPresetControls (bool withControls = true);
    void syncVocalPresetEdits();
    void rememberVocalBaseline();

private:
    bool isVocalPresetIdle() const;
    bool isVocalSwitchBusy() const;
    void askVocalQuestion (const ConfirmRequest& request, std::function<void (int)> onAnswer);
    juce::PopupMenu buildVocalPresetMenu() const;
    void deleteWorkingVocalPreset();
    void backUpOldBuiltInPreset (const juce::File& target);
    juce::String composeVocalPresetStatus (bool busy) const;

    MainServices& services;

    // The switch in progress.
    bool presetRescan = false;
    juce::String pendingSwitchName;
    bool modeSwitchInProgress = false, previousModeWasVst3 = false, inactiveCaptureFailed = false;

    // The live voice as last seen, so each live edit is noticed once.
    std::uint64_t baselineSettings = 0, baselineDetails = 0;
    VoiceFxParameters baselineWords = makeDefaultVoiceFx();
    juce::String baselineChain;

    /** What the controls were last worded from: the tick words them again only when this
        changes. Their enabling is set every tick (other refreshes share it). */
    struct Shown
    {
        const void* session = nullptr;
        bool busy = false, vst3 = false, unsaved = false, edited = false, vietnamese = false, dark = false;
        int state = 0;
        std::uint64_t requestId = 0, activeRequestId = 0, pendingId = 0;
        juce::String pendingName;
        bool operator== (const Shown&) const = default;
    };
    std::optional<Shown> shownVocalPreset;
    juce::String shownVocalPresetText;

    JUCE_DECLARE_WEAK_REFERENCEABLE (VocalPresetLibrary)
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VocalPresetLibrary)
};
} // namespace rvl
