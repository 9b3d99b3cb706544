/*
 * Drives the main window and offline audio engines through scripted steps and reports each
 * expectation as a name and a pass flag to the caller's record function. Three sections run in
 * turn: the window with its App Music chooser, mixer rails and pictures, then Listen with one
 * capture lane, then two applications with different routes. The audio sections share one pattern:
 * fill the capture rings with constant frames, render 24 blocks, then compare the last headphone
 * sample and the newest Stream frame with values worked out from the gains. Steps inside a section
 * build on each other's engine state, so their order is part of the test. The last section also
 * returns its measured numbers as a JSON-like object.
 */
#include "selfcheck/VoiceFxMixerListen.h"

#include "dsp/GainWord.h"
#include "engine/AudioEngine.h"
#include "engine/EngineFixtureAccess.h"
#include "engine/EngineStatusWord.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/PresetUiDevice.h"
#include "selfcheck/SelfTestHarness.h"
#include "selfcheck/SendLayoutSelfTest.h"
#include "storage/UserDataLocations.h"
#include "ui/main/AppCard.h"
#include "ui/main/AppChooser.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainControls.h"
#include "ui/main/MediaPanel.h"
#include "ui/main/MediaPanels.h"

#include <array>
#include <cmath>
#include <memory>
#include <stdexcept>
#include <thread>

/*  Implementation notes
    Each engine lives for its own section only. Blocks are rendered on the message thread by
    calling the engine's callback, so the suite plays the audio thread, the capture threads
    (it fills the capture rings) and the Stream tap's reader; the engine's worker threads run
    as they would. The window section changes lanes through the window's own chooser, whose
    lane changes run on the configuration worker and come back as posted messages. */

namespace rvl
{
namespace
{
const char* const checkboxPictureName = "app-music-checkboxes.png";
// These widths must match the sizes checkWindow draws at, because mixerPictureNames builds its
// list from them while checkWindow names each file from its own size.
constexpr int mixerPictureWidths[] = { 1100, 1280 };

juce::String mixerPictureName (int width, bool dark) { return "mixer-" + juce::String (width) + (dark ? "-dark.png" : "-light.png"); }

using Record = std::function<void (const juce::String&, bool)>;

// One render step is 24 rounds of 256 frames, 6,144 frames in all, and the checks look at the end
// of that stretch, after a change has had time to take effect.
constexpr int blockFrames = 256;
constexpr int roundsPerRender = 24;
constexpr float tolerance = 0.003f;

// Builds an application identity without any running process. The sections use different process
// ids for the same two names, while the creation times stay 10 and 20.
MusicApplication fixtureApplication (std::uint32_t processId, std::uint64_t startTime, const char* path, const char* name)
{
    MusicApplication a;
    a.processId = processId;
    a.creationTime = startTime;
    a.executablePath = selftest::fixtureExecutablePath (path);
    a.displayName = name;
    return a;
}

MusicApplication player (std::uint32_t processId) { return fixtureApplication (processId, 10, "c:\\fixture-player.exe", "Fixture Player"); }
MusicApplication karaoke (std::uint32_t processId) { return fixtureApplication (processId, 20, "c:\\fixture-karaoke.exe", "Fixture Karaoke"); }

// The limit itself counts as near, and a NaN compares false, so a broken sample fails its check.
bool near (float value, float target, float within = tolerance) { return std::abs (value - target) <= within; }

bool held (AudioEngine& engine) { return isStatusHeld (engine.getStatus()); }

/** The larger of a meter record's two peaks in its last block. */
float meterLevel (PeakMeter& meter)
{
    // A reading that is not valid counts as silence, so a check for a non-zero level fails on it.
    const auto reading = meter.peekReading();
    return reading.valid ? juce::jmax (reading.left, reading.right) : 0.0f;
}

// Forces the route verdict of a lane so that a check can choose the case it needs. A null source
// is left alone.
void setRouteClass (CaptureSource* source, int routeClass)
{
    if (source != nullptr)
        forceRouteClass (source->getRouteWord(), routeClass);
}

/** The headphone outputs of the last block and the newest Stream tap frames. */
struct RenderBuffers
{
    // Both arrays are overwritten by each rendered block, so after a render step they hold the
    // last block alone. The stream frames instead stay as they were when a round reads nothing
    // from the tap.
    std::array<float, blockFrames> left {}, right {};
    std::array<StereoFrame, blockFrames> stream {};
    int streamFrames = 0;
    std::uint64_t tapGeneration = 0;

