#include "selfcheck/Stage4SelfTest.h"

#include "dsp/GainWord.h"
#include "dsp/VocalSettings.h"
#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "media/MediaEngine.h"
#include "platform/LocalSocketClient.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/PresetUiDevice.h"
#include "selfcheck/SuiteFrame.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/ProjectLegacyFile.h"
#include "storage/ShortcutTable.h"
#include "storage/UnifiedVocalPreset.h"
#include "ui/look/MeterBallistics.h"
#include "ui/main/ControlPipeServer.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainProjectState.h"

#include <array>
#include <cmath>
#include <thread>

/*  Implementation notes
    Everything runs on the message thread; the media engine's decoder thread runs beside it,
    which is why the suite sleeps after it starts or moves the transport. Every check is
    recorded and the run goes on, so one failure never hides the later ones. The fixture paths
    of the captured applications are absolute Linux paths of programs that are not installed:
    the project reader takes only local absolute paths as application identities. The control
    socket lies in a private folder below the report folder, never in the runtime folder. */

namespace rvl
{
namespace
{
constexpr int frames = 256;
constexpr std::uint64_t padBytesOfThreeStereoPads = 2304000; // 3 x 96,000 stereo float frames
constexpr float limiterBound = 0.8912609083747863f;

const selftest::SuitePolicy& stage4Policy()
{
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--stage4-selftest";
        p.options = { { "--plugin", true } };
        p.resultFile = "stage4-results.json";
        p.exceptions = { selftest::ExceptionPolicy::Form::prefixedRecord, "Unexpected exception: ", "Unexpected nonstandard exception" };
        p.failedCheckExitCode = 1;
        p.failedWriteExitCode = -1; // the checks alone decide
        return p;
    }();
    return policy;
}

void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

/** Waits until `done` holds, at most 5 s: what another thread does for a check (the music
    decoder, the route monitor) can take far longer than a fixed pause on a loaded machine
    or in a slower build. */
template <typename Done>
void waitUpTo5s (Done done)
{
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 5000.0;
    while (! done() && juce::Time::getMillisecondCounterHiRes() < deadline)
        sleepMs (1);
}

/** Until the music decoder's thread has queued the blocks the next check renders: the
    check's own thread renders far faster than real time. */
void awaitMusic (const MediaEngine& m, int blocks)
{
    waitUpTo5s ([&]
                {
                    return m.getBufferedMusicFrames() >= blocks * frames;
                });
}

float peakOf (const PeakMeter& meter)
{
    const auto s = readMeterSnapshot (meter);
    return std::max (s.levelL, s.levelR);
}

bool near (float value, float expected, float tolerance) { return std::abs (value - expected) <= tolerance; }

double squared (float value) { return (double)value * (double)value; }

/** Energies of the two media buses over one render call. */
struct BusEnergy
{
    double monitor = 0.0, stream = 0.0;
};

/** One engine block and the Stream tap frames it delivered. */
struct TapBlock
{
    std::array<float, frames> left {}, right {};
    std::array<StereoFrame, frames> tap {};
    int tapFrames = 0;
    double tapEnergy = 0.0;

    bool outputsEqualTap() const
    {
        if (tapFrames != frames)
            return false;
        for (int i = 0; i < frames; ++i)
            if (left[(size_t)i] != tap[(size_t)i].left || right[(size_t)i] != tap[(size_t)i].right)
                return false;
        return true;
    }

    bool leftSilent() const
    {
        for (const auto v : left)
            if (v != 0.0f)
                return false;
        return true;
    }
};

class Stage4Suite
{
public:
    Stage4Suite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens)
        : run (suiteRun)
        , log (suiteRun.getLog())
        , folder (suiteRun.getReportFolder())
        , pluginPath (selftest::absolutePathArgument (tokens, "--plugin"))
    {
    }

    void runPhases();
    int finish();

private:
    // Media.
    void writeFixtures();
    MediaLibrary makeBaseLibrary() const;
    BusEnergy render (int count);
    void standaloneMedia();
    void engineMedia();
    void mixAndLimiter();
    void stopAndRestart();
    void rejections();
    void loopPlaylistAndFade();
    // Projects.
    ProjectDocument makeReferenceProject() const;
    ProjectDocument makeApplicationsFixture() const;
    void projectCodec();
    void shortcuts();
    void projectChains();
    void returnFeed (const juce::PluginDescription& fixture);
    void projectWithPlugin (const juce::PluginDescription& fixture);
    // The main window and the control socket.
    void mainController();
    void controlPipe();

    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    TapBlock renderEngine (AudioEngine& engine);

    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File folder;
    juce::String pluginPath;

    std::unique_ptr<MediaEngine> media;
    MediaLibrary base;
    std::array<float, 2 * frames> phones {}, stream {};
    std::unique_ptr<VstHost> projectHost;
    ProjectDocument reference;
    std::unique_ptr<ControlPipeServer> serverA, serverB;
};

// Media ------------------------------------------------------------------------------------

void Stage4Suite::writeFixtures()
{
    const bool written = selftest::writeFixtureWav (file ("mono441.wav"), 44100, 88200, false)
                         && selftest::writeFixtureWav (file ("stereo48.wav"), 48000, 96000, true)
                         && selftest::writeFixtureWav (file ("too-long.wav"), 8000, 88000, false);
    log.record ("Generate bounded WAV fixtures", written);
}

