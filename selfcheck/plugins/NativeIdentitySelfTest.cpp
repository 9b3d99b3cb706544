/*
 * Checks that an effect's class ID, state, first parameter and bypass survive the routes by which
 * a chain is stored and brought back. One scanned fixture is loaded into a first host, whose
 * captured payload and saved chain file feed the later phases: the text codec, a fresh host with
 * old, malformed and missing variants, and a project restored into a stopped engine. A second
 * module is then scanned and taken through a save and reload. The phases share the suite's members
 * and must keep their order, since later ones read what earlier ones left.
 */
#include "selfcheck/plugins/NativeIdentitySelfTest.h"

#include "engine/AudioEngine.h"
#include "plugins/VstChain.h"
#include "plugins/VstHostNode.h"
#include "plugins/VstLibrary.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/plugins/PluginSuiteFrame.h"
#include "storage/AtomicFile.h"
#include "storage/ChainTextChecks.h"
#include "storage/PayloadCodec.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/ProjectVstChain.h"
#include "ui/rack/EditorWindow.h"

#include <array>
#include <cmath>
#include <stdexcept>

/*  Implementation notes
    The class ID scanned at the start is the reference of every later comparison, and the
    state captured from the first host that of every later restore: the effect is left
    bypassed with its first parameter at 0.31, so each owner that restores the identity must
    restore those two as well. The identity library indexes through the program's own
    scanner child, supervised by its timer, which the pump runs each round. */

namespace rvl
{
namespace
{
// Samples per channel in each processChain call, the size each host is prepared for and the length
// of left and right; the three must agree.
constexpr int block = 256;
// The gain check expects a factor of twice this value, 0.62, so a change here needs new expected
// samples in pcmGainCheck.
constexpr float firstParameterValue = 0.31f;

// Built on the first call and kept until the program ends, so the returned reference stays valid.
// The exception key "error" is also the one results() fills from the handler's text, so the two
// names belong together.
const selftest::SuitePolicy& identityPolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        auto p = selftest::makePluginSuitePolicy ("--checkpoint7-selftest", "checkpoint7-results.json");
        p.options = { { "--clear", true }, { "--fixture", true } };
        p.observedForm = selftest::ObservedForm::always;
        p.progress = { selftest::ProgressPolicy::Form::jsonLine, "progress.jsonl", false };
        p.pump = { 100, 2, true };
        p.exceptions = { selftest::ExceptionPolicy::Form::resultKey, "error", "Unknown exception" };
        return p;
    }();
    return policy;
}

/** The editor window of the scenario: its own desktop window with the native title bar,
    sized to the editor it owns. */
class IdentityEditorWindow final : public juce::DocumentWindow
{
public:
    // Takes over the editor: release() hands it over as owned content, which is deleted with the
    // window. The content's size sets the window's, and centreWithSize gets that same size back,
    // so it only moves the window.
    explicit IdentityEditorWindow (std::unique_ptr<juce::AudioProcessorEditor> editor)
        : juce::DocumentWindow ("Checkpoint 7 VST3 fixture", juce::Colour (0xff202830), juce::DocumentWindow::closeButton, true)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (editor.release(), true);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    // Only hides, because the unique_ptr in editorWindows owns the window; deleting it here would
    // free it twice.
    void closeButtonPressed() override { setVisible (false); }
};

class IdentitySuite
{
public:
    IdentitySuite (selftest::SuiteRun& suiteRun, const juce::StringArray& arguments)
        : run (suiteRun)
        , log (suiteRun.getLog())
        , tokens (arguments)
        , folder (suiteRun.getReportFolder())
        , library (folder.getChildFile ("identity-library.xml"), false)
    {
    }

    void scenarios();

