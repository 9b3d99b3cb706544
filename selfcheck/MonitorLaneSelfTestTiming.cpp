// The monitor-lane phases of the stream offset and its automatic value, and the return timing.

#include "selfcheck/MonitorLaneSuite.h"

namespace rvl::monitorlane
{
// Checks when voice and music reach Stream, first for the manual offset and the automatic value,
// then for music that also runs through a Return. A positive total delays Stream music, and a
// negative one delays Stream voice by the remainder, while the headphones stay at 0 samples. The
// offset phase expects a voice chain with gain 1 and no delay. The Return phase adds its own
// effects and uses pumpCapturedMusic to feed a source and collect what Stream puts out.
void MonitorLaneSuite::offsetAndAuto()
{
    auto& r = *renderer;
    auto& alignment = engine->getStreamAlignment();
    alignment.setStreamMusicTiming (true, -5.0f);
    r.noisePlusOne (20);
    log.record ("-5 ms with no plugin delay moves Stream voice 240 samples later", r.matches (1.0, 240, 1.0, 0) && streamMusicDelay() == 0);

    setSafetyHold (*engine);
    bool closed = true;
    // The first three blocks are left for the mute to close. From the fourth on each left sample
    // must be exactly zero, so nothing held back by the 240-sample delay may still come out.
    for (int b = 0; b < 6; ++b)
    {
        r.render (LaneRenderer::Kind::noise);
        if (b >= 3)
            for (int j = 0; j < blockFrames; ++j)
                closed = closed && r.streamVoice[(size_t)(2 * j)] == 0.0f;
    }
    log.record ("Mute still closes a delayed Stream voice at once", closed);

    goLive (*engine);
    alignment.setStreamMusicTiming (true, 5.0f);
    r.noisePlusOne (20);
    log.record ("+5 ms moves Stream music instead", r.matches (1.0, 0, 1.0, 0) && streamMusicDelay() == 240);

    alignment.setStreamMusicTiming (true, 400.0f);
    log.record ("Offset is limited", alignment.getOffsetMs() == 40.0f);
    // The offset stands at its limit of 40 from the step before, so reading 0 shows a real reset
    // and not a value that was ignored.
    alignment.setStreamMusicTiming (true, std::numeric_limits<float>::quiet_NaN());
    log.record ("A non-number resets the offset", alignment.getOffsetMs() == 0.0f);
    log.record ("Round trip limits", validDeviceLatency (2147483647, 2147483647, 48000) == 0);

    alignment.setStreamAuto (true);
    r.blocks (LaneRenderer::Kind::noise, 10);
    const auto rate = (double)engine->getSampleRate();
    log.record ("No driver report, no change", alignment.getDeviceLatencySamples() * 1000.0 / rate == 0.0 && streamMusicDelay() == 0);

    engine->stopAudio();
    // These are static members, set before the device starts and put back to 0 at the end so that
    // they do not reach later phases. Auto uses their sum, 250 + 293 = 543.
    PresetUiDevice::inputLatencySamples = 250;
    PresetUiDevice::outputLatencySamples = 293;
    log.require ("Start with a reporting device", attach());
    goLive (*engine);
    alignment.setStreamAuto (false);
    r.blocks (LaneRenderer::Kind::noise, 20);
    {
        const auto second = makeSuiteEngine (false, {}, true);
        log.record ("Off by default and off means off", ! second->getStreamAlignment().isAuto() && streamMusicDelay() == 0);
    }
    alignment.setStreamAuto (true);
    r.noisePlusOne (20);
    log.record ("Auto adds 543 samples to Stream music only", streamMusicDelay() == 543 && r.matches (1.0, 0, 1.0, 0));
    alignment.setStreamMusicTiming (true, 5.0f);
    r.blocks (LaneRenderer::Kind::noise, 20);
    log.record ("Manual offset adds on top", streamMusicDelay() == 783);
    // At 48 kHz, -20 ms is -960 samples. 543 - 960 = -417, so the music delay stops at 0 and the
    // voice takes the other 417.
    alignment.setStreamMusicTiming (true, -20.0f);
    r.noisePlusOne (20);
    log.record ("A large negative offset then moves the voice by the rest", streamMusicDelay() == 0 && r.matches (1.0, 417, 1.0, 0));
    alignment.setStreamMusicTiming (true, 0.0f);
    alignment.setStreamAuto (false);
    r.blocks (LaneRenderer::Kind::noise, 20);
    PresetUiDevice::outputLatencySamples = 0;
    PresetUiDevice::inputLatencySamples = 0;
}

// Plays the given number of blocks with lane 0 held at a constant level and appends Stream's left
// samples to collected. Without a source it returns at once and collects nothing. The tap is read
// even when collected is null, so warm-up audio does not stay behind for the next call.
void MonitorLaneSuite::pumpCapturedMusic (int blocks, float level, std::vector<float>* collected)
{
    auto* source = engine->getLaneSource (0);
    if (source == nullptr)
        return;
    std::array<float, blockFrames> silence {};
    std::array<StereoFrame, blockFrames> frames;
    for (int b = 0; b < blocks; ++b)
    {
        EngineFixtureAccess::exchangeLaneCapturing (*engine, 0, true);
        auto& route = source->getRouteWord();
        // Replaces only the class bits and adds one change to the word, keeping the rest. A failed
        // exchange reloads word, so the loop tries again with the current value, and a route
        // already in class 3 is left uncounted.
        for (auto word = route.load(); routeword::routeClassOf (word) != 3;)
            if (route.compare_exchange_weak (word, ((word & ~routeword::classMask) | 3) + routeword::oneChange))
                break;
        auto& ring = source->getRing();
        while (ring.available() < 2560)
            ring.push ({ level, level });
        host().serviceDeferredWork();
        const float* inputs[1] = { silence.data() };
        float* outputs[2] = { renderer->left.data(), renderer->right.data() };
        engine->audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, blockFrames, juce::AudioIODeviceCallbackContext {});
        auto& tap = engine->getStreamTap();
        // A block is kept only if the tap's state is the same before and after the read and its
        // lowest bit is set. Samples read across a change of state would spoil the timing measured
        // later.
        const auto stateBefore = tap.getState();
        const auto got = tap.read (frames.data(), blockFrames);
        if (collected != nullptr && tap.getState() == stateBefore && (tap.getState() & 1) != 0)
            for (int i = 0; i < got; ++i)
                collected->push_back (frames[(size_t)i].left);
    }
}

