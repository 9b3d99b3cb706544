/*
 * Builds one real main window, lays it out for 24 combinations of Return count, application count,
 * theme and size, and checks the geometry that results. layoutMatrix() sets the case's members,
 * layoutCase() resets the flags, lets the measuring helpers fold their findings into them, and
 * then logs one check per rule. Track heights outlive a case, because the large window is compared
 * with the small one. Outside baseline mode a last phase renders fixture audio and shows that
 * switching the meter display leaves the samples unchanged. Tear-down and the results file follow
 * even when a phase threw a std::exception.
 */
#include "selfcheck/DynamicLayoutSelfTest.h"

#include "dsp/GainWord.h"
#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "selfcheck/PresetUiDevice.h"
#include "selfcheck/SendLayoutSelfTest.h"
#include "selfcheck/SuiteFrame.h"
#include "selfcheck/SuiteWindow.h"
#include "ui/look/FaderMeterView.h"
#include "ui/look/MeterRefresh.h"
#include "ui/main/AppCard.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MediaPanel.h"
#include "ui/main/MediaPanels.h"
#include "ui/main/MeterDisplay.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/main/ReturnsSection.h"

#include <cstring>
#include <limits>
#include <map>
#include <stdexcept>

/*  Implementation notes
    Everything runs on the message thread. The layout matrix only lays the window out and
    reads its components; the engine stays stopped. Only the display toggle attaches the
    offline fixture device, after the window's configuration worker has stopped, and calls
    the engine's callback itself, playing the capture thread's part for lane 0 and the Stream
    tap reader's part. A Viewport's content is positioned by its scrolling, so only what lies
    outside a viewport's content is held to its parent's bounds. */

namespace rvl
{
namespace
{
const juce::String acceptanceScope = "Focused JUCE dynamic layout acceptance only; actual track geometry and component snapshots; no "
                                     "physical audio, DSP or OBS tests.";
const juce::String baselineScope = "Unmodified Checkpoint 4c layout measurement; no new layout acceptance claimed. JUCE snapshots, no "
                                   "physical audio or DSP tests.";
constexpr int settlePasses = 1500;

const selftest::SuitePolicy& dynamicLayoutPolicy()
{
    // Built on the first call and kept for the life of the process, so the reference handed out
    // stays valid.
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--dynamic-layout-selftest";
        p.options = { { "--layout-baseline", false } };
        p.resultFile = "dynamic-layout-results.json";
        p.pump = { 100, 1, false };
        // A std::exception is the suite's own to record; the frame takes only what else is thrown.
        p.exceptions = { selftest::ExceptionPolicy::Form::namedRecord, "Layout suite completes", "Unknown exception" };
        // A failed check and a failed write share one exit code, so the caller has to look at the
        // results file to tell them apart.
        p.failedCheckExitCode = 6;
        p.failedWriteExitCode = 6;
        return p;
    }();
    return policy;
}

using Window = selftest::SuiteWindow;

MusicApplication layoutApplication (int i)
{
    MusicApplication a;
    // The same index gives the same identity on every call, which layoutMatrix() relies on when it
    // remembers sends by executable path. Paths count from 0 and display names from 1: index 0 is
    // process 101, created at 1001, with "fixture0.exe" in its path and the name "Player 1".
    a.processId = (std::uint32_t) (101 + i);
    a.creationTime = (std::uint64_t) (1001 + i);
    a.executablePath = selftest::fixtureExecutablePath ("c:\\fixture" + juce::String (i) + ".exe");
    a.displayName = "Player " + juce::String (i + 1);
    return a;
}

// The inner rectangle comes first. Shared edges count as inside, so a child that exactly fills its
// parent passes.
bool inside (juce::Rectangle<int> inner, juce::Rectangle<int> outer) { return outer.contains (inner); }

bool isVerticalSlider (juce::Component& c)
{
    // Rotary knobs are not vertical in JUCE's sense, so the Send knobs drop out of the fader
    // walks. A true result also means that a reference cast to juce::Slider cannot throw.
    auto* s = dynamic_cast<juce::Slider*> (&c);
    return s != nullptr && s->isVertical();
}

// Asks the slider's current look and feel, so the result follows the theme in use. The rectangles
// are relative to the slider, and callers add its position themselves.
juce::Slider::SliderLayout layoutOf (juce::Slider& s) { return s.getLookAndFeel().getSliderLayout (s); }

/** 256 left and right output samples and 256 Stream tap frames of one block. */
struct PcmSnapshot
{
    std::array<float, 256> left {}, right {};
    std::array<StereoFrame, 256> tap {};

