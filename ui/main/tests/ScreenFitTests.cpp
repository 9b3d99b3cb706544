/*
 * Puts each screen into a given language, theme and size, lets the message loop run, saves a
 * picture and turns the layout defects it finds into sentences. fitProblems() does the finding in
 * three passes: texts that were cut while drawing, components whose areas overlap, and drawn texts
 * that run together. The drawing code reports through two global pointers, textFitCapture and
 * drawnTextCapture, which are set only while a capture object lives. The screen tests collect the
 * sentences of all their cases and check once at the end, so one run lists them together. The last
 * test measures how large the marks on two buttons come out.
 */
#include "diagnostics/RackPreview.h"
#include "plugins/VstChain.h"
#include "ui/look/ConfirmDialog.h"
#include "ui/look/UiPrefs.h"
#include "ui/look/UiText.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/main/MainComponent.h"
#include "ui/main/MainControls.h"
#include "ui/main/ProjectSession.h"
#include "ui/main/ReturnsAndRack.h"
#include "ui/main/ReturnsSection.h"
#include "ui/main/SettingsAndUpdate.h"
#include "ui/main/StatusBar.h"
#include "ui/main/tests/MainWindowTestSupport.h"
#include "ui/settings/SettingsView.h"

#include <gtest/gtest.h>

/*  At the default size, at the smallest the window allows, at 1366 x 768 and maximised on
    1920 x 1080, in both themes and both languages, no text of a screen is cut and no two
    texts overlap: the drawing reports what it had to cut, and every visible label, button
    and text is compared with the others. Each case is written as a PNG for a person to look at. */

