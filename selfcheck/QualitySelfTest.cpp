/*
 * Runs the quality self-test from the command line to the exit code and holds the helpers its
 * phases share. runQualitySelfTest passes the policy and a callback to the suite runner, and the
 * callback builds a QualityRun and calls run. That creates the engine and then the main component,
 * chooses the phases by the two mode switches and hands the results to finish. The phases share
 * one engine and one component and change their state, so their order is part of the test.
 */
#include "selfcheck/QualitySelfTest.h"

#include "selfcheck/QualitySuite.h"
#include "ui/main/MeterDisplay.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/SettingsAndUpdate.h"
#include "ui/main/VoicePage.h"

/*  Implementation notes
    Everything runs on the message thread and no device is ever attached: the engine keeps
    its synthetic microphone, stopped and held, and a phase that measures calls the stage it
    measures itself. The main component's timer is left running except in the meter-only
    mode; its ticks reach it only through the messages the hand pump dispatches, which
    never runs the framework's due timers itself.
    The phases live in QualitySelfTest*.cpp; this file holds the entry, the order, the
    microphone context and the result. */

namespace rvl
{
namespace
{
const selftest::SuitePolicy& qualityPolicy()
{
    // Built on the first call and then kept, so the reference stays valid. settleConfiguration
    // uses its pump settings too.
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--quality-selftest";
        p.options = { { "--plugin", true }, { "--library-cache", true }, { "--quality-meter-only", false }, { "--quality-mic-only", false } };
        p.resultFile = "quality-results.json";
        p.pump = { 100, 1, false };
        p.failedCheckExitCode = 1;
        p.failedWriteExitCode = 2;
        return p;
    }();
    return policy;
}
} // namespace

