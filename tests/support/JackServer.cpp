#include "tests/support/JackServer.h"

#include "platform/CurrentProcess.h"
#include "platform/ProcessSignals.h"

#include <juce_audio_devices/juce_audio_devices.h>

#include <thread>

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

bool anyJackdRunning()
{
    for (const auto& entry : juce::RangedDirectoryIterator (juce::File ("/proc"), false, "*", juce::File::findDirectories))
        if (entry.getFile().getChildFile ("comm").loadFileAsString().trim() == "jackd")
            return true;
    return false;
}

/** JACK keeps at most eight server registrations, and a server that was killed leaves its
    own behind; once eight are stale no server starts on this machine again. Called with
    the machine's JACK test turn held, so no test server of ours runs: with no jackd alive at
    all, every registration is stale and the registry can go (the next server makes it anew). */
void dropStaleRegistrations()
{
    const juce::File registry ("/dev/shm/jack-shm-registry");
    if (registry.existsAsFile() && ! anyJackdRunning())
        registry.deleteFile();
}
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
    const auto jackd = findJackd();
    if (! jackd.existsAsFile())
        return false;

    const auto lockFile = juce::File::getSpecialLocation (juce::File::tempDirectory).getChildFile ("rvl-jack-tests.lock");
    for (int attempt = 0; turn.tryAcquire (lockFile) != platform::FileLock::Outcome::acquired; ++attempt)
    {
        if (attempt > 54000) // up to 9 minutes: every JACK test of a full parallel run waits its turn here
            return false;
        std::this_thread::sleep_for (std::chrono::milliseconds (10));
    }

    dropStaleRegistrations();
    platform::setEnvironmentVariable ("JACK_DEFAULT_SERVER", name.toRawUTF8());
    platform::setEnvironmentVariable ("JACK_NO_AUDIO_RESERVATION", "1");

    process = std::make_unique<platform::ChildProcess>();
    juce::StringArray args { jackd.getFullPathName(), "--no-realtime", "-d", "dummy", "-r", "48000", "-p", "256" };
    if (ports != 2)
        args.addArray ({ "-C", juce::String (ports), "-P", juce::String (ports) });
    platform::ChildProcess::Options options;
    options.ownProcessGroup = false;
    if (! process->launch (args, options))
        return false;

    // A server that has just come up can still refuse a client now and then: wait until
    // three scans in a row see it.
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + timeoutMs;
    for (int seen = 0; juce::Time::getMillisecondCounterHiRes() < deadline;)
    {
        if (! process->isRunning())
            return false;
        seen = acceptsClients() ? seen + 1 : 0;
        if (seen == 3)
            return true;
        std::this_thread::sleep_for (std::chrono::milliseconds (50));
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

void JackServer::stop()
{
    if (process != nullptr)
    {
        platform::askProcessToExit (process->processId());
        const auto deadline = juce::Time::getMillisecondCounterHiRes() + 5000.0;
        while (process->isRunning() && juce::Time::getMillisecondCounterHiRes() < deadline)
            std::this_thread::sleep_for (std::chrono::milliseconds (10));
        if (process->isRunning())
            process->terminate (1000);
        process.reset();
    }
    turn.release();
}

bool JackServer::isRunning() { return process != nullptr && process->isRunning(); }
} // namespace rvl::test