    bool sameBits (const PcmSnapshot& o) const
    {
        // Compares bits and not values: 0.0 and -0.0 differ, and a NaN equals an identical NaN.
        // Each sizeof covers the whole array, 256 floats or 1024 bytes for one channel.
        return std::memcmp (left.data(), o.left.data(), sizeof (left)) == 0 && std::memcmp (right.data(), o.right.data(), sizeof (right)) == 0
               && std::memcmp (tap.data(), o.tap.data(), sizeof (tap)) == 0;
    }
};

class DynamicLayoutSuite
{
public:
    DynamicLayoutSuite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens)
        : run (suiteRun)
        , log (suiteRun.getLog())
        , folder (suiteRun.getReportFolder())
        , baseline (tokens.contains ("--layout-baseline"))
    {
    }

    void runPhases()
    {
        // A failed requireRecorded() or a helper's exception skips the remaining phases. The
        // message lands among the measurements and a failed check is logged, so finish() still has
        // a complete record to write.
        try
        {
            setUp();
            layoutMatrix();
            // Has to be checked before displayToggle(), which attaches a device to the engine.
            log.record ("UI test leaves physical audio closed and microphone muted", ! w.engine->isDeviceOpen() && w.isMicrophoneHeld());
            if (! baseline)
                displayToggle();
        }
        catch (const std::exception& e)
        {
            auto* error = new juce::DynamicObject();
            error->setProperty ("error", juce::String::fromUTF8 (e.what()));
            measurements.add (juce::var (error));
            log.record ("Layout suite completes", false);
        }
    }

    void tearDown()
    {
        // The window goes first, then any modal component still open. JUCE delivers the end of a
        // modal state asynchronously, so the messages are pumped once more before the results are
        // written.
        trackHeights.clear();
        w.reset();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        run.pump (10);
    }

    int finish()
    {
        auto results = run.startResults();
        auto* object = results.getDynamicObject();
        // Tells a reader of the results whether the acceptance checks were applied or the run
        // merely measured.
        object->setProperty ("acceptanceEvaluated", ! baseline);
        object->setProperty ("checks", log.getChecks());
        object->setProperty ("measurements", measurements);
        object->setProperty ("captures", captures);
        object->setProperty ("scope", baseline ? baselineScope : acceptanceScope);
        return run.finish (results);
    }

private:
    /** Records a check that ends the phases when it failed. */
    void requireRecorded (const juce::String& name, bool passed)
    {
        log.record (name, passed);
        if (! passed)
            throw std::runtime_error (name.toStdString());
    }

    void snapshot (juce::Component& component, const juce::String& name)
    {
        // The name comes without its extension. It is listed whatever the snapshot check recorded,
        // unless the call throws.
        selftest::recordComponentSnapshot (log, component, folder, name, "JUCE snapshot ");
        captures.add (name + ".png");
    }

    void setUp()
    {
        w = Window::make (folder, "host", "settings.xml");
        const auto outcome = w.settle (settlePasses, 2.0, run.getPolicy().pump);
        std::printf ("Dynamic-layout window settled after %d ticks\n", outcome.ticks);
        // Flushed at once so the line is visible even if a later phase ends the process.
        std::fflush (stdout);
        // Later phases measure a finished layout, so a window that is still restoring, has opened
        // a device or has released the microphone ends the run here.
        requireRecorded ("UI settled without opening physical audio",
                         ! w.isRestoreInProgress() && ! w.engine->isDeviceOpen() && w.isMicrophoneHeld());
    }

    // One case's measuring ---------------------------------------------------------------------
    struct CaseFlags
    {
        // The flags start true and are combined with "and", so one bad control fails the rule for
        // the whole case and a later good one cannot hide it. layoutCase() puts fresh values in
        // before it measures.
        bool header = true, footer = true, containedTrack = true, containedWalk = true, metersOk = true, metersFollow = true,
             muteRow = true, grows = true;
        int faders = 0, appFaders = 0, meters = 0;
    };

    juce::Rectangle<int> inMixer (juce::Component& c, juce::Rectangle<int> local) const
    {
        // Strips, cards and panels nest at different depths. Converting everything to the mixer
        // row's coordinates makes their Y values comparable.
        return w.mixerRow().getLocalArea (&c, local);
    }
    juce::Rectangle<int> inMixer (juce::Component& c) const { return inMixer (c, c.getLocalBounds()); }

