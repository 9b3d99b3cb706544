/*
 * Puts a plug-in host beside links, another user's folder, FIFOs and oversized text, and checks
 * what it reads, writes and removes. The first group of tests points TMPDIR at a world-writable
 * scratch folder before building a host with an empty path, so that the host picks its own folder;
 * the second uses the ready host of HostTest. Inner scopes end a host or worker before the checks
 * on what it leaves behind.
 */
#include "platform/CurrentProcess.h"
#include "platform/NoFollowFiles.h"
#include "plugins/ModulePreopenWorker.h"
#include "plugins/PluginLoadTimeStore.h"
#include "plugins/PreparedVstProject.h"
#include "plugins/tests/HostTestSupport.h"
#include "storage/TextTests.h"
#include "storage/VocalProcessingPayload.h"
#include "tests/support/FifoReader.h"

#include <sys/stat.h>

using namespace rvl;
using rvl::test::HostTest;

namespace
{
/** TMPDIR pointed at a scratch folder that every user may write in, as /tmp is, with the
    steps of a hostile local user run under another uid. */
class SharedTemporaryFolder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        temporary = juce::File ("/tmp").getChildFile ("rvl-shared-tmp-" + makeRandomHexId());
        ASSERT_EQ (::mkdir (temporary.getFullPathName().toRawUTF8(), 0700), 0);
        // The umask narrows the mode given to mkdir, so the open mode is set in a second step. The
        // leading 1 is the sticky bit: other users may add entries but not rename or delete those
        // they do not own.
        ASSERT_EQ (::chmod (temporary.getFullPathName().toRawUTF8(), 01777), 0);
        previous = juce::SystemStats::getEnvironmentVariable ("TMPDIR", {});
        platform::setEnvironmentVariable ("TMPDIR", temporary.getFullPathName().toRawUTF8());
    }

    void TearDown() override
    {
        platform::setEnvironmentVariable ("TMPDIR", previous.isEmpty() ? nullptr : previous.toRawUTF8());
        platform::removeTreeNoFollow (temporary);
    }

    /** Runs a shell script as the unprivileged user 65534; its exit code. */
    static int runAsOtherUser (const juce::String& script)
    {
        // Switching uid needs privileges, usually root's; without them setpriv exits with an error
        // and the callers' check for 0 fails. A result of -1 means that the process did not start.
        juce::ChildProcess child;
        if (! child.start (juce::StringArray { "setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "sh", "-c", script }))
            return -1;
        child.waitForProcessToFinish (20000);
        return (int)child.getExitCode();
    }

    static int countEntries (const juce::File& folder)
    {
        // The first count leaves out dot files and the second takes only those, so a folder with a
        // and .b gives 1 + 1 = 2. Subfolders are not searched.
        return folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, "*")
               + folder.getNumberOfChildFiles (juce::File::findFilesAndDirectories, ".*");
    }

    juce::ScopedJuceInitialiser_GUI gui;
    juce::File temporary;
    juce::String previous;
};

// True only for a chain that was empty before, since a second effect makes the size 2. The loaded
// flag is needed because addEffect also succeeds when the plug-in stays as an unloaded row.
bool loadedIntoStream (VstHost& host)
{
    ChainSnapshot s;
    return host.addEffect (streamChain, test::describeFixture ("RvlGain"), {}).wasOk() && host.getChainSnapshot (streamChain, s)
           && s.effects.size() == 1 && s.effects[0].loaded;
}
} // namespace

TEST_F (SharedTemporaryFolder, aLinkPlantedAsTheDiagnosticsFolderIsNeverFollowed)
{
    const auto elsewhere = temporary.getChildFile ("elsewhere");
    ASSERT_TRUE (elsewhere.createDirectory().wasOk());
    ASSERT_TRUE (elsewhere.createSymbolicLink (temporary.getChildFile ("Ravelinthorpe-diagnostics"), false));
    {
        VstHost host ({});
        ASSERT_TRUE (loadedIntoStream (host));
        ASSERT_TRUE (host.saveLegacyDefaultChains().wasOk());
        struct stat info
        {
        };
        // lstat describes the entry itself, where stat would follow a link and report its target.
        // The mask leaves only the permission bits.
        ASSERT_EQ (::lstat (host.getDataFolder().getFullPathName().toRawUTF8(), &info), 0);
        EXPECT_EQ (info.st_mode & 0777, 0700u);
    }
    EXPECT_EQ (countEntries (elsewhere), 0) << "nothing may appear in the link's target";
}

TEST_F (SharedTemporaryFolder, aHostsOwnThrowAwayFolderGoesWithIt)
{
    juce::File root;
    {
        VstHost host ({});
        // Kept outside the scope for the check after the host's end. The parent is taken because
        // the whole throw-away tree has to go.
        root = host.getDataFolder().getParentDirectory();
        ASSERT_TRUE (loadedIntoStream (host));
        ASSERT_TRUE (host.saveLegacyDefaultChains().wasOk());
        ASSERT_TRUE (host.getDataFolder().getChildFile ("vocal.xml").existsAsFile());
    }
    EXPECT_FALSE (platform::statNoFollow (root).exists) << root.getFullPathName();

    // A folder the host was given is the caller's and stays.
    const auto given = temporary.getChildFile ("given/Vst");
    {
        VstHost host (given.getFullPathName());
        ASSERT_TRUE (loadedIntoStream (host));
        ASSERT_TRUE (host.saveLegacyDefaultChains().wasOk());
    }
    EXPECT_TRUE (given.getChildFile ("vocal.xml").existsAsFile());
}

