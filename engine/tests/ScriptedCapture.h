#pragma once

#include "platform/ApplicationCapture.h"

#include <cmath>
#include <memory>
#include <vector>

namespace rvl::test
{
/** A capture the test drives by hand: it remembers what the engine asked of it and lets
    the test start a stream, feed frames, classify the route and set the status. */
class ScriptedCapture final : public platform::ApplicationCapture
{
public:
    explicit ScriptedCapture (platform::ApplicationCaptureSink& s)
        : sink (s)
    {
    }

    void setTarget (const platform::CaptureTarget& t) override
    {
        target = t;
        ++targetsSet;
    }
    void setRouteContext (bool running, const juce::String& device, bool isAsio) override
    {
        engineRunning = running;
        outputDevice = device;
        asio = isAsio;
        ++contextsSet;
    }

    /** A running stream on a route of the given class. */
    void startStream (int routeClass = platform::routeSeparateEndpoint)
    {
        sink.captureStatusChanged (platform::captureRunning, 0);
        sink.captureStreamStarted();
        sink.routeClassified (routeClass, "scripted route " + juce::String (routeClass));
    }

    /** Frames of a constant stereo value, fed in blocks of 480 as a capture thread would. */
    void feed (int frames, float left = 0.25f, float right = -0.25f)
    {
        std::vector<float> block (2 * 480);
        for (int done = 0; done < frames;)
        {
            const int n = std::min (480, frames - done);
            for (int i = 0; i < n; ++i)
            {
                block[(size_t)(2 * i)] = left;
                block[(size_t)(2 * i + 1)] = right;
            }
            sink.captureFrames (block.data(), n);
            done += n;
        }
    }

    platform::ApplicationCaptureSink& sink;
    platform::CaptureTarget target;
    int targetsSet = 0, contextsSet = 0;
    bool engineRunning = false, asio = false;
    juce::String outputDevice;
};

/** Creates scripted captures and keeps them in creation order: the music lane's first. */
struct ScriptedCaptures
{
    std::vector<ScriptedCapture*> made;

    platform::ApplicationCaptureFactory factory()
    {
        return [this] (platform::ApplicationCaptureSink& sink, bool) -> std::unique_ptr<platform::ApplicationCapture>
        {
            auto capture = std::make_unique<ScriptedCapture> (sink);
            made.push_back (capture.get());
            return capture;
        };
    }
};
} // namespace rvl::test
