#include "selfcheck/plugins/Checkpoint6SelfTest.h"

#include "engine/AudioEngine.h"
#include "platform/CurrentProcess.h"
#include "platform/DesktopWindows.h"
#include "plugins/VstHost.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/plugins/LibraryWaits.h"
#include "selfcheck/plugins/PluginSuiteFrame.h"
#include "storage/JsonText.h"
#include "storage/ModulePaths.h"
#include "storage/ProjectExclusiveDocument.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/ProjectVstChain.h"
#include "ui/look/Palette.h"
#include "ui/rack/EditorWindow.h"
#include "ui/rack/PluginBrowser.h"

#include <array>
#include <cmath>
#include <stdexcept>

/*  Implementation notes
    Both journeys run in one try block: a failed required check throws, its name becomes
    "failure", and the result is written all the same. The libraries are driven by hand
    (LibraryWaits). This build's library scans a chosen location to its completion and has
    no extended allowance: the checks that expect one stay as they are and fail. */

namespace rvl
{
namespace
{
constexpr int block = 256;

double now() { return juce::Time::getMillisecondCounterHiRes(); }

const selftest::SuitePolicy& checkpoint6Policy()
{
    static const selftest::SuitePolicy policy = []
    {
        auto p = selftest::makePluginSuitePolicy ("--checkpoint6-selftest", "checkpoint6-results.json");
        p.options = { { "--plugin", true }, { "--policy-only", false } };
        p.observedForm = selftest::ObservedForm::always;
        p.pump = { 100, 2, false };
        p.progress = { selftest::ProgressPolicy::Form::jsonLine, "progress.jsonl", false };
        p.failedWriteExitCode = 1;
        p.refuseArguments = [] (const juce::StringArray& tokens)
        {
            return selftest::refuseMissingPlugin (tokens, "--checkpoint6-selftest");
        };
        return p;
    }();
    return policy;
}

/** The editor's desktop window; owns the editor it shows. */
class C6EditorWindow final : public juce::DocumentWindow
{
public:
    explicit C6EditorWindow (juce::AudioProcessorEditor* editor)
        : juce::DocumentWindow ("Checkpoint 6 - Clear editor", juce::Colours::black, juce::DocumentWindow::closeButton, true)
    {
        setUsingNativeTitleBar (true);
        setContentOwned (editor, true);
        centreWithSize (getWidth(), getHeight());
        setVisible (true);
    }

    void closeButtonPressed() override
    {
        setVisible (false);
        clearContentComponent();
    }
};

/** The window's client area as the X server holds it, as an opaque ARGB image; invalid
    without a peer or pixels. Keep the window unobscured: X11 keeps no pixels of what is
    covered. */
juce::Image captureNativeWindow (juce::Component& component)
{
    const auto rgb = selftest::captureClientArea (component);
    if (! rgb.isValid())
        return {};
    juce::Image argb (juce::Image::ARGB, rgb.getWidth(), rgb.getHeight(), false);
    for (int y = 0; y < rgb.getHeight(); ++y)
        for (int x = 0; x < rgb.getWidth(); ++x)
            argb.setPixelAt (x, y, rgb.getPixelAt (x, y).withAlpha ((juce::uint8)255));
    return argb;
}

/** The suite's window around the browser, which it shows without owning it. */
class RetryWindow final : public juce::DocumentWindow
{
public:
    explicit RetryWindow (juce::Component& content)
        : juce::DocumentWindow ("Checkpoint 6 - Retry choice", juce::Colours::black, juce::DocumentWindow::closeButton, true)
    {
        setUsingNativeTitleBar (true);
        setContentNonOwned (&content, false);
        centreWithSize (760, 650);
        setVisible (true);
        toFront (true);
    }

    void closeButtonPressed() override { setVisible (false); }
};

class Checkpoint6Suite
{
public:
    Checkpoint6Suite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens)
        : run (suiteRun)
        , log (suiteRun.getLog())
        , folder (suiteRun.getReportFolder())
        , module (selftest::optionFile (tokens, "--plugin"))
        , modulePath (module.getFullPathName())
        , policyOnly (tokens.contains ("--policy-only"))
    {
    }

    int runAll();

private:
    juce::File file (const juce::String& name) const { return folder.getChildFile (name); }
    void record (const juce::String& name, bool passed, const juce::String& observed = {}) { log.record (name, passed, observed); }
    void require (const juce::String& name, bool passed) { log.require (name, passed); }
    void pumpFor (double ms) { run.pump (ms); }
    void pumpOnce() { run.pump (0.0); }

