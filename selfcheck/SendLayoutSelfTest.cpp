#include "selfcheck/SendLayoutSelfTest.h"

#include "dsp/GainWord.h"
#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/PresetUiDevice.h"
#include "selfcheck/SuiteFrame.h"
#include "selfcheck/SuiteWindow.h"
#include "storage/ProjectExclusiveFile.h"
#include "ui/main/CapturedAppsSection.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/MediaPanel.h"
#include "ui/main/ReturnsSection.h"

#include <cmath>
#include <stdexcept>

/*  Implementation notes
    Everything runs on the message thread. The suite drives the window through its
    controls' own callbacks and the engine through its level words, and renders audio by
    calling the engine's callback itself on the offline fixture device; it plays the capture
    thread's part (filling lane 0's ring) and the Stream tap reader's part. The layout cases
    set the window's application slots without asking the engine for a lane change, as a
    layout measurement captures nothing. The PCM window's configuration worker is stopped
    and joined before the first callback, so nothing but the suite touches the engine's
    lifecycle from then on. */

namespace rvl
{
std::uint64_t forceRouteClass (std::atomic<std::uint64_t>& routeWord, int routeClass) noexcept
{
    auto old = routeWord.load();
    while (! routeWord.compare_exchange_weak (old, ((old & ~routeword::classMask) | ((std::uint64_t)routeClass & routeword::classMask))
                                                       + routeword::oneChange))
    {
    }
    return old;
}

namespace
{
const juce::String scope = "Actual JUCE components/callbacks and real VST3; offline AudioEngine PCM; production SharedReturn media tap "
                           "fixture; no physical device or OBS acceptance. Existing serialization preserves Return state in display order.";
const juce::String legacyPlayerPath = selftest::fixtureExecutablePath ("c:\\ravelinthorpe-fixtures\\player.exe");
constexpr int settlePasses = 1500;
constexpr float tolerance = 2.5e-4f;
constexpr int vocalRow = 0, bgmRow = 1, soundsRow = 2;

const selftest::SuitePolicy& sendLayoutPolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--send-layout-selftest";
        p.options = { { "--plugin", true } };
        p.resultFile = "send-layout-results.json";
        p.pump = { 100, 1, false };
        p.exceptions = { selftest::ExceptionPolicy::Form::namedRecord, "Focused suite completes", "Unknown exception" };
        p.failedCheckExitCode = 6;
        p.failedWriteExitCode = 6;
        p.secondRun = selftest::SecondRun::suiteDecides; // fails at "sends.rvlp"
        return p;
    }();
    return policy;
}

bool nearlyEqual (float a, float b) { return std::abs (a - b) < tolerance; }

float levelOf (GainWord& word) { return gainOf (word.load()); }
bool isOff (GainWord& word) { return isGainMuted (word.load()); }
void setOff (GainWord& word, bool off)
{
    if (off)
        word.fetch_or (gainWordMuteBit);
    else
        word.fetch_and (~gainWordMuteBit);
}

MusicApplication makeApplication (std::uint32_t pid, std::uint64_t created, const juce::String& path, const juce::String& name)
{
    MusicApplication a;
    a.processId = pid;
    a.creationTime = created;
    a.executablePath = path;
    a.displayName = name;
    return a;
}

MusicApplication legacyPlayer() { return makeApplication (101, 1001, legacyPlayerPath, "Legacy Player"); }

MusicApplication layoutApplication (int i)
{
    return makeApplication ((std::uint32_t) (101 + i), (std::uint64_t) (1001 + i), selftest::fixtureExecutablePath ("c:\\fixture" + juce::String (i) + ".exe"),
                            "Player " + juce::String (i + 1));
}

juce::String decimals (float value, int places) { return juce::String (value, places); }

bool inside (juce::Rectangle<int> inner, juce::Rectangle<int> outer) { return outer.contains (inner); }

/** The window's send words of slot s for the three rows: Vocal, BGM, Sound FX. */
GainWord& sourceSend (AudioEngine& engine, int row, int slot)
{
    auto& lane = engine.getReturnLane (slot);
    return row == vocalRow ? lane.vocalSend.getWord() : row == bgmRow ? lane.musicSend.getWord()
                                                                      : lane.padsSend.getWord();
}

using Window = selftest::SuiteWindow;

