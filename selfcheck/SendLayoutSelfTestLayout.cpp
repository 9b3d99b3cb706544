// The send-layout phase of the layout matrix: each case of returns, applications, palette and size.

#include "selfcheck/SendLayoutSuite.h"
#include "ui/main/MediaPanels.h"
#include "ui/main/ReturnsAndRack.h"

namespace rvl::sendlayout
{
// Recurses through the visible children and only ever turns flags.tall and flags.contained off, so
// one bad control anywhere fails the whole walk. A hidden child is skipped together with its
// subtree, which keeps unused strips and cells from counting.
void SendLayoutSuite::walkMixerControls (WalkFlags& flags, juce::Component& component)
{
    for (auto* child : component.getChildren())
    {
        if (! child->isVisible())
            continue;
        auto* slider = dynamic_cast<juce::Slider*> (child);
        if (slider != nullptr && slider->isVertical())
        {
            // Vertical sliders must be at least 188 pixels high, and their track and text box must
            // each lie inside the slider without overlapping.
            flags.tall = flags.tall && child->getHeight() > 187;
            const auto layout = slider->getLookAndFeel().getSliderLayout (*slider);
            const auto local = child->getLocalBounds();
            flags.contained = flags.contained && inside (layout.sliderBounds, local) && inside (layout.textBoxBounds, local)
                              && ! layout.sliderBounds.intersects (layout.textBoxBounds);
            ++flags.count;
        }
        // Tested for each visible child, sliders and viewports included, against its direct
        // parent. The component inside a viewport is exempt, because it may be larger than the
        // view and scroll.
        flags.contained = flags.contained && inside (child->getBounds(), component.getLocalBounds());
        auto* viewport = dynamic_cast<juce::Viewport*> (child);
        // Sliders are not entered, since their parts were measured above. For a viewport the walk
        // goes on in the viewed component, which also leaves the scroll bars out.
        if (slider == nullptr && viewport == nullptr)
            walkMixerControls (flags, *child);
        else if (viewport != nullptr && viewport->getViewedComponent() != nullptr)
            walkMixerControls (flags, *viewport->getViewedComponent());
    }
}

// Fills the first count slots and leaves the others default-constructed, so a smaller count also
// clears what an earlier case had set. The count must be 0 to 4, the size of the array.
void SendLayoutSuite::setApplications (Window& w, int count)
{
    std::array<MusicApplication, 4> slots {};
    for (int i = 0; i < count; ++i)
        slots[(size_t)i] = layoutApplication (i);
    w.apps().setSlotsForTest (slots);
    w.apps().refreshAppMusicControls();
}

juce::Button& SendLayoutSuite::firstMuteOf (MediaPanel* panel) const
{
    if (panel == nullptr)
        throw std::runtime_error ("The main window has no media panels");
    return panel->muteButtons[0];
}

void SendLayoutSuite::snapshot (juce::Component& component, const juce::String& name)
{
    selftest::recordComponentSnapshot (log, component, folder, name, "JUCE snapshot ");
    captures.add (name + ".png");
}

// Runs one cell of the matrix: puts the window into the wanted state, then logs each layout rule
// under a name such as r2-a1-1280x800-dark. The caller must already have set up the Returns and
// applications; the two counts only name the case and choose its expectations.
void SendLayoutSuite::layoutCase (int returnsCount, int appCount, bool dark, int width, int height)
{
    auto& main = *ui.main;
    main.setDarkTheme (dark);
    main.setSize (width, height);
    // JUCE skips resized() when setSize gets the current size, so the explicit call makes the
    // layout run in either case.
    main.resized();
    main.getReturnsAndRack().refreshReturnStrips();
    const auto name = "r" + juce::String (returnsCount) + "-a" + juce::String (appCount) + "-" + juce::String (width) + "x"
                      + juce::String (height) + (dark ? "-dark" : "-light");

    auto& mixer = ui.mixerRow();
    const auto& layout = main.getLiveLayout();
    WalkFlags flags;
    walkMixerControls (flags, mixer);
    // The minimum of 10 faders keeps a walk that found hardly any controls from passing on its
    // flags alone.
    log.record (name + ": control-aware tracks and contained readouts", flags.tall && flags.contained && flags.count >= 10,
                "faders=" + juce::String (flags.count));

    auto& returns = ui.returns();
    // Shrinks the area by 4 pixels on each side, so a strip that touches the edge of the enclosure
    // fails. With no Returns the loop below has nothing to test and the check passes.
    const auto enclosure = layout.returnsArea.reduced (4);
    bool enclosed = true;
    for (int slot : returns.getOrder())
    {
        auto& strip = returns.getStrip (slot);
        enclosed = enclosed && inside (mixer.getLocalArea (&strip, strip.getLocalBounds()), enclosure);
        for (auto* child : strip.getChildren())
            enclosed = enclosed && (! child->isVisible() || inside (child->getBounds(), strip.getLocalBounds()));
    }
    log.record (name + ": Return enclosure has bottom and side padding", enclosed);

    auto inMixer = [&mixer] (juce::Component& c)
    {
        return mixer.getLocalArea (&c, c.getLocalBounds());
    };
    auto& vocalMute = ui.control<juce::Button> ("voiceMonitorMute");
    auto& bgmMute = firstMuteOf (main.getMediaPanels().getMusicPanel());
    auto& soundsMute = firstMuteOf (main.getMediaPanels().getSoundPanel());
    bool sends = true;
    // Entry r is compared with send row r, so this order has to follow the row order.
    juce::Button* mutes[3] = { &vocalMute, &bgmMute, &soundsMute };
    for (int r = 0; r < 3; ++r)
    {
        auto& sendRow = row (ui, r);
        sends = sends && sendRow.isVisible() == (returnsCount >= 1);
        for (int slot : sendRow.getShownSlots())
        {
            auto& cell = sendRow.getCell (slot);
            sends = sends && inside (cell.knob.getBounds(), sendRow.getLocalBounds())
                    && inside (cell.button.getBounds(), sendRow.getLocalBounds());
        }
        // Both rectangles are converted to mixer coordinates first, as the row and its Mute button
        // may have different parents. Touching edges are allowed.
        sends = sends && inMixer (sendRow).getBottom() <= inMixer (*mutes[r]).getY();
    }
    log.record (name + ": only source Send controls fit above Mute", sends);

    auto& bgmStrip = ui.control<juce::Component> ("musicStrip");
    auto& soundsStrip = ui.control<juce::Component> ("soundStrip");
    const int trackHeight = layout.micColumn.getHeight();
    bool oneRow = true;
    for (const auto r : { layout.micColumn, layout.appColumn, layout.streamColumn, bgmStrip.getBounds(), soundsStrip.getBounds() })
        oneRow = oneRow && r.getY() == 0 && r.getHeight() == trackHeight;
    auto& returnsViewport = Window::viewportOf (ui.control<juce::Component> ("returnsCanvas"));
    // The Returns must fit their own viewport completely: neither scroll bar shows and the view is
    // at least as wide as its content.
    oneRow = oneRow && ! returnsViewport.getVerticalScrollBar().isVisible() && ! returnsViewport.getHorizontalScrollBar().isVisible()
             && returnsViewport.getViewedComponent() != nullptr
             && returnsViewport.getViewWidth() >= returnsViewport.getViewedComponent()->getWidth();
    log.record (name + ": one row and only outer mixer horizontal scrolling", oneRow);

    auto& sidebar = Window::viewportOf (ui.control<juce::Component> ("mediaCanvas"));
    const int sidebarWidth = sidebar.getWidth();
    const auto& enclosureArea = layout.returnsArea;
    // The two strips plus an 8 pixel gap must equal the sidebar width, for example 146 + 146 + 8 =
    // 300. BGM starts 20 pixels left of the sidebar unless the Returns reach too far: with the
    // sidebar at 900 and the Returns ending at 880, 888 wins over 880.
    log.record (name + ": compact BGM/Sound width matches shared sidebar",
                soundsStrip.getWidth() + bgmStrip.getWidth() + 8 == sidebarWidth && sidebarWidth >= 270 && sidebarWidth <= 320
                    && bgmStrip.getX() == juce::jmax (sidebar.getX() - 20, enclosureArea.getRight() + 8));

    // DynamicObject is reference counted; the juce::var built around it below takes over its
    // lifetime, so it needs no delete.
    auto* record = new juce::DynamicObject();
    auto& mic = ui.micFader();
    record->setProperty ("case", name);
    record->setProperty ("track", mic.getLookAndFeel().getSliderLayout (mic).sliderBounds.getHeight());
    record->setProperty ("sendHeight", layout.sendRowHeight);
    record->setProperty ("stripHeight", trackHeight);
    record->setProperty ("sidebarWidth", sidebarWidth);
    record->setProperty ("bgmWidth", bgmStrip.getWidth());
    record->setProperty ("soundsWidth", soundsStrip.getWidth());
    measurements.add (juce::var (record));

    if (appCount == 1)
    {
        auto& pageViewport = Window::viewportOf (ui.page());
        auto& mixerViewport = Window::viewportOf (mixer);
        pageViewport.setViewPosition (0, 0);
        mixerViewport.setViewPosition (0, 0);
        snapshot (main, name + "-overview");
        // The position lies beyond the end on purpose: Viewport limits it to the last reachable
        // one, which scrolls fully down here and fully right on the next line.
        pageViewport.setViewPosition (0, ui.page().getHeight());
        mixerViewport.setViewPosition (mixer.getWidth(), 0);
        snapshot (main, name + "-mixer-right");
        snapshot (mixer, name + "-full-row");
    }
}

// Walks 4 Return counts, 3 application counts, 2 themes and 2 sizes, 48 cases in all. The Return
// counts must fall, because the loop can only remove Returns, and it needs four of them at the
// start.
void SendLayoutSuite::layoutMatrix()
{
    auto& returns = ui.returns();
    for (const int returnsCount : { 4, 2, 1, 0 })
    {
        while ((int)returns.getOrder().size() > returnsCount)
            removeReturnThroughUi (ui, returns.getOrder().back());
        for (const int appCount : { 0, 1, 4 })
        {
            setApplications (ui, appCount);
            for (const bool dark : { false, true })
                for (const auto size : { juce::Point<int> (1280, 800), juce::Point<int> (1920, 1080) })
                    layoutCase (returnsCount, appCount, dark, size.x, size.y);
        }
    }

    auto& main = *ui.main;
    // The width stays at 1920 for both measurements, so a taller fader can only come from the
    // added height.
    main.setSize (1920, 1100);
    const int first = ui.micFader().getHeight();
    main.setSize (1920, 1300);
    const int second = ui.micFader().getHeight();
    log.record ("Faders continue growing with available height rather than stopping at the old cap", second > first);

    setApplications (ui, 0);
    main.getReturnsAndRack().refreshReturnStrips();
    // By now the Returns have been removed and the applications cleared, yet the word of slot 0
    // must still hold 0.37 in the off state. The level is compared without a tolerance.
    auto& appSend = ui.engine->getReturnLane (0).appSend[0].getWord();
    log.record ("Layout, theme and topology never reset the retained legacy send", levelOf (appSend) == 0.37f && isOff (appSend));
}
} // namespace rvl::sendlayout