MediaLibrary Stage4Suite::makeBaseLibrary() const
{
    auto library = media->getLibrary();
    MediaItem track;
    track.name = "Synthetic voice-free music";
    track.path = file ("mono441.wav").getFullPathName();
    library.playlist = { track };
    for (size_t i = 0; i < library.pads.size(); ++i)
    {
        library.pads[i].name = "Pad " + juce::String ((int)i + 1);
        library.pads[i].path = file ("stereo48.wav").getFullPathName();
    }
    library.loop = 1;
    library.fade = false;
    return library;
}

BusEnergy Stage4Suite::render (int count)
{
    BusEnergy energy;
    for (int block = 0; block < count; ++block)
    {
        media->renderBlock (phones.data(), stream.data(), frames, nullptr, nullptr);
        for (int i = 0; i < frames; ++i)
        {
            energy.monitor += squared (phones[(size_t)(2 * i)]);
            energy.stream += squared (stream[(size_t)(2 * i)]);
        }
    }
    return energy;
}

void Stage4Suite::standaloneMedia()
{
    auto& m = *media;
    log.record ("Supported decoder list is real", m.getSupportedFormatNames().isNotEmpty() && m.getSupportedWildcard().isNotEmpty());

    base = makeBaseLibrary();
    PreparedMediaLibrary prepared;
    const auto loaded = m.loadLibrary (base, prepared);
    log.record ("Decode short sounds outside callback", loaded.wasOk() && prepared.sampleBytes <= 18874368, loaded.getErrorMessage());
    log.record ("Install media configuration", loaded.wasOk() && m.commitLibrary (prepared).wasOk());

    m.prepareToPlay (48000.0);
    render (1);
    log.record ("BGM play accepted after prepare", m.playMusic());
    render (1);
    awaitMusic (m, 12);
    render (4);
    auto e = render (8);
    log.record ("BGM file decoded to both buses", e.monitor > 1.0 && e.stream > 1.0);
    log.record ("BGM mono becomes stereo", std::abs (phones[2 * frames - 2] - phones[2 * frames - 1]) <= 1.0e-6f);

    const float musicPhones = peakOf (m.getMeter (MediaEngine::musicToPhones)), musicStream = peakOf (m.getMeter (MediaEngine::musicToStream));
    log.record ("BGM rails measure separate post-gain levels without leaking into the sound pad rails",
                near (musicPhones, 0.1f, 0.003f) && near (musicStream, 0.13f, 0.003f) && peakOf (m.getMeter (MediaEngine::padsToPhones)) == 0.0f
                    && peakOf (m.getMeter (MediaEngine::padsToStream)) == 0.0f,
                "phones=" + juce::String (musicPhones) + ", stream=" + juce::String (musicStream));

    auto& musicPhonesLevel = m.getLevel (MediaEngine::musicToPhones);
    auto& musicStreamLevel = m.getLevel (MediaEngine::musicToStream);
    musicPhonesLevel.setLevel (0.0f);
    awaitMusic (m, 8);
    render (4);
    e = render (4);
    log.record ("BGM Monitor gain isolated from Stream", e.monitor < 1.0e-8 && e.stream > 1.0);
    musicPhonesLevel.setLevel (0.5f);

    musicStreamLevel.setMuted (true);
    awaitMusic (m, 8);
    render (4);
    e = render (4);
    log.record ("BGM Stream mute isolated and gain retained",
                e.monitor > 1.0 && e.stream < 1.0e-8 && gainOf (musicStreamLevel.getWord().load()) == 0.65f);
    musicStreamLevel.setMuted (false);

    m.pauseMusic();
    render (4);
    const auto position = m.getMusicPosition();
    e = render (4);
    log.record ("Pause settles silent and preserves position", e.monitor == 0.0 && e.stream == 0.0 && m.getMusicPosition() == position);

    m.playMusic();
    awaitMusic (m, 4);
    e = render (4);
    log.record ("Resume returns buffered audio", e.stream > 0.0);

    m.stopMusic();
    render (8);
    log.record ("Stop resets transport and position", m.getTransport() == 0 && m.getMusicPosition() == 0.0);

    for (const auto& pad : base.pads)
        log.record ("Sound pad stable-ID trigger", m.triggerPad (pad.id));
    render (4);
    e = render (4);
    log.record ("Three bounded overlapping sound voices",
                e.monitor > 1.0 && e.stream > 1.0 && m.isPadPlaying (0) && m.isPadPlaying (1) && m.isPadPlaying (2));

    for (int i = 0; i < 100; ++i)
        m.triggerPad (base.pads[0].id);
    render (4);
    log.record ("Retrigger stays within one voice per pad",
                m.getSampleBytes() == padBytesOfThreeStereoPads && std::abs (stream[2 * frames - 2]) < 2.0f,
                "bytes=" + juce::String ((juce::int64)m.getSampleBytes()));

    auto& padsPhonesLevel = m.getLevel (MediaEngine::padsToPhones);
    padsPhonesLevel.setMuted (true);
    render (4);
    e = render (4);
    log.record ("Sound Monitor/Stream isolation", e.monitor == 0.0 && e.stream > 1.0);
    padsPhonesLevel.setMuted (false);

    m.stopPad (base.pads[0].id);
    render (1);
    log.record ("Individual sound stop", ! m.isPadPlaying (0) && m.isPadPlaying (1));

    m.stopAllSounds();
    e = render (1);
    log.record ("Stop All produces silence", e.stream == 0.0 && ! m.isPadPlaying (1));

    render (4);
    padsPhonesLevel.setMuted (true);
    const bool triggered = m.triggerPad (base.pads[0].id);
    render (8);
    const float padStream = peakOf (m.getMeter (MediaEngine::padsToStream));
    log.record ("Muted pad Headphones rail stays silent while the Stream rail measures only the pad",
                triggered && peakOf (m.getMeter (MediaEngine::padsToPhones)) == 0.0f && near (padStream, 0.13f, 0.003f)
                    && peakOf (m.getMeter (MediaEngine::musicToPhones)) == 0.0f && peakOf (m.getMeter (MediaEngine::musicToStream)) == 0.0f,
                "stream=" + juce::String (padStream));
    padsPhonesLevel.setMuted (false);
    m.stopAllSounds();
}

