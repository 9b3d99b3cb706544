#pragma once

#include "platform/X11Display.h"
#include "tests/support/EngineTestSupport.h"
#include "ui/look/Translation.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <gtest/gtest.h>

#include <functional>
#include <typeinfo>
#include <vector>

namespace rvl::test
{
/** JUCE's GUI side for the whole test process, with this thread as the message thread. It is
    never shut down: JUCE's shutdown run from a static destructor would meet lists that other
    static destructors have already taken apart. */
inline void ensureJuceGui()
{
    static auto* gui = []
    {
        platform::prepareXDisplayForWindows(); // no window manager, no JUCE application
        return new juce::ScopedJuceInitialiser_GUI();
    }();
    juce::ignoreUnused (gui);
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

/** Clicks the button through its posted click, as a person's click arrives, and runs the
    message loop until that click has run (at most 10 s: a busy machine can take longer than
    any fixed pump). False when it had not run by then. */
inline bool clickAndDeliver (juce::Button& button, int timeoutMs = 10000)
{
    button.triggerClick();
    return pumpPosted (timeoutMs);
}

/** Sets the interface language for one test and puts the previous one back. */
struct ScopedUiLanguage
{
    explicit ScopedUiLanguage (bool vietnamese)
        : previous (vietnameseUi().load())
    {
        vietnameseUi() = vietnamese;
    }
    ~ScopedUiLanguage() { vietnameseUi() = previous; }

    const bool previous;
};

/** Whether two colours match within tolerance in each of red, green and blue (and alpha). */
inline bool near (juce::Colour a, juce::Colour b, int tolerance = 3)
{
    return std::abs (a.getRed() - b.getRed()) <= tolerance && std::abs (a.getGreen() - b.getGreen()) <= tolerance
           && std::abs (a.getBlue() - b.getBlue()) <= tolerance && std::abs (a.getAlpha() - b.getAlpha()) <= tolerance;
}

/** The component painted with its children into an image, over a background colour. */
inline juce::Image render (juce::Component& c, juce::Colour background = juce::Colours::transparentBlack)
{
    juce::Image image (juce::Image::ARGB, c.getWidth(), c.getHeight(), true);
    juce::Graphics g (image);
    g.fillAll (background);
    c.paintEntireComponent (g, true);
    return image;
}

/** The component with its children as "screenshots/<name>" under the working folder (the
    build folder), for a person to look at. */
inline void saveScreenshot (juce::Component& c, const juce::String& name)
{
    const auto image = c.createComponentSnapshot (c.getLocalBounds(), true, 1.0f);
    auto file = juce::File::getCurrentWorkingDirectory().getChildFile ("screenshots").getChildFile (name);
    file.getParentDirectory().createDirectory();
    file.deleteFile();
    juce::FileOutputStream out (file);
    ASSERT_TRUE (out.openedOk());
    ASSERT_TRUE (juce::PNGImageFormat().writeImageToStream (image, out));
}

/** A GUI test: JUCE initialised, English interface unless the test switches it. */
class UiTest : public ::testing::Test
{
protected:
    UiTest() { ensureJuceGui(); } // before the members of derived fixtures are built

    ScopedUiLanguage language { false };
};
} // namespace rvl::test

namespace rvl::test
{
/** One text a person can read on a screen, with the component that shows it. */
struct ShownText
{
    juce::Component* owner;
    juce::String text;
    juce::String where;
};

/** Every text the visible components under root (shown or not itself) give a person: label, button and editor
    texts, a chooser's items, its text and its prompt, and tooltips. */
inline std::vector<ShownText> shownTexts (juce::Component& root)
{
    std::vector<ShownText> out;
    const auto add = [&out] (juce::Component& c, const juce::String& text, const char* kind)
    {
        if (text.trim().isNotEmpty())
            out.push_back ({ &c, text, juce::String (kind) + " of " + c.getName() + " (" + typeid (c).name() + ")" });
    };
    std::function<void (juce::Component&)> walk = [&] (juce::Component& c)
    {
        if (&c != &root && ! c.isVisible())
            return;
        if (auto* label = dynamic_cast<juce::Label*> (&c))
            add (c, label->getText(), "label");
        else if (auto* button = dynamic_cast<juce::Button*> (&c))
            add (c, button->getButtonText(), "button");
        else if (auto* editor = dynamic_cast<juce::TextEditor*> (&c); editor != nullptr && editor->isReadOnly())
            add (c, editor->getText(), "text");
        if (auto* box = dynamic_cast<juce::ComboBox*> (&c))
        {
            add (c, box->getTextWhenNothingSelected(), "prompt");
            for (int i = 0; i < box->getNumItems(); ++i)
                add (c, box->getItemText (i), "item");
        }
        if (auto* tip = dynamic_cast<juce::SettableTooltipClient*> (&c))
            add (c, tip->getTooltip(), "tooltip");
        for (auto* child : c.getChildren())
            walk (*child);
    };
    walk (root);
    return out;
}
} // namespace rvl::test
