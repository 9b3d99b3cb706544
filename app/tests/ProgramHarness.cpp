#include "app/tests/ProgramHarness.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include "platform/NoFollowFiles.h"
#include "ui/settings/UpdateCheck.h"

#include <gtest/gtest.h>
#include <juce_graphics/juce_graphics.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <sys/shm.h>
#include <sys/stat.h>
#include <thread>

namespace rvl::test
{
juce::File ProgramSandbox::program()
{
    if (const auto* other = std::getenv ("RVL_PROGRAM_UNDER_TEST"))
        return juce::File (other);
    return juce::File (RVL_PROGRAM_EXECUTABLE);
}

ProgramSandbox::ProgramSandbox()
    : root (juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-app-test-" + juce::Uuid().toString()))
{
    for (const auto* folder : { "home", "data", "config", "run", "tmp", "work", "logs" })
        root.getChildFile (folder).createDirectory();
    // The program accepts only a runtime folder that is this user's alone.
    ::chmod (runtimeFolder().getFullPathName().toRawUTF8(), 0700);
}

ProgramSandbox::~ProgramSandbox()
{
    // Not the framework's removal: it leaves the socket of an instance a test killed, and
    // with it the whole sandbox.
    platform::removeTreeNoFollow (root);
}

juce::StringArray ProgramSandbox::launcher (const juce::File& output, const juce::File& error, const juce::String& rawEscapes) const
{
    // With escapes, the shell adds the bytes they stand for as the last argument.
    const juce::String exec = rawEscapes.isEmpty() ? "exec \"$@\"" : "raw=$(printf \"$RVL_RAW_ARGUMENT\") && unset RVL_RAW_ARGUMENT && exec \"$@\" \"$raw\"";
    juce::StringArray argv { "/usr/bin/env" };
    if (! runtimeFolderGiven)
        argv.addArray ({ "-u", "XDG_RUNTIME_DIR" });
    argv.addArray ({ "HOME=" + child ("home").getFullPathName(), "XDG_DATA_HOME=" + child ("data").getFullPathName(),
                     "XDG_CONFIG_HOME=" + child ("config").getFullPathName() });
    if (runtimeFolderGiven)
        argv.add ("XDG_RUNTIME_DIR=" + runtimeFolder().getFullPathName());
    argv.addArray ({ "TMPDIR=" + temporaryFolder().getFullPathName(), "RVL_RAW_ARGUMENT=" + rawEscapes });
    argv.addArray (environment);
    argv.addArray ({ "/bin/sh",
                     "-c",
                     "cd \"$1\" && out=$2 && err=$3 && shift 3 && " + exec + " >\"$out\" 2>\"$err\"",
                     "sh",
                     child ("work").getFullPathName(),
                     output.getFullPathName(),
                     error.getFullPathName(),
                     program().getFullPathName() });
    return argv;
}

std::unique_ptr<ProgramSandbox::Running> ProgramSandbox::start (const juce::StringArray& arguments)
{
    return launch (arguments, {});
}

std::unique_ptr<ProgramSandbox::Running> ProgramSandbox::startWithRawArgument (const juce::StringArray& arguments, const juce::String& printfEscapes)
{
    return launch (arguments, printfEscapes);
}

std::unique_ptr<ProgramSandbox::Running> ProgramSandbox::launch (const juce::StringArray& arguments, const juce::String& rawEscapes)
{
    // A normal start schedules the update check: switched off here, so no test run asks
    // anything but the loopback address.
    bool normalStart = true;
    for (const auto& a : arguments)
        normalStart = normalStart && ! a.startsWith ("--");
    const auto stateFile = dataRoot().getChildFile ("update-check.xml");
    if (normalStart && ! stateFile.exists())
    {
        update::CheckState off;
        off.automatic = false;
        update::writeCheckState (off, stateFile);
    }
    auto running = std::make_unique<Running>();
    const auto number = juce::String (++runs);
    running->errorFile = child ("logs/" + number + ".err");
    running->outputFile = child ("logs/" + number + ".out");
    auto argv = launcher (running->outputFile, running->errorFile, rawEscapes);
    argv.addArray (arguments);
    if (! running->process.launch (argv))
        return nullptr;
    return running;
}

juce::Array<int> sharedSegmentsMadeBy (int processId)
{
    juce::Array<int> ids;
    std::ifstream table ("/proc/sysvipc/shm");
    std::string line;
    std::getline (table, line); // the column names
    while (std::getline (table, line))
    {
        std::istringstream row (line);
        long long key = 0, size = 0;
        int id = -1, creator = -1;
        unsigned perms = 0;
        if (row >> key >> id >> std::oct >> perms >> std::dec >> size >> creator && creator == processId
            && (perms & SHM_DEST) == 0) // a removed one lives on only while the X server holds it
            ids.add (id);
    }
    return ids;
}

ProgramSandbox::Running::~Running()
{
    // The framework shares each window image with the X server through a System V segment
    // that only its own teardown removes, so those of a killed or crashed program would stay
    // in the kernel until the machine restarts: a few megabytes a window, every test run.
    process.terminate();
    const auto pid = process.processId();
    if (pid > 0 && ! juce::File ("/proc/" + juce::String (pid)).exists()) // not yet another process's number
        for (const auto id : sharedSegmentsMadeBy (pid))
            ::shmctl (id, IPC_RMID, nullptr); // an attachment the X server still holds ends first
}

int ProgramSandbox::Running::waitForExit (int timeoutMs)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds (timeoutMs);
    while (process.isRunning())
    {
        if (std::chrono::steady_clock::now() >= deadline)
            return stillRunning;
        std::this_thread::sleep_for (std::chrono::milliseconds (5));
    }
    return (int)process.exitCode();
}

juce::String ProgramSandbox::Running::describeThreads() const
{
    const auto pid = juce::String (process.processId());
    juce::ChildProcess gdb;
    if (juce::File ("/usr/bin/gdb").existsAsFile()
        && gdb.start (juce::StringArray { "/usr/bin/gdb", "-p", pid, "-batch", "-nx", "-ex", "thread apply all bt 30" }))
    {
        const auto text = gdb.readAllProcessOutput();
        if (text.contains ("Thread "))
            return text;
    }
    // Without a debugger: each thread's name and the kernel call it waits in.
    juce::String text;
    for (const auto& task : juce::File ("/proc/" + pid + "/task").findChildFiles (juce::File::findDirectories, false))
        text << task.getFileName() << " " << task.getChildFile ("comm").loadFileAsString().trim() << " "
             << task.getChildFile ("wchan").loadFileAsString() << "\n";
    return text;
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
    result.errorText = running->errorText();
    result.outputText = running->outputText();
    if (result.exitCode == stillRunning)
    {
        result.errorText << "\nStill running after " << timeoutMs << " ms:\n"
                         << running->describeThreads();
        running->kill();
    }
    return result;
}

namespace
{
int ignoreXErrors (Display*, XErrorEvent*)
{
    return 0; // windows of other tests come and go while we look
}

juce::String textProperty (Display* display, Window window, const char* name)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    juce::String text;
    if (XGetWindowProperty (display, window, XInternAtom (display, name, False), 0, 1024, False, AnyPropertyType, &type, &format,
                            &count, &after, &data)
            == Success
        && data != nullptr && format == 8)
        text = juce::String::fromUTF8 (reinterpret_cast<const char*> (data), (int)count);
    if (data != nullptr)
        XFree (data);
    return text;
}

/** The framework writes the title as UTF-8 into WM_NAME, where XFetchName cannot read it. */
juce::String windowTitle (Display* display, Window window)
{
    const auto title = textProperty (display, window, "_NET_WM_NAME");
    return title.isNotEmpty() ? title : textProperty (display, window, "WM_NAME");
}

long windowProcess (Display* display, Window window)
{
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty (display, window, XInternAtom (display, "_NET_WM_PID", False), 0, 1, False, XA_CARDINAL, &type, &format,
                            &count, &after, &data)
            == Success
        && data != nullptr && count == 1)
        pid = (long)*reinterpret_cast<unsigned long*> (data);
    if (data != nullptr)
        XFree (data);
    return pid;
}
} // namespace

