/*
 * Opens the program's real main window on an engine with no audio device, then adds and removes
 * Returns through the window's own buttons and checks what that does to its size, layout and
 * keyboard focus. The main path is run(), which goes through runPhases, tearDown and finish.
 * addReturnAndMeasure compares the window before and after a click and passes on to checkMixerRow.
 * The phases share one window and build on the Return count and size left by the one before, so
 * their order matters. Since the window's timer is stopped, refreshes are called by hand.
 */
#include "selfcheck/MixerWindowSelfTest.h"

#include "engine/AudioEngine.h"
#include "engine/EngineStatusWord.h"
#include "platform/NativeWindowGeometry.h"
#include "selfcheck/OfflineDevice.h"
#include "selfcheck/SuiteFrame.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainProjectState.h"
#include "ui/main/MainWindow.h"
#include "ui/main/MainWindowGeometry.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/main/SettingsAndUpdate.h"

#include <cmath>
#include <stdexcept>

/*  Implementation notes
    Everything runs on the message thread; window work happens only inside the pumps. The
    main component's own tick never runs: the suite calls it where the program's tick would.
    On X11 the window manager keeps a maximised window's restore rectangle to itself, so the
    restore placement is the one the window's peer keeps; maximise and restore go through
    the window's own full-screen switch, which on a native title bar is the window
    manager's maximise. */

namespace rvl
{
namespace
{
using platform::NativeRect;

// Upper bound for the window's growth, used together with the work area: a usable width of 1920
// gives a cap of 1920, one of 3840 gives 3200.
constexpr int widthCap = 3200;

juce::var rectToJson (juce::Rectangle<int> r)
{
    return juce::Array<juce::var> { r.getX(), r.getY(), r.getWidth(), r.getHeight() };
}

juce::var rectToJson (NativeRect r)
{
    return juce::Array<juce::var> { r.x, r.y, r.width, r.height };
}

juce::String describe (juce::Rectangle<int> r) { return r.toString(); }

juce::String describe (NativeRect r)
{
    return juce::String (r.x) + " " + juce::String (r.y) + " " + juce::String (r.width) + " " + juce::String (r.height);
}

/** The main component's Return refresh where it has one, else its tick (which runs it). */
template <typename Main>
void refreshReturns (Main& main)
{
    // The test for the member works because Main is a template parameter: the branch that does not
    // fit is discarded instead of failing to compile.
    if constexpr (requires { main.getReturnsAndRack().refreshReturnStrips(); })
        main.getReturnsAndRack().refreshReturnStrips();
    else
        main.timerCallback();
}

const selftest::SuitePolicy& policy()
{
    // Built on the first call and kept for the whole run, so the reference handed to the suite
    // stays valid.
    static const selftest::SuitePolicy p = []
    {
        selftest::SuitePolicy q;
        q.suiteSwitch = "--mixer-window-selftest";
        q.resultFile = "mixer-window-results.json";
        q.exceptions = { selftest::ExceptionPolicy::Form::namedRecord, "Native mixer window smoke completed without exception",
                         "Unknown exception" };
        // A failed check and a failed write of the results both end in 6, so the exit code alone
        // does not tell them apart.
        q.failedCheckExitCode = 6;
        q.failedWriteExitCode = 6;
        return q;
    }();
    return p;
}

// Holds the state of one run. The window is built on the engine and is declared after it, so it is
// destroyed first even if tearDown was not reached; the isolated folder outlives both.
class MixerWindowRun
{
public:
    explicit MixerWindowRun (selftest::SuiteRun& suiteRun)
        : suite (suiteRun)
        , reportFolder (suiteRun.getReportFolder())
        , log (suiteRun.getLog())
    {
    }

    int run();

private:
    // Reading the window --------------------------------------------------------------
    MainComponent& main() const { return window->getMainComponent(); }

    juce::Rectangle<int> usableWorkArea() const
    {
        const auto& displays = juce::Desktop::getInstance().getDisplays();
        // Before the window exists the primary display is used, and without any display the
        // fallback area, so callers get a rectangle in each case.
        const auto* display = window != nullptr ? displays.getDisplayForRect (window->getBounds()) : displays.getPrimaryDisplay();
        return display != nullptr ? mainwindow::usableArea (display->userArea) : mainwindow::fallbackUsableArea();
    }

    int usableWidth() const
    {
        const int w = usableWorkArea().getWidth();
        // Guards the width limits computed from this value against a work area that is empty.
        return w > 0 ? w : 1280;
    }

