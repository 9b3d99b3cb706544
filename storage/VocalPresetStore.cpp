/*  Implementation notes

    Every writer takes the store lock first and holds it until its file is in place, so
    the revision test and the write cannot be split by another writer; no operation takes
    the lock while calling another that takes it. Readers take no lock: writeFileAtomically
    replaces files whole, so a reader sees the old file or the new one.
*/

#include "storage/VocalPresetStore.h"
#include "storage/AtomicFile.h"
#include "storage/PresetXmlIds.h"
#include "storage/TextTests.h"
#include "storage/VocalPresetFile.h"

namespace rvl
{
namespace
{
const char* const busy = "Preset store is busy";
// Largest value a signed 64-bit integer holds. savePreset refuses a preset already at this
// revision, so its increment never goes past it.
constexpr std::uint64_t maxRevision = 9223372036854775807ull;

// The extension test ignores case, so a file ending in ".RVLVP" is listed and counts towards the
// limit as well.
bool isPresetFileName (const juce::String& name) { return name.endsWithIgnoreCase (".rvlvp"); }
} // namespace

// Copies only the fields a listing shows. Of the payload it keeps just the kind, so an entry
// doesn't carry a hosted chain's rows.
VocalPresetListEntry::VocalPresetListEntry (const UnifiedVocalPreset& preset)
    : id (preset.id)
    , name (preset.name)
    , origin (preset.origin)
    , revision (preset.revision)
    , isVst3 (preset.payload.isVst3())
{
}

VocalPresetStore::VocalPresetStore (const juce::File& dataRoot)
    : userFolder (getUserPresetFolder (dataRoot))
    , factoryPresets (makeFactoryPresets())
{
}

// Passing an empty File here gives the same locking as the other constructor, because takeLock
// tests lockFolder for emptiness.
VocalPresetStore::VocalPresetStore (const juce::File& dataRoot, const juce::File& lockFolderToUse)
    : userFolder (getUserPresetFolder (dataRoot))
    , factoryPresets (makeFactoryPresets())
    , lockFolder (lockFolderToUse)
{
}

// Never returns null, even when the lock is held elsewhere, so callers must test isAcquired. The
// lock lasts as long as the returned object, which is why each caller keeps it in a local until it
// returns.
std::unique_ptr<VocalPresetStoreLock> VocalPresetStore::takeLock() const
{
    if (lockFolder == juce::File())
        return std::make_unique<VocalPresetStoreLock> (userFolder);
    return std::make_unique<VocalPresetStoreLock> (userFolder, lockFolder);
}

// The pointer leads into factoryPresets, which no method changes after construction, so it stays
// valid while the store lives. Null means the UUID is not a factory one.
const UnifiedVocalPreset* VocalPresetStore::findFactoryPreset (const juce::String& uuid) const
{
    for (const auto& preset : factoryPresets)
        if (preset.id == uuid)
            return &preset;
    return nullptr;
}

juce::Result VocalPresetStore::userPresetFile (const juce::String& uuid, juce::File& file) const
{
    // The text becomes part of a path only after this test, since getChildFile would follow
    // separators and ".." inside it. Whether the file exists is not checked here.
    if (! isValidUuidText (uuid))
        return juce::Result::fail ("Invalid preset UUID");
    file = userFolder.getChildFile (uuid + ".rvlvp");
    return juce::Result::ok();
}

juce::Result VocalPresetStore::loadUserPreset (const juce::String& uuid, UnifiedVocalPreset& preset) const
{
    // Factory UUIDs are answered from memory before the disk is looked at, so a user file bearing
    // a factory UUID is never read. Callers that mean to change a file must rule out factory ids
    // themselves.
    if (const auto* factory = findFactoryPreset (uuid))
    {
        preset = *factory;
        return juce::Result::ok();
    }

    juce::File file;
    if (auto r = userPresetFile (uuid, file); r.failed())
        return r;

    UnifiedVocalPreset loaded;
    if (auto r = readVocalPresetFile (file, loaded); r.failed())
        return r;
    // The file's content must agree with its name: a preset file copied by hand to another UUID's
    // name is refused. Revision 0 marks a draft that was never stored, so no stored file may carry
    // it.
    if (loaded.id != uuid || loaded.origin != UnifiedVocalPreset::originUser || loaded.revision == 0)
        return juce::Result::fail ("Preset identity/origin does not match user storage");

    preset = std::move (loaded);
    return juce::Result::ok();
}

// Stops as soon as stopAfter files are found, which bounds the work in an overfull folder. The
// result is in directory order, and subfolders are not searched.
juce::Array<juce::File> VocalPresetStore::listPresetFiles (int stopAfter) const
{
    juce::Array<juce::File> files;
    for (const auto& entry : juce::RangedDirectoryIterator (userFolder, false, "*", juce::File::findFiles))
    {
        // The index lives in the same folder as "index.xml"; this test keeps it and other stray
        // files out of the count.
        if (! isPresetFileName (entry.getFile().getFileName()))
            continue;
        files.add (entry.getFile());
        if (files.size() >= stopAfter)
            break;
    }
    return files;
}

// Turns a draft with revision 0 into a file with revision 1. The argument stored is assigned only
// once the file is in place, so a failure leaves it as it was.
juce::Result VocalPresetStore::createPreset (const UnifiedVocalPreset& draft, UnifiedVocalPreset& stored)
{
    if (draft.origin != UnifiedVocalPreset::originUser || isFactoryId (draft.id) || draft.revision != 0)
        return juce::Result::fail ("Create requires a new user draft; factory presets are read-only");
    if (auto r = validateVocalPreset (draft); r.failed())
        return r;

    juce::File target;
    if (auto r = userPresetFile (draft.id, target); r.failed())
        return r;

    const auto lock = takeLock();
    if (! lock->isAcquired())
        return juce::Result::fail (lock->describeFailure (busy));

    // exists() follows links and is false for a link whose target is gone, so the link itself is
    // tested too.
    if (target.exists() || target.isSymbolicLink())
        return juce::Result::fail ("Preset UUID already exists; use Save or Save As");
    // With 511 files the new one still fits; with 512 it is refused. Counting under the lock keeps
    // two writers from both taking the last place.
    if (listPresetFiles (maxUserPresets).size() >= maxUserPresets)
        return juce::Result::fail ("User preset store limit reached (512)");

    auto copy = draft;
    copy.revision = 1;
    if (auto r = writeVocalPresetFile (target, copy, false); r.failed())
        return r;
    stored = std::move (copy);
    return juce::Result::ok();
}

// Saves only over the revision the caller started from. If the file and the edited preset both
// have revision 4, revision 5 is written; a second writer still holding 4 then finds 5 and is
// refused, so it can't overwrite the first one's changes.
juce::Result VocalPresetStore::savePreset (const UnifiedVocalPreset& edited, UnifiedVocalPreset& stored)
{
    if (edited.origin != UnifiedVocalPreset::originUser || isFactoryId (edited.id))
        return juce::Result::fail ("Factory presets are read-only; use Save As");
    if (auto r = validateVocalPreset (edited); r.failed())
        return r;

    const auto lock = takeLock();
    if (! lock->isAcquired())
        return juce::Result::fail (lock->describeFailure (busy));

    // Reading the file under the lock also proves that it still exists and loads, so a save never
    // brings a deleted preset back.
    UnifiedVocalPreset current;
    if (auto r = loadUserPreset (edited.id, current); r.failed())
        return r;
    if (current.revision != edited.revision || current.revision == maxRevision)
        return juce::Result::fail ("Preset revision conflict/limit; reload or Save As");

    juce::File target;
    if (auto r = userPresetFile (edited.id, target); r.failed())
        return r;
    // The new revision goes into a copy, and stored is set last, so edited and stored may be the
    // same object.
    auto copy = edited;
    copy.revision = edited.revision + 1;
    if (auto r = writeVocalPresetFile (target, copy, true); r.failed())
        return r;
    stored = std::move (copy);
    return juce::Result::ok();
}

juce::Result VocalPresetStore::deletePreset (const juce::String& uuid, std::uint64_t expectedRevision)
{
    // This must come first: loadUserPreset would find a factory UUID in memory and report success.
    if (isFactoryId (uuid))
        return juce::Result::fail ("Factory presets are read-only");

    const auto lock = takeLock();
    if (! lock->isAcquired())
        return juce::Result::fail (lock->describeFailure (busy));

    UnifiedVocalPreset current;
    if (auto r = loadUserPreset (uuid, current); r.failed())
        return r;
    if (current.revision != expectedRevision)
        return juce::Result::fail ("Preset revision conflict");

    juce::File file;
    // The result needs no test, as loadUserPreset has just put the same UUID through this check.
    userPresetFile (uuid, file);
    if (! file.deleteFile() || file.exists())
        return juce::Result::fail ("Could not delete user preset");
    return juce::Result::ok();
}

// Holds the lock for the whole scan, even when no index is written, so the listing can't mix
// states from before and after another writer's change. A busy store therefore fails the scan.
// Creating, saving and deleting leave the index alone; it is brought up to date only here, when
// writeIndex is set.
juce::Result VocalPresetStore::scanUserPresets (std::vector<VocalPresetListEntry>& entries, juce::StringArray& problems, bool writeIndex)
{
    const auto lock = takeLock();
    if (! lock->isAcquired())
        return juce::Result::fail (lock->describeFailure (busy));

    std::vector<VocalPresetListEntry> listing;
    for (const auto& factory : factoryPresets)
        listing.emplace_back (factory);

    // Asking for one file more than the limit tells a full folder, 512, from an overfull one, 513,
    // without listing the rest.
    auto files = listPresetFiles (maxUserPresets + 1);
    if (files.size() > maxUserPresets)
        return juce::Result::fail ("More than 512 preset files; index is incomplete and was not replaced");

    // The directory's own order is not stable between scans; names are.
    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               {
                   return a.getFileName() < b.getFileName();
               });