TapBlock Stage4Suite::renderEngine (AudioEngine& engine)
{
    TapBlock block;
    renderFixtureBlock (engine, block.left.data(), block.right.data());
    block.tapFrames = engine.getStreamTap().read (block.tap.data(), frames);
    for (int i = 0; i < block.tapFrames; ++i)
        block.tapEnergy += squared (block.tap[(size_t)i].left) + squared (block.tap[(size_t)i].right);
    return block;
}

void Stage4Suite::engineMedia()
{
    auto engine = makeSuiteEngine (true, file ("listen-media-vst"), true);
    auto& m = engine->getMediaEngine();
    const bool applied = m.applyLibrary (base).wasOk();
    const bool attached = attachPresetUiDevice (*engine);
    m.getLevel (MediaEngine::musicToPhones).setMuted (true);
    m.getLevel (MediaEngine::padsToPhones).setMuted (true);

    // Any change of the music lane's route word turns Listen off; the route monitor's
    // thread classifies the idle lane's new device context a moment after the attach.
    waitUpTo5s ([&engine]
                {
                    return routeword::routeClassOf (engine->getLaneSource (0)->getRouteWord().load()) != platform::routeUnverified;
                });

    bool excluded = false, reflected = false;
    juce::String seen, seenPad;
    const auto describe = [&engine] (const TapBlock& b)
    {
        return "stream energy " + juce::String (b.tapEnergy) + ", tap frames " + juce::String (b.tapFrames) + ", outputs equal "
               + juce::String ((int)b.outputsEqualTap()) + ", monitor silent " + juce::String ((int)b.leftSilent()) + ", listen "
               + juce::String ((int)engine->getStreamMixer().getListenToStream()) + ", music route word "
               + juce::String::toHexString ((juce::int64)engine->getLaneSource (0)->getRouteWord().load());
    };
    if (applied && attached && m.playMusic())
    {
        renderEngine (*engine);
        awaitMusic (m, 8);
        TapBlock block;
        for (int i = 0; i < 8; ++i)
            block = renderEngine (*engine);
        const bool silentMonitor = block.tapEnergy > 0.1 && block.leftSilent();
        seen << "before Listen: " << describe (block);
        engine->setListenToStream (true);
        awaitMusic (m, 8);
        for (int i = 0; i < 8; ++i)
            block = renderEngine (*engine);
        excluded = silentMonitor && engine->getStreamMixer().getListenToStream() && block.tapEnergy > 0.1 && block.outputsEqualTap();
        seen << "; with Listen: " << describe (block);

        m.getLevel (MediaEngine::musicToStream).setMuted (true);
        for (int i = 0; i < 8; ++i)
            block = renderEngine (*engine);
        const bool muted = block.tapEnergy == 0.0 && block.outputsEqualTap();
        seenPad << "music muted: " << describe (block);
        const bool triggered = m.triggerPad (base.pads[0].id);
        for (int i = 0; i < 8; ++i)
            block = renderEngine (*engine);
        reflected = muted && triggered && block.tapEnergy > 0.1 && block.outputsEqualTap();
        seenPad << "; pad " << (triggered ? "triggered: " : "refused: ") << describe (block);
    }
    log.record ("BGM excluded from Monitor is heard exactly as Stream PCM while Listen is ON", excluded, seen);
    log.record ("BGM Stream mute and Sound Effect playback are reflected at the headphone output", reflected, seenPad);
    engine->stopAudio();
    engine.reset();
}

void Stage4Suite::mixAndLimiter()
{
    auto& m = *media;
    auto microphone = std::make_unique<MicrophoneStage>();
    microphone->getStatusWord().store (statusAfterConstruction);
    m.triggerPad (base.pads[0].id);
    BusEnergy e;
    if (isStatusHeld (microphone->getStatusWord().load()))
        e = render (4);
    log.record ("Global mic mute does not silence media", e.stream > 1.0);

    // The Stream mixer and limiter as the engine prepares them for 48 kHz.
    auto mixer = std::make_unique<StreamMixer>();
    mixer->prepare (48000.0);
    for (int i = 0; i < 4; ++i)
        mixer->getLevelControl (i).reset();
    auto& master = mixer->getLevelControl (StreamMixer::masterLevel);
    const StereoFrame silence {};

    master.setMuted (true);
    bool silentOutput = mixer->getLimiter().getLookahead() == 48;
    for (int block = 0; block < 8; ++block)
    {
        render (1);
        mixer->refreshTargets (true);
        for (int i = 0; i < frames; ++i)
        {
            const auto mixed = mixer->mixFrame (silence, silence, silence, false, silence, false, false);
            const auto out = mixer->getLimiter().processFrame (
                { (stream[(size_t)(2 * i)] + 8.0f) * mixed.master, (stream[(size_t)(2 * i + 1)] + 8.0f) * mixed.master });
            silentOutput = silentOutput && out.left == 0.0f && out.right == 0.0f;
        }
    }
    log.record ("Master mute includes all post-VST media", silentOutput);

    master.setMuted (false);
    bool bounded = true;
    float loudest = 0.0f;
    for (int block = 0; block < 8; ++block)
    {
        mixer->refreshTargets (true);
        for (int i = 0; i < frames; ++i)
        {
            const auto mixed = mixer->mixFrame (silence, silence, silence, false, silence, false, false);
            const auto out = mixer->getLimiter().processFrame ({ 8.0f * mixed.master, 8.0f * mixed.master });
            bounded = bounded && std::isfinite (out.left) && std::abs (out.left) <= limiterBound;
            loudest = std::max (loudest, std::abs (out.left));
        }
    }
    log.record ("Final limiter protects combined sources", bounded && loudest > 0.5f, "peak=" + juce::String (loudest, 9));
}

