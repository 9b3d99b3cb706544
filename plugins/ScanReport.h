#pragma once

#include "plugins/ScanProgressWriter.h"

#include <juce_core/juce_core.h>

namespace rvl
{
/** The scan report of one module validation (root "KNOWNPLUGINS"), written once at the
    end of the child's run. [the child's main thread] */
class ScanReport
{
public:
    ScanReport (juce::File reportFile, ScanProgressWriter& progress);

    /** The report element; effects and attributes are added to it before finish(). */
    juce::XmlElement& element() noexcept { return report; }

    /** Sets the outcome (with failure stage and detail unless it is "Success"), closes the
        stages with "Report completion" and writes the report. Returns exitCode when the
        report was written, else 4. */
    int finish (const juce::String& outcome, int exitCode);

    const juce::File& file() const noexcept { return target; }

private:
    juce::File target;
    ScanProgressWriter& progress;
    juce::XmlElement report { "KNOWNPLUGINS" };
};
} // namespace rvl
