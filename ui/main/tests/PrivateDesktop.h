#pragma once

#include "platform/ChildProcess.h"
#include "platform/CurrentProcess.h"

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
               && juce::File ("/usr/bin/xprop").existsAsFile();
    }

    /** A display whose lock names a live process. A killed server leaves its lock and socket
        behind; Xvfb takes such a number over itself, so only a live owner counts. */
    static bool isDisplayInUse (int n)
    {
        const juce::File lock ("/tmp/.X" + juce::String (n) + "-lock");
        if (! lock.exists())
            return false;
        const auto pid = lock.loadFileAsString().trim().getIntValue();
        return pid <= 0 || juce::File ("/proc/" + juce::String (pid)).isDirectory();
    }

    bool start (int timeoutMs = 30000) // an X server and a window manager can take seconds on a loaded machine
    {
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
        for (int attempt = 0; attempt < 50 && display.isEmpty(); ++attempt)
        {
            const int n = 200 + juce::Random::getSystemRandom().nextInt (700);
            if (isDisplayInUse (n))
                continue;
            server = std::make_unique<platform::ChildProcess>();
            if (! server->launch ({ "/usr/bin/Xvfb", ":" + juce::String (n), "-screen", "0", screenSize, "-nolisten", "tcp", "-noreset" }))
                return false;
            while (juce::Time::getMillisecondCounterHiRes() < deadline && server->isRunning()
                   && ! juce::File ("/tmp/.X11-unix/X" + juce::String (n)).exists())
                std::this_thread::sleep_for (std::chrono::milliseconds (20));
            if (server->isRunning())
                display = ":" + juce::String (n);
        }
        if (display.isEmpty())
            return false;
        platform::setEnvironmentVariable ("DISPLAY", display.toRawUTF8());

        windowManager = std::make_unique<platform::ChildProcess>();
        if (! windowManager->launch ({ "/usr/bin/openbox", "--sm-disable" }))
            return false;
        while (juce::Time::getMillisecondCounterHiRes() < deadline)
        {
            juce::ChildProcess xprop;
            if (xprop.start (juce::StringArray { "/usr/bin/xprop", "-root", "_NET_SUPPORTING_WM_CHECK" })
                && xprop.readAllProcessOutput().contains ("window id"))
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        return false;
    }

    ~PrivateDesktop()
    {
        if (windowManager != nullptr)
            windowManager->terminate();
        if (server != nullptr)
            server->terminate();
    }

    const juce::String& getDisplay() const noexcept { return display; }

private:
    juce::String screenSize, display;
    std::unique_ptr<platform::ChildProcess> server, windowManager;
};
} // namespace rvl::test
