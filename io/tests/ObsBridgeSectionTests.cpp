/*
 * Checks the shared memory section that an ObsBridgeSection producer publishes, reading it back
 * through the separate mapping of a test::ObsConsumer. The fixture tests cover the raw header
 * words, the file mode, the rule of one producer at a time and what outlives a producer. A section
 * stays available by name while a reader maps it, so several tests open a reader before the
 * producer's inner block ends. The end of such a block closes the producer and is itself a step of
 * the test.
 */
#include "io/ObsBridgeSection.h"

#include "tests/support/LocalSocketClient.h"
#include "tests/support/ObsConsumer.h"

#include <gtest/gtest.h>
#include <juce_core/juce_core.h>

namespace rvl
{
namespace
{
std::string uniqueSuffix()
{
    return ".test.s" + juce::String::toHexString (juce::Random::getSystemRandom().nextInt64()).toStdString();
}

// GoogleTest builds a new fixture for each test, so each one draws its own 64-bit random suffix
// and doesn't meet another test's section. TearDown runs after the test body's locals are
// destroyed, and also after a failed ASSERT, so the name is unlinked once the producers and
// readers in the body are gone.
struct SectionTest : ::testing::Test
{
    std::string suffix = uniqueSuffix();
    void TearDown() override { platform::SharedMemorySection::unlink (test::ObsConsumer::sectionName (suffix)); }
};
} // namespace

TEST_F (SectionTest, aNewSectionHasTheFixedHeaderAndEmptySlots)
{
    ObsBridgeSection section (suffix);
    ASSERT_TRUE (section.open());

    test::ObsConsumer consumer;
    ASSERT_TRUE (consumer.open (suffix));
    // The offsets are literal numbers instead of the obsbridge constants, so a field that moves
    // fails here even when the producer and the constants move together.
    EXPECT_EQ (consumer.word (0x00), 0x56514131u);
    EXPECT_EQ (consumer.word32 (0x08), 1u);
    EXPECT_EQ (consumer.word32 (0x0C), 0x20400u);
    EXPECT_EQ (consumer.word32 (0x10), 2u);
    EXPECT_EQ (consumer.word32 (0x14), 1u);
    EXPECT_EQ (consumer.word (0x40), 0u);
    EXPECT_EQ (consumer.word (0xB0), 48000u);
    EXPECT_EQ (consumer.word (0xA0), 1u); // the open counts as a break
    EXPECT_EQ (consumer.word (0xA8), 0u);
    EXPECT_NE (consumer.word (0x88), 0u);
    for (int k = 0; k < 32; ++k)
    {
        // A slot carries the rate before any audio is stored in it; its frame count of 0 is what
        // shows it as empty.
        EXPECT_EQ (consumer.slot ((std::uint64_t)k).rate, 48000u);
        EXPECT_EQ (consumer.slot ((std::uint64_t)k).frames, 0u);
    }
}

TEST_F (SectionTest, theSectionIsPrivateToItsUser)
{
    ObsBridgeSection section (suffix);
    ASSERT_TRUE (section.open());
    // On Linux a POSIX shared memory object appears as a file under /dev/shm, so its permissions
    // can be read with the stat command.
    const auto path = juce::File ("/dev/shm/" + juce::String (test::ObsConsumer::sectionName (suffix)));
    ASSERT_TRUE (path.existsAsFile());
    juce::ChildProcess stat;
    ASSERT_TRUE (stat.start (juce::StringArray { "stat", "-c", "%a", path.getFullPathName() }));
    // %a prints the mode in octal: 600 is read and write for the owner and nothing for the group
    // or others.
    EXPECT_EQ (stat.readAllProcessOutput().trim(), "600");
}

TEST_F (SectionTest, aSecondProducerIsRefusedUntilTheFirstCloses)
{
    ObsBridgeSection first (suffix), second (suffix);
    ASSERT_TRUE (first.open());
    EXPECT_FALSE (second.open());
    EXPECT_TRUE (second.isAnotherProducer());
    first.close();
    // The object that was refused is used again, so a failed open must leave it able to open
    // later.
    EXPECT_TRUE (second.open());
}

TEST_F (SectionTest, reopeningKeepsTheSequenceAndBumpsGenerationAndSession)
{
    std::uint64_t session = 0;
    test::ObsConsumer keepAlive; // a reader keeps the section alive across producers
    {
        ObsBridgeSection section (suffix);
        ASSERT_TRUE (section.open());
        // The reader has to map the section while the producer is still open; afterwards the name
        // would be gone and the next producer would start a new section.
        ASSERT_TRUE (keepAlive.open (suffix));
        section.store (obsbridge::writeSequenceOffset, 7);
        session = section.load (obsbridge::sessionIdOffset);
    }
    ObsBridgeSection again (suffix);
    ASSERT_TRUE (again.open());
    // The stored 7 is still there, so the new producer goes on from it. The word at 0xA0 goes from
    // 1 to 2 with the second open.
    EXPECT_EQ (keepAlive.word (0x40), 7u);
    EXPECT_EQ (keepAlive.word (0xA0), 2u);
    EXPECT_NE (keepAlive.word (0x98), session);
}

TEST_F (SectionTest, aSectionOfAnotherVersionIsNotUsed)
{
    test::ObsConsumer keepAlive;
    {
        ObsBridgeSection section (suffix);
        ASSERT_TRUE (section.open());
        ASSERT_TRUE (keepAlive.open (suffix));
        const std::uint32_t two = 2;
        // Both sides map the same memory, so this write through the reader changes the version
        // that the next producer finds: 2 where a new section holds 1.
        std::memcpy (keepAlive.bytes() + 0x08, &two, 4);
    }
    ObsBridgeSection section (suffix);
    EXPECT_FALSE (section.open());
    EXPECT_FALSE (section.isOpen());
}

TEST (ObsBridgeStatusText, everyCodeHasItsTextAndUnknownCodesReadAsNotConnected)
{
    const char* expected[] = { "OBS not connected", "OBS source connected", "OBS receiving audio", "OBS connection lost",
                               "Incompatible OBS plugin", "One Ravelinthorpe source is already in use", "Mixer stopped / silence" };
    for (int code = 0; code < 7; ++code)
        EXPECT_STREQ (obsBridgeStatusText (code), expected[code]);
    // 9 and -1 lie on either side of the known codes 0 to 6, so neither end may be used as an
    // index into the texts.
    EXPECT_STREQ (obsBridgeStatusText (9), "OBS not connected");
    EXPECT_STREQ (obsBridgeStatusText (-1), "OBS not connected");
}
} // namespace rvl

