#pragma once

#include <juce_core/juce_core.h>

namespace rvl
{
/** "--ui-bench --report-dir FOLDER": what the main window repaints and how long its periodic
    work takes while every meter moves, with no and with four captured applications at
    1280 x 800 and 1920 x 1080. The window is a temporary desktop window; the bench writes
    the meter records itself and renders no audio. Writes "ui-bench.json" (an array of the
    four configurations) at the end only. Returns 0 when it was written, 2 for an unusable
    report folder, 3 when the fixture device could not be attached, 4 when the engine stopped
    during a configuration, 6 when the file could not be written. [message thread] */
int runUiBench (const juce::StringArray& tokens);

/** The linear level a bench meter shows in a frame: -52 to -8 dBFS, moving with the frame,
    shifted in phase per meter. */
float meterTestLevel (int frame, int index) noexcept;
} // namespace rvl
