/*
 * Shows a two-axis point control and turns left clicks, drags, double clicks and keys into a
 * clamped point. User input goes through setPoint, which reports a change through onChange;
 * showPoint stores and repaints in silence, so an owner can push a value back without starting a
 * loop. pointAt and paint map through the same live area in opposite directions, which keeps the
 * dot under the cursor.
 */
#include "ui/vocalfx/VoiceColorPad.h"

#include "ui/look/UiText.h"

#include <algorithm>
#include <cmath>

namespace rvl
{
namespace
{
// The side margin of 54 px holds the 52 px labels and the 22 px one holds the 20 px rows above and
// below. The 9 px inset keeps the dot, 6 px in radius, inside the frame at the extremes.
constexpr int padLeft = 54, padTop = 22, liveInset = 9;

VoiceColor clamped (VoiceColor p)
{
    return { std::clamp (p.x, -1000, 1000), std::clamp (p.y, -1000, 1000) };
}
} // namespace

VoiceColorPad::VoiceColorPad (const Palette& ownerPalette)
    : palette (&ownerPalette)
{
}

void VoiceColorPad::setPalette (const Palette& ownerPalette)
{
    palette = &ownerPalette;
    repaint();
}

void VoiceColorPad::setPoint (VoiceColor wanted)
{
    const auto next = clamped (wanted);
    // Compared after the clamp, so pushing past an edge is no change: at x = 1000 a right step
    // asks for 1050, becomes 1000 and reports nothing.
    if (next == point)
        return;
    // Stored before the callback, so a handler that calls getPoint or showPoint already meets the
    // new value.
    point = next;
    repaint();
    if (onChange)
        onChange (point);
}

void VoiceColorPad::showPoint (VoiceColor stored)
{
    const auto next = clamped (stored);
    if (next == point)
        return;
    point = next;
    repaint();
}

juce::Rectangle<int> VoiceColorPad::padBounds() const
{
    return { padLeft, padTop, std::max (getWidth() - 2 * padLeft, 0), std::max (getHeight() - 2 * padTop, 0) };
}

juce::Rectangle<int> VoiceColorPad::liveArea() const
{
    const auto pad = padBounds();
    return { pad.getX() + liveInset, pad.getY() + liveInset, std::max (pad.getWidth() - 2 * liveInset, 0),
             std::max (pad.getHeight() - 2 * liveInset, 0) };
}

std::optional<VoiceColor> VoiceColorPad::pointAt (juce::Point<float> position) const
{
    // With a live area 200 px wide starting at 63 the centre is 163, so a click at 213 gives 50 *
    // 2000 / 200 = 500. The y difference is reversed because screen y grows downwards.
    const auto live = liveArea();
    const double aw = live.getWidth(), ah = live.getHeight();
    // Guards the divisions below; followMouse then leaves the point as it is.
    if (aw <= 0.0 || ah <= 0.0)
        return std::nullopt;
    // std::round rounds half away from zero.
    const double x = std::round (((double)position.x - (live.getX() + aw / 2.0)) * 2000.0 / aw);
    const double y = std::round (((live.getY() + ah / 2.0) - (double)position.y) * 2000.0 / ah);
    // Far outside the pad the values can exceed int; clamp in double first.
    return VoiceColor { (int)std::clamp (x, -1.0e6, 1.0e6), (int)std::clamp (y, -1.0e6, 1.0e6) };
}

void VoiceColorPad::followMouse (const juce::MouseEvent& e)
{
    if (! e.mods.isLeftButtonDown())
        return;
    if (const auto p = pointAt (e.position))
        setPoint (*p);
}

void VoiceColorPad::mouseDown (const juce::MouseEvent& e) { followMouse (e); }

void VoiceColorPad::mouseDrag (const juce::MouseEvent& e) { followMouse (e); }

// The presses have already run mouseDown, so the point can jump to the cursor before it returns to
// the centre.
void VoiceColorPad::mouseDoubleClick (const juce::MouseEvent&) { setPoint ({ 0, 0 }); }

bool VoiceColorPad::keyPressed (const juce::KeyPress& key)
{
    const int step = key.getModifiers().isShiftDown() ? 200 : 50;
    const int code = key.getKeyCode();
    if (code == juce::KeyPress::homeKey)
        setPoint ({ 0, 0 });
    else if (code == juce::KeyPress::leftKey)
        setPoint ({ point.x - step, point.y });
    else if (code == juce::KeyPress::rightKey)
        setPoint ({ point.x + step, point.y });
    else if (code == juce::KeyPress::upKey)
        setPoint ({ point.x, point.y + step });
    else if (code == juce::KeyPress::downKey)
        setPoint ({ point.x, point.y - step });
    else
        return false;
    // An arrow key at the edge is consumed too, although the point stays put.
    return true;
}

void VoiceColorPad::paint (juce::Graphics& g)
{
    const auto& p = *palette;
    const auto pad = padBounds();
    const auto padF = pad.toFloat();
    g.setColour (p.window);
    g.fillRoundedRectangle (padF, 8.0f);
    g.setColour (hasKeyboardFocus (false) ? p.accent : p.mutedText.withMultipliedAlpha (0.6f));
    g.drawRoundedRectangle (padF.reduced (0.5f), 8.0f, 1.0f);

    g.setColour (p.mutedText.withMultipliedAlpha (0.4f));
    const float midX = padF.getX() + padF.getWidth() / 2.0f, midY = padF.getY() + padF.getHeight() / 2.0f;
    g.drawLine (midX, padF.getY() + 2.0f, midX, padF.getBottom() - 2.0f, 1.0f);
    g.drawLine (padF.getX() + 2.0f, midY, padF.getRight() - 2.0f, midY, 1.0f);

    const auto live = liveArea().toFloat();
    const float aw = live.getWidth(), ah = live.getHeight();
    // 0.0005 is 1 / 2000, the inverse of pointAt: 500 on a 200 px width lies 50 px right of the
    // centre.
    const float dotX = live.getX() + aw / 2.0f + 0.0005f * aw * (float)point.x;
    const float dotY = live.getY() + ah / 2.0f - 0.0005f * ah * (float)point.y;
    g.setColour (p.accent);
    g.fillEllipse (dotX - 6.0f, dotY - 6.0f, 12.0f, 12.0f);

    const int w = getWidth(), h = getHeight();
    const int m = pad.getY() + pad.getHeight() / 2;
    const auto label = [&] (const juce::String& text, juce::Rectangle<int> area)
    {
        drawUiText (g, text, area, 12.0f, p.mutedText, false, juce::Justification::centred);
    };
    label ("Warm", { 0, m - 10, 52, 20 });
    label ("Bright", { w - 52, m - 10, 52, 20 });
    label ("Clear / Presence", { 0, 0, w, 20 });
    label (point == VoiceColor {} ? juce::String (juce::CharPointer_UTF8 ("Soft   \xc2\xb7   Neutral selected")) : juce::String ("Soft"),
           { 0, h - 20, w, 20 });
}
} // namespace rvl
