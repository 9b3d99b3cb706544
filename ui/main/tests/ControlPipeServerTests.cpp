/*
 * Drives ControlPipeServer through a real Unix socket: a test client writes JSON lines, and each
 * call to poll takes a waiting client, reads its input, hands accepted commands to a callback and
 * sends the status when it is due. Nothing is served between polls, so the tests decide exactly
 * what each tick sees. Time comes from a number the fixture moves by hand, which makes the status
 * interval exact, while the short sleeps only let socket traffic arrive. The later tests cover who
 * may connect, who owns the socket name and which folder permissions are accepted.
 */
#include "tests/support/LocalSocketClient.h"
#include "ui/main/ControlPipeServer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace rvl
{
namespace
{
// Joins the texts without escaping them, so a backslash in the target reaches the server as a JSON
// escape. The target is written even when empty, because a line without that member is refused,
// and the final newline is what completes the line.
juce::String commandLine (const juce::String& command, const juce::String& target = {})
{
    return "{\"version\":1,\"command\":\"" + command + "\",\"target\":\"" + target + "\"}\n";
}

/** A server on a private runtime folder with a clock the test moves, a client and the
    commands the server ran. */
struct ControlPipeTest : ::testing::Test
{
    // Declared before the server, so the folder is set up before the server exists and outlives it
    // on destruction. The clock function reads nowMs through the captured fixture, so a change to
    // nowMs counts from the next poll.
    test::PrivateRuntimeFolder runtime;
    double nowMs = 1000.0;
    ControlPipeServer server { "Test-Control", [this]
                               {
                                   return nowMs;
                               } };
    test::LocalSocketClient client;
    juce::StringArray ran;
    juce::var status = juce::JSON::parse (R"({"version":1,"busy":false})");

    void SetUp() override
    {
        // Enabling comes first because it creates the socket the client connects to; an empty
        // string means success. Connecting needs no poll: the connection waits in the listen queue
        // until the first poll takes it.
        ASSERT_EQ (server.setEnabled (true), "");
        ASSERT_TRUE (client.connect (socketFile()));
    }

    juce::File socketFile() const { return runtime.folder.getChildFile ("Test-Control"); }

    void poll()
    {
        server.poll ([this] (const juce::String& c, const juce::String& t)
                     {
                         // Command and target are joined with a bar, so a command with an empty
                         // target is recorded as "c0|".
                         ran.add (c + "|" + t);
                     },
                     status);
    }
};

TEST (ControlPipeLines, onlyVersionOneWithStringCommandAndTargetWithinTheirLengthsCounts)
{
    // Takes 64 bytes but only 32 characters, so its acceptance shows that the command limit counts
    // characters, not bytes.
    const juce::String e32 = juce::String::repeatedString (juce::CharPointer_UTF8 ("\xc3\xa9"), 32); // 64 bytes
    struct Case
    {
        const char* name;
        juce::String line;
        bool valid;
    };
    // The lengths sit on both sides of each limit: 32 and 33 characters for the command, 80 and 81
    // for the target. The version must be the integer 1 itself; 1.0, "1" and true are refused
    // although a loose conversion would turn each into 1.
    const Case cases[] = {
        { "plain command", R"({"version":1,"command":"bgm.stop","target":""})", true },
        { "other members are ignored", R"({"extra":[1],"version":1,"target":"x","command":"pad.trigger"})", true },
        { "32 characters of two bytes each", "{\"version\":1,\"command\":\"" + e32 + "\",\"target\":\"\"}", true },
        { "80-character target", "{\"version\":1,\"command\":\"a\",\"target\":\"" + juce::String::repeatedString ("t", 80) + "\"}", true },
        { "version 1.0", R"({"version":1.0,"command":"bgm.stop","target":""})", false },
        { "version as a string", R"({"version":"1","command":"bgm.stop","target":""})", false },
        { "version true", R"({"version":true,"command":"bgm.stop","target":""})", false },
        { "version 2", R"({"version":2,"command":"bgm.stop","target":""})", false },
        { "missing target", R"({"version":1,"command":"bgm.stop"})", false },
        { "numeric target", R"({"version":1,"command":"bgm.stop","target":3})", false },
        { "33-character command", "{\"version\":1,\"command\":\"" + juce::String::repeatedString ("c", 33) + "\",\"target\":\"\"}", false },
        { "81-character target", "{\"version\":1,\"command\":\"a\",\"target\":\"" + juce::String::repeatedString ("t", 81) + "\"}", false },
        { "an array", R"([{"version":1,"command":"bgm.stop","target":""}])", false },
        { "not JSON", "bgm.stop", false },
    };
    for (const auto& c : cases)
    {
        juce::String command, target;
        EXPECT_EQ (ControlPipeServer::parseCommandLine (c.line, command, target), c.valid) << c.name;
    }
}

// One poll runs at most four complete lines and keeps the rest in order. Five lines therefore give
// c0 to c3, then c4, and a third poll adds nothing, because "late" has no newline yet. The newline
// sent afterwards completes it without the text being sent again.
TEST_F (ControlPipeTest, fiveLinesRunAsFourNowAndOneOnTheNextTickAndAnUnfinishedLineWaits)
{
    juce::String lines;
    for (int i = 0; i < 5; ++i)
        lines << commandLine ("c" + juce::String (i));
    ASSERT_TRUE (client.write (lines + R"({"version":1,"command":"late","target":""})"));
    juce::Thread::sleep (20);

    poll();
    EXPECT_EQ (ran, juce::StringArray ({ "c0|", "c1|", "c2|", "c3|" }));
    poll();
    EXPECT_EQ (ran.size(), 5);
    EXPECT_EQ (ran[4], "c4|");
    poll();
    EXPECT_EQ (ran.size(), 5) << "a line without its newline stays in the input";

    ASSERT_TRUE (client.write ("\n"));
    juce::Thread::sleep (20);
    poll();
    EXPECT_EQ (ran.size(), 6);
    EXPECT_EQ (ran[5], "late|");
    EXPECT_TRUE (server.isConnected());
}

// Input has to be kept as bytes until a line is complete. Decoding each read on its own would see
// 0xC3 at the end of one and 0xA9 at the start of the next, and the target would no longer match.
TEST_F (ControlPipeTest, aCharacterSplitBetweenTwoReadsStillMatches)
{
    const juce::String line = commandLine ("pad.trigger", juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9"));
    const auto raw = line.toStdString();
    const auto* bytes = raw.c_str();
    // find gives the index of the first byte of the character, so adding one puts the cut between
    // its two bytes; the assertion below confirms it.
    const auto split = raw.find ("\xc3\xa9t") + 1; // inside the first two-byte character
    ASSERT_EQ ((unsigned char)bytes[split - 1], 0xc3u);

    ASSERT_TRUE (client.writeBytes (bytes, split));
    juce::Thread::sleep (20);
    poll();
    EXPECT_TRUE (ran.isEmpty());
    ASSERT_TRUE (client.writeBytes (bytes + split, raw.size() - split));
    juce::Thread::sleep (20);
    poll();
    ASSERT_EQ (ran.size(), 1);
    EXPECT_EQ (ran[0], "pad.trigger|" + juce::String (juce::CharPointer_UTF8 ("\xc3\xa9t\xc3\xa9")));
}

TEST_F (ControlPipeTest, ignoredLinesKeepTheConnection)
{
    // Three refused lines (version 1.0, no target, not JSON) and one good line make four, which
    // fits the limit of a single poll.
    ASSERT_TRUE (client.write (R"({"version":1.0,"command":"a","target":""})"
                               "\n"
                               R"({"version":1,"command":"b"})"
                               "\n"
                               "not json\n"
                               + commandLine ("ok")));
    juce::Thread::sleep (20);
    poll();
    EXPECT_EQ (ran, juce::StringArray ({ "ok|" }));
    EXPECT_TRUE (server.isConnected());
}

/** Sends each hostile line, then one good line, and polls until all are consumed. */
void sendHostileLinesThenOne (ControlPipeTest& t, const std::vector<std::string>& lines)
{
    std::string bytes;
    for (const auto& line : lines)
        bytes += line + "\n";
    bytes += commandLine ("ok").toStdString();
    ASSERT_TRUE (t.client.writeBytes (bytes.data(), bytes.size()));
    juce::Thread::sleep (20);
    // Polls once more than the whole quotient, which is enough for the hostile lines and the good
    // one even if each counts towards the limit. With seven hostile lines, 7 / 4 + 1 = 2 polls
    // cover all eight; with five, two polls cover six.
    for (size_t i = 0; i <= lines.size() / ControlPipeServer::maxLinesPerPoll; ++i)
        t.poll();
}

// The two versions are 2^64 + 1 and 1 - 2^64, which both wrap to 1. The other lines carry a
// correct version and an out-of-range number in a member that is otherwise ignored: one such
// number refuses the whole line.
TEST_F (ControlPipeTest, aVersionTooLargeFor64BitsIsRefusedAndTheCommandDoesNotRun)
{
    // Read by wrapping 64-bit arithmetic, each of these versions would be 1.
    const std::vector<std::string> lines = {
        R"({"version":18446744073709551617,"command":"bgm.stop","target":""})",
        R"({"version":-18446744073709551615,"command":"bgm.stop","target":""})",
        R"({"version":1,"command":"bgm.stop","target":"","gain":1e99999999999999999999})",
        R"({"version":1,"command":"bgm.stop","target":"","gain":-1E-99999999999999999999})",
        R"({"version":1,"command":"bgm.stop","target":"","id":99999999999999999999999})",
    };
    sendHostileLinesThenOne (*this, lines);
    EXPECT_EQ (ran, juce::StringArray ({ "ok|" }));
    EXPECT_TRUE (server.isConnected());
}

// Covers both ways to smuggle in a bad character: raw bytes that are not valid UTF-8, and JSON
// escapes that are plain ASCII on the wire but name half a surrogate pair. The pair in the wrong
// order, low half first, counts as two lone halves. The raw string literals keep the backslashes,
// so the server's own parser meets the escapes.
TEST_F (ControlPipeTest, aLineThatIsNotStrictUtf8OrHoldsALoneSurrogateIsRefusedAndTheCommandDoesNotRun)
{
    const std::vector<std::string> lines = {
        "{\"version\":1,\"command\":\"bgm.stop\xc0\xa2,\"target\":\"\"}", // an overlong quote ends the command
        R"({"version":1,"command":"pad.trigger","target":"\ud800"})",
        R"({"version":1,"command":"pad.trigger","target":"\udfff\ud800"})",
        "{\"version\":1,\"command\":\"pad.trigger\",\"target\":\"\xed\xa0\x80\"}",
        "{\"version\":1,\"command\":\"pad.trigger\",\"target\":\"\xf4\x90\x80\x80\"}",
        "{\"version\":1,\"command\":\"pad.trigger\",\"target\":\"\xf0\x9f\"}",
        "{\"version\":1,\"command\":\"pad.trigger\",\"target\":\"\xff\"}",
    };
    sendHostileLinesThenOne (*this, lines);
    EXPECT_EQ (ran, juce::StringArray ({ "ok|" }));
    EXPECT_TRUE (server.isConnected());
}

TEST_F (ControlPipeTest, aSurrogatePairEscapeIsOneCharacterOfTheTarget)
{
    // 80 pairs are 80 characters: the longest target there is.
    const juce::String pair (juce::CharPointer_UTF8 ("\xf0\x9f\x98\x80"));
    // Each pair is 12 bytes of escapes, so the line stays near 1010 bytes, well below the line
    // limit. Counting UTF-16 units would give 160 and refuse the target; counting characters gives
    // exactly 80.
    ASSERT_TRUE (client.write (commandLine ("pad.trigger", juce::String::repeatedString ("\\ud83d\\ude00", 80))));
    juce::Thread::sleep (20);
    poll();
    ASSERT_EQ (ran.size(), 1);
    EXPECT_EQ (ran[0], "pad.trigger|" + juce::String::repeatedString (pair, 80));
}

TEST_F (ControlPipeTest, clientsThatSendTooMuchAreDroppedAndTheNextOneIsServed)
{
    struct Case
    {
        const char* name;
        // Receives the fixture too, because when to poll is part of each case. An ASSERT that
        // fails inside returns from the function only, not from the test.
        std::function<void (test::LocalSocketClient&, ControlPipeTest&)> misbehave;
    };
    const Case cases[] = {
        { "a valid line of 2049 bytes", [] (test::LocalSocketClient& c, ControlPipeTest& t)
          {
              auto line = commandLine ("bgm.stop");
              // Pads with spaces before the closing brace, so the JSON stays valid and only its
              // length can be at fault. The result is 2049 bytes and the newline, hence the 2050
              // checked next.
              line = line.substring (0, line.length() - 2) + juce::String::repeatedString (" ", 2049 - (line.length() - 1)) + "}\n";
              ASSERT_EQ (line.getNumBytesAsUTF8(), 2050u);
              ASSERT_TRUE (c.write (line));
              juce::Thread::sleep (20);
              t.poll();
          } },
        { "more than 8192 bytes waiting", [] (test::LocalSocketClient& c, ControlPipeTest& t)
          {
              // One such line is 40 bytes, so 8200 / 40 + 1 = 206 copies make 8240 bytes, just
              // above 8192. Each line is valid and short; only the total is too much.
              ASSERT_TRUE (c.write (juce::String::repeatedString (commandLine ("x"), 8200 / commandLine ("x").length() + 1)));
              juce::Thread::sleep (20);
              t.poll();
          } },
        { "input past 8192 bytes without a newline", [] (test::LocalSocketClient& c, ControlPipeTest& t)
          {
              // The total grows to 3000, 6000 and 9000 bytes, so the third write at the latest
              // passes 8192. The loop ends as soon as the server drops the client, since a further
              // write to a closed connection would fail the assertion.
              for (int i = 0; i < 3 && t.server.isConnected(); ++i)
              {
                  ASSERT_TRUE (c.write (juce::String::repeatedString ("x", 3000)));
                  juce::Thread::sleep (20);
                  t.poll();
              }
          } },
    };
    for (const auto& c : cases)
    {
        ran.clear();
        // On the first pass this takes the client that SetUp connected; on later passes the client
        // reconnected at the end of the previous pass is already being served.
        poll();
        ASSERT_TRUE (server.isConnected()) << c.name;
        client.readFor (10);
        c.misbehave (client, *this);
        EXPECT_FALSE (server.isConnected()) << c.name;
        // In the second case more than two hundred valid lines were waiting, so the size must be
        // checked before any of them runs.
        EXPECT_TRUE (ran.isEmpty()) << c.name;
        client.readFor (100);
        EXPECT_TRUE (client.ended) << c.name << ": the server closed its end";

        ASSERT_TRUE (client.connect (socketFile())) << c.name;
        ASSERT_TRUE (client.write (commandLine ("again")));
        juce::Thread::sleep (20);
        poll();
        EXPECT_EQ (ran, juce::StringArray ({ "again|" })) << c.name;
    }
}

// The first status goes out at 1000 ms. At 1249 nothing is due, and at 1250 the next one is sent,
// so the limit is inclusive. A client that reconnects at 1250 waits until 1500; a fresh interval
// for each client would let quick reconnects draw a status every time.
TEST_F (ControlPipeTest, theStatusGoesOutOnTheTickThatSeesTheClientThenAtMostEvery250Ms)
{
    poll();
    // This line is 30 bytes with its newline, which is the length the later checks compare.
    EXPECT_EQ (client.readFor (50), "{\"version\": 1, \"busy\": false}\n");
    nowMs += 249.0;
    poll();
    EXPECT_EQ (client.readFor (30), "");
    nowMs += 1.0;
    poll();
    EXPECT_EQ (client.readFor (50).length(), 30);

    // The interval carries over to the next client.
    client.close();
    ASSERT_TRUE (client.connect (socketFile()));
    juce::Thread::sleep (10);
    poll(); // sees the old client gone
    poll(); // takes the new one
    EXPECT_TRUE (server.isConnected());
    EXPECT_EQ (client.readFor (30), "");
    nowMs += 250.0;
    poll();
    EXPECT_EQ (client.readFor (50).length(), 30);

    // A line above 4096 bytes is never sent, and the client stays.
    status.getDynamicObject()->setProperty ("pad", juce::String::repeatedString ("n", 4096));
    nowMs += 250.0;
    poll();
    EXPECT_EQ (client.readFor (30), "");
    EXPECT_TRUE (server.isConnected());
}

// Writing to a socket whose other end is closed raises SIGPIPE by default, which would end the
// whole test program. Each tick moves 300 ms, more than the 250 ms interval, so a status is due
// every time. Afterwards a new client must still be served.
TEST_F (ControlPipeTest, aClientThatLeavesBeforeItsStatusLineDoesNotStopTheProgram)
{
    client.close();
    for (int i = 0; i < 3; ++i)
    {
        nowMs += 300.0;
        poll();
    }
    EXPECT_FALSE (server.isConnected());
    ASSERT_TRUE (client.connect (socketFile()));
    poll();
    EXPECT_TRUE (server.isConnected());
}

TEST_F (ControlPipeTest, furtherClientsAreClosedWithoutALineWhileTheFirstIsServedAndTheNextIsServedOnceItHasGone)
{
    poll();
    ASSERT_TRUE (server.isConnected());
    EXPECT_EQ (client.readFor (50).length(), 30);

    // Two more, as a Stream Deck and a forgotten script would: both closed on the next tick,
    // their lines never run, and the first is served as before.
    test::LocalSocketClient second, third;
    ASSERT_TRUE (second.connect (socketFile()));
    ASSERT_TRUE (third.connect (socketFile()));
    ASSERT_TRUE (second.write (commandLine ("second")));
    ASSERT_TRUE (client.write (commandLine ("first")));
    juce::Thread::sleep (20);
    poll();
    for (auto* refused : { &second, &third })
    {
        // An empty read alone could also mean an open, silent connection, so the end of the stream
        // is checked separately. The long limit leaves room for a slow machine.
        EXPECT_EQ (refused->readFor (5000), "");
        EXPECT_TRUE (refused->ended) << "closed, not left waiting";
    }
    EXPECT_EQ (ran, juce::StringArray ({ "first|" }));
    nowMs += 250.0;
    poll();
    EXPECT_EQ (client.readFor (50).length(), 30);
    EXPECT_FALSE (client.hasEnded());

    // Once the first has gone, the one that tries again is served.
    client.close();
    ASSERT_TRUE (second.connect (socketFile()));
    ASSERT_TRUE (second.write (commandLine ("again")));
    juce::Thread::sleep (20);
    // Noticing that a client has gone and taking the next one happen on separate ticks. In
    // between, the waiting client must be neither served nor closed.
    poll(); // sees the first gone; the second waits
    EXPECT_FALSE (second.hasEnded());
    poll();
    EXPECT_TRUE (server.isConnected());
    EXPECT_EQ (ran, juce::StringArray ({ "first|", "again|" }));
    nowMs += 250.0;
    poll();
    EXPECT_EQ (second.readFor (50).length(), 30);
}

// The refused server must not remove or replace the socket file it finds: the client that
// connected earlier is still served by the first server. Only when the owner is disabled does the
// file go and the same second object succeed.
TEST_F (ControlPipeTest, aSecondServerOfTheNameIsRefusedAndTheFirstKeepsItsSocket)
{
    ControlPipeServer second ("Test-Control");
    EXPECT_EQ (second.setEnabled (true), "Control pipe unavailable; another instance may own it");
    EXPECT_FALSE (second.isOpen());
    poll();
    EXPECT_TRUE (server.isConnected());
    EXPECT_TRUE (socketFile().exists());

    // Closing the first removes its socket, and the name is free again.
    server.setEnabled (false);
    EXPECT_FALSE (socketFile().exists());
    EXPECT_EQ (second.setEnabled (true), "");
}

TEST_F (ControlPipeTest, theSocketIsTheUsersAloneInAPrivateFolder)
{
    struct stat info
    {
    };
    // lstat does not follow links, so a symbolic link at this path would be examined itself and
    // fail the socket check. The mask 0777 keeps just the permission bits.
    ASSERT_EQ (::lstat (socketFile().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISSOCK (info.st_mode));
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    // A runtime folder that others may enter is refused before any socket is made.
    server.setEnabled (false);
    ::chmod (runtime.folder.getFullPathName().toRawUTF8(), 0755);
    EXPECT_EQ (server.setEnabled (true), "Cannot create control permissions");
    EXPECT_FALSE (socketFile().exists());
}

TEST (ControlPipeFolder, aSocketFolderOfItsOwnIsMadePrivateAndTheRuntimeFolderStaysEmpty)
{
    test::PrivateRuntimeFolder runtime;
    const juce::TemporaryFile report;
    // The temporary file only provides an unused path, which becomes a folder here. Its "control"
    // subfolder is left for the server to create, so the mode found later is the server's doing.
    ASSERT_TRUE (report.getFile().createDirectory());
    const auto folder = report.getFile().getChildFile ("control");
    ControlPipeServer server ("Stage-Test");
    // Set before enabling, because enabling is what creates the folder and the socket.
    server.setSocketFolder (folder);
    EXPECT_FALSE (server.isOpen()) << "off until enabled";

    ASSERT_EQ (server.setEnabled (true), "");
    struct stat info
    {
    };
    ASSERT_EQ (::lstat (folder.getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_EQ (info.st_mode & 0777, 0700u);
    EXPECT_EQ (server.getSocketFile(), folder.getChildFile ("Stage-Test"));
    EXPECT_TRUE (folder.getChildFile ("Stage-Test").exists());
    // Counts folders as well as files, so even an empty folder left in the default place would
    // show up.
    EXPECT_EQ (runtime.folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0);

    ControlPipeServer second ("Stage-Test");
    second.setSocketFolder (folder);
    EXPECT_EQ (second.setEnabled (true), "Control pipe unavailable; another instance may own it");
    EXPECT_TRUE (server.isOpen());

    // A folder that others may enter is refused, as the runtime folder would be.
    server.setEnabled (false);
    ::chmod (folder.getFullPathName().toRawUTF8(), 0750);
    EXPECT_EQ (server.setEnabled (true), "Cannot create control permissions");
    EXPECT_FALSE (folder.getChildFile ("Stage-Test").exists());
    // The folder now has contents, and deleting it as a plain file, as TemporaryFile does on
    // destruction, would not remove them.
    report.getFile().deleteRecursively();
}
} // namespace
} // namespace rvl
