#pragma once

// What the engine benches share: the voice chain they time, the way the server benches go
// live, and what the JACK bench and its paced anchor read from the environment and the
// machine, so that both run for the same time and report the load and a thread's switches
// alike.

#include "dsp/VocalSettings.h"
#include "dsp/bench/EveryCustomEngine.h"
#include "engine/AudioEngine.h"
#include "engine/EngineConfigurationHost.h"
#include "tests/support/EngineTestSupport.h"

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

/** The built-in voice chain fully on: every stage, echo and both reverb sends. */
inline void configureFullVoiceChain (AudioEngine& engine)
{
    VocalSettings settings;
    settings.effectsOn = true;
    settings.stageMask = allVocalStages;
    settings.compression = 60;
    settings.echoLevel = 40;
    settings.reverbSendA = 40;
    settings.reverbSendB = 40;
    engine.getVocalProcessor().controls.vocalSettings.store (encodeVocalSettings (settings));
}

/** The full chain with every stage on its custom engine besides. */
inline void configureEveryCustomEngine (AudioEngine& engine)
{
    configureFullVoiceChain (engine);
    enableEveryCustomEngine (engine.getVocalProcessor().controls);
}

/** Starts the request's devices through the controller and goes live as the window's button
    would: false where it did not connect within 20 s or go live within 5 s more. */
inline bool connectAndGoLive (AudioConfigurationController& controller, AudioEngine& engine, const AudioConfigurationRequest& request)
{
    controller.configure (request, AudioConfigurationController::startAudio);
    const bool connected = test::pumpUntil ([&]
                                            {
                                                return ! controller.getStatus().busy;
                                            },
                                            20000)
                           && controller.getStatus().text == "Connected.";
    return connected && test::goLiveWhenFree (engine, 5000);
}

/** Migrations and involuntary switches of one thread of this process, -1 where unread. */
struct ThreadSwitches
{
    long long migrations = -1, involuntary = -1;
};

inline ThreadSwitches readThreadSwitches (int tid)
{
    ThreadSwitches s;
    const std::string folder = "/proc/self/task/" + std::to_string (tid) + "/";
    {
        std::ifstream in (folder + "status");
        for (std::string line; std::getline (in, line);)
            if (line.rfind ("nonvoluntary_ctxt_switches:", 0) == 0)
                s.involuntary = std::atoll (line.c_str() + 27);
    }
    {
        std::ifstream in (folder + "sched");
        for (std::string line; std::getline (in, line);)
            if (line.find ("se.nr_migrations") != std::string::npos)
                s.migrations = std::atoll (line.substr (line.find (':') + 1).c_str());
    }
    return s;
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
