/*
 * Pins down the voice colour pad and the bit fields its points are packed into. The packing test
 * calls plain functions; the others hand mouse and key events straight to a pad that has no
 * window, then compare the point it holds with the reports it sent through onChange. showPoint()
 * moves the point silently, while setPoint(), keys and mouse report a move when the clamped point
 * really changes.
 */
#include "ui/look/tests/UiTestSupport.h"
#include "ui/vocalfx/VoiceColorPad.h"

#include <gtest/gtest.h>

#include <vector>

namespace rvl
{
namespace
{
/** A 320 x 220 pad (live area 194 x 158 at (63, 31)) that records every report. */
struct PadFixture : test::UiTest
{
    PadFixture()
    {
        pad.setSize (320, 220);
        pad.onChange = [this] (VoiceColor p)
        {
            reports.push_back (p);
        };
    }

    // Event and original component are both the pad, so positions are in its own coordinates. The
    // mouse-down position equals the current one, so a drag built here carries no distance from
    // its start.
    juce::MouseEvent mouseAt (juce::Point<float> position, juce::ModifierKeys mods, int clicks = 1)
    {
        const auto now = juce::Time::getCurrentTime();
        return { juce::Desktop::getInstance().getMainMouseSource(),
                 position,
                 mods,
                 juce::MouseInputSource::defaultPressure,
                 juce::MouseInputSource::defaultOrientation,
                 juce::MouseInputSource::defaultRotation,
                 juce::MouseInputSource::defaultTiltX,
                 juce::MouseInputSource::defaultTiltY,
                 &pad,
                 &pad,
                 now,
                 position,
                 now,
                 clicks,
                 false };
    }

