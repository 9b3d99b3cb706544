/*  Fuzz target over the readers of the program's own files: the in-memory half of the
    bounded state read (size, NUL and strict UTF-8), the strict XML gate with the framework
    parser behind it, and the readers that interpret what the gate passed (settings root,
    legacy state block, payload element, vocal preset document). The same entry
    point is replayed over the seed corpus by a normal test, so a crash found here stays
    found.

    Invariant checked beyond "no crash": a document the gate accepted, written back by the
    framework, is accepted again and equivalent, unless its text holds characters that the
    framework writes as references the gate refuses (control characters, U+FFFE, U+FFFF);
    the writers keep those out of our own files with isWritableXmlText.
*/

#include "storage/LegacyStateBlock.h"
#include "storage/PayloadCodec.h"
#include "storage/SettingsFile.h"
#include "storage/StateFile.h"
#include "storage/StrictXml.h"
#include "storage/VocalPresetFile.h"

#include <cstdint>
#include <cstdlib>

namespace
{
constexpr std::int64_t fuzzLimit = 8388608;

/** The framework writes line ends in element text raw, and a carriage return can come back
    as a line feed; none of our formats keeps line ends in element text. */
void normaliseLineEnds (juce::XmlElement& element)
{
    for (auto* child = element.getFirstChildElement(); child != nullptr; child = child->getNextElement())
    {
        if (child->isTextElement())
            child->setText (child->getText().removeCharacters ("\r\n"));
        else
            normaliseLineEnds (*child);
    }
}

void checkRewriteIsAccepted (const juce::XmlElement& root, const juce::String& text)
{
    if (! rvl::isWritableXmlText (text))
        return;
    std::unique_ptr<juce::XmlElement> again;
    const auto result = rvl::parseStrictXml (root.toString(), (std::uint64_t)fuzzLimit * 2, again);
    if (result.failed() || again == nullptr)
        std::abort();

    juce::XmlElement original (root);
    normaliseLineEnds (original);
    normaliseLineEnds (*again);
    if (! original.isEquivalentTo (again.get(), false))
        std::abort();
}
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const std::uint8_t* data, size_t size)
{
    juce::String text;
    if (rvl::decodeStateBytes (data, size, fuzzLimit, text).failed())
        return 0;

    std::unique_ptr<juce::XmlElement> root;
    if (rvl::parseStrictXml (text, (std::uint64_t)fuzzLimit, root).failed())
        return 0;
    if (root == nullptr)
        std::abort(); // success must hand out an element

    checkRewriteIsAccepted (*root, text);

    juce::MemoryBlock block;
    rvl::readLegacyStateBlock (*root, 1048576, block);

    std::unique_ptr<juce::XmlElement> settings;
    rvl::parseSettingsXml (text, settings);

    // A preset the reader accepts must write back to a text it accepts again.
    rvl::UnifiedVocalPreset preset;
    if (rvl::readVocalPresetXml (text, preset).wasOk())
    {
        juce::String rewritten;
        rvl::UnifiedVocalPreset again;
        if (rvl::writeVocalPresetXml (preset, rewritten).failed() || rvl::readVocalPresetXml (rewritten, again).failed()
            || ! rvl::payloadsMatch (preset.payload, again.payload) || preset.name != again.name)
            std::abort();
    }

    rvl::VocalProcessingPayload payload;
    rvl::readPayloadXml (*root, payload);
    return 0;
}
