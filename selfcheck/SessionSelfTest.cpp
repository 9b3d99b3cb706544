#include "selfcheck/SessionSelfTest.h"

#include "selfcheck/SessionSuite.h"

/*  Implementation notes
    The suite is both producer and consumer of the engine's rings and renders the engine's
    blocks itself; only the recorder's writer and the call feed's own thread run beside it.
    A tap here is closed by a format change (the consumer attaches again, as the recorder and
    the call feed do), so the suite arms the call tap again after a device restart.
    The groups live in SessionSelfTest*.cpp; this file holds the entry, the order and the
    result. */

namespace rvl
{
namespace
{
const selftest::SuitePolicy& sessionPolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--session-selftest";
        p.options = { { "--call-silence", false } };
        p.resultFile = "session-results.json";
        p.observedForm = selftest::ObservedForm::never;
        p.exceptions = { selftest::ExceptionPolicy::Form::resultKey, "failure", "Unexpected exception" };
        p.failedCheckExitCode = 1;
        p.failedWriteExitCode = -1; // the result of the write is not looked at
        return p;
    }();
    return policy;
}
} // namespace

namespace sessionsuite
{
SessionSuite::SessionSuite (selftest::SuiteRun& r, const juce::StringArray& tokens)
    : run (r)
    , log (r.getLog())
    , report (r.getReportFolder())
    , callSilence (tokens.contains ("--call-silence"))
{
    numbers = new juce::DynamicObject();
}

void SessionSuite::runGroups()
{
    recorderOnOwnTap();
    callFeedReader();
    engineTaps();
    cablesAndCallApps();
    callFeedThread();
    mainWindow();
    rememberedSettings();
}

int SessionSuite::finish()
{
    auto results = run.startResults();
    auto* object = results.getDynamicObject();
    object->setProperty ("failure", run.getHandlerText());
    object->setProperty ("checks", log.getChecks());
    object->setProperty ("numbers", juce::var (numbers.get()));
    return run.finish (results);
}

void SessionSuite::tearDown()
{
    main.reset();
    engine.reset();
}
} // namespace sessionsuite

int runSessionSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (sessionPolicy(), tokens, [&tokens] (selftest::SuiteRun& run)
                               {
                                   sessionsuite::SessionSuite suite (run, tokens);
                                   run.runPhases ([&suite]
                                                  {
                                                      suite.runGroups();
                                                  });
                                   suite.tearDown();
                                   return suite.finish();
                               });
}
} // namespace rvl
