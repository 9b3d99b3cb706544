/*
 * Copies a previous installation's data into the current data root. importLegacyUserData lists the
 * known source files, and stageLegacyFile copies, hashes and validates each in a staging folder
 * beside the data root. If no data root exists, the staging folder is renamed to become it.
 * Otherwise importPresetsIntoStore adds the presets that are not there yet and keeps the staging
 * folder as an archive. A failure while staging or committing removes the staging folder, and the
 * source is only read.
 */
#include "storage/LegacyDataImport.h"

/*  Implementation notes

    Nothing in the source folder is trusted: the source and the data root are taken at their
    real paths (links to them followed only by the platform's rule), and below them every
    path component is checked with lstat so that no symbolic link is followed, and each source file is opened once, without
    following links; its bytes are read, sized, hashed and written to the staged copy from
    that one descriptor, so the file that was checked is the file that is copied. Every
    step that makes something visible is a rename that never replaces (RENAME_NOREPLACE),
    so an entry that appears meanwhile makes the import fail instead of being overwritten.
*/

#include "platform/FileLock.h"
#include "platform/NoFollowFiles.h"
#include "platform/TrustedLinks.h"
#include "storage/AtomicFile.h"
#include "storage/ChainTextChecks.h"
#include "storage/LegacyPinnedMove.h"
#include "storage/LibraryCache.h"
#include "storage/SettingsFile.h"
#include "storage/StateFile.h"
#include "storage/StrictXml.h"
#include "storage/TextTests.h"
#include "storage/UnifiedVocalPreset.h"
#include "storage/VocalPresetFile.h"
#include "storage/VocalPresetStoreLock.h"

#include <juce_cryptography/juce_cryptography.h>

#include <cerrno>

