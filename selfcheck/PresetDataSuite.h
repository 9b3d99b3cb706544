/*
 * Supplies the preset-data self-test with its two fixture presets, helpers for payloads and texts,
 * and the class that carries the phases. The fixtures are built once per suite and stay const,
 * while the other presets, texts and sessions are members that one phase fills and a later one
 * reads. The phases therefore depend on their order: the store, for example, exists only once
 * storeRevisionsAndModes has run. Helpers that meet the wrong payload kind throw, so a broken
 * precondition ends the normal flow instead of giving a misleading result.
 */
#pragma once

// The preset-data suite's fixtures, class and helpers, shared by its PresetDataSelfTest*.cpp files.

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

namespace rvl::presetdata
{
constexpr size_t mebibyte = 1048576;
// Eight times mebibyte, and the project limit below is twenty times mebibyte.
constexpr int presetTextLimit = 8388608;
constexpr int projectTextLimit = 20971520;

// Decodes the bytes as UTF-8, which text outside ASCII needs, because the plain juce::String
// constructor expects ASCII.
inline juce::String utf8 (const char* text) { return juce::String (juce::CharPointer_UTF8 (text)); }

inline const BuiltInPayload& builtInOf (const VocalProcessingPayload& payload)
{
    if (! payload.isBuiltIn())
        throw std::runtime_error ("Expected a Built-in payload");
    return payload.builtIn();
}

// Returns a reference into the payload, so a test can change a stored value in place.
inline BuiltInPayload& builtInOf (VocalProcessingPayload& payload)
{
    if (! payload.isBuiltIn())
        throw std::runtime_error ("Expected a Built-in payload");
    return payload.builtIn();
}

inline const Vst3Payload& vst3Of (const VocalProcessingPayload& payload)
{
    if (! payload.isVst3())
        throw std::runtime_error ("Expected a VST3 payload");
    return payload.vst3();
}

inline Vst3Payload& vst3Of (VocalProcessingPayload& payload)
{
    if (! payload.isVst3())
        throw std::runtime_error ("Expected a VST3 payload");
    return payload.vst3();
}

// Compares payloads and nothing else. Presets with other ids, names or revisions still match,
// which is what the rename and duplicate checks rely on.
inline bool match (const UnifiedVocalPreset& a, const UnifiedVocalPreset& b) { return payloadsMatch (a.payload, b.payload); }

// The shift is done on a 64-bit unsigned value, since a plain int is too narrow for it.
constexpr std::uint64_t bit63 = std::uint64_t { 1 } << 63;

/** The row every phase uses: one class, a module that is not installed, six state bytes. */
inline PluginRow makeFixtureRow()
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
    // Zero bytes at the start and in the middle, along with values above 0x7F, would be cut or
    // altered if the state were handled as text.
    const unsigned char bytes[] = { 0x00, 0xFF, 0x11, 0x00, 0x80, 0x45 };
    row.state = juce::MemoryBlock (bytes, sizeof (bytes));
    return row;
}

/** A studio EQ band word packed as the file keeps it, each value clamped first. */
inline std::uint64_t packEqBand (double frequency, double q, double gain)
{
    // Clamping keeps the fields from overlapping: the frequency stays below 65536 in bits 0 to 15,
    // and q times 100 is at most 800 in bits 16 to 25. The gain is shifted to 0 to 360 and starts
    // at bit 26. For example, 111 Hz, q 0.37 and gain -8.2 give 111, 37 and 98.
    frequency = juce::jlimit (20.0, 20000.0, frequency);
    q = juce::jlimit (0.1, 8.0, q);
    gain = juce::jlimit (-18.0, 18.0, gain);
    return (std::uint64_t)std::llround (frequency) | ((std::uint64_t)std::llround (q * 100.0) << 16)
           | ((std::uint64_t)std::llround ((gain + 18.0) * 10.0) << 26);
}

