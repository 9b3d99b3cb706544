// Returns and rack room: the effects area's source tabs and embedded rack.

#pragma once

#include "ui/look/AppFxTab.h"
#include "ui/main/MainServices.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>
#include <optional>
#include <vector>

namespace rvl
{
class ReturnsAndRack;
class VstRackPanel;

/** The main window's effects area: the source tabs (Vocal, one per present Return, one per
    captured application), the one embedded rack that edits the chosen chain, created the
    first time a chain must be shown, and the hint line under a Return or application chain.
    Part of the Returns and rack room. [message thread] */
class EmbeddedRack
{
public:
    static constexpr int none = MainActions::noReturnChain;

    EmbeddedRack (MainServices& services, ReturnsAndRack& room);
    ~EmbeddedRack();

    /** Shows Return chain slot (0..3), or nothing for 4; absent Returns and a waiting project are ignored. */
    void showReturnChain (int slot);
    /** Shows application slot k's Insert FX chain; ignored for an empty or busy slot or while anything is pending. */
    void showAppInsertChain (int slot);
    /** The Vocal tab. */
    void showVocal();
    /** Dismisses the rack's windows and goes back to the Vocal source (a project was applied). */
    void reset();
    /** Destroys the rack with its windows; the next refresh that shows a chain makes a new one. */
    void releaseRack();
    /** Follows the selection, the Returns, the applications and the window's state. */
    void refresh();

    int getSelectedReturn() const noexcept { return selectedReturn; }
    int getSelectedApp() const noexcept { return selectedApp; }
    bool isVocalSource() const noexcept { return selectedReturn == none && selectedApp == none; }
    /** A chain is shown: a Return or application is selected, or a VST3 vocal preset. */
    bool isRackShown() const;
    /** The inline voice effects view belongs in the effects area now. */
    bool showsInlineVoiceView() const;
    VstRackPanel* getRack() const noexcept { return rack.get(); }
    juce::TextButton& getVocalTab() noexcept { return vocalTab; }
    juce::TextButton& getReturnTab (int slot) noexcept { return returnTabs[(size_t)(slot & 3)]; }
    AppFxTab& getAppTab (int slot) noexcept { return appTabs[(size_t)(slot & 3)]; }
    juce::Label& getHint() noexcept { return hint; }

    /** Places the tabs (layout order: Vocal, shown applications, shown Returns) and the rack. */
    void layOut (const std::vector<juce::Rectangle<int>>& tabAreas, juce::Rectangle<int> hintArea, juce::Rectangle<int> rackArea);
    /** The rack's height the layout should make room for. */
    int getPreferredRackHeight() const;
    void applyPalette (bool dark);

private:
    void styleSourceTab (juce::TextButton& tab, bool visible, bool selected);
    void collapseVoiceDetail();
    bool isLocked (bool vocalChain) const;

    MainServices& services;
    ReturnsAndRack& room;
    std::unique_ptr<VstRackPanel> rack;
    juce::TextButton vocalTab;
    std::array<juce::TextButton, 4> returnTabs;
    std::array<AppFxTab, 4> appTabs;
    std::array<juce::String, 4> appTabPaths;
    juce::Label hint;
    int selectedReturn = none, selectedApp = none;

    /** What the tabs and the hint were last worded and styled from; the tick does that again
        only when it changes. */
    struct TabsShown
    {
        int selectedReturn = none, selectedApp = none;
        bool collapsed = false, pending = false, busy = false, remembersSend = false, vietnamese = false, dark = false;
        // The applications by the section's revision of them (their names are long texts and
        // the shown name is built), the Returns by their names' parts.
        std::uint64_t slotsRevision = 0;
        std::array<juce::String, 4> returnNames;
        std::array<bool, 4> returnPresent {};
        bool operator== (const TabsShown&) const = default;
    };
    std::optional<TabsShown> shownTabs;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (EmbeddedRack)
};
} // namespace rvl