    // A frame that cannot be read becomes an empty rectangle. Two unreadable frames therefore
    // compare equal, which is why the start checks demand a visible window and a width above zero.
    NativeRect nativeWindowRect() { return native.frameRect (handle).value_or (NativeRect {}); }

    // Factor from the framework's units to native pixels: at 1.5 a width of 200 is 300 pixels.
    // Without a peer it is 1.0.
    double platformScale() const
    {
        auto* peer = window != nullptr ? window->getPeer() : nullptr;
        return peer != nullptr ? peer->getPlatformScaleFactor() : 1.0;
    }

    bool isZoomed() { return native.isMaximised (handle); }

    bool audioStaysClosed() const
    {
        // Asks for four things together: no open device, a stopped engine, the routing text that
        // says so, and the safety hold. Rewording that text in the engine would make this false.
        return ! engine->isDeviceOpen() && engine->isStopped() && engine->describeRouting().contains ("No audio stream is open.")
               && isStatusHeld (engine->getStatus());
    }

    int returnCount() const
    {
        int n = 0;
        // Looks at the engine's four lanes and not at the strips, so the count holds even when the
        // screen has not been refreshed yet.
        for (int i = 0; i < 4; ++i)
            n += engine->getReturnLane (i).present.load() != 0 ? 1 : 0;
        return n;
    }

    juce::Component* returnsCanvas() const { return main().findControl ("returnsCanvas"); }
    juce::Button* addButton() const { return dynamic_cast<juce::Button*> (main().findControl ("addReturn")); }

    /** The shown Return strips, left to right. */
    juce::Array<juce::Component*> returnStrips() const
    {
        juce::Array<juce::Component*> strips;
        if (auto* canvas = returnsCanvas())
            for (auto* child : canvas->getChildren())
                if (child != addButton() && child->isVisible())
                    strips.add (child);
        // The order of the children need not be the order on screen. removeLastReturn relies on
        // the last entry being the rightmost strip.
        std::sort (strips.begin(), strips.end(), [] (juce::Component* a, juce::Component* b)
                   {
                       return a->getX() < b->getX();
                   });
        return strips;
    }

    juce::Viewport* mixerViewport() const
    {
        // Finds the viewport by climbing from the canvas. Null is a possible answer, which
        // checkMixerRow turns into a failed check.
        auto* canvas = main().findControl ("mixerCanvas");
        return canvas != nullptr ? canvas->findParentComponentOfClass<juce::Viewport>() : nullptr;
    }

    juce::Viewport* returnsViewport() const
    {
        auto* canvas = returnsCanvas();
        return canvas != nullptr ? canvas->findParentComponentOfClass<juce::Viewport>() : nullptr;
    }

    /** The window's bounds as the framework knows them match the X server's. */
    bool isGeometryInSync()
    {
        const auto client = native.clientRect (handle);
        if (! client.has_value())
            return false;
        const double s = platformScale();
        // Each value is scaled and rounded by itself and must match exactly: at a scale of 1.25, x
        // = 101 gives 126.25 and so 126.
        const auto b = window->getBounds();
        return client->x == (int)std::lround (s * b.getX()) && client->y == (int)std::lround (s * b.getY())
               && client->width == (int)std::lround (s * b.getWidth()) && client->height == (int)std::lround (s * b.getHeight());
    }

    /** Pumps minimumMs, then on until done() holds, the framework's bounds match the X
        server's and neither has changed for one more pump, for at most 3 s. The window
        manager answers every resize, maximise and map asynchronously, later on a loaded
        machine. retry runs every 400 ms while done() does not hold. */
    void settleWindow (double minimumMs, const std::function<bool()>& done = {}, const std::function<void()>& retry = {})
    {
        // Running into the limit is not reported. Callers check the result themselves, so a window
        // that never settles shows up as a failure of the next check.
        suite.pump (minimumMs);
        const auto start = juce::Time::getMillisecondCounterHiRes();
        auto bounds = window->getBounds();
        auto frame = nativeWindowRect();
        int unchanged = 0;
        while (juce::Time::getMillisecondCounterHiRes() - start < 3000.0)
        {
            suite.pump (40);
            const auto nowBounds = window->getBounds();
            const auto nowFrame = nativeWindowRect();
            // Counts pumps in a row without a change; any movement starts again from zero. Changes
            // are measured against the pump before, not against the start.
            unchanged = nowBounds == bounds && nowFrame == frame ? unchanged + 1 : 0;
            const bool inSync = isGeometryInSync();
            // Without done a single quiet pump with matching geometry is enough. That can also be
            // the state before the window manager has reacted, so pass done where a change is
            // expected.
            if (unchanged > 0 && inSync && (! done || done()))
                return;
            // A frame moved without a notice leaves the framework's bounds behind for good.
            if (! inSync && unchanged >= 5)
                native.announceGeometry (handle);
            // Ten quiet pumps of 40 ms make the 400 ms. A window that is still moving resets the
            // count, so a request is not repeated into the middle of a change.
            if (retry && done && ! done() && unchanged > 0 && unchanged % 10 == 0)
                retry();
            bounds = nowBounds;
            frame = nowFrame;
        }
    }

