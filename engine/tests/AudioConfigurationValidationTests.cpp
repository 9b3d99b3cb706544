/*
 * Checks the rules that compare an audio request with a device's capabilities, without a device or
 * a controller. validateRequest returns the first problem as a sentence, or an empty string if the
 * request is acceptable. The helpers build a matching request and device, and the table's rows
 * spoil one side or the other. Backend names and request equality are tested separately below.
 */
#include "engine/AudioConfigurationCapabilities.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace rvl
{
namespace
{
// A device that accepts the plain request below. It has one input, so 0 is its only valid
// microphone channel.
DeviceCapabilities stereoDevice (int outputs = 2)
{
    DeviceCapabilities caps;
    caps.rates = { 44100.0, 48000.0 };
    caps.buffers = { 128, 256 };
    caps.inputChannels = 1;
    caps.outputChannels = outputs;
    return caps;
}

AudioConfigurationRequest request (int backend, const char* in, const char* out)
{
    AudioConfigurationRequest r;
    r.backend = backend;
    r.inputDeviceName = std::string (in);
    r.outputDeviceName = std::string (out);
    return r;
}
} // namespace

TEST (AudioConfigurationValidation, theFirstProblemInTheFixedOrderIsReported)
{
    struct Case
    {
        const char* name;
        AudioConfigurationRequest request;
        DeviceCapabilities caps;
        const char* expected;
    };

    // The prepared values mostly depart from the valid pair in one respect, so that the expected
    // sentence can come from one rule alone.
    auto nan = request (0, "Mic", "Out");
    nan.sampleRate = std::numeric_limits<double>::quiet_NaN();
    auto negativeBuffer = request (0, "Mic", "Out");
    negativeBuffer.bufferSize = -1;
    auto probeError = stereoDevice();
    probeError.error = "Device busy.";
    auto noInputs = stereoDevice();
    noInputs.inputChannels = 0;
    auto badMic = request (0, "Mic", "Out");
    // Channels count from zero, so on a device with one input, 1 is already past the end.
    badMic.inputChannel = 1;
    auto unchosenPair = request (0, "Mic", "Out");
    unchosenPair.outputChannel = -1;
    auto lastChannelAsio = request (2, "system", "system");
    // A pair starting at channel 1 would need channel 2, which a two-output device does not have.
    // ASIO refuses this, while the shared backend accepts the same number.
    lastChannelAsio.outputChannel = 1;
    auto lastChannelShared = request (0, "Mic", "Out");
    lastChannelShared.outputChannel = 1;
    auto noRates = stereoDevice();
    noRates.rates.clear();
    auto almost48k = request (0, "Mic", "Out");
    // Off by 0.0001 Hz to show that rates are compared without a tolerance.
    almost48k.sampleRate = 48000.0001;
    auto exact48k = request (0, "Mic", "Out");
    exact48k.sampleRate = 48000.0;
    auto oddbuffer = request (0, "Mic", "Out");
    oddbuffer.bufferSize = 100;
    auto asioDefault = request (2, "", "");
    // Names and channels are both unset here. The expected sentence is about the names, which
    // shows that they are checked before the channels.
    asioDefault.inputChannel = asioDefault.outputChannel = -1;

    const Case cases[] = {
        { "empty names", request (0, "", "Out"), stereoDevice(), "Choose an input and output device." },
        { "ASIO default request", asioDefault, stereoDevice(), "Choose an input and output device." },
        { "ASIO names differ", request (2, "A", "B"), stereoDevice(), "ASIO input and output must use the same interface." },
        { "NaN rate", nan, stereoDevice(), "Invalid sample rate or buffer size." },
        { "negative buffer", negativeBuffer, stereoDevice(), "Invalid sample rate or buffer size." },
        { "probe error unchanged", request (0, "Mic", "Out"), probeError, "Device busy." },
        { "no inputs", request (0, "Mic", "Out"), noInputs, "The device needs a microphone input and audio output." },
        { "ASIO mono output", request (2, "system", "system"), stereoDevice (1), "ASIO needs a stereo output pair on the selected interface." },
        { "mic channel out of range", badMic, stereoDevice(), "Choose an available microphone channel." },
        { "pair not chosen", unchosenPair, stereoDevice(), "Choose an available headphone output pair." },
        { "ASIO pair on the last channel", lastChannelAsio, stereoDevice(), "Choose an available headphone output pair." },
        { "shared pair on the last channel", lastChannelShared, stereoDevice(), "" },
        { "no rates", request (0, "Mic", "Out"), noRates, "Device capabilities unavailable." },
        { "rate not exactly advertised", almost48k, stereoDevice(), "Sample rate is not advertised by this device." },
        { "advertised rate", exact48k, stereoDevice(), "" },
        { "buffer not advertised", oddbuffer, stereoDevice(), "Buffer size is not advertised by this device." },
        { "defaults always pass", request (0, "Mic", "Out"), stereoDevice(), "" },
    };

    // The case name is added to a failure because several rows expect the same sentence.
    for (const auto& c : cases)
        EXPECT_EQ (validateRequest (c.request, c.caps), c.expected) << c.name;
}

TEST (AudioConfigurationValidation, backendNamesAreExactAndUnknownNumbersAreTheSharedBackend)
{
    EXPECT_STREQ (backendTypeName (0), "Windows Audio");
    EXPECT_STREQ (backendTypeName (1), "Windows Audio (Low Latency Mode)");
    EXPECT_STREQ (backendTypeName (2), "ASIO");
    // 7 is no known backend and gets the name of backend 0 instead of a null pointer or an error.
    EXPECT_STREQ (backendTypeName (7), "Windows Audio");
}

TEST (AudioConfigurationValidation, requestsCompareEveryFieldAndNaNIsNeverEqual)
{
    AudioConfigurationRequest a, b;
    EXPECT_EQ (a, b);
    b.timer1ms = true;
    EXPECT_NE (a, b);
    a.sampleRate = b.sampleRate = std::numeric_limits<double>::quiet_NaN();
    // Reset so that the rate is the only difference left. Both rates are NaN, and NaN compares
    // unequal even to itself.
    b.timer1ms = false;
    EXPECT_NE (a, b);
}
} // namespace rvl
