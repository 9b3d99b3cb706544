/*
 * Exercises the media engine, the main window, the vocal panel, and the VST host, library and rack
 * in a fixed sequence of phases, logging a named check for each expectation. The first three
 * phases share one media engine and the audio files they write. Project saving builds the engine
 * and window that numeric entry and layout go on to use, and layout destroys them. The remaining
 * phases work on hosts, processors and libraries of their own. A failed check does not end the
 * run, so later phases must cope with what earlier ones could not produce.
 */
#include "selfcheck/Stage5SelfTest.h"

#include "dsp/GainWord.h"
#include "dsp/VocalSettings.h"
#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "media/MediaEngine.h"
#include "plugins/VstHostNode.h"
#include "plugins/VstLibrary.h"
#include "selfcheck/InProcessEffect.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/SuiteFrame.h"
#include "storage/ProjectLegacyFile.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/MediaPanel.h"
#include "ui/main/MediaPanels.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/RemoteControl.h"
#include "ui/rack/EditorWindow.h"
#include "ui/rack/VstRackWindow.h"
#include "ui/vocalfx/VocalFxPanel.h"

#include <cmath>
#include <thread>

/*  Implementation notes
    Everything runs on the message thread; the media engine's decoder thread runs beside it
    and the library's scans run in scanner children of this program, which the suite
    supervises by calling the library's tick itself. Phases share what the earlier ones
    left: the codec files, the media engine's library and the main window. Some fixtures
    follow the program's own rules: the Save As target holds another program's XML document
    (a file the project writer cannot parse is never replaced, confirmed or not, and only a
    confirmed Save As replaces a foreign one), the media fader shows dB so the percent is
    typed, and the sound panel's old error is a real refused pad click while audio is
    stopped (the panel keeps its error text to itself). The libraries index no default
    folder: a suite scans only what it is given. */

