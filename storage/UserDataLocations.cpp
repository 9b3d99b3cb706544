/*
 * Works out where the program keeps its data and creates those folders on request. Locating only
 * looks up paths through a folder service. The overloads without a service pass the system's one
 * to the same code. ensureUserDataFolder then creates the data root, while diagnostic runs get a
 * folder of their own under the temporary folder, named by a random id.
 */
#include "storage/UserDataLocations.h"
#include "platform/FileSystem.h"
#include "platform/LocalPathText.h"
#include "platform/NoFollowFiles.h"
#include "storage/TextTests.h"

namespace rvl
{
juce::Result getKnownFolder (const platform::UserFolders& folders, platform::KnownFolder id, const juce::String& displayName, juce::File& folder)
{
    const auto lookup = folders.lookUp (id);
    // The path is tested even when the lookup reports no error, because juce::File expects an
    // absolute path. The cast to 32 bits keeps a negative code at eight digits: -1 shows as
    // 0xffffffff.
    if (lookup.errorCode != 0 || ! isAbsoluteLocalPath (lookup.path))
        return juce::Result::fail ("Windows could not locate " + displayName + " (0x"
                                   + juce::String::toHexString ((juce::int64) (juce::uint32)lookup.errorCode) + ").");
    folder = juce::File (lookup.path);
    return juce::Result::ok();
}

juce::Result getKnownFolder (platform::KnownFolder id, const juce::String& displayName, juce::File& folder)
{
    return getKnownFolder (platform::systemUserFolders(), id, displayName, folder);
}

juce::Result locateUserData (const platform::UserFolders& folders, UserDataLocations& locations)
{
    juce::File localAppData, documents;
    if (auto r = getKnownFolder (folders, platform::KnownFolder::localAppData, "Local AppData", localAppData); r.failed())
        return r;
    if (auto r = getKnownFolder (folders, platform::KnownFolder::documents, "Documents", documents); r.failed())
        return r;

    // Reached only after both lookups succeeded, so the caller never sees a partly filled set.
    locations = makeUserDataLocations (juce::File::getSpecialLocation (juce::File::currentExecutableFile).getParentDirectory(),
                                       localAppData,
                                       documents);
    return juce::Result::ok();
}

juce::Result locateUserData (UserDataLocations& locations)
{
    return locateUserData (platform::systemUserFolders(), locations);
}

UserDataLocations makeUserDataLocations (const juce::File& installFolder, const juce::File& localAppData, const juce::File& documents)
{
    return { installFolder, localAppData.getChildFile ("Ravelinthorpe"), documents };
}

juce::Result ensureUserDataFolder (const UserDataLocations& locations)
{
    const auto& root = locations.dataRoot;
    // An empty File stands for a root that was never filled in. The equality test is needed as
    // well, since a folder is not a child of itself.
    if (root == juce::File() || root == locations.installDirectory || root.isAChildOf (locations.installDirectory))
        return juce::Result::fail ("Ravelinthorpe user data must be outside the install directory.");

    // Also succeeds when the folder exists already, so this can run at every start.
    if (auto created = root.createDirectory(); created.failed())
        return juce::Result::fail ("Cannot create Ravelinthorpe user data at " + root.getFullPathName() + ": " + created.getErrorMessage());
    return juce::Result::ok();
}

juce::File makeDiagnosticsVstFolder (const platform::UserFolders& folders)
{
    // Each call draws a new id, so two calls name different folders. A caller must keep the result
    // rather than ask again.
    return folders.temporaryFolder().getChildFile ("Ravelinthorpe-diagnostics").getChildFile (makeRandomHexId()).getChildFile ("Vst");
}

juce::Result createDiagnosticsVstFolder (const platform::UserFolders& folders, juce::File& vstFolder)
{
    const auto temporary = folders.temporaryFolder();
    const auto shared = temporary.getChildFile ("Ravelinthorpe-diagnostics");
    const auto id = makeRandomHexId();
    // The id is unguessable, so nobody can have planted the sibling; mkdir never follows a link.
    const auto root = platform::ensurePrivateFolder (shared).wasOk() ? shared.getChildFile (id)
                                                                     : temporary.getChildFile ("Ravelinthorpe-diagnostics-" + id);
    // Set before anything is created, so that the caller can name the folder in a report after a
    // failure too.
    vstFolder = root.getChildFile ("Vst");
    // The order matters: root is the parent of vstFolder and each call creates a single level.
    for (const auto& level : { root, vstFolder })
    {
        if (const int error = platform::createFolderExclusive (level); error != 0)
        {
            // Removes just this run's folder, so a failure at "Vst" leaves no empty root behind.
            // The shared parent stays, as other runs may be using it.
            platform::removeTreeNoFollow (root);
            return juce::Result::fail ("Cannot create " + level.getFullPathName() + " (errno " + juce::String (error) + ")");
        }
    }
    return juce::Result::ok();
}

juce::File makeDiagnosticsVstFolder()
{
    return makeDiagnosticsVstFolder (platform::systemUserFolders());
}
} // namespace rvl
