#include "selfcheck/InlineVoiceSelfTest.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/main/VocalPresetLibrary.h"

#include "selfcheck/InlineVoiceSuite.h"

/*  Implementation notes
    Everything runs on the message thread but the offline pump, which renders the engine on
    the preset fixture device while the live mode switches run; it is stopped and joined
    within its phase, and again by its owner when an exception ends the run, before the
    result file is written. The main window's own timer is stopped: the suite ticks it. The
    window's user data lie below the report folder (the frame's isolated locations), so the
    user presets the suite makes never reach the user's own store. The refused save holds
    the preset file with the platform's deny-write hold, which the program's atomic writer
    honours.
    The phases live in InlineVoiceSelfTest*.cpp; this file holds the entry, the set-up, the
    helpers and the result. */

namespace rvl
{
namespace
{
const selftest::SuitePolicy& inlineVoicePolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--inline-voice-selftest";
        p.options = { { "--plugin", true }, { "--return-plugin", true }, { "--library-cache", true }, { "--mode-only", false } };
        p.resultFile = "inline-voice-results.json";
        p.observedForm = selftest::ObservedForm::never;
        p.exceptions = { selftest::ExceptionPolicy::Form::prefixedRecord, "Exception: ", "Unexpected exception" };
        p.failedCheckExitCode = 1;
        p.failedWriteExitCode = 2;
        return p;
    }();
    return policy;
}
} // namespace

namespace inlinevoice
{
InlineVoiceSuite::InlineVoiceSuite (selftest::SuiteRun& suiteRun, const juce::StringArray& allTokens)
    : run (suiteRun)
    , log (suiteRun.getLog())
    , folder (suiteRun.getReportFolder())
    , tokens (allTokens)
    , pluginPath (selftest::absolutePathArgument (allTokens, "--plugin"))
    , returnPluginPath (selftest::absolutePathArgument (allTokens, "--return-plugin"))
    , modeOnly (allTokens.contains ("--mode-only"))
{
}

void InlineVoiceSuite::runPhases()
{
    log.record ("Fader metrics preserve the base row and compact source/app headers", true);
    setUp();
    startupState();
    nonInlinePreview();
    userPresetAndFirstAcknowledgement();
    if (! modeOnly)
        emptyVst3Matrix();
    vst3AuditionAndSaves();
    liveSwitchesWithSlowState();
    missingModuleAndDualBankProject();
    sharedReturnsInTheWindow();
    if (! modeOnly && returnPluginPath.isNotEmpty() && juce::File (returnPluginPath).exists())
        vendorReturn();
    legacyWetProject();
    returnPcm();
    returnRemovalAndReuse();
    if (! modeOnly)
        sendLayoutSubSuite();
    shared.reset();
    if (! modeOnly)
    {
        inlineBuiltInLayout();
        effectsEditorAndKeyboard();
        vstRackLayout();
        libraryPopup();
        dragAndDrop();
    }
}

void InlineVoiceSuite::tearDown()
{
    finishPump();
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    hold.release();
    shared.reset();
    if (ui.main != nullptr)
        ui.main->removeFromDesktop();
    ui.reset();
    realVoiceInstance.reset();
    run.pump (20);
}

int InlineVoiceSuite::finish()
{
    auto results = run.startResults();
    auto* object = results.getDynamicObject();
    object->setProperty ("count", log.getChecks().size());
    object->setProperty ("checks", log.getChecks());
    object->setProperty ("streamMaximumPcmError", pumpMaxError);
    object->setProperty ("streamMissedCalls", (juce::int64)pumpMissed);
    object->setProperty ("streamBlocks", (juce::int64)pumpBlocks);
    object->setProperty ("returnPcm", returnPcmLog.joinIntoString ("\n"));
    object->setProperty ("faders", juce::Array<juce::var>());
    object->setProperty ("fxLayouts", juce::Array<juce::var>());
    object->setProperty ("nativeAcceptance", "NOT_RUN; production component/controller/host and synthetic PCM only");
    object->setProperty ("physicalAudioOpened", false);
    object->setProperty ("obsRun", false);
    return run.finish (results);
}

VocalPresetStore& InlineVoiceSuite::store() const
{
    auto* s = main().getProjectSession().getProjectState().presetStore.get();
    if (s == nullptr)
        throw std::runtime_error ("The main window has no vocal preset store");
    return *s;
}

const UnifiedVocalPreset& InlineVoiceSuite::working() const
{
    if (session() == nullptr)
        throw std::runtime_error ("The main window has no vocal preset session");
    return session()->working;
}

void InlineVoiceSuite::click (juce::Button& button)
{
    if (auto* action = dynamic_cast<VstRackPanel::ActionButton*> (&button))
    {
        if (auto run = action->action)
            run();
    }
    else if (button.onClick)
        button.onClick();
}

bool InlineVoiceSuite::waitForDocumentOperations()
{
    const auto end = nowMs() + 3000.0;
    while (main().getReturnsAndRack().isDocumentOperationPending())
    {
        if (nowMs() > end)
            return ! main().getReturnsAndRack().isDocumentOperationPending();
        main().getVocalPresetLibrary().refreshVocalPresetControls();
        std::this_thread::sleep_for (std::chrono::milliseconds (1));
    }
    return true;
}

bool InlineVoiceSuite::waitForProjectApplied()
{
    for (int round = 0; round < 500; ++round)
    {
        main().timerCallback();
        if (main().getProjectSession().getProjectState().pendingProject == nullptr)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (2));
    }
    return false;
}

juce::String InlineVoiceSuite::switchStateText() const
{
    const auto status = engine().getVocalSwitchCoordinator().getStatus();
    return juce::String (getVocalSwitchStateName (status.state)) + ": " + status.message;
}

bool InlineVoiceSuite::readPresetFile (juce::MemoryBlock& bytes) const
{
    bytes.reset();
    return presetFile.existsAsFile() && presetFile.loadFileAsData (bytes);
}

void InlineVoiceSuite::finishPump()
{
    if (pump == nullptr)
        return;
    pump->stop();
    pumpMaxError = pump->maxPcmError.load();
    pumpMissed = pump->missedCalls.load();
    pumpBlocks = pump->blocks.load();
    pump.reset();
}

void InlineVoiceSuite::setUp()
{
    ui = Window::make (folder, "host", "settings.xml");
    const auto outcome = ui.settle (1500, 2.0, run.getPolicy().pump);
    std::printf ("Inline-voice window settled after %d ticks\n", outcome.ticks);
    std::fflush (stdout);
}
} // namespace inlinevoice

int runInlineVoiceSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (inlineVoicePolicy(), tokens, [&tokens] (selftest::SuiteRun& run)
                               {
                                   inlinevoice::InlineVoiceSuite suite (run, tokens);
                                   run.runPhases ([&suite]
                                                  {
                                                      suite.runPhases();
                                                  });
                                   suite.tearDown();
                                   return suite.finish();
                               });
}
} // namespace rvl