namespace rvl
{
namespace
{
// While an object of this type lives, drawing code appends the texts it had to cut to issues. The
// destructor writes nullptr and not the previous pointer, so two of them must not be nested.
struct FitCapture
{
    std::vector<TextFitIssue> issues;
    FitCapture() { textFitCapture = &issues; }
    ~FitCapture() { textFitCapture = nullptr; }
};

// Checks c and its parents up to, but not including, root. The root's own visibility does not
// count, so a component that was never put on the desktop can be examined too. An alpha of 0
// counts as hidden.
bool showing (const juce::Component& c, const juce::Component& root)
{
    for (auto* p = &c; p != nullptr && p != &root; p = p->getParentComponent())
        if (! p->isVisible() || p->getAlpha() <= 0.0f)
            return false;
    return true;
}

// Works like FitCapture, with the same rule against nesting, but collects drawn texts with their
// areas whether or not they fit.
struct DrawnCapture
{
    std::vector<DrawnText> texts;
    DrawnCapture() { drawnTextCapture = &texts; }
    ~DrawnCapture() { drawnTextCapture = nullptr; }
};

/** The part of c that shows inside its parents and the root, in root coordinates. */
juce::Rectangle<float> shownArea (juce::Component& c, juce::Component& root)
{
    auto area = root.getLocalArea (&c, c.getLocalBounds());
    // Each parent on the way clips the area further. A child at x = 250 with a width of 100 inside
    // a parent 300 wide keeps 50 pixels; one that is scrolled out completely ends up empty.
    for (auto* p = c.getParentComponent(); p != nullptr && p != &root; p = p->getParentComponent())
        area = area.getIntersection (root.getLocalArea (p, p->getLocalBounds()));
    return area.getIntersection (root.getLocalBounds()).toFloat();
}

/** Two drawn texts on one line that touch or overlap read as one ("-6.0Phones"): each
    component is painted on its own so that its texts can be placed in the root. */
std::vector<juce::String> runTogether (juce::Component& root)
{
    struct Placed
    {
        juce::Rectangle<float> area;
        juce::String text;
    };
    // The areas are in root coordinates, so texts from different components can be compared
    // directly.
    std::vector<Placed> placed;
    // A std::function and not a plain lambda, because the walk calls itself by name for the
    // children.
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        // Returning here skips the children as well: nothing below a hidden component shows. The
        // size check also keeps an image without pixels from being created.
        if (! showing (c, root) || c.getWidth() <= 0 || c.getHeight() <= 0)
            return;
        const auto shown = shownArea (c, root);
        if (! shown.isEmpty())
        {
            // The capture lives only in this block and is gone before the children are walked.
            // Each level of the recursion therefore has the global pointer to itself.
            DrawnCapture drawn;
            juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
            juce::Graphics g (image);
            // paint() and paintOverChildren() are called directly, so no child is drawn along with
            // c. The captured areas are then all in c's own coordinates and can be converted with
            // getLocalArea.
            c.paint (g);
            c.paintOverChildren (g);
            for (const auto& t : drawn.texts)
                if (const auto a = root.getLocalArea (&c, t.area).getIntersection (shown); ! a.isEmpty())
                    placed.push_back ({ a, t.text });
        }
        for (auto* child : c.getChildren())
            walk (*child);
    };
    walk (root);
    std::vector<juce::String> problems;
    // Each pair is looked at once. Two texts drawn by the same component are compared too, which
    // the area check in fitProblems() leaves out.
    for (size_t i = 0; i < placed.size(); ++i)
        for (size_t j = i + 1; j < placed.size(); ++j)
        {
            const auto &a = placed[i].area, &b = placed[j].area;
            // Two texts share a line if they overlap vertically by more than half the height of
            // the lower one. The gap is negative when they overlap sideways. With heights of 14 on
            // the same line, one ending at x = 40 and the next starting at 41 leave a gap of 1 and
            // are reported; starting at 43 leaves 3 and passes.
            const float sameLine = juce::jmin (a.getBottom(), b.getBottom()) - juce::jmax (a.getY(), b.getY());
            const float gap = juce::jmax (a.getX(), b.getX()) - juce::jmin (a.getRight(), b.getRight());
            if (sameLine > 0.5f * juce::jmin (a.getHeight(), b.getHeight()) && gap < 2.0f)
                problems.push_back ("run together: \"" + placed[i].text + "\" " + a.toNearestInt().toString() + " and \""
                                    + placed[j].text + "\" " + b.toNearestInt().toString());
        }
    return problems;
}

/** Every text that does not fit or overlaps another, in words. */
std::vector<juce::String> fitProblems (juce::Component& root)
{
    std::vector<juce::String> problems;
    {
        // The rendered image is thrown away; only the reports made during drawing matter. The
        // inner block ends this capture before the later passes paint again.
        FitCapture fits;
        (void)test::render (root);
        for (const auto& issue : fits.issues)
            problems.push_back ("cut: \"" + issue.text + "\" needs " + juce::String (issue.needed, 1) + " px, has "
                                + juce::String (issue.available, 1));
    }
    struct Shown
    {
        juce::Component* c;
        juce::Rectangle<int> area;
        juce::String text;
    };
    std::vector<Shown> texts;
    for (const auto& t : test::shownTexts (root))
    {
        // Tooltips and list items are not part of the picture as it stands, so their length or
        // place cannot collide with anything here.
        if (t.where.startsWith ("tooltip") || t.where.startsWith ("item") || ! showing (*t.owner, root))
            continue;
        // A combo box shows its prompt only while nothing is selected, which is id 0. The cast is
        // dereferenced directly: entries marked "prompt" must belong to a ComboBox.
        if (t.where.startsWith ("prompt") && dynamic_cast<juce::ComboBox*> (t.owner)->getSelectedId() != 0)
            continue;
        // What shows of it: a viewport's content outside the viewport is scrolled away.
        auto area = root.getLocalArea (t.owner, t.owner->getLocalBounds());
        for (auto* p = t.owner->getParentComponent(); p != nullptr && p != &root; p = p->getParentComponent())
            area = area.getIntersection (root.getLocalArea (p, p->getLocalBounds()));
        area = area.getIntersection (root.getLocalBounds());
        if (! area.isEmpty())
            texts.push_back ({ t.owner, area, t.text });
    }
    // A pair with the same owner, or with one component inside the other, is left out: those areas
    // overlap by design.
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j)
            if (texts[i].c != texts[j].c && ! texts[i].c->isParentOf (texts[j].c) && ! texts[j].c->isParentOf (texts[i].c)
                && texts[i].area.intersects (texts[j].area))
            {
                const auto overlap = texts[i].area.getIntersection (texts[j].area);
                // One pixel of overlap in either direction is tolerated: 30 x 1 passes, 2 x 2 is
                // reported.
                if (overlap.getWidth() > 1 && overlap.getHeight() > 1)
                    problems.push_back ("overlap: \"" + texts[i].text + "\" " + texts[i].area.toString() + " and \"" + texts[j].text
                                        + "\" " + texts[j].area.toString());
            }
    for (auto& p : runTogether (root))
        problems.push_back (std::move (p));
    return problems;
}

