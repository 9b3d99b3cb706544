// A JACK client that does nothing: the control beside the engine's client in the JACK bench.
//
// Usage: rvl_do_nothing_jack_client SERVER FILE. Opens a client on the named server whose
// process callback returns at once and whose xrun callback counts, then keeps the count in
// FILE (one fixed-width line, rewritten in place) until it is ended (SIGTERM, SIGINT or the
// death of its parent). FILE appears once the client is active.
//
// RVL_DO_NOTHING_WORK_US=N makes each process callback spin for N microseconds instead: a
// client as long-running as the engine's, with none of its code, to tell the cost of the
// callback's length from the cost of what it does.
//
// A process of its own: the JACK client library keeps one server's engine state per
// process, so a second server's client beside the engine's would read the wrong one.

#include <jack/jack.h>

#include <atomic>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <string>
#include <sys/prctl.h>
#include <unistd.h>

namespace
{
std::atomic<int> xruns { 0 };
volatile std::sig_atomic_t ending = 0;

long workNs = 0;

long long nowNs()
{
    timespec t {};
    ::clock_gettime (CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000000000LL + t.tv_nsec;
}

int process (jack_nframes_t, void*)
{
    if (workNs > 0)
        for (const auto until = nowNs() + workNs; nowNs() < until;)
        {
        }
    return 0;
}

int xrun (void*)
{
    xruns.fetch_add (1);
    return 0;
}

void endOnSignal (int) { ending = 1; }

bool writeCount (int fd, int count)
{
    char line[16];
    const int n = std::snprintf (line, sizeof (line), "%12d\n", count);
    return ::pwrite (fd, line, (size_t)n, 0) == n;
}
} // namespace

int main (int argc, char** argv)
{
    if (argc != 3)
    {
        std::fprintf (stderr, "usage: %s SERVER FILE\n", argv[0]);
        return 2;
    }
    if (const char* work = std::getenv ("RVL_DO_NOTHING_WORK_US"))
        workNs = std::atol (work) * 1000L;
    ::prctl (PR_SET_PDEATHSIG, SIGTERM);
    std::signal (SIGTERM, endOnSignal);
    std::signal (SIGINT, endOnSignal);

    jack_status_t status {};
    auto* client = jack_client_open ("rvl-do-nothing", (jack_options_t)(JackNoStartServer | JackServerName), &status, argv[1]);
    if (client == nullptr)
    {
        std::fprintf (stderr, "the client did not open on %s (status 0x%x)\n", argv[1], (unsigned)status);
        return 1;
    }
    jack_set_process_callback (client, process, nullptr);
    jack_set_xrun_callback (client, xrun, nullptr);
    if (jack_activate (client) != 0)
    {
        jack_client_close (client);
        return 1;
    }

    // Written beside the final name and renamed, so the file is never seen empty.
    const std::string path = argv[2], temporary = path + ".part";
    const int fd = ::open (temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (fd < 0 || ! writeCount (fd, 0) || ::rename (temporary.c_str(), path.c_str()) != 0)
    {
        jack_client_close (client);
        return 1;
    }
    for (int written = 0; ending == 0;)
    {
        ::usleep (20000);
        if (const int now = xruns.load(); now != written && writeCount (fd, now))
            written = now;
    }
    writeCount (fd, xruns.load());
    ::close (fd);
    jack_deactivate (client);
    jack_client_close (client);
    return 0;
}