namespace rvl
{
namespace
{
// 64 MiB for all files of one import together; eight files of 8 MiB use it up.
constexpr std::int64_t importBudgetBytes = 67108864;
// Bounds both the presets found in the source and the number installed after the import.
constexpr int maxPresets = 512;

juce::Result fail (const juce::String& message) { return juce::Result::fail (message); }

juce::String errnoText (int code) { return "(errno " + juce::String (code) + ")"; }

/** ".rvl-" and eight lower-case hexadecimal digits: the name of an import's staging folder. */
bool isStagingFolderName (const juce::String& name)
{
    // Five characters of prefix and eight digits make 13. The sweep for leftover staging folders
    // selects by this test, so a looser one would expose other folders to removal.
    return name.length() == 13 && name.startsWith (".rvl-") && name.substring (5).containsOnly ("0123456789abcdef");
}

bool isSameOrInside (const juce::File& a, const juce::File& b)
{
    // Compares path text only, so both paths must already have their links resolved.
    return a == b || a.isAChildOf (b);
}

juce::String hashBytes (const juce::MemoryBlock& bytes)
{
    return juce::SHA256 (bytes).toHexString();
}

// The same relative path is later resolved against the data root, so the staging folder has the
// layout of a data root and can become one by a rename.
juce::File stagedPath (const juce::File& staging, const juce::String& relativePath)
{
    return staging.getChildFile (relativePath);
}

juce::Result collectPresets (const juce::File& source, std::vector<LegacyImportItem>& items)
{
    const auto folder = source.getChildFile ("Ravelinthorpe-data").getChildFile ("VocalPresets").getChildFile ("User");
    std::uint32_t attributes = 0;
    if (auto r = inspectWithoutReparse (folder, attributes); r.failed())
        return r;
    // A source without a preset folder is valid and adds no items.
    if (attributes == invalidFileAttributes)
        return juce::Result::ok();
    if ((attributes & fileAttributeDirectory) == 0)
        return fail ("Legacy user preset path is not a directory.");

    juce::StringArray taken;
    for (const auto& entry : folder.findChildFiles (juce::File::findFilesAndDirectories | juce::File::ignoreHiddenFiles, false, "*"))
    {
        if (! entry.getFileName().endsWithIgnoreCase (".rvlvp"))
            continue;

        // A real folder is no preset; a link is kept so that staging refuses it by name.
        const auto status = platform::statNoFollow (entry);
        if (status.isDirectory && ! status.isSymlink)
            continue;

        // The stem is compared without case, so two files whose names differ only in case count as
        // duplicates even where the file system keeps them apart. The size test lets 512 presets
        // in and refuses the next one.
        const auto stem = entry.getFileNameWithoutExtension();
        if (! isValidUuidText (stem) || taken.contains (stem, true) || taken.size() >= maxPresets)
            return fail ("Invalid, duplicate or excessive legacy preset UUID: " + stem);
        taken.add (stem);

        // The hash stays empty until stageLegacyFile has read the file.
        items.push_back ({ entry, "VocalPresets/User/" + entry.getFileName(), LegacyImportKind::preset, 8388608, {} });
    }

    return juce::Result::ok();
}

// Needs one result for each item, in the same order. The sizes come from the staged copies, so
// this must run before the staging folder is renamed.
juce::String reportText (const std::vector<LegacyImportItem>& items, const juce::StringArray& results,
                         const juce::File& staging, const LegacyImportReport& report)
{
    juce::StringArray lines;
    for (size_t i = 0; i < items.size(); ++i)
    {
        const auto size = stagedPath (staging, items[i].relativePath).getSize();
        lines.add (results[(int)i] + "\t" + items[i].relativePath + "\t" + juce::String (size) + "\t" + items[i].sha256);
    }

    return describeImportSummary (report) + "\n\nResult\tRelative path\tBytes\tSHA-256\n" + lines.joinIntoString ("\n") + "\n";
}

// Calls restore() on each prepared move, newest first, including those whose publish() was not
// reached. It returns a failure in either case; files that could not be taken back are named in
// the message so that the user can find them.
juce::Result rollBack (std::vector<std::unique_ptr<PinnedMove>>& moves, const juce::String& message)
{
    juce::StringArray leftBehind;
    for (auto it = moves.rbegin(); it != moves.rend(); ++it)
        if ((*it)->restore().failed())
            leftBehind.add ((*it)->to.getFullPathName());

    if (leftBehind.isEmpty())
        return fail (message + " New presets were rolled back. The source was preserved.");

    return fail (message + "\nRollback left verified new files at:\n" + leftBehind.joinIntoString ("\n")
                 + "\nExisting files and the source were preserved.");
}

// Creates the folder if nothing is there. A link anywhere on the path or a plain file in its place
// is a failure.
juce::Result ensureFolder (const juce::File& folder)
{
    std::uint32_t attributes = 0;
    if (auto r = inspectWithoutReparse (folder, attributes); r.failed())
        return r;
    if (attributes != invalidFileAttributes)
        return (attributes & fileAttributeDirectory) != 0 ? juce::Result::ok()
                                                          : fail ("Expected a directory: " + folder.getFullPathName());
    return folder.createDirectory();
}
} // namespace

// Walks from the path up to the root and fails on the first link or unreadable component; for
// /a/b/c it looks at c, b, a and then /. Only the path's own kind is reported. A missing path is a
// success with invalidFileAttributes, so callers must test for that value themselves. attributes
// is written only on success.
juce::Result inspectWithoutReparse (const juce::File& path, std::uint32_t& attributes)
{
    std::uint32_t own = invalidFileAttributes;
    bool first = true;
    for (auto p = path;; p = p.getParentDirectory())
    {
        const auto status = platform::statNoFollow (p);
        if (status.errorCode != 0)
            return fail ("Cannot inspect " + p.getFullPathName() + " " + errnoText (status.errorCode) + ".");
        if (status.isSymlink)
            return fail ("Import does not follow reparse points: " + p.getFullPathName());
        // Only the first step describes the path itself; the later ones are its parents and must
        // not overwrite the answer.
        if (first && status.exists)
            own = status.isDirectory ? fileAttributeDirectory : fileAttributeNormal;
        first = false;

        // The root is its own parent, so the loop ends after the root too has been checked.
        if (p.getParentDirectory() == p)
            break;
    }

    attributes = own;
    return juce::Result::ok();
}

// Skips a missing file without an error. A folder in the file's place is still listed, and
// stageLegacyFile then refuses it.
juce::Result addLegacyItem (std::vector<LegacyImportItem>& items, const juce::File& source, const juce::String& relativePath,
                            LegacyImportKind kind, std::int64_t maxBytes)
{
    std::uint32_t attributes = 0;
    if (auto r = inspectWithoutReparse (source, attributes); r.failed())
        return r;
    if (attributes != invalidFileAttributes)
        items.push_back ({ source, relativePath, kind, maxBytes, {} });
    return juce::Result::ok();
}

// Returns an empty string when the file cannot be opened, is empty, exceeds the limit or yields a
// different number of bytes than its size. An empty result must be read as a failure, not as a
// hash.
juce::String sha256OfFile (const juce::File& file, std::int64_t limit)
{
    platform::HeldFile held;
    if (! held.open (file))
        return {};

    const auto length = held.size();
    juce::MemoryBlock bytes;
    if (length < 1 || length > limit || ! held.readAll (limit, bytes) || (std::int64_t)bytes.getSize() != length)
        return {};

    return hashBytes (bytes);
}

// Runs the reader for the item's kind on the staged copy rather than on the source, so the bytes
// that are judged are the ones the import will use.
juce::Result validateStagedItem (const LegacyImportItem& item, const juce::File& copy)
{
    switch (item.kind)
    {
        case LegacyImportKind::settings:
        {
            std::unique_ptr<juce::XmlElement> root;
            return loadSettingsXml (copy, root);
        }

        case LegacyImportKind::scanCache:
        case LegacyImportKind::vstChain:
        {
            juce::String text;
            std::unique_ptr<juce::XmlElement> root;
            if (auto r = readStateFile (copy, item.maxBytes, text); r.failed())
                return r;
            if (auto r = parseStrictXml (text, (std::uint64_t)item.maxBytes, root); r.failed())
                return r;
            return item.kind == LegacyImportKind::scanCache ? validateScanCache (*root) : validateVstChainElement (*root);
        }

        case LegacyImportKind::preset:
        {
            UnifiedVocalPreset preset;
            if (auto r = readVocalPresetFile (copy, preset); r.failed())
                return r;
            // The file name must equal the id inside exactly, including case, because the name
            // decides where the preset goes and whether it conflicts with an installed one.
            if (preset.id != copy.getFileNameWithoutExtension() || preset.origin != 1 || preset.revision == 0)
                return fail ("Preset filename, origin or revision is invalid.");
            // An imported preset must not share its id with a built-in one, or the two could not
            // be told apart by id.
            for (const auto& factory : makeFactoryPresets())
                if (factory.id == preset.id)
                    return fail ("Preset UUID is reserved for a factory preset.");
            return juce::Result::ok();
        }
    }

    return fail ("Expected a legacy file.");
}

// Opens, reads, hashes, copies, reads back and validates one file, and records its hash in the
// item. Any failure ends the whole import, so a partly staged item needs no cleanup here.
juce::Result stageLegacyFile (LegacyImportItem& item, const juce::File& staging, std::int64_t& remainingBudget)
{
    std::uint32_t attributes = 0;
    if (auto r = inspectWithoutReparse (item.source, attributes); r.failed())
        return r;
    if (attributes == invalidFileAttributes || (attributes & fileAttributeDirectory) != 0)
        return fail ("Expected a legacy file.");

    platform::HeldFile source;
    if (! source.open (item.source))
        return fail ("Cannot safely open the legacy file for reading.");

    const auto size = source.size();
    // Empty files are refused too. The limits are tested before reading, so an oversized file is
    // not loaded into memory.
    if (size <= 0 || size > item.maxBytes || size > remainingBudget)
        return fail ("Legacy file or total import exceeds its size limit.");
    // Taken off before the copy is made and not given back on failure, since the import then
    // stops.
    remainingBudget -= size;

    // One read through the held descriptor serves the size check, the hash and the copy.
    juce::MemoryBlock bytes;
    if (! source.readAll (item.maxBytes, bytes) || (std::int64_t)bytes.getSize() != size || ! source.isStillAt (item.source))
        return fail ("Cannot hash the legacy file.");
    item.sha256 = hashBytes (bytes);

    const auto copy = stagedPath (staging, item.relativePath);
    if (auto r = copy.getParentDirectory().createDirectory(); r.failed())
        return r;

    if (const int code = platform::writeNewFile (copy, bytes.getData(), bytes.getSize()); code != 0)
        return fail ("Cannot stage legacy file " + errnoText (code) + ".");

    // Reads the copy back from its path, so a short or damaged write is noticed before the content
    // is parsed.
    if (copy.getSize() != size || sha256OfFile (copy, item.maxBytes) != item.sha256)
        return fail ("Staged copy could not be verified.");

    return validateStagedItem (item, copy);
}

void removeStagingFolder (const juce::File& stagingFolder)
{
    if (stagingFolder != juce::File())
        platform::removeTreeNoFollow (stagingFolder);
}

// Works in two phases under the store lock. First it sorts the items into conflicts, archive-only
// files and prepared moves and writes the report, all without touching installed presets. Then it
// publishes the moves and renames the staging folder into the archive. A failure in the second
// phase goes through rollBack; the caller removes the staging folder after any failure.
juce::Result importPresetsIntoStore (const std::vector<LegacyImportItem>& items, const juce::File& staging,
                                     const UserDataLocations& locations, LegacyImportReport& report)
{
    const auto userFolder = getUserPresetFolder (locations);
    // Taken before the presets are counted and conflicts are looked for, and held until return, so
    // other holders of this lock cannot change the store in between.
    VocalPresetStoreLock lock (userFolder);
    if (! lock.isAcquired())
        return fail (lock.describeFailure ("Preset store is busy. Close Ravelinthorpe and try again."));

    const auto archiveRoot = locations.dataRoot.getChildFile ("LegacyImports");
    // Both folders are checked before anything is written. A missing one is accepted here and
    // created just before publishing.
    for (const auto& folder : { archiveRoot, userFolder })
    {
        std::uint32_t attributes = 0;
        if (auto r = inspectWithoutReparse (folder, attributes); r.failed())
            return r;
        if (attributes != invalidFileAttributes && (attributes & fileAttributeDirectory) == 0)
            return fail ("Expected a directory: " + folder.getFullPathName());
    }

    // The archive takes the digits of the staging name: .rvl-1a2b3c4d becomes
    // LegacyImports/1a2b3c4d. It is set this early because the report text names it.
    report.archiveFolder = archiveRoot.getChildFile (staging.getFileName().fromFirstOccurrenceOf (".rvl-", false, false));

    int installed = 0;
    for (const auto& entry : userFolder.findChildFiles (juce::File::findFiles | juce::File::ignoreHiddenFiles, false, "*"))
        installed += entry.getFileName().endsWithIgnoreCase (".rvlvp") ? 1 : 0;
    if (installed > maxPresets)
        return fail ("Installed preset count exceeds its limit. Import cancelled.");

    // Each new preset gets a second copy here, and that copy is the one moved into the store. The
    // first copy stays in its staged place and becomes the archive copy.
    const auto pending = staging.getChildFile ("Pending");
    std::vector<std::unique_ptr<PinnedMove>> moves;
    juce::StringArray results;

    for (const auto& item : items)
    {
        // Settings, cache and chains do not replace anything in an existing data root; they reach
        // the archive only.
        if (item.kind != LegacyImportKind::preset)
        {
            report.archivedOnly.add (item.relativePath);
            results.add ("Archived only");
            continue;
        }

        const auto destination = locations.dataRoot.getChildFile (item.relativePath);
        std::uint32_t attributes = 0;
        if (auto r = inspectWithoutReparse (destination, attributes); r.failed())
            return r;

        // Whatever already has this name wins, even if its content is the same, and the older
        // preset is only archived.
        if (attributes != invalidFileAttributes)
        {
            report.conflicts.add (item.relativePath);
            results.add ("Conflict, archived only");
            continue;
        }

        // Conflicts were skipped above and do not count. With 510 installed, two new presets fit
        // and a third fails, before any has been published.
        if (++installed > maxPresets)
            return fail ("Import would exceed the installed preset limit. No presets were added.");
        if (auto r = ensureFolder (pending); r.failed())
            return r;

        const auto unverified = fail ("Cannot verify the preset prepared for publication: " + item.relativePath);
        platform::HeldFile staged;
        juce::MemoryBlock bytes;
        const auto pendingCopy = pending.getChildFile (destination.getFileName());
        if (! staged.open (stagedPath (staging, item.relativePath)) || ! staged.readAll (item.maxBytes, bytes)
            || platform::writeNewFile (pendingCopy, bytes.getData(), bytes.getSize()) != 0)
            return unverified;

        auto move = std::make_unique<PinnedMove> (pendingCopy, destination);
        if (! move->isOpen())
            return fail ("Cannot lock the staged preset: " + item.relativePath);

        // The hash is taken through the held descriptor: what was verified is what moves.
        juce::MemoryBlock held;
        // Compared with the hash taken from the source, which ties the file about to be published
        // to the bytes that were validated.
        if (! move->handle.readAll (item.maxBytes, held) || hashBytes (held) != item.sha256)
            return unverified;

        // From here the handle stays open in the list until the function returns, through
        // publishing and a possible rollback.
        moves.push_back (std::move (move));
        report.imported.add (item.relativePath);
        results.add ("Imported, archive copy retained");
    }

    // Written before the first preset is published, so a failed write leaves the store unchanged.
    // The report already says "Imported", which holds because the folder containing it is archived
    // only if all moves succeed.
    if (auto r = writeFileAtomically (staging.getChildFile ("Import-report.txt"), reportText (items, results, staging, report), false);
        r.failed())
        return r;

    if (auto r = ensureFolder (archiveRoot); r.failed())
        return r;
    // With nothing to publish, the preset folder is not created.
    if (! moves.empty())
        if (auto r = ensureFolder (userFolder); r.failed())
            return r;

    // The first failure also undoes the presets published before it, so the import adds all of its
    // presets or tries to take them all back.
    for (auto& move : moves)
        if (auto r = move->publish(); r.failed())
            return rollBack (moves, r.getErrorMessage());

    std::uint32_t attributes = 0;
    if (auto r = inspectWithoutReparse (report.archiveFolder, attributes); r.failed())
        return rollBack (moves, r.getErrorMessage());
    // The last step and the point of commit: the rename makes the report and the archived files
    // visible together. If it fails, the presets are taken back, so none stays installed without
    // its archive.
    if (attributes != invalidFileAttributes || platform::renameNoReplace (staging, report.archiveFolder) != 0)
        return rollBack (moves, "Cannot publish the import archive.");

    return juce::Result::ok();
}

namespace
{
// A home or data folder reached through links the platform's rule trusts is taken at its
// real path; below it no link is followed.
juce::Result resolveImportRoot (juce::File& path)
{
    // path is changed only on success.
    const auto links = platform::resolveTrustedLinks (path);
    if (links.isRefused())
        return fail ("Import does not follow reparse points: " + links.refusedLink);
    path = links.real;
    return juce::Result::ok();
}
} // namespace

// Checks the two folders, lists the source files, stages them and commits. The caller's report is
// filled only on success.
juce::Result importLegacyUserData (const juce::File& givenSource, const UserDataLocations& givenLocations, LegacyImportReport* report)
{
    // Empty paths are refused first because the loop below skips them.
    if (givenSource == juce::File() || givenLocations.dataRoot == juce::File())
        return fail ("Select a separate folder containing the previous Ravelinthorpe data.");
    auto source = givenSource;
    auto locations = givenLocations;
    // Works on local copies, so the caller's locations stay as given. It must come before the
    // overlap tests, which compare path text and would miss a folder reached through a link.
    for (auto* path : { &source, &locations.dataRoot, &locations.installDirectory })
        if (*path != juce::File())
            if (auto r = resolveImportRoot (*path); r.failed())
                return r;
    const auto& dataRoot = locations.dataRoot;
    // Overlap is refused in both directions: a source inside the data root would be part of the
    // destination, and a data root inside the source would make the import write into the folder
    // it must preserve. A data root inside the install directory is refused as well.
    if (source == juce::File() || dataRoot == juce::File() || isSameOrInside (source, dataRoot)
        || isSameOrInside (dataRoot, source) || isSameOrInside (dataRoot, locations.installDirectory))
        return fail ("Select a separate folder containing the previous Ravelinthorpe data.");

    std::uint32_t attributes = 0;
    if (auto r = inspectWithoutReparse (source, attributes); r.failed())
        return r;
    if (attributes == invalidFileAttributes || (attributes & fileAttributeDirectory) == 0)
        return fail ("Legacy folder does not exist.");

    if (auto r = inspectWithoutReparse (dataRoot, attributes); r.failed())
        return r;
    // Decides how the import is committed, and is compared with a fresh look once staging is done.
    const bool rootExisted = attributes != invalidFileAttributes;
    if (rootExisted && (attributes & fileAttributeDirectory) == 0)
        return fail ("Installed user data is not a directory.");

    std::vector<LegacyImportItem> items;
    const auto vst = source.getChildFile ("Ravelinthorpe-vst");
    struct Candidate
    {
        juce::File file;
        const char* relative;
        LegacyImportKind kind;
        std::int64_t limit;
    };
    // Pairs each known file with its place under the new data root; the plug-in files move from
    // Ravelinthorpe-vst to Vst. The limits are 128 KiB for settings, one byte under 2 MiB for the
    // scan cache and 8 MiB for each chain.
    const Candidate candidates[] = {
        { source.getChildFile ("Ravelinthorpe-settings.xml"), "Ravelinthorpe-settings.xml", LegacyImportKind::settings, 131072 },
        { vst.getChildFile ("scan-cache.xml"), "Vst/scan-cache.xml", LegacyImportKind::scanCache, 2097151 },
        { vst.getChildFile ("vocal.xml"), "Vst/vocal.xml", LegacyImportKind::vstChain, 8388608 },
        { vst.getChildFile ("stream.xml"), "Vst/stream.xml", LegacyImportKind::vstChain, 8388608 },
    };
    for (const auto& c : candidates)
        if (auto r = addLegacyItem (items, c.file, c.relative, c.kind, c.limit); r.failed())
            return r;

    if (auto r = collectPresets (source, items); r.failed())
        return r;

    if (items.empty())
        return fail ("The selected folder contains no supported Ravelinthorpe data.");

    // Staging happens beside the data root because a rename cannot cross file systems and the
    // staged folder may become the data root itself.
    const auto parent = dataRoot.getParentDirectory();
    if (auto r = parent.createDirectory(); r.failed())
        return fail ("Cannot create the import parent: " + r.getErrorMessage());

    // Staging folders of imports that were killed; a running import holds its own locked.
    platform::removeUnheldFolders (parent, isStagingFolderName);

    juce::File staging;
    platform::FolderLock stagingLock;
    for (int attempt = 0;; ++attempt)
    {
        // A Uuid prints as lower-case hexadecimal digits, so its first eight give a name that
        // isStagingFolderName recognises in a later sweep.
        staging = parent.getChildFile (".rvl-" + juce::Uuid().toString().substring (0, 8));
        const int code = platform::createFolderExclusive (staging);
        if (code == 0 && stagingLock.lock (staging))
            break;
        // A name taken, or a new folder another import's sweep locked first (and removes).
        if ((code != 0 && code != EEXIST) || attempt >= 16)
            return fail ("Cannot create writable import staging " + errnoText (code != 0 ? code : EBUSY) + ".");
    }

    LegacyImportReport done;
    // Wrapped in a lambda so that each early return inside it passes through the one cleanup
    // below.
    auto result = [&]() -> juce::Result
    {
        std::int64_t budget = importBudgetBytes;
        for (auto& item : items)
            if (auto r = stageLegacyFile (item, staging, budget); r.failed())
                return fail ("Import stopped at " + item.source.getFileName() + ": " + r.getErrorMessage());

        // Staging can take a while. If the data root has appeared, vanished or become a file since
        // the first look, the chosen way of committing no longer fits.
        std::uint32_t now = 0;
        if (auto r = inspectWithoutReparse (dataRoot, now); r.failed())
            return r;
        if ((now != invalidFileAttributes) != rootExisted || (rootExisted && (now & fileAttributeDirectory) == 0))
            return fail ("Installed data changed during import. Please retry after checking the destination.");

        if (rootExisted)
            return importPresetsIntoStore (items, staging, locations, done);

        // With no data root yet, the whole staging folder becomes it, so settings, cache and
        // chains are installed along with the presets. There can be no conflicts and no separate
        // archive, so archiveFolder stays empty.
        if (const int code = platform::renameNoReplace (staging, dataRoot); code != 0)
            return fail ("Import could not commit " + errnoText (code) + "; nothing was replaced.");

        for (const auto& item : items)
            done.imported.add (item.relativePath);
        return juce::Result::ok();
    }();

    if (result.failed())
    {
        // Needed only on failure: after a success the folder has been renamed and nothing is left
        // under the staging name.
        removeStagingFolder (staging);
        return result;
    }

    if (report != nullptr)
        *report = done;
    return juce::Result::ok();
}

// Builds the summary for the user, which reportText also places at the head of the report file.
juce::String describeImportSummary (const LegacyImportReport& report)
{
    juce::String text;
    const auto addList = [&text] (const char* title, const juce::StringArray& list)
    {
        text << title << " (" << list.size() << ")\n";
        // Names at most two entries of a list: five imported presets give "Imported (5)", two
        // names and the pointer to the report.
        for (int i = 0; i < juce::jmin (2, list.size()); ++i)
            text << "  " << list[i] << "\n";
        if (list.size() > 2)
            text << "  See the import report for the remaining items.\n";
    };

    addList ("Imported", report.imported);
    addList ("Conflicting presets kept in archive", report.conflicts);
    addList ("Archived only", report.archivedOnly);

    // Left out when the import created the data root, since no archive was made then.
    if (report.archiveFolder != juce::File())
        text << "\n\nFull item list and SHA-256: " << report.archiveFolder.getChildFile ("Import-report.txt").getFullPathName()
             << "\nUse the installed copy for a conflicting UUID. To bring in the older version, first give it a new UUID "
                "using Save As in the old app, then import again."
             << "\nArchived settings, cache and chains are available for manual review. They are not activated by import.";

    return text;
}
} // namespace rvl