juce::String describe (const std::vector<juce::String>& problems)
{
    // Equal sentences appear once. The tests put the name of the case in front, so the same defect
    // in two themes still gives two lines.
    juce::StringArray lines;
    for (const auto& p : problems)
        lines.addIfNotAlreadyThere (p);
    return lines.joinIntoString ("\n");
}

// Exists for its place in a list of base classes: its constructor starts the JUCE GUI before the
// bases named after it are built.
struct GuiFirst
{
    GuiFirst() { test::ensureJuceGui(); }
};

// Bases are constructed in the order written, so GuiFirst has to stay in front of
// MainWindowFixture. The language member comes after all the bases and is destroyed before them.
struct ScreenFitTest : ::testing::Test, GuiFirst, test::MainWindowFixture
{
    test::ScopedUiLanguage language { false };
};

struct Size
{
    const char* name;
    int width, height; // 0: the window's default
};
// The last two entries subtract 64 from the height, giving 1366 x 704 and 1920 x 1016. At 704 the
// third entry is the shortest case, lower than the 740 of "smallest".
const Size sizes[] = { { "default", 0, 0 }, { "smallest", 1100, 740 }, { "1366x768", 1366, 768 - 64 }, { "1920x1080-maximised", 1920, 1080 - 64 } };
} // namespace

// Runs 2 languages x 2 themes x 4 sizes, 16 cases, on one window. Whatever a case changes has to
// be set again or undone by the next one.
TEST_F (ScreenFitTest, theMixerWindowFitsEveryTextAtTheFourSizesInBothThemesAndLanguages)
{
    auto& m = make();
    ASSERT_TRUE (settle());
    std::vector<juce::String> problems;
    for (const bool vietnamese : { false, true })
        for (const bool dark : { true, false })
            for (const auto& size : sizes)
            {
                // The language flag is set first because updateTexts() has to read the new value.
                // The size comes last, so that the preferred size is asked for with the new texts
                // and theme in place.
                vietnameseUi() = vietnamese;
                m.setDarkTheme (dark);
                m.updateTexts();
                m.setSize (size.width > 0 ? size.width : m.getPreferredWidth(), size.height > 0 ? size.height : m.getPreferredHeight());
                test::pumpFor (60);
                // The held peaks as a speaking voice leaves them, the widest the readouts show.
                for (auto& readout : m.getControls().peakReadouts)
                    readout.text = "-12.5";
                // The peak texts were set after the pump, and the test does not pump again before
                // the check, so timers get no turn to replace them with live readings.
                m.repaint();
                // Serves as file name and as prefix of each problem, for example
                // "main-smallest-dark-vi", so a sentence leads straight to its picture.
                const auto name = juce::String ("main-") + size.name + (dark ? "-dark" : "-light") + (vietnamese ? "-vi" : "-en");
                test::saveScreenshot (m, name + ".png");
                for (const auto& p : fitProblems (m))
                    problems.push_back (name + ": " + p);
                // Every fader and mute button within reach: in view once the main area is
                // scrolled to its end (a short window scrolls; the row keeps its height).
                auto& c = m.getControls();
                auto& area = c.mainViewport;
                // Scrolls to the end: a canvas 900 high in a view of 640 gives position 260. If
                // the canvas is shorter than the view, the difference is negative and jmax keeps
                // it at 0.
                area.setViewPosition (0, juce::jmax (0, c.setupCanvas.getHeight() - area.getViewHeight()));
                std::vector<juce::Component*> mixer { &c.micButton };
                for (auto& f : c.faders)
                    mixer.push_back (&f);
                for (auto& b : c.mutes)
                    mixer.push_back (&b);
                // The visible part has to equal the whole control, so a single clipped pixel
                // counts as out of reach. Comparing the floats exactly works because both
                // rectangles start as whole pixels.
                for (auto* control : mixer)
                    if (const auto whole = m.getLocalArea (control, control->getLocalBounds()).toFloat(); shownArea (*control, m) != whole)
                        problems.push_back (name + ": out of reach: " + control->getComponentID() + " " + whole.toNearestInt().toString());
                // The next case uses the same window and has to start from the top again.
                area.setViewPosition (0, 0);
            }
    EXPECT_TRUE (problems.empty()) << describe (problems);
}

