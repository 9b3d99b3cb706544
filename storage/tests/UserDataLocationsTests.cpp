/*
 * Checks where the data, documents, diagnostics and runtime folders are placed, and that folders
 * other users could control are not used. foldersOver builds a platform::UserFolders over a map of
 * variables, which the tests query directly or pass to the location functions, with a TempFolder
 * in place of the real home or temporary folder. Locating only computes paths;
 * ensureUserDataFolder, createDiagnosticsVstFolder and runtimeFolder can create folders. The
 * permission tests set real modes and owners on disk.
 */
#include "storage/UserDataLocations.h"
#include "storage/tests/TempFolder.h"
#include "tests/support/FifoReader.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <functional>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
using namespace rvl;

// The function handed to makeUserFolders reads the given map instead of the process environment,
// so a test states exactly which variables count as set.
std::unique_ptr<platform::UserFolders> foldersOver (std::map<juce::String, juce::String> variables)
{
    // The map is captured by copy, since the returned object may call the function after this
    // parameter is gone.
    return platform::makeUserFolders ([variables] (const juce::String& name)
                                      {
                                          const auto found = variables.find (name);
                                          // A name not in the map gives an empty string, so a
                                          // variable left out and one set to nothing look the
                                          // same.
                                          return found == variables.end() ? juce::String() : found->second;
                                      });
}

// The home folder is never created here, so there is no user-dirs.dirs to read and documents fall
// back to Documents under HOME. XDG_DATA_HOME counts only when it is absolute; otherwise the root
// goes under .local/share in HOME. The program name is appended either way.
TEST (UserDataLocations, dataRootIsTheXdgDataFolderJoinedWithTheProgramName)
{
    test::TempFolder temp;
    const auto home = temp.child ("home").getFullPathName();
    struct Case
    {
        const char* name;
        std::map<juce::String, juce::String> env;
        juce::String expectedRoot;
        juce::String expectedDocuments;
    };
    const Case cases[] = {
        { "XDG_DATA_HOME wins", { { "HOME", home }, { "XDG_DATA_HOME", temp.child ("data").getFullPathName() } }, temp.child ("data/Ravelinthorpe").getFullPathName(), home + "/Documents" },
        { "relative XDG_DATA_HOME is ignored", { { "HOME", home }, { "XDG_DATA_HOME", "relative/data" } }, home + "/.local/share/Ravelinthorpe", home + "/Documents" },
        { "no XDG_DATA_HOME", { { "HOME", home } }, home + "/.local/share/Ravelinthorpe", home + "/Documents" },
    };
    for (const auto& c : cases)
    {
        UserDataLocations locations;
        ASSERT_TRUE (locateUserData (*foldersOver (c.env), locations).wasOk()) << c.name;
        EXPECT_EQ (locations.dataRoot.getFullPathName(), c.expectedRoot) << c.name;
        EXPECT_EQ (locations.documentsDirectory.getFullPathName(), c.expectedDocuments) << c.name;
        EXPECT_EQ (locations.installDirectory, juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory()) << c.name;
        EXPECT_FALSE (locations.dataRoot.exists()) << c.name << ": locating creates nothing";
    }
}

TEST (UserDataLocations, documentsComeFromTheUserDirsFile)
{
    test::TempFolder temp;
    const auto home = temp.child ("home").getFullPathName();
    // The comment and the desktop entry come first, so the reader has to pass over them. $HOME in
    // the value is replaced by the HOME variable, giving home + "/Dokumente".
    temp.writeText ("home/.config/user-dirs.dirs", "# written by xdg-user-dirs-update\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"\nXDG_DOCUMENTS_DIR=\"$HOME/Dokumente\"\n");
    UserDataLocations locations;
    ASSERT_TRUE (locateUserData (*foldersOver ({ { "HOME", home } }), locations).wasOk());
    EXPECT_EQ (locations.documentsDirectory.getFullPathName(), home + "/Dokumente");
}

