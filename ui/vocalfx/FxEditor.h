#pragma once

#include "ui/look/Tooltips.h"
#include "ui/vocalfx/FxPage.h"
#include "ui/vocalfx/FxWidgets.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <functional>
#include <memory>
#include <vector>

namespace rvl
{
/** The large editor of the built-in vocal chain: a rail of eight pages, a header that
    switches the stage and chooses Simple or Advanced, and a footer with two compare slots,
    a loudness-matched before/after, undo and reset. Undo and the slots live for one showing.
    [message thread] */
class FxEditor : public juce::Component, private juce::Timer
{
public:
    /** One undo entry or compare slot: the page's words and the vocalSettings word. */
    struct Snapshot
    {
        std::vector<std::uint64_t> words;
        std::uint64_t settings = 0;
        bool operator== (const Snapshot&) const = default;
    };

    struct PageHistory
    {
        Snapshot slotA, slotB;
        std::vector<Snapshot> undo;
        juce::String lastLabel;
        double lastMs = 0.0;
        int slot = 0;
        bool initialised = false;
    };

    static constexpr int numPages = 8;
    static constexpr int maxUndo = 64;
    /** Stage ids in rail order. */
    static constexpr std::array<int, numPages> railStageIds { 2, 1, 3, 7, 4, 8, 5, 6 };

    FxEditor (AudioEngine& engine, VelquistLookAndFeel& lookAndFeel);
    ~FxEditor() override;

    void showPage (FxPage* page);
    /** The page whose stage id matches, or null. */
    FxPage* findPage (int stageId) const;
    FxPage* getCurrentPage() const { return current; }
    void setAdvanced (bool on);
    bool isAdvanced() const { return advanced; }
    void setShown (bool shown);
    bool isShown() const { return shownFlag; }
    /** Whether the 30 Hz refresh runs (only while shown). */
    bool isRefreshRunning() const { return isTimerRunning(); }
    void setDocked (bool docked);
    void undo();
    void pushUndo (const juce::String& label);
    void selectCompareSlot (int index);
    void applyCompareSlot (const Snapshot& slot);
    void initCompareSlots();
    void copyToOtherSlot();
    void toggleBeforeAfter();
    void toggleStage();
    void resetPage();
    void refreshHeader();
    void refreshHelpTexts();
    void updateListenState();
    void updateCompareGain();
    void stopAllListening();

    /** The millisecond clock of undo coalescing (tests inject one). */
    void setClock (std::function<double()> clock) { clockMs = std::move (clock); }
    const PageHistory& getHistory (const FxPage& page) const;
    Snapshot snapshotOf (FxPage& page);

    std::function<void (int)> onOpenStage;
    std::function<void()> onClose;

    // The frame's controls, for the window, its owner and tests.
    std::array<std::unique_ptr<RailButton>, numPages> rail;
    juce::TextButton stageButton, simpleButton { "Simple" }, advancedButton { "Advanced" }, slotAButton { "A" },
        slotBButton { "B" }, copyButton, beforeAfterButton, undoButton { "Undo" }, resetButton { "Reset" },
        closeButton { "Close" };
    const std::vector<std::unique_ptr<FxPage>>& getPages() const { return pages; }

    void paint (juce::Graphics&) override;
    void resized() override;
    bool keyPressed (const juce::KeyPress&) override;

    /** The process-wide Simple/Advanced choice new editors start with (not saved). */
    static bool& advancedChoice();

private:
    struct HeaderState
    {
        std::uint64_t settings = 0, details = 0;
        std::array<std::uint64_t, 27> words {};
        bool editable = false, effectEnabled = false, vietnamese = false;
        std::size_t undoDepth = 0;
        int slot = 0, listenKey = 0;
        std::uint32_t bypass = 0, sampleRate = 0;
        bool operator== (const HeaderState&) const = default;
    };

    void timerCallback() override;
    void railClicked (int position);
    int indexOf (const FxPage* page) const;
    PageHistory& history();
    bool isEditable();
    bool isBuiltInMode();
    void restoreStageBits (const FxPage& page, std::uint64_t settingsWord);
    VocalProcessor& processor();

    AudioEngine& engine;
    VelquistLookAndFeel& lookAndFeel;
    std::vector<std::unique_ptr<FxPage>> pages;
    FxPage* current = nullptr;
    std::array<PageHistory, numPages> histories;
    bool advanced = false, shownFlag = false, docked = false, headerValid = false;
    HeaderState header;
    Tooltips tooltips { this, 700 };
    juce::Rectangle<int> railArea, titleArea, summaryArea, footerArea, statusArea;
    std::function<double()> clockMs;
};
} // namespace rvl
