#include "selfcheck/plugins/VstFaultSelfTest.h"

#include "selfcheck/plugins/VstFaultSuite.h"

/*  Implementation notes
    The controlled scenario renders on the message thread itself, calling the host's chain
    entry block by block; the journey's pump thread is the engine's only audio caller, and
    the suite reads node lists and engine words only while the pump is paused between
    blocks. The fault getter is read without pause by a thread of its own in both
    scenarios, also while the suite holds the chain mutex and while a fixture's destructor
    runs under it. Each scenario keeps its threads and objects in one holder whose
    destructor stops and joins the threads before anything they touch goes, on every way
    out.
    The two scenarios live in VstFaultSelfTest*.cpp; this file holds the entry, their order and
    the result. */

namespace rvl
{
namespace
{
const selftest::SuitePolicy& faultPolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        auto p = selftest::makePluginSuitePolicy ("--vst-fault-selftest", "vst-fault-results.json");
        p.options = { { "--plugin", true }, { "--diagnose-recovery-request", false } };
        p.observedForm = selftest::ObservedForm::never;
        p.exceptions = { selftest::ExceptionPolicy::Form::resultKey, "error", "Unknown fault selftest exception" };
        p.failedCheckExitCode = 6;
        p.failedWriteExitCode = 6;
        p.refuseArguments = [] (const juce::StringArray& tokens)
        {
            return selftest::refuseMissingPlugin (tokens, "--vst-fault-selftest");
        };
        return p;
    }();
    return policy;
}
} // namespace

namespace vstfault
{
FaultSuite::FaultSuite (selftest::CheckLog& checkLog, const juce::File& reportFolder, const juce::String& plugin, bool diagnose)
    : log (checkLog)
    , folder (reportFolder)
    , pluginPath (plugin)
    , diagnoseOnly (diagnose)
{
}
} // namespace vstfault

int runVstFaultSelfTest (const juce::StringArray& args)
{
    return selftest::runSuite (faultPolicy(), args, [&args] (selftest::SuiteRun& run)
                               {
                                   const bool diagnose = args.contains (vstfault::diagnoseFlag);
                                   vstfault::FaultSuite suite (run.getLog(), run.getReportFolder(), selftest::optionFile (args, "--plugin").getFullPathName(),
                                                               diagnose);
                                   const bool controlledFinished = diagnose || run.runPhases ([&suite]
                                                                                              {
                                                                                                  suite.controlledScenario();
                                                                                              });
                                   if (controlledFinished)
                                       run.runPhases ([&suite]
                                                      {
                                                          suite.nativeJourney();
                                                      });

                                   auto results = run.startResults();
                                   auto* o = results.getDynamicObject();
                                   o->setProperty ("error", run.getHandlerText());
                                   o->setProperty ("checks", run.getLog().getChecks());
                                   o->setProperty ("diagnoseRecoveryRequestOnly", diagnose);
                                   o->setProperty ("recoveryRequest", suite.recoveryRequest);
                                   o->setProperty ("lowBudgetRequest", suite.lowBudgetRequest);
                                   o->setProperty ("recoveryStatesWithCallbackPumpPaused", suite.states);
                                   o->setProperty ("concurrentQueries", (juce::int64) (suite.controlledQueries + suite.journeyQueries));
                                   o->setProperty ("nativeCallbacks", (juce::int64)suite.nativeCallbacks);
                                   o->setProperty ("physicalAudio", false);
                                   o->setProperty ("vendorCrashSafetyProven", false);
                                   o->setProperty ("scope", "Controlled host-owned C++ fault processor and local native VST3; query/destruction overlap, "
                                                            "offline production callbacks and existing handoff. Stress passing does not prove absence "
                                                            "of every race or vendor crash.");
                                   return run.finish (results);
                               });
}
} // namespace rvl
