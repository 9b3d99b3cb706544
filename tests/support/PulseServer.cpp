/*
 * Runs a throwaway PulseAudio server in a uniquely named temporary folder and drives it by
 * launching pactl once per request. start() points this process's environment at the folder,
 * launches the server and polls until it answers; the load, default, unload and suspend calls need
 * that running server. stop() ends the process before it deletes the folder, and the destructor
 * calls it too.
 */
#include "tests/support/PulseServer.h"

#include "platform/CurrentProcess.h"
#include "platform/ProcessSignals.h"
#include "tests/support/ToolOutput.h"

#include <thread>

namespace rvl::test
{
namespace
{
juce::File findTool (const char* name)
{
    // PATH is not consulted; /usr/bin wins when both folders hold the tool, and an empty File
    // means neither does.
    for (auto dir : { "/usr/bin", "/usr/local/bin" })
        if (auto file = juce::File (dir).getChildFile (name); file.existsAsFile())
            return file;
    return {};
}
} // namespace

PulseServer::PulseServer()
    : folder (juce::File::getSpecialLocation (juce::File::tempDirectory)
                  .getChildFile ("rvl-pulse-" + juce::String (platform::currentProcessId()) + "-"
                                 + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64())))
{
}

PulseServer::~PulseServer()
{
    stop();
}

bool PulseServer::isInstalled()
{
    return findTool ("pulseaudio").existsAsFile() && findTool ("pactl").existsAsFile();
}

juce::String PulseServer::getServerString() const
{
    return "unix:" + folder.getChildFile ("native").getFullPathName();
}

bool PulseServer::start (int timeoutMs)
{
    const auto pulseaudio = findTool ("pulseaudio");
    if (! pulseaudio.existsAsFile() || ! folder.createDirectory())
        return false;
    folder.getChildFile ("state").createDirectory();

    // The server and every client this test starts share the private runtime folder.
    platform::setEnvironmentVariable ("PULSE_RUNTIME_PATH", folder.getFullPathName().toRawUTF8());
    platform::setEnvironmentVariable ("PULSE_STATE_PATH", folder.getChildFile ("state").getFullPathName().toRawUTF8());
    platform::setEnvironmentVariable ("PULSE_SERVER", getServerString().toRawUTF8());

    process = std::make_unique<platform::ChildProcess>();
    // --daemonize=no keeps the server as the launched child, so isRunning() and the process id
    // refer to it. -n keeps the machine's default startup script out, and --exit-idle-time=-1
    // keeps the server up while no client is connected. The socket path must match
    // getServerString().
    const juce::StringArray args { pulseaudio.getFullPathName(), "-n", "--daemonize=no", "--exit-idle-time=-1",
                                   "--disable-shm=yes", "--use-pid-file=no", "-F", "/dev/null",
                                   "--load=module-native-protocol-unix auth-anonymous=1 socket="
                                       + folder.getChildFile ("native").getFullPathName() };
    if (! process->launch (args))
        return false;

    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    while (juce::Time::getMillisecondCounterHiRes() < deadline)
    {
        // A server that died during startup ends the wait at once instead of using up the timeout.
        if (! process->isRunning())
            return false;
        // The socket may not accept connections yet, so a failed call is simply retried. One try
        // may take 1000 ms, so the wait can outlast timeoutMs by about that much.
        if (pactl ({ "info" }, 1000).contains ("Server Name"))
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
    return false;
}

void PulseServer::stop()
{
    if (process != nullptr)
    {
        platform::askProcessToExit (process->processId());
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 3000.0;
        while (process->isRunning() && juce::Time::getMillisecondCounterHiRes() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        if (process->isRunning())
            process->terminate (1000);
        // With the pointer cleared, a second stop(), such as the destructor's, skips this block.
        process.reset();
    }
    if (folder.isDirectory())
        folder.deleteRecursively (false);
}

bool PulseServer::isRunning() { return process != nullptr && process->isRunning(); }

bool PulseServer::runPactl (const juce::StringArray& arguments, int timeoutMs, juce::String& output) const
{
    juce::StringArray args { findTool ("pactl").getFullPathName(), "--server=" + getServerString() };
    args.addArray (arguments);
    return runToolForOutput (args, timeoutMs, output);
}

// A failure and an empty answer look the same here, so this suits commands that print something on
// success; the others call runPactl() for its result.
juce::String PulseServer::pactl (const juce::StringArray& arguments, int timeoutMs) const
{
    juce::String output;
    return runPactl (arguments, timeoutMs, output) ? output : juce::String();
}

int PulseServer::loadNullSink (const juce::String& sinkName, const juce::String& description)
{
    // No shell sees these arguments, so both layers of quotes reach the server, where they keep a
    // description with spaces in one piece.
    const auto answer = pactl ({ "load-module", "module-null-sink", "sink_name=" + sinkName,
                                 "sink_properties='device.description=\"" + description + "\"'" });
    // load-module prints the new module's index: "23" and a newline give 23, while an empty text
    // gives -1.
    return answer.trim().isEmpty() ? -1 : answer.trim().getIntValue();
}

int PulseServer::loadNullSource (const juce::String& sourceName, const juce::String& description)
{
    const auto answer = pactl ({ "load-module", "module-null-source", "source_name=" + sourceName, "description='" + description + "'" });
    return answer.trim().isEmpty() ? -1 : answer.trim().getIntValue();
}

int PulseServer::loadSineSource (const juce::String& sourceName, const juce::String& description, int frequencyHz)
{
    // The sine source module delivers in blocks of seconds and takes no description, so the
    // tone plays into a null sink "<name>_tone" and the source people choose is a remap of
    // that sink's monitor, with the description.
    const auto bus = sourceName + "_tone";
    // The sink comes first because both the tone and the remap refer to it by name.
    if (loadNullSink (bus, description + " tone") < 0)
        return -1;
    if (pactl ({ "load-module", "module-sine", "sink=" + bus, "frequency=" + juce::String (frequencyHz) }).trim().isEmpty())
        return -1;
    // For the name "mic" the remap reads "mic_tone.monitor". Only the remap's index is returned,
    // so unloading it leaves the sink and the tone loaded.
    const auto answer = pactl ({ "load-module", "module-remap-source", "source_name=" + sourceName, "master=" + bus + ".monitor",
                                 "source_properties='device.description=\"" + description + "\"'" });
    return answer.trim().isEmpty() ? -1 : answer.trim().getIntValue();
}

bool PulseServer::setDefaultSource (const juce::String& sourceName)
{
    juce::String output;
    return runPactl ({ "set-default-source", sourceName }, 5000, output);
}

bool PulseServer::setDefaultSink (const juce::String& sinkName)
{
    juce::String output;
    return runPactl ({ "set-default-sink", sinkName }, 5000, output);
}

bool PulseServer::unloadModule (int moduleIndex)
{
    juce::String output;
    return runPactl ({ "unload-module", juce::String (moduleIndex) }, 5000, output);
}

bool PulseServer::suspendSource (const juce::String& sourceName, bool suspend)
{
    juce::String output;
    return runPactl ({ "suspend-source", sourceName, suspend ? "1" : "0" }, 5000, output);
}
} // namespace rvl::test