// Never calls make(): the fixture only provides the GUI and the language here, and the components
// under test are built in the loop.
TEST_F (ScreenFitTest, theDesignPreviewsFitEveryTextAtTheWindowsDefaultAndSmallestSizeInBothThemesAndLanguages)
{
    // As "--render-previews" draws them: the window's content without an engine, built in
    // the language it shows, at its default size and at the smallest the window allows, and
    // the rack's mock-up.
    const Size previewSizes[] = { { "default", 1280, 800 }, { "smallest", 1100, 740 } };
    std::vector<juce::String> problems;
    for (const bool vietnamese : { false, true })
    {
        vietnameseUi() = vietnamese;
        // Constructed after the language flag is set and anew for each language, since the texts
        // are chosen while it is built. The null first argument is the absent engine.
        MainComponent preview (nullptr, true, {}, std::nullopt, {});
        RackPreview rack;
        for (const bool dark : { true, false })
        {
            preview.setDarkTheme (dark);
            const auto suffix = juce::String (dark ? "-dark" : "-light") + (vietnamese ? "-vi" : "-en");
            for (const auto& size : previewSizes)
            {
                preview.setSize (size.width, size.height);
                const auto name = "preview-" + juce::String (size.name) + suffix;
                test::saveScreenshot (preview, name + ".png");
                for (const auto& p : fitProblems (preview))
                    problems.push_back (name + ": " + p);
            }
            // The rack mock-up has a look-and-feel of its own, so setDarkTheme() on the preview
            // does not reach it. The palette is changed there and then announced to its
            // components. The rack is checked once per theme, outside the size loop, as its size
            // is not changed.
            rack.getOwnLookAndFeel().applyPalette (dark);
            rack.sendLookAndFeelChange();
            test::saveScreenshot (rack, "preview-rack" + suffix + ".png");
            for (const auto& p : fitProblems (rack))
                problems.push_back ("preview-rack" + suffix + ": " + p);
        }
    }
    EXPECT_TRUE (problems.empty()) << describe (problems);
}

