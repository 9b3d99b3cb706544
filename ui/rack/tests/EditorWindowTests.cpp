/*
 * Tests the windows a rack opens for its effects' editors: their size, the lease a window holds on
 * the editor, and the events that close them. A test adds fixture effects, makes a rack over them
 * and opens an editor with openFirst, which selects a row and runs the rack's own open action.
 * Tests with two racks show both the same effects, so the racks compete for one editor. Pictures
 * of an editor are read from the X server once the message loop has run.
 */
#include "ui/rack/tests/RackTestSupport.h"

#include "ui/rack/EditorWindow.h"

#include <cstdlib>
#include <xcb/xcb.h>

using Mode = rvl::VstRackPanel::Mode;

namespace
{
/** What the X server shows of a window, its child windows included: a plug-in's editor is
    a native view of its own, which a component snapshot cannot see. */
juce::Image captureNativeWindow (juce::ComponentPeer& peer, juce::Rectangle<int> area)
{
    // Stays a null image when the connection, the request or the pixel format fails, so callers
    // check isValid().
    juce::Image image;
    // A connection apart from the framework's own, to the display named by the environment.
    // xcb_connect does not return null on failure, so the error is asked for separately, and even
    // a failed connection has to be disconnected.
    auto* connection = xcb_connect (nullptr, nullptr);
    if (xcb_connection_has_error (connection) == 0)
    {
        // Window ids belong to the server, not to one connection, so the framework's id works on
        // this connection too.
        const auto window = (xcb_window_t)(std::uintptr_t)peer.getNativeHandle();
        // The server refuses an area reaching outside the window or the screen, and the reply is
        // then null. The plane mask ~0u asks for all the planes.
        const auto cookie = xcb_get_image (connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, (std::int16_t)area.getX(), (std::int16_t)area.getY(),
                                           (std::uint16_t)area.getWidth(), (std::uint16_t)area.getHeight(), ~0u);
        if (auto* reply = xcb_get_image_reply (connection, cookie, nullptr))
        {
            const auto* pixels = xcb_get_image_data (reply);
            // The loop reads four bytes a pixel with no gap between rows, so a 320 by 180 area
            // needs at least 230400 bytes.
            if (reply->depth >= 24 && xcb_get_image_data_length (reply) >= area.getWidth() * area.getHeight() * 4)
            {
                image = juce::Image (juce::Image::RGB, area.getWidth(), area.getHeight(), false);
                for (int y = 0; y < area.getHeight(); ++y)
                    for (int x = 0; x < area.getWidth(); ++x)
                    {
                        // In an area 320 wide, pixel (3, 2) starts at byte (2 * 320 + 3) * 4 =
                        // 2572.
                        const auto* p = pixels + (y * area.getWidth() + x) * 4; // BGRX
                        image.setPixelAt (x, y, juce::Colour (p[2], p[1], p[0]));
                    }
            }
            // The reply is malloc'ed by xcb and pixels points into it, so it is freed only after
            // the copy.
            std::free (reply);
        }
    }
    xcb_disconnect (connection);
    return image;
}

struct Editors : rvl::test::RackTest
{
    // The reference is to a window the rack keeps, so it must not be used after the rack replaces
    // or drops that window. The count of 1 must also hold when an earlier window was open or
    // hidden.
    rvl::EditorWindow& openFirst (rvl::VstRackPanel& rack, int row = 0)
    {
        rack.selectRow (row, false);
        rack.openSelectedEditor();
        EXPECT_EQ (rack.getEditorWindowCount(), 1) << host().getStatusText();
        return *rack.getEditorWindow (0);
    }

    /** What the X server shows of an area of the window (in its own coordinates). */
    static juce::Image pictureOf (rvl::EditorWindow& window, juce::Rectangle<int> area)
    {
        auto* peer = window.getPeer();
        return peer != nullptr ? captureNativeWindow (*peer, area) : juce::Image();
    }
};
} // namespace

