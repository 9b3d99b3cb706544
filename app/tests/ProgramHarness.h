#pragma once

#include "platform/ChildProcess.h"

#include <juce_core/juce_core.h>
#include <juce_graphics/juce_graphics.h>

#include <memory>

namespace rvl::test
{
/** The built program, started as a child in a private world of its own: home, data,
    runtime and temporary folders inside one scratch folder, standard output and error
    caught in files there. */
class ProgramSandbox
{
public:
    ProgramSandbox();
    ~ProgramSandbox();

    /** What a wait returns for a program that had not ended when the time was up. A program
        ended by a signal has a negative code too (0xC0000409 for SIGABRT), so only this one
        value means "still running". */
    static constexpr int stillRunning = -1;

    struct Run
    {
        int exitCode = stillRunning; // still running when the time was up (then killed)
        juce::String errorText;
        juce::String outputText; // what it wrote on standard output
        double elapsedMs = 0.0;
    };

    /** One run to its end, killed after timeoutMs. */
    Run run (const juce::StringArray& arguments, int timeoutMs = 30000);

    /** A program running in the background; its error text goes to its own file. */
    class Running
    {
    public:
        /** Ends the program if it still runs, and frees what the kernel would keep of it. */
        ~Running();
        bool isRunning() { return process.isRunning(); }
        /** Waits for the end: the program's code, or stillRunning when the time is up. */
        int waitForExit (int timeoutMs);
        void kill() { process.terminate(); }
        int processId() const { return process.processId(); }
        juce::String errorText() const { return errorFile.loadFileAsString(); }
        juce::String outputText() const { return outputFile.loadFileAsString(); }
        /** Where every thread of a program that did not end is waiting, for the failure text. */
        juce::String describeThreads() const;

    private:
        friend class ProgramSandbox;
        platform::ChildProcess process;
        juce::File errorFile, outputFile;
    };
    std::unique_ptr<Running> start (const juce::StringArray& arguments);

    /** Starts the program with one more argument after the others made of bytes that need
        not be text: printfEscapes is printf's format ("\\212\\333"), expanded by the shell. */
    std::unique_ptr<Running> startWithRawArgument (const juce::StringArray& arguments, const juce::String& printfEscapes);

    /** A variable the programs started from now on get in their environment (DISPLAY, for one). */
    void setEnvironment (const juce::String& name, const juce::String& value) { environment.add (name + "=" + value); }

    /** Whether the programs started from now on get XDG_RUNTIME_DIR (the runtime folder) or
        none at all, as from a shell without a login session. */
    void setRuntimeFolderGiven (bool given) { runtimeFolderGiven = given; }

    juce::File child (const juce::String& path) const { return root.getChildFile (path); }
    juce::File dataRoot() const { return child ("data/Ravelinthorpe"); }
    juce::File runtimeFolder() const { return child ("run"); }
    juce::File temporaryFolder() const { return child ("tmp"); }

    /** The program's executable. */
    static juce::File program();

private:
    juce::StringArray launcher (const juce::File& output, const juce::File& error, const juce::String& rawEscapes) const;
    std::unique_ptr<Running> launch (const juce::StringArray& arguments, const juce::String& rawEscapes);
    juce::File root;
    juce::StringArray environment;
    bool runtimeFolderGiven = true;
    int runs = 0;
};

/** What a loaded machine may add to one run of a program and not to another beside it (a
    late wake-up, a page brought back from swap), on top of a comparison of the two. */
constexpr double schedulingSlackMs = 500.0;

/** The mapped X windows of a process whose title is exactly title (tests share one display). */
juce::Array<unsigned long> findWindows (const juce::String& title, int processId);

/** The first of them; 0 when the process ended without one, or when none appeared within
    timeoutMs of time in which the display and this process answered (a stall of either
    does not count). */
unsigned long findWindow (const juce::String& title, int processId, int timeoutMs);

/** A normal start whose window is up within 30 s, or null (the failure is added). */
std::unique_ptr<ProgramSandbox::Running> startWindow (ProgramSandbox& box, const juce::StringArray& arguments = {});

/** Presses Return on a window the way a person does (xdotool). */
bool pressReturnIn (unsigned long window);

/** Dismisses the process's box with Return until it is gone; false when it stays for
    timeoutMs of time in which the display and this process answered. */
bool dismissBox (const juce::String& title, int processId, int timeoutMs);

/** Sends the window manager's close request (WM_DELETE_WINDOW) to a top-level window. */
bool requestWindowClose (unsigned long window);

/** Holds a display connection with the window-manager protocol atoms made, as a desktop
    session has them: the framework only looks those atoms up, and a bare test server
    that no client has told about them would leave its windows without a close protocol. */
class DesktopAtoms
{
public:
    DesktopAtoms();
    ~DesktopAtoms();

private:
    void* display = nullptr;
};

/** What a top-level window shows now (XGetImage; no server grab); invalid when it cannot be read. */
juce::Image windowPicture (unsigned long window);

/** Writes what a top-level window shows as a PNG. */
bool saveWindowPicture (unsigned long window, const juce::File& file);

/** Writes a picture as a PNG; false for an invalid one. */
bool savePicture (const juce::Image& picture, const juce::File& file);

/** The System V shared memory segments a process made (by its number), running or not,
    that nobody has removed. */
juce::Array<int> sharedSegmentsMadeBy (int processId);

/** Whether this process can reach an X display (the test script provides one). */
bool hasDisplay();
} // namespace rvl::test

#define RVL_REQUIRE_DISPLAY()                                            \
    do                                                                   \
    {                                                                    \
        if (! ::rvl::test::hasDisplay())                                 \
            GTEST_SKIP() << "no X display; scripts/run-tests gives one"; \
    } while (false)
