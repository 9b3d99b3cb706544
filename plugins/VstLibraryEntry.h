#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <vector>

namespace rvl
{
/** One indexed effect of the plug-in library: its description at the primary location,
    the same effect at up to 8 other module locations, its full class ID, identity key,
    the user's favourite flag and last use, and its status with the two derived flags. */
struct VstLibraryEntry
{
    juce::PluginDescription description;
    std::vector<juce::PluginDescription> copies; // at most 8, each at its own module key
    juce::String classUid;                      // 32 hex digits, or empty while unknown
    juce::String status;
    juce::String key;                           // identity key (makeEntryKey)
    bool favorite = false;
    bool supportedLayout = false;               // derived: primary is a mono/stereo effect
    bool available = false;                     // derived: may be offered for adding
    juce::int64 recent = 0;                     // wall-clock ms of the last add; 0 = never
    juce::int64 scanned = 0;                    // wall-clock ms of the last indexing

    static constexpr int maxCopies = 8;

    /** Records another location of this effect: ignored at the primary's module key,
        replaces a copy at the same module key, else appended while fewer than 8. */
    void addCopy (const juce::PluginDescription& copy);
};

/** The last scan of one module, kept under its module key. */
struct ScanModuleRecord
{
    juce::String fingerprint; // from the last cacheable successful scan, else empty
    juce::String outcome;
    juce::String stage;
    juce::String detail;
    juce::StringArray classIds; // upper case, no repeats
    bool success = false;       // may be reused without scanning
    double elapsedMs = 0.0;
    int exitCode = 0;
};
} // namespace rvl
