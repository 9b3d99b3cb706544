/*
 * Seeds real plug-in chains as legacy default files, then runs start-up, exclusive, abnormal and
 * Legacy scenarios against them and gathers checks, hashes and observations into one result.
 * seed() supplies the baseline bytes, the captured Vocal payload and the start-up fixtures that
 * the later phases share through the suite's fields. Up to the middle of legacyPhase() the default
 * files must stay byte for byte the same; after that the same phase edits them and expects a
 * change, so its place after the exclusive phases matters. The helpers here stand in for a running
 * message loop with bounded waits. The entry point at the end runs the phases and then hands the
 * collected results to finish().
 */
#include "selfcheck/DefaultsIsolationSelfTest.h"

#include "dsp/VocalControls.h"
#include "dsp/VoiceFxCodecs.h"
#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "engine/VocalSwitchCoordinator.h"
#include "platform/Sha256.h"
#include "plugins/VstHost.h"
#include "plugins/VstHostNode.h"
#include "plugins/VstLibrary.h"
#include "selfcheck/DefaultsIsolationSuite.h"
#include "selfcheck/OfflineDevice.h"
#include "storage/ProjectLegacyFile.h"
#include "storage/UnifiedVocalPreset.h"
#include "storage/VocalPresetStore.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/main/VocalPresetLibrary.h"
#include "ui/main/VoicePage.h"
#include "ui/rack/VstRackPanel.h"
#include "ui/vocalfx/VoiceEffectsView.h"

#include <algorithm>
#include <chrono>
#include <stdexcept>
#include <thread>

/*  Implementation notes
    No message loop runs: the waits call the main window's own operations and sleep, and
    every main window's timer is stopped at once. Engines are made without device types, so
    nothing opens a device; each engine's plug-in host works in "legacy-defaults". One
    engine and one main window live at a time. */

namespace rvl
{
namespace defaults
{
namespace
{
constexpr int voiceChain = 0, streamChain = 1;
const char* const nativeAcceptance = "NOT_RUN; component/editor objects and callbacks only";

// The policy is built once, on the first call, and later calls return the same object.
const selftest::SuitePolicy& isolationPolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--defaults-isolation-selftest";
        p.options = { { "--plugin", true } };
        p.resultFile = "defaults-isolation-results.json";
        p.observedForm = selftest::ObservedForm::never;
        p.progress = { selftest::ProgressPolicy::Form::jsonLine, "progress.jsonl", false };
        p.secondRun = selftest::SecondRun::suiteDecides; // appends and fails at the first run's presets
        p.exceptions = { selftest::ExceptionPolicy::Form::prefixedRecord, "Exception: ", "Unexpected exception" };
        p.failedWriteExitCode = 2;
        return p;
    }();
    return policy;
}

void sleepMs (int ms) { std::this_thread::sleep_for (std::chrono::milliseconds (ms)); }

bool readBytes (const juce::File& file, juce::MemoryBlock& bytes)
{
    // Emptying the block first means that a missing file leaves it empty instead of holding bytes
    // from an earlier read.
    bytes.reset();
    return file.existsAsFile() && file.loadFileAsData (bytes);
}

bool held (AudioEngine& engine) { return isStatusHeld (engine.getStatus()); }
} // namespace

juce::String sha256Hex (const juce::MemoryBlock& bytes)
{
    platform::Sha256 hash;
    // An empty block skips the update and gets the digest of empty input, so a file that could not
    // be read still has a well-defined hash in the results.
    if (bytes.getSize() > 0 && ! hash.update (bytes.getData(), bytes.getSize()))
        throw std::runtime_error ("SHA-256 failed");
    const auto digest = hash.finish();
    if (! digest.has_value())
        throw std::runtime_error ("SHA-256 failed");
    // Group size 0 leaves out the spaces between bytes, so the 32-byte digest becomes 64
    // characters without gaps.
    return juce::String::toHexString (digest->data(), (int)digest->size(), 0);
}

Suite::Suite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens)
    : run (suiteRun)
    , report (suiteRun.getReportFolder())
    , legacyDefaults (report.getChildFile ("legacy-defaults"))
    , pluginPath (selftest::absolutePathArgument (tokens, "--plugin"))
{
}

Suite::~Suite() = default;

// Shared operations ---------------------------------------------------------------------

