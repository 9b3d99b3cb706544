#pragma once

#include "dsp/VocalSettings.h"
#include "dsp/VoiceFxCodecs.h"
#include "plugins/tests/ChainFixtures.h"
#include "storage/ProjectDocument.h"

namespace rvl::test
{
/** The smallest valid project: canonical simple voice words ("Normal"), empty Vocal and
    Stream chains and the default shortcuts. */
inline ProjectDocument makeValidProject()
{
    ProjectDocument d;
    d.vocalSettings = encodeVocalSettings (getBuiltInVoicePreset (1));
    d.vocalDetailSettings = 0x22081961861832ull;
    d.vocalChainXml = makeChainText();
    d.streamChainXml = makeChainText();
    d.shortcuts = makeDefaultShortcuts (d.media);
    return d;
}

/** A voice block whose studio EQ band 1 differs from the defaults. */
inline VoiceFxParameters makeCustomStudioFx()
{
    auto fx = makeDefaultVoiceFx();
    auto band = decodeEqBandWord (fx.words[1]);
    band.gainDb = 4.5;
    fx.words[1] = encodeEqBandWord (band);
    return fx;
}

/** A voice block with an extended group in use (the expander word). */
inline VoiceFxParameters makeExtendedFx()
{
    auto fx = makeCustomStudioFx();
    VoiceNoiseSettings noise;
    noise.rangeDb = 18;
    fx.words[VoiceFxParameters::voiceNoise] = encodeVoiceNoiseWord (noise);
    return fx;
}

/** A project using every section: tracks and pads, apps, a Return, an insert owner. */
inline ProjectDocument makeFullProject (const juce::File& projectFolder)
{
    auto d = makeValidProject();
    d.name = "Friday Show & <Talk>";
    d.micGainDb = -3.25f;
    d.vocalSettings = encodeVocalSettings (getBuiltInVoicePreset (3));
    d.voiceFx = makeExtendedFx();
    for (int i = 0; i < ProjectDocument::numLevels; ++i)
        d.levels[(size_t)i] = { 0.1f * (float)i + 0.03f, i % 3 == 0 };

    MediaItem track;
    track.name = "Intro";
    track.path = projectFolder.getChildFile ("music/intro.wav").getFullPathName();
    MediaItem elsewhere;
    elsewhere.name = "Outro";
    elsewhere.path = projectFolder.getParentDirectory().getChildFile ("shared/outro.flac").getFullPathName();
    d.media.playlist = { track, elsewhere };
    d.media.selected = 1;
    d.media.loop = 2;
    d.media.fade = true;
    d.media.pads[1].name = "Horn";
    d.media.pads[1].path = projectFolder.getChildFile ("pads/horn.wav").getFullPathName();
    d.shortcuts = makeDefaultShortcuts (d.media);

    d.musicApps[2] = { "/usr/bin/player", "Player", 0.5f, 0.25f, 1.0f, true };

    SharedReturnSettings r;
    r.name = "Room";
    r.chainXml = makeChainText ({ FixtureEffect {} });
    r.enabled = true;
    r.vocal = 0.4f;
    r.sends = { { "/usr/bin/player", 0.75f, true } };
    d.sharedReturns = { r };

    d.appInsertOwners = { { "/usr/bin/browser", "Browser", makeChainText ({ FixtureEffect {} }) } };

    d.device.backend = 2;
    d.device.inputDeviceName = "system";
    d.device.outputDeviceName = "system";
    d.device.sampleRate = 48000.0;
    d.device.bufferSize = 256;
    d.device.inputChannel = 1;
    d.device.outputChannel = -1;
    return d;
}
} // namespace rvl::test
