#pragma once

#include "ui/settings/SettingsContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <array>
#include <memory>

namespace rvl
{
/** The Settings dialog's content: a navigation column of eight items and exactly one page,
    built when it is shown and destroyed when another is, inside a vertically scrolling
    viewport. [message thread] */
class SettingsView : public juce::Component
{
public:
    static constexpr int pageCount = 8;
    static constexpr int navigationWidth = 172;
    /** The size the dialog opens at; a taller page (Advanced audio) scrolls inside it. */
    static constexpr int openWidth = 880, openHeight = 666;

    explicit SettingsView (SettingsContext&& context);
    ~SettingsView() override;

    /** 0..7; any other index shows the Diagnostics page. Showing the page already shown does nothing. */
    void showPage (int index);
    /** Shows the page again from scratch (after a project was applied). */
    void rebuildPage();
    void updateLanguage();

    int getCurrentIndex() const noexcept { return currentIndex; }
    juce::Component* getPage() const noexcept { return page.get(); }
    juce::Viewport& getViewport() noexcept { return viewport; }
    juce::TextButton& getNavigationButton (int index) { return navigation[(size_t)index]; }
    SettingsContext& getContext() noexcept { return context; }

    /** The navigation label of a page in English or Vietnamese. */
    static juce::String pageLabel (int index, bool vietnamese);

    void paint (juce::Graphics&) override;
    void resized() override;

private:
    std::unique_ptr<juce::Component> buildPage (int index);
    int pageMinimumHeight() const;

    SettingsContext context;
    std::array<juce::TextButton, pageCount> navigation;
    juce::Viewport viewport;
    std::unique_ptr<juce::Component> page;
    int currentIndex = pageCount;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (SettingsView)
};

/** The dialog window; closing it only hides it. */
class SettingsWindow : public juce::DialogWindow
{
public:
    SettingsWindow (const juce::String& title, juce::Colour background);
    void closeButtonPressed() override;
};

/** Creates the dialog over the view at the sizes the dialog allows, centred over owner. */
std::unique_ptr<SettingsWindow> createSettingsWindow (SettingsContext&& context, juce::Component* owner);
} // namespace rvl
