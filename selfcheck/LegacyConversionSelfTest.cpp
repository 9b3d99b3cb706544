/*
 * Takes saved Legacy projects of versions 1 and 2 through the production review and conversion
 * code, then checks the files, the live session and the rendered audio. One suite object carries
 * the engine, a separate plug-in host, the main component and a preset store through set-up, one
 * pass per version and a list of refusals, in that order, since later steps reuse files written by
 * earlier ones. Files that must stay as they are get captured as byte witnesses when written and
 * are compared again at the very end, after tear-down. Audio checks compare the last rendered
 * block of a converted project with that of a Legacy project reduced to the same vocal branch.
 */
#include "selfcheck/LegacyConversionSelfTest.h"

#include "dsp/RealtimeDelete.h"
#include "dsp/VocalSettings.h"
#include "dsp/VoiceFxCodecs.h"
#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "platform/FileIdentity.h"
#include "platform/FileSystem.h"
#include "plugins/VstHost.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/PresetUiDevice.h"
#include "selfcheck/SuiteFrame.h"
#include "storage/BuiltInPayloadCompletion.h"
#include "storage/LegacyProjectConversion.h"
#include "storage/PayloadCodec.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/ProjectLegacyFile.h"
#include "storage/ProjectVstChain.h"
#include "storage/ShortcutTable.h"
#include "storage/VocalPresetStore.h"
#include "ui/main/LegacyReviewDialog.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/ProjectSession.h"

#include <array>
#include <chrono>
#include <cmath>
#include <thread>

/*  Implementation notes
    The engine never opens a device: each render attaches the offline fixture device, calls
    the callback by hand and stops again, so the microphone is held before and after. The
    hard link and the 20 MiB + 1 byte source are real file-system objects (link(2) and a
    sparse file made with O_EXCL and ftruncate); the link is checked to be the source's own
    inode before the conversion is asked to write to it. */

namespace rvl
{
namespace
{
using selftest::CheckLog;

// Chain indices handed to VstHost: 0 addresses the voice chain and 1 the Stream chain.
constexpr int voiceChain = 0, streamChain = 1;
// Frames per callback. The render arrays have this length, and a tap read counts as complete only
// when it returns exactly this many frames.
constexpr int blockFrames = 256;

// Returns an empty string when the arguments are acceptable, otherwise the message that refuses
// the run. The policy below installs it as its argument check.
juce::String refusePluginPath (const juce::StringArray& tokens)
{
    const auto path = selftest::absolutePathArgument (tokens, "--plugin");
    if (path.isEmpty())
        return "--legacy-conversion-selftest needs \"--plugin\" followed by the path of a VST3 module.";
    // exists() accepts folders as well as files, which matters because a VST3 module can be a
    // bundle folder.
    if (! juce::File (path).exists())
        return "--legacy-conversion-selftest: the plug-in " + path + " does not exist.";
    return {};
}

// The policy is built once, on the first call, and lives until the program ends, so the returned
// reference stays valid for the whole suite.
const selftest::SuitePolicy& conversionPolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--legacy-conversion-selftest";
        p.options = { { "--plugin", true } };
        p.resultFile = "legacy-conversion-results.json";
        p.observedForm = selftest::ObservedForm::never;
        p.exceptions = { selftest::ExceptionPolicy::Form::prefixedRecord, "", "Unexpected exception" };
        p.failedWriteExitCode = 2;
        p.refuseArguments = refusePluginPath;
        return p;
    }();
    return policy;
}

void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

// A file that must not change, with its content at capture time. The final comparison uses the
// bytes held in memory; the copy in the report folder is there to be inspected afterwards.
struct ByteWitness
{
    juce::File file, copy;
    juce::MemoryBlock bytes;
};

/** The headphone pair of the last callback, then the Stream mix read from the tap. */
struct SyntheticRender
{
    std::array<float, blockFrames> left {}, right {};
    std::array<StereoFrame, blockFrames> stream {};
};

// Peak absolute difference over both headphone channels and both Stream channels, so 0 means equal
// blocks. If the largest deviation is 0.002 in the right Stream channel, the result is 0.002 even
// when the headphone pair matches exactly.
double renderDifference (const SyntheticRender& a, const SyntheticRender& b)
{
    double largest = 0.0;
    for (size_t i = 0; i < (size_t)blockFrames; ++i)
    {
        largest = std::max (largest, (double)std::abs (a.left[i] - b.left[i]));
        largest = std::max (largest, (double)std::abs (a.right[i] - b.right[i]));
        largest = std::max (largest, (double)std::abs (a.stream[i].left - b.stream[i].left));
        largest = std::max (largest, (double)std::abs (a.stream[i].right - b.stream[i].right));
    }
    return largest;
}

/** The node objects of one chain, to tell whether the graph was rebuilt. */
std::vector<const void*> graphOf (VstHost& host, int chain)
{
    // The pointers are for comparison only and do not keep the nodes alive. Two results are equal
    // only with the same number of nodes, at the same addresses, in the same order.
    std::vector<const void*> nodes;
    for (const auto& node : host.getChainNodes (chain))
        nodes.push_back (node.get());
    return nodes;
}

