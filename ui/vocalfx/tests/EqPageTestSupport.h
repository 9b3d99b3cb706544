#pragma once

#include "selfcheck/OfflineDevice.h"
#include "ui/vocalfx/EqPage.h"
#include "ui/vocalfx/tests/FxEditorTestSupport.h"

namespace rvl::test
{
/** A device that only reports a rate, so that an engine prepared on it runs at that rate. */
using RateOnlyDevice = OfflineDevice;

inline fx2::EqBand band (fx2::EqBandType type, double hz, double gain = 0.0, double q = 0.71, bool enabled = true)
{
    return { type, hz, q, gain, enabled };
}

/** The editor on the Tone / EQ page, recording the gesture labels the page sends. */
class EqPageTest : public EditorTest
{
protected:
    void openEq (bool builtIn = true, bool advancedView = false)
    {
        open (builtIn);
        eq = dynamic_cast<EqPage*> (editor->findPage (2));
        ASSERT_NE (eq, nullptr);
        editor->showPage (eq);
        editor->setAdvanced (advancedView);
        auto undoPoint = eq->onBeforeEdit;
        eq->onBeforeEdit = [this, undoPoint] (const juce::String& label)
        {
            labels.add (label);
            if (undoPoint)
                undoPoint (label);
        };
        refresh();
    }

    void refresh() { editor->refreshHeader(); }
    fx2::EqState eqState() { return decodeEqWords (controls().published.getEqWords()); }
    void setEq (const fx2::EqState& s) { controls().published.publishEq (s); }
    bool lowCutStageOn() { return (decodeVocalSettings (controls().vocalSettings.load()).stageMask & 1) != 0; }
    void setLowCutStage (bool on) { controls().setStageMaskBit (0, on); }
    void moveKnob (fxui::KnobCell& cell, double value)
    {
        cell.knob.onBeforeChange();
        cell.knob.setValue (value, juce::sendNotificationSync);
    }
    static bool chosen (juce::Button& b) { return style::has (b, style::primary) && b.getToggleState(); }

    EqPage* eq = nullptr;
    juce::StringArray labels;
};
} // namespace rvl::test
