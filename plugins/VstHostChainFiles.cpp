/*
 * Turns chains into XML text and back, and moves that text to and from files and projects.
 * serialiseChain is the writer behind export, saving and the app bank. For loading,
 * buildChainNodes turns text into a fresh node list, with makeRowNode deciding for each row
 * whether its plugin is loaded, and the caller then swaps the list in under runChainChange. The
 * legacy default files add a second mutex, which guards the flag that allows writing them.
 */
#include "plugins/VstHost.h"

#include "plugins/CrashMarker.h"
#include "plugins/EffectLayout.h"
#include "plugins/VstHostNode.h"
#include "storage/AtomicFile.h"
#include "storage/ChainTextChecks.h"
#include "storage/ProjectVstChain.h"
#include "storage/StateFile.h"

/*  Implementation notes

    Chain files are the one chain text of the system. Reading is done completely before
    the change protocol is entered, so a bad file never pauses the audio; the swap itself
    replaces the node list whole, so a failure leaves the chain as it was. The two legacy
    default files are writable only while the legacy workflow is on, and a save to them
    holds the legacy mutex until the file is in place.
*/

namespace rvl
{
namespace
{
const juce::String staleText ("Effect chain changed. Review the rack and try again.");
const juce::String readOnlyText ("Legacy defaults are read-only in exclusive workflow. Save Vocal Preset or Save Project instead.");
const juce::String recoveryText ("Recovery mode: previous load interrupted. Retry manually.");
} // namespace

// Must run while the chain's audio is stopped, as its callers do through runChainChange. Effects
// are written in chain order. The caller's text is set only on success, but node states already
// refreshed stay refreshed after a later failure.
juce::Result VstHost::serialiseChain (int chain, juce::String& text)
{
    if (! isValidChain (chain))
        return juce::Result::fail ("Invalid/unsupported VST chain");

    juce::XmlElement root ("RavelinthorpeVstChain");
    root.setAttribute ("version", 1);
    for (auto& node : chains[(size_t)chain])
    {
        // A node without an instance writes out the state it already holds, so the settings of a
        // plugin that could not be loaded survive a save.
        if (node->instance != nullptr)
        {
            notePluginOperation();
            juce::MemoryBlock current;
            node->instance->getStateInformation (current);
            node->state = std::move (current);
        }
        // The limit is checked on the raw bytes, before the encoding below makes them longer.
        if (node->state.getSize() > maxPluginStateBytes)
            return juce::Result::fail ("Plugin state exceeds 1 MiB; save cancelled");

        auto* effect = root.createNewChildElement ("Effect");
        effect->setAttribute ("bypass", node->bypassed ? "1" : "0");
        if (node->streamOnly)
            effect->setAttribute ("streamOnly", "1");
        if (node->classUid.isNotEmpty())
            effect->setAttribute ("classUid", node->classUid.toUpperCase());
        // The parent element takes ownership of the released child and deletes it.
        effect->addChildElement (node->description.createXml().release());
        effect->createNewChildElement ("State")->addTextElement (node->state.toBase64Encoding());
    }

    auto rendered = root.toString();
    // The limit counts UTF-8 bytes rather than characters, so a non-ASCII plugin name weighs more
    // than its length.
    if ((std::uint64_t)rendered.getNumBytesAsUTF8() > maxChainTextBytes)
        return juce::Result::fail ("Chain state exceeds 8 MiB");
    text = std::move (rendered);
    return juce::Result::ok();
}

// Nothing in the chain is replaced, so the generation is not advanced, but the audio still stops
// while the plugins hand over their state.
juce::Result VstHost::exportChainXml (int chain, juce::String& text)
{
    if (! isValidChain (chain))
        return juce::Result::fail ("Invalid/unsupported VST chain");

    return runChainChange ([this, chain, &text]
                           {
                               return serialiseChain (chain, text);
                           },
                           false, laneMaskForChain (chain));
}

bool VstHost::isLegacyDefaultFile (const juce::File& file) const
{
    // The names are a rule of the workflow, not of the file system: "STREAM.XML" is protected
    // as well, also where the file system tells the two apart.
    const auto name = file.getFileName();
    return file.getParentDirectory() == dataFolder && (name.equalsIgnoreCase ("vocal.xml") || name.equalsIgnoreCase ("stream.xml"));
}

juce::Result VstHost::saveChainToFile (int chain, const juce::File& file, const ChainToken* token)
{
    if (! isValidChain (chain) || (token != nullptr && token->chain != chain))
        return juce::Result::fail (staleText);

    // The legacy flag is checked twice. This first check refuses early, before any audio is
    // paused, and its lock is released before the chain is serialised. The flag can be switched
    // off in the meantime, so it is read again before writing.
    const bool legacyTarget = isLegacyDefaultFile (file);
    if (legacyTarget)
    {
        const std::lock_guard<std::mutex> lock (legacyMutex);
        if (! legacyDefaultsEnabled)
            return juce::Result::fail (readOnlyText);
    }

    juce::String text;
    const auto serialised = runChainChange ([this, chain, &text]
                                            {
                                                return serialiseChain (chain, text);
                                            },
                                            false, laneMaskForChain (chain), token);
    if (serialised.failed())
        return serialised;

    // Declared outside the block so that, once taken, it is held until the function returns. For
    // other files it is not locked at all.
    std::unique_lock<std::mutex> lock (legacyMutex, std::defer_lock);
    if (legacyTarget)
    {
        lock.lock();
        if (! legacyDefaultsEnabled)
            return juce::Result::fail (readOnlyText);
    }

    if (file.getFullPathName().isEmpty() || writeFileAtomically (file, text, true).failed())
        return juce::Result::fail ("Could not save chain");
    return juce::Result::ok();
}

// A row always yields a node, even when its plugin is not loaded, so the effect keeps its place
// and state in the chain. The crash check comes first: a held effect gets no load attempt, in
// recovery mode or outside it.
std::unique_ptr<VstHost::Node> VstHost::makeRowNode (const PluginRow& row, bool keepStreamOnly, bool recovery)
{
    auto node = std::make_unique<Node>();
    node->description = row.description;
    node->classUid = row.classUid;
    node->state = row.state;
    node->bypassed = row.bypassed;
    node->streamOnly = keepStreamOnly && row.streamOnly;
    if (holdIfCrashed (*node, crashedModules()))
        return node;
    if (recovery)
        node->statusText = recoveryText;
    else
        instantiateEffect (*node);
    return node;
}

// The states of all rows are checked before the first plugin is created, so one bad row fails the
// text without loading anything. The nodes come back unlinked; the caller sets generationLink once
// it accepts them.
juce::Result VstHost::buildAppLaneNodes (const juce::String& chainText, NodeList& nodes, bool recovery)
{
    Vst3Payload payload;
    const auto read = readLegacyVstChain (chainText, payload);
    if (read.failed())
        return read;

    // A remembered application chain only ever holds states this host wrote.
    for (const auto& row : payload.rows)
        if (! isValidVst3HostState (row.state))
            return juce::Result::fail ("Invalid app VST3 host state");

    NodeList built;
    for (const auto& row : payload.rows)
    {
        auto node = makeRowNode (row, false, recovery);
        node->generationLink = nullptr;
        built.push_back (std::move (node));
    }
    nodes = std::move (built);
    return juce::Result::ok();
}

// The caller's list is filled only on success. App chains go through the stricter reader of
// buildAppLaneNodes; the other chains use the general parser, and only the voice chain keeps the
// streamOnly flag of its rows.
juce::Result VstHost::buildChainNodes (int chain, const juce::String& text, NodeList& nodes, bool recovery)
{
    if (isAppChain (chain))
    {
        NodeList built;
        const auto made = buildAppLaneNodes (text, built, recovery);
        if (made.failed())
            return made;
        for (auto& node : built)
            node->generationLink = &generation;
        nodes = std::move (built);
        return juce::Result::ok();
    }

    Vst3Payload payload;
    const auto parsed = parseVstChainText (text, &payload);
    if (parsed.failed())
        return parsed;

    NodeList built;
    for (const auto& row : payload.rows)
        built.push_back (makeRowNode (row, chain == voiceChain, recovery));
    nodes = std::move (built);
    return juce::Result::ok();
}

juce::Result VstHost::loadChainFromFile (int chain, const juce::File& file, bool recovery, const ChainToken* token)
{
    if (! isValidChain (chain) || (token != nullptr && token->chain != chain))
        return juce::Result::fail (staleText);

    juce::String text;
    const auto read = readStateFile (file, (std::int64_t)maxChainTextBytes, text);
    if (read.failed())
        return read;

    // Only the verdict is used here. buildChainNodes parses the same text again inside the change.
    const auto parsed = parseVstChainText (text);
    if (parsed.failed())
        return parsed;

    return runChainChange ([this, chain, &text, recovery]
                           {
                               auto& nodes = chains[(size_t)chain];
                               if (anyEditorOpen (nodes))
                                   return juce::Result::fail ("Close plugin editors before replacing the chain");

                               NodeList built;
                               const auto made = buildChainNodes (chain, text, built, recovery);
                               if (made.failed())
                                   return made;

                               // The old nodes leave with built when the operation returns, so
                               // their plugins are destroyed while the chain is still stopped.
                               std::swap (nodes, built);
                               ++revision[(size_t)chain];
                               return juce::Result::ok();
                           },
                           true, laneMaskForChain (chain), token);
}

// Replaces both chains or neither. Both texts are parsed before the pause, and commitCheck may
// still refuse after both lists are built.
juce::Result VstHost::loadVoiceAndStreamChains (const juce::String& voiceText, const juce::String& streamText,
                                                const CommitCheck& commitCheck)
{
    for (const auto* text : { &voiceText, &streamText })
        if (const auto parsed = parseVstChainText (*text); parsed.failed())
            return parsed;

    return runChainChange ([this, &voiceText, &streamText, &commitCheck]
                           {
                               if (anyEditorOpen (chains[voiceChain]) || anyEditorOpen (chains[streamChain]))
                                   return juce::Result::fail ("Close plugin editors before opening a project");

                               NodeList voice, stream;
                               // The braces build both lists before the first result is looked at,
                               // so the stream chain is built even when the voice chain has
                               // failed.
                               for (const auto& made : { buildChainNodes (voiceChain, voiceText, voice, false),
                                                         buildChainNodes (streamChain, streamText, stream, false) })
                                   if (made.failed())
                                       return made;

                               // This is the last point that can refuse. A caller can tie its own
                               // final step to the swap, because nothing after the check returns a
                               // failure.
                               if (commitCheck != nullptr)
                                   if (const auto checked = commitCheck(); checked.failed())
                                       return checked;

                               std::swap (chains[voiceChain], voice);
                               std::swap (chains[streamChain], stream);
                               ++revision[voiceChain];
                               ++revision[streamChain];
                               return juce::Result::ok();
                           },
                           true, 0);
}

// The two files are not written as a pair: if the stream chain fails, the new vocal.xml stays in
// place.
juce::Result VstHost::saveLegacyDefaultChains()
{
    {
        // The lock ends with this block because saveChainToFile takes the same mutex, which is not
        // recursive. Holding it across the calls would block the thread on itself.
        const std::lock_guard<std::mutex> lock (legacyMutex);
        if (! legacyDefaultsEnabled)
            return juce::Result::fail ("Legacy defaults are read-only in exclusive workflow");
    }

    if (const auto created = dataFolder.createDirectory(); created.failed())
        return created;
    if (const auto voice = saveChainToFile (voiceChain, dataFolder.getChildFile ("vocal.xml")); voice.failed())
        return voice;
    return saveChainToFile (streamChain, dataFolder.getChildFile ("stream.xml"));
}

// With the legacy workflow off there is nothing to load, which counts as success. A missing file
// is no failure either, and a failed voice chain does not keep the stream chain from being tried.
bool VstHost::loadLegacyDefaultChains()
{
    {
        const std::lock_guard<std::mutex> lock (legacyMutex);
        if (! legacyDefaultsEnabled)
            return true;
    }

    const bool recovery = isRecoveryModeActive();
    bool loaded = true;
    for (const auto& [chain, name] : { std::pair<int, const char*> { voiceChain, "vocal.xml" }, { streamChain, "stream.xml" } })
    {
        const auto file = dataFolder.getChildFile (name);
        if (file.existsAsFile() && loadChainFromFile (chain, file, recovery).failed())
            loaded = false;
    }
    // In recovery mode the nodes are created without loading their plugins, so the answer is false
    // even when both files were read well.
    return loaded && ! recovery;
}

// Waits for a legacy save that is already writing, so once this returns with false no such write
// is still under way.
void VstHost::setLegacyDefaultsEnabled (bool enabled)
{
    const std::lock_guard<std::mutex> lock (legacyMutex);
    legacyDefaultsEnabled = enabled;
}
} // namespace rvl
