/*
 * Runs readable and damaged XML, state blocks, chain text and project files through the production
 * readers and records a named result for each check. A single LegacyInputRun carries the fixtures
 * from step to step, with its files kept in a new work folder. Order matters: legacyProject fills
 * the prepared project that its own refusals are measured against, and the legacy document that
 * modernPresetState later saves again. Within a step, most refusal checks also require the
 * accepted input before them to have worked, so a broken fixture shows up as a failed check and
 * not as a lucky refusal.
 */
#include "selfcheck/LegacyInputSelfTest.h"

#include "plugins/VstChain.h"
#include "plugins/VstHost.h"
#include "plugins/VstHostNode.h"
#include "selfcheck/SuiteFrame.h"
#include "storage/AtomicFile.h"
#include "storage/ChainTextChecks.h"
#include "storage/LegacyStateBlock.h"
#include "storage/PayloadCodec.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/ProjectLegacyFile.h"
#include "storage/ProjectVstChain.h"
#include "storage/StrictXml.h"
#include "storage/VocalPresetFile.h"

#include <cstdio>

/*  Implementation notes
    Every refusal under test must leave the reader's output as it was, so each output (the
    parsed tree, the decoded block, the prepared project, the installed chains) is filled
    by an accepted input first and compared after the refused one. The result file is
    written new: a second run into the same folder ends with 2 and the first result stays. */

namespace rvl
{
namespace
{
using selftest::CheckLog;

// Far above the depth fixtures: nested (25) is 24 * 13 + 7 = 319 bytes, so its refusal cannot come
// from the byte cap.
constexpr std::uint64_t xmlLimit = 4096;
constexpr std::uint64_t stateLimit = 1048576;
const char* const fullUid = "0123456789ABCDEF0123456789ABCDEF";
const char* const legacyName = "Legacy v1 <test>";
const juce::String byteOrderMark = juce::String::charToString ((juce::juce_wchar)0xfeff);

const selftest::SuitePolicy& legacyInputPolicy()
{
    // Built on the first call and kept for the life of the process, so the returned reference
    // stays valid for the whole run.
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--legacy-input-selftest";
        p.resultFile = "legacy-input-results.json";
        p.observedForm = selftest::ObservedForm::never;
        p.exceptions.form = selftest::ExceptionPolicy::Form::none;
        p.passedAsCount = true;
        p.results.replaceExisting = false;
        p.failedWriteExitCode = 2;
        p.secondRun = selftest::SecondRun::suiteDecides;
        p.createsReportFolder = true;
        return p;
    }();
    return policy;
}

// The self-closing leaf counts as a level: nested (24) is 23 open Node elements around one Leaf,
// the deepest tree strictXml expects to be accepted.
juce::String nested (int depth)
{
    return juce::String::repeatedString ("<Node>", depth - 1) + "<Leaf/>" + juce::String::repeatedString ("</Node>", depth - 1);
}

// Legacy state text is a decimal byte count, a dot, then the encoded bytes. This one declares
// 1048577 bytes, one over the limit, but carries a single character, so a check on the text length
// alone would let it through.
const juce::String overLimitDeclaration = juce::String (stateLimit + 1) + ".A";

// The leading and embedded zero bytes would expose any handling as a C string. Five bytes is also
// not a multiple of three, so standard Base64 of this block needs padding, which modernPresetState
// relies on.
juce::MemoryBlock fiveStateBytes()
{
    const unsigned char bytes[] = { 0x00, 0xff, 0x11, 0x00, 0x80 };
    return { bytes, sizeof (bytes) };
}

/** The framework's XML-in-binary host state around text. */
juce::MemoryBlock wrappedHostState (const juce::String& text)
{
    juce::MemoryBlock block;
    juce::MemoryOutputStream out (block, false);
    out.writeInt (0x21324356);
    // The length counts UTF-8 bytes and leaves out the terminating zero written after the text.
    out.writeInt ((int)text.getNumBytesAsUTF8());
    out.write (text.toRawUTF8(), text.getNumBytesAsUTF8());
    out.writeByte (0);
    // The stream grows the block beyond what was written, and flush trims it to the real size.
    // Without it the returned block could carry spare bytes, since the stream's destructor runs
    // only after the return value is made.
    out.flush();
    return block;
}

// The module path lies in the new work folder, where nothing creates it, so loading this row has
// to end in a placeholder. The ampersand in the name makes the chain writer escape text.
PluginRow makeRowR (const juce::File& work)
{
    PluginRow row;
    row.classUid = fullUid;
    row.description.name = "Offline missing effect & test";
    row.description.descriptiveName = row.description.name;
    row.description.pluginFormatName = "VST3";
    row.description.fileOrIdentifier = work.getChildFile ("missing.vst3").getFullPathName();
    row.description.deprecatedUid = 0x11111111;
    row.description.uniqueId = 0x12345678;
    row.description.numInputChannels = 2;
    row.description.numOutputChannels = 2;
    row.state = fiveStateBytes();
    row.bypassed = true;
    return row;
}

Vst3Payload chainOf (const PluginRow& row)
{
    Vst3Payload chain;
    chain.bypassed = false;
    chain.rows.push_back (row);
    return chain;
}

// Compares UID and state only; bypass and description are not looked at. Passing {} for both asks
// for an absent UID and an empty state.
bool holdsOneRow (const Vst3Payload& payload, const juce::String& classUid, const juce::MemoryBlock& state)
{
    return payload.rows.size() == 1 && payload.rows[0].classUid == classUid && payload.rows[0].state == state;
}

/** The suite's fixtures and the outputs the refusals must leave alone. */
struct LegacyInputRun
{
    CheckLog& log;
    juce::File work;
    PluginRow rowR;
    // chainA holds rowR as it is; chainB holds the same row without UID and state. textW and textU
    // are their written forms, and encodedV is the state text to be found inside textW.
    Vst3Payload chainA, chainB;
    juce::String textW, textU, encodedV;
    PreparedProjectDocument prepared;
    // True once legacyProject has loaded a good project into prepared. Until then an unchanged
    // prepared project would prove nothing, so rejectsProjectText requires it.
    bool legacyRead = false;
    ProjectDocument legacyDocument;
    juce::String projectText;
    UnifiedVocalPreset modernPreset;