// The order is the entry in user-dirs.dirs, then the variable of the same name, then the default
// under HOME. The file names only music, so music comes from the file although its variable is
// set, while documents come from the variable.
TEST (UserDataLocations, theFoldersVariablesStandInWhereTheUserDirsFileNamesNone)
{
    test::TempFolder temp;
    const auto home = temp.child ("home").getFullPathName();
    const auto config = temp.child ("config").getFullPathName();
    temp.writeText ("config/user-dirs.dirs", "XDG_MUSIC_DIR=\"$HOME/Musik\"\n");
    const auto folders = foldersOver ({ { "HOME", home },
                                        { "XDG_CONFIG_HOME", config },
                                        { "XDG_DOCUMENTS_DIR", temp.child ("docs").getFullPathName() },
                                        { "XDG_MUSIC_DIR", temp.child ("music").getFullPathName() } });
    EXPECT_EQ (folders->lookUp (platform::KnownFolder::documents).path, temp.child ("docs").getFullPathName());
    EXPECT_EQ (folders->lookUp (platform::KnownFolder::music).path, home + "/Musik") << "the file's entry wins";
    EXPECT_EQ (folders->lookUp (platform::KnownFolder::vst3).path, home + "/.vst3");

    const auto relative = foldersOver ({ { "HOME", home }, { "XDG_CONFIG_HOME", config }, { "XDG_DOCUMENTS_DIR", "docs" } });
    EXPECT_EQ (relative->lookUp (platform::KnownFolder::documents).path, home + "/Documents") << "a relative variable counts as unset";
    EXPECT_EQ (foldersOver ({})->lookUp (platform::KnownFolder::vst3).errorCode, ENOENT);
}

// The data folder is looked up before documents: with nothing set the message names Local AppData,
// and once XDG_DATA_HOME supplies the root the failure moves on to Documents. The 0x2 matches
// ENOENT, which is 2.
TEST (UserDataLocations, aMissingHomeIsReportedWithTheFolderName)
{
    UserDataLocations locations;
    // A value set beforehand shows that a failed call leaves the caller's data root unchanged.
    locations.dataRoot = juce::File ("/kept");
    EXPECT_EQ (locateUserData (*foldersOver ({}), locations).getErrorMessage(), "Windows could not locate Local AppData (0x2).");
    EXPECT_EQ (locations.dataRoot, juce::File ("/kept"));

    test::TempFolder temp;
    EXPECT_EQ (locateUserData (*foldersOver ({ { "XDG_DATA_HOME", temp.get().getFullPathName() } }), locations).getErrorMessage(),
               "Windows could not locate Documents (0x2).");
}

TEST (UserDataLocations, dataFolderMustLieOutsideTheInstallFolder)
{
    test::TempFolder temp;
    const auto install = temp.child ("install");
    install.createDirectory();
    const juce::String refusal = "Ravelinthorpe user data must be outside the install directory.";

    struct Case
    {
        const char* name;
        juce::File root;
        const char* expected;
    };
    // The last row rules out comparing paths as plain text: install2/Ravelinthorpe begins with the
    // characters of install but does not lie inside it.
    const Case cases[] = {
        { "equal", install, "Ravelinthorpe user data must be outside the install directory." },
        { "inside", install.getChildFile ("data/Ravelinthorpe"), "Ravelinthorpe user data must be outside the install directory." },
        { "empty", juce::File(), "Ravelinthorpe user data must be outside the install directory." },
        { "beside", temp.child ("Ravelinthorpe"), "" },
        { "name only shares a prefix", temp.child ("install2/Ravelinthorpe"), "" },
    };
    for (const auto& c : cases)
    {
        const UserDataLocations locations { install, c.root, temp.child ("docs") };
        const auto result = ensureUserDataFolder (locations);
        EXPECT_EQ (result.getErrorMessage(), juce::String (c.expected)) << c.name;
        if (result.wasOk())
        {
            EXPECT_TRUE (c.root.isDirectory()) << c.name;
        }
        else if (c.root != juce::File())
        {
            // The equal row is exempt because its root is the install folder, which the test
            // itself created above.
            EXPECT_FALSE (c.root.isDirectory() && c.root != install) << c.name << ": nothing is created on a refusal";
        }
    }
}

