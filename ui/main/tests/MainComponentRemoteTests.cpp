/*
 * Drives the real main window through its Unix control socket and its shortcut keys, and checks
 * the results in the status lines, the mixer's master word and the project state. The fixture
 * builds the window, opens the socket by applying the shortcut list, and connects a client. Window
 * and client share one thread, so the tests must pump messages or call the timer callback
 * themselves for commands to run and status lines to arrive. Client bytes collect in one buffer,
 * from which whole lines are cut and parsed. Later tests cover input limits, lost and foreign
 * peers, a socket owned by another process, and the shortcuts window.
 */
#include "media/tests/MediaTestSupport.h"
#include "platform/X11Display.h"
#include "storage/ProjectLegacyFile.h"
#include "tests/support/LocalSocketClient.h"
#include "ui/look/ConfirmDialog.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainControls.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/ProjectCommands.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/RemoteControl.h"
#include "ui/main/SettingsAndUpdate.h"
#include "ui/main/tests/MainWindowTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace rvl
{
namespace
{
// Joins the text without escaping, so neither argument may hold a quote or a backslash. An empty
// target gives 39 bytes plus the command, newline included: "bgm.stop" makes 47 and
// "master.toggle" 52. The size tests below rest on these lengths.
juce::String commandLine (const juce::String& command, const juce::String& target = {})
{
    return "{\"version\":1,\"command\":\"" + command + "\",\"target\":\"" + target + "\"}\n";
}

/** Readies a bare X server for windows before the framework opens it. */
struct DisplayForWindows
{
    // Bases are constructed in the order they are listed, so standing ahead of MainWindowFixture
    // makes this run before that fixture's constructor.
    DisplayForWindows() { platform::prepareXDisplayForWindows(); }
};

/** The real main component over a stopped engine, its control socket in a private runtime
    folder, and a client on it. */
struct MainComponentRemoteTest : ::testing::Test, DisplayForWindows, test::MainWindowFixture
{
    // Must exist before make() is called, which is why the tests create the window in their
    // bodies. Members are destroyed in reverse order, so the client goes before the folder that
    // holds the socket.
    test::PrivateRuntimeFolder runtime;
    test::LocalSocketClient client;
    // Bytes read but not yet returned as a line; an incomplete tail waits here for the next
    // linesAfter call.
    juce::String received;

    // The name has to match the one the window binds, because connecting, the mode change and the
    // existence checks all go through this path.
    juce::File socketFile() const { return runtime.folder.getChildFile ("VelquistRavelinthorpe-Control-v1"); }

    // Refers to the mixer's live word, which holds gain and mute together. Tests load it to see a
    // command's effect directly, without waiting for a status line.
    GainWord& masterWord() { return engine->getStreamMixer().getLevelControl (StreamMixer::masterLevel).getWord(); }

    // Applying the unchanged list with true is what opens the socket, so it must come before the
    // connect. It also counts as one project edit. The checks are EXPECTs because a fatal ASSERT
    // needs a function that returns void.
    MainComponent& openWithSocket()
    {
        auto& m = make();
        EXPECT_TRUE (settle());
        EXPECT_TRUE (m.getRemoteControl().applyShortcuts (m.getRemoteControl().getShortcuts(), true).wasOk());
        EXPECT_TRUE (client.connect (socketFile()));
        return m;
    }

    /** Runs the window's ticks for a while and collects what the client receives. */
    juce::StringArray linesAfter (int milliseconds)
    {
        const auto end = juce::Time::getMillisecondCounter() + (juce::uint32)milliseconds;
        while (juce::Time::getMillisecondCounter() < end)
        {
            // Pumping gives the window's timer its turn on this thread; the short read then takes
            // whatever the ticks have sent.
            test::pumpFor (10);
            received << client.readFor (1);
        }
        juce::StringArray lines;
        // Takes whole lines only. With "a\nb\nc" received, it returns "a" and "b" and leaves "c"
        // in the buffer.
        while (received.contains ("\n"))
        {
            lines.add (received.upToFirstOccurrenceOf ("\n", false, false));
            received = received.fromFirstOccurrenceOf ("\n", false, false);
        }
        return lines;
    }

    // Returns the newest status within the wait. The default of 400 ms is longer than the 250 ms
    // between lines, so one normally arrives. With no line the result is a void var, whose members
    // read as false, 0 or an empty string.
    juce::var lastStatus (int milliseconds = 400)
    {
        const auto lines = linesAfter (milliseconds);
        return lines.isEmpty() ? juce::var() : juce::JSON::parse (lines[lines.size() - 1]);
    }
};

TEST_F (MainComponentRemoteTest, theStatusLineCarriesItsMembersInOrderAtMostFourTimesASecond)
{
    auto& m = openWithSocket();
    // At one line per 250 ms, 1100 ms has room for lines at about 0, 250, 500, 750 and 1000 ms, so
    // five at most; four allows for one coming late.
    const auto lines = linesAfter (1100);
    ASSERT_GE (lines.size(), 4);
    EXPECT_LE (lines.size(), 5) << "one on connecting, then at most every 250 ms";

    const auto status = juce::JSON::parse (lines[0]);
    auto* object = status.getDynamicObject();
    ASSERT_NE (object, nullptr) << lines[0];
    juce::StringArray names;
    // The parsed object keeps its properties in the order they were read, so the joined names show
    // the order on the wire.
    for (const auto& p : object->getProperties())
        names.add (p.name.toString());
    EXPECT_EQ (names.joinIntoString (","), "version,project,micMuted,running,busy,masterMuted,bgmPlaying,bgmState,pads");
    // The added byte is the newline that linesAfter cut off.
    EXPECT_LE (lines[0].getNumBytesAsUTF8() + 1, 4096u);
    EXPECT_EQ ((int)status["version"], 1);
    EXPECT_EQ (status["project"].toString().length(), 32);
    EXPECT_TRUE ((bool)status["micMuted"]) << "a stopped engine holds the microphone";
    EXPECT_FALSE ((bool)status["busy"]);
    EXPECT_EQ ((int)status["bgmState"], 0);
    const auto library = engine->getMediaEngine().getLibrary();
    ASSERT_EQ (status["pads"].size(), 3);
    EXPECT_EQ (status["pads"][1]["id"].toString(), library.pads[1].id);
    EXPECT_FALSE ((bool)status["pads"][0]["playing"]);
    EXPECT_EQ (m.getProjectSession().getProjectEditCount(), 1u) << "applying the shortcuts marks the project";
}

TEST_F (MainComponentRemoteTest, theStatusNamesTheProjectThatIsOpenAsItChanges)
{
    auto& m = openWithSocket();
    // Presses the second button of any open ConfirmDialog and does nothing if there is none.
    // Opening the socket has already edited the project, so a save question can stand in the way.
    // The click is posted, not run at once, so the child list does not change during the loop.
    const auto dontSave = [&m]
    {
        for (auto* child : m.getChildren())
            if (auto* question = dynamic_cast<ConfirmDialog*> (child))
                question->secondButton().triggerClick(); // "Don't save"
    };
    const auto startId = m.getProjectSession().getProjectState().currentDocument.id;
    ASSERT_EQ (startId.length(), 32);
    EXPECT_EQ (lastStatus()["project"].toString(), startId) << "the start-up project";

    // A project opened from its file: the status carries the id the file holds.
    auto document = makeNewProjectDocument (m.getController()->getRequestedConfiguration());
    // A fixed id, so a match in the status can only come from the file and not from the start-up
    // project.
    document.id = "0f1e2d3c4b5a69788796a5b4c3d2e1f0";
    const auto file = root.getChildFile ("Evening.rvlp");
    ASSERT_TRUE (saveLegacyProject (file, document, true).wasOk());
    m.getProjectSession().openProjectFile (file);
    dontSave();
    // A null pendingProject says only that nothing is waiting; the file comparison shows that this
    // project is the one now open.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return m.getProjectSession().getProjectState().pendingProject == nullptr
                                             && m.getProjectSession().getProjectState().currentProjectFile == file;
                                  },
                                  8000))
        << m.getStatusText();
    EXPECT_EQ (lastStatus (600)["project"].toString(), document.id);

    // A new project has an id of its own, and the status follows it.
    m.getProjectSession().newLegacyProject();
    dontSave();
    // Here the changed id is the sign of completion, since the test cannot know the new id in
    // advance.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return m.getProjectSession().getProjectState().pendingProject == nullptr
                                             && m.getProjectSession().getProjectState().currentDocument.id != document.id;
                                  },
                                  8000))
        << m.getStatusText();
    const auto newId = m.getProjectSession().getProjectState().currentDocument.id;
    EXPECT_NE (newId, startId);
    EXPECT_EQ (lastStatus (600)["project"].toString(), newId);
}