    LegacyInputRun (CheckLog& l, juce::File folder)
        : log (l)
        , work (std::move (folder))
        , rowR (makeRowR (work))
    {
        chainA = chainOf (rowR);
        auto rowB = rowR;
        rowB.classUid = {};
        rowB.state.reset();
        chainB = chainOf (rowB);
        textW = writeVstChainXml (chainA);
        textU = writeVstChainXml (chainB);
        encodedV = rowR.state.toBase64Encoding();
    }

    // If encodedV does not occur in textW, the text comes back unchanged and still valid, which is
    // why chainText compares the result with textW before counting a refusal.
    juce::String mutationOfW (const juce::String& replacement) const { return textW.replace (encodedV, replacement); }

    // Looks at the kind of document and its name, not at the chains; the name is enough to tell it
    // from an emptied or replaced document.
    bool preparedHoldsLegacyProject() const
    {
        const auto* document = std::get_if<ProjectDocument> (&prepared.document);
        return document != nullptr && document->name == legacyName;
    }

    /** The text written as "invalid.rvlp" must fail to load and leave the prepared project. */
    bool rejectsProjectText (const juce::String& text)
    {
        const auto file = work.getChildFile ("invalid.rvlp");
        if (! file.replaceWithText (text))
            return false;
        // The same prepared object is passed on each call, so a load that wrote to it before
        // failing would be caught by the comparison below.
        const bool refused = loadProjectFile (file, prepared).failed();
        return refused && legacyRead && preparedHoldsLegacyProject();
    }

