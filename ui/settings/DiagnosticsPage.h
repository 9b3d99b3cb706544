#pragma once

#include "ui/settings/SettingsContext.h"

#include <juce_gui_basics/juce_gui_basics.h>

namespace rvl
{
/** The read-only technical text a user copies into a support request: the engine's routing
    description and the music routing text, refreshed every second but never while part of
    it is selected. [message thread] */
class DiagnosticsPage : public juce::Component,
                        private juce::Timer
{
public:
    explicit DiagnosticsPage (SettingsContext& context);

    void refresh();

    void paint (juce::Graphics&) override;
    void resized() override;
    void lookAndFeelChanged() override;
    void parentHierarchyChanged() override;

    juce::TextEditor text;
    juce::TextButton copy;

    /** The text as the page composes it now. */
    juce::String composeText() const;

    /** The engine's English report as the page shows it: in Vietnamese line by line, piece by
        piece between its " / " separators, labels and known texts translated. */
    static juce::String shownReport (const juce::String& report);

private:
    void timerCallback() override { refresh(); }

    SettingsContext& context;
    juce::String lastText;
    bool copied = false;
};
} // namespace rvl
