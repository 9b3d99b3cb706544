/*
 * Shows one effect chain as list rows or as a strip of small cards, and turns clicks, keys, menus
 * and drags into requests on the chain. The panel is its own list model: getNumRows and the row
 * callbacks read the stored snapshot, and configureEffectRow fills a row or card from one entry.
 * Each button callback set there carries an effect token and the view generation of that moment,
 * which reach performEffectAction together when the button is used. Rows, cards, selection and
 * painting share the snapshot, so a token must be checked for validity before its index is used on
 * it.
 */
#pragma once

#include "engine/AudioEngine.h"
#include "plugins/ChainSnapshot.h"
#include "plugins/VstLibrary.h"
#include "ui/look/LiveMode.h"
#include "ui/look/VelquistLookAndFeel.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace rvl
{
class PluginBrowserWindow;
class EditorWindow;

/** Shows one insert chain of the plug-in host and carries every command that changes it.
    It never touches a chain itself: it reads snapshots and hands each change to the host
    with the token of what the user saw, so a change made elsewhere meanwhile is refused.
    [message thread] */
class VstRackPanel : public juce::Component,
                     public juce::DragAndDropContainer,
                     public juce::DragAndDropTarget,
                     public juce::ListBoxModel,
                     public juce::Timer
{
public:
    enum class Mode
    {
        fullWindow = 0,
        inlineVoice = 1,
        streamWindow = 2,
        embedded = 3
    };
    // The bool that goes with an action counts for bypass, where it is the state wanted, not a
    // toggle. Rows pass false with the other three.
    enum class EffectAction
    {
        openEditor = 0,
        bypass = 1,
        remove = 2,
        streamOnly = 3
    };

    /** A chain token together with the view generation it was taken under. */
    struct RackChainToken
    {
        ChainToken chain;
        std::uint32_t generation = 0;
        // False by default, so a default-built token names no chain.
        bool valid = false;
        // Compares validity, chain, owner, revision and generation, so a token taken at revision 4
        // differs from one at revision 5 of the same chain. Validity is compared but not demanded:
        // two invalid tokens with equal fields are equal, so equality alone does not show that a
        // chain is there.
        bool operator== (const RackChainToken& o) const
        {
            return valid == o.valid && chain.chain == o.chain.chain && chain.appOwner == o.chain.appOwner
                   && chain.revision == o.chain.revision && generation == o.generation;
        }
    };

    // Carries no view generation of its own, which is why the methods that take one are given the
    // generation beside it. The token may be used only while valid is true.
    struct RackEffectToken
    {
        EffectToken token;
        bool valid = false;
    };

    /** A button whose click runs the action that was current when it was pressed. */
    class ActionButton : public juce::TextButton
    {
    public:
        explicit ActionButton (const juce::String& name);
        // action is replaced whenever the owning row is configured again, while pendingAction
        // holds the copy taken at mouse press. Either may be empty, and then a click does nothing.
        std::function<void()> action, pendingAction;
        // True only while mouseUp runs the base class handler. It tells clicked whether the click
        // came from the mouse or from a key or triggerClick.
        bool inClick = false;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        bool keyPressed (const juce::KeyPress&) override;

    protected:
        void clicked() override;
    };

    /** One effect as a full-width list row or a small inline card. */
    class EffectRow : public juce::Component, public juce::SettableTooltipClient
    {
    public:
        explicit EffectRow (bool card);
        ActionButton editor { "Editor" }, bypass { "Bypass" }, remove { "Remove" }, streamOnly { "Stream only" };
        juce::String title, status, developer, detail;
        Palette colours;
        // Fixed at construction, because the constructor gives cards their own button texts,
        // style, cursor and keyboard focus.
        const bool card;
        // These are plain copies for paint. An effect that is unloaded or faulted counts as
        // unusable, except one held off after a crash.
        bool selected = false, bypassed = false, unusable = false;
        std::function<void()> onSelect;
        // onDragStart is set for cards only. pendingDrag keeps the callback from the moment of the
        // press until release, so a refresh in between does not change which effect is dragged.
        std::function<void (const juce::MouseEvent&)> onDragStart, pendingDrag;

        void mouseDown (const juce::MouseEvent&) override;
        void mouseDrag (const juce::MouseEvent&) override;
        void mouseUp (const juce::MouseEvent&) override;
        void mouseDoubleClick (const juce::MouseEvent&) override;
        void paint (juce::Graphics&) override;
        bool keyPressed (const juce::KeyPress&) override;
        void focusGained (FocusChangeType) override;
        void resized() override;
    };

    VstRackPanel (AudioEngine& engine, bool dark, std::function<void (int)> onEditBuiltIn, Mode mode,
                  std::shared_ptr<VstLibrary> library, int fixedChain);
    // Must be defined where EditorWindow and PluginBrowserWindow are complete types, since the
    // unique_ptr members delete objects that are only forward declared here.
    ~VstRackPanel() override;

    std::function<void (int)> onReturnChainChanged;

    // Owner operations ---------------------------------------------------------------------
    void setChain (int chain, const juce::String& title, bool enabled);
    void setLocked (bool locked);
    void setInlineLayout (bool inlineLayout);
    void applyTheme (bool dark);
    void dismissWindows();
    void closeEditorWindows();
    void hidePluginBrowser();
    // A constant: the height does not grow with the number of effects, as cards run sideways and
    // scroll.
    int getPreferredHeight() const { return 160; }
    void refreshChain();
    int getShownChain() const;
    void openSelectedEditor();
    void addChosenEntry (VstLibrary::Entry entry);
    void applyChainFileToShownChain (bool save, const juce::File& file);

    // Tokens and selection ------------------------------------------------------------------
    RackChainToken getShownChainToken() const;
    bool isShownChainToken (const RackChainToken&) const;
    // Doubles as the range check for the row methods: they index the snapshot's effects only after
    // the returned token proves valid.
    RackEffectToken getEffectToken (int index) const;
    int findRowByNodeSerial (std::uint64_t serial) const;
    int getSelectedRow() const;
    void selectRow (int row, bool scroll);
    void focusSelectedRow();

    // Actions -------------------------------------------------------------------------------
    void performEffectAction (EffectAction, RackEffectToken, std::uint32_t generation, bool value);
    void moveEffectBy (RackEffectToken, int delta, std::uint32_t generation);
    void moveSelectedBy (int delta);
    void addLibraryEntry (VstLibrary::Entry entry, RackChainToken token);
    void retryUnavailable (RackChainToken token);
    void openBuiltInEditor (int page);
    void showResult (const juce::Result&, int chain, bool changed);
    void updateActions();
    void refreshGuidance();

    // Chain menu, chain files and the browser ---------------------------------------------------
    juce::PopupMenu buildChainMenu() const;
    // The token comes in beside the menu result, so the choice stays tied to the chain the token
    // names and not to whatever is shown by then.
    void handleChainMenuResult (int result, RackChainToken token);
    void showChainMenu (RackChainToken token);
    void chooseChainFile (bool save, RackChainToken token);
    void applyChainFile (bool save, const juce::File& file, RackChainToken token);
    void showPluginBrowser (RackChainToken token);
    static juce::String chainNameForBrowser (int chain);

    // Rows and cards ----------------------------------------------------------------------------
    void configureEffectRow (EffectRow& row, int index, bool selected);
    void rebuildCards();
    void layoutCards();
    int cardIndexAt (juce::Point<int> position) const;
    void beginCardDrag (RackEffectToken token, std::uint32_t generation, const juce::MouseEvent&);
    /** What a card drag's start records: the dragged effect under the current view
        generation; a drop is accepted only while that generation is shown. */
    void noteDragStart (RackEffectToken token);
    void updateDragAutoScroll (bool scroll);
    void clearDropIndicator();
    /** The drop step with the insertion index already found; true when the host was asked. */
    bool dropAt (int insertionIndex, const juce::String& rowId, juce::Component* source);

    // Component, drag and list overrides ------------------------------------------------------
    void paint (juce::Graphics&) override;
    void paintOverChildren (juce::Graphics&) override;
    bool keyPressed (const juce::KeyPress&) override;
    void resized() override;
    void dragOperationEnded (const juce::DragAndDropTarget::SourceDetails&) override;
    bool isInterestedInDragSource (const SourceDetails&) override;
    void itemDragEnter (const SourceDetails&) override;
    void itemDragMove (const SourceDetails&) override;
    void itemDragExit (const SourceDetails&) override;
    void itemDropped (const SourceDetails&) override;
    int getNumRows() override;
    void paintListBoxItem (int row, juce::Graphics&, int width, int height, bool selected) override;
    juce::Component* refreshComponentForRow (int row, bool selected, juce::Component* existing) override;
    void listBoxItemDoubleClicked (int row, const juce::MouseEvent&) override;
    void selectedRowsChanged (int lastRowSelected) override;
    void returnKeyPressed (int lastRowSelected) override;
    void timerCallback() override;

    // Readouts for owners and tests ------------------------------------------------------------
    Mode getMode() const noexcept { return mode; }
    std::uint32_t getViewGeneration() const noexcept { return viewGeneration; }
    // The optional can be empty, so test it before use. The reference shows later changes too;
    // copy the value to keep one state.
    const std::optional<ChainSnapshot>& getSnapshot() const noexcept { return snapshot; }
    /** Shows these rows in place of the host's until the next refresh (suites). */
    void replaceSnapshot (std::optional<ChainSnapshot> rows) { snapshot = std::move (rows); }
    bool isInlineLayout() const noexcept { return inlineLayout; }
    int getDropIndex() const noexcept { return dropIndex; }
    int getEditorWindowCount() const noexcept { return (int)editorWindows.size(); }
    EditorWindow* getEditorWindow (int i) const;
    PluginBrowserWindow* getBrowserWindow() const noexcept { return browserWindow.get(); }
    std::optional<RackChainToken> getPendingAddTarget() const { return pendingAddTarget; }
    // Dereferences the shared pointer without a check, so a library must be held by the time this
    // is called.
    VstLibrary& getLibrary() const noexcept { return *library; }
    const juce::String& getTitle() const noexcept { return title; }
    ActionButton* findActionButton (const juce::String& name);
    juce::TextButton* findBuiltInButton (const juce::String& name);
    juce::Label& getChainStatusLabel() noexcept { return chainStatus; }
    juce::Label* findLabel (const juce::String& title);
    // The slot must be 0 to 11 and is not checked. The result is null for a slot that was never
    // filled, while a card left from a longer chain is still returned though hidden, so non-null
    // does not mean the slot is in use.
    EffectRow* getCard (int slot) const { return cards[(size_t)slot].get(); }
    juce::ListBox& getList() noexcept { return list; }
    juce::Viewport& getCardViewport() noexcept { return cardViewport; }
    juce::TextButton& getVocalButton() noexcept { return vocalButton; }
    juce::TextButton& getStreamButton() noexcept { return streamButton; }
    ActionButton& getChainMenuButton() noexcept { return chainMenuButton; }

private:
    // Holds the panel by reference and therefore must not outlive it.
    struct VisibilityWatcher : juce::ComponentMovementWatcher
    {
        explicit VisibilityWatcher (VstRackPanel& r)
            : juce::ComponentMovementWatcher (&r)
            , rack (r)
        {
        }
        // The base class declares this and the next one pure virtual, so they need bodies even
        // though only visibility matters here.
        void componentMovedOrResized (bool, bool) override { }
        void componentPeerChanged() override { }
        void componentVisibilityChanged() override;
        VstRackPanel& rack;
        bool wasShowing = false;
    };

    bool guardPasses (std::uint32_t generation, int chain) const;
    // Also false when a parent component is disabled. This is separate from chainEnabled, the flag
    // by which configureEffectRow enables a row's buttons.
    bool rackEnabled() const { return isEnabled(); }
    bool snapshotIsShown() const;
    bool effectModuleExists (const EffectSnapshot&) const;
    void requestEditor (RackEffectToken token);
    /** Rewrites "vocal.xml" and "stream.xml" while Legacy Combined is the requested mode;
        in any other mode there is nothing to save and the result is ok. */
    juce::Result saveLegacyDefaultsWhenCombined();
    void switchChainSelector();
    void setButtonVisible (juce::Component& c, bool visible);
    void layoutWindowMode (int w, int h);
    void layoutCompactMode (int w, int h);

    AudioEngine& engine;
    const Mode mode;
    int fixedChain = 0;
    juce::String title;
    bool chainEnabled = true;
    // Copied into the row callbacks as they are set up, so each one can be matched with the view
    // it belongs to.
    std::uint32_t viewGeneration = 0;
    std::uint32_t dragGeneration = 0;
    std::optional<ChainSnapshot> snapshot;
    std::optional<RackEffectToken> dragSource;
    std::optional<RackChainToken> pendingAddTarget;
    std::optional<RackChainToken> browserTarget;
    std::shared_ptr<VstLibrary> library;
    // Declared ahead of the windows, cards and buttons, so it is destroyed after them and outlives
    // any that still point to it.
    VelquistLookAndFeel lookAndFeel;
    std::unique_ptr<PluginBrowserWindow> browserWindow;
    bool inlineLayout = false;
    // Starts at -1, which no row count can equal, so it differs from even an empty chain.
    int laidOutRowCount = -1;
    std::function<void (int)> onEditBuiltIn;
    // The card strip's selection, held as a serial because a row index can change when the chain
    // does. rebuildCards turns it back into an index; outside the inline layout the list's own
    // selection is used.
    std::uint64_t selectedNodeSerial = 0;
    int dropIndex = -1;
    juce::Point<int> lastDragPosition;
    // Filled on demand by rebuildCards and kept for reuse. A chain longer than 12 effects gets
    // cards for its first 12 only.
    std::array<std::unique_ptr<EffectRow>, 12> cards;
    std::vector<std::unique_ptr<EditorWindow>> editorWindows;
    // A member because an asynchronous chooser has to stay alive until its callback has run; a
    // local object would be gone too soon.
    std::unique_ptr<juce::FileChooser> fileChooser;

    juce::TextButton editBuiltIn { "Edit built-in" }, builtInBypass { "Bypass" }, reverbButton { "Reverb" },
        delayButton { "Delay" }, protectionButton { "Protection" };
    juce::Label signalFlow, builtInState, returnLevels, sourceScope, emptyChain;
    juce::TextButton vocalButton { "Vocal" }, streamButton { "Stream" };
    ActionButton chainMenuButton { "VST Chain..." };
    // The list keeps a plain pointer to the panel as its model and does not own it.
    juce::ListBox list { "Effect chain", this };
    juce::Viewport cardViewport;
    juce::Component cardsContent;
    juce::Label chainStatus;
    ActionButton addButton { "Add Effect" }, openEditorButton { "Open Editor" }, bypassButton { "Bypass" },
        moveUpButton { "Move Up" }, moveDownButton { "Move Down" }, removeButton { "Remove" },
        saveButton { "Save Chain" }, loadButton { "Load Chain" }, retryButton { "Retry Missing" };
    // Declared last, so it is destroyed first and stops watching while the other members still
    // exist.
    std::unique_ptr<VisibilityWatcher> visibilityWatcher;

    JUCE_DECLARE_NON_COPYABLE (VstRackPanel)
};
} // namespace rvl