juce::Array<unsigned long> findWindows (const juce::String& title, int processId)
{
    juce::Array<unsigned long> windows;
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return windows;
    auto* previous = XSetErrorHandler (ignoreXErrors);
    Window rootOut = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    if (XQueryTree (display, DefaultRootWindow (display), &rootOut, &parent, &children, &count))
    {
        for (unsigned int i = 0; i < count; ++i)
        {
            XWindowAttributes attributes {};
            if (XGetWindowAttributes (display, children[i], &attributes) && attributes.map_state == IsViewable
                && windowProcess (display, children[i]) == processId && windowTitle (display, children[i]) == title)
                windows.add ((unsigned long)children[i]);
        }
        if (children != nullptr)
            XFree (children);
    }
    XSync (display, False);
    XSetErrorHandler (previous);
    XCloseDisplay (display);
    return windows;
}

namespace
{
/** A time limit that counts only the time in which the display and this process answered: a
    look that took longer than a second (the X server or the whole machine stalled, as a
    loaded one with swap does for tens of seconds) counts as a second, since the program
    looked for could not go on either. */
class AnsweredTime
{
public:
    explicit AnsweredTime (int limitMs)
        : limit (std::chrono::milliseconds (limitMs))
    {
    }

    /** Counts the time since the last call; true once the limit is used up. */
    bool usedUp()
    {
        const auto now = Clock::now();
        counted += std::min<Clock::duration> (now - last, std::chrono::seconds (1));
        last = now;
        return counted >= limit;
    }

private:
    using Clock = std::chrono::steady_clock;
    Clock::duration limit, counted { 0 };
    Clock::time_point last = Clock::now();
};

/** Whether the process has ended (a zombie not yet reaped, or gone). */
bool hasEnded (int processId)
{
    const auto stat = juce::File ("/proc/" + juce::String (processId) + "/stat").loadFileAsString();
    return stat.isEmpty() || stat.fromLastOccurrenceOf (")", false, false).trim().startsWith ("Z");
}
} // namespace

