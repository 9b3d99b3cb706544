/*
 * Checks the texts and the behaviour of the record and call buttons. The caption and name
 * functions are called directly, without a window. The longer test builds an engine and a window
 * over a fake audio device, and a thread calls the engine's audio callback at the pace of a 48 kHz
 * device. Clicks and configuration requests take effect while the message loop is pumped, so the
 * test waits for a state after such a step. The order is: open audio, go live, start the
 * callbacks, record, feed the call, stop, then stop the audio during a second recording.
 */
#include "engine/AudioEngine.h"
#include "engine/tests/ProvokingDeviceType.h"
#include "tests/support/EngineTestSupport.h"
#include "tests/support/PulseServer.h"
#include "ui/main/MainComponent.h"
#include "ui/main/RecordingAndCall.h"
#include "ui/main/RecordingAndCallTexts.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

namespace rvl
{
// The result is the file name without folder and extension, in its own letter case. discordPTB is
// accepted although letters follow the application's name, while zoomplayer and "Online LINE" are
// refused, because zoom and line have to be the whole name. Both slash styles are understood, and
// app.v2 shows that a dot in a folder is not taken for the start of an extension.
TEST (StatusBarTexts, aCallApplicationIsFoundByItsFileNameAndShortNamesMustMatchWhole)
{
    const struct
    {
        juce::StringArray paths;
        const char* found;
    } cases[] = {
        { { "", "C:\\Apps\\discordPTB.exe" }, "discordPTB" },
        { { "/opt/Spotify/spotify", "/usr/bin/ZOOM" }, "ZOOM" },
        { { "C:\\x\\ZOOM.EXE" }, "ZOOM" },
        { { "/usr/bin/zoomplayer", "C:\\x\\Online LINE.exe" }, "" },
        { { "/usr/share/teams/teams-for-linux" }, "teams-for-linux" },
        { { "/usr/lib/app.v2/line" }, "line" },
        { { "", "", "", "" }, "" },
    };
    for (const auto& c : cases)
        EXPECT_EQ (findCallApplicationName (c.paths), c.found) << c.paths.joinIntoString (" | ");
}

TEST (StatusBarTexts, theCaptionsFollowTheStates)
{
    EXPECT_EQ (recordButtonCaption (false, 12.0), "Record");
    // Seconds are cut, not rounded: 5.7 shows as 00:00:05. The 12.0 above is ignored because
    // nothing is being recorded.
    EXPECT_EQ (recordButtonCaption (true, 5.7), "Stop 00:00:05");
    for (const auto& [state, caption] : std::vector<std::pair<int, const char*>> {
             { 0, "Call: Off" },
             { 1, "Call: ..." },
             { 2, "Call: On" },
             { 3, "Call: ..." },
             { 4, "Call: ..." } })
        EXPECT_EQ (callButtonCaption (state), caption) << state;
}

namespace
{
// A missing control, or one that is not a button, is recorded as a failure, and the caller gets a
// shared dummy button, so the test goes on without dereferencing null. The dummy is static so that
// the reference stays valid after the return.
juce::Button& button (MainComponent& m, const char* id)
{
    auto* b = dynamic_cast<juce::Button*> (m.findControl (id));
    EXPECT_NE (b, nullptr) << id;
    static juce::TextButton none;
    return b != nullptr ? *b : none;
}

/** The driver's thread of a device that never renders by itself: one 256-frame block every
    5.33 ms, as a 48 kHz device calls back. */
class RealTimeCallbacks
{
public:
    explicit RealTimeCallbacks (AudioEngine& e)
        : engine (e)
    {
        thread = std::thread ([this]
                              {
                                  std::vector<float> l (256), r (256);
                                  float* outputs[2] = { l.data(), r.data() };
                                  const float* inputs[1] = { nullptr };
                                  auto next = std::chrono::steady_clock::now();
                                  while (running)
                                  {
                                      engine.audioDeviceIOCallbackWithContext (inputs, 1, outputs, 2, 256, {});
                                      // The deadline advances by a fixed step, 256 / 48000 s =
                                      // 5333 microseconds, instead of being taken from the current
                                      // time, so the time spent in the callback does not add up to
                                      // drift. After a late block sleep_until returns at once and
                                      // the loop catches up.
                                      next += std::chrono::microseconds (5333);
                                      std::this_thread::sleep_until (next);
                                  }
                              });
    }
    ~RealTimeCallbacks()
    {
        // The flag has to fall before the join, or the loop would never end. After the join this
        // thread can no longer touch the engine, so this object must be destroyed before the
        // engine.
        running = false;
        thread.join();
    }

private:
    AudioEngine& engine;
    std::atomic<bool> running { true };
    std::thread thread;
};
} // namespace

TEST (StatusBar, recordAndCallShowWhatTheyDoAndStoppingAudioSavesTheRecording)
{
    RVL_REQUIRE_PULSEAUDIO();
    juce::ScopedJuceInitialiser_GUI gui;
    test::PulseServer pulse;
    ASSERT_TRUE (pulse.start()) << "pulseaudio did not start";
    ASSERT_GE (pulse.loadNullSink ("cable_fixture", "CABLE Input (Fixture)"), 0);

    test::EngineFolder vst;
    juce::TemporaryFile scratch;
    const auto folder = scratch.getFile();
    ASSERT_TRUE (folder.createDirectory());
    const auto settings = folder.getChildFile ("Ravelinthorpe-settings.xml");
    {
        // Declared before the engine, because its device factory captures this object by
        // reference. The inner block destroys window and engine before the folder they use is
        // deleted.
        test::Provocations provocations;
        AudioEngine engine (false, true, "", vst.path(), false, [&] (int backend) -> std::unique_ptr<juce::AudioIODeviceType>
                            {
                                return backend == 1 ? nullptr : std::make_unique<test::ProvokingDeviceType> (backend, provocations);
                            });
        MainComponent m (&engine, false, settings, std::nullopt, {});
        m.setSize (1280, 800);
        EXPECT_EQ (m.getRecordingAndCall().getRecordingFolder(), folder.getChildFile ("Recordings"));
        EXPECT_TRUE (button (m, "record").isVisible());
        EXPECT_TRUE (button (m, "call").isVisible());
        EXPECT_EQ (button (m, "call").getButtonText(), "Call: Off");

        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          return ! m.getController()->getStatus().busy;
                                      },
                                      10000));
        AudioConfigurationRequest request;
        request.inputDeviceName = "Mic";
        request.outputDeviceName = "Phones";
        request.sampleRate = 48000.0;
        m.getController()->configure (request, AudioConfigurationController::startAudio);
        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          return ! m.getController()->getStatus().busy && engine.isDeviceOpen();
                                      },
                                      10000))
            << m.getController()->getStatus().text;
        ASSERT_TRUE (engine.goLive());
        auto device = std::make_unique<RealTimeCallbacks> (engine);
        test::pumpFor (200);

        button (m, "record").triggerClick();
        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          return m.getRecordingAndCall().getRecorder()->isRecording();
                                      },
                                      2000))
            << m.getStatusText();
        const auto file = m.getRecordingAndCall().getRecorder()->getStatus().file;
        EXPECT_EQ (file.getParentDirectory(), folder.getChildFile ("Recordings"));
        EXPECT_TRUE (m.getStatusText().endsWith ("Recording to " + file.getFileName())) << m.getStatusText();

        const auto cables = CallFeed::findVirtualCables();
        ASSERT_FALSE (cables.empty());
        m.getRecordingAndCall().getCallFeed()->start (cables.front());

        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          // The caption stays for about a second, and the polling
                                          // has to meet it there. At 256 frames a block, five
                                          // seconds of 48 kHz audio are 240000 / 256 = 937.5
                                          // blocks, delivered in real time.
                                          return button (m, "record").getButtonText() == "Stop 00:00:05";
                                      },
                                      12000))
            << button (m, "record").getButtonText();
        EXPECT_EQ (button (m, "call").getButtonText(), "Call: On");
        EXPECT_TRUE (button (m, "record").getToggleState()); // the primary style
        EXPECT_TRUE (button (m, "call").getToggleState());

        const auto shot = m.createComponentSnapshot (m.getLocalBounds(), true, 1.0f);
        const auto png = juce::File::getCurrentWorkingDirectory().getChildFile ("ui-status-bar").getChildFile ("recording-and-call.png");
        png.getParentDirectory().createDirectory();
        // FileOutputStream appends to a file that exists, so the old picture has to go first.
        png.deleteFile();
        {
            juce::FileOutputStream out (png);
            ASSERT_TRUE (out.openedOk());
            ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (shot.getClippedImage ({ 0, 800 - 80, 1280, 80 }), out));
        }

        button (m, "record").triggerClick();
        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          return button (m, "record").getButtonText() == "Record";
                                      },
                                      3000));
        EXPECT_TRUE (m.getStatusText().endsWith ("Recording saved. " + file.getFileName())) << m.getStatusText();
        EXPECT_FALSE (button (m, "record").getToggleState());
        EXPECT_GE (m.getRecordingAndCall().getRecorder()->getStatus().elapsedSeconds, 5.0);

        // Audio stops while recording: the next eighth tick saves the file.
        button (m, "record").triggerClick();
        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          return m.getRecordingAndCall().getRecorder()->isRecording();
                                      },
                                      2000));
        const auto second = m.getRecordingAndCall().getRecorder()->getStatus().file;
        m.getRecordingAndCall().getCallFeed()->stop();
        // The callback thread is joined before the stop is requested, so it delivers no block
        // while the device closes.
        device.reset();
        m.getController()->configure (request, AudioConfigurationController::stopAudioRun);
        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          return ! m.getRecordingAndCall().getRecorder()->isRecording();
                                      },
                                      8000));
        // The caption may follow the recorder on a later tick, so it gets a wait of its own.
        ASSERT_TRUE (test::pumpUntil ([&]
                                      {
                                          return button (m, "record").getButtonText() == "Record";
                                      },
                                      1000));
        EXPECT_TRUE (m.getStatusText().endsWith ("Audio stopped, so the recording was saved: " + second.getFileName()))
            << m.getStatusText();
        EXPECT_EQ (button (m, "call").getButtonText(), "Call: Off");
        // Stopping the controller takes effect over time; the pumping lets it finish before the
        // window and the engine are destroyed at the end of the block.
        m.getController()->stop();
        test::pumpUntil ([&]
                         {
                             return m.getController()->isFinished();
                         },
                         5000);
    }
    folder.deleteRecursively();
}
} // namespace rvl
