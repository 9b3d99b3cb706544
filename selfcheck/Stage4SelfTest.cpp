#include "selfcheck/Stage4SelfTest.h"

#include "selfcheck/Stage4Suite.h"

/*  Implementation notes
    Everything runs on the message thread; the media engine's decoder thread runs beside it,
    which is why the suite sleeps after it starts or moves the transport. Every check is
    recorded and the run goes on, so one failure never hides the later ones. The fixture paths
    of the captured applications are absolute Linux paths of programs that are not installed:
    the project reader takes only local absolute paths as application identities. The control
    socket lies in a private folder below the report folder, never in the runtime folder.
    The phases live in Stage4SelfTest*.cpp; this file holds the entry, the order and the result.
    */

namespace rvl
{
namespace
{
const selftest::SuitePolicy& stage4Policy()
{
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--stage4-selftest";
        p.options = { { "--plugin", true } };
        p.resultFile = "stage4-results.json";
        p.exceptions = { selftest::ExceptionPolicy::Form::prefixedRecord, "Unexpected exception: ", "Unexpected nonstandard exception" };
        p.failedCheckExitCode = 1;
        p.failedWriteExitCode = -1; // the checks alone decide
        return p;
    }();
    return policy;
}
} // namespace

namespace stage4
{
Stage4Suite::Stage4Suite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens)
    : run (suiteRun)
    , log (suiteRun.getLog())
    , folder (suiteRun.getReportFolder())
    , pluginPath (selftest::absolutePathArgument (tokens, "--plugin"))
{
}

void Stage4Suite::runPhases()
{
    writeFixtures();
    media = std::make_unique<MediaEngine>();
    standaloneMedia();
    engineMedia();
    mixAndLimiter();
    stopAndRestart();
    rejections();
    loopPlaylistAndFade();
    projectCodec();
    shortcuts();
    projectChains();
    mainController();
    controlPipe();
}

int Stage4Suite::finish()
{
    serverB.reset();
    serverA.reset();
    projectHost.reset();
    auto results = run.startResults();
    auto* object = results.getDynamicObject();
    object->setProperty ("checks", log.getChecks());
    object->setProperty ("physicalAudioDeviceOpened", false);
    object->setProperty ("obsRun", false);
    object->setProperty ("streamDeckHardware", "PENDING");
    object->setProperty ("formats", media != nullptr ? media->getSupportedFormatNames() : juce::String());
    const auto code = run.finish (results);
    media.reset();
    return code;
}
} // namespace stage4

int runStage4SelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (stage4Policy(), tokens, [&tokens] (selftest::SuiteRun& run)
                               {
                                   stage4::Stage4Suite suite (run, tokens);
                                   run.runPhases ([&suite]
                                                  {
                                                      suite.runPhases();
                                                  });
                                   return suite.finish();
                               });
}
} // namespace rvl
