/*
 * Prepares the folder for the opt-in real-time diagnostics, creates their sampler on the engine
 * and starts the one-second timer whose ticks timerCallback hands to it. A failure at any step
 * shows the user-data alert and returns false, on which startNormally returns before it creates a
 * window.
 */
#include "app/Application.h"

#include "app/CommandLine.h"
#include "diagnostics/RealtimeDiagnostics.h"
#include "engine/AudioEngine.h"
#include "platform/FileSystem.h"

#include <system_error>

/*  The opt-in diagnostics that run beside the normal window. */

namespace rvl
{
bool Application::startRealtimeDiagnostics (const juce::StringArray& tokens)
{
    const auto path = getOptionValue (tokens, "--rt-diagnostics");
    auto result = RealtimeDiagnostics::checkOutputFolder (path);
    const juce::File folder (path);
    if (result.wasOk() && ! folder.getParentDirectory().isDirectory())
        result = folder.getParentDirectory().createDirectory();
    if (result.wasOk())
        result = platform::ensurePrivateFolder (folder);
    if (result.wasOk())
    {
        // A std::system_error becomes a failed Result, so it ends in the same alert as a bad
        // folder.
        try
        {
            realtimeDiagnostics = std::make_unique<RealtimeDiagnostics> (*engine, folder);
        }
        catch (const std::system_error& e)
        {
            result = juce::Result::fail (e.what());
        }
    }
    if (result.failed())
    {
        showUserDataAlert (result, {});
        return false;
    }
    startTimer (1000);
    return true;
}
} // namespace rvl