    juce::var results() const
    {
        auto* o = new juce::DynamicObject();
        o->setProperty ("passed", false);
        o->setProperty ("error", run.getHandlerText());
        o->setProperty ("checks", log.getChecks());
        o->setProperty ("nativeIdentities", identities);
        o->setProperty ("physicalAudio", false);
        o->setProperty ("listeningTested", false);
        return juce::var (o);
    }

private:
    VstLibrary::Entry identityScan (const juce::String& option);
    void check (const juce::String& name, bool passed) { log.record (name, passed, {}); }
    void require (const juce::String& name, bool passed) { log.require (name, passed, {}); }
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }

    void firstHost();
    void editorWindows (juce::AudioPluginInstance& instance);
    bool pcmGainCheck (VstHost& host, bool bypassed);
    void chainCodecs();
    void freshHost();
    void project();
    void clear();

    /** The identity test of a chain: one effect, loaded, the reference class and unique ID,
        bypassed, its first parameter at 0.31. */
    bool hasIdentity (VstHost& chainHost, int chain) const
    {
        const auto views = selftest::viewChain (chainHost, chain);
        // This return guards the parameter access below: a placeholder has no instance, and index
        // 0 needs at least one parameter.
        if (views.size() != 1 || views[0].instance == nullptr || views[0].instance->getParameters().isEmpty())
            return false;
        const auto& e = views[0];
        return e.classUid == fixture.classUid && e.description.uniqueId == fixture.description.uniqueId && e.bypassed
               && std::abs (e.instance->getParameters()[0]->getValue() - firstParameterValue) <= 1.0e-6f;
    }

    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    // A reference to the caller's array, which must outlive the suite.
    const juce::StringArray& tokens;
    // Must stay declared before library, whose initialiser reads it; members are built in the
    // order of their declaration.
    juce::File folder;
    VstLibrary library;
    juce::Array<juce::var> identities;
    // A copy of the scanned entry, so it does not depend on the library's own list when the later
    // "--clear" scan changes that.
    VstLibrary::Entry fixture;
    Vst3Payload captured;
    juce::String versionOneText;
    // One host at a time: a phase that needs one makes it on a path of its own and resets it at
    // the end, so nothing held in memory carries over to the next.
    std::unique_ptr<VstHost> host;
    std::array<float, block> left {}, right {};
};

// Scans the module given with the option, adds its identity to the results and returns its entry
// by value. The limit of 90 seconds covers the whole run. A scan that never starts or finds
// nothing usable falls through to the last throw, which names the option's text.
VstLibrary::Entry IdentitySuite::identityScan (const juce::String& option)
{
    const auto given = selftest::optionValue (tokens, option);
    const auto module = selftest::optionFile (tokens, option);
    library.scanChosenLocation (module);
    const auto start = juce::Time::getMillisecondCounterHiRes();
    while (library.isIndexing())
    {
        if (juce::Time::getMillisecondCounterHiRes() - start >= 90000.0)
        {
            library.cancelIndexing();
            throw std::runtime_error ("Identity scan deadline");
        }
        run.pump (10);
    }
    // A usable entry has the full path of the chosen module, is available and has a class ID of 32
    // characters, which is 16 bytes in hex digits. The first match wins, so a module with several
    // classes yields one identity.
    for (const auto& e : library.getEntries())
        if (given.isNotEmpty() && e.description.fileOrIdentifier == module.getFullPathName() && e.available && e.classUid.length() == 32)
        {
            auto* record = new juce::DynamicObject();
            record->setProperty ("module", given);
            record->setProperty ("format", e.description.pluginFormatName);
            record->setProperty ("classUid", e.classUid);
            record->setProperty ("uniqueId", e.description.uniqueId);
            identities.add (juce::var (record));
            return e;
        }
    throw std::runtime_error (("Native identity unavailable: " + given).toStdString());
}

// firstHost fills captured and writes "fixture-chain.xml"; chainCodecs turns captured into
// versionOneText; freshHost reads all three, and project the payload and the text. clear needs
// only the library.
void IdentitySuite::scenarios()
{
    fixture = identityScan ("--fixture");
    require ("Fixture full UID comes from native scanner", fixture.description.pluginFormatName == "VST3" && fixture.classUid.length() == 32);
    firstHost();
    chainCodecs();
    freshHost();
    project();
    clear();
}

