#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace rvl
{
/** Boolean component properties that pick a drawing variant of the look-and-feel; read
    with a default of false at every paint. */
namespace style
{
inline const juce::Identifier primary { "primary" }; // buttons: accent fill
inline const juce::Identifier danger { "danger" }; // buttons: danger fill, wins
inline const juce::Identifier sourceTab { "sourceTab" }; // buttons: tab look
inline const juce::Identifier navItem { "navItem" }; // buttons: left-aligned text
inline const juce::Identifier selectedDetail { "selectedDetail" }; // buttons: inner outline
inline const juce::Identifier compactText { "compactText" }; // buttons: 3 px text inset
inline const juce::Identifier glyph { "glyph" }; // buttons: "+" or "X" drawn as a stroked mark
inline const juce::Identifier numeric { "numeric" }; // labels: numeric text
inline const juce::Identifier smallNumber { "smallNumber" }; // labels: 11.5 px numbers
inline const juce::Identifier compactReadout { "compactReadout" }; // MixerFader: small text box
inline const juce::Identifier compactFader { "compactFader" }; // vertical sliders: no marks
inline const juce::Identifier compactKnob { "compactKnob" }; // rotary sliders: small knob
inline const juce::Identifier customBank { "customBank" }; // rotary sliders: arc and disc

inline bool has (const juce::Component& c, const juce::Identifier& name)
{
    return (bool)c.getProperties().getWithDefault (name, false);
}

inline void set (juce::Component& c, const juce::Identifier& name, bool on = true)
{
    c.getProperties().set (name, on);
}
} // namespace style
} // namespace rvl