void Suite::snapshotLegacyDefaults (const juce::String& action)
{
    juce::MemoryBlock vocal, stream;
    const bool vocalRead = readBytes (legacyDefaults.getChildFile ("vocal.xml"), vocal);
    // If the Vocal file cannot be read, the Stream file is not tried and its block stays empty.
    // The comparison then fails through the read flags, not through the hashes.
    const bool streamRead = vocalRead && readBytes (legacyDefaults.getChildFile ("stream.xml"), stream);
    // The two hashes are kept in fields because finish() reports those of the last snapshot taken.
    lastVocalSha = sha256Hex (vocal);
    lastStreamSha = sha256Hex (stream);
    const bool unchanged = vocalRead && streamRead && vocal == baselineVocal && stream == baselineStream && lastVocalSha == baselineVocalSha
                           && lastStreamSha == baselineStreamSha;
    record (action + ": Legacy bytes/SHA unchanged", unchanged);

    auto* o = new juce::DynamicObject();
    o->setProperty ("action", action);
    o->setProperty ("vocalSha256", lastVocalSha);
    o->setProperty ("streamSha256", lastStreamSha);
    o->setProperty ("vocalBytes", (juce::int64)vocal.getSize());
    o->setProperty ("streamBytes", (juce::int64)stream.getSize());
    o->setProperty ("unchanged", unchanged);
    // The var takes shared ownership of the new object, so it needs no delete. An observation is
    // added whether or not the files matched.
    observations.add (juce::var (o));
}

// Each engine made here gets the same defaults folder, so it starts with the chains that seed()
// saved there.
std::unique_ptr<AudioEngine> Suite::makeEngine() const { return makeSuiteEngine (false, legacyDefaults, true); }

std::unique_ptr<MainComponent> Suite::makeMain (AudioEngine& engine, const juce::File& settings, bool startup) const
{
    auto main = std::make_unique<MainComponent> (&engine, false, settings, startup, UserDataLocations {});
    // With the timer stopped, the window's periodic work happens only when waitProjectApplied()
    // calls timerCallback() itself, which keeps the moment of each step under the suite's control.
    main->stopTimer();
    return main;
}

void Suite::destroyMain (std::unique_ptr<MainComponent>& main)
{
    if (main == nullptr)
        return;
    // The close is marked as confirmed before the window is destroyed. The caller's own pointer is
    // reset, so a second call does nothing.
    main->getProjectSession().getProjectState().closeConfirmed = true;
    main.reset();
}

bool Suite::waitProjectApplied (MainComponent& main)
{
    // The limit is 500 rounds of at least 2 ms, so about a second plus the time the callbacks
    // take. True means only that no project is pending, which also holds if none was ever
    // requested; callers therefore check the resulting state as well.
    for (int round = 0; round < 500; ++round)
    {
        main.timerCallback();
        if (main.getProjectSession().getProjectState().pendingProject == nullptr)
            return true;
        sleepMs (2);
    }
    return false;
}

void Suite::waitDocumentIdle (MainComponent& main, int sleep)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // After 3 seconds the loop ends without telling the caller, so each caller tests
    // isDocumentOperationPending() again in its next check.
    while (main.getReturnsAndRack().isDocumentOperationPending() && juce::Time::getMillisecondCounterHiRes() - start < 3000.0)
    {
        main.getVocalPresetLibrary().refreshVocalPresetControls();
        sleepMs (sleep);
    }
}

void Suite::waitDeviceSettled (MainComponent& main)
{
    const auto start = juce::Time::getMillisecondCounterHiRes();
    // This wait only sleeps and watches the controller's status, with the same silent limit of 3
    // seconds.
    while (main.getController()->getStatus().busy && juce::Time::getMillisecondCounterHiRes() - start < 3000.0)
        sleepMs (2);
}

float Suite::renderChainLastSample (VstHost& host, int chain)
{
    // The hold is lifted before rendering, so that the chain's own output is what gets measured.
    host.setVoiceHold (false);
    std::array<float, 256> left {}, right {};
    for (int block = 0; block < 12; ++block)
    {
        // The buffers are processed in place, so they are refilled with the constant 0.1 for every
        // block. Twelve blocks of 256 make 3072 samples, and only the last one on the left is
        // returned, well after the start of the signal.
        left.fill (0.1f);
        right.fill (0.1f);
        host.processChain (chain, left.data(), right.data(), 256);
    }
    return left[255];
}

