// The preset-data phases 6 to 8: the legacy project, the exclusive project and the size limits.

#include "selfcheck/PresetDataSuite.h"

namespace rvl::presetdata
{
// Phase 6 ---------------------------------------------------------------------------------
void PresetDataSuite::legacyProject()
{
    const auto projectFile = fixtures.getChildFile ("legacy.rvlp");
    {
        const auto& voice = builtInOf (builtInFixture.payload);
        // The document is a suite member because exclusiveProject() builds on it. Its fields get
        // distinctive values, so that one lost or swapped by a codec shows up in the comparisons.
        auto& d = legacyDocument;
        d.name = "Legacy combined and snapshots";
        d.vocalSettings = voice.settings;
        d.vocalDetailSettings = voice.details;
        d.voiceFx = voice.fx;
        d.micGainDb = -7.5f;
        // Every level gets its own gain, and each third one is muted starting at 0. Level 4, which
        // exclusiveProject() compares, has gain 5/11 (about 0.4545) and is not muted, since 4 % 3
        // is 1.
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
        // The default shortcuts are made from the media settings, so the playlist has to be filled
        // in first.
        d.shortcuts = makeDefaultShortcuts (d.media);
        const auto& chain = vst3Of (vst3Fixture.payload);
        d.vocalChainXml = writeVstChainXml (chain);
        // The stream chain starts as a copy of the vocal chain and then differs in the first row's
        // bypass and the second row's 18 state bytes. A codec that mixed up the two chains would
        // therefore be noticed.
        auto stream = chain;
        stream.rows.at (0).bypassed = true;
        stream.rows.at (1).state = juce::MemoryBlock ("stream independent", 18);
        d.streamChainXml = writeVstChainXml (stream);
    }

    // Default voice effects are what keep this copy at version 1; the same document with the
    // fixture's custom banks is written as version 2 further down.
    auto versionOne = legacyDocument;
    versionOne.voiceFx = makeDefaultVoiceFx();
    {
        const bool written = writeLegacyProjectXml (projectFile, versionOne, legacyText).wasOk();
        log.record ("Legacy v1 codec remains version one", written && rootVersion (legacyText) == 1);
    }
    {
        // Writing the decoded document again and comparing the texts covers every field the codec
        // serializes, without listing them.
        juce::String second;
        const bool read = readLegacyProjectText (projectFile, legacyText, readBack).wasOk();
        const bool written = writeLegacyProjectXml (projectFile, readBack, second).wasOk();
        log.record ("Legacy v1 full session round-trip unchanged", read && written && second == legacyText && readBack.exclusive == 0);
    }
    {
        // This replaces the version 1 text in legacyText. The version 2 text is the one that
        // exclusiveProject() later compares with the file on disk.
        const bool written = writeLegacyProjectXml (projectFile, legacyDocument, legacyText).wasOk();
        const bool read = readLegacyProjectText (projectFile, legacyText, readBack).wasOk();
        bool exact = readBack.voiceFx.words[VoiceFxParameters::studioCompressor]
                     == legacyDocument.voiceFx.words[VoiceFxParameters::studioCompressor];
        for (size_t k = 0; k < 4; ++k)
            exact = exact && readBack.voiceFx.words[k] == legacyDocument.voiceFx.words[k];
        log.record ("Legacy v2 retains inactive custom banks", written && rootVersion (legacyText) == 2 && read && exact);
    }
    {
        // readBack must still hold the version 2 document from the block above; a read in between
        // would break this comparison.
        juce::String second;
        const bool written = writeLegacyProjectXml (projectFile, readBack, second).wasOk();
        log.record ("Legacy v2 preserves complete serialized session", written && second == legacyText);
    }
    {
        // The saved file stays in the folder: exclusiveProject() relies on its content being equal
        // to legacyText when it proves that refused writes leave it alone.
        const bool saved = saveLegacyProject (projectFile, legacyDocument, false).wasOk();
        const bool loaded = loadLegacyProjectFile (projectFile, readBack).wasOk();
        log.record ("Live default writer still writes v1/v2", saved && loaded && readBack.exclusive == 0);
    }
    {
        const bool loaded = loadProjectFile (projectFile, prepared).wasOk();
        // The prepared document is a variant, and get_if gives null when it holds another
        // alternative, so a legacy file taken for an exclusive one fails the check.
        const auto* legacy = std::get_if<ProjectDocument> (&prepared.document);
        log.record ("Prepared legacy document never infers exclusive mode",
                    loaded && legacy != nullptr && legacy->vocalChainXml == legacyDocument.vocalChainXml);
    }

    const auto& fixtureRows = vst3Of (vst3Fixture.payload).rows;
    // The chain text is kept for the edits below and for the 8 MiB padding in sizeLimits().
    chainText = writeVstChainXml (vst3Of (vst3Fixture.payload));
    {
        const bool ok = readLegacyVstChain (chainText, adapterTarget).wasOk();
        const auto& rows = adapterTarget.rows;
        log.record ("Enriched legacy adapter preserves full UID, bytes, order and bypass",
                    ok && rows.size() == 2 && rows[0].classUid == fixtureRows[0].classUid && rows[0].state == fixtureRows[0].state && rows[1].bypassed);
    }
    // Each call parses chainText afresh, so edits stay independent. The test for a first child
    // also lets the lambdas below use getChildElement (0) without a null check of their own.
    const auto editedChain = [this] (const std::function<void (juce::XmlElement&)>& change)
    {
        const auto root = juce::parseXML (chainText);
        if (root == nullptr || root->getChildElement (0) == nullptr)
            throw std::runtime_error ("The chain text does not parse");
        change (*root);
        return root->toString();
    };
    {
        // Older chains have no classUid at all. They must still load with the field left empty and
        // everything else intact, as an identity may not be made up for them.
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
    // An absent UID is fine, but one that is present must be well formed. The last value has 32
    // characters, so its length alone does not give it away; it starts with two letters that are
    // not hex digits.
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
                                                // JUCE's MemoryBlock text form begins with the byte
                                                // count and a dot. This one announces 2147483647
                                                // bytes, the largest 32-bit int, with no data behind
                                                // it, so the count has to be checked before memory
                                                // is reserved for it.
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
    // The assignment through the base class fills only the part shared with legacy projects. The
    // preset, the inactive payload and the edited flag are set separately below.
    static_cast<ProjectDocument&> (document) = legacyDocument;
    document.preset = nameTwin;
    document.inactivePayload = builtInFixture.payload;
    document.edited = true;

    // exclusiveText keeps this version with the VST3 preset active. The future-version check and
    // sizeLimits() need it, so later encodes in this phase go to another string.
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
        // Equality is exact, with no tolerance: a gain such as 5/11 must come back from the text
        // as the very same float.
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
        // The save is attempted only after the codec has refused. If the codec accepted the
        // document, the short circuit keeps the save from replacing legacy.rvlp, which the
        // following checks still need.
        const bool saveRefused = codecRefused && saveLegacyProject (legacyFile, part, true).failed();
        log.record ("V3 cannot be written through legacy codec", codecRefused && saveRefused && legacyFile.loadFileAsString() == legacyText);
    }
    // The legacy file already exists, so saving as new must fail, and comparing its content proves
    // that the refusal came before any byte was changed.
    log.record ("V3 write requires new file and preserves legacy original",
                saveExclusiveProjectAsNew (legacyFile, document).failed() && legacyFile.loadFileAsString() == legacyText);
    // The order matters: this call creates the file, and the identical call after it must fail
    // because the file now exists. The reader checks below also need it on disk.
    log.record ("Explicit v3 new-file write", saveExclusiveProjectAsNew (exclusiveFile, document).wasOk());
    log.record ("Existing v3 is not silently overwritten", saveExclusiveProjectAsNew (exclusiveFile, document).failed());
    log.record ("Live legacy reader safely rejects v3", loadLegacyProjectFile (exclusiveFile, readBack).failed());
    {
        const bool ok = loadProjectFile (exclusiveFile, prepared).wasOk();
        // Index 1 of the variant is the exclusive document; legacyProject() asks for the other
        // kind by its type.
        log.record ("Opt-in prepared reader identifies exclusive document", ok && prepared.document.index() == 1);
    }

    juce::String second;
    {
        // The modes change places in memory only. The file on disk keeps nameTwin as its active
        // preset, which the library checks below depend on.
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
    // The active preset is built-in at this point, so an inactive payload of the same kind breaks
    // the rule that the inactive one belongs to the other mode.
    document.inactivePayload = builtInFixture.payload;
    log.record ("V3 rejects same-mode inactive payload", writeExclusiveProjectXml (exclusiveFile, document, second).failed());
    {
        // The last successful read left the built-in fixture's id here, while exclusiveText
        // carries nameTwin's. A reader that copied the preset before checking the version would
        // change the id and be caught.
        const auto keptId = exclusiveReadBack.preset.id;
        juce::String future;
        if (const auto root = juce::parseXML (exclusiveText))
        {
            root->setAttribute ("version", 4);
            future = root->toString();
        }
        // The text stays empty if parsing failed, and the isNotEmpty test then fails the check, so
        // the refusal of an empty document cannot count as a pass.
        const bool refused = future.isNotEmpty() && readExclusiveProjectText (exclusiveFile, future, exclusiveReadBack).failed();
        log.record ("Future project version does not partially replace snapshot", refused && exclusiveReadBack.preset.id == keptId);
    }

    // Receives the renamed preset together with its current revision, both of which the session
    // and the deletion below work from.
    UnifiedVocalPreset library;
    {
        const bool loaded = store->loadUserPreset (nameTwin.id, scratch).wasOk();
        const bool renamed = loaded && renameVocalPreset (*store, scratch.id, scratch.revision, "Changed library", library).wasOk();
        // The project is read from disk again after the rename, so the old name and revision can
        // only come from the snapshot inside the file.
        const bool read = loadExclusiveProjectFile (exclusiveFile, exclusiveReadBack).wasOk();
        const auto& p = exclusiveReadBack.preset;
        log.record ("Library rename/revision change does not affect saved project", loaded && renamed && read && p.name == nameTwin.name
                                                                                        && nameTwin.revision == p.revision && match (p, nameTwin));
    }
    {
        // The session is made before the preset is deleted, since it must already have its working
        // copy by then. The reference stays valid when the vector grows, because the vector holds
        // pointers; finish() destroys the session.
        auto& seven = *sessions.emplace_back (std::make_unique<VocalPresetSession> (library, false));
        const bool deleted = store->deletePreset (library.id, library.revision).wasOk();
        log.record ("Deleting active library preset preserves session snapshot",
                    deleted && seven.working.id == library.id && payloadsMatch (seven.working.payload, library.payload));
    }
    {
        // The library entry is gone by now, so this read succeeds only if the project file has
        // everything it needs. The Stream check below uses its result.
        const bool read = loadExclusiveProjectFile (exclusiveFile, exclusiveReadBack).wasOk();
        log.record ("Deleted/moved library and missing plugins do not prevent snapshot decode", read && match (exclusiveReadBack.preset, nameTwin));
    }
    log.record ("Vocal preset store operations leave Stream state unchanged", exclusiveReadBack.streamChainXml == legacyDocument.streamChainXml);
}

// Phase 8 ---------------------------------------------------------------------------------
void PresetDataSuite::sizeLimits()
{
    auto limit = makeVst3Fixture();
    // This reference points into limit's payload, so every change made through rows alters the
    // preset being encoded. Assigning a new payload to limit would leave it dangling.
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
        // One byte is added to the size just accepted, so the two checks meet at the limit. The
        // preset text in output shows whether a refused write touched its target.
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
            // The states are emptied so that the number of rows is what gets tested, not the size
            // of the text. Each row needs its own rowId, as repeated ones are refused.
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
    // Base64 turns each 1 MiB blob into 1398104 characters. Six of them make 8388624, already 16
    // over the 8388608 bytes of 8 MiB before any metadata, while five make 6990520 and leave room
    // for it.
    for (int i = 0; i < 6; ++i)
    {
        auto row = makeFixtureRow();
        row.state = juce::MemoryBlock (mebibyte, true);
        rows.push_back (row);
    }
    log.record ("Aggregate Base64/metadata chain limit rejects six 1 MiB blobs", writeVocalPresetXml (limit, scratchText).failed());
    rows.pop_back();
    log.record ("Five 1 MiB blobs fit existing text budget", writeVocalPresetXml (limit, scratchText).wasOk());
    // The large blobs and their text are released before the padded documents of 8 and 20 MiB are
    // built.
    rows.clear();
    scratchText = {};

    {
        // The byte count is checked along with the read, so a padding mistake cannot pass as a
        // limit test. The extra space below is legal after the root element, which leaves the size
        // as the only reason to refuse.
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
        // The padding starts from the text encoded in exclusiveProject(), so that phase must have
        // run. The limit is 20971520 bytes, which fits the int used in the comparison.
        const auto text = paddedTo (exclusiveText, projectTextLimit);
        log.record ("Exactly 20 MiB project text accepted", (int)text.getNumBytesAsUTF8() == projectTextLimit
                                                                && readExclusiveProjectText (exclusiveFile, text, exclusiveReadBack).wasOk());
        log.record ("20 MiB plus one project byte rejected", readExclusiveProjectText (exclusiveFile, text + " ", exclusiveReadBack).failed());
    }
}
} // namespace rvl::presetdata
