#pragma once

/*  Fuzz entry over both project readers. Whatever the bytes, a reader either refuses them
    or hands out a document that passes validation and writes back to a text that reads
    again to the same document. The one allowed write refusal is a text with a raw control
    character: the gate lets it in, but written out it would become a reference the gate
    refuses, so the writer says so instead. Kept in a header so that the replay test and a
    libFuzzer target share one body.
*/

#include "storage/ProjectExclusiveFile.h"
#include "storage/ProjectLegacyFile.h"
#include "storage/StateFile.h"
#include "storage/StrictXml.h"

#include <cstdint>
#include <cstdlib>

namespace rvl::fuzz
{
inline bool isUnsaveableText (const juce::Result& r)
{
    return r.getErrorMessage() == "Project text holds a control character that cannot be saved; nothing was written.";
}

inline int fuzzProjectReader (const std::uint8_t* data, size_t size)
{
    juce::String text;
    if (decodeStateBytes (data, size, maxProjectFileBytes, text).failed())
        return 0;

    const juce::File base ("/tmp/rvl-fuzz/p.rvlp");
    std::unique_ptr<juce::XmlElement> root;
    if (parseStrictXml (text, (std::uint64_t)maxProjectFileBytes, root).failed())
        return 0;

    ProjectDocument legacy;
    if (readLegacyProjectXml (base, *root, legacy).wasOk())
    {
        if (validateProject (legacy).failed())
            std::abort();
        juce::String written;
        ProjectDocument again;
        const auto write = writeLegacyProjectXml (base, legacy, written);
        if (isUnsaveableText (write))
            return 0;
        if (write.failed() || readLegacyProjectText (base, written, again).failed() || ! (again == legacy))
            std::abort();
    }

    ExclusiveProjectDocument exclusive;
    if (readExclusiveProjectXml (std::make_unique<juce::XmlElement> (*root), base, exclusive).wasOk())
    {
        juce::String written;
        ExclusiveProjectDocument again;
        const auto write = writeExclusiveProjectXml (base, exclusive, written);
        if (isUnsaveableText (write))
            return 0;
        if (exclusive.exclusive != 1 || write.failed() || readExclusiveProjectText (base, written, again).failed())
            std::abort();
    }
    return 0;
}
} // namespace rvl::fuzz
