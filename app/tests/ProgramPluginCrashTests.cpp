#include "app/tests/ProgramHarness.h"
#include "plugins/tests/FixturePlugins.h"
#include "storage/ProjectExclusiveFile.h"
#include "tests/support/JackServer.h"

#include <gtest/gtest.h>

/*  The real program after a plug-in killed it while the last project was being restored:
    every later start lives, holds that plug-in off and says so. */

namespace rvl
{
namespace
{
using test::ProgramSandbox;

/** The last project of the sandbox's next start: a vocal-preset project with that chain. */
void leaveCrashingProject (ProgramSandbox& box)
{
    ExclusiveProjectDocument document;
    document.preset = makeFactoryPresets().at (1);
    document.device.backend = 2;
    document.device.inputDeviceName = document.device.outputDeviceName = "system";
    {
        const juce::ScopedJuceInitialiser_GUI gui;
        document.streamChainXml = test::crashingStreamChainText();
    }
    const auto project = box.child ("work/Show.rvlp");
    juce::String text;
    ASSERT_TRUE (writeExclusiveProjectXml (project, document, text).wasOk());
    ASSERT_TRUE (project.replaceWithText (text));
    ASSERT_TRUE (box.dataRoot().createDirectory());
    ASSERT_TRUE (box.dataRoot().getChildFile ("Ravelinthorpe-settings.xml").replaceWithText ("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Ravelinthorpe schema=\"2\" audioBackend=\"asio\" "
                                                                                             "microphone=\"system\" headphones=\"system\" inputChannel=\"0\" outputChannel=\"0\" lastProject=\""
                                                                                             + project.getFullPathName() + "\"/>\n"));
}
} // namespace

// On a real device (the JACK dummy server), as a streamer's start restores audio too.
TEST (ProgramPluginCrashOnJack, everyStartAfterAPluginKilledTheRestoreLivesWithThatPluginOffAndNamed)
{
    RVL_REQUIRE_DISPLAY();
    RVL_REQUIRE_JACKD();
    test::JackServer server;
    ASSERT_TRUE (server.start());
    ProgramSandbox box;
    ASSERT_NO_FATAL_FAILURE (leaveCrashingProject (box));
    const auto marker = box.dataRoot().getChildFile ("Vst/loading-plugin.txt");
    const auto crash = test::fixtureBundle ("RvlCrash").getFullPathName();
    const juce::String notice ("RvlCrash crashed while loading in Stream Effects. It stays off until you turn it on again.");

    // The start that meets the plug-in for the first time dies in it, as it must.
    const auto first = box.run ({}, 60000);
    EXPECT_NE (first.exitCode, 0) << first.errorText;
    ASSERT_EQ (marker.loadFileAsString().trim(), crash) << first.errorText;

    for (int start = 2; start <= 6; ++start)
    {
        SCOPED_TRACE ("start " + juce::String (start));
        auto program = box.start ({});
        ASSERT_NE (program, nullptr);
        const auto window = test::findWindow ("Ravelinthorpe", program->processId(), 30000);
        ASSERT_NE (window, 0ul) << program->errorText();
        const auto deadline = juce::Time::getMillisecondCounter() + 30000;
        while (! program->errorText().contains (notice) && program->isRunning() && juce::Time::getMillisecondCounter() < deadline)
            juce::Thread::sleep (50);
        EXPECT_TRUE (program->errorText().contains (notice)) << program->errorText();
        juce::Thread::sleep (500); // the notice comes after the restore: nothing is left to load
        ASSERT_TRUE (program->isRunning()) << "exit " << program->waitForExit (0) << "\n"
                                           << program->errorText();
        if (start == 2)
        {
            EXPECT_TRUE (test::saveWindowPicture (window, juce::File::getCurrentWorkingDirectory().getChildFile ("app-windows/crash-notice.png")));
        }
        EXPECT_EQ (marker.loadFileAsString().trim(), crash) << "the marker waits for the user to turn the plug-in on";
        program->kill();
        program->waitForExit (5000);
    }
}
} // namespace rvl