TEST_F (Editors, aSmallFixedEditorSitsUnstretchedInAWindowOfAtLeast320By180)
{
    add (0, "RvlSmallEditor");
    auto rack = makeRack (Mode::fullWindow);
    auto& window = openFirst (*rack);
    ASSERT_TRUE (window.holdsLease());
    auto* editor = window.getEditorComponent();
    ASSERT_NE (editor, nullptr);
    EXPECT_EQ (editor->getWidth(), 200);
    EXPECT_EQ (editor->getHeight(), 100);
    // The content keeps its minimum size around the 200 by 100 editor, which is not scaled up to
    // fill it.
    EXPECT_EQ (window.getContentComponent()->getWidth(), 320);
    EXPECT_EQ (window.getContentComponent()->getHeight(), 180);
    EXPECT_FALSE (window.isResizable());
    EXPECT_TRUE (window.isVisible());
    EXPECT_EQ (window.getName(), "RvlSmallEditor");
    EXPECT_EQ (host().getStatusText(), "Ready");

    const auto display = juce::Desktop::getInstance().getDisplays().getDisplayForRect (window.getScreenBounds())->userArea;
    EXPECT_TRUE (display.contains (window.getScreenBounds().getTopLeft()));
    // The editor is a native X11 child view, which a component snapshot cannot see: the
    // picture is taken from the X server itself.
    juce::MessageManager::getInstance()->runDispatchLoopUntil (300);
    const auto image = pictureOf (window, window.getLocalBounds());
    EXPECT_TRUE (image.isValid());
    savePng (image, "editor-window-small.png");
}

TEST_F (Editors, theSelfTestEffectOpensItsOwnEditorThroughTheHostAndDrawsIt)
{
    add (0, "Ravelinthorpe Test Effect");
    auto rack = makeRack (Mode::fullWindow);
    auto& window = openFirst (*rack);
    ASSERT_TRUE (window.holdsLease());
    auto* editor = window.getEditorComponent();
    ASSERT_NE (editor, nullptr);
    // A generic editor here would mean the host fell back instead of opening the plug-in's own
    // view.
    EXPECT_EQ (dynamic_cast<juce::GenericAudioProcessorEditor*> (editor), nullptr);
    EXPECT_EQ (editor->getWidth(), 440);
    EXPECT_EQ (editor->getHeight(), 250);
    EXPECT_EQ (window.getName(), "Ravelinthorpe Test Effect");

    // The plug-in paints its own background over most of its view; its first paint may come
    // late on a loaded machine, so the picture is taken again until it shows (bound 10 s).
    juce::Image image;
    int background = 0;
    const auto deadline = juce::Time::getMillisecondCounterHiRes() + 10000.0;
    do
    {
        juce::MessageManager::getInstance()->runDispatchLoopUntil (50);
        image = pictureOf (window, window.getLocalArea (editor, editor->getLocalBounds()));
        ASSERT_TRUE (image.isValid());
        // Counted afresh for each picture, or several partly painted ones could add up to a pass.
        background = 0;
        // Every fifth pixel both ways: 440 by 250 gives 88 * 50 = 4400 samples, and more than 4400
        // / 3 = 1466 of them must be background.
        for (int y = 0; y < image.getHeight(); y += 5)
            for (int x = 0; x < image.getWidth(); x += 5)
                background += image.getPixelAt (x, y) == juce::Colour (0xff1d2430) ? 1 : 0;
    } while (background <= image.getWidth() * image.getHeight() / 25 / 3 && juce::Time::getMillisecondCounterHiRes() < deadline);
    // Checked again because the loop also ends at the deadline.
    EXPECT_GT (background, image.getWidth() * image.getHeight() / 25 / 3);
    savePng (image, "test-effect-editor.png");
}

TEST_F (Editors, aPlugInWithoutAnEditorOfItsOwnGetsTheGenericOne)
{
    add (0, "RvlParams");
    auto rack = makeRack (Mode::fullWindow);
    auto& window = openFirst (*rack);
    EXPECT_NE (dynamic_cast<juce::GenericAudioProcessorEditor*> (window.getEditorComponent()), nullptr);
    const auto* content = window.getContentComponent();
    ASSERT_NE (content, nullptr);
    EXPECT_GE (content->getWidth(), 320);
    EXPECT_GE (content->getHeight(), 180);
}