TEST_F (MainComponentRemoteTest, masterToggleFlipsOnlyTheMuteBitAndBgmStopStopsTheMusic)
{
    test::MediaFolder files;
    openWithSocket();
    auto& mediaEngine = engine->getMediaEngine();
    // The audio engine is stopped, so the test prepares the media engine itself before playing
    // anything.
    ASSERT_TRUE (mediaEngine.prepareToPlay (48000.0));
    const auto track = files.file ("Theme.wav");
    ASSERT_TRUE (test::writeAudioFile (track, 48000.0, 2, 96000, test::constant (0.25f)));
    // Edits a copy and hands it over whole. The pad's item is replaced, id included, so the
    // trigger below must take its id from this copy.
    MediaLibrary library = mediaEngine.getLibrary();
    library.playlist = { test::itemFor (track) };
    library.pads[1] = test::itemFor (track, "Cheer");
    ASSERT_EQ (mediaEngine.applyLibrary (library).getErrorMessage(), "");
    ASSERT_TRUE (mediaEngine.playMusic());

    const auto before = masterWord().load();
    EXPECT_FALSE ((bool)lastStatus()["masterMuted"]);
    EXPECT_TRUE ((bool)lastStatus()["bgmPlaying"]);

    ASSERT_TRUE (client.write (commandLine ("master.toggle") + commandLine ("bgm.stop")));
    // Reads one status line into a variable so that its members all describe the same moment.
    const auto after = lastStatus (600);
    EXPECT_TRUE ((bool)after["masterMuted"]);
    EXPECT_FALSE ((bool)after["bgmPlaying"]);
    EXPECT_NE ((int)after["bgmState"], 1);
    EXPECT_NE (mediaEngine.getTransport(), 1);
    // Compares the gain alone, because the mute part of the word is expected to differ at this
    // point.
    EXPECT_EQ (gainOf (masterWord().load()), gainOf (before));

    ASSERT_TRUE (client.write (commandLine ("master.toggle") + commandLine ("pad.trigger", library.pads[1].id)));
    // The returned lines are dropped on purpose: the wait lets the trigger reach the media engine
    // before the block is rendered.
    linesAfter (100);
    std::vector<float> phones (512), stream (512);
    // With the engine stopped nothing else renders, so one block is pulled by hand. Each buffer
    // has 512 floats for 256 frames, two per frame.
    mediaEngine.renderBlock (phones.data(), stream.data(), 256, nullptr, nullptr); // the pad starts sounding
    const auto last = lastStatus (600);
    EXPECT_FALSE ((bool)last["masterMuted"]);
    EXPECT_EQ (last["pads"][1]["name"].toString(), "Cheer");
    EXPECT_TRUE ((bool)last["pads"][1]["playing"]);
    EXPECT_FALSE ((bool)last["pads"][0]["playing"]);
    EXPECT_EQ (masterWord().load(), before) << "two toggles restore the word exactly";
}