    void strictXml()
    {
        std::unique_ptr<juce::XmlElement> tree;
        const bool exact = parseStrictXml (nested (24), xmlLimit, tree).wasOk() && tree != nullptr;
        log.record ("Exact XML depth, counting self-closing leaf", exact);
        // Comparing addresses shows that the very same tree is still held, which a comparison of
        // contents would not. The check tests exact first, so tree is not dereferenced when the
        // first parse failed.
        const auto* before = tree.get();
        log.record ("Over-depth XML rejected without publishing a tree",
                    exact && parseStrictXml (nested (25), xmlLimit, tree).failed() && tree.get() == before && tree->hasTagName ("Node"));

        // The text is 7 bytes against a cap of 6, so this well-formed element can be refused only
        // for its size.
        std::unique_ptr<juce::XmlElement> small;
        log.record ("XML byte cap is checked before parsing", parseStrictXml ("<Node/>", 6, small).failed() && small == nullptr);

        const struct
        {
            const char* name;
            const char* text;
        } malformed[] = {
            { "Mismatched close tags rejected", "<Node><Leaf></Node></Leaf>" },
            { "Truncated attributes rejected", "<Node value=\"missing>" },
            { "Unquoted attributes rejected", "<Node value=no/>" },
            { "Trailing second root rejected", "<Node/><Leaf/>" },
        };
        for (const auto& m : malformed)
        {
            // A fresh output for each case, so a tree published by one malformed text cannot hide
            // in the next.
            std::unique_ptr<juce::XmlElement> out;
            log.record (m.name, parseStrictXml (m.text, xmlLimit, out).failed() && out == nullptr);
        }

        std::unique_ptr<juce::XmlElement> escaped;
        // The decoded value contains "/>", so a scanner that ended the tag at an unescaped-looking
        // close would fail here; &#x42; must become B. Single quotes are covered as well.
        const auto text = byteOrderMark + "<?xml version=\"1.0\"?><Node value='A &lt; B /&gt; &amp; &#x42;'/>";
        log.record ("UTF-8 BOM, declaration and escaped attribute round-trip",
                    parseStrictXml (text, xmlLimit, escaped).wasOk() && escaped != nullptr
                        && escaped->getStringAttribute ("value") == "A < B /> & B");
    }

    // The accepted block of exactly 1048576 bytes stays in out and serves as the reference for the
    // refusal, so clearing out on failure would fail the second check.
    void stateBlock()
    {
        juce::MemoryBlock mebibyte (stateLimit, true);
        juce::XmlElement element ("State");
        element.addTextElement (mebibyte.toBase64Encoding());
        juce::MemoryBlock out;
        const bool exact = readLegacyStateBlock (element, stateLimit, out).wasOk() && out == mebibyte;
        log.record ("Exact legacy decoded 1 MiB boundary accepted", exact);

        // addTextElement appends, so the old text must go first; otherwise the new declaration
        // would follow the full mebibyte instead of replacing it.
        element.deleteAllTextElements();
        element.addTextElement (overLimitDeclaration);
        log.record ("Over-limit declaration with tiny payload rejected before publishing bytes",
                    exact && readLegacyStateBlock (element, stateLimit, out).failed() && out == mebibyte);
    }

    // Puts the wrapper into the state of the first row, so validation has to go through the chain
    // XML, its encoded state, the wrapper and then the inner XML to reach hostStateText.
    bool wrappedChainValidates (const juce::String& hostStateText) const
    {
        auto chain = chainA;
        chain.rows[0].state = wrappedHostState (hostStateText);
        return validateVstChainText (writeVstChainXml (chain)).wasOk();
    }

