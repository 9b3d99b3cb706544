#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <memory>

namespace rvl
{
/** The library cache's size bound: a cache is read and written only below 2 MiB. */
constexpr std::int64_t scanCacheLimitBytes = 2097152;

/** The bound on scanner report and progress files. */
constexpr std::int64_t scanReportLimitBytes = 262144;

/** Reads a whole file of 1..limit bytes (strict UTF-8, no NUL, no "<!DOCTYPE" or
    "<!ENTITY") and parses it through the strict XML gate; none for anything else. [any thread] */
std::unique_ptr<juce::XmlElement> readBoundedXmlFile (const juce::File& file, std::int64_t limit);

/** Vets a whole cache ("PluginLibrary" version 2) or a known-plug-in list ("KNOWNPLUGINS")
    before anything of it is used. [any thread] */
juce::Result validateScanCache (const juce::XmlElement& root);

/** A "PLUGIN" element that loads into a valid VST3 description. */
bool isValidPluginElement (const juce::XmlElement& element);

/** The one failure text of validateScanCache. */
inline const char* const invalidScanCacheText = "Invalid or unsupported VST3 scan cache. The legacy copy was kept.";

/** A custom folder path as the cache may hold it. */
bool isStorableFolderPath (const juce::String& path);

/** Reads a boolean attribute as the cache does: true when its first non-blank character
    is '1', 't' or 'y' in either case. */
bool readCacheBool (const juce::XmlElement& element, const juce::String& name);
} // namespace rvl
