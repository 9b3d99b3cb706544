// The voice-eq suite's journeys over the de-esser, noise, Warmth, Air, reverb and delay
// pages, each as a user walks it, with its text fit, pictures and plot timing.

#include "dsp/VoiceFxCodecs.h"
#include "engine/AudioEngine.h"
#include "selfcheck/VoiceEqSuite.h"
#include "storage/PayloadCodec.h"
#include "storage/ProjectExclusiveFile.h"
#include "ui/look/UiFonts.h"
#include "ui/look/UiText.h"
#include "ui/main/MainComponent.h"
#include "ui/main/ProjectSession.h"
#include "ui/vocalfx/AirPage.h"
#include "ui/vocalfx/DeEssPage.h"
#include "ui/vocalfx/EqPage.h"
#include "ui/vocalfx/FxEditor.h"
#include "ui/vocalfx/FxEditorWindow.h"
#include "ui/vocalfx/NoisePage.h"
#include "ui/vocalfx/VocalFxPanel.h"
#include "ui/vocalfx/VocalKnobPanel.h"
#include "ui/vocalfx/WarmthPage.h"

#include <cmath>

namespace rvl::voiceeq
{
namespace
{
// Stage ids and card positions are separate numberings: noise is 1 in both, but the de-esser is
// stage 4 on card 3 and Air is stage 8 on card 7. Stage ids go to page() and also give the bit
// expected in the bypass mask, 1 << stage, so the de-esser's is 16. Card positions index the knob
// panel's arrays. Mixing them up drives the wrong stage.
constexpr int toneStage = 2, noiseStage = 1, deEsserStage = 4;
constexpr int noiseCard = 1, deEsserCard = 3, warmthCard = 6, airCard = 7;
constexpr int warmthStage = 7, airStage = 8;

// Detail text for the log, so a failed check shows the whole state and not just the value that
// missed. Flags print as 0 or 1.
juce::String describeDeEss (const fx2::DeEssState& s)
{
    return juce::String (s.frequencyHz) + " Hz, " + juce::String (s.amountDb) + " dB, sensitivity " + juce::String (s.sensitivityPercent)
           + ", release " + juce::String (s.releaseMs) + ", focused " + juce::String ((int)s.focused) + ", enabled "
           + juce::String ((int)s.enabled);
}

// Prints one band of the room profile, index 4, because that is the band the room learning check
// compares with a number.
juce::String describeNoise (const fx2::DenoiseState& s)
{
    return "amount " + juce::String (s.amountDb) + ", sensitivity " + juce::String (s.sensitivityPercent) + ", protect "
           + juce::String (s.protectPercent) + ", under voice " + juce::String (s.underVoicePercent) + ", hold " + juce::String (s.holdMs)
           + ", release " + juce::String (s.releaseMs) + ", learned " + juce::String ((int)s.learnedProfile) + ", room band 4 "
           + juce::String (s.profileDb[4]) + ", enabled " + juce::String ((int)s.enabled);
}

} // namespace

// Compares the raw words read from a project file with those the block publishes now, over first
// up to but not including first + count. The match is exact, with no tolerance. The caller must
// keep the range inside the words array; a count of zero passes for any built-in payload.
bool projectKeepsWords (const ExclusiveProjectDocument& document, const VocalControls& block, std::size_t first, std::size_t count)
{
    // This test must come before builtIn() is read below. A payload of another kind counts as not
    // kept.
    if (! document.preset.payload.isBuiltIn())
        return false;
    VoiceFxParameters now;
    readPublishedVoiceFx (block.published, now);
    const auto& read = document.preset.payload.builtIn().fx;
    for (auto w = first; w < first + count; ++w)
        if (read.words[w] != now.words[w])
            return false;
    return true;
}

// Filters a page's cells down to the visible ones, in their given order. The result points at the
// page's own cells, so it must not outlive them, and no entry may be null.
std::vector<fxui::KnobCell*> visibleCells (std::vector<fxui::KnobCell*> cells)
{
    std::vector<fxui::KnobCell*> shown;
    for (auto* c : cells)
        if (c->isVisible())
            shown.push_back (c);
    return shown;
}

// Saves through the session, then reads the same report file back into the caller's document. A
// failed write is logged under requireName with the session's message. The return value tells only
// whether the read worked, so a caller must check it, or give a read name, before relying on the
// document.
bool VoiceEqSuite::saveAndReadProject (const juce::String& requireName, const juce::String& fileName, ExclusiveProjectDocument& document,
                                       const juce::String& readRequireName)
{
    const auto written = main().getProjectSession().saveProjectTo (reportFile (fileName), true, true);
    selftest::requireCheck (log, requireName, written.wasOk(), written.getErrorMessage());
    const auto read = loadExclusiveProjectFile (reportFile (fileName), document);
    // With an empty name a failed read gets no log entry of its own here. The noise journey relies
    // on this and folds the returned result into its next check.
    if (readRequireName.isNotEmpty())
        selftest::requireCheck (log, readRequireName, read.wasOk(), read.getErrorMessage());
    return read.wasOk();
}

// The steps form one continuous walk: each starts from the state the one before left, so moving or
// removing a step can change what later checks see. The undo and audition steps in particular
// count on what was clicked just before them.
void VoiceEqSuite::deEsserJourney()
{
    auto& page = this->page<DeEssPage> (deEsserStage);
    auto& eqPage = this->page<EqPage> (toneStage);
    // Reads the state afresh on each call, since nearly every step changes it; a stored copy would
    // go stale.
    const auto state = [&page]
    {
        return page.getState();
    };

    // 1. The card's Details button opens the page, not the old detail section.
    panel().collapseDetail();
    // The detail section was collapsed just before this click. Otherwise one left open earlier
    // would keep a stage selected and fail the check that getSelectedStage() is negative.
    clickDetails (deEsserCard);
    log.record ("De-Esser Details opens the de-esser page",
                windowVisible() && editor().getCurrentPage() == &page && panel().getSelectedStage() < 0);

    // 2, 3. Presets; switching levels writes nothing.
    editor().setSize (760, 500);
    editor().setAdvanced (false);
    for (int i = 0; i < DeEssPage::numPresets; ++i)
        click (page.getPresetButton (i));
    auto s = state();
    // The loop clicks each preset in turn, so these numbers belong to the last one; the earlier
    // presets are overwritten before anything is compared.
    log.record ("De-esser presets write the bank", s.frequencyHz == 7800.0 && s.focused && s.amountDb == 8.0, describeDeEss (s));
    click (page.getPresetButton (1)); // "Standard"
    const auto chosen = capture();
    switchLevelsBackAndForth();
    log.record ("Changing level on the de-esser changes nothing", sameAs (chosen));

    // 4, 5. The page's Amount and the card knob are one setting.
    turn (page.cell (0), 11.5);
    // The turn happened on the page, so the card has to be refreshed before its value is read.
    knobPanel().refresh();
    auto& card = knobPanel().knobs[(size_t)deEsserCard];
    // The card shows the amount on its own scale. This pair and the next both fit 18 dB at card
    // 100: 11.5 / 18 is 63.9, inside the tolerance of 1 around 64, and card 50 gives exactly 9 dB.
    log.record ("Amount is the card knob", state().amountDb == 11.5 && std::abs (card.getValue() - 64.0) < 1.0,
                describeDeEss (state()) + "; card " + juce::String (card.getValue()));
    setSync (card, 50.0);
    // The stored state is checked alongside the page's own knob, and the knob is brought up to
    // date by this refresh.
    editor().refreshHeader();
    log.record ("The card knob moves the page", state().amountDb == 9.0 && page.cell (0).knob.getValue() == 9.0,
                describeDeEss (state()) + "; Amount knob " + juce::String (page.cell (0).knob.getValue()));

    // 6. The picture picks the S frequency.
    if (page.getPlot().onGesture)
        page.getPlot().onGesture();
    // The plot's callbacks are called directly in place of a mouse drag, in the order a drag makes
    // them: the gesture start, then the new value. An unset callback is skipped, because calling
    // an empty std::function throws.
    if (page.getPlot().onFrequencyChanged)
        page.getPlot().onFrequencyChanged (5400.0);
    log.record ("Dragging the picture sets the frequency", state().frequencyHz == 5400.0, describeDeEss (state()));

    // 7 to 9. Listening and before/after are auditions that end with the page.
    editor().undo();
    click (page.getListenButton());
    const auto listening = capture();
    const int listen = processor().listenMode.load();
    log.record ("Listen to removed is not an edit", listen == (int)ListenMode::deEsser && sameAs (listening),
                "listen mode " + juce::String (listen));
    // Showing another page is what has to end the audition; the EQ page serves only as somewhere
    // else to go.
    editor().showPage (&eqPage);
    log.record ("Leaving the page ends listening", processor().listenMode.load() == (int)ListenMode::none);
    editor().showPage (&page);
    click (editor().beforeAfterButton);
    // 16 is 1 << 4, the de-esser's stage bit alone. A second bit in the mask would mean another
    // stage is silenced with it.
    log.record ("Before/after covers the de-esser stage only", processor().bypassMask.load() == 16u,
                "mask " + juce::String (processor().bypassMask.load()));
    // The second click lifts the bypass again, so the steps that follow do not run with the stage
    // masked out.
    click (editor().beforeAfterButton);

    // 10, 11. "Find my S" on an S sound, then on nothing. The page's own tick pulls the
    // ring and counts the frame, as its timer would.
    resetSpectrumState (page.getSpectrum());
    // The spectrum state was cleared just before this click, so sound fed in earlier steps cannot
    // count towards the S being looked for.
    click (page.getFindButton());
    // At most 20 rounds of feed and tick. The loop ends sooner if the page stops searching by
    // itself.
    for (int i = 0; i < 20 && page.isFinding(); ++i)
    {
        feedResonantNoise (processor(), 5800.0, 1600);
        page.tick();
    }
    // Shows the result directly, so the check works whether the page stopped searching or the loop
    // ran out of rounds.
    page.showFoundS();
    // The noise is centred on 5800 Hz and the answer may miss by less than 500, so anything
    // between 5300 and 6300 Hz passes.
    log.record ("Find my S lands on the voice", page.getStatusText().startsWith ("Your S: ") && std::abs (state().frequencyHz - 5800.0) < 500.0,
                page.getStatusText() + "; " + describeDeEss (state()));
    click (page.getFindButton());
    // Taken after the Find click, so the comparison covers what ending the search does. Nothing is
    // fed and no tick runs in between, which leaves the search without a sound to report.
    const auto beforeNothing = capture();
    page.showFoundS();
    log.record ("Finding nothing changes nothing", page.getStatusText() == "No S heard" && sameAs (beforeNothing), page.getStatusText());

    // 12. Reset.
    click (editor().resetButton);
    s = state();
    // Besides the de-esser's own defaults, the compressor must still be enabled; it stands in for
    // the stages that Reset has to leave alone.
    log.record ("Reset touches only the de-esser", s.frequencyHz == 6500.0 && s.enabled && block().published.isCompEnabled(), describeDeEss (s));

    // These braces fill the options by position, so an inserted or swapped value shifts the
    // meaning of the rest. The plot height is passed as a callable so that it is read when asked
    // for, not once here.
    runTextFit ({ "de-esser ", {}, false, true, 0, visibleCellsOf (page, 4), {}, 90, [&page]
                  {
                      return page.getPlot().getHeight();
                  } });
    // Reset has just put the defaults back; choosing a preset gives the pictures and the timing
    // loop a known setting.
    click (page.getPresetButton (1)); // "Standard"
    runSnapshots ({ "deess-", "mixer-new-deess-", false, [this, &page]
                    {
                        // Several rounds of noise are fed and pulled so that the plot has a
                        // spectrum to draw, and a fixed reduction is then set by hand instead of
                        // waiting for the processor to report one.
                        for (int i = 0; i < 12; ++i)
                        {
                            feedResonantNoise (processor(), 6400.0, 1600);
                            pullInto (page.getSpectrum(), false);
                        }
                        page.getPlot().setReduction (5.6f);
                        page.getPlot().repaint();
                    } });
    // Measures 160 frames in two steps: one feeds sound, the other pulls the spectrum and asks for
    // the repaint. The empty slot is where the noise page passes its background render counter.
    runPlotLoop ({ "De-esser plot repaint at ", "De-esser frame p95 below 4 ms at ", {}, 160, [&page]() -> juce::Component&
                   {
                       return page.getPlot();
                   },
                   {},
                   [this] (int)
                   {
                       feedResonantNoise (processor(), 6400.0, 1600);
                   },
                   [this, &page] (int frame)
                   {
                       pullInto (page.getSpectrum(), false);
                       // Runs through 0 to 7 over and over, so successive frames draw a different
                       // reduction.
                       page.getPlot().setReduction ((float)(frame % 8));
                       page.getPlot().repaint();
                   } });
    panel().collapseDetail();
}

// Writes one made-up analysis frame into the processor's 24 noise rows, as if a microphone had
// been measured. The floor falls 0.8 dB a band, so level -55 gives -55 in band 0 and -73.4 in band
// 23. A spikeBand of -1 matches no band and adds no spike.
void VoiceEqSuite::feedAnalysisFrame (float level, float spread, int spikeBand)
{
    auto& p = processor();
    for (int i = 0; i < 24; ++i)
    {
        const float floor = level - 0.8f * (float)i;
        auto& row = p.denoiseRows[i];
        row.floorDb.store (floor);
        // nextFloat() lies between 0 and 1, so the level wanders by half the spread to either side
        // of the floor: a spread of 4 gives about 2 dB each way, one of 46 about 23. The spike
        // adds 10 dB on top.
        row.levelDb.store (floor + (analysis.nextFloat() - 0.5f) * spread + (i == spikeBand ? 10.0f : 0.0f));
        row.gainDb.store (-20.0f);
    }
    // The counter goes up after the rows are written. A reader that waits for a new count then
    // finds the whole frame, not a half-written one; bumping it first would break that.
    p.denoiseRowsGeneration.fetch_add (1, std::memory_order_acq_rel);
}

// One continuous walk, like the de-esser's, with the order mattering most around room learning:
// the refusals need an unlearned room, and the later preset, Reset, project and Forget steps need
// the learned one.
void VoiceEqSuite::noiseJourney()
{
    auto& page = this->page<NoisePage> (noiseStage);
    auto& eqPage = this->page<EqPage> (toneStage);
    auto& b = block();
    const auto state = [&page]
    {
        return page.getState();
    };
    // Reads the stage's bit, 1 << 1, from the published host settings instead of from the page, so
    // the card checks can tell the stage switch apart from the stored amount.
    const auto stageOn = [&b]
    {
        return (readHostSettingsWord (b).stageMask & 2) != 0;
    };

    // 1, 2. The card opens the page on the rail; no old detail section opens.
    panel().collapseDetail();
    clickDetails (noiseCard);
    log.record ("Noise Details opens the noise page", windowVisible() && editor().getCurrentPage() == &page && panel().getSelectedStage() < 0);
    log.record ("The noise page is on the rail and no old panel opens",
                editor().getCurrentPage() == &page && page.isEffectEnabled() && panel().getDetailRows() == 0);

    // 3, 4. Presets; switching levels writes nothing.
    editor().setSize (760, 500);
    editor().setAdvanced (false);
    for (int i = 0; i < NoisePage::numPresets; ++i)
        click (page.getPresetButton (i));
    auto s = state();
    // As with the de-esser, these are the values of the last preset clicked.
    log.record ("Noise presets write the bank", s.amountDb == 32.0 && s.underVoicePercent == 80.0 && s.enabled, describeNoise (s));
    click (page.getPresetButton (1)); // "Standard"
    const auto chosen = capture();
    switchLevelsBackAndForth();
    log.record ("Changing level on the noise page changes nothing", sameAs (chosen));

    // 5 to 8. Amount and the card knob; zero on the card is the stage switch.
    b.enableStage (1, true);
    // The stage was switched on just above, so that the later check on card zero sees a real
    // change from on to off.
    turn (page.cell (0), 12.0);
    knobPanel().refresh();
    auto& card = knobPanel().knobs[(size_t)noiseCard];
    // The noise card fits 40 dB at 100: 12 dB reads 30, card 60 gives 24 dB and card 50 gives 20
    // dB.
    log.record ("Amount is the noise card knob", state().amountDb == 12.0 && std::abs (card.getValue() - 30.0) < 1.0,
                describeNoise (state()) + "; card " + juce::String (card.getValue()));
    setSync (card, 60.0);
    editor().refreshHeader();
    log.record ("The noise card knob moves the page", state().amountDb == 24.0 && page.cell (0).knob.getValue() == 24.0,
                describeNoise (state()) + "; Amount knob " + juce::String (page.cell (0).knob.getValue()));
    // Zero on the card is a switch and not an amount of 0 dB. The stored 24 dB must survive, while
    // any value above zero, such as the 50 below, turns the stage on and writes a new amount.
    setSync (card, 0.0);
    log.record ("Card zero turns the stage off and keeps the amount", ! stageOn() && state().amountDb == 24.0, describeNoise (state()));
    setSync (card, 50.0);
    log.record ("Turning it up again turns the stage on", stageOn() && state().amountDb == 20.0, describeNoise (state()));

    // 9, 10. Every knob, and undo back through them.
    editor().refreshHeader();
    // In cell order from cell 1: sensitivity, protect, under voice, hold, release. Cell 0 is
    // Amount and was covered above. Each value differs from the others, so a knob wired to the
    // wrong field shows up.
    const double values[] = { 71.0, 33.0, 64.0, 210.0, 340.0 };
    for (int i = 0; i < 5; ++i)
        turn (page.cell (i + 1), values[i]);
    s = state();
    log.record ("Every noise knob writes its own value",
                s.sensitivityPercent == 71.0 && s.protectPercent == 33.0 && s.underVoicePercent == 64.0 && s.holdMs == 210.0 && s.releaseMs == 340.0,
                describeNoise (s));
    // One undo for each turn above, which works only if every turn is its own undo step. The check
    // looks at the first and the last knob turned: if turns were merged, five undos would run back
    // past the starting values.
    for (int i = 0; i < 5; ++i)
        editor().undo();
    log.record ("Undo goes back through the knobs", state().sensitivityPercent == 50.0 && state().releaseMs == 160.0, describeNoise (state()));

    // 11 to 14. Hearing what is removed, the noise view and before/after.
    click (page.getHearButton());
    const auto hearing = capture();
    const int listen = processor().listenMode.load();
    log.record ("Listen to removed noise is not an edit", listen == (int)ListenMode::removedNoise && sameAs (hearing),
                "listen mode " + juce::String (listen));
    refreshEditorOnce();
    // The view is measured only while the editor is really on screen, so the expected value
    // follows isShowing() and the check also holds in a run without a visible window. The tap must
    // stay 0, as this page uses the noise rows instead.
    log.record ("Only the noise view is measured",
                (processor().denoiseRowsEnabled.load() != 0) == editor().isShowing() && processor().tapMode.load() == 0,
                "noise view " + juce::String ((int)processor().denoiseRowsEnabled.load()) + ", tap " + juce::String (processor().tapMode.load()));
    editor().showPage (&eqPage);
    log.record ("Leaving the noise page ends listening and measuring",
                processor().listenMode.load() == (int)ListenMode::none && processor().denoiseRowsEnabled.load() == 0);
    editor().showPage (&page);
    click (editor().beforeAfterButton);
    // 2 is 1 << 1, the noise stage's bit and no other.
    log.record ("Before/after covers the noise stage only", processor().bypassMask.load() == 2u,
                "mask " + juce::String (processor().bypassMask.load()));
    click (editor().beforeAfterButton);

    // 15 to 18. Learning the room: silence, a voice and a loud room are refused.
    analysis.setSeed (11);
    // The state before any learning, which the refusals must leave exactly as it was. The fixed
    // seed set just above makes the random bands repeat from run to run.
    const auto captureA = capture();
    // Runs one capture on a chosen signal: 0 feeds nothing, 1 swings by 46 dB like speech, 2 is
    // steady but far too loud, and 3 is a quiet room with a jump of 20 dB on each ninth frame.
    // Returns true only if a profile is stored and the state differs from captureA.
    const auto runRoomLearning = [&] (int signal)
    {
        click (page.getLearnButton());
        for (int k = 0; k < 120 && page.isLearning(); ++k)
        {
            switch (signal)
            {
                case 1:
                    feedAnalysisFrame (-45.0f, 46.0f, -1);
                    break;
                case 2:
                    feedAnalysisFrame (-12.0f, 3.0f, -1);
                    break;
                case 3:
                    feedAnalysisFrame (k % 9 == 0 ? -35.0f : -55.0f, 4.0f, -1);
                    break;
                default:
                    break;
            }
            page.tick(); // the page's own step ends the capture with its evaluation
        }
        // If 120 frames were not enough for the page to end the capture, it is ended here, so the
        // next run starts with a fresh Learn click.
        if (page.isLearning())
            page.finishRoomLearning();
        return state().learnedProfile && ! sameAs (captureA);
    };
    const char* refusals[] = { "No microphone signal learns nothing", "A voice is not learned as a room", "A far too loud room is refused" };
    // The refusals run before the good signal, because each is compared with captureA and a room
    // learned earlier would make them all differ.
    for (int signal = 0; signal < 3; ++signal)
    {
        const bool learned = runRoomLearning (signal);
        log.record (refusals[signal], ! learned && sameAs (captureA), page.getStatusText());
    }
    const bool learned = runRoomLearning (3);
    s = state();
    // Band 4 of the quiet frames has its floor at -55 - 3.2 = -58.2 dB, inside the accepted -59.2
    // to -55.2. The jumps put it at -38.2; averaging power over all frames would land near -47 and
    // fail, so this shows that the jumps are left out.
    log.record ("Steady room noise is learned, key presses ignored",
                learned && s.learnedProfile && std::abs (s.profileDb[4] - (-57.2f)) < 2.0f, page.getStatusText() + "; " + describeNoise (s));

    // 19, 20. Presets and Reset keep the room.
    const auto room = s.profileDb;
    click (page.getPresetButton (0)); // "Singing"
    s = state();
    log.record ("A preset keeps the learned room", s.learnedProfile && fx2::sameNoiseProfile (s.profileDb, room), describeNoise (s));
    click (editor().resetButton);
    s = state();
    // The amount returns to 20 dB but the profile stays, since the room is a measurement and not a
    // knob setting. The de-esser's switch shows that a neighbouring stage was left alone.
    log.record ("Reset keeps the room and touches only noise",
                s.learnedProfile && fx2::sameNoiseProfile (s.profileDb, room) && s.amountDb == 20.0 && s.enabled
                    && b.published.isDeEssEnabled(),
                describeNoise (s));

    // 21, 22. The room in a project.
    ExclusiveProjectDocument document;
    const bool read = saveAndReadProject ("Write a project with a learned room", "new-noise.rvlp", document);
    // The read result comes first, so a document that failed to load is never compared. The four
    // words starting at voiceDenoise are matched bit for bit against the live block.
    log.record ("Project keeps the learned room exactly", read && projectKeepsWords (document, b, VoiceFxParameters::voiceDenoise, 4));

    // 23, 24. Forgetting the room, and its undo.
    click (page.getForgetButton());
    log.record ("Forget room goes back to automatic", ! state().learnedProfile, describeNoise (state()));
    editor().undo();
    s = state();
    // The undo must bring back the profile itself and not just the learned flag, so the bands are
    // compared with those kept from before.
    log.record ("Undo brings the room back", s.learnedProfile && fx2::sameNoiseProfile (s.profileDb, room), describeNoise (s));

    runTextFit ({ "noise ", {}, false, true, 0, visibleCellsOf (page, 6), [this, &page] (const juce::String& name)
                  {
                      log.record ("Noise plot is tall enough: " + name, page.getPlot().getHeight() >= 90,
                                  juce::String (page.getPlot().getHeight()) + " px");
                  },
                  90,
                  compressorPlotHeight() });
    // Paints a repeatable voice over a noise floor by formula, with no random part. Bands 5 to 16
    // carry the voice and the rest sit 2 dB under the floor. Band 10 has floor -59 and level -29,
    // so its gain is 0; band 0 has -52 and -54, so it is cut by 10 dB.
    runSnapshots ({ "noise-", "mixer-new-noise-", false, [this, &page]
                    {
                        for (int i = 0; i < 24; ++i)
                        {
                            const float floor = -52.0f - 0.7f * (float)i;
                            const float level = (i < 5 || i > 16) ? floor - 2.0f : -26.0f - (float)((5 * i) % 7) * 3.0f;
                            auto& row = processor().denoiseRows[i];
                            row.floorDb.store (floor);
                            row.levelDb.store (level);
                            row.gainDb.store (level > floor + 8.0f ? 0.0f : -10.0f);
                        }
                        page.refreshBands (5.4f);
                    } });
    // Here the background counter is passed too, so the loop can check that the grid is not
    // redrawn with each moving frame.
    runPlotLoop ({ "Noise plot repaint at ", "Noise frame p95 below 4 ms at ", "Noise grid is drawn once at ", 160,
                   [&page]() -> juce::Component&
                   {
                       return page.getPlot();
                   },
                   [&page]
                   {
                       return page.getPlot().getBackgroundRenders();
                   },
                   [this] (int)
                   {
                       auto& p = processor();
                       // Gives the same rows as feedAnalysisFrame (-50, 20, -1), including the
                       // counter raised last.
                       for (int i = 0; i < 24; ++i)
                       {
                           const float floor = -50.0f - 0.8f * (float)i;
                           p.denoiseRows[i].floorDb.store (floor);
                           p.denoiseRows[i].levelDb.store (floor + (analysis.nextFloat() - 0.5f) * 20.0f);
                           p.denoiseRows[i].gainDb.store (-20.0f);
                       }
                       p.denoiseRowsGeneration.fetch_add (1, std::memory_order_acq_rel);
                   },
                   [&page] (int frame)
                   {
                       page.refreshBands ((float)(frame % 20));
                   } });

    hideWindow();
    // The rows are measured only for the editor's sake, so hiding the window has to switch them
    // off as well as changing page.
    log.record ("Closed editor leaves the noise view off", processor().denoiseRowsEnabled.load() == 0);
    // Leaves the window open on the EQ page, so whatever runs next does not start from a closed
    // editor.
    showWindow();
    panel().openEffectsEditor (toneStage);
}

// Called from the snapshot run of the Warmth and Air journeys, once per theme. It pictures the
// main window at three sizes in both languages and gathers each button text that does not fit,
// giving one check per width that names the offenders.
void VoiceEqSuite::cardButtonPictures (const juce::String& pageName, bool dark)
{
    knobPanel().refresh();
    // The measured widths mean something only while the card buttons draw their text in this same
    // font and size.
    const auto font = makeUiFont (11.5f, true);
    for (const auto& size : { std::pair { 1100, 740 }, std::pair { 1280, 800 }, std::pair { 1672, 941 } })
    {
        const auto width = juce::String (size.first);
        juce::String tooWide;
        for (const bool vietnamese : { false, true })
        {
            setLanguage (vietnamese);
            main().setSize (size.first, size.second);
            // Calls the panel's timer step directly, so the new language and size are taken up
            // before the picture and the measuring.
            panel().timerCallback();
            writeSnapshot (main(), "mixer-new-" + pageName + "-" + width + (dark ? "-dark" : "-light") + (vietnamese ? "-vi" : ""), 1.0f);
            auto& knobs = knobPanel();
            for (int card = 0; card < VocalKnobPanel::numKnobs; ++card)
                for (auto* button : { &knobs.bypassButtons[(size_t)card], &knobs.detailsButtons[(size_t)card] })
                {
                    const auto text = button->getButtonText();
                    // Rounded up, then held against the button's width less 2 pixels: text of 57.2
                    // needs 58 and just fits a button 60 wide, while 58.2 needs 59 and is
                    // reported.
                    const int need = (int)std::ceil (measureTextWidth (text, font));
                    if (need > button->getWidth() - 2)
                        tooWide << (tooWide.isEmpty() ? "" : "; ") << text << " needs " << need << " of " << (button->getWidth() - 2);
                }
        }
        setLanguage (false);
        log.record ("Card buttons are readable at " + width, tooWide.isEmpty(), tooWide);
    }
    // Back to the usual window size, with English already restored in the loop, so later pictures
    // do not inherit the last size tried.
    main().setSize (1280, 800);
    panel().timerCallback();
}

// The small functions below choose the Warmth or Air page at each call, so the steps read the same
// for both. The stage must be unused at the start, with its word at 0, or the first checks fail.
void VoiceEqSuite::extraJourney (bool warmth)
{
    // One walk for both single-word pages; Warmth's card drives its first knob, Air's its second.
    const juce::String p = warmth ? "Warmth" : "Air";
    const int card = warmth ? warmthCard : airCard, stage = warmth ? warmthStage : airStage;
    // Again 1 << stage: 128 for stage 7 and 256 for stage 8.
    const std::uint32_t compareBit = warmth ? 128u : 256u;
    const int tapMode = warmth ? 4 : 3;
    const int driven = warmth ? 0 : 1;
    // Both pages are fetched although one is walked, because the Reset check has to prove that the
    // other page's word did not move.
    auto& warmthPage = page<WarmthPage> (warmthStage);
    auto& airPage = page<AirPage> (airStage);
    // The two pages are different classes, so both sides are cast to their shared base for the
    // conditional to have one type.
    FxPage& thePage = warmth ? (FxPage&)warmthPage : (FxPage&)airPage;
    auto& b = block();
    const auto word = [&]
    {
        return warmth ? warmthPage.getWord() : airPage.getWord();
    };
    const auto otherWord = [&]
    {
        return warmth ? airPage.getWord() : warmthPage.getWord();
    };
    const auto enabled = [&]
    {
        return warmth ? warmthPage.getState().enabled : airPage.getState().enabled;
    };
    const auto amount = [&]
    {
        return warmth ? warmthPage.getState().warmthPercent : airPage.getState().highAirPercent;
    };
    const auto cell = [&] (int i) -> fxui::KnobCell&
    {
        return warmth ? warmthPage.cell (i) : airPage.cell (i);
    };
    const auto preset = [&] (int i) -> juce::TextButton&
    {
        return warmth ? warmthPage.getPresetButton (i) : airPage.getPresetButton (i);
    };
    // Finds the rail button by stage id, since rail order need not follow stage order. A stage
    // that is not on the rail counts as unlit.
    const auto railLit = [&]
    {
        for (int i = 0; i < FxEditor::numPages; ++i)
            if (FxEditor::railStageIds[(size_t)i] == stage)
                return editor().rail[(size_t)i]->isLit();
        return false;
    };
    const auto describeWord = [&]
    {
        return "word " + juce::String::toHexString ((juce::int64)word()) + ", enabled " + juce::String ((int)enabled()) + ", amount "
               + juce::String (amount());
    };
    auto& cardKnob = knobPanel().knobs[(size_t)card];

    // 1 to 3. Opening an untouched page writes nothing.
    panel().collapseDetail();
    // Taken before the page opens, so a default written by merely opening it would show as a
    // difference.
    const auto before = capture();
    clickDetails (card);
    log.record (p + " Details opens its page", windowVisible() && editor().getCurrentPage() == &thePage && panel().getSelectedStage() < 0);
    // Runs one editor refresh as well, since that too must not write anything to an unused stage.
    refreshEditorOnce();
    log.record (p + ": opening it changes nothing and leaves it off", sameAs (before) && word() == 0 && ! enabled(), describeWord());
    log.record (p + " is off on the rail and the card", ! railLit() && cardKnob.getValue() == 0.0, "card " + juce::String (cardKnob.getValue()));

    // 4, 5. The first touch turns it on; its undo leaves it unused.
    turn (cell (0), 44.0);
    log.record (p + ": the first touch turns it on", enabled(), describeWord());
    editor().undo();
    // Word 0 means never used, which is more than switched off: undo must remove the whole word
    // and not just clear its enabled flag.
    log.record (p + ": undo makes it unused again", word() == 0, describeWord());

    // 6, 7. A preset turns it on; levels write nothing.
    click (preset (1));
    editor().refreshHeader();
    log.record (p + " presets turn it on", enabled() && railLit(), describeWord());
    const auto chosen = capture();
    switchLevelsBackAndForth();
    log.record (p + ": changing level changes nothing", sameAs (chosen));

    // 8 to 10. The header's stage switch keeps the settings; a knob does not undo an off.
    click (editor().stageButton);
    editor().refreshHeader();
    // Off by choice keeps a word that is not 0, unlike an unused stage. The next step depends on
    // that difference: a knob turn enabled the unused stage earlier, but must not enable one the
    // user switched off.
    log.record (p + ": the stage button turns it off and keeps its settings", ! enabled() && word() != 0 && ! railLit(), describeWord());
    turn (cell (0), 22.0);
    log.record (p + ": a knob does not override an explicit off", ! enabled(), describeWord());
    click (editor().stageButton);
    log.record (p + ": on again", enabled(), describeWord());

    // 11 to 14. The card knob and the card button.
    setSync (cardKnob, 60.0);
    editor().refreshHeader();
    // No scaling here, unlike the noise and de-esser cards: card 60 is 60 percent on the page's
    // driven knob.
    log.record (p + ": the card knob moves the page", amount() == 60.0 && cell (driven).knob.getValue() == 60.0,
                describeWord() + "; page knob " + juce::String (cell (driven).knob.getValue()));
    // The card now stands at zero while the page still holds 60. The card button must turn the
    // stage on without a new amount, and the refresh after it must bring the card back to 60.
    setSync (cardKnob, 0.0);
    log.record (p + ": card zero turns it off and keeps the amount", ! enabled() && amount() == 60.0, describeWord());
    click (knobPanel().bypassButtons[(size_t)card]);
    log.record (p + ": the card button turns it on", enabled(), describeWord());
    knobPanel().refresh();
    log.record (p + ": the card shows the amount", cardKnob.getValue() == 60.0, "card " + juce::String (cardKnob.getValue()));

    // 15 to 17. Auditions, measuring and Reset stay inside this stage.
    click (editor().beforeAfterButton);
    log.record (p + ": before/after covers this stage only", processor().bypassMask.load() == compareBit,
                "mask " + juce::String (processor().bypassMask.load()));
    click (editor().beforeAfterButton);
    refreshEditorOnce();
    // With the editor off screen nothing should be tapped, so the expected mode drops to 0 there.
    log.record (p + ": only this stage is measured", processor().tapMode.load() == (editor().isShowing() ? tapMode : 0),
                "tap " + juce::String (processor().tapMode.load()));
    // Words are copied before and after Reset, and the seven EQ words, the four noise words and
    // the other page's word must match exactly.
    VoiceFxParameters wordsBefore;
    readPublishedVoiceFx (b.published, wordsBefore);
    const auto otherBefore = otherWord();
    click (editor().resetButton);
    VoiceFxParameters wordsAfter;
    readPublishedVoiceFx (b.published, wordsAfter);
    bool othersKept = otherWord() == otherBefore;
    for (std::size_t w = 0; w < 7; ++w)
        othersKept = othersKept && wordsAfter.words[VoiceFxParameters::voiceEq + w] == wordsBefore.words[VoiceFxParameters::voiceEq + w];
    for (std::size_t w = 0; w < 4; ++w)
        othersKept = othersKept && wordsAfter.words[VoiceFxParameters::voiceDenoise + w] == wordsBefore.words[VoiceFxParameters::voiceDenoise + w];
    log.record (p + ": reset touches only this stage and keeps it on", enabled() && othersKept, describeWord());

    // 18 to 20. The word in a project.
    click (preset (1));
    // Kept as the raw word, so the file is compared bit for bit and not through rounded values.
    // The read gets its own check name here, which is why the returned result is not used.
    const auto kept = word();
    ExclusiveProjectDocument document;
    saveAndReadProject ("Write a project with " + p, "new-" + p.toLowerCase() + ".rvlp", document, "Read a project with " + p);
    const auto position = warmth ? VoiceFxParameters::voiceWarmth : VoiceFxParameters::voiceAir;
    log.record (p + ": project keeps it exactly", document.preset.payload.isBuiltIn() && document.preset.payload.builtIn().fx.words[position] == kept);

    if (warmth)
    {
        click (preset (1)); // "Tube"
        // Held as a copy, because the Tape click below changes what the plot shows. Index 0 is the
        // second harmonic and index 1 the third.
        const auto tube = warmthPage.getPlot().getHarmonicsDb();
        click (preset (2)); // "Tape"
        const auto tape = warmthPage.getPlot().getHarmonicsDb();
        log.record ("Tube shows a strong second harmonic, Tape a third", tube[0] > tube[1] && tape[1] > tape[0],
                    "Tube " + juce::String (tube[0], 1) + " / " + juce::String (tube[1], 1) + " dB, Tape " + juce::String (tape[0], 1) + " / "
                        + juce::String (tape[1], 1) + " dB");
        // Returns to Tube, so the pictures and timing below use a known preset.
        click (preset (1));
    }
    else
    {
        auto& plot = airPage.getPlot();
        if (plot.onDragStart)
            plot.onDragStart();
        if (plot.onFrequencyDrag)
        {
            // The flag picks the handle: false moves the mid frequency, true the high one. Two
            // different values show that neither drag writes to the other's field.
            plot.onFrequencyDrag (false, 4200.0);
            plot.onFrequencyDrag (true, 12500.0);
        }
        const auto s = airPage.getState();
        log.record ("Dragging the picture sets both frequencies", s.midFrequencyHz == 4200.0 && s.highFrequencyHz == 12500.0,
                    juce::String (s.midFrequencyHz) + " Hz, " + juce::String (s.highFrequencyHz) + " Hz");
        click (preset (1));
        click (editor().resetButton);
        click (preset (1));
    }

    // Text fit, pictures and the plot timing.
    juce::Component& plot = warmth ? (juce::Component&)warmthPage.getPlot() : (juce::Component&)airPage.getPlot();
    const auto cells = warmth ? visibleCellsOf (warmthPage, warmthPage.numCells()) : visibleCellsOf (airPage, airPage.numCells());
    runTextFit ({ p + " ", {}, false, true, 0, cells, [this, &plot] (const juce::String& name)
                  {
                      log.record ("Plot is tall enough: " + name, plot.getHeight() >= 90, juce::String (plot.getHeight()) + " px");
                  },
                  90,
                  compressorPlotHeight() });
    // The second name is empty because the mixer pictures come from cardButtonPictures, passed as
    // the last callback, which adds the larger sizes and the button check.
    const auto lower = p.toLowerCase();
    runSnapshots ({ lower + "-", {}, false, [this, warmth, &warmthPage, &airPage]
                    {
                        // Warmth's plot needs just an input level, while Air's draws a live
                        // spectrum and has to be fed noise first.
                        if (warmth)
                        {
                            warmthPage.getPlot().setInputLevel (0.26f);
                            return;
                        }
                        for (int i = 0; i < 12; ++i)
                        {
                            feedResonantNoise (processor(), 6400.0, 1600);
                            pullInto (airPage.getPlot().spectrum, true);
                        }
                        airPage.getPlot().setLiveBoost (3.1f, 8.4f, true);
                    },
                    [this, lower] (bool dark)
                    {
                        cardButtonPictures (lower, dark);
                    } });
    runPlotLoop ({ p + " plot repaint at ", p + " frame p95 below 4 ms at ", {}, 160, [&plot]() -> juce::Component&
                   {
                       return plot;
                   },
                   {},
                   [this, warmth] (int)
                   {
                       if (! warmth)
                           feedResonantNoise (processor(), 6400.0, 1600);
                   },
                   [this, warmth, &warmthPage, &airPage] (int frame)
                   {
                       if (warmth)
                       {
                           // Climbs from 0 to 0.39 and starts again, so the level moves from frame
                           // to frame.
                           warmthPage.getPlot().setInputLevel ((float)(frame % 40) * 0.01f);
                           return;
                       }
                       pullInto (airPage.getPlot().spectrum, true);
                       // The two boosts repeat after 9 and 13 frames, so the same pair returns
                       // only after 117 frames.
                       airPage.getPlot().setLiveBoost ((float)(frame % 9), (float)(frame % 13), true);
                   } });
    if (! warmth)
    {
        // Done in Air's walk alone. Hiding the editor must set the tap back to 0, whichever page
        // had asked for it, and the window is then shown again for what follows.
        hideWindow();
        log.record ("Closed editor leaves the Air and Warmth taps off", processor().tapMode.load() == 0);
        showWindow();
    }
}
} // namespace rvl::voiceeq
