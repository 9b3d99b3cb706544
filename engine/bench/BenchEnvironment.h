#pragma once

// What the JACK bench and its paced anchor read from the environment and the machine, so
// that both run for the same time and report the load alike.

#include <cstdlib>
#include <fstream>
#include <string>

namespace rvl::bench
{
/** RVL_JACK_BENCH_SECONDS, 300 when unset or not a positive number. */
inline int jackBenchSeconds()
{
    const char* text = std::getenv ("RVL_JACK_BENCH_SECONDS");
    const int seconds = text != nullptr ? std::atoi (text) : 0;
    return seconds > 0 ? seconds : 300;
}

/** Whether the environment variable reads "1". */
inline bool environmentSwitch (const char* name)
{
    const char* text = std::getenv (name);
    return text != nullptr && std::string (text) == "1";
}

/** The one-minute load average. */
inline double loadAverage()
{
    std::ifstream in ("/proc/loadavg");
    double one = 0.0;
    in >> one;
    return one;
}
} // namespace rvl::bench
