#include "app/tests/ProgramHarness.h"

#include <X11/Xlib.h>

#include <chrono>
#include <thread>

namespace rvl::test
{
juce::File ProgramSandbox::program()
{
    return juce::File (RVL_PROGRAM_EXECUTABLE);
}

ProgramSandbox::ProgramSandbox()
    : root (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-app-test-" + juce::Uuid().toString()))
{
    for (const auto* folder : { "home", "data", "config", "run", "tmp", "work", "logs" })
        root.getChildFile (folder).createDirectory();
}

ProgramSandbox::~ProgramSandbox()
{
    root.deleteRecursively (false);
}

juce::StringArray ProgramSandbox::launcher (const juce::File& output, const juce::File& error) const
{
    return { "/usr/bin/env",
             "HOME=" + child ("home").getFullPathName(),
             "XDG_DATA_HOME=" + child ("data").getFullPathName(),
             "XDG_CONFIG_HOME=" + child ("config").getFullPathName(),
             "XDG_RUNTIME_DIR=" + runtimeFolder().getFullPathName(),
             "TMPDIR=" + temporaryFolder().getFullPathName(),
             "/bin/sh",
             "-c",
             "cd \"$1\" && out=$2 && err=$3 && shift 3 && exec \"$@\" >\"$out\" 2>\"$err\"",
             "sh",
             child ("work").getFullPathName(),
             output.getFullPathName(),
             error.getFullPathName(),
             program().getFullPathName() };
}

std::unique_ptr<ProgramSandbox::Running> ProgramSandbox::start (const juce::StringArray& arguments)
{
    auto running = std::make_unique<Running>();
    const auto number = juce::String (++runs);
    running->errorFile = child ("logs/" + number + ".err");
    auto argv = launcher (child ("logs/" + number + ".out"), running->errorFile);
    argv.addArray (arguments);
    if (! running->process.launch (argv))
        return nullptr;
    return running;
}

int ProgramSandbox::Running::waitForExit (int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (process.isRunning())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return -1;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return (int)process.exitCode();
}

ProgramSandbox::Run ProgramSandbox::run (const juce::StringArray& arguments, int timeoutMs)
{
    Run result;
    const auto started = juce::Time::getMillisecondCounterHiRes();
    auto running = start (arguments);
    if (running == nullptr)
        return result;
    result.exitCode = running->waitForExit (timeoutMs);
    result.elapsedMs = juce::Time::getMillisecondCounterHiRes() - started;
    if (result.exitCode < 0)
        running->kill();
    result.errorText = running->errorText();
    return result;
}

namespace
{
juce::String runTool (const juce::StringArray& arguments)
{
    juce::ChildProcess tool;
    if (! tool.start (arguments, juce::ChildProcess::wantStdOut))
        return {};
    auto text = tool.readAllProcessOutput();
    tool.waitForProcessToFinish (5000);
    return text;
}
} // namespace

unsigned long findWindow (const juce::String& title, int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    for (;;)
    {
        const auto found = runTool ({ "xdotool", "search", "--onlyvisible", "--name", "^" + title + "$" }).trim();
        if (found.isNotEmpty())
            return (unsigned long)juce::StringArray::fromLines (found)[0].getLargeIntValue();
        if (std::chrono::steady_clock::now() >= deadline)
            return 0;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
}

bool pressReturnIn (unsigned long window)
{
    juce::ChildProcess tool;
    return tool.start (juce::StringArray { "xdotool", "key", "--window", juce::String ((juce::int64)window), "Return" }, 0)
           && tool.waitForProcessToFinish (5000);
}

bool requestWindowClose (unsigned long window)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window)window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent (display, (Window)window, False, NoEventMask, &event) != 0;
    XFlush (display);
    XCloseDisplay (display);
    return sent;
}

bool hasDisplay()
{
    if (juce::SystemStats::getEnvironmentVariable ("DISPLAY", {}).isEmpty())
        return false;
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    XCloseDisplay (display);
    return true;
}
} // namespace rvl::test