    void measureTrack (juce::Slider& fader, const juce::String& strip, int headerRef, int footerRef)
    {
        // headerRef is the Y where the content above the fader ends and footerRef the Y where the
        // next thing below begins, both in mixer coordinates. The strip name is more than a label:
        // a name that starts with "Return" selects the looser footer limit and, in a baseline run,
        // another allowance.
        const auto layout = layoutOf (fader);
        const auto bounds = inMixer (fader);
        const bool isReturn = strip.startsWith ("Return");
        const int allowance = baseline ? (isReturn ? 17 : 20) : 18;
        const int sliderTopY = bounds.getY();
        const int topY = sliderTopY + layout.sliderBounds.getY();
        const int trackHeight = layout.sliderBounds.getHeight();
        // The footer gap is counted from the bottom of the value readout and not from the slider's
        // own bottom edge, so unused space inside the slider counts as gap.
        const int readoutBottomY = sliderTopY + layout.textBoxBounds.getBottom();
        // With headerRef 32 and an allowance of 18, a slider whose top is at 54 gives 54 - 32 - 18
        // = 4, the largest gap accepted. At 55 the case fails for leaving a phantom row, and at 49
        // the gap is -1 and it fails for overlapping.
        const int headerGap = sliderTopY - headerRef - allowance;
        const int footerGap = footerRef - readoutBottomY;

        flags.header = flags.header && headerGap >= 0 && headerGap <= 4;
        flags.footer = flags.footer && footerGap >= 0 && footerGap <= (isReturn ? 8 : 4);
        const auto local = fader.getLocalBounds();
        // Track and readout may touch, since JUCE does not count a shared edge as an intersection.
        flags.containedTrack = flags.containedTrack && inside (layout.sliderBounds, local) && inside (layout.textBoxBounds, local)
                               && ! layout.sliderBounds.intersects (layout.textBoxBounds);

        // The window height is left out on purpose, so the 800 and 1080 cases of one combination
        // meet at the same key. The control's title separates faders within a strip, for instance
        // "r1a2darkMic" followed by the title.
        const auto key = "r" + juce::String (returnsCount) + "a" + juce::String (appCount) + (dark ? "dark" : "light") + strip
                         + fader.getTitle();
        if (caseHeight == 800)
            trackHeights[key] = trackHeight;
        else
        {
            // Needs the 800 case to have run first. A missing entry fails the rule, and so does an
            // equal height: 300 against 300 is not growth.
            const auto it = trackHeights.find (key);
            flags.grows = flags.grows && it != trackHeights.end() && it->second < trackHeight;
        }

        auto* track = new juce::DynamicObject();
        track->setProperty ("strip", strip);
        track->setProperty ("control", fader.getTitle());
        track->setProperty ("topY", topY);
        track->setProperty ("bottomY", topY + trackHeight);
        track->setProperty ("trackHeight", trackHeight);
        track->setProperty ("sliderTopY", sliderTopY);
        track->setProperty ("readoutBottomY", readoutBottomY);
        track->setProperty ("headerGap", headerGap);
        track->setProperty ("footerGap", footerGap);
        tracks.add (juce::var (track));
        ++flags.faders;
    }