namespace qualitysuite
{
QualityRun::QualityRun (selftest::SuiteRun& suiteRun, const juce::StringArray& arguments)
    : suite (suiteRun)
    , log (suiteRun.getLog())
    , folder (suiteRun.getReportFolder())
    , tokens (arguments)
    , meterOnly (arguments.contains ("--quality-meter-only"))
    , micOnly (arguments.contains ("--quality-mic-only"))
{
}

VoiceFxParameters QualityRun::published() const
{
    VoiceFxParameters words;
    readPublishedVoiceFx (vocal().published, words);
    return words;
}

bool QualityRun::sameStudioEq (const VoiceFxParameters& a, const VoiceFxParameters& b) const
{
    // Compares the first four words, which hold the equalizer bands. A difference in another word,
    // such as the compressor, does not count.
    return std::equal (a.words.begin(), a.words.begin() + 4, b.words.begin());
}

VocalFxPanel* QualityRun::voicePanel() const
{
    // The view may be missing, so this returns null, and voiceRack and browserOf pass a null on in
    // the same way. Callers have to test the result.
    auto* view = voiceView();
    return view != nullptr ? &view->getPanel() : nullptr;
}

VstRackPanel* QualityRun::voiceRack() const
{
    auto* panel = voicePanel();
    return panel != nullptr ? panel->getRack() : nullptr;
}

PluginBrowser* QualityRun::browserOf (VstRackPanel* rack) const
{
    auto* browserWindow = rack != nullptr ? rack->getBrowserWindow() : nullptr;
    return browserWindow != nullptr ? browserWindow->getBrowser() : nullptr;
}

ChainSnapshot QualityRun::chain (int index) const
{
    ChainSnapshot snapshot;
    engine->getVstHost().getChainSnapshot (index, snapshot);
    return snapshot;
}

void QualityRun::setFixtureGain()
{
    engine->getVstHost().callWithEffect (0, 0, [] (juce::AudioPluginInstance& instance)
                                         {
                                             // Parameter values run from 0 to 1, so this sets Gain
                                             // to its maximum. An effect without a parameter of
                                             // that name is left unchanged.
                                             for (auto* parameter : instance.getParameters())
                                                 if (parameter->getName (64) == "Gain")
                                                     parameter->setValueNotifyingHost (1.0f);
                                         });
}

float QualityRun::readFirstParameter()
{
    // Parameter values lie between 0 and 1, so -1 tells the caller that no effect or no parameter
    // was reached. The callback writes to this local, so it has to run before callWithEffect
    // returns.
    float value = -1.0f;
    engine->getVstHost().callWithEffect (0, 0, [&value] (juce::AudioPluginInstance& instance)
                                         {
                                             if (! instance.getParameters().isEmpty())
                                                 value = instance.getParameters().getUnchecked (0)->getValue();
                                         });
    return value;
}

juce::String QualityRun::rackRowTitle (VstRackPanel& rack, int row)
{
    // With no existing component passed in, the list model makes a new one that belongs to the
    // caller, so it is deleted here once the title is read.
    std::unique_ptr<juce::Component> component (rack.refreshComponentForRow (row, false, nullptr));
    return component != nullptr ? component->getTitle() : juce::String();
}

void QualityRun::renderVoice (bool muted)
{
    auto& host = engine->getVstHost();
    // Runs one block of 256 samples through the voice stage without a device. The host is passed
    // as the context of the chain callback, so its plug-ins take part in the block.
    engine->getVocalProcessor().process (micBlock.data(), gainBlock.data(), 256, muted, monitorOut.data(), streamOut.data(),
                                         VstHost::renderVocalChainCallback, &host, nullptr);
}

void QualityRun::click (juce::Button& button)
{
    // Calls the handler directly, so its effect is there on return. This also works on a disabled
    // button and does not change a toggle state.
    if (button.onClick != nullptr)
        button.onClick();
}

void QualityRun::settleConfiguration()
{
    selftest::SettleOptions settle;
    settle.limitMs = 5000.0;
    selftest::settleMainComponent (*main, settle, qualityPolicy().pump);
}

void QualityRun::saveSettingsNow()
{
    // Settles first, so the settings are written after pending configuration work and not in the
    // middle of it.
    settleConfiguration();
    main->getSettingsAndUpdate().saveSettings (juce::Time::getMillisecondCounterHiRes(), true, nullptr);
}

bool QualityRun::waitForProjectRestore()
{
    // Ticks before looking, so messages already queued can finish the restore, and returns at once
    // when no project is pending. Otherwise it gives up after 100 rounds with a pause of 5 ms
    // each, at least half a second.
    for (int i = 0; i < 100; ++i)
    {
        tick();
        if (main->getProjectSession().getProjectState().pendingProject == nullptr)
            return true;
        juce::Thread::sleep (5);
    }
    return false;
}

bool QualityRun::writeSnapshot (juce::Component& component, const juce::String& name)
{
    return selftest::writeComponentSnapshot (component, child (name), 1.0f);
}

// Microphone context ---------------------------------------------------------------------
void QualityRun::liveContextCheck()
{
    auto* view = voiceView();
    const auto& status = main->getStatusCopy();
    // The name is set by hand because no device is there to supply one. The check below accepts a
    // fault or a stopped engine, since either one must leave Stop disabled.
    view->setMicrophoneName ("Fixture microphone", status.busy, status.audioRequested || running());
    log.record ("Fixed live context matches actual engine fault/stopped state, mute and Normal path",
                view->getMicrophoneLabel().getText().contains ("Fixture microphone") && (faulted() || ! running())
                    && ! view->getStopButton().isEnabled() && held()
                    && view->getSafetyLabel().getText() == "Mic safety-held"
                    && view->getSafetyLabel().getTooltip().contains ("Mixer")
                    && view->getListeningPathLabel().getText().contains ("Normal Monitor"));
}

void QualityRun::stopAndFaultChecks()
{
    auto* view = voiceView();
    // Calls the handler although the button is expected to be disabled, to show that it mutes and
    // does not start the engine.
    if (auto& stop = view->getStopButton(); stop.onClick != nullptr)
        stop.onClick();
    pump (40);
    log.record ("Voice Stop never starts audio and always mutes", held() && ! running());

    engine->audioDeviceError ("Injected diagnostic fault");
    // The hand pump does not run due timers, so the view is refreshed directly. Otherwise its
    // labels would still show the state before the fault.
    view->timerCallback();
    log.record ("Real engine fault appears in live context",
                faulted() && ! view->getStopButton().isEnabled() && view->getSafetyLabel().getText() == "Mic safety-held"
                    && view->getSafetyLabel().getTooltip().contains ("Mixer"));
}

void QualityRun::microphoneOnly()
{
    main->getVoicePage().showVoiceEffects (-1);
    if (voiceView() == nullptr)
    {
        // The checks after this use the view without a null test, so a missing view is recorded as
        // a failure and ends the phase.
        log.record ("Legacy Voice Effects is available offline", false);
        return;
    }
    liveContextCheck();
    stopAndFaultChecks();
}

// Run ------------------------------------------------------------------------------------
int QualityRun::finish()
{
    auto results = suite.startResults();
    auto* object = results.getDynamicObject();
    object->setProperty ("checks", log.getChecks());
    object->setProperty ("physicalAudio", false);
    object->setProperty ("OBSRun", false);
    object->setProperty ("meters", meterScope);
    return suite.finish (results);
}

int QualityRun::run()
{
    engine = makeSuiteEngine (true, folder.getChildFile ("quality-vst"), ! meterOnly && ! micOnly);
    // The main component holds a plain pointer to the engine, so the engine has to be made first
    // and destroyed last.
    main = std::make_unique<MainComponent> (engine.get(), false, folder.getChildFile ("isolated-settings.xml"), std::nullopt,
                                            UserDataLocations {});
    tick();
    settleConfiguration();
    // This also applies when both switches are given: the timers are stopped here, and the
    // microphone checks then run instead of the mixer phase.
    if (meterOnly)
    {
        main->stopTimer();
        main->getMeterDisplay().stopMeterRefresh();
    }

    if (micOnly)
    {
        microphoneOnly();
    }
    else
    {
        window = std::make_unique<FixtureWindow> (*main);
        mixerPhase();
        if (! meterOnly)
        {
            customPanelChecks();
            protectionChecks();
            legacyProjectChecks();
            // These phases need the Voice Effects view, so they are skipped if it could not be
            // opened. The preset state checks further down run either way.
            if (voiceEffectsEntry())
            {
                vocalPluginBlockStart();
                liveControlChecks();
                processingChecks();
                rackStateChecks();
                compactLayoutChecks();
            }
            if (surfaceOpened)
                streamEffectsChecks();
            presetStateChecks();
            // The phases have changed the project, so it is marked as saved to keep it from
            // counting as unsaved at the close.
            main->getProjectSession().markStateSaved();
        }
    }
    const int code = finish();

    settleConfiguration(); // so the close saves the settings
    // Takes things down in reverse order of use: the window refers to the main component, and that
    // refers to the engine.
    window.reset();
    main.reset();
    engine.reset();
    return code;
}
} // namespace qualitysuite

int runQualitySelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (qualityPolicy(), tokens, [&tokens] (selftest::SuiteRun& suiteRun)
                               {
                                   // Lives inside the callback because it keeps references to the
                                   // suite run, which must outlast it.
                                   qualitysuite::QualityRun run (suiteRun, tokens);
                                   return run.run();
                               });
}
} // namespace rvl
