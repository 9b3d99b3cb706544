// Returns and rack room: the effects area's source tabs and embedded rack.

#include "ui/main/EmbeddedRack.h"

#include "engine/AudioEngine.h"
#include "engine/VocalSwitchCoordinator.h"
#include "ui/look/StyleProperties.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/main/AppChooser.h"
#include "ui/main/ApplicationIcon.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/MainServices.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/main/ReturnsSection.h"
#include "ui/rack/VstRackPanel.h"

// The rack is created the first time a chain has to be shown and is then only hidden, so
// that its windows, selection and library survive source changes.

namespace rvl
{
namespace
{
// Switches the effects area between the vocal chain, the Return chains and the captured
// applications' chains. A tab click stores the choice in selectedReturn and selectedApp, of which
// at most one differs from none, then runs refresh and asks the window for a layout. refresh
// checks the choice against the engine and the application slots, creates the rack once a chain
// has to be shown, points it at that chain and rewords the tabs. layOut gives the areas it
// receives to the visible tabs in order, so refresh has to settle their visibility first.
constexpr int firstReturnChain = 2, firstAppChain = 6, minimumRackHeight = 168;

juce::String returnLetter (int slot) { return juce::String::charToString ((juce::juce_wchar) ('A' + slot)); }
} // namespace

// Wires the tabs but neither parents nor shows them: layOut adds them to the canvas and refresh
// sets their visibility.
EmbeddedRack::EmbeddedRack (MainServices& s, ReturnsAndRack& owner)
    : services (s)
    , room (owner)
{
    vocalTab.setComponentID ("sourceVocal");
    vocalTab.setButtonText (tr ("Vocal"));
    vocalTab.setTitle ("Vocal VST3 inserts");
    vocalTab.onClick = [this]
    {
        showVocal();
    };
    for (int j = 0; j < 4; ++j)
    {
        auto& tab = returnTabs[(size_t)j];
        tab.setComponentID ("sourceReturn" + juce::String (j));
        tab.setButtonText ("Return " + returnLetter (j));
        tab.onClick = [this, j]
        {
            showReturnChain (j);
        };
        auto& app = appTabs[(size_t)j];
        app.setComponentID ("sourceApp" + juce::String (j));
        app.onClick = [this, j]
        {
            showAppInsertChain (j);
        };
    }
    hint.setComponentID ("sourceHint");
    hint.setFont (makeUiFont (11.5f, false));
    hint.setJustificationType (juce::Justification::centredLeft);
    hint.setMinimumHorizontalScale (1.0f);
}

EmbeddedRack::~EmbeddedRack()
{
    if (rack != nullptr)
        rack->dismissWindows();
}

bool EmbeddedRack::isRackShown() const
{
    // A Return or application chain needs the rack in any case; the vocal source needs it just
    // when the working preset holds a VST3 chain. Without a preset session the answer is false,
    // and the inline voice view takes the area unless that is collapsed.
    if (! isVocalSource())
        return true;
    const auto* session = services.project.presetSession.get();
    return session != nullptr && session->working.payload.isVst3();
}

bool EmbeddedRack::showsInlineVoiceView() const { return ! isRackShown() && ! services.effectsCollapsed; }

void EmbeddedRack::collapseVoiceDetail()
{
    services.actions.collapseVoiceDetail();
}

void EmbeddedRack::showReturnChain (int slot)
{
    // none passes this range check: it clears the selection, which means Vocal, and skips both the
    // presence check and the collapse of the voice detail.
    if (services.projectPending || slot < 0 || slot > none)
        return;
    if (slot < none)
    {
        if (services.engine == nullptr || services.engine->getReturnLane (slot).present.load() == 0)
            return;
        collapseVoiceDetail();
    }
    selectedApp = none;
    selectedReturn = slot;
    refresh();
    services.actions.layOut();
}

void EmbeddedRack::showAppInsertChain (int slot)
{
    auto* apps = services.actions.getCapturedApps();
    // The range test has to stand before isBusy and getSlots, which take the slot as an index. A
    // busy status blocks the switch here, while showReturnChain and showVocal still work under it.
    if (services.projectPending || services.status.busy || slot < 0 || slot > 3 || apps == nullptr || apps->isBusy (slot)
        || apps->getSlots()[(size_t)slot].isEmpty())
        return;
    collapseVoiceDetail();
    selectedReturn = none;
    selectedApp = slot;
    // refresh comes before the focus request because it makes the tab visible, and a tab that is
    // not showing is not given the focus.
    refresh();
    services.actions.layOut();
    services.controls.mainViewport.setViewPosition (0, 0);
    auto& tab = appTabs[(size_t)slot];
    if (tab.isShowing())
        tab.grabKeyboardFocus();
}

void EmbeddedRack::showVocal()
{
    if (services.projectPending)
        return;
    selectedReturn = selectedApp = none;
    refresh();
    services.actions.layOut();
}

void EmbeddedRack::reset()
{
    if (rack != nullptr)
        rack->dismissWindows();
    selectedReturn = selectedApp = none;
    refresh();
}

// Leaves the selection alone, so the same chain comes back in a new rack.
void EmbeddedRack::releaseRack()
{
    if (rack == nullptr)
        return;
    rack->dismissWindows();
    rack.reset();
}

// A pending project locks every chain. Beyond that the two kinds differ: Return and application
// chains follow the busy status, whereas the vocal chain ignores it and is locked by a document
// operation or an open prompt.
bool EmbeddedRack::isLocked (bool vocalChain) const
{
    if (services.projectPending)
        return true;
    if (! vocalChain)
        return services.status.busy;
    return room.isDocumentOperationPending() || room.isModalPromptOpen();
}

// Enables the tab on the pending project alone, so a caller with stricter conditions has to apply
// them afterwards. The primary style is compared first to spare a repaint when the selection has
// not changed.
void EmbeddedRack::styleSourceTab (juce::TextButton& tab, bool visible, bool selected)
{
    style::set (tab, style::sourceTab);
    tab.setVisible (visible);
    tab.setEnabled (! services.projectPending);
    tab.setToggleState (selected, juce::dontSendNotification);
    if (style::has (tab, style::primary) != selected)
    {
        style::set (tab, style::primary, selected);
        tab.repaint();
    }
}

int EmbeddedRack::getPreferredRackHeight() const { return rack != nullptr ? rack->getPreferredHeight() : 160; }

void EmbeddedRack::refresh()
{
    auto* engine = services.engine;
    auto* returns = room.getReturnsSection();
    if (engine == nullptr || services.designPreview || returns == nullptr)
        return;
    auto* apps = services.actions.getCapturedApps();
    // slotApp returns a reference, so its empty fallback has to outlive the call.
    static const MusicApplication noApp;
    const auto slotApp = [apps] (int k) -> const MusicApplication&
    {
        return apps != nullptr ? apps->getSlots()[(size_t)k] : noApp;
    };
    // What the user reads for a slot: the sound server's name of its running instance too.
    const auto shownName = [apps, &slotApp] (int k)
    {
        return apps != nullptr ? shownApplicationName (namedInstance (slotApp (k), apps->getRunning())) : juce::String();
    };
    const auto slotBusy = [apps] (int k)
    {
        return apps != nullptr && apps->isBusy (k);
    };

    // 1. An application that left its slot or is being changed falls back to Vocal.
    if (selectedApp != none && (slotApp (selectedApp).isEmpty() || slotBusy (selectedApp)))
        selectedApp = none;
    // The test against none comes first, as none is not a lane index. Both fallbacks run before
    // vocal is computed, so the rest of the pass works with the corrected selection.
    if (selectedReturn != none && engine->getReturnLane (selectedReturn).present.load() == 0)
        selectedReturn = none;

    // 2. What is shown.
    const bool vocal = isVocalSource();
    const bool shown = isRackShown();
    // A collapsed effects area hides the rack but still counts as showing a chain, so the rack is
    // created and kept on its chain while hidden.
    const bool visible = shown && ! services.effectsCollapsed;
    const bool locked = isLocked (vocal);
    bool layoutNeeded = false;

    // 3. The rack and its library on first use.
    auto& canvas = services.controls.setupCanvas;
    if (shown && rack == nullptr)
    {
        rack = std::make_unique<VstRackPanel> (*engine, services.dark, nullptr, VstRackPanel::Mode::embedded,
                                               services.actions.getVstLibrary(), 0);
        rack->setComponentID ("embeddedRack");
        rack->onReturnChainChanged = [this] (int)
        {
            services.actions.noteProjectEdit();
        };
        canvas.addChildComponent (*rack);
        layoutNeeded = true;
    }

    // 4. Its chain, title, lock and visibility.
    if (rack != nullptr)
    {
        // Compared before setVisible below overwrites the old state.
        layoutNeeded = layoutNeeded || rack->isVisible() != visible;
        if (shown)
        {
            // Chain 0 is Vocal, Returns A to D are chains 2 to 5 and application slots 0 to 3 are
            // chains 6 to 9. Return C, slot 2, thus opens chain 2 + 2 = 4.
            int chain = 0;
            static const juce::String vocalTitle ("Vocal VST3 inserts"); // built once: this runs on every tick
            auto title = vocalTitle;
            if (selectedReturn != none)
            {
                chain = firstReturnChain + selectedReturn;
                title = returns->getSettings (selectedReturn).name;
            }
            else if (selectedApp != none)
            {
                chain = firstAppChain + selectedApp;
                title = shownName (selectedApp) + " Insert FX";
            }
            rack->setChain (chain, title, true);
            rack->setLocked (locked);
        }
        else if (rack->isVisible())
        {
            // Reached when the source itself no longer shows a chain. Collapsing the area does not
            // come here, so no windows are dismissed for that.
            rack->dismissWindows();
        }
        rack->setVisible (visible);
        // The rack is expected at its preferred height but at least 168: a preferred 140 asks for
        // 168, a preferred 300 for 300. The window's layout has to arrive at the same height, or
        // the next refresh requests a layout again.
        layoutNeeded = layoutNeeded || (visible && rack->getHeight() != juce::jmax (minimumRackHeight, rack->getPreferredHeight()));
    }

    // 6.-10. The tabs and the hint, only when what they show changed: the tick runs 30 times a
    // second and their texts and tooltips are built strings.
    TabsShown key;
    // The block below runs when a field of this key changes, so a new input for the tabs or the
    // hint needs a field here too.
    key.selectedReturn = selectedReturn;
    key.selectedApp = selectedApp;
    key.collapsed = services.effectsCollapsed;
    key.pending = services.projectPending;
    key.busy = services.status.busy;
    key.vietnamese = vietnameseUi().load();
    key.dark = services.dark;
    key.slotsRevision = apps != nullptr ? apps->getSlotsRevision() : 0;
    for (int k = 0; k < 4; ++k)
    {
        key.returnNames[(size_t)k] = returns->getSettings (k).name;
        key.returnPresent[(size_t)k] = engine->getReturnLane (k).present.load() != 0;
    }
    key.remembersSend = selectedReturn == none && ! vocal && selectedApp != none
                        && returns->remembersAppSend (slotApp (selectedApp).executablePath);
    // shownTabs starts empty, and an empty optional differs from any key, so the first pass fills
    // in the tabs.
    if (key != shownTabs)
    {
        shownTabs = key;
        // 6. Vocal tab.
        styleSourceTab (vocalTab, true, vocal);

        // 7. Application tabs.
        for (int k = 0; k < 4; ++k)
        {
            auto& tab = appTabs[(size_t)k];
            const auto app = slotApp (k);
            if (app.executablePath != appTabPaths[(size_t)k])
            {
                appTabPaths[(size_t)k] = app.executablePath;
                tab.setIcon (app.isEmpty() ? juce::Image() : loadApplicationIcon (app.executablePath));
            }
            // A tab is narrow: the application's own name where the sound server gives one.
            const auto& named = apps != nullptr ? namedInstance (app, apps->getRunning()) : app;
            const auto tabText = named.streamName.isNotEmpty() ? named.streamName : named.displayName;
            if (tab.getButtonText() != tabText)
                tab.setButtonText (tabText);
            tab.setTitle (shownName (k) + " Insert FX");
            tab.setTooltip (shownName (k) + " captured-audio Insert FX. Does not change its own playback on the desktop.");
            styleSourceTab (tab, ! app.isEmpty(), k == selectedApp);
            // Replaces the enabled state styleSourceTab has just set, so it has to come after that
            // call.
            tab.setEnabled (! services.projectPending && ! services.status.busy && ! slotBusy (k));
        }

        // 9. Hint line.
        const bool hintVisible = ! vocal && ! services.effectsCollapsed;
        hint.setVisible (hintVisible);
        hint.setColour (juce::Label::textColourId, services.lookAndFeel.getPalette().mutedText);
        juce::String text;
        if (selectedReturn != none)
        {
            text = "Shared wet chain. Set effects to 100% wet to avoid doubling the dry signal.";
        }
        else if (! vocal)
        {
            text = "Captured audio only. The app's own playback on the desktop stays unchanged; Headphones requires a safe route.";
            if (selectedApp != none && returns->remembersAppSend (slotApp (selectedApp).executablePath))
                text << " Legacy app sends retained before Insert FX.";
        }
        // The label holds translated text, so the comparison uses the translation as well.
        if (hint.getText() != tr (text))
            hint.setText (tr (text), juce::dontSendNotification);
        hint.setTooltip (text);

        // 10. Return tabs.
        for (int j = 0; j < 4; ++j)
        {
            auto& tab = returnTabs[(size_t)j];
            const auto& name = returns->getSettings (j).name;
            const auto caption = "Return " + returnLetter (j);
            tab.setButtonText (tr (caption));
            tab.setTooltip (name);
            tab.setTitle (name.isNotEmpty() ? name + " VST3 chain" : caption);
            styleSourceTab (tab, engine->getReturnLane (j).present.load() != 0, j == selectedReturn);
        }
    }

    // 8. The vocal preset controls belong to the Vocal source.
    room.followEffectsSource (vocal);

    // Comes last because a layout depends on the visibility of the tabs and the rack, which is
    // settled above.
    if (layoutNeeded)
        services.actions.layOut();
}

void EmbeddedRack::layOut (const std::vector<juce::Rectangle<int>>& tabAreas, juce::Rectangle<int> hintArea,
                           juce::Rectangle<int> rackArea)
{
    auto& canvas = services.controls.setupCanvas;
    // The order of this list decides which tab gets which area; the Returns follow the section's
    // own order, not their slot numbers.
    std::vector<juce::Component*> tabs { &vocalTab };
    for (auto& t : appTabs)
        tabs.push_back (&t);
    if (const auto* returns = room.getReturnsSection())
        for (int slot : returns->getOrder())
            tabs.push_back (&returnTabs[(size_t)slot]);
    for (auto* t : tabs)
        if (t->getParentComponent() != &canvas)
            canvas.addChildComponent (*t);
    // Covers the Return tabs the list lacks, as when there is no Returns section, so that they too
    // have a parent.
    for (auto& t : returnTabs)
        if (t.getParentComponent() != &canvas)
            canvas.addChildComponent (t);
    if (hint.getParentComponent() != &canvas)
        canvas.addChildComponent (hint);

    // Hidden tabs use up no area: with Vocal, application slot 1 and Return B visible, these get
    // areas 0, 1 and 2. Should there be fewer areas than visible tabs, the remaining tabs keep
    // their old bounds.
    size_t next = 0;
    for (auto* t : tabs)
    {
        if (! t->isVisible())
            continue;
        if (next < tabAreas.size())
            t->setBounds (tabAreas[next++]);
    }
    hint.setBounds (hintArea);
    if (rack != nullptr)
        rack->setBounds (rackArea);
}

void EmbeddedRack::applyPalette (bool dark)
{
    if (rack != nullptr)
        rack->applyTheme (dark);
    hint.setColour (juce::Label::textColourId, services.lookAndFeel.getPalette().mutedText);
}
} // namespace rvl