    void inspectAppCardControl (juce::Component& control)
    {
        // Called for every visible descendant of the cards. Faders, meters and Mute buttons are
        // examined and other controls are passed over. muteY must already hold this case's value.
        auto* parent = control.getParentComponent();
        if (isVerticalSlider (control))
        {
            auto* card = control.findParentComponentOfClass<MusicCards::AppCard>();
            // The card's title area takes the first 40 pixels, so the fader's header reference is
            // the card top plus 40.
            const int cardY = card != nullptr ? inMixer (*card).getY() : 0;
            measureTrack (dynamic_cast<juce::Slider&> (control), "App " + (card != nullptr ? card->getTitle() : juce::String()), cardY + 40,
                          muteY);
            ++flags.appFaders;
        }
        else if (dynamic_cast<FaderMeterView*> (&control) != nullptr)
        {
            ++flags.meters;
            const auto meter = control.getBounds();
            flags.metersOk = flags.metersOk && control.getWidth() == 14 && parent != nullptr && inside (meter, parent->getLocalBounds());
            if (parent != nullptr)
                for (auto* sibling : parent->getChildren())
                    if (sibling->isVisible() && isVerticalSlider (*sibling))
                    {
                        auto& slider = dynamic_cast<juce::Slider&> (*sibling);
                        const auto layout = layoutOf (slider);
                        const auto t = layout.sliderBounds, x = layout.textBoxBounds;
                        // Added in 64 bits and range checked before it is narrowed, so an extreme
                        // track height yields an empty rectangle and not a wrapped one. The zone
                        // is where the thumb can be: 32 wide, centred on the track and 7 beyond it
                        // at both ends. A track 20 wide and 200 high gives a zone that starts 6
                        // left of it and is 214 high.
                        const auto zoneHeight = (std::int64_t)t.getHeight() + 14;
                        const auto zone = zoneHeight < 0 || zoneHeight > std::numeric_limits<int>::max()
                                              ? juce::Rectangle<int>()
                                              : juce::Rectangle<int> (slider.getX() + t.getX() + (t.getWidth() - 32) / 2, slider.getY() + t.getY() - 7,
                                                                      32, (int)zoneHeight);
                        // The layout is relative to the slider while the meter's bounds are
                        // relative to their shared parent, so the slider's position is added
                        // before the two are compared.
                        const juce::Rectangle<int> readout (slider.getX() + x.getX(), slider.getY() + x.getY(), x.getWidth(), x.getHeight());
                        flags.metersOk = flags.metersOk && ! meter.intersects (zone) && ! meter.intersects (readout);
                    }
        }
        else if (auto* button = dynamic_cast<juce::Button*> (&control); button != nullptr && button->getButtonText().contains ("Mute"))
        {
            flags.muteRow = flags.muteRow && inMixer (control).getY() == muteY;
        }
    }

    /** The component is a viewport's content (its place follows the scrolling) or a viewport's own part. */
    static bool isScrolledContent (juce::Component& c)
    {
        // JUCE places a holder component between a viewport and its content, hence the look at
        // both parent and grandparent. A component without a parent also returns true, which lets
        // checkMeterFollowsTrack() use the parent without testing it.
        auto* parent = c.getParentComponent();
        if (parent == nullptr || dynamic_cast<juce::Viewport*> (parent) != nullptr)
            return true;
        auto* viewport = dynamic_cast<juce::Viewport*> (parent->getParentComponent());
        return viewport != nullptr && viewport->getViewedComponent() == &c;
    }

    void checkMeterFollowsTrack (juce::Component& component)
    {
        // Runs for every visible descendant of the mixer, so one walk covers containment of all
        // controls as well as the meters.
        if (! isScrolledContent (component))
            flags.containedWalk = flags.containedWalk && inside (component.getBounds(), component.getParentComponent()->getLocalBounds());
        if (dynamic_cast<FaderMeterView*> (&component) == nullptr)
            return;
        const auto meter = inMixer (component);
        bool found = false;
        // Searches the mixer again for each meter, looking for a fader whose drawn track has
        // exactly the same top and bottom. One pixel of difference at either end is no match.
        selftest::forEachVisibleDescendant (w.mixerRow(), [&] (juce::Component& c)
                                            {
                                                if (! isVerticalSlider (c))
                                                    return;
                                                const auto track = inMixer (c, layoutOf (dynamic_cast<juce::Slider&> (c)).sliderBounds);
                                                found = found || (track.getY() == meter.getY() && track.getBottom() == meter.getBottom());
                                            });
        flags.metersFollow = flags.metersFollow && found;
    }

    juce::Slider& mainFader (int index) const
    {
        // Callers use these positions as indices: 0 and 1 belong to the Mic strip, 2 to the
        // application total, 3 to 5 to the Stream strip. Reordering the names would measure faders
        // against the wrong references, and the index is not range checked.
        static const char* const names[] = { "Mic gain", "Voice you hear", "Music you hear", "Music in stream", "Voice in stream", "Stream master" };
        return w.control<juce::Slider> (names[index]);
    }

    MediaPanel& panel (bool music) const
    {
        // True selects the music panel, false the sound panel. A missing panel throws, which ends
        // the phases through runPhases().
        auto* p = music ? w.main->getMediaPanels().getMusicPanel() : w.main->getMediaPanels().getSoundPanel();
        if (p == nullptr)
            throw std::runtime_error ("The main window has no media panels");
        return *p;
    }

