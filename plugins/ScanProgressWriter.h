#pragma once

#include <juce_core/juce_core.h>

#include <map>

namespace rvl
{
/** Writes an XML element whole to a temporary sibling and moves it over file, so a reader
    sees the old file or the new one. No flush to disk: these files live only as long as
    one scanner child. [any thread] */
bool writeXmlAtomically (const juce::File& file, const juce::XmlElement& element);

/** The scanner child's progress file ("<report>.progress", root "ScanProgress"),
    rewritten whole at every stage, so that after a crash or a kill the parent still knows
    how far the child came. [the child's main thread] */
class ScanProgressWriter
{
public:
    ScanProgressWriter (juce::File progressFile, juce::String requestId, juce::String modulePath);

    /** Closes the current stage, makes name current and rewrites the progress file. */
    void setStage (const juce::String& name);

    const juce::String& currentStage() const noexcept { return stage; }

    /** Adds "scanVersion", "requestId", "module", "stage" and "elapsedMs" to element. */
    void writeAttributes (juce::XmlElement& element) const;

    /** Appends one "ScanStage" per finished stage, ordered by name. */
    void appendStages (juce::XmlElement& element) const;

    const juce::String& modulePath() const noexcept { return module; }

private:
    juce::File file;
    juce::String requestId, module, stage;
    double startMs = 0.0, stageStartMs = 0.0;
    std::map<juce::String, double> totals;
};
} // namespace rvl
