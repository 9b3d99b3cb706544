/*  Implementation notes

    The fingerprint must change whenever anything the loader could read changes, and must
    never be taken from a module that is being rewritten: each file's size and time are
    read before hashing and checked again afterwards, and the stream must deliver exactly
    the size read before. A link in the module is followed only where the platform's rule
    for links allows it, and the hash then covers what it leads to, named by the link's
    place in the module. The hash is the system's libcrypto SHA-256,
    which uses the processor's SHA extensions.

    A fingerprint walks and examines every file each time, but takes a file's digest from
    an earlier hash when the file is provably the same: a plain file with the same device,
    inode, size, modification and change time. Any write or replacement changes one of
    them (and the change time cannot be set back), so a changed module still gives another
    fingerprint, without hashing megabytes that no one wrote to. The digests outlive one
    child in a small store beside the reports, so a listing over unchanged modules hashes
    nothing but its own texts, and a validation's second fingerprint reuses its first.
*/

#include "plugins/ModuleFingerprint.h"

#include "platform/FileIdentity.h"
#include "platform/Sha256.h"
#include "platform/TrustedLinks.h"
#include "plugins/ScanProgressWriter.h"
#include "storage/LibraryCache.h"
#include "storage/ModulePaths.h"

#include <cstdlib>
#include <type_traits>

#include <map>
#include <mutex>
#include <set>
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
    juce::File place; // where the file lies inside the module, as its name is written
    int depth;
};

bool isReadable (const juce::File& f)
{
    return f.exists() && f.hasReadAccess();
}

constexpr int maxRememberedDigests = 4096;
constexpr std::int64_t maxDigestStoreBytes = 2097152;

// Digests of files hashed by this process or by earlier scanner children, by path, with
// the identity the file had while it was hashed.
class DigestMemo
{
public:
    juce::String find (const juce::String& path, const platform::FileIdentity& id)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        const auto it = digests.find (path);
        if (it == digests.end() || it->second.id != id)
            return {};
        it->second.touched = true;
        return it->second.digest;
    }

    void remember (const juce::String& path, const platform::FileIdentity& id, const juce::String& digest)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        if (digests.size() >= (size_t)maxRememberedDigests)
            dropUntouched();
        if (digests.size() >= (size_t)maxRememberedDigests)
            digests.clear();
        digests[path] = { id, digest, true };
        changed = true;
    }

    void load (const juce::XmlElement& root)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        for (auto* e : root.getChildWithTagNameIterator ("File"))
        {
            if (digests.size() >= (size_t)maxRememberedDigests)
                break;
            const auto path = e->getStringAttribute ("path");
            const auto digest = e->getStringAttribute ("sha256");
            platform::FileIdentity id;
            id.regular = true;
            if (! isLocalAbsolutePath (path) || digest.length() != 64 || ! digest.containsOnly ("0123456789abcdef")
                || ! readNumber (*e, "device", id.device) || ! readNumber (*e, "inode", id.inode) || ! readNumber (*e, "size", id.size)
                || ! readNumber (*e, "modifiedNs", id.modifiedNs) || ! readNumber (*e, "changedNs", id.changedNs) || id.size < 0)
                continue;
            digests.emplace (path, Known { id, digest, false });
        }
    }

    // What earlier children and this one know, the digests used or made here first.
    std::unique_ptr<juce::XmlElement> toXml (bool& anythingNew)
    {
        const std::lock_guard<std::mutex> lock (mutex);
        anythingNew = changed;
        auto root = std::make_unique<juce::XmlElement> ("FingerprintDigests");
        root->setAttribute ("version", 1);
        for (const bool touched : { true, false })
            for (const auto& [path, known] : digests)
                if (known.touched == touched)
                {
                    auto* e = root->createNewChildElement ("File");
                    e->setAttribute ("path", path);
                    e->setAttribute ("device", juce::String ((juce::uint64)known.id.device));
                    e->setAttribute ("inode", juce::String ((juce::uint64)known.id.inode));
                    e->setAttribute ("size", juce::String ((juce::int64)known.id.size));
                    e->setAttribute ("modifiedNs", juce::String ((juce::int64)known.id.modifiedNs));
                    e->setAttribute ("changedNs", juce::String ((juce::int64)known.id.changedNs));
                    e->setAttribute ("sha256", known.digest);
                }
        return root;
    }

private:
    struct Known
    {
        platform::FileIdentity id;
        juce::String digest;
        bool touched = false;
    };

    template <typename Number>
    static bool readNumber (const juce::XmlElement& e, const char* name, Number& out)
    {
        const auto text = e.getStringAttribute (name);
        const auto digits = text.startsWithChar ('-') ? text.substring (1) : text;
        if (digits.isEmpty() || digits.length() > 19 || ! digits.containsOnly ("0123456789"))
            return false;
        out = (Number)(std::is_signed_v<Number> ? (Number)text.getLargeIntValue() : (Number)std::strtoull (digits.toRawUTF8(), nullptr, 10));
        return std::is_signed_v<Number> || ! text.startsWithChar ('-');
    }

    void dropUntouched()
    {
        for (auto it = digests.begin(); it != digests.end();)
            it = it->second.touched ? std::next (it) : digests.erase (it);
    }

    std::mutex mutex;
    std::map<juce::String, Known> digests;
    bool changed = false;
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

void loadFingerprintDigests (const juce::File& store)
{
    if (const auto root = readBoundedXmlFile (store, maxDigestStoreBytes); root != nullptr && root->hasTagName ("FingerprintDigests")
                                                                           && root->getStringAttribute ("version") == "1")
        digestMemo().load (*root);
}