TEST_F (SharedTemporaryFolder, anotherUsersPlantedFolderCannotMakeTheHostLoadTheirChain)
{
    // The attacker's chain file: a Voice chain naming a plug-in of their choice.
    const auto chainFile = temporary.getChildFile ("theirs.xml");
    {
        VstHost author (temporary.getChildFile ("author/Vst").getFullPathName());
        ASSERT_TRUE (author.addEffect (voiceChain, test::describeFixture ("RvlGain"), {}).wasOk());
        ASSERT_TRUE (author.saveChainToFile (voiceChain, chainFile).wasOk());
        // The copy is made later under uid 65534, which needs read permission on this file.
        ASSERT_EQ (::chmod (chainFile.getFullPathName().toRawUTF8(), 0644), 0);
    }

    const auto planted = temporary.getChildFile ("Ravelinthorpe-diagnostics");
    // The folder has to exist before the host is built and belong to the other uid, which may then
    // rename whatever appears in it.
    ASSERT_EQ (runAsOtherUser ("mkdir -m 0777 '" + planted.getFullPathName() + "'"), 0);

    VstHost host ({});
    ASSERT_TRUE (loadedIntoStream (host)) << "the host has written its marker by now";

    // Swap every host folder found in the planted folder for one holding the attacker's chain,
    // and try the host's own folder directly as well.
    const juce::String script = "P='" + planted.getFullPathName() + "'; C='" + chainFile.getFullPathName() + "'\n"
                                                                                                             "for d in \"$P\"/*; do [ -d \"$d\" ] || continue; mv \"$d\" \"$d.old\"; mkdir -p \"$d/Vst\"; cp \"$C\" \"$d/Vst/vocal.xml\"; done\n"
                                                                                                             "cp \"$C\" '"
                                + host.getDataFolder().getChildFile ("vocal.xml").getFullPathName() + "' 2>/dev/null\n"
                                                                                                      "exit 0";
    // The script's final exit 0 hides a refused copy, so this shows only that the user switch and
    // the shell worked. In an empty folder the unmatched pattern stays literal and the -d test
    // skips it.
    ASSERT_EQ (runAsOtherUser (script), 0);

    // True comes together with an empty Voice chain here, so the result does not tell whether a
    // chain was found.
    EXPECT_TRUE (host.loadLegacyDefaultChains());
    ChainSnapshot voice;
    ASSERT_TRUE (host.getChainSnapshot (voiceChain, voice));
    EXPECT_TRUE (voice.effects.empty()) << "the attacker's chain was loaded";
    EXPECT_EQ (countEntries (planted), 0) << "the host wrote into the attacker's folder";
}

TEST_F (HostTest, aFifoAtTheLoadingMarkerNeitherBlocksAProjectRestoreNorCountsAsACrash)
{
    ASSERT_TRUE (host->getDataFolder().createDirectory().wasOk());
    ASSERT_TRUE (test::makeFifo (host->getLoadingMarkerFile()));
    juce::Result result = juce::Result::ok();
    // Opening a FIFO for reading normally waits until a writer opens it, so a plain read of the
    // marker would hang the restore.
    EXPECT_TRUE (test::returnsWithoutBlockingOn (host->getLoadingMarkerFile(), [&]
                                                 {
                                                     PreparedVstProject prepared;
                                                     result = host->prepareProjectRestore (prepared, {}, {}, true, {}, {}, {}, {});
                                                 }));
    EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
    EXPECT_FALSE (host->isRecoveryModeActive()) << "only a regular file is a crash marker";
}

TEST_F (HostTest, aFifoAtThePreopenMarkerDoesNotBlockTheWorkerAndIsRemoved)
{
    const auto dataFolder = host->getDataFolder();
    ASSERT_TRUE (dataFolder.createDirectory().wasOk());
    const auto marker = dataFolder.getChildFile ("opening-plugin-module.txt");
    ASSERT_TRUE (test::makeFifo (marker));
    PluginLoadTimeStore store (dataFolder.getChildFile ("plugin-load-times.xml"));
    EXPECT_TRUE (test::returnsWithoutBlockingOn (marker, [&]
                                                 {
                                                     // Built and destroyed at once, so a wait in either
                                                     // the constructor or the destructor would show.
                                                     ModulePreopenWorker worker (marker, store);
                                                 }));
    EXPECT_FALSE (platform::statNoFollow (marker).exists);
    EXPECT_TRUE (store.getRecords().empty());
}

TEST_F (HostTest, markersAreReadOnlyUpToTheirLimit)
{
    // A marker holding a module path is read and trimmed; an oversized or binary one is not.
    const auto dataFolder = host->getDataFolder();
    ASSERT_TRUE (dataFolder.createDirectory().wasOk());
    const auto marker = dataFolder.getChildFile ("opening-plugin-module.txt");
    struct Case
    {
        const char* name;
        juce::String text;
        bool blocksTheModule;
    };
    // The path has 20 characters, so 32747 spaces bring the second text to 32767 bytes, which is
    // still read, and 32748 bring the third to 32768, which is refused. The first text has blanks
    // on both sides to trim.
    const Case cases[] = {
        { "a path", "  /crashed/Killer.vst3\n", true },
        { "32,767 bytes", "/crashed/Killer.vst3" + juce::String::repeatedString (" ", 32767 - 20), true },
        { "32,768 bytes", "/crashed/Killer.vst3" + juce::String::repeatedString (" ", 32768 - 20), false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        ASSERT_TRUE (marker.replaceWithText (c.text));
        // A new file name per case keeps a record stored by one case from answering for the next.
        PluginLoadTimeStore store (dataFolder.getChildFile ("times-" + makeRandomHexId() + ".xml"));
        {
            ModulePreopenWorker worker (marker, store);
        }
        EXPECT_EQ (store.find ("/crashed/Killer.vst3").has_value(), c.blocksTheModule);
        EXPECT_FALSE (marker.exists()) << "the marker goes in every case";
    }
}