void Stage4Suite::stopAndRestart()
{
    auto& m = *media;
    m.triggerPad (base.pads[1].id);
    m.haltTransport();
    auto e = render (2);
    log.record ("Fault/Stop Audio immediately silences internal media", e.monitor == 0.0 && e.stream == 0.0 && ! m.playMusic());

    m.prepareToPlay (96000.0);
    e = render (4);
    log.record ("Restart does not replay stale sounds/BGM", e.monitor == 0.0 && e.stream == 0.0 && m.getTransport() == 0);

    const bool triggered = m.triggerPad (base.pads[1].id);
    e = render (8);
    log.record ("New sound trigger after sample-rate change", triggered && e.stream > 1.0);
    m.stopAllSounds();
    render (1);
}

void Stage4Suite::rejections()
{
    auto& m = *media;
    const auto attempt = [&m, this] (const std::function<void (MediaLibrary&)>& change, PreparedMediaLibrary& prepared)
    {
        auto library = base;
        change (library);
        return m.loadLibrary (library, prepared);
    };

    {
        PreparedMediaLibrary prepared;
        const auto loaded = attempt ([this] (MediaLibrary& l)
                                     {
                                         l.pads[0].path = file ("too-long.wav").getFullPathName();
                                     },
                                     prepared);
        log.record ("Oversized/long sound rejected before mutation", loaded.failed() && m.getLibrary().pads[0].path == base.pads[0].path,
                    loaded.getErrorMessage());
    }
    {
        PreparedMediaLibrary prepared;
        const auto loaded = attempt ([this] (MediaLibrary& l)
                                     {
                                         l.pads[0].path = file ("absent.wav").getFullPathName();
                                     },
                                     prepared);
        log.record ("Missing sound retained as a placeholder",
                    loaded.wasOk() && prepared.samples[0] == nullptr && prepared.library.pads[0].id == base.pads[0].id
                        && prepared.padStatus[0].isNotEmpty(),
                    prepared.padStatus[0]);
    }
    {
        PreparedMediaLibrary prepared;
        const bool written = file ("invalid.wav").replaceWithText ("not audio");
        const auto loaded = attempt ([this] (MediaLibrary& l)
                                     {
                                         l.pads[0].path = file ("invalid.wav").getFullPathName();
                                     },
                                     prepared);
        log.record ("Unsupported decoding reported explicitly",
                    written && loaded.wasOk() && prepared.samples[0] == nullptr && prepared.padStatus[0].contains ("decode"), prepared.padStatus[0]);
    }
    {
        // Opaque text: a network share is never made into a local file.
        PreparedMediaLibrary prepared;
        const auto loaded = attempt ([] (MediaLibrary& l)
                                     {
                                         l.playlist[0].path = "\\\\server\\track.wav";
                                     },
                                     prepared);
        log.record ("Network paths rejected", loaded.failed());
    }
}

void Stage4Suite::loopPlaylistAndFade()
{
    auto& m = *media;
    const auto musicState = [&m]
    {
        return "track=" + juce::String (m.getCurrentTrack()) + ", state=" + juce::String (m.getTransport())
               + ", pos=" + juce::String (m.getMusicPosition()) + ", error=" + m.getStatusText();
    };
    const auto start = [&m, this]
    {
        m.prepareToPlay (48000.0);
        render (1);
        m.playMusic();
        render (1);
    };

    auto loopLibrary = base;
    loopLibrary.playlist[0].path = file ("loop.wav").getFullPathName();
    loopLibrary.loop = 1;
    const bool written = selftest::writeFixtureWav (file ("loop.wav"), 48000, 2048, false);
    log.record ("Loop fixture configuration accepted", written && m.applyLibrary (loopLibrary).wasOk());

    start();
    awaitMusic (m, 12);
    bool everyBlock = true;
    for (int i = 0; i < 12; ++i)
        everyBlock = render (1).stream > 0.0 && everyBlock;
    log.record ("Loop one repeats without ending", everyBlock && m.getTransport() == 1, musicState());

    auto playlist = loopLibrary;
    auto second = base.playlist[0];
    second.id = juce::Uuid().toString();
    playlist.playlist.push_back (second);
    playlist.loop = 2;
    log.record ("Distinct-ID playlist configuration accepted", m.applyLibrary (playlist).wasOk());

    start();
    awaitMusic (m, 12);
    render (12);
    log.record ("Playlist advances to next track", m.getCurrentTrack() == 1, musicState());

    m.skipTrack (-1);
    render (1);
    awaitMusic (m, 4);
    render (4);
    log.record ("Previous track command selects existing playlist entry", m.getCurrentTrack() == 0, musicState());

    m.skipTrack (1);
    render (1);
    awaitMusic (m, 4);
    render (4);
    log.record ("Next track command selects existing playlist entry", m.getCurrentTrack() == 1, musicState());

    m.haltTransport();
    auto faded = base;
    faded.fade = true;
    log.record ("Fade fixture configuration accepted", m.applyLibrary (faded).wasOk());

    start();
    awaitMusic (m, 2);
    const auto e1 = render (1).stream, e2 = render (1).stream;
    log.record ("Optional fade-in ramps audio", e1 > 0.0 && e2 > e1, "e1=" + juce::String (e1) + ", e2=" + juce::String (e2));

    m.stopMusic();
    render (120);
    log.record ("Optional fade-out ends in stopped state", m.getTransport() == 0, musicState());
}