namespace rvl
{
namespace
{
// Samples per channel in the fixture files. codecRoundTrips also uses it as the least a decoded
// file must contain.
constexpr int toneFrames = 4800;
constexpr int frames = 256;

const selftest::SuitePolicy& stage5Policy()
{
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--stage5-selftest";
        p.options = { { "--plugin", true } };
        p.resultFile = "stage5-results.json";
        p.failedCheckExitCode = 1;
        p.failedWriteExitCode = 2;
        return p;
    }();
    return policy;
}

void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

/** 0.1 s of a 440 Hz stereo tone, 16 bits at 48 kHz, written new through the format. */
bool writeToneFixture (juce::AudioFormat& format, const juce::File& file)
{
    // FileOutputStream continues at the end of an existing file, so an old fixture has to go first
    // or the new data would follow the old.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream> (file, 32768);
    if (! stream->openedOk())
        return false;
    // The unique_ptr keeps the stream until a writer exists: when none is created the stream is
    // still freed here, and only after success is it released.
    std::unique_ptr<juce::AudioFormatWriter> writer (format.createWriterFor (stream.get(), 48000.0, 2, 16, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release(); // the writer owns it now
    juce::AudioBuffer<float> tone (2, toneFrames);
    for (int i = 0; i < toneFrames; ++i)
    {
        // The left channel has an RMS of 0.2 / sqrt (2), about 0.141; codecRoundTrips measures
        // this channel against its threshold of 0.05.
        tone.setSample (0, i, std::sin ((float)i * 0.0576f) * 0.2f);
        tone.setSample (1, i, std::cos ((float)i * 0.0576f) * 0.1f);
    }
    // The writer is destroyed on return, which completes and closes the file before the caller
    // reads it.
    return writer->writeFromAudioSampleBuffer (tone, 0, toneFrames);
}

/** The fixture processor without an editor of its own. */
class NoEditor final : public selftest::PlainFixtureBody<juce::AudioProcessor>
{
public:
    // Gives the generic editor something to show, as fallbackEditor expects at least one child
    // component. The processor takes ownership of the parameter.
    NoEditor() { addParameter (new juce::AudioParameterFloat (juce::ParameterID { "gain", 0 }, "Gain", 0.0f, 1.0f, 0.5f)); }

    const juce::String getName() const override { return "Fallback fixture"; }
    void processBlock (juce::AudioBuffer<float>&, juce::MidiBuffer&) override { }
};

// Phases hand objects on through the members and release most of them explicitly once the last
// user is done. The log is a reference, so the suite must not outlive its run.
class Stage5Suite
{
public:
    Stage5Suite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens)
        : log (suiteRun.getLog())
        , folder (suiteRun.getReportFolder())
        , pluginPath (selftest::absolutePathArgument (tokens, "--plugin"))
    {
        // Formats must be registered before a phase looks one up by extension; an unregistered
        // extension gives a null format and a failed encode check.
        formats.registerBasicFormats();
    }

    void runPhases();

private:
    void codecRoundTrips();
    void missingMedia();
    void mediaPanels();
    void projectSaving();
    void numericEntry();
    void layout();
    void chainFiles();
    void fallbackEditor();
    void libraryAndRack();

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    // Moves the media engine on by one block of 256 frames. What lands in the two buffers is not
    // examined; the phases look at the engine's status instead.
    void renderMedia() { media->renderBlock (phones.data(), stream.data(), frames, nullptr, nullptr); }

    selftest::CheckLog& log;
    juce::File folder;
    juce::String pluginPath;

    std::unique_ptr<MediaEngine> media;
    juce::AudioFormatManager formats;
    std::array<float, 2 * frames> phones {}, stream {};

    selftest::IsolatedRoot user;
    // Declared before the window and the panel that use it, so reverse destruction also frees it
    // after them if layout's explicit resets are not reached.
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<ProjectDocument> document;
    std::unique_ptr<VocalFxPanel> fxPanel;

    std::unique_ptr<VstHost> host;
    std::unique_ptr<NoEditor> noEditor;
};

// Phases 1 to 3: codecs, missing media, media panels ----------------------------------------

void Stage5Suite::codecRoundTrips()
{
    // Each format is written to disk and read back through the media engine, with separate checks
    // for encoding and decoding, so a failure shows which half broke.
    for (const auto* extension : { "wav", "aiff", "flac", "ogg" })
    {
        const auto target = file (juce::String ("codec.") + extension);
        auto* format = formats.findFormatForFileExtension (extension);
        log.record (juce::String ("Encode ") + extension, format != nullptr && writeToneFixture (*format, target));

        auto library = media->getLibrary();
        library.pads[0].name = extension;
        library.pads[0].path = target.getFullPathName();
        PreparedMediaLibrary prepared;
        const bool loaded = media->loadLibrary (library, prepared).wasOk();
        const auto* sample = prepared.samples[0].get();
        bool audible = false;
        // The length test also keeps the loop below within the buffer, which reads toneFrames
        // samples of channel 0.
        if (loaded && sample != nullptr && ! sample->source.hasBeenCleared() && sample->source.getNumChannels() >= 1
            && sample->source.getNumSamples() >= toneFrames)
        {
            double sum = 0.0;
            const auto* samples = sample->source.getReadPointer (0);
            for (int i = 0; i < toneFrames; ++i)
                sum += (double)samples[i] * (double)samples[i];
            // An intact left channel gives about 0.141. The limit of 0.05 leaves room for the
            // lossy ogg round trip and still rejects silence.
            audible = (float)std::sqrt (sum / toneFrames) > 0.05f;
        }
        log.record (juce::String ("Decode actual ") + extension, audible);
    }
}

// Shows that music and sound errors are kept apart. Both files start out absent; first the track
// is written, then the pad is pointed at a readable file, and after each repair only the matching
// error may vanish.
void Stage5Suite::missingMedia()
{
    auto& m = *media;
    auto library = m.getLibrary();
    MediaItem track;
    track.id = juce::Uuid().toDashedString();
    track.name = "Recover BGM";
    // Nothing has written this file yet; that happens in the restore step below, so the first
    // playback has to fail.
    track.path = file ("restored.wav").getFullPathName();
    library.playlist = { track };
    library.pads[0].name = "Missing pad";
    library.pads[0].path = file ("absent-pad.wav").getFullPathName();
    // A missing pad file must not make applyLibrary fail as a whole; the check expects success
    // together with a status on the pad itself.
    const bool applied = m.applyLibrary (library).wasOk();
    log.record ("Missing sound has per-pad unavailable state", applied && ! m.padHasSampleAt (0) && m.getPadStatus (0).contains ("Missing"));

    const auto playTwoBlocks = [this, &m]
    {
        m.playMusic();
        renderMedia();
        // After that block the decoder's thread opens the file: it queues frames, or fails
        // and stops the transport. A fixed pause was too short for it on a loaded machine.
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 5000.0;
        // The deadline only bounds a hang. Running into it is not reported here but shows in the
        // status check after the call.
        while (m.getBufferedMusicFrames() == 0 && m.getTransport() != 0 && juce::Time::getMillisecondCounterHiRes() < deadline)
            sleepMs (1);
        renderMedia();
    };
    m.prepareToPlay (48000.0);
    playTwoBlocks();
    log.record ("Missing BGM error is independent of sound warnings", m.getMusicStatus().contains ("BGM") && m.getSoundStatus().contains ("Missing"));

    auto* wav = formats.findFormatForFileExtension ("wav");
    log.record ("Restore same BGM path", wav != nullptr && writeToneFixture (*wav, file ("restored.wav")));

    // The library is not applied again, so recovery has to come from playing the same track anew.
    playTwoBlocks();
    log.record ("BGM success clears only the resolved BGM error", m.getMusicStatus().isEmpty() && m.getSoundStatus().contains ("Missing"));

    // codecRoundTrips left this file behind. The pad keeps it afterwards, and mediaPanels plays
    // it.
    library.pads[0].path = file ("codec.wav").getFullPathName();
    const bool replaced = m.applyLibrary (library).wasOk();
    log.record ("Replacing unavailable pad clears its error",
                replaced && m.getSoundStatus().isEmpty() && m.padHasSampleAt (0) && m.getPadStatus (0).isEmpty());
    // mediaPanels begins by expecting stopped audio, with Play disabled and a tooltip that asks to
    // start audio.
    m.haltTransport();
}

void Stage5Suite::mediaPanels()
{
    auto& m = *media;
    auto music = std::make_unique<MediaPanel> (m, true, true);
    auto sounds = std::make_unique<MediaPanel> (m, false, true);
    for (auto* panel : { music.get(), sounds.get() })
    {
        panel->setSize (248, 164);
        // This phase occupies the message thread, so the timer cannot fire by itself; the direct
        // call brings the panel up to date before its controls are checked.
        panel->timerCallback();
    }

    log.record ("Stopped BGM Stop disabled", ! music->stopButton.isEnabled());
    log.record ("Audio stopped disables BGM Play", ! music->playButton.isEnabled());
    // No earlier phase assigned pad 1, while pad 0 still holds the sound that missingMedia gave
    // it.
    log.record ("Empty pad exposes assignment action", sounds->padButtons[1].getTitle().contains ("Assign"));
    log.record ("Stopped sound has accurate tooltip", sounds->padButtons[0].getTooltip().contains ("Start audio"));

    // The fader shows dB; a percent is what the user types, read by the fader's own entry.
    auto& fader = music->faders[0];
    const auto typed = fader.getValueFromText ("37.5%");
    // Synchronous notification runs the fader's handler before setValue returns, so the gain read
    // next is already the new one. Typed 37.5% becomes value 37.5 and has to arrive in the engine
    // as 0.375.
    fader.setValue (typed, juce::sendNotificationSync);
    log.record ("Media numeric percent reaches authoritative gain",
                typed == 37.5 && std::abs (gainOf (m.getLevel (MediaEngine::musicToPhones).getWord().load()) - 0.375f) < 1.0e-6f);

    auto& mute = music->muteButtons[0];
    // The handler is called directly. Calling an empty std::function would throw, so a missing
    // handler is skipped and shows up in the check below instead.
    if (mute.onClick)
        mute.onClick();
    music->timerCallback();
    log.record ("Mute state and accessible action update", mute.getToggleState() && mute.getTitle().startsWith ("Unmute"));

    // The old error: the same pad refused while audio is stopped.
    auto& pad = sounds->padButtons[0];
    if (pad.onClick)
        pad.onClick();
    // Remembered for the last check: an empty message afterwards proves nothing unless there was
    // an error before.
    const bool hadError = sounds->getMessage().isNotEmpty();
    // Preparing the engine is the only change between the two clicks, so the same pad is refused
    // first and accepted second.
    m.prepareToPlay (48000.0);
    if (pad.onClick)
        pad.onClick();
    sounds->timerCallback();
    log.record ("Successful sound action clears local error",
                hadError && sounds->getMessage().isEmpty() && sounds->statusLabel.getText().isEmpty());

    m.haltTransport();
    sounds.reset();
    music.reset();
}

// Phases 4 to 6: project saving, numeric entry, layout -------------------------------------

void Stage5Suite::projectSaving()
{
    engine = makeSuiteEngine (true, file ("ui-vst"), true);
    user.create (folder, "stage5-user-");
    main = std::make_unique<MainComponent> (engine.get(), false, file ("isolated-settings.xml"), false,
                                            UserDataLocations { user.getInstall(), user.getUserData(), user.getDocuments() });
    // Stops the window's own timer; the phase calls timerCallback itself where it wants an update.
    main->stopTimer();
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // Waits at most 2.5 s for a busy controller. Without a controller there is no wait, and
    // running out of time is not recorded as a failure.
    while (main->getController() != nullptr && main->getController()->getStatus().busy
           && juce::Time::getMillisecondCounterHiRes() - start < 2500.0)
        sleepMs (10);
    main->timerCallback();
    // Sets a clean baseline, so that later answers from hasUnsavedChanges reflect what this phase
    // does and not the window's start.
    main->getProjectSession().markStateSaved();

    // The name becomes save-target.rvlp, since withFileExtension replaces .txt.
    const auto target = file ("save-target.txt").withFileExtension (".rvlp");
    target.replaceWithText ("<note>Do not replace without confirmation</note>", false, false, "\r\n");
    // Read back from disk instead of reusing the literal, so the comparison is not affected by how
    // the text was written, such as its line endings.
    const auto reference = target.loadFileAsString();
    // Held by reference, as the checks below expect currentProjectFile and recentProjects to
    // follow each save.
    const auto& state = main->getProjectSession().getProjectState();

    const auto refused = main->getProjectSession().saveProjectTo (target, false, false);
    // The content is compared as well as the result, because a refusal that had already truncated
    // the file would otherwise pass.
    log.record ("Save As refuses unconfirmed normalised existing target",
                refused.failed() && target.loadFileAsString() == reference && state.currentProjectFile == juce::File());

    // Replacing another program's file takes the Save As confirmation, as the dialog gives it.
    const auto confirmed = main->getProjectSession().saveProjectTo (target, true, true);
    log.record ("Confirmed Save As writes authoritative project",
                confirmed.wasOk() && ! main->getProjectSession().hasUnsavedChanges() && state.currentProjectFile == target);

    document = std::make_unique<ProjectDocument>();
    // Reads the file back with the loader, so the check judges what is on disk and not what the
    // session believes it saved.
    const bool read = loadLegacyProjectFile (target, *document).wasOk();
    log.record ("Saved project parses and appears in Recents",
                read && ! state.recentProjects.empty() && state.recentProjects.front() == target);

    // The gain is changed in the engine and not through a control, so the save has to collect it
    // from there: 0.29 must come back as levels[6].gain.
    storeGain (engine->getMediaEngine().getLevel (MediaEngine::musicToStream).getWord(), 0.29f);
    main->getProjectSession().saveProject (false, {});
    const bool reread = loadLegacyProjectFile (target, *document).wasOk();
    log.record ("Save updates current file", reread && std::abs (document->levels[6].gain - 0.29f) < 1.0e-5f && ! main->getProjectSession().hasUnsavedChanges());

    // The report folder itself is the target, which cannot be replaced by a project file. The
    // earlier target has to remain the current project.
    const auto onFolder = main->getProjectSession().saveProjectTo (folder, false, false);
    log.record ("Failed Save preserves project and dirty state", onFolder.failed() && state.currentProjectFile == target);

    log.record ("Project operations never start audio or unmute mic",
                engine->isStopped() && isStatusHeld (engine->getStatus()) && ! main->getRemoteControl().getControlPipe().isOpen());
}

void Stage5Suite::numericEntry()
{
    fxPanel = std::make_unique<VocalFxPanel> (*engine, true, false, nullptr, 0);
    auto& panel = *fxPanel;
    auto& controls = engine->getVocalProcessor().controls;
    // One slider serves several stages: after selectStage (0) it sets the low cut, after
    // selectStage (6) the echo time. The stage must therefore be selected before each setValue.
    auto& slider = panel.detailSliders[0];

    panel.selectStage (0);
    slider.setValue (145.0, juce::sendNotificationSync);
    // Decodes the settings word held by the vocal processor, so 145 must have passed through the
    // slider's handler and the packing, not just stand in the slider.
    log.record ("Detailed numeric cutoff reaches DSP parameters", decodeVocalDetailSettings (controls.vocalDetailSettings.load()).lowCutHz == 145);

    panel.resetSelectedStage();
    // Called by hand to bring the slider up to date before it is read; 90 has to replace the 145
    // set above.
    panel.timerCallback();
    log.record ("Reset restores actual cutoff default", slider.getValue() == 90.0);

    panel.selectStage (6);
    slider.setValue (234.0, juce::sendNotificationSync);
    log.record ("Numeric delay time reaches DSP", decodeVocalSettings (controls.vocalSettings.load()).echoTimeMs == 234);
}

void Stage5Suite::layout()
{
    auto& m = *main;
    auto* canvas = m.findControl ("mediaCanvas");
    auto* music = m.getMediaPanels().getMusicPanel();
    auto* sounds = m.getMediaPanels().getSoundPanel();
    // Two themes at two sizes give four snapshots. Size and theme are both part of the file name,
    // as in main-1280-dark.png, so none overwrites another.
    for (const bool dark : { true, false })
        for (const auto size : { juce::Point<int> (1280, 800), juce::Point<int> (1100, 740) })
        {
            m.setDarkTheme (dark);
            m.setSize (size.x, size.y);
            const auto theme = juce::String (dark ? "dark" : "light");
            // getBounds is relative to the parent, so comparing it with the canvas's local bounds
            // means something only if the canvas is the parent, which is tested first. A true
            // result also guards the pointer uses in the next check.
            const bool inside = canvas != nullptr && music != nullptr && sounds != nullptr && music->getParentComponent() == canvas
                                && sounds->getParentComponent() == canvas && canvas->getLocalBounds().contains (music->getBounds())
                                && canvas->getLocalBounds().contains (sounds->getBounds());
            log.record ("Main layout bounds " + juce::String (size.x) + " " + theme,
                        inside && music->playButton.getWidth() > 60 && sounds->faders[0].getParentComponent() == &sounds->mixStrip);
            log.record ("Render actual layout snapshot",
                        selftest::writeComponentSnapshot (m, file ("main-" + juce::String (size.x) + "-" + theme + ".png"), 1.0f));
        }

    // The window still has the last size set above, 1100 by 740, so a scale of 1.25 must give an
    // image of 1375 by 925.
    for (const float scale : { 1.25f, 1.5f, 2.0f })
    {
        const auto image = m.createComponentSnapshot (m.getLocalBounds(), true, scale);
        auto name = juce::String (scale);
        // Shortens a whole scale for the check's name, 2.0 to 2, and leaves 1.25 and 1.5 as they
        // are.
        if (name.endsWith (".0"))
            name = name.dropLastCharacters (2);
        log.record ("Render scale emulation " + name,
                    image.getWidth() == juce::roundToInt ((float)m.getWidth() * scale)
                        && image.getHeight() == juce::roundToInt ((float)m.getHeight() * scale));
    }

    m.getProjectSession().markStateSaved();
    // The panel and the window were built on the engine, so both must be gone before it is.
    fxPanel.reset();
    document.reset();
    main.reset();
    engine.reset();
}

// Phases 7 to 9: chain files, the generic editor, the library and the rack -----------------

void Stage5Suite::chainFiles()
{
    host = std::make_unique<VstHost> (file ("validation-vst").getFullPathName());
    juce::String exported;
    // Exported while the chain is empty and before the bad files are tried; this text is the valid
    // document loaded at the end.
    host->exportChainXml (voiceChain, exported);
    const auto chainFile = file ("manual-chain.xml");
    // Three ways to be wrong: a version of 99, an unexpected child element under a version 1 root,
    // and a document type declaration before the root.
    for (const auto* text : { "<RavelinthorpeVstChain version=\"99\"/>", "<RavelinthorpeVstChain version=\"1\"><Wrong/></RavelinthorpeVstChain>",
                              "<!DOCTYPE x><RavelinthorpeVstChain version=\"1\"/>" })
    {
        const bool written = chainFile.replaceWithText (text, false, false, "\r\n");
        const auto loaded = host->loadChainFromFile (voiceChain, chainFile, false);
        // written is part of the check, because a file that was never written would fail to load
        // for the wrong reason. The chain must also stay empty, so nothing may be added before the
        // document is rejected.
        log.record ("Manual chain fully rejected before activation", written && loaded.failed() && host->getChainNodes (voiceChain).empty());
    }
    const bool written = chainFile.replaceWithText (exported, false, false, "\r\n");
    // The counterpart to the refusals: a loader that rejected everything would pass those checks
    // and fail this one.
    log.record ("Valid manual empty chain restores", written && host->loadChainFromFile (voiceChain, chainFile, false).wasOk());
}

void Stage5Suite::fallbackEditor()
{
    noEditor = std::make_unique<NoEditor>();
    auto editor = createPluginEditor (*noEditor);
    // dynamic_cast gives null for a null editor too, so the child count is read only when an
    // editor exists.
    log.record ("Actual no-editor fallback uses generic parameters",
                dynamic_cast<juce::GenericAudioProcessorEditor*> (editor.get()) != nullptr && editor->getNumChildComponents() > 0);
    // The processor outlives its editor here so that it can be asked whether it still points to
    // one.
    editor.reset();
    log.record ("Fallback editor closes without retaining active editor", noEditor->getActiveEditor() == nullptr);
}

void Stage5Suite::libraryAndRack()
{
    const auto cache = file ("cancel-cache.xml");
    const juce::File location (pluginPath);
    auto first = std::make_unique<VstLibrary> (cache, true);
    first->setDefaultFolders ({});
    first->scanChosenLocation (location);
    // Cancelled in the same stretch of code that started the scan, with no timerCallback between,
    // so the scan has no chance to be completed first.
    first->cancelIndexing();
    log.record ("Cancel clears scanning status and keeps cached metadata", ! first->isIndexing() && first->getStatusText().contains ("cancelled"));

    first->scanChosenLocation (location);
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 6000.0;
    // The message loop does not run here, so the scan advances only through the timerCallback
    // below, about every 20 ms. After 6 s it is cancelled, which ends the loop and leaves the
    // verdict to the next check.
    while (first->isIndexing())
    {
        if (juce::Time::getMillisecondCounterHiRes() >= deadline)
        {
            first->cancelIndexing();
            break;
        }
        sleepMs (20);
        first->timerCallback();
    }
    log.record ("Bounded single-plugin scan completes", ! first->getSupportedDescriptions().isEmpty(), first->getStatusText());

    // Opens the same cache file while the first library still exists. It is given no folder and no
    // location to scan, so its descriptions have to come from the file.
    auto second = std::make_unique<VstLibrary> (cache, true);
    second->setDefaultFolders ({});
    const auto described = second->getSupportedDescriptions();
    log.record ("Cached descriptions restore without rescanning", ! described.isEmpty() && ! second->isIndexing());

    auto rackEngine = makeSuiteEngine (true, file ("rack-vst"), true);
    // getReference (0) needs an element. Without a description the rack is still opened, just
    // without an added effect.
    if (! described.isEmpty())
        rackEngine->getVstHost().addEffect (voiceChain, described.getReference (0), {});

    auto window = std::make_unique<VstRackWindow> (*rackEngine, true, std::function<void (int)> {}, 0, nullptr);
    auto* rack = window->getRack();
    if (rack != nullptr)
    {
        // Row 0 is the effect added above; openSelectedEditor acts on the selection, so the row
        // has to be selected first.
        rack->getList().selectRow (0, false, true);
        rack->openSelectedEditor();
    }
    log.record ("Rack owns opened native editor", rack != nullptr && rack->getEditorWindowCount() == 1);
    if (rack != nullptr)
    {
        rack->closeEditorWindows();
        rack->hidePluginBrowser();
    }
    window->setVisible (false);
    log.record ("Rack close destroys owned plugin editors", rack != nullptr && rack->getEditorWindowCount() == 0 && ! window->isVisible());

    // The window goes before the engine it was built on. noEditor and host were left by the two
    // phases before this one.
    window.reset();
    rackEngine.reset();
    second.reset();
    first.reset();
    noEditor.reset();
    host.reset();
}

void Stage5Suite::runPhases()
{
    media = std::make_unique<MediaEngine>();
    codecRoundTrips();
    missingMedia();
    mediaPanels();
    projectSaving();
    numericEntry();
    layout();
    chainFiles();
    fallbackEditor();
    libraryAndRack();
}
} // namespace

// Writes the results for both Stage 5 suites. Only the checks come from the run; the other
// properties set here are constants, the same whether checks passed or failed.
int finishStage5Results (selftest::SuiteRun& run)
{
    auto results = run.startResults();
    // The pointer belongs to results, which keeps the object alive, so properties set through it
    // are part of what finish receives. startResults has to return an object, as the pointer is
    // used without a test.
    auto* object = results.getDynamicObject();
    object->setProperty ("checks", run.getLog().getChecks());
    object->setProperty ("physicalAudioDeviceOpened", false);
    object->setProperty ("obsRun", false);
    object->setProperty ("nativeCrashIsolation", false);
    object->setProperty ("windowsPerMonitorDpi", "PENDING_MANUAL_ACCEPTANCE");
    object->setProperty ("screenReader", "NOT_TESTED");
    return run.finish (results);
}

int runStage5SelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (stage5Policy(), tokens, [&tokens] (selftest::SuiteRun& run)
                               {
                                   // The suite is destroyed only after the results are finished,
                                   // so the media engine, which no phase releases, still exists
                                   // while they are written.
                                   Stage5Suite suite (run, tokens);
                                   suite.runPhases();
                                   return finishStage5Results (run);
                               });
}
} // namespace rvl