inline UnifiedVocalPreset makeBuiltInFixture()
{
    UnifiedVocalPreset preset;
    // The name holds a multi-byte letter and an ampersand, so it must survive both UTF-8 and XML
    // escaping.
    preset.name = utf8 ("Gi\xe1\xbb\x8dng & Custom");
    preset.description = "Inactive banks must survive";
    preset.tags = { "voice" };

    BuiltInPayload payload;
    VocalSettings s;
    // The numeric settings all differ from one another, so two values swapped on the way through
    // the codec show up in a comparison.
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
    // Fills words 0 to 3 with four different bands that stay inside the clamping ranges. The last
    // one is 7110 Hz, q 2.2 and gain 4.1.
    for (int k = 0; k < 4; ++k)
        payload.fx.words[(size_t)k] = packEqBand (111.0 + 2333.0 * k, 0.37 + 0.61 * k, -8.2 + 4.1 * k);
    payload.fx.words[VoiceFxParameters::studioCompressor] = encodeStudioCompressorWord ({ -27.3, 7.2, 31.4, 423.0 });
    preset.payload = VocalProcessingPayload (payload);
    return preset;
}

// Both rows name the same class and module and differ in bypass and state. A codec that told rows
// apart by class alone would mix them up.
inline Vst3Payload makeFixtureChain()
{
    Vst3Payload chain;
    chain.rows.push_back (makeFixtureRow());
    auto b = makeFixtureRow();
    b.bypassed = true;
    b.state = juce::MemoryBlock ("abc", 3);
    chain.rows.push_back (b);
    return chain;
}

inline UnifiedVocalPreset makeVst3Fixture()
{
    UnifiedVocalPreset preset;
    preset.name = "VST duplicate classes";
    preset.payload = VocalProcessingPayload (makeFixtureChain());
    return preset;
}

/** The integer attribute of a parsed text's root, 0 when absent or unparsable. */
inline int rootVersion (const juce::String& text)
{
    const auto root = juce::parseXML (text);
    return root != nullptr ? root->getIntAttribute ("version", 0) : 0;
}

inline void replaceText (juce::XmlElement& element, const juce::String& text)
{
    // Old text is removed first because addTextElement appends. Child elements are kept.
    element.deleteAllTextElements();
    element.addTextElement (text);
}

/** The text filled up with blanks after its last character to exactly bytes bytes of UTF-8. */
inline juce::String paddedTo (const juce::String& text, int bytes)
{
    // A blank is one byte in UTF-8, so the count is exact: a text of 10 bytes padded to 16 gets
    // six blanks. A text that already has the size or more comes back unchanged.
    const auto blanks = bytes - (int)text.getNumBytesAsUTF8();
    return blanks > 0 ? text + juce::String::repeatedString (" ", blanks) : text;
}

class PresetDataSuite
{
public:
    PresetDataSuite (selftest::SuiteRun& suiteRun);

    /** false when "preset-fixtures" cannot be made. */
    bool prepareFolder() { return fixtures.createDirectory().wasOk() && fixtures.isDirectory(); }

    void runPhases();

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

    // Needs the store, so it must not be called before storeRevisionsAndModes has created it.
    juce::File presetFile (const UnifiedVocalPreset& preset) const { return store->getUserFolder().getChildFile (preset.id + ".rvlvp"); }

    selftest::SuiteRun& run;
    selftest::CheckLog& log;
    juce::File fixtures;

    const UnifiedVocalPreset builtInFixture = makeBuiltInFixture();
    const UnifiedVocalPreset vst3Fixture = makeVst3Fixture();
    // Takes results that matter for one check at most. Many calls write into it, so its content
    // must not be relied on across checks.
    UnifiedVocalPreset scratch;
    juce::String scratchText, builtInText, vst3Text;
    std::optional<UnifiedVocalPreset> lastRefusedEncoding;

    std::unique_ptr<VocalPresetStore> store;
    UnifiedVocalPreset firstUser, nameTwin, savedCopy, mutableMode, factoryCopy;
    // Held by pointer so that references to a session stay valid when the vector grows.
    std::vector<std::unique_ptr<VocalPresetSession>> sessions;
    juce::String earlierText;

    ProjectDocument legacyDocument, readBack;
    juce::String legacyText, chainText;
    PreparedProjectDocument prepared;
    Vst3Payload adapterTarget;
    juce::String exclusiveText;
    ExclusiveProjectDocument exclusiveReadBack;
};
} // namespace rvl::presetdata