// One settings view is kept open for all cases; language, theme and page are switched on it in
// place.
TEST_F (ScreenFitTest, theSettingsPagesFitEveryTextInBothThemesAndLanguages)
{
    auto& m = make();
    ASSERT_TRUE (settle());
    m.getSettingsAndUpdate().openSettingsWindow();
    test::pumpFor (50);
    auto* view = m.getSettingsAndUpdate().getSettingsView();
    ASSERT_NE (view, nullptr);
    std::vector<juce::String> problems;
    for (const bool vietnamese : { false, true })
        for (const bool dark : { true, false })
        {
            vietnameseUi() = vietnamese;
            m.setDarkTheme (dark);
            // The settings view is told about the new language itself; the main window's
            // updateTexts() is not called in this test.
            view->updateLanguage();
            for (int page = 0; page < SettingsView::pageCount; ++page)
            {
                view->showPage (page);
                // The page fades in over 110 ms; the picture is of the page, not of the fade.
                test::pumpUntil ([]
                                 {
                                     return uiprefs::Fade::running() == 0;
                                 },
                                 5000);
                // Matters for the check as well as for the picture: showing() treats an alpha of 0
                // as hidden, so a page left at the start of its fade would pass with none of its
                // texts examined.
                view->getPage()->setAlpha (1.0f);
                test::pumpFor (30);
                const auto name = "settings-" + juce::String (page) + (dark ? "-dark" : "-light") + (vietnamese ? "-vi" : "-en");
                test::saveScreenshot (*view, name + ".png");
                for (const auto& p : fitProblems (*view))
                    problems.push_back (name + ": " + p);
            }
        }
    EXPECT_TRUE (problems.empty()) << describe (problems);
}

// Popups and questions are checked one at a time, each as the root of its own check, so texts of
// the window behind them are not compared with theirs.
TEST_F (ScreenFitTest, theStatusPopupsAndTheQuestionsFitTheirTextsInBothThemesAndLanguages)
{
    auto& m = make();
    ASSERT_TRUE (settle());
    m.setSize (m.getPreferredWidth(), m.getPreferredHeight());
    // Looks through the window's direct children and returns the first ConfirmDialog, or null when
    // no question is open.
    const auto question = [&m]() -> ConfirmDialog*
    {
        for (auto* child : m.getChildren())
            if (auto* d = dynamic_cast<ConfirmDialog*> (child))
                return d;
        return nullptr;
    };
    std::vector<juce::String> problems;
    for (const bool vietnamese : { false, true })
        for (const bool dark : { true, false })
        {
            vietnameseUi() = vietnamese;
            m.setDarkTheme (dark);
            m.updateTexts();
            const auto suffix = juce::String (dark ? "-dark" : "-light") + (vietnamese ? "-vi" : "-en");
            // Saves and checks one component under the current suffix. Problems are added to the
            // list shared by all cases.
            const auto look = [&] (const juce::String& name, juce::Component& c)
            {
                test::saveScreenshot (c, name + suffix + ".png");
                for (const auto& p : fitProblems (c))
                    problems.push_back (name + suffix + ": " + p);
            };

            // The session popup without a virtual cable shows the longest call line.
            m.getStatusBar().toggleSessionPanel();
            test::pumpFor (30);
            ASSERT_NE (m.getStatusBar().getSessionPanel(), nullptr);
            look ("popup-session", *m.getStatusBar().getSessionPanel());
            // The same toggle that opened the panel closes it. Without this the next round's
            // toggle would close it instead, and the check for a panel would fail.
            m.getStatusBar().toggleSessionPanel();
            m.getStatusBar().toggleLatencyPanel();
            test::pumpFor (30);
            ASSERT_NE (m.getStatusBar().getLatencyPanel(), nullptr);
            look ("popup-latency", *m.getStatusBar().getLatencyPanel());
            m.getStatusBar().toggleLatencyPanel();

            // Each entry pairs a picture name with the call that opens the question, so both
            // dialogs go through the same steps below.
            const std::pair<const char*, std::function<void()>> questions[] = {
                { "question-reset-mix", [&m]
                  {
                      m.getStatusBar().askToResetStreamMix();
                  } },
                { "question-plugin-crashed", [&m]
                  {
                      m.getProjectSession().showCrashHeldNotice ("RvlCrash", appInsert1 + 3);
                  } },
            };
            for (const auto& [name, open] : questions)
            {
                open();
                test::pumpFor (30);
                auto* dialog = question();
                ASSERT_NE (dialog, nullptr) << name;
                look (name, *dialog);
                // Dismisses the question with result 0. The dialog may stay a child of the window
                // for a moment, so the wait below runs until it is gone; otherwise question()
                // could return the old dialog in the next round.
                dialog->exitModalState (0);
                ASSERT_TRUE (test::pumpUntil ([&]
                                              {
                                                  return question() == nullptr;
                                              },
                                              2000));
            }
        }
    EXPECT_TRUE (problems.empty()) << describe (problems);
}
} // namespace rvl