    void layoutCase (int width, int height)
    {
        auto& main = *w.main;
        main.setDarkTheme (dark);
        main.setSize (width, height);
        // setSize() does not lay out again when the size is unchanged, so the layout is asked for
        // explicitly.
        main.resized();
        main.getReturnsAndRack().refreshReturnStrips();
        caseHeight = height;
        const auto name = "r" + juce::String (returnsCount) + "-a" + juce::String (appCount) + "-" + juce::String (width) + "x"
                          + juce::String (height) + (dark ? "-dark" : "-light");

        // Taken after the first pass. A second layout and refresh at the same size must then leave
        // the saved state as it was, which catches layout code that writes to a control.
        const auto fingerprint = main.getProjectSession().buildStateFingerprint();
        main.resized();
        main.getReturnsAndRack().refreshReturnStrips();
        log.record (name + ": layout never edits saved control state", main.getProjectSession().buildStateFingerprint() == fingerprint);

        // Both hold one case's findings and must be emptied before the first measureTrack() call.
        flags = {};
        tracks.clear();
        auto& mixer = w.mixerRow();
        const auto mutes = { "voiceMonitorMute", "musicMonitorMute", "streamMusicMute", "streamVoiceMute", "streamMasterMute" };
        // One Mute button sets the reference for the whole row. The other Mute buttons and the
        // Send rows are compared with it.
        muteY = inMixer (w.control<juce::Component> ("voiceMonitorMute")).getY();
        const int stripHeight = mixer.getHeight();
        auto& returns = w.returns();

        // The main faders.
        auto& legacy = returns.getLegacyLabel();
        // With Returns present a row of Send knobs lies between the readout and Mute, so the fader
        // has to end at that row. Without them it must reach down to Mute, or the gap would be an
        // empty reservation.
        const int vocalFooter = returnsCount > 0 ? inMixer (returns.getRow (0)).getY() : muteY;
        const int streamHeader = legacy.isVisible() ? inMixer (legacy).getBottom() : 32;
        measureTrack (mainFader (0), "Mic", 32, vocalFooter);
        measureTrack (mainFader (1), "Mic", 32, vocalFooter);
        for (int i : { 3, 4, 5 })
            measureTrack (mainFader (i), "Stream", streamHeader, muteY);
        // With applications selected their row ends at 75, otherwise the fader moves up to the
        // plain header at 32.
        measureTrack (mainFader (2), "App Total Phones", appCount > 0 ? 75 : 32, muteY);

        // The application cards.
        auto* cards = w.apps().getCards();
        if (cards != nullptr && cards->isVisible())
            selftest::forEachVisibleDescendant (*cards, [this] (juce::Component& c)
                                                {
                                                    inspectAppCardControl (c);
                                                });
        // Two faders per application, so two applications need four. With none both counters stay
        // at 0, whether or not the cards were walked.
        log.record (name + ": selected app faders match selected apps", flags.appFaders == 2 * appCount);
        log.record (name + ": both App meter pairs clear thumbs and readouts", flags.metersOk && flags.meters == 2 * appCount);

        auto& metersButton = w.control<juce::Component> ("metersMode");
        const auto header = main.getLiveLayout().setupCard;
        const auto b = metersButton.getBounds();
        // Both rectangles are compared without conversion, so the button and the setup card must
        // be expressed in the same component's coordinates. The button has to leave 226 pixels
        // free at the card's right end and stay within its top 24.
        log.record (name + ": meter mode fits Audio setup header",
                    inside (b, header) && b.getRight() <= header.getRight() - 226 && b.getBottom() <= header.getY() + 24);

        // The expected positions are the header reference plus the allowance of 18 and a gap of 4:
        // 75 + 18 + 4 = 97 with applications, 32 + 18 + 4 = 54 without. A baseline run uses
        // another allowance and skips this.
        if (! baseline)
            log.record (name + ": zero-app removes app row reservation",
                        appCount > 0 ? mainFader (2).getY() == 97 : mainFader (2).getY() == 54 && (cards == nullptr || ! cards->isVisible()));

        // The Return strips.
        const auto enclosure = main.getLiveLayout().returnsArea.reduced (4);
        for (int slot : returns.getOrder())
        {
            auto& strip = returns.getStrip (slot);
            // Stays 0 when the strip has no child titled "Return Mix"; otherwise the faders must
            // begin just below that child.
            int headerRef = 0;
            for (auto* child : strip.getChildren())
                if (child->getTitle() == "Return Mix")
                    headerRef = inMixer (*child).getBottom();
            const int footerRef = inMixer (strip).getBottom();
            for (auto* child : strip.getChildren())
                if (isVerticalSlider (*child))
                    measureTrack (dynamic_cast<juce::Slider&> (*child), "Return " + juce::String (slot), headerRef, footerRef);
            log.record (name + ": Return card remains inside enclosure", inside (inMixer (strip), enclosure));
        }

        // The BGM and Sound FX strips.
        for (const bool music : { true, false })
        {
            auto& p = panel (music);
            auto& strip = p.mixStrip;
            const int stripY = inMixer (strip).getY();
            // The Send rows and Mute buttons here are positioned relative to their strip, so
            // stripY is added. Row 0 belongs to the vocal strip, row 1 to BGM and row 2 to Sound
            // FX.
            const int footerRef = returnsCount > 0 ? stripY + returns.getRow (music ? 1 : 2).getY() : stripY + p.muteButtons[0].getY();
            for (auto& fader : p.faders)
                measureTrack (fader, music ? "BGM" : "Sound FX", stripY + 29, footerRef);
            for (auto& mute : p.muteButtons)
                flags.muteRow = flags.muteRow && stripY + mute.getY() == muteY;
        }

        for (const auto* id : mutes)
        {
            const auto m = inMixer (w.control<juce::Component> (id));
            flags.muteRow = flags.muteRow && m.getY() == muteY && m.getBottom() <= stripHeight;
        }

        selftest::forEachVisibleDescendant (mixer, [this] (juce::Component& c)
                                            {
                                                checkMeterFollowsTrack (c);
                                            });

        bool sendsSeparated = true;
        for (int r = 0; r < 3; ++r)
        {
            auto& row = returns.getRow (r);
            // Visibility must match in both directions: shown as soon as there is a Return, hidden
            // without one. The distance to Mute is measured just when the rows are shown, and an
            // overlap gives a negative gap that fails.
            sendsSeparated = sendsSeparated && row.isVisible() == (returnsCount >= 1);
            if (returnsCount > 0)
            {
                const int gap = muteY - inMixer (row).getBottom();
                sendsSeparated = sendsSeparated && gap >= 0 && gap <= 4;
            }
        }

        const auto& layout = main.getLiveLayout();
        // The mixer is one row when its columns end at the mixer's bottom edge and both panel
        // strips fill its full height from the top.
        bool oneRow = true;
        for (const auto& r : { layout.micColumn, layout.appColumn, layout.streamColumn })
            oneRow = oneRow && r.getBottom() == stripHeight;
        for (const bool music : { true, false })
        {
            const auto s = inMixer (panel (music).mixStrip);
            oneRow = oneRow && s.getY() == 0 && s.getHeight() == stripHeight;
        }

        // The fader count guards against a pass on nothing measured. Six main faders are measured
        // in every case, so the two panels have to bring at least four more even without
        // applications or Returns.
        log.record (name + ": all faders and readouts are contained", flags.containedTrack && flags.containedWalk && flags.faders > 9);
        log.record (name + ": meters follow adjacent actual track", flags.metersFollow);
        if (! baseline)
        {
            log.record (name + ": Mute controls share the bottom row", flags.muteRow);
            log.record (name + ": header gaps contain no phantom rows", flags.header);
            log.record (name + ": footer gaps contain only visible controls", flags.footer);
            log.record (name + ": Send knobs are separated above Mute", sendsSeparated);
            // At 800 the heights are being stored and there is nothing to compare, so the growth
            // rule is logged for the tall window alone.
            if (height == 1080)
                log.record (name + ": every fader grows with available height", flags.grows);
        }
        // The Returns area must fit without a scroll bar of its own, leaving sideways scrolling to
        // the mixer as a whole.
        auto& returnsViewport = Window::viewportOf (w.control<juce::Component> ("returnsCanvas"));
        auto* returnsContent = returnsViewport.getViewedComponent();
        log.record (name + ": single row with whole-mixer scrolling",
                    oneRow && ! returnsViewport.getVerticalScrollBar().isVisible() && ! returnsViewport.getHorizontalScrollBar().isVisible()
                        && returnsContent != nullptr && returnsViewport.getViewWidth() >= returnsContent->getWidth());

        auto* record = new juce::DynamicObject();
        record->setProperty ("case", name);
        record->setProperty ("stripHeight", stripHeight);
        record->setProperty ("muteY", muteY);
        // The array is copied into the record, so clearing it for the next case does not empty
        // what was stored here.
        record->setProperty ("tracks", tracks);
        measurements.add (juce::var (record));

        // The viewport limits the position to its range, so passing the full page height scrolls
        // to the bottom, where the mixer is. This comes after the measuring, and the first picture
        // shows what the window displays while the second shows the whole row.
        Window::viewportOf (w.page()).setViewPosition (0, w.page().getHeight());
        Window::viewportOf (mixer).setViewPosition (0, 0);
        snapshot (main, name + "-mixer-left");
        snapshot (mixer, name + "-full-row");
    }