// Sets the first parameter, and its second gain check leaves the effect bypassed. The payload and
// the chain file are taken only after that, so both carry the two marks hasIdentity looks for;
// taking either of them before the bypass check would make the later restores fail.
void IdentitySuite::firstHost()
{
    host = std::make_unique<VstHost> (file ("original-host").getFullPathName());
    require ("Offline host prepares", host->prepareToPlay (48000.0, block));
    host->setVoiceHold (false);
    const auto added = host->addEffect (voiceChain, fixture.description, fixture.classUid);
    const auto instance = selftest::viewChain (*host, voiceChain).empty() ? nullptr : selftest::viewChain (*host, voiceChain)[0].instance;
    // Has to be a required check, since the lines after it dereference instance.
    require ("Actual VST3 instance loads", added.wasOk() && instance != nullptr);
    require ("VST3 parameters exposed", ! instance->getParameters().isEmpty());

    auto* first = instance->getParameters()[0];
    first->setValueNotifyingHost (firstParameterValue);
    check ("VST3 parameter write reaches instance", std::abs (first->getValue() - firstParameterValue) <= 1.0e-6f);

    editorWindows (*instance);

    check ("VST3 actual PCM gain transforms stereo without duplicate dry", pcmGainCheck (*host, false));
    check ("VST3 bypass settles to dry PCM", pcmGainCheck (*host, true));

    const auto snapshot = host->captureVocalPayload (captured);
    require ("Actual state snapshot succeeds", snapshot.wasOk() && captured.rows.size() == 1 && captured.rows[0].state.getSize() > 0);

    require ("Host legacy writer saves", host->saveChainToFile (voiceChain, file ("fixture-chain.xml")).wasOk());
    // Parsed as plain XML and not through a chain reader, so the check sees the attribute the
    // writer put there and not a value a reader might fill in.
    const auto written = juce::parseXML (file ("fixture-chain.xml"));
    require ("Host v1 writer emits optional full UID", written != nullptr && written->getStringAttribute ("version") == "1"
                                                           && written->getFirstChildElement() != nullptr
                                                           && written->getFirstChildElement()->getStringAttribute ("classUid") == fixture.classUid);
    host.reset();
}

void IdentitySuite::editorWindows (juce::AudioPluginInstance& instance)
{
    // Two rounds, so the editor must also open again on the same instance after the first one was
    // deleted.
    for (int n = 0; n < 2; ++n)
    {
        auto editor = createPluginEditor (instance);
        require ("VST3 editor creates", editor != nullptr && instance.hasEditor());
        auto window = std::make_unique<IdentityEditorWindow> (std::move (editor));
        // Gives the new window 400 ms of messages to appear and paint before its pixels are read.
        run.pump (400);
        const auto capture = selftest::captureClientArea (*window);
        const bool picture = selftest::showsPicture (capture);
        // The picture test comes first, so a blank capture writes no file.
        check ("VST3 native-window editor screenshot is not blank",
               picture && selftest::writePng (capture, file ("vst3-editor-" + juce::String (n) + ".png")));
        // Deletes the editor along with the window; an editor that was merely hidden would still
        // be the instance's active one in the check below.
        window.reset();
        run.pump (20);
        check ("VST3 editor closes cleanly", instance.getActiveEditor() == nullptr);
    }
}

// Feeds 96 blocks of constant samples, 0.512 s at 48 kHz, and compares only blocks 93 to 95, by
// when a change of bypass must have settled. Every sample of all 96 must be finite. The bypass
// state set here remains after the call.
bool IdentitySuite::pcmGainCheck (VstHost& chainHost, bool bypassed)
{
    chainHost.setEffectBypassed (voiceChain, 0, bypassed);
    // The active effect must scale by 0.62: 0.05 becomes 0.031 and -0.03 becomes -0.0186. Dry
    // signal added on top would give 0.081 on the left. The channels differ in size and sign, so
    // swapped or summed channels fail too.
    const float expectedLeft = bypassed ? 0.05f : 0.031f, expectedRight = bypassed ? -0.03f : -0.0186f;
    bool finite = true;
    float deviation = 0.0f;
    for (int b = 0; b < 96; ++b)
    {
        // Refilled for every block because processChain works in place; otherwise the gain would
        // act on its own output, and 0.031 would become 0.01922 in the second block.
        left.fill (0.05f);
        right.fill (-0.03f);
        chainHost.serviceDeferredWork();
        chainHost.processChain (voiceChain, left.data(), right.data(), block);
        for (int i = 0; i < block; ++i)
        {
            finite = finite && std::isfinite (left[(size_t)i]) && std::isfinite (right[(size_t)i]);
            if (b >= 93)
                deviation = std::max ({ deviation, std::abs (left[(size_t)i] - expectedLeft), std::abs (right[(size_t)i] - expectedRight) });
        }
    }
    return finite && deviation < 1.0e-5f;
}