bool saveFingerprintDigests (const juce::File& store)
{
    bool anythingNew = false;
    const auto root = digestMemo().toXml (anythingNew);
    if (! anythingNew)
        return true;
    return store.getParentDirectory().createDirectory().wasOk() && writeXmlAtomically (store, *root);
}

juce::File fingerprintDigestStoreFor (const juce::File& reportFile)
{
    return reportFile.getParentDirectory().getChildFile ("scan-digests").getChildFile ("file-digests.xml");
}

ModuleLinks resolveModuleLinks (const juce::File& module)
{
    const auto key = getModuleBundleRoot (module);
    const auto resolved = platform::resolveTrustedLinks (key);
    if (resolved.isRefused())
        return { key, resolved.refusedLink };
    const auto real = resolved.real;
    const auto refusedEntry = [] (const juce::File& f)
    {
        return platform::isSymbolicLink (f) ? platform::resolveTrustedLinks (f).refusedLink : juce::String();
    };

    if (! real.isDirectory())
    {
        const auto folder = real.getParentDirectory();
        if (real.existsAsFile() && folder.isDirectory())
            for (const auto& e : juce::RangedDirectoryIterator (folder, false, "*.so;*.json", juce::File::findFilesAndDirectories))
                if (const auto refused = refusedEntry (e.getFile()); refused.isNotEmpty())
                    return { real, refused };
        return { real, {} };
    }

    std::vector<Pending> stack { { real, real, 0 } };
    std::set<juce::String> walked { real.getFullPathName() };
    int seen = 0;
    while (! stack.empty())
    {
        const auto item = stack.back();
        stack.pop_back();
        for (const auto& e : juce::RangedDirectoryIterator (item.file, false, "*", juce::File::findFilesAndDirectories))
        {
            auto f = e.getFile();
            if (++seen > maxEntries || item.depth >= maxDepth)
                return { real, f.getFullPathName() }; // too large to vouch for
            if (platform::isSymbolicLink (f))
            {
                const auto link = platform::resolveTrustedLinks (f);
                if (link.isRefused())
                    return { real, link.refusedLink };
                f = link.real;
            }
            // A folder reached twice (a link back up the tree) is walked once.
            if (f.isDirectory() && walked.insert (f.getFullPathName()).second)
                stack.push_back ({ f, f, item.depth + 1 });
        }
    }
    return { real, {} };
}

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
    if (! isLocalAbsolutePath (getModuleBundleRoot (module).getFullPathName()))
        return {};
    const auto links = resolveModuleLinks (module);
    const auto key = links.real;
    if (links.refusedLink.isNotEmpty() || ! isReadable (key))
        return {};

    // Each file is named in the text by its place in the module and read at its real path.
    std::vector<Pending> stack { { key, key, 0 } };
    std::vector<Pending> files;
    std::set<juce::String> walked;
    const auto start = juce::Time::getMillisecondCounterHiRes();

    if (key.existsAsFile())
    {
        const auto folder = key.getParentDirectory();
        if (! isReadable (folder))
            return {};
        for (const auto& e : juce::RangedDirectoryIterator (folder, false, "*.so", juce::File::findFiles))
        {
            if (e.getFile() == key)
                continue;
            if ((int)stack.size() >= maxEntries)
                return {};
            stack.push_back ({ e.getFile(), e.getFile(), 0 });
        }
        for (auto name : { key.getFileNameWithoutExtension() + ".json", juce::String ("moduleinfo.json") })
            if (const auto f = folder.getChildFile (name); f.existsAsFile())
                stack.push_back ({ f, f, 0 });
    }

    int pops = 0;
    juce::int64 total = 0;
    while (! stack.empty())
    {
        auto item = stack.back();
        stack.pop_back();
        if (++pops > maxEntries || juce::Time::getMillisecondCounterHiRes() - start > maxMs || item.depth > maxDepth)
            return {};
        if (platform::isSymbolicLink (item.file))
        {
            const auto link = platform::resolveTrustedLinks (item.file);
            if (link.isRefused() || ! link.exists)
                return {};
            item.file = link.real;
        }
        if (! isReadable (item.file))
            return {};

        if (item.file.isDirectory())
        {
            if (! walked.insert (item.file.getFullPathName()).second)
                continue;
            for (const auto& e : juce::RangedDirectoryIterator (item.file, false, "*", juce::File::findFilesAndDirectories))
            {
                if ((int)(stack.size() + files.size()) >= maxEntries)
                    return {};
                stack.push_back ({ e.getFile(), item.place.getChildFile (e.getFile().getFileName()), item.depth + 1 });
            }
            continue;
        }

        const auto size = item.file.getSize();
        total += size;
        if (size > maxFileBytes || total > maxTotalBytes)
            return {};
        files.push_back (item);
    }

    if (files.empty())
        return {};

    std::sort (files.begin(), files.end(), [] (const Pending& a, const Pending& b)
               {
                   const auto c = a.place.getFullPathName().compareIgnoreCase (b.place.getFullPathName());
                   return c != 0 ? c < 0 : a.place.getFullPathName() < b.place.getFullPathName();
               });

    juce::String text = fingerprintHeaderLine() + "\n";
    for (const auto& f : files)
    {
        const auto size = f.file.getSize();
        const auto time = f.file.getLastModificationTime().toMilliseconds();
        const auto digest = digestOfFile (f.file, size, time);
        if (digest.isEmpty())
            return {};
        text << f.place.getRelativePathFrom (key) << "|" << juce::String (size) << "|" << juce::String (time) << "|" << digest << "\n";
    }

    juce::MemoryInputStream utf8 (text.toRawUTF8(), text.getNumBytesAsUTF8(), false);
    return sha256OfStream (utf8);
}
} // namespace rvl
