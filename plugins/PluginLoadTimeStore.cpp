/*
 * Keeps a small XML cache of slow module loads and blocked modules, each tied to the identity of
 * the module's binary at that time. The constructor reads the file once; recordLoadTime and
 * markBlocked build a fresh record and pass it to put, which rewrites the file. find answers only
 * while the binary on disk still matches, so a replaced module loses its time and its block.
 */
#include "plugins/PluginLoadTimeStore.h"

#include "platform/FileIdentity.h"
#include "plugins/Vst3ModuleBinary.h"
#include "storage/AtomicFile.h"
#include "storage/NumberText.h"
#include "storage/StateFile.h"
#include "storage/StrictXml.h"
#include "storage/TextTests.h"

#include <charconv>
#include <cmath>

namespace rvl
{
namespace
{
// The file must be smaller than this; a larger one is ignored as a whole.
constexpr std::int64_t maxFileBytes = 1048576;

// Module paths name files, and Linux file names differ by case: compared exactly.
bool samePath (const juce::String& a, const juce::String& b) { return a == b; }

// A count that does not parse becomes 0 instead of rejecting the record; the identity then fails
// to match a file whose real value is not 0.
std::uint64_t readCount (const juce::XmlElement& e, const char* name)
{
    std::uint64_t value = 0;
    return parseDecimalU64 (e.getStringAttribute (name), value) ? value : 0;
}

// std::to_chars ignores the locale, so the decimal point is always a dot. Six significant digits
// are kept: 1234.5678 becomes 1234.57.
juce::String formatMs (double ms)
{
    char text[32] {};
    const auto written = std::to_chars (text, text + sizeof (text) - 1, ms, std::chars_format::general, 6);
    return juce::String (text, (size_t)(written.ptr - text));
}
} // namespace

// A missing, oversized, unreadable or malformed file leaves the store empty and raises no error;
// the next put then replaces it.
PluginLoadTimeStore::PluginLoadTimeStore (const juce::File& f)
    : file (f)
{
    juce::String text;
    std::unique_ptr<juce::XmlElement> root;
    if (! file.existsAsFile() || file.getSize() >= maxFileBytes || readStateFile (file, maxFileBytes - 1, text).failed()
        || parseStrictXml (text, (std::uint64_t)maxFileBytes, root).failed() || root->getTagName() != "PluginLoadTimes")
        return;

    for (const auto* module : root->getChildIterator())
    {
        if (records.size() >= maxRecords)
            break;
        if (module->getTagName() != "Module")
            continue;

        // A missing time counts as 0, which keeps a record that matters only for its block. A time
        // that is present but unreadable or not finite drops the record.
        const auto ms = module->hasAttribute ("ms") ? parseNumberText (module->getStringAttribute ("ms")) : std::optional<double> (0.0);
        if (! ms || ! std::isfinite (*ms))
            continue;

        PluginLoadTimeRecord record;
        record.path = module->getStringAttribute ("path");
        record.size = (std::int64_t)readCount (*module, "size");
        record.modified = (std::int64_t)readCount (*module, "modified");
        record.device = readCount (*module, "device");
        record.inode = readCount (*module, "inode");
        record.changedNs = (std::int64_t)readCount (*module, "changed");
        record.ms = juce::jlimit (0.0, maxMs, *ms);
        record.blocked = module->getBoolAttribute ("blocked", false);
        records.push_back (std::move (record));
    }
}

// The path is not compared here; find has matched it already.
bool PluginLoadTimeRecord::describesSameFile (const PluginLoadTimeRecord& other) const noexcept
{
    return device == other.device && inode == other.inode && size == other.size && modified == other.modified
           && changedNs == other.changedNs;
}

// Returns a record with only the path filled in when the path is relative or no regular file is
// found.
PluginLoadTimeRecord PluginLoadTimeStore::describeNow (const juce::String& path)
{
    PluginLoadTimeRecord record;
    record.path = path;
    if (! juce::File::isAbsolutePath (path))
        return record;
    const auto id = platform::fileIdentity (findVst3ModuleBinary (path));
    if (! id.regular)
        return record;
    record.device = id.device;
    record.inode = id.inode;
    record.size = id.size;
    // Nanoseconds are cut to whole milliseconds, so 5,999,999 becomes 5; the change time keeps
    // full resolution.
    record.modified = id.modifiedNs / 1000000;
    record.changedNs = id.changedNs;
    return record;
}

// Looks at the disk on each call. The first record with the path decides, and a stale one stays in
// the list until put replaces it.
std::optional<PluginLoadTimeRecord> PluginLoadTimeStore::find (const juce::String& path) const
{
    const auto now = describeNow (path);
    for (const auto& record : records)
        if (samePath (record.path, path))
        {
            if (record.describesSameFile (now))
                return record;
            return std::nullopt;
        }
    return std::nullopt;
}

// Erasing the old record before the size check means that an update in a full store evicts nothing
// else. New records go to the end, so the front one is the least recently written.
void PluginLoadTimeStore::put (PluginLoadTimeRecord record)
{
    records.erase (std::remove_if (records.begin(), records.end(),
                                   [&] (const PluginLoadTimeRecord& r)
                                   {
                                       return samePath (r.path, record.path);
                                   }),
                   records.end());
    if (records.size() >= maxRecords)
        records.erase (records.begin());
    records.push_back (std::move (record));
    save();
}

void PluginLoadTimeStore::recordLoadTime (const juce::String& path, double ms)
{
    // Written as a negation so that NaN is refused too. A fast load leaves an earlier record
    // untouched.
    if (! (ms >= slowLoadMs))
        return;
    auto record = describeNow (path);
    record.ms = ms;
    // A block survives a new measurement only while the binary is unchanged, because find returns
    // nothing otherwise.
    if (const auto previous = find (path))
        record.blocked = previous->blocked;
    put (std::move (record));
}

// Keeps the measured time of an unchanged binary, so blocking does not lose it.
void PluginLoadTimeStore::markBlocked (const juce::String& path)
{
    auto record = describeNow (path);
    if (const auto previous = find (path))
        record.ms = previous->ms;
    record.blocked = true;
    put (std::move (record));
}

void PluginLoadTimeStore::save() const
{
    juce::XmlElement root ("PluginLoadTimes");
    root.setAttribute ("version", 1);
    for (const auto& record : records)
    {
        auto* module = root.createNewChildElement ("Module");
        module->setAttribute ("path", record.path);
        // The 64-bit counts are stored as text because XmlElement's integer attributes are only
        // int wide and a double would lose digits.
        module->setAttribute ("size", juce::String (record.size));
        module->setAttribute ("modified", juce::String (record.modified));
        module->setAttribute ("ms", formatMs (record.ms));
        module->setAttribute ("blocked", record.blocked ? 1 : 0);
        module->setAttribute ("device", juce::String (record.device));
        module->setAttribute ("inode", juce::String (record.inode));
        module->setAttribute ("changed", juce::String (record.changedNs));
    }

    // The record is a cache of measurements: a failed write only costs a pre-open later.
    if (file.getParentDirectory().createDirectory().wasOk())
        (void)writeFileAtomically (file, root.toString(), true);
}
} // namespace rvl
