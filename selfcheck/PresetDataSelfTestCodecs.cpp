// The preset-data phases 1 and 2: the codec's round trips and its hardening.

#include "selfcheck/PresetDataSuite.h"

namespace rvl::presetdata
{
// Phase 1 ---------------------------------------------------------------------------------
void PresetDataSuite::codecRoundTrips()
{
    // The encoded text stays in builtInText because hardening() appends to it and sizeLimits()
    // pads it, so this write has to come before both.
    log.record ("Built-in encode", writeVocalPresetXml (builtInFixture, builtInText).wasOk());

    const bool read = readVocalPresetXml (builtInText, scratch).wasOk();
    log.record ("Built-in full payload round-trip",
                read && scratch.id == builtInFixture.id && scratch.name == builtInFixture.name && match (scratch, builtInFixture));

    {
        // Both names refer to live objects, and kept points into scratch, so this check must run
        // before the next read replaces the preset decoded above.
        const auto& kept = builtInOf (scratch.payload).fx.words;
        const auto& original = builtInOf (builtInFixture.payload).fx.words;
        bool exact = kept[VoiceFxParameters::studioCompressor] == original[VoiceFxParameters::studioCompressor];
        for (size_t k = 0; k < 4; ++k)
            exact = exact && kept[k] == original[k];
        // Bit 63 marks a custom bank as active. Requiring it to be clear on word 0 and on the
        // compressor word proves that the banks were switched off, so equal words show that the
        // codec keeps unused values instead of dropping or resetting them.
        log.record ("Inactive custom EQ/compressor banks preserved exactly",
                    exact && (kept[0] & bit63) == 0 && (kept[VoiceFxParameters::studioCompressor] & bit63) == 0);
    }

    {
        auto linked = builtInFixture;
        auto settings = decodeVocalSettings (builtInOf (linked.payload).settings);
        // Send B takes the value of send A before the link flag is set, so the two sends agree
        // when the settings are packed again.
        settings.reverbSendB = settings.reverbSendA;
        settings.reverbSendsLinked = true;
        builtInOf (linked.payload).settings = encodeVocalSettings (settings);
        const bool written = writeVocalPresetXml (linked, scratchText).wasOk();
        const bool readBackOk = readVocalPresetXml (scratchText, scratch).wasOk();
        // The echo is decoded from the preset that was written, not from scratch; match() ties the
        // two together. The literals 71, 499 and 7 come from the fixture's settings, 71 being send
        // A as copied to B, so a change to the fixture has to be repeated here.
        const auto echo = decodeVocalSettings (builtInOf (linked.payload).settings);
        log.record ("Linked reverb and complete Delay settings", written && readBackOk && match (linked, scratch) && echo.reverbSendB == 71
                                                                     && echo.echoTimeMs == 499 && echo.echoFeedbackStep == 7);
    }

    {
        auto active = builtInFixture;
        // OR sets only the active flag and leaves the other 63 bits of the bank as the fixture
        // made them, so this case differs from the inactive one by the flags alone.
        builtInOf (active.payload).fx.words[0] |= bit63;
        builtInOf (active.payload).fx.words[VoiceFxParameters::studioCompressor] |= bit63;
        const bool written = writeVocalPresetXml (active, scratchText).wasOk();
        const bool readOk = readVocalPresetXml (scratchText, scratch).wasOk();
        log.record ("Active Custom modes also round-trip", written && readOk && match (active, scratch));
    }

    // Declared outside the blocks because the VST3 bypass check at the end of this phase uses the
    // same variable again.
    auto bypassCopy = builtInFixture;
    setPayloadBypassed (bypassCopy.payload, true);
    // For a built-in payload the bypass has no field of its own: setting it must show up as
    // effectsOn being false in the packed settings.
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
        // The rows belong to the VST3 preset that the previous block read into scratch. The size
        // test comes first in the condition, so neither index is used on a shorter list.
        const auto& rows = vst3Of (scratch.payload).rows;
        log.record ("Same class retains two independent row UUIDs", rows.size() == 2 && rows[0].classUid == rows[1].classUid
                                                                        && rows[0].rowId != rows[1].rowId && ! rows[0].bypassed && rows[1].bypassed);
        // A newly made row serves as the expected value, so the description and state bytes are
        // compared with the fixture's source and not with another decoded copy.
        const auto fresh = makeFixtureRow();
        log.record ("Missing plugin metadata and raw bytes retained without load",
                    ! rows.empty() && rows[0].description.fileOrIdentifier == fresh.description.fileOrIdentifier && rows[0].state == fresh.state);
    }
    {
        // The digest stays empty when any element on the way to the second row's state is absent,
        // so the check fails without touching a null pointer.
        juce::String digest;
        if (const auto root = juce::parseXML (vst3Text))
            if (const auto* chain = root->getChildByName ("Vst3"))
                if (const auto* rowB = chain->getChildElement (1))
                    if (const auto* state = rowB->getChildByName ("State"))
                        digest = state->getStringAttribute ("sha256");
        // A fixed, well-known digest tests the hash itself. A round trip alone would still pass if
        // writer and reader shared the same wrong hash.
        log.record ("Known SHA-256 vector abc", digest == "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    }

    // The mode's bypass is separate from the rows' own flags. The comparison is with the bypassed
    // copy, since vst3Fixture no longer has the same mode flag.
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
    // The target starts as a valid built-in preset, so a reader that fills it in before finding
    // the error is caught by the changed id or payload, even though it reports failure.
    auto target = builtInFixture;
    const bool refused = readVocalPresetXml (text, target).failed();
    log.record (name, refused && target.id == builtInFixture.id && payloadsMatch (target.payload, builtInFixture.payload));
}

void PresetDataSuite::hardening()
{
    expectRefused ("Truncated XML rejected without partial application", vst3Text.dropLastCharacters (20));
    // Here and in the next check a complete valid document comes first, so a parser that stops at
    // the end of the first root would wrongly accept the text.
    expectRefused ("Multiple XML roots rejected", builtInText + "<Extra/>");
    expectRefused ("Trailing garbage rejected", builtInText + "garbage");
    expectRefused ("DTD/entity declarations rejected", "<!DOCTYPE p [<!ENTITY x 'bad'>]>" + builtInText);

    struct Edit
    {
        const char* name;
        std::function<void (juce::XmlElement& root, juce::XmlElement* rowA, juce::XmlElement* rowB)> change;
    };
    // The helper throws when the state is absent, because the edits using it need an element to
    // change. The table's lambdas hold it by reference, so it must outlive them.
    const auto stateOf = [] (juce::XmlElement* row) -> juce::XmlElement&
    {
        if (row == nullptr || row->getChildByName ("State") == nullptr)
            throw std::runtime_error ("The VST3 text has no plug-in state");
        return *row->getChildByName ("State");
    };
    // Each entry makes one kind of change to a document that is otherwise valid, so that a refusal
    // can be put down to that change.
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
              // The payload is copied with new because addChildElement takes ownership, while the
              // parsed source is destroyed at the end of the lambda. The root then holds both a
              // Vst3 and a BuiltIn payload.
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
              // Only the rowId is copied. The two rows already share a classUid, which is allowed,
              // so the repeated row identity is the sole reason to refuse.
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
              // Eight Base64 characters stand for six bytes (8 / 4 * 3). The hash is what decides
              // only while the first row's state is six bytes long; another fixture length would
              // be caught by the bytes attribute instead.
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
        // The text is parsed again for each edit, so changes never add up. The chain and row
        // pointers belong to this document and are valid for this pass only.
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
              // These three cases test the writer, where the edits above test the reader: a value
              // out of range must make encoding fail and must not be quietly adjusted.
              p.settings = ~std::uint64_t { 0 };
          } },
        { "Unknown detail bits rejected", [] (BuiltInPayload& p)
          {
              p.details |= bit63;
          } },
        { "Invalid custom bank flags rejected", [] (BuiltInPayload& p)
          {
              // The same bit is accepted on word 0 and on the compressor word in
              // codecRoundTrips(), but word 1 may not carry it.
              p.fx.words[1] |= bit63;
          } },
    };
    for (const auto& encoding : encodings)
    {
        auto copy = builtInFixture;
        encoding.change (builtInOf (copy.payload));
        log.record (encoding.name, writeVocalPresetXml (copy, scratchText).failed());
        // Each pass overwrites this member, so after the loop it holds the copy with the flag on
        // word 1.
        lastRefusedEncoding = copy;
    }
}
} // namespace rvl::presetdata