    void allowanceJourney();
    void clearJourney();
    void journeyRecord (const juce::String& name, double elapsedMs, const VstLibrary& library);
    bool renderSyntheticSignal (int blocks, bool bypassed);
    VstHost::Node* voiceNode (int index = 0);
    juce::AudioProcessorParameter* parameterUnderTest (juce::AudioPluginInstance& instance);

    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File folder, module;
    juce::String modulePath;
    bool policyOnly;
    juce::Array<juce::var> journeys;

    // The Clear journey's components, alive from where they are built to its end.
    std::unique_ptr<VstLibrary> libraryA, libraryB;
    std::unique_ptr<VstHost> host;
    int parameterIndex = -1;
    juce::String parameterName;
    std::array<float, block> left {}, right {}, dry {};
};

int Checkpoint6Suite::runAll()
{
    juce::String failure;
    try
    {
        if (policyOnly)
            allowanceJourney();
        else
            clearJourney();
    }
    catch (const std::exception& e)
    {
        failure = e.what();
    }
    catch (...)
    {
        failure = "Unknown exception";
    }
    if (failure.isNotEmpty())
    {
        record ("Checkpoint 6 focused journey completed", false, failure);
        juce::PopupMenu::dismissAllActiveMenus();
    }
    host.reset();
    libraryB.reset();
    libraryA.reset();

    auto results = run.startResults();
    auto* object = results.getDynamicObject();
    object->setProperty ("checks", log.getChecks());
    object->setProperty ("journeys", journeys);
    object->setProperty ("failure", failure);
    object->setProperty ("plugin", modulePath);
    object->setProperty ("physicalAudio", false);
    object->setProperty ("listeningAcceptance", "NOT_TESTED");
    object->setProperty ("licensingStatus", "Not modified or independently verified");
    object->setProperty ("OBSRun", false);
    return run.finish (results);
}

// ---- the scan allowance journey ---------------------------------------------------------

void Checkpoint6Suite::allowanceJourney()
{
    auto library = selftest::makeDrivenLibrary (file ("policy.xml"));
    std::unique_ptr<VstLibrary> other;
    std::unique_ptr<PluginBrowser> browser;
    std::unique_ptr<RetryWindow> window;
    const auto allowance = [&library]
    {
        return library->getModuleAllowance();
    };

    library->setScannerFixture ("hang");
    library->scanChosenLocation (module, true);
    require ("Extended allowance is explicit and bounded to 20000 ms", allowance() == 20000);

    selftest::waitOutListing (*library, 6000.0);
    require ("Extended worker starts with a full independent deadline",
             library->isIndexing() && ! library->isListing() && library->getChildDeadline() - library->getChildStart() == 20000.0);

    const auto cancelStart = now();
    library->cancelIndexing();
    record ("Extended retry remains promptly cancelable",
            ! library->isIndexing() && selftest::latestValidationOutcome (*library) == "Cancelled" && now() - cancelStart < 1500.0);

    library->setScannerFixture ({});
    library->scanChosenLocation (module, false);
    require ("Next ordinary selected scan restores 5000 ms", allowance() == 5000);
    require ("Ordinary scan after cancel succeeds",
             selftest::waitForIndexing (*library, 25000.0) && selftest::latestValidationOutcome (*library) == "Success");

    library->scanChosenLocation (module, true);
    require ("A second explicit extended choice applies only to that request", allowance() == 20000);
    library->cancelIndexing();

    library->startIndexing ({ modulePath }, false, 5000, 1);
    require ("Ordinary Refresh admission restores default allowance", allowance() == 5000);
    library->cancelIndexing();

    other = selftest::makeDrivenLibrary (file ("other.xml"));
    other->scanChosenLocation (module, false);
    record ("Another library retains the default deadline", other->getModuleAllowance() == 5000);
    other->cancelIndexing();

    library->setScannerFixture ("hang");
    library->scanChosenLocation (module, false);
    library->setModuleAllowance (200);
    require ("Synthetic timeout records retry eligibility", selftest::waitForIndexing (*library, 25000.0) && library->didModuleTimeOut (modulePath));
    library->setScannerFixture ({});

    browser = std::make_unique<PluginBrowser> (*library, true, "Vocal", nullptr);
    browser->stopTimer();
    browser->refreshResults();
    auto* rescan = browser->findButton ("Rescan selected");
    record ("Existing Retry tooltip explicitly discloses 20-second choice",
            rescan != nullptr && rescan->getTooltip().contains ("20-second") && rescan->getButtonText() == "Retry selected");

    window = std::make_unique<RetryWindow> (*browser);
    if (rescan != nullptr)
        rescan->grabKeyboardFocus();
    pumpFor (80.0);
    platform::DesktopWindows desktop;
    const auto owner = desktop.activeWindowProcess();
    record ("Retry test window is foreground before opening menu", owner == platform::currentProcessId(), juce::String (owner));

    if (rescan != nullptr && rescan->onClick)
        rescan->onClick();
    const bool modalAtOnce = juce::Component::getCurrentlyModalComponent (0) != nullptr;
    pumpFor (80.0);
    auto* menu = juce::Component::getCurrentlyModalComponent (0);
    require ("Retry opens a choice without silently beginning a scan", ! library->isIndexing() && menu != nullptr);
    record ("Retry menu was created synchronously and stays visible", modalAtOnce && menu->isShowing());
    record ("Existing Retry choice screenshot captured", selftest::saveComponentPng (*menu, file ("retry-timeout-menu.png")));

    for (const auto key : { juce::KeyPress::downKey, juce::KeyPress::downKey, juce::KeyPress::returnKey })
        menu->keyPressed (juce::KeyPress (key));
    pumpOnce();
    require ("Choosing the actual 20-second menu item retries only selected module",
             library->isIndexing() && library->isForcedRun() && allowance() == 20000 && library->getCurrentTarget().getFullPathName() == modulePath);

    library->cancelIndexing();
    library->setScannerFixture ("hang");
    library->scanChosenLocation (module, false);
    library->setModuleAllowance (200);
    require ("Second synthetic timeout remains retryable", selftest::waitForIndexing (*library, 25000.0) && library->didModuleTimeOut (modulePath));
    library->setScannerFixture ({});

    browser->refreshResults();
    if (rescan != nullptr && rescan->onClick)
        rescan->onClick();
    require ("Retry menu can be opened again", juce::Component::getCurrentlyModalComponent (0) != nullptr);

    juce::PopupMenu::dismissAllActiveMenus();
    pumpOnce();
    record ("Dismissing timeout choices does not start a scan", ! library->isIndexing());

    browser->scanChosenLocation (module, false);
    record ("Normal Retry callback still uses 5000 ms", library->isIndexing() && allowance() == 5000);
    library->cancelIndexing();
    window.reset();
    browser.reset();
}

// ---- the Clear journey ----------------------------------------------------------------

void Checkpoint6Suite::journeyRecord (const juce::String& name, double elapsedMs, const VstLibrary& library)
{
    auto* o = new juce::DynamicObject();
    o->setProperty ("name", name);
    o->setProperty ("elapsedMs", elapsedMs);
    o->setProperty ("validationLaunches", library.getValidationLaunches());
    o->setProperty ("cacheHits", library.getCacheHits());
    o->setProperty ("attempts", library.getScanJournal());
    journeys.add (juce::var (o));
}

VstHost::Node* Checkpoint6Suite::voiceNode (int index)
{
    const auto views = selftest::viewChain (*host, 0);
    return juce::isPositiveAndBelow (index, (int)views.size()) ? views[(size_t)index].node : nullptr;
}

juce::AudioProcessorParameter* Checkpoint6Suite::parameterUnderTest (juce::AudioPluginInstance& instance)
{
    const auto& parameters = instance.getParameters();
    if (parameterIndex >= 0)
        return juce::isPositiveAndBelow (parameterIndex, parameters.size()) ? parameters[parameterIndex] : nullptr;
    for (int i = 0; i < parameters.size(); ++i)
    {
        auto* p = parameters[i];
        const auto name = p->getName (80);
        if (p->isAutomatable() && ! p->isMetaParameter() && p->getNumSteps() > 100 && ! name.containsIgnoreCase ("licen")
            && ! name.containsIgnoreCase ("activ"))
        {
            parameterIndex = i;
            parameterName = name;
            return p;
        }
    }
    return nullptr;
}

bool Checkpoint6Suite::renderSyntheticSignal (int blocks, bool bypassed)
{
    bool finite = true;
    double energy = 0.0, settledDelta = 0.0;
    for (int i = 0; i < blocks; ++i)
    {
        for (int j = 0; j < block; ++j)
        {
            const auto x = (float)(0.08 * std::sin ((double)(block * i + j) * 0.0576));
            left[(size_t)j] = right[(size_t)j] = dry[(size_t)j] = x;
        }
        host->serviceDeferredWork();
        host->processChain (0, left.data(), right.data(), block);
        for (int j = 0; j < block; ++j)
        {
            const auto l = left[(size_t)j], r = right[(size_t)j];
            finite = finite && std::isfinite (l) && std::isfinite (r);
            energy += (double)l * (double)l + (double)r * (double)r;
            if (i >= blocks - 4)
                settledDelta = std::max (settledDelta, std::abs ((double)l - (double)dry[(size_t)j]));
        }
    }
    int latency = 0;
    if (auto* node = voiceNode(); node != nullptr && node->instance != nullptr)
        latency = node->instance->getLatencySamples();

    auto* report = new juce::DynamicObject();
    report->setProperty ("finite", finite);
    report->setProperty ("energy", energy);
    report->setProperty ("settledDryMaxDelta", settledDelta);
    report->setProperty ("reportedLatencySamples", latency);
    selftest::writeResults (folder, bypassed ? "bypass-pcm.json" : "clear-pcm.json", juce::var (report), { false, false });
    return finite && (! bypassed || settledDelta < 0.00001);
}

void Checkpoint6Suite::clearJourney()
{
    libraryA = selftest::makeDrivenLibrary (file ("clear-library.xml"));
    auto t0 = now();
    libraryA->scanChosenLocation (module, false);
    require ("Default Clear attempt is bounded", selftest::waitForIndexing (*libraryA, 8000.0));
    journeyRecord ("default-5000", now() - t0, *libraryA);

    const auto first = selftest::latestValidationRecord (*libraryA);
    const auto outcome = first["outcome"].toString();
    record ("Default allowance remains 5000 ms", (double)first["allowanceMs"] == 5000.0, outcome);
    const auto& records = libraryA->getScanRecords();
    const auto root = records.find (getModuleKey (getModuleBundleRoot (module).getFullPathName()));
    record ("Default failure cannot create success cache", outcome == "Success" || root == records.end() || ! root->second.success);

    t0 = now();
    libraryA->scanChosenLocation (module, true);
    require ("Explicit Clear retry completes within 20-second allowance", selftest::waitForIndexing (*libraryA, 25000.0));
    journeyRecord ("extended-20000", now() - t0, *libraryA);
    require ("Clear retry is successful native validation", selftest::latestValidationOutcome (*libraryA) == "Success"
                                                                && libraryA->getValidationLaunches() == 1 && libraryA->getCacheHits() == 0);

    const auto& entries = libraryA->getEntries();
    require ("Clear full class ID and negotiated channels are retained",
             entries.size() == 1 && entries[0].classUid.length() == 32 && entries[0].supportedLayout && entries[0].available);
    const auto description = entries[0].description;
    const auto classUid = entries[0].classUid;
    const auto key = entries[0].key;
    libraryA->setFavorite (key, true);
    libraryA->markRecentlyUsed (key);
    libraryA->saveCache();

    t0 = now();
    libraryA->scanChosenLocation (module, true);
    require ("Clear forced rescan revalidates rather than using cache",
             selftest::waitForIndexing (*libraryA, 25000.0) && libraryA->getValidationLaunches() == 1 && libraryA->getCacheHits() == 0
                 && selftest::latestValidationOutcome (*libraryA) == "Success");
    journeyRecord ("forced-20000", now() - t0, *libraryA);

    libraryB = selftest::makeDrivenLibrary (file ("clear-library.xml"));
    t0 = now();
    libraryB->startIndexing ({ modulePath }, false, 5000, 1);
    require ("Clear warm reopen reuses only validated success",
             selftest::waitForIndexing (*libraryB, 25000.0) && libraryB->getValidationLaunches() == 0 && libraryB->getCacheHits() == 1);
    journeyRecord ("warm-reopen", now() - t0, *libraryB);
    const auto& reopened = libraryB->getEntries();
    record ("Clear identity, favorite and recent survive index reopen",
            reopened.size() == 1 && reopened[0].classUid == classUid && reopened[0].favorite && reopened[0].recent > 0);

    host = std::make_unique<VstHost> (file ("host").getFullPathName());
    require ("Offline VST host prepares", host->prepareToPlay (48000.0, block));
    host->setVoiceHold (false);
    const auto added = host->addEffect (0, description, classUid);
    auto* node = voiceNode();
    require ("Installed Clear loads in actual playback host", added.wasOk() && node != nullptr && node->instance != nullptr);
    auto instance = node->instance;
    record ("Playback host preserves the validated full class ID", node->classUid == classUid);
    record ("Playback instance has negotiated stereo input/output",
            instance->getTotalNumInputChannels() == 2 && instance->getTotalNumOutputChannels() == 2);

    auto* parameter = parameterUnderTest (*instance);
    if (parameter != nullptr)
        parameter->setValueNotifyingHost (0.37f);
    record ("Clear exposes an automatable non-licensing parameter for state roundtrip", parameter != nullptr, parameterName);
    record ("Clear actual plugin processing returns finite synthetic PCM", renderSyntheticSignal (256, false));

    for (int k = 0; k < 2; ++k)
    {
        auto editor = createPluginEditor (*instance);
        require ("Clear creates a native or generic editor", editor != nullptr);
        auto window = std::make_unique<C6EditorWindow> (editor.release());
        window->toFront (true);
        pumpFor (800.0);
        record ("Clear editor opens in a native window",
                window->getPeer() != nullptr && window->isVisible() && window->getContentComponent() != nullptr);
        const auto capture = captureNativeWindow (*window);
        record ("Visible native Clear editor screenshot captured",
                capture.isValid() && selftest::writePng (capture, file ("clear-editor-" + juce::String (k) + ".png")));
        record ("Native Clear editor capture is not a blank frame", selftest::showsPicture (capture));
        window->setVisible (false);
        window->clearContentComponent();
        window.reset();
        pumpOnce();
        record ("Clear editor closes without retaining an active editor", instance->getActiveEditor() == nullptr);
    }

    Vst3Payload payload;
    const auto captured = host->captureVocalPayload (payload);
    require ("Modern Vocal snapshot retains full Clear identity",
             captured.wasOk() && payload.rows.size() == 1 && payload.rows[0].classUid == classUid);

    ExclusiveProjectDocument document;
    document.preset.payload = VocalProcessingPayload (payload);
    document.streamChainXml = writeVstChainXml (Vst3Payload {});
    const auto projectFile = file ("clear-exclusive-project.rvlp");
    const auto saved = saveExclusiveProjectAsNew (projectFile, document);
    record ("Actual exclusive project Save As writes Clear state", saved.wasOk(), saved.getErrorMessage());
    if (saved.failed())
        throw std::runtime_error ("Actual exclusive project Save As writes Clear state");

    PreparedProjectDocument prepared;
    const auto read = loadProjectFile (projectFile, prepared);
    require ("Actual project reader reopens Clear document", read.wasOk() && prepared.document.index() == 1);

    {
        auto engine = makeSuiteEngine (true, file ("restored-project-host"), false);
        const bool stopped = ! engine->isDeviceOpen();
        const auto restored = engine->restoreProject (prepared);
        const auto views = selftest::viewChain (engine->getVstHost(), 0);
        require ("Stopped AudioEngine restores real Clear without opening hardware",
                 stopped && restored.wasOk() && views.size() == 1 && views[0].instance != nullptr);
        record ("Exclusive project restores the full 32-hex Clear class ID", views[0].classUid == classUid);
        const auto& parameters = views[0].instance->getParameters();
        const bool kept = juce::isPositiveAndBelow (parameterIndex, parameters.size())
                          && std::abs (parameters[parameterIndex]->getValue() - 0.37f) <= 0.02f && ! views[0].bypassed;
        record ("Exclusive project preserves Clear parameter and bypass", kept, parameterName);
    }

    require ("Clear opaque state saves through legacy chain host API", host->saveChainToFile (0, file ("clear-state.xml")).wasOk());
    require ("Clear bypass applies", host->setEffectBypassed (0, 0, true).wasOk());
    record ("Clear bypass settles to unduplicated dry PCM", renderSyntheticSignal (32, true));

    require ("Clear state reopens in a fresh plugin instance",
             host->loadChainFromFile (0, file ("clear-state.xml"), false).wasOk() && voiceNode() != nullptr && voiceNode()->instance != nullptr);
    node = voiceNode();
    record ("Clear restored instance retains full class ID", node->classUid == classUid,
            "Legacy RavelinthorpeVstChain v1: expected " + classUid + ", actual '" + node->classUid + "'");
    const auto& restoredParameters = node->instance->getParameters();
    const bool parameterKept = juce::isPositiveAndBelow (parameterIndex, restoredParameters.size())
                               && std::abs (restoredParameters[parameterIndex]->getValue() - 0.37f) <= 0.02f;
    record ("Clear parameter survives opaque state save/load", parameterKept);
    record ("Clear reopened instance processes finite PCM", renderSyntheticSignal (128, false));
}
} // namespace

int runCheckpoint6SelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (checkpoint6Policy(), tokens, [&] (selftest::SuiteRun& run)
                               {
                                   Checkpoint6Suite suite (run, tokens);
                                   return suite.runAll();
                               });
}
} // namespace rvl
