/*  Implementation notes

    The fingerprint must change whenever anything the loader could read changes, and must
    never be taken from a module that is being rewritten: each file's size and time are
    read before hashing and checked again afterwards, and the stream must deliver exactly
    the size read before. Symbolic links are refused anywhere in the module, as a link
    could point the hash at a file outside it. The hash is the system's libcrypto SHA-256,
    which uses the processor's SHA extensions.

    A validation takes the fingerprint before and after loading the module. The second one
    walks and examines every file again, but takes a file's digest from the first when the
    file is provably the same: same inode, size, modification and change time. Any write
    or replacement changes one of them, so a module changed in between still gives another
    fingerprint, without hashing megabytes that no one wrote to.
*/

#include "plugins/ModuleFingerprint.h"

#include "platform/FileIdentity.h"
#include "platform/Sha256.h"
#include "storage/ModulePaths.h"

#include <map>
#include <mutex>
#include <vector>

namespace rvl
{
namespace
{
constexpr int maxEntries = 2048;
constexpr int maxDepth = 16;
constexpr double maxMs = 2000.0;
constexpr juce::int64 maxFileBytes = 268435456;
constexpr juce::int64 maxTotalBytes = 536870912;

struct Pending
{
    juce::File file;
    int depth;
};

bool isReadableNoLink (const juce::File& f)
{
    return f.exists() && ! f.isSymbolicLink() && f.hasReadAccess();
}

// Digests of files hashed by this process, by path, with the identity they had while
// they were hashed.
class DigestMemo
{
public:
    juce::String find (const juce::String& path, const platform::FileIdentity& id)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto it = digests.find (path);
        return it != digests.end() && it->second.id == id ? it->second.digest : juce::String();
    }

    void remember (const juce::String& path, const platform::FileIdentity& id, const juce::String& digest)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (digests.size() >= (size_t)maxEntries)
            digests.clear();
        digests[path] = { id, digest };
    }

private:
    struct Known
    {
        platform::FileIdentity id;
        juce::String digest;
    };
    std::mutex mutex;
    std::map<juce::String, Known> digests;
};

DigestMemo& digestMemo()
{
    static DigestMemo memo;
    return memo;
}

// The file's digest; empty when it cannot be read whole or changed while it was read.
juce::String digestOfFile (const juce::File& f, juce::int64 size, juce::int64 time)
{
    const auto path = f.getFullPathName();
    // Only a plain file is opened: a named pipe would block the open for ever.
    const auto before = platform::fileIdentity (f);
    if (! before.isValid() || ! before.regular || before.size != size)
        return {};
    if (auto known = digestMemo().find (path, before); known.isNotEmpty())
        return known;

    juce::FileInputStream in (f);
    if (! in.openedOk() || in.getTotalLength() != size)
        return {};
    const auto digest = sha256OfStream (in);
    if (digest.isEmpty() || f.getSize() != size || f.getLastModificationTime().toMilliseconds() != time
        || platform::fileIdentity (f) != before)
        return {};
    digestMemo().remember (path, before, digest);
    return digest;
}
} // namespace

juce::String fingerprintHeaderLine()
{
    return "scanner-" + juce::String (scanVersion) + "|linux64|" + juce::SystemStats::getJUCEVersion();
}

juce::String sha256OfStream (juce::InputStream& stream)
{
    const auto begin = stream.getPosition();
    const auto expected = stream.getTotalLength() - begin;
    platform::Sha256 hash;
    juce::HeapBlock<char> buffer (65536);
    juce::int64 total = 0;
    for (;;)
    {
        const auto got = stream.read (buffer.get(), 65536);
        if (got < 0)
            return {};
        if (got == 0)
            break;
        if (! hash.update (buffer.get(), (size_t)got))
            return {};
        total += got;
    }
    // A stream that stops short of its stated length has failed part-way.
    if (expected >= 0 && total != expected)
        return {};
    const auto digest = hash.finish();
    if (! digest.has_value())
        return {};
    return juce::String::toHexString (digest->data(), (int)digest->size(), 0);
}

juce::String computeModuleFingerprint (const juce::File& module)
{
    const auto key = getModuleBundleRoot (module);
    if (! isLocalAbsolutePath (key.getFullPathName()) || ! isReadableNoLink (key))
        return {};

    std::vector<Pending> stack { { key, 0 } };
    std::vector<juce::File> files;
    const auto start = juce::Time::getMillisecondCounterHiRes();

    if (key.existsAsFile())
    {
        const auto folder = key.getParentDirectory();
        if (! isReadableNoLink (folder))
            return {};
        for (const auto& e : juce::RangedDirectoryIterator (folder, false, "*.so", juce::File::findFiles))
        {
            if (e.getFile() == key)
                continue;
            if ((int)stack.size() >= maxEntries)
                return {};
            stack.push_back ({ e.getFile(), 0 });
        }
        for (auto name : { key.getFileNameWithoutExtension() + ".json", juce::String ("moduleinfo.json") })
            if (const auto f = folder.getChildFile (name); f.existsAsFile())
                stack.push_back ({ f, 0 });
    }

    int pops = 0;
    juce::int64 total = 0;
    while (! stack.empty())
    {
        const auto item = stack.back();
        stack.pop_back();
        if (++pops > maxEntries || juce::Time::getMillisecondCounterHiRes() - start > maxMs || item.depth > maxDepth)
            return {};
        if (! isReadableNoLink (item.file))
            return {};

        if (item.file.isDirectory())
        {
            for (const auto& e : juce::RangedDirectoryIterator (item.file, false, "*", juce::File::findFilesAndDirectories))
            {
                if ((int)(stack.size() + files.size()) >= maxEntries)
                    return {};
                stack.push_back ({ e.getFile(), item.depth + 1 });
            }
            continue;
        }

        const auto size = item.file.getSize();
        total += size;
        if (size > maxFileBytes || total > maxTotalBytes)
            return {};
        files.push_back (item.file);
    }

    if (files.empty())
        return {};

    std::sort (files.begin(), files.end(), [] (const juce::File& a, const juce::File& b)
               {
        const auto c = a.getFullPathName().compareIgnoreCase (b.getFullPathName());
        return c != 0 ? c < 0 : a.getFullPathName() < b.getFullPathName(); });

    juce::String text = fingerprintHeaderLine() + "\n";
    for (const auto& f : files)
    {
        const auto size = f.getSize();
        const auto time = f.getLastModificationTime().toMilliseconds();
        const auto digest = digestOfFile (f, size, time);
        if (digest.isEmpty())
            return {};
        text << f.getRelativePathFrom (key) << "|" << juce::String (size) << "|" << juce::String (time) << "|" << digest << "\n";
    }

    juce::MemoryInputStream utf8 (text.toRawUTF8(), text.getNumBytesAsUTF8(), false);
    return sha256OfStream (utf8);
}
} // namespace rvl
