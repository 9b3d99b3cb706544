// Project session (the window): the review of a legacy project before conversion.

#pragma once

#include "storage/LegacyProjectConversion.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include <memory>

namespace rvl
{
/** The read-only review text of a saved legacy project and its proposed conversion. */
juce::String buildLegacyReviewText (const LegacyProjectConversion& conversion, const juce::StringArray& blockers);

/** The review of a legacy project before it is converted: the saved file's contents, what
    blocks the conversion, and, when the copy may be written, the choice of the active
    voice mode. Results: 1 "Save As…" (with a mode chosen), 0 "Cancel". [message thread] */
class LegacyReviewDialog : public juce::AlertWindow
{
public:
    LegacyReviewDialog (const LegacyProjectConversion& conversion, const juce::StringArray& blockers, bool ready,
                        juce::Component& mainComponent);
    ~LegacyReviewDialog() override;

    /** 1 Built-in active, 2 VST3 active, 0 nothing chosen or no choice offered. */
    int getChosenMode() const;
    juce::TextEditor& getReviewText() noexcept { return review; }
    const juce::String& getShownMessage() const noexcept { return shownMessage; }
    /** The "Save As…" button, null in review-only form. */
    juce::Button* getSaveAsButton() const;

private:
    juce::String shownMessage;
    juce::TextEditor review;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (LegacyReviewDialog)
};
} // namespace rvl
