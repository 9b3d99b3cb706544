#include "selfcheck/PresetDataSelfTest.h"

#include "dsp/VocalSettings.h"
#include "dsp/VoiceFxParameters.h"
#include "platform/DenyWriteHold.h"
#include "selfcheck/SuiteFrame.h"
#include "storage/AtomicFile.h"
#include "storage/PayloadCodec.h"
#include "storage/ProjectExclusiveFile.h"
#include "storage/ProjectLegacyFile.h"
#include "storage/ProjectVstChain.h"
#include "storage/VocalPresetFile.h"
#include "storage/VocalPresetSession.h"
#include "storage/VocalPresetStore.h"

#include <cmath>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <variant>

/*  Implementation notes
    Everything runs on the message thread and stays in the report folder's "preset-fixtures".
    The phases run in one order and hand their presets, files and texts on to the next, as a
    user's library grows: later checks stand on what earlier ones stored. A preset file held
    "locked" is held by a platform::DenyWriteHold, which the program's own atomic writer
    honours: the locked-file checks prove that the store and session keep the old bytes and
    the Edited state when the writer refuses, not that the operating system refuses (a rename
    over an open file succeeds here). The fixture plug-in names a module path that does not
    exist and is never loaded. The 8 MiB and 20 MiB documents live in memory only. */

namespace rvl
{
namespace
{
constexpr size_t mebibyte = 1048576;
constexpr int presetTextLimit = 8388608;
constexpr int projectTextLimit = 20971520;

const selftest::SuitePolicy& presetDataPolicy()
{
    static const selftest::SuitePolicy policy = []
    {
        selftest::SuitePolicy p;
        p.suiteSwitch = "--preset-data-selftest";
        p.resultFile = "vocal-preset-results.json";
        p.exceptions = { selftest::ExceptionPolicy::Form::prefixedRecord, "Unexpected exception: ", "Unexpected nonstandard exception" };
        p.failedCheckExitCode = 1;
        p.failedWriteExitCode = 2;
        p.secondRun = selftest::SecondRun::suiteDecides; // fails where the first run's files stand
        p.createsReportFolder = true;
        return p;
    }();
    return policy;
}

juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

const BuiltInPayload& builtInOf (const VocalProcessingPayload& payload)
{
    if (! payload.isBuiltIn())
        throw std::runtime_error ("Expected a Built-in payload");
    return payload.builtIn();
}

BuiltInPayload& builtInOf (VocalProcessingPayload& payload)
{
    if (! payload.isBuiltIn())
        throw std::runtime_error ("Expected a Built-in payload");
    return payload.builtIn();
}

const Vst3Payload& vst3Of (const VocalProcessingPayload& payload)
{
    if (! payload.isVst3())
        throw std::runtime_error ("Expected a VST3 payload");
    return payload.vst3();
}

Vst3Payload& vst3Of (VocalProcessingPayload& payload)
{
    if (! payload.isVst3())
        throw std::runtime_error ("Expected a VST3 payload");
    return payload.vst3();
}

bool match (const UnifiedVocalPreset& a, const UnifiedVocalPreset& b) { return payloadsMatch (a.payload, b.payload); }

constexpr std::uint64_t bit63 = std::uint64_t { 1 } << 63;

/** The row every phase uses: one class, a module that is not installed, six state bytes. */
PluginRow makeFixtureRow()
{
    PluginRow row;
    row.classUid = "0123456789ABCDEF0123456789ABCDEF";
    auto& d = row.description;
    d.name = "Missing Test Effect";
    d.descriptiveName = "Same class, separate instances";
    d.pluginFormatName = "VST3";
    d.category = "Fx";
    d.manufacturerName = "Local fixture";
    d.version = "1.2";
    d.fileOrIdentifier = "/NotInstalled/same-effect.vst3";
    d.lastFileModTime = juce::Time (123456789);
    d.lastInfoUpdateTime = juce::Time (123456999);
    d.deprecatedUid = 0x11111111;
    d.uniqueId = 0x12345678;
    d.numInputChannels = 2;
    d.numOutputChannels = 2;
    const unsigned char bytes[] = { 0x00, 0xFF, 0x11, 0x00, 0x80, 0x45 };
    row.state = juce::MemoryBlock (bytes, sizeof (bytes));
    return row;
}

/** A studio EQ band word packed as the file keeps it, each value clamped first. */
std::uint64_t packEqBand (double frequency, double q, double gain)
{
    frequency = juce::jlimit (20.0, 20000.0, frequency);
    q = juce::jlimit (0.1, 8.0, q);
    gain = juce::jlimit (-18.0, 18.0, gain);
    return (std::uint64_t)std::llround (frequency) | ((std::uint64_t)std::llround (q * 100.0) << 16)
           | ((std::uint64_t)std::llround ((gain + 18.0) * 10.0) << 26);
}

UnifiedVocalPreset makeBuiltInFixture()
{
    UnifiedVocalPreset preset;
    preset.name = utf8 ("Gi\xe1\xbb\x8dng & Custom");
    preset.description = "Inactive banks must survive";
    preset.tags = { "voice" };

    BuiltInPayload payload;
    VocalSettings s;
    s.tone = 69;
    s.compression = 43;
    s.reverbSendA = 71;
    s.echoLevel = 37;
    s.reverbSendB = 23;
    s.voicePreset = 2;
    s.effectsOn = true;
    s.reverbSendsLinked = false;
    s.stageMask = 93;
    s.noiseFloorDb = -46;
    s.echoTimeMs = 499;
    s.echoFeedbackStep = 7;
    payload.settings = encodeVocalSettings (s);
    payload.details = 0x0FD21DD1BC595161ull;
    for (int k = 0; k < 4; ++k)
        payload.fx.words[(size_t)k] = packEqBand (111.0 + 2333.0 * k, 0.37 + 0.61 * k, -8.2 + 4.1 * k);
    payload.fx.words[VoiceFxParameters::studioCompressor] = encodeStudioCompressorWord ({ -27.3, 7.2, 31.4, 423.0 });
    preset.payload = VocalProcessingPayload (payload);
    return preset;
}

Vst3Payload makeFixtureChain()
{
    Vst3Payload chain;
    chain.rows.push_back (makeFixtureRow());
    auto b = makeFixtureRow();
    b.bypassed = true;
    b.state = juce::MemoryBlock ("abc", 3);
    chain.rows.push_back (b);
    return chain;
}

UnifiedVocalPreset makeVst3Fixture()
{
    UnifiedVocalPreset preset;
    preset.name = "VST duplicate classes";
    preset.payload = VocalProcessingPayload (makeFixtureChain());
    return preset;
}

/** The integer attribute of a parsed text's root, 0 when absent or unparsable. */
int rootVersion (const juce::String& text)
{
    const auto root = juce::parseXML (text);
    return root != nullptr ? root->getIntAttribute ("version", 0) : 0;
}

void replaceText (juce::XmlElement& element, const juce::String& text)
{
    element.deleteAllTextElements();
    element.addTextElement (text);
}

/** The text filled up with blanks after its last character to exactly bytes bytes of UTF-8. */
juce::String paddedTo (const juce::String& text, int bytes)
{
    const auto blanks = bytes - (int)text.getNumBytesAsUTF8();
    return blanks > 0 ? text + juce::String::repeatedString (" ", blanks) : text;
}

class PresetDataSuite
{
public:
    PresetDataSuite (selftest::SuiteRun& suiteRun)
        : run (suiteRun)
        , log (suiteRun.getLog())
        , fixtures (suiteRun.getReportFolder().getChildFile ("preset-fixtures"))
    {
    }

