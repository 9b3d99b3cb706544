#include "selfcheck/SendLayoutSelfTest.h"

#include "selfcheck/SendLayoutSuite.h"

/*  Implementation notes
    Everything runs on the message thread. The suite drives the window through its
    controls' own callbacks and the engine through its level words, and renders audio by
    calling the engine's callback itself on the offline fixture device; it plays the capture
    thread's part (filling lane 0's ring) and the Stream tap reader's part. The layout cases
    set the window's application slots without asking the engine for a lane change, as a
    layout measurement captures nothing. The PCM window's configuration worker is stopped
    and joined before the first callback, so nothing but the suite touches the engine's
    lifecycle from then on.
    The phases live in SendLayoutSelfTest*.cpp; this file holds the entry, the set-up and the
    result. */

namespace rvl
{
namespace
{
const selftest::SuitePolicy& sendLayoutPolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--send-layout-selftest";
        p.options = { { "--plugin", true } };
        p.resultFile = "send-layout-results.json";
        p.pump = { 100, 1, false };
        p.exceptions = { selftest::ExceptionPolicy::Form::namedRecord, "Focused suite completes", "Unknown exception" };
        p.failedCheckExitCode = 6;
        p.failedWriteExitCode = 6;
        p.secondRun = selftest::SecondRun::suiteDecides; // fails at "sends.rvlp"
        return p;
    }();
    return policy;
}
} // namespace

std::uint64_t forceRouteClass (std::atomic<std::uint64_t>& routeWord, int routeClass) noexcept
{
    auto old = routeWord.load();
    while (! routeWord.compare_exchange_weak (old, ((old & ~routeword::classMask) | ((std::uint64_t)routeClass & routeword::classMask))
                                                       + routeword::oneChange))
    {
    }
    return old;
}

namespace sendlayout
{
SendLayoutSuite::SendLayoutSuite (selftest::SuiteRun& suiteRun, const juce::StringArray& tokens)
    : run (suiteRun)
    , log (suiteRun.getLog())
    , folder (suiteRun.getReportFolder())
    , pluginPath (selftest::absolutePathArgument (tokens, "--plugin"))
{
}

void SendLayoutSuite::runPhases()
{
    setUp();
    sendControls();
    legacyApplicationSend();
    sendsProjectRoundTrip();
    layoutMatrix();
    pcmPhase();
}

void SendLayoutSuite::tearDown()
{
    types.clear();
    format.reset();
    pcm.reset();
    ui.reset();
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    run.pump (20);
}

int SendLayoutSuite::finish()
{
    auto results = run.startResults();
    auto* object = results.getDynamicObject();
    object->setProperty ("checks", log.getChecks());
    object->setProperty ("measurements", measurements);
    object->setProperty ("captures", captures);
    object->setProperty ("scope", scope);
    return run.finish (results);
}

Window SendLayoutSuite::makeWindow (const juce::String& vstFolder, const juce::String& settings)
{
    auto w = Window::make (folder, vstFolder, settings);
    w.main->setSize (1280, 800);
    return w;
}

bool SendLayoutSuite::settle (Window& w, const std::function<bool()>& more)
{
    return w.settle (settlePasses, 2.0, run.getPolicy().pump, more).settled;
}

void SendLayoutSuite::settleStart (Window& w, const juce::String& which)
{
    const auto outcome = w.settle (settlePasses, 2.0, run.getPolicy().pump);
    std::printf ("%s settled after %d ticks\n", which.toRawUTF8(), outcome.ticks);
    std::fflush (stdout);
}

void SendLayoutSuite::setUp()
{
    ui = makeWindow ("host", "settings.xml");
    settleStart (ui, "Send-layout UI window");
    selftest::requireCheck (log, "Offline UI settles with no physical stream",
                            ! ui.isRestoreInProgress() && ! ui.engine->isDeviceOpen() && ui.isMicrophoneHeld());
}
} // namespace sendlayout

int runSendLayoutSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (sendLayoutPolicy(), tokens, [&tokens] (selftest::SuiteRun& run)
                               {
                                   sendlayout::SendLayoutSuite suite (run, tokens);
                                   run.runPhases ([&suite]
                                                  {
                                                      suite.runPhases();
                                                  });
                                   suite.tearDown();
                                   return suite.finish();
                               });
}
} // namespace rvl