TEST_F (MainComponentRemoteTest, aPadThatCannotPlayAndIgnoredLinesLeaveTheConnectionUp)
{
    auto& m = openWithSocket();
    const auto padId = engine->getMediaEngine().getLibrary().pads[0].id; // no sample assigned
    // Four lines in one write: a version given as a string, a missing target, a command name of 33
    // characters, and a well-formed trigger for an empty pad. The trigger comes last, so its
    // message in the status text shows that the reader got past the other three.
    ASSERT_TRUE (client.write (R"({"version":"1","command":"master.toggle","target":""})"
                               "\n"
                               R"({"version":1,"command":"master.toggle"})"
                               "\n"
                               + commandLine (juce::String::repeatedString ("m", 33))
                               + commandLine ("pad.trigger", padId)));
    const auto status = lastStatus (600);
    EXPECT_FALSE ((bool)status["masterMuted"]);
    EXPECT_TRUE (m.getStatusText().endsWith ("Sound unavailable or audio stopped.")) << m.getStatusText();
    EXPECT_TRUE (m.getRemoteControl().getControlPipe().isConnected());
    EXPECT_FALSE (client.hasEnded());
}

TEST_F (MainComponentRemoteTest, eachTickRunsAtMostFourLinesAndTooMuchInputCostsTheClientItsConnection)
{
    auto& m = openWithSocket();
    m.stopTimer(); // the test runs the ticks itself
    // Runs exactly one tick. Sleeping does not dispatch messages, so no other tick can slip in and
    // upset the counts below.
    const auto tick = [&]
    {
        juce::Thread::sleep (20);
        m.timerCallback();
    };
    // A client's connect can succeed before the server has accepted it, so a tick has to run
    // before isConnected is checked.
    tick();
    EXPECT_TRUE (m.getRemoteControl().getControlPipe().isConnected());

    // Five toggles: four now (muted twice over, so unmuted), the fifth on the next tick.
    ASSERT_TRUE (client.write (juce::String::repeatedString (commandLine ("master.toggle"), 5)));
    tick();
    EXPECT_FALSE (isGainMuted (masterWord().load()));
    tick();
    EXPECT_TRUE (isGainMuted (masterWord().load()));

    // A line split inside a two-byte character of its target still counts once complete.
    const auto line = commandLine ("master.toggle", juce::CharPointer_UTF8 ("caf\xc3\xa9")).toStdString();
    // The offset counts UTF-8 bytes. The first part ends with 0xC3 and the second starts with
    // 0xA9, so neither half is valid text alone and both are sent as raw bytes.
    const auto split = line.find ("\xc3") + 1;
    ASSERT_TRUE (client.writeBytes (line.data(), split));
    tick();
    // Still muted from the fifth toggle: without its newline the partial line must not run.
    EXPECT_TRUE (isGainMuted (masterWord().load()));
    ASSERT_TRUE (client.writeBytes (line.data() + split, line.size() - split));
    tick();
    EXPECT_FALSE (isGainMuted (masterWord().load()));

    struct Case
    {
        const char* name;
        juce::String bytes;
    };
    auto longLine = commandLine ("master.toggle");
    // Pads inside the object, before the closing brace, so the JSON stays valid and only its
    // length can be refused. The 52-byte line loses 2, gains 1998 spaces and gets its last 2 back:
    // 2050 bytes, or 2049 without the newline.
    longLine = longLine.dropLastCharacters (2) + juce::String::repeatedString (" ", 2050 - longLine.length()) + "}\n";
    ASSERT_EQ (longLine.getNumBytesAsUTF8(), 2050u);
    const Case cases[] = {
        { "a valid line of 2049 bytes", longLine },
        { "more than 8192 bytes waiting", juce::String::repeatedString (commandLine ("bgm.stop"), 8193 / 40 + 1) },
    };
    for (const auto& c : cases)
    {
        ASSERT_TRUE (client.write (c.bytes)) << c.name;
        tick();
        EXPECT_FALSE (m.getRemoteControl().getControlPipe().isConnected()) << c.name;
        // The word was unmuted before the loop, so a mute here would mean the overlong toggle had
        // run.
        EXPECT_FALSE (isGainMuted (masterWord().load())) << c.name;
        // Reconnecting also gives the next case a live connection to lose.
        ASSERT_TRUE (client.connect (socketFile())) << c.name;
        tick();
        EXPECT_TRUE (m.getRemoteControl().getControlPipe().isConnected()) << c.name << ": a new client is served";
    }
}