namespace rvl
{
namespace
{
/** The extent of what the button's text adds to the button: it is painted with and without. */
juce::Rectangle<int> markExtent (juce::TextButton& button)
{
    // The text is kept so that it can be put back once the empty button has been rendered; the
    // caller gets its button back unchanged.
    const auto text = button.getButtonText();
    const auto with = test::render (button, juce::Colours::black);
    button.setButtonText ({});
    const auto without = test::render (button, juce::Colours::black);
    button.setButtonText (text);
    // Grows a rectangle around the pixels that differ by more than the tolerance of 40.
    // Differences at (10, 8) and (19, 17) give x 10, y 8 and a size of 10 x 10. If the text leaves
    // no visible trace the result stays empty, and the size checks fail on a width of 0.
    juce::Rectangle<int> extent;
    for (int y = 0; y < with.getHeight(); ++y)
        for (int x = 0; x < with.getWidth(); ++x)
            if (! test::near (with.getPixelAt (x, y), without.getPixelAt (x, y), 40))
                extent = extent.isEmpty() ? juce::Rectangle<int> (x, y, 1, 1) : extent.getUnion ({ x, y, 1, 1 });
    return extent;
}

juce::Component* findById (juce::Component& root, const juce::String& id)
{
    if (root.getComponentID() == id)
        return &root;
    for (auto* child : root.getChildren())
        if (auto* found = findById (*child, id))
            return found;
    return nullptr;
}
} // namespace

// A mark has to cover at least two fifths of its button in each direction. The product is formed
// before the integer division: a width of 32 asks for 64 / 5 = 12 pixels, whereas 2 / 5 alone
// would be 0.
TEST_F (ScreenFitTest, theAddReturnAndRemoveReturnMarksAreDrawnAtTheSizeOfTheirButtons)
{
    auto& m = make();
    ASSERT_TRUE (settle());
    auto& add = m.getControls().addReturn;
    ASSERT_TRUE (showing (add, m));
    const auto plus = markExtent (add);
    EXPECT_GE (plus.getWidth(), add.getWidth() * 2 / 5) << plus.toString();
    EXPECT_GE (plus.getHeight(), add.getHeight() * 2 / 5) << plus.toString();

    ASSERT_TRUE (test::pumpUntil ([&m]
                                  {
                                      return ! m.getStatusCopy().busy;
                                  },
                                  5000));
    // The remove button belongs to a strip, so a Return has to exist first. The refresh and the
    // pump give the strip time to appear before showing() is asked about it.
    m.getReturnsAndRack().addSharedFxReturn();
    m.getReturnsAndRack().refreshReturnStrips();
    test::pumpFor (30);
    auto* remove = &m.getReturnsAndRack().getReturnsSection()->getStrip (0).remove;
    ASSERT_NE (remove, nullptr);
    ASSERT_TRUE (showing (*remove, m));
    const auto cross = markExtent (*remove);
    EXPECT_GE (cross.getWidth(), remove->getWidth() * 2 / 5) << cross.toString();
    EXPECT_GE (cross.getHeight(), remove->getHeight() * 2 / 5) << cross.toString();
    test::saveScreenshot (m, "main-with-a-return.png");
}
} // namespace rvl