    juce::StringArray found;
    for (const auto& file : files)
    {
        const auto uuid = file.getFileNameWithoutExtension();
        UnifiedVocalPreset preset;
        // One bad file must not hide the others, so its message is collected and the loop goes on.
        // A file named after a factory UUID loads without error, from memory, and would list that
        // factory preset twice; the second branch reports it instead.
        if (auto r = loadUserPreset (uuid, preset); r.failed())
            found.add (file.getFileName() + ": " + r.getErrorMessage());
        else if (isFactoryId (uuid))
            found.add (file.getFileName() + ": Reserved factory identity");
        else
            listing.emplace_back (preset);
    }

    if (writeIndex)
    {
        juce::XmlElement index (presetxml::indexRoot);
        index.setAttribute (presetxml::schema, "1");
        for (const auto& entry : listing)
        {
            auto* e = index.createNewChildElement (presetxml::indexPreset);
            e->setAttribute (presetxml::id, entry.id);
            e->setAttribute (presetxml::name, entry.name);
            e->setAttribute (presetxml::revision, juce::String (entry.revision));
            e->setAttribute (presetxml::mode, entry.isVst3 ? presetxml::modeVst3 : presetxml::modeBuiltIn);
        }
        // The folder may not exist yet if no preset was ever stored, and the index write below
        // needs it.
        if (auto created = userFolder.createDirectory(); created.failed())
            return created;
        if (auto r = writeFileAtomically (userFolder.getChildFile ("index.xml"), index.toString(), true); r.failed())
            return r;
    }

