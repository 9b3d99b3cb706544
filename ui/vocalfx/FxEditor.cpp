// Implementation notes: the frame never looks inside a page. Undo entries and compare
// slots are a page's words plus the vocalSettings word; restoring one goes through the
// page's setWords and then the stage bits the page owns, so pages whose switch lives in
// their own word (Warmth, Air) are restored by setWords alone.

#include "ui/vocalfx/FxEditor.h"

#include "engine/AudioEngine.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/look/UiPrefs.h"
#include "ui/look/UiText.h"
#include "ui/look/WindowVisibility.h"
#include "ui/vocalfx/FxPageRegistry.h"

#include <cmath>

namespace rvl
{
namespace
{
// Indexed by rail position, so the order has to match railStageIds: position 3 is "Warmth" and
// carries stage id 7. Reordering one list without the other would label a button with the wrong
// page.
const char* const railNames[FxEditor::numPages] = { "Tone / EQ", "Noise", "Compressor", "Warmth",
                                                    "De-Esser", "Air", "Reverb", "Delay" };

// Reads the language flag at the moment of the call, so a text set through it keeps its language
// until the caller sets it again. The Vietnamese literal holds multi-byte UTF-8 and needs
// fromUTF8.
juce::String pick (const char* english, const char* vietnamese)
{
    return vietnameseUi().load() ? juce::String::fromUTF8 (vietnamese) : juce::String (english);
}

// Repaints just on a real change, which lets refreshHeader call it freely for buttons whose state
// stayed the same.
void setPrimary (juce::Button& b, bool on)
{
    if (style::has (b, style::primary) != on)
    {
        style::set (b, style::primary, on);
        b.repaint();
    }
}
} // namespace

// A function-local static shared by the editors in the process. setAdvanced writes it and the
// constructor reads it once, so an editor that is already open does not follow a later change made
// in another.
bool& FxEditor::advancedChoice()
{
    static bool choice = false;
    return choice;
}

FxEditor::FxEditor (AudioEngine& e, VelquistLookAndFeel& laf)
    : engine (e)
    , lookAndFeel (laf)
    , clockMs ([]
               {
                   return juce::Time::getMillisecondCounterHiRes();
               })
{
    setLookAndFeel (&lookAndFeel);
    pages = createEffectPages (engine, lookAndFeel);
    // Keyboard order runs header buttons 1 to 3, pages from 4, footer buttons 12 to 17, then the
    // rail from 18. Eight pages fill 4 to 11 exactly; a ninth would collide with slot A.
    int order = 4;
    for (auto& page : pages)
    {
        // A page calls this before it changes its words, because pushUndo snapshots the live
        // state. The entry goes to the history of the current page, whichever page made the call.
        page->onBeforeEdit = [this] (const juce::String& label)
        {
            pushUndo (label);
        };
        page->onChanged = [this]
        {
            refreshHeader();
        };
        page->setExplicitFocusOrder (order++);
        addChildComponent (*page);
    }

    for (int i = 0; i < numPages; ++i)
    {
        auto& b = rail[(size_t)i];
        b = std::make_unique<RailButton> (railNames[i]);
        b->setTitle (juce::String (railNames[i]) + " editor");
        b->setExplicitFocusOrder (18 + i);
        b->onClick = [this, i]
        {
            railClicked (i);
        };
        addAndMakeVisible (*b);
    }

    slotAButton.setTitle ("Compare slot A");
    slotBButton.setTitle ("Compare slot B");
    closeButton.setTitle ("Close effects editor");
    for (auto* b : { &stageButton, &copyButton, &beforeAfterButton, &undoButton, &resetButton, &closeButton })
        style::set (*b, style::compactText);
    int buttonOrder = 1;
    for (auto* b : { &stageButton, &simpleButton, &advancedButton })
        b->setExplicitFocusOrder (buttonOrder++);
    buttonOrder = 12;
    for (auto* b : { &slotAButton, &slotBButton, &copyButton, &beforeAfterButton, &undoButton, &resetButton })
        b->setExplicitFocusOrder (buttonOrder++);
    for (auto* b : { &stageButton, &simpleButton, &advancedButton, &slotAButton, &slotBButton, &copyButton,
                     &beforeAfterButton, &undoButton, &resetButton })
        addAndMakeVisible (*b);
    addChildComponent (closeButton);

    stageButton.onClick = [this]
    {
        toggleStage();
    };
    simpleButton.onClick = [this]
    {
        setAdvanced (false);
    };
    advancedButton.onClick = [this]
    {
        setAdvanced (true);
    };
    slotAButton.onClick = [this]
    {
        selectCompareSlot (0);
    };
    slotBButton.onClick = [this]
    {
        selectCompareSlot (1);
    };
    copyButton.onClick = [this]
    {
        copyToOtherSlot();
    };
    beforeAfterButton.onClick = [this]
    {
        toggleBeforeAfter();
    };
    undoButton.onClick = [this]
    {
        undo();
    };
    resetButton.onClick = [this]
    {
        resetPage();
    };
    closeButton.onClick = [this]
    {
        if (onClose)
            onClose();
    };

    setTitle ("Built-in effects editor");
    setOpaque (true);
    setFocusContainerType (juce::Component::FocusContainerType::keyboardFocusContainer);
    setWantsKeyboardFocus (true);

    refreshHelpTexts();
    for (auto& page : pages)
        page->refreshColours();
    // This runs resized() while current is still null, which is why the layout code checks for a
    // page before using it.
    setSize (760, 500);

    // Has to be set before showPage, which hands the flag on to the page.
    advanced = advancedChoice();
    showPage (pages.front().get());
}

FxEditor::~FxEditor()
{
    // The hide steps: no temporary bypass, listen mode or tap survives the editor.
    stopTimer();
    stopAllListening();
    processor().tapMode.store (0);
    for (auto& page : pages)
        page->setTapActive (false);
    // The look is owned elsewhere and held here by reference, so the component lets go of it
    // before it is destroyed.
    setLookAndFeel (nullptr);
}

VocalProcessor& FxEditor::processor() { return engine.getVocalProcessor(); }

bool FxEditor::isBuiltInMode() { return processor().getModeStatus().mode == (int)VocalMode::builtIn; }

bool FxEditor::isEditable() { return isEnabled() && isBuiltInMode(); }

// Gives the position in pages, not the rail position. The same index selects the entry in
// histories, so pages may hold at most numPages items. An unknown or null page gives -1.
int FxEditor::indexOf (const FxPage* page) const
{
    for (size_t i = 0; i < pages.size(); ++i)
        if (pages[i].get() == page)
            return (int)i;
    return -1;
}

FxPage* FxEditor::findPage (int stageId) const
{
    for (auto& page : pages)
        if (page->getDescriptor().stageId == stageId)
            return page.get();
    return nullptr;
}

// Needs a current page: with none, indexOf returns -1 and the index is out of range. Callers test
// current first, and in combined conditions that test has to stay leftmost.
FxEditor::PageHistory& FxEditor::history() { return histories[(size_t)indexOf (current)]; }

// A page that does not belong to this editor falls back to the history at index 0.
const FxEditor::PageHistory& FxEditor::getHistory (const FxPage& page) const
{
    return histories[(size_t)std::max (0, indexOf (&page))];
}

// Stores the whole vocalSettings word, although restoreStageBits later selects just the bits the
// page owns.
FxEditor::Snapshot FxEditor::snapshotOf (FxPage& page)
{
    return { page.getWords(), processor().controls.vocalSettings.load (std::memory_order_acquire) };
}

// A stage id with no page in this editor is passed to the owner through onOpenStage, and the
// current page stays as it is.
void FxEditor::railClicked (int position)
{
    const int id = railStageIds[(size_t)position];
    if (auto* page = findPage (id))
        showPage (page);
    else if (onOpenStage)
        onOpenStage (id);
}

// Ignores null and pages of other editors. Showing the current page again is allowed and reruns
// the layout and refresh, but leaves a running before/after comparison alone.
void FxEditor::showPage (FxPage* page)
{
    if (page == nullptr || indexOf (page) < 0)
        return;
    // The bypass mask holds the bits of the page being left, so it is cleared on a real page
    // change; otherwise that effect would stay muted with its button out of reach.
    if (page != current)
    {
        processor().bypassMask.store (0);
        for (auto& p : pages)
            p->leavePage();
    }
    if (current != nullptr)
        current->setVisible (false);
    // Set before the calls below, since history(), refreshHeader() and resized() all work on
    // current.
    current = page;
    page->setAdvanced (advanced);
    page->setVisible (true);
    if (isShowing())
        uiprefs::fadeIn (*page);
    else
        page->setAlpha (1.0f);

    for (int i = 0; i < numPages; ++i)
        rail[(size_t)i]->setSelected (railStageIds[(size_t)i] == page->getDescriptor().stageId);

    // Seeding comes before initCompareSlots so that slots A and B start from the seeded words and
    // not from the state before them.
    if (isEnabled() && isBuiltInMode() && ! page->isEffectEnabled())
        page->seedEffect();

    initCompareSlots();
    // HeaderState does not record which page is showing, so two pages could compare equal.
    // Clearing the flag forces a full refresh.
    headerValid = false;
    refreshHeader();
    resized();
    repaint();
    updateListenState();
}

void FxEditor::setAdvanced (bool on)
{
    advanced = on;
    advancedChoice() = on;
    if (current == nullptr)
        return;
    current->setAdvanced (on);
    // The Simple/Advanced choice is not part of HeaderState either, so the refresh has to be
    // forced for the two buttons to swap their highlight.
    headerValid = false;
    refreshHeader();
    resized();
    repaint();
}

void FxEditor::setShown (bool shown)
{
    if (shown == shownFlag)
        return;
    shownFlag = shown;
    if (shown)
    {
        // Each showing starts with empty undo lists and unset slots. Just the current page gets
        // its slots here; the others get theirs when showPage first reaches them.
        for (auto& h : histories)
            h = {};
        initCompareSlots();
        headerValid = false;
        refreshHeader();
        startTimerHz (30);
    }
    else
    {
        stopTimer();
        stopAllListening();
    }
    updateListenState();
}

void FxEditor::setDocked (bool on)
{
    docked = on;
    closeButton.setVisible (on);
    resized();
    repaint();
}

void FxEditor::stopAllListening()
{
    processor().bypassMask.store (0);
    for (auto& page : pages)
        page->leavePage();
}

// Runs on every timer tick as well as on page and visibility changes, so it also catches a parent
// being hidden. At most one page has an active tap, and tapMode is 0 when the editor is not
// showing.
void FxEditor::updateListenState()
{
    const bool active = shownFlag && isShowing();
    processor().tapMode.store (active && current != nullptr ? current->getTapMode() : 0);
    for (auto& page : pages)
        page->setTapActive (active && page.get() == current);
}

void FxEditor::timerCallback()
{
    refreshHeader();
    updateListenState();
    // The order of the tests matters: tick() is not called while the window is off screen. When it
    // returns true, the summary, the status text and the matching gain are brought up to date.
    if (current != nullptr && isShowingOnScreen (*this) && current->tick())
    {
        updateCompareGain();
        repaint (summaryArea);
        repaint (footerArea);
    }
}

void FxEditor::updateCompareGain()
{
    if (current == nullptr)
        return;
    // The measured change is limited to 12 dB either way and turned into an amplitude factor: +6
    // dB gives 10^(6/20), about 2.0, and a reading of +20 dB is held at +12, about 3.98.
    const double d = juce::jlimit (-12.0, 12.0, current->getLoudnessChangeDb());
    processor().compareGain.store ((float)std::pow (10.0, d / 20.0));
}

// Must run before the edit it protects. Calls with the same label less than 700 ms apart share one
// entry, and each call restarts the window: calls at 0, 500 and 1000 ms make one entry, and
// another at 1800 ms makes a second.
void FxEditor::pushUndo (const juce::String& label)
{
    if (current == nullptr)
        return;
    const double now = clockMs();
    auto& h = history();
    if (label == h.lastLabel && now - h.lastMs < 700.0)
    {
        h.lastMs = now; // a burst of one gesture stays one entry
        return;
    }
    h.lastLabel = label;
    h.lastMs = now;
    h.undo.push_back (snapshotOf (*current));
    // Beyond 64 entries the oldest is dropped, so the latest steps stay available.
    if (h.undo.size() > (size_t)maxUndo)
        h.undo.erase (h.undo.begin());
}

void FxEditor::restoreStageBits (const FxPage& page, std::uint64_t settingsWord)
{
    // The low half of the command names the stage bits this page owns and the high half carries
    // the saved values. If the page owns bit 2 and the saved mask is binary 110, the low half is
    // 100 and the high half 110. A page without such bits stops here, as its switch is already
    // back through setWords.
    const auto select = page.getDescriptor().bypassBits & (std::uint32_t)allVocalStages;
    if (select == 0)
        return;
    const auto values = (std::uint64_t) (decodeVocalSettings (settingsWord).stageMask & allVocalStages);
    processor().controls.setStageMask ((values << 32) | select);
}

void FxEditor::undo()
{
    if (current == nullptr || history().undo.empty() || ! isEditable())
        return;
    auto& h = history();
    // Copied, not referenced, because pop_back destroys the element.
    const auto entry = h.undo.back();
    h.undo.pop_back();
    // Forgets the last label so that a new edit with the same label straight after an undo gets
    // its own entry instead of merging into the one just removed.
    h.lastLabel = {};
    current->setWords (entry.words);
    restoreStageBits (*current, entry.settings);
    refreshHeader();
}

void FxEditor::initCompareSlots()
{
    if (current == nullptr)
        return;
    auto& h = history();
    // Once per page and showing, so returning to a page keeps the slots the user has built up.
    if (h.initialised)
        return;
    h.initialised = true;
    h.slotA = h.slotB = snapshotOf (*current);
    h.slot = 0;
}

// Choosing the slot already in use does nothing. Otherwise the live sound is saved into the slot
// being left before the other is applied, so edits made on A are still there after a trip to B.
void FxEditor::selectCompareSlot (int index)
{
    if (current == nullptr || index == history().slot || ! isEnabled() || ! isBuiltInMode())
        return;
    pushUndo ("slot");
    auto& h = history();
    (h.slot == 0 ? h.slotA : h.slotB) = snapshotOf (*current);
    h.slot = index;
    applyCompareSlot (index == 0 ? h.slotA : h.slotB);
    refreshHeader();
}

void FxEditor::applyCompareSlot (const Snapshot& slot)
{
    if (current == nullptr)
        return;
    current->setWords (slot.words);
    restoreStageBits (*current, slot.settings);
}

// Writes the slot that is not in use, so the sound does not change and no undo entry is needed.
void FxEditor::copyToOtherSlot()
{
    if (current == nullptr)
        return;
    auto& h = history();
    (h.slot == 0 ? h.slotB : h.slotA) = snapshotOf (*current);
    refreshHeader();
}

// Any bypass already running is ended first; a new one covers the current page's bits and starts
// only if its effect is enabled.
void FxEditor::toggleBeforeAfter()
{
    if (current == nullptr)
        return;
    if (processor().bypassMask.load() == 0 && current->isEffectEnabled())
        processor().bypassMask.store (current->getDescriptor().bypassBits);
    else
        processor().bypassMask.store (0);
    if (shownFlag)
        refreshHeader();
}

void FxEditor::toggleStage()
{
    if (current == nullptr || ! isEditable())
        return;
    // Recorded before the switch flips, so the entry holds the old state. Quick repeated presses
    // share one entry under the 700 ms rule.
    pushUndo ("stage");
    current->setStageEnabled (! current->isStageEnabled());
    refreshHeader();
}

void FxEditor::resetPage()
{
    if (current == nullptr || ! isEditable())
        return;
    pushUndo ("reset");
    current->resetToDefaults();
}

// Collects everything the header depends on into one HeaderState and stops if it equals the last
// one, which keeps the 30 Hz calls cheap. Anything new that affects the header has to join
// HeaderState or clear headerValid, or it will not show.
void FxEditor::refreshHeader()
{
    if (current == nullptr)
        return;
    auto& c = processor().controls;
    HeaderState now;
    now.settings = c.vocalSettings.load (std::memory_order_acquire);
    now.details = c.vocalDetailSettings.load (std::memory_order_acquire);
    for (size_t i = 0; i < now.words.size(); ++i)
        now.words[i] = c.published.words[i].load (std::memory_order_acquire);
    now.editable = isEditable();
    now.effectEnabled = current->isEffectEnabled();
    now.vietnamese = vietnameseUi().load();
    now.undoDepth = history().undo.size();
    now.slot = history().slot;
    now.bypass = processor().bypassMask.load();
    now.listenKey = current->getListenKey();
    now.sampleRate = engine.getSampleRate();

    if (headerValid && now == header)
        return;
    // Worked out before header is overwritten. A change of effectEnabled needs a new layout
    // because resized() decides from it whether the footer buttons are visible.
    const bool relayout = ! headerValid || now.effectEnabled != header.effectEnabled;
    header = now;
    headerValid = true;

    current->refreshControls (now.editable);
    const auto s = decodeVocalSettings (now.settings);
    const bool stageOn = current->isStageEnabled();
    // "Bypass" means the effects as a whole are off; it takes priority over this stage's own on or
    // off.
    stageButton.setButtonText (s.effectsOn ? (stageOn ? "On" : "Off") : "Bypass");
    setPrimary (stageButton, stageOn && s.effectsOn);
    stageButton.setTitle (juce::String (current->getDescriptor().name) + " stage");
    stageButton.setEnabled (now.editable);

    setPrimary (simpleButton, ! advanced);
    setPrimary (advancedButton, advanced);
    simpleButton.setEnabled (now.effectEnabled);
    advancedButton.setEnabled (now.effectEnabled);

    setPrimary (slotAButton, now.slot == 0);
    setPrimary (slotBButton, now.slot == 1);
    copyButton.setButtonText (now.slot == 0 ? "Copy A to B" : "Copy B to A");
    beforeAfterButton.setButtonText (now.bypass != 0 ? "Hearing: before" : "Before / after");
    setPrimary (beforeAfterButton, now.bypass != 0);

    undoButton.setEnabled (now.undoDepth > 0 && now.editable);
    for (auto* b : { &resetButton, &slotAButton, &slotBButton, &copyButton, &beforeAfterButton })
        b->setEnabled (now.editable && now.effectEnabled);

    updateCompareGain();

    // Positions without a page are skipped, so their lamps are not touched here.
    for (int i = 0; i < numPages; ++i)
        if (auto* page = findPage (railStageIds[(size_t)i]))
            rail[(size_t)i]->setLit (s.effectsOn && page->isStageEnabled());

    if (relayout)
    {
        resized();
        repaint();
    }
    else
    {
        repaint (summaryArea);
        repaint (footerArea);
    }
}

// Tooltips keep the language they were set in, so this has to run again after a language change.
void FxEditor::refreshHelpTexts()
{
    for (auto& page : pages)
        page->refreshHelpTexts();
    beforeAfterButton.setTooltip (pick ("Hear the voice without this effect at the same loudness. Stream hears it too. Ends when this window closes.",
                                        "Nghe giọng không qua hiệu ứng này, đã cân độ to. Stream cũng nghe thấy. Tự tắt khi đóng cửa sổ."));
    copyButton.setTooltip (pick ("Copy the sound you hear into the other slot.", "Chép âm thanh đang nghe sang ô kia."));
    const auto slots = pick ("Compare two settings. Stream follows.", "So sánh hai bộ chỉnh. Stream cũng đổi theo.");
    slotAButton.setTooltip (slots);
    slotBButton.setTooltip (slots);
    resetButton.setTooltip (pick ("Back to the starting settings. Undo brings yours back.", "Về thông số ban đầu. Bấm Hoàn tác để lấy lại."));
}

void FxEditor::resized()
{
    const int w = getWidth(), h = getHeight();
    railArea = { 0, 0, std::min (w, 122), h };
    for (int i = 0; i < numPages; ++i)
        rail[(size_t)i]->setBounds (8, 12 + 37 * i, 106, 33);

    // At the initial 760 by 500 the content starts at x 136 and is 610 wide. The header is then
    // cut from the right: 162 for the mode buttons, 80 for the stage button, and the title keeps
    // the remaining 356, or 292 when docked.
    const int contentX = railArea.getRight() + 14;
    const int contentW = std::max (0, w - 122 - 28);
    auto headerRow = juce::Rectangle<int> (contentX, 10, contentW, std::max (0, std::min (h - 20, 30)));
    if (docked)
    {
        closeButton.setBounds (headerRow.removeFromRight (56));
        headerRow.removeFromRight (8);
    }
    auto modes = headerRow.removeFromRight (162);
    simpleButton.setBounds (modes.removeFromLeft (72));
    modes.removeFromLeft (4);
    advancedButton.setBounds (modes);
    headerRow.removeFromRight (8);
    stageButton.setBounds (headerRow.removeFromRight (80));
    headerRow.removeFromRight (4);
    titleArea = headerRow;

    summaryArea = { contentX, 40, contentW, 21 };
    footerArea = { contentX, h - 40, contentW, 40 };
    const int by = footerArea.getY() + 10;
    int x = contentX;
    slotAButton.setBounds (x, by, 34, 30);
    x += 34 + 3;
    slotBButton.setBounds (x, by, 34, 30);
    x += 34 + 5;
    copyButton.setBounds (x, by, 80, 30);
    x += 80 + 5;
    beforeAfterButton.setBounds (x, by, 98, 30);
    x += 98;
    resetButton.setBounds (footerArea.getRight() - 56, by, 56, 30);
    undoButton.setBounds (resetButton.getX() - 5 - 56, by, 56, 30);
    // The status takes the gap between the before/after and undo buttons: at width 760 it starts
    // at 401 and is 629 - 12 - 401 = 216 wide. The max keeps it from going negative in a narrow
    // window.
    statusArea = { x + 6, footerArea.getY(), std::max (0, undoButton.getX() - 12 - (x + 6)), 40 };

    const bool footer = current != nullptr && current->isEffectEnabled();
    for (auto* b : { &slotAButton, &slotBButton, &copyButton, &beforeAfterButton, &undoButton, &resetButton })
        b->setVisible (footer);

    if (current != nullptr)
    {
        const juce::Rectangle<int> pageArea (contentX, summaryArea.getBottom(), contentW,
                                             std::max (0, footerArea.getY() - 4 - summaryArea.getBottom()));
        // setBounds does not call resized() when nothing changes, so the page is told directly;
        // its contents may need a new layout after a change of mode or effect state at the same
        // size.
        if (current->getBounds() == pageArea)
            current->resized();
        else
            current->setBounds (pageArea);
    }
}

void FxEditor::paint (juce::Graphics& g)
{
    const auto& palette = lookAndFeel.getPalette();
    // The component is declared opaque, so the whole area has to be filled on each paint.
    g.fillAll (palette.surface);
    g.setColour (palette.outline);
    if (docked)
        g.drawRect (getLocalBounds(), 1);
    g.fillRect (railArea.getRight() - 1, 0, 1, getHeight());
    if (current == nullptr)
        return;
    const bool effectOn = current->isEffectEnabled();
    if (effectOn)
        g.fillRect (footerArea.getX(), footerArea.getY() + 2, footerArea.getWidth(), 1);
    drawUiText (g, current->getDescriptor().name, titleArea, 14.5f, palette.text, true, juce::Justification::centredLeft);
    drawUiText (g, current->getSummary(), summaryArea, 11.5f, palette.mutedText, false, juce::Justification::centredLeft);
    if (effectOn)
    {
        const auto status = current->getStatusText();
        // Measured in its translated form and left out entirely if it is too wide, instead of
        // being cut short.
        if (makeUiFont (11.5f, false).getStringWidthFloat (tr (status)) <= (float)statusArea.getWidth())
            drawUiText (g, status, statusArea, 11.5f, palette.mutedText, false, juce::Justification::centredLeft);
    }
}

bool FxEditor::keyPressed (const juce::KeyPress& key)
{
    if (key == juce::KeyPress ('z', juce::ModifierKeys::commandModifier, 0))
    {
        undo();
        // The shortcut counts as handled even when there is nothing to undo, so it does not travel
        // on to a parent. Escape is taken only when onClose is set.
        return true;
    }
    if (key == juce::KeyPress::escapeKey && onClose)
    {
        onClose();
        return true;
    }
    return false;
}
} // namespace rvl
