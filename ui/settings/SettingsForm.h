#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

namespace rvl
{
class VelquistLookAndFeel;

/** A page that is a list of labelled rows: a title, a wrapped explanation and one control at
    the right edge. Texts are asked for at every paint, so they follow live state and the
    interface language. [message thread] */
class SettingsForm : public juce::Component
{
public:
    using Text = std::function<juce::String()>;

    static constexpr int rowHeight = 68;

    struct Row
    {
        juce::Component* control = nullptr; // owned by the page
        Text title, detail;
        int controlWidth = 0;
    };

    explicit SettingsForm (VelquistLookAndFeel* lookAndFeel);

    void addRow (juce::Component& control, Text title, Text detail, int controlWidth);
    int getRowCount() const noexcept { return (int)rows.size(); }

    void paint (juce::Graphics&) override;
    void resized() override;

protected:
    /** Paints and places the rows with their origin moved down by yOffset. */
    void paintRows (juce::Graphics&, int yOffset);
    void layoutRows (int yOffset);

    VelquistLookAndFeel* lookAndFeel;
    std::vector<Row> rows;
};
} // namespace rvl
