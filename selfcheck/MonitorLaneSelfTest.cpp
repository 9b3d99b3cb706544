#include "selfcheck/MonitorLaneSelfTest.h"

#include "selfcheck/MonitorLaneSuite.h"

/*  Implementation notes
    The suite is the engine's only caller: every block, chain change and upkeep runs on the
    message thread, one after another. The lane effects come through the host's own
    instantiation from an in-process format, so twins, single copies and state copies take
    the same paths as real plug-ins. Everything the checks compare is read from the voice
    blocks of the block just rendered.
    The phases live in MonitorLaneSelfTest*.cpp; this file holds the entry, the engine's set-up
    and the result. */

namespace rvl
{
namespace
{
const selftest::SuitePolicy& monitorLanePolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--monitor-lane-selftest";
        p.options = { { "--vendor-project", true } };
        p.resultFile = "monitor-lane-results.json";
        p.exceptions = { selftest::ExceptionPolicy::Form::resultKey, "failure", "Unexpected exception" };
        p.failedCheckExitCode = 1;
        p.failedWriteExitCode = -1; // a failed write leaves the code to the checks
        return p;
    }();
    return policy;
}
} // namespace

namespace monitorlane
{
namespace
{
std::unique_ptr<juce::AudioPluginFormat> makeLaneFormat (const juce::String& fixtureFilePath)
{
    return std::make_unique<LaneFormat> (fixtureFilePath);
}
} // namespace

int LaneEffect::instancesCreated = 0;
int LaneEffect::liveSingleCopies = 0;

void MonitorLaneSuite::setUpEngine()
{
    fixtureFile.deleteFile();
    log.require ("Fixture marker", fixtureFile.replaceWithText ("fixture", false, false, "\r\n"));
    engine = makeSuiteEngine (false, reportDir.getChildFile ("host"), false);
    EngineFixtureAccess::addPluginFormat (*engine, makeLaneFormat (fixtureFile.getFullPathName()));
    engine->getMicrophone().getLevelControl().setLevel (1.0f);
    renderer = std::make_unique<LaneRenderer> (*engine);
    for (const auto* name : { "Delay 256", "Gain A", "Gain B" })
        log.require ("Add " + juce::String (name), add (name));
    log.require ("VST3 voice active", engine->activateVocalWhileStopped (2, nullptr).wasOk());
    log.require ("Offline start", attach());
    goLive (*engine);
    // As a main window that applies a project does: Stream music follows the Voice chain.
    engine->getStreamAlignment().setStreamMusicTiming (true, 0.0f);
}

int MonitorLaneSuite::runAll()
{
    run.runPhases ([this]
                   {
                       payloadCodec();
                       projectCodec();
                       setUpEngine();
                       headphoneTwins();
                       headphoneNoise();
                       faultsAndRestarts();
                       offsetAndAuto();
                       returnTiming();
                       rackLaneButton();
                       latencyChipAndPanel();
                   });
    renderer.reset();
    engine.reset();
    // Only a run that has passed so far profiles a project.
    if (log.hasPassed() && run.getHandlerText().isEmpty() && vendorProject.isNotEmpty())
        run.runPhases ([this]
                       {
                           vendorProfile();
                       });
    log.record ("No plugin state or destruction ran on the audio thread", realtimeFreeCount.load() == 0 && realtimeAllocationCount.load() == 0);

    auto results = run.startResults();
    auto* object = results.getDynamicObject();
    object->setProperty ("failure", run.getHandlerText());
    object->setProperty ("checks", log.getChecks());
    object->setProperty ("numbers", juce::var (numbers.get()));
    return run.finish (results);
}
} // namespace monitorlane

int runMonitorLaneSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (monitorLanePolicy(), tokens, [&tokens] (selftest::SuiteRun& run)
                               {
                                   monitorlane::MonitorLaneSuite suite (run, tokens);
                                   return suite.runAll();
                               });
}
} // namespace rvl