// Projects ---------------------------------------------------------------------------------

ProjectDocument Stage4Suite::makeReferenceProject() const
{
    ProjectDocument d;
    d.name = "Round trip";
    d.vocalSettings = encodeVocalSettings (getBuiltInVoicePreset (1));
    d.vocalDetailSettings = 0x22081961861832ull;
    d.media = base;
    d.shortcuts = makeDefaultShortcuts (base);
    d.vocalChainXml = d.streamChainXml = "<RavelinthorpeVstChain version=\"1\"/>";
    for (auto& level : d.levels)
        level = { 0.5f, false };
    d.levels[4].mute = true;
    d.micGainDb = -4.0f;
    d.device.inputDeviceName = "Test mic preference";
    return d;
}

ProjectDocument Stage4Suite::makeApplicationsFixture() const
{
    auto d = reference;
    d.musicApps[0] = { "/test/browser.exe", "Browser", 0.75f, 0.5f, 0.25f, false };
    d.musicApps[2] = { "/test/player.exe", "Player", 1.0f, 0.8f, 0.6f, true };
    return d;
}

void Stage4Suite::projectCodec()
{
    reference = makeReferenceProject();
    const auto roundTrip = file ("roundtrip.rvlp"), future = file ("future.rvlp");
    ProjectDocument loaded;
    juce::String id;
    const auto load = [&loaded, &id] (const juce::File& f)
    {
        id = loaded.id;
        return loadLegacyProjectFile (f, loaded).wasOk();
    };
    const auto rewrite = [&roundTrip, &future] (const std::function<void (juce::XmlElement&)>& change)
    {
        auto root = juce::parseXML (roundTrip);
        if (root == nullptr)
            return false;
        change (*root);
        return root->writeTo (future);
    };

    log.record ("Atomic project save", saveLegacyProject (roundTrip, reference, false).wasOk());
    const bool read = load (roundTrip);
    log.record ("Versioned project round trip",
                read && loaded.id == reference.id && loaded.media.pads[1].id == reference.media.pads[1].id && ! loaded.media.playlist.empty()
                    && loaded.media.playlist[0].path == reference.media.playlist[0].path && loaded.levels[4].mute && loaded.micGainDb == -4.0f
                    && loaded.shortcuts.size() > 6 && loaded.shortcuts[6].target == reference.media.pads[0].id);
    log.record ("Project uses relative media references", roundTrip.loadFileAsString().contains ("path=\"mono441.wav\""));

    const bool futureWritten = rewrite ([] (juce::XmlElement& root)
                                        {
                                            root.setAttribute ("version", 99);
                                        });
    log.record ("Future version fails without partial model application", futureWritten && ! load (future) && loaded.id == id);

    const bool corruptWritten = future.replaceWithText ("<bad>");
    log.record ("Corrupt project rejected", corruptWritten && ! load (future) && loaded.id == id);

    ProjectDocument fresh;
    const bool freshRead = loadLegacyProjectFile (roundTrip, fresh).wasOk();
    log.record ("Legacy projects with no selected apps preserve the original schema and unity defaults",
                freshRead && ! hasAppMusic (fresh) && fresh.musicApps[0].stream == 1.0f && fresh.musicApps[0].headphones == 1.0f);

    const auto apps = makeApplicationsFixture();
    juce::String text;
    const bool appsRoundTrip = writeLegacyProjectXml (roundTrip, apps, text).wasOk() && readLegacyProjectText (roundTrip, text, fresh).wasOk();
    log.record ("Per-app gains, mute and offline executable identity round trip in Legacy v5",
                appsRoundTrip && fresh.musicApps[0].stream == 0.5f && fresh.musicApps[0].headphones == 0.25f
                    && fresh.musicApps[2].path == "/test/player.exe" && fresh.musicApps[2].mute);

    ExclusiveProjectDocument exclusive;
    static_cast<ProjectDocument&> (exclusive) = apps;
    exclusive.preset = makeFactoryPresets().at (0);
    ExclusiveProjectDocument exclusiveRead;
    const auto exclusiveWritten = writeExclusiveProjectXml (roundTrip, exclusive, text);
    const bool exclusiveRoundTrip = exclusiveWritten.wasOk() && readExclusiveProjectText (roundTrip, text, exclusiveRead).wasOk();
    log.record ("Exclusive v6 keeps the vocal preset UUID and the independent app settings",
                exclusiveRoundTrip && exclusiveRead.preset.id == exclusive.preset.id && exclusiveRead.musicApps[2].input == 1.0f
                    && exclusiveRead.musicApps[2].headphones == 0.6f,
                exclusiveWritten.getErrorMessage());

    auto twice = apps;
    twice.musicApps[1] = twice.musicApps[2];
    log.record ("A project cannot select the same executable twice", validateProject (twice).failed());

    const bool nonNumericWritten = rewrite ([] (juce::XmlElement& root)
                                            {
                                                if (auto* voice = root.getChildByName ("Voice"))
                                                    voice->setAttribute ("gain", "not-a-number");
                                            });
    log.record ("Non-numeric project gain rejected", nonNumericWritten && ! load (future) && loaded.id == id);

    auto loud = reference;
    loud.levels[0].gain = 2.0f;
    const bool refused = saveLegacyProject (roundTrip, loud, false).failed();
    log.record ("Invalid project gain rejected", refused && load (roundTrip));

    auto duplicate = reference;
    duplicate.media.pads[1].id = duplicate.media.pads[0].id;
    log.record ("Duplicate stable IDs rejected", validateProject (duplicate).failed());
}