class SendLayoutSuite
{
public:
    SendLayoutSuite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens)
        : run (suiteRun)
        , log (suiteRun.getLog())
        , folder (suiteRun.getReportFolder())
        , pluginPath (selftest::absolutePathArgument (tokens, "--plugin"))
    {
    }

    void runPhases()
    {
        setUp();
        sendControls();
        legacyApplicationSend();
        sendsProjectRoundTrip();
        layoutMatrix();
        pcmPhase();
    }

    void tearDown()
    {
        types.clear();
        format.reset();
        pcm.reset();
        ui.reset();
        juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
        run.pump (20);
    }

    int finish()
    {
        auto results = run.startResults();
        auto* object = results.getDynamicObject();
        object->setProperty ("checks", log.getChecks());
        object->setProperty ("measurements", measurements);
        object->setProperty ("captures", captures);
        object->setProperty ("scope", scope);
        return run.finish (results);
    }

private:
    // Set-up ---------------------------------------------------------------------------------
    Window makeWindow (const juce::String& vstFolder, const juce::String& settings)
    {
        auto w = Window::make (folder, vstFolder, settings);
        w.main->setSize (1280, 800);
        return w;
    }

    /** Up to 1500 ticks, 2 ms pumps between them. */
    bool settle (Window& w, const std::function<bool()>& more = {})
    {
        return w.settle (settlePasses, 2.0, run.getPolicy().pump, more).settled;
    }

    void settleStart (Window& w, const juce::String& which)
    {
        const auto outcome = w.settle (settlePasses, 2.0, run.getPolicy().pump);
        std::printf ("%s settled after %d ticks\n", which.toRawUTF8(), outcome.ticks);
        std::fflush (stdout);
    }

    void setUp()
    {
        ui = makeWindow ("host", "settings.xml");
        settleStart (ui, "Send-layout UI window");
        selftest::requireCheck (log, "Offline UI settles with no physical stream",
                                ! ui.isRestoreInProgress() && ! ui.engine->isDeviceOpen() && ui.isMicrophoneHeld());
    }

    // Send controls -----------------------------------------------------------------------------
    SourceSendKnobs& row (const Window& w, int r) const { return w.returns().getRow (r); }

    bool sendRowsAllHidden (const Window& w) const
    {
        for (int r = 0; r < 3; ++r)
            if (row (w, r).isVisible())
                return false;
        return true;
    }

    juce::Button& addButton (const Window& w) const { return w.control<juce::Button> ("addReturn"); }

    void clickAdd (Window& w)
    {
        auto& add = addButton (w);
        add.onClick();
        w.main->refreshReturnStrips();
    }

    void removeReturnThroughUi (Window& w, int slot)
    {
        juce::Button* remove = nullptr;
        auto& strip = w.returns().getStrip (slot);
        for (auto* child : strip.getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && remove == nullptr && b->getTitle() == "Remove Return")
                remove = b;
        log.record ("Real Remove action exists", remove != nullptr);
        if (remove == nullptr)
            throw std::runtime_error ("Real Remove action exists");
        remove->triggerClick();
        run.pump (20);
        auto* confirmation = juce::ModalComponentManager::getInstance()->getModalComponent (0);
        log.record ("Remove confirmation exists", confirmation != nullptr);
        if (confirmation == nullptr)
            throw std::runtime_error ("Remove confirmation exists");
        confirmation->exitModalState (1);
        run.pump (30);
        w.main->refreshReturnStrips();
    }

    void sendControls()
    {
        auto& engine = *ui.engine;
        selftest::requireCheck (log, "Zero Returns has no source Send knobs", sendRowsAllHidden (ui));

        for (int i = 1; i <= 4; ++i)
        {
            const int before = ui.micFader().getHeight();
            clickAdd (ui);
            const auto& order = ui.returns().getOrder();
            selftest::requireCheck (log, "Add creates exactly one stable slot", (int)order.size() == i && order.back() == i - 1);
            log.record ("Adding Send rows never shortens faders", ui.micFader().getHeight() >= before);
            for (int r = 0; r < 3; ++r)
            {
                auto& knob = row (ui, r).getCell (i - 1).knob;
                log.record ("New Send starts at minus infinity",
                            knob.getValue() == 0.0 && knob.getDoubleClickReturnValue() == 0.0 && knob.getTooltip().contains ("dB"));
            }
        }

        for (int r = 0; r < 3; ++r)
            for (int k = 0; k < 4; ++k)
            {
                const float value = (float)(k + r + 1) * 0.1f;
                row (ui, r).getCell (k).knob.setValue (value, juce::sendNotificationSync);
                log.record ("Source knob writes only its actual stable Return parameter",
                            std::abs (levelOf (sourceSend (engine, r, k)) - value) < 1.0e-4f);
            }

        auto& vocalToA = sourceSend (engine, vocalRow, 0);
        auto& vocalKnobA = row (ui, vocalRow).getCell (0).knob;
        setOff (vocalToA, true);
        ui.main->refreshReturnStrips();
        vocalKnobA.setValue (0.3712, juce::sendNotificationSync);
        const auto exactDb = juce::String (20.0f * std::log10 (0.3712f), 6);
        log.record ("Gain edit preserves the stored disabled state and exact dB tooltip",
                    isOff (vocalToA) && vocalKnobA.getTooltip().contains (exactDb), vocalKnobA.getTooltip());

        row (ui, vocalRow).getCell (0).button.onClick();
        log.record ("A label toggles only this send without changing its gain", ! isOff (vocalToA) && nearlyEqual (levelOf (vocalToA), 0.3712f));

        const auto now = juce::Time::currentTimeMillis();
        const juce::MouseEvent doubleClick (juce::Desktop::getInstance().getMainMouseSource(), {}, juce::ModifierKeys(), 0.0f, 0.0f, 0.0f, 0.0f,
                                            0.0f, &vocalKnobA, &vocalKnobA, juce::Time (now), {}, juce::Time (now), 2, false);
        vocalKnobA.mouseDoubleClick (doubleClick);
        log.record ("Actual JUCE double-click resets the Send to silence", levelOf (vocalToA) == 0.0f);

        vocalKnobA.setValue (0.4, juce::sendNotificationSync);
        vocalKnobA.keyPressed (juce::KeyPress (juce::KeyPress::homeKey));
        log.record ("Keyboard Home resets only the focused Send",
                    levelOf (vocalToA) == 0.0f && levelOf (sourceSend (engine, vocalRow, 2)) > 0.0f);

        const auto vocalC = levelOf (sourceSend (engine, vocalRow, 2)), vocalD = levelOf (sourceSend (engine, vocalRow, 3));
        removeReturnThroughUi (ui, 1);
        auto& vocal = row (ui, vocalRow);
        log.record ("Removing B leaves C and D labels and values bound to their original slots",
                    vocal.getShownSlots() == std::vector<int> { 0, 2, 3 } && ! vocal.getCell (1).knob.isVisible()
                        && vocal.getCell (2).button.getButtonText() == "C" && levelOf (sourceSend (engine, vocalRow, 2)) == vocalC
                        && levelOf (sourceSend (engine, vocalRow, 3)) == vocalD);

        vocal.getCell (2).knob.setValue (0.63, juce::sendNotificationSync);
        log.record ("Editing C after deleting B cannot write B or D",
                    nearlyEqual (levelOf (sourceSend (engine, vocalRow, 2)), 0.63f) && levelOf (sourceSend (engine, vocalRow, 3)) == vocalD);

        clickAdd (ui);
        log.record ("Recreated B is silent without stealing C state",
                    vocal.getShownSlots() == std::vector<int> { 0, 2, 3, 1 } && levelOf (sourceSend (engine, vocalRow, 1)) == 0.0f
                        && nearlyEqual (levelOf (sourceSend (engine, vocalRow, 2)), 0.63f));
    }

    void legacyApplicationSend()
    {
        auto& engine = *ui.engine;
        selftest::requireCheck (log, "Synthetic application selection", engine.setApplicationSource (0, legacyPlayer(), nullptr));
        ui.apps().setSlotsForTest ({ legacyPlayer(), {}, {}, {} });
        // The Return remembers the send as the window does when an application leaves it.
        auto& appSend = engine.getReturnLane (0).appSend[0].getWord();
        storeGain (appSend, 0.37f);
        setOff (appSend, true);
        ui.main->rememberAppReturnSends (0, legacyPlayerPath);
        ui.apps().refreshAppMusicControls();
        ui.main->refreshReturnStrips();
        log.record ("Legacy app send has a visible safe compatibility indication", ui.returns().getLegacyLabel().isVisible());
    }

    void sendsProjectRoundTrip()
    {
        auto& engine = *ui.engine;
        ProjectDocument captured;
        selftest::requireCheck (log, "Capture Returns without codec changes", ui.main->captureSharedReturns (captured).wasOk());
        const auto file = folder.getChildFile ("sends.rvlp");
        selftest::requireCheck (log, "Save project through production path", ui.main->saveProjectTo (file, false, false).wasOk());

        ExclusiveProjectDocument decoded;
        decoded.preset = UnifiedVocalPreset();
        decoded.preset.name = "New Vocal Preset";
        decoded.preset.payload = VocalProcessingPayload();
        const bool loaded = loadExclusiveProjectFile (file, decoded).wasOk();
        const auto& returns = decoded.sharedReturns;
        selftest::requireCheck (log, "Production project decoder preserves disabled legacy send",
                                loaded && ! returns.empty() && ! returns.front().sends.empty() && returns.front().sends.front().gain == 0.37f
                                    && ! returns.front().sends.front().on);

        ui.main->getProjectState().savedFingerprint = ui.main->buildStateFingerprint();
        ui.main->openProjectFile (file);
        settle (ui);
        selftest::requireCheck (log, "Production load settles", ui.main->getProjectState().pendingProject == nullptr && ! ui.isRestoreInProgress());

        bool kept = ui.returns().getOrder().size() == returns.size();
        for (size_t j = 0; kept && j < returns.size(); ++j)
        {
            auto& lane = engine.getReturnLane ((int)j);
            kept = std::abs (lane.vocalSend.load().level - returns[j].vocal) < tolerance
                   && std::abs (lane.padsSend.load().level - returns[j].sounds) < tolerance
                   && std::abs (lane.musicSend.load().level - returns[j].bgm) < tolerance
                   && ui.returns().getSettings ((int)j).name == returns[j].name;
        }
        auto& appSend = engine.getReturnLane (0).appSend[0].getWord();
        log.record ("Send values travel with their Return chain on existing-format save/load",
                    kept && isOff (appSend) && levelOf (appSend) == 0.37f);
    }

    // Layout matrix ------------------------------------------------------------------------------
    struct WalkFlags
    {
        bool tall = true, contained = true;
        int count = 0;
    };

    void walkMixerControls (WalkFlags& flags, juce::Component& component)
    {
        for (auto* child : component.getChildren())
        {
            if (! child->isVisible())
                continue;
            auto* slider = dynamic_cast<juce::Slider*> (child);
            if (slider != nullptr && slider->isVertical())
            {
                flags.tall = flags.tall && child->getHeight() > 187;
                const auto layout = slider->getLookAndFeel().getSliderLayout (*slider);
                const auto local = child->getLocalBounds();
                flags.contained = flags.contained && inside (layout.sliderBounds, local) && inside (layout.textBoxBounds, local)
                                  && ! layout.sliderBounds.intersects (layout.textBoxBounds);
                ++flags.count;
            }
            flags.contained = flags.contained && inside (child->getBounds(), component.getLocalBounds());
            auto* viewport = dynamic_cast<juce::Viewport*> (child);
            if (slider == nullptr && viewport == nullptr)
                walkMixerControls (flags, *child);
            else if (viewport != nullptr && viewport->getViewedComponent() != nullptr)
                walkMixerControls (flags, *viewport->getViewedComponent());
        }
    }

    void setApplications (Window& w, int count)
    {
        std::array<MusicApplication, 4> slots {};
        for (int i = 0; i < count; ++i)
            slots[(size_t)i] = layoutApplication (i);
        w.apps().setSlotsForTest (slots);
        w.apps().refreshAppMusicControls();
    }

    juce::Button& firstMuteOf (MediaPanel* panel) const
    {
        if (panel == nullptr)
            throw std::runtime_error ("The main window has no media panels");
        return panel->muteButtons[0];
    }

    void snapshot (juce::Component& component, const juce::String& name)
    {
        selftest::recordComponentSnapshot (log, component, folder, name, "JUCE snapshot ");
        captures.add (name + ".png");
    }

    void layoutCase (int returnsCount, int appCount, bool dark, int width, int height)
    {
        auto& main = *ui.main;
        main.setDarkTheme (dark);
        main.setSize (width, height);
        main.resized();
        main.refreshReturnStrips();
        const auto name = "r" + juce::String (returnsCount) + "-a" + juce::String (appCount) + "-" + juce::String (width) + "x"
                          + juce::String (height) + (dark ? "-dark" : "-light");

        auto& mixer = ui.mixerRow();
        const auto& layout = main.getLiveLayout();
        WalkFlags flags;
        walkMixerControls (flags, mixer);
        log.record (name + ": control-aware tracks and contained readouts", flags.tall && flags.contained && flags.count >= 10,
                    "faders=" + juce::String (flags.count));

        auto& returns = ui.returns();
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
        auto& bgmMute = firstMuteOf (main.getMusicPanel());
        auto& soundsMute = firstMuteOf (main.getSoundPanel());
        bool sends = true;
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
        oneRow = oneRow && ! returnsViewport.getVerticalScrollBar().isVisible() && ! returnsViewport.getHorizontalScrollBar().isVisible()
                 && returnsViewport.getViewedComponent() != nullptr
                 && returnsViewport.getViewWidth() >= returnsViewport.getViewedComponent()->getWidth();
        log.record (name + ": one row and only outer mixer horizontal scrolling", oneRow);

        auto& sidebar = Window::viewportOf (ui.control<juce::Component> ("mediaCanvas"));
        const int sidebarWidth = sidebar.getWidth();
        const auto& enclosureArea = layout.returnsArea;
        log.record (name + ": compact BGM/Sound width matches shared sidebar",
                    soundsStrip.getWidth() + bgmStrip.getWidth() + 8 == sidebarWidth && sidebarWidth >= 270 && sidebarWidth <= 320
                        && bgmStrip.getX() == juce::jmax (sidebar.getX() - 20, enclosureArea.getRight() + 8));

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
            pageViewport.setViewPosition (0, ui.page().getHeight());
            mixerViewport.setViewPosition (mixer.getWidth(), 0);
            snapshot (main, name + "-mixer-right");
            snapshot (mixer, name + "-full-row");
        }
    }

    void layoutMatrix()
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
        main.setSize (1920, 1100);
        const int first = ui.micFader().getHeight();
        main.setSize (1920, 1300);
        const int second = ui.micFader().getHeight();
        log.record ("Faders continue growing with available height rather than stopping at the old cap", second > first);

        setApplications (ui, 0);
        main.refreshReturnStrips();
        auto& appSend = ui.engine->getReturnLane (0).appSend[0].getWord();
        log.record ("Layout, theme and topology never reset the retained legacy send", levelOf (appSend) == 0.37f && isOff (appSend));
    }

    // PCM -------------------------------------------------------------------------------------------
    struct PcmProbe
    {
        std::array<float, 256> left {}, right {};
        std::array<StereoFrame, 256> tap {};

        float phones() const { return left[255]; }
        float stream() const { return tap[255].left; }
        float streamRight() const { return tap[255].right; }
    };

    void renderPcmBlocks (int n)
    {
        auto& engine = *pcm.engine;
        auto* source = engine.getLaneSource (0);
        for (int b = 0; b < n; ++b)
        {
            if (source != nullptr)
            {
                auto& ring = source->getRing();
                while (juce::jmin<std::uint64_t> (ring.getWritten() - ring.getRead(), 32768) < 2560)
                    if (! ring.push ({ 0.1f, 0.0f }))
                        break; // a full ring counts the drop itself
            }
            engine.getVstHost().serviceDeferredWork();
            renderFixtureBlock (engine, probe.left.data(), probe.right.data());
            engine.getStreamTap().read (probe.tap.data(), 256);
        }
    }

    void renderMediaPacedBlocks()
    {
        auto& media = pcm.engine->getMediaEngine();
        for (int b = 0; b < 24; ++b)
        {
            run.pumpUntil ([&media]
                           {
                               return media.getBufferedMusicFrames() > 4095;
                           },
                           1000.0);
            renderPcmBlocks (1);
        }
    }

    void setEffectParameter (int chain, const juce::String& name, float value)
    {
        pcm.engine->getVstHost().callWithEffect (chain, 0, [&] (juce::AudioPluginInstance& instance)
                                                 {
                                                     for (auto* parameter : instance.getParameters())
                                                         if (parameter->getName (64) == name)
                                                             parameter->setValueNotifyingHost (value);
                                                 });
    }

    bool addFixtureEffect (int chain)
    {
        auto& host = pcm.engine->getVstHost();
        const auto added = host.addEffect (chain, *types.getFirst(), {});
        const auto& nodes = host.getChainNodes (chain);
        return added.wasOk() && ! nodes.empty() && nodes.back()->instance != nullptr;
    }

    bool writeMediaFixture (const juce::File& file)
    {
        auto stream = std::make_unique<juce::FileOutputStream> (file, 0x8000);
        const bool opened = stream->openedOk() && stream->setPosition (0) && stream->truncate().wasOk();
        selftest::requireCheck (log, "Create isolated media fixture", opened);
        juce::WavAudioFormat wav;
        std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));
        if (writer != nullptr)
            stream.release(); // the writer owns it now
        selftest::requireCheck (log, "Create WAV writer", writer != nullptr);
        juce::AudioBuffer<float> pcmFixture (2, 96000);
        juce::FloatVectorOperations::fill (pcmFixture.getWritePointer (0), 0.04f, 96000);
        juce::FloatVectorOperations::fill (pcmFixture.getWritePointer (1), 0.02f, 96000);
        selftest::requireCheck (log, "Write constant PCM media fixture", writer->writeFromAudioSampleBuffer (pcmFixture, 0, 96000));
        writer.reset();
        return true;
    }

    void pcmSetUp()
    {
        pcm = makeWindow ("pcm-host", "pcm-settings.xml");
        settleStart (pcm, "Send-layout PCM window");
        selftest::requireCheck (log, "PCM UI settled", ! pcm.isRestoreInProgress());
        auto& engine = *pcm.engine;
        pcm.main->addSharedFxReturn();
        pcm.main->addSharedFxReturn();

        format = std::make_unique<juce::VST3PluginFormat>();
        if (pluginPath.isNotEmpty())
            format->findAllTypesForFile (types, pluginPath);
        selftest::requireCheck (log, "Real VST3 fixture available", ! types.isEmpty());

        const float streamLevels[] = { 0.75f, 0.5f }, phonesLevels[] = { 0.25f, 0.5f };
        for (int s = 0; s < 2; ++s)
        {
            const bool loaded = addFixtureEffect (2 + s);
            log.record ("Return real VST3 loaded", loaded);
            if (! loaded)
                throw std::runtime_error ("Return real VST3 loaded");
            setEffectParameter (2 + s, "Gain", 0.25f);
            auto& lane = engine.getReturnLane (s);
            lane.enabled.store (1);
            lane.streamLevel.setLevel (streamLevels[s]);
            lane.headphonesLevel.setLevel (phonesLevels[s]);
        }
        run.pump (40);
        engine.getVstHost().serviceDeferredWork();

        const auto media = folder.getChildFile ("constant-media.wav");
        writeMediaFixture (media);
        MediaLibrary library;
        MediaItem track;
        track.name = "Constant media";
        track.path = media.getFullPathName();
        library.playlist.push_back (track);
        library.pads[0] = track;
        library.pads[0].id = juce::Uuid().toString();
        library.selected = 0;
        library.loop = 1;
        library.fade = false;
        padId = library.pads[0].id;
        selftest::requireCheck (log, "Production media preparation", engine.getMediaEngine().applyLibrary (library).wasOk());

        selftest::requireCheck (log, "PCM app fixture selected", engine.setApplicationSource (0, legacyPlayer(), nullptr));
        pcm.apps().setSlotsForTest ({ legacyPlayer(), {}, {}, {} });
        pcm.apps().refreshAppMusicControls();

        // The window's configuration worker goes before the first callback.
        if (auto* controller = pcm.main->getController())
        {
            controller->stop();
            run.pumpUntil ([controller]
                           {
                               return controller->isFinished();
                           },
                           2000.0);
        }

        selftest::requireCheck (log, "Real callback starts only offline fixture device", attachPresetUiDevice (engine));
        for (int level : { 0, 1, 3 })
            engine.getStreamMixer().getLevelControl (level).setLevel (1.0f);
        if (engine.isSyntheticMicrophone())
            engine.setSyntheticToneLevel (0.08f);
        if (auto* source = engine.getLaneSource (0); source != nullptr && ! source->isCapturing())
            source->captureStreamStarted();
        engine.getReturnLane (0).appSend[0].setLevel (0.5f);
        probe = {};
        if (auto* source = engine.getLaneSource (0))
            forceRouteClass (source->getRouteWord(), 3);
    }

    void pcmChecks()
    {
        auto& engine = *pcm.engine;
        auto& main = *pcm.main;
        auto& host = engine.getVstHost();
        auto& laneA = engine.getReturnLane (0);
        auto& laneB = engine.getReturnLane (1);
        auto& appSendA = laneA.appSend[0].getWord();
        auto& appSendB = laneB.appSend[0].getWord();

        // 1. Layout and theme do not touch the audio.
        renderPcmBlocks (24);
        const auto keptTap = probe.tap;
        const float keptPhones = probe.phones();
        const auto fingerprint = main.buildStateFingerprint();
        main.setDarkTheme (false);
        main.setSize (1280, 800);
        main.refreshReturnStrips();
        main.setDarkTheme (true);
        main.setSize (1920, 1080);
        main.refreshReturnStrips();
        renderPcmBlocks (24);
        float delta = 0.0f;
        for (size_t i = 0; i < probe.tap.size(); ++i)
            delta = juce::jmax (delta, std::abs (probe.tap[i].left - keptTap[i].left), std::abs (probe.tap[i].right - keptTap[i].right));
        log.record ("Layout/theme sync preserves control state and PCM within ASRC float roundoff",
                    main.buildStateFingerprint() == fingerprint && delta < 1.0e-7f && std::abs (probe.phones() - keptPhones) < 1.0e-7f
                        && nearlyEqual (probe.stream(), 0.11875f) && nearlyEqual (probe.phones(), 0.10625f),
                    "max PCM delta=" + decimals (delta, 10) + ", Stream=" + decimals (probe.stream(), 8) + ", Phones="
                        + decimals (probe.phones(), 8));

        // 2. The voice through Return A, then the mute.
        row (pcm, vocalRow).getCell (0).knob.setValue (0.4, juce::sendNotificationSync);
        clearSafetyHoldUnlessStopped (engine.getStatusWord());
        renderPcmBlocks (24);
        bool voiceWet = false;
        for (const auto& frame : probe.tap)
            voiceWet = voiceWet || std::abs (frame.right) > 0.01f;
        engine.getStatusWord().fetch_or (statusSafetyHold);
        host.serviceDeferredWork();
        renderPcmBlocks (24);
        log.record ("Vocal knob reaches processed source and mic mute stops new excitation",
                    voiceWet && probe.streamRight() == 0.0f && nearlyEqual (probe.stream(), 0.11875f),
                    "voiceWet=" + juce::String (voiceWet ? 1 : 0) + ", Stream=" + decimals (probe.stream(), 8) + ", right="
                        + decimals (probe.streamRight(), 8));

        // 3. A send jump glides.
        laneA.vocalSend.setLevel (0.0f);
        storeGain (appSendA, 0.0f);
        renderPcmBlocks (24);
        storeGain (appSendA, 0.5f);
        renderPcmBlocks (1);
        bool smooth = true;
        for (size_t i = 1; i < probe.tap.size(); ++i)
            smooth = smooth && std::abs (probe.tap[i].left - probe.tap[i - 1].left) < 2.0e-4f;
        log.record ("Actual send parameter ramps smoothly rather than jumping to target",
                    smooth && probe.stream() > 0.1f && probe.stream() < 0.1187f);

        // 4. One source into two Returns.
        renderPcmBlocks (24);
        storeGain (appSendB, 0.25f);
        renderPcmBlocks (24);
        log.record ("One source feeds two Returns without dry duplication or feedback",
                    nearlyEqual (probe.stream(), 0.125f) && nearlyEqual (probe.phones(), 0.1125f),
                    "Stream=" + decimals (probe.stream(), 8) + ", Phones=" + decimals (probe.phones(), 8));

        // 5. Listening to the Stream.
        engine.setListenToStream (true);
        renderPcmBlocks (24);
        log.record ("Listen to Stream includes final shared wet output",
                    engine.getStreamMixer().getListenToStream() && probe.phones() == probe.stream());

        // 6. A disabled send.
        engine.setListenToStream (false);
        storeGain (appSendB, 0.0f);
        setOff (appSendA, true);
        renderPcmBlocks (24);
        log.record ("Legacy disabled send preserves dry and saved gain", nearlyEqual (probe.stream(), 0.1f) && levelOf (appSendA) == 0.5f);

        // 7. The source's own mute.
        setOff (appSendA, false);
        auto& input = engine.getLaneControl (0).trim.getWord();
        setOff (input, true);
        renderPcmBlocks (24);
        log.record ("Source input mute stops both dry and new Return excitation", nearlyEqual (probe.stream(), 0.0f));

        // 8-9. The effect's tail.
        setOff (input, false);
        setEffectParameter (2, "Operation", 1.0f);
        run.pump (40);
        host.serviceDeferredWork();
        renderPcmBlocks (24);
        laneA.enabled.store (0);
        renderPcmBlocks (4);
        log.record ("Stopping new input leaves a naturally decaying effect tail", probe.tap[204].left > 0.10001f,
                    "Stream[204]=" + decimals (probe.tap[204].left, 8));
        renderPcmBlocks (24);
        log.record ("Tail decays to dry without a feedback loop", nearlyEqual (probe.stream(), 0.1f));

        // 10-13. Music and pads through the Send knobs.
        setEffectParameter (2, "Operation", 0.0f);
        run.pump (40);
        host.serviceDeferredWork();
        laneA.enabled.store (1);
        storeGain (appSendA, 0.0f);
        laneA.vocalSend.setLevel (0.0f);
        auto& media = engine.getMediaEngine();
        for (int level = 0; level < 4; ++level)
            media.getLevel (level).setLevel (1.0f);
        const bool playing = media.playMusic();
        const bool padPlaying = media.triggerPad (padId);
        log.record ("Production BGM and sound playback start offline", playing && padPlaying);
        if (! (playing && padPlaying))
            throw std::runtime_error ("Production BGM and sound playback start offline");
        renderPcmBlocks (1);
        run.pump (50);
        row (pcm, bgmRow).getCell (0).knob.setValue (0.25, juce::sendNotificationSync);
        row (pcm, soundsRow).getCell (0).knob.setValue (0.125, juce::sendNotificationSync);
        renderMediaPacedBlocks();
        log.record ("Real BGM and Sound knobs feed the same Return through AudioEngine",
                    nearlyEqual (probe.stream(), 0.185625f) && nearlyEqual (probe.streamRight(), 0.0428125f)
                        && nearlyEqual (probe.phones(), 0.181875f),
                    "Stream=" + decimals (probe.stream(), 8) + ", right=" + decimals (probe.streamRight(), 8) + ", Phones="
                        + decimals (probe.phones(), 8));

        auto& bgmStream = media.getLevel (MediaEngine::musicToStream).getWord();
        setOff (bgmStream, true);
        renderMediaPacedBlocks();
        log.record ("BGM Stream mute preserves the established post-volume send tap",
                    nearlyEqual (probe.stream(), 0.141875f) && nearlyEqual (probe.streamRight(), 0.0209375f));

        media.stopAllSounds();
        setOff (bgmStream, false);
        row (pcm, bgmRow).getCell (1).knob.setValue (0.5, juce::sendNotificationSync);
        renderMediaPacedBlocks();
        log.record ("Actual BGM source feeds multiple Return chains independently",
                    nearlyEqual (probe.stream(), 0.14875f) && nearlyEqual (probe.streamRight(), 0.024375f));

        // 14-17. The application's own levels and Insert.
        media.stopMusic();
        media.stopAllSounds();
        for (int s = 0; s < 4; ++s)
        {
            engine.getReturnLane (s).musicSend.setLevel (0.0f);
            engine.getReturnLane (s).padsSend.setLevel (0.0f);
        }
        auto& lane0 = engine.getLaneControl (0);
        lane0.trim.setLevel (0.5f);
        lane0.streamLevel.setLevel (0.25f);
        lane0.headphonesLevel.setLevel (0.75f);
        renderPcmBlocks (24);
        log.record ("Independent app input, Stream and Phones levels still produce correct PCM",
                    nearlyEqual (probe.stream(), 0.0125f) && nearlyEqual (probe.phones(), 0.0375f));

        const bool insert = addFixtureEffect (6);
        log.record ("Existing per-app Insert accepts real VST3", insert);
        if (! insert)
            throw std::runtime_error ("Existing per-app Insert accepts real VST3");
        setEffectParameter (6, "Gain", 0.25f);
        run.pump (40);
        host.serviceDeferredWork();
        renderPcmBlocks (24);
        log.record ("Per-app Insert remains before the independent output gains",
                    nearlyEqual (probe.stream(), 0.00625f) && nearlyEqual (probe.phones(), 0.01875f));

        lane0.streamLevel.setLevel (0.75f);
        renderPcmBlocks (24);
        log.record ("App Stream edit leaves Headphones PCM independent",
                    nearlyEqual (probe.stream(), 0.01875f) && nearlyEqual (probe.phones(), 0.01875f));
        engine.stopAudio();
    }

    /** One bare Return lane with constant vocal and media taps, owned by the suite. */
    void mediaTapFixture()
    {
        ReturnLane lane;
        lane.tryAdd (true);
        lane.streamLevel.setLevel (1.0f);
        lane.headphonesLevel.setLevel (1.0f);
        lane.returnLevel.setLevel (1.0f);
        lane.enabled.store (1);
        lane.prepare (48000.0); // sends glide 1/960 per frame; meters reset
        lane.vocalSend.setLevel (0.4f);
        lane.padsSend.setLevel (0.25f);
        lane.musicSend.setLevel (0.125f);

        std::array<float, 512> soundsTap {}, bgmTap {};
        for (int k = 0; k < 256; ++k)
        {
            soundsTap[(size_t)(2 * k)] = 0.2f;
            bgmTap[(size_t)(2 * k)] = 0.4f;
        }
        const std::array<StereoFrame, 4> noApps {};
        const ReturnLane::SafeFlags active { true, true, true, true };
        const auto blocks = [&]
        {
            for (int b = 0; b < 16; ++b)
            {
                lane.isActive();
                for (int k = 0; k < 256; ++k)
                    lane.addSends (k, { 0.1f, 0.1f }, noApps, active);
                lane.renderInput (256, bgmTap.data(), soundsTap.data());
            }
        };
        blocks();
        log.record ("Vocal/BGM/Sound taps sum multiple sources into one Return", nearlyEqual (lane.getInputLeft()[255], 0.14f));

        lane.vocalSend.setLevel (0.0f);
        lane.padsSend.setMuted (true);
        lane.musicSend.setMuted (true);
        blocks();
        log.record ("Per-source send mute ramps media excitation to silence without changing levels",
                    lane.getInputLeft()[255] == 0.0f && lane.padsSend.load().level == 0.25f && lane.musicSend.load().level == 0.125f);
    }

    void pcmPhase()
    {
        pcmSetUp();
        pcmChecks();
        mediaTapFixture();
    }

    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File folder;
    juce::String pluginPath, padId;
    juce::Array<juce::var> measurements, captures;
    Window ui, pcm;
    PcmProbe probe;
    std::unique_ptr<juce::VST3PluginFormat> format;
    juce::OwnedArray<juce::PluginDescription> types;
};
} // namespace

int runSendLayoutSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (sendLayoutPolicy(), tokens, [&tokens] (selftest::SuiteRun& run)
                               {
                                   SendLayoutSuite suite (run, tokens);
                                   run.runPhases ([&suite]
                                                  {
                                                      suite.runPhases();
                                                  });
                                   suite.tearDown();
                                   return suite.finish();
                               });
}
} // namespace rvl