    // Phases ---------------------------------------------------------------------------
    void addReturnAndMeasure (const juce::String& phase, bool maximised);
    void checkMixerRow (const juce::String& phase);
    void checkKeyboardFocus (const juce::String& phase);
    void removeLastReturn();
    void writeSnapshot (const juce::String& phase);
    void runPhases();
    void tearDown();
    int finish();

    selftest::SuiteRun& suite;
    juce::File reportFolder;
    selftest::CheckLog& log;
    selftest::IsolatedRoot isolated;
    platform::NativeWindowGeometry native;
    std::unique_ptr<AudioEngine> engine;
    std::unique_ptr<MainWindow> window;
    std::uintptr_t handle = 0;
    juce::Array<juce::var> measurements, captures;
};

void MixerWindowRun::addReturnAndMeasure (const juce::String& phase, bool maximised)
{
    // Everything the expectations need is read before the click: bounds, native frame, preferred
    // size, count and remembered height. Reading any of it later would compare the new state with
    // itself.
    auto& m = main();
    const auto before = window->getBounds();
    const auto nativeBefore = nativeWindowRect();
    const int p0 = m.getPreferredWidth(), q0 = m.getPreferredHeight();
    const int count = returnCount();
    const int cap = juce::jmin (usableWidth(), widthCap);
    // The height the window remembers. If it equals the present height, the window may grow in
    // height; if not, the user's own height is expected to stay.
    const int selfSetHeight = window->getRememberedHeight();

    auto* add = addButton();
    // The lines below use the pointer unchecked, so they depend on require not returning when the
    // check fails.
    log.require (phase + ": production Add Return button is available", add != nullptr && add->isVisible() && add->isEnabled());
    add->grabKeyboardFocus();
    suite.pump (5);
    // triggerClick posts the click as a message, so nothing has happened yet when it returns. The
    // settling that follows delivers it and waits for the resize.
    add->triggerClick();
    settleWindow (80);

    const int p1 = m.getPreferredWidth();
    const int delta = p1 - p0;
    const int w0 = before.getWidth(), h0 = before.getHeight();
    // Growth follows the preferred width up to the cap and never goes below the old width. With w0
    // = 1400, delta = 180 and cap = 1500, 1580 is cut to 1500; with w0 = 1600 and the same cap it
    // stays 1600. A maximised window keeps its width.
    const int expectedWidth = maximised ? w0 : juce::jmax (w0, juce::jmin (cap, w0 + delta));
    const auto after = window->getBounds();
    const auto nativeAfter = nativeWindowRect();
    const double s = platformScale();

    log.require (phase + ": button adds exactly one Return", returnCount() == count + 1,
                 "before=" + juce::String (count) + ", after=" + juce::String (returnCount()));

    // Compares growth with growth, so the width of the frame's borders cancels out. At a scale of
    // 1.5, 100 units more should be 150 pixels more; two pixels either way are allowed for
    // rounding.
    const int nativeWidthError = nativeAfter.width - nativeBefore.width - (int)std::lround (s * (expectedWidth - w0));
    log.record (phase + ": native width follows positive preferred delta and cap",
                delta > 0 && after.getWidth() == expectedWidth && std::abs (nativeWidthError) <= 2,
                "delta=" + juce::String (delta) + ", width=" + juce::String (after.getWidth()) + ", expected="
                    + juce::String (expectedWidth) + ", nativeError=" + juce::String (nativeWidthError));

    int expectedHeight = h0;
    // With h0 = 700, 40 units more of preferred height and a work area of 720, 740 is cut to 720.
    // A window already taller than the work area keeps its height through the outer jmax.
    if (! maximised && h0 == selfSetHeight)
        expectedHeight = juce::jmax (h0, juce::jmin (usableWorkArea().getHeight(), h0 + (m.getPreferredHeight() - q0)));
    const int nativeHeightError = nativeAfter.height - nativeBefore.height - (int)std::lround (s * (expectedHeight - h0));
    log.record (phase + ": height respects Send reserve, manual resize and work area",
                after.getHeight() == expectedHeight && std::abs (nativeHeightError) <= 2,
                "height=" + juce::String (after.getHeight()) + ", expected=" + juce::String (expectedHeight)
                    + ", nativeError=" + juce::String (nativeHeightError));
    log.record (phase + ": physical audio stays closed and muted", audioStaysClosed());

    // The var made below takes over this reference-counted object, so it must not be deleted here.
    auto* entry = new juce::DynamicObject();
    entry->setProperty ("phase", phase);
    entry->setProperty ("returns", returnCount());
    entry->setProperty ("previousPreferred", p0);
    entry->setProperty ("preferred", p1);
    entry->setProperty ("delta", delta);
    entry->setProperty ("cap", cap);
    entry->setProperty ("expectedWidth", expectedWidth);
    entry->setProperty ("before", rectToJson (before));
    entry->setProperty ("after", rectToJson (after));
    entry->setProperty ("nativeBefore", rectToJson (nativeBefore));
    entry->setProperty ("nativeAfter", rectToJson (nativeAfter));
    entry->setProperty ("platformScale", s);
    entry->setProperty ("maximised", maximised);
    measurements.add (juce::var (entry));

    checkMixerRow (phase);
}

void MixerWindowRun::checkMixerRow (const juce::String& phase)
{
    const auto& l = main().getLiveLayout();
    // Listed from left to right, because the loop compares each group with its left neighbour.
    const Rect groups[] = { l.micColumn, l.appColumn, l.streamColumn, l.returnsArea, l.musicStrip, l.soundStrip };
    bool oneRow = true;
    juce::String observed;
    for (size_t i = 0; i < std::size (groups); ++i)
    {
        const auto& g = groups[i];
        // Each group must start at the top, have a size and leave at least 8 units to its
        // neighbour: if one ends at 900, the next may start at 908 but not at 907. The first group
        // has no neighbour to compare with.
        if (g.getY() != 0 || g.getWidth() <= 0 || g.getHeight() <= 0 || (i > 0 && g.getX() < groups[i - 1].getRight() + 8))
        {
            oneRow = false;
            observed << (observed.isEmpty() ? "" : ", ") << "group" << (int)i << "=" << describe (g);
        }
    }
    const auto strips = returnStrips();
    // With no Returns there are no strips and this loop adds nothing, so the row is then judged by
    // the groups alone.
    for (auto* strip : strips)
        if (strip->getY() != 0 || ! strip->isVisible())
        {
            oneRow = false;
            observed << (observed.isEmpty() ? "" : ", ") << "strip=" << describe (strip->getBounds());
        }
    log.record (phase + ": all six groups and Return strips stay on one y=0 row", oneRow, observed);

    auto* outer = mixerViewport();
    auto* inner = returnsViewport();
    const int contentWidth = outer != nullptr && outer->getViewedComponent() != nullptr ? outer->getViewedComponent()->getWidth() : 0;
    const int contentHeight = outer != nullptr && outer->getViewedComponent() != nullptr ? outer->getViewedComponent()->getHeight() : 0;
    const int visibleWidth = outer != nullptr ? outer->getViewWidth() : 0;
    // The horizontal bar must be visible exactly when the content is wider than the view: content
    // of 1800 in a view of 1500 needs it, and content of 1500 must not show it.
    const bool overflow = contentWidth > visibleWidth;
    bool unwrapped = true;
    const int firstY = strips.isEmpty() ? 0 : strips.getReference (0)->getY();
    for (auto* strip : strips)
        unwrapped = unwrapped && strip->getY() == firstY;
    // The inner viewport must stand at position 0, as the outer one does the scrolling. The
    // content must also be as high as the first group, so a second row of strips would be noticed.
    const bool ok = outer != nullptr && inner != nullptr && outer->getHorizontalScrollBar().isVisible() == overflow
                    && ! outer->getVerticalScrollBar().isVisible() && unwrapped && inner->getViewPositionX() == 0
                    && contentHeight == groups[0].getHeight();
    log.record (phase + ": overflow belongs to outer mixer, never wrapped or nested Returns", ok,
                "content=" + juce::String (contentWidth) + ", view=" + juce::String (visibleWidth)
                    + ", overflow=" + juce::String (overflow ? 1 : 0));
}

void MixerWindowRun::checkKeyboardFocus (const juce::String& phase)
{
    // The window must be in front and active, since a component of an inactive window cannot get
    // the keyboard focus.
    window->toFront (true);
    suite.pump (20);
    auto& m = main();
    int controls = 0;
    bool allRevealed = true;
    juce::String firstHidden;

    // A std::function, because the lambda calls itself for the children.
    std::function<void (juce::Component&)> walk = [&] (juce::Component& parent)
    {
        for (auto* child : parent.getChildren())
        {
            const bool isSlider = dynamic_cast<juce::Slider*> (child) != nullptr;
            const bool isControl = isSlider || dynamic_cast<juce::Button*> (child) != nullptr
                                   || dynamic_cast<juce::TextEditor*> (child) != nullptr;
            // Hidden, disabled and non-focusable controls are passed over, so the result speaks
            // for those a user could reach with the keyboard at this moment.
            if (isControl && child->isShowing() && child->isEnabled() && child->getWantsKeyboardFocus())
            {
                child->grabKeyboardFocus();
                suite.pump (5);
                ++controls;
                // With true, focus held by a child of the control counts too, as when a slider
                // hands it to its text box.
                bool revealed = child->hasKeyboardFocus (true);
                // Climbs to the main component and tests each viewport on the way. A control
                // inside the Returns area must lie fully within the view of the inner viewport and
                // of the outer one.
                for (auto* p = child->getParentComponent(); p != nullptr && p != &m; p = p->getParentComponent())
                    if (auto* viewport = dynamic_cast<juce::Viewport*> (p))
                        if (auto* content = viewport->getViewedComponent())
                        {
                            // Bounds are relative to the control's parent, while the view area is
                            // relative to the viewport's content. They are brought into the
                            // content's coordinates before the two are compared.
                            const auto area = content->getLocalArea (child->getParentComponent(), child->getBounds());
                            revealed = revealed && viewport->getViewArea().contains (area);
                        }
                if (! revealed && firstHidden.isEmpty())
                    firstHidden = child->getComponentID().isNotEmpty() ? child->getComponentID() : child->getTitle();
                allRevealed = allRevealed && revealed;
            }
            // The inside of a slider is left out, so its text box is not counted as a control of
            // its own.
            if (! isSlider)
                walk (*child);
        }
    };
    walk (m);
    juce::String observed = "controls=" + juce::String (controls);
    if (firstHidden.isNotEmpty())
        observed << ", firstHidden=" << firstHidden;
    // At least one control must have been visited, or a window without any would pass.
    log.record (phase + ": actual keyboard focus reveals every enabled mixer control", allRevealed && controls > 0, observed);
}

void MixerWindowRun::removeLastReturn()
{
    log.require ("Return exists for production Remove action", returnCount() > 0);
    juce::Button* remove = nullptr;
    const auto strips = returnStrips();
    // The rightmost strip is the one removed; without strips, remove stays null and the check
    // below reports it.
    if (auto* last = strips.isEmpty() ? nullptr : strips.getReference (strips.size() - 1))
        for (auto* child : last->getChildren())
            if (auto* b = dynamic_cast<juce::Button*> (child); b != nullptr && (b->getTitle() == "Remove Return" || b->getName() == "Remove Return"))
                remove = b;
    log.require ("Production Remove Return button exists", remove != nullptr && remove->isEnabled());

    // Taken before the click, since the record at the end demands the very same position and size
    // afterwards.
    const auto bounds = window->getBounds();
    const auto nativeBounds = nativeWindowRect();
    const int count = returnCount();
    remove->triggerClick();
    // The click is a posted message, so the pump has to run before the confirmation can be open.
    suite.pump (40);
    auto& modal = *juce::ModalComponentManager::getInstance();
    log.require ("Production Remove opens its confirmation", modal.getNumModalComponents() > 0);
    // Closes the confirmation with the result 1, which stands for consent here: the check that
    // follows demands that the Return is gone.
    if (auto* dialog = modal.getModalComponent (0))
        dialog->exitModalState (1);
    settleWindow (50);
    // The window's own tick is stopped, so the strips have to be refreshed by hand to match the
    // engine again.
    refreshReturns (main());
    log.require ("Confirmed removal removes one Return", returnCount() == count - 1,
                 "before=" + juce::String (count) + ", after=" + juce::String (returnCount()));
    const auto nativeNow = nativeWindowRect();
    log.record ("Removal never shrinks or moves native window", window->getBounds() == bounds && nativeNow == nativeBounds,
                "before=" + describe (bounds) + " / " + describe (nativeBounds) + ", after=" + describe (window->getBounds())
                    + " / " + describe (nativeNow));
}

void MixerWindowRun::writeSnapshot (const juce::String& phase)
{
    const auto file = reportFolder.getChildFile (phase + "-component-snapshot.png");
    // Paints the component into an image at scale 1, so neither the window frame nor what covers
    // the window on screen can appear in it. The capture entry says so, and is added even when
    // writing failed.
    const bool written = selftest::writeComponentSnapshot (main(), file, 1.0f);
    auto* capture = new juce::DynamicObject();
    capture->setProperty ("phase", phase);
    capture->setProperty ("file", file.getFullPathName());
    capture->setProperty ("kind", "MainComponent snapshot only; no native frame or desktop capture");
    capture->setProperty ("written", written);
    captures.add (juce::var (capture));
    log.record (phase + ": write accurately labelled component snapshot", written);
}

void MixerWindowRun::runPhases()
{
    // 1. The isolated user data.
    const bool made = isolated.create (reportFolder, "mixer-window-");
    // The places for settings and documents are taken from the isolated folder, and the check
    // below demands that the data root lies beneath the report folder before the engine or window
    // is made.
    const UserDataLocations locations { isolated.getInstall(), isolated.getUserData(), isolated.getDocuments() };
    log.require ("Prepare isolated AppDataPaths beneath report directory",
                 made && ensureUserDataFolder (locations).wasOk() && locations.dataRoot.isAChildOf (reportFolder));

    // 2. The engine and the real window.
    engine = makeSuiteEngine (true, isolated.getUserData().getChildFile ("Vst"), true);
    window = std::make_unique<MainWindow> (*engine, locations, true);
    log.require ("Real MainWindow owns MainComponent", dynamic_cast<MainComponent*> (window->getContentComponent()) != nullptr);

    // 3. The suite drives the tick.
    auto& m = main();
    // Stopped before the first pump, so that no tick can change the window between two
    // measurements. The last check of this method confirms that nothing started it again.
    m.stopTimer();
    selftest::SettleOptions settle;
    settle.limitMs = 15000.0;
    settle.pumpEachCycle = true;
    // Device discovery has to be finished first, as it could otherwise change the layout in the
    // middle of a measurement. The limit is 15 seconds.
    selftest::settleMainComponent (m, settle, policy().pump);
    log.require ("Initial device discovery settles without starting audio",
                 ! m.getStatusCopy().busy && ! m.getStatusCopy().audioRequested && m.getProjectSession().getProjectState().pendingProject == nullptr);

    // 4. The native window.
    refreshReturns (m);
    // Without a peer the handle stays 0, and the check after settling fails on it.
    if (auto* peer = window->getPeer())
        handle = (std::uintptr_t)peer->getNativeHandle();
    settleWindow (120, [this]
                  {
                      return native.isViewable (handle) && window->isShowing();
                  });
    log.require ("Actual native HWND exists and window is showing",
                 handle != 0 && native.isViewable (handle) && ! native.isMinimised (handle) && window->isShowing() && m.isShowing(),
                 "handle=" + juce::String (handle != 0 ? 1 : 0) + ", viewable=" + juce::String (native.isViewable (handle) ? 1 : 0)
                     + ", minimised=" + juce::String (native.isMinimised (handle) ? 1 : 0)
                     + ", showing=" + juce::String (window->isShowing() ? 1 : 0) + juce::String (m.isShowing() ? 1 : 0));

    // 5-7. The start state.
    const auto settings = isolated.getUserData().getChildFile ("Ravelinthorpe-settings.xml");
    log.require ("Requested inline mixer starts with zero Returns and isolated settings",
                 m.isVocalPresetProject() && m.getProjectSession().getProjectState().presetSession != nullptr && returnCount() == 0
                     && m.getSettingsAndUpdate().getSettingsFile() == settings && ! m.isTimerRunning(),
                 "session=" + juce::String (m.getProjectSession().getProjectState().presetSession != nullptr ? 1 : 0)
                     + ", vocalPresetProject=" + juce::String (m.isVocalPresetProject() ? 1 : 0)
                     + ", returns=" + juce::String (returnCount()) + ", settings=" + m.getSettingsAndUpdate().getSettingsFile().getFullPathName());
    log.require ("Synthetic engine has no open physical audio device", engine->isSyntheticMicrophone() && audioStaysClosed());
    // Gives the later growth checks a known start: with 1600 preferred and 1440 usable, the window
    // must open at 1440.
    log.record ("Zero Returns uses the initial preferred native-window width",
                window->getWidth() == juce::jmin (usableWidth(), m.getPreferredWidth()) && nativeWindowRect().width > 0,
                "width=" + juce::String (window->getWidth()) + ", preferred=" + juce::String (m.getPreferredWidth()));

    // 8-10. Growing to four Returns.
    checkMixerRow ("returns-0");
    checkKeyboardFocus ("returns-0");
    writeSnapshot ("returns-0");
    // Four is the number of lanes returnCount looks at. The Add button is tested after the last of
    // them, when it must be hidden and disabled.
    for (int i = 1; i <= 4; ++i)
    {
        const auto phase = "returns-" + juce::String (i);
        addReturnAndMeasure (phase, false);
        writeSnapshot (phase);
    }
    auto* add = addButton();
    log.record ("Four Return limit hides and disables Add", add != nullptr && ! add->isVisible() && ! add->isEnabled());
    checkKeyboardFocus ("returns-4");
    // Brings the count from four to three, so that Add is available again for the check after the
    // manual resize.
    removeLastReturn();

    // 11-12. A manual width change through the window system.
    const auto wide = window->getBounds();
    const int nativeHeight = nativeWindowRect().height;
    const int compactWidth = juce::jmin (usableWidth(), 1100);
    // At most 120 units, and no narrower than the compact width: from 1500 it takes 120, from 1160
    // it takes 60, and from 1100 nothing is left and the check below fails.
    const int step = juce::jmin (wide.getWidth() - compactWidth, 120);
    log.require ("Workspace permits a real manual width change", step > 0,
                 "width=" + juce::String (wide.getWidth()) + ", minimum=" + juce::String (compactWidth));
    const double s = platformScale();
    // Resizes through the window system and not through setSize, so the framework has to learn of
    // the new size by itself. Width and step are rounded separately: at 1.25, 1501 and 120 give
    // 1876 - 150 = 1726 pixels.
    log.require ("Manual native SetWindowPos succeeds",
                 native.resizeClient (handle, (int)std::lround (s * wide.getWidth()) - (int)std::lround (s * step),
                                      (int)std::lround (s * wide.getHeight())));
    settleWindow (80, [this, wide]
                  {
                      return window->getWidth() != wide.getWidth();
                  });
    log.record ("Manual resize reaches JUCE and preserves native height",
                window->getWidth() < wide.getWidth() && window->getHeight() == wide.getHeight()
                    && nativeWindowRect().height == nativeHeight,
                "before=" + describe (wide) + ", after=" + describe (window->getBounds()) + ", native="
                    + describe (nativeWindowRect()));

    // 13. A manual height is kept while Returns are added.
    window->setSize (window->getWidth(), window->getHeight() - 36);
    settleWindow (50);
    // Read after settling, so it is the height the window really took and not the one asked for.
    const int manualHeight = window->getHeight();
    addReturnAndMeasure ("after-manual-resize", false);
    // Demands the chosen height outright, whichever branch addReturnAndMeasure used for its own
    // expectation.
    log.record ("Adding Returns preserves a manually selected native height", window->getHeight() == manualHeight,
                "height=" + juce::String (window->getHeight()) + ", chosen=" + juce::String (manualHeight));

    // 14-15. The workspace or 3200-pixel cap.
    const int cap = juce::jmin (usableWidth(), widthCap);
    // The count is back at four here. The width goes straight to the cap, so the next addition has
    // no room left to grow into.
    window->setSize (cap, window->getHeight());
    settleWindow (80);
    log.record ("Native window can reach workspace/3200 cap", window->getWidth() == cap,
                "width=" + juce::String (window->getWidth()) + ", cap=" + juce::String (cap));
    // Removing one first is needed because Add is hidden at four. At the cap the expected width is
    // then the present one, although the preferred width still grows.
    removeLastReturn();
    addReturnAndMeasure ("positive-growth-at-cap", false);
    checkMixerRow ("at-workspace-cap");
    checkKeyboardFocus ("at-workspace-cap");
    writeSnapshot ("at-workspace-cap");

    // 16. Compact: the outer mixer scrolls.
    window->setSize (compactWidth, window->getHeight());
    settleWindow (80);
    auto* outer = mixerViewport();
    // Makes sure the content really is wider than the view. Without overflow the two checks below
    // would pass without having tested any scrolling.
    log.require ("Compact native window exercises actual outer horizontal overflow",
                 outer != nullptr && outer->getViewedComponent() != nullptr
                     && outer->getViewWidth() < outer->getViewedComponent()->getWidth());
    checkMixerRow ("compact-overflow");
    checkKeyboardFocus ("compact-overflow");
    writeSnapshot ("compact-overflow");

    // 17. Back to none.
    while (returnCount() > 0)
        removeLastReturn();

    // 18. Maximised.
    // The framework resizes the window right after asking for the maximise; a window manager
    // that takes the resize second drops the maximise, so the request is made again.
    window->setFullScreen (true);
    settleWindow (
        120, [this]
        {
            return isZoomed();
        },
        [this]
        {
            native.requestMaximised (handle, true);
        });
    log.require ("Native Windows maximise is recognised by JUCE", isZoomed() && window->isFullScreen(),
                 "zoomed=" + juce::String (isZoomed() ? 1 : 0) + ", fullScreen=" + juce::String (window->isFullScreen() ? 1 : 0));
    // Taken once, after the maximise has settled. The loop compares with these values and not with
    // the step before, so small shifts cannot add up unnoticed.
    const auto maxBounds = window->getBounds();
    const auto maxNative = nativeWindowRect();
    auto* peer = window->getPeer();
    // The bounds the peer will return to after maximising. They must stay the same too, or a
    // Return added now would show up as a changed window on restore.
    const auto restore = peer != nullptr ? peer->getNonFullScreenBounds() : juce::Rectangle<int>();
    log.require ("Read maximised native restore placement", ! restore.isEmpty(), "restore=" + describe (restore));

    // 19-20. Returns added while maximised change nothing of the window.
    for (int i = 1; i <= 4; ++i)
    {
        const auto phase = "maximised-returns-" + juce::String (i);
        // With true, the expected width and height are the present ones, while the preferred width
        // must still have grown.
        addReturnAndMeasure (phase, true);
        const auto nowRestore = window->getPeer() != nullptr ? window->getPeer()->getNonFullScreenBounds() : juce::Rectangle<int>();
        log.record (phase + ": stays maximised without disruptive frame or restore geometry",
                    isZoomed() && window->isFullScreen() && window->getBounds() == maxBounds && nativeWindowRect() == maxNative
                        && ! nowRestore.isEmpty() && nowRestore == restore,
                    "bounds=" + describe (window->getBounds()) + ", native=" + describe (nativeWindowRect())
                        + ", restore=" + describe (nowRestore));
    }
    checkKeyboardFocus ("maximised-returns-4");
    writeSnapshot ("maximised-returns-4");

    // 21-22. Restored.
    window->setFullScreen (false);
    // Waits for the window manager to report the window as no longer maximised, and repeats the
    // request if it does not.
    settleWindow (
        80, [this]
        {
            return ! isZoomed();
        },
        [this]
        {
            native.requestMaximised (handle, false);
        });
    log.record ("Restore exits maximise without opening audio", ! isZoomed() && ! window->isFullScreen() && audioStaysClosed());
    log.record ("Main timer stayed stopped throughout native smoke", ! m.isTimerRunning());
}

void MixerWindowRun::tearDown()
{
    // An open confirmation is closed before its window goes, as after a run that broke off in
    // removeLastReturn. The pump lets the dismissal be delivered.
    juce::ModalComponentManager::getInstance()->cancelAllModalComponents();
    suite.pump (30);
    window.reset();
    suite.pump (30);
    // A handle of 0 means that no native window was ever taken, which also counts as destroyed.
    log.record ("Test HWND is destroyed before returning", handle == 0 || ! native.exists (handle));
    // The engine is missing if the run ended before it was made; there is then nothing to check.
    if (engine != nullptr)
        log.record ("Audio stayed closed and muted before engine teardown", audioStaysClosed());
    // Goes after the window, which was built on it, and before the isolated folder is removed,
    // since the engine was given a path in there.
    engine.reset();
    log.record ("Isolated temporary settings and data cleaned up", isolated.remove());
}

int MixerWindowRun::finish()
{
    // The suite supplies the object and writes it; this method adds its own entries in between.
    // The var must stay alive as long as the bare pointer is used.
    auto results = suite.startResults();
    auto* object = results.getDynamicObject();
    object->setProperty ("checks", log.getChecks());
    object->setProperty ("measurements", measurements);
    object->setProperty ("captures", captures);
    object->setProperty ("scope", "Real MainWindow; actual Win32 message pump, HWND geometry, Add/Remove UI and focus; no "
                                  "physical audio/OBS or plugin validation");
    object->setProperty ("isolatedUserRoot", isolated.getUserData().getFullPathName());
    return suite.finish (results);
}

int MixerWindowRun::run()
{
    // The phases are handed to the suite as a function, so that it can apply the exception policy
    // to them. tearDown and finish stand outside, so they follow whenever this call returns.
    suite.runPhases ([this]
                     {
                         runPhases();
                     });
    tearDown();
    return finish();
}
} // namespace

int runMixerWindowSelfTest (const juce::StringArray& tokens)
{
    return selftest::runSuite (policy(), tokens, [] (selftest::SuiteRun& suiteRun)
                               {
                                   // Lives inside the callback, so its window and engine are gone
                                   // before the suite run it refers to.
                                   MixerWindowRun run (suiteRun);
                                   return run.run();
                               });
}
} // namespace rvl
