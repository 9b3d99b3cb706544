#include "app/tests/ProgramHarness.h"
#include "tests/support/JackServer.h"

#include <gtest/gtest.h>

/*  The configuration smoke of the real program on a private JACK server ("ASIO"). */

namespace rvl
{
namespace
{
TEST (ProgramConfigurationSmokeOnJack, passesOnAWorkingDeviceAndFailsEveryStepWhenTheFirstOpenFails)
{
    RVL_REQUIRE_JACKD();
    test::JackServer server;
    ASSERT_TRUE (server.start());

    const juce::StringArray keys { "unsupportedBufferRestoredMuted", "unsupportedRateRestoredMuted", "crossInterfaceAsioRestoredMuted",
                                   "missingDeviceRestoredMuted", "faultReconnectMuted", "performance", "syntheticMicrophone", "passed" };
    struct Case
    {
        const char* name;
        const char* device;
        int exitCode;
        bool passed;
    };
    const Case cases[] = {
        { "the server's own device", "system", 0, true },
        { "a driver that is not there", "No such driver", 6, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::ProgramSandbox box;
        box.child ("work/settings.xml").replaceWithText ("<Ravelinthorpe microphone=\"Ignored\" headphones=\"Ignored\"/>");
        const auto run = box.run ({ "--configuration-smoke", "settings.xml", "smoke.json", "--backend", "asio", "--asio-device", c.device },
                                  120000);
        EXPECT_EQ (run.exitCode, c.exitCode) << run.errorText;

        const auto report = juce::JSON::parse (box.child ("work/smoke.json"));
        juce::StringArray seen;
        if (auto* object = report.getDynamicObject())
            for (const auto& p : object->getProperties())
                seen.add (p.name.toString());
        EXPECT_EQ (seen, keys);
        for (const auto& key : keys)
        {
            if (key != "performance" && key != "syntheticMicrophone")
            {
                EXPECT_EQ ((bool)report[juce::Identifier (key)], c.passed) << key;
            }
        }
        EXPECT_TRUE ((bool)report["syntheticMicrophone"]);
        EXPECT_TRUE (report["performance"].isObject());
    }
}
} // namespace
} // namespace rvl
