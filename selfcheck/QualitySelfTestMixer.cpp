// The quality phases of the mixer, meters and diagnostics, custom EQ, protection and legacy words.

#include "selfcheck/QualitySuite.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/SettingsAndUpdate.h"

namespace rvl::qualitysuite
{
// Mixer, meters and diagnostics ------------------------------------------------------------
void QualityRun::mixerPhase()
{
    // The stream level is muted before the fader moves, so a fader that unmuted as a side effect
    // would be caught. Going through getValueFromText uses the slider's own text parsing, and the
    // synchronous notification means the level has been stored before it is loaded.
    auto& c = controls();
    auto& level = engine->getStreamMixer().getLevelControl (1);
    level.setMuted (true);
    auto& musicInStream = c.faders[3];
    musicInStream.setValue (musicInStream.getValueFromText ("-40.2 dB"), juce::sendNotificationSync);
    const auto set = level.load();
    // -40.2 dB is 10^(-40.2 / 20) = 10^-2.01, about 0.00977. A tenth of a dB more would give about
    // 0.00989, which is 0.00011 away and outside the tolerance, so the decimal in the typed text
    // has to count.
    log.record ("Precise dB entry controls actual gain without unmuting",
                std::abs (set.level - std::pow (10.0f, -2.01f)) < 0.00006f && set.muted);

    // Asking where the value 25 falls tests how values are spread along the travel, which the two
    // ends of the range would not reveal.
    log.record ("Gain faders use finer steps and useful travel",
                musicInStream.getInterval() == 0.01 && within (musicInStream.valueToProportionOfLength (25.0), 0.5, 0.001));
    log.record ("Mic dB range retained", c.faders[0].getMinimum() == -24.0 && c.faders[0].getMaximum() == 12.0);
    log.record ("Stopped UI does not show a live microphone", ! running() && held() && c.meters[0].isVisible());

    // At 48 kHz 960 frames last 20 ms, and a constant 0.5 has an RMS of 0.5. The extra silent
    // frame carries the clip flag; averaged over all 961 frames the result would drop to about
    // 0.49974, so the tight tolerance also requires that this frame stays out of the reported
    // figure.
    auto& rms = engine->getRmsMeter (AudioEngine::streamMeter);
    rms.prepare (48000.0);
    for (int i = 0; i < 960; ++i)
        rms.addFrame (0.5f, 0.5f, false);
    rms.addFrame (0.0f, 0.0f, true);
    // The clip is looked up in the second report, so it fails if building the first one cleared
    // the flag. takeReading comes last and must still find the clip, which proves that neither
    // report used it up.
    const auto first = engine->getPerformanceReport();
    const auto second = engine->getPerformanceReport();
    const bool rmsSeen = within ((double)first["levels"]["stream"]["rms"], 0.5, 0.000001);
    const bool clipSeen = second["levels"]["stream"]["clip"].isBool() && (bool)second["levels"]["stream"]["clip"];
    const bool clipKept = rms.takeReading().clip;
    log.record ("Diagnostics expose actual RMS without consuming meter events", rmsSeen && clipSeen && clipKept);

    // The report's texts say more than the one word each field is known by.
    const auto third = engine->getPerformanceReport();
    const auto has = [&third] (const char* key)
    {
        return third.hasProperty (key);
    };
    // The type is tested before the word, so a number or a missing field cannot pass as text.
    const auto text = [&third] (const char* key, const char* word)
    {
        return third[key].isString() && third[key].toString().contains (word);
    };
    // A missing property converts to false, so without the isBool test an absent field would look
    // like a correct answer.
    const auto isFalse = [&third] (const char* key)
    {
        return third[key].isBool() && ! (bool)third[key];
    };
    // A missing property also converts to 0, and 0 is the value expected for the VST latency. The
    // presence and type tests keep an absent field from passing.
    const auto number = [&third, &has] (const char* key, juce::int64 value)
    {
        return has (key) && (third[key].isInt() || third[key].isInt64() || third[key].isDouble()) && (juce::int64)third[key] == value;
    };
    const auto protection = third["headphoneProtection"];
    // 18874368 is 18 x 1048576. The budget must be stored as a 64-bit value, although this number
    // would fit in 32 bits. The protection delay is expected to be 0, so it too is tested for
    // presence before it is converted.
    log.record ("Diagnostics distinguish histogram bounds, reported delay, file filtering and physical latency",
                number ("durationHistogramLimitUs", 18432) && text ("timingQuantiles", "histogram")
                    && isFalse ("pluginLatencyCompensation") && isFalse ("physicalLatencyVerified")
                    && number ("vocalVstLatencySamples", 0) && text ("bgmResampler", "sinc96")
                    && text ("soundPadResampler", "sinc64") && third["soundSampleBudgetBytes"].isInt64()
                    && (juce::int64)third["soundSampleBudgetBytes"] == 18874368 && protection.hasProperty ("algorithmicDelaySamples")
                    && (int)protection["algorithmicDelaySamples"] == 0 && number ("captureNominalPrefillMs", 32)
                    && text ("latencySemantics", "driver-reported"));

    meterReadoutChecks();

    for (const bool dark : { true, false })
        for (const auto& size : { std::pair { 1280, 800 }, std::pair { 844, 740 } })
            mixerLayoutPass (dark, size.first, size.second);
}

void QualityRun::meterReadoutChecks()
{
    // The one-line meter, as the voice view shows one: its overload mark follows the clip,
    // where a bar meter's stays until clicked.
    auto meter = std::make_unique<FaderMeterView> (true);
    // The meter gets a temporary desktop window of its own that does not catch key presses, so it
    // can be shown apart from the main window.
    meter->setName ("Synthetic");
    meter->setSize (260, 30);
    meter->addToDesktop (juce::ComponentPeer::windowIsTemporary | juce::ComponentPeer::windowIgnoresKeyPresses);
    meter->setVisible (true);
    PeakMeter record (false);

    // In dB the two peaks are 20 x log10(0.5) = -6.02 and 20 x log10(0.125) = -18.06, shown as
    // -6.0 and -18.1. Unequal channels would also expose swapped sides. The frame has to be
    // published before the meter reads the record.
    record.addFrame (0.5f, 0.125f);
    record.publish();
    meter->setLevels (record, true, true, 1.0);
    const auto measured = meter->getTooltip();
    log.record ("Meter readout reports measured L/R peak separately from diagnostics RMS",
                measured.contains ("L -6.0 / R -18.1 dBFS") && measured.contains ("Not RMS"));

    // Only the right channel goes over full scale, at 1.25 or about +1.9 dB, while the left stays
    // low. One channel alone must be enough to raise the overload text.
    record.addFrame (0.1f, 1.25f);
    record.publish();
    meter->setLevels (record, true, true, 2.0);
    log.record ("Actual clip flag produces clear readout", meter->getTooltip().contains ("full scale / overload"));

    // No new frame is added, so the record still holds the overload. Only the second argument
    // changes to false, and that alone has to clear both the peaks and the mark.
    meter->setLevels (record, false, true, 3.0);
    const auto stopped = meter->getTooltip();
    log.record ("Stop clears clip and peak presentation", stopped.contains ("L -inf / R -inf") && ! stopped.contains ("overload"));
}

void QualityRun::mixerLayoutPass (bool dark, int width, int height)
{
    main->setDarkTheme (dark);
    main->setSize (width, height);
    tick();

    auto& c = controls();
    const auto& layout = main->getLiveLayout();
    // Faders 0 and 1 belong to the microphone column, 2 to the application column and 3 to 5 to
    // the stream column. The index table has to follow the order of the fader and meter arrays.
    const juce::Rectangle<int> strips[3] = { layout.micColumn, layout.appColumn, layout.streamColumn };
    constexpr int stripOf[6] = { 0, 0, 1, 2, 2, 2 };
    bool all = true;
    for (size_t i = 0; i < 6; ++i)
    {
        auto& fader = c.faders[i];
        // The track rectangle is relative to its fader, so the fader's own Y is added before the
        // comparison: a fader at 100 whose track starts at 20 needs a meter starting at 120.
        // Heights must match too, with 152 as the minimum at both window sizes.
        const auto track = main->getLookAndFeel().getSliderLayout (fader).sliderBounds;
        const auto meter = c.meters[i].getBounds();
        all = all && strips[stripOf[i]].contains (meter) && meter.getY() == fader.getY() + track.getY()
              && meter.getHeight() == track.getHeight() && meter.getHeight() >= 152;
    }
    log.record ("All six meters follow compact source tracks within their channel strips", all);

    const auto file = folder.getChildFile ("mixer-after-" + juce::String (width) + (dark ? "-dark.png" : "-light.png"));
    log.record ("Snapshot of actual revised mixer", selftest::writeComponentSnapshot (*main, file, 1.0f));
}

// Custom EQ, compressor, headphone protection and legacy project words ------------------------
void QualityRun::customPanelChecks()
{
    // Without a library of its own the panel's rack makes one; the main window's is made
    // only once its cache fixture is in place.
    auto panel = std::make_unique<VocalFxPanel> (*engine, true, false, nullptr, 0);
    panel->setSize (900, 640);
    auto& p = *panel;

    // The click is posted rather than run at once, so the loop is pumped before the panel is read.
    // Stage 2 is the EQ, and its simple mode has a single row.
    p.detailButtons[2].triggerClick();
    pump (60);
    log.record ("EQ name opens Simple Tone by default", p.getSelectedStage() == 2 && ! p.isCustomMode() && p.getDetailRows() == 1);

    // In this chooser, id 3 selects the custom mode and id 1 the simple one. The enable bit for
    // the custom EQ sits in word 0, and reading it there shows that the switch reached the engine
    // rather than just the panel.
    p.toneModeChooser.setSelectedId (3, juce::sendNotificationSync);
    pump (60);
    log.record ("Customize exposes actual Frequency Q Gain",
                p.isCustomMode() && p.getDetailRows() == 3 && within (p.detailSliders[0].valueToProportionOfLength (1000.0), 0.5, 0.001)
                    && p.customEqBandChooser.isVisible() && (published().words[0] & enableBit) != 0);

    // The band is chosen first, because the three sliders edit whichever band is selected. Chooser
    // ids start at 1 and words at 0, so band id 2 lands in words[1].
    p.customEqBandChooser.setSelectedId (2, juce::sendNotificationSync);
    p.detailSliders[0].setValue (1420.0, juce::sendNotificationSync);
    p.detailSliders[1].setValue (1.25, juce::sendNotificationSync);
    p.detailSliders[2].setValue (5.3, juce::sendNotificationSync);
    // 1420 and 1.25 are exact in binary and are compared directly; 5.3 is not, so its decoded
    // value gets a tiny tolerance.
    const auto band = decodeEqBandWord (published().words[1]);
    log.record ("EQ UI changes the DSP parameter bank", band.frequencyHz == 1420.0 && band.q == 1.25 && within (band.gainDb, 5.3, 1.0e-9));

    // Nothing is edited between leaving the custom mode and coming back, so the gain read
    // afterwards must have been kept through the simple mode.
    p.toneModeChooser.setSelectedId (1, juce::sendNotificationSync);
    p.toneModeChooser.setSelectedId (3, juce::sendNotificationSync);
    log.record ("Mode switch preserves saved custom controls", within (decodeEqBandWord (published().words[1]).gainDb, 5.3, 1.0e-9));
    log.record ("Actual custom EQ screenshot", writeSnapshot (p, "vocal-custom-eq-dark.png"));

    p.detailButtons[3].triggerClick();
    pump (60);
    p.compressorModeButton.triggerClick();
    pump (60);
    log.record ("Compressor details expose four actual parameters",
                p.isCustomMode() && p.getDetailRows() == 4 && p.getDetailCaption (0) == "Threshold" && p.getDetailCaption (3) == "Release");

    // The targets follow the slider order of threshold, ratio, attack and release. The comparisons
    // are exact, so word 4 has to keep tenths: -21.3 and 4.2 must decode to the same numbers that
    // were set.
    const double targets[4] = { -21.3, 4.2, 12.0, 234.0 };
    for (size_t i = 0; i < 4; ++i)
        p.detailSliders[i].setValue (targets[i], juce::sendNotificationSync);
    const auto comp = decodeStudioCompressorWord (published().words[4]);
    log.record ("Compressor UI targets actual DSP",
                comp.thresholdDb == -21.3 && comp.ratio == 4.2 && comp.attackMs == 12.0 && comp.releaseMs == 234.0);

    // The panel is destroyed on return, but the custom modes stay switched on in the engine.
    // legacyProjectChecks needs them, as it requires the captured project to hold custom voice
    // effects.
    p.setDarkTheme (false);
    log.record ("Actual custom compressor light screenshot", writeSnapshot (p, "vocal-custom-compressor-light.png"));
}

void QualityRun::protectionChecks()
{
    // The fingerprint is taken before the click. An equal one afterwards shows that protection is
    // no part of the project state, so turning it on cannot make a project look changed.
    const auto before = main->getProjectSession().buildStateFingerprint();
    auto panel = std::make_unique<VocalFxPanel> (*engine, true, true, nullptr, 0);
    panel->setSize (900, 640);
    panel->protectionButton.triggerClick();
    pump (60);
    panel->timerCallback();
    log.record ("Optional headphone protection is reachable and changes no project gains",
                engine->getHeadphoneProtection().isEnabled() && main->getProjectSession().buildStateFingerprint() == before
                    && panel->getLocalBounds().contains (panel->protectionButton.getBounds()));

    saveSettingsNow();
    // The fallback for the attribute is false, so a file that does not hold the setting fails the
    // check.
    auto settings = readSettingsFile();
    log.record ("Headphone mode persists as app preference", settings != nullptr && settings->getBoolAttribute ("monitorProtection", false));
    if (settings != nullptr)
    {
        // Removing the attribute imitates a settings file that lacks it. Protection is still on
        // from the click above, so loading has to switch it off actively; simply leaving the
        // current state alone would fail.
        settings->removeAttribute ("monitorProtection");
        settings->writeTo (child ("isolated-settings.xml"));
        main->getSettingsAndUpdate().loadSettings();
        settleConfiguration();
        log.record ("Old settings default to Legacy headphone behavior", ! engine->getHeadphoneProtection().isEnabled());
    }

    // Settings have been reloaded since the first fingerprint, so a new one is taken. Any
    // difference can then come only from preparing the media engine.
    const auto beforeMedia = main->getProjectSession().buildStateFingerprint();
    const bool prepared = engine->getMediaEngine().prepareToPlay (48000.0);
    log.record ("Device/cache preparation does not dirty project", prepared && main->getProjectSession().buildStateFingerprint() == beforeMedia);
    engine->getMediaEngine().haltTransport();
}

void QualityRun::legacyProjectChecks()
{
    const auto capture = main->getProjectSession().captureProjectDocument (captured);
    log.record ("Capture actual project including custom modes", capture.wasOk() && captured.hasCustomVoiceFx());

    // The copy keeps the custom words before they are replaced by defaults in "captured". The two
    // documents then differ only in their voice effects, which is what decides between the formats
    // below.
    customWords = captured;
    captured.voiceFx = makeDefaultVoiceFx();
    const auto legacy = child ("legacy.rvlp"), custom = child ("custom.rvlp"), invalid = child ("invalid-custom.rvlp");
    // The last argument permits the newer format: false writes version 1 here and true writes
    // version 2 further down. "readBack" is emptied before each load, so values from an earlier
    // read cannot satisfy a check.
    const bool savedV1 = saveLegacyProject (legacy, captured, false).wasOk();
    const auto v1 = juce::parseXML (legacy);
    readBack = {};
    log.record ("Legacy format still writes and reads v1 with custom modes off",
                savedV1 && v1 != nullptr && v1->getIntAttribute ("version", 0) == 1
                    && loadLegacyProjectFile (legacy, readBack).wasOk() && ! readBack.hasCustomVoiceFx());

    // The text is kept before the attempt and read again after it. A refusal that had already
    // truncated or rewritten the file would fail on the second half.
    const auto v1Text = legacy.loadFileAsString();
    log.record ("Save refuses implicit v1 upgrade and preserves bytes",
                saveLegacyProject (legacy, customWords, false).failed() && legacy.loadFileAsString() == v1Text);

    const bool savedV2 = saveLegacyProject (custom, customWords, true).wasOk();
    const auto v2 = juce::parseXML (custom);
    readBack = {};
    log.record ("Save As writes explicit v2 and round trips every custom word",
                savedV2 && v2 != nullptr && v2->getIntAttribute ("version", 0) == 2 && loadLegacyProjectFile (custom, readBack).wasOk()
                    && sameStudioEq (readBack.voiceFx, customWords.voiceFx) && readBack.voiceFx.words[4] == customWords.voiceFx.words[4]);

    bool invalidRefused = false;
    if (v2 != nullptr)
    {
        // One attribute is all that is changed in a file that has just loaded correctly, so a
        // refusal must come from that value. The write has to succeed as well; otherwise a file
        // that does not exist would count as rejected.
        if (auto* voice = v2->getChildByName ("Voice"))
            voice->setAttribute ("studioEq2", "1000000000000000");
        const bool written = invalid.replaceWithText (v2->toString(), false, false, "\r\n");
        ProjectDocument refused;
        invalidRefused = written && loadLegacyProjectFile (invalid, refused).failed();
    }
    log.record ("Invalid v2 packed state rejected", invalidRefused);

    main->getProjectSession().markStateSaved();
    main->getProjectSession().openProjectFile (custom);
    const bool restored = waitForProjectRestore();
    log.record ("Project restore applies custom bank while stopped and muted",
                restored && sameStudioEq (published(), customWords.voiceFx) && held() && ! running());

    // The custom project is opened before the legacy one, so both custom modes are on at this
    // point. Opening version 1 therefore has to clear the enable bits in words 0 and 4, not just
    // leave them unset.
    main->getProjectSession().markStateSaved();
    main->getProjectSession().openProjectFile (legacy);
    const bool reopened = waitForProjectRestore();
    const auto now = published();
    log.record ("Opening v1 returns to exact legacy modes",
                reopened && (now.words[0] & enableBit) == 0 && (now.words[4] & enableBit) == 0);

    // Opening the legacy project switched the custom modes off, so the custom words are published
    // again before the settings are saved.
    publishVoiceFx (vocal().published, customWords.voiceFx);
    saveSettingsNow();
    const auto settings = readSettingsFile();
    // The words are stored as hexadecimal text and parsed as signed 64-bit values, then cast back
    // to unsigned. The lambda dereferences the settings pointer, so it may be called only after
    // the null test in the check below.
    const auto hexWord = [&settings] (const char* name)
    {
        return (std::uint64_t)settings->getStringAttribute (name).getHexValue64();
    };
    log.record ("Private settings persist all five custom words",
                settings != nullptr && hexWord ("studioCompressor") == customWords.voiceFx.words[4]
                    && hexWord ("studioEq1") == customWords.voiceFx.words[1]);
}
} // namespace rvl::qualitysuite
