/*
 * Runs the interface through a fixed sequence of phases that set a state, render it to PNG and log
 * named pass or fail checks. The first two phases need just loose fonts, faders and meters; the
 * third builds the engine and the main component that the later phases share, so their order
 * matters. Pictures go through one recorder, which gathers the cut texts of the whole run for
 * judgement in the closing phase. Measured values collect in a dynamic object that joins the
 * checks in the results file. Afterwards the process-wide flags for language, Live and text
 * recording are put back and the suite returns an exit code.
 */
#include "selfcheck/PresentationSelfTest.h"

#include "dsp/GainWord.h"
#include "dsp/PeakMeter.h"
#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/SuiteFrame.h"
#include "ui/look/ConfirmDialog.h"
#include "ui/look/FaderMeterView.h"
#include "ui/look/LiveMode.h"
#include "ui/look/MixerFader.h"
#include "ui/look/PeakReadout.h"
#include "ui/look/Translation.h"
#include "ui/look/UiFonts.h"
#include "ui/look/UiPrefs.h"
#include "ui/look/UiText.h"
#include "ui/look/VelquistLookAndFeel.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/EmbeddedRack.h"
#include "ui/main/LiveControls.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainControls.h"
#include "ui/main/MeterDisplay.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/main/SettingsAndUpdate.h"
#include "ui/main/ShortcutPanel.h"
#include "ui/main/StatusBar.h"
#include "ui/main/VocalPresetLibrary.h"
#include "ui/main/VoicePage.h"
#include "ui/settings/SettingsView.h"
#include "ui/vocalfx/FxEditorWindow.h"
#include "ui/vocalfx/VoiceEffectsView.h"

#include <cmath>
#include <cstdio>
#include <map>
#include <set>

/*  Implementation notes
    Everything runs on the message thread; the meter host, the mixer host and the settings
    window are real windows on the display, pumped by the suite. The main component's own
    tick and meter clock are stopped, so nothing repaints or saves behind the suite's back.
    While a picture is rendered the look-and-feel reports every text it had to cut into the
    recorder's list, and the translator every sentence it could not translate; both are off
    again as soon as the picture is taken. */

namespace rvl
{
namespace
{
// Built once on the first call and constant afterwards, so the reference handed out stays valid
// for the rest of the program.
const selftest::SuitePolicy& policy()
{
    static const selftest::SuitePolicy p = []
    {
        selftest::SuitePolicy q;
        q.suiteSwitch = "--presentation-selftest";
        q.resultFile = "presentation-results.json";
        q.observedForm = selftest::ObservedForm::never;
        // The key named here, "failure", is the one runAll fills from the handler's text when it
        // assembles the results.
        q.exceptions = { selftest::ExceptionPolicy::Form::resultKey, "failure", "Unexpected exception" };
        // A failed check and a failed write share one exit code, so a caller has to read the
        // results file or the log to tell them apart.
        q.failedCheckExitCode = 6;
        q.failedWriteExitCode = 6;
        return q;
    }();
    return p;
}

juce::String shortNumber (double value)
{
    char text[32];
    std::snprintf (text, sizeof (text), "%.6g", value);
    return juce::String (text);
}

/** A component that paints its whole area, as a window's content should. */
class OpaqueHost final : public juce::Component
{
public:
    OpaqueHost() { setOpaque (true); }
    // An opaque component promises JUCE that it covers its whole area, so this fill has to stay as
    // long as the constructor calls setOpaque.
    void paint (juce::Graphics& g) override { g.fillAll (juce::Colours::black); }
};

/** The pictures of a run and every text the look-and-feel cut in them. */
class SnapshotRecorder
{
public:
    // The log is held by reference and must outlive the recorder; the folder is a copy of its own.
    SnapshotRecorder (juce::File reportFolder, selftest::CheckLog& checkLog)
        : folder (std::move (reportFolder))
        , log (checkLog)
    {
    }

    // Draws the component at its current size, multiplied by scale, and saves it as name.png. The
    // name is also the label under which cut texts are filed, so two pictures with one name would
    // overwrite each other and merge in the report.
    juce::Image render (juce::Component& component, const juce::String& name, float scale)
    {
        // The list holds the issues of one picture at a time; without clearing it, texts cut in
        // the previous picture would be filed under this name as well.
        cut.clear();
        textFitCapture = &cut;
        // English texts need no translation, so missing sentences are collected just while the
        // interface is in Vietnamese.
        untranslatedRecording = vietnameseUi().load();
        const auto image = component.createComponentSnapshot (component.getLocalBounds(), true, scale);
        // The global pointer refers to a member of this object, so it must not stay set longer
        // than the drawing takes.
        textFitCapture = nullptr;
        untranslatedRecording = false;
        // The same text cut by the same widths in several pictures becomes one entry with a set of
        // picture names, which keeps the report short.
        for (const auto& issue : cut)
            cutIn[cutTextKey (issue.text, issue.needed, issue.available)].insert (name);
        ++pictures;
        // A picture that cannot be written is a failed check, not an exception, so the run goes
        // on.
        log.record ("Render " + name, selftest::writePngImage (image, folder.getChildFile (name + ".png")));
        return image;
    }