    void layoutMatrix()
    {
        auto& main = *w.main;
        auto& returns = w.returns();
        // Returns are added and not removed, so the counts must ascend. Three Return counts, two
        // application counts, two themes and two sizes make 24 cases.
        for (const int r : { 0, 1, 4 })
        {
            returnsCount = r;
            while ((int)returns.getOrder().size() < r)
            {
                const auto before = returns.getOrder().size();
                main.getReturnsAndRack().addSharedFxReturn();
                // Without this a refused Return would leave the count unchanged and the loop would
                // never end.
                if (returns.getOrder().size() == before)
                    throw std::runtime_error ("The main window refused to add a Shared FX Return");
            }
            if (r > 0)
            {
                // Return A remembers a disabled send of the first fixture application, as an older project left it.
                auto& word = w.engine->getReturnLane (0).appSend[0].getWord();
                // The mute bit is added with an "or" after the gain is stored, so the word carries
                // both: a send at 0.37 that is switched off. It is remembered under the path that
                // application 0 gets again when the slots below are filled.
                storeGain (word, 0.37f);
                word.fetch_or (gainWordMuteBit);
                main.getReturnsAndRack().rememberAppReturnSends (0, layoutApplication (0).executablePath);
            }
            for (const int a : { 0, 2 })
            {
                appCount = a;
                // Starts from empty slots, so a case with no applications clears the two that the
                // previous Return count left behind.
                std::array<MusicApplication, 4> slots {};
                for (int i = 0; i < a; ++i)
                    slots[(size_t)i] = layoutApplication (i);
                w.apps().setSlotsForTest (slots);
                w.apps().refreshAppMusicControls();
                main.getReturnsAndRack().refreshReturnStrips();
                for (const bool d : { false, true })
                {
                    dark = d;
                    // The small window must come first, because it stores the track heights that
                    // the large one is compared with.
                    layoutCase (1280, 800);
                    layoutCase (1920, 1080);
                }
            }
        }
    }