void Stage4Suite::shortcuts()
{
    auto list = makeDefaultShortcuts (base);
    log.record ("Default shortcuts valid", validateShortcuts (list, base).wasOk());
    list[1].key = list[0].key;
    log.record ("Shortcut conflict rejected", validateShortcuts (list, base).failed());
    list = makeDefaultShortcuts (base);
    list[6].target = "unknown-pad";
    log.record ("Unknown shortcut target rejected", validateShortcuts (list, base).failed());

    juce::TextEditor text;
    juce::Slider slider;
    juce::ComboBox combo;
    juce::Component plain;
    log.record ("Text/parameter/selector focus suppresses shortcuts", isInsideEditableControl (&text) && isInsideEditableControl (&slider)
                                                                          && isInsideEditableControl (&combo) && ! isInsideEditableControl (&plain));
}

void Stage4Suite::projectChains()
{
    projectHost = std::make_unique<VstHost> (file ("project-vst").getFullPathName());
    auto& host = *projectHost;
    juce::String voiceText, streamText;
    host.exportChainXml (voiceChain, voiceText);
    host.exportChainXml (streamChain, streamText);
    const auto empty = [&host]
    {
        return host.getChainNodes (voiceChain).empty() && host.getChainNodes (streamChain).empty();
    };

    log.record ("Both VST chains validate before activation", host.loadVoiceAndStreamChains (voiceText, "<bad/>", {}).failed() && empty());
    log.record ("Empty project VST chains restore together", host.loadVoiceAndStreamChains (voiceText, streamText, {}).wasOk());
    const auto injected = host.loadVoiceAndStreamChains (voiceText, streamText, []
                                                         {
                                                             return juce::Result::fail ("injected prepared-media failure");
                                                         });
    log.record ("Failed media commit prevents VST project commit", injected.failed() && empty());

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    if (pluginPath.isNotEmpty())
        format.findAllTypesForFile (types, pluginPath);
    log.record ("Project fixture VST3 discovered", ! types.isEmpty());
    if (types.isEmpty())
        return;

    returnFeed (*types.getFirst());
    projectWithPlugin (*types.getFirst());
}

void Stage4Suite::returnFeed (const juce::PluginDescription& fixture)
{
    auto engine = makeSuiteEngine (true, file ("media-ret-vst"), false);
    auto& m = engine->getMediaEngine();
    auto& host = engine->getVstHost();
    bool ready = m.applyLibrary (base).wasOk() && host.addEffect (sharedReturn1, fixture, {}).wasOk();
    ready = ready && ! host.getChainNodes (sharedReturn1).empty() && host.getChainNodes (sharedReturn1).front()->instance != nullptr;
    if (ready)
        host.callWithEffect (sharedReturn1, 0, [] (juce::AudioPluginInstance& instance)
                             {
                                 for (auto* parameter : instance.getParameters())
                                     if (parameter->getName (64) == "Gain")
                                         parameter->setValueNotifyingHost (0.25f);
                             });
    ready = ready && attachPresetUiDevice (*engine);

    auto& lane = engine->getReturnLane (0);
    const bool added = lane.tryAdd (false);
    lane.enabled.store (1);
    lane.musicSend.setLevel (0.5f);
    m.getLevel (MediaEngine::musicToPhones).setMuted (true);
    m.getLevel (MediaEngine::padsToPhones).setMuted (true);

    double tapEnergy = 0.0;
    const auto renderBlocks = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto block = renderEngine (*engine);
            const bool active = (engine->getStreamTap().getState() & 1) != 0;
            tapEnergy = active && block.tapFrames == frames ? block.tapEnergy : -1.0;
        }
    };

    bool feeds = false, muteStops = false, padFeeds = false;
    if (ready && added && m.playMusic())
    {
        renderBlocks (1);
        awaitMusic (m, 10);
        renderBlocks (10);
        feeds = peakOf (lane.getStreamMeter()) > 0.01f && peakOf (lane.getHeadphonesMeter()) > 0.01f && ! lane.isRouteBlocked()
                && isStatusHeld (engine->getStatus());

        m.getLevel (MediaEngine::musicToStream).setMuted (true);
        renderBlocks (20);
        const bool quiet = peakOf (lane.getStreamMeter()) < 1.0e-5f;
        renderBlocks (2);
        muteStops = quiet && tapEnergy == 0.0;

        lane.padsSend.setLevel (0.5f);
        if (m.triggerPad (base.pads[0].id))
        {
            renderBlocks (12);
            padFeeds = peakOf (lane.getStreamMeter()) > 0.01f && peakOf (lane.getHeadphonesMeter()) > 0.01f;
        }
    }
    log.record ("Real BGM feeds a VST3 Return with BGM Headphones muted", feeds);
    log.record ("BGM Stream mute prevents its send and leaves the other source available", muteStops);
    log.record ("Real sound pad feeds the same VST3 Return independently of BGM", padFeeds);
    engine->stopAudio();
    engine.reset();
}