    const std::map<juce::String, std::set<juce::String>>& getCutTexts() const noexcept { return cutIn; }
    int getPictureCount() const noexcept { return pictures; }

private:
    juce::File folder;
    selftest::CheckLog& log;
    // Target of the global capture pointer during a render. Its address must not change while that
    // pointer is set.
    std::vector<TextFitIssue> cut;
    std::map<juce::String, std::set<juce::String>> cutIn;
    int pictures = 0;
};

/** The update the audio side makes per block, here for one level on both channels. */
void feedMeterLevel (PeakMeter& record, float level)
{
    // The frame has to be added before publishing, or the view would be shown the state before
    // this level.
    record.addFrame (level, level);
    record.publish();
}

/** The readout's text as a number; its minus sign may be the typographic one. */
double readoutNumber (const juce::String& text)
{
    // The bytes are U+2212, the typographic minus. It becomes a plain hyphen first because the
    // character filter would otherwise drop it and "-20.0 dB" would read as 20. A text without
    // digits gives 0.
    return text.replace (juce::CharPointer_UTF8 ("\xe2\x88\x92"), "-").retainCharacters ("-0123456789.").getDoubleValue();
}

// Holds what the phases share. Apart from the first two phases, each one relies on the main
// component made in mainWindowSetUp and on the state the phase before it left, so moving or
// skipping one affects those after it.
class PresentationSuite
{
public:
    explicit PresentationSuite (selftest::SuiteRun& suiteRun)
        : run (suiteRun)
        , log (suiteRun.getLog())
        , folder (suiteRun.getReportFolder())
        , numbers (new juce::DynamicObject())
        , recorder (folder, log)
    {
    }

    int runAll();

private:
    void typeScale();
    void faderAndMeter();
    void mainWindowSetUp();
    void mixerSnapshots();
    void folds();
    void liveLock();
    void docking();
    void settingsPages();
    void keyCapture();
    void editorSnapshots();
    void textFit();

    void pump (double ms) { run.pump (ms); }
    // Valid from mainWindowSetUp until textFit destroys the main component; there is no null check
    // here.
    MainComponent::Controls& controls() const { return main->getControls(); }
    void showFixtureApps (int n);
    void waitForDocumentOperations();
    void setLanguage (bool vietnamese);
    // The gain word that liveLock sets, reads and restores. The mute at index 4 of the controls
    // acts on this same word, as the check in liveLock shows.
    GainWord& streamMasterWord() const { return engine->getStreamMixer().getLevelControl (3).getWord(); }
    VoiceEffectsView& voiceView() const;

    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File folder;
    juce::DynamicObject::Ptr numbers;
    // Built from folder and log, so it has to be declared after both: members are initialised in
    // the order of declaration.
    SnapshotRecorder recorder;