// On Linux, writing to a socket whose peer has gone raises SIGPIPE, which ends the process by
// default. Getting through the three rounds is therefore part of the check.
TEST_F (MainComponentRemoteTest, aClientThatLeavesWhileItsStatusIsSentDoesNotEndTheProgram)
{
    auto& m = openWithSocket();
    for (int round = 0; round < 3; ++round)
    {
        ASSERT_FALSE (linesAfter (300).isEmpty()) << round;
        client.close(); // the next status write meets a closed socket
        // Longer than the 250 ms status interval, so at least one write is attempted after the
        // client has left.
        linesAfter (400);
        EXPECT_FALSE (m.getRemoteControl().getControlPipe().isConnected());
        ASSERT_TRUE (client.connect (socketFile()));
    }
    EXPECT_FALSE (linesAfter (400).isEmpty()) << "the socket keeps serving new clients";
}

// Needs setpriv, Python 3 and the right to switch to user 65534. Mode 0711 lets that user pass
// through the folder without listing it, and 0666 grants the write permission that connecting to a
// Unix socket requires on Linux.
TEST_F (MainComponentRemoteTest, aPeerOfAnotherUserIsClosedAtOnce)
{
    auto& m = openWithSocket();
    // The test's own client leaves first, so the final isConnected check can only concern the
    // foreign peer.
    client.close();
    // Let the other user reach the socket, so that only the peer check stands in its way.
    ::chmod (runtime.folder.getFullPathName().toRawUTF8(), 0711);
    ::chmod (socketFile().getFullPathName().toRawUTF8(), 0666);

    // Sends a command and then reads. End of stream and a connection reset both count as closed,
    // as a reset can occur when the server closes with input unread. The 5 second timeout is
    // shorter than the 8 second wait below, so a silent server still lets the script finish.
    const juce::String script = "import socket,sys\ns=socket.socket(socket.AF_UNIX)\ns.connect(sys.argv[1])\n"
                                "s.sendall(sys.argv[2].encode())\ns.settimeout(5)\n"
                                "try:\n  print('closed' if s.recv(100)==b'' else 'answered',flush=True)\n"
                                "except ConnectionResetError:\n  print('closed',flush=True)\n";
    juce::ChildProcess other;
    ASSERT_TRUE (other.start (juce::StringArray { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups",
                                                  "/usr/bin/python3", "-c", script, socketFile().getFullPathName(),
                                                  commandLine ("master.toggle") }));
    // Waits by pumping instead of blocking on the process, because the window has to keep ticking
    // to deal with the peer.
    ASSERT_TRUE (test::pumpUntil ([&]
                                  {
                                      return ! other.isRunning();
                                  },
                                  8000));
    EXPECT_EQ (other.readAllProcessOutput().trim(), "closed");
    EXPECT_FALSE (isGainMuted (masterWord().load()));
    EXPECT_FALSE (m.getRemoteControl().getControlPipe().isConnected());

    ASSERT_TRUE (client.connect (socketFile()));
    EXPECT_FALSE (linesAfter (300).isEmpty()) << "our own user is still served";
}