    // The display toggle ---------------------------------------------------------------------------
    void renderFixtureSnapshot (PcmSnapshot& snapshot)
    {
        // Renders one block of 256 frames from a constant input, so two snapshots can match bit
        // for bit however much was rendered between them.
        auto& engine = *w.engine;
        auto* source = engine.getLaneSource (0);
        if (source == nullptr)
            throw std::runtime_error ("The engine has no capture lane 0");
        if (! source->isCapturing())
            source->captureStreamStarted();
        if (routeword::routeClassOf (source->getRouteWord().load()) != 3)
            forceRouteClass (source->getRouteWord(), 3);
        auto& ring = source->getRing();
        // Tops the capture ring up to 1536 frames, six blocks' worth, before each render. With
        // 1000 frames waiting it pushes 536, so the callback does not run dry.
        while (juce::jmin<std::uint64_t> (ring.getWritten() - ring.getRead(), 32768) < 1536)
            if (! ring.push ({ 0.25f, -0.125f }))
                break; // a full ring counts the drop itself
        PcmSnapshot block;
        renderFixtureBlock (engine, block.left.data(), block.right.data());
        // Has to follow the render, which fills the tap. A short read throws, and since the block
        // is copied out at the end, the caller's snapshot is left untouched.
        if (engine.getStreamTap().read (block.tap.data(), 256) < 256)
            throw std::runtime_error ("Incomplete fixture PCM");
        snapshot = block;
    }