TEST (UserDataLocations, existingFolderIsAcceptedAndAnUncreatableOneExplained)
{
    test::TempFolder temp;
    const auto locations = makeUserDataLocations (temp.child ("install"), temp.child ("appdata"), temp.child ("docs"));
    EXPECT_EQ (locations.dataRoot, temp.child ("appdata/Ravelinthorpe"));
    ASSERT_TRUE (ensureUserDataFolder (locations).wasOk());
    temp.writeText ("appdata/Ravelinthorpe/keep.txt", "kept");
    // The second call finds the folder in place and must leave its contents alone.
    ASSERT_TRUE (ensureUserDataFolder (locations).wasOk());
    EXPECT_EQ (temp.child ("appdata/Ravelinthorpe/keep.txt").loadFileAsString(), "kept");

    // A file where a parent folder should be makes creation fail even as root.
    temp.writeText ("blocked", "a file");
    const auto blocked = makeUserDataLocations (temp.child ("install"), temp.child ("blocked/appdata"), temp.child ("docs"));
    const auto result = ensureUserDataFolder (blocked);
    // Only the start is compared, because the rest is a reason that depends on the system; the
    // length check after it makes sure there is one.
    EXPECT_TRUE (result.getErrorMessage().startsWith ("Cannot create Ravelinthorpe user data at " + blocked.dataRoot.getFullPathName() + ": "))
        << result.getErrorMessage();
    EXPECT_GT (result.getErrorMessage().length(), ("Cannot create Ravelinthorpe user data at " + blocked.dataRoot.getFullPathName() + ": ").length());
}

// makeDiagnosticsVstFolder only names a path: TMPDIR, Ravelinthorpe-diagnostics, a folder of 32
// characters that differs from call to call, then Vst.
TEST (UserDataLocations, diagnosticsFoldersAreFreshAndPrivateToTheRun)
{
    test::TempFolder temp;
    const auto folders = foldersOver ({ { "TMPDIR", temp.get().getFullPathName() } });
    const auto a = makeDiagnosticsVstFolder (*folders);
    const auto b = makeDiagnosticsVstFolder (*folders);
    EXPECT_NE (a, b);
    EXPECT_EQ (a.getFileName(), "Vst");
    EXPECT_EQ (a.getParentDirectory().getParentDirectory(), temp.child ("Ravelinthorpe-diagnostics"));
    EXPECT_EQ (a.getParentDirectory().getFileName().length(), 32);
    EXPECT_FALSE (a.exists());
}