namespace rvl
{
TEST_F (SectionTest, theSectionGoesWhenItsProducerClosesAndNoReaderMapsIt)
{
    const auto name = test::ObsConsumer::sectionName (suffix);
    {
        ObsBridgeSection section (suffix);
        ASSERT_TRUE (section.open());
        EXPECT_TRUE (platform::SharedMemorySection::isMappedAnywhere (name));
    }
    test::ObsConsumer late;
    EXPECT_FALSE (late.open (suffix)) << "nothing is left in /dev/shm";

    // A reader that still maps it keeps reading its own mapping, and keeps the name.
    test::ObsConsumer reader;
    {
        ObsBridgeSection section (suffix);
        ASSERT_TRUE (section.open());
        ASSERT_TRUE (reader.open (suffix));
        section.store (obsbridge::writeSequenceOffset, 9);
    }
    EXPECT_EQ (reader.word (0x40), 9u);
    test::ObsConsumer second;
    // The name can still be opened after the producer has closed, because the first reader's
    // mapping holds it.
    EXPECT_TRUE (second.open (suffix));
}

TEST_F (SectionTest, twoProducersWhoseRuntimeFoldersDifferCannotBothProduce)
{
    // Two logins of one user have two runtime folders and one section name.
    const test::PrivateRuntimeFolder firstLogin;
    ObsBridgeSection first (suffix);
    ASSERT_TRUE (first.open());
    first.store (obsbridge::writeSequenceOffset, 5);
    {
        const test::PrivateRuntimeFolder secondLogin;
        ObsBridgeSection second (suffix);
        EXPECT_FALSE (second.open());
        EXPECT_TRUE (second.isAnotherProducer());
        EXPECT_FALSE (second.isOpen());
        // Being refused by another producer is a normal state with its own flag, so it leaves the
        // problem text empty.
        EXPECT_EQ (second.getOpenProblem(), "");
        EXPECT_TRUE (secondLogin.folder.findChildFiles (juce::File::findFilesAndDirectories, true).isEmpty())
            << "nothing of the bridge lies in a runtime folder";

        test::ObsConsumer consumer;
        ASSERT_TRUE (consumer.open (suffix));
        EXPECT_EQ (consumer.word (0x40), 5u) << "the first producer's section, untouched";
        EXPECT_EQ (consumer.word (0xA0), 1u);

        // The consumer still maps the section here, so closing the first producer doesn't remove
        // it, and the second opens the same one: the reader's old mapping then shows 2.
        first.close();
        EXPECT_TRUE (second.open()) << "the second login produces once the first has gone";
        EXPECT_EQ (consumer.word (0xA0), 2u);
    }
}

TEST_F (SectionTest, aLockFileOfAnotherUserBesideTheSectionKeepsTheBridgeClosedAndSaysWhy)
{
    // The lock's name is the section's name with ".producer" added, in the same namespace.
    const juce::File lock (platform::SharedMemorySection::namespacePath (test::ObsConsumer::sectionName (suffix) + ".producer"));
    juce::ChildProcess attacker;
    // Creating a file as user 65534 needs the right to change user. Without it, setpriv fails and
    // the file never appears, and the test is skipped instead of failing.
    if (! attacker.start (juce::StringArray { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "touch", lock.getFullPathName() })
        || ! attacker.waitForProcessToFinish (20000) || ! lock.existsAsFile())
        GTEST_SKIP() << "cannot plant a file of another user (needs root)";

    ObsBridgeSection section (suffix);
    EXPECT_FALSE (section.open());
    EXPECT_FALSE (section.isOpen());
    EXPECT_FALSE (section.isAnotherProducer());
    EXPECT_TRUE (section.getOpenProblem().startsWith ("Cannot open the bridge lock " + lock.getFullPathName())) << section.getOpenProblem();
    test::ObsConsumer consumer;
    EXPECT_FALSE (consumer.open (suffix)) << "no section without the lock";
    EXPECT_TRUE (lock.existsAsFile()) << "another user's file is left alone";
    // TearDown passes only the section's name to unlink, so the planted lock file is removed here.
    lock.deleteFile();
}
} // namespace rvl
