/*
 * Turns embedded font bytes into typefaces and hands out fonts at a small set of heights. While a
 * face is built, its character map is compared with the list of drawn signs, and each sign it
 * lacks is added as an outline shaped after the face's hyphen. makeUiFont snaps the height first
 * and then chooses the face from the snapped value, so nearby requests share one look.
 */
#include "ui/look/UiFonts.h"

#include "ui/look/TrueTypeCmap.h"

#include "RvlAssets.h"

namespace rvl
{
namespace
{
struct FaceData
{
    const char* data;
    int size;
};

FaceData faceData (UiTypefaceKind kind)
{
    switch (kind)
    {
        case UiTypefaceKind::medium:
            return { RvlAssets::BeVietnamPro_500Medium_ttf, RvlAssets::BeVietnamPro_500Medium_ttfSize };
        case UiTypefaceKind::semiBold:
            return { RvlAssets::BeVietnamPro_600SemiBold_ttf, RvlAssets::BeVietnamPro_600SemiBold_ttfSize };
        case UiTypefaceKind::regular:
            break;
    }
    return { RvlAssets::BeVietnamPro_400Regular_ttf, RvlAssets::BeVietnamPro_400Regular_ttfSize };
}

constexpr juce::juce_wchar rightArrow = 0x2192, infinity = 0x221e;

// Outline of a sign in the typeface's units (height 1, baseline at 0), drawn with the weight
// and height of the face's own hyphen so that it matches the text around it.
juce::Path drawnSign (juce::juce_wchar sign, juce::Rectangle<float> hyphen, float& advance)
{
    // The floor keeps the stroke visible if the hyphen is extremely thin. A hyphen 0.08 high gives
    // a stroke of 0.072.
    const float t = juce::jmax (0.03f, hyphen.getHeight());
    const float cy = hyphen.getCentreY();
    juce::Path line;
    if (sign == rightArrow)
    {
        const float x0 = 0.06f, x1 = 0.64f, head = 0.2f;
        line.startNewSubPath (x0, cy);
        line.lineTo (x1, cy);
        // The head is one sub-path running through the tip, so the two strokes meet in a mitred
        // corner.
        line.startNewSubPath (x1 - head, cy - head);
        line.lineTo (x1, cy);
        line.lineTo (x1 - head, cy + head);
        advance = 0.72f;
    }
    else
    {
        // The two ellipses touch at 0.06 + 0.36 = 0.42 and end at 0.78; the advance of 0.84 leaves
        // the same 0.06 margin on both sides.
        line.addEllipse (0.06f, cy - 0.13f, 0.36f, 0.26f);
        line.addEllipse (0.42f, cy - 0.13f, 0.36f, 0.26f);
        advance = 0.84f;
    }
    juce::Path outline;
    juce::PathStrokeType (t * 0.9f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt).createStrokedPath (outline, line);
    return outline;
}

juce::Typeface::Ptr makeTypeface (UiTypefaceKind kind)
{
    const auto data = faceData (kind);
    auto face = juce::Typeface::createSystemTypefaceFor (data.data, (size_t)data.size);
    auto* custom = dynamic_cast<juce::CustomTypeface*> (face.get());
    juce::Path hyphen;
    // Glyphs can only be added to a CustomTypeface. The null test comes first because it also
    // covers a face that could not be created; without a hyphen to copy, the face is returned as
    // it is.
    if (custom == nullptr || ! face->getOutlineForGlyph ('-', hyphen))
        return face;
    const auto mapped = trueTypeMappedCharacters (juce::MemoryBlock (data.data, (size_t)data.size));
    for (const auto sign : uiDrawnSigns())
        if (mapped.count ((std::uint32_t)sign) == 0)
        {
            float advance = 0.0f;
            const auto outline = drawnSign (sign, hyphen.getBounds(), advance);
            custom->addGlyph (sign, outline, advance);
        }
    return face;
}
} // namespace

const std::vector<juce::juce_wchar>& uiDrawnSigns()
{
    static const std::vector<juce::juce_wchar> signs { rightArrow, infinity };
    return signs;
}

juce::MemoryBlock getUiFontData (UiTypefaceKind kind)
{
    const auto face = faceData (kind);
    return { face.data, (size_t)face.size };
}

juce::Typeface::Ptr getUiTypeface (UiTypefaceKind kind)
{
    // The array is indexed by the enum's value, so its order must follow UiTypefaceKind.
    static const juce::Typeface::Ptr faces[] = { makeTypeface (UiTypefaceKind::regular),
                                                 makeTypeface (UiTypefaceKind::medium),
                                                 makeTypeface (UiTypefaceKind::semiBold) };
    return faces[(int)kind];
}

float snapFontHeight (float height)
{
    // Heights already in the set come back unchanged, so snapping twice does no harm. 14 is
    // reached only by this exact match: 13.6 and 14.1 both become 14.5.
    for (const float kept : { 10.5f, 11.5f, 12.5f, 14.0f, 14.5f, 19.0f })
        if (height == kept)
            return height;
    if (height < 11.0f)
        return 10.5f;
    if (height <= 12.2f)
        return 11.5f;
    if (height <= 13.5f)
        return 12.5f;
    if (height <= 17.5f)
        return 14.5f;
    return 19.0f;
}

juce::Font makeUiFont (float height, bool bold)
{
    const auto h = snapFontHeight (height);
    // The choice uses the snapped height: a plain 12 becomes 11.5 and gets medium, a plain 13
    // becomes 12.5 and gets regular.
    const auto kind = bold ? UiTypefaceKind::semiBold
                           : (h <= 11.5f ? UiTypefaceKind::medium : UiTypefaceKind::regular);
    return juce::Font (getUiTypeface (kind)).withHeight (h);
}
} // namespace rvl
