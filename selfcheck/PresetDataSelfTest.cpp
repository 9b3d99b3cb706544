#include "selfcheck/PresetDataSelfTest.h"

#include "selfcheck/PresetDataSuite.h"

/*  Implementation notes
    Everything runs on the message thread and stays in the report folder's "preset-fixtures".
    The phases run in one order and hand their presets, files and texts on to the next, as a
    user's library grows: later checks stand on what earlier ones stored. A preset file held
    "locked" is held by a platform::DenyWriteHold, which the program's own atomic writer
    honours: the locked-file checks prove that the store and session keep the old bytes and
    the Edited state when the writer refuses, not that the operating system refuses (a rename
    over an open file succeeds here). The fixture plug-in names a module path that does not
    exist and is never loaded. The 8 MiB and 20 MiB documents live in memory only.
    The phases live in PresetDataSelfTest*.cpp; this file holds the entry, the order and the
    result. */

namespace rvl
{
namespace
{
const selftest::SuitePolicy& presetDataPolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--preset-data-selftest";
        p.resultFile = "vocal-preset-results.json";
        p.exceptions = { selftest::ExceptionPolicy::Form::prefixedRecord, "Unexpected exception: ", "Unexpected nonstandard exception" };
        p.failedCheckExitCode = 1;
        p.failedWriteExitCode = 2;
        p.secondRun = selftest::SecondRun::suiteDecides; // fails where the first run's files stand
        p.createsReportFolder = true;
        return p;
    }();
    return policy;
}
} // namespace

namespace presetdata
{
PresetDataSuite::PresetDataSuite (selftest::SuiteRun& suiteRun)
    : run (suiteRun)
    , log (suiteRun.getLog())
    , fixtures (suiteRun.getReportFolder().getChildFile ("preset-fixtures"))
{
}

void PresetDataSuite::runPhases()
{
    codecRoundTrips();
    hardening();
    storeRevisionsAndModes();
    libraryOperations();
    unsavedChanges();
    legacyProject();
    exclusiveProject();
    sizeLimits();
}

int PresetDataSuite::finish()
{
    // Sessions, documents and the store go before the result file is written.
    sessions.clear();
    store.reset();

    const auto& checks = log.getChecks();
    auto results = run.startResults();
    auto* object = results.getDynamicObject();
    object->setProperty ("count", checks.size());
    object->setProperty ("checks", checks);
    object->setProperty ("physicalAudioDeviceOpened", false);
    object->setProperty ("pluginInstantiated", false);
    object->setProperty ("obsRun", false);
    object->setProperty ("largeBoundaries", "in-memory only: 1MiB blobs, 8MiB preset/chain text, 20MiB project text");
    object->setProperty ("nativeUi", "NOT RUN; data-layer phase");
    return run.finish (results);
}
} // namespace presetdata

int runPresetDataSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (presetDataPolicy(), tokens, [] (selftest::SuiteRun& run)
                               {
                                   auto suite = std::make_unique<presetdata::PresetDataSuite> (run);
                                   if (! suite->prepareFolder())
                                   {
                                       std::fprintf (stderr, "--preset-data-selftest: cannot make \"preset-fixtures\" in %s.\n",
                                                     run.getReportFolder().getFullPathName().toRawUTF8());
                                       return 2;
                                   }
                                   run.runPhases ([&suite]
                                                  {
                                                      suite->runPhases();
                                                  });
                                   return suite->finish();
                               });
}
} // namespace rvl
