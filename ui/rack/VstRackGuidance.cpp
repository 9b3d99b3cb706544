// The texts that explain where the shown chain sits and what state it is in.
#include "ui/rack/VstRackPanel.h"

#include "dsp/VocalSettings.h"
#include "ui/look/Translation.h"

namespace rvl
{
namespace
{
// True when the host status carries no news. showResult writes "Ready" after a successful action,
// so that word has to stay the same in both places, or the idle status would start to show up in
// the guidance texts.
bool isQuiet (const juce::String& status)
{
    return status.isEmpty() || status == "Ready";
}

// Tally of the shown chain's effects by state. An effect lands in exactly one of the five fields,
// so their sum is the number of rows.
struct RowCounts
{
    int active = 0, bypassed = 0, missing = 0, unavailable = 0, faulted = 0;
};
} // namespace

// Rebuilds the guidance labels from the current snapshot, the built-in settings and the host
// status. refreshChain calls it, so it runs on each timer tick while the panel is showing; nothing
// here may depend on being called once.
void VstRackPanel::refreshGuidance()
{
    const auto status = engine.getVstHost().getStatusText();
    const int chain = getShownChain();
    // Right after a chain switch the snapshot can still belong to the previous chain. Its rows and
    // latency are then ignored, and the texts read as for an empty chain with no delay.
    const bool shown = snapshotIsShown();
    const int latency = shown ? snapshot->latency : 0;
    RowCounts n;
    bool activeUnusable = false;
    if (shown)
        for (const auto& e : snapshot->effects)
        {
            // The order of these tests decides the bucket: a fault outranks bypass, so an effect
            // that is loaded, bypassed and faulted counts as faulted. An effect that is not loaded
            // is split by whether its module still exists, whatever its bypass flag says.
            if (e.loaded && e.faulted)
                ++n.faulted;
            else if (e.loaded && e.bypassed)
                ++n.bypassed;
            else if (e.loaded)
                ++n.active;
            else if (effectModuleExists (e))
                ++n.unavailable;
            else
                ++n.missing;
            // Kept apart from the counts because bypass matters here: a missing effect that is
            // bypassed raises "missing" but does not set this flag. The insert text at the end of
            // the method uses it.
            activeUnusable = activeUnusable || (! e.bypassed && (! e.loaded || e.faulted));
        }
    const bool noRows = ! shown || snapshot->effects.empty();
    // The chain selector, the built-in shortcuts and the signal-path labels.
    auto hideChainExtras = [this]
    {
        // The explicit Component pointer list is needed because buttons and labels have no single
        // type for the loop to deduce.
        for (auto* c : std::initializer_list<juce::Component*> { &vocalButton, &streamButton, &editBuiltIn, &builtInBypass,
                                                                 &reverbButton, &delayButton, &protectionButton, &signalFlow,
                                                                 &builtInState, &returnLevels, &sourceScope })
            c->setVisible (false);
    };

    if (chain == voiceChain || chain == streamChain)
    {
        const bool voice = chain == voiceChain;
        // The settings are loaded once and decoded into a local, so the texts below all describe
        // the same moment even if a control changes meanwhile.
        const auto s = decodeVocalSettings (engine.getVocalProcessor().controls.vocalSettings.load());
        const bool effectsOn = s.effectsOn;
        const int mask = s.stageMask;
        for (auto* c : { &editBuiltIn, &builtInBypass, &reverbButton, &delayButton })
            c->setVisible (voice);
        builtInState.setVisible (voice);
        protectionButton.setVisible (! voice);
        sourceScope.setVisible (! voice);
        signalFlow.setVisible (true);
        returnLevels.setVisible (true);
        emptyChain.setVisible (noRows);
        emptyChain.setText (voice ? "No vocal plugins. Built-in FX above can still process your mic.\nAdd Effect opens your indexed library."
                                  : "No Stream plugins. Voice and captured app music pass through.\nBGM / Sound Effects enter after this section.",
                            juce::dontSendNotification);
        // Any of the low four status bits selects the muted wording: 0x4 does, 0x10 alone does
        // not.
        const bool held = (engine.getStatus() & 0xf) != 0;
        signalFlow.setText (voice ? juce::String (held ? "Microphone (muted)" : "Microphone input")
                                        + "  >  Built-in processing  >  Vocal VST3  >  Returns"
                                  : juce::String ("Voice + captured app music  >  Stream VST3  >  BGM / sounds  >  Master / limiter"),
                            juce::dontSendNotification);
        int selectedStages = 0;
        juce::StringArray stageNames;
        // Position in this array is the bit number in the stage mask, so the order must follow the
        // mask. Bits 5 and 6, reverb and delay, are reported with the returns. Mask 0x25 has bits
        // 0, 2 and 5 set and gives "2 of 5 stages selected" with Low cut and EQ in the tooltip.
        const char* names[] = { "Low cut", "Gate", "EQ", "Compressor", "De-Esser" };
        for (int b = 0; b < 5; ++b)
            if ((mask >> b) & 1)
            {
                ++selectedStages;
                stageNames.add (names[b]);
            }
        // The count shows what is selected, not what is running, so it keeps its value while the
        // built-in effects are bypassed.
        builtInState.setText (juce::String (effectsOn ? "Enabled" : "Bypassed") + " / " + juce::String (selectedStages)
                                  + " of 5 stages selected",
                              juce::dontSendNotification);
        builtInState.setTooltip ("Selected stages: " + stageNames.joinIntoString (", ")
                                 + ". Built-in bypass also bypasses reverb/delay, without changing VST plugins.");
        // The caption names what a click will do, while the toggle state shows the present
        // condition: lit means bypassed.
        builtInBypass.setButtonText (effectsOn ? "Bypass" : "Enable");
        builtInBypass.setToggleState (! effectsOn, juce::dontSendNotification);
        sourceScope.setText ("Stream VST3 processes voice and captured application music.\nBGM and Sound Effects are added after these plugins.\nListen to Stream plays the final mix in your headphones.",
                             juce::dontSendNotification);
        if (voice)
        {
            // A return is "on" when its own bit is set and the built-in effects are enabled as a
            // whole, since the main bypass covers reverb and delay too.
            auto onOff = [&] (int bit)
            {
                return effectsOn && ((mask >> bit) & 1) ? "on" : "bypassed";
            };
            returnLevels.setText ("Reverb " + juce::String (onOff (5)) + ": headphones " + juce::String (s.reverbSendB)
                                      + "% / stream " + juce::String (s.reverbSendA) + "%   |   Delay "
                                      + juce::String (s.echoLevel) + "% " + onOff (6) + " (shared)",
                                  juce::dontSendNotification);
        }
        else
            returnLevels.setText ("BGM + Sound Effects enter here, then Stream Master and the final limiter protect the complete stream.",
                                  juce::dontSendNotification);

        // Unlike the stage count, this includes the two returns. Mask 0x20 selects none of the
        // five stages, yet reverb can still overlap with a plugin.
        const bool anyStage = selectedStages > 0 || ((mask >> 5) & 1) || ((mask >> 6) & 1);
        const juce::String guidance = ! voice ? "Stream plugins leave BGM / Sound Effects unchanged; the final limiter includes every stream source."
                                      : (effectsOn && anyStage && n.active > 0)
                                          ? "Built-in FX and plugins run together. Check overlap if a plugin also provides EQ, compression or reverb."
                                          : "Built-in settings and plugin settings are separate. Adding a plugin keeps your current built-in effects.";
        chainStatus.setText (trWith ("{active} active / {bypassed} bypassed / {missing} missing / {unavailable} unavailable / {faulted} "
                                     "faulted  |  Plugin delay: {samples} samples (not compensated)",
                                     { { "active", juce::String (n.active) },
                                       { "bypassed", juce::String (n.bypassed) },
                                       { "missing", juce::String (n.missing) },
                                       { "unavailable", juce::String (n.unavailable) },
                                       { "faulted", juce::String (n.faulted) },
                                       { "samples", juce::String (latency) } })
                                 + "\n" + tr (guidance) + "\n" + status,
                             juce::dontSendNotification);

        if (mode == Mode::streamWindow)
        {
            // The stream window stays on the chain that the constructor selected, so the selector
            // is taken away.
            vocalButton.setVisible (false);
            streamButton.setVisible (false);
        }
        else if (mode == Mode::inlineVoice || mode == Mode::embedded)
        {
            // Has to come after the general part above, which has just made several of these
            // controls visible.
            hideChainExtras();
            emptyChain.setText (engine.getVocalProcessingMode().mode == 2
                                    ? "Empty VST3 preset: dry voice. Built-in FX and returns are inactive.\nAdd Effect searches your indexed library."
                                    : "Your built-in voice effects work without plugins.\nAdd Effect searches your saved VST3 library.",
                                juce::dontSendNotification);
            if (mode == Mode::embedded)
            {
                // In embedded mode the label is merely a store for the text: paint() draws it from
                // there, so it is filled in although hidden.
                emptyChain.setVisible (false);
                emptyChain.setText (isQuiet (status) ? juce::String ("No effects. Add Effect opens your indexed library.") : status,
                                    juce::dontSendNotification);
            }
            // Replaces the longer status set above; the narrow panels leave out plugin delay and
            // guidance.
            if (chainEnabled)
                chainStatus.setText (trWith ("{active} enabled / {bypassed} bypassed / {missing} missing / {unavailable} unavailable / "
                                             "{faulted} faulted",
                                             { { "active", juce::String (n.active) },
                                               { "bypassed", juce::String (n.bypassed) },
                                               { "missing", juce::String (n.missing) },
                                               { "unavailable", juce::String (n.unavailable) },
                                               { "faulted", juce::String (n.faulted) } })
                                         + "\n" + status,
                                     juce::dontSendNotification);
            else
                chainStatus.setText ("Vocal VST3 is inactive. Select VST3 mode above to edit this chain.", juce::dontSendNotification);
        }
        return;
    }

    hideChainExtras();
    emptyChain.setVisible (false);
    if (isReturnChain (chain))
    {
        emptyChain.setText (isQuiet (status) ? juce::String ("No effects. Add a plugin and set it to 100% wet.") : status,
                            juce::dontSendNotification);
        // Any reported latency outranks the wet-level advice, because the return is silent then. A
        // latency of 512 gives "Return silenced: plugin delay 512 samples."
        juce::String text = latency > 0 ? "Return silenced: plugin delay " + juce::String (latency) + " samples."
                                        : juce::String ("Set send effects to 100% wet in their editors to avoid doubling the dry signal.");
        if (! isQuiet (status))
            text << "  |  " << status;
        chainStatus.setText (text, juce::dontSendNotification);
        return;
    }
    emptyChain.setText ("No insert effects. Captured audio passes through unchanged.", juce::dontSendNotification);
    // An unusable active effect is named before latency, so when both apply the user is told about
    // the effect first. Latency is mentioned once no active effect is missing or faulted.
    juce::String text = activeUnusable ? "Insert path silenced: an active effect is missing or faulted. Bypass, remove or retry it."
                        : latency > 0  ? "Insert path silenced: plugin latency is not compensated. Bypass the delayed effect."
                                       : "Insert FX processes only this app's captured audio. Its own playback on the desktop is unchanged.";
    if (! isQuiet (status))
        text << " | " << status;
    chainStatus.setText (text, juce::dontSendNotification);
}
} // namespace rvl