/** The first "Effect" element below element, depth first. */
juce::XmlElement* findFirstEffect (juce::XmlElement& element)
{
    // The starting element itself is not tested. A matching child is returned before its own
    // children are searched, and each child's subtree is finished before the next sibling is
    // looked at.
    for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (child->hasTagName ("Effect"))
            return child;
        if (auto* found = findFirstEffect (*child))
            return found;
    }
    return nullptr;
}

// Builds the project that is saved as the Legacy source. The version is not stored in the
// document: the two fixtures differ only in their name and in the two studio words below, and
// convertVersion checks that the saved file carries the expected version attribute. The host
// folder must already hold the two chain files.
ProjectDocument makeSourceFixture (int version, const juce::File& host, const juce::File& sources)
{
    ProjectDocument d;
    d.name = "v" + juce::String (version) + " Legacy voice";

    VocalSettings s;
    s.tone = 68;
    s.compression = 45;
    s.reverbSendA = 31;
    s.echoLevel = 22;
    s.reverbSendB = 10;
    s.voicePreset = 3;
    // Must be on here, because the VST3 reference in compareWithReference is made by switching
    // exactly this setting off.
    s.effectsOn = true;
    s.reverbSendsLinked = false;
    s.stageMask = allVocalStages;
    s.noiseFloorDb = -54;
    s.echoTimeMs = 15;
    s.echoFeedbackStep = 4;
    d.vocalSettings = encodeVocalSettings (s);

    VocalDetailSettings detail;
    detail.lowCutHz = 112;
    detail.toneBandHalfDb = { 0, 0, 0, 0 };
    detail.compression = 25;
    detail.deEss = 16;
    detail.echoMix = 8;
    detail.echoOn = true;
    detail.overrides = OverrideLowCut;
    d.vocalDetailSettings = encodeVocalDetailSettings (detail);

    if (version == 2)
    {
        // Bit 63 is set on top of the encoded parameters; the OR leaves the lower 63 bits as the
        // codec produced them.
        constexpr std::uint64_t enabled = std::uint64_t { 1 } << 63;
        d.voiceFx.words[VoiceFxParameters::studioEq] = encodeEqBandWord ({ 205.0, 0.83, 4.2 }) | enabled;
        d.voiceFx.words[VoiceFxParameters::studioCompressor] = encodeStudioCompressorWord ({ -21.0, 3.7, 13.0, 180.0 }) | enabled;
    }

    // These files come from saveLegacyDefaultChains in setUp. A missing file would give an empty
    // string here, not an error.
    d.vocalChainXml = host.getChildFile ("vocal.xml").loadFileAsString();
    d.streamChainXml = host.getChildFile ("stream.xml").loadFileAsString();
    d.micGainDb = -4.0f;
    // All levels start at 0.73 and unmuted, then three are made distinct: index 2 keeps 0.73 but
    // is muted, index 8 is 0.21 and muted, index 9 is 0 and unmuted. A conversion that mixed up
    // gain, mute or position of these entries would fail the mixer comparison.
    for (size_t i = 0; i < (size_t)ProjectDocument::numLevels; ++i)
        d.levels[i] = { 0.73f, false };
    d.levels[2].mute = true;
    d.levels[8] = { 0.21f, true };
    d.levels[9] = { 0.0f, false };

    d.device.inputDeviceName = "Fixture input preference";
    d.device.outputDeviceName = "Fixture output preference";
    d.device.sampleRate = 48000.0;
    d.device.bufferSize = 256;

    // Only the path text matters: the playlist item and the first pad both carry it, and
    // checkConverted compares it as a string.
    const auto reference = sources.getChildFile ("reference.wav").getFullPathName();
    d.media.loop = 2;
    d.media.fade = true;
    MediaItem music;
    music.name = "BGM reference";
    music.path = reference;
    d.media.playlist = { music };
    d.media.pads[0].name = "Pad reference";
    d.media.pads[0].path = reference;
    // The default shortcuts are derived from the media section, so the playlist and pads must be
    // filled in before this call.
    d.shortcuts = makeDefaultShortcuts (d.media);
    return d;
}

