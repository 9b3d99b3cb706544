// The voice-eq suite's journeys over the de-esser, noise, Warmth, Air, reverb and delay
// pages, each as a user walks it, with its text fit, pictures and plot timing.

#include "dsp/VoiceFxCodecs.h"
#include "engine/AudioEngine.h"
#include "selfcheck/VoiceEqSuite.h"
#include "storage/PayloadCodec.h"
#include "storage/ProjectExclusiveFile.h"
#include "ui/main/MainComponent.h"
#include "ui/vocalfx/DeEssPage.h"
#include "ui/vocalfx/EqPage.h"
#include "ui/vocalfx/FxEditorWindow.h"
#include "ui/vocalfx/VocalFxPanel.h"
#include "ui/vocalfx/VocalKnobPanel.h"

#include <cmath>

namespace rvl::voiceeq
{
namespace
{
constexpr int toneStage = 2, deEsserStage = 4;
constexpr int deEsserCard = 3;

juce::String describeDeEss (const fx2::DeEssState& s)
{
    return juce::String (s.frequencyHz) + " Hz, " + juce::String (s.amountDb) + " dB, sensitivity " + juce::String (s.sensitivityPercent)
           + ", release " + juce::String (s.releaseMs) + ", focused " + juce::String ((int)s.focused) + ", enabled "
           + juce::String ((int)s.enabled);
}

std::vector<fxui::KnobCell*> visibleCells (std::vector<fxui::KnobCell*> cells)
{
    std::vector<fxui::KnobCell*> shown;
    for (auto* c : cells)
        if (c->isVisible())
            shown.push_back (c);
    return shown;
}
} // namespace

void VoiceEqSuite::saveAndReadProject (const juce::String& requireName, const juce::String& fileName, ExclusiveProjectDocument& document,
                                       const juce::String& readRequireName)
{
    const auto written = main().saveProjectTo (reportFile (fileName), false, false);
    selftest::requireCheck (log, requireName, written.wasOk(), written.getErrorMessage());
    const auto read = loadExclusiveProjectFile (reportFile (fileName), document);
    if (readRequireName.isNotEmpty())
        selftest::requireCheck (log, readRequireName, read.wasOk(), read.getErrorMessage());
    else if (read.failed())
        throw std::runtime_error ("the project just written could not be read: " + read.getErrorMessage().toStdString());
}

void VoiceEqSuite::deEsserJourney()
{
    auto& page = this->page<DeEssPage> (deEsserStage);
    auto& eqPage = this->page<EqPage> (toneStage);
    const auto state = [&page]
    {
        return page.getState();
    };

    // 1. The card's Details button opens the page, not the old detail section.
    panel().collapseDetail();
    clickDetails (deEsserCard);
    log.record ("De-Esser Details opens the de-esser page",
                windowVisible() && editor().getCurrentPage() == &page && panel().getSelectedStage() < 0);

    // 2, 3. Presets; switching levels writes nothing.
    editor().setSize (760, 500);
    editor().setAdvanced (false);
    for (int i = 0; i < DeEssPage::numPresets; ++i)
        click (page.getPresetButton (i));
    auto s = state();
    log.record ("De-esser presets write the bank", s.frequencyHz == 7800.0 && s.focused && s.amountDb == 8.0, describeDeEss (s));
    click (page.getPresetButton (1)); // "Standard"
    const auto chosen = capture();
    switchLevelsBackAndForth();
    log.record ("Changing level on the de-esser changes nothing", sameAs (chosen));

    // 4, 5. The page's Amount and the card knob are one setting.
    turn (page.cell (0), 11.5);
    knobPanel().refresh();
    auto& card = knobPanel().knobs[(size_t)deEsserCard];
    log.record ("Amount is the card knob", state().amountDb == 11.5 && std::abs (card.getValue() - 64.0) < 1.0,
                describeDeEss (state()) + "; card " + juce::String (card.getValue()));
    setSync (card, 50.0);
    editor().refreshHeader();
    log.record ("The card knob moves the page", state().amountDb == 9.0 && page.cell (0).knob.getValue() == 9.0,
                describeDeEss (state()) + "; Amount knob " + juce::String (page.cell (0).knob.getValue()));

    // 6. The picture picks the S frequency.
    if (page.getPlot().onGesture)
        page.getPlot().onGesture();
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
    editor().showPage (&eqPage);
    log.record ("Leaving the page ends listening", processor().listenMode.load() == (int)ListenMode::none);
    editor().showPage (&page);
    click (editor().beforeAfterButton);
    log.record ("Before/after covers the de-esser stage only", processor().bypassMask.load() == 16u,
                "mask " + juce::String (processor().bypassMask.load()));
    click (editor().beforeAfterButton);

    // 10, 11. "Find my S" on an S sound, then on nothing. The page's own tick pulls the
    // ring and counts the frame, as its timer would.
    resetSpectrumState (page.getSpectrum());
    click (page.getFindButton());
    for (int i = 0; i < 20 && page.isFinding(); ++i)
    {
        feedResonantNoise (processor(), 5800.0, 1600);
        page.tick();
    }
    page.showFoundS();
    log.record ("Find my S lands on the voice", page.getStatusText().startsWith ("Your S: ") && std::abs (state().frequencyHz - 5800.0) < 500.0,
                page.getStatusText() + "; " + describeDeEss (state()));
    click (page.getFindButton());
    const auto beforeNothing = capture();
    page.showFoundS();
    log.record ("Finding nothing changes nothing", page.getStatusText() == "No S heard" && sameAs (beforeNothing), page.getStatusText());

    // 12. Reset.
    click (editor().resetButton);
    s = state();
    log.record ("Reset touches only the de-esser", s.frequencyHz == 6500.0 && s.enabled && block().published.isCompEnabled(), describeDeEss (s));

    const auto cells = [&page]
    {
        return visibleCells ({ &page.cell (0), &page.cell (1), &page.cell (2), &page.cell (3) });
    };
    runTextFit ({ "de-esser ", {}, false, true, 0, cells, {}, 90, [&page]
                  {
                      return page.getPlot().getHeight();
                  } });
    click (page.getPresetButton (1)); // "Standard"
    runSnapshots ({ "deess-", "mixer-new-deess-", false, [this, &page]
                    {
                        for (int i = 0; i < 12; ++i)
                        {
                            feedResonantNoise (processor(), 6400.0, 1600);
                            pullInto (page.getSpectrum(), false);
                        }
                        page.getPlot().setReduction (5.6f);
                        page.getPlot().repaint();
                    } });
    runPlotLoop ({ "De-esser plot repaint at ", "De-esser frame p95 below 4 ms at ", {}, 160,
                   [&page]() -> juce::Component&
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
                       page.getPlot().setReduction ((float)(frame % 8));
                       page.getPlot().repaint();
                   } });
    panel().collapseDetail();
}
} // namespace rvl::voiceeq