juce::String Suite::setEffectGain (VstHost& host, int chain, int slot, float value)
{
    // The result is the host's error text, so an empty string means that the call went through.
    // The value is normalised to the range 0 to 1, as JUCE parameters expect.
    return host
        .callWithEffect (chain, slot,
                         [value] (juce::AudioPluginInstance& instance)
                         {
                             for (auto* parameter : instance.getParameters())
                                 if (parameter->getName (64) == "Gain")
                                     parameter->setValueNotifyingHost (value);
                         })
        .getErrorMessage();
}

// Phases --------------------------------------------------------------------------------

void Suite::phases()
{
    // The order is part of the test: seed() makes the baselines, exclusiveJourney() produces the
    // project that legacyPhase() needs, and abnormalPhase() copies the default files before
    // legacyPhase() changes them.
    seed();
    firstPhase();
    exclusiveJourney();
    abnormalPhase();
    legacyPhase();
    writeFailure();
}

void Suite::seed()
{
    format.findAllTypesForFile (types, pluginPath);
    require ("Local fixture discovered", ! types.isEmpty());
    // The first type found is copied as the fixture used throughout. The check before it keeps an
    // empty list from being dereferenced.
    fixture = *types.getFirst();

    {
        VstHost host (legacyDefaults.getFullPathName());
        bool added = host.addEffect (voiceChain, fixture, {}).wasOk();
        // The call stands to the left of the && so that it runs even after an earlier failure. The
        // gain and bypass steps below are written the same way.
        added = host.addEffect (voiceChain, fixture, {}).wasOk() && added;
        added = host.addEffect (streamChain, fixture, {}).wasOk() && added;
        const auto& voice = host.getChainNodes (voiceChain);
        const auto& stream = host.getChainNodes (streamChain);
        require ("Seed actual Vocal/Stream plugins",
                 added && ! voice.empty() && voice.front()->instance != nullptr && ! stream.empty() && stream.front()->instance != nullptr);

        // Three different gains and one bypass make the chains distinguishable. The rendered
        // levels in legacyPhase() are derived from these numbers.
        bool distinct = setEffectGain (host, voiceChain, 0, 0.2f).isEmpty();
        distinct = setEffectGain (host, voiceChain, 1, 0.45f).isEmpty() && distinct;
        distinct = setEffectGain (host, streamChain, 0, 0.8f).isEmpty() && distinct;
        distinct = host.setEffectBypassed (voiceChain, 1, true).wasOk() && distinct;
        require ("Distinct Legacy state and bypass seeded", distinct);

        const bool saved = host.saveLegacyDefaultChains().wasOk();
        // The payload is captured from the Vocal chain only after the save has worked.
        // exclusiveJourney() uses it as a preset and again as a payload that does not fit the
        // Built-in mode.
        require ("Actual Legacy seed persistence", saved && host.captureVocalPayload (seededPayload).wasOk());
    }

    // The baseline is read from disk, not exported from the host, because later comparisons are
    // about exact file bytes.
    require ("Read exact baseline bytes",
             readBytes (legacyDefaults.getChildFile ("vocal.xml"), baselineVocal) && readBytes (legacyDefaults.getChildFile ("stream.xml"), baselineStream));
    baselineVocalSha = sha256Hex (baselineVocal);
    baselineStreamSha = sha256Hex (baselineStream);
    // Different hashes matter because two equal files would hide an accidental swap of the Vocal
    // and Stream chains.
    require ("Nonempty and distinguishable defaults",
             baselineVocal.getSize() > 0 && baselineStream.getSize() > 0 && baselineVocalSha != baselineStreamSha);
    require ("Preserve small before-file evidence",
             file ("before-vocal.xml").replaceWithData (baselineVocal.getData(), baselineVocal.getSize())
                 && file ("before-stream.xml").replaceWithData (baselineStream.getData(), baselineStream.getSize()));

    const auto startup = file ("startup");
    require ("Isolated startup directory created", startup.createDirectory().wasOk());

    {
        auto controls = std::make_unique<VocalControls>();
        // The Built-in preset is applied first and edited afterwards, so the settings differ from
        // the plain preset. firstPhase() expects the session to count as edited and both packed
        // values to come back unchanged.
        controls->applyBuiltInVoicePreset (0);
        controls->editVocalSettings ([] (VocalSettings& s)
                                     {
                                         s.compression = 84;
                                     });
        controls->setDetailSetting (5, 70.0);
        editedSettings = controls->vocalSettings.load();
        editedDetails = controls->vocalDetailSettings.load();
    }
    juce::XmlElement settings ("Ravelinthorpe");
    // The packed settings are stored as hexadecimal text; a value of 255, for example, is written
    // as ff.
    settings.setAttribute ("vocalSettings", juce::String::toHexString ((juce::int64)editedSettings));
    settings.setAttribute ("vocalDetailSettings", juce::String::toHexString ((juce::int64)editedDetails));
    require ("Existing edited voice settings fixture saved", settings.writeTo (startup.getChildFile ("settings.xml")));

    // The store lies beside settings.xml, and the window started from that file has to find it:
    // firstPhase() expects exactly one user preset in its listing.
    VocalPresetStore store (startup.getChildFile ("preset-data"));
    UnifiedVocalPreset draft, stored;
    draft.name = "Existing user preset";
    require ("Existing user preset fixture saved",
             store.createPreset (draft, stored).wasOk() && store.userPresetFile (stored.id, startupPresetFile).wasOk());
    require ("Read existing user preset bytes", readBytes (startupPresetFile, startupPresetBytes));
}