class ConversionSuite
{
public:
    // Keeps references to the run and its log, so the suite must not outlive the run.
    ConversionSuite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens)
        : run (suiteRun)
        , log (suiteRun.getLog())
        , report (suiteRun.getReportFolder())
        , pluginPath (selftest::absolutePathArgument (tokens, "--plugin"))
    {
    }

    // The order is fixed: both conversions need the plug-in, chains and folders from setUp, and
    // refusals starts from the v2 source that the second pass writes.
    void scenarios()
    {
        setUp();
        for (int version = 1; version <= 2; ++version)
            convertVersion (version);
        refusals();
    }

    // The main component goes before the engine because it was given a plain pointer to it.
    // Resetting an empty pointer does nothing, so this also works when set-up stopped half-way.
    void tearDown()
    {
        store.reset();
        main.reset();
        suiteHost.reset();
        engine.reset();
        types.clear();
    }

    // Runs after tearDown, so the witness comparison also covers anything written while the
    // objects were shutting down. It adds one check per witness and so must do that before the
    // count and the list of checks are read from the log.
    int finish()
    {
        juce::Array<juce::var> preserved;
        for (const auto& w : witnesses)
        {
            juce::MemoryBlock now;
            // A file that has disappeared or cannot be read counts as changed.
            const bool unchanged = w.file.loadFileAsData (now) && now == w.bytes;
            log.record ("Exact bytes retained: " + w.file.getFileName(), unchanged);
            auto* entry = new juce::DynamicObject();
            entry->setProperty ("path", w.file.getFullPathName());
            entry->setProperty ("witness", w.copy.getFullPathName());
            entry->setProperty ("unchanged", unchanged);
            preserved.add (juce::var (entry));
        }
        auto results = run.startResults();
        auto* object = results.getDynamicObject();
        object->setProperty ("count", log.getChecks().size());
        object->setProperty ("checks", juce::var (log.getChecks()));
        object->setProperty ("preserved", preserved);
        object->setProperty ("converted", converted);
        // A fixed value, whatever the checks above gave: the renders go through the fixture device
        // only.
        object->setProperty ("nativeAcceptance", "NOT_TESTED");
        return run.finish (results);
    }