    void clear() { *this = {}; }
    // The last sample of the block is the one furthest from the latest change, which makes it the
    // steadiest value to compare.
    float phonesLeft() const { return left[blockFrames - 1]; }
    float phonesRight() const { return right[blockFrames - 1]; }
    // Before the first successful read this is a default frame and not an element of the array,
    // since index streamFrames - 1 would be out of range at zero.
    StereoFrame lastStream() const { return streamFrames > 0 ? stream[(size_t)(streamFrames - 1)] : StereoFrame {}; }
};

/** Keeps the ring at least 2,560 frames ahead, as a capture thread would. */
void fillRing (CaptureSource* source, StereoFrame frame)
{
    if (source == nullptr)
        return;
    auto& ring = source->getRing();
    // Tops the ring up to 2,560 frames, ten blocks' worth: with 2,300 frames waiting it pushes
    // 260. All frames of one call are equal, so it does not matter which of them a block consumes.
    while (juce::jmin<std::uint64_t> (ring.getWritten() - ring.getRead(), 32768) < 2560)
        if (! ring.push (frame))
            break; // a full ring counts the drop itself
}

// Renders one block and then drains the tap, so that the headphone samples and the Stream frames
// in the buffers can be compared with each other.
void renderRound (AudioEngine& engine, RenderBuffers& buffers)
{
    // The host's upkeep, which the message thread's timer runs in production: a lane whose
    // capture stream restarted gets its insert chain prepared again.
    engine.getVstHost().serviceDeferredWork();
    renderFixtureBlock (engine, buffers.left.data(), buffers.right.data());
    auto& tap = engine.getStreamTap();
    const auto state = tap.getState();
    // Bit 0 of the state tells whether the tap can be read, and the bits above it are a generation
    // number: a state of 5 means readable, generation 2. When the bit is clear, the frames of the
    // last good read stay in the buffers.
    if ((state & 1) == 0)
        return;
    // A new generation means the tap was started again, so the reader has to resync before it
    // reads. Without this the comparison could use a position that belongs to the earlier run.
    if ((state >> 1) != buffers.tapGeneration)
    {
        tap.resync();
        buffers.tapGeneration = state >> 1;
    }
    const int read = tap.read (buffers.stream.data(), blockFrames);
    // An empty read must not reset the count, or lastStream would report silence although earlier
    // frames are still held.
    if (read > 0)
        buffers.streamFrames = read;
}

void renderListenBlocks (AudioEngine& engine, RenderBuffers& buffers)
{
    for (int round = 0; round < roundsPerRender; ++round)
    {
        // The two channels have opposite signs, so music shows up in left minus right, while a
        // voice that is equal in both channels cancels out there. The checks use that difference
        // to tell the two apart.
        fillRing (engine.getLaneSource (0), { 0.24f, -0.24f });
        renderRound (engine, buffers);
    }
}

void renderDualAppBlocks (AudioEngine& engine, RenderBuffers& buffers)
{
    for (int round = 0; round < roundsPerRender; ++round)
    {
        // The first application plays on the left alone and the second on the right alone, so each
        // output channel shows the level of exactly one of them.
        fillRing (engine.getLaneSource (0), { 0.24f, 0.0f });
        fillRing (engine.getLaneSource (1), { 0.0f, 0.24f });
        renderRound (engine, buffers);
    }
}

// App Music checkboxes and mixer rails ----------------------------------------------------------

struct WindowFixture
{
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<MainComponent> main;

    ~WindowFixture()
    {
        // The window was built with a raw pointer to the engine, so it has to go first. Resetting
        // both by hand keeps that order even if the members are rearranged.
        main.reset();
        engine.reset();
    }

