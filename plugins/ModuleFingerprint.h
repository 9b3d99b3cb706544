#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** The version of the scanning rules; every report, progress file and cached scan record
    carries it, and a record of another version is never reused. */
constexpr int scanVersion = 4;

/** SHA-256 over every file of a module (bundle folder, or a single-file module with the
    shared objects and manifests beside it), links followed as resolveModuleLinks does: 64
    lower-case hex digits, or empty when the module is not a readable local path, holds a
    refused link, is too large or too deep,
    or changed while it was being hashed. Bounded to 2048 files, depth 16, 256 MiB per
    file, 512 MiB in all and 2000 ms. [any thread] */
juce::String computeModuleFingerprint (const juce::File& module);

/** The digests of unchanged files that earlier scanner children took, kept between
    children: loadFingerprintDigests reads the store (a missing or refused one adds
    nothing), saveFingerprintDigests writes it whole when this process hashed anything new
    (true when nothing had to be written). At most 4096 files, 2 MiB. [any thread] */
void loadFingerprintDigests (const juce::File& store);
bool saveFingerprintDigests (const juce::File& store);

/** Where the children that write reportFile keep their digests: a folder of its own
    beside the report. */
juce::File fingerprintDigestStoreFor (const juce::File& reportFile);

/** A module as the library keys, hashes and loads it: its key (the bundle root) at its real
    path, every symbolic link on the way followed by the platform's rule for links. */
struct ModuleLinks
{
    juce::File real;
    /** The first link of the module that the rule refuses: on the key's own path, an entry
        of its bundle folder (2048 entries, depth 16 at most; a module too large to walk
        counts as holding one), or for a single-file module a file the fingerprint takes
        beside it. Empty when there is none. Listing, validation and loading all refuse such
        a module: the loader would follow the link to code someone else can replace. */
    juce::String refusedLink;
};

/** [any thread] */
ModuleLinks resolveModuleLinks (const juce::File& module);

/** SHA-256 of the rest of a stream, 64 lower-case hex digits; empty when the stream ends
    before its stated length. [any thread] */
juce::String sha256OfStream (juce::InputStream& stream);

/** The first line of every fingerprint text: scanner version, platform word and the
    framework version the scanner was built with. */
juce::String fingerprintHeaderLine();
} // namespace rvl
