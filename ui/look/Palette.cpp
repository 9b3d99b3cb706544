/*
 * Holds the dark and light colour sets, each built on first use and then shared by reference for
 * the rest of the program.
 */
#include "ui/look/Palette.h"

namespace rvl
{
namespace
{
Palette makePalette (std::initializer_list<juce::uint32> argb)
{
    jassert (argb.size() == 14);
    // Colours are matched to Palette's fields by position alone, so the lists below must follow
    // the declaration order: the fourth value, 0xffbed5ad in the dark set, becomes accent. Adding
    // or moving a field means changing this function and both lists together.
    const auto* c = argb.begin();
    return { juce::Colour (c[0]), juce::Colour (c[1]), juce::Colour (c[2]), juce::Colour (c[3]),
             juce::Colour (c[4]), juce::Colour (c[5]), juce::Colour (c[6]), juce::Colour (c[7]),
             juce::Colour (c[8]), juce::Colour (c[9]), juce::Colour (c[10]), juce::Colour (c[11]),
             juce::Colour (c[12]), juce::Colour (c[13]) };
}
} // namespace

const Palette& darkPalette()
{
    static const Palette p = makePalette ({ 0xff161c18, 0xffe7ede6, 0xff202821, 0xffbed5ad, 0xff243322,
                                            0xff303d2d, 0xffa5afa1, 0xff364034, 0xff252e25, 0xff303b2f,
                                            0xff111a15, 0xffec9890, 0xff2b352b, 0xffe6c178 });
    return p;
}

const Palette& lightPalette()
{
    static const Palette p = makePalette ({ 0xfff0f3f1, 0xff23312a, 0xffffffff, 0xff35674f, 0xffffffff,
                                            0xffe9f0e9, 0xff66756b, 0xffe3e8e3, 0xfff7f9f7, 0xffedf2ed,
                                            0xff1b2420, 0xffb94f46, 0xffe9efe9, 0xff9a6b12 });
    return p;
}
} // namespace rvl