// The shared folder has a fixed name that another user can take first. It is used when it is
// missing or already this user's private folder; a link, an open folder or another owner's folder
// is passed over for one whose name starts with Ravelinthorpe-diagnostics-, and the call still
// succeeds. Both new levels must come out private.
TEST (UserDataLocations, aDiagnosticsFolderIsCreatedPrivateAndNeverInsideAFolderSomeoneElseControls)
{
    struct Case
    {
        const char* name;
        std::function<void (const juce::File& shared, const juce::File& elsewhere)> plant;
        bool sharedUsed;
    };
    const Case cases[] = {
        { "nothing there yet", [] (const juce::File&, const juce::File&) {}, true },
        { "our own private folder", [] (const juce::File& shared, const juce::File&)
          {
              ASSERT_EQ (::mkdir (shared.getFullPathName().toRawUTF8(), 0700), 0);
          },
          true },
        { "a link planted to another folder", [] (const juce::File& shared, const juce::File& elsewhere)
          {
              ASSERT_TRUE (elsewhere.createSymbolicLink (shared, false));
          },
          false },
        { "a folder open to everyone", [] (const juce::File& shared, const juce::File&)
          {
              ASSERT_EQ (::mkdir (shared.getFullPathName().toRawUTF8(), 0700), 0);
              // The mode is set with chmod because the umask takes bits away from the mode given
              // to mkdir.
              ASSERT_EQ (::chmod (shared.getFullPathName().toRawUTF8(), 0777), 0);
          },
          false },
        { "another user's private folder", [] (const juce::File& shared, const juce::File&)
          {
              ASSERT_EQ (::mkdir (shared.getFullPathName().toRawUTF8(), 0700), 0);
              // Giving a folder to another user needs privilege on Linux; without it this step
              // fails.
              ASSERT_EQ (::chown (shared.getFullPathName().toRawUTF8(), 65534, 65534), 0);
          },
          false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempFolder temp;
        const auto shared = temp.child ("Ravelinthorpe-diagnostics");
        const auto elsewhere = temp.child ("elsewhere");
        ASSERT_TRUE (elsewhere.createDirectory().wasOk());
        // An ASSERT that fails inside plant leaves only that function, so the test carries on with
        // the failure recorded.
        c.plant (shared, elsewhere);

        juce::File vst;
        const auto result = createDiagnosticsVstFolder (*foldersOver ({ { "TMPDIR", temp.get().getFullPathName() } }), vst);
        ASSERT_TRUE (result.wasOk()) << result.getErrorMessage();
        EXPECT_EQ (vst.getFileName(), "Vst");
        const auto root = vst.getParentDirectory();
        EXPECT_EQ (root.getParentDirectory() == shared, c.sharedUsed);
        if (! c.sharedUsed)
        {
            EXPECT_TRUE (root.getFileName().startsWith ("Ravelinthorpe-diagnostics-")) << root.getFullPathName();
        }
        for (const auto& level : { root, vst })
        {
            struct stat info
            {
            };
            // lstat looks at the entry itself, whereas stat would follow a link and report the
            // folder behind it.
            ASSERT_EQ (::lstat (level.getFullPathName().toRawUTF8(), &info), 0);
            EXPECT_TRUE (S_ISDIR (info.st_mode));
            EXPECT_EQ (info.st_mode & 0777, 0700u) << level.getFullPathName();
            EXPECT_EQ (info.st_uid, ::geteuid());
        }
        EXPECT_EQ (elsewhere.getNumberOfChildFiles (juce::File::findFilesAndDirectories), 0) << "nothing reached through the link";
    }
}

TEST (UserDataLocations, runtimeFolderFallsBackToAPrivateFolderInTheTemporaryFolder)
{
    test::TempFolder temp;
    juce::File runtime;
    ASSERT_TRUE (foldersOver ({ { "TMPDIR", temp.get().getFullPathName() } })->runtimeFolder (runtime).wasOk());
    EXPECT_EQ (runtime.getParentDirectory(), temp.get());
    EXPECT_TRUE (runtime.getFileName().startsWith ("ravelinthorpe-"));
    EXPECT_TRUE (runtime.isDirectory());

    // A link planted at that name is not accepted as our folder.
    test::TempFolder other;
    // Takes the ending off the first result and builds the same name in another temporary folder,
    // so the link stands exactly where the next call looks.
    const auto planted = other.child ("ravelinthorpe-" + runtime.getFileName().fromFirstOccurrenceOf ("-", false, false));
    ASSERT_TRUE (other.child ("target").createDirectory().wasOk());
    ASSERT_TRUE (other.child ("target").createSymbolicLink (planted, true));
    juce::File refused;
    EXPECT_TRUE (foldersOver ({ { "TMPDIR", other.get().getFullPathName() } })->runtimeFolder (refused).failed());
    EXPECT_EQ (refused, juce::File());

    juce::File xdg;
    // XDG_RUNTIME_DIR is refused when it is open to others, and a newly created folder commonly is
    // under the usual umask.
    ASSERT_EQ (::chmod (temp.get().getFullPathName().toRawUTF8(), 0700), 0);
    ASSERT_TRUE (foldersOver ({ { "XDG_RUNTIME_DIR", temp.get().getFullPathName() } })->runtimeFolder (xdg).wasOk());
    EXPECT_EQ (xdg, temp.get());
}

// The advice depends on where the folder came from: XDG_RUNTIME_DIR can be corrected or unset,
// while a bad fallback has to be removed or bypassed by setting that variable. An unsuitable
// XDG_RUNTIME_DIR is an error and does not lead to the fallback.
TEST (UserDataLocations, aRuntimeFolderThatIsNotThisUsersAloneIsRefusedWithWhereAndWhy)
{
    struct Case
    {
        const char* name;
        bool viaXdg;
        mode_t mode;
        uid_t owner;
        const char* advice; // empty when accepted
    };
    const Case cases[] = {
        { "XDG_RUNTIME_DIR private", true, 0700, ::geteuid(), "" },
        { "XDG_RUNTIME_DIR open to others", true, 0755, ::geteuid(), "give XDG_RUNTIME_DIR mode 0700 or unset it" },
        { "XDG_RUNTIME_DIR of another user", true, 0700, 65534, "give XDG_RUNTIME_DIR mode 0700 or unset it" },
        { "fallback made by another user", false, 0700, 65534, "remove it or set XDG_RUNTIME_DIR to a private folder" },
        { "fallback open to others", false, 0777, ::geteuid(), "remove it or set XDG_RUNTIME_DIR to a private folder" },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        test::TempFolder temp;
        // The fallback name must be the one runtimeFolder picks, ending in the user id, or the
        // call would not meet the folder prepared here.
        const auto folder = c.viaXdg ? temp.child ("xdg") : temp.child ("ravelinthorpe-" + juce::String ((juce::int64)::geteuid()));
        ASSERT_EQ (::mkdir (folder.getFullPathName().toRawUTF8(), 0700), 0);
        ASSERT_EQ (::chmod (folder.getFullPathName().toRawUTF8(), c.mode), 0);
        // (gid_t)-1 leaves the group as it is. In rows with the caller's own id the owner stays
        // the same.
        ASSERT_EQ (::chown (folder.getFullPathName().toRawUTF8(), c.owner, (gid_t)-1), 0);
        const auto folders = c.viaXdg ? foldersOver ({ { "XDG_RUNTIME_DIR", folder.getFullPathName() } })
                                      : foldersOver ({ { "TMPDIR", temp.get().getFullPathName() } });
        juce::File runtime;
        const auto result = folders->runtimeFolder (runtime);
        if (juce::String (c.advice).isEmpty())
        {
            EXPECT_TRUE (result.wasOk()) << result.getErrorMessage();
            EXPECT_EQ (runtime, folder);
            continue;
        }
        EXPECT_EQ (result.getErrorMessage(), folder.getFullPathName() + " is not a private folder of this user; " + c.advice);
        EXPECT_EQ (runtime, juce::File());
    }
}
} // namespace