// Writes the payload as text and reads it back without a host, so a difference found here lies in
// the codec and not in the effect.
void IdentitySuite::chainCodecs()
{
    versionOneText = writeVstChainXml (captured);
    Vst3Payload reread;
    const auto readBack = readLegacyVstChain (versionOneText, reread);
    require ("Codec v1 writer preserves full native UID and opaque bytes",
             readBack.wasOk() && reread.rows.size() == 1 && reread.rows[0].classUid == fixture.classUid
                 && reread.rows[0].state == captured.rows[0].state && reread.rows[0].bypassed);
}

void IdentitySuite::freshHost()
{
    host = std::make_unique<VstHost> (file ("fresh-restarted-host").getFullPathName());
    host->prepareToPlay (48000.0, block);
    const auto chainFile = file ("fixture-chain.xml");
    // After this loop voiceChain already holds the effect, so the later loads into it must replace
    // the contents; a load that appended would fail the size test of one.
    for (int chain = 0; chain < numVstChains; ++chain)
    {
        const auto loaded = host->loadChainFromFile (chain, chainFile, false);
        check ("Fresh host load restores UID/parameter/bypass owner " + juce::String (chain), loaded.wasOk() && hasIdentity (*host, chain));
    }

    const auto fixtureText = chainFile.loadFileAsString();
    // The two texts come from different writers: the voice chain's from the host's
    // saveChainToFile, the stream chain's from writeVstChainXml.
    const auto dual = host->loadVoiceAndStreamChains (fixtureText, versionOneText, {});
    require ("Project dual-chain legacy path loads", dual.wasOk());
    check ("Project dual-chain path preserves native identities", hasIdentity (*host, voiceChain) && hasIdentity (*host, streamChain));

    // The same chain as an older build wrote it: no class IDs at all.
    juce::String oldText;
    // Stays false when the text cannot be parsed, so the requirement below ends the run before the
    // checks work on an empty text.
    bool oldWritten = false;
    if (auto old = juce::parseXML (fixtureText))
    {
        for (auto* row : old->getChildIterator())
            row->removeAttribute ("classUid");
        // Kept for comparison with the file after loading: a loader that wrote a class ID back
        // into its input would show as a difference.
        oldText = old->toString();
        oldWritten = writeFileAtomically (file ("old-v1-without-uid.xml"), oldText, true).wasOk();
    }
    require ("Old fixture written only in report directory", oldWritten);
    const auto oldFile = file ("old-v1-without-uid.xml");
    const auto oldLoaded = host->loadChainFromFile (voiceChain, oldFile, false);
    const auto oldViews = selftest::viewChain (*host, voiceChain);
    require ("Old v1 remains loadable", oldLoaded.wasOk() && oldViews.size() == 1 && oldViews[0].instance != nullptr);
    check ("Old identity absence is not guessed and input is never rewritten",
           oldViews[0].classUid.isEmpty() && oldFile.loadFileAsString() == oldText);

    Vst3Payload oldPayload;
    // The same text without a host: the codec too must leave the class ID empty while it keeps the
    // state bytes.
    const auto oldRead = readLegacyVstChain (oldText, oldPayload);
    check ("Codec imports genuine old native fixture without inferring full UID",
           oldRead.wasOk() && oldPayload.rows.size() == 1 && oldPayload.rows[0].classUid.isEmpty()
               && oldPayload.rows[0].state == captured.rows[0].state);
    check ("Old state, description ID and bypass survive",
           oldViews[0].description.uniqueId == fixture.description.uniqueId && oldViews[0].bypassed
               && std::abs (oldViews[0].instance->getParameters()[0]->getValue() - firstParameterValue) <= 1.0e-6f);

    // A missing class ID is accepted, as shown above, but one that is present and malformed must
    // be refused by the element validator and the text reader alike. Each value goes into a
    // freshly parsed chain, and a parse failure leaves the flag false, so it fails the check.
    for (const auto& malformed : { juce::String(), juce::String ("1234"), juce::String ("GG000000000000000000000000000000") })
    {
        bool refusedByBoth = false;
        if (auto chain = juce::parseXML (fixtureText); chain != nullptr && chain->getFirstChildElement() != nullptr)
        {
            chain->getFirstChildElement()->setAttribute ("classUid", malformed);
            Vst3Payload ignored;
            refusedByBoth = validateVstChainElement (*chain).failed() && readLegacyVstChain (chain->toString(), ignored).failed();
        }
        check ("Both legacy validators reject malformed full UID " + malformed, refusedByBoth);
    }

    bool canonical = false;
    if (auto chain = juce::parseXML (fixtureText); chain != nullptr && chain->getFirstChildElement() != nullptr)
    {
        // The reader must return upper-case digits whatever the case of its input, because the
        // other comparisons of class IDs here are exact text matches.
        chain->getFirstChildElement()->setAttribute ("classUid", fixture.classUid.toLowerCase());
        Vst3Payload lower;
        canonical = readLegacyVstChain (chain->toString(), lower).wasOk() && lower.rows.size() == 1
                    && lower.rows[0].classUid == fixture.classUid.toUpperCase();
    }
    check ("Lowercase full UID is accepted and canonicalized", canonical);

    // A copy, so that captured remains the reference. Only the path changes; class ID, state and
    // bypass stay, and with no instance to ask, the placeholder must give back the class ID and
    // the state bytes it was loaded with.
    auto missing = captured;
    missing.rows[0].description.fileOrIdentifier = file ("not-installed.vst3").getFullPathName();
    const bool missingWritten = writeFileAtomically (file ("missing-chain.xml"), writeVstChainXml (missing), true).wasOk();
    const auto placeholderLoad = host->loadChainFromFile (voiceChain, file ("missing-chain.xml"), false);
    const auto placeholder = selftest::viewChain (*host, voiceChain);
    require ("Missing VST3 loads a retained placeholder",
             missingWritten && placeholderLoad.wasOk() && placeholder.size() == 1 && placeholder[0].instance == nullptr);
    check ("Missing placeholder retains native UID and exact bytes",
           placeholder[0].classUid == fixture.classUid && placeholder[0].state == captured.rows[0].state);

    const auto corrected = host->loadChainFromFile (voiceChain, chainFile, false);
    check ("Recovery load restores actual plugin and state after correcting isolated reference",
           corrected.wasOk() && hasIdentity (*host, voiceChain));

    // The last argument true loads the chain without creating instances, even though the module is
    // there. The retry then has only the retained description and state to work from, so
    // hasIdentity also shows that the held bytes reached the effect.
    const auto recovery = host->loadChainFromFile (appInsert1, chainFile, true);
    const auto held = selftest::viewChain (*host, appInsert1);
    require ("Recovery mode retains full UID without instantiating", recovery.wasOk() && ! held.empty() && held[0].instance == nullptr
                                                                         && held[0].classUid == fixture.classUid);
    const auto retried = host->retryUnavailableEffects (appInsert1);
    check ("Manual retry restores retained recovery-mode instance", retried.wasOk() && hasIdentity (*host, appInsert1));

    std::unique_ptr<juce::XmlElement> element;
    VocalProcessingPayload payload (captured), reread;
    // Each step runs only when the one before succeeded, so element is not dereferenced while
    // null, and payloadsMatch below is not asked about a payload that was never read.
    const bool codec = writePayloadXml (payload, element).wasOk() && element != nullptr && element->hasTagName ("Vst3")
                       && readPayloadXml (*element, reread).wasOk();
    check ("Modern VST3 payload tag and state remain unchanged", codec && payloadsMatch (payload, reread));
    host.reset();
}

