#include "plugins/PluginLoadTimeStore.h"

#include "storage/AtomicFile.h"
#include "storage/StateFile.h"
#include "storage/StrictXml.h"

#include <charconv>
#include <cmath>

namespace rvl
{
namespace
{
constexpr std::int64_t maxFileBytes = 1048576;

// Module paths name files, and Linux file names differ by case: compared exactly.
bool samePath (const juce::String& a, const juce::String& b) { return a == b; }

juce::String formatMs (double ms)
{
    char text[32] {};
    const auto written = std::to_chars (text, text + sizeof (text) - 1, ms, std::chars_format::general, 6);
    return juce::String (text, (size_t)(written.ptr - text));
}
} // namespace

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

        const auto ms = module->getDoubleAttribute ("ms", 0.0);
        if (! std::isfinite (ms))
            continue;

        PluginLoadTimeRecord record;
        record.path = module->getStringAttribute ("path");
        record.size = module->getStringAttribute ("size").getLargeIntValue();
        record.modified = module->getStringAttribute ("modified").getLargeIntValue();
        record.ms = juce::jlimit (0.0, maxMs, ms);
        record.blocked = module->getBoolAttribute ("blocked", false);
        records.push_back (std::move (record));
    }
}

PluginLoadTimeRecord PluginLoadTimeStore::describeNow (const juce::String& path)
{
    PluginLoadTimeRecord record;
    record.path = path;
    if (juce::File::isAbsolutePath (path))
    {
        const juce::File module (path);
        record.size = module.isDirectory() ? 0 : module.getSize();
        record.modified = module.getLastModificationTime().toMilliseconds();
    }
    return record;
}

std::optional<PluginLoadTimeRecord> PluginLoadTimeStore::find (const juce::String& path) const
{
    const auto now = describeNow (path);
    for (const auto& record : records)
        if (samePath (record.path, path))
        {
            if (record.size == now.size && record.modified == now.modified)
                return record;
            return std::nullopt;
        }
    return std::nullopt;
}

void PluginLoadTimeStore::put (PluginLoadTimeRecord record)
{
    records.erase (std::remove_if (records.begin(), records.end(),
                                   [&] (const PluginLoadTimeRecord& r)
                                   { return samePath (r.path, record.path); }),
                   records.end());
    if (records.size() >= maxRecords)
        records.erase (records.begin());
    records.push_back (std::move (record));
    save();
}

void PluginLoadTimeStore::recordLoadTime (const juce::String& path, double ms)
{
    if (! (ms >= slowLoadMs))
        return;
    auto record = describeNow (path);
    record.ms = ms;
    if (const auto previous = find (path))
        record.blocked = previous->blocked;
    put (std::move (record));
}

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
        module->setAttribute ("size", juce::String (record.size));
        module->setAttribute ("modified", juce::String (record.modified));
        module->setAttribute ("ms", formatMs (record.ms));
        module->setAttribute ("blocked", record.blocked ? 1 : 0);
    }

    // The record is a cache of measurements: a failed write only costs a pre-open later.
    if (file.getParentDirectory().createDirectory().wasOk())
        (void)writeFileAtomically (file, root.toString(), true);
}
} // namespace rvl
