/*
 * Gathers one module's validation result in an XML element and completes it with the progress
 * writer's stage and timings.
 */
#include "plugins/ScanReport.h"

namespace rvl
{
// The writer is held by reference and must outlive the report.
ScanReport::ScanReport (juce::File reportFile, ScanProgressWriter& writer)
    : target (std::move (reportFile))
    , progress (writer)
{
    report.setAttribute ("outcome", juce::String()); // keeps the outcome first in the element
}

int ScanReport::finish (const juce::String& outcome, int exitCode)
{
    report.setAttribute ("outcome", outcome);
    if (outcome != "Success")
    {
        // Read before setStage below replaces it with "Report completion".
        const auto stage = progress.currentStage();
        report.setAttribute ("failureStage", stage);

        juce::String detail;
        // The first non-empty plug-in status becomes the detail.
        for (auto* plugin : report.getChildWithTagNameIterator ("PLUGIN"))
        {
            detail = plugin->getStringAttribute ("status");
            if (detail.isNotEmpty())
                break;
        }
        if (detail.isEmpty())
            detail = "No complete supported effect report after " + stage;
        report.setAttribute ("detail", detail);
    }

    // Closing the running stage first adds its time to the totals that appendStages copies.
    progress.setStage ("Report completion");
    progress.writeAttributes (report);
    progress.appendStages (report);
    return writeXmlAtomically (target, report) ? exitCode : 4;
}
} // namespace rvl
