#include "engine/AudioEngine.h"

/*  Implementation notes

    Vocal activation while stopped: no device, no callback in flight and the microphone
    held, so the new DSP state and Voice chain are installed directly, without the fade
    handshake of a live switch.
*/

namespace rvl
{
bool AudioEngine::isStoppedForActivation() const noexcept
{
    const auto gate = callbackGate.load();
    const auto status = getStatus();
    return ! deviceOpen.load() && ! deviceOpening.load()
           && const_cast<SharedDeviceManager&> (deviceManager).getCurrentAudioDevice() == nullptr && isGateClosed (gate)
           && isGateDrained (gate) && isStatusHeld (status) && (status & statusStopped) != 0;
}
} // namespace rvl
