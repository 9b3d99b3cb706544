#include "tests/support/JackServer.h"

#include "platform/CurrentProcess.h"
#include "platform/ProcessSignals.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <atomic>
#include <csignal>
#include <cstdlib>
#include <iostream>
#include <string>
#include <thread>
#include <utility>

namespace rvl::test
{
namespace
{
juce::File findJackd()
{
    for (auto folder : { "/usr/bin", "/usr/local/bin", "/usr/sbin" })
        if (auto file = juce::File (folder).getChildFile ("jackd"); file.existsAsFile())
            return file;
    return {};
}

/** JACK's registry holds eight servers and frees a slot only when a server of the same name
    starts again. Our names are unique, so every server killed with its test (a crash takes
    the server along) keeps its slot for good, until "Too many servers already active" stops
    every JACK test of the machine. With the machine's JACK turn held and no jackd alive, the
    registry and our servers' leftovers can go; the next server makes a fresh registry.
    Only before this process's first server: the client library keeps the registry it
    attached to for the process's life. (A second server in one test process is not reached
    in any case, "Cannot open shm segment"; ctest runs each test in a process of its own.) */
void forgetDeadServers()
{
    static bool clientLibraryAttached = false;
    if (std::exchange (clientLibraryAttached, true))
        return;
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
    {
        const auto comm = entry.getFile().getChildFile ("comm").loadFileAsString().trim();
        if (comm == "jackd" || comm == "jackdmp")
            return;
    }
    const juce::File shm ("/dev/shm");
    shm.getChildFile ("jack-shm-registry").deleteFile();
    for (const auto& entry : juce::RangedDirectoryIterator (shm, false, "*", juce::File::findFiles))
    {
        const auto fileName = entry.getFile().getFileName();
        if (fileName.startsWith ("jack_rvl-test-") || (fileName.startsWith ("jack_sem.") && fileName.contains ("_rvl-test-"))
            || fileName.matchesWildcard ("jack-*-*", false))
            entry.getFile().deleteFile();
    }
}

/** Servers of this process that hold the machine's JACK turn (one lock, or a companion under it). */
std::atomic<int> turnHolders { 0 };
} // namespace

JackServer::JackServer()
    : name ("rvl-test-" + juce::String (platform::currentProcessId()) + "-" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()))
{
}

JackServer::~JackServer()
{
    stop();
}

bool JackServer::isInstalled() { return findJackd().existsAsFile(); }

bool JackServer::start (int timeoutMs, int ports)
{
    Options options;
    options.ports = ports;
    return start (options, timeoutMs);
}

bool JackServer::start (const Options& serverOptions, int timeoutMs)
{
    const auto jackd = findJackd();
    if (! jackd.existsAsFile())
        return false;

    if (serverOptions.companion && turnHolders.load() > 0)
    {
        ++turnHolders;
        countsAsTurnHolder = true;
        return startProcess (jackd, serverOptions, timeoutMs);
    }

    const auto lockFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-jack-tests.lock");
    // Up to 9 minutes: every JACK test of a full parallel run waits its turn here.
    const auto turnDeadline = juce::Time::getMillisecondCounterHiRes() + 9.0 * 60.0 * 1000.0;
    while (turn.tryAcquire (lockFile) != platform::FileLock::Outcome::acquired)
    {
        if (juce::Time::getMillisecondCounterHiRes() > turnDeadline)
        {
            std::cerr << "JackServer: the machine's JACK turn did not come within 9 minutes" << std::endl;
            return false;
        }
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }
    ++turnHolders;
    countsAsTurnHolder = true;
    return startProcess (jackd, serverOptions, timeoutMs);
}

bool JackServer::startProcess (const juce::File& jackd, const Options& serverOptions, int timeoutMs)
{
    // A companion's clients name it; the process's default server stays the first one.
    const char* previousDefault = std::getenv ("JACK_DEFAULT_SERVER");
    const std::string restoredDefault = previousDefault != nullptr ? previousDefault : "";
    platform::setEnvironmentVariable ("JACK_DEFAULT_SERVER", name.toRawUTF8());
    platform::setEnvironmentVariable ("JACK_NO_AUDIO_RESERVATION", "1");
    const bool started = startAndWait (jackd, serverOptions, timeoutMs);
    if (serverOptions.companion)
        platform::setEnvironmentVariable ("JACK_DEFAULT_SERVER", restoredDefault.c_str());
    return started;
}

bool JackServer::startAndWait (const juce::File& jackd, const Options& serverOptions, int timeoutMs)
{
    juce::StringArray args { jackd.getFullPathName(), serverOptions.realtime ? "-R" : "--no-realtime", "-d", "dummy",
                             "-r", "48000", "-p", juce::String (serverOptions.period) };
    if (serverOptions.ports != 2)
        args.addArray ({ "-C", juce::String (serverOptions.ports), "-P", juce::String (serverOptions.ports) });
    platform::ChildProcess::Options options;
    options.ownProcessGroup = false;

    // A server that has just come up can still refuse a client now and then: wait until
    // three scans in a row see it. One that ends at its start (the registry of another
    // user's server, for one) is started once more after the leftovers are cleared.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (int launch = 0; launch < 2; ++launch)
    {
        forgetDeadServers();
        process = std::make_unique<platform::ChildProcess>();
        if (! process->launch (args, options))
        {
            std::cerr << "JackServer: jackd could not be started (errno " << process->lastError() << ")" << std::endl;
            return false;
        }
        for (int seen = 0; juce::Time::getMillisecondCounterHiRes() < deadline;)
        {
            if (! process->isRunning())
                break;
            seen = acceptsClients() ? seen + 1 : 0;
            if (seen == 3)
                return true;
            std::this_thread::sleep_for (std::chrono::milliseconds (50));
        }
        if (process->isRunning())
        {
            std::cerr << "JackServer: " << name << " accepted no clients within " << timeoutMs << " ms" << std::endl;
            return false;
        }
        std::cerr << "JackServer: jackd " << name << " ended at its start with code " << process->exitCode() << std::endl;
    }
    return false;
}

bool JackServer::acceptsClients() const
{
    std::unique_ptr<juce::AudioIODeviceType> type (juce::AudioIODeviceType::createAudioIODeviceType_JACK());
    if (type == nullptr)
        return false;
    type->scanForDevices();
    return type->getDeviceNames (true).contains ("system") && type->getDeviceNames (false).contains ("system");
}

void JackServer::pause()
{
    if (process != nullptr)
        ::kill (process->processId(), SIGSTOP);
}

void JackServer::resume()
{
    if (process != nullptr)
        ::kill (process->processId(), SIGCONT);
}

void JackServer::releaseTurnWhilePaused()
{
    jassert (process != nullptr);
    if (std::exchange (countsAsTurnHolder, false))
        --turnHolders;
    turn.release();
}

void JackServer::stop()
{
    if (process != nullptr)
    {
        resume();
        platform::askProcessToExit (process->processId());
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 5000.0;
        while (process->isRunning() && juce::Time::getMillisecondCounterHiRes() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        if (process->isRunning())
            process->terminate (1000);
        process.reset();
    }
    if (std::exchange (countsAsTurnHolder, false))
        --turnHolders;
    turn.release();
}

bool JackServer::isRunning() { return process != nullptr && process->isRunning(); }
} // namespace rvl::test