    // Throws if the section, its chooser or its cards do not exist, so the callers may dereference
    // all three. checkMixerAndListen turns the exception into a failed check.
    CapturedAppsSection& apps() const
    {
        auto* a = main->getCapturedApps();
        if (a == nullptr || a->getSelector() == nullptr || a->getCards() == nullptr)
            throw std::runtime_error ("The main window has no App Music chooser");
        return *a;
    }
};

// A lane change is finished when no slot is busy any more. One busy slot is enough to keep
// clickAppRow waiting.
bool selectionsApplied (const CapturedAppsSection& apps)
{
    for (int k = 0; k < CapturedAppsSection::numSlots; ++k)
        if (apps.isBusy (k))
            return false;
    return true;
}

/** Clicks a chooser row as the user would and lets the window apply the lane change. */
bool clickAppRow (MusicSelector& chooser, const CapturedAppsSection& apps, int row)
{
    // The list creates components for rows that are on screen, so the chooser must be visible and
    // laid out before this call. A row without a component, or a disabled one, gives false and
    // changes nothing.
    auto* box = dynamic_cast<juce::ToggleButton*> (chooser.getList().getComponentForRowNumber (row));
    if (box == nullptr || ! box->isEnabled())
        return false;
    // Runs the click handler directly, without a mouse event and without the button flipping its
    // own toggle state first.
    if (box->onClick)
        box->onClick();
    // Messages have to be dispatched while waiting, because the result of the lane change is
    // delivered as one. If the lanes are still busy when the time limit of 1,000 is reached, the
    // click counts as failed.
    return selftest::pumpMessagesUntil ([&apps]
                                        {
                                            return selectionsApplied (apps);
                                        },
                                        1000.0, { 50, 1, false });
}

// Brings the bounds of a component into the coordinates of another one, so that components with
// different parents can be compared.
juce::Rectangle<int> areaIn (juce::Component& target, juce::Component& c)
{
    return target.getLocalArea (&c, c.getLocalBounds());
}

// Checks the mixer's rails first, then the strips of the music and sound panels. The result is
// gathered over all of them, so one bad rail makes the whole check fail, and a panel that does not
// exist fails it at once.
bool railsFit (MainComponent& main)
{
    auto& controls = main.getControls();
    bool fit = true;
    for (size_t i = 0; i < controls.meters.size(); ++i)
    {
        auto& fader = controls.faders[i];
        auto& meter = controls.meters[i];
        // The look-and-feel decides where a slider's track and readout lie, so the limits are
        // asked from it and stay correct when the theme changes them.
        const auto layout = fader.getLookAndFeel().getSliderLayout (fader);
        const auto rail = areaIn (fader, meter);
        // The rail stands beside the track: it spans part of the track's height and never the readout.
        fit = fit && meter.isVisible() && rail.getHeight() >= 24 && rail.getY() >= layout.sliderBounds.getY()
              && rail.getBottom() <= layout.sliderBounds.getBottom() && ! rail.intersects (layout.textBoxBounds)
              && ! meter.getWantsKeyboardFocus();
    }
    for (auto* panel : { main.getMediaPanels().getMusicPanel(), main.getMediaPanels().getSoundPanel() })
    {
        if (panel == nullptr)
            return false;
        for (size_t k = 0; k < panel->meterViews.size(); ++k)
        {
            // The strip's meter stands beside its fader's track, as on the mixer: it must keep
            // clear of the strip's Mute button and the fader's readout.
            auto& meter = panel->meterViews[k];
            auto& fader = panel->faders[k];
            auto* parent = meter.getParentComponent();
            const auto bounds = meter.getBounds();
            // The readout's rectangle is relative to the fader. Adding the fader's position moves
            // it into the parent's coordinates, where the meter's bounds already are, which holds
            // only while both have the same parent, as the next expression requires.
            const auto readout = fader.getLookAndFeel().getSliderLayout (fader).textBoxBounds + fader.getPosition();
            // The null test of the parent must stay ahead of the terms that use it, since the
            // chain stops at the first false one.
            fit = fit && parent != nullptr && fader.getParentComponent() == parent && bounds.getWidth() >= 5 && bounds.getHeight() >= 30
                  && parent->getLocalBounds().contains (bounds) && ! bounds.intersects (readout)
                  && ! bounds.intersects (parent->getLocalArea (&panel->muteButtons[k], panel->muteButtons[k].getLocalBounds()));
        }
    }
    return fit;
}

// Checks the first card's faders and the place of the whole card area. The viewed content must be
// at least two cards wide, so that two selected applications have room beside each other.
bool cardsFit (MainComponent& main, MusicCards& cards)
{
    auto& card = cards.getCard (0);
    juce::Viewport* viewport = nullptr;
    for (auto* child : cards.getChildren())
        if (auto* v = dynamic_cast<juce::Viewport*> (child))
            viewport = v;
    auto* parent = cards.getParentComponent();
    auto* viewed = viewport != nullptr ? viewport->getViewedComponent() : nullptr;
    if (viewed == nullptr || parent == nullptr)
        return false;
    // The master fader has another parent than the cards, so its area is converted to the
    // coordinates of the cards' parent before the overlap test.
    auto& master = main.getControls().faders[5];
    return card.isVisible() && card.stream.getHeight() > 44 && ! card.stream.getBounds().intersects (card.headphones.getBounds())
           && main.getLiveLayout().musicCards.contains (cards.getBounds()) && ! cards.getBounds().intersects (areaIn (*parent, master))
           && viewed->getWidth() >= 2 * card.getWidth();
}

// Puts fixed levels on every rail so that the pictures show filled meters without any audio. The
// records array must hold the mixer's meters plus two for each panel, since the index next runs on
// from the mixer's count.
void showSampleLevels (MainComponent& main, std::array<PeakMeter, 10>& records)
{
    auto& controls = main.getControls();
    const auto now = juce::Time::getMillisecondCounterHiRes() / 1000.0;
    const auto show = [now] (FaderMeterView& view, PeakMeter& record, float left, float right, std::uint32_t clips)
    {
        // The frame has to be published before the view is given the record, and all views get the
        // same time so that they are drawn at the same moment of their decay.
        record.addFrame (left, right, clips);
        record.publish();
        view.setLevels (record, true, true, now);
    };
    // The first rail shows full scale with its left clip mark. The others rise by 0.12 per rail,
    // so rail 1 gets 0.24 and rail 2 gets 0.36, which makes mixed-up rails visible in the picture.
    show (controls.meters[0], records[0], 1.0f, 0.0f, PeakMeter::clipLeftBit);
    for (size_t i = 1; i < controls.meters.size(); ++i)
        show (controls.meters[i], records[i], 0.12f * (float)(i + 1), 0.0625f, 0);
    size_t next = controls.meters.size();
    for (auto* panel : { main.getMediaPanels().getMusicPanel(), main.getMediaPanels().getSoundPanel() })
        if (panel != nullptr)
        {
            show (panel->meterViews[0], records[next++], 0.04f, 0.02f, 0);
            show (panel->meterViews[1], records[next++], 0.4f, 0.1f, 0);
        }
}

void resetMeterRecords (std::array<PeakMeter, 10>& records)
{
    for (auto& record : records)
    {
        record.reset (false);
        record.exchangeMaxWord();
    }
}

// Runs the window from an untouched start to the finished pictures. The later checks need the
// lanes and gains that the earlier ones set.
void checkWindow (const juce::File& work, const juce::File& pictures, const Record& record)
{
    WindowFixture w;
    w.engine = makeSuiteEngine (true, work.getChildFile ("meter-vst"), false);
    const auto data = work.getChildFile ("mixer-user-data");
    const auto locations = makeUserDataLocations (data.getChildFile ("Install"), data.getChildFile ("UserData"), data.getChildFile ("Documents"));
    for (const auto& folder : { locations.installDirectory, locations.dataRoot, locations.documentsDirectory })
        folder.createDirectory();
    w.main = std::make_unique<MainComponent> (w.engine.get(), false, work.getChildFile ("mixer-settings.xml"), true, locations);
    // From here on the timer's step happens only when it is called by hand, so no refresh can come
    // between a change and its check.
    w.main->stopTimer();
    auto& main = *w.main;
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Steps the window by hand until its controller is no longer busy, for at most 3 seconds. The
    // short sleep leaves time to the worker, and the extra step after the loop lets the window
    // take in the final status.
    while (main.getController() != nullptr && main.getController()->getStatus().busy
           && juce::Time::getMillisecondCounterHiRes() - start < 3000.0)
    {
        main.timerCallback();
        juce::Thread::sleep (5);
    }
    main.timerCallback();

    auto& apps = w.apps();
    auto& chooser = *apps.getSelector();
    const auto playerApp = player (101), karaokeApp = karaoke (102);
    // Replaces the list of running applications with the two fixtures, so row 0 is the player and
    // row 1 the karaoke application whatever runs on the machine.
    apps.setRunningForTest ({ playerApp, karaokeApp });
    main.setSize (1280, 800);
    chooser.setVisible (true);
    apps.refreshAppMusicControls();
    main.resized();

    auto& engine = *w.engine;
    // The second click is made even if the first fails, and the two run in the written order,
    // which is what puts the player in lane 0 and the karaoke application in lane 1.
    const bool first = clickAppRow (chooser, apps, 0), second = clickAppRow (chooser, apps, 1);
    record ("App Music checkboxes select two apps before audio starts",
            first && second && engine.getLaneApplication (0) == playerApp && engine.getLaneApplication (1) == karaokeApp
                && engine.isStopped() && held (engine));

    apps.refreshAppMusicControls();
    auto& cards = *apps.getCards();
    auto& card = cards.getCard (0);
    // The sliders are found by their child index in the card, so adding a child before them breaks
    // this lookup. A cast that fails makes the gain check fail instead of crashing.
    auto* streamSlider = dynamic_cast<juce::Slider*> (card.getChildComponent (1));
    auto* phonesSlider = dynamic_cast<juce::Slider*> (card.getChildComponent (2));
    bool gains = streamSlider != nullptr && phonesSlider != nullptr;
    if (gains)
    {
        // Two different values prove that each slider reaches its own level: 70 must arrive as 0.7
        // and 30 as 0.3. The notification is synchronous because the levels are read straight
        // afterwards.
        streamSlider->setValue (70.0, juce::sendNotificationSync);
        phonesSlider->setValue (30.0, juce::sendNotificationSync);
        auto& lane = engine.getLaneControl (0);
        const auto vertical = [] (juce::Slider& s)
        {
            return s.getSliderStyle() == juce::Slider::LinearVertical || s.getSliderStyle() == juce::Slider::LinearBarVertical;
        };
        gains = card.isVisible() && streamSlider->isEnabled() && phonesSlider->isEnabled() && vertical (*streamSlider)
                && vertical (*phonesSlider) && lane.streamLevel.load().level == 0.7f && lane.headphonesLevel.load().level == 0.3f;
    }
    record ("Inline gain controls are vertical, editable while stopped and independent", gains);

    const bool unchecked = clickAppRow (chooser, apps, 0);
    // This must be read between the two clicks, while lane 0 is empty. The next click fills it
    // again.
    const bool otherKept = engine.getLaneApplication (0).isEmpty() && engine.getLaneApplication (1) == karaokeApp;
    const bool rechecked = clickAppRow (chooser, apps, 0);
    record ("Unchecking one app leaves the other and restores prior gain on recheck",
            unchecked && otherKept && rechecked && engine.getLaneApplication (0) == playerApp
                && engine.getLaneControl (0).headphonesLevel.load().level == 0.3f);

    // Taken while the chooser is still open, since it is hidden right after this for the mixer
    // pictures.
    record ("Write component snapshot of checkbox selector",
            selftest::writeComponentSnapshot (main, pictures.getChildFile (checkboxPictureName), 1.0f));

    chooser.setVisible (false);
    main.addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
    main.setVisible (true);
    std::array<PeakMeter, 10> records;
    resetMeterRecords (records);
    // Four rounds, two themes by two sizes, report under the same check names, so each layout name
    // is recorded four times. Size and theme are set before the controls are refreshed and
    // measured.
    for (const bool dark : { true, false })
        for (const auto size : { juce::Point<int> (1100, 740), juce::Point<int> (1280, 800) })
        {
            main.setDarkTheme (dark);
            main.setSize (size.x, size.y);
            main.resized();
            apps.refreshAppMusicControls();
            record ("Ten signal rails fit faders at compact and default sizes without overlapping controls", railsFit (main));
            record ("App cards have room for vertical faders and keep the master accessible", cardsFit (main, cards));
            showSampleLevels (main, records);
            const auto name = mixerPictureName (size.x, dark);
            record ("Write component snapshot with sample meter levels",
                    selftest::writeComponentSnapshot (main, pictures.getChildFile (name), 1.0f));
        }
    // Takes the window off the desktop before the fixture destroys it.
    main.removeFromDesktop();
}

// Listen ----------------------------------------------------------------------------------------

void checkListen (const juce::File& work, const Record& record)
{
    auto engine = makeSuiteEngine (true, work.getChildFile ("offline-meter-vst"), false);
    auto& e = *engine;
    auto& mixer = e.getStreamMixer();
    const bool attached = attachPresetUiDevice (e);
    record ("Listen starts OFF and waits for an actual headphone callback", attached && ! mixer.getListenToStream() && ! e.canListenToStream());

    // The voice values follow from these settings: a tone of 0.2 raised by 6 dB is about 0.399,
    // and the microphone level of 0.25 brings the headphone voice to 0.1.
    e.setSyntheticToneLevel (0.2f);
    e.getMicrophone().setInputGainDb (6.0f);
    e.getMicrophone().getLevelControl().setLevel (0.25f);
    for (const auto& [index, level] : { std::pair { 2, 0.5f }, { 0, 0.25f }, { 1, 0.5f }, { 3, 1.0f } })
        mixer.getLevelControl (index).setLevel (level);
    RenderBuffers buffers;

    if (! attached)
    {
        e.setListenToStream (true);
        // Without a device nothing can be rendered, so every later check is recorded as failed and
        // the result still lists all of them. The names must stay identical to those used below.
        for (const char* name :
             { "Listen outputs the exact final stereo StreamBus frame and does not unmute the mic",
               "Muted microphone still shows post-gain signal while both voice faders stay silent", "Engine publishes independent post-fader music and voice levels",
               "Listen OFF restores the headphone mix without changing gain or mute",
               "Direct-playing capture cancels Listen and excludes its copy from headphones",
               "A manual override for regular Monitor cannot authorize Listen", "Verified isolated capture can Listen after settling",
               "Monitor and Stream Master mute clear only their own signal paths",
               "Master mute also silences Listen while the internal Monitor still has voice",
               "Invalid StreamBus falls back to regular headphones with the device still running",
               "Device fault cancels Listen and shuts off output immediately", "Restart keeps Listen OFF and microphone muted" })
            record (name, false);
        return;
    }

    auto* source = e.getLaneSource (0);
    const auto meter = [&e] (int index)
    {
        return meterLevel (e.getPeakMeter (index));
    };
    // Marks the lane as capturing although no capture thread feeds it, so that the engine takes
    // the frames this suite pushes into the ring.
    EngineFixtureAccess::exchangeLaneCapturing (e, 0, true);
    renderListenBlocks (e, buffers);
    e.setListenToStream (true);
    renderListenBlocks (e, buffers);
    // Compares all 256 samples without tolerance, because Listen must pass on the very frames of
    // the Stream. A shorter read fails at once, and the later test for more than 0.1 rules out
    // that two silent blocks match: the music alone gives 0.24 x 0.5 = 0.12.
    bool exact = buffers.streamFrames == blockFrames;
    for (int i = 0; exact && i < blockFrames; ++i)
        exact = buffers.left[(size_t)i] == buffers.stream[(size_t)i].left && buffers.right[(size_t)i] == buffers.stream[(size_t)i].right;
    record ("Listen outputs the exact final stereo StreamBus frame and does not unmute the mic",
            mixer.getListenToStream() && held (e) && exact && std::abs (buffers.phonesLeft()) > 0.1f);

    // The check peak is taken before the voice faders, so it shows about 0.399 although the held
    // microphone leaves both voice meters at exactly zero.
    record ("Muted microphone still shows post-gain signal while both voice faders stay silent",
            e.getMicrophone().takeCheckPeak() > 0.38f && meter (AudioEngine::headphoneVoicePeak) == 0.0f
                && meter (AudioEngine::streamVoicePeak) == 0.0f);

    // Releases the microphone, so that the voice reaches its faders. Music is then expected at
    // 0.24 x 0.25 = 0.06 in the headphones and 0.24 x 0.5 = 0.12 in the Stream.
    clearSafetyHoldUnlessStopped (e.getStatusWord());
    renderListenBlocks (e, buffers);
    record ("Engine publishes independent post-fader music and voice levels",
            near (meter (AudioEngine::headphoneVoicePeak), 0.1f) && near (meter (AudioEngine::streamVoicePeak), 0.2f)
                && near (meter (AudioEngine::headphoneMusicPeak), 0.06f) && near (meter (AudioEngine::streamMusicPeak), 0.12f));
    e.setListenToStream (false);

    renderListenBlocks (e, buffers);
    // The regular headphone mix carries music at +0.06 and -0.06, a difference of 0.12. If Listen
    // were still playing the Stream, the difference would be 0.24.
    record ("Listen OFF restores the headphone mix without changing gain or mute",
            e.canListenToStream() && ! mixer.getListenToStream() && near (buffers.phonesLeft() - buffers.phonesRight(), 0.12f) && ! held (e)
                && mixer.getLevelControl (StreamMixer::streamVoiceLevel).load().level == 0.5f
                && ! mixer.getLevelControl (StreamMixer::streamVoiceLevel).load().muted);

    // The application is selected; the suite stays the lane's capture.
    e.setListenToStream (true);
    renderListenBlocks (e, buffers);
    const bool selected = e.setApplicationSource (0, player (101));
    EngineFixtureAccess::exchangeLaneCapturing (e, 0, true);
    renderListenBlocks (e, buffers);
    setRouteClass (source, platform::routeDirectPlayback);
    renderListenBlocks (e, buffers);
    // Asks for Listen again after the direct route has cancelled it. The check below expects the
    // request to be refused, while the music stays in the Stream and is gone from the headphones.
    e.setListenToStream (true);
    const auto direct = buffers.lastStream();
    record ("Direct-playing capture cancels Listen and excludes its copy from headphones",
            selected && ! e.canListenToStream() && ! mixer.getListenToStream() && std::abs (buffers.phonesLeft() - buffers.phonesRight()) < tolerance
                && std::abs (direct.left - direct.right) >= tolerance);

    setRouteClass (source, platform::routeUnverified);
    // A result of 0 means the override was accepted. The check needs both halves: the regular
    // monitor is on, and Listen is still not available.
    const auto overridden = e.setMusicMonitorOverride();
    renderListenBlocks (e, buffers);
    record ("A manual override for regular Monitor cannot authorize Listen",
            overridden == 0 && e.getMusicMonitorState() && ! e.canListenToStream());

    setRouteClass (source, platform::routeSeparateEndpoint);
    // Blocks must be rendered between the route change and the request, because the engine has to
    // see the new route and settle before it allows Listen.
    renderListenBlocks (e, buffers);
    e.setListenToStream (true);
    renderListenBlocks (e, buffers);
    record ("Verified isolated capture can Listen after settling", mixer.getListenToStream());

    // The two mutes act at different places: the Stream's output meter drops to zero while its
    // music meter, taken before the master, still shows 0.12. In the headphones the music meter
    // goes silent and the voice meter keeps 0.1.
    mixer.getLevelControl (StreamMixer::masterLevel).setMuted (true);
    mixer.getLevelControl (StreamMixer::phonesMusicLevel).setMuted (true);
    renderListenBlocks (e, buffers);
    record ("Monitor and Stream Master mute clear only their own signal paths",
            meter (AudioEngine::streamOutputPeak) == 0.0f && meter (AudioEngine::headphoneMusicPeak) == 0.0f
                && near (meter (AudioEngine::streamMusicPeak), 0.12f) && near (meter (AudioEngine::headphoneVoicePeak), 0.1f));
    record ("Master mute also silences Listen while the internal Monitor still has voice",
            mixer.getListenToStream() && buffers.phonesLeft() == 0.0f && buffers.phonesRight() == 0.0f);

    // With the Stream gone the headphones return to their own mix. The headphone music is still
    // muted from the step before, so what remains is voice, equal on both sides.
    e.getStreamTap().markStopped();
    renderListenBlocks (e, buffers);
    record ("Invalid StreamBus falls back to regular headphones with the device still running",
            ! mixer.getListenToStream() && ! e.canListenToStream() && std::abs (buffers.phonesLeft()) > 0.005f
                && std::abs (buffers.phonesLeft() - buffers.phonesRight()) < tolerance);

    e.audioDeviceError ("Injected diagnostic fault");
    // Renders one single block instead of a whole step, so the check proves that the output is
    // silent in the first block after the fault.
    renderFixtureBlock (e, buffers.left.data(), buffers.right.data());
    record ("Device fault cancels Listen and shuts off output immediately",
            ! mixer.getListenToStream() && ! e.canListenToStream() && held (e) && buffers.phonesLeft() == 0.0f && buffers.phonesRight() == 0.0f);
    e.stopAudio();

    const bool again = attachPresetUiDevice (e);
    record ("Restart keeps Listen OFF and microphone muted", again && ! mixer.getListenToStream() && held (e));
    e.stopAudio();
}

// Two applications ------------------------------------------------------------------------------

juce::var checkTwoApplications (const juce::File& work, const Record& record)
{
    auto engine = makeSuiteEngine (false, work.getChildFile ("dual-app-vst"), false);
    auto& e = *engine;
    // Both applications are selected before the device is attached, and the chain stops at the
    // first step that fails.
    const bool prepared = e.setApplicationSource (0, player (201)) && e.setApplicationSource (1, karaoke (202)) && attachPresetUiDevice (e);
    record ("Two selected loopback inputs prepare independent offline captures", prepared);
    if (! prepared)
    {
        e.stopAudio();
        return {};
    }

    auto& mixer = e.getStreamMixer();
    for (int index : { 0, 1, 3 })
        mixer.getLevelControl (index).setLevel (1.0f);
    // The trim acts on both mixes, so the first application gives 0.24 x 0.5 = 0.12 in each. The
    // second one's Stream level gives 0.24 x 0.75 = 0.18, but in the Stream only.
    e.getLaneControl (0).trim.setLevel (0.5f);
    e.getLaneControl (1).streamLevel.setLevel (0.75f);
    juce::Thread::sleep (200);
    EngineFixtureAccess::exchangeLaneCapturing (e, 0, true);
    EngineFixtureAccess::exchangeLaneCapturing (e, 1, true);
    RenderBuffers buffers;
    renderDualAppBlocks (e, buffers);
    setRouteClass (e.getLaneSource (0), platform::routeSeparateEndpoint);
    setRouteClass (e.getLaneSource (1), platform::routeDirectPlayback);
    renderDualAppBlocks (e, buffers);

    const auto before = buffers.lastStream();
    // The second application is already heard directly, so the right headphone channel must be
    // silent while the right Stream channel carries 0.18. One direct lane is enough to make Listen
    // unavailable.
    record ("A direct second app stays on Stream and cannot double in headphones",
            near (buffers.phonesLeft(), 0.12f) && near (buffers.phonesRight(), 0.0f) && near (before.left, 0.12f) && near (before.right, 0.18f)
                && e.getLaneRouteState (0).usable && ! e.getLaneRouteState (1).usable && ! e.canListenToStream());

    // The headphones fall to 0.12 x 0.25 = 0.03. The Stream is compared with the earlier reading
    // within a millionth, far tighter than the usual tolerance, because nothing on its path was
    // changed.
    e.getLaneControl (0).headphonesLevel.setLevel (0.25f);
    renderDualAppBlocks (e, buffers);
    const auto changed = buffers.lastStream();
    record ("Changing only the per-app Headphones gain leaves both Stream channels unchanged",
            near (buffers.phonesLeft(), 0.03f) && near (changed.left, before.left, 1.0e-6f) && near (changed.right, before.right, 1.0e-6f));

    // With both routes separate Listen becomes available. The left headphone channel must then
    // rise from 0.03 to the Stream's 0.12, which shows that the per-app headphone gain does not
    // act on Listen.
    setRouteClass (e.getLaneSource (1), platform::routeSeparateEndpoint);
    renderDualAppBlocks (e, buffers);
    const bool canListenBefore = e.canListenToStream();
    e.setListenToStream (true);
    renderDualAppBlocks (e, buffers);
    const bool canListenAfter = e.canListenToStream();
    const auto stream = buffers.lastStream();

    // The object is reference counted and passes to the var at the return, so no early exit may be
    // added between here and there.
    auto* evidence = new juce::DynamicObject();
    evidence->setProperty ("canListenBefore", canListenBefore);
    evidence->setProperty ("canListenAfter", canListenAfter);
    evidence->setProperty ("preview", mixer.getListenToStream());
    evidence->setProperty ("muted", held (e));
    evidence->setProperty ("phonesL", (double)buffers.phonesLeft());
    evidence->setProperty ("phonesR", (double)buffers.phonesRight());
    evidence->setProperty ("streamL", (double)stream.left);
    evidence->setProperty ("streamR", (double)stream.right);
    evidence->setProperty ("beforeL", (double)before.left);
    evidence->setProperty ("beforeR", (double)before.right);
    evidence->setProperty ("firstPolicyRoute", routeword::routeClassOf (e.getLaneSource (0)->getRouteWord().load()));
    evidence->setProperty ("secondPolicyRoute", routeword::routeClassOf (e.getLaneSource (1)->getRouteWord().load()));

    record ("Once both routes are isolated Listen delivers the unaltered final Stream",
            mixer.getListenToStream() && buffers.phonesLeft() == stream.left && buffers.phonesRight() == stream.right
                && near (stream.left, before.left, 1.0e-6f) && near (stream.right, before.right, 1.0e-6f) && held (e));
    e.stopAudio();
    return juce::var (evidence);
}
} // namespace

// Runs the three sections in order and returns the numbers of the last one. An exception from the
// window section is recorded as a failure under its first check name, whichever step threw, and
// the audio sections still run. Exceptions from those go on to the caller.
juce::var checkMixerAndListen (const juce::File& work, const juce::File& pictures, const Record& record)
{
    try
    {
        checkWindow (work, pictures, record);
    }
    catch (const std::exception&)
    {
        record ("App Music checkboxes select two apps before audio starts", false);
    }
    checkListen (work, record);
    return checkTwoApplications (work, record);
}
// Lists the five pictures checkWindow writes, in the same order: the checkbox picture, then both
// widths in dark and both in light, for example mixer-1100-dark.png.
juce::StringArray mixerPictureNames()
{
    juce::StringArray names { checkboxPictureName };
    for (const bool dark : { true, false })
        for (const int width : mixerPictureWidths)
            names.add (mixerPictureName (width, dark));
    return names;
}
} // namespace rvl