    /** false when "preset-fixtures" cannot be made. */
    bool prepareFolder() { return fixtures.createDirectory().wasOk() && fixtures.isDirectory(); }

    void runPhases()
    {
        codecRoundTrips();
        hardening();
        storeRevisionsAndModes();
        libraryOperations();
        unsavedChanges();
        legacyProject();
        exclusiveProject();
        sizeLimits();
    }

    int finish();

private:
    void codecRoundTrips();
    void hardening();
    void expectRefused (const juce::String& name, const juce::String& text);
    void storeRevisionsAndModes();
    void libraryOperations();
    void unsavedChanges();
    void legacyProject();
    void exclusiveProject();
    void sizeLimits();

    juce::File presetFile (const UnifiedVocalPreset& preset) const { return store->getUserFolder().getChildFile (preset.id + ".rvlvp"); }

    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File fixtures;

    const UnifiedVocalPreset builtInFixture = makeBuiltInFixture();
    const UnifiedVocalPreset vst3Fixture = makeVst3Fixture();
    UnifiedVocalPreset scratch;
    juce::String scratchText, builtInText, vst3Text;
    std::optional<UnifiedVocalPreset> lastRefusedEncoding;

    std::unique_ptr<VocalPresetStore> store;
    UnifiedVocalPreset firstUser, nameTwin, savedCopy, mutableMode, factoryCopy;
    std::vector<std::unique_ptr<VocalPresetSession>> sessions;
    juce::String earlierText;