// Puts the captured chain into six places of one project: the preset holds it as a payload, the
// stream chain and the four returns as versionOneText. The project is saved, read and restored
// into an engine with a host folder of its own, so what the checks find came through the project
// file.
void IdentitySuite::project()
{
    ExclusiveProjectDocument document;
    document.exclusive = 1;
    document.preset.name = "New Vocal Preset";
    document.preset.payload = VocalProcessingPayload (captured);
    document.streamChainXml = versionOneText;
    for (int r = 0; r < 4; ++r)
    {
        SharedReturnSettings shared;
        shared.name = "Return " + juce::String (r);
        shared.enabled = true;
        shared.chainXml = versionOneText;
        // The levels and switches are not compared after the restore; the checks below look at the
        // chains only.
        shared.vocal = 0.0f;
        shared.stream = 1.0f;
        shared.headphones = 1.0f;
        shared.bgm = 0.0f;
        shared.sounds = 0.0f;
        shared.vocalOn = shared.bgmOn = shared.soundsOn = true;
        document.sharedReturns.push_back (shared);
    }
    const auto projectFile = file ("restart-project.rvlp");
    const auto saved = saveExclusiveProjectAsNew (projectFile, document);
    require ("Modern project saves Return legacy chains", saved.wasOk());

    PreparedProjectDocument prepared;
    require ("Project restart document reads", loadProjectFile (projectFile, prepared).wasOk());

    auto engine = makeSuiteEngine (true, file ("project-restart-host"), false);
    require ("Stopped engine restores project", engine->restoreProject (prepared).wasOk());
    // sharedReturn4 is included, and every chain up to it must hold the effect. The test is that
    // of hasIdentity without the unique ID, so a change to the expected parameter or bypass there
    // belongs here as well.
    for (int chain = 0; chain <= sharedReturn4; ++chain)
    {
        const auto views = selftest::viewChain (engine->getVstHost(), chain);
        const bool restored = views.size() == 1 && views[0].instance != nullptr && views[0].classUid == fixture.classUid && views[0].bypassed
                              && ! views[0].instance->getParameters().isEmpty()
                              && std::abs (views[0].instance->getParameters()[0]->getValue() - firstParameterValue) <= 1.0e-6f;
        check ("Project restart preserves full UID owner " + juce::String (chain), restored);
    }
}

