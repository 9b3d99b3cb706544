/*
 * Compares two device choices by all eight fields, so requests that differ only in the timer wish
 * are unequal.
 */
#include "storage/AudioConfigurationRequest.h"

namespace rvl
{
bool AudioConfigurationRequest::operator== (const AudioConfigurationRequest& other) const noexcept
{
    // The names compare byte for byte, so case matters.
    return backend == other.backend
           && inputDeviceName == other.inputDeviceName
           && outputDeviceName == other.outputDeviceName
           && sampleRate == other.sampleRate
           && bufferSize == other.bufferSize
           && inputChannel == other.inputChannel
           && outputChannel == other.outputChannel
           && timer1ms == other.timer1ms;
}
} // namespace rvl
