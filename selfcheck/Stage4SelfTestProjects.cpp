// The stage-4 project phases: the codec, shortcuts, chains, the return feed and a project's plug-in.

#include "selfcheck/Stage4Suite.h"

namespace rvl::stage4
{
// Projects ---------------------------------------------------------------------------------
ProjectDocument Stage4Suite::makeReferenceProject() const
{
    // Media and shortcuts both come from `base`, so `base` has to be filled first, and a shortcut
    // that targets a pad names an ID from the same library.
    ProjectDocument d;
    d.name = "Round trip";
    d.vocalSettings = encodeVocalSettings (getBuiltInVoicePreset (1));
    d.vocalDetailSettings = 0x22081961861832ull;
    d.media = base;
    d.shortcuts = makeDefaultShortcuts (base);
    // Both chains start as a root element with no effects; projectWithPlugin() overwrites the two
    // strings in its own copy with exported chains.
    d.vocalChainXml = d.streamChainXml = "<RavelinthorpeVstChain version=\"1\"/>";
    // This loop has to come before the mute on level 4, because it writes `false` into every
    // level's mute.
    for (auto& level : d.levels)
        level = { 0.5f, false };
    d.levels[4].mute = true;
    d.micGainDb = -4.0f;
    d.device.inputDeviceName = "Test mic preference";
    return d;
}

ProjectDocument Stage4Suite::makeApplicationsFixture() const
{
    // Copies `reference`, so projectCodec() must have assigned it already. The gains stand in the
    // order input, stream, headphones, and differ within a slot, so a swap shows up. Slot 1 is
    // skipped: reading the player back from slot 2 shows that a gap doesn't shift the later
    // entries.
    auto d = reference;
    d.musicApps[0] = { "/test/browser.exe", "Browser", 0.75f, 0.5f, 0.25f, false };
    d.musicApps[2] = { "/test/player.exe", "Player", 1.0f, 0.8f, 0.6f, true };
    return d;
}

void Stage4Suite::projectCodec()
{
    // Kept in the member because makeApplicationsFixture() and projectWithPlugin() copy it later,
    // which makes this phase a precondition for theirs.
    reference = makeReferenceProject();
    const auto roundTrip = file ("roundtrip.rvlp"), future = file ("future.rvlp");
    ProjectDocument loaded;
    juce::String id;
    // Notes the document's ID before each load, so a caller can test `! load (future) && loaded.id
    // == id`: the load was refused and the ID it found is still there. The load has to stand first
    // in that expression, since it sets `id`.
    const auto load = [&loaded, &id] (const juce::File& f)
    {
        id = loaded.id;
        return loadLegacyProjectFile (f, loaded).wasOk();
    };
    // Starts from the good file on every call, so changes don't add up from one check to the next.
    // The result tells whether the altered file was really written; without it, a rejection check
    // could pass on a missing or stale file.
    const auto rewrite = [&roundTrip, &future] (const std::function<void (juce::XmlElement&)>& change)
    {
        auto root = juce::parseXML (roundTrip);
        if (root == nullptr)
            return false;
        change (*root);
        return root->writeTo (future);
    };

    log.record ("Atomic project save", saveLegacyProject (roundTrip, reference, false).wasOk());
    const bool read = load (roundTrip);
    log.record ("Versioned project round trip",
                read && loaded.id == reference.id && loaded.media.pads[1].id == reference.media.pads[1].id && ! loaded.media.playlist.empty()
                    && loaded.media.playlist[0].path == reference.media.playlist[0].path && loaded.levels[4].mute && loaded.micGainDb == -4.0f
                    && loaded.shortcuts.size() > 6 && loaded.shortcuts[6].target == reference.media.pads[0].id);
    // Searches the raw text because a loaded document can't show how the path was stored: the
    // check above only sees the path after loading.
    log.record ("Project uses relative media references", roundTrip.loadFileAsString().contains ("path=\"mono441.wav\""));

    const bool futureWritten = rewrite ([] (juce::XmlElement& root)
                                        {
                                            root.setAttribute ("version", 99);
                                        });
    log.record ("Future version fails without partial model application", futureWritten && ! load (future) && loaded.id == id);

    // The tag is never closed, so this input fails as XML, unlike the previous one, which is well
    // formed and differs only in its version.
    const bool corruptWritten = future.replaceWithText ("<bad>");
    log.record ("Corrupt project rejected", corruptWritten && ! load (future) && loaded.id == id);

    ProjectDocument fresh;
    const bool freshRead = loadLegacyProjectFile (roundTrip, fresh).wasOk();
    log.record ("Legacy projects with no selected apps preserve the original schema and unity defaults",
                freshRead && ! hasAppMusic (fresh) && fresh.musicApps[0].stream == 1.0f && fresh.musicApps[0].headphones == 1.0f);

    const auto apps = makeApplicationsFixture();
    juce::String text;
    // Goes through a string instead of saving a file. Stream 0.5 and headphones 0.25 have exact
    // binary forms, so they can be compared with `==`.
    const bool appsRoundTrip = writeLegacyProjectXml (roundTrip, apps, text).wasOk() && readLegacyProjectText (roundTrip, text, fresh).wasOk();
    log.record ("Per-app gains, mute and offline executable identity round trip in Legacy v5",
                appsRoundTrip && fresh.musicApps[0].stream == 0.5f && fresh.musicApps[0].headphones == 0.25f
                    && fresh.musicApps[2].path == "/test/player.exe" && fresh.musicApps[2].mute);

    ExclusiveProjectDocument exclusive;
    // Assigning through the base reference copies just the part shared with ProjectDocument; the
    // preset belongs to the derived type and is set separately.
    static_cast<ProjectDocument&> (exclusive) = apps;
    exclusive.preset = makeFactoryPresets().at (0);
    ExclusiveProjectDocument exclusiveRead;
    const auto exclusiveWritten = writeExclusiveProjectXml (roundTrip, exclusive, text);
    const bool exclusiveRoundTrip = exclusiveWritten.wasOk() && readExclusiveProjectText (roundTrip, text, exclusiveRead).wasOk();
    // 0.6 has no exact binary form, so this equality holds only if the written digits parse back
    // to the very same float.
    log.record ("Exclusive v6 keeps the vocal preset UUID and the independent app settings",
                exclusiveRoundTrip && exclusiveRead.preset.id == exclusive.preset.id && exclusiveRead.musicApps[2].input == 1.0f
                    && exclusiveRead.musicApps[2].headphones == 0.6f,
                exclusiveWritten.getErrorMessage());

    // Slot 1 becomes a copy of slot 2, so "/test/player.exe" is selected twice while each entry is
    // the same as one that round-tripped above.
    auto twice = apps;
    twice.musicApps[1] = twice.musicApps[2];
    log.record ("A project cannot select the same executable twice", validateProject (twice).failed());

    // The edit is made in the XML because a float gain can't hold such text. If there were no
    // Voice element, the file would be written unchanged, load normally and fail the check.
    const bool nonNumericWritten = rewrite ([] (juce::XmlElement& root)
                                            {
                                                if (auto* voice = root.getChildByName ("Voice"))
                                                    voice->setAttribute ("gain", "not-a-number");
                                            });
    log.record ("Non-numeric project gain rejected", nonNumericWritten && ! load (future) && loaded.id == id);

    // The second half of the check loads the earlier file again: a refused save must leave the
    // project already on disk readable.
    auto loud = reference;
    loud.levels[0].gain = 2.0f;
    const bool refused = saveLegacyProject (roundTrip, loud, false).failed();
    log.record ("Invalid project gain rejected", refused && load (roundTrip));

    auto duplicate = reference;
    duplicate.media.pads[1].id = duplicate.media.pads[0].id;
    log.record ("Duplicate stable IDs rejected", validateProject (duplicate).failed());
}

void Stage4Suite::shortcuts()
{
    auto list = makeDefaultShortcuts (base);
    log.record ("Default shortcuts valid", validateShortcuts (list, base).wasOk());
    list[1].key = list[0].key;
    log.record ("Shortcut conflict rejected", validateShortcuts (list, base).failed());
    // Rebuilt so that the duplicate key set above can't be the reason why the next validation
    // fails.
    list = makeDefaultShortcuts (base);
    list[6].target = "unknown-pad";
    log.record ("Unknown shortcut target rejected", validateShortcuts (list, base).failed());

    juce::TextEditor text;
    juce::Slider slider;
    juce::ComboBox combo;
    // The counter-case: without a plain component, a function that answered true for everything
    // would pass.
    juce::Component plain;
    log.record ("Text/parameter/selector focus suppresses shortcuts", isInsideEditableControl (&text) && isInsideEditableControl (&slider)
                                                                          && isInsideEditableControl (&combo) && ! isInsideEditableControl (&plain));
}

void Stage4Suite::projectChains()
{
    projectHost = std::make_unique<VstHost> (file ("project-vst").getFullPathName());
    auto& host = *projectHost;
    juce::String voiceText, streamText;
    // Exporting from a host with no effects yields valid text for two empty chains, which the
    // loads below use as their good input.
    host.exportChainXml (voiceChain, voiceText);
    host.exportChainXml (streamChain, streamText);
    const auto empty = [&host]
    {
        return host.getChainNodes (voiceChain).empty() && host.getChainNodes (streamChain).empty();
    };

    log.record ("Both VST chains validate before activation", host.loadVoiceAndStreamChains (voiceText, "<bad/>", {}).failed() && empty());
    log.record ("Empty project VST chains restore together", host.loadVoiceAndStreamChains (voiceText, streamText, {}).wasOk());
    // The last argument is a callback that can veto the load. Both texts are the ones just
    // accepted, so the failure can come only from the callback's result.
    const auto injected = host.loadVoiceAndStreamChains (voiceText, streamText, []
                                                         {
                                                             return juce::Result::fail ("injected prepared-media failure");
                                                         });
    log.record ("Failed media commit prevents VST project commit", injected.failed() && empty());

    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    // With no path the list stays empty, the check fails and the phase ends here, because both
    // calls below dereference the first description. `types` owns that description and must
    // outlive them.
    if (pluginPath.isNotEmpty())
        format.findAllTypesForFile (types, pluginPath);
    log.record ("Project fixture VST3 discovered", ! types.isEmpty());
    if (types.isEmpty())
        return;

    returnFeed (*types.getFirst());
    projectWithPlugin (*types.getFirst());
}

void Stage4Suite::returnFeed (const juce::PluginDescription& fixture)
{
    auto engine = makeSuiteEngine (true, file ("media-ret-vst"), false);
    auto& m = engine->getMediaEngine();
    auto& host = engine->getVstHost();
    bool ready = m.applyLibrary (base).wasOk() && host.addEffect (sharedReturn1, fixture, {}).wasOk();
    ready = ready && ! host.getChainNodes (sharedReturn1).empty() && host.getChainNodes (sharedReturn1).front()->instance != nullptr;
    if (ready)
        host.callWithEffect (sharedReturn1, 0, [] (juce::AudioPluginInstance& instance)
                             {
                                 for (auto* parameter : instance.getParameters())
                                     if (parameter->getName (64) == "Gain")
                                         parameter->setValueNotifyingHost (0.25f);
                             });
    ready = ready && attachPresetUiDevice (*engine);

    // The lane gets music at half level while the direct headphones routes are muted. The pads
    // send is left alone until later, so the first check concerns music only.
    auto& lane = engine->getReturnLane (0);
    const bool added = lane.tryAdd (false);
    lane.enabled.store (1);
    lane.musicSend.setLevel (0.5f);
    m.getLevel (MediaEngine::musicToPhones).setMuted (true);
    m.getLevel (MediaEngine::padsToPhones).setMuted (true);

    // Holds the last block's energy, or -1 if the tap was inactive or delivered fewer than 256
    // frames. A test for exactly 0.0 therefore passes on a delivered silent block, not on a
    // missing one.
    double tapEnergy = 0.0;
    const auto renderBlocks = [&] (int count)
    {
        for (int i = 0; i < count; ++i)
        {
            const auto block = renderEngine (*engine);
            const bool active = (engine->getStreamTap().getState() & 1) != 0;
            tapEnergy = active && block.tapFrames == frames ? block.tapEnergy : -1.0;
        }
    };

    // All three start false and are recorded after the block, so a failed setup shows as three
    // failed checks instead of none.
    bool feeds = false, muteStops = false, padFeeds = false;
    if (ready && added && m.playMusic())
    {
        renderBlocks (1);
        // Waits for 10 x 256 = 2560 queued frames, the amount rendered next; otherwise the loop
        // could outrun the decoder and meter silence.
        awaitMusic (m, 10);
        renderBlocks (10);
        feeds = peakOf (lane.getStreamMeter()) > 0.01f && peakOf (lane.getHeadphonesMeter()) > 0.01f && ! lane.isRouteBlocked()
                && isStatusHeld (engine->getStatus());

        // The music send stays at 0.5, so only this mute can silence the lane. Twenty blocks, 5120
        // frames, let the meter fall below 1e-5 before the tap is tested for exact zero.
        m.getLevel (MediaEngine::musicToStream).setMuted (true);
        renderBlocks (20);
        const bool quiet = peakOf (lane.getStreamMeter()) < 1.0e-5f;
        renderBlocks (2);
        muteStops = quiet && tapEnergy == 0.0;

        // Music is still muted towards the stream, so the stream meter's rise from under 1e-5 to
        // over 0.01 has to come from the pad.
        lane.padsSend.setLevel (0.5f);
        if (m.triggerPad (base.pads[0].id))
        {
            renderBlocks (12);
            padFeeds = peakOf (lane.getStreamMeter()) > 0.01f && peakOf (lane.getHeadphonesMeter()) > 0.01f;
        }
    }
    log.record ("Real BGM feeds a VST3 Return with BGM Headphones muted", feeds);
    log.record ("BGM Stream mute prevents its send and leaves the other source available", muteStops);
    log.record ("Real sound pad feeds the same VST3 Return independently of BGM", padFeeds);
    // `m`, `lane` and `host` refer into the engine and are dangling after the reset.
    engine->stopAudio();
    engine.reset();
}

void Stage4Suite::projectWithPlugin (const juce::PluginDescription& fixture)
{
    auto& host = *projectHost;
    const bool added = host.addEffect (voiceChain, fixture, {}).wasOk() && ! host.getChainNodes (voiceChain).empty();
    log.record ("Project fixture VST3 loaded", added);
    // Set before the export below, so the exported state carries this value and the audio check
    // can recognise it.
    if (added)
        host.callWithEffect (voiceChain, 0, [] (juce::AudioPluginInstance& instance)
                             {
                                 for (auto* parameter : instance.getParameters())
                                     if (parameter->getName (64) == "Gain")
                                         parameter->setValueNotifyingHost (1.0f);
                             });
    auto withChains = reference;
    host.exportChainXml (voiceChain, withChains.vocalChainXml);
    host.exportChainXml (streamChain, withChains.streamChainXml);

    const auto stateFile = file ("vst-state.rvlp");
    ProjectDocument loaded;
    log.record ("Real VST state serialized in project",
                saveLegacyProject (stateFile, withChains, false).wasOk() && loadLegacyProjectFile (stateFile, loaded).wasOk());

    // A second host shows that the state comes from the loaded text and not from the instance
    // still alive in `projectHost`.
    VstHost restored (file ("restored-project-vst").getFullPathName());
    restored.setVoiceHold (false);
    restored.prepareToPlay (48000.0, frames);
    log.record ("Project restores real VST chain", restored.loadVoiceAndStreamChains (loaded.vocalChainXml, loaded.streamChainXml, {}).wasOk());

    // Processing is in place, so the input is refilled for each block. With the stored gain, 0.1
    // becomes 0.2. Only the last sample of the eighth block counts, which leaves 2047 frames,
    // about 43 ms at 48 kHz, for any start-up ramp.
    std::array<float, frames> left {}, right {};
    for (int i = 0; i < 8; ++i)
    {
        left.fill (0.1f);
        right.fill (0.1f);
        restored.processChain (voiceChain, left.data(), right.data(), frames);
    }
    log.record ("Restored project VST state changes actual audio", std::abs (left[frames - 1] - 0.2f) < 1.0e-5f,
                "last=" + juce::String (left[frames - 1], 7));

    // Changes just the plug-in's file path; the saved state in the XML stays as it was.
    auto missing = loaded;
    if (auto root = juce::parseXML (loaded.vocalChainXml))
    {
        if (auto* effect = root->getChildByName ("Effect"))
            if (auto* plugin = effect->getChildByName ("PLUGIN"))
                plugin->setAttribute ("file", file ("missing-plugin.vst3").getFullPathName());
        missing.vocalChainXml = root->toString();
    }
    // Read again after each reload below, so the checks rely on it showing the host's current
    // nodes. Here the instance is still live, because validating a document doesn't touch the
    // host.
    const auto& nodes = restored.getChainNodes (voiceChain);
    log.record ("Project missing VST retained without parsing activation",
                validateProject (missing).wasOk() && ! nodes.empty() && nodes.front()->instance != nullptr);

    // A missing plug-in doesn't fail the load: its node stays in the chain with a null instance
    // and its state bytes. Code that walks the nodes must therefore test `instance` before using
    // it.
    const bool missingLoaded = restored.loadVoiceAndStreamChains (missing.vocalChainXml, missing.streamChainXml, {}).wasOk();
    log.record ("Project missing VST retains binary state",
                missingLoaded && ! nodes.empty() && nodes.front()->instance == nullptr && nodes.front()->state.getSize() > 0);

    // Loads the original text into the same host, so recovery starts from the node without an
    // instance.
    const bool back = restored.loadVoiceAndStreamChains (loaded.vocalChainXml, loaded.streamChainXml, {}).wasOk();
    log.record ("Project VST recovers when reference returns", back && ! nodes.empty() && nodes.front()->instance != nullptr);
}
} // namespace rvl::stage4
