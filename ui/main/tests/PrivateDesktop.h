#pragma once

#include "platform/ChildProcess.h"
#include "platform/CurrentProcess.h"
#include "platform/X11Display.h"
#include "tests/support/ToolOutput.h"

#include <juce_core/juce_core.h>

#include <chrono>
#include <memory>
#include <thread>

namespace rvl::test
{
/** A private X server (Xvfb, 1920 x 1200) with the openbox window manager for one test
    process, set as DISPLAY before the framework opens the display. Tests of native window
    geometry need the window manager: without one the window hints are never answered. */
class PrivateDesktop
{
public:
    /** screen: the Xvfb screen, as "WIDTHxHEIGHTxDEPTH". */
    explicit PrivateDesktop (juce::String screen = "1920x1200x24")
        : screenSize (std::move (screen))
    {
    }

    static bool isInstalled()
    {
        return juce::File ("/usr/bin/Xvfb").existsAsFile() && juce::File ("/usr/bin/openbox").existsAsFile()
               && juce::File ("/usr/bin/xprop").existsAsFile() && juce::File ("/usr/bin/xmessage").existsAsFile();
    }

    bool start (int timeoutMs = 30000) // an X server and a window manager can take seconds on a loaded machine
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        // The server picks a free number itself and writes it only once it accepts clients:
        // choosing a number here raced other tests for it, and a stale socket looked ready.
        const auto numberFile = juce::File::createTempFile ("xvfb-display");
        server = std::make_unique<platform::ChildProcess>();
        if (! server->launch ({ "/bin/sh", "-c", "exec /usr/bin/Xvfb -displayfd 9 -screen 0 \"$1\" -nolisten tcp -noreset 9>\"$0\"",
                                numberFile.getFullPathName(), screenSize }))
            return false;
        while (juce::Time::getMillisecondCounterHiRes() < deadline && server->isRunning()
               && ! numberFile.loadFileAsString().containsChar ('\n'))
            std::this_thread::sleep_for (std::chrono::milliseconds (20));
        const auto number = numberFile.loadFileAsString().trim();
        numberFile.deleteFile();
        if (server->isRunning() && number.containsOnly ("0123456789") && number.isNotEmpty())
            display = ":" + number;
        if (display.isEmpty())
            return false;
        platform::setEnvironmentVariable ("DISPLAY", display.toRawUTF8());
        startSettingsManager (deadline);

        windowManager = std::make_unique<platform::ChildProcess>();
        if (! windowManager->launch ({ "/usr/bin/openbox", "--sm-disable" }))
            return false;
        while (! rootProperty ("_NET_SUPPORTING_WM_CHECK").contains ("window id"))
        {
            if (juce::Time::getMillisecondCounterHiRes() >= deadline)
                return false;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        // Outside a JUCE application no X error handler is installed, and Xlib's own ends the
        // process when a window of the window manager vanishes while JUCE walks the tree.
        return windowManagerFramesAProbe (deadline) && platform::prepareXDisplayForWindows();
    }

    ~PrivateDesktop()
    {
        if (settingsManager != nullptr)
            settingsManager->terminate();
        if (windowManager != nullptr)
            windowManager->terminate();
        if (server != nullptr)
            server->terminate();
    }

    const juce::String& getDisplay() const noexcept { return display; }

private:
    /** JUCE reads the theme and scale from a settings manager when the server has one, and
        otherwise forks gsettings from this process full of threads, which can hang under
        the sanitizers. The manager sits beside the test executables; without it the
        desktop still works. */
    void startSettingsManager (double deadline)
    {
        const auto tool = juce::File::getSpecialLocation (juce::File::currentExecutableFile).getSiblingFile ("rvl_xsettings");
        if (! tool.existsAsFile())
            return;
        const auto readyFile = juce::File::createTempFile ("xsettings-ready");
        settingsManager = std::make_unique<platform::ChildProcess>();
        if (settingsManager->launch ({ tool.getFullPathName(), readyFile.getFullPathName() }))
            while (juce::Time::getMillisecondCounterHiRes() < deadline && settingsManager->isRunning()
                   && ! readyFile.loadFileAsString().contains ("ready"))
                std::this_thread::sleep_for (std::chrono::milliseconds (10));
        readyFile.deleteFile();
    }

    static juce::String rootProperty (const char* name)
    {
        juce::String text;
        runToolForOutput ({ "/usr/bin/xprop", "-root", name }, 10000, text);
        return text;
    }

    /** openbox names itself on the root before it has finished starting, and a window
        mapped in between is never managed: the desktop is ready once a window of its own
        is, mapped again from the start while one is not. */
    static bool windowManagerFramesAProbe (double deadline)
    {
        while (juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            platform::ChildProcess probe;
            if (! probe.launch ({ "/usr/bin/xmessage", "-geometry", "+0+0", "-timeout", "30", "desktop probe" }))
                return false;
            const auto tryUntil = juce::jmin (deadline, juce::Time::getMillisecondCounterHiRes() + 2000.0);
            while (juce::Time::getMillisecondCounterHiRes() < tryUntil && probe.isRunning())
            {
                if (rootProperty ("_NET_CLIENT_LIST").contains ("0x"))
                {
                    probe.terminate();
                    return true;
                }
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            }
            probe.terminate();
        }
        return false;
    }

    juce::String screenSize, display;
    std::unique_ptr<platform::ChildProcess> server, windowManager, settingsManager;
};
} // namespace rvl::test
