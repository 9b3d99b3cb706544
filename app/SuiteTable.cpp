#include "app/SuiteTable.h"

#include "plugins/ScannerChild.h"
#include "selfcheck/MixerWindowSelfTest.h"
#include "selfcheck/MonitorLaneSelfTest.h"
#include "selfcheck/RealtimeSelfTest.h"
#include "selfcheck/StartupSelfTest.h"

#include <cstdio>
#include <exception>

namespace rvl
{
const std::array<SuiteRow, numSuiteRows>& getSuiteTable()
{
    // Later work replaces a row's null operation with its suite.
    static const std::array<SuiteRow, numSuiteRows> table { {
        { "--legacy-input-selftest", nullptr, false },
        { "--scanner-benchmark", nullptr, false },
        { "--scanner-reliability-selftest", nullptr, false },
        { "--realtime-selftest", runRealtimeSelfTest, false },
        { "--startup-selftest", runStartupSelfTest, false },
        { "--checkpoint7-selftest", nullptr, false },
        { "--c6-extension-selftest", nullptr, false },
        { "--checkpoint6-selftest", nullptr, false },
        { "--app-insert-selftest", nullptr, false },
        { "--dynamic-layout-selftest", nullptr, false },
        { "--send-layout-selftest", nullptr, false },
        { "--effects-ui-selftest", nullptr, false },
        { "--mixer-window-selftest", runMixerWindowSelfTest, false },
        { "--update-selftest", nullptr, false },
        { "--plugin-load-selftest", nullptr, false },
        { "--plugin-load-profile", nullptr, false },
        { "--presentation-selftest", nullptr, false },
        { "--ui-bench", nullptr, false },
        { "--session-selftest", nullptr, false },
        { "--monitor-lane-selftest", runMonitorLaneSelfTest, false },
        { "--voice-eq-selftest", nullptr, false },
        { "--voice-fx-selftest", nullptr, false },
        { "--installer-storage-selftest", nullptr, false },
        { "--vst-editor-selftest", nullptr, false },
        { "--vst-fault-selftest", nullptr, false },
        { "--plugin-profile-selftest", nullptr, false },
        { "--legacy-conversion-selftest", nullptr, false },
        { "--inline-voice-selftest", nullptr, false },
        { "--vocal-knobs-selftest", nullptr, false },
        { "--defaults-isolation-selftest", nullptr, false },
        { "--preset-integration-selftest", nullptr, false },
        { "--live-voice-selftest", nullptr, false },
        { "--exclusive-voice-selftest", nullptr, false },
        { "--preset-data-selftest", nullptr, false },
        { "--vst3-scan", runScannerChild, true },
        { "--vst3-list", runScannerChild, true },
        { "--vst3-selftest", nullptr, false },
        { "--quality-selftest", nullptr, false },
        { "--plugin-library-selftest", nullptr, false },
        { "--stage5-selftest", nullptr, false },
        { "--stage5-plugincheck", nullptr, false },
        { "--stage4-selftest", nullptr, false },
    } };
    return table;
}

const SuiteRow* findSuiteRow (const juce::StringArray& tokens)
{
    for (const auto& row : getSuiteTable())
        if (tokens.contains (row.switchName, false))
            return &row;
    return nullptr;
}

int runSuiteRow (const SuiteRow& row, const juce::StringArray& tokens, const juce::StringArray& argv)
{
    if (row.operation == nullptr)
    {
        std::fprintf (stderr, "%s is not built in this version.\n", row.switchName);
        std::fflush (stderr);
        return suiteNotBuiltExitCode;
    }
    // A suite that lets something escape still ends with a code and says so, never with a
    // crash without a word or a 0.
    try
    {
        return row.operation (row.scannerChild ? argv : tokens);
    }
    catch (const std::exception& e)
    {
        std::fprintf (stderr, "%s ended by an unexpected exception: %s\n", row.switchName, e.what());
    }
    catch (...)
    {
        std::fprintf (stderr, "%s ended by an unexpected exception.\n", row.switchName);
    }
    std::fflush (stderr);
    return suiteEscapedExitCode;
}
} // namespace rvl