namespace
{
// Opening a FIFO for reading normally waits until something opens it for writing, so a plain open
// of user-dirs.dirs could hang the look-up. The FIFO must count as a file without entries, which
// leaves the default Documents folder.
TEST (UserDataLocations, aFifoAsTheUserDirsFileDoesNotBlockTheDocumentsLookUp)
{
    test::TempFolder temp;
    ASSERT_TRUE (temp.child ("home/.config").createDirectory().wasOk());
    const auto dirs = temp.child ("home/.config/user-dirs.dirs");
    ASSERT_TRUE (test::makeFifo (dirs));
    const auto folders = foldersOver ({ { "HOME", temp.child ("home").getFullPathName() } });
    platform::KnownFolderLookup lookup;
    EXPECT_TRUE (test::returnsWithoutBlockingOn (dirs, [&]
                                                 {
                                                     lookup = folders->lookUp (platform::KnownFolder::documents);
                                                 }));
    EXPECT_EQ (lookup.path, temp.child ("home/Documents").getFullPathName());
}

// Reading /dev/zero never reaches an end, so loading the whole file would not finish. The look-up
// has to pass it over and give the default Music folder under HOME.
TEST (UserDataLocations, aUserDirsFileLinkedToAnEndlessDeviceIsNotRead)
{
    test::TempFolder temp;
    ASSERT_TRUE (temp.child ("home/.config").createDirectory().wasOk());
    ASSERT_TRUE (juce::File ("/dev/zero").createSymbolicLink (temp.child ("home/.config/user-dirs.dirs"), false));
    const auto folders = foldersOver ({ { "HOME", temp.child ("home").getFullPathName() } });
    EXPECT_EQ (folders->lookUp (platform::KnownFolder::music).path, temp.child ("home/Music").getFullPathName());
}
} // namespace
