#pragma once

namespace rvl
{
/** Receives how long the main window's periodic work took, while a probe listens:
    list 0 is the 30 Hz tick, list 1 the meter refresh. [message thread] */
struct UiTimingSink
{
    virtual ~UiTimingSink() = default;
    virtual void addUiTiming (int list, float milliseconds) = 0;
};

/** The listening sink, null when none: measuring costs nothing then. [message thread] */
UiTimingSink*& activeUiTimingSink() noexcept;

/** Times its own scope into the active sink's list, when there is one. [message thread] */
class UiTimingScope
{
public:
    explicit UiTimingScope (int list) noexcept;
    ~UiTimingScope();

    UiTimingScope (const UiTimingScope&) = delete;
    UiTimingScope& operator= (const UiTimingScope&) = delete;

private:
    int list;
    double startMs = 0.0;
};
} // namespace rvl
