/*
 * Gives effect pages their shared base: stage switching, edit gating, marker storage and
 * null-checked callbacks to the frame. Stage and mode are read from the engine's VocalProcessor at
 * each call, so a page holds no copy that could go stale.
 */
#include "ui/vocalfx/FxPage.h"

#include "engine/AudioEngine.h"

#include <cmath>

namespace rvl
{
FxPage::FxPage (AudioEngine& e, VelquistLookAndFeel& laf, const FxPageDescriptor& d)
    : engine (e)
    , lookAndFeel (laf)
    , descriptor (d)
{
    setName (d.name);
    setTitle (d.name);
}

bool FxPage::isStageEnabled()
{
    return (readSettings().stageMask & (1 << descriptor.stageBit)) != 0;
}

void FxPage::setStageEnabled (bool on)
{
    controls().setStageMaskBit (descriptor.stageBit, on);
}

bool DescriptorPage::isStageEnabled()
{
    // Warmth and Air carry stage bit 2, as Tone / EQ does, so the mask cannot tell them apart;
    // their state is bit 63 of their own word.
    if (descriptor.ownWord < 0)
        return FxPage::isStageEnabled();
    return (controls().published.words[(size_t)descriptor.ownWord].load (std::memory_order_acquire) >> 63) != 0;
}

void DescriptorPage::setStageEnabled (bool on)
{
    if (descriptor.ownWord < 0)
        FxPage::setStageEnabled (on);
}

bool FxPage::setMarker (float a, float b, bool force)
{
    // Compares with the last stored pair, so slow drift adds up: of two steps of 0.06, the second
    // repaints.
    if (! force && std::abs (a - markerA) <= 0.1f && std::abs (b - markerB) <= 0.1f)
        return false;
    markerA = a;
    markerB = b;
    repaint();
    return true;
}

VocalProcessor& FxPage::processor() { return engine.getVocalProcessor(); }

bool FxPage::isBuiltInMode()
{
    return processor().getModeStatus().mode == (int)VocalMode::builtIn;
}

bool FxPage::canEdit() { return isEnabled() && isBuiltInMode(); }

bool FxPage::isAudioRunning() { return engine.isDeviceOpen() && ! engine.isStopped(); }

double FxPage::engineSampleRate()
{
    // A reported rate of 0 becomes 8000, which keeps frequency maths in range.
    return juce::jlimit (8000.0, 192000.0, (double)engine.getSampleRate());
}

void FxPage::beforeEdit (const juce::String& label)
{
    if (onBeforeEdit)
        onBeforeEdit (label);
}

void FxPage::changed()
{
    if (onChanged)
        onChanged();
}
} // namespace rvl
