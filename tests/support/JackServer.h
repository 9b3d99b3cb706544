#pragma once

#include "platform/ChildProcess.h"
#include "platform/FileLock.h"
#include "storage/AudioConfigurationRequest.h"

#include <juce_core/juce_core.h>

#include <memory>

namespace rvl::test
{
/** A private JACK server for one test: `jackd --no-realtime -d dummy -r 48000 -p 256`
    under a unique name, set as JACK_DEFAULT_SERVER for this process so that every JACK
    client the test makes finds it. start() waits until the server accepts clients. */
class JackServer
{
public:
    struct Options
    {
        int period = 256; ///< frames per period of the dummy driver
        bool realtime = false; ///< `jackd -R` in place of `--no-realtime`
        int ports = 2; ///< capture and playback ports each
        /** A second server beside one this process started: it does not wait for the
            machine's turn while another server of this process holds it, and leaves
            JACK_DEFAULT_SERVER as it found it (clients name it: getName()). */
        bool companion = false;
    };

    JackServer();
    ~JackServer();

    /** Whether jackd can be found on this machine. */
    static bool isInstalled();

    /** Waits for this machine's other JACK tests to finish, starts the server and waits
        (at most timeoutMs) until it accepts clients; a server that ends before that is
        started once more. ports: capture and playback ports each. Says why on standard
        error when it fails. */
    bool start (int timeoutMs = 30000, int ports = 2);
    bool start (const Options& options, int timeoutMs = 30000);

    /** Stops the server: asked to end first (so it leaves the JACK registry), killed when it does not. */
    void stop();

    bool isRunning();

    /** Stops the server process where it stands (SIGSTOP), as a hung server would, and
        lets it go on; stop() lets a paused server go on before it ends it. */
    void pause();
    void resume();

    /** Gives the machine's JACK turn back while this server stays paused, so that other JACK
        tests run beside a test that only waits on its stopped server. Only after pause():
        a stopped server takes no time from the next test's server. */
    void releaseTurnWhilePaused();
    const juce::String& getName() const noexcept { return name; }

    /** Whether a client of this process can see the default server's "system" ports now. */
    bool acceptsClients() const;

    JackServer (const JackServer&) = delete;
    JackServer& operator= (const JackServer&) = delete;

private:
    bool startProcess (const juce::File& jackd, const Options& options, int timeoutMs);
    bool startAndWait (const juce::File& jackd, const Options& options, int timeoutMs);

    juce::String name;
    // One JACK test at a time on this machine: servers under load refuse clients. Every
    // worktree's tests share its file, older builds too, so it stays in place.
    platform::FileLock turn { platform::FileLock::OnRelease::keepFile };
    bool countsAsTurnHolder = false;
    std::unique_ptr<platform::ChildProcess> process;
};

/** The "ASIO" backend on the server's "system" device, first input and first output pair. */
inline AudioConfigurationRequest jackSystemRequest()
{
    AudioConfigurationRequest r;
    r.backend = 2;
    r.inputDeviceName = r.outputDeviceName = "system";
    r.inputChannel = 0;
    r.outputChannel = 0;
    return r;
}
} // namespace rvl::test

/** Skips the test, with a message, only when jackd is not installed. */
#define RVL_REQUIRE_JACKD()                                                             \
    do                                                                                  \
    {                                                                                   \
        if (! ::rvl::test::JackServer::isInstalled())                                   \
            GTEST_SKIP() << "jackd is not installed; scripts/install-deps installs it"; \
    } while (false)