TEST_F (Editors, anEditorHeldByAnotherRackIsRefusedAndLeavesNoWindow)
{
    add (0, "RvlWithEditor");
    auto first = makeRack (Mode::fullWindow);
    auto second = makeRack (Mode::fullWindow);
    openFirst (*first);
    // The second rack shows the same effect, whose lease the first rack's window still holds.
    second->selectRow (0, false);
    second->openSelectedEditor();
    EXPECT_EQ (second->getEditorWindowCount(), 0);
    EXPECT_EQ (host().getStatusText(), "This plugin already has an editor open");
    EXPECT_TRUE (second->getChainStatusLabel().getText().endsWith ("This plugin already has an editor open"));

    // Removal is refused as well, though this rack has no editor window itself: the lease counts,
    // whichever rack holds it.
    second->selectRow (0, false);
    second->findActionButton ("Remove")->action();
    EXPECT_EQ (host().getStatusText(), "Close the plugin editor before removing this effect");
    EXPECT_EQ (second->getNumRows(), 1);
}

TEST_F (Editors, closingReleasesTheLeaseAndTheSameEditorOpensAgain)
{
    add (0, "RvlWithEditor");
    add (0, "RvlSmallEditor");
    auto rack = makeRack (Mode::fullWindow);
    auto& window = openFirst (*rack);
    // Closing keeps the window object in the rack, so the reference can still be read below.
    window.closeButtonPressed();
    EXPECT_FALSE (window.isVisible());
    EXPECT_FALSE (window.holdsLease());
    EXPECT_EQ (rack->getEditorWindowCount(), 1) << "the hidden empty window waits for the next close";

    openFirst (*rack);
    EXPECT_TRUE (rack->getEditorWindow (0)->holdsLease());

    // Opening another effect's editor closes the first window first.
    openFirst (*rack, 1);
    EXPECT_EQ (rack->getEditorWindow (0)->getName(), "RvlSmallEditor");
    // Row 0 can be opened from another rack only because opening row 1 gave up its lease.
    auto other = makeRack (Mode::fullWindow);
    openFirst (*other, 0);
}

TEST_F (Editors, hidingTheRackSwitchingChainOrRemovingTheEffectClosesItsEditor)
{
    add (0, "RvlWithEditor");
    auto rack = makeRack (Mode::fullWindow);

    openFirst (*rack);
    // triggerClick posts the click instead of running it, so the message loop must turn before the
    // result is read.
    rack->getStreamButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);
    EXPECT_EQ (rack->getEditorWindowCount(), 0);
    rack->getVocalButton().triggerClick();
    juce::MessageManager::getInstance()->runDispatchLoopUntil (5);

    openFirst (*rack);
    // Hiding closes the editor within the call; no turn of the message loop is needed.
    rack->setVisible (false);
    EXPECT_EQ (rack->getEditorWindowCount(), 0);
    rack->setVisible (true);

    openFirst (*rack);
    // The rack that holds the editor closes it and then removes the effect, where another rack's
    // removal is refused.
    rack->findActionButton ("Remove")->action();
    EXPECT_EQ (rack->getEditorWindowCount(), 0);
    EXPECT_EQ (rack->getNumRows(), 0) << host().getStatusText();
}

// A list row is a component of its own that takes the clicks: its double-click must still
// reach the list and open the effect's editor.
TEST_F (Editors, aDoubleClickOnAListRowOpensItsEditor)
{
    add (0, "RvlSmallEditor");
    auto rack = makeRack (Mode::fullWindow);
    rack->selectRow (0, false);
    auto* row = rack->getList().getComponentForRowNumber (0);
    ASSERT_NE (row, nullptr);
    const auto centre = row->getLocalBounds().getCentre().toFloat();
    // A hand-made left click with a click count of 2, handed straight to the row. Only if the row
    // passes it on does the list open the editor.
    const juce::MouseEvent click (juce::Desktop::getInstance().getMainMouseSource(), centre, juce::ModifierKeys (juce::ModifierKeys::leftButtonModifier),
                                  juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation, juce::MouseInputSource::defaultRotation,
                                  juce::MouseInputSource::defaultTiltX, juce::MouseInputSource::defaultTiltY, row, row, juce::Time::getCurrentTime(), centre,
                                  juce::Time::getCurrentTime(), 2, false);
    row->mouseDoubleClick (click);
    EXPECT_EQ (rack->getEditorWindowCount(), 1) << host().getStatusText();
}
