// The monitor-lane phases of the rack's lane button, the latency chip and its panel.

#include "selfcheck/MonitorLaneSuite.h"
#include "ui/main/LiveControls.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/StatusBar.h"

namespace rvl::monitorlane
{
namespace
{
//==============================================================================
/** The visible lane buttons below a component (a hidden child hides its subtree); the
    last one met, when asked. */
int countLaneButtons (juce::Component& component, VstRackPanel::ActionButton** last = nullptr)
{
    int count = 0;
    for (auto* child : component.getChildren())
    {
        if (! child->isVisible())
            continue;
        // The caption is what identifies a lane button. If the rack words it differently, the
        // count drops to zero and the checks for a hidden button would pass for the wrong reason,
        // so keep these two texts in step with the rack.
        if (auto* button = dynamic_cast<VstRackPanel::ActionButton*> (child))
            if (button->getButtonText() == "Both" || button->getButtonText() == "Stream only")
            {
                ++count;
                if (last != nullptr)
                    *last = button;
            }
        count += countLaneButtons (*child, last);
    }
    return count;
}

// Rectangles that only share an edge do not overlap: x from 0 to 10 and x from 10 to 20 are still
// apart. An empty rectangle overlaps nothing.
bool overlaps (juce::Rectangle<int> a, juce::Rectangle<int> b) { return ! a.isEmpty() && ! b.isEmpty() && a.intersects (b); }

// Searches depth first through all levels, where JUCE's own findChildWithID looks at direct
// children only. The parent itself is not tested, hidden components are found as well, and the
// result is null when no component has the ID.
juce::Component* childWithId (juce::Component& parent, const juce::String& id)
{
    for (auto* child : parent.getChildren())
    {
        if (child->getComponentID() == id)
            return child;
        if (auto* found = childWithId (*child, id))
            return found;
    }
    return nullptr;
}

/** A rack of the Voice chain as the inline voice card shows it, sized and refreshed. */
std::unique_ptr<VstRackPanel> makeRack (AudioEngine& engine, bool dark, bool inlineLayout)
{
    auto rack = std::make_unique<VstRackPanel> (engine, dark, nullptr, VstRackPanel::Mode::inlineVoice, nullptr, 0);
    rack->setInlineLayout (inlineLayout);
    rack->setSize (inlineLayout ? 900 : 820, inlineLayout ? 160 : 420);
    rack->refreshChain();
    return rack;
}
} // namespace

// Follows one effect from Both to Stream only and back, and checks that the lane button and the
// headphone part of the latency panel appear and vanish with it. The first loop needs a chain
// without any Stream-only mark, so it has to stay ahead of the row actions.
void MonitorLaneSuite::rackLaneButton()
{
    log.require ("Gain for the rack", add ("Gain A"));
    // The move from index 2 relies on one effect being in the chain on entry: that one is 0, Gain
    // A is 1 and the delay is 2.
    log.require ("Long delay for the rack", add ("Delay 1470") && host().moveEffect (voiceChain, 2, 0).wasOk());
    for (const bool dark : { true, false })
    {
        const juce::String theme = dark ? "dark" : "light";
        auto blocks = makeRack (*engine, dark, true);
        log.record ("No lane button on a chain without Stream only", countLaneButtons (*blocks) == 0);
        const auto status = blocks->getChainStatusLabel().getText();
        log.record ("No advice about Stream only", ! status.contains ("Stream only") && status.contains (" enabled / "));
        snapshot (*blocks, "rack-blocks-" + theme);
        auto list = makeRack (*engine, dark, false);
        log.record ("No lane button in the list either", countLaneButtons (*list) == 0);
        snapshot (*list, "rack-list-" + theme);
    }

    auto r2 = makeRack (*engine, true, false);
    const auto token = r2->getEffectToken (0);
    log.require ("Row target", token.valid);
    // A copy of the row's token with its revision raised by one stands for a row that no longer
    // matches the chain. It is tried first, and its refusal must change nothing, because the
    // original token has to be accepted straight afterwards.
    auto ahead = token.token;
    ++ahead.revision;
    log.record ("Stale row is refused", host().setEffectStreamOnly (0, true, &ahead).failed());
    log.record ("Row action is accepted", host().setEffectStreamOnly (0, true, &token.token).wasOk());
    r2->refreshChain();
    r2->getEffectToken (0);
    // The same rack object changes from list to blocks here, so the button must survive a change
    // of layout. The rack r3 below covers the list with a newly built panel.
    r2->setInlineLayout (true);
    r2->setSize (900, 160);
    r2->refreshChain();
    log.record ("A Stream-only effect keeps its button", countLaneButtons (*r2) == 1);
    snapshot (*r2, "rack-blocks-stream-only");
    auto r3 = makeRack (*engine, true, false);
    log.record ("A Stream-only effect keeps its button in the list", countLaneButtons (*r3) == 1);
    snapshot (*r3, "rack-list-stream-only");

    // Declared ahead of the panel that is given it, so it is destroyed after the panel.
    VelquistLookAndFeel look;
    MonitorTimingPanel panel (*engine, look, []
                              {
                                  return TimingEstimate {};
                              });
    panel.refresh();
    log.record ("Latency panel shows the headphone part while it is used",
                panel.getButton (MonitorTimingPanel::syncAgain).isVisible() && panel.getNoiseChoice().isVisible() && panel.getHeight() == 420);
    snapshot (panel, "latency-panel-stream-only");
    // This position gives the later check its numbers. The top is 100 and the height 420, so the
    // bottom is 520; when the headphone part goes and the height falls to 280, the top must move
    // to 240 to keep that bottom edge.
    panel.setTopLeftPosition (10, 100);

    // The pointer is borrowed from the rack. It is used for this one click and not after
    // refreshChain, when no visible lane button is left.
    VstRackPanel::ActionButton* laneButton = nullptr;
    countLaneButtons (*r2, &laneButton);
    log.require ("Lane button found", laneButton != nullptr);
    laneButton->action(); // an empty handler throws std::bad_function_call and ends the group
    host().serviceDeferredWork();
    r2->refreshChain();
    log.record ("Clicking it returns the effect to Both and hides it", ! host().getChainNodes (voiceChain)[0]->streamOnly && countLaneButtons (*r2) == 0);
    panel.refresh();
    log.record ("The headphone part goes away, the panel stays above its chip",
                ! panel.getButton (MonitorTimingPanel::syncAgain).isVisible() && ! panel.getNoiseChoice().isVisible() && panel.getHeight() == 280
                    && panel.getY() == 240 && panel.getBottom() == 520);
}

// Builds a second engine and a main window whose settings and user folders lie below the report
// folder. It checks the chip and panel in each theme and width, then drives the panel's buttons
// and watches the project's edit count.
void MonitorLaneSuite::latencyChipAndPanel()
{
    auto second = makeSuiteEngine (false, reportDir.getChildFile ("mixer-host"), true);
    const auto root = reportDir.getChildFile ("mixer-user");
    const auto locations = makeUserDataLocations (root.getChildFile ("Install"), root.getChildFile ("UserData"), root.getChildFile ("Documents"));
    auto main = std::make_unique<MainComponent> (second.get(), false, reportDir.getChildFile ("settings.xml"), true, locations);
    // With the timer stopped, the window updates when this phase calls timerCallback itself, so
    // the layout does not change between two checks.
    main->stopTimer();
    auto* chip = childWithId (*main, "latency");
    auto* resetMix = childWithId (*main, "resetMix");
    auto* listen = childWithId (*main, "listen");
    if (chip == nullptr || resetMix == nullptr || listen == nullptr)
        throw std::runtime_error ("The main window has no latency chip, Reset Mix or Listen to Stream button");

    // The language is shared beyond this window, so the value found here is stored back after the
    // loops.
    const auto previousLanguage = vietnameseUi().load();
    // Two themes and two widths make four layouts. Each gives a panel picture in both languages
    // and one of the whole window, which is taken in English.
    for (const bool dark : { true, false })
        for (const int width : { 1100, 1280 })
        {
            const juce::String theme = dark ? "dark-" : "light-";
            main->setDarkTheme (dark);
            main->setSize (width, width == 1100 ? 740 : 800);
            main->timerCallback();
            main->getLiveControls().updateLatencyLabel();
            const auto bounds = main->getLocalBounds();
            log.record ("Latency chip fits beside Reset Mix", chip->isVisible() && ! overlaps (chip->getBounds(), resetMix->getBounds())
                                                                  && ! overlaps (chip->getBounds(), listen->getBounds()) && bounds.contains (chip->getBounds()));
            main->getStatusBar().toggleLatencyPanel();
            auto* panel = main->getStatusBar().getLatencyPanel();
            log.require ("Latency panel opens", panel != nullptr);
            log.record ("Latency panel stays inside the window", bounds.contains (panel->getBounds()));
            for (const bool vietnamese : { true, false })
            {
                vietnameseUi().store (vietnamese);
                panel->refresh();
                snapshot (*panel, "latency-panel-" + theme + (vietnamese ? "vi-" : "en-") + juce::String (width));
            }
            vietnameseUi().store (false);
            panel->refresh();
            snapshot (*main, "mixer-latency-" + theme + juce::String (width));
            main->getStatusBar().toggleLatencyPanel();
            log.record ("Latency panel closes", main->getStatusBar().getLatencyPanel() == nullptr);
        }
    vietnameseUi().store (previousLanguage);

    const auto edits = main->getProjectSession().getProjectEditCount();
    main->getStatusBar().toggleLatencyPanel();
    auto* panel = main->getStatusBar().getLatencyPanel();
    log.require ("Latency panel opens", panel != nullptr);
    // Calls the handler directly, with no mouse event, and does nothing for a button that has
    // none. The checks after each click then show whether anything happened.
    const auto click = [panel] (int index)
    {
        if (auto& button = panel->getButton (index); button.onClick)
            button.onClick();
    };
    auto& alignment = second->getStreamAlignment();
    // The counts build on one another from edits: this click makes one edit and the first Auto
    // click makes two.
    click (MonitorTimingPanel::plus5);
    log.record ("+5 ms edits the project", alignment.getOffsetMs() == 5.0f && main->getProjectSession().getProjectEditCount() == edits + 1);
    click (MonitorTimingPanel::autoButton);
    log.record ("Auto button edits the project", alignment.isAuto() && main->getProjectSession().getProjectEditCount() == edits + 2);
    click (MonitorTimingPanel::autoButton);
    click (MonitorTimingPanel::reset);
    log.record ("Reset returns to 0", alignment.getOffsetMs() == 0.0f);
    main->getStatusBar().toggleLatencyPanel();

    // Input 5.2, output 6.1 and headphones 0.0 add up to 11.3, in line with the 11 ms expected
    // from describe (false).
    TimingEstimate running;
    running.running = true;
    running.inputMs = 5.2;
    running.outputMs = 6.1;
    running.processingMs = 41.3;
    running.headphoneMs = 0.0;
    running.streamMs = 1.0;
    {
        // The panel borrows the window's look-and-feel, so this inner scope ends its life before
        // main is reset.
        auto* look = dynamic_cast<VelquistLookAndFeel*> (&main->getLookAndFeel());
        if (look == nullptr)
            throw std::runtime_error ("The main window has no look-and-feel of its own");
        MonitorTimingPanel shown (*engine, *look, [running]
                                  {
                                      return running;
                                  });
        shown.refresh();
        snapshot (shown, "latency-panel-running");
        if (auto* button = dynamic_cast<juce::Button*> (chip))
            button->setButtonText (running.describe (true));
        snapshot (*chip, "latency-chip-running");
    }
    log.record ("Chip text", running.describe (false).contains ("11 ms") && running.describe (true).contains ("48 ms"));
    // The window was given a plain pointer to the second engine, so it has to go first.
    main.reset();
    second.reset();
}
} // namespace rvl::monitorlane