    void press (juce::Point<float> position, juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
    {
        pad.mouseDown (mouseAt (position, mods));
    }

    // Declared before the pad, whose constructor takes it: members are initialised in the order of
    // their declaration.
    Palette palette = darkPalette();
    VoiceColorPad pad { palette };
    std::vector<VoiceColor> reports;
};

using VoiceColorPadTest = PadFixture;

juce::KeyPress key (int code, bool shift = false)
{
    return { code, shift ? juce::ModifierKeys::shiftModifier : 0, 0 };
}
} // namespace

TEST (VoiceColorPacking, pointsAreTwelveBitTwosComplementFieldsClampedToTheSquare)
{
    // x takes the low 12 bits and y the next 12. For (-1, 1) x is 0xfff and y is 0x001, which
    // gives 0x001fff. For the clamped (1000, -1000) x is 0x3e8 and y is 4096 - 1000 = 3096 =
    // 0xc18.
    const struct
    {
        int x, y;
        std::uint64_t a;
    } cases[] = {
        { 0, 0, 0x000000 },
        { -1, 1, 0x001fff },
        { 1, -1, 0xfff001 },
        { 2000, -3000, 0xc183e8 }, // the fields of (1000, -1000)
        { -1000, 1000, 0x3e8c18 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.x) + ", " + juce::String (c.y));
        EXPECT_EQ (packVoiceColorPoint (c.x, c.y), c.a);
        // Point B has the same layout 26 bits higher, so bits 24 and 25 belong to neither point.
        EXPECT_EQ (packVoiceColorPointB (c.x, c.y), c.a << 26);
        // Both points are in the word, so the unpacking of A has to mask out B; it also gives back
        // the clamped values, sign included.
        EXPECT_EQ (unpackVoiceColorPointA (c.a | (c.a << 26)),
                   (VoiceColor { std::clamp (c.x, -1000, 1000), std::clamp (c.y, -1000, 1000) }));
    }
}

TEST_F (VoiceColorPadTest, keysStepTheAxesClampAtTheEdgesAndReportOnlyRealChanges)
{
    const struct
    {
        const char* name;
        VoiceColor start;
        juce::KeyPress key;
        // Separate from the report: an arrow at the edge is still consumed, though the point stays
        // where it is. Tab must not be consumed, so that it can go on to move the focus.
        bool consumed;
        VoiceColor expected;
        bool reported;
    } cases[] = {
        { "Right steps 50", { 0, 0 }, key (juce::KeyPress::rightKey), true, { 50, 0 }, true },
        { "Left steps 50", { 0, 0 }, key (juce::KeyPress::leftKey), true, { -50, 0 }, true },
        { "Up is Clear", { 0, 0 }, key (juce::KeyPress::upKey), true, { 0, 50 }, true },
        { "Down is Soft", { 0, 0 }, key (juce::KeyPress::downKey), true, { 0, -50 }, true },
        { "Shift steps 200", { 0, 0 }, key (juce::KeyPress::downKey, true), true, { 0, -200 }, true },
        { "Shift+Right clamps", { 900, 0 }, key (juce::KeyPress::rightKey, true), true, { 1000, 0 }, true },
        { "Right at the edge", { 1000, 0 }, key (juce::KeyPress::rightKey), true, { 1000, 0 }, false },
        { "Up at the top", { 30, 1000 }, key (juce::KeyPress::upKey, true), true, { 30, 1000 }, false },
        { "Home resets", { -400, 250 }, key (juce::KeyPress::homeKey), true, { 0, 0 }, true },
        { "Home at Neutral", { 0, 0 }, key (juce::KeyPress::homeKey), true, { 0, 0 }, false },
        { "other keys pass", { 100, 0 }, key ('a'), false, { 100, 0 }, false },
        { "Tab passes", { 100, 0 }, key (juce::KeyPress::tabKey), false, { 100, 0 }, false },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        // Sets the start without a report, so what is counted below comes from the key alone.
        // Shift+Right from 900 aims at 1100 and is held at 1000, which still is a change.
        pad.showPoint (c.start);
        reports.clear();
        EXPECT_EQ (pad.keyPressed (c.key), c.consumed);
        EXPECT_EQ (pad.getPoint(), c.expected);
        // An assertion, because reports[0] below needs an entry to exist.
        ASSERT_EQ (reports.size(), c.reported ? 1u : 0u);
        if (c.reported)
        {
            EXPECT_EQ (reports[0], c.expected);
        }
    }
}

TEST_F (VoiceColorPadTest, theOwnersRefreshMovesThePointWithoutAReportAndSetPointClamps)
{
    // The silent path clamps as well: -2000 becomes -1000.
    pad.showPoint ({ 300, -2000 });
    EXPECT_EQ (pad.getPoint(), (VoiceColor { 300, -1000 }));
    EXPECT_TRUE (reports.empty());

    pad.setPoint ({ 5000, 5000 });
    ASSERT_EQ (reports.size(), 1u);
    EXPECT_EQ (reports[0], (VoiceColor { 1000, 1000 }));
    // Clamps to (1000, 1000) again. The comparison has to come after the clamping, or this would
    // count as a move.
    pad.setPoint ({ 1200, 1001 });
    EXPECT_EQ (reports.size(), 1u) << "the same point after clamping is no change";
}

TEST_F (VoiceColorPadTest, theLiveAreaMapsOntoTheSquareAndDraggingBeyondItClamps)
{
    // The margins are 63 px left and right and 31 px above and below: 320 - 126 = 194 and 220 - 62
    // = 158.
    ASSERT_EQ (pad.liveArea(), juce::Rectangle<int> (63, 31, 194, 158));
    // The centre is (160, 110), with 97 px to either side and 79 px up and down. At (111.5, 70.5)
    // x is -48.5 / 97 = -0.5 and y is 39.5 / 79 = 0.5, as y counts upwards on the pad: (-500,
    // 500).
    const struct
    {
        const char* name;
        juce::Point<float> at;
        VoiceColor expected;
    } cases[] = {
        { "left edge is Warm", { 63.0f, 110.0f }, { -1000, 0 } },
        { "right edge is Bright", { 257.0f, 110.0f }, { 1000, 0 } },
        { "top edge is Clear", { 160.0f, 31.0f }, { 0, 1000 } },
        { "bottom edge is Soft", { 160.0f, 189.0f }, { 0, -1000 } },
        { "a quarter in", { 111.5f, 70.5f }, { -500, 500 } },
        { "beyond the top left", { -40.0f, -300.0f }, { -1000, 1000 } },
        { "beyond the bottom right", { 900.0f, 900.0f }, { 1000, -1000 } },
        { "the exact centre", { 160.0f, 110.0f }, { 0, 0 } },
    };
    // Differs from the first expected point, and each row differs from the one before it, so every
    // drag has to report; a missing report would leave an older point in back().
    pad.showPoint ({ 10, 10 });
    for (const auto& c : cases)
    {
        SCOPED_TRACE (c.name);
        pad.mouseDrag (mouseAt (c.at, juce::ModifierKeys::leftButtonModifier));
        EXPECT_EQ (pad.getPoint(), c.expected);
        ASSERT_FALSE (reports.empty());
        EXPECT_EQ (reports.back(), c.expected);
    }

    // A 250 px live area makes 1/16 px exactly half a thousandth: halves round away from zero.
    pad.setSize (376, 312);
    ASSERT_EQ (pad.liveArea(), juce::Rectangle<int> (63, 31, 250, 250));
    // The centre is now (188, 156) with 125 px to each edge, so 0.0625 / 125 * 1000 = 0.5, which
    // rounds to 1. The second press gives -0.5 and must become -1; rounding halves upwards would
    // give 0 there. Sixteenths are exact in a float, so the halves are too.
    press ({ 188.0625f, 156.0f - 0.0625f });
    EXPECT_EQ (pad.getPoint(), (VoiceColor { 1, 1 }));
    press ({ 188.0f - 0.0625f, 156.0f + 0.0625f });
    EXPECT_EQ (pad.getPoint(), (VoiceColor { -1, -1 }));
}

TEST_F (VoiceColorPadTest, onlyTheLeftButtonMovesThePointAndDoubleClickResets)
{
    pad.showPoint ({ 400, 400 });
    // With the left button this corner would give (-1000, 1000), so an accepted press could not go
    // unnoticed.
    press ({ 63.0f, 31.0f }, juce::ModifierKeys::rightButtonModifier);
    press ({ 63.0f, 31.0f }, juce::ModifierKeys::middleButtonModifier);
    EXPECT_EQ (pad.getPoint(), (VoiceColor { 400, 400 }));
    EXPECT_TRUE (reports.empty());

    // Lies outside the live area, so a pad that treated it as a press would go to a corner instead
    // of Neutral.
    pad.mouseDoubleClick (mouseAt ({ 10.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ (pad.getPoint(), (VoiceColor { 0, 0 }));
    ASSERT_EQ (reports.size(), 1u);
    pad.mouseDoubleClick (mouseAt ({ 10.0f, 10.0f }, juce::ModifierKeys::leftButtonModifier, 2));
    EXPECT_EQ (reports.size(), 1u) << "Neutral again reports nothing";
}

TEST_F (VoiceColorPadTest, aPadWithoutALiveAreaIgnoresTheMouseButStillTakesKeysAndDoubleClicks)
{
    // The margins need 126 px of width and 62 px of height, so the first size has no width left,
    // the second no height and the last neither.
    for (const auto& size : { juce::Point<int> (126, 220), juce::Point<int> (320, 40), juce::Point<int> (0, 0) })
    {
        SCOPED_TRACE (size.toString());
        pad.setSize (size.x, size.y);
        EXPECT_TRUE (pad.liveArea().isEmpty());
        pad.showPoint ({ 200, 0 });
        reports.clear();
        press ({ 0.0f, 0.0f });
        pad.mouseDrag (mouseAt ({ 60.0f, 20.0f }, juce::ModifierKeys::leftButtonModifier));
        EXPECT_TRUE (reports.empty());
        EXPECT_TRUE (pad.keyPressed (key (juce::KeyPress::rightKey)));
        // The key works on the point itself, 200 + 50, and needs no area to map from.
        EXPECT_EQ (pad.getPoint(), (VoiceColor { 250, 0 }));
        pad.mouseDoubleClick (mouseAt ({ 1.0f, 1.0f }, juce::ModifierKeys::leftButtonModifier, 2));
        EXPECT_EQ (pad.getPoint(), (VoiceColor { 0, 0 }));
        // One report from the key and one from the double click; press and drag added none.
        EXPECT_EQ (reports.size(), 2u);
    }
}

TEST_F (VoiceColorPadTest, theDotSitsAtThePointAndTheBottomLabelNamesNeutral)
{
    // Finds the dot as the mean position of the pixels in the accent colour; 0.5 is added because
    // a pixel's centre lies half a pixel in from its corner.
    const auto accentCentre = [this]
    {
        const auto image = test::render (pad, palette.surface);
        double sx = 0.0, sy = 0.0;
        int n = 0;
        for (int y = 0; y < image.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (test::near (image.getPixelAt (x, y), palette.accent, 4))
                    sx += x + 0.5, sy += y + 0.5, ++n;
        // The area is about 3.14 * 6 * 6 = 113 pixels. The lower limit leaves room for blended
        // edge pixels that miss the colour tolerance, the upper one catches anything else drawn in
        // the accent colour.
        EXPECT_GT (n, 80) << "a 12 px disc";
        EXPECT_LT (n, 140);
        // A failed EXPECT does not stop the test, so the divisor is kept at 1 or more in case no
        // pixel was found.
        return juce::Point<double> (sx / std::max (n, 1), sy / std::max (n, 1));
    };
    // The reverse of the mouse mapping: -500 gives 160 - 48.5 = 111.5 across and 110 + 39.5 =
    // 149.5 down. At (1000, 1000) the dot is centred on the corner of the live area, so it must
    // not be clipped there.
    const struct
    {
        VoiceColor point;
        double x, y;
    } cases[] = {
        { { 0, 0 }, 160.0, 110.0 },
        { { 1000, 1000 }, 257.0, 31.0 },
        { { -500, -500 }, 111.5, 149.5 },
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE (juce::String (c.point.x) + ", " + juce::String (c.point.y));
        pad.showPoint (c.point);
        const auto centre = accentCentre();
        EXPECT_NEAR (centre.x, c.x, 0.6);
        EXPECT_NEAR (centre.y, c.y, 0.6);
    }

    // "Soft   ·   Neutral selected" is much wider than "Soft".
    const auto inkWidth = [this] (VoiceColor point)
    {
        pad.showPoint (point);
        const auto image = test::render (pad, palette.surface);
        int left = pad.getWidth(), right = -1;
        for (int y = pad.getHeight() - 20; y < pad.getHeight(); ++y)
            for (int x = 0; x < image.getWidth(); ++x)
                if (! test::near (image.getPixelAt (x, y), palette.surface, 24))
                    left = std::min (left, x), right = std::max (right, x);
        return right - left;
    };
    // (0, -1) is the smallest step down from Neutral, so the longer label has to disappear as soon
    // as the point leaves exact zero.
    const int neutral = inkWidth ({ 0, 0 }), soft = inkWidth ({ 0, -1 });
    EXPECT_GT (soft, 10);
    EXPECT_GT (neutral, 4 * soft);
}
} // namespace rvl
