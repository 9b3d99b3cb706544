// The monitor-lane phases of the payload codec and the project codec.

#include "selfcheck/MonitorLaneSuite.h"

namespace rvl::monitorlane
{
// Checks that the chain and project writers and readers agree, using values held in memory and no
// engine. Each method first encodes a document without the optional settings, then sets them,
// reads the result back and compares. The refusal cases start from that accepted output and alter
// one attribute, so a failed read can be put down to that change. Later steps reuse the document
// built by earlier ones, so their order matters.
void MonitorLaneSuite::payloadCodec()
{
    Vst3Payload chain;
    for (int i = 0; i < 2; ++i)
    {
        PluginRow r;
        r.classUid = juce::String::repeatedString ("A", 32);
        r.description.name = "Fixture " + juce::String (i);
        r.description.pluginFormatName = "VST3";
        r.description.fileOrIdentifier = "/Fixtures/fixture.vst3"; // opaque text, in the local form the reader takes
        r.description.uniqueId = i + 1;
        chain.rows.push_back (r);
    }
    std::unique_ptr<juce::XmlElement> plain;
    log.require ("Plain VST chain encodes", writePayloadXml (VocalProcessingPayload (chain), plain).wasOk() && plain != nullptr);
    const auto* firstChild = plain->getFirstChildElement();
    // The counts catch extra attributes under any name: one on the root, three on the first row. A
    // headphoneNoise written at its default would make the root's count 2. The text search also
    // covers the second row.
    log.record ("A chain without the feature is written exactly as before",
                plain->getNumAttributes() == 1 && firstChild != nullptr && firstChild->getNumAttributes() == 3
                    && ! plain->toString().contains ("streamOnly"));

    chain.rows[0].streamOnly = true;
    chain.headphoneNoise = 16;
    std::unique_ptr<juce::XmlElement> split;
    const bool written = writePayloadXml (VocalProcessingPayload (chain), split).wasOk() && split != nullptr;
    // Recorded separately from the write result, because the cases below dereference split and
    // can't run without it.
    log.record ("Stream-only chain encodes", written && split->getStringAttribute ("headphoneNoise") == "16");
    if (! written)
        return;

    VocalProcessingPayload back;
    const bool read = readPayloadXml (*split, back).wasOk() && back.isVst3();
    // Only row 0 was flagged, so checking that row 1 is still clear catches a reader that applies
    // the flag to the whole chain.
    log.record ("Stream-only and headphone noise round trip", read && back.vst3().rows.size() == 2 && back.vst3().rows[0].streamOnly
                                                                  && ! back.vst3().rows[1].streamOnly && back.vst3().headphoneNoise == 16);

    // Reports only that reading failed, not why, so an input should differ from a valid one in a
    // single respect.
    const auto refused = [] (const juce::XmlElement& element)
    {
        VocalProcessingPayload p;
        return readPayloadXml (element, p).failed();
    };
    {
        // Editing a copy leaves split valid for the cases that follow.
        juce::XmlElement copy (*split);
        if (auto* child = copy.getFirstChildElement())
            child->setAttribute ("streamOnly", "0");
        log.record ("Bad Stream-only value refused", refused (copy));
    }
    // One result covers all three values; after the first value that is accepted, the && skips the
    // remaining reads.
    bool allRefused = true;
    for (const auto* value : { "31", "x", "0" })
    {
        juce::XmlElement copy (*split);
        copy.setAttribute ("headphoneNoise", value);
        allRefused = allRefused && refused (copy);
    }
    log.record ("Bad headphone noise refused", allRefused);
    {
        juce::XmlElement copy (*split);
        if (auto* child = copy.getFirstChildElement())
            child->setAttribute ("other", 1);
        log.record ("Unknown attribute still refused", refused (copy));
    }
    log.record ("Saved chain file keeps Stream only", validateVstChainText (writeVstChainXml (chain)).wasOk());
}

// Grows one document through three stages: no offset, offset -15, then offset -15 with Auto. Each
// stage's text is kept in its own string, because the refusal cases edit the text of their own
// stage.
void MonitorLaneSuite::projectCodec()
{
    ExclusiveProjectDocument d;
    d.exclusive = 1;
    d.vocalChainXml = "<RavelinthorpeVstChain version=\"1\"/>";
    d.streamChainXml = "<RavelinthorpeVstChain version=\"1\"/>";
    const VocalControls controls;
    d.vocalSettings = controls.vocalSettings.load();
    d.vocalDetailSettings = controls.vocalDetailSettings.load();
    d.voiceFx = makeDefaultVoiceFx();
    // The first level differs from the others, 0.5 against 1.0.
    for (size_t i = 0; i < d.levels.size(); ++i)
        d.levels[i] = { i == 0 ? 0.5f : 1.0f, false };
    for (const auto& preset : makeFactoryPresets())
        if (preset.name == "Normal")
            d.preset = preset;
    const auto file = reportDir.getChildFile ("offset.rvlp");

    juce::String text;
    const auto first = writeExclusiveProjectXml (file, d, text);
    log.require ("Project encodes: " + (first.failed() ? first.getErrorMessage() : juce::String()), first.wasOk());
    log.record ("A project without an offset is written as before", ! text.contains ("streamOffsetMs"));

    d.streamOffsetMs = -15;
    juce::String offsetText;
    log.require ("Offset project encodes", writeExclusiveProjectXml (file, d, offsetText).wasOk());
    ExclusiveProjectDocument back;
    log.record ("Stream offset round trip", readExclusiveProjectText (file, offsetText, back).wasOk() && back.streamOffsetMs == -15);
    // 41 and -41 are out of range, while "05" would be an acceptable number in a form the reader
    // rejects. "0" is refused too: a project without an offset leaves the attribute out.
    for (const auto* value : { "0", "41", "-41", "05", "x", "1.5" })
    {
        ExclusiveProjectDocument refused;
        log.record ("Offset refused: " + juce::String (value),
                    readExclusiveProjectText (file, withAttribute (offsetText, "streamOffsetMs", "-15", value), refused).failed());
    }

    d.streamAuto = true;
    juce::String autoText;
    log.require ("Auto project encodes", writeExclusiveProjectXml (file, d, autoText).wasOk());
    ExclusiveProjectDocument autoBack;
    // The offset must survive alongside Auto, so turning Auto on doesn't discard the -15.
    log.record ("Auto round trip", readExclusiveProjectText (file, autoText, autoBack).wasOk() && autoBack.streamAuto && autoBack.streamOffsetMs == -15);
    ExclusiveProjectDocument badAuto;
    log.record ("Bad Auto value refused", readExclusiveProjectText (file, withAttribute (autoText, "streamAuto", "1", "0"), badAuto).failed());

    // With Auto off again, the document matches the one that encoded with -15, leaving 45 as the
    // only reason for the writer to fail.
    d.streamAuto = false;
    d.streamOffsetMs = 45;
    juce::String outOfRange;
    log.record ("Out-of-range offset is never written", writeExclusiveProjectXml (file, d, outOfRange).failed());
}
} // namespace rvl::monitorlane