void Stage4Suite::projectWithPlugin (const juce::PluginDescription& fixture)
{
    auto& host = *projectHost;
    const bool added = host.addEffect (voiceChain, fixture, {}).wasOk() && ! host.getChainNodes (voiceChain).empty();
    log.record ("Project fixture VST3 loaded", added);
    if (added)
        host.callWithEffect (voiceChain, 0, [] (juce::AudioPluginInstance& instance)
                             {
                                 for (auto* parameter : instance.getParameters())
                                     if (parameter->getName (64) == "Gain")
                                         parameter->setValueNotifyingHost (1.0f);
                             });
    auto withChains = reference;
    host.exportChainXml (voiceChain, withChains.vocalChainXml);
    host.exportChainXml (streamChain, withChains.streamChainXml);

    const auto stateFile = file ("vst-state.rvlp");
    ProjectDocument loaded;
    log.record ("Real VST state serialized in project",
                saveLegacyProject (stateFile, withChains, false).wasOk() && loadLegacyProjectFile (stateFile, loaded).wasOk());

    VstHost restored (file ("restored-project-vst").getFullPathName());
    restored.setVoiceHold (false);
    restored.prepareToPlay (48000.0, frames);
    log.record ("Project restores real VST chain", restored.loadVoiceAndStreamChains (loaded.vocalChainXml, loaded.streamChainXml, {}).wasOk());

    std::array<float, frames> left {}, right {};
    for (int i = 0; i < 8; ++i)
    {
        left.fill (0.1f);
        right.fill (0.1f);
        restored.processChain (voiceChain, left.data(), right.data(), frames);
    }
    log.record ("Restored project VST state changes actual audio", std::abs (left[frames - 1] - 0.2f) < 1.0e-5f,
                "last=" + juce::String (left[frames - 1], 7));

    auto missing = loaded;
    if (auto root = juce::parseXML (loaded.vocalChainXml))
    {
        if (auto* effect = root->getChildByName ("Effect"))
            if (auto* plugin = effect->getChildByName ("PLUGIN"))
                plugin->setAttribute ("file", file ("missing-plugin.vst3").getFullPathName());
        missing.vocalChainXml = root->toString();
    }
    const auto& nodes = restored.getChainNodes (voiceChain);
    log.record ("Project missing VST retained without parsing activation",
                validateProject (missing).wasOk() && ! nodes.empty() && nodes.front()->instance != nullptr);

    const bool missingLoaded = restored.loadVoiceAndStreamChains (missing.vocalChainXml, missing.streamChainXml, {}).wasOk();
    log.record ("Project missing VST retains binary state",
                missingLoaded && ! nodes.empty() && nodes.front()->instance == nullptr && nodes.front()->state.getSize() > 0);

    const bool back = restored.loadVoiceAndStreamChains (loaded.vocalChainXml, loaded.streamChainXml, {}).wasOk();
    log.record ("Project VST recovers when reference returns", back && ! nodes.empty() && nodes.front()->instance != nullptr);
}

// The main window and the control socket ----------------------------------------------------

void Stage4Suite::mainController()
{
    auto engine = makeSuiteEngine (true, file ("ui-project-vst"), true);
    selftest::IsolatedRoot user;
    user.create (folder, "stage4-user-");
    const UserDataLocations locations { user.getInstall(), user.getUserData(), user.getDocuments() };
    auto main = std::make_unique<MainComponent> (engine.get(), false, file ("isolated-ui-settings.xml"), false, locations);
    main->stopTimer();
    const auto settle = [&main]
    {
        return selftest::settleMainComponent (*main).settled;
    };
    auto& engineMedia = engine->getMediaEngine();

    settle();
    main->markStateSaved();
    const auto projectFile = file ("ui-project.rvlp");
    const bool saved = saveLegacyProject (projectFile, reference, false).wasOk();
    PreparedProjectDocument document;
    document.document = reference;
    main->openProjectDocument (std::move (document), projectFile, true, false);
    const bool settled = settle();
    log.record ("Main project controller applies validated project",
                saved && settled && main->getProjectState().pendingProject == nullptr
                    && engineMedia.getLibrary().pads[0].id == reference.media.pads[0].id
                    && engine->getVocalProcessor().controls.vocalSettings.load() == reference.vocalSettings);
    const auto* controller = main->getController();
    log.record ("Project application keeps live audio stopped and mic muted", engine->isStopped() && isStatusHeld (engine->getStatus())
                                                                                  && engineMedia.getTransport() == 0 && controller != nullptr
                                                                                  && ! controller->getStatus().audioRequested);

    const auto fingerprint = main->buildStateFingerprint();
    main->openProjectFile (file ("future.rvlp"));
    log.record ("Main controller corrupt load preserves project state", main->buildStateFingerprint() == fingerprint);

    main->markStateSaved();
    storeGain (engineMedia.getLevel (MediaEngine::musicToPhones).getWord(), 0.31f);
    log.record ("Dirty indicator tracks mixer edit", main->hasUnsavedChanges());

    main->saveProject (false, {});
    ProjectDocument reread;
    const bool reloaded = loadLegacyProjectFile (projectFile, reread).wasOk();
    log.record ("Main Save persists authoritative state and clears dirty",
                ! main->hasUnsavedChanges() && reloaded && std::abs (reread.levels[5].gain - 0.31f) < 1.0e-5f);

    auto& masterWord = engine->getStreamMixer().getLevelControl (StreamMixer::masterLevel).getWord();
    const bool masterMuted = isGainMuted (masterWord.load());
    main->performControlAction ("master.toggle", {});
    log.record ("Local command uses authoritative master state", isGainMuted (masterWord.load()) != masterMuted);
    auto* masterButton = dynamic_cast<juce::Button*> (main->findControl ("streamMasterMute"));
    if (masterButton != nullptr && masterButton->onClick)
        masterButton->onClick();
    log.record ("Main mute button and command share state", masterButton != nullptr && isGainMuted (masterWord.load()) == masterMuted);

    main->performControlAction ("mic.toggle", {});
    log.record ("Command cannot unmute stopped microphone", isStatusHeld (engine->getStatus()));

    main->markStateSaved();
    main->newLegacyProject();
    const bool newSettled = settle();
    log.record ("New Project clears media and VST safely", newSettled && engineMedia.getLibrary().playlist.empty()
                                                               && engine->getVstHost().getChainNodes (voiceChain).empty()
                                                               && isStatusHeld (engine->getStatus()) && engine->isStopped());
    main.reset();
    engine.reset();
}

