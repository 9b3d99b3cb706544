#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace rvl
{
/** What a room capture heard. */
enum class RoomCaptureOutcome
{
    learned,
    noSignal, // too few band frames: the noise stage did not run
    voiceHeard,
    tooLoud,
    silence
};

struct RoomCaptureResult
{
    RoomCaptureOutcome outcome = RoomCaptureOutcome::noSignal;
    std::array<float, 24> profileDb {}; // per band: median + 1 dB in 0.5 dB steps, -120..-20
};

using RoomFrame = std::array<float, 24>;

/** The room profile of a capture: fewer than 60 frames is no signal; 8 or more bands whose
    quartiles lie more than 12 dB apart are a voice; a band above -24 dB is too loud and
    nothing above -110 dB is silence. Short events (a key press) do not move a median. Pure. */
RoomCaptureResult evaluateRoomCapture (const std::vector<RoomFrame>& frames);

/** The timing of "Learn my room": 120 editor ticks (four seconds at 30 Hz), the first 12
    left for the room to settle, then at most one band frame a tick whenever the noise
    stage's frame counter moved.

    The stage publishes a frame per processed pass, but a device with large buffers runs
    few callbacks a second, and the editor can only see one new frame per callback. When
    frames kept arriving but too slowly to reach the 60 the evaluation needs, the capture
    runs on, at the rate the frames really came, until it could hold as many frames as a
    fast device gives (at most 30 seconds in all). [message thread] */
class RoomLearner
{
public:
    static constexpr int captureTicks = 120, settleTicks = 12, neededFrames = 60, fullFrames = 108, longestTicks = 900;

    void start (std::uint32_t frameCounter);
    void stop();
    bool isRunning() const { return countdown > 0; }
    /** Ticks left; what the summary counts down. */
    int getCountdown() const { return countdown; }

    enum class Step
    {
        running,
        wholeSecond, // the countdown reached a whole second: the summary changed
        finished
    };
    /** One editor tick with the stage's frame counter and its 24 band levels. */
    Step tick (std::uint32_t frameCounter, const RoomFrame& levels);

    const std::vector<RoomFrame>& getFrames() const { return frames; }
    int getElapsedTicks() const { return elapsed; }

private:
    std::vector<RoomFrame> frames;
    std::uint32_t lastCounter = 0;
    int countdown = 0, elapsed = 0;
    int firstArrival = -1, lastArrival = -1;
    bool extended = false;
};
} // namespace rvl