void Suite::firstPhase()
{
    auto engine = makeEngine();
    // This is the one window made with the startup flag set, and it reads the settings file and
    // preset folder prepared by seed().
    auto main = makeMain (*engine, file ("startup").getChildFile ("settings.xml"), true);
    auto& state = main->getProjectSession().getProjectState();
    auto& host = engine->getVstHost();

    {
        auto* view = main->getVoicePage().getVoiceEffectsView();
        require ("Normal launch immediately embeds Built-in controls without a project or preset creation",
                 state.presetSession != nullptr && view != nullptr && view->isEmbedded()
                     && view->getIndexOfChildComponent (&view->getPanel()) >= 0 && ! main->getControls().voiceEffects.isVisible()
                     && state.currentProjectFile == juce::File() && ! main->getProjectSession().hasUnsavedChanges());
    }
    {
        const auto active = engine->getVocalSwitchCoordinator().getActivePreset();
        // The first factory preset is expected to be active, with the edited values from the
        // settings file on top of it.
        const auto dry = makeFactoryPresets().front().id;
        auto& controls = engine->getVocalProcessor().controls;
        record ("Startup acknowledges the existing Built-in voice and keeps its edits",
                active != nullptr && active->id == dry && state.presetSession != nullptr && state.presetSession->isEdited()
                    && engine->getVocalSwitchCoordinator().getStatus().state == 7 && controls.vocalSettings.load() == editedSettings
                    && controls.vocalDetailSettings.load() == editedDetails);
    }
    const auto saved = std::count_if (state.presetListing.begin(), state.presetListing.end(), [] (const VocalPresetListEntry& e)
                                      {
                                          return e.origin == UnifiedVocalPreset::originUser;
                                      });
    record ("Startup shows existing saved presets and leaves the device stopped and mic muted",
            saved == 1 && main->getControls().vst3.isVisible() && held (*engine) && ! engine->isDeviceOpen());
    require ("Saved Vocal and Stream chains are available after startup",
             host.getChainNodes (voiceChain).size() == 2 && host.getChainNodes (streamChain).size() == 1 && state.inactiveCapturePending);

    // The address is noted to be compared, not dereferenced. If the Vocal switch rebuilt the
    // Stream chain, the later check would find a different instance.
    const auto* streamInstance = host.getChainNodes (streamChain).front()->instance.get();
    // Device requests have to finish before the mode switch, because an audio stop would cancel a
    // switch still on its way.
    waitDeviceSettled (*main);
    require ("Startup device choices settle without opening audio", ! main->getController()->getStatus().busy && ! engine->isDeviceOpen());

    // The argument 1 selects VST3 here, while the engine reports the result as mode 2, so the two
    // numberings must not be mixed up.
    main->getVocalPresetLibrary().setVocalProcessingMode (1);
    waitDocumentIdle (*main, 2);
    {
        const auto& voice = host.getChainNodes (voiceChain);
        const auto& stream = host.getChainNodes (streamChain);
        require ("VST3 button recalls the saved Vocal chain after a normal startup",
                 ! main->getReturnsAndRack().isDocumentOperationPending() && engine->getVocalProcessingMode().mode == 2 && voice.size() == 2 && voice[1]->bypassed
                     && ! stream.empty() && stream.front()->instance.get() == streamInstance && held (*engine));
    }

    const auto presetFolder = startupPresetFile.getParentDirectory();
    // The window is destroyed before the preset is read again, so a write during shutdown would
    // show. The count of one .rvlvp file also rules out an extra preset having been left in the
    // folder.
    destroyMain (main);
    juce::MemoryBlock now;
    record ("Normal startup and shutdown leave the saved preset library intact",
            readBytes (startupPresetFile, now) && now == startupPresetBytes
                && presetFolder.getNumberOfChildFiles (juce::File::findFiles, "*.rvlvp") == 1);
    snapshotLegacyDefaults ("New default startup and VST3 switch");
    engine.reset();
}

