#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <cstring>

namespace rvl::test
{
/** A VST3 description that passes every description check: absolute ".vst3" module,
    not an instrument, with a numeric identity. */
inline juce::PluginDescription makeFixtureDescription (const juce::String& name = "Fixture Gain",
                                                       const juce::String& path = "/usr/lib/vst3/FixtureGain.vst3")
{
    juce::PluginDescription d;
    d.name = name;
    d.descriptiveName = name;
    d.pluginFormatName = "VST3";
    d.category = "Fx";
    d.manufacturerName = "Fixture Works";
    d.version = "1.0.0";
    d.fileOrIdentifier = path;
    d.uniqueId = 0x1234abcd;
    d.deprecatedUid = 0x1234abcd;
    d.isInstrument = false;
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    return d;
}

/** The host-state container: "VC2!", little-endian length, the XML text and a NUL. */
inline juce::MemoryBlock makeHostState (const juce::String& xmlText)
{
    juce::MemoryBlock block;
    const auto n = (std::uint32_t)xmlText.getNumBytesAsUTF8();
    block.append ("VC2!", 4);
    const unsigned char length[4] = { (unsigned char)(n & 0xff), (unsigned char)((n >> 8) & 0xff),
                                      (unsigned char)((n >> 16) & 0xff), (unsigned char)(n >> 24) };
    block.append (length, 4);
    block.append (xmlText.toRawUTF8(), n);
    const char nul = 0;
    block.append (&nul, 1);
    return block;
}

/** A host state as the VST3 host writes it, with a component state block. */
inline juce::MemoryBlock makeValidHostState()
{
    juce::MemoryBlock component ("abc", 3);
    juce::XmlElement state ("VST3PluginState");
    state.createNewChildElement ("IComponent")->addTextElement (component.toBase64Encoding());
    return makeHostState (state.toString (juce::XmlElement::TextFormat().singleLine().withoutHeader()));
}

struct FixtureEffect
{
    juce::PluginDescription description = makeFixtureDescription();
    juce::MemoryBlock state = makeValidHostState();
    bool bypass = false;
    bool streamOnly = false;
    juce::String classUid;
};

/** A chain file text with the given effects, as the host writes one. */
inline juce::String makeChainText (const std::vector<FixtureEffect>& effects = {})
{
    juce::XmlElement root ("RavelinthorpeVstChain");
    root.setAttribute ("version", 1);
    for (const auto& e : effects)
    {
        auto* effect = root.createNewChildElement ("Effect");
        effect->setAttribute ("bypass", e.bypass ? 1 : 0);
        if (e.streamOnly)
            effect->setAttribute ("streamOnly", 1);
        if (e.classUid.isNotEmpty())
            effect->setAttribute ("classUid", e.classUid);
        effect->addChildElement (e.description.createXml().release());
        effect->createNewChildElement ("State")->addTextElement (e.state.toBase64Encoding());
    }
    return root.toString();
}
} // namespace rvl::test
