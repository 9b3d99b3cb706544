#include "selfcheck/plugins/PluginLoadSelfTest.h"

#include "selfcheck/plugins/PluginLoadSuite.h"

/*  Implementation notes
    The suite watches the host create, reuse, keep and discard instances without a real
    plug-in: every plug-in its engines make is a LoadEffect of the in-process LoadFormat,
    for fake module files that no loader would open. The counters are plain integers: the
    effects are made and destroyed on the message thread only.

    The load profile beside it measures real modules and checks nothing. Its warm-up opens
    each module on a task of its own, as the pre-open worker would, and never closes it: the
    second pass is meant to find every module resident. X11 windows carry no owning thread,
    so "onOtherThreads" is always 0.
    The phases live in PluginLoadSelfTest*.cpp and the load profile in
    PluginLoadSelfTestProfile.cpp; this file holds the suite's entry, its order and its result.
    */

namespace rvl
{
namespace
{
const selftest::SuitePolicy& loadPolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        auto p = selftest::makePluginSuitePolicy ("--plugin-load-selftest", "plugin-load-results.json");
        p.options = { { "--plugin", true } };
        p.secondRun = selftest::SecondRun::suiteDecides; // fails at the first run's load times
        p.observedForm = selftest::ObservedForm::never;
        p.exceptions.form = selftest::ExceptionPolicy::Form::resultKey;
        p.exceptions.text = "failure";
        return p;
    }();
    return policy;
}
} // namespace

namespace pluginload
{
PluginLoadSuite::PluginLoadSuite (selftest::SuiteRun& r, const juce::StringArray& tokens)
    : run (r)
    , log (r.getLog())
    , report (r.getReportFolder())
    , plugin (selftest::optionValue (tokens, "--plugin"))
{
    pluginsFolder = report.getChildFile ("plugins");
}

void PluginLoadSuite::runAll()
{
    // Each scenario's objects are gone before the next starts: the alive counter is read.
    loadTimeRecord();
    preopenMarker();
    preopening();
    preloadAndReuse();
    mismatchedPreload();
    missingPlugin();
    interruptedLoad();
    mainWindow();
}
} // namespace pluginload

int runPluginLoadSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (loadPolicy(), tokens, [&] (selftest::SuiteRun& run)
                               {
                                   pluginload::PluginLoadSuite suite (run, tokens);
                                   run.runPhases ([&suite]
                                                  {
                                                      suite.runAll();
                                                  });
                                   auto results = run.startResults();
                                   auto* object = results.getDynamicObject();
                                   object->setProperty ("failure", run.getHandlerText());
                                   object->setProperty ("checks", juce::var (run.getLog().getChecks()));
                                   return run.finish (results);
                               });
}
} // namespace rvl
