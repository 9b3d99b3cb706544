/*
 * Drives a LocalSocketServer over real Unix sockets in a fresh folder for each test: who may take
 * a socket path, what remains of it afterwards, and how reads and sends report a client that is
 * quiet or gone. Apart from the owner process in the first test, both ends run on one thread. So a
 * client connects first and the server accepts second, and a server call that waited for its peer
 * would hang the test.
 */
#include "platform/LocalSocketClient.h"
#include "platform/LocalSocketServer.h"
#include "tests/support/LocalSocketClient.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/stat.h>

namespace rvl::platform
{
namespace
{
// Each path is built from the member declared before it, so the declaration order matters.
// TemporaryFile only supplies an unused name; SetUp makes a directory of it.
struct LocalSocketServerTest : ::testing::Test
{
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();
    juce::File socketFile = folder.getChildFile ("Control");
    LocalSocketServer server;

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively (false); }
};

TEST_F (LocalSocketServerTest, aLiveOwnerKeepsTheNameAndAKilledOnesSocketIsReplaced)
{
    auto owner = test::startSocketOwner (socketFile);
    ASSERT_NE (owner, nullptr);
    EXPECT_EQ (server.open (socketFile), LocalSocketServer::OpenOutcome::owned);
    EXPECT_TRUE (socketFile.exists()) << "a live owner's socket is never removed";

    owner->kill(); // SIGKILL: the file stays behind and nobody listens on it
    // The kill does not wait; the owner's listening descriptor is surely closed only once the
    // process has ended.
    owner->waitForProcessToFinish (5000);
    ASSERT_TRUE (socketFile.exists());

    // The same server object opens again here, so an "owned" outcome must leave it able to try
    // later.
    ASSERT_EQ (server.open (socketFile), LocalSocketServer::OpenOutcome::listening) << server.getError();
    struct stat info
    {
    };
    ASSERT_EQ (::lstat (socketFile.getFullPathName().toRawUTF8(), &info), 0);
    // The mask drops the file type bits; 0600 lets only the owning user read and write.
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    test::LocalSocketClient client;
    // The connection completes in the listen queue, before the server accepts it.
    ASSERT_TRUE (client.connect (socketFile));
    EXPECT_TRUE (server.acceptClient());
    EXPECT_TRUE (server.hasClient());

    server.close();
    EXPECT_FALSE (socketFile.exists());
}

TEST_F (LocalSocketServerTest, aFileInTheWayThatIsNoSocketIsLeftAlone)
{
    ASSERT_TRUE (socketFile.replaceWithText ("keep me"));
    EXPECT_EQ (server.open (socketFile), LocalSocketServer::OpenOutcome::failed);
    EXPECT_TRUE (server.getError().contains ("is in the way")) << server.getError();
    EXPECT_EQ (socketFile.loadFileAsString(), "keep me");
}

TEST_F (LocalSocketServerTest, readsReportWhatWaitsAndTellAQuietClientFromOneThatLeft)
{
    ASSERT_EQ (server.open (socketFile), LocalSocketServer::OpenOutcome::listening);
    EXPECT_FALSE (server.acceptClient()) << "nobody is waiting";
    test::LocalSocketClient client;
    ASSERT_TRUE (client.connect (socketFile));
    ASSERT_TRUE (server.acceptClient());

    EXPECT_EQ (server.bytesWaiting(), 0);
    ASSERT_TRUE (client.write ("hello"));
    juce::Thread::sleep (10);
    EXPECT_EQ (server.bytesWaiting(), 5);
    char buffer[8] = {};
    EXPECT_EQ (server.read (buffer, 8), 5);
    // Five bytes into a zeroed buffer of eight leave the terminator that the comparison needs.
    EXPECT_STREQ (buffer, "hello");
    EXPECT_TRUE (server.send ("ok\n", 3));
    EXPECT_EQ (client.readFor (50), "ok\n");

    client.close();
    juce::Thread::sleep (10);
    // 0 means connected but quiet, as checked above; -1 means the client has left.
    EXPECT_EQ (server.bytesWaiting(), -1);
}

TEST_F (LocalSocketServerTest, sendingToAClientThatHasGoneFailsWithoutASignal)
{
    // Without MSG_NOSIGNAL the default SIGPIPE action would end this test process.
    const auto previous = std::signal (SIGPIPE, SIG_DFL);
    ASSERT_EQ (server.open (socketFile), LocalSocketServer::OpenOutcome::listening);
    test::LocalSocketClient client;
    ASSERT_TRUE (client.connect (socketFile));
    ASSERT_TRUE (server.acceptClient());
    client.close();
    juce::Thread::sleep (10);

    bool anyFailed = false;
    // The send stands left of the || so that it runs in all three rounds, also after one has
    // failed.
    for (int i = 0; i < 3; ++i)
        anyFailed = ! server.send ("status\n", 7) || anyFailed;
    EXPECT_TRUE (anyFailed);
    std::signal (SIGPIPE, previous);
}

TEST_F (LocalSocketServerTest, aSocketWhosePathIsLongerThanAnAddressServesAndIsRemovedAgain)
{
    // A report folder deep below a build folder: 108 bytes of sun_path are not enough.
    auto deep = folder;
    // Each pass adds 26 characters, a separator and 25 for the name: a folder path of 30 grows to
    // 56, 82, 108, 134 and stops at 160.
    while (deep.getFullPathName().length() < 150)
        deep = deep.getChildFile ("a-rather-long-folder-name");
    ASSERT_TRUE (deep.createDirectory());
    const auto longSocket = deep.getChildFile ("Ravelinthorpe-Stage4-test-" + juce::Uuid().toDashedString());

    ASSERT_EQ (server.open (longSocket), LocalSocketServer::OpenOutcome::listening) << server.getError();
    struct stat info
    {
    };
    ASSERT_EQ (::lstat (longSocket.getFullPathName().toRawUTF8(), &info), 0) << "bound in the folder itself";
    EXPECT_TRUE (S_ISSOCK (info.st_mode));
    EXPECT_EQ (info.st_mode & 0777, 0600u);

    // Unqualified, this is the platform's own client, not the test:: helper used in the tests
    // above.
    LocalSocketClient client;
    EXPECT_EQ (client.bytesAvailable(), -1) << "not connected yet";
    ASSERT_TRUE (client.connect (longSocket));
    ASSERT_TRUE (server.acceptClient());
    ASSERT_TRUE (client.send (juce::String ("ping\n")));
    juce::Thread::sleep (10);
    EXPECT_EQ (server.bytesWaiting(), 5);
    ASSERT_TRUE (server.send ("pong\n", 5));
    EXPECT_EQ (client.bytesAvailable(), 5);
    char got[8] = {};
    EXPECT_EQ (client.read (got, 8), 5);
    EXPECT_STREQ (got, "pong\n");
    EXPECT_EQ (client.read (got, 8), 0) << "nothing more: it does not wait";

    LocalSocketServer second;
    EXPECT_EQ (second.open (longSocket), LocalSocketServer::OpenOutcome::owned) << "the live owner keeps its name";
    EXPECT_TRUE (longSocket.exists());

    server.close();
    EXPECT_FALSE (longSocket.exists());
    EXPECT_FALSE (client.connect (longSocket)) << "nobody listens any more";
    // The refused server can take the name once the owner has closed and its file is gone.
    EXPECT_EQ (second.open (longSocket), LocalSocketServer::OpenOutcome::listening) << second.getError();
}
} // namespace
} // namespace rvl::platform
