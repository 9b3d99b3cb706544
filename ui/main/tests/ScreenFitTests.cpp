#include "ui/look/UiText.h"
#include "ui/look/tests/UiTestSupport.h"
#include "ui/main/tests/MainWindowTestSupport.h"
#include "ui/settings/SettingsView.h"

#include <gtest/gtest.h>

/*  At the default size, at 1366 x 768 and maximised on 1920 x 1080, in both themes and
    both languages, no text of a screen is cut and no two texts overlap: the drawing reports
    what it had to cut, and every visible label, button and text is compared with the
    others. Each case is written as a PNG for a person to look at. */

namespace rvl
{
namespace
{
struct FitCapture
{
    std::vector<TextFitIssue> issues;
    FitCapture() { textFitCapture = &issues; }
    ~FitCapture() { textFitCapture = nullptr; }
};

bool showing (const juce::Component& c, const juce::Component& root)
{
    for (auto* p = &c; p != nullptr && p != &root; p = p->getParentComponent())
        if (! p->isVisible() || p->getAlpha() <= 0.0f)
            return false;
    return true;
}

/** Every text that does not fit or overlaps another, in words. */
std::vector<juce::String> fitProblems (juce::Component& root)
{
    std::vector<juce::String> problems;
    {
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
        if (t.where.startsWith ("tooltip") || t.where.startsWith ("item") || ! showing (*t.owner, root))
            continue;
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
    for (size_t i = 0; i < texts.size(); ++i)
        for (size_t j = i + 1; j < texts.size(); ++j)
            if (texts[i].c != texts[j].c && ! texts[i].c->isParentOf (texts[j].c) && ! texts[j].c->isParentOf (texts[i].c)
                && texts[i].area.intersects (texts[j].area))
            {
                const auto overlap = texts[i].area.getIntersection (texts[j].area);
                if (overlap.getWidth() > 1 && overlap.getHeight() > 1)
                    problems.push_back ("overlap: \"" + texts[i].text + "\" " + texts[i].area.toString() + " and \"" + texts[j].text
                                        + "\" " + texts[j].area.toString());
            }
    return problems;
}

juce::String describe (const std::vector<juce::String>& problems)
{
    juce::StringArray lines;
    for (const auto& p : problems)
        lines.addIfNotAlreadyThere (p);
    return lines.joinIntoString ("\n");
}

struct GuiFirst
{
    GuiFirst() { test::ensureJuceGui(); }
};

struct ScreenFitTest : ::testing::Test, GuiFirst, test::MainWindowFixture
{
    test::ScopedUiLanguage language { false };
};

struct Size
{
    const char* name;
    int width, height; // 0: the window's default
};
const Size sizes[] = { { "default", 0, 0 }, { "1366x768", 1366, 768 - 64 }, { "1920x1080-maximised", 1920, 1080 - 64 } };
} // namespace

TEST_F (ScreenFitTest, theMixerWindowFitsEveryTextAtTheThreeSizesInBothThemesAndLanguages)
{
    auto& m = make();
    ASSERT_TRUE (settle());
    std::vector<juce::String> problems;
    for (const bool vietnamese : { false, true })
        for (const bool dark : { true, false })
            for (const auto& size : sizes)
            {
                vietnameseUi() = vietnamese;
                m.setDarkTheme (dark);
                m.updateTexts();
                m.setSize (size.width > 0 ? size.width : m.getPreferredWidth(), size.height > 0 ? size.height : m.getPreferredHeight());
                test::pumpFor (60);
                const auto name = juce::String ("main-") + size.name + (dark ? "-dark" : "-light") + (vietnamese ? "-vi" : "-en");
                test::saveScreenshot (m, name + ".png");
                for (const auto& p : fitProblems (m))
                    problems.push_back (name + ": " + p);
            }
    EXPECT_TRUE (problems.empty()) << describe (problems);
}

TEST_F (ScreenFitTest, theSettingsPagesFitEveryTextInBothThemesAndLanguages)
{
    auto& m = make();
    ASSERT_TRUE (settle());
    m.openSettingsWindow();
    test::pumpFor (50);
    auto* view = m.getSettingsView();
    ASSERT_NE (view, nullptr);
    std::vector<juce::String> problems;
    for (const bool vietnamese : { false, true })
        for (const bool dark : { true, false })
        {
            vietnameseUi() = vietnamese;
            m.setDarkTheme (dark);
            view->updateLanguage();
            for (int page = 0; page < SettingsView::pageCount; ++page)
            {
                view->showPage (page);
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
} // namespace rvl
