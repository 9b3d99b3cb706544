// The voice-eq suite's reverb and delay journeys: the sound of each effect apart from its
// return levels, linked and separate levels, the picture drags, tempo and tap, and a project each.

#include "dsp/VoiceFxCodecs.h"
#include "engine/AudioEngine.h"
#include "selfcheck/VoiceEqSuite.h"
#include "storage/ProjectExclusiveDocument.h"
#include "ui/vocalfx/DelayPage.h"
#include "ui/vocalfx/DelayPlot.h"
#include "ui/vocalfx/FxEditor.h"
#include "ui/vocalfx/FxEditorWindow.h"
#include "ui/vocalfx/ReverbPage.h"
#include "ui/vocalfx/ReverbPlot.h"
#include "ui/vocalfx/VocalFxPanel.h"
#include "ui/vocalfx/VocalKnobPanel.h"

#include <cmath>

namespace rvl::voiceeq
{
namespace
{
// Walks the reverb page and then the delay page through a scripted session: buttons are clicked,
// knobs turned and plot callbacks called, and the published words are decoded again to see what
// really changed. Effect sound and return levels are checked apart, since types, presets and Reset
// may change the first but not the second. The steps share one voice block and one editor, so many
// checks rely on values left by earlier steps, and moving a step can break a later one. Both
// journeys end alike: project round trip, text fit, pictures, plot timing, then closing the window
// to see that measuring stops.
constexpr int toneStage = 2, reverbStage = 5, delayStage = 6;
// Cards are counted separately from stages: the reverb is card 4 but stage 5, the delay card 5 but
// stage 6. Clicks and knob lookups on the mixer panel take the card number.
constexpr int reverbCard = 4, delayCard = 5;

/** A meter reading in dB as the linear wet level the plots take. */
double wetOf (double decibels) { return std::pow (10.0, decibels / 20.0); }

// Builds the detail text for the log from two sources: the sound from the decoded reverb words,
// the return levels and their link flag from the host settings.
juce::String describeReverb (const fx2::ReverbState& r, const VocalSettings& s)
{
    return "type " + juce::String ((int)r.type) + ", decay " + juce::String (r.decaySeconds) + ", clear " + juce::String (r.clearWordsPercent)
           + ", pre-delay " + juce::String (r.preDelayMs) + ", size " + juce::String (r.sizePercent) + ", damping " + juce::String (r.dampingHz)
           + ", bass " + juce::String (r.bassPercent) + ", low cut " + juce::String (r.lowCutHz) + ", high cut " + juce::String (r.highCutHz)
           + ", motion " + juce::String (r.motionPercent) + ", width " + juce::String (r.widthPercent) + ", enabled "
           + juce::String ((int)r.enabled) + "; returns " + juce::String (s.reverbSendA) + " / " + juce::String (s.reverbSendB)
           + (s.reverbSendsLinked ? " linked" : " separate");
}

// Unlike the reverb, the delay keeps its headphones level and link flag in its own state; only the
// main echo level comes from the settings.
juce::String describeDelay (const fx2::DelayState& d, const VocalSettings& s)
{
    return "type " + juce::String ((int)d.type) + ", stereo " + juce::String (d.stereo) + ", time " + juce::String (d.timeMs) + ", repeats "
           + juce::String (d.repeatsPercent) + ", clear " + juce::String (d.clearWordsPercent) + ", character "
           + juce::String (d.characterPercent) + ", low cut " + juce::String (d.lowCutHz) + ", high cut " + juce::String (d.highCutHz)
           + ", wobble " + juce::String (d.wobblePercent) + ", width " + juce::String (d.widthPercent) + ", into reverb "
           + juce::String (d.intoReverbPercent) + ", tempo " + juce::String (d.tempoBpm) + ", note " + juce::String (d.note)
           + (d.followTempo ? ", follows" : ", free") + (d.levelsLinked ? ", linked" : ", separate") + ", headphones "
           + juce::String (d.headphonesPercent) + ", enabled " + juce::String ((int)d.enabled) + "; echo level " + juce::String (s.echoLevel);
}
} // namespace

// Works for a plot type that offers updateMeters (wet, second value) and getBackgroundRenders().
// The plot is captured by reference, so it must outlive the loop.
template <typename Plot>
void VoiceEqSuite::runMeterPlotLoop (const juce::String& pageName, const juce::String& drawnOnceHead, Plot& plot)
{
    // A meter update a frame over the plot's cached picture: the wet level falls by the meter rule.
    runPlotLoop ({ pageName + " plot repaint at ", pageName + " frame p95 below 4 ms at ", drawnOnceHead, 160, [&plot]() -> juce::Component&
                   {
                       return plot;
                   },
                   [&plot]
                   {
                       // The render count shows whether meter updates redraw the cached
                       // background, which the record named by drawnOnceHead is about.
                       return plot.getBackgroundRenders();
                   },
                   {},
                   [&plot] (int frame)
                   {
                       // The two inputs cycle at different lengths, 30 and 9 frames, so a pair
                       // repeats only after 90 frames. Frame 35 gives 5 - 40 = -35 dB, about 0.018
                       // linear, and 8 for the second value. The level climbs 1 dB a frame to -11
                       // dB, then drops back to -40 dB.
                       plot.updateMeters (wetOf ((double)(frame % 30) - 40.0), (double)(frame % 9));
                   } });
}

// Values carried from step to step: the main level of 37 set by the linked turn is still expected
// after Reset, and the decay of 1.45 s set by the drag must survive the trip to slot B and back.
void VoiceEqSuite::reverbJourney()
{
    // The this-> is needed because the local reference has the same name as the member template
    // and already hides it inside its own initialiser.
    auto& page = this->page<ReverbPage> (reverbStage);
    auto& b = block();
    // Decodes the published words anew on each call, so a check sees the state after the latest
    // click and not an older copy.
    const auto reverb = [&b]
    {
        return decodeReverbWords (b.published.getReverbWords());
    };
    const auto settings = [&b]
    {
        return readHostSettingsWord (b);
    };
    const auto describe = [&]
    {
        return describeReverb (reverb(), settings());
    };

    // 1 to 4. Types and presets change the space, never the returns; levels write nothing.
    panel().collapseDetail();
    clickDetails (reverbCard);
    // Compares page addresses, so the editor must show this very page object. The negative stage
    // means that the panel itself has no stage selected while the window is open.
    log.record ("Reverb Details opens the reverb page", windowVisible() && editor().getCurrentPage() == &page && panel().getSelectedStage() < 0);
    editor().setSize (760, 500);
    editor().setAdvanced (false);
    // Gives the level checks a known start: both returns at 24 and linked. The |= sets bit 5, the
    // reverb stage, and leaves the other stage bits as they were.
    b.editVocalSettings ([] (VocalSettings& s)
                         {
                             s.reverbSendA = s.reverbSendB = 24;
                             s.reverbSendsLinked = true;
                             s.stageMask |= 1 << 5;
                         });
    // The settings were edited on the block directly, not through the editor's controls, so the
    // header is refreshed by hand.
    editor().refreshHeader();
    for (int i = 0; i < ReverbPage::numTypes; ++i)
        click (page.getTypeButton (i));
    // The loop clicks the types in index order, so only the last one remains to be seen. A new
    // type added at the end changes the expected value here.
    log.record ("Reverb types write the bank", reverb().type == fx2::ReverbType::space, describe());
    for (int i = 0; i < ReverbPage::numPresets; ++i)
        click (page.getPresetButton (i));
    // The last preset leaves a decay of 6.0 s. Both returns must still be the 24 set above,
    // although every preset was clicked in between.
    log.record ("Reverb presets change the space and keep the levels",
                reverb().decaySeconds == 6.0 && reverb().enabled && settings().reverbSendA == 24 && settings().reverbSendB == 24, describe());
    click (page.getPresetButton (2)); // "Karaoke hall"
    // Taken after the preset click, so the comparison below covers only what the level switches
    // do.
    const auto chosen = capture();
    switchLevelsBackAndForth();
    log.record ("Changing level on the reverb page changes nothing", sameAs (chosen));

    // 5 to 7. Linked and separate returns, and their undo.
    turn (page.cell (0), 37.0);
    knobPanel().refresh();
    auto& card = knobPanel().knobs[(size_t)reverbCard];
    // While linked, cell 0 drives both returns, and the headphones knob in cell 1 is disabled. The
    // card's value is read from its knob, which is why the knob panel is refreshed first.
    log.record ("Linked: one knob moves both levels and the card",
                settings().reverbSendA == 37 && settings().reverbSendB == 37 && card.getValue() == 37.0 && ! page.cell (1).knob.isEnabled(),
                describe() + "; card " + juce::String (card.getValue()));
    click (page.getLinkButton());
    turn (page.cell (1), 9.0);
    log.record ("Separate: headphones have their own level",
                ! settings().reverbSendsLinked && settings().reverbSendA == 37 && settings().reverbSendB == 9, describe());
    // Two edits were made since the linked state, the link click and the headphones turn, so two
    // undos are needed: the first takes back the 9, the second the separation.
    editor().undo();
    editor().undo();
    log.record ("Undo restores level and link", settings().reverbSendsLinked && settings().reverbSendB == 37, describe());

    // 8, 9. Every sound knob, then the decay drag on the picture.
    editor().setAdvanced (true);
    // Listed in cell order from cell 2, as cells 0 and 1 are the levels: values[0] goes to the
    // decay in cell 2, values[9] to the width in cell 11. All ten differ, so a knob wired to the
    // wrong field shows up.
    const double values[] = { 3.35, 61.0, 88.0, 120.0, 4550.0, 70.0, 240.0, 7700.0, 66.0, 130.0 };
    for (int i = 0; i < 10; ++i)
        turn (page.cell (i + 2), values[i]);
    const auto r = reverb();
    // The decay alone gets a tolerance: 3.34 would pass for 3.35, but 3.33 would not. The other
    // nine must come back from the words exactly.
    log.record ("Every reverb knob writes its own value",
                std::abs (r.decaySeconds - 3.35) < 0.011 && r.clearWordsPercent == 61.0 && r.preDelayMs == 88.0 && r.sizePercent == 120.0
                    && r.dampingHz == 4550.0 && r.bassPercent == 70.0 && r.lowCutHz == 240.0 && r.highCutHz == 7700.0 && r.motionPercent == 66.0
                    && r.widthPercent == 130.0,
                describe());
    // Calls the plot's callbacks directly in the order of a drag, start first. If a callback is
    // not set it is skipped, since calling an empty std::function throws; the check below then
    // fails because the decay is still near 3.35.
    if (page.getPlot().onDragStart)
        page.getPlot().onDragStart();
    if (page.getPlot().onDecayDrag)
        page.getPlot().onDecayDrag (1.45);
    log.record ("Dragging the picture sets the decay", reverb().decaySeconds == 1.45, describe());

    // 10 to 13. Before/after, measuring, compare slots and Reset.
    editor().setAdvanced (false);
    click (editor().beforeAfterButton);
    // The mask must equal 32, which is 1 << 5, so a bypass bit of any other stage fails the check
    // too.
    log.record ("Before/after covers the reverb only", processor().bypassMask.load() == 32u, "mask " + juce::String (processor().bypassMask.load()));
    // A second click switches the comparison off again, so that the following steps do not run
    // with the reverb bypassed.
    click (editor().beforeAfterButton);
    refreshEditorOnce();
    // The expected tap is the stage number, 5, but only while the editor is on screen. If it is
    // not showing, 0 is the right answer, so the record holds in both cases.
    log.record ("Only the reverb return is measured", processor().tapMode.load() == (editor().isShowing() ? 5 : 0),
                "tap " + juce::String (processor().tapMode.load()));
    click (editor().slotBButton);
    click (page.getPresetButton (0)); // "Vocal plate"
    click (editor().slotAButton);
    // The preset was clicked while slot B was active, so slot A must still have the 1.45 s from
    // the drag.
    log.record ("A and B keep their own reverb", reverb().decaySeconds == 1.45, describe());
    click (editor().resetButton);
    // Reset brings the decay to 2.0 s, while the main return stays at 37. The denoise flag stands
    // for the other stages; this journey never turns it on, so it must be on beforehand.
    log.record ("Reset touches only the reverb sound, not its levels",
                reverb().decaySeconds == 2.0 && reverb().enabled && settings().reverbSendA == 37 && b.published.isDenoiseEnabled(), describe());

    // 14, 15. A project.
    click (page.getPresetButton (1)); // "Small room"
    ExclusiveProjectDocument document;
    const bool read = saveAndReadProject ("Write a project with a New reverb", "new-reverb.rvlp", document);
    // The && keeps the document from being compared when saving or reading it failed.
    log.record ("Project keeps the reverb exactly", read && projectKeepsWords (document, b, VoiceFxParameters::voiceReverb, 2));

    // Text fit, pictures and the plot timing.
    runTextFit ({ "reverb ", {}, false, true, 12, visibleCellsOf (page, ReverbPage::numKnobs), [this, &page] (const juce::String& name)
                  {
                      // Runs once for each of the 12 size, mode and language states of runTextFit,
                      // in addition to the plot height limit in the row.
                      log.record ("Reverb plot is tall enough: " + name, page.getPlot().getHeight() >= 78,
                                  juce::String (page.getPlot().getHeight()) + " px");
                  },
                  90,
                  compressorPlotHeight() });
    click (page.getPresetButton (2)); // "Karaoke hall"
    runSnapshots ({ "reverb-", "mixer-new-reverb-", false, [&page]
                    {
                        // Fixed readings, so the pictures show the same meter state each time: -24
                        // dB is about 0.063 linear.
                        page.getPlot().updateMeters (wetOf (-24.0), 3.2);
                    } });
    runMeterPlotLoop ("Reverb", "Reverb curves are drawn once at ", page.getPlot());
    hideWindow();
    // Hiding the window must set the tap to 0, so nothing goes on being measured for an editor
    // that is closed. The window is shown again afterwards for the steps that follow.
    log.record ("Closed editor leaves the reverb tap off", processor().tapMode.load() == 0);
    showWindow();
}

// Follows the order of the reverb journey and adds the tempo steps. The main level of 37 is
// expected up to the Reset check, and the 90 BPM set on the knob must survive the drag and the
// preset after it.
void VoiceEqSuite::delayJourney()
{
    auto& page = this->page<DelayPage> (delayStage);
    auto& b = block();
    const auto delay = [&b]
    {
        return decodeDelayWords (b.published.getDelayWords());
    };
    const auto echoLevel = [&b]
    {
        return readHostSettingsWord (b).echoLevel;
    };
    const auto describe = [&]
    {
        return describeDelay (delay(), readHostSettingsWord (b));
    };
    // The parent is checked as well because isVisible() reports only the component's own flag,
    // which can be true for one that is not on the page.
    const auto visible = [&page] (juce::Component& c)
    {
        return c.isVisible() && c.getParentComponent() == &page;
    };

    // 1 to 4. Types, stereo and presets change the echoes, never the levels.
    panel().collapseDetail();
    clickDetails (delayCard);
    log.record ("Delay Details opens the delay page", windowVisible() && editor().getCurrentPage() == &page && panel().getSelectedStage() < 0);
    editor().setSize (760, 500);
    editor().setAdvanced (false);
    b.editVocalSettings ([] (VocalSettings& s)
                         {
                             s.echoLevel = 22;
                             s.stageMask |= 1 << 6;
                         });
    editor().refreshHeader();
    for (int i = 0; i < 3; ++i)
        click (page.getTypeButton (i));
    for (int i = 0; i < 3; ++i)
        click (page.getStereoButton (i));
    // Each loop ends on index 2, so the last type and the last stereo choice are the ones
    // expected.
    log.record ("Delay types and stereo write the bank", delay().type == fx2::DelayType::radio && delay().stereo == 2, describe());
    for (int i = 0; i < DelayPage::numPresets; ++i)
        click (page.getPresetButton (i));
    // The last preset leaves 480 ms. The level of 22 and the link must come through all preset
    // clicks untouched.
    log.record ("Delay presets change the echoes and keep the levels",
                delay().timeMs == 480.0 && delay().enabled && echoLevel() == 22 && delay().levelsLinked, describe());
    click (page.getPresetButton (2)); // "Vocal echo"
    const auto chosen = capture();
    switchLevelsBackAndForth();
    log.record ("Changing level on the delay page changes nothing", sameAs (chosen));

    // 5 to 8. Linked and separate levels, and their undo.
    turn (page.cell (0), 37.0);
    knobPanel().refresh();
    auto& card = knobPanel().knobs[(size_t)delayCard];
    // The disabled headphones knob must also show 37, so a linked level is displayed and not just
    // applied.
    log.record ("Linked: one knob for both and the card",
                echoLevel() == 37 && page.cell (1).knob.getValue() == 37.0 && card.getValue() == 37.0 && ! page.cell (1).knob.isEnabled(),
                describe() + "; card " + juce::String (card.getValue()) + ", Headphones knob " + juce::String (page.cell (1).knob.getValue()));
    click (page.getLinkButton());
    // Separating copies the current main level to the headphones, 37 here, so the link click alone
    // makes no jump in level.
    log.record ("Separating starts at the same level", ! delay().levelsLinked && delay().headphonesPercent == 37.0, describe());
    turn (page.cell (1), 9.0);
    log.record ("Separate: headphones have their own level", echoLevel() == 37 && delay().headphonesPercent == 9.0, describe());
    editor().undo();
    editor().undo();
    log.record ("Undo restores level and link", delay().levelsLinked && echoLevel() == 37, describe());

    // 9, 10. Every echo knob, then the drag on the picture.
    editor().setAdvanced (true);
    // Nine values for cells 2 to 10. Cell 11, the tempo, is left out because it is hidden in free
    // time and is tested on its own below.
    const double values[] = { 333.0, 47.0, 61.0, 72.0, 355.0, 4700.0, 44.0, 66.0, 28.0 };
    for (int i = 0; i < 9; ++i)
        turn (page.cell (i + 2), values[i]);
    auto d = delay();
    log.record ("Every delay knob writes its own value",
                d.timeMs == 333.0 && d.repeatsPercent == 47.0 && d.clearWordsPercent == 61.0 && d.characterPercent == 72.0 && d.lowCutHz == 355.0
                    && d.highCutHz == 4700.0 && d.wobblePercent == 44.0 && d.widthPercent == 66.0 && d.intoReverbPercent == 28.0,
                describe());
    if (page.getPlot().onGestureStart)
        page.getPlot().onGestureStart();
    if (page.getPlot().onDrag)
        page.getPlot().onDrag (250.4, 33.0);
    // The drag passes 250.4 ms and the state must hold 250.0: a dragged time is stored in whole
    // milliseconds.
    log.record ("Dragging the picture sets time and repeats", delay().timeMs == 250.0 && delay().repeatsPercent == 33.0, describe());

    // 11 to 18. Free time, tap tempo, notes and the tempo drag.
    log.record ("Free time hides the tempo and the notes",
                visible (page.cell (2)) && ! visible (page.cell (11)) && ! visible (page.getNoteButton (0)));
    // The tap times are passed in as milliseconds, so the test does not wait. Six taps 500 ms
    // apart give 60000 / 500 = 120 BPM, and tapping also turns tempo following on.
    for (const double at : { 1000.0, 1500.0, 2000.0, 2500.0, 3000.0, 3500.0 })
        page.tapTempo (at);
    log.record ("Tapping sets the tempo and follows it",
                delay().followTempo && delay().tempoBpm == 120.0 && visible (page.getNoteButton (0)) && visible (page.cell (11))
                    && ! visible (page.cell (2)),
                describe());
    // This tap comes 56.5 s after the last one. It must start a new series, as one tap gives no
    // interval, and the tempo stays at 120.
    page.tapTempo (60000.0);
    log.record ("One late tap starts over and changes nothing", delay().tempoBpm == 120.0, describe());
    page.tapTempo (60100.0);
    // Taps 100 ms apart would mean 600 BPM; the result must stop at 150.
    log.record ("Very fast taps stay inside the tempo range", delay().tempoBpm == 150.0, describe());
    page.leavePage(); // the tap series ends
    click (page.getNoteButton (3)); // "1/8."
    setSync (page.cell (11).knob, 90.0);
    // At 90 BPM a quarter note lasts 666.67 ms, and a dotted eighth is three quarters of that: 500
    // ms. The tolerance only covers floating-point rounding.
    log.record ("Note and tempo give the time",
                std::abs (DelayPlot::effectiveTimeMs (delay()) - 500.0) < 1e-9 && page.getStatusText().contains ("500 ms"),
                juce::String (DelayPlot::effectiveTimeMs (delay()), 6) + " ms, shown \"" + page.getStatusText() + "\"; " + describe());
    if (page.getPlot().onDrag)
        page.getPlot().onDrag (340.0, 33.0);
    // While the tempo is followed, a drag to 340 ms is not kept as a free time: it moves the note
    // from index 3 (500 ms) to index 2 and leaves the tempo at 90.
    log.record ("Dragging in tempo picks the nearest note", delay().note == 2 && delay().tempoBpm == 90.0, describe());
    click (page.getPresetButton (4)); // "Dream"
    log.record ("A preset keeps the tempo", delay().followTempo && delay().tempoBpm == 90.0, describe());
    click (page.getFollowButton());
    // The 480 ms came with the preset, which stored its own time although the tempo was being
    // followed. It takes effect once following is off.
    log.record ("Back to free time", ! delay().followTempo && delay().timeMs == 480.0, describe());

    // 19 to 23. Before/after, measuring, compare slots, Reset and the Clean type.
    editor().setAdvanced (false);
    click (editor().beforeAfterButton);
    // 64 is 1 << 6, the delay stage alone.
    log.record ("Before/after covers the delay only", processor().bypassMask.load() == 64u, "mask " + juce::String (processor().bypassMask.load()));
    click (editor().beforeAfterButton);
    refreshEditorOnce();
    log.record ("Only the delay return is measured", processor().tapMode.load() == (editor().isShowing() ? 6 : 0),
                "tap " + juce::String (processor().tapMode.load()));
    click (editor().slotBButton);
    click (page.getPresetButton (0)); // "Slap"
    click (editor().slotAButton);
    log.record ("A and B keep their own delay", delay().timeMs == 480.0, describe());
    click (editor().resetButton);
    // Reset gives 320 ms and leaves the level at 37. The reverb flag shows that a neighbouring
    // stage was not reset; it must be on before this journey, which does not switch it on.
    log.record ("Reset touches only the delay sound, not its levels",
                delay().timeMs == 320.0 && delay().enabled && echoLevel() == 37 && b.published.isReverbEnabled(), describe());
    click (page.getPresetButton (1)); // "Karaoke"
    click (page.getTypeButton (0)); // "Clean"
    // Cell 5 is the character knob, the one that took 72 above.
    log.record ("Clean has no character to set", ! page.cell (5).knob.isEnabled(), describe());

    // 24, 25. A project.
    ExclusiveProjectDocument document;
    const bool read = saveAndReadProject ("Write a project with a New delay", "new-delay.rvlp", document);
    log.record ("Project keeps the delay exactly", read && projectKeepsWords (document, b, VoiceFxParameters::voiceDelay, 2));

    // Text fit and pictures in free time and following the tempo, then the plot timing.
    const auto setFollow = [&] (bool follow)
    {
        // The button toggles, so it is clicked only when the state differs; a second call with the
        // same value does nothing.
        if (delay().followTempo != follow)
            click (page.getFollowButton());
    };
    for (const bool tempo : { false, true })
    {
        // The mode is set before the row is built, because the set of visible cells depends on it:
        // the time cell in free time, the tempo cell and notes when following.
        setFollow (tempo);
        runTextFit ({ "delay ", tempo ? " tempo" : " free", false, true, 12,
                      visibleCellsOf (page, DelayPage::numKnobs),
                      [this, &page] (const juce::String& name)
                      {
                          log.record ("Delay plot is tall enough: " + name, page.getPlot().getHeight() >= 78,
                                      juce::String (page.getPlot().getHeight()) + " px");
                      },
                      90, compressorPlotHeight() });
    }
    for (const bool tempo : { false, true })
    {
        setFollow (tempo);
        // Clicked in both passes so that the pictures start from the same sound. A preset keeps
        // the tempo mode, so it does not undo setFollow.
        click (page.getPresetButton (2)); // "Vocal echo"
        // The second name is empty in the tempo pass, so the mixer window is not rendered a second
        // time.
        runSnapshots ({ tempo ? "delay-tempo-" : "delay-", tempo ? "" : "mixer-new-delay-", false, [&page]
                        {
                            page.getPlot().updateMeters (wetOf (-24.0), 5.2);
                        } });
    }
    runMeterPlotLoop ("Delay", "Delay picture is drawn once at ", page.getPlot());
    hideWindow();
    log.record ("Closed editor leaves the delay tap off", processor().tapMode.load() == 0);
    showWindow();
    // Leaves the editor on the tone stage instead of the delay page for whatever runs next.
    panel().openEffectsEditor (toneStage);
}
} // namespace rvl::voiceeq