    void chainText()
    {
        // The inequality guards against a replacement that matched nothing: the unchanged text is
        // valid, and the check should fail because the fixture is wrong.
        const auto refused = [] (const juce::String& mutated, const juce::String& original)
        {
            return mutated != original && validateVstChainText (mutated).failed();
        };
        log.record ("Legacy chain rejects oversized decoded declaration", refused (mutationOfW (overLimitDeclaration), textW));
        // Five bytes are 40 bits and need 7 characters at 6 bits each, so the 7 exclamation marks
        // pass a length test and only the alphabet can refuse them.
        log.record ("Legacy chain rejects invalid encoding of correct length", refused (mutationOfW ("5.!!!!!!!"), textW));
        // The text still declares 5 bytes but holds 6 characters, 36 bits, too few for the 40
        // needed.
        log.record ("Legacy chain rejects short encoded payload", refused (mutationOfW (encodedV.dropLastCharacters (1)), textW));
        log.record ("Legacy chain rejects incomplete XML", refused (textW.dropLastCharacters (8), textW));

        log.record ("JUCE VST3 wrapper and both state parts accepted",
                    validateVstChainText (textW).wasOk()
                        && wrappedChainValidates ("<VST3PluginState><IComponent>" + encodedV
                                                  + "</IComponent><IEditController>0.</IEditController></VST3PluginState>"));
        log.record ("Inner VST3 state declaration is bounded",
                    ! wrappedChainValidates ("<VST3PluginState><IComponent>" + overLimitDeclaration + "</IComponent></VST3PluginState>"));
        log.record ("Inner VST3 XML depth is bounded", ! wrappedChainValidates ("<VST3PluginState>" + nested (25) + "</VST3PluginState>"));
    }

    void legacyProject()
    {
        legacyDocument.name = legacyName;
        // The mark sits in front of a chain that is about to be embedded in a larger document, so
        // the writer has to cope with it for the result to parse.
        legacyDocument.vocalChainXml = byteOrderMark + textW;
        legacyDocument.streamChainXml = textU;
        const auto file = work.getChildFile ("legacy.rvlp");
        const bool written = writeLegacyProjectXml (file, legacyDocument, projectText).wasOk();
        std::unique_ptr<juce::XmlElement> root;
        // The cap here is 16 MiB, since a whole project is parsed and not a small fixture.
        const bool versionOne = written && parseStrictXml (projectText, 1u << 24, root).wasOk() && root != nullptr
                                && root->getStringAttribute ("version") == "1";
        log.record ("Legacy writer emits v1 from a chain with a UTF-8 BOM", versionOne && projectText.contains (encodedV));

        // The terms run left to right: the text is put on disk and loaded into prepared only when
        // the writer succeeded, and the name is checked last.
        legacyRead = written && writeFileAtomically (file, projectText, false).wasOk() && loadProjectFile (file, prepared).wasOk()
                     && preparedHoldsLegacyProject();
        log.record ("Production dispatch reads legacy v1", legacyRead);

        Vst3Payload voice, stream;
        // Points into prepared, so it is valid only until the next load that succeeds; the
        // refusals below do not use it.
        const auto* read = std::get_if<ProjectDocument> (&prepared.document);
        const bool voiceRead = legacyRead && read != nullptr && readLegacyVstChain (read->vocalChainXml, voice).wasOk();
        const bool streamRead = legacyRead && read != nullptr && readLegacyVstChain (read->streamChainXml, stream).wasOk();
        log.record ("Legacy project preserves full UID and opaque bytes", voiceRead && holdsOneRow (voice, fullUid, fiveStateBytes()));
        log.record ("Legacy project preserves absent UID and default state", streamRead && holdsOneRow (stream, {}, {}));

        // The contains test keeps a replacement without effect from writing a valid project, which
        // would load and overwrite prepared.
        log.record ("Prepared project unchanged on invalid state",
                    projectText.contains (encodedV) && rejectsProjectText (projectText.replace (encodedV, overLimitDeclaration)));
        // The extra elements go just inside the root's closing tag, so the text stays well formed
        // and only its depth is wrong: 25 levels plus the root make 26. A missing tag gives -1 and
        // fails the check.
        const auto closing = projectText.lastIndexOf ("</RavelinthorpeProject>");
        log.record ("Prepared project unchanged on over-depth XML",
                    closing > 0 && rejectsProjectText (projectText.substring (0, closing) + nested (25) + projectText.substring (closing)));
        // The closing root tag is 23 characters long, so dropping 16 from the end leaves it
        // unfinished.
        log.record ("Prepared project unchanged on truncated XML", rejectsProjectText (projectText.dropLastCharacters (16)));
    }