    void displayToggle()
    {
        auto& main = *w.main;
        auto& engine = *w.engine;
        // With the periodic refresh stopped, the meters move when this phase refreshes them and
        // not in between.
        if (auto* refresh = main.getMeterDisplay().getMeterRefresh())
            refresh->stop();

        auto* controller = main.getController();
        bool finished = false;
        if (controller != nullptr)
        {
            // The worker is asked to stop and then polled while messages keep running. With no
            // controller "finished" stays false and the phase ends, since this thread is about to
            // call the engine's callback itself.
            controller->stop();
            finished = run.pumpUntil ([controller]
                                      {
                                          return controller->isFinished();
                                      },
                                      2000.0);
        }
        requireRecorded ("I configuration worker is quiescent before synthetic callback", finished);

        main.setSize (1280, 800);
        main.addToDesktop (0x402, nullptr);
        main.setVisible (true);
        // Uses the first application slot that the last layout case left filled, so the matrix has
        // to run before this phase. The device is attached just when the engine accepted the
        // source.
        requireRecorded ("I start fixture callback without physical devices",
                         engine.setApplicationSource (0, w.apps().getSlots()[0], nullptr) && attachPresetUiDevice (engine));

        Window::viewportOf (w.page()).setViewPosition (0, w.page().getHeight());
        Window::viewportOf (w.mixerRow()).setViewPosition (0, 0);
        for (int level : { 0, 1, 3 })
            engine.getStreamMixer().getLevelControl (level).setLevel (1.0f);

        PcmSnapshot scratch, a, b;
        // Discards 48 blocks, 12288 frames, before the reference is taken. The later comparison is
        // exact, so a level still moving at this point would make it fail.
        for (int i = 0; i < 48; ++i)
            renderFixtureSnapshot (scratch);
        renderFixtureSnapshot (a);

        // These values are read before the meters are refreshed and the display is switched, so
        // the final check covers both actions.
        const auto fingerprint = main.getProjectSession().buildStateFingerprint();
        const auto epoch = statusEpochOf (engine.getStatus());
        const auto tapState = engine.getStreamTap().getState();
        main.getMeterDisplay().refreshMeters (juce::Time::getMillisecondCounterHiRes() / 1000.0);
        snapshot (w.mixerRow(), "meter-lr-live-row");

        auto& metersButton = w.control<juce::Button> ("metersMode");
        // The state is set without notification and the handler then called directly, so it runs
        // once and at a known point.
        metersButton.setToggleState (false, juce::dontSendNotification);
        metersButton.onClick();
        renderFixtureSnapshot (b);

        // The source holds 0.25 left and -0.125 right. The limits of 0.24 and -0.12 on the last
        // sample show that real signal arrived, near full level and with the channels in place, so
        // equal snapshots cannot simply be two silent ones. The lowest bit of the tap state is
        // left out of the comparison: states 6 and 7 count as equal, 4 and 6 do not.
        log.record ("I Main session display toggle does not change any non-silent PCM bits or audio epochs",
                    ! main.getMeterDisplay().getMetersStereo() && metersButton.getButtonText() == "Meters: Mono" && a.left[255] > 0.24f && a.tap[255].left > 0.24f
                        && a.right[255] < -0.12f && a.tap[255].right < -0.12f && b.sameBits (a) && statusEpochOf (engine.getStatus()) == epoch
                        && (engine.getStreamTap().getState() | 1) == (tapState | 1) && main.getProjectSession().buildStateFingerprint() == fingerprint);
        snapshot (w.mixerRow(), "meter-mono-live-row");
        engine.stopAudio();
    }

    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File folder;
    const bool baseline;
    // Measurements and captures grow over the whole run, while tracks is refilled for each case.
    juce::Array<juce::var> measurements, captures, tracks;
    Window w;
    std::map<juce::String, int> trackHeights;
    CaseFlags flags;
    // Describe the case being laid out. layoutMatrix() sets the counts and the theme, layoutCase()
    // the height and muteY, and the measuring helpers read them from here.
    int returnsCount = 0, appCount = 0, caseHeight = 800, muteY = 0;
    bool dark = false;
};
} // namespace

int runDynamicLayoutSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (dynamicLayoutPolicy(), tokens, [&tokens] (selftest::SuiteRun& run)
                               {
                                   // Lives inside the callback, so the suite and the references it
                                   // holds are gone before runSuite() returns.
                                   DynamicLayoutSuite suite (run, tokens);
                                   run.runPhases ([&suite]
                                                  {
                                                      suite.runPhases();
                                                  });
                                   // The window and engine are taken down before the results are
                                   // written, and the collected checks and measurements survive
                                   // that because they belong to the suite and the run.
                                   suite.tearDown();
                                   return suite.finish();
                               });
}
} // namespace rvl