TEST_F (MainComponentRemoteTest, aNameOwnedByAnotherInstanceKeepsTheOldShortcutsUntilThatInstanceIsKilled)
{
    auto& m = make();
    ASSERT_TRUE (settle());
    auto owner = test::startSocketOwner (socketFile());
    ASSERT_NE (owner, nullptr);

    auto edited = m.getRemoteControl().getShortcuts();
    edited[0].key = "ctrl + M";
    const auto old = m.getRemoteControl().getShortcuts();
    // A refused apply must change nothing: the list, the edit count and the closed pipe are each
    // checked below.
    const auto refused = m.getRemoteControl().applyShortcuts (edited, true);
    EXPECT_EQ (refused.getErrorMessage(), "Control pipe unavailable; another instance may own it");
    EXPECT_EQ (m.getRemoteControl().getShortcuts(), old);
    EXPECT_EQ (m.getProjectSession().getProjectEditCount(), 0u);
    EXPECT_FALSE (m.getRemoteControl().getControlPipe().isOpen());

    // A killed process cannot clean up, so its socket file stays behind. The next apply has to
    // tell this leftover from a socket that is still being served.
    owner->kill();
    owner->waitForProcessToFinish (5000);
    ASSERT_TRUE (socketFile().exists()) << "the killed instance left its socket";
    EXPECT_TRUE (m.getRemoteControl().applyShortcuts (edited, true).wasOk());
    EXPECT_EQ (m.getRemoteControl().getShortcuts(), edited);
    ASSERT_TRUE (client.connect (socketFile()));
    EXPECT_FALSE (linesAfter (300).isEmpty());

    EXPECT_TRUE (m.getRemoteControl().applyShortcuts (edited, false).wasOk());
    EXPECT_FALSE (socketFile().exists()) << "switching Stream Deck control off closes the socket";
}