unsigned long findWindow (const juce::String& title, int processId, int timeoutMs)
{
    AnsweredTime time (timeoutMs);
    for (;;)
    {
        if (const auto windows = findWindows (title, processId); ! windows.isEmpty())
            return windows.getFirst();
        if (hasEnded (processId) || time.usedUp())
            return 0;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
    }
}

std::unique_ptr<ProgramSandbox::Running> startWindow (ProgramSandbox& box, const juce::StringArray& arguments)
{
    auto program = box.start (arguments);
    if (program == nullptr || findWindow ("Ravelinthorpe", program->processId(), 30000) == 0)
    {
        ADD_FAILURE() << "the program showed no window: " << (program != nullptr ? program->errorText() : juce::String ("not started"));
        return nullptr;
    }
    return program;
}

bool dismissBox (const juce::String& title, int processId, int timeoutMs)
{
    // A box that has only just mapped may not take keys yet, so Return is pressed again.
    AnsweredTime time (timeoutMs);
    for (;;)
    {
        const auto windows = findWindows (title, processId);
        if (windows.isEmpty())
            return true;
        if (time.usedUp())
            return false;
        pressReturnIn (windows.getFirst());
        juce::Thread::sleep (250);
    }
}

bool pressReturnIn (unsigned long window)
{
    const auto runTool = [] (const juce::StringArray& arguments)
    {
        juce::ChildProcess tool;
        return tool.start (arguments, 0) && tool.waitForProcessToFinish (5000);
    };
    const bool pressed = runTool ({ "xdotool", "key", "--window", juce::String ((juce::int64)window), "Return" });
    // A window that goes between the press and its release (the box quitting on the press)
    // leaves Return held on the server, which then repeats it into the next program's box:
    // the release is sent on its own as well.
    runTool ({ "xdotool", "keyup", "Return" });
    return pressed;
}

bool requestWindowClose (unsigned long window)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return false;
    auto* previous = XSetErrorHandler (ignoreXErrors);
    XEvent event {};
    event.xclient.type = ClientMessage;
    event.xclient.window = (Window)window;
    event.xclient.message_type = XInternAtom (display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom (display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    const bool sent = XSendEvent (display, (Window)window, False, NoEventMask, &event) != 0;
    XSync (display, False);
    XSetErrorHandler (previous);
    XCloseDisplay (display);
    return sent;
}

DesktopAtoms::DesktopAtoms()
{
    auto* d = XOpenDisplay (nullptr);
    display = d;
    if (d == nullptr)
        return;
    for (const auto* name : { "WM_PROTOCOLS", "WM_DELETE_WINDOW", "WM_TAKE_FOCUS", "_NET_WM_PING" })
        XInternAtom (d, name, False);
    XSync (d, False);
}

DesktopAtoms::~DesktopAtoms()
{
    if (display != nullptr)
        XCloseDisplay (static_cast<Display*> (display));
}

juce::Image windowPicture (unsigned long window)
{
    auto* display = XOpenDisplay (nullptr);
    if (display == nullptr)
        return {};
    auto* previous = XSetErrorHandler (ignoreXErrors);
    juce::Image picture;
    XWindowAttributes attributes {};
    if (XGetWindowAttributes (display, (Window)window, &attributes) && attributes.width > 0 && attributes.height > 0)
    {
        if (auto* shot = XGetImage (display, (Window)window, 0, 0, (unsigned)attributes.width, (unsigned)attributes.height, AllPlanes, ZPixmap))
        {
            picture = juce::Image (juce::Image::RGB, attributes.width, attributes.height, false);
            for (int y = 0; y < attributes.height; ++y)
                for (int x = 0; x < attributes.width; ++x)
                {
                    const auto pixel = XGetPixel (shot, x, y);
                    picture.setPixelAt (x, y, juce::Colour ((juce::uint8) ((pixel >> 16) & 0xff), (juce::uint8) ((pixel >> 8) & 0xff), (juce::uint8) (pixel & 0xff)));
                }
            XDestroyImage (shot);
        }
    }
    XSync (display, False);
    XSetErrorHandler (previous);
    XCloseDisplay (display);
    return picture;
}

bool saveWindowPicture (unsigned long window, const juce::File& file) { return savePicture (windowPicture (window), file); }

bool savePicture (const juce::Image& picture, const juce::File& file)
{
    if (! picture.isValid())
        return false;
    file.getParentDirectory().createDirectory();
    juce::FileOutputStream out (file);
    juce::PNGImageFormat png;
    return out.openedOk() && out.setPosition (0) && out.truncate().wasOk() && png.writeImageToStream (picture, out);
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
