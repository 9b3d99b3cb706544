/*
 * Maps each suite switch to the function that runs it and turns the outcome into an exit code. A
 * start looks up its row with findSuiteRow and hands it to runSuiteRow, which picks the argument
 * list, calls the operation and catches what it throws. The table is the one place a suite is
 * registered: the help list, the check for unknown switches and the decision to open the mixer
 * window all read it. It is constant once built, so rows can be shared by reference and pointer.
 */
#include "app/SuiteTable.h"

#include "plugins/ScannerChild.h"
#include "selfcheck/DefaultsIsolationSelfTest.h"
#include "selfcheck/DynamicLayoutSelfTest.h"
#include "selfcheck/EffectsUiSelfTest.h"
#include "selfcheck/ExclusiveVoiceSelfTest.h"
#include "selfcheck/InlineVoiceSelfTest.h"
#include "selfcheck/InstallerStorageSelfTest.h"
#include "selfcheck/LegacyConversionSelfTest.h"
#include "selfcheck/LegacyInputSelfTest.h"
#include "selfcheck/LiveVoiceSelfTest.h"
#include "selfcheck/MixerWindowSelfTest.h"
#include "selfcheck/MonitorLaneSelfTest.h"
#include "selfcheck/PresentationSelfTest.h"
#include "selfcheck/PresetDataSelfTest.h"
#include "selfcheck/QualitySelfTest.h"
#include "selfcheck/RealtimeSelfTest.h"
#include "selfcheck/SendLayoutSelfTest.h"
#include "selfcheck/SessionSelfTest.h"
#include "selfcheck/Stage4SelfTest.h"
#include "selfcheck/Stage5PluginCheck.h"
#include "selfcheck/Stage5SelfTest.h"
#include "selfcheck/StartupSelfTest.h"
#include "selfcheck/UiBench.h"
#include "selfcheck/UpdateSelfTest.h"
#include "selfcheck/VocalKnobsSelfTest.h"
#include "selfcheck/VoiceEqSelfTest.h"
#include "selfcheck/VoiceFxSelfTest.h"
#include "selfcheck/plugins/AppInsertSelfTest.h"
#include "selfcheck/plugins/C6ExtensionSelfTest.h"
#include "selfcheck/plugins/Checkpoint6SelfTest.h"
#include "selfcheck/plugins/NativeIdentitySelfTest.h"
#include "selfcheck/plugins/PluginLibrarySelfTest.h"
#include "selfcheck/plugins/PluginLoadSelfTest.h"
#include "selfcheck/plugins/PluginProfileSelfTest.h"
#include "selfcheck/plugins/ScannerSelfTests.h"
#include "selfcheck/plugins/Vst3SelfTest.h"
#include "selfcheck/plugins/VstEditorSelfTest.h"
#include "selfcheck/plugins/VstFaultSelfTest.h"
#include "selfcheck/presets/PresetIntegrationSelfTest.h"

#include <cstdio>
#include <exception>

