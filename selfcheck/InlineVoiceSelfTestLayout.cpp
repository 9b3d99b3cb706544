// The inline-voice phases of the inline Built-in layout, the effects editor and the keyboard.

#include "selfcheck/InlineVoiceSuite.h"
#include "ui/main/LiveControls.h"
#include "ui/main/MediaPanels.h"
#include "ui/main/VoicePage.h"

namespace rvl::inlinevoice
{
// Turns a missing view into an exception, which ends the run, so callers can use the reference
// without a null test. A check that wants to report the missing view itself reads the pointer from
// the voice page instead.
VoiceEffectsView& InlineVoiceSuite::requireView()
{
    auto* view = main().getVoicePage().getVoiceEffectsView();
    if (view == nullptr)
        throw std::runtime_error ("The main window has no voice view");
    return *view;
}

// Looks the panel up again on each call, because the voice view may have none. Holding the
// reference is sound only while the view keeps that panel.
VocalKnobPanel& InlineVoiceSuite::knobs()
{
    auto* k = panel().getKnobPanel();
    if (k == nullptr)
        throw std::runtime_error ("The voice view has no knob panel");
    return *k;
}

// The smallest rectangle around all knob cards, in the knob panel's own coordinates. Convert it
// with getLocalArea before comparing it with a viewport's view area.
juce::Rectangle<int> InlineVoiceSuite::lowerRow()
{
    juce::Rectangle<int> row;
    for (int i = 0; i < VocalKnobPanel::numKnobs; ++i)
        row = i == 0 ? knobs().getCard (i) : row.getUnion (knobs().getCard (i));
    return row;
}

// The knob panel's bounds in the coordinates of the scrolled content, the same space as the
// viewport's getViewArea. Empty when the viewport has no content, so callers must not take an
// empty result for a visible panel.
juce::Rectangle<int> InlineVoiceSuite::knobPanelInContent()
{
    auto* content = panel().builtInViewport.getViewedComponent();
    return content != nullptr ? content->getLocalArea (&knobs(), knobs().getLocalBounds()) : juce::Rectangle<int>();
}

// Counts how often the main window's own focus traverser lists the target: 0 means Tab skips it, 1
// is a normal stop, and 2 or more would make Tab visit it repeatedly. No focus is moved.
int InlineVoiceSuite::traversalCount (juce::Component& target)
{
    auto traverser = main().createKeyboardFocusTraverser();
    int n = 0;
    for (auto* component : traverser->getAllComponents (&main()))
        n += component == &target ? 1 : 0;
    return n;
}

// Lays the main window out in both themes at four sizes, eight passes in all, and measures the
// live components. Each pass sets its own scroll positions before a check that depends on them, so
// the order of the steps inside a pass matters.
void InlineVoiceSuite::inlineBuiltInLayout()
{
    auto& c = controls();
    // Read without requireView, so that a missing view makes the condition below false instead of
    // throwing here.
    auto* view = main().getVoicePage().getVoiceEffectsView();
    log.require ("Main directly embeds acknowledged Built-in controls",
                 view != nullptr && view->isEmbedded() && view->getParentComponent() == &c.setupCanvas
                     && view->getPanel().getKnobPanel() != nullptr
                     && view->getPanel().isParentOf (view->getPanel().getKnobPanel()) && ! c.voiceEffects.isVisible());
    auto* music = main().getMediaPanels().getMusicPanel();
    auto* sounds = main().getMediaPanels().getSoundPanel();
    if (music == nullptr || sounds == nullptr)
        throw std::runtime_error ("The main window has no media panels");
    for (const bool dark : { true, false })
        for (const auto size : { juce::Point<int> (1100, 740), { 1280, 800 }, { 1440, 900 }, { 1672, 941 } })
        {
            // Theme and size come first and the panel's timer is ticked by hand, so the bounds
            // read below belong to this pass. Collapsing the detail and scrolling to the top
            // removes what earlier steps left open or scrolled.
            main().setDarkTheme (dark);
            main().setSize (size.x, size.y);
            panel().collapseDetail();
            panel().timerCallback();
            c.mediaViewport.setViewPosition (0, 0);
            const auto& l = main().getLiveLayout();
            const auto frame = l.effectsCard;
            const auto viewBounds = view->getBounds();
            // The card is 260 high; less 83 and 9 that leaves 168. With the mixer at 356 and the
            // 12 pixel gap required below, the card may start no lower than 84, since 84 + 260 +
            // 12 = 356.
            const bool frameOk = frame.getHeight() == 260 && frame.getHeight() - 83 - 9 == 168 && l.mixerArea.getY() == 356;
            log.record ("Your Voice stays separate from utilities and safety controls",
                        frameOk && frame.contains (viewBounds) && ! viewBounds.intersects (c.mediaViewport.getBounds())
                            && c.micButton.isVisible() && c.presetChooser.isVisible() && c.presetActions.isVisible()
                            && c.builtIn.isVisible() && c.vst3.isVisible()
                            && main().getLocalBounds().contains (main().getLocalArea (&c.micButton, c.micButton.getLocalBounds())));
            auto& gain = c.faders[0];
            log.record ("Existing vertical faders stay below Your Voice in the mixer",
                        l.mixerArea.getY() >= frame.getBottom() + 12 && gain.getParentComponent() == &c.mixerCanvas
                            && c.faders[5].getParentComponent() == &c.mixerCanvas && gain.isVertical()
                            && c.setupCanvas.getLocalBounds().contains (l.mixerArea)
                            && ! l.mixerArea.intersects (c.mediaViewport.getBounds()) && gain.getHeight() >= 172);

            // One failing cell clears the flag for the whole row. Each readout must start at least
            // 16 pixels below its knob and take keyboard focus. Knobs 0 and 2 are excused from
            // being enabled and focusable, but their readouts are not.
            auto& k = knobs();
            bool cells = true;
            for (int i = 0; i < VocalKnobPanel::numKnobs; ++i)
            {
                const auto card = k.getCard (i);
                auto& knob = k.knobs[(size_t)i];
                auto& readout = k.bypassButtons[(size_t)i];
                auto& action = k.detailsButtons[(size_t)i];
                cells = cells && card.contains (knob.getBounds()) && card.contains (readout.getBounds())
                        && card.contains (action.getBounds()) && readout.getY() >= knob.getBottom() + 16
                        && ! readout.getBounds().intersects (action.getBounds()) && readout.getWantsKeyboardFocus()
                        && readout.isEnabled() && (i == 0 || i == 2 || (knob.getWantsKeyboardFocus() && knob.isEnabled()));
            }
            auto* content = panel().builtInViewport.getViewedComponent();
            const auto row = lowerRow();
            log.record ("All eight larger knobs keep readouts and actions inside the existing card row",
                        cells && k.knobs[0].getWidth() == 56 && row.getY() == 0 && knobPanelInView() && k.getCard (0).getWidth() >= 78
                            && content != nullptr && content->getHeight() >= row.getBottom());

            // Both rectangles are in content coordinates here. An overlap is enough, so a partly
            // visible row passes; the tests for empty rectangles rule out a viewport without size
            // or content.
            panel().builtInViewport.setViewPosition (0, row.getY());
            const auto rowInContent = content != nullptr ? content->getLocalArea (&k, row) : juce::Rectangle<int>();
            const auto seen = panel().builtInViewport.getViewArea();
            log.record ("Lower knob row is reachable by viewport scroll",
                        ! seen.isEmpty() && ! rowInContent.isEmpty() && seen.intersects (rowInContent));

            // The viewport clamps this position, so it ends up scrolled to the bottom. The canvas
            // centre is then in view only if the viewport shows at least half the canvas height:
            // with a canvas 600 high, a 300 high view covers 300 to 600 and just includes the
            // centre.
            const auto media = c.mediaCanvas.getLocalBounds();
            c.mediaViewport.setViewPosition (0, media.getBottom());
            log.record ("Media controls remain reachable with usable transport widths",
                        c.mediaViewport.getViewArea().contains (juce::Point<int> (media.getX() + media.getWidth() / 2, media.getY() + media.getHeight() / 2))
                            && music->playButton.getWidth() >= 70 && sounds->getWidth() >= 160 && c.meters[2].isVisible()
                            && c.meters[5].isVisible());

            // Calls the focus callback directly, so no real keyboard focus or active window is
            // needed. The view starts from the top, and the knob must end up wholly inside it, not
            // merely touched by it.
            panel().builtInViewport.setViewPosition (0, 0);
            main().globalFocusChanged (&k.knobs[5]);
            log.record ("Focus reveal callback scrolls lower knob into view",
                        content != nullptr
                            && panel().builtInViewport.getViewArea().contains (content->getLocalArea (&k.knobs[5], k.knobs[5].getLocalBounds())));

            // The same test for the other viewport. It is scrolled back to the top first, because
            // the media check above left it at the bottom.
            c.mediaViewport.setViewPosition (0, 0);
            auto& stopAll = sounds->stopAllButton;
            main().globalFocusChanged (&stopAll);
            log.record ("Focus reveal callback scrolls utility control into view",
                        c.mediaViewport.getViewArea().contains (c.mediaCanvas.getLocalArea (&stopAll, stopAll.getLocalBounds())));

            // Undoes the scrolling of the focus checks so that each picture shows the top of both
            // viewports. The width alone keeps the names apart, as in "inline-builtin-1100-dark",
            // because no two sizes share one.
            panel().builtInViewport.setViewPosition (0, 0);
            c.mediaViewport.setViewPosition (0, 0);
            log.record ("Actual inline mixer component render",
                        snapshot (main(), "inline-builtin-" + juce::String (size.x) + (dark ? "-dark" : "-light")));
        }
}

// Loads the words one by one without looking at the version, so the copy is a consistent set only
// while nothing else publishes. The caller uses it both to compare the bank and to put it back.
std::array<std::uint64_t, VoiceFxParameters::numWords> InlineVoiceSuite::publishedWords()
{
    std::array<std::uint64_t, VoiceFxParameters::numWords> words {};
    auto& p = engine().getVocalProcessor().controls.published;
    for (size_t i = 0; i < words.size(); ++i)
        words[i] = p.words[i].load();
    return words;
}

// Stores all the words before raising the version, so a reader that sees the new version also
// finds these words. Raising it first could pair the new version with old words. The version rises
// even when the words are unchanged.
void InlineVoiceSuite::publishWords (const std::array<std::uint64_t, VoiceFxParameters::numWords>& words)
{
    auto& p = engine().getVocalProcessor().controls.published;
    for (size_t i = 0; i < words.size(); ++i)
        p.words[i].store (words[i]);
    p.version.fetch_add (1);
}

// Walks one window through the editor, the keyboard, the mic and phones buttons and the focus
// ring. The steps build on each other: each leaves the bank, the editor or the mute state as the
// next expects it, so moving one can break those after it.
void InlineVoiceSuite::effectsEditorAndKeyboard()
{
    auto& c = controls();
    auto& vc = engine().getVocalProcessor().controls;
    main().setSize (1100, 740);
    // Taken before any editor opens, as the baseline for the checks that opening a page changes
    // neither the sound settings nor the main layout.
    const auto settings0 = vc.vocalSettings.load(), detail0 = vc.vocalDetailSettings.load();
    const auto words0 = publishedWords();
    const auto frame0 = main().getLiveLayout().effectsCard, faders0 = main().getLiveLayout().mixerArea;

    // Pairs a check name with the stage id its page must report. The position in the array is the
    // knob index, which is not the id: knob 0 opens page 2 and knob 1 opens page 1.
    struct Page
    {
        const char* check;
        int page;
    };
    const Page pages[6] = { { "Tone Details opens the FX editor window", 2 }, { "Noise Details opens the FX editor window", 1 }, { "Compression Details opens the FX editor window", 3 }, { "De-Esser Details opens the FX editor window", 4 }, { "Reverb Details opens the FX editor window", 5 }, { "Delay Details opens the FX editor window", 6 } };
    for (int i = 0; i < 6; ++i)
    {
        auto& action = knobs().detailsButtons[(size_t)i];
        click (action);
        auto* w = editorWindow();
        auto* page = w != nullptr ? w->getEditor().getCurrentPage() : nullptr;
        // The page must appear in the editor window alone: a stage selected in the panel or a
        // detached detail window would mean that the button took another route.
        log.require (pages[i].check, action.isVisible() && w != nullptr && w->isVisible() && w->getEditor().isShown() && page != nullptr
                                         && page->getDescriptor().stageId == pages[i].page && panel().getSelectedStage() < 0
                                         && ! detachedDetailShowing());
        auto* content = w->getContentComponent();
        log.record ("FX editor fits while mixer keeps the knob row and bottom faders",
                    content != nullptr && content->getLocalBounds().contains (content->getLocalArea (&w->getEditor(), w->getEditor().getLocalBounds()))
                        && knobPanelInView() && main().getLiveLayout().effectsCard == frame0 && main().getLiveLayout().mixerArea == faders0);
        if (i == 4)
        {
            auto* reverb = dynamic_cast<ReverbPage*> (page);
            log.record ("Reverb page exposes the two return levels and link",
                        reverb != nullptr && shows (reverb->cell (0)) && shows (reverb->cell (1)) && shows (reverb->getLinkButton()));
        }
        if (i == 5)
        {
            auto* delay = dynamic_cast<DelayPage*> (page);
            log.record ("Delay page exposes levels, time, repeats, type and stereo",
                        delay != nullptr && shows (delay->cell (0)) && shows (delay->cell (1)) && shows (delay->cell (2))
                            && shows (delay->cell (3)) && shows (delay->getTypeButton (0)) && shows (delay->getStereoButton (0)));
        }
        // The Delay page, the last one, stays open on purpose, because the steps after the loop
        // edit it and then close it with Escape.
        if (i < 5)
            panel().collapseDetail();
    }
    // Compares values, not versions: publishing identical words would pass, while any changed bit
    // in the three banks would not.
    log.record ("Opening Advanced sections preserves all processing banks",
                vc.vocalSettings.load() == settings0 && vc.vocalDetailSettings.load() == detail0 && publishedWords() == words0);

    auto* delay = dynamic_cast<DelayPage*> (editorWindow()->getEditor().getCurrentPage());
    if (delay == nullptr)
        throw std::runtime_error ("The editor does not show the Delay page");
    // The synchronous notification runs the slider's listeners before setValue returns, so the
    // bank can be read on the next line. The comparison is exact: 234 ms must come back as 234.0,
    // without rounding on its way through the packed words.
    delay->cell (2).knob.setValue (234.0, juce::sendNotificationSync);
    log.record ("Delay time updates the live Built-in bank", decodeDelayWords (vc.published.getDelayWords()).timeMs == 234.0);
    publishWords (words0);
    auto* editorContent = editorWindow()->getContentComponent();
    log.record ("Floating Advanced component render", editorContent != nullptr && snapshot (*editorContent, "advanced-delay"));

    // Calls the window's handler directly; it must also report the key as handled, or the check
    // fails even if the editor closes.
    const bool escaped = editorWindow()->escapeKeyPressed();
    log.record ("Escape closes the editor and returns to the compact mixer",
                escaped && ! editorShowing() && panel().getSelectedStage() < 0 && main().getLiveLayout().mixerArea == faders0);

    // Stage 0 has no page id of its own here: it must lead to the page with id 2, the one Tone
    // Details opens, where Low Cut is band button 0.
    panel().selectStage (0);
    auto* eq = editorWindow() != nullptr ? dynamic_cast<EqPage*> (editorWindow()->getEditor().getCurrentPage()) : nullptr;
    log.record ("Low Cut remains editable from the Advanced menu entry",
                ! detachedDetailShowing() && editorShowing() && eq != nullptr && eq->getDescriptor().stageId == 2
                    && eq->getBandButton (0).isEnabled());

    // Done while the editor is still open from the step before, otherwise the check would prove
    // nothing. The panel is enabled again for the knob steps that follow.
    panel().setEnabled (false);
    log.record ("Disabling the vocal editor also closes its detached window", ! detachedDetailShowing() && ! editorShowing());
    panel().setEnabled (true);

    // One arrow press must raise the stored level by exactly one step, so the level has to start
    // below its maximum. The old value goes back through the slider with a notification, which
    // takes the bank along with the knob.
    auto& delayKnob = knobs().knobs[5];
    const double oldValue = delayKnob.getValue();
    const int level0 = delayLevelOf (vc.vocalSettings.load());
    delayKnob.keyPressed (juce::KeyPress (juce::KeyPress::rightKey));
    log.record ("Inline keyboard arrow edits authoritative bank", delayLevelOf (vc.vocalSettings.load()) == level0 + 1);
    delayKnob.setValue (oldValue, juce::sendNotificationSync);
    main().getLiveControls().refreshStatus();

    const int chooserStops = traversalCount (c.presetChooser), vst3Stops = traversalCount (c.vst3), knobStops = traversalCount (delayKnob);
    if (chooserStops != 1 || vst3Stops != 1 || knobStops != 1)
        std::printf ("Tab stops: preset chooser %d, VST3 %d, Delay knob %d\n", chooserStops, vst3Stops, knobStops);
    log.record ("JUCE Main Tab traversal reaches preset modes and authoritative knob", chooserStops == 1 && vst3Stops == 1 && knobStops == 1);

    auto& mic = c.micButton;
    // Needs audio stopped, the mic held and the user's own mute still off. The hold and the user's
    // mute are separate states: the button may add the mute but offers no way past the hold.
    log.record ("Stopped safety-held mic offers exactly one Tab target to set Mute intent, not Unmute",
                ! isAudioRunning() && isMicHeld() && ! userMuted() && ! engine().getLiveReadiness() && hasSingleStripMicButton (main(), true)
                    && mic.isEnabled() && mic.getButtonText() == "Mic held" && mic.getTooltip().startsWith ("Mic safety-held")
                    && traversalCount (mic) == 1);
    const bool handled = main().keyPressed (juce::KeyPress::createFromDescription ("M"));
    log.record ("Stopped M shortcut sets user Mute intent without starting audio", handled && userMuted() && isMicHeld() && ! isAudioRunning());
    // The second M would normally undo the mute. With the hold still on it must change nothing,
    // and the disabled button drops out of the Tab order, hence a count of 0.
    main().keyPressed (juce::KeyPress::createFromDescription ("M"));
    log.record ("Stopped locked Unmute stays visible, disabled and skipped by Tab and M",
                hasSingleStripMicButton (main(), true) && ! mic.isEnabled() && mic.getButtonText() == "Mic muted" && isDanger (mic)
                    && traversalCount (mic) == 0 && userMuted() && isMicHeld() && ! isAudioRunning());

    // Remembers the headphone mute and forces it off to get a known start. The status is refreshed
    // by hand because the window's own timer does not run in this suite.
    auto& phonesLevel = engine().getMicrophone().getLevelControl();
    const bool phonesMuted = phonesLevel.load().muted;
    phonesLevel.setMuted (false);
    main().getLiveControls().refreshStatus();
    auto& phones = c.mutes[0];
    log.record ("Headphone voice on is neutral and says Phones on",
                phones.getButtonText() == "Phones on" && ! isDanger (phones) && mic.getButtonText() == "Mic muted");
    // No refresh follows the click, so the button's own handler must update its text, colour and
    // tooltip. The saved mute is put back afterwards.
    click (phones);
    log.record ("Headphone voice off is marked off without touching the mic state",
                phonesLevel.load().muted && phones.getButtonText() == "Phones off" && isDanger (phones)
                    && phones.getTooltip().contains ("Stream, recording and call still get it"));
    phonesLevel.setMuted (phonesMuted);
    main().getLiveControls().refreshStatus();

    // Feeds made-up focus changes with a click number and a pointer position. Click count + 1 on
    // the phones button marks it as focused by mouse, and losing and regaining focus under the
    // same number keeps that mark. Moving to another button with the pointer still over phones
    // clears it, and returning under count + 1 does not bring it back. Click count + 2 at -5000,
    // -5000 lies outside the button, so it marks nothing.
    auto focus = getClickFocus();
    auto& other = c.mutes[4];
    const int count = juce::Desktop::getInstance().getMouseButtonClickCounter();
    const auto centre = phones.getScreenBounds().getCentre();
    bool ring = true;
    focus->recordFocusChange (&phones, count + 1, centre);
    ring = ring && focus->getClickFocused() == &phones;
    focus->recordFocusChange (nullptr, count + 1, centre);
    focus->recordFocusChange (&phones, count + 1, centre);
    ring = ring && focus->getClickFocused() == &phones;
    focus->recordFocusChange (&other, count + 1, centre);
    ring = ring && focus->getClickFocused() == nullptr;
    focus->recordFocusChange (&phones, count + 1, centre);
    ring = ring && focus->getClickFocused() == nullptr;
    focus->recordFocusChange (&other, count + 2, { -5000, -5000 });
    ring = ring && focus->getClickFocused() == nullptr;
    log.record ("Button focus ring hides after a click and shows for keyboard focus", ring);

    // Checks only the first and last of faders 0 to 5; those between them are not counted.
    log.record ("Main Tab traversal reaches bottom faders", traversalCount (c.faders[0]) == 1 && traversalCount (c.faders[5]) == 1);
}
} // namespace rvl::inlinevoice
