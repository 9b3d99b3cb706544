/*
 * Applies the fade commands to the voice on the audio thread, keeping the command in force, the
 * gain and the step as plain members while commands, acknowledgements and faults pass through
 * atomics. A chunk takes over a new command, renders and ramps inside a gate pass, and
 * acknowledges after the pass has ended. Ramping to 0 or a fault closes the gate, so later chunks
 * are silence until a fade-in opens it or reset() runs.
 */
#include "engine/VocalFade.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
void VocalFade::reset (double rate) noexcept
{
    if (! std::isfinite (rate) || rate <= 0.0)
        rate = 48000.0;
    fadeCommand.exchange (0);
    fadeOutAck.exchange (0);
    fadeInAck.exchange (0);
    faultWord.exchange (0);
    commandInForce = 0;
    gain = 1.0f;
    // At 48000 Hz the ramp is 0.015 * 48000 = 720 frames, so step is 1/720; the max keeps very low
    // rates from giving a step above 1.
    step = (float)(1.0 / std::max (1.0, 0.015 * rate));
    publishedGain.store (1.0f);
    closeGate (gate);
    openGate (gate);
}

int VocalFade::getFadeFrames() const noexcept { return (int)std::lround (1.0 / (double)step); }

void VocalFade::takeOverCommand() noexcept
{
    const auto command = fadeCommand.load();
    if (command == commandInForce)
        return;
    commandInForce = command;
    if ((command & 3) == commandFadeIn && faultWord.load() == 0)
        openGate (gate);
}

void VocalFade::applyFade (int numFrames, float* headphoneVoice, float* streamVoice, bool vstFaulted) noexcept
{
    const auto committed = committedRequestId.load();
    if (vstFaulted && committed != 0)
    {
        faultWord.store (committed);
        closeGate (gate);
        gain = 0.0f;
    }

    const bool faulted = faultWord.load() != 0;
    const auto kind = commandInForce & 3;
    for (int i = 0; i < numFrames; ++i)
    {
        // The clamps land on exactly 0 and 1, which the equality tests here and in acknowledge()
        // depend on.
        if (faulted)
            gain = 0.0f;
        else if (kind == commandFadeOut)
            gain = std::max (0.0f, gain - step);
        else if (kind == commandFadeIn)
            gain = std::min (1.0f, gain + step);

        for (float* out : { headphoneVoice, streamVoice })
            if (out != nullptr)
            {
                out[2 * i] *= gain;
                out[2 * i + 1] *= gain;
            }
    }
    publishedGain.store (gain);

    if ((kind == commandFadeOut && gain == 0.0f) || faulted)
        closeGate (gate);
}

void VocalFade::acknowledge() noexcept
{
    const auto kind = commandInForce & 3;
    const auto id = commandInForce >> 2;
    const auto word = gate.load();
    if (kind == commandFadeOut && isGateClosed (word) && isGateDrained (word))
        fadeOutAck.store (id);
    if (kind == commandFadeIn && gain == 1.0f && faultWord.load() == 0)
        fadeInAck.store (id);
}

void VocalFade::silence (int numFrames, float* a, float* b) noexcept
{
    for (float* out : { a, b })
        if (out != nullptr)
            std::fill (out, out + 2 * std::max (0, numFrames), 0.0f);
}
} // namespace rvl