void IdentitySuite::clear()
{
    const auto standIn = identityScan ("--clear");
    // An exact text match, upper case included. Another module given with "--clear" ends the run
    // here, before a host is made for it.
    require ("Clear native factory identity verified", standIn.classUid == "ABCDEF019182FAEB5370746E636C6572");

    host = std::make_unique<VstHost> (file ("clear-host").getFullPathName());
    host->prepareToPlay (48000.0, block);
    const auto added = host->addEffect (voiceChain, standIn.description, standIn.classUid);
    const auto views = selftest::viewChain (*host, voiceChain);
    require ("Installed Clear actual instance loads", added.wasOk() && ! views.empty() && views[0].instance != nullptr);

    const auto chainFile = file ("clear-chain.xml");
    const bool saved = host->saveChainToFile (voiceChain, chainFile).wasOk();
    // Loads only after a successful save, so a file left by an earlier run is not taken for this
    // one's. The chain still holds the effect at this point, and the single view required below
    // shows that the load replaced it.
    const bool loaded = saved && host->loadChainFromFile (voiceChain, chainFile, false).wasOk();
    const auto reloaded = selftest::viewChain (*host, voiceChain);
    require ("Clear real full UID survives legacy Save/Load", loaded && reloaded.size() == 1 && reloaded[0].instance != nullptr
                                                                  && reloaded[0].classUid == standIn.classUid);
    host.reset();
}
} // namespace

// The suite lives inside the callback, so its library and hosts are gone before runSuite returns.
int runCheckpoint7SelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (identityPolicy(), tokens, [&] (selftest::SuiteRun& run)
                               {
                                   IdentitySuite suite (run, tokens);
                                   run.runPhases ([&]
                                                  {
                                                      suite.scenarios();
                                                  });
                                   // Built after the phases, when the handler's text is known and
                                   // the log holds the checks made so far, also for a run that
                                   // ended early.
                                   return run.finish (suite.results());
                               });
}
} // namespace rvl