void Stage4Suite::controlPipe()
{
    const auto name = "Ravelinthorpe-Stage4-test-" + juce::Uuid().toString();
    const auto socketFolder = file ("control-socket");
    serverA = std::make_unique<ControlPipeServer> (name);
    serverA->setSocketFolder (socketFolder);
    log.record ("Optional control disabled by default", ! serverA->isOpen());
    const auto enabled = serverA->setEnabled (true);
    log.record ("Private test control pipe enables", enabled.isEmpty(), enabled);

    serverB = std::make_unique<ControlPipeServer> (name);
    serverB->setSocketFolder (socketFolder);
    const auto conflict = serverB->setEnabled (true);
    log.record ("Control ownership conflict fails safely", conflict.isNotEmpty() && ! serverB->isOpen() && serverA->isOpen(), conflict);

    int handled = 0;
    juce::String target;
    const auto handler = [&handled, &target] (const juce::String& command, const juce::String& t)
    {
        if (command != "pad.trigger")
            return;
        ++handled;
        target = t;
    };
    const auto status = juce::JSON::parse (R"({"version": 1, "micMuted": true})");
    serverA->poll (handler, status);

    platform::LocalSocketClient client;
    const bool connected = client.connect (serverA->getSocketFile());
    log.record ("Private control client connects", connected);
    if (connected)
    {
        serverA->poll (handler, status);
        const int available = client.bytesAvailable();
        juce::String text;
        int got = 0;
        if (available > 0)
        {
            juce::HeapBlock<char> bytes ((size_t)std::min (available, 4095) + 1, true);
            got = client.read (bytes.get(), std::min (available, 4095));
            if (got > 0)
                text = juce::String::fromUTF8 (bytes.get(), got);
        }
        const auto parsed = juce::JSON::parse (text);
        log.record ("Authoritative control state feedback",
                    available > 0 && got > 0 && parsed["micMuted"].isBool() && (bool)parsed["micMuted"], text.trimEnd());

        client.send (juce::String (R"({"version":1,"command":"pad.trigger","target":"stable-pad-id"})") + "\n");
        serverA->poll (handler, status);
        log.record ("Control command retains stable pad ID", handled == 1 && target == "stable-pad-id");

        const juce::String refused = R"({"version":9,"command":"pad.trigger"})";
        client.send (refused + "\n");
        serverA->poll (handler, status);
        log.record ("Control protocol version rejected", handled == 1 && refused.getNumBytesAsUTF8() == 37);
        client.close();
    }
    serverA->setEnabled (false);
    log.record ("Optional control disables cleanly", ! serverA->isOpen() && ! serverA->getSocketFile().exists());
}

void Stage4Suite::runPhases()
{
    writeFixtures();
    media = std::make_unique<MediaEngine>();
    standaloneMedia();
    engineMedia();
    mixAndLimiter();
    stopAndRestart();
    rejections();
    loopPlaylistAndFade();
    projectCodec();
    shortcuts();
    projectChains();
    mainController();
    controlPipe();
}

int Stage4Suite::finish()
{
    serverB.reset();
    serverA.reset();
    projectHost.reset();
    auto results = run.startResults();
    auto* object = results.getDynamicObject();
    object->setProperty ("checks", log.getChecks());
    object->setProperty ("physicalAudioDeviceOpened", false);
    object->setProperty ("obsRun", false);
    object->setProperty ("streamDeckHardware", "PENDING");
    object->setProperty ("formats", media != nullptr ? media->getSupportedFormatNames() : juce::String());
    const auto code = run.finish (results);
    media.reset();
    return code;
}
} // namespace

int runStage4SelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (stage4Policy(), tokens, [&tokens] (selftest::SuiteRun& run)
                               {
                                   Stage4Suite suite (run, tokens);
                                   run.runPhases ([&suite]
                                                  {
                                                      suite.runPhases();
                                                  });
                                   return suite.finish();
                               });
}
} // namespace rvl