    // Both results are handed over only after the index is written, so any failure above leaves
    // the caller's lists untouched.
    entries = std::move (listing);
    problems = std::move (found);
    return juce::Result::ok();
}

// The source may be a factory preset: the new UUID, user origin and revision 0 are exactly what
// createPreset demands of a draft. All other content is copied unchanged.
juce::Result duplicateVocalPreset (VocalPresetStore& store, const UnifiedVocalPreset& source, const juce::String& newName, UnifiedVocalPreset& stored)
{
    auto copy = source;
    copy.id = makeRandomUuidText();
    copy.name = newName;
    copy.origin = UnifiedVocalPreset::originUser;
    copy.revision = 0;
    return store.createPreset (copy, stored);
}

// The preset is read without the lock. A writer that gets in between is caught by savePreset,
// which compares revisions again under the lock. A successful rename raises the revision by one,
// so callers must go on with stored. A factory preset can be read here, but savePreset refuses it.
juce::Result renameVocalPreset (VocalPresetStore& store, const juce::String& uuid, std::uint64_t expectedRevision, const juce::String& newName, UnifiedVocalPreset& stored)
{
    UnifiedVocalPreset preset;
    if (auto r = store.loadUserPreset (uuid, preset); r.failed())
        return r;
    if (preset.revision != expectedRevision)
        return juce::Result::fail ("Preset revision conflict");
    preset.name = newName;
    return store.savePreset (preset, stored);
}

// Takes no lock and compares no revisions; the store's methods do both before calling it. The text
// is made first, so a preset that can't be serialised leaves neither folder nor file behind.
juce::Result writeVocalPresetFile (const juce::File& target, const UnifiedVocalPreset& preset, bool replaceExisting)
{
    juce::String text;
    if (auto r = writeVocalPresetXml (preset, text); r.failed())
        return r;
    if (auto created = target.getParentDirectory().createDirectory(); created.failed())
        return created;
    return writeFileAtomically (target, text, replaceExisting);
}
} // namespace rvl
