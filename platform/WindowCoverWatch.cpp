#include "platform/WindowCoverWatch.h"

#include "platform/XcbSession.h"

#include <algorithm>
#include <cstdlib>
#include <vector>

// Implementation notes: the server's own visibility notices would be cheaper, but the
// framework draws into 32-bit windows, which the server redirects on its own (an ARGB
// window in a 24-bit frame) and then always reports as unobscured. So the stacking order
// is read instead: the root's children bottom to top, and the rectangles of the mapped
// ones above the window's frame taken away from the window's own. Shapes are not read: a
// shaped window above counts by its bounding box.

namespace rvl::platform
{
namespace
{
struct Box
{
    int x0, y0, x1, y1; // half-open
    bool empty() const noexcept { return x0 >= x1 || y0 >= y1; }
};

/** What is left of each box once cut is taken away, in at most four boxes per box. */
void subtract (std::vector<Box>& boxes, const Box& cut)
{
    std::vector<Box> left;
    for (const auto& b : boxes)
    {
        const Box overlap { std::max (b.x0, cut.x0), std::max (b.y0, cut.y0), std::min (b.x1, cut.x1), std::min (b.y1, cut.y1) };
        if (overlap.empty())
        {
            left.push_back (b);
            continue;
        }
        for (const Box& piece : { Box { b.x0, b.y0, b.x1, overlap.y0 }, Box { b.x0, overlap.y1, b.x1, b.y1 },
                                  Box { b.x0, overlap.y0, overlap.x0, overlap.y1 }, Box { overlap.x1, overlap.y0, b.x1, overlap.y1 } })
            if (! piece.empty())
                left.push_back (piece);
    }
    boxes = std::move (left);
}
} // namespace

struct WindowCoverWatch::Native
{
    XcbSession session;

    /** The child of the root that holds the window (its frame under a window manager). */
    xcb_window_t topLevelOf (xcb_window_t window)
    {
        auto* c = session.get();
        for (int depth = 0; depth < 16; ++depth)
        {
            auto* tree = xcb_query_tree_reply (c, xcb_query_tree (c, window), nullptr);
            if (tree == nullptr)
                return XCB_NONE;
            const auto parent = tree->parent;
            std::free (tree);
            if (parent == session.getRoot())
                return window;
            if (parent == XCB_NONE)
                return XCB_NONE;
            window = parent;
        }
        return XCB_NONE;
    }
};

WindowCoverWatch::WindowCoverWatch()
    : native (std::make_unique<Native>())
{
}

WindowCoverWatch::~WindowCoverWatch() = default;

bool WindowCoverWatch::isFullyCovered (std::uintptr_t window)
{
    bool connected = false;
    if (window == 0 || window > 0xffffffffu || ! native->session.ensureConnected (connected))
        return false;
    auto* c = native->session.get();
    const auto root = native->session.getRoot();
    const auto id = (xcb_window_t)window;

    // The first round's questions all at once, then their answers: one wait, where asking
    // them one by one waited seven times, each a trip through a busy X server.
    const auto sizeAsked = xcb_get_geometry (c, id);
    const auto originAsked = xcb_translate_coordinates (c, id, root, 0, 0);
    const auto screenAsked = xcb_get_geometry (c, root);
    const auto ownTreeAsked = xcb_query_tree (c, id);
    const auto rootTreeAsked = xcb_query_tree (c, root);
    auto* size = xcb_get_geometry_reply (c, sizeAsked, nullptr);
    auto* origin = xcb_translate_coordinates_reply (c, originAsked, nullptr);
    auto* screen = xcb_get_geometry_reply (c, screenAsked, nullptr);
    auto* ownTree = xcb_query_tree_reply (c, ownTreeAsked, nullptr);
    auto* tree = xcb_query_tree_reply (c, rootTreeAsked, nullptr);
    std::vector<Box> shown;
    if (size != nullptr && origin != nullptr && screen != nullptr)
    {
        const Box own { origin->dst_x, origin->dst_y, origin->dst_x + size->width, origin->dst_y + size->height };
        const Box onScreen { std::max (own.x0, 0), std::max (own.y0, 0), std::min (own.x1, (int)screen->width),
                             std::min (own.y1, (int)screen->height) };
        if (! onScreen.empty())
            shown.push_back (onScreen);
    }
    const auto parent = ownTree != nullptr ? ownTree->parent : (xcb_window_t)XCB_NONE;
    std::free (size);
    std::free (origin);
    std::free (screen);
    std::free (ownTree);
    if (tree == nullptr || shown.empty() || parent == XCB_NONE)
    {
        std::free (tree);
        return false; // gone, unmapped off the screen, or not on this root
    }
    const auto* children = xcb_query_tree_children (tree); // bottom to top
    const auto n = xcb_query_tree_children_length (tree);
    // The window itself on the root, or its frame (a window manager's), or deeper: walked.
    auto top = parent == root ? id : parent;
    if (top != id && std::find (children, children + n, top) == children + n)
        top = native->topLevelOf (parent);
    if (top == XCB_NONE)
    {
        std::free (tree);
        return false;
    }
    const auto* self = std::find (children, children + n, top);
    std::vector<xcb_window_t> above (self == children + n ? children + n : self + 1, children + n);
    std::free (tree);

    // All the questions first, then the answers: one wait for the lot.
    std::vector<xcb_get_window_attributes_cookie_t> attributes;
    std::vector<xcb_get_geometry_cookie_t> places;
    for (const auto w : above)
    {
        attributes.push_back (xcb_get_window_attributes (c, w));
        places.push_back (xcb_get_geometry (c, w));
    }
    for (size_t i = 0; i < above.size(); ++i)
    {
        auto* a = xcb_get_window_attributes_reply (c, attributes[i], nullptr);
        auto* g = xcb_get_geometry_reply (c, places[i], nullptr);
        if (a != nullptr && g != nullptr && a->map_state == XCB_MAP_STATE_VIEWABLE && a->_class == XCB_WINDOW_CLASS_INPUT_OUTPUT)
        {
            const int border = 2 * g->border_width;
            subtract (shown, { g->x, g->y, g->x + g->width + border, g->y + g->height + border });
        }
        std::free (a);
        std::free (g);
    }
    return shown.empty();
}
} // namespace rvl::platform