    void manualChains()
    {
        const auto storage = work.getChildFile ("vst-storage");
        storage.createDirectory();
        VstHost host (storage.getFullPathName());
        // Both references are taken before anything is loaded and read after each load, so they
        // must keep following the host's chains and not be replaced by copies.
        const auto& voice = host.getChainNodes (voiceChain);
        const auto& stream = host.getChainNodes (streamChain);

        // An empty state is written as "0.", so this removes the whole element from textU. The
        // comparison with textU below fails the check if the writer's form ever differs.
        const auto withoutState = textU.replace ("<State>0.</State>", "");
        const auto streamFile = work.getChildFile ("stream.chain");
        const bool streamLoaded = withoutState != textU && streamFile.replaceWithText (withoutState)
                                  && host.loadChainFromFile (streamChain, streamFile, false).wasOk();
        log.record ("Manual chain with missing State uses plugin defaults",
                    streamLoaded && stream.size() == 1 && stream[0]->state.getSize() == 0);

        // If a file did exist at that path, a null instance would no longer show that the
        // placeholder came from a missing module.
        const bool moduleMissing = ! juce::File (rowR.description.fileOrIdentifier).exists();
        const auto voiceFile = work.getChildFile ("vocal.chain");
        const bool voiceLoaded = moduleMissing && voiceFile.replaceWithText (textW)
                                 && host.loadChainFromFile (voiceChain, voiceFile, false).wasOk();
        log.record ("Manual load keeps missing-plugin placeholder, bypass and bytes",
                    voiceLoaded && voice.size() == 1 && voice[0]->instance == nullptr && voice[0]->bypassed
                        && voice[0]->state == fiveStateBytes() && voice[0]->classUid == fullUid);

        juce::String exported;
        Vst3Payload exportedRows;
        log.record ("Placeholder export keeps full UID and bytes",
                    voiceLoaded && host.exportChainXml (voiceChain, exported).wasOk()
                        && readLegacyVstChain (exported, exportedRows).wasOk() && holdsOneRow (exportedRows, fullUid, fiveStateBytes()));

        // Taken after both good loads and before the refused ones. The null cases keep an earlier
        // failed load from causing an out-of-range access, and chainsUnchanged then reports false.
        const auto* voiceNode = voice.empty() ? nullptr : voice[0].get();
        const auto* streamNode = stream.empty() ? nullptr : stream[0].get();
        const auto generation = host.getGeneration();
        // Compares node addresses and the generation, so swapping in an equal node, or replacing a
        // chain and restoring it, also counts as a change.
        const auto chainsUnchanged = [&]
        {
            return voiceNode != nullptr && streamNode != nullptr && voice.size() == 1 && stream.size() == 1 && voice[0].get() == voiceNode
                   && stream[0].get() == streamNode && host.getGeneration() == generation;
        };

        bool committed = false;
        // The voice text is valid and only the stream text is short by one character. A host that
        // installed voice before checking stream would fail here, as would one that ran the commit
        // callback early.
        const bool pairRefused = host.loadVoiceAndStreamChains (textU, mutationOfW (encodedV.dropLastCharacters (1)), [&committed]
                                                                {
                                                                    committed = true;
                                                                    return juce::Result::ok();
                                                                })
                                     .failed();
        log.record ("Bad Stream state prevents commit or replacement of either chain", pairRefused && ! committed && chainsUnchanged());

        const auto invalidFile = work.getChildFile ("invalid.chain");
        const bool badRefused = invalidFile.replaceWithText (mutationOfW (overLimitDeclaration))
                                && host.loadChainFromFile (voiceChain, invalidFile, false).failed();
        log.record ("Bad manual load leaves both installed chains unchanged", badRefused && chainsUnchanged());
    }