void Suite::abnormalPhase()
{
    auto engine = makeEngine();
    // The exclusive mode is set on the engine before any window exists, so the window made next
    // has no preset session to go with it. Closing it in that state must still leave the default
    // files alone.
    require ("Controlled exclusive mode without UI session", engine->activateVocalWhileStopped (1, nullptr).wasOk());
    auto main = makeMain (*engine, file ("abnormal-settings.xml"), false);
    record ("Abnormal UI lifecycle has no preset session", main->getProjectSession().getProjectState().presetSession == nullptr);
    destroyMain (main);
    snapshotLegacyDefaults ("Abnormal session shutdown");
    engine.reset();

    juce::MemoryBlock vocal, stream;
    // These copies are taken while the files should still match the baseline, since the next phase
    // overwrites the Vocal one.
    require ("Preserve exact after-exclusive file evidence",
             readBytes (legacyDefaults.getChildFile ("vocal.xml"), vocal) && readBytes (legacyDefaults.getChildFile ("stream.xml"), stream)
                 && file ("after-exclusive-vocal.xml").replaceWithData (vocal.getData(), vocal.getSize())
                 && file ("after-exclusive-stream.xml").replaceWithData (stream.getData(), stream.getSize()));
}

void Suite::legacyPhase()
{
    auto engine = makeEngine();
    auto main = makeMain (*engine, file ("legacy-settings.xml"), false);
    auto& host = engine->getVstHost();
    // A fresh engine has to come up in mode 0 with the seeded chains, even though earlier engines
    // ended in exclusive modes.
    require ("Production Legacy restart restores original instances",
             engine->getVocalProcessingMode().mode == 0 && host.getChainNodes (voiceChain).size() == 2
                 && host.getChainNodes (streamChain).size() == 1);

    const auto voice = renderChainLastSample (host, voiceChain);
    const auto stream = renderChainLastSample (host, streamChain);
    // The figures fit a gain factor of twice the normalised value. For Vocal, 0.1 times 0.4 is
    // 0.04 with the second effect bypassed; if that effect at 0.45 were active, the result would
    // be 0.036. For Stream, 0.1 times 1.6 is 0.16.
    record ("Legacy state/bypass verified by actual PCM", std::abs (voice - 0.04f) < 0.00001f && std::abs (stream - 0.16f) < 0.00001f);
    snapshotLegacyDefaults ("Legacy startup before edits");

    for (int version = 1; version <= 2; ++version)
    {
        // Only the base part of the exclusive document is copied, and the exclusive field is
        // cleared next. Without a saved project a blank document is used, and the fixture check
        // below then fails.
        ProjectDocument legacy = exclusiveProject.has_value() ? static_cast<const ProjectDocument&> (*exclusiveProject) : ProjectDocument {};
        legacy.exclusive = 0;
        auto& w = legacy.voiceFx.words;
        w.fill (0);
        w[0] = encodeEqBandWord ({ 180.0, 0.71, 0.0 });
        w[1] = encodeEqBandWord ({ 1200.0, 0.9, 0.0 });
        w[2] = encodeEqBandWord ({ 4500.0, 0.8, 0.0 });
        w[3] = encodeEqBandWord ({ 12000.0, 0.71, 0.0 });
        // Four numbers share one word: 180 starts at bit 0, 30 at bit 10, and 100 at bits 18 and
        // 28. The 64-bit operands are needed because 100 shifted by 28 is 26,843,545,600, more
        // than 32 bits can hold.
        w[4] = 180u | (30u << 10) | (std::uint64_t { 100 } << 18) | (std::uint64_t { 100 } << 28);
        if (version == 2)
            w[1] = 1450u | (70u << 16) | (std::uint64_t { 205 } << 26);

        const auto target = file ("legacy-v" + juce::String (version) + ".rvlp");
        require ("Legacy fixture saved", exclusiveProject.has_value() && saveLegacyProject (target, legacy, true).wasOk());
        // Each round replaces the open project, so the current state is first taken as the saved
        // one.
        main->getProjectSession().getProjectState().savedFingerprint = main->getProjectSession().buildStateFingerprint();
        main->getProjectSession().openProjectFile (target);
        const bool applied = waitProjectApplied (*main);
        // A Legacy project must clear the preset session as well as the mode, and the status must
        // still be held.
        require ("Production v" + juce::String (version) + " restores Legacy mode",
                 applied && main->getProjectSession().getProjectState().presetSession == nullptr && engine->getVocalProcessingMode().mode == 0 && held (*engine));
    }

    auto rack = std::make_unique<VstRackPanel> (*engine, true, nullptr, VstRackPanel::Mode::fullWindow, nullptr, 0);
    VstLibrary::Entry entry;
    entry.description = fixture;
    rack->addChosenEntry (entry);
    juce::MemoryBlock vocalNow;
    // Here the expectation turns round: outside the exclusive modes an edit has to reach the
    // default file. No baseline comparison can follow from this point on.
    require ("Legacy Add still autosaves defaults", readBytes (legacyDefaults.getChildFile ("vocal.xml"), vocalNow) && vocalNow != baselineVocal);

    rack->selectRow (0, true);
    if (auto* bypass = rack->findActionButton ("Bypass"); bypass != nullptr && bypass->action)
    {
        const auto action = bypass->action;
        action();
    }
    {
        const auto saved = juce::parseXML (legacyDefaults.getChildFile ("vocal.xml"));
        const auto* first = saved != nullptr ? saved->getFirstChildElement() : nullptr;
        const auto& nodes = host.getChainNodes (voiceChain);
        // The saved flag is compared with the live node, not with a fixed value, because the click
        // toggles whatever state the loaded project gave the first effect.
        record ("Legacy Bypass still autosaves actual value",
                first != nullptr && ! nodes.empty() && first->getBoolAttribute ("bypass", false) == nodes.front()->bypassed);
    }
    // The rack refers to the engine, so it is released before the window and the engine.
    rack.reset();
    destroyMain (main);
    engine.reset();
}