TEST_F (MainComponentRemoteTest, shortcutKeysRunTheirCommandUnlessAnEditableControlHasFocus)
{
    auto& m = make();
    ASSERT_TRUE (settle());
    const auto masterKey = juce::KeyPress::createFromDescription ("ctrl + shift + M");

    EXPECT_TRUE (m.keyPressed (masterKey));
    EXPECT_TRUE (isGainMuted (masterWord().load()));
    // An unbound key reports false, which lets the framework offer it to other handlers.
    EXPECT_FALSE (m.keyPressed (juce::KeyPress ('x', 0, 0)));
    EXPECT_EQ (m.getSettingsAndUpdate().getSettingsWindow(), nullptr);
    EXPECT_TRUE (m.keyPressed (juce::KeyPress::createFromDescription ("ctrl + shift + A")));
    EXPECT_NE (m.getSettingsAndUpdate().getSettingsWindow(), nullptr) << "the Settings button's own handler ran";

    m.addToDesktop (0);
    m.setVisible (true);
    auto* fader = m.findControl ("Stream master");
    ASSERT_NE (fader, nullptr);
    m.toFront (true);
    // Focus reaches a new window asynchronously, so the grab is repeated until it holds. The
    // result is ignored because the next line tests the focus again.
    test::pumpUntil ([&]
                     {
                         fader->grabKeyboardFocus();
                         return juce::Component::getCurrentlyFocusedComponent() == fader;
                     },
                     3000);
    if (juce::Component::getCurrentlyFocusedComponent() == fader)
    {
        EXPECT_FALSE (m.keyPressed (masterKey)) << "the key belongs to the fader";
        // The first key press left the master muted, so a second toggle would show up as unmuted.
        EXPECT_TRUE (isGainMuted (masterWord().load()));
    }
    else
        ADD_FAILURE() << "the fader did not take the focus";

    // A closing window drops every command.
    m.removeFromDesktop();
    m.beginShutdown();
    m.getRemoteControl().performControlAction ("master.toggle", {});
    EXPECT_TRUE (isGainMuted (masterWord().load()));
}

TEST_F (MainComponentRemoteTest, theShortcutsWindowShowsTheListAndWarnsAboutASharedKey)
{
    auto& m = make();
    ASSERT_TRUE (settle());
    m.setSize (1280, 800);
    m.addToDesktop (0);
    m.setVisible (true);
    m.getRemoteControl().showShortcutsWindow();
    auto* window = m.getRemoteControl().getControlWindow();
    ASSERT_NE (window, nullptr);
    EXPECT_EQ (window->getName(), "Shortcuts / Stream Deck");
    auto* panel = dynamic_cast<ShortcutPanel*> (window->getContentComponent());
    ASSERT_NE (panel, nullptr);
    EXPECT_FALSE (panel->getStreamDeckToggle().getToggleState()) << "the socket is closed at start";
    EXPECT_GE (panel->getHeight(), panel->getApplyButton().getBottom() + 34);

    // Index 3 is the action whose applied key is "ctrl + shift + B", as checked further down.
    auto& capture = panel->getKeyCapture (3);
    capture.triggerClick(); // a posted click: a busy machine delivers it late
    // A key sent before capturing starts would not be taken as the new shortcut, so the test waits
    // for the click to arrive.
    ASSERT_TRUE (test::pumpUntil ([&capture]
                                  {
                                      return capture.isCapturing();
                                  },
                                  10000));
    capture.keyPressed (juce::KeyPress::createFromDescription ("ctrl + B"));
    EXPECT_EQ (panel->getStatusText(), "Two actions use the same key.");
    test::pumpFor (100);

    const auto image = panel->createComponentSnapshot (panel->getLocalBounds(), true, 1.0f);
    const auto png = juce::File::getCurrentWorkingDirectory().getChildFile ("shortcuts-window.png");
    // FileOutputStream appends to an existing file, so an image left by an earlier run has to go
    // first.
    png.deleteFile();
    juce::FileOutputStream out (png);
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));

    // Apply refuses the shared key and keeps the window's list; the window survives a reopen.
    panel->applyShortcuts();
    EXPECT_EQ (panel->getStatusText(), "Invalid or conflicting shortcut: ctrl + B");
    // The edit lived only in the panel; the list in use still has its old key.
    EXPECT_EQ (m.getRemoteControl().getShortcuts()[3].key, "ctrl + shift + B");
    // Closing must hide the window and not delete it, since the same pointer is used on the next
    // line.
    window->closeButtonPressed();
    EXPECT_FALSE (window->isVisible());
    m.getRemoteControl().showShortcutsWindow();
    EXPECT_TRUE (m.getRemoteControl().getControlWindow()->isVisible());
    m.removeFromDesktop();
}
} // namespace
} // namespace rvl
