// The voice-eq suite's first two phases: every New bank through the payload XML, then the
// Classic upgrade, a stored Classic preset picked into a session and a legacy project.
// No window and no engine: a stand-alone control block and the codecs.

#include "dsp/EqResponse.h"
#include "dsp/VoiceFxCodecs.h"
#include "selfcheck/VoiceEqSuite.h"
#include "storage/BuiltInPayloadCompletion.h"
#include "storage/PayloadCodec.h"
#include "storage/ProjectLegacyFile.h"
#include "storage/ProjectVstChain.h"
#include "storage/VocalPresetSession.h"
#include "storage/VocalPresetStore.h"
#include "ui/vocalfx/CompPage.h"

namespace rvl::voiceeq
{
namespace
{
using Change = std::function<void (juce::XmlElement&)>;

// The returned function captures the bare pointer, not a copy of the text, so the name must
// outlive it. The callers below pass string literals, which do. The same holds for setText and
// appendText.
Change removeAttribute (const char* name)
{
    return [name] (juce::XmlElement& e)
    {
        e.removeAttribute (name);
    };
}

Change setVersion (int version)
{
    return [version] (juce::XmlElement& e)
    {
        e.setAttribute ("voiceFxVersion", version);
    };
}

Change setText (const char* name, const char* text)
{
    return [name, text] (juce::XmlElement& e)
    {
        e.setAttribute (name, text);
    };
}

// Lengthens the value that is already there, so a well-formed bank gains extra text at its end
// while its beginning stays intact. If the attribute is absent, the tail alone becomes the value.
Change appendText (const char* name, const char* tail)
{
    return [name, tail] (juce::XmlElement& e)
    {
        e.setAttribute (name, e.getStringAttribute (name) + tail);
    };
}

// Matches the whole name, case included, and returns the position of the first match, or -1 when
// no preset has that name.
int presetIndex (const char* name)
{
    const auto& presets = eqSoundPresets();
    for (size_t i = 0; i < presets.size(); ++i)
        if (juce::String (presets[i].name) == name)
            return (int)i;
    return -1;
}

fx2::EqState makeEqFixture()
{
    fx2::EqState eq;
    eq.enabled = true;
    // The built state replaces the whole of eq, so the hand-set band and output level must come
    // after this line or they would be overwritten.
    eq = buildEqCurveState (eq, presetIndex ("Clear voice"), 48000.0);
    eq.bands[4] = { fx2::EqBandType::notch, 6100.0, 3.5, 0.0, true };
    eq.outputDb = -1.3;
    return eq;
}

fx2::CompState makeCompFixture()
{
    fx2::CompState comp;
    comp.enabled = true;
    return loadCompPreset (comp, 2); // "Broadcast"
}

/** The Classic words of a Built-in payload: settings, details, studio EQ and compressor,
    voice colour and voice noise. */
bool sameClassicWords (const VocalProcessingPayload& a, const VocalProcessingPayload& b)
{
    // Both kinds are tested before builtIn() is called, so a payload of another kind gives false
    // and its built-in part is never asked for.
    if (! a.isBuiltIn() || ! b.isBuiltIn())
        return false;
    const auto &x = a.builtIn(), &y = b.builtIn();
    if (x.settings != y.settings || x.details != y.details)
        return false;
    // The bound is inclusive: voiceNoise itself is compared, and words after it are ignored. That
    // lets upgradePhase compare a preset before and after completion without the newly filled
    // banks counting as a difference.
    for (size_t w = 0; w <= VoiceFxParameters::voiceNoise; ++w)
        if (x.fx.words[w] != y.fx.words[w])
            return false;
    return true;
}
} // namespace

void VoiceEqSuite::payloadPhase()
{
    // The block is a member because upgradePhase goes on with it, as it does with firstClassic,
    // eqFixture and compFixture. This phase must therefore run first. Banks pile up in the block
    // from step to step, so each later element carries the earlier banks too.
    working = std::make_unique<VocalControls>();
    auto& b = *working;
    VocalProcessingPayload readBack;

    // Compares the payload read from the XML with a fresh capture of the block, so the block must
    // not change between building the element and this call. Both sides come after publishing: a
    // loss between XML and payload shows up here, but a value rounded while being published would
    // not. A null element counts as a failure.
    const auto roundTrip = [&readBack] (const juce::XmlElement* element, const VocalControls& from)
    {
        return element != nullptr && readPayloadXml (*element, readBack).wasOk() && payloadsMatch (readBack, captureLivePayload (from));
    };
    // Records one check per change, numbered from 1, so five changes give "case 1" to "case 5". A
    // check passes when the reader refuses the element. With no element each case is still
    // recorded, as failed, so the number of checks stays the same.
    const auto damaged = [this, &readBack] (const juce::String& prefix, const juce::XmlElement* element, const std::vector<Change>& changes)
    {
        for (size_t k = 0; k < changes.size(); ++k)
        {
            const auto name = prefix + juce::String ((int)k + 1);
            if (element == nullptr)
            {
                log.record (name, false, "there was no element to damage");
                continue;
            }
            // Each case damages its own copy; otherwise the second case would also carry the first
            // one's damage and could be refused for the wrong reason.
            juce::XmlElement copy (*element);
            changes[k](copy);
            log.record (name, readPayloadXml (copy, readBack).failed());
        }
    };
    const auto version = [] (const juce::XmlElement* e)
    {
        return e != nullptr ? e->getStringAttribute ("voiceFxVersion") : juce::String();
    };
    const auto has = [] (const juce::XmlElement* e, const char* name)
    {
        return e != nullptr && e->hasAttribute (name);
    };

    // 1. The default block: the Classic element every later Classic state must match.
    firstClassic = payloadElement (captureLivePayload (b));
    // This element is kept as the reference that upgradePhase compares with after publishing the
    // defaults again. The attribute count catches any extra attribute, not just the two named
    // ones.
    log.record ("Classic preset is written exactly as before", firstClassic != nullptr && ! firstClassic->hasAttribute ("voiceEq")
                                                                   && ! firstClassic->hasAttribute ("voiceFxVersion")
                                                                   && firstClassic->getNumAttributes() == 7);

    // 2, 3. The New EQ.
    eqFixture = std::make_unique<fx2::EqState> (makeEqFixture());
    b.published.publishEq (*eqFixture);
    auto element = payloadElement (captureLivePayload (b));
    selftest::requireCheck (log, "New EQ writes Voice FX version 6", version (element.get()) == "6" && has (element.get(), "voiceEq"));
    log.record ("New EQ preset round trip is exact", roundTrip (element.get(), b));
    // The version is tried on both sides of the right one: 5 and 7 against the 6 just checked. The
    // replace case puts eight hex digits behind every hyphen, so "a-b" would become "a-ffffffffb"
    // and each word after the first grows too long while the number of words stays the same.
    damaged ("Damaged New EQ state is refused, case ", element.get(),
             { removeAttribute ("voiceEq"), setVersion (5), setText ("voiceEq", "0-0-0"),
               [] (juce::XmlElement& e)
               {
                   e.setAttribute ("voiceEq", e.getStringAttribute ("voiceEq").replace ("-", "-ffffffff"));
               },
               setVersion (7) });

    // 4. An inactive New EQ beside a Classic Voice Color point.
    b.published.setVoiceColorPoint (400, -300);
    // Only the enabled flag is switched off here, so one round trip has to carry an EQ that is not
    // in use together with the colour point set above.
    b.published.setCustomEqEnabled (false);
    element = payloadElement (captureLivePayload (b));
    log.record ("Inactive New bank and Classic Color survive together", roundTrip (element.get(), b));

    // 5, 6. The compressor.
    b.published.setCustomEqEnabled (true);
    // The EQ is switched on again, so the version checks that follow run with it active beside
    // each newly added bank.
    compFixture = std::make_unique<fx2::CompState> (makeCompFixture());
    b.published.publishComp (*compFixture);
    element = payloadElement (captureLivePayload (b));
    log.record ("Both New banks are Voice FX version 7",
                version (element.get()) == "7" && has (element.get(), "voiceEq") && has (element.get(), "voiceComp"));
    log.record ("Both New banks round trip exactly", roundTrip (element.get(), b));
    // Version 6 is what the EQ alone was written with, so claiming it while voiceComp is present
    // must be refused. The later groups follow the same pattern, each claiming one version less
    // than its newest bank needs. The voiceExtra case shows that an attribute the reader does not
    // know is refused as well.
    damaged ("Damaged New compressor state is refused, case ", element.get(),
             { removeAttribute ("voiceComp"), setVersion (6), setText ("voiceComp", "0-0"), setText ("voiceComp", "1"),
               setText ("voiceExtra", "1"), appendText ("voiceComp", "0") });

    // 7. A compressor alone never makes the EQ New.
    {
        // A separate block is needed because b already holds an EQ bank, which would hide one
        // created by the compressor.
        VocalControls fresh;
        fresh.published.publishComp (*compFixture);
        const auto alone = payloadElement (captureLivePayload (fresh));
        log.record ("Compressor alone round trips without an EQ bank",
                    alone != nullptr && ! alone->hasAttribute ("voiceEq") && roundTrip (alone.get(), fresh));
        log.record ("A compressor bank never makes the EQ New", ! fresh.published.isEqEnabled() && fresh.published.isCompEnabled());
    }

    // 8. The de-esser ("Low voice").
    fx2::DeEssState deEss;
    deEss.enabled = true;
    deEss.frequencyHz = 5200.0;
    deEss.amountDb = 8.0;
    deEss.sensitivityPercent = 55.0;
    deEss.releaseMs = 60.0;
    deEss.focused = false;
    b.published.publishDeEss (deEss);
    element = payloadElement (captureLivePayload (b));
    log.record ("All New banks are Voice FX version 8", version (element.get()) == "8" && has (element.get(), "voiceDeEss"));
    log.record ("All New banks round trip exactly", roundTrip (element.get(), b));
    damaged ("Damaged New de-esser state is refused, case ", element.get(),
             { removeAttribute ("voiceDeEss"), setVersion (7), setText ("voiceDeEss", "1"), appendText ("voiceDeEss", "-0") });

    // 9. The noise reduction with a learned room.
    fx2::DenoiseState noise;
    noise.amountDb = 23.5;
    noise.learnedProfile = true;
    noise.enabled = true;
    // Every band gets its own value, from -50 dB at i = 0 down to -61.5 dB at i = 23, so bands
    // that were swapped, shifted or dropped would break the round trip.
    for (int i = 0; i < 24; ++i)
        noise.profileDb[(size_t)i] = -50.0f - 0.5f * (float)i;
    b.published.publishDenoise (noise);
    element = payloadElement (captureLivePayload (b));
    log.record ("All New banks with noise are Voice FX version 9", version (element.get()) == "9" && has (element.get(), "voiceDenoise"));
    log.record ("All New banks with a learned room round trip exactly", roundTrip (element.get(), b));
    damaged ("Damaged New noise state is refused, case ", element.get(),
             { removeAttribute ("voiceDenoise"), setVersion (8), setText ("voiceDenoise", "1"), appendText ("voiceDenoise", "-0"),
               setText ("voiceDenoise", "0-0-0-0") });

    // 10, 11. Air, then a Warmth that is stored but off.
    const auto storeWord = [&b] (std::size_t position, std::uint64_t word)
    {
        // The word goes in before the counter rises, so a reader that acquires the new count also
        // sees the new word. In the opposite order it could note the change and still read the old
        // word.
        b.published.words[position].store (word, std::memory_order_release);
        b.published.version.fetch_add (1);
    };
    fx2::AirState air;
    air.highAirPercent = 71.0;
    air.midFrequencyHz = 4330.0;
    air.enabled = true;
    storeWord (PublishedVoiceFx::airPosition, encodeAirWord (air));
    element = payloadElement (captureLivePayload (b));
    log.record ("Air alone is Voice FX version 10",
                version (element.get()) == "10" && has (element.get(), "voiceAir") && ! has (element.get(), "voiceWarmth"));
    log.record ("Air alone round trips exactly", roundTrip (element.get(), b));

    fx2::WarmthState warmth;
    warmth.warmthPercent = 62.0;
    // Off, but with an amount that is not zero: the writer must keep the bank because it is
    // stored, not because it is in use. The check below therefore looks for the attribute as well
    // as the round trip.
    warmth.enabled = false;
    storeWord (PublishedVoiceFx::warmthPosition, encodeWarmthWord (warmth));
    element = payloadElement (captureLivePayload (b));
    log.record ("Every New bank round trips exactly, a stored but off Warmth too", has (element.get(), "voiceWarmth") && roundTrip (element.get(), b));
    // The first case removes both attributes because Air without Warmth was shown above to be a
    // valid version 10 element. Taking away Warmth alone would not be damage.
    damaged ("Damaged Air or Warmth state is refused, case ", element.get(),
             { [] (juce::XmlElement& e)
               {
                   e.removeAttribute ("voiceAir");
                   e.removeAttribute ("voiceWarmth");
               },
               setVersion (9), setText ("voiceAir", "1"), appendText ("voiceWarmth", "-0"), setText ("voiceAir", "0") });

    // 12. The reverb.
    fx2::ReverbState reverb;
    reverb.type = fx2::ReverbType::space;
    reverb.decaySeconds = 6.0;
    reverb.sizePercent = 110.0;
    reverb.preDelayMs = 70.0;
    reverb.dampingHz = 4500.0;
    reverb.bassPercent = 70.0;
    reverb.lowCutHz = 250.0;
    reverb.highCutHz = 7500.0;
    reverb.motionPercent = 70.0;
    reverb.widthPercent = 130.0;
    reverb.clearWordsPercent = 35.0;
    reverb.enabled = true;
    b.published.publishReverb (reverb);
    element = payloadElement (captureLivePayload (b));
    log.record ("All New banks with the reverb are Voice FX version 11", version (element.get()) == "11" && has (element.get(), "voiceReverb"));
    log.record ("All New banks with the reverb round trip exactly", roundTrip (element.get(), b));
    damaged ("Damaged New reverb state is refused, case ", element.get(),
             { removeAttribute ("voiceReverb"), setVersion (10), setText ("voiceReverb", "1"), appendText ("voiceReverb", "-0"),
               setText ("voiceReverb", "0-0") });

    // 13. The delay.
    fx2::DelayState delay;
    delay.type = fx2::DelayType::tape;
    delay.stereo = 1;
    delay.timeMs = 480.0;
    delay.repeatsPercent = 55.0;
    delay.characterPercent = 45.0;
    delay.lowCutHz = 300.0;
    delay.highCutHz = 4500.0;
    delay.wobblePercent = 30.0;
    delay.widthPercent = 100.0;
    delay.clearWordsPercent = 35.0;
    delay.intoReverbPercent = 45.0;
    delay.tempoBpm = 100.0;
    delay.note = 4;
    // The delay does not follow the tempo here, yet a tempo and a note are set beside the fixed
    // 480 ms.
    delay.followTempo = false;
    delay.levelsLinked = true;
    delay.headphonesPercent = 10.0;
    delay.enabled = true;
    b.published.publishDelay (delay);
    element = payloadElement (captureLivePayload (b));
    log.record ("All New banks with the delay are Voice FX version 12", version (element.get()) == "12" && has (element.get(), "voiceDelay"));
    log.record ("All New banks with the delay round trip exactly", roundTrip (element.get(), b));
    damaged ("Damaged New delay state is refused, case ", element.get(),
             { removeAttribute ("voiceDelay"), setVersion (11), setText ("voiceDelay", "1"), appendText ("voiceDelay", "-0"),
               setText ("voiceDelay", "0-0") });
}

void VoiceEqSuite::upgradePhase()
{
    // The five factory presets upgrade once, keeping every Classic word.
    for (const auto& factory : makeFactoryPresets())
    {
        // Completion changes the payload in place, so it works on a copy of the factory preset,
        // and a second copy keeps the state from before.
        auto preset = factory;
        const auto before = preset.payload;
        // The return value tells whether anything was filled in. The first call must report a
        // change and the second none, which shows that completing a finished payload again does
        // nothing.
        const bool first = completeBuiltInPayload (&preset.payload);
        const bool second = completeBuiltInPayload (&preset.payload);
        log.record ("Upgrade once: " + preset.name, first && ! second);
        log.record ("Upgrade keeps every Classic word: " + preset.name,
                    sameClassicWords (preset.payload, before) && validateProcessingPayload (preset.payload).wasOk());
    }

    {
        // The extra parentheses are needed: without them the line would declare a function named
        // vst instead of building a payload.
        VocalProcessingPayload vst ((Vst3Payload()));
        log.record ("A VST voice is left alone", ! completeBuiltInPayload (&vst));
    }

    // A stored Classic user preset picked into a session plays New, unedited, its file Classic.
    {
        // The store's lock lies in its own data root, below the report folder.
        const auto root = reportFile ("upgrade-store");
        root.createDirectory();
        VocalPresetStore store (root, root);
        UnifiedVocalPreset newPreset, stored, readBack;
        newPreset.name = "Classic user";
        const auto created = store.createPreset (newPreset, stored);
        selftest::requireCheck (log, "Classic preset stored", created.wasOk(), created.getErrorMessage());
        // The hook is set only after createPreset, so the stored preset was written without it,
        // and before the selection below, which is meant to run it. It fills in the preset it is
        // handed by reference; the file check at the end of this block shows that the stored one
        // stays as it was.
        store.selectionHook = [] (UnifiedVocalPreset& preset)
        {
            completeBuiltInPayload (&preset.payload);
        };
        VocalPresetSession session (makeFactoryPresets()[1], false);
        bool needsDecision = false;
        const auto selected = session.resolveUnsavedChanges (store, stored.id, UnsavedPresetDecision::discard, needsDecision);
        selftest::requireCheck (log, "Select stored preset", selected.wasOk(), selected.getErrorMessage());
        const auto& payload = session.working.payload;
        // A de-esser word other than zero is taken as the sign that completion ran. The kind is
        // tested first, since builtIn() is meant for built-in payloads.
        log.record ("A picked preset plays New and is not marked edited",
                    payload.isBuiltIn() && payload.builtIn().fx.words[VoiceFxParameters::voiceDeEss] != 0 && ! session.isEdited());
        log.record ("Its file keeps the Classic values",
                    store.loadUserPreset (stored.id, readBack).wasOk() && payloadsMatch (readBack.payload, stored.payload));
    }

    // The Classic defaults published again take the New EQ bank away.
    auto& b = *working;
    // The block still holds the banks published in payloadPhase, so this has something to clear.
    // The word check covers the EQ, while the comparison with firstClassic covers the whole
    // element, with attribute order ignored.
    publishVoiceFx (b.published, makeDefaultVoiceFx());
    VoiceFxParameters words;
    readPublishedVoiceFx (b.published, words);
    const auto element = payloadElement (captureLivePayload (b));
    log.record ("Restoring Classic defaults clears the bank", words.words[VoiceFxParameters::voiceEq] == 0 && element != nullptr
                                                                  && firstClassic != nullptr && element->isEquivalentTo (firstClassic.get(), true));

    // A legacy project with every New bank.
    ProjectDocument document;
    document.vocalSettings = b.vocalSettings.load();
    document.vocalDetailSettings = b.vocalDetailSettings.load();
    readPublishedVoiceFx (b.published, document.voiceFx);
    // The block was just reset to the defaults, so the banks are laid straight into the document.
    // Banks of several words go in through setGroup; the de-esser fits in one word and is assigned
    // directly.
    document.voiceFx.setGroup (VoiceFxParameters::voiceEq, encodeEqWords (*eqFixture));
    document.voiceFx.setGroup (VoiceFxParameters::voiceComp, encodeCompWords (*compFixture));
    fx2::DenoiseState noise;
    noise.learnedProfile = true;
    noise.enabled = true;
    noise.profileDb.fill (-60.0f);
    document.voiceFx.setGroup (VoiceFxParameters::voiceDenoise, encodeDenoiseWords (noise));
    fx2::DeEssState deEss;
    deEss.enabled = true;
    document.voiceFx.words[VoiceFxParameters::voiceDeEss] = encodeDeEssWord (deEss);
    document.vocalChainXml = document.streamChainXml = writeVstChainXml (Vst3Payload());

    const auto file = reportFile ("legacy-new-eq.rvlp");
    const auto saved = saveLegacyProject (file, document, false);
    ProjectDocument read;
    // Loading is tried only when the save succeeded, so a failed save is recorded as a failed
    // check, with the save error in its name, and no attempt is made to read the file.
    const bool readOk = saved.wasOk() && loadLegacyProjectFile (file, read).wasOk();
    log.record ("Legacy project v4 keeps all New banks: " + saved.getErrorMessage(), readOk && read.voiceFx == document.voiceFx);
}
} // namespace rvl::voiceeq
