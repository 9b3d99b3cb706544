// Live controls room: the built-in preset chooser and the simple sliders.

#include "ui/main/LiveControls.h"

#include "engine/AudioEngine.h"
#include "ui/main/MainControls.h"

#include <cmath>

// Implementation notes: the simple sliders of a Legacy Project edit the same words as the
// voice effects view; a slider whose stage is run by a custom or detailed bank is disabled
// and its handler ignores it, so the custom bank is never overwritten from here.

namespace rvl
{
namespace
{
// Keeps the preset chooser and the four simple sliders in step with the engine's voice settings,
// and carries the user's moves back to the engine. refreshPresetMenu reads the settings into the
// controls without notifying, so following the engine never looks like an edit. In the other
// direction applySimpleSlider and choosePresetFromMenu write to the same vocal controls, which the
// next refresh reads again. A stage held by a custom or detailed bank shows as a disabled slider
// on the way in and is refused on the way out.
constexpr std::uint64_t enableBit = std::uint64_t { 1 } << 63;

bool topBitSet (const PublishedVoiceFx& p, std::size_t word) { return (p.words[word].load() & enableBit) != 0; }

// The atomic AND drops the top bit alone, so the settings in the other 63 bits survive and the
// bank can be enabled again later. The version moves after the word, so a reader that sees the new
// version finds the bit already cleared.
void clearEnableBit (PublishedVoiceFx& p, std::size_t word)
{
    p.words[word].fetch_and (~enableBit);
    p.version.fetch_add (1);
}

/** The slider follows the engine's value unless the user holds it; asked only when that
    value or the slider's own moved since it last followed. */
void setIfIdle (juce::Slider& s, int value, std::optional<int>& followed)
{
    // While the user holds the slider, followed keeps its old value, so the engine's value is
    // applied at the first refresh after the slider is let go.
    if (followed == value || s.isMouseButtonDown (true) || s.hasKeyboardFocus (true))
        return;
    if ((int)s.getValue() != value)
        s.setValue (value, juce::dontSendNotification);
    followed = value;
}
} // namespace

void LiveControls::refreshPresetMenu()
{
    auto& c = services.controls;
    // An open menu keeps its items and selection until it closes; the sliders wait for that too.
    if (engine == nullptr || c.presetChooser.isPopupActive())
        return;
    auto& vc = engine->getVocalProcessor().controls;
    const auto s = readHostSettingsWord (vc);
    const int levels[4] = { s.tone, s.compression, s.reverbSendA, s.echoLevel };
    if (services.vocalPresetProject)
    {
        for (size_t i = 0; i < 4; ++i)
            setIfIdle (c.simpleSliders[i], levels[i], followedSimpleSliders[i]);
        return;
    }

    // Combo box ids start at 1, because 0 means nothing selected. Preset 3 gives id 4; a stored 9
    // is limited to 4 and gives id 5.
    const int selected = juce::jlimit (0, 4, s.voicePreset) + 1;
    const bool edited = vc.isEditedFromPreset();
    for (int id = 1; id <= juce::jmin (5, c.presetChooser.getNumItems()); ++id)
    {
        auto text = juce::String (getBuiltInVoicePresetName (id - 1));
        if (id == selected && edited)
            text << " - Edited";
        // Items are read by index but changed by id, hence the id - 1. Comparing first also takes
        // the suffix off a preset that is no longer the edited one.
        if (c.presetChooser.getItemText (id - 1) != text)
            c.presetChooser.changeItemText (id, text);
    }
    if (c.presetChooser.getSelectedId() != selected)
        c.presetChooser.setSelectedId (selected, juce::dontSendNotification);

    const auto details = getVocalDetailSettings (vc);
    const bool customTone = topBitSet (vc.published, PublishedVoiceFx::studioEqPosition)
                            || topBitSet (vc.published, PublishedVoiceFx::voiceColorPosition)
                            || topBitSet (vc.published, PublishedVoiceFx::eqPosition)
                            || (details.overrides & OverrideToneBands) != 0;
    auto& tone = c.simpleSliders[0];
    tone.setEnabled (! customTone);
    tone.setTooltip (customTone ? "Custom/detailed EQ is active. Voice Effects > Close details > Use Tone mode switches "
                                  "explicitly; keeps the custom bank."
                                : "Same Tone as Voice Effects. Moving enables built-in EQ; VST3 settings stay unchanged.");
    const bool customDynamics = topBitSet (vc.published, PublishedVoiceFx::studioCompressorPosition)
                                || topBitSet (vc.published, PublishedVoiceFx::compPosition)
                                || (details.overrides & (OverrideCompression | OverrideDeEss)) != 0;
    auto& dynamics = c.simpleSliders[1];
    dynamics.setEnabled (! customDynamics);
    dynamics.setTooltip (customDynamics ? "Custom/detailed dynamics are active. Voice Effects > Close details > Use Dynamics "
                                          "mode switches explicitly; keeps the custom bank."
                                        : "Same Dynamics as Voice Effects: compressor + de-esser; moving enables built-in "
                                          "processing.");
    for (size_t i = 0; i < 4; ++i)
        setIfIdle (c.simpleSliders[i], levels[i], followedSimpleSliders[i]);
}

void LiveControls::applySimpleSlider (int index, double value)
{
    if (engine == nullptr || index < 0 || index >= 4 || ! std::isfinite (value))
        return;
    auto& vc = engine->getVocalProcessor().controls;
    // Disabling the slider does not stop setSimpleSliderValue, so the custom bank is guarded here
    // as well.
    if ((index == 0 && vc.isToneOverridden()) || (index == 1 && vc.isCompressionOverridden()))
        return;
    const int v = juce::roundToInt (juce::jlimit (0.0, 100.0, value));
    if (index == 0)
    {
        vc.clearDetailOverrides (OverrideToneBands);
        for (auto word : { PublishedVoiceFx::studioEqPosition, PublishedVoiceFx::voiceColorPosition, PublishedVoiceFx::eqPosition })
            clearEnableBit (vc.published, word);
    }
    else if (index == 1)
    {
        vc.clearDetailOverrides (OverrideCompression | OverrideDeEss);
        for (auto word : { PublishedVoiceFx::studioCompressorPosition, PublishedVoiceFx::compPosition, PublishedVoiceFx::deEssPosition })
            clearEnableBit (vc.published, word);
    }
    vc.storeVocalSettingsKnob (index, v);
}

void LiveControls::setSimpleSliderValue (int index, double value)
{
    if (index < 0 || index >= 4 || ! std::isfinite (value))
        return;
    // The synchronous notification runs the slider's listeners before this returns, as if the user
    // had dragged it.
    services.controls.simpleSliders[(size_t)index].setValue (value, juce::sendNotificationSync);
}

void LiveControls::choosePresetFromMenu()
{
    if (engine == nullptr)
        return;
    if (services.vocalPresetProject)
    {
        services.actions.chooseVocalPresetFromChooser();
        return;
    }
    const int id = services.controls.presetChooser.getSelectedId();
    if (id > 0)
        engine->getVocalProcessor().controls.applyBuiltInVoicePreset (id - 1);
}
} // namespace rvl