namespace rvl
{
// The table is built on the first call and lives until the program ends, so the pointers
// findSuiteRow returns stay valid. Its size is fixed by numSuiteRows: one row too many does not
// compile, but one too few compiles and leaves a default-filled row at the end. Change the
// constant together with the rows. A suite whose switch takes a value also needs its count in
// suiteSwitchValues, which otherwise reports 0.
const std::array<SuiteRow, numSuiteRows>& getSuiteTable()
{
    // Later work replaces a row's null operation with its suite.
    static const std::array<SuiteRow, numSuiteRows> table { {
        { "--legacy-input-selftest", runLegacyInputSelfTest, false },
        { "--scanner-benchmark", runScannerBenchmark, false },
        { "--scanner-reliability-selftest", runScannerReliabilitySelfTest, false },
        { "--realtime-selftest", runRealtimeSelfTest, false },
        { "--startup-selftest", runStartupSelfTest, false },
        { "--checkpoint7-selftest", runCheckpoint7SelfTest, false },
        { "--c6-extension-selftest", runC6ExtensionSelfTest, false },
        { "--checkpoint6-selftest", runCheckpoint6SelfTest, false },
        { "--app-insert-selftest", runAppInsertSelfTest, false },
        { "--dynamic-layout-selftest", runDynamicLayoutSelfTest, false },
        { "--send-layout-selftest", runSendLayoutSelfTest, false },
        { "--effects-ui-selftest", runEffectsUiSelfTest, false },
        { "--mixer-window-selftest", runMixerWindowSelfTest, false },
        { "--update-selftest", runUpdateSelfTest, false },
        { "--plugin-load-selftest", runPluginLoadSelfTest, false },
        { "--plugin-load-profile", runPluginLoadProfile, false },
        { "--presentation-selftest", runPresentationSelfTest, false },
        { "--ui-bench", runUiBench, false },
        { "--session-selftest", runSessionSelfTest, false },
        { "--monitor-lane-selftest", runMonitorLaneSelfTest, false },
        { "--voice-eq-selftest", runVoiceEqSelfTest, false },
        { "--voice-fx-selftest", runVoiceFxSelfTest, false },
        { "--installer-storage-selftest", runInstallerStorageSelfTest, false },
        { "--vst-editor-selftest", runVstEditorSelfTest, false },
        { "--vst-fault-selftest", runVstFaultSelfTest, false },
        { "--plugin-profile-selftest", runPluginProfileSelfTest, false },
        { "--legacy-conversion-selftest", runLegacyConversionSelfTest, false },
        { "--inline-voice-selftest", runInlineVoiceSelfTest, false },
        { "--vocal-knobs-selftest", runVocalKnobsSelfTest, false },
        { "--defaults-isolation-selftest", runDefaultsIsolationSelfTest, false },
        { "--preset-integration-selftest", runPresetIntegrationSelfTest, false },
        { "--live-voice-selftest", runLiveVoiceSelfTest, false },
        { "--exclusive-voice-selftest", runExclusiveVoiceSelfTest, false },
        { "--preset-data-selftest", runPresetDataSelfTest, false },
        { "--vst3-scan", runScannerChild, true },
        { "--vst3-list", runScannerChild, true },
        { "--vst3-selftest", runVst3SelfTest, false },
        { "--quality-selftest", runQualitySelfTest, false },
        { "--plugin-library-selftest", runPluginLibrarySelfTest, false },
        { "--stage5-selftest", runStage5SelfTest, false },
        { "--stage5-plugincheck", runStage5PluginCheck, false },
        { "--stage4-selftest", runStage4SelfTest, false },
    } };
    return table;
}

// Null means that the line names no suite, which opensMixerWindow relies on.
const SuiteRow* findSuiteRow (const juce::StringArray& tokens)
{
    // The table's order decides, not the command line's: "--stage4-selftest --ui-bench" gives the
    // row of "--ui-bench", which stands earlier in the table. Names must match whole and in case.
    for (const auto& row : getSuiteTable())
        if (tokens.contains (row.switchName, false))
            return &row;
    return nullptr;
}

// The operation's own code is passed on unchanged. The two other codes stand for a row without an
// operation and for an operation that ended by an exception.
int runSuiteRow (const SuiteRow& row, const juce::StringArray& tokens, const juce::StringArray& argv)
{
    // Tested before the call, so a row may stay in the table, known and listed in the help, before
    // its suite exists.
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
        // The scannerChild flag has two effects: here it selects argv instead of tokens, and in
        // describeProgramSwitches it hides the row. Setting it on another row changes both. This
        // return also skips the flush and the code below, which are reached only from the
        // handlers.
        return row.operation (row.scannerChild ? argv : tokens);
    }
    catch (const std::exception& e)
    {
        // The exception's own text is printed beside the switch, so the output tells which suite
        // ended and why.
        std::fprintf (stderr, "%s ended by an unexpected exception: %s\n", row.switchName, e.what());
    }
    catch (...)
    {
        // A thrown value that does not derive from std::exception has no what() to print, so only
        // the switch is named.
        std::fprintf (stderr, "%s ended by an unexpected exception.\n", row.switchName);
    }
    // Flushed before returning, so the message is out even if the process ends abruptly
    // afterwards.
    std::fflush (stderr);
    return suiteEscapedExitCode;
}
} // namespace rvl
