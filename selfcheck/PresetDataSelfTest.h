#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--preset-data-selftest --report-dir FOLDER": the vocal preset and project data layer on
    its own, with no engine, device, plug-in, window, pump or thread: preset codec round trips
    and refused documents, the preset store with revisions, factory protection and its
    index, the editing session's unsaved-change decisions, the legacy and vocal-preset
    project codecs and every size limit at its edge. Makes the report folder when it is
    missing and writes below it only ("preset-fixtures", "vocal-preset-results.json").
    Returns 2 for unusable arguments, a report folder holding anything but an earlier run
    of this suite (nothing written) or results that could not be written, 0 when every check
    passed, else 1 (a second run into one folder fails where the first run's files stand in
    its way). [message thread] */
int runPresetDataSelfTest (const juce::StringArray& tokens);
} // namespace rvl