    void modernPresetState()
    {
        modernPreset.name = "Modern preset with opaque state";
        Vst3Payload payload;
        payload.rows.push_back (rowR);
        auto empty = chainB.rows[0];
        // The row is a copy of rowR by way of chainB and would share its rowId; a new one keeps
        // the two rows of this payload distinct.
        empty.rowId = juce::Uuid().toDashedString();
        payload.rows.push_back (empty);
        modernPreset.payload = payload;

        juce::String text;
        UnifiedVocalPreset read;
        const bool roundTrip = writeVocalPresetXml (modernPreset, text).wasOk() && readVocalPresetXml (text, read).wasOk()
                               && payloadsMatch (read.payload, modernPreset.payload);
        log.record ("Modern Base64 with padding and empty state round-trips", roundTrip);

        // The modern preset uses standard Base64, not the counted form of encodedV. Five bytes
        // give 8 characters ending in one "=", and the replacement is also 8 long with a "=" in
        // the middle, so length alone does not give it away.
        const auto standard = juce::Base64::toBase64 (rowR.state.getData(), rowR.state.getSize());
        const auto malformed = text.replace (standard, "AA=AAgA=");
        UnifiedVocalPreset refused;
        log.record ("Malformed modern Base64 padding rejected",
                    roundTrip && malformed != text && readVocalPresetXml (malformed, refused).failed());

        ExclusiveProjectDocument exclusive;
        // Copies the base part only, bringing over the name and both legacy chains that
        // legacyProject set; the preset is then added beside them.
        static_cast<ProjectDocument&> (exclusive) = legacyDocument;
        exclusive.preset = modernPreset;
        const auto file = work.getChildFile ("modern.rvlp");
        PreparedProjectDocument back;
        const bool saved = saveExclusiveProjectAsNew (file, exclusive).wasOk() && loadProjectFile (file, back).wasOk();
        const auto* exclusiveBack = std::get_if<ExclusiveProjectDocument> (&back.document);
        log.record ("Production dispatch preserves modern exclusive preset state",
                    saved && exclusiveBack != nullptr && payloadsMatch (exclusiveBack->preset.payload, modernPreset.payload));
    }
};
} // namespace

int runLegacyInputSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (legacyInputPolicy(), tokens, [] (selftest::SuiteRun& run)
                               {
                                   // A new folder name per run keeps fixtures of an earlier run in
                                   // the same report folder from being read or overwritten.
                                   const auto work = run.getReportFolder().getChildFile ("legacy-input-" + juce::Uuid().toString());
                                   if (work.createDirectory().failed())
                                   {
                                       std::fprintf (stderr, "--legacy-input-selftest: cannot make the work folder %s.\n",
                                                     work.getFullPathName().toRawUTF8());
                                       std::fflush (stderr);
                                       // Leaves before startResults and finish, so this path
                                       // returns 2 without handing over any results.
                                       return 2;
                                   }
                                   LegacyInputRun suite (run.getLog(), work);
                                   suite.strictXml();
                                   suite.stateBlock();
                                   suite.chainText();
                                   suite.legacyProject();
                                   suite.manualChains();
                                   suite.modernPresetState();

                                   // Results are gathered after the last step, so total and the
                                   // list of checks describe the same finished log.
                                   auto results = run.startResults();
                                   auto* object = results.getDynamicObject();
                                   object->setProperty ("total", run.getLog().getChecks().size());
                                   object->setProperty ("experimentalVst2", false);
                                   object->setProperty ("checks", run.getLog().getChecks());
                                   return run.finish (results);
                               });
}
} // namespace rvl