void Suite::writeFailure()
{
    const auto owned = file ("owned-file-not-directory");
    VstHost host (owned.getFullPathName());
    // A plain file now stands where the host would need its defaults folder, so the save cannot
    // create its files there. The check also demands that the text inside survives the attempt.
    require ("Owned write-failure sentinel created", owned.replaceWithText ("owned sentinel", false, false, "\r\n"));
    record ("Directory write failure is reported",
            host.saveLegacyDefaultChains().failed() && owned.loadFileAsString() == juce::String ("owned sentinel"));
}

int Suite::finish()
{
    auto& log = run.getLog();
    auto results = run.startResults();
    auto* o = results.getDynamicObject();
    o->setProperty ("count", log.getChecks().size());
    o->setProperty ("checks", juce::var (log.getChecks()));
    o->setProperty ("vocalBeforeSha256", baselineVocalSha);
    o->setProperty ("streamBeforeSha256", baselineStreamSha);
    // These hashes come from the last snapshot, which legacyPhase() takes before its own edits, so
    // they describe the files as the exclusive phases left them.
    o->setProperty ("vocalAfterExclusiveSha256", lastVocalSha);
    o->setProperty ("streamAfterExclusiveSha256", lastStreamSha);
    o->setProperty ("vocalBeforeBytes", (juce::int64)baselineVocal.getSize());
    o->setProperty ("streamBeforeBytes", (juce::int64)baselineStream.getSize());
    o->setProperty ("observations", observations);
    // This value, the acceptance note and obsRun are fixed statements in the result, not
    // measurements taken during the run.
    o->setProperty ("physicalAudioOpened", false);
    o->setProperty ("nativeAcceptance", nativeAcceptance);
    o->setProperty ("obsRun", false);
    return run.finish (results);
}
} // namespace defaults

int runDefaultsIsolationSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (defaults::isolationPolicy(), tokens, [&tokens] (selftest::SuiteRun& run)
                               {
                                   // The suite is created outside the inner callback, so its
                                   // baselines, hashes and observations are still there when
                                   // finish() reads them after the phases.
                                   defaults::Suite suite (run, tokens);
                                   run.runPhases ([&suite]
                                                  {
                                                      suite.phases();
                                                  });
                                   return suite.finish();
                               });
}
} // namespace rvl
