#pragma once

#include <juce_core/juce_core.h>

#include <optional>
#include <vector>

namespace rvl
{
/** One module that took long to instantiate, with the identity its loadable file (the
    binary inside a bundle) had when measured: a bundle folder keeps its size and time
    when the code inside it is rebuilt. */
struct PluginLoadTimeRecord
{
    juce::String path;
    std::int64_t size = 0;
    std::int64_t modified = 0; // milliseconds since 1970-01-01 UTC
    double ms = 0.0;
    bool blocked = false;
    std::uint64_t device = 0, inode = 0;
    std::int64_t changedNs = 0; // status change time, nanoseconds since 1970-01-01 UTC

    /** Same file, same bytes: device, inode, size, modification and change times. */
    bool describesSameFile (const PluginLoadTimeRecord& other) const noexcept;
};

/** The load-time record "plugin-load-times.xml": slow modules, oldest first, which the
    pre-open worker loads ahead of a project. A record only matches while its module keeps
    the identity its loadable file had when measured. [message thread] */
class PluginLoadTimeStore
{
public:
    static constexpr size_t maxRecords = 256;
    static constexpr double slowLoadMs = 1500.0;
    static constexpr double maxMs = 600000.0;

    /** Reads the file; a missing, large (1 MiB or more) or unreadable file gives an empty store. */
    explicit PluginLoadTimeStore (const juce::File& file);

    /** The first record of the path, when its module is unchanged. */
    std::optional<PluginLoadTimeRecord> find (const juce::String& path) const;

    /** Replaces every record of the path with this one at the end and writes the file. */
    void put (PluginLoadTimeRecord record);

    /** Records a load of at least 1500 ms, keeping the blocked flag of an unchanged module. */
    void recordLoadTime (const juce::String& path, double ms);

    /** Keeps the module out of later pre-opens. */
    void markBlocked (const juce::String& path);

    const std::vector<PluginLoadTimeRecord>& getRecords() const noexcept { return records; }
    const juce::File& getFile() const noexcept { return file; }

    /** A record of the identity of the path's loadable file now (all 0 when it is no
        regular file). */
    static PluginLoadTimeRecord describeNow (const juce::String& path);

private:
    void save() const;

    juce::File file;
    std::vector<PluginLoadTimeRecord> records;
};
} // namespace rvl