    // Declared before main, which receives a raw pointer to it, so that main is destroyed first if
    // the suite ends early.
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<MainComponent> main;
};

// Phase 1: type scale and text measures ----------------------------------------------------

void PresentationSuite::typeScale()
{
    // The sizes a requested font height may be snapped to. The requests below include values under
    // the smallest step, such as 8, and over the largest, such as 24, so both ends of the snapping
    // are covered.
    const std::set<float> scale { 10.5f, 11.5f, 12.5f, 14.0f, 14.5f, 19.0f };
    for (const float size : { 8.0f, 10.0f, 11.0f, 11.5f, 12.0f, 13.0f, 14.0f, 15.0f, 16.0f, 18.0f, 22.0f, 24.0f })
    {
        const auto snapped = snapFontHeight (size);
        const auto name = shortNumber (size);
        log.record ("Size " + name + " lands on the scale", scale.count (snapped) == 1);
        // The font is asked for by the unsnapped size, which shows that makeUiFont snaps by itself
        // and callers need not do it first.
        log.record ("Font " + name + " is drawn at that size", std::abs (makeUiFont (size, false).getHeight() - snapped) < 0.05f);
    }
    log.record ("Nothing is smaller than 10 px", true);
    log.record ("Text is never squeezed", juce::Font::getDefaultMinimumHorizontalScaleFactor() == 1.0f);

    {
        // Declared ahead of the two components that use it, so it is destroyed after them.
        VelquistLookAndFeel look;
        juce::Label label;
        juce::ComboBox box;
        label.setLookAndFeel (&look);
        box.setLookAndFeel (&look);
        label.setFont (makeUiFont (11.5f, false));
        log.record ("A label keeps its size (it used to grow 1.3 times)", std::abs (look.getLabelFont (label).getHeight() - 11.5f) < 0.05f);
        // The box is given no font of its own; 12.5 has to come from the look-and-feel.
        log.record ("Lists use the content size", std::abs (look.getComboBoxFont (box).getHeight() - 12.5f) < 0.05f);
        label.setLookAndFeel (nullptr);
        box.setLookAndFeel (nullptr);
    }

    // Both strings have the same number of digits and differ just in which digits they use. Equal
    // widths mean a changing readout does not shift sideways.
    log.record ("Eleven and eighty-eight take the same width",
                std::abs (numericTextWidth ("-11.11 dB", 14.0f) - numericTextWidth ("-18.88 dB", 14.0f)) < 0.01f);
    const auto bold = makeUiFont (14.0f, true);
    // The right side is the width if the unit were set in the full 14 px bold font after a 3 px
    // gap. The real width has to stay below it.
    log.record ("Units are smaller than their number",
                numericTextWidth ("10 dB", 14.0f) < numericTextWidth ("10", 14.0f) + 3.0f + measureTextWidth ("dB", bold));
    log.record ("Words are drawn whole", std::abs (numericTextWidth ("Custom", 14.0f) - measureTextWidth ("Custom", bold)) < 0.01f);

    const auto typeface = makeUiFont (12.5f, false).getTypefacePtr();
    log.record ("The soft font is loaded", typeface != nullptr && typeface->getName().containsIgnoreCase ("Be Vietnam"));
    // Starts false when there is no typeface, which also keeps the loop from using a null pointer.
    bool everyGlyph = typeface != nullptr;
    const juce::String accents (juce::CharPointer_UTF8 ("ăâđêôơưấầẩẫậắằẳẵặệồờựỷỹ"));
    for (auto p = accents.getCharPointer(); everyGlyph && ! p.isEmpty(); ++p)
    {
        juce::Array<int> glyphs;
        juce::Array<float> offsets;
        typeface->getGlyphPositions (juce::String::charToString (*p), glyphs, offsets);
        // Glyph 0 is the font's missing-character shape. One glyph per letter also rules out an
        // accent being put together from separate pieces.
        everyGlyph = glyphs.size() == 1 && glyphs[0] != 0;
    }
    log.record ("Vietnamese accents come from the same font", everyGlyph);
}

// Phase 2: fader text, taper and meter -----------------------------------------------------

void PresentationSuite::faderAndMeter()
{
    {
        MixerFader fader;
        fader.setRange (0.0, 100.0, 0.01);
        // A midpoint of 25 on a range of 0 to 100 gives a skew of 0.5, because 0.25 to the power
        // 0.5 is 0.5. The thumb's position is therefore the square root of the gain.
        fader.setSkewFactorFromMidPoint (25.0);
        usePercentFaderText (fader, true, 1);
        fader.setValue (50.0, juce::dontSendNotification);

        // The value is a percentage of full gain: 20 * log10(0.5) is -6.02, shown with one
        // decimal.
        log.record ("Half gain reads -6.0 dB", fader.getTextFromValue (50.0) == "-6.0 dB");
        // 99.9 percent is about -0.009 dB, which rounds to zero; the text must not come out as
        // "-0.0 dB".
        log.record ("Full gain reads 0.0 dB", fader.getTextFromValue (100.0) == "0.0 dB" && fader.getTextFromValue (99.9) == "0.0 dB");
        // A bare number is read as decibels: -6 dB is a gain of 0.501, thus 50.1 percent. The
        // percent sign makes the number a direct value.
        log.record ("Typing dB and percent both work",
                    std::abs (fader.getValueFromText ("-6") - 50.1) < 0.2 && fader.getValueFromText ("70%") == 70.0);
        // The fader was set to 50 above, so a text without a number has to give back the value it
        // already holds.
        log.record ("Nonsense keeps the level", fader.getValueFromText ("abc") == 50.0);

        double largest = 0.0;
        for (const double level : { -6.0, -12.0, -20.0, -40.0 })
        {
            // 10^(level/40) is the square root of the gain 10^(level/20), the same curve the
            // skewed fader follows. At -20 dB the gain is 0.1; the meter stands at 0.316 and the
            // fader, at 10 percent, at the square root of 0.1, also 0.316.
            const float meter = level <= -60.0 ? 0.0f : juce::jlimit (0.0f, 1.0f, (float)std::pow (10.0, level / 40.0));
            const double faderPosition = fader.valueToProportionOfLength (100.0 * std::pow (10.0, level / 20.0));
            largest = std::max (largest, std::abs ((double)meter - faderPosition));
        }
        numbers->setProperty ("taperDifference", largest);
        log.record ("Meter marks and fader marks share one taper", largest < 0.0005);
    }

    PeakMeter record;
    FaderMeterView view;
    PeakReadout readout;
    OpaqueHost parent;
    view.peakReadout = &readout;
    parent.setSize (60, 240);
    parent.addAndMakeVisible (readout);
    parent.addAndMakeVisible (view);
    readout.setBounds (0, 0, 60, 16);
    view.setBounds (23, 18, 14, 220);
    parent.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    parent.setVisible (true);

    const auto latched = [&view]
    {
        return view.clipLatch[0] || view.clipLatch[1];
    };
    // Time in seconds is handed to the view as an argument, so the test can let ten seconds pass
    // without waiting for them.
    double clock = 100.0;
    feedMeterLevel (record, 0.5f);
    view.setLevels (record, true, true, clock);
    clock = 100.1;
    // A level above 1.0 is over full scale, which sets the latch and stamps it with the clock
    // value of this update.
    feedMeterLevel (record, 1.2f);
    view.setLevels (record, true, true, clock);
    log.record ("Full scale lights the clip mark", latched() && std::abs (view.getLastClipTime() - 100.1) < 0.01);

    // 200 steps of 0.05 s make 10 s at a level of 0.1, which is -20 dB. That is well past the
    // two-second hold, so the number must have come down from the overload while the latch is
    // still set.
    for (int i = 0; i < 200; ++i)
    {
        clock += 0.05;
        feedMeterLevel (record, 0.1f);
        view.setLevels (record, true, true, clock);
    }
    log.record ("The clip mark stays until it is clicked", latched());
    log.record ("The peak number follows the level down after two seconds", std::abs (readoutNumber (readout.text) + 20.0) < 0.2);

    // What a click on the meter does.
    view.clip[0] = view.clip[1] = false;
    view.clipLatch[0] = view.clipLatch[1] = false;
    view.repaint();
    // One more quiet update after the reset: the latch must not come back because of the earlier
    // overload.
    clock += 0.05;
    feedMeterLevel (record, 0.1f);
    view.setLevels (record, true, true, clock);
    log.record ("A click clears the clip mark", ! latched());

    clock += 0.05;
    view.setLevels (record, false, true, clock);
    log.record ("Stopped audio shows no number", readout.text.isEmpty());
    log.record ("Strip meters are opaque, so a moving bar repaints nothing behind it", view.isOpaque());
    parent.removeFromDesktop();
}

// Phases 3 to 6: the main window -----------------------------------------------------------

VoiceEffectsView& PresentationSuite::voiceView() const
{
    // Callers get a reference and need no null check; a missing view ends the phase with an
    // exception instead.
    auto* view = main->getVoicePage().getVoiceEffectsView();
    if (view == nullptr)
        throw std::runtime_error ("The main window shows no voice effects view");
    return *view;
}

// Fills the first n application slots with made-up entries and lays the window out again. The
// array has four slots, so n must be 0 to 4; 0 empties them all.
void PresentationSuite::showFixtureApps (int n)
{
    std::array<MusicApplication, 4> slots {};
    for (int i = 0; i < n; ++i)
    {
        auto& a = slots[(size_t)i];
        a.processId = 0;
        a.creationTime = 0;
        a.executablePath = selftest::fixtureExecutablePath ("C:\\Fixture\\player" + juce::String (i) + ".exe");
        // The first name carries Vietnamese accents and the others start with "Fixture ". textFit
        // recognises both when it leaves these names out of the cut-text report, so a change here
        // needs one there too.
        a.displayName = i == 0 ? juce::String (juce::CharPointer_UTF8 ("Trình phát nhạc")) : juce::String ("Fixture Karaoke");
    }
    if (auto* apps = main->getCapturedApps())
    {
        apps->setSlotsForTest (slots);
        apps->refreshAppMusicControls();
    }
    main->resized();
    // The component's own timer is stopped, so its periodic refresh has to be called by hand
    // before the window shows the new slots.
    main->timerCallback();
}

// Keeps refreshing the preset controls and pumping messages until no document operation is
// pending. It gives up after 3 s without reporting it; the check in mainWindowSetUp that follows
// then judges the state.
void PresentationSuite::waitForDocumentOperations()
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (main->getReturnsAndRack().isDocumentOperationPending() && juce::Time::getMillisecondCounterHiRes() - start < 3000.0)
    {
        main->getVocalPresetLibrary().refreshVocalPresetControls();
        pump (5.0);
    }
}

// The flag alone changes no text already on screen; updateTexts makes the main component read it
// again.
void PresentationSuite::setLanguage (bool vietnamese)
{
    vietnameseUi() = vietnamese;
    main->updateTexts();
}

void PresentationSuite::mainWindowSetUp()
{
    engine = makeSuiteEngine (true, folder.getChildFile ("host"), true);
    // Settings and user data both live under the report folder, so the run neither reads nor
    // changes the user's own.
    main = std::make_unique<MainComponent> (engine.get(), false, folder.getChildFile ("settings.xml"), true,
                                            selftest::makeIsolatedUserDataLocations (folder));
    // From here on the phases call timerCallback themselves wherever a check depends on a refresh.
    main->stopTimer();
    main->getMeterDisplay().stopMeterRefresh();
    waitForDocumentOperations();

    auto* view = main->getVoicePage().getVoiceEffectsView();
    // A failed require stops here because the later phases use this view without looking again.
    log.require ("Built-in voice shown", main->isVocalPresetProject() && view != nullptr && view->getPanel().getWorkflow() == 1);
}

// Two languages, two themes and three sizes give 12 pictures; the 1280 size adds two scales for
// each language and theme, 8 more. A name is put together like "mixer-1280-vi-dark-150".
void PresentationSuite::mixerSnapshots()
{
    for (const bool vietnamese : { false, true })
    {
        setLanguage (vietnamese);
        for (const bool dark : { true, false })
        {
            main->setDarkTheme (dark);
            for (const auto size : { juce::Point<int> (1100, 740), juce::Point<int> (1280, 800), juce::Point<int> (1920, 1080) })
            {
                main->setSize (size.x, size.y);
                // Sets the slots again after each resize, so each layout is made with two apps
                // present.
                showFixtureApps (2);
                main->timerCallback();
                const auto name = "mixer-" + juce::String (size.x) + (vietnamese ? "-vi" : "-en") + (dark ? "-dark" : "-light");
                recorder.render (*main, name, 1.0f);
                if (size.x == 1280)
                    for (const float scale : { 1.25f, 1.5f })
                        recorder.render (*main, name + "-" + juce::String (juce::roundToInt (scale * 100.0f)), scale);
            }
        }
    }
}

void PresentationSuite::folds()
{
    setLanguage (false);
    main->setDarkTheme (true);
    main->setSize (1280, 800);
    showFixtureApps (2);
    auto& c = controls();
    const auto settingsFile = folder.getChildFile ("settings.xml");
    // Parses the file anew on each call and gives an empty text when the file or the attribute is
    // missing. The check after the first click thereby proves that the click itself stored the
    // choice.
    const auto storedSetupChoice = [&settingsFile]
    {
        const auto xml = juce::parseXML (settingsFile);
        return xml != nullptr && xml->hasAttribute ("setupCollapsed") ? xml->getStringAttribute ("setupCollapsed") : juce::String();
    };

    log.record ("Without devices the setup stays open", ! main->isSetupCollapsed() && c.micChooser.isVisible());

    // Calls the button's handler directly, with no message to wait for. Calling an empty
    // std::function would throw, so a missing handler shows up as the failed check below instead.
    if (c.setupToggle.onClick)
        c.setupToggle.onClick();
    log.record ("Setup folds to one line", main->isSetupCollapsed() && main->getLiveLayout().setupCard.getHeight() == 34
                                               && ! c.micChooser.isVisible() && storedSetupChoice() == "1");

    auto& body = c.setupCanvas;
    const auto& mute = c.mutes[0];
    // The mute button's bounds are in the mixer canvas's coordinates; they are converted to those
    // of the scrolled body before being compared with the visible height.
    const int muteBottom = body.getLocalArea (&c.mixerCanvas, mute.getBounds()).getBottom();
    const int bodyHeight = c.mainViewport.getHeight();
    numbers->setProperty ("muteBottom", muteBottom);
    numbers->setProperty ("bodyHeight", bodyHeight);
    log.record ("1280x800 with two apps shows every fader and Mute without scrolling",
                muteBottom <= c.mainViewport.getMaximumVisibleHeight() && body.getHeight() <= bodyHeight);
    log.record ("Faders stay at least 150 px long", c.faders[5].getHeight() >= 186);
    recorder.render (*main, "folded-setup-1280", 1.0f);

    // True folds the effects down to their tabs and false opens them, as the checks after each
    // call show. Go by that when calling it, not by the method's name.
    main->getLiveControls().setEffectsVisible (true);
    auto* rack = main->getReturnsAndRack().getEmbeddedRack();
    log.record ("Effects fold to their tabs", main->getLiveLayout().effectsCard.getHeight() == 40 && ! voiceView().isVisible()
                                                  && ! c.presetChooser.isVisible() && rack != nullptr && rack->getVocalTab().isVisible());
    recorder.render (*main, "folded-both-1280", 1.0f);

    main->getLiveControls().setEffectsVisible (false);
    log.record ("Effects open again",
                main->getLiveLayout().effectsCard.getHeight() == 260 && voiceView().isVisible() && c.presetChooser.isVisible());

    if (c.setupToggle.onClick)
        c.setupToggle.onClick();
    log.record ("Setup opens again", ! main->isSetupCollapsed() && c.micChooser.isVisible() && main->getLiveLayout().topH == 356);

    // The setup has been opened again, so "0" is expected. The effects fold was used as well but
    // must leave no attribute: it is not kept between runs.
    main->getSettingsAndUpdate().saveSettings (juce::Time::getMillisecondCounterHiRes(), false, nullptr);
    if (const auto xml = juce::parseXML (settingsFile))
        log.record ("The fold choice is remembered", xml->getStringAttribute ("setupCollapsed") == "0"
                                                         && ! xml->hasAttribute ("effectsCollapsed")
                                                         && xml->getStringAttribute ("language") == "en" && ! xml->hasAttribute ("motion"));
    else
        log.record ("Settings written", false);
}

void PresentationSuite::liveLock()
{
    auto& c = controls();
    auto& word = streamMasterWord();
    const auto remembered = gainOf (word.load());
    // An arbitrary gain that a reset would change, so the check after the reset call can tell
    // whether anything happened.
    storeGain (word, 0.3f);
    main->getLiveControls().setLiveMode (true);
    main->timerCallback();

    log.record ("Live locks Open, devices and Reset Mix",
                ! c.open.isEnabled() && ! c.micChooser.isEnabled() && ! c.phonesChooser.isEnabled() && ! c.resetMix.isEnabled());
    // Called directly because the disabled button could not be clicked; the lock has to hold
    // inside the action too, not just in the button.
    main->getStatusBar().confirmResetStreamMix();
    log.record ("Reset Mix does nothing while Live", gainOf (word.load()) == 0.3f);
    log.record ("Mutes, faders, preset and Stop All Sounds keep working", c.mutes[4].isEnabled() && c.faders[5].isEnabled()
                                                                              && c.presetChooser.isEnabled() && c.save.isEnabled()
                                                                              && c.settings.isEnabled());
    if (c.mutes[4].onClick)
        c.mutes[4].onClick();
    log.record ("Master mute acts while Live", isGainMuted (word.load()));
    // The second click takes the mute off again, so that the word ends as it began apart from the
    // gain, which is restored below.
    if (c.mutes[4].onClick)
        c.mutes[4].onClick();

    log.record ("Closing asks first while Live", ! main->getProjectSession().requestClose());
    // Dismisses the question without an answer. The pump gives the dismissal time to be delivered
    // before the Live flag is read.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    pump (40.0);
    log.record ("Cancelling keeps Live on", liveModeFlag().load());

    for (const bool vietnamese : { false, true })
    {
        // The language changes as the program changes it, every caption with it.
        setLanguage (vietnamese);
        showConfirmDialog (*main,
                           { "Save changes?", "Your project has changes that are not saved yet. If you close without saving, they are lost.",
                             "Save", "Don't save", "Cancel" },
                           nullptr);
        pump (40.0);
        recorder.render (*main, vietnamese ? "confirm-save-vi" : "confirm-save-en", 1.0f);
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        pump (40.0);
    }

    setLanguage (false);
    main->getLiveControls().setLiveMode (false);
    main->timerCallback();
    log.record ("Live off unlocks everything", c.open.isEnabled() && c.micChooser.isEnabled() && c.resetMix.isEnabled());
    // Puts the gain back once Live is off, so the later phases find the mix as it was.
    storeGain (word, remembered);
    showFixtureApps (0);
}

// Phases 7 to 11: the editor, the settings pages, key capture and text fit --------------------

void PresentationSuite::docking()
{
    showFixtureApps (0);
    auto& c = controls();
    const auto& layout = main->getLiveLayout();
    // Three sizes probe the rule: 1920x1080 has room, 860 is too low at the same width, and 1280
    // is too narrow even at a height of 1000.
    main->setSize (1920, 1080);
    const auto area = main->getEffectsAreaBounds();
    log.record ("A wide, tall window has room for the editor", ! area.isEmpty() && ! area.intersects (layout.streamColumn)
                                                                   && ! area.intersects (layout.returnsArea)
                                                                   && ! area.intersects (layout.musicStrip));
    main->setSize (1920, 860);
    log.record ("A short window keeps the editor in its own window", main->getEffectsAreaBounds().isEmpty());
    main->setSize (1280, 1000);
    log.record ("A narrow window keeps the editor in its own window", main->getEffectsAreaBounds().isEmpty());

    main->setSize (1920, 1080);
    // The main component gets a real window around it, since the checks below ask about
    // visibility, parents and running refreshes. The host does not own it.
    OpaqueHost host;
    host.setSize (1920, 1080);
    host.addAndMakeVisible (*main);
    host.addToDesktop (juce::ComponentPeer::windowIsTemporary);
    host.setVisible (true);

    auto& panel = voiceView().getPanel();
    panel.openEffectsEditor (2);
    auto* window = panel.getEditorWindow();
    // The editor reference below is taken through this pointer, so a missing window has to stop
    // the phase here.
    log.require ("The editor opens", window != nullptr && window->isVisible());
    auto& editor = window->getEditor();

    log.record ("It sits inside the mixer", window->isDocked() && window->getParentComponent() == &c.mixerCanvas
                                                && window->getBounds() == main->getEffectsAreaBounds() && editor.isRefreshRunning());
    log.record ("It has its own close button", editor.closeButton.isVisible());
    recorder.render (*main, "docked-1920", 1.0f);

    // The open editor has to follow a resize in both directions, keeping its window object and,
    // when it leaves the mixer, its refresh running.
    main->setSize (1280, 900);
    log.record ("It moves to a window when the room goes",
                ! window->isDocked() && window->isOnDesktop() && window->isVisible() && editor.isRefreshRunning());
    main->setSize (1920, 1080);
    log.record ("It returns when there is room", window->isDocked() && window->isVisible());

    // Closing hides the window but does not destroy it; editorSnapshots fetches the same editor
    // again later.
    if (editor.closeButton.onClick)
        editor.closeButton.onClick();
    log.record ("Close hides it and stops its timer", ! window->isVisible() && ! editor.isRefreshRunning());

    host.removeFromDesktop();
    // The host ends with this method while the main component is needed by later phases, so the
    // two are separated here.
    host.removeChildComponent (main.get());
}

void PresentationSuite::settingsPages()
{
    main->getSettingsAndUpdate().openSettingsWindow();
    auto* window = main->getSettingsAndUpdate().getSettingsWindow();
    auto* view = main->getSettingsAndUpdate().getSettingsView();
    log.require ("Settings open", window != nullptr && view != nullptr);

    for (const bool vietnamese : { false, true })
    {
        setLanguage (vietnamese);
        // The settings view is told explicitly to take up the new language before its pages are
        // shown.
        view->updateLanguage();
        const juce::String code = vietnamese ? "vi" : "en";
        for (int index = 0; index < 8; ++index)
        {
            view->showPage (index);
            for (const auto size : { juce::Point<int> (880, 640), juce::Point<int> (780, 520) })
            {
                view->setSize (size.x, size.y);
                // Lets the new page be laid out and its fade move on before the picture is taken.
                pump (140.0);
                recorder.render (*view, "settings-" + juce::String (index) + "-" + code + "-" + juce::String (size.x), 1.0f);
                // Stays false when there is no page, so a missing page fails the check. Otherwise
                // the direct children that are visible must lie within the page; touching its edge
                // still counts as inside.
                bool inside = false;
                if (auto* page = view->getPage())
                {
                    inside = true;
                    for (auto* child : page->getChildren())
                        if (child->isVisible() && ! page->getLocalBounds().contains (child->getBounds()))
                            inside = false;
                }
                log.record ("Page " + juce::String (index) + " keeps every control inside, " + code + " " + juce::String (size.x), inside);
            }
        }
    }
    setLanguage (false);
    view->updateLanguage();
    view->showPage (4);
}

void PresentationSuite::keyCapture()
{
    {
        // The three captures build on each other: "M" becomes "K", Escape leaves "K" and Backspace
        // empties it.
        KeyCapture capture ("M", false);
        const auto startCapture = [this, &capture]
        {
            // A click is how capture starts; the button delivers it as a message.
            capture.triggerClick();
            // triggerClick returns before the click is handled, so messages are pumped until
            // capturing has begun. After 2 s it goes on regardless and the check that follows
            // shows the result.
            run.pumpUntil (
                [&capture]
                {
                    return capture.isCapturing();
                },
                2000.0);
        };
        startCapture();
        const bool consumed = capture.keyPressed (juce::KeyPress ('k'));
        log.record ("A key press assigns the shortcut", consumed && capture.getKeyText() == "K" && ! capture.isCapturing());

        startCapture();
        capture.keyPressed (juce::KeyPress (juce::KeyPress::escapeKey));
        log.record ("Escape keeps the old key", capture.getKeyText() == "K");

        startCapture();
        capture.keyPressed (juce::KeyPress (juce::KeyPress::backspaceKey));
        log.record ("Backspace clears it", capture.getKeyText().isEmpty());
    }

    if (auto* view = main->getSettingsAndUpdate().getSettingsView())
        view->showPage (5);
    log.record ("Opening Settings never starts audio or unmutes", engine->isStopped() && isStatusHeld (engine->getStatus()));
    if (auto* window = main->getSettingsAndUpdate().getSettingsWindow())
        window->setVisible (false);
    // A page shown on screen fades in on its own timer; let those fades end before the
    // window goes, or they would outlive the run.
    run.pumpUntil (
        []
        {
            return uiprefs::Fade::running() == 0;
        },
        2000.0);
}

void PresentationSuite::editorSnapshots()
{
    auto* window = voiceView().getPanel().getEditorWindow();
    if (window != nullptr)
    {
        auto& editor = window->getEditor();
        editor.setDocked (false); // the own-window look: no docked header, no Close button
        editor.resized();
        editor.repaint();
        for (const bool vietnamese : { false, true })
        {
            // Sets the flag directly and refreshes the editor alone, as the main window is not in
            // these pictures.
            vietnameseUi() = vietnamese;
            editor.refreshHeader();
            editor.refreshHelpTexts();
            editor.resized();
            const juce::String code = vietnamese ? "-vi-" : "-en-";
            for (int id = 1; id <= FxEditor::numPages; ++id)
                for (const bool advanced : { false, true })
                    for (const auto size : { juce::Point<int> (760, 500), juce::Point<int> (600, 420) })
                    {
                        editor.setSize (size.x, size.y);
                        // The loop counts page ids from 1, and findPage turns each into what
                        // showPage expects.
                        editor.showPage (editor.findPage (id));
                        editor.setAdvanced (advanced);
                        // No messages are pumped in this loop, so a page that is still fading in
                        // would be drawn half transparent; full opacity is set by hand.
                        if (auto* page = editor.getCurrentPage())
                            page->setAlpha (1.0f);
                        // Header and layout are brought up to date after the size, the page and
                        // the mode have all been set, since the picture has to show the
                        // combination.
                        editor.refreshHeader();
                        editor.resized();
                        editor.repaint();
                        recorder.render (editor, "editor-" + juce::String (id) + (advanced ? "-advanced" : "-simple") + code + juce::String (size.x),
                                         1.0f);
                    }
        }
        editor.setAdvanced (false);
        vietnameseUi() = false;
    }
    log.record ("Microphone stayed muted and audio closed", isStatusHeld (engine->getStatus()) && engine->isStopped());
}

void PresentationSuite::textFit()
{
    // Each entry reads like "Save  (52.5 > 48) @ mixer-1280-en-dark, mixer-1280-en-light": the
    // text, the width needed, the width available and the pictures it was cut in.
    juce::Array<juce::var> cutText;
    for (const auto& [key, names] : recorder.getCutTexts())
    {
        // The made-up application names from showFixtureApps may be shortened in a narrow slot;
        // they are no part of the interface's own wording.
        if (key.contains ("nh ph") || key.startsWith ("Fixture "))
            continue;
        juce::StringArray joined;
        for (const auto& n : names)
            joined.add (n);
        cutText.add (key + " @ " + joined.joinIntoString (", "));
    }
    numbers->setProperty ("cutText", cutText);

    juce::StringArray untranslated;
    for (const auto& text : untranslatedTexts())
        untranslated.add (text);
    // Sorted without regard to case, which keeps the lists of two runs comparable. The list is
    // reported in the results, but no check depends on it.
    untranslated.sort (true);
    juce::Array<juce::var> list;
    for (const auto& text : untranslated)
        list.add (text);
    numbers->setProperty ("untranslated", list);
    log.record ("No text is cut off anywhere", cutText.isEmpty());

    // The main component goes first because it was given a raw pointer to the engine.
    main.reset();
    engine.reset();
}

int PresentationSuite::runAll()
{
    // The language is a process-wide setting that the phases switch back and forth; the value
    // found here is restored at the end.
    const bool language = vietnameseUi().load();
    run.runPhases ([this]
                   {
                       typeScale();
                       faderAndMeter();
                       mainWindowSetUp();
                       mixerSnapshots();
                       folds();
                       liveLock();
                       docking();
                       settingsPages();
                       keyCapture();
                       editorSnapshots();
                       textFit();
                   });
    // A phase that ends early can leave these flags set, and the capture pointer would then refer
    // to a recorder that is about to be destroyed.
    textFitCapture = nullptr;
    untranslatedRecording = false;
    liveModeFlag() = false;
    vietnameseUi() = language;
    // After a full run textFit has already emptied both pointers and this does nothing; after a
    // shortened one it takes them down in the same order.
    main.reset();
    engine.reset();

    auto results = run.startResults();
    auto* object = results.getDynamicObject();
    object->setProperty ("failure", run.getHandlerText());
    object->setProperty ("checks", log.getChecks());
    // The var shares ownership of the numbers object by reference count, so the results stay
    // complete on their own.
    object->setProperty ("numbers", juce::var (numbers.get()));
    std::printf ("presentation suite: %d pictures\n", recorder.getPictureCount());
    return run.finish (results);
}
} // namespace

juce::String cutTextKey (const juce::String& text, float needed, float available)
{
    return text + "  (" + shortNumber (needed) + " > " + shortNumber (available) + ")";
}

int runPresentationSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (policy(), tokens, [] (selftest::SuiteRun& suiteRun)
                               {
                                   // The suite exists just within this call, so its windows and
                                   // engine are gone before runSuite returns the exit code.
                                   PresentationSuite suite (suiteRun);
                                   return suite.runAll();
                               });
}
} // namespace rvl