    ProjectDocument legacyDocument, readBack;
    juce::String legacyText, chainText;
    PreparedProjectDocument prepared;
    Vst3Payload adapterTarget;
    juce::String exclusiveText;
    ExclusiveProjectDocument exclusiveReadBack;
};

// Phase 1 ---------------------------------------------------------------------------------

void PresetDataSuite::codecRoundTrips()
{
    log.record ("Built-in encode", writeVocalPresetXml (builtInFixture, builtInText).wasOk());

    const bool read = readVocalPresetXml (builtInText, scratch).wasOk();
    log.record ("Built-in full payload round-trip",
                read && scratch.id == builtInFixture.id && scratch.name == builtInFixture.name && match (scratch, builtInFixture));

    {
        const auto& kept = builtInOf (scratch.payload).fx.words;
        const auto& original = builtInOf (builtInFixture.payload).fx.words;
        bool exact = kept[VoiceFxParameters::studioCompressor] == original[VoiceFxParameters::studioCompressor];
        for (size_t k = 0; k < 4; ++k)
            exact = exact && kept[k] == original[k];
        log.record ("Inactive custom EQ/compressor banks preserved exactly",
                    exact && (kept[0] & bit63) == 0 && (kept[VoiceFxParameters::studioCompressor] & bit63) == 0);
    }

    {
        auto linked = builtInFixture;
        auto settings = decodeVocalSettings (builtInOf (linked.payload).settings);
        settings.reverbSendB = settings.reverbSendA;
        settings.reverbSendsLinked = true;
        builtInOf (linked.payload).settings = encodeVocalSettings (settings);
        const bool written = writeVocalPresetXml (linked, scratchText).wasOk();
        const bool readBackOk = readVocalPresetXml (scratchText, scratch).wasOk();
        const auto echo = decodeVocalSettings (builtInOf (linked.payload).settings);
        log.record ("Linked reverb and complete Delay settings", written && readBackOk && match (linked, scratch) && echo.reverbSendB == 71
                                                                     && echo.echoTimeMs == 499 && echo.echoFeedbackStep == 7);
    }

    {
        auto active = builtInFixture;
        builtInOf (active.payload).fx.words[0] |= bit63;
        builtInOf (active.payload).fx.words[VoiceFxParameters::studioCompressor] |= bit63;
        const bool written = writeVocalPresetXml (active, scratchText).wasOk();
        const bool readOk = readVocalPresetXml (scratchText, scratch).wasOk();
        log.record ("Active Custom modes also round-trip", written && readOk && match (active, scratch));
    }

    auto bypassCopy = builtInFixture;
    setPayloadBypassed (bypassCopy.payload, true);
    log.record ("Built-in bypass is the existing enabled bit",
                isPayloadBypassed (bypassCopy.payload) && ! decodeVocalSettings (builtInOf (bypassCopy.payload).settings).effectsOn);
    {
        const bool written = writeVocalPresetXml (bypassCopy, scratchText).wasOk();
        const bool readOk = readVocalPresetXml (scratchText, scratch).wasOk();
        log.record ("Built-in bypass preserves banks", written && readOk && match (bypassCopy, scratch));
    }

    log.record ("VST3 encode", writeVocalPresetXml (vst3Fixture, vst3Text).wasOk());
    {
        const bool readOk = readVocalPresetXml (vst3Text, scratch).wasOk();
        log.record ("VST3 order/bypass/blob/description/UID round-trip", readOk && match (scratch, vst3Fixture));
    }
    {
        const auto& rows = vst3Of (scratch.payload).rows;
        log.record ("Same class retains two independent row UUIDs", rows.size() == 2 && rows[0].classUid == rows[1].classUid
                                                                        && rows[0].rowId != rows[1].rowId && ! rows[0].bypassed && rows[1].bypassed);
        const auto fresh = makeFixtureRow();
        log.record ("Missing plugin metadata and raw bytes retained without load",
                    ! rows.empty() && rows[0].description.fileOrIdentifier == fresh.description.fileOrIdentifier && rows[0].state == fresh.state);
    }
    {
        juce::String digest;
        if (const auto root = juce::parseXML (vst3Text))
            if (const auto* chain = root->getChildByName ("Vst3"))
                if (const auto* rowB = chain->getChildElement (1))
                    if (const auto* state = rowB->getChildByName ("State"))
                        digest = state->getStringAttribute ("sha256");
        log.record ("Known SHA-256 vector abc", digest == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    }

    bypassCopy = vst3Fixture;
    setPayloadBypassed (bypassCopy.payload, true);
    const bool written = writeVocalPresetXml (bypassCopy, scratchText).wasOk();
    const bool readOk = readVocalPresetXml (scratchText, scratch).wasOk();
    log.record ("VST whole-mode bypass preserves per-plugin states",
                written && readOk && isPayloadBypassed (scratch.payload) && match (bypassCopy, scratch));
}

// Phase 2 ---------------------------------------------------------------------------------

void PresetDataSuite::expectRefused (const juce::String& name, const juce::String& text)
{
    auto target = builtInFixture;
    const bool refused = readVocalPresetXml (text, target).failed();
    log.record (name, refused && target.id == builtInFixture.id && payloadsMatch (target.payload, builtInFixture.payload));
}

void PresetDataSuite::hardening()
{
    expectRefused ("Truncated XML rejected without partial application", vst3Text.dropLastCharacters (20));
    expectRefused ("Multiple XML roots rejected", builtInText + "<Extra/>");
    expectRefused ("Trailing garbage rejected", builtInText + "garbage");
    expectRefused ("DTD/entity declarations rejected", "<!DOCTYPE p [<!ENTITY x 'bad'>]>" + builtInText);

    struct Edit
    {
        const char* name;
        std::function<void (juce::XmlElement& root, juce::XmlElement* rowA, juce::XmlElement* rowB)> change;
    };
    const auto stateOf = [] (juce::XmlElement* row) -> juce::XmlElement&
    {
        if (row == nullptr || row->getChildByName ("State") == nullptr)
            throw std::runtime_error ("The VST3 text has no plug-in state");
        return *row->getChildByName ("State");
    };
    const Edit edits[] = {
        { "Unknown future preset schema rejected", [] (juce::XmlElement& root, juce::XmlElement*, juce::XmlElement*)
          {
              root.setAttribute ("schema", 2);
          } },
        { "Unknown DSP mapping version rejected", [] (juce::XmlElement& root, juce::XmlElement*, juce::XmlElement*)
          {
              root.setAttribute ("mapping", 2);
          } },
        { "Mode/payload mismatch rejected", [] (juce::XmlElement& root, juce::XmlElement*, juce::XmlElement*)
          {
              root.setAttribute ("mode", "builtin");
          } },
        { "Combined payload is not a third preset mode", [this] (juce::XmlElement& root, juce::XmlElement*, juce::XmlElement*)
          {
              if (const auto builtIn = juce::parseXML (builtInText))
                  if (const auto* payload = builtIn->getChildByName ("BuiltIn"))
                      root.addChildElement (new juce::XmlElement (*payload));
          } },
        { "Excluded mixer state rejected in preset", [] (juce::XmlElement& root, juce::XmlElement*, juce::XmlElement*)
          {
              root.setAttribute ("streamMaster", 0.5);
          } },
        { "Invalid UUID/path traversal rejected", [] (juce::XmlElement& root, juce::XmlElement*, juce::XmlElement*)
          {
              root.setAttribute ("id", "../../escape");
          } },
        { "Negative revision rejected", [] (juce::XmlElement& root, juce::XmlElement*, juce::XmlElement*)
          {
              root.setAttribute ("revision", "-1");
          } },
        { "Duplicate row UUID rejected even when class duplication is allowed", [] (juce::XmlElement&, juce::XmlElement* a, juce::XmlElement* b)
          {
              if (a != nullptr && b != nullptr)
                  b->setAttribute ("rowId", a->getStringAttribute ("rowId"));
          } },
        { "Malformed full UID rejected", [] (juce::XmlElement&, juce::XmlElement* a, juce::XmlElement*)
          {
              if (a != nullptr)
                  a->setAttribute ("classUid", "not-a-full-uid");
          } },
        { "Incorrect blob length rejected", [&stateOf] (juce::XmlElement&, juce::XmlElement* a, juce::XmlElement*)
          {
              stateOf (a).setAttribute ("bytes", 999);
          } },
        { "Truncated Base64 rejected", [&stateOf] (juce::XmlElement&, juce::XmlElement* a, juce::XmlElement*)
          {
              auto& state = stateOf (a);
              replaceText (state, state.getAllSubText().dropLastCharacters (1));
          } },
        { "Same-size state corruption fails SHA-256", [&stateOf] (juce::XmlElement&, juce::XmlElement* a, juce::XmlElement*)
          {
              replaceText (stateOf (a), "AAAAAAAA");
          } },
        { "Malformed PluginDescription numeric field rejected", [] (juce::XmlElement&, juce::XmlElement* a, juce::XmlElement*)
          {
              if (auto* plugin = a != nullptr ? a->getChildByName ("PLUGIN") : nullptr)
                  plugin->setAttribute ("numInputs", "bad");
          } },
    };
    for (const auto& edit : edits)
    {
        const auto document = juce::parseXML (vst3Text);
        if (document == nullptr)
            throw std::runtime_error ("The VST3 text does not parse");
        auto* chain = document->getChildByName ("Vst3");
        auto* rowA = chain != nullptr ? chain->getChildElement (0) : nullptr;
        auto* rowB = chain != nullptr ? chain->getChildElement (1) : nullptr;
        edit.change (*document, rowA, rowB);
        expectRefused (edit.name, document->toString());
    }

    struct Encoding
    {
        const char* name;
        std::function<void (BuiltInPayload&)> change;
    };
    const Encoding encodings[] = {
        { "Invalid packed parameters rejected without clamping", [] (BuiltInPayload& p)
          {
              p.settings = ~std::uint64_t { 0 };
          } },
        { "Unknown detail bits rejected", [] (BuiltInPayload& p)
          {
              p.details |= bit63;
          } },
        { "Invalid custom bank flags rejected", [] (BuiltInPayload& p)
          {
              p.fx.words[1] |= bit63;
          } },
    };
    for (const auto& encoding : encodings)
    {
        auto copy = builtInFixture;
        encoding.change (builtInOf (copy.payload));
        log.record (encoding.name, writeVocalPresetXml (copy, scratchText).failed());
        lastRefusedEncoding = copy;
    }
}

// Phase 3 ---------------------------------------------------------------------------------

void PresetDataSuite::storeRevisionsAndModes()
{
    const auto lockFolder = fixtures.getChildFile ("store-lock");
    lockFolder.createDirectory();
    store = std::make_unique<VocalPresetStore> (fixtures.getChildFile ("store"), lockFolder);

    {
        const bool ok = store->createPreset (builtInFixture, firstUser).wasOk();
        log.record ("Create user draft gives revision one", ok && firstUser.id == builtInFixture.id && firstUser.revision == 1);
    }
    {
        UnifiedVocalPreset twin;
        twin.name = builtInFixture.name;
        twin.payload = vst3Fixture.payload;
        const bool created = store->createPreset (twin, nameTwin).wasOk();
        const bool loaded = store->loadUserPreset (firstUser.id, scratch).wasOk();
        log.record ("Display-name collision uses separate UUID files",
                    created && nameTwin.id != firstUser.id && loaded && scratch.payload.isBuiltIn());
    }
    log.record ("UUID collision cannot overwrite existing preset", store->createPreset (builtInFixture, scratch).failed());

    auto bypassed = firstUser;
    setPayloadBypassed (bypassed.payload, true);
    {
        const bool ok = store->savePreset (bypassed, savedCopy).wasOk();
        log.record ("Save updates same UUID and revision",
                    ok && savedCopy.id == firstUser.id && savedCopy.revision == 2 && isPayloadBypassed (savedCopy.payload));
    }
    log.record ("Stale revision cannot overwrite newer data", store->savePreset (bypassed, scratch).failed());
    log.record ("Create independent mutable-mode user fixture", duplicateVocalPreset (*store, savedCopy, "My Preset 1", mutableMode).wasOk());

    const auto file = presetFile (mutableMode);
    const auto beforeText = file.loadFileAsString();
    juce::MemoryBlock beforeBytes;
    const bool readBefore = file.loadFileAsData (beforeBytes) && beforeBytes.getSize() > 0;
    log.record ("Capture actual before-mode-save bytes",
                readBefore && fixtures.getChildFile ("mode-save-before.rvlvp").replaceWithData (beforeBytes.getData(), beforeBytes.getSize()));

    auto& one = *sessions.emplace_back (std::make_unique<VocalPresetSession> (mutableMode, false));
    {
        const bool ok = one.setPayload (vst3Fixture.payload).wasOk();
        log.record ("Mode is an editable payload, identity/name/revision retained", ok && one.isEdited() && one.working.id == mutableMode.id
                                                                                        && one.working.name == "My Preset 1" && one.working.revision == 1);
    }

    platform::DenyWriteHold hold;
    log.record ("Mode replacement failure fixture locked", hold.hold (file));
    {
        const bool failed = one.save (*store).failed();
        juce::MemoryBlock afterBytes;
        file.loadFileAsData (afterBytes);
        log.record ("Failed mode Save retains original exact bytes and Edited working state",
                    failed && file.loadFileAsString() == beforeText && one.working.revision == 1 && one.working.payload.isVst3()
                        && one.isEdited() && afterBytes == beforeBytes);
        log.record ("Preserve actual after-failed-save bytes",
                    fixtures.getChildFile ("mode-save-after-failed.rvlvp").replaceWithData (afterBytes.getData(), afterBytes.getSize()));
        hold.release();
    }
    {
        const bool saved = one.save (*store).wasOk();
        const bool loaded = store->loadUserPreset (mutableMode.id, scratch).wasOk();
        log.record ("Save VST on same UUID/name increments revision only after replace",
                    saved && one.working.id == mutableMode.id && one.working.name == "My Preset 1" && one.working.revision == 2
                        && ! one.isEdited() && loaded && match (scratch, vst3Fixture));
    }
    {
        const auto root = juce::parseXML (file);
        log.record ("Unchanged schema/mapping and exactly one VST payload",
                    root != nullptr && root->getIntAttribute ("schema", 0) == 1 && root->getIntAttribute ("mapping", 0) == 1
                        && root->getChildByName ("Vst3") != nullptr && root->getChildByName ("BuiltIn") == nullptr);
    }
    {
        const bool set = one.setPayload (mutableMode.payload).wasOk();
        const bool edited = one.isEdited();
        const bool saved = one.save (*store).wasOk();
        const bool loaded = store->loadUserPreset (mutableMode.id, scratch).wasOk();
        log.record ("Return Built-in saves same identity revision3", set && edited && saved && one.working.id == mutableMode.id
                                                                         && one.working.revision == 3 && loaded && match (scratch, mutableMode));
    }
    {
        auto& two = *sessions.emplace_back (std::make_unique<VocalPresetSession> (one.working, false));
        const bool away = two.setPayload (vst3Fixture.payload).wasOk() && two.isEdited();
        const bool back = two.setPayload (mutableMode.payload).wasOk();
        log.record ("Returning to exact original payload clears Edited", away && back && ! two.isEdited());
    }
    {
        const auto& factory = store->getFactoryPresets().at (1);
        auto& three = *sessions.emplace_back (std::make_unique<VocalPresetSession> (factory, false));
        const bool audition = three.setPayload (vst3Fixture.payload).wasOk() && three.isEdited();
        log.record ("Factory can audition another mode but cannot overwrite library", audition && three.save (*store).failed());
        const bool copied = three.saveAs (*store, "My VST factory copy").wasOk();
        log.record ("Factory mode Save As makes independent user", copied && three.working.origin == UnifiedVocalPreset::originUser
                                                                       && three.working.id != factory.id && three.working.payload.isVst3());
    }
}

// Phase 4 ---------------------------------------------------------------------------------

void PresetDataSuite::libraryOperations()
{
    {
        const bool ok = renameVocalPreset (*store, savedCopy.id, savedCopy.revision, "Renamed", firstUser).wasOk();
        log.record ("Rename changes metadata and revision only", ok && firstUser.revision == 3 && match (firstUser, savedCopy));
    }
    UnifiedVocalPreset sameSound;
    {
        const bool ok = duplicateVocalPreset (*store, firstUser, "Same saved sound", sameSound).wasOk();
        log.record ("Save As creates independent user identity",
                    ok && sameSound.id != firstUser.id && sameSound.revision == 1 && match (sameSound, firstUser));
    }
    {
        const bool ok = duplicateVocalPreset (*store, vst3Fixture, "Duplicate", scratch).wasOk();
        log.record ("Duplicate preserves payload under another UUID", ok && scratch.id != vst3Fixture.id && match (scratch, vst3Fixture));
    }
    {
        const auto& factories = store->getFactoryPresets();
        bool allBuiltIn = factories.size() == 5;
        for (const auto& f : factories)
            allBuiltIn = allBuiltIn && f.payload.isBuiltIn();
        if (! factories.empty())
            factoryCopy = factories.front();
        log.record ("Factories contain only dependency-free Built-in presets", allBuiltIn);
    }
    log.record ("Factory overwrite rejected",
                store->savePreset (factoryCopy, scratch).failed() && store->createPreset (factoryCopy, scratch).failed());
    log.record ("Factory rename/delete rejected", renameVocalPreset (*store, factoryCopy.id, factoryCopy.revision, "Changed", scratch).failed()
                                                      && store->deletePreset (factoryCopy.id, factoryCopy.revision).failed());
    {
        const bool ok = duplicateVocalPreset (*store, factoryCopy, "My factory copy", scratch).wasOk();
        log.record ("Factory Save As makes user copy", ok && scratch.origin == UnifiedVocalPreset::originUser && scratch.id != factoryCopy.id);
    }
    {
        auto forged = factoryCopy;
        forged.origin = UnifiedVocalPreset::originUser;
        forged.revision = 0;
        log.record ("Factory UUID remains reserved despite forged origin", store->createPreset (forged, scratch).failed());
    }
    log.record ("Delete rejects stale revision", store->deletePreset (sameSound.id, 2).failed());
    {
        const bool deleted = store->deletePreset (sameSound.id, 1).wasOk();
        log.record ("Delete user preset", deleted && store->loadUserPreset (sameSound.id, scratch).failed());
    }

    std::vector<VocalPresetListEntry> entries;
    juce::StringArray errors;
    {
        const bool ok = store->scanUserPresets (entries, errors, true).wasOk();
        log.record ("Rebuild index from self-contained files", ok && errors.isEmpty() && entries.size() >= 8);
        bool found = false;
        for (const auto& e : entries)
            found = found || (e.id == firstUser.id && e.revision == 3 && e.name == "Renamed" && ! e.isVst3);
        log.record ("Rebuilt index holds lightweight identity/revision/mode metadata", found);
    }
    {
        const bool corrupted = store->getUserFolder().getChildFile ("index.xml").replaceWithText ("corrupt index");
        const bool loaded = store->loadUserPreset (firstUser.id, scratch).wasOk();
        log.record ("Load does not depend on corrupt index", corrupted && loaded && scratch.name == "Renamed");
    }
    {
        const auto damaged = store->getUserFolder().getChildFile ("20000000-0000-4000-8000-000000000099.rvlvp");
        damaged.replaceWithText ("<truncated");
        const bool ok = store->scanUserPresets (entries, errors, true).wasOk();
        log.record ("Index rebuild reports and preserves corrupt files", ok && errors.size() == 1 && damaged.existsAsFile());
    }
    log.record ("Invalid load UUID cannot escape root", store->loadUserPreset ("../elsewhere", scratch).failed());

    const auto file = presetFile (firstUser);
    earlierText = file.loadFileAsString();
    juce::String future;
    if (const auto root = juce::parseXML (earlierText))
    {
        root->setAttribute ("schema", 99);
        future = root->toString();
    }
    const bool replaced = future.isNotEmpty() && file.replaceWithText (future);
    const bool refused = store->savePreset (firstUser, scratch).failed();
    log.record ("Future schema cannot be overwritten by stale model", replaced && refused && file.loadFileAsString() == future);
    file.replaceWithText (earlierText);
}

// Phase 5 ---------------------------------------------------------------------------------

void PresetDataSuite::unsavedChanges()
{
    const auto file = presetFile (firstUser);
    auto& four = *sessions.emplace_back (std::make_unique<VocalPresetSession> (firstUser, false));
    {
        auto unbypassed = firstUser.payload;
        setPayloadBypassed (unbypassed, false);
        const bool ok = four.setPayload (unbypassed).wasOk();
        log.record ("Session edit marks Edited", ok && four.isEdited());
    }
    bool needed = false;
    {
        const bool failed = four.resolveUnsavedChanges (*store, nameTwin.id, UnsavedPresetDecision::ask, needed).failed();
        log.record ("Ask preserves working state and requests decision", failed && needed && four.working.id == firstUser.id);
    }
    needed = false;
    {
        const bool failed = four.resolveUnsavedChanges (*store, nameTwin.id, UnsavedPresetDecision::cancel, needed).failed();
        log.record ("Cancel preserves current Edited preset", failed && four.isEdited() && four.working.id == firstUser.id);
    }

    platform::DenyWriteHold hold;
    log.record ("Owned fixture opened with replacement denied", hold.hold (file));
    needed = false;
    {
        const bool failed = four.resolveUnsavedChanges (*store, nameTwin.id, UnsavedPresetDecision::save, needed).failed();
        hold.release();
        log.record ("Failed Windows replace prevents Save-and-switch and retains Edited",
                    failed && four.isEdited() && four.working.id == firstUser.id && file.loadFileAsString() == earlierText);
    }
    {
        if (! lastRefusedEncoding.has_value())
            throw std::runtime_error ("No refused encoding to save");
        const bool failed = store->savePreset (*lastRefusedEncoding, scratch).failed();
        log.record ("Invalid payload save preserves original bytes", failed && file.loadFileAsString() == earlierText);
    }
    {
        const auto parent = fixtures.getChildFile ("not-a-directory");
        const bool parentWritten = parent.replaceWithText ("original parent retained");
        const bool failed = writeFileAtomically (parent.getChildFile ("child.rvlvp"), "data", true).failed();
        log.record ("Failed temporary write preserves pre-existing data",
                    parentWritten && failed && parent.loadFileAsString() == "original parent retained");
    }
    needed = false;
    {
        const bool ok = four.resolveUnsavedChanges (*store, nameTwin.id, UnsavedPresetDecision::save, needed).wasOk();
        log.record ("Save-and-switch succeeds after lock released", ok && four.working.id == nameTwin.id && ! four.isEdited());
    }
    {
        const bool ok = store->loadUserPreset (firstUser.id, savedCopy).wasOk();
        log.record ("Saved revision advanced only after successful replace",
                    ok && savedCopy.revision == 4 && ! isPayloadBypassed (savedCopy.payload));
    }
    log.record ("Revision comparison uses UUID and revision", firstUser.compareRevision (savedCopy) == 2 && savedCopy.compareRevision (firstUser) == 3
                                                                  && firstUser.compareRevision (firstUser) == 1 && firstUser.compareRevision (nameTwin) == 0);
    {
        auto bypassedTwin = nameTwin.payload;
        setPayloadBypassed (bypassedTwin, true);
        four.setPayload (bypassedTwin);
        needed = false;
        const bool resolved = four.resolveUnsavedChanges (*store, savedCopy.id, UnsavedPresetDecision::discard, needed).wasOk();
        const bool loaded = store->loadUserPreset (nameTwin.id, scratch).wasOk();
        log.record ("Discard selects target without saving edited VST payload", resolved && loaded && ! isPayloadBypassed (scratch.payload));
    }
    auto& five = *sessions.emplace_back (std::make_unique<VocalPresetSession> (factoryCopy, false));
    {
        auto inverted = factoryCopy.payload;
        setPayloadBypassed (inverted, ! isPayloadBypassed (inverted));
        five.setPayload (inverted);
        needed = false;
        const bool failed = five.resolveUnsavedChanges (*store, nameTwin.id, UnsavedPresetDecision::save, needed).failed();
        log.record ("Factory Save failure does not switch", failed && five.isEdited() && five.working.id == factoryCopy.id);
    }
    {
        const bool ok = five.saveAs (*store, "My edited factory").wasOk();
        log.record ("Session Save As protects factory and clears Edited",
                    ok && ! five.isEdited() && five.working.origin == UnifiedVocalPreset::originUser);
    }
    auto& six = *sessions.emplace_back (std::make_unique<VocalPresetSession> (nameTwin, false));
    {
        if (six.working.payload.isVst3())
        {
            // As the main window marks a chain whose plug-ins may have changed unseen.
            six.editMark = true;
            six.snapshotPending = true;
            ++six.changeCounter;
        }
        const bool edited = six.isEdited();
        log.record ("Possible opaque plugin edit cannot save stale snapshot", edited && six.save (*store).failed());
    }
    {
        const bool chained = six.setPluginChain (vst3Of (nameTwin.payload)).wasOk();
        const bool saved = six.save (*store).wasOk();
        log.record ("Explicit fresh snapshot enables data-layer Save", chained && saved && ! six.isEdited());
    }
}

// Phase 6 ---------------------------------------------------------------------------------

void PresetDataSuite::legacyProject()
{
    const auto projectFile = fixtures.getChildFile ("legacy.rvlp");
    {
        const auto& voice = builtInOf (builtInFixture.payload);
        auto& d = legacyDocument;
        d.name = "Legacy combined and snapshots";
        d.vocalSettings = voice.settings;
        d.vocalDetailSettings = voice.details;
        d.voiceFx = voice.fx;
        d.micGainDb = -7.5f;
        for (int i = 0; i < ProjectDocument::numLevels; ++i)
            d.levels[(size_t)i] = { (float)(i + 1) / 11.0f, i % 3 == 0 };
        d.device.inputDeviceName = "Unopened mic preference";
        d.device.outputDeviceName = "Unopened headphones";
        d.device.sampleRate = 48000.0;
        d.device.bufferSize = 256;
        MediaItem track;
        track.name = "Not decoded";
        track.path = fixtures.getChildFile ("absent-music.wav").getFullPathName();
        d.media.playlist = { track };
        d.media.loop = 2;
        d.media.fade = true;
        d.shortcuts = makeDefaultShortcuts (d.media);
        const auto& chain = vst3Of (vst3Fixture.payload);
        d.vocalChainXml = writeVstChainXml (chain);
        auto stream = chain;
        stream.rows.at (0).bypassed = true;
        stream.rows.at (1).state = juce::MemoryBlock ("stream independent", 18);
        d.streamChainXml = writeVstChainXml (stream);
    }

    auto versionOne = legacyDocument;
    versionOne.voiceFx = makeDefaultVoiceFx();
    {
        const bool written = writeLegacyProjectXml (projectFile, versionOne, legacyText).wasOk();
        log.record ("Legacy v1 codec remains version one", written && rootVersion (legacyText) == 1);
    }
    {
        juce::String second;
        const bool read = readLegacyProjectText (projectFile, legacyText, readBack).wasOk();
        const bool written = writeLegacyProjectXml (projectFile, readBack, second).wasOk();
        log.record ("Legacy v1 full session round-trip unchanged", read && written && second == legacyText && readBack.exclusive == 0);
    }
    {
        const bool written = writeLegacyProjectXml (projectFile, legacyDocument, legacyText).wasOk();
        const bool read = readLegacyProjectText (projectFile, legacyText, readBack).wasOk();
        bool exact = readBack.voiceFx.words[VoiceFxParameters::studioCompressor]
                     == legacyDocument.voiceFx.words[VoiceFxParameters::studioCompressor];
        for (size_t k = 0; k < 4; ++k)
            exact = exact && readBack.voiceFx.words[k] == legacyDocument.voiceFx.words[k];
        log.record ("Legacy v2 retains inactive custom banks", written && rootVersion (legacyText) == 2 && read && exact);
    }
    {
        juce::String second;
        const bool written = writeLegacyProjectXml (projectFile, readBack, second).wasOk();
        log.record ("Legacy v2 preserves complete serialized session", written && second == legacyText);
    }
    {
        const bool saved = saveLegacyProject (projectFile, legacyDocument, false).wasOk();
        const bool loaded = loadLegacyProjectFile (projectFile, readBack).wasOk();
        log.record ("Live default writer still writes v1/v2", saved && loaded && readBack.exclusive == 0);
    }
    {
        const bool loaded = loadProjectFile (projectFile, prepared).wasOk();
        const auto* legacy = std::get_if<ProjectDocument> (&prepared.document);
        log.record ("Prepared legacy document never infers exclusive mode",
                    loaded && legacy != nullptr && legacy->vocalChainXml == legacyDocument.vocalChainXml);
    }

    const auto& fixtureRows = vst3Of (vst3Fixture.payload).rows;
    chainText = writeVstChainXml (vst3Of (vst3Fixture.payload));
    {
        const bool ok = readLegacyVstChain (chainText, adapterTarget).wasOk();
        const auto& rows = adapterTarget.rows;
        log.record ("Enriched legacy adapter preserves full UID, bytes, order and bypass",
                    ok && rows.size() == 2 && rows[0].classUid == fixtureRows[0].classUid && rows[0].state == fixtureRows[0].state && rows[1].bypassed);
    }
    const auto editedChain = [this] (const std::function<void (juce::XmlElement&)>& change)
    {
        const auto root = juce::parseXML (chainText);
        if (root == nullptr || root->getChildElement (0) == nullptr)
            throw std::runtime_error ("The chain text does not parse");
        change (*root);
        return root->toString();
    };
    {
        const auto withoutUids = editedChain ([] (juce::XmlElement& root)
                                              {
                                                  for (auto* effect : root.getChildIterator())
                                                      effect->removeAttribute ("classUid");
                                              });
        const bool ok = readLegacyVstChain (withoutUids, adapterTarget).wasOk();
        const auto& rows = adapterTarget.rows;
        log.record ("Old v1 without full UID remains readable without guessing",
                    ok && rows.size() == 2 && rows[0].classUid.isEmpty() && rows[0].state == fixtureRows[0].state && rows[1].bypassed);
    }
    for (const auto* value : { "", "1234", "ZZCDEF019182FAEB5370746E636C6572" })
    {
        const auto malformed = editedChain ([value] (juce::XmlElement& root)
                                            {
                                                root.getChildElement (0)->setAttribute ("classUid", value);
                                            });
        log.record ("Malformed optional legacy UID rejected: " + juce::String (value), readLegacyVstChain (malformed, adapterTarget).failed());
    }
    {
        const auto announced = editedChain ([] (juce::XmlElement& root)
                                            {
                                                auto* state = root.getChildElement (0)->getChildByName ("State");
                                                if (state == nullptr)
                                                    throw std::runtime_error ("The chain text has no plug-in state");
                                                replaceText (*state, "2147483647.");
                                            });
        log.record ("Legacy length prefix bounded BEFORE MemoryBlock allocation", readLegacyVstChain (announced, adapterTarget).failed());
    }
}

// Phase 7 ---------------------------------------------------------------------------------

void PresetDataSuite::exclusiveProject()
{
    const auto legacyFile = fixtures.getChildFile ("legacy.rvlp");
    const auto exclusiveFile = fixtures.getChildFile ("exclusive.rvlp");

    ExclusiveProjectDocument document;
    static_cast<ProjectDocument&> (document) = legacyDocument;
    document.preset = nameTwin;
    document.inactivePayload = builtInFixture.payload;
    document.edited = true;

    log.record ("V3 codec serializes VST active and Built-in inactive", writeExclusiveProjectXml (exclusiveFile, document, exclusiveText).wasOk());
    {
        const bool read = readExclusiveProjectText (exclusiveFile, exclusiveText, exclusiveReadBack).wasOk();
        const auto& p = exclusiveReadBack.preset;
        log.record ("V3 complete active/inactive snapshots round-trip",
                    read && p.id == nameTwin.id && nameTwin.revision == p.revision && exclusiveReadBack.edited && match (p, document.preset)
                        && exclusiveReadBack.inactivePayload.has_value() && payloadsMatch (*exclusiveReadBack.inactivePayload, builtInFixture.payload));
    }
    {
        const auto& a = static_cast<const ProjectDocument&> (exclusiveReadBack);
        const auto& b = legacyDocument;
        const auto sameFloat = [] (float x, float y)
        {
            return ! std::isnan (x) && ! std::isnan (y) && x == y;
        };
        log.record ("V3 keeps mixer gains/devices/media/Stream chain",
                    sameFloat (a.micGainDb, b.micGainDb) && sameFloat (a.levels[4].gain, b.levels[4].gain) && a.levels[4].mute == b.levels[4].mute
                        && a.device.inputDeviceName == b.device.inputDeviceName && ! a.media.playlist.empty()
                        && a.media.playlist.front().path == b.media.playlist.front().path && a.streamChainXml == b.streamChainXml);
    }
    {
        juce::String second;
        const auto& part = static_cast<const ProjectDocument&> (exclusiveReadBack);
        const bool codecRefused = writeLegacyProjectXml (legacyFile, part, second).failed();
        const bool saveRefused = codecRefused && saveLegacyProject (legacyFile, part, true).failed();
        log.record ("V3 cannot be written through legacy codec", codecRefused && saveRefused && legacyFile.loadFileAsString() == legacyText);
    }
    log.record ("V3 write requires new file and preserves legacy original",
                saveExclusiveProjectAsNew (legacyFile, document).failed() && legacyFile.loadFileAsString() == legacyText);
    log.record ("Explicit v3 new-file write", saveExclusiveProjectAsNew (exclusiveFile, document).wasOk());
    log.record ("Existing v3 is not silently overwritten", saveExclusiveProjectAsNew (exclusiveFile, document).failed());
    log.record ("Live legacy reader safely rejects v3", loadLegacyProjectFile (exclusiveFile, readBack).failed());
    {
        const bool ok = loadProjectFile (exclusiveFile, prepared).wasOk();
        log.record ("Opt-in prepared reader identifies exclusive document", ok && prepared.document.index() == 1);
    }

    juce::String second;
    {
        document.preset = builtInFixture;
        document.inactivePayload = vst3Fixture.payload;
        document.edited = false;
        const bool written = writeExclusiveProjectXml (exclusiveFile, document, second).wasOk();
        const bool read = readExclusiveProjectText (exclusiveFile, second, exclusiveReadBack).wasOk();
        log.record ("V3 Built-in active and VST inactive round-trip",
                    written && read && match (exclusiveReadBack.preset, builtInFixture) && exclusiveReadBack.inactivePayload.has_value()
                        && payloadsMatch (*exclusiveReadBack.inactivePayload, vst3Fixture.payload));
    }
    {
        document.inactivePayload.reset();
        const bool written = writeExclusiveProjectXml (exclusiveFile, document, second).wasOk();
        const bool read = readExclusiveProjectText (exclusiveFile, second, exclusiveReadBack).wasOk();
        log.record ("V3 allows absent inactive state", written && read && ! exclusiveReadBack.inactivePayload.has_value());
    }
    document.inactivePayload = builtInFixture.payload;
    log.record ("V3 rejects same-mode inactive payload", writeExclusiveProjectXml (exclusiveFile, document, second).failed());
    {
        const auto keptId = exclusiveReadBack.preset.id;
        juce::String future;
        if (const auto root = juce::parseXML (exclusiveText))
        {
            root->setAttribute ("version", 4);
            future = root->toString();
        }
        const bool refused = future.isNotEmpty() && readExclusiveProjectText (exclusiveFile, future, exclusiveReadBack).failed();
        log.record ("Future project version does not partially replace snapshot", refused && exclusiveReadBack.preset.id == keptId);
    }

    UnifiedVocalPreset library;
    {
        const bool loaded = store->loadUserPreset (nameTwin.id, scratch).wasOk();
        const bool renamed = loaded && renameVocalPreset (*store, scratch.id, scratch.revision, "Changed library", library).wasOk();
        const bool read = loadExclusiveProjectFile (exclusiveFile, exclusiveReadBack).wasOk();
        const auto& p = exclusiveReadBack.preset;
        log.record ("Library rename/revision change does not affect saved project", loaded && renamed && read && p.name == nameTwin.name
                                                                                        && nameTwin.revision == p.revision && match (p, nameTwin));
    }
    {
        auto& seven = *sessions.emplace_back (std::make_unique<VocalPresetSession> (library, false));
        const bool deleted = store->deletePreset (library.id, library.revision).wasOk();
        log.record ("Deleting active library preset preserves session snapshot",
                    deleted && seven.working.id == library.id && payloadsMatch (seven.working.payload, library.payload));
    }
    {
        const bool read = loadExclusiveProjectFile (exclusiveFile, exclusiveReadBack).wasOk();
        log.record ("Deleted/moved library and missing plugins do not prevent snapshot decode", read && match (exclusiveReadBack.preset, nameTwin));
    }
    log.record ("Vocal preset store operations leave Stream state unchanged", exclusiveReadBack.streamChainXml == legacyDocument.streamChainXml);
}

// Phase 8 ---------------------------------------------------------------------------------

void PresetDataSuite::sizeLimits()
{
    auto limit = makeVst3Fixture();
    auto& rows = vst3Of (limit.payload).rows;

    rows.resize (1);
    rows[0].state = juce::MemoryBlock (mebibyte, true);
    {
        const bool written = writeVocalPresetXml (limit, scratchText).wasOk();
        const bool read = readVocalPresetXml (scratchText, scratch).wasOk();
        const auto& kept = vst3Of (scratch.payload).rows;
        log.record ("Exactly 1 MiB plugin blob round-trip", written && read && ! kept.empty() && kept[0].state.getSize() == mebibyte);
    }
    {
        rows[0].state.setSize (mebibyte + 1, true);
        juce::String output = "unchanged";
        const bool refused = writeVocalPresetXml (limit, output).failed();
        log.record ("1 MiB plus one byte rejected without truncation/output mutation", refused && output == "unchanged");
    }
    {
        rows.clear();
        for (int i = 0; i < 12; ++i)
        {
            auto row = makeFixtureRow();
            row.state.reset();
            rows.push_back (row);
        }
        const bool written = writeVocalPresetXml (limit, scratchText).wasOk();
        const bool read = readVocalPresetXml (scratchText, scratch).wasOk();
        log.record ("Exactly 12 effects accepted including repeated class IDs", written && read && vst3Of (scratch.payload).rows.size() == 12);
    }
    rows.push_back (makeFixtureRow());
    log.record ("Thirteenth effect rejected", writeVocalPresetXml (limit, scratchText).failed());

    rows.clear();
    for (int i = 0; i < 6; ++i)
    {
        auto row = makeFixtureRow();
        row.state = juce::MemoryBlock (mebibyte, true);
        rows.push_back (row);
    }
    log.record ("Aggregate Base64/metadata chain limit rejects six 1 MiB blobs", writeVocalPresetXml (limit, scratchText).failed());
    rows.pop_back();
    log.record ("Five 1 MiB blobs fit existing text budget", writeVocalPresetXml (limit, scratchText).wasOk());
    rows.clear();
    scratchText = {};

    {
        const auto text = paddedTo (builtInText, presetTextLimit);
        log.record ("Exactly 8 MiB preset text accepted", (int)text.getNumBytesAsUTF8() == presetTextLimit && readVocalPresetXml (text, scratch).wasOk());
        log.record ("8 MiB plus one preset byte rejected", readVocalPresetXml (text + " ", scratch).failed());
    }
    {
        const auto text = paddedTo (chainText, presetTextLimit);
        log.record ("Exactly 8 MiB legacy chain text accepted",
                    (int)text.getNumBytesAsUTF8() == presetTextLimit && readLegacyVstChain (text, adapterTarget).wasOk());
        log.record ("8 MiB plus one chain byte rejected", readLegacyVstChain (text + " ", adapterTarget).failed());
    }
    {
        const auto exclusiveFile = fixtures.getChildFile ("exclusive.rvlp");
        const auto text = paddedTo (exclusiveText, projectTextLimit);
        log.record ("Exactly 20 MiB project text accepted", (int)text.getNumBytesAsUTF8() == projectTextLimit
                                                                && readExclusiveProjectText (exclusiveFile, text, exclusiveReadBack).wasOk());
        log.record ("20 MiB plus one project byte rejected", readExclusiveProjectText (exclusiveFile, text + " ", exclusiveReadBack).failed());
    }
}

int PresetDataSuite::finish()
{
    // Sessions, documents and the store go before the result file is written.
    sessions.clear();
    store.reset();

    const auto& checks = log.getChecks();
    auto results = run.startResults();
    auto* object = results.getDynamicObject();
    object->setProperty ("count", checks.size());
    object->setProperty ("checks", checks);
    object->setProperty ("physicalAudioDeviceOpened", false);
    object->setProperty ("pluginInstantiated", false);
    object->setProperty ("obsRun", false);
    object->setProperty ("largeBoundaries", "in-memory only: 1MiB blobs, 8MiB preset/chain text, 20MiB project text");
    object->setProperty ("nativeUi", "NOT RUN; data-layer phase");
    return run.finish (results);
}
} // namespace

int runPresetDataSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (presetDataPolicy(), tokens, [] (selftest::SuiteRun& run)
                               {
                                   auto suite = std::make_unique<PresetDataSuite> (run);
                                   if (! suite->prepareFolder())
                                   {
                                       std::fprintf (stderr, "--preset-data-selftest: cannot make \"preset-fixtures\" in %s.\n",
                                                     run.getReportFolder().getFullPathName().toRawUTF8());
                                       return 2;
                                   }
                                   run.runPhases ([&suite]
                                                  {
                                                      suite->runPhases();
                                                  });
                                   return suite->finish();
                               });
}
} // namespace rvl
