#include "selfcheck/VoiceEqSelfTest.h"

#include "engine/AudioEngine.h"
#include "selfcheck/VoiceEqSuite.h"
#include "storage/PayloadCodec.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/VoicePage.h"
#include "ui/vocalfx/FxEditorWindow.h"
#include "ui/vocalfx/VocalFxPanel.h"
#include "ui/vocalfx/VoiceEffectsView.h"

/*  Implementation notes
    One synchronous run on the message thread that never serves the message queue: the
    main component's timer is stopped at once and its tick, the editor's refresh and the
    audio thread's rings are all driven by hand, so every click reaches its handler
    directly and nothing waits for a posted message. No device is attached; where the suite
    measures, it writes the rings the audio thread would write and calls the page's own
    pull and paint. Paints are timed on the message thread's own CPU time, so a machine
    busy with other work does not fail a paint that costs a fraction of its budget. The
    engine is the suite engine with its synthetic microphone off and no diagnostic session.
    "Find my S" and "Learn my room" advance through the pages' own tick, called by hand in
    place of the editor's timer. The phases live in VoiceEqSelfTest*.cpp; this file holds
    the entry, the order and the result. */

namespace rvl
{
namespace
{
const juce::String scope = "Offline JUCE components; no audio device, no plugin, software rendering";

const selftest::SuitePolicy& voiceEqPolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--voice-eq-selftest";
        p.resultFile = "voice-eq-results.json";
        p.exceptions = { selftest::ExceptionPolicy::Form::prefixedRecord, "Exception: ", "Exception: unknown exception" };
        p.failedCheckExitCode = 1;
        p.failedWriteExitCode = 1;
        p.secondRun = selftest::SecondRun::suiteDecides; // fails at "Save project with New EQ"
        return p;
    }();
    return policy;
}
} // namespace

namespace voiceeq
{
VocalProcessingPayload captureLivePayload (const VocalControls& block)
{
    BuiltInPayload p;
    p.settings = block.vocalSettings.load (std::memory_order_acquire);
    p.details = block.vocalDetailSettings.load (std::memory_order_acquire);
    readPublishedVoiceFx (block.published, p.fx);
    return VocalProcessingPayload (p);
}

std::unique_ptr<juce::XmlElement> payloadElement (const VocalProcessingPayload& payload)
{
    std::unique_ptr<juce::XmlElement> element;
    if (writePayloadXml (payload, element).failed())
        return nullptr;
    return element;
}

VoiceEqSuite::VoiceEqSuite (selftest::SuiteRun& suiteRun)
    : run (suiteRun)
    , log (suiteRun.getLog())
    , folder (suiteRun.getReportFolder())
{
}

VoiceEqSuite::~VoiceEqSuite()
{
    // Main component first: it reads the engine to its end.
    mainPtr.reset();
    enginePtr.reset();
}

void VoiceEqSuite::runPhases()
{
    payloadPhase();
    upgradePhase();
    sessionSetUp();
    eqJourney();
    eqProjectAndReopen();
    compressorJourney();
    deEsserJourney();
    noiseJourney();
    extraJourney (true);
    extraJourney (false);
    reverbJourney();
    delayJourney();
    finalTimings();
    ageOldProject();
}

int VoiceEqSuite::finish()
{
    if (mainPtr != nullptr)
        mainPtr->getProjectSession().markStateSaved();
    mainPtr.reset();
    enginePtr.reset();

    auto results = run.startResults();
    auto* object = results.getDynamicObject();
    object->setProperty ("count", log.getChecks().size());
    object->setProperty ("checks", log.getChecks());
    object->setProperty ("timings", timings);
    object->setProperty ("scope", scope);
    return run.finish (results);
}

// The session's objects ------------------------------------------------------------------------

VocalProcessor& VoiceEqSuite::processor() const { return engine().getVocalProcessor(); }

VocalControls& VoiceEqSuite::block() const { return processor().controls; }

VocalFxPanel& VoiceEqSuite::panel() const
{
    auto* view = main().getVoicePage().getVoiceEffectsView();
    if (view == nullptr)
        throw std::runtime_error ("the inline voice view is gone");
    return view->getPanel();
}

VocalKnobPanel& VoiceEqSuite::knobPanel() const
{
    auto* knobs = panel().getKnobPanel();
    if (knobs == nullptr)
        throw std::runtime_error ("the vocal panel has no simple knob panel");
    return *knobs;
}

FxEditorWindow* VoiceEqSuite::window() const { return panel().getEditorWindow(); }

FxEditor& VoiceEqSuite::editor() const
{
    auto* w = window();
    if (w == nullptr)
        throw std::runtime_error ("the effects editor window was never opened");
    return w->getEditor();
}

bool VoiceEqSuite::windowVisible() const
{
    auto* w = window();
    return w != nullptr && w->isVisible();
}

bool VoiceEqSuite::sameAs (const VocalProcessingPayload& before) const { return payloadsMatch (before, capture()); }

// What a user does ---------------------------------------------------------------------------

void VoiceEqSuite::click (juce::Button& button)
{
    if (! button.isEnabled())
        return;
    if (button.getClickingTogglesState())
        button.setToggleState (! button.getToggleState(), juce::dontSendNotification);
    if (button.onClick)
        button.onClick();
}

void VoiceEqSuite::setSync (juce::Slider& slider, double value) { slider.setValue (value, juce::sendNotificationSync); }

void VoiceEqSuite::turn (fxui::KnobCell& cell, double value)
{
    if (cell.knob.onBeforeChange)
        cell.knob.onBeforeChange();
    setSync (cell.knob, value);
}

void VoiceEqSuite::refreshEditorOnce()
{
    auto& e = editor();
    e.refreshHeader();
    e.updateListenState();
    auto* current = e.getCurrentPage();
    if (e.isShowing() && current != nullptr && current->tick())
    {
        e.updateCompareGain();
        e.repaint();
    }
}

void VoiceEqSuite::refreshEditorTimes (int times)
{
    for (int i = 0; i < times; ++i)
        refreshEditorOnce();
}

void VoiceEqSuite::switchLevelsBackAndForth()
{
    for (const bool advanced : { true, false, true, false })
    {
        editor().setAdvanced (advanced);
        refreshEditorTimes (3);
    }
    editor().setAdvanced (false);
}

void VoiceEqSuite::showWindow()
{
    if (auto* w = window())
        w->setVisible (true);
}

void VoiceEqSuite::hideWindow()
{
    if (auto* w = window())
        w->setVisible (false);
}

bool VoiceEqSuite::waitForProjectRestore()
{
    for (int round = 0; round < 1000; ++round)
    {
        main().timerCallback();
        if (main().getProjectSession().getProjectState().pendingProject == nullptr)
            return true;
        juce::Thread::sleep (2);
    }
    return false;
}

void VoiceEqSuite::clickDetails (int card) { click (knobPanel().detailsButtons[(size_t)card]); }
} // namespace voiceeq

int runVoiceEqSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (voiceEqPolicy(), tokens, [] (selftest::SuiteRun& run)
                               {
                                   voiceeq::VoiceEqSuite suite (run);
                                   run.runPhases ([&suite]
                                                  {
                                                      suite.runPhases();
                                                  });
                                   return suite.finish();
                               });
}
} // namespace rvl