void MonitorLaneSuite::returnTiming()
{
    engine->stopAudio();
    log.require ("Delay for the Return check", add ("Delay 256"));
    log.require ("Return effect", add ("Identity", return1Chain));
    MusicApplication app;
    app.processId = 60001;
    app.creationTime = 1;
    app.executablePath = "/RavelinthorpeFixtures/App-A.exe"; // opaque text, in the local form an owner identity takes
    app.displayName = "App A";
    log.require ("Offline music source", engine->setApplicationSource (0, app));

    auto& lane = engine->getReturnLane (0);
    lane.tryAdd (true);
    lane.enabled.store (1);
    lane.vocalSend.setLevel (0.0f);
    lane.streamLevel.setLevel (1.0f);
    lane.headphonesLevel.setLevel (0.0f);
    lane.returnLevel.setLevel (1.0f);
    lane.appSend[0].setLevel (1.0f);
    auto& mixer = engine->getStreamMixer();
    mixer.getLevelControl (StreamMixer::streamMusicLevel).setLevel (1.0f);
    mixer.getLevelControl (StreamMixer::streamVoiceLevel).setLevel (0.0f);
    mixer.getLevelControl (StreamMixer::masterLevel).setLevel (1.0f);

    log.require ("Start with music", attach());
    // The silent blocks let levels and delays settle, so the step from 0 to 0.1 is the only rise
    // in the collected samples.
    pumpCapturedMusic (120, 0.0f, nullptr);
    std::vector<float> s;
    pumpCapturedMusic (60, 0.1f, &s);
    const float final = s.empty() ? 0.0f : s.back();
    const auto firstAbove = [&s] (float threshold)
    {
        for (size_t i = 1; i < s.size(); ++i)
            if (s[i] > threshold)
                return (int)i;
        return 0;
    };
    // Music and Return add 0.1 each, 0.2 in all, so the thresholds are 0.05 and 0.15. If one came
    // 256 samples late, the sum would wait at 0.1 between them and o - t would be about 256, far
    // above 63.
    const int t = firstAbove (0.25f * final), o = firstAbove (0.75f * final);
    numbers->setProperty ("returnFinalLevel", final);
    numbers->setProperty ("returnRiseSamples", o - t);
    log.record ("Music and its Return add up on Stream", std::abs (final - 0.2f) < 0.004f);
    log.record ("They arrive together", o >= t && o - t <= 63);
    lane.remove();
    engine->stopAudio();
}
} // namespace rvl::monitorlane