private:
    // Operations ---------------------------------------------------------------------------
    void captureByteWitness (const juce::File& file)
    {
        // Call this as soon as the file has its final content, since whatever is on disk now
        // becomes the expected content.
        ByteWitness w;
        w.file = file;
        // The running number keeps copies of files with equal names apart. The chain files become
        // before-0-vocal.xml and before-1-stream.xml, and after the preset file takes number 2 the
        // first source becomes before-3-v1.rvlp.
        w.copy = report.getChildFile ("before-" + juce::String ((int)witnesses.size()) + "-" + file.getFileName());
        const bool loaded = file.loadFileAsData (w.bytes);
        const bool copied = loaded && w.copy.replaceWithData (w.bytes.getData(), w.bytes.getSize());
        log.require ("Capture source-independent byte witness: " + file.getFileName(), loaded && copied);
        witnesses.push_back (std::move (w));
    }

    // Appends one instance of the discovered plug-in and sets its gain. The index must be the
    // position the new effect takes, so callers pass 0 and then 1 for the voice chain, and 0 for
    // the Stream chain.
    bool seedFixtureEffect (int chain, int index, float gain)
    {
        if (suiteHost->addEffect (chain, *types.getFirst(), {}).failed())
            return false;
        return suiteHost
            ->callWithEffect (chain, index,
                              [gain] (juce::AudioPluginInstance& instance)
                              {
                                  // The parameter is found by its name and takes a normalised
                                  // value from 0 to 1, so a gain of 0.25 is a quarter of its
                                  // range.
                                  for (auto* parameter : instance.getParameters())
                                      if (parameter->getName (64) == "Gain")
                                          parameter->setValueNotifyingHost (gain);
                              })
            .wasOk();
    }

    // True while a project is still waiting to be restored or the controller reports that it is
    // busy. Either one alone keeps openAndSettle waiting.
    bool restoreOrDeviceChangePending() const
    {
        return main->getProjectSession().getProjectState().pendingProject != nullptr || main->getController()->getStatus().busy;
    }

    // Opens a project and drives the session by hand until nothing is pending. True needs both a
    // settled session and the requested file as the current one, so an open that was refused and
    // left another project in place gives false.
    bool openAndSettle (const juce::File& file)
    {
        // Makes the saved fingerprint equal to the live one, so the session counts as having no
        // unsaved changes when the next file is opened.
        main->getProjectSession().getProjectState().savedFingerprint = main->getProjectSession().buildStateFingerprint();
        main->getProjectSession().openProjectFile (file);
        bool settled = false;
        // setUp stopped the component's timer, so its callback has to be called here or the
        // restore would not advance. The state is tested before sleeping, so an immediate restore
        // costs no wait; otherwise up to 400 rounds of at least 2 ms give it about 0.8 s or more.
        for (int round = 0; round < 400; ++round)
        {
            main->timerCallback();
            if (! restoreOrDeviceChangePending())
            {
                settled = true;
                break;
            }
            sleepMs (2);
        }
        return settled && main->getProjectSession().getProjectState().currentProjectFile == file;
    }

    bool reopenAndSettle (const juce::File& file) { return openAndSettle (file); }

    bool held() const { return isStatusHeld (engine->getStatus()); }
    bool hasSession() const { return main->getProjectSession().getProjectState().presetSession != nullptr; }
    // The checks compare this with 1 for Built-in, which is also the start-up mode, and with 2 for
    // VST3.
    std::int32_t requestedMode() const { return engine->getVocalProcessingMode().mode; }

    // Renders the open project and returns the last block. It expects the microphone to be held on
    // entry and leaves it held with the engine stopped, so calls can follow one another with
    // project changes in between.
    SyntheticRender renderThroughCallback()
    {
        SyntheticRender render;
        const bool attached = attachPresetUiDevice (*engine);
        log.require ("Synthetic callback starts muted", attached && held());
        if (engine->isSyntheticMicrophone())
            engine->setSyntheticToneLevel (0.12f);
        // The hold has to be lifted for the render, since the vocal branches being compared work
        // on the microphone signal. The host's own voice hold is lifted separately, and its
        // deferred work is serviced before the first block.
        clearSafetyHoldUnlessStopped (engine->getStatusWord());
        auto& host = engine->getVstHost();
        host.setVoiceHold (false);
        host.serviceDeferredWork();

        auto& tap = engine->getStreamTap();
        // The lowest bit of the tap state tells whether there is something to read and the
        // remaining bits are a generation number. State 7 is generation 3 and readable; state 8 is
        // generation 4 and not readable.
        auto generation = tap.getState() >> 1;
        bool everyBlock = true;
        render.left.fill (0.0f);
        render.right.fill (0.0f);
        // Runs 24 blocks, 6144 frames in all, into the same arrays. Earlier blocks only bring the
        // processing up to the compared one.
        for (int call = 0; call < 24; ++call)
        {
            renderFixtureBlock (*engine, render.left.data(), render.right.data());
            const auto state = tap.getState();
            // A new generation means the reader's position belongs to an earlier stream, so it is
            // resynchronised before the read below.
            if ((state >> 1) != generation)
            {
                tap.resync();
                generation = state >> 1;
            }
            int frames = 0;
            if ((state & 1) != 0)
                frames = tap.read (render.stream.data(), blockFrames);
            // Once a single block comes up short, or the tap is not readable, the flag stays false
            // for the rest of the render.
            everyBlock = everyBlock && frames == blockFrames;
        }
        // Stopping comes before the check, so the engine is stopped even if the check fails, and
        // the check can then see that stopping put the hold back.
        engine->stopAudio();
        log.require ("Callback renders both mixes and Stop locks mic", everyBlock && held() && ! engine->isDeviceOpen());
        return render;
    }

    juce::File storeFolder() const { return store->getUserFolder(); }
    // Counts preset files directly in the user folder, without subfolders.
    int presetFileCount() const { return storeFolder().getNumberOfChildFiles (juce::File::findFiles, "*.rvlvp"); }

    // Set-up -------------------------------------------------------------------------------
    void setUp()
    {
        // Exactly one type must be found, because seedFixtureEffect uses the first entry without
        // looking further.
        format.findAllTypesForFile (types, pluginPath);
        log.require ("Discover local deterministic VST3", types.size() == 1);

        hostFolder = report.getChildFile ("host");
        sources = report.getChildFile ("sources");
        convertedFolder = report.getChildFile ("converted");
        engine = makeSuiteEngine (true, hostFolder, true);
        // A second host, separate from the engine's own, works on the same folder. It builds the
        // chains and saves them as the default files that the fixtures later read.
        suiteHost = std::make_unique<VstHost> (hostFolder.getFullPathName());

        // Each step runs only if the one before succeeded, since the indices depend on it. Both
        // voice rows use the same plug-in and differ in gain (0.25 and 0.7) and in bypass (only
        // the second), so exchanged rows or lost state can be noticed.
        bool seeded = seedFixtureEffect (voiceChain, 0, 0.25f);
        seeded = seeded && seedFixtureEffect (voiceChain, 1, 0.7f);
        seeded = seeded && suiteHost->setEffectBypassed (voiceChain, 1, true).wasOk();
        seeded = seeded && seedFixtureEffect (streamChain, 0, 0.4f);
        log.require ("Seed two distinguishable Vocal states and a Stream state", seeded);
        log.require ("Save real local fixture defaults", suiteHost->saveLegacyDefaultChains().wasOk());
        captureByteWitness (hostFolder.getChildFile ("vocal.xml"));
        captureByteWitness (hostFolder.getChildFile ("stream.xml"));

        main = std::make_unique<MainComponent> (engine.get(), false, report.getChildFile ("isolated-settings.xml"), true,
                                                UserDataLocations {});
        // From here on the timer callback runs only when openAndSettle calls it, which keeps
        // project restores from advancing in the middle of a check.
        main->stopTimer();
        main->setSize (1100, 740);
        selftest::settleMainComponent (*main);
        // The renders below drive the engine through a fixture device that the device manager
        // does not hold, so the configuration worker's connection watch would take it for a
        // lost device and stop the engine in the middle of a render.
        bool quiescent = false;
        // Without a controller the flag stays false and the check below fails. stop() only asks
        // the worker to end, so the messages are pumped until it reports that it has finished.
        if (auto* controller = main->getController())
        {
            controller->stop();
            quiescent = run.pumpUntil ([controller]
                                       {
                                           return controller->isFinished();
                                       },
                                       2000.0);
        }
        log.require ("Configuration worker is quiescent before synthetic callbacks", quiescent);
        log.require ("Normal startup remains stopped and muted in Built-in",
                     hasSession() && requestedMode() == 1 && held() && ! main->getProjectSession().canConvertToVocalPresetProject());

        // The store has its own folder under the report. Its one preset shows later that
        // conversion neither changes an existing preset nor adds another.
        store = std::make_unique<VocalPresetStore> (report.getChildFile ("preset-data"));
        UnifiedVocalPreset draft, stored;
        draft.name = "Existing User Preset";
        log.require ("Create isolated existing User Preset", store->createPreset (draft, stored).wasOk());
        // The preset file is named after the id in the stored result, not after the draft.
        captureByteWitness (storeFolder().getChildFile (stored.id + ".rvlvp"));
        // Baseline for the last preset check in refusals, so it is taken after the preset above
        // has been created.
        presetCount = presetFileCount();

        log.require ("Isolated source and destination folders", sources.createDirectory().wasOk() && convertedFolder.createDirectory().wasOk());
    }

    // One version ---------------------------------------------------------------------------
    void convertVersion (int version)
    {
        // One full pass for a version: write the source, render it, review it, convert it to both
        // modes, then compare the audio. Both conversions are finished before any comparison,
        // because the comparisons open other projects and the untouched test needs the source to
        // be the open one.
        const juce::String p = "v" + juce::String (version);
        const auto x = sources.getChildFile (p + ".rvlp");
        const auto source = makeSourceFixture (version, hostFolder, sources);
        {
            const bool saved = saveLegacyProject (x, source, false).wasOk();
            const auto root = saved ? juce::parseXML (x) : nullptr;
            log.require (p + " fixture encoded as expected",
                         saved && root != nullptr && root->getStringAttribute ("version") == juce::String (version));
        }
        captureByteWitness (x);

        log.require (p + " opens in Legacy Combined", reopenAndSettle (x) && ! hasSession() && main->getProjectSession().canConvertToVocalPresetProject());
        const auto original = renderThroughCallback();
        // The baseline for untouched is taken after the first render, so changes made by rendering
        // itself do not count as effects of the conversion.
        const auto mode = engine->getVocalProcessingMode();
        const auto fingerprint = main->getProjectSession().buildStateFingerprint();
        const auto voiceGraph = graphOf (engine->getVstHost(), voiceChain);
        const auto streamGraph = graphOf (engine->getVstHost(), streamChain);
        // Tells whether the session still shows the source file, the same processing mode and
        // generation, and the same fingerprint. It refers to locals of this call and holds only
        // until another project is opened.
        const auto untouched = [&]
        {
            const auto now = engine->getVocalProcessingMode();
            return main->getProjectSession().getProjectState().currentProjectFile == x && now.mode == mode.mode && now.generation == mode.generation
                   && main->getProjectSession().buildStateFingerprint() == fingerprint;
        };

        // This one reading of the source serves the failed write, the refused overwrite and both
        // successful conversions.
        LegacyProjectConversion z;
        log.require (p + " reads saved Legacy for conversion", prepareLegacyProjectConversion (x, z).wasOk());
        review (x, untouched, voiceGraph, streamGraph);

        // The parent folder does not exist, so the write cannot succeed. The failure must leave
        // neither a file nor any change in the session.
        const auto blocked = report.getChildFile ("absent-parent").getChildFile ("blocked.rvlp");
        log.record ("Failed destination write leaves live session and file intact",
                    main->getProjectSession().convertReviewedLegacyProject (z, false, blocked).failed() && ! blocked.exists() && untouched());
        log.record ("Original is rejected as a Save As destination", main->getProjectSession().convertReviewedLegacyProject (z, false, x).failed());

        juce::File destinations[2];
        for (int m = 0; m < 2; ++m)
        {
            const auto name = p + (m == 0 ? "-built-in" : "-vst3");
            destinations[m] = convertedFolder.getChildFile (name + ".rvlp");
            checkConverted (name, m == 1, destinations[m], z, source, untouched);
        }

        for (int m = 0; m < 2; ++m)
            compareWithReference (p, m, source, destinations[m], original);

        // The comparisons left a converted project open, so the source is opened again. Rendering
        // it must give the first result to within 0.000001.
        log.require ("Original Legacy reopens as Combined", reopenAndSettle (x) && ! hasSession());
        const auto again = renderThroughCallback();
        log.record (p + " original Legacy PCM unchanged", renderDifference (again, original) < 0.000001);
    }

    void review (const juce::File& x, const std::function<bool()>& untouched, const std::vector<const void*>& voiceGraph,
                 const std::vector<const void*>& streamGraph)
    {
        // The session opens the dialog itself and keeps it in its state, where it is picked up and
        // cast to the concrete type to reach its controls.
        main->getProjectSession().reviewLegacyConversion();
        auto* dialog = dynamic_cast<LegacyReviewDialog*> (main->getProjectSession().getProjectState().openDialog.get());
        const auto text = dialog != nullptr ? dialog->getReviewText().getText() : juce::String();
        log.require ("Actual review contains explicit difference and saved source path",
                     dialog != nullptr && text.contains (legacyConversionNotice()) && text.contains (x.getFullPathName()));

        auto* modeBox = dialog->getComboBoxComponent ("mode");
        auto* save = dialog->getSaveAsButton();
        // A selected id of 0 means that no entry is chosen. The button label ends in a character
        // outside ASCII and is therefore built from UTF-8 bytes.
        log.require ("Save is unavailable until destination mode is selected",
                     modeBox != nullptr && modeBox->getSelectedId() == 0 && save != nullptr
                         && save->getButtonText() == juce::String::fromUTF8 ("Save As\xe2\x80\xa6") && ! save->isEnabled());

        // Result 0 plays the part of Cancel. The dialog is taken down through the message loop, so
        // messages are pumped, for at most 100 rounds, until the session lets go of it; the dialog
        // pointer must not be used after this.
        dialog->exitModalState (0);
        for (int round = 0; round < 100 && main->getProjectSession().getProjectState().openDialog != nullptr; ++round)
            run.pump (0.0);
        auto& host = engine->getVstHost();
        log.require ("Cancel leaves the original open without a write or graph change",
                     main->getProjectSession().getProjectState().openDialog == nullptr && untouched() && held() && graphOf (host, voiceChain) == voiceGraph
                         && graphOf (host, streamChain) == streamGraph);
    }

    // Converts the reviewed project to one mode and checks the file field by field against the
    // source document. The live session must still show the source before and after the write.
    void checkConverted (const juce::String& m, bool vst3, const juce::File& d, LegacyProjectConversion& z, const ProjectDocument& source,
                         const std::function<bool()>& untouched)
    {
        log.require (m + " uses production Save As without applying the graph",
                     main->getProjectSession().convertReviewedLegacyProject (z, vst3, d).wasOk() && untouched());
        converted.add (d.getFullPathName());
        // Captured before the second attempt below, so an overwrite that also reported failure
        // would still show up in the final byte comparison.
        captureByteWitness (d);
        log.record (m + " existing destination is refused", main->getProjectSession().convertReviewedLegacyProject (z, vst3, d).failed());

        ExclusiveProjectDocument doc;
        const bool loaded = loadExclusiveProjectFile (d, doc).wasOk();
        // Must hold before the next lines, which read the alternate payload without testing for
        // it.
        log.require (m + " valid v3 with explicit selected and alternate modes",
                     loaded && doc.preset.payload.isVst3() == vst3 && doc.inactivePayload.has_value()
                         && doc.inactivePayload->isVst3() == ! vst3);

        // Sorts the two payloads by kind whichever one is selected: in the VST3 file the Built-in
        // form is the inactive payload, in the Built-in file it is the active one. The checks
        // below are then the same for both files.
        const auto& builtInForm = vst3 ? *doc.inactivePayload : doc.preset.payload;
        const auto& vst3Form = vst3 ? doc.preset.payload : *doc.inactivePayload;
        const auto& bank = builtInForm.builtIn();
        bool sameBank = bank.settings == source.vocalSettings && bank.details == source.vocalDetailSettings;
        // Compares the words from the studio equaliser through the studio compressor, both ends
        // included. These are the words that only the version 2 fixture fills in.
        for (size_t w = VoiceFxParameters::studioEq; w <= VoiceFxParameters::studioCompressor; ++w)
            sameBank = sameBank && bank.fx.words[w] == source.voiceFx.words[w];
        log.record (m + " exact Built-in bank and stable serialized Vocal rows",
                    sameBank && vst3Form.isVst3() && payloadsMatch (vst3Form, VocalProcessingPayload (z.vocalChain)));

        // The chain must serialise to the same text as the one in the reviewed document. Both rows
        // hold the same plug-in, so distinct row ids are checked as well, and the bypass flags
        // must be off and on as seeded.
        const auto& rows = vst3Form.vst3().rows;
        log.record (m + " Vocal order, bypass, descriptions and state round trip",
                    writeVstChainXml (vst3Form.vst3()) == z.document.vocalChainXml && rows.size() == 2 && rows[0].rowId != rows[1].rowId
                        && ! rows[0].bypassed && rows[1].bypassed);

        log.record (m + " exact mixer and Stream chain",
                    doc.micGainDb == source.micGainDb && doc.levels == source.levels && doc.streamChainXml == z.document.streamChainXml);

        const bool sameMedia = doc.media.playlist.size() == 1 && doc.media.playlist[0].path == source.media.playlist[0].path
                               && doc.media.pads[0].path == source.media.pads[0].path;
        bool sameTargets = doc.shortcuts.size() == source.shortcuts.size();
        // The size comparison goes first and guards the index into the source list. Of each
        // shortcut, command and target are compared.
        for (size_t i = 0; sameTargets && i < doc.shortcuts.size(); ++i)
            sameTargets = doc.shortcuts[i].command == source.shortcuts[i].command && doc.shortcuts[i].target == source.shortcuts[i].target;
        log.record (m + " project metadata, devices, BGM, SE and shortcut targets",
                    doc.id == source.id && doc.name == source.name && doc.device.inputDeviceName == source.device.inputDeviceName
                        && doc.device.outputDeviceName == source.device.outputDeviceName && doc.device.bufferSize == 256
                        && doc.device.sampleRate == 48000.0 && doc.media.loop == 2 && doc.media.fade && sameMedia && sameTargets);

        UnifiedVocalPreset library;
        // Looking up the embedded preset's id in the library must fail, although the converted
        // file has just been loaded in full.
        log.record (m + " embedded snapshot needs no preset library entry", store->loadUserPreset (doc.preset.id, library).failed());
    }

    // Compares a converted project with a Legacy project that has the other vocal branch taken
    // out. Mode 0 keeps Built-in and empties the plug-in chain; mode 1 keeps the plug-in chain and
    // switches the built-in effects off.
    void compareWithReference (const juce::String& p, int m, const ProjectDocument& source, const juce::File& d, const SyntheticRender& original)
    {
        auto reference = source;
        if (m == 0)
        {
            reference.vocalChainXml = writeVstChainXml (Vst3Payload {});
            BuiltInPayload bank;
            bank.settings = source.vocalSettings;
            bank.details = source.vocalDetailSettings;
            bank.fx = source.voiceFx;
            VocalProcessingPayload payload (bank);
            // Works on the payload in place, and the completed effect words are then copied to the
            // reference. Settings and details stay as in the source.
            completeBuiltInPayload (&payload); // false only when nothing was off
            reference.voiceFx = payload.builtIn().fx;
        }
        else
        {
            // Decoding, changing one flag and encoding again leaves the other settings as they
            // were.
            auto s = decodeVocalSettings (source.vocalSettings);
            s.effectsOn = false;
            reference.vocalSettings = encodeVocalSettings (s);
        }
        const auto file = sources.getChildFile (p + "-reference-" + juce::String (m) + ".rvlp");
        log.require ("Independent Legacy reference uses just the selected branch",
                     saveLegacyProject (file, reference, false).wasOk() && reopenAndSettle (file));
        const auto selected = renderThroughCallback();

        const bool opened = openAndSettle (d);
        // Having a preset session is what tells a converted project from a Legacy one here. The
        // project must open with the microphone held and the device closed, so opening alone
        // starts no audio.
        log.require ("Converted project reopens safely with requested mode",
                     opened && hasSession() && held() && ! engine->isDeviceOpen() && requestedMode() == (m == 0 ? 1 : 2));
        const auto convertedRender = renderThroughCallback();
        // Both bounds are needed. Under 0.00001 from the reference shows that the selected branch
        // is intact; more than 0.0001 from the combined render shows that the other branch is gone
        // and that it made a difference in the first place.
        log.record ((p + (m == 0 ? "-built-in" : "-vst3")) + " converted PCM matches independent selected-branch reference, differs from combined",
                    renderDifference (convertedRender, selected) < 0.00001 && renderDifference (original, convertedRender) > 0.0001);
    }

    // Refusals ------------------------------------------------------------------------------
    void refusals()
    {
        const auto s = sources.getChildFile ("v2.rvlp");
        // Shared destination of the attempts that must fail. It is tested for absence after them,
        // so no step here may create it.
        const auto t = convertedFolder.getChildFile ("must-not-exist.rvlp");

        LegacyProjectConversion k;
        log.require ("Read stable conversion review", prepareLegacyProjectConversion (s, k).wasOk());

        const auto link = convertedFolder.getChildFile ("source-hard-link.rvlp");
        // A result of 0 from createHardLink means success; otherwise the second identity stays
        // default-made and the check below fails. Device and inode together show that both names
        // lead to one file.
        const auto a = platform::fileIdentity (s), b = platform::createHardLink (s, link) == 0 ? platform::fileIdentity (link) : platform::FileIdentity {};
        log.require ("Create a test-owned hard link alias of the source", b.isValid() && a.device == b.device && a.inode == b.inode);
        // The link has a path of its own, so comparing paths would not reveal that it is the
        // source. Writing through it would also break the source's byte witness.
        log.record ("Alias of the source cannot be replaced", k.saveConvertedCopy (link, false).failed());

        const auto corrupt = sources.getChildFile ("corrupt.rvlp");
        // The element is cut off before its closing bracket, so the text is not well-formed XML.
        log.require ("Corrupt fixture written", corrupt.replaceWithText ("<RavelinthorpeProject", false, false, "\r\n"));
        LegacyProjectConversion refused;
        log.record ("Corrupt project refused", prepareLegacyProjectConversion (corrupt, refused).failed());

        const auto oversize = sources.getChildFile ("oversize.rvlp");
        // One byte over the limit, the smallest size that has to be refused: 20 MiB is 20971520
        // bytes, so the file is 20971521 long.
        log.require ("Logical oversize uses sparse fixture without 20 MiB PCM writes",
                     platform::createSparseFile (oversize, maxProjectFileBytes + 1) == 0);
        log.record ("Oversize project refused before parse", prepareLegacyProjectConversion (oversize, refused).failed());

        // The source is parsed once and both variants below are made from this tree in memory,
        // leaving the file itself alone.
        auto xml = juce::parseXML (s);
        auto* device = xml != nullptr ? xml->getChildByName ("Device") : nullptr;
        const auto unknown = sources.getChildFile ("unknown-field.rvlp");
        if (device != nullptr)
            device->setAttribute ("unsupportedRouting", "test");
        log.require ("Unsupported-field fixture written", device != nullptr && xml->writeTo (unknown));
        ProjectDocument opened;
        log.record ("Legacy Open still accepts file while conversion refuses unsupported fields",
                    loadLegacyProjectFile (unknown, opened).wasOk() && prepareLegacyProjectConversion (unknown, refused).failed());

        // Takes the unsupported attribute out again, so that the next variant differs from the
        // source only in its plug-in path and is not refused for the other reason.
        device->removeAttribute ("unsupportedRouting");
        const auto unavailable = report.getChildFile ("unavailable.vst3").getFullPathName();
        auto* vocal = xml->getChildByName ("VocalVst");
        // Only the first effect in document order gets the path that does not exist; the others
        // keep theirs. One missing plug-in is thus enough to block the conversion.
        auto* effect = vocal != nullptr ? findFirstEffect (*vocal) : nullptr;
        auto* plugin = effect != nullptr ? effect->getChildByName ("PLUGIN") : nullptr;
        if (plugin != nullptr)
            plugin->setAttribute ("file", unavailable);
        const auto missing = sources.getChildFile ("missing-plugin.rvlp");
        log.require ("Missing plugin source written", plugin != nullptr && xml->writeTo (missing));
        captureByteWitness (missing);
        LegacyProjectConversion absent;
        log.require ("Read metadata of missing plugin without instantiating", prepareLegacyProjectConversion (missing, absent).wasOk());
        // Reading succeeded above, but saving must fail in both modes, even in Built-in, because
        // the file would carry the plug-in chain as its alternate payload.
        log.record ("Missing entry reports exact path and blocks both modes",
                    absent.describePluginAvailability().joinIntoString (" ").contains (unavailable) && absent.saveConvertedCopy (t, false).failed()
                        && absent.saveConvertedCopy (t, true).failed() && ! t.exists());

        // Works on a copy, because the source has a byte witness and must not be changed.
        const auto stale = sources.getChildFile ("stale.rvlp");
        LegacyProjectConversion staleReview;
        log.require ("Stale review fixture saved", s.copyFileTo (stale) && prepareLegacyProjectConversion (stale, staleReview).wasOk());
        // A line break after the root element leaves the project's content as it was. The save
        // must therefore notice the changed file itself, not a changed setting.
        log.require ("Another writer changes review source", stale.appendText ("\n", false, false, "\r\n"));
        log.record ("Stale review cannot commit", staleReview.saveConvertedCopy (t, false).failed() && ! t.exists());

        log.record ("Conversion creates no preset library entries", presetFileCount() == presetCount);
        // Read at the end so that the counts cover every render of the suite; a single such
        // operation on the callback makes the check fail.
        log.record ("No plugin state operations or graph destruction on audio callback",
                    realtimeStateOperationCount() == 0 && realtimeDestructionCount() == 0);
    }

    selftest::SuiteRun& run;
    CheckLog& log;
    juce::File report, hostFolder, sources, convertedFolder;
    juce::String pluginPath;
    // In order of capture, which also gives the number in each copy's name.
    std::vector<ByteWitness> witnesses;
    juce::Array<juce::var> converted;
    int presetCount = 0;

    // Members are destroyed in reverse order of declaration, which gives the same sequence as
    // tearDown: the store and the main component go before the engine.
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<VstHost> suiteHost;
    std::unique_ptr<MainComponent> main;
    std::unique_ptr<VocalPresetStore> store;
};
} // namespace

// tearDown and finish stand outside the phases, so the objects are released and the results
// written after runPhases returns, and finish supplies the suite's result.
int runLegacyConversionSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (conversionPolicy(), tokens, [&tokens] (selftest::SuiteRun& run)
                               {
                                   ConversionSuite suite (run, tokens);
                                   run.runPhases ([&suite]
                                                  {
                                                      suite.scenarios();
                                                  });
                                   suite.tearDown();
                                   return suite.finish();
                               });
}
} // namespace rvl
