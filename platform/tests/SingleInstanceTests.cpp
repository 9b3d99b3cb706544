#include "platform/SingleInstance.h"
#include "tests/support/EngineTestSupport.h"

#include <juce_events/juce_events.h>

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace rvl::platform
{
namespace
{
struct SingleInstanceTest : ::testing::Test
{
    juce::ScopedJuceInitialiser_GUI framework;
    juce::TemporaryFile folderName;
    juce::File folder = folderName.getFile();
    juce::StringArray received;

    void SetUp() override { ASSERT_TRUE (folder.createDirectory()); }
    void TearDown() override { folder.deleteRecursively (false); }

    SingleInstance::Receiver collect()
    {
        return [this] (const juce::String& text)
        {
            received.add (text);
        };
    }
};

TEST_F (SingleInstanceTest, theFirstClaimListensAndALaterOneHandsItsCommandLineOver)
{
    SingleInstance first (folder, "Test");
    ASSERT_EQ (first.claimOrHandOver ("first", collect()), SingleInstance::Outcome::first) << first.getError();

    struct stat info
    {
    };
    ASSERT_EQ (::lstat (first.getSocketFile().getFullPathName().toRawUTF8(), &info), 0);
    EXPECT_TRUE (S_ISSOCK (info.st_mode));
    EXPECT_EQ (info.st_mode & 0777, 0600u) << "only this user may connect";

    const juce::String text = juce::String::fromUTF8 ("--import-legacy-data \"/x y\" \xc3\xa9");
    SingleInstance second (folder, "Test");
    EXPECT_EQ (second.claimOrHandOver (text, {}), SingleInstance::Outcome::handedOver);
    EXPECT_TRUE (test::pumpUntil ([&]
                                  {
                                      return received.size() == 1;
                                  },
                                  2000));
    EXPECT_EQ (received, juce::StringArray (text));
}

TEST_F (SingleInstanceTest, aReleasedOrStaleInstanceLeavesTheNextClaimFirst)
{
    {
        SingleInstance gone (folder, "Test");
        ASSERT_EQ (gone.claimOrHandOver ("a", collect()), SingleInstance::Outcome::first);
    }
    EXPECT_FALSE (folder.getChildFile ("Test.socket").exists()) << "release removes the socket";

    // A killed instance leaves its socket behind; the lock is what counts.
    const int fd = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    const auto path = folder.getChildFile ("Test.socket").getFullPathName();
    std::strncpy (address.sun_path, path.toRawUTF8(), sizeof (address.sun_path) - 1);
    ASSERT_EQ (::bind (fd, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    ::close (fd);

    SingleInstance next (folder, "Test");
    ASSERT_EQ (next.claimOrHandOver ("b", collect()), SingleInstance::Outcome::first) << next.getError();
    SingleInstance later (folder, "Test");
    EXPECT_EQ (later.claimOrHandOver ("c", {}), SingleInstance::Outcome::handedOver);
    EXPECT_TRUE (test::pumpUntil ([&]
                                  {
                                      return received.contains ("c");
                                  },
                                  2000));
}

TEST_F (SingleInstanceTest, aPeerThatIsSlowToFinishHoldsUpNeitherTheLoopNorALaterStart)
{
    SingleInstance first (folder, "Test");
    ASSERT_EQ (first.claimOrHandOver ("first", collect()), SingleInstance::Outcome::first);

    const int slow = ::socket (AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address {};
    address.sun_family = AF_UNIX;
    std::strncpy (address.sun_path, first.getSocketFile().getFullPathName().toRawUTF8(), sizeof (address.sun_path) - 1);
    ASSERT_EQ (::connect (slow, reinterpret_cast<sockaddr*> (&address), sizeof (address)), 0);
    ASSERT_EQ (::write (slow, "--import-", 9), 9);
    test::pumpFor (50);

    SingleInstance quick (folder, "Test");
    EXPECT_EQ (quick.claimOrHandOver ("quick", {}), SingleInstance::Outcome::handedOver);
    EXPECT_TRUE (test::pumpUntil ([&]
                                  {
                                      return received.contains ("quick");
                                  },
                                  2000));
    EXPECT_FALSE (received.contains ("--import-")) << "half a command line was delivered";

    ASSERT_EQ (::write (slow, "legacy-data /x", 14), 14);
    ::close (slow);
    EXPECT_TRUE (test::pumpUntil ([&]
                                  {
                                      return received.contains ("--import-legacy-data /x");
                                  },
                                  2000));
}

TEST_F (SingleInstanceTest, somethingElseInTheSocketsPlaceIsNeverRemoved)
{
    const auto squatter = folder.getChildFile ("Test.socket");
    ASSERT_TRUE (squatter.replaceWithText ("keep me"));
    SingleInstance first (folder, "Test");
    EXPECT_EQ (first.claimOrHandOver ("a", collect()), SingleInstance::Outcome::unavailable);
    EXPECT_TRUE (first.getError().contains ("not our socket")) << first.getError();
    EXPECT_EQ (squatter.loadFileAsString(), "keep me");
}

TEST_F (SingleInstanceTest, aLockHeldWithoutASocketEndsTheLaterStartAfterItsWait)
{
    SingleInstance first (folder, "Test");
    ASSERT_EQ (first.claimOrHandOver ("a", collect()), SingleInstance::Outcome::first);
    ::unlink (first.getSocketFile().getFullPathName().toRawUTF8());

    SingleInstance second (folder, "Test");
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (second.claimOrHandOver ("b", {}, 300), SingleInstance::Outcome::unavailable);
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, 250.0);
    EXPECT_TRUE (received.isEmpty());
}
} // namespace
} // namespace rvl::platform
